#include "HostDrivenMessages.h"

namespace juce
{
// JUCE's Linux message loop step (juce_events), not in its public headers.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace ostrid
{
HostDrivenMessages::HostDrivenMessages()
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
}

void HostDrivenMessages::dispatch()
{
#if ! JUCE_WINDOWS
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    // Bounded, so a flood of messages cannot hold the host's GUI thread forever.
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
#endif
    // (On Windows the host's own message loop delivers JUCE's window messages;
    // taking messages off its thread's queue here would take the host's too.)
}
} // namespace ostrid
