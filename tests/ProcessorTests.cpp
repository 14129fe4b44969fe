/*
 * Checks the processor in-process: factory programs, the guard after a restored state, the
 * announcement of a program, the audio modes and the channel layouts. The tests set parameters by
 * index, then read the engine's settings, its two models or the processed buffer, and compare
 * mostly with exact equality. After a program change, applyPendingSettings is called before a
 * model is inspected. The clock value and the announcement counters are file-level state, so a
 * test that uses them sets them first.
 */
#include "ProcessorHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

using testing_support::makePrepared;
using testing_support::processInBlocks;
using testing_support::testSignal;

namespace
{
juce::uint32 fakeNow = 0;
// The engine is handed this function's address, which can carry no state of its own, so the time
// lives in fakeNow and a test moves it by assignment.
juce::uint32 fakeClock()
{
    return fakeNow;
}

// The right channel gets 0.7 of the peak (0.35 by default) and another last argument, so the
// channels differ and a mix-up between them shows in a sample comparison.
juce::AudioBuffer<float> stereoSignal (int numSamples, double sampleRate, float peak = 0.5f)
{
    juce::AudioBuffer<float> b (2, numSamples);
    const auto l = testSignal (numSamples, sampleRate, peak);
    const auto r = testSignal (numSamples, sampleRate, peak * 0.7f, 1.3);
    b.copyFrom (0, 0, l.data(), numSamples);
    b.copyFrom (1, 0, r.data(), numSamples);
    return b;
}

bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (ch, i)))
                return false;
    return true;
}
} // namespace

