/*
 * Checks a compressor model from its ceiling network and meter up to whole-signal runs, and checks
 * the fast detector kernels against a plain bisection search. The tests build a prepared model
 * through a shared helper, write its public fields directly, call the matching update method where
 * a derived value depends on them, then process buffers in place and read internal voltages, gains
 * and filter states. Behaviour tests use tolerances or orderings; the kernel tests demand exact
 * equality, since the fast paths are meant to change speed and not results. Random tests use fixed
 * seeds, so a failing iteration number can be reproduced.
 */
#include "dsp/LaneKernels.h"
#include "PlainDetectorSearch.h"
#include "dsp/KEMTarnCompression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <tuple>
#include <vector>

namespace
{
// Returns a model that has already been prepared, because the tests index c->channels straight
// away and the channel count is set by prepare.
std::unique_ptr<KEMTarnCompression> makeCompressor (double sampleRate = 44100.0, int channels = 1)
{
    auto c = std::make_unique<KEMTarnCompression>();
    c->prepare (sampleRate, channels);
    return c;
}

/** Runs the model over per-channel sample vectors, in place, in one block. */
void run (KEMTarnCompression& c, std::vector<std::vector<float>>& data)
{
    // These are raw pointers into the caller's vectors, so the vectors must not be resized until
    // process returns.
    std::vector<float*> ptrs;
    for (auto& ch : data)
        ptrs.push_back (ch.data());
    // The block length comes from the first channel, so data must not be empty and the other
    // channels must be at least as long. The channel count is not passed to process, so the number
    // of vectors has to match what prepare was given.
    c.process (ptrs.data(), (int) data[0].size());
}

// Starts at phase zero, so the first sample is exactly 0. The phase is computed in double from the
// sample index rather than accumulated, which keeps long signals from drifting.
std::vector<float> sine (int n, double sampleRate, double hz, float amplitude)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = (float) (amplitude * std::sin (2.0 * 3.141592653589793 * hz * i / sampleRate));
    return x;
}

// Serves as a fingerprint of whether a filter has run: an unchanged value across a block means it
// stood still, a changed one means it advanced.
float probeState (const ReadableIIRFilter& f)
{
    return f.getState()[0];
}

// Sums the half-open range from..to. An empty range gives 0, which is how a position of 20 yields
// a network gain of 3.9 / 3.9 = 1.
double sumOf (const double* values, int from, int to)
{
    double s = 0.0;
    for (int k = from; k < to; ++k)
        s += values[k];
    return s;
}
} // namespace

// Compares both dividers with gains worked out from the resistor lists. Position p keeps the
// resistors from index p / 2 onwards: position 10 leaves 2.7 + 2.2 + 1.6 + 1.3 + 1.1 = 8.9 in the
// audio section, so the gain is 3.9 / 12.8, or -10.32 dB.
TEST (CeilingNetwork, BothSectionsAtEveryKindOfPosition)
{
    const double audio[] = { 8.2, 6.8, 5.1, 4.3, 3.3, 2.7, 2.2, 1.6, 1.3, 1.1 };
    const double detector[] = { 1e9, 47, 16, 9.1, 5.6, 3.9, 2.7, 1.8, 1.5, 1.2 };

    const auto audioGain = [&] (int p) { return 3.9 / (sumOf (audio, p / 2, 10) + 3.9); };
    const auto plainDetector = [&] (int p) { return 3.9 / (sumOf (detector, p / 2, 10) + 3.9); };
    // Limit mode puts 82 in parallel with the remaining detector resistors. At position 10 they
    // sum to 11.1, the parallel value is about 9.777, and the gain rises from 3.9 / 15 = 0.26 to
    // about 0.28516.
    const auto limitDetector = [&] (int p) { return 3.9 / (1.0 / (1.0 / sumOf (detector, p / 2, 10) + 1.0 / 82.0) + 3.9); };

    // Odd and out-of-range positions are written as literal 1.0 because the lambdas do not cover
    // them: 7 / 2 would select index 3, and -2 / 2 would read before the array. Position 0 is
    // literal too, as the detector gain must be 0 in both modes, while the limit formula would
    // give 3.9 / 85.9, about 0.045.
    const struct
    {
        int position;
        double audio, plain, limit, audioDb;
    } cases[] = {
        { 0, 3.9 / 40.5, 0.0, 0.0, -20.33 },
        { 2, audioGain (2), plainDetector (2), limitDetector (2), -18.36 },
        { 7, 1.0, 1.0, 1.0, 0.0 },
        { 10, 3.9 / 12.8, 0.26, 0.28516, -10.32 },
        { 18, audioGain (18), plainDetector (18), limitDetector (18), -2.16 },
        { 20, 1.0, 1.0, 1.0, 0.0 },
        { 25, 1.0, 1.0, 1.0, 0.0 },
        { -2, 1.0, 1.0, 1.0, 0.0 },
    };

    // One model goes through all the cases, so a position that should give unity but left the
    // previous gain in place would fail. Position 7, for example, follows position 2.
    auto c = makeCompressor();
    for (const auto& tc : cases)
    {
        for (bool limit : { false, true })
        {
            c->ceilingIndex = tc.position;
            c->limitMode = limit;
            // The network gains are derived values, so this has to come after both the position
            // and the mode are assigned.
            c->updateCeilingNetwork();
            EXPECT_DOUBLE_EQ ((double) c->audioNetworkGain, tc.audio) << tc.position;
            EXPECT_NEAR (20.0 * std::log10 (c->audioNetworkGain), tc.audioDb, 0.005) << tc.position;
            // The tolerance allows for table entries rounded to five decimals, such as 0.28516,
            // and for the tiny gain left by a very large resistor.
            EXPECT_NEAR ((double) c->detectorNetworkGain, limit ? tc.limit : tc.plain, 5e-6) << tc.position << " limit " << limit;
        }
    }
}

