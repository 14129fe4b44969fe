/*
 * Checks a stage that integrates its input into a flux, saturates it and differentiates it back
 * into a signal, with optional hum mixed in and a shelf filter at the end. Channel state carries
 * over from run to run, so a test can settle the model with one stretch and measure on the next. A
 * plain scalar version of the loop works directly on a channel's state, and the last test holds
 * the single and paired lane code to it with exact equality.
 */
#include "BiquadStep.h"
#include "dsp/KEMTarnTransfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace
{
constexpr double defaultLevel = 13.790836922;

struct Transfo
{
    // A humHz of 0 switches the hum off. The default level gives a drive of 13.790836922 * 450,
    // about 6205.9.
    explicit Transfo (double sampleRate = 44100.0, int channels = 1, double humHz = 0.0, double level = defaultLevel)
    {
        model.transfoLevel = level;
        model.drive = level * 450.0;
        model.humFrequency = humHz;
        model.prepare (sampleRate, channels);
    }

    // Takes the vector by value, so the caller's input stays unchanged for comparison. The
    // channel's state is not reset between calls.
    std::vector<float> run (std::vector<float> x, int channel = 0)
    {
        model.processChannel (x.data(), (int) x.size(), channel);
        return x;
    }

    KEMTarnTransfo model;
};

std::vector<float> sine (int n, double sampleRate, double hz, float amplitude)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = (float) (amplitude * std::sin (2.0 * 3.141592653589793 * hz * i / sampleRate));
    return x;
}

// The transformer written out step by step for one channel, with JUCE's own
// filter steps: the model's vector code must give exactly these samples.
void referenceChannel (const KEMTarnTransfo& t, TransfoChannel& st, float* x, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        double h = 0.0;
        if (t.humFrequency > 0.0)
        {
            // The phase steps before it is used, and floor wraps it into [0, 1) from wherever it
            // starts: 7.25 at 50 Hz and 48 kHz becomes 7.25104, then 0.25104.
            const double p = t.humFrequency * t.samplePeriod + st.humPhase;
            st.humPhase = p - std::floor (p);
            float s = (float) (st.humPhase < 0.5 ? 3.0e-6 : -3.0e-6);
            // The value stays a float between the filters: exact comparison depends on rounding at
            // the same places as the model.
            for (auto& f : st.humFilters)
                s = testing_support::biquadStep (f, s);
            h = (double) s;
        }

        // Leaky integration. The unsaturated u is what goes back into st.flux, so the saturation
        // never feeds into the integrator.
        const double u = ((double) x[i] + h) * t.samplePeriod + (1.0 - t.leakCoeff) * st.flux;
        st.envelope = std::abs (u) * t.envelopeCoeff + (1.0 - t.envelopeCoeff) * st.envelope;
        // The envelope already includes this sample. Gain falls as it grows: the full drive at 0,
        // half of it at 1/120000, about 8.3e-6.
        const double g = t.drive / (st.envelope * 120000.0 + 1.0);
        // A small bias shifts the signal off the curve's centre. It is subtracted again and the
        // gain divided out, so quiet signals return almost at their own size.
        const double e = g * u + 5.0e-4;
        const double y = (KEMTarnTransfo::saturate (e) - 5.0e-4) / g;
        // The difference from the last shaped flux times the rate undoes the integration. dcTrack
        // is still the previous sample's value here; it is updated below from the unrounded out.
        const double out = (y - st.shapedFlux) * t.sampleRate - st.dcTrack;

        x[i] = (float) out;
        st.shapedFlux = y;
        st.flux = u;
        st.dcTrack = (1.0 - t.dcCoeff) * st.dcTrack + t.dcCoeff * out;
    }

    if (t.outputShelfInUse)
        testing_support::biquadBlock (st.outputShelf, x, numSamples);
}

float peakOf (const std::vector<float>& x, size_t from = 0)
{
    float p = 0.0f;
    for (size_t i = from; i < x.size(); ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}
} // namespace