TEST (Programs, NamesAndOutOfRangeIndices)
{
    OstridAudioProcessor p;
    const char* names[] = { "Default", "Vocal", "De-Ess", "Drums fast", "Drums smooth", "Bus", "Bass" };
    ASSERT_EQ (p.getNumPrograms(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (p.getProgramName (i), names[i]);
    EXPECT_TRUE (p.getProgramName (7).isEmpty());
    EXPECT_TRUE (p.getProgramName (-1).isEmpty());

    p.changeProgramName (1, "Mine");
    EXPECT_EQ (p.getProgramName (1), "Vocal");
    EXPECT_EQ (p.getCurrentProgram(), 0);
}

TEST (Programs, SelectionIsLimitedAndLoadsTheStoredValues)
{
    OstridAudioProcessor p;
    // An index past the end selects the last program, so 9 becomes 6, and further down -3 becomes
    // 0.
    p.setCurrentProgram (9);
    EXPECT_EQ (p.getCurrentProgram(), 6);
    EXPECT_EQ ((int) p.engine().currentSettings().Ceiling, 16);
    EXPECT_TRUE (p.engine().currentSettings().Rel1);
    EXPECT_FALSE (p.engine().currentSettings().Rel2);

    p.setCurrentProgram (-3);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    // Compared as a full double: a value that had passed through the float parameter would be
    // rounded and fail here. The same holds for the 0.4 of stereoLink below.
    EXPECT_EQ ((double) p.engine().currentSettings().Level, 13.790836922);

    p.setCurrentProgram (5);
    EXPECT_EQ (p.getParameter (7), 0.5f);
    EXPECT_EQ (p.getParameter (8), 0.4f);
    EXPECT_EQ (p.getParameter (9), 0.24676199f);
    testing_support::applyPendingSettings (p.engine());
    EXPECT_EQ ((double) p.engine().compressorModel().stereoLink, 0.4);

    // "De-Ess" is the 20:1 mode with the DS switch off.
    p.setCurrentProgram (2);
    EXPECT_EQ ((int) p.engine().currentSettings().Mode, 1);
    EXPECT_FALSE (p.engine().currentSettings().DS);
    testing_support::applyPendingSettings (p.engine());
    EXPECT_TRUE (p.engine().compressorModel().limitMode);
}

TEST (Programs, LiveEditsNeverWriteBackAndReselectingRestoresTheTable)
{
    OstridAudioProcessor p;
    p.setCurrentProgram (1);
    // Parameter 6 at 1.0 puts Ceiling at 20. Selecting the program that is already current must
    // still reload the table, so Ceiling returns to 8; an edit written back into the program would
    // return 20.
    p.setParameter (6, 1.0f);
    p.setParameter (0, 0.9f);
    p.setCurrentProgram (1);
    EXPECT_EQ ((int) p.engine().currentSettings().Ceiling, 8);
    EXPECT_EQ ((double) p.engine().currentSettings().In, 0.06);
}

TEST (Programs, TheLayoutFlagSurvivesAProgramChange)
{
    for (int channels : { 1, 2 })
    {
        auto p = makePrepared (channels);
        // The flag sits among the settings a program loads, but it belongs to the channel layout,
        // so loading program 4 has to leave it alone.
        const bool mono = p->engine().currentSettings().mono;
        EXPECT_EQ (mono, channels == 1);
        p->setCurrentProgram (4);
        EXPECT_EQ ((bool) p->engine().currentSettings().mono, mono);
    }
}

TEST (Programs, ARestoredStateIsGuardedForHalfASecond)
{
    OstridAudioProcessor p;
    p.engine().setMillisecondClock (&fakeClock);

    // At start-up nothing is guarded, whatever the counter reads.
    fakeNow = 100;
    // The clock reads 100, less than half a second from zero, so a guard that took zero for the
    // time of a restore would block this selection.
    p.setCurrentProgram (3);
    EXPECT_EQ ((int) p.engine().currentSettings().Ceiling, 12);

    OstridAudioProcessor source;
    source.setParameter (6, 1.0f);
    juce::MemoryBlock state;
    source.getStateInformation (state);

    fakeNow = 0xfffffff0u; // the guard must survive a counter wrap
    p.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ ((int) p.engine().currentSettings().Ceiling, 20);

    // The counter has wrapped: 0xfffffff0 is 16 below the wrap, so this is 483. Unsigned
    // subtraction still gives 499 elapsed, one short of the limit. The program number changes but
    // the restored Ceiling of 20 stays; at 500 the same selection loads the program's 8.
    fakeNow = 0xfffffff0u + 499u;
    p.setCurrentProgram (5);
    EXPECT_EQ (p.getCurrentProgram(), 5);
    EXPECT_EQ ((int) p.engine().currentSettings().Ceiling, 20);

    fakeNow = 0xfffffff0u + 500u;
    p.setCurrentProgram (5);
    EXPECT_EQ ((int) p.engine().currentSettings().Ceiling, 8);
}

namespace
{
// Takes the announcer's place and counts its calls by stage. The values stage is counted in taken;
// the other is counted in count and also notes the first parameter as it reads at that moment,
// which shows whose program was announced.
struct Announced
{
    static inline int count = 0;
    static inline float in = -1.0f;
    static inline int taken = 0;
    static bool record (OstridAudioProcessor& p, juce::AudioProcessorListener&, ostrid::ProgramAnnouncement::Stage stage)
    {
        if (stage == ostrid::ProgramAnnouncement::Stage::values)
        {
            ++taken;
            return true;
        }
        ++count;
        in = p.getParameter (ostrid::inParameter);
        return true;
    }
};

// Gives the processor a listener to announce to. The overrides are empty because the base class
// declares both as pure virtual.
struct SilentListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};
} // namespace

TEST (Programs, AProgramIsAnnouncedLaterOnTheMessageThreadAndNeverAfterTheProcessorIsGone)
{
    ostrid::ProgramAnnouncement::setAnnouncer (&Announced::record);
    Announced::count = 0;
    Announced::taken = 0;
    SilentListener view;

    auto p = std::make_unique<OstridAudioProcessor>();
    p->addListener (&view);
    p->setCurrentProgram (1);
    p->setCurrentProgram (3); // both before the message thread runs: one request to the host
    EXPECT_EQ (Announced::taken, 2) << "the wrapper takes each program's values at once";
    EXPECT_EQ (Announced::count, 0) << "the host was called from inside its own call";
    // The first wait ends once an announcement arrives. The second has a condition that is never
    // true, so it runs its whole time and lets a wrong second announcement show up.
    testing_support::pumpUntil ([] { return Announced::count > 0; }, 2000);
    testing_support::pumpUntil ([] { return false; }, 50);
    EXPECT_EQ (Announced::count, 1);
    EXPECT_EQ (Announced::in, (float) ostrid::factoryProgram (3).In);

    // A listener gone, or the whole processor gone, hears nothing more.
    p->removeListener (&view);
    p->setCurrentProgram (2);
    testing_support::pumpUntil ([] { return false; }, 50);
    EXPECT_EQ (Announced::count, 1);

    p->addListener (&view);
    p->setCurrentProgram (4);
    // The processor goes while the request for program 4 is still pending, so the message loop
    // below must find nothing left to call.
    p.reset();
    testing_support::pumpUntil ([] { return false; }, 50);
    EXPECT_EQ (Announced::count, 1);

    // The announcer is static, so a recorder left installed would also receive the announcements
    // of later tests.
    ostrid::ProgramAnnouncement::setAnnouncer (nullptr);
}

TEST (Processor, Mode3PassesTheBlockUntouched)
{
    auto p = makePrepared (2);
    p->setParameter (5, 1.0f);
    p->setParameter (10, 1.0f); // hum and noise requested, yet nothing may be added

    auto buffer = stereoSignal (2048, 44100.0);
    // The processing modes treat a NaN as 0, which a later test checks; here even that replacement
    // must not happen.
    buffer.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    juce::AudioBuffer<float> original (buffer);
    processInBlocks (*p, buffer, 512);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // NaN compares unequal to itself, so the sample is compared by its bits. This also
            // tells -0.0 from 0.0.
            const auto a = original.getSample (ch, i), b = buffer.getSample (ch, i);
            ASSERT_TRUE (std::memcmp (&a, &b, sizeof (float)) == 0) << ch << " " << i;
        }
}

