/*
 * Runs the audio and keeps the settings, programs and saved states that steer it. Parameter
 * changes, program changes and restored states write the live settings and raise a flag; the next
 * processBlock clears the flag and has updateModels hand the settings to compressor and transfo
 * before any sample is processed. A block then gets its noise floor, the compressor or the fixed
 * OFF gain, and last transfo. Saving a state also notes the current program in a small ring, which
 * a later restore searches to bring that program back.
 */
#include "PluginProcessor.h"

#include "StateBlock.h"
#include "gui/PluginEditor.h"

#include <algorithm>
#include <cmath>

namespace
{
// The OFF mode's fixed +1.2 dB, rounded to single precision.
const float offModeGain = (float) std::pow (10.0, 0.06);
} // namespace

OstridAudioProcessor::OstridAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    settings = ostrid::factoryProgram (0);

    for (int i = 0; i < ostrid::numPrograms; ++i)
    {
        programNames[(size_t) i] = ostrid::programName (i);
        programs[(size_t) i] = ostrid::factoryProgram (i);
    }

    // The base class takes ownership. Adding in index order makes getParameters()[i] the parameter
    // of table index i, which setStateInformation relies on when it notifies listeners.
    for (int i = 0; i < ostrid::numParameters; ++i)
        addParameter (new OstridParameter (*this, i));
}

OstridAudioProcessor::~OstridAudioProcessor() = default;

bool OstridAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    if (in != out)
        return false;

    return in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo();
}

void OstridAudioProcessor::prepareToPlay (double sampleRate, int)
{
    const int n = getTotalNumInputChannels();
    // mono follows the channel count, not a program or a host parameter, and is set before
    // updateModels derives anything from the settings.
    settings.mono = n < 2;
    compressor.prepare (sampleRate, n);
    // Called directly rather than through the flag, since no block is running. A flag still raised
    // only makes the first block apply the settings once more.
    updateModels();
    transfo.prepare (sampleRate, n);
    publishGainReduction();
}

void OstridAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    applyPendingSettings();

    const int numSamples = buffer.getNumSamples();
    const int bufferChannels = buffer.getNumChannels();

    using ostrid::Mode;
    const auto mode = ostrid::modeOf (settings); // one reading for the whole block

    // Bypass skips the whole chain, so the samples pass unchanged and the models do not advance.
    if (mode != Mode::bypass && numSamples > 0)
    {
        auto* const* channels = buffer.getArrayOfWritePointers();
        const bool noiseFloor = ostrid::analogOf (settings) != ostrid::Analog::off;

        for (int ch = 0; ch < bufferChannels; ++ch)
        {
            auto* x = channels[ch];
            for (int i = 0; i < numSamples; ++i)
            {
                // One bad sample from upstream must not poison the model
                // states for the rest of the session.
                if (! std::isfinite (x[i]))
                    x[i] = 0.0f;
                // Maps the generator's 0..32767 to -1..1 and scales it: 0 adds -1.5e-5 and 32767
                // adds +1.5e-5, a peak near -96 dB. The channels draw in turn from one sequence,
                // so they do not get the same noise.
                if (noiseFloor)
                    x[i] = (((float) nextNoise() / 32767.0f) * 2.0f - 1.0f) * 1.5e-5f + x[i];
            }
        }

        // OFF replaces only the compressor; the signal still goes through transfo below. The
        // published gain reduction keeps its old value here, and meterReading shows 0 instead.
        if (mode == Mode::off)
            buffer.applyGain (0, numSamples, offModeGain);
        else if (bufferChannels >= compressor.numChannels)
        {
            compressor.process (channels, numSamples);
            publishGainReduction();
        }

        // The smaller count keeps the loop inside both the prepared channels and the buffer.
        // Stereo makes one processPair call at channel 0; a channel without a partner, as in mono,
        // goes through processChannel.
        const int transfoChannels = juce::jmin (transfo.numChannels, bufferChannels);
        for (int ch = 0; ch < transfoChannels; ch += 2)
        {
            if (ch + 1 < transfoChannels)
                transfo.processPair (channels[ch], channels[ch + 1], numSamples, ch);
            else
                transfo.processChannel (channels[ch], numSamples, ch);
        }
    }

    // Clears outputs that have no input, in bypass too. With the equal layouts
    // isBusesLayoutSupported demands, there are none.
    for (int ch = getTotalNumInputChannels(); ch < juce::jmin (getTotalNumOutputChannels(), bufferChannels); ++ch)
        buffer.clear (ch, 0, numSamples);
}

juce::AudioProcessorEditor* OstridAudioProcessor::createEditor()
{
    return new OstridAudioProcessorEditor (*this);
}

const juce::String OstridAudioProcessor::getParameterName (int index)
{
    return ostrid::parameterName (index);
}

float OstridAudioProcessor::getParameter (int index)
{
    return ostrid::readNormalised (settings, index);
}

void OstridAudioProcessor::setParameter (int index, float newValue)
{
    // A host that only repeats what it read back (after a program change, or
    // refreshing its views) must not round a program's exact values to floats.
    if (newValue != getParameter (index))
        ostrid::storeNormalised (settings, index, newValue);
    settingsHaveChanged(); // even for an unknown index: every setting is pushed again
}

float OstridAudioProcessor::getParameterDefaultValue (int index)
{
    return ostrid::parameterDefault (index);
}