TEST (Transfo, SaturationCurve)
{
    EXPECT_EQ (KEMTarnTransfo::saturate (3.0), 1.0);
    EXPECT_EQ (KEMTarnTransfo::saturate (-3.0), -1.0);
    EXPECT_EQ (KEMTarnTransfo::saturate (0.0), 0.0);
    EXPECT_EQ (KEMTarnTransfo::saturate (100.0), 1.0);
    EXPECT_NEAR (KEMTarnTransfo::saturate (2.9999999), 1.0, 1e-9);   // continuous at the knee
    EXPECT_NEAR (KEMTarnTransfo::saturate (1e-6) / 1e-6, 1.0, 1e-9); // slope 1 at 0
    for (double e = 0.0; e < 3.0; e += 0.125)
        EXPECT_EQ (KEMTarnTransfo::saturate (-e), -KEMTarnTransfo::saturate (e)) << e;
}

TEST (Transfo, SilenceWithoutHumLeavesOnlyTheBiasResidue)
{
    Transfo t;
    const auto out = t.run (std::vector<float> (4410, 0.0f));
    // With u at 0 the gain stays at the full drive and y is constant, so only the first step, from
    // 0 to y, shows: y is roughly -2.6e-10 / 44100, about -5.9e-15. After that the differences
    // cancel and only small tails are left.
    EXPECT_NEAR (out[0], -2.6e-10, 0.05e-10);
    for (size_t i = 1; i < out.size(); ++i)
        ASSERT_LT (std::abs (out[i]), 1e-12) << i;

    // Without the bias, silence would come out as exact zeros, since saturate (0) is 0.
    bool anyNonZero = false;
    for (float v : out)
        anyNonZero |= v != 0.0f;
    EXPECT_TRUE (anyNonZero);
}

TEST (Transfo, HumIsPeriodicStartsPositiveAndSitsNearMinus100dBFS)
{
    for (double hz : { 50.0, 60.0 })
    {
        Transfo t (44100.0, 1, hz);
        const auto out = t.run (std::vector<float> (44100 * 2, 0.0f));
        EXPECT_GT (out[0], 0.0f) << hz;

        // A whole number of samples in both cases, 882 at 50 Hz and 735 at 60 Hz, so samples one
        // period apart can be compared directly.
        const auto period = (size_t) std::lround (44100.0 / hz);
        const float peak = peakOf (out, 44100);
        // -100 dBFS is 1e-5; the bounds allow about 10 dB either way.
        EXPECT_GT (peak, 3.0e-6f) << hz;
        EXPECT_LT (peak, 3.0e-5f) << hz;
        for (size_t i = 44100; i + period < out.size(); ++i)
            ASSERT_NEAR (out[i], out[i + period], peak * 0.02f) << hz << " at " << i;
    }
}

TEST (Transfo, HumOffFreezesPhaseAndFiltersAndOnResumes)
{
    Transfo t (48000.0, 1, 50.0);
    t.run (std::vector<float> (1000, 0.0f));
    auto& st = *t.model.channels[0];
    const double phase = st.humPhase;
    const auto filterState = st.humFilters[3].getState();
    // Guards the checks below: a filter still at zero would look frozen whether or not it ran.
    ASSERT_NE (filterState[0], 0.0f);

    t.model.humFrequency = 0.0;
    t.run (std::vector<float> (777, 0.0f));
    EXPECT_EQ (st.humPhase, phase);
    EXPECT_EQ (st.humFilters[3].getState(), filterState);

    t.model.humFrequency = 50.0;
    t.run (std::vector<float> (1, 0.0f));
    // After 1000 samples the phase is 1000 * 50 / 48000 = 1.0417, wrapped to 0.0417, so one more
    // step cannot wrap and the plain sum is right.
    EXPECT_DOUBLE_EQ (st.humPhase, phase + 50.0 / 48000.0);
    EXPECT_NE (st.humFilters[3].getState(), filterState);
}

