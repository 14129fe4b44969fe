#include "PluginEditor.h"

#include "PluginProcessor.h"
#include "gui/PanelLayout.h"

OstridAudioProcessorEditor::OstridAudioProcessorEditor (OstridAudioProcessor& p)
    : AudioProcessorEditor (p)
    , connection (p)
    , plate (connection)
{
    addAndMakeVisible (plate);
    setOpaque (true);
    setSize (plate.getWidth(), plate.getHeight());
    plate.addComponentListener (this);
}

OstridAudioProcessorEditor::~OstridAudioProcessorEditor()
{
    plate.removeComponentListener (this);
}

void OstridAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (ostrid::layout::plateArgb));
}

/** A host may give the editor another size than it asked for (a window wider
    than the plate, or one that kept its size after a smaller zoom): the plate
    stays at the user's zoom, centred, with the plate's paint around it. */
void OstridAudioProcessorEditor::resized()
{
    plate.setTopLeftPosition ((getWidth() - plate.getWidth()) / 2, (getHeight() - plate.getHeight()) / 2);
}

void OstridAudioProcessorEditor::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    // The zoom menu resizes the plate; the host's window follows the editor.
    // The editor may already have the new size (a host that kept its window
    // at an earlier zoom), which calls no resized(): the plate is placed anew.
    if (wasResized)
    {
        setSize (plate.getWidth(), plate.getHeight());
        resized();
    }
}
