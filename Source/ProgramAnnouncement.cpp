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

    void announce()
    {
        posted.store (false); // a program chosen from here on posts again
        const auto announcer = registeredAnnouncer.load();
        const juce::ScopedLock hold (lock); // listeners and processor stay whole meanwhile
        if (processor == nullptr || announcer == nullptr)
            return;
        for (auto* listener : listeners)
            announcer (*processor, *listener);
    }

    juce::CriticalSection lock;
    OstridAudioProcessor* processor; // cleared when the processor goes
    juce::Array<juce::AudioProcessorListener*> listeners;
    std::atomic<bool> posted { false };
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
    if (views->posted.exchange (true))
        return;

    const bool queued = juce::MessageManager::callAsync ([weak = std::weak_ptr<Views> (views)] {
        if (const auto v = weak.lock())
            v->announce();
    });
    if (! queued)
        views->posted.store (false);
}
} // namespace ostrid