TEST (Transfo, DirectCurrentDecaysToZero)
{
    Transfo t;
    // The flux leaks in 25 ms; what is left is the output mean, tracked over about a second.
    const auto out = t.run (std::vector<float> (44100 * 6, 0.5f));
    EXPECT_GT (out[0], 0.4f);
    EXPECT_LT (std::abs (out[44100]), 1e-2f);
    EXPECT_LT (std::abs (out.back()), 1e-5f);
}

TEST (Transfo, FullScaleLowSineIsAMildlyShapedCopy)
{
    Transfo t;
    const auto in = sine (44100, 44100.0, 100.0, 1.0f);
    const auto out = t.run (in);
    const auto& st = *t.model.channels[0];

    // A unit sine at 100 Hz has a flux peak of 1 / (2 * pi * 100), about 1.6e-3, and a mean
    // magnitude near 1.0e-3. The gain is then about 50 and the curve is driven to about 0.08, far
    // below its knee at 3.
    EXPECT_GT (st.envelope, 5e-4 * 0.9);
    EXPECT_LT (st.envelope, 1.4e-3 * 1.1);

    double worstError = 0.0;
    for (size_t i = 22050; i < out.size(); ++i)
        worstError = std::max (worstError, (double) std::abs (out[i] - in[i]));
    EXPECT_LT (worstError, 0.1);           // a copy ...
    EXPECT_GT (worstError, 1e-4);          // ... but a coloured one
    EXPECT_LT (peakOf (out, 22050), 1.1f); // not clipped flat, not blown up
    EXPECT_GT (peakOf (out, 22050), 0.9f);
}

TEST (Transfo, SecondPrepareStartsNewChannelsFromZero)
{
    Transfo t (48000.0, 2, 60.0);
    t.run (sine (4800, 48000.0, 440.0, 0.7f), 0);
    t.run (sine (4800, 48000.0, 440.0, 0.7f), 1);

    t.model.prepare (96000.0, 1);
    ASSERT_EQ (t.model.channels.size(), 1);
    const auto& st = *t.model.channels[0];
    EXPECT_EQ (st.flux, 0.0);
    EXPECT_EQ (st.envelope, 0.0);
    EXPECT_EQ (st.shapedFlux, 0.0);
    EXPECT_EQ (st.dcTrack, 0.0);
    EXPECT_EQ (st.humPhase, 0.0);
    EXPECT_EQ (st.humFilters[0].getState()[0], 0.0f);
    EXPECT_EQ (t.model.samplePeriod, 1.0 / 96000.0);
    EXPECT_EQ ((double) t.model.drive, defaultLevel * 450.0);

    // A channel without a record is ignored rather than touched.
    auto x = sine (16, 96000.0, 440.0, 0.7f);
    const auto before = x;
    t.model.processChannel (x.data(), (int) x.size(), 1);
    EXPECT_EQ (x, before);
}

TEST (Transfo, ShelfIsLeftOutWhereItWouldBeUnstable)
{
    const struct
    {
        double rate;
        bool shelf;
    } cases[] = { { 8000.0, false }, { 22050.0, false }, { 44000.0, false }, { 44100.0, true }, { 48000.0, true }, { 384000.0, true } };

    for (const auto& c : cases)
    {
        Transfo t (c.rate, 1, 60.0);
        EXPECT_EQ (t.model.outputShelfInUse, c.shelf) << c.rate;

        auto loud = sine ((int) (c.rate * 0.5), c.rate, 1000.0, 1.0e6f);
        const auto out = t.run (loud);
        for (float v : out)
            ASSERT_TRUE (std::isfinite (v)) << c.rate;
        const auto& st = *t.model.channels[0];
        EXPECT_TRUE (std::isfinite (st.flux) && std::isfinite (st.envelope) && std::isfinite (st.dcTrack)) << c.rate;

        // Once the slow output mean has settled, a quiet signal comes through as before.
        const auto quiet = t.run (sine ((int) c.rate * 8, c.rate, 1000.0, 0.1f));
        // The quiet sine starts from the state the loud one left. Only the last half second of
        // eight is measured, and the limit allows a fifth above the input's 0.1.
        EXPECT_LT (peakOf (quiet, quiet.size() - (size_t) c.rate / 2), 0.12f) << c.rate;
    }
}