// Walks the even positions upwards and compares neighbours in decibels. From 10 to 12 the audio
// sum falls from 8.9 to 6.2, taking the gain from -10.32 to about -8.27 dB, a step of 2.05.
TEST (CeilingNetwork, AudioStepsAreAboutTwoDecibels)
{
    auto c = makeCompressor();
    double previous = -100.0;
    for (int p = 2; p <= 20; p += 2)
    {
        c->ceilingIndex = p;
        c->updateCeilingNetwork();
        const double db = 20.0 * std::log10 (c->audioNetworkGain);
        if (p > 2)
        {
            EXPECT_NEAR (db - previous, 2.0, 0.6) << p;
        }
        previous = db;
    }
}

// Writing limitMode directly does not refresh the amplifier, so updateDetectorAmplifier must
// follow it. Both channels are looked at because each holds its own copy of the amplifier values.
TEST (Compressor, DetectorAmplifierFollowsTheMode)
{
    auto c = makeCompressor (48000.0, 2);
    EXPECT_EQ ((double) c->channels[1]->detectorAmplifier.gain, 506.0);
    c->limitMode = true;
    c->updateDetectorAmplifier();
    EXPECT_EQ ((double) c->channels[0]->detectorAmplifier.gain, 253.5);
    EXPECT_EQ ((double) c->channels[1]->detectorAmplifier.groundResistance, 400.0);

    // A re-prepare keeps the mode.
    c->prepare (48000.0, 2);
    EXPECT_EQ ((double) c->channels[1]->detectorAmplifier.gain, 253.5);
}

TEST (Compressor, AttackResistanceSurvivesPrepareAndSkipsRepeats)
{
    auto c = makeCompressor (44100.0, 1);
    EXPECT_NEAR ((double) c->channels[0]->attackCoefficient, 0.0029029, 1e-7); // 78 kOhm

    c->setAttackResistance (100000.0);
    c->prepare (44100.0, 2);
    // The exponent is rounded to float and passed to the float exp before widening, because the
    // comparison below is exact; a double exp would differ in the low digits. The time constant is
    // 100000 * 1e-7 = 10 ms.
    const double expected = 1.0 - (double) std::exp ((float) -(1.0 / 44100.0 / (100000.0 * 1e-7)));
    for (auto* ch : c->channels)
        EXPECT_EQ ((double) ch->attackCoefficient, expected);

    // A marker that the real calculation would not produce here: if the repeated call recomputed
    // the coefficient, 0.5 would be overwritten with about 0.00227.
    c->channels[0]->attackCoefficient = 0.5;
    c->setAttackResistance (100000.0); // same value: no work
    EXPECT_EQ ((double) c->channels[0]->attackCoefficient, 0.5);
}