TEST (Processor, Mode2IsAFixedGainIntoTheTransformerPlusTheNoiseFloor)
{
    for (int analog : { 0, 1 })
    {
        auto p = makePrepared (2);
        p->setParameter (5, 0.67f);
        p->setParameter (10, analog * 0.5f);

        auto buffer = stereoSignal (1024, 44100.0);
        juce::AudioBuffer<float> expected (buffer);

        // Reference: the same noise generator, the same gain, a separate transformer.
        juce::uint32 state = 1;
        // 10^0.06 is about 1.148, a gain of 1.2 dB.
        const float gain = (float) std::pow (10.0, 0.06);
        KEMTarnTransfo reference;
        reference.transfoLevel = (double) p->engine().currentSettings().Level;
        reference.drive = (double) p->engine().currentSettings().Level * 450.0;
        reference.humFrequency = analog == 1 ? 50.0 : 0.0;
        reference.prepare (44100.0, 2);
        // One generator runs through the whole left channel and then the right, so the right
        // channel's first sample takes draw 1025. Noise goes in before the gain, and the gain
        // before the transformer.
        for (int ch = 0; ch < 2; ++ch)
        {
            auto* x = expected.getWritePointer (ch);
            for (int i = 0; i < expected.getNumSamples(); ++i)
            {
                if (analog != 0)
                {
                    // The state wraps at 32 bits and bits 16 to 30 are the draw. From state 1 the
                    // next is 2745024, which gives r = 41 and a noise sample of about -1.496e-5.
                    state = state * 214013u + 2531011u;
                    const int r = (int) ((state >> 16) & 0x7fffu);
                    x[i] = (((float) r / 32767.0f) * 2.0f - 1.0f) * 1.5e-5f + x[i];
                }
            }
        }
        for (int ch = 0; ch < 2; ++ch)
        {
            auto* x = expected.getWritePointer (ch);
            for (int i = 0; i < expected.getNumSamples(); ++i)
                x[i] *= gain;
            reference.processChannel (x, expected.getNumSamples(), ch);
        }

        // One block must hold the whole buffer: with smaller ones the noise draws would alternate
        // between the channels and no longer match the reference.
        processInBlocks (*p, buffer, 1024);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_EQ (buffer.getSample (ch, i), expected.getSample (ch, i)) << "analog " << analog << " ch " << ch << " i " << i;

        // The compressor did not run.
        EXPECT_EQ (p->engine().compressorModel().channels[0]->holdSection.voltage, 0.0);
        EXPECT_EQ (p->engine().compressorModel().getGainReduction(), 0.0);
    }
}

