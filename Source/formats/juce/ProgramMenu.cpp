/*
 * Builds the menu afresh on each call, so the tick matches the program then current.
 */
#include "ProgramMenu.h"

namespace ostrid
{
juce::PopupMenu programMenu (juce::AudioProcessor& processor)
{
    juce::PopupMenu menu;
    const int current = processor.getCurrentProgram();
    // Each action keeps a reference to the processor, which must outlive the menu.
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        menu.addItem (processor.getProgramName (i), true, i == current, [&processor, i] { processor.setCurrentProgram (i); });
    return menu;
}
} // namespace ostrid