TEST (Compressor, RePrepareStartsFromRestWithTheNewChannelCount)
{
    auto c = makeCompressor (44100.0, 2);
    std::vector<std::vector<float>> data { sine (4410, 44100.0, 100.0, 0.9f), sine (4410, 44100.0, 150.0, 0.9f) };
    run (*c, data);
    const double drive = c->meterDrive;
    // A non-zero drive is needed here, otherwise the last check could not tell a kept value from a
    // reset one.
    ASSERT_NE (drive, 0.0);

    c->prepare (44100.0, 1);
    ASSERT_EQ (c->channels.size(), 1);
    const auto& ch = *c->channels[0];
    EXPECT_EQ (ch.holdSection.voltage, 0.0);
    EXPECT_EQ (ch.attackSection.voltage, 0.0);
    EXPECT_EQ (ch.releaseSenseSection.voltage, 0.0);
    EXPECT_EQ (ch.gainStage.lastOutput, 0.0);
    EXPECT_EQ ((double) ch.meterValue, 0.0);
    EXPECT_EQ (probeState (ch.detectorLowPass), 0.0f);
    EXPECT_EQ (c->meterDrive, drive); // the shared meter drive is kept
}

// At ceiling position 0 the detector network gain is 0, and a small signal must then be scaled by
// the same factor whatever the level setting. An input of 0.01 comes out near 0.0169 for all four
// levels.
TEST (Compressor, CeilingZeroIsTheTopGainSmallSignalPath)
{
    for (double level : { 5.0, 7.0, 13.790836922, 20.0 })
    {
        auto c = makeCompressor();
        c->ceilingIndex = 0;
        c->updateCeilingNetwork();
        c->level = level;
        // level and inverseLevel are separate fields, so a test that writes one directly must
        // write the other to keep them reciprocal.
        c->inverseLevel = 1.0 / level;

        std::vector<std::vector<float>> data { sine (2000, 44100.0, 440.0, 0.01f) };
        const auto input = data[0];
        run (*c, data);

        for (size_t i = 1; i < input.size(); ++i)
        {
            // Samples near the zero crossings are skipped, since dividing by a tiny input would
            // magnify rounding error beyond the 1e-4 tolerance.
            if (std::abs (input[i]) > 1e-3f)
            {
                ASSERT_NEAR (data[0][i] / input[i], 1.6908, 1e-4) << level << " " << i;
            }
        }
    }
}

// A steady full-scale input drives the hold voltage to -15 on the first sample and must keep it
// there, while the gain falls gradually from about 14.5 to 1.767 over one second.
TEST (Compressor, ConstantInputPinsTheHoldAndWalksTheGainDown)
{
    auto c = makeCompressor (44100.0, 1);
    c->level = 7.0;
    c->inverseLevel = 1.0 / 7.0;
    c->ceilingIndex = 10;
    c->updateCeilingNetwork();
    c->inputGain = 1.0;

    std::vector<std::vector<float>> one { { 1.0f } };
    run (*c, one);
    const auto& ch = *c->channels[0];
    EXPECT_EQ (ch.holdSection.voltage, -15.0);
    EXPECT_NEAR ((double) ch.gainStage.gain, 14.5, 0.5);

    std::vector<std::vector<float>> second (1, std::vector<float> (44099, 1.0f));
    double previousGain = ch.gainStage.gain;
    // Eleven blocks of 4009 samples make 44099, which with the single first sample is exactly
    // 44100, one second at this rate. The gain may stay level between blocks but must not rise.
    for (int block = 0; block < 11; ++block)
    {
        std::vector<std::vector<float>> part (1, std::vector<float> (4009, 1.0f));
        run (*c, part);
        EXPECT_EQ (ch.holdSection.voltage, -15.0);
        EXPECT_LE ((double) ch.gainStage.gain, previousGain);
        previousGain = ch.gainStage.gain;
    }

    EXPECT_NEAR ((double) ch.gainStage.gain, 1.767, 0.001);
    EXPECT_NEAR (c->meterDrive, 15.0, 0.01);
    EXPECT_NEAR ((double) ch.meterValue, 566.0, 1.0);
}

// Holds the shared drive at 1 V for two seconds so that each channel's meter settles to its final
// reading, then checks the averaging separately with values written by hand: (2 + 4) / 2 = 3.
TEST (Compressor, MeterReadsThePolynomialOfTheDriveAndAveragesChannels)
{
    auto c = makeCompressor (44100.0, 2);
    EXPECT_EQ (c->getGainReduction(), 0.0);

    c->meterDrive = 1.0;
    c->meterDriveCoefficient = 0.0; // hold the drive steady at 1 V
    std::vector<std::vector<float>> silence (2, std::vector<float> (88200, 0.0f));
    run (*c, silence);
    for (auto* ch : c->channels)
        EXPECT_NEAR ((double) ch->meterValue, 0.752, 1e-6);

    c->channels[0]->meterValue = 2.0;
    c->channels[1]->meterValue = 4.0;
    EXPECT_EQ (c->getGainReduction(), 3.0);

    // The meter may be read before prepare, and must then report 0.
    KEMTarnCompression unprepared;
    EXPECT_EQ (unprepared.getGainReduction(), 0.0);
}