TEST (Processor, LayoutPreparesBothModels)
{
    for (int channels : { 1, 2 })
    {
        auto p = makePrepared (channels, 48000.0);
        EXPECT_EQ ((bool) p->engine().currentSettings().mono, channels < 2);
        EXPECT_EQ (p->engine().compressorModel().numChannels, channels);
        EXPECT_EQ (p->engine().compressorModel().channels.size(), channels);
        EXPECT_EQ (p->engine().transformerModel().channels.size(), channels);
        EXPECT_EQ (p->engine().compressorModel().sampleRate, 48000.0);
        EXPECT_EQ (p->engine().transformerModel().sampleRate, 48000.0);
    }

    OstridAudioProcessor p;
    EXPECT_TRUE (p.engine().currentSettings().mono); // not prepared yet counts as mono
    EXPECT_EQ (p.getInputChannelName (0), "1");
    EXPECT_EQ (p.getOutputChannelName (1), "2");
}

TEST (Processor, AcceptsOnlyMatchingMonoAndStereoLayouts)
{
    OstridAudioProcessor p;
    using Set = juce::AudioChannelSet;
    const struct
    {
        Set in, out;
        bool ok;
    } cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.ok) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (Processor, SurplusOutputChannelsAreCleared)
{
    // The processor itself refuses one input with two outputs, so the check is overridden to reach
    // the clearing code.
    struct AnyLayout : OstridAudioProcessor
    {
        bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
    } p;

    p.setPlayConfigDetails (1, 2, 44100.0, 256);
    p.prepareToPlay (44100.0, 256);
    ASSERT_EQ (p.getTotalNumInputChannels(), 1);
    ASSERT_EQ (p.getTotalNumOutputChannels(), 2);

    for (float mode : { 0.0f, 1.0f })
    {
        p.setParameter (5, mode);
        auto buffer = stereoSignal (256, 44100.0);
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (buffer.getSample (1, i), 0.0f) << "mode " << mode;
        EXPECT_NE (buffer.getMagnitude (0, 0, 256), 0.0f);
    }
}

TEST (Processor, ANonFiniteSampleDoesNotPoisonLaterOutput)
{
    for (float mode : { 0.0f, 0.34f, 0.67f })
    {
        auto poisoned = makePrepared (2);
        auto clean = makePrepared (2);
        poisoned->setParameter (5, mode);
        clean->setParameter (5, mode);

        auto bad = stereoSignal (512, 44100.0);
        auto good = bad;
        const float specials[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity() };
        for (int k = 0; k < 3; ++k)
        {
            // Puts the three values at left 100, right 150 and left 200, with zeros at the same
            // places in the reference, so a non-finite input must act exactly like silence for
            // that sample.
            bad.setSample (k % 2, 100 + k * 50, specials[k]);
            good.setSample (k % 2, 100 + k * 50, 0.0f);
        }

        juce::MidiBuffer midi;
        poisoned->processBlock (bad, midi);
        clean->processBlock (good, midi);
        ASSERT_TRUE (allFinite (bad)) << "mode " << mode;

        // A NaN that had entered a filter or detector state would keep circulating, so the
        // following blocks are compared too, sample by sample.
        auto next = stereoSignal (4096, 44100.0, 0.8f);
        auto nextClean = next;
        processInBlocks (*poisoned, next, 512);
        processInBlocks (*clean, nextClean, 512);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < next.getNumSamples(); ++i)
                ASSERT_EQ (next.getSample (ch, i), nextClean.getSample (ch, i)) << "mode " << mode;
    }
}

TEST (Processor, IdentityAnswers)
{
    OstridAudioProcessor p;
    EXPECT_EQ (p.getName(), "OSTRID");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_TRUE (p.silenceInProducesSilenceOut());
}
