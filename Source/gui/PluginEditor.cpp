#include "PluginEditor.h"

#include "../PluginProcessor.h"

OstridAudioProcessorEditor::OstridAudioProcessorEditor (OstridAudioProcessor& p)
    : AudioProcessorEditor (p)
{
    setSize (300, 525);
    panel = std::make_unique<ModuleTarnUI> (&p);
    panel->setVisible (true); // starts the panel's polling
    addChildComponent (*panel);
}

OstridAudioProcessorEditor::~OstridAudioProcessorEditor()
{
    panel.reset();
}