// With the link at 1, the two channels must agree exactly on gain and hold voltage although their
// signals differ in level and frequency.
TEST (Compressor, FullStereoLinkGivesBothChannelsTheSameGain)
{
    auto c = makeCompressor (44100.0, 2);
    c->stereoLink = 1.0;
    c->inputGain = 0.1;
    const auto left = sine (8820, 44100.0, 200.0, 0.8f);
    const auto right = sine (8820, 44100.0, 3000.0, 0.2f);

    for (size_t i = 0; i < left.size(); ++i)
    {
        // process writes its output through these pointers, so it works on copies; left and right
        // stay intact for the unlinked run further down. One-sample blocks let the equality be
        // checked after every frame instead of only at the end.
        float l = left[i], r = right[i];
        float* ptrs[] = { &l, &r };
        c->process (ptrs, 1);
        ASSERT_EQ ((double) c->channels[0]->gainStage.gain, (double) c->channels[1]->gainStage.gain) << i;
        ASSERT_EQ (c->channels[0]->holdSection.voltage, c->channels[1]->holdSection.voltage) << i;
    }
    EXPECT_LT ((double) c->channels[0]->gainStage.gain, 30.0); // it did compress

    // Unlinked, the louder channel is held down harder.
    auto u = makeCompressor (44100.0, 2);
    u->inputGain = 0.1;
    std::vector<std::vector<float>> data { left, right };
    run (*u, data);
    EXPECT_LT ((double) u->channels[0]->gainStage.gain, (double) u->channels[1]->gainStage.gain);
}

// The plain sidechain shelf and the de-esser filters are alternatives: whichever is not selected
// keeps its state frozen, without being run or cleared. The test switches the de-esser on and off
// again and compares the filter states around each step.
TEST (Compressor, DeEssAdvancesOnlyItsOwnFilters)
{
    auto a = makeCompressor (48000.0, 1);
    auto b = makeCompressor (48000.0, 1);
    std::vector<std::vector<float>> warm { sine (2400, 48000.0, 5000.0, 0.5f) };
    auto warmCopy = warm;
    run (*a, warm);
    run (*b, warmCopy);

    const float shelfBefore = probeState (a->channels[0]->sidechainShelf);
    // Without a non-zero state here, the later check that the shelf stood still could pass on a
    // filter that had never run.
    ASSERT_NE (shelfBefore, 0.0f);
    EXPECT_EQ (probeState (a->channels[0]->deEssLowShelf), 0.0f);

    a->deEss = true;
    std::vector<std::vector<float>> sibilant { sine (2400, 48000.0, 9000.0, 0.5f) };
    run (*a, sibilant);

    EXPECT_EQ (probeState (a->channels[0]->sidechainShelf), shelfBefore);
    EXPECT_NE (probeState (a->channels[0]->deEssLowShelf), 0.0f);
    EXPECT_NE (probeState (a->channels[0]->deEssPeak), 0.0f);

    // Back to the plain shelf: it resumes from where it stopped.
    const float peakFrozen = probeState (a->channels[0]->deEssPeak);
    a->deEss = false;
    std::vector<std::vector<float>> more { sine (100, 48000.0, 5000.0, 0.5f) };
    run (*a, more);
    EXPECT_EQ (probeState (a->channels[0]->deEssPeak), peakFrozen);
    EXPECT_NE (probeState (a->channels[0]->sidechainShelf), shelfBefore);
}

// At mix 0 the output must equal the input exactly, not just closely, yet the detector and meter
// must keep working, so that raising the mix later does not start from a model at rest.
TEST (Compressor, DryMixReturnsTheInputExactlyWhileTheModelRuns)
{
    auto c = makeCompressor (44100.0, 2);
    c->mix = 0.0;
    std::vector<std::vector<float>> data { sine (4410, 44100.0, 300.0, 0.9f), sine (4410, 44100.0, 700.0, 0.9f) };
    const auto input = data;
    run (*c, data);
    EXPECT_EQ (data, input);
    EXPECT_GT (c->getGainReduction(), 0.0);
    EXPECT_NE (c->channels[0]->holdSection.voltage, 0.0);
}