TEST (Transfo, PairsAndSingleChannelsGiveExactlyTheStepByStepResults)
{
    // Loud, quiet, exactly silent and saturating stretches, different on each
    // channel, over several blocks; hum off and on (its filters run per lane).
    juce::Random random (11);
    std::vector<float> left (4096), right (4096);
    for (size_t i = 0; i < left.size(); ++i)
    {
        const float scale = i < 1024 ? 1.0f : (i < 2048 ? 1.0e-4f : (i < 3072 ? 0.0f : 40.0f));
        left[i] = (random.nextFloat() * 2.0f - 1.0f) * scale;
        right[i] = (float) std::sin ((double) i * 0.01) * scale * 0.5f;
    }

    // Every CPU form of the lane code this processor runs.
    for (const auto form : lanes::allForms)
        for (const int variant : { 0, 1, 2 })
        {
            if (! lanes::runs (form))
                continue;

            // Hum off, hum on, and hum on from a phase outside its usual cycle.
            const double humHz = variant == 0 ? 0.0 : 50.0;
            // The form is set on the two models under test only; the reference model just supplies
            // settings and state to the scalar loop, and its own lane code is not called.
            Transfo reference (48000.0, 2, humHz), single (48000.0, 2, humHz), paired (48000.0, 2, humHz);
            single.model.form = paired.model.form = form;
            if (variant == 2)
                for (auto* model : { &reference.model, &single.model, &paired.model })
                    for (auto* ch : model->channels)
                        ch->humPhase = 7.25;
            auto l0 = left, r0 = right, l1 = left, r1 = right, l2 = left, r2 = right;

            // Blocks of every awkward length: shorter than the hum's four
            // filters, across the internal stretches, and ordinary ones.
            const int lengths[] = { 512, 1, 2, 3, 4, 5, 255, 256, 257, 600, 3 };
            int start = 0;
            for (int b = 0; start < (int) left.size(); ++b)
            {
                // The lengths repeat after 1898 samples, so 4096 takes two rounds and a last block
                // cut from 512 to 300.
                const int length = std::min (lengths[b % (int) std::size (lengths)], (int) left.size() - start);
                referenceChannel (reference.model, *reference.model.channels[0], l0.data() + start, length);
                referenceChannel (reference.model, *reference.model.channels[1], r0.data() + start, length);
                single.model.processChannel (l1.data() + start, length, 0);
                single.model.processChannel (r1.data() + start, length, 1);
                paired.model.processPair (l2.data() + start, r2.data() + start, length, 0);
                start += length;
            }

            for (size_t i = 0; i < left.size(); ++i)
            {
                ASSERT_EQ (l1[i], l0[i]) << variant << " single left " << i;
                ASSERT_EQ (r1[i], r0[i]) << variant << " single right " << i;
                ASSERT_EQ (l2[i], l0[i]) << variant << " paired left " << i;
                ASSERT_EQ (r2[i], r0[i]) << variant << " paired right " << i;
            }

            // Equal output could hide a state that differs and shows only later, so stored values
            // are compared too. humFilters[3] is the last of the chain, fed by the others.
            for (int ch = 0; ch < 2; ++ch)
                for (const auto* model : { &single.model, &paired.model })
                {
                    const auto& st = *model->channels[ch];
                    const auto& expected = *reference.model.channels[ch];
                    EXPECT_EQ (st.flux, expected.flux);
                    EXPECT_EQ (st.dcTrack, expected.dcTrack);
                    EXPECT_EQ (st.humPhase, expected.humPhase);
                    EXPECT_EQ (st.outputShelf.getState(), expected.outputShelf.getState());
                    EXPECT_EQ (st.humFilters[3].getState(), expected.humFilters[3].getState());
                }
        }
}
