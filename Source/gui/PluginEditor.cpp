#include "PluginEditor.h"

#include "../PluginProcessor.h"

OstridAudioProcessorEditor::OstridAudioProcessorEditor (OstridAudioProcessor& p)
    : AudioProcessorEditor (p), generic (p)
{
    addAndMakeVisible (generic);
    setSize (300, 525);
}

OstridAudioProcessorEditor::~OstridAudioProcessorEditor() = default;

void OstridAudioProcessorEditor::resized()
{
    generic.setBounds (getLocalBounds());
}