TEST (Compressor, SilenceFromRestStaysExactlySilent)
{
    auto c = makeCompressor (44100.0, 2);
    std::vector<std::vector<float>> data (2, std::vector<float> (44100, 0.0f));
    run (*c, data);
    for (const auto& ch : data)
        for (float v : ch)
            ASSERT_EQ (v, 0.0f);
    EXPECT_EQ (c->channels[0]->holdSection.voltage, 0.0);
    EXPECT_EQ (c->channels[0]->attackSection.voltage, 0.0);
    // The release-sense capacitor charges towards the quiet drive plus 15 V.
    EXPECT_NEAR (c->channels[0]->releaseSenseSection.voltage, 13.6363636364, 1e-6);
}

// Compares hold voltages after half a second of silence. The voltage is negative while the model
// compresses, so the greater value, nearer to 0, is the more recovered one.
TEST (Compressor, ReleaseIsProgramDependent)
{
    // After a short burst the hold voltage recovers faster than after a long one,
    // and a larger release resistor slows the recovery.
    const auto recoveryAfter = [] (int burstSamples, double releaseOhms) {
        auto c = makeCompressor (44100.0, 1);
        c->releaseResistance = releaseOhms;
        std::vector<std::vector<float>> burst { sine (burstSamples, 44100.0, 1000.0, 0.9f) };
        run (*c, burst);
        std::vector<std::vector<float>> quiet (1, std::vector<float> (22050, 0.0f));
        run (*c, quiet);
        return c->channels[0]->holdSection.voltage;
    };

    // The bursts last 10 ms and 2 s at 44.1 kHz. Each comparison changes one factor: burst length
    // between the first two, release resistance between the first and the third.
    const double shortFast = recoveryAfter (441, 1.0e6);
    const double longFast = recoveryAfter (88200, 1.0e6);
    const double shortSlow = recoveryAfter (441, 2.47e7);
    EXPECT_LT (shortFast, 0.0);
    EXPECT_GT (shortFast, longFast);
    EXPECT_LT (shortSlow, shortFast);
}

// Zero and negative sample counts must both return without touching the buffer or the state. The
// model is run on a signal first, so that there are non-zero values to preserve.
TEST (Compressor, EmptyBlockChangesNothing)
{
    auto c = makeCompressor (44100.0, 1);
    std::vector<std::vector<float>> data { sine (441, 44100.0, 1000.0, 0.9f) };
    run (*c, data);
    const double hold = c->channels[0]->holdSection.voltage;
    const double drive = c->meterDrive;
    float x = 0.5f;
    float* ptrs[] = { &x };
    c->process (ptrs, 0);
    c->process (ptrs, -4);
    EXPECT_EQ (x, 0.5f);
    EXPECT_EQ (c->channels[0]->holdSection.voltage, hold);
    EXPECT_EQ (c->meterDrive, drive);
}

TEST (Compressor, AnyRateAndChannelCountWorksAndHugeInputStaysBounded)
{
    for (double sr : { 8000.0, 22050.0, 32000.0, 44100.0, 96000.0, 192000.0, 384000.0 })
        for (int channels : { 1, 2, 8 })
            for (bool limit : { false, true })
            {
                auto c = makeCompressor (sr, channels);
                c->limitMode = limit;
                c->deEss = channels == 8;
                // Both updates depend on limitMode, so they must run after it is assigned;
                // otherwise the limit cases would run with the values that prepare derived for the
                // other mode.
                c->updateCeilingNetwork();
                c->updateDetectorAmplifier();

                std::vector<std::vector<float>> data;
                for (int ch = 0; ch < channels; ++ch)
                {
                    auto x = sine ((int) (sr * 0.05), sr, 97.0 * (ch + 1), 1.0e6f);
                    // Flipping the sign of every seventh sample adds jumps of up to about two
                    // million between neighbours, a much harsher input than the plain sine.
                    for (size_t i = 0; i < x.size(); i += 7)
                        x[i] = -x[i];
                    data.push_back (x);
                }
                run (*c, data);

                // The output limit scales with the inverse of the level, plus a small margin for
                // rounding. The comparison below also fails on NaN, because NaN is not less than
                // or equal to anything.
                const double bound = 12.5 / c->level + 1e-6;
                for (const auto& ch : data)
                    for (float v : ch)
                        ASSERT_LE (std::abs (v), bound) << sr << " " << channels;

                for (auto* ch : c->channels)
                {
                    ASSERT_TRUE (std::isfinite (ch->holdSection.voltage));
                    ASSERT_TRUE (std::isfinite (ch->attackSection.voltage));
                    ASSERT_TRUE (std::isfinite (ch->releaseSenseSection.voltage));
                    ASSERT_TRUE (std::isfinite ((double) ch->meterValue));
                    ASSERT_TRUE (std::isfinite (probeState (ch->detectorLowPass)));
                    ASSERT_TRUE (std::isfinite (probeState (ch->deEssPeak)));
                    ASSERT_TRUE (std::isfinite (probeState (ch->sidechainShelf)));
                }

                // Quiet input afterwards comes out finite and small.
                std::vector<std::vector<float>> after (channels, sine ((int) (sr * 0.01), sr, 440.0, 0.01f));
                run (*c, after);
                for (const auto& ch : after)
                    for (float v : ch)
                        ASSERT_TRUE (std::isfinite (v));
            }
}

