#include "ProgramAnnouncement.h"

namespace ostrid
{
namespace
{
std::atomic<ProgramAnnouncement::Announcer> registeredAnnouncer { nullptr };
}

struct ProgramAnnouncement::Views
{
    explicit Views (OstridAudioProcessor& p)
        : processor (&p)
    {
    }

    void announce (Stage stage)
    {
        const auto announcer = registeredAnnouncer.load();
        const juce::ScopedLock hold (lock); // listeners and processor stay whole meanwhile
        if (processor == nullptr || announcer == nullptr)
            return;
        for (auto* listener : listeners)
            announcer (*processor, *listener, stage);
    }

    juce::CriticalSection lock;
    OstridAudioProcessor* processor; // cleared when the processor goes
    juce::Array<juce::AudioProcessorListener*> listeners;
    std::atomic<bool> posted { false };
    std::atomic<std::thread::id> chooser {}; // the thread the last program was chosen on
};

void ProgramAnnouncement::setAnnouncer (Announcer announcer) noexcept
{
    registeredAnnouncer.store (announcer);
}

ProgramAnnouncement::ProgramAnnouncement (OstridAudioProcessor& processor)
    : views (std::make_shared<Views> (processor))
{
}

ProgramAnnouncement::~ProgramAnnouncement()
{
    const juce::ScopedLock hold (views->lock);
    views->processor = nullptr;
}

void ProgramAnnouncement::addListener (juce::AudioProcessorListener* listener)
{
    const juce::ScopedLock hold (views->lock);
    views->listeners.addIfNotAlreadyThere (listener);
}

void ProgramAnnouncement::removeListener (juce::AudioProcessorListener* listener)
{
    const juce::ScopedLock hold (views->lock);
    views->listeners.removeAllInstancesOf (listener);
}

void ProgramAnnouncement::post()
{
    {
        // Nobody to tell (a format without an announcer, the renderer): no timer.
        const juce::ScopedLock hold (views->lock);
        if (registeredAnnouncer.load() == nullptr || views->listeners.isEmpty())
            return;
    }

    // On the host's own thread, so its later reads race with nothing.
    views->announce (Stage::values);
    views->chooser.store (std::this_thread::get_id());

    // The host reads them as soon as the message thread runs, outside the
    // call that chose the program; a run of programs chosen before then (a
    // host stepping through them, a validator fuzzing) makes one request.
    if (! views->posted.exchange (true))
        juce::MessageManager::callAsync ([weak = std::weak_ptr<Views> (views)] {
            if (const auto v = weak.lock())
            {
                v->posted.store (false); // a program chosen from here on asks again
                v->announce (v->chooser.load() == std::this_thread::get_id() ? Stage::rereadOnHostThread : Stage::reread);
            }
        });
}
} // namespace ostrid