void OstridAudioProcessor::updateModels()
{
    // Everything below reads this one copy, so compressor and transfo get the same Level even if
    // another thread changes it meanwhile.
    const ParameterSet s = settings;

    KEMTarnCompression::Settings c;
    c.inputGain = s.In;
    c.outputGain = s.Out;
    c.attack = s.Attack;
    c.releaseSwitches = (int) ostrid::releaseOf (s);
    c.limitMode = ostrid::modeOf (s) == ostrid::Mode::limit;
    c.deEss = s.DS;
    c.ceilingPosition = s.Ceiling;
    c.stereoLink = s.StereoLink;
    c.mix = s.Mix;
    c.level = s.Level;
    compressor.applySettings (c);

    KEMTarnTransfo::Settings t;
    t.level = s.Level;
    const auto* analog = ostrid::analogInfo (ostrid::analogOf (s));
    t.humHz = analog != nullptr ? analog->humHz : transfo.humFrequency; // a stray value keeps the hum it had
    transfo.applySettings (t);
}

void OstridAudioProcessor::setCurrentProgram (int index)
{
    const int program = juce::jlimit (0, ostrid::numPrograms - 1, index);
    // Stored ahead of the guard: a change the guard turns away still moves the reported program
    // number, while the settings stay as restored.
    currentProgram.store (program, std::memory_order_relaxed);

    const auto now = millisecondClock();
    // For 500 ms after a restore the program is not loaded: restored at 1000, a call at 1499 is
    // ignored and one at 1500 loads. The unsigned difference stays right when the counter wraps
    // past zero.
    if (programGuardArmed.load (std::memory_order_relaxed)
        && now - lastProgramChangeMs.load (std::memory_order_relaxed) < 500u)
        return;

    auto& stored = programs[(size_t) program];
    // The assignment below copies the whole record, so the live channel layout is put into the
    // stored program first and survives it.
    stored.mono = settings.mono.load();
    settings = stored;
    settingsHaveChanged();

    // Not from inside the host's call, and not as edits (see ProgramAnnouncement).
    programAnnouncement.post();
}

void OstridAudioProcessor::addListener (juce::AudioProcessorListener* listener)
{
    AudioProcessor::addListener (listener);
    programAnnouncement.addListener (listener);
}

void OstridAudioProcessor::removeListener (juce::AudioProcessorListener* listener)
{
    programAnnouncement.removeListener (listener); // after an announcement in progress
    AudioProcessor::removeListener (listener);
}

void OstridAudioProcessor::publishGainReduction() noexcept
{
    gainReductionReading.store (compressor.getGainReduction(), std::memory_order_relaxed);
}

const juce::String OstridAudioProcessor::getProgramName (int index)
{
    return juce::isPositiveAndBelow (index, ostrid::numPrograms) ? programNames[(size_t) index] : juce::String();
}

std::array<float, ostrid::numParameters> OstridAudioProcessor::normalisedValues()
{
    std::array<float, ostrid::numParameters> values {};
    for (int i = 0; i < ostrid::numParameters; ++i)
        values[(size_t) i] = getParameter (i);
    return values;
}

void OstridAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Read once, so the block and the ring entry hold identical values; the exact comparison on
    // restore depends on that.
    const auto values = normalisedValues();
    ostrid::writeStateBlock (values, destData);

    const juce::ScopedLock hold (writtenStatesLock);
    writtenStates[nextWrittenState] = { values, getCurrentProgram() };
    // Wraps round, so the ninth state written replaces the first.
    nextWrittenState = (nextWrittenState + 1) % writtenStates.size();
}

void OstridAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // An unreadable block leaves the settings, the program and the guard as they were.
    const auto restored = ostrid::readStateBlock (data, sizeInBytes);
    if (! restored)
        return;

    // A value the block lacks is an empty optional, and its parameter keeps its present setting.
    for (int i = 0; i < ostrid::numParameters; ++i)
        if (const auto& value = (*restored)[(size_t) i])
            ostrid::storeNormalised (settings, i, *value);

    settingsHaveChanged();

    {
        // The newest state written with exactly these values.
        const juce::ScopedLock hold (writtenStatesLock);
        for (size_t age = 1; age <= writtenStates.size(); ++age)
        {
            // Walks back from the last slot written: with 8 slots and nextWrittenState at 0, age 1
            // gives (0 + 8 - 1) % 8 = 7. Adding the size first keeps the unsigned subtraction from
            // going below zero.
            const auto& written = writtenStates[(nextWrittenState + writtenStates.size() - age) % writtenStates.size()];
            // A program of -1 marks a slot not yet written. A missing restored value matches
            // nothing, so an incomplete block leaves currentProgram alone.
            if (written.program >= 0
                && std::equal (written.values.begin(), written.values.end(), restored->begin(), [] (float w, const auto& r) { return r && *r == w; }))
            {
                currentProgram.store (written.program, std::memory_order_relaxed);
                break;
            }
        }
    }

    // Hosts that mirror parameter values (LV2 ones, generic editors) learn the
    // restored values as if they had been set.
    for (int i = 0; i < ostrid::numParameters; ++i)
        if ((*restored)[(size_t) i])
            getParameters()[i]->sendValueChangedMessageToListeners (getParameter (i));

    // A host that selects a program right after restoring a project must not
    // overwrite what was just restored.
    lastProgramChangeMs.store (millisecondClock(), std::memory_order_relaxed);
    programGuardArmed.store (true, std::memory_order_relaxed);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // JUCE's plug-in wrappers call this for each new instance and own the result.
    return new OstridAudioProcessor();
}