namespace
{
/** A detector's input over many decades of magnitude, both signs, exact zeros now and then. */
KEMTarnCompression::DetectorInput randomDetectorInput (juce::Random& random)
{
    KEMTarnCompression::DetectorInput in;
    // The exponent runs from -6 to 1, so the magnitude lies between a millionth and ten, spread
    // evenly over the decades. One draw in twenty is exactly 0, which the power alone would not
    // give.
    in.w = random.nextInt (20) == 0 ? 0.0 : (random.nextBool() ? 1.0 : -1.0) * std::pow (10.0, random.nextDouble() * 7.0 - 6.0);
    const double dng = random.nextInt (10) == 0 ? 0.0 : random.nextDouble();
    in.loopGain = dng * random.nextDouble() * (random.nextBool() ? 506.0 : 253.5);
    const double attackCoefficient = random.nextDouble() * 0.05;
    const double attackV = -15.0 * random.nextDouble();
    // With the attack voltage between -15 and 0 and the coefficient below 0.05, cst stays between
    // -7.5 and 0 and dst between 0.5 and 0.525.
    in.cst = (1.0 - attackCoefficient) * (attackV * 0.5);
    in.dst = (attackCoefficient + 1.0) * 0.5;
    return in;
}
} // namespace

// Solves two independent inputs per call, as the kernels do, and requires each result to equal the
// plain search exactly. No tolerance is allowed, since a small difference would carry on into the
// model's state.
TEST (DetectorSearch, FastSearchesGiveExactlyThePlainBisection)
{
    auto c = makeCompressor();

    const auto plain = [&] (double w, double loopGain, double cst, double dst) {
        return testing_support::plainDetectorSearch (*c, w, loopGain, cst, dst);
    };

    juce::Random random (7);
    const auto randomInput = [&] { return randomDetectorInput (random); };

    // Every form this processor runs; the model solves with the prediction
    // where it is confirmed and the step-by-step search elsewhere.
    std::vector<const lanes::ModelKernels*> forms;
    // Kernels for a form this processor cannot run must not be called, so the list is filtered
    // first. The loop below then takes the forms in turn.
    for (const auto form : lanes::allForms)
        if (lanes::runs (form))
            forms.push_back (&lanes::kernelsFor (form));
    int predicted = 0;

    for (int k = 0; k < 200000; ++k)
    {
        const auto a = randomInput();
        const auto b = randomInput();
        const double expectedA = plain (a.w, a.loopGain, a.cst, a.dst);
        const double expectedB = plain (b.w, b.loopGain, b.cst, b.dst);

        const auto& kernels = *forms[(size_t) k % forms.size()];
        double ya = -1.0, yb = -1.0;
        kernels.searchDetector (*c, a, b, ya, yb);
        ASSERT_EQ (ya, expectedA) << k;
        ASSERT_EQ (yb, expectedB) << k;

        double pa = -1.0, pb = -1.0;
        // A false return means the prediction was not confirmed, so the outputs are left
        // unchecked; a true return claims the exact answer for both inputs at once.
        if (kernels.predictDetector (*c, a, b, pa, pb))
        {
            ++predicted;
            ASSERT_EQ (pa, expectedA) << k;
            ASSERT_EQ (pb, expectedB) << k;
        }
    }

    // The prediction must carry the load, not leave it to the step-by-step search.
    EXPECT_GT (predicted, 150000);
}

