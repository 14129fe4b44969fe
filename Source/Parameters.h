#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ParameterSet.h"

namespace ostrid
{
constexpr int numParameters = 12;

enum ParameterIndex
{
    inIndex = 0, outIndex, rel1Index, rel2Index, dsIndex, modeIndex, ceilingIndex,
    attackIndex, stereoLinkIndex, levelIndex, analogIndex, mixIndex
};

/** The name a host sees for a parameter index; empty outside 0..11. */
const char* parameterName (int index) noexcept;

/** The default value reported to hosts; 0 outside 0..11. */
float parameterDefault (int index) noexcept;

/** Converts a host's normalised value into the internal unit and stores it in
    the record. Returns false (storing nothing) for an unknown index or a value
    that is not a finite number. */
bool storeNormalised (ParameterSet& set, int index, float value) noexcept;

/** The normalised value a host reads back for the record; 0 outside 0..11. */
float readNormalised (const ParameterSet& set, int index) noexcept;

/** Release resistance, in ohms, selected by the two release switches. */
double releaseResistanceFor (bool rel1, bool rel2) noexcept;
} // namespace ostrid

class OstridAudioProcessor;

/** One host-visible parameter, identified by its name. Its value lives in the processor's live
    settings; the object only routes reads and writes through the processor's
    conversions, so every change ends in the model update. */
class OstridParameter final : public juce::AudioProcessorParameterWithID
{
public:
    OstridParameter (OstridAudioProcessor& owner, int index);

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getText (float, int) const override { return {}; }
    float getValueForText (const juce::String& text) const override;

private:
    OstridAudioProcessor& processor;
    const int index;
};
