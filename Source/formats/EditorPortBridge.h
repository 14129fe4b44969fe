#pragma once

#include "PluginProcessor.h"

#include <cstdint>
#include <functional>

namespace ostrid::lv2
{
/** Keeps an editor's processor and an LV2 host's control ports in step
    without reaching into the processing instance: the host's port events set
    the parameters (and the meter), the editor's moves go out as port writes,
    its gestures as touches. A value that came from the host is never written
    back to it. */
class EditorPortBridge : private juce::AudioProcessorListener
{
public:
    using WritePort = std::function<void (std::uint32_t port, float value)>;
    using TouchPort = std::function<void (std::uint32_t port, bool grabbed)>;

    EditorPortBridge (OstridAudioProcessor& mirror, WritePort write, TouchPort touch);
    ~EditorPortBridge() override;

    /** A port's value as the host reports it (float protocol). */
    void portEvent (std::uint32_t port, float value);

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;

    OstridAudioProcessor& processor;
    WritePort write;
    TouchPort touch;
    bool takingHostValue = false;
};
} // namespace ostrid::lv2