TEST (DetectorSearch, TheSkipNeverHidesAHoldTheSearchWouldCharge)
{
    // The hold takes -y where that is deeper than its decayed voltage: a
    // skipped search must leave exactly what the full one would have, most
    // of all at a reach just above the search's own result.
    auto c = makeCompressor();
    juce::Random random (11);
    const auto randomInput = [&] { return randomDetectorInput (random); };
    // Picks reaches that crowd around the search result y, where a wrong skip is most likely. The
    // relative offsets go from 0.1 down to about 1e-15, close to the resolution of a double, and
    // nextafter gives the smallest possible step above y.
    const auto reachNear = [&] (double y) {
        switch (random.nextInt (6))
        {
            case 0: return y * (1.0 + std::pow (10.0, -1.0 - random.nextDouble() * 14.0)); // just above
            case 1: return y * (1.0 - std::pow (10.0, -1.0 - random.nextDouble() * 14.0)); // just below
            case 2: return std::nextafter (y, 100.0);
            case 3: return 15.0 * random.nextDouble() * 1.2;
            case 4: return (double) random.nextInt (3) * 7.5; // 0, 7.5 and the clip
            default: return y;
        }
    };
    // The lower of -y and the decayed voltage wins. With reach 7.5, a y of 6 leaves -7.5 and the
    // search did not matter, while a y of 8 gives -8 and skipping it would be wrong.
    const auto held = [] (double y, double reach) {
        const double decayed = -reach;
        return -y > decayed ? decayed : -y;
    };

    std::vector<const lanes::ModelKernels*> forms;
    for (const auto form : lanes::allForms)
        if (lanes::runs (form))
            forms.push_back (&lanes::kernelsFor (form));
    int skipped = 0, skippedNearTheResult = 0;
    constexpr int draws = 300000;
    for (int k = 0; k < draws; ++k)
    {
        const auto a = randomInput(), b = randomInput();
        const double ya = testing_support::plainDetectorSearch (*c, a.w, a.loopGain, a.cst, a.dst);
        const double yb = testing_support::plainDetectorSearch (*c, b.w, b.loopGain, b.cst, b.dst);
        const double reachA = reachNear (ya), reachB = reachNear (yb);
        // The result is a bit mask: bit 1 says the search for a may be skipped, bit 2 the same for
        // b. A clear bit makes no claim, so nothing is checked for it.
        const int below = forms[(size_t) k % forms.size()]->detectorStaysBelow (*c, a, b, reachA, reachB);
        for (const auto& [bit, y, reach] : { std::tuple { 1, ya, reachA }, std::tuple { 2, yb, reachB } })
        {
            if ((below & bit) == 0)
                continue;
            ++skipped;
            // Counts skips where the reach is at most 0.1 percent above y, leaving out reaches of
            // 0 and of 15 or more, where the decision is not a close one.
            skippedNearTheResult += reach > 0.0 && reach < 15.0 && reach < y * 1.001 ? 1 : 0;
            const double full = held (y, reach), skip = -reach;
            // Comparing bytes is stricter than ==, which would treat 0.0 and -0.0 as equal.
            ASSERT_EQ (std::memcmp (&full, &skip, sizeof full), 0) << k << ": y " << y << ", reach " << reach;
        }
    }
    // It must skip most of what it can, right up to the result itself.
    EXPECT_GT (skipped, draws / 2);
    EXPECT_GT (skippedNearTheResult, draws / 300);
}

namespace
{
/** A test signal of one of several kinds, per channel. */
std::vector<std::vector<float>> kindOfSignal (juce::Random& random, int kind, int channels, int n, double rate)
{
    std::vector<std::vector<float>> x ((size_t) channels, std::vector<float> ((size_t) n, 0.0f));
    const double hz = 20.0 * std::pow (rate / 2.0 / 20.0, random.nextDouble());              // 20 Hz to Nyquist
    const float level = (float) std::pow (10.0, (random.nextDouble() * 80.0 - 60.0) / 20.0); // -60 to +20 dBFS
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
        {
            const double t = i / rate;
            float v = 0.0f;
            // Bursts are on for 997 samples out of every 2991. Steps go from silence to the full
            // level and then to a hundredth of it, 40 dB down. The final tail of 1e-39 is below
            // the smallest normal float, about 1.2e-38.
            switch (kind)
            {
                case 0: v = (random.nextFloat() * 2.0f - 1.0f) * level; break;                                          // noise
                case 1: v = (float) (level * std::sin (2.0 * 3.141592653589793 * hz * t + ch)); break;                  // tone
                case 2: v = (i / 997) % 3 == 0 ? (random.nextFloat() * 2.0f - 1.0f) * level : 0.0f; break;              // bursts
                case 3: v = i < n / 3 ? 0.0f : (i < 2 * n / 3 ? level : 0.01f * level); break;                          // steps
                case 4: v = level; break;                                                                               // DC
                case 5: v = 0.0f; break;                                                                                // silence
                case 6: v = (std::fmod (t * hz, 1.0) < 0.5 ? 1.0f : -1.0f) * (random.nextBool() ? 1.0f : 10.0f); break; // 0 and +20 dBFS squares
                default: v = i < n / 4 ? (float) std::sin (0.01 * i) : (float) (1.0e-39 * std::sin (0.01 * i)); break;  // a denormal tail
            }
            x[(size_t) ch][(size_t) i] = v;
        }
    return x;
}
} // namespace

