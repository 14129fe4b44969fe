#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace ostrid
{
/** The factory programs as menu items, the current one ticked, each choosing
    its program: the Standalone offers them, as hosts do for the plug-ins. */
juce::PopupMenu programMenu (juce::AudioProcessor& processor);
} // namespace ostrid
