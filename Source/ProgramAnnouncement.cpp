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

    void announceWhenSettled (const std::shared_ptr<Views>& self);

    static constexpr int settleMs = 40;

    juce::CriticalSection lock;
    OstridAudioProcessor* processor; // cleared when the processor goes
    juce::Array<juce::AudioProcessorListener*> listeners;
    std::atomic<bool> posted { false };
    std::atomic<juce::uint32> lastRequestMs { 0 };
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

    views->lastRequestMs.store (juce::Time::getMillisecondCounter());
    if (! views->posted.exchange (true))
        views->announceWhenSettled (views);
}

void ProgramAnnouncement::Views::announceWhenSettled (const std::shared_ptr<Views>& self)
{
    juce::Timer::callAfterDelay (settleMs, [weak = std::weak_ptr<Views> (self)] {
        const auto v = weak.lock();
        if (v == nullptr)
            return;
        // Programs still arriving (a host stepping through them, a validator
        // fuzzing): one announcement once they stop, not one per program.
        if (juce::Time::getMillisecondCounter() - v->lastRequestMs.load() < (juce::uint32) settleMs)
            v->announceWhenSettled (v);
        else
        {
            v->posted.store (false); // a program chosen from here on asks again
            v->announce (Stage::reread);
        }
    });
}
} // namespace ostrid