// Two models get the same rate, settings, form, input and block split, and differ only in
// searchAlways, so any mismatch comes from the skipped searches.
TEST (DetectorSearch, SkippingItChangesNotOneBitOfTheModel)
{
    // The model with the shortcut against the same model searching on every
    // sample: every output sample, the meter and every state, over random
    // settings, signals, rates (each factor's rate included), channel counts
    // and block sizes, in every CPU form.
    juce::Random random (1234);
    const double rates[] = { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 88200.0 * 2, 96000.0 * 4, 44100.0 * 8, 48000.0 * 8, 192000.0 * 8 };
    std::vector<lanes::Form> forms;
    for (const auto form : lanes::allForms)
        if (lanes::runs (form))
            forms.push_back (form);

    long long frames = 0;
    for (int k = 0; k < 400; ++k)
    {
        const double rate = rates[random.nextInt ((int) std::size (rates))];
        const int channels = 1 + random.nextInt (3);
        KEMTarnCompression::Settings s;
        s.inputGain = random.nextInt (8) == 0 ? 0.0 : random.nextDouble();
        s.outputGain = random.nextDouble();
        s.attack = random.nextDouble();
        s.releaseSwitches = random.nextInt (4);
        s.limitMode = random.nextBool();
        s.deEss = random.nextInt (4) == 0;
        // The range 0 to 20 includes the odd positions, where both network gains are 1.
        s.ceilingPosition = random.nextInt (21);
        s.stereoLink = random.nextInt (3) == 0 ? 1.0 : random.nextDouble();
        s.mix = random.nextInt (3) == 0 ? 1.0 : random.nextDouble();
        s.level = 5.0 + 15.0 * random.nextDouble();

        KEMTarnCompression shortcut, full;
        for (auto* c : { &shortcut, &full })
        {
            c->prepare (rate, channels);
            c->applySettings (s);
            c->form = forms[(size_t) k % forms.size()];
        }
        full.searchAlways = true;

        const int n = 256 + random.nextInt (12000);
        auto a = kindOfSignal (random, random.nextInt (8), channels, n, rate);
        auto b = a;
        // One run in four uses blocks of 1 to 8 samples, so that block boundaries fall often; the
        // others go up to 4096.
        const int block = random.nextInt (4) == 0 ? 1 + random.nextInt (8) : 1 + random.nextInt (4096);
        for (int start = 0; start < n; start += block)
        {
            std::vector<float*> pa, pb;
            for (int ch = 0; ch < channels; ++ch)
            {
                pa.push_back (a[(size_t) ch].data() + start);
                pb.push_back (b[(size_t) ch].data() + start);
            }
            const int count = std::min (block, n - start);
            shortcut.process (pa.data(), count);
            full.process (pb.data(), count);
        }
        frames += n;

        for (int ch = 0; ch < channels; ++ch)
            ASSERT_EQ (std::memcmp (a[(size_t) ch].data(), b[(size_t) ch].data(), (size_t) n * sizeof (float)), 0) << k << ", channel " << ch;
        ASSERT_EQ (shortcut.getGainReduction(), full.getGainReduction()) << k;
        ASSERT_EQ (shortcut.meterDrive, full.meterDrive) << k;
        ASSERT_EQ (shortcut.takeLargestGainReduction(), full.takeLargestGainReduction()) << k;
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto& x = *shortcut.channels[ch];
            const auto& y = *full.channels[ch];
            for (const auto& [p, q] : { std::pair { x.holdSection.voltage, y.holdSection.voltage }, std::pair { x.attackSection.voltage, y.attackSection.voltage },
                                        std::pair { x.releaseSenseSection.voltage, y.releaseSenseSection.voltage }, std::pair { x.gainStage.lastOutput, y.gainStage.lastOutput },
                                        std::pair { x.outputStage.lastOutput, y.outputStage.lastOutput }, std::pair { x.meterValue, y.meterValue } })
                ASSERT_EQ (std::memcmp (&p, &q, sizeof p), 0) << k << ", channel " << ch;
        }
    }
    std::cout << "[ frames ] " << frames << " frames compared\n";
}
