/*
 * Checks the circuit models' building blocks against worked values, and the biquad lanes against a
 * plain reference step. Exact comparisons are used where the arithmetic must match bit for bit,
 * tolerances where a rounded figure is enough. Several tests write a model's fields directly, so
 * that a cached result can be told from a fresh one. The lane check is a template, run once for
 * the plain family and once for the processor's SIMD family where there is one.
 */
#include "BiquadStep.h"
#include "dsp/CircuitElements.h"
#include "dsp/LaneFilters.h"
#include "dsp/KEMTarnCompression.h"

#include <gtest/gtest.h>

#include <memory>

TEST (JfetCurve, ResistanceLawMatchesTheDataSheetPoints)
{
    // The curve is nearly flat near 0 V and beyond -12 V and steep between: from -8.0 to -8.4 V
    // the resistance about doubles, so those points get a wider tolerance.
    const struct
    {
        double volts, ohms, tolerance;
    } points[] = {
        { 0.0, 39.566, 0.001 },
        { -4.0, 52.43, 0.01 },
        { -8.0, 374.5, 0.1 },
        { -8.4, 772.7, 0.1 },
        { -12.0, 3649.95, 0.01 },
        { -15.0, 3650.0, 0.01 },
    };

    for (const auto& p : points)
        EXPECT_NEAR (jfetResistance (p.volts), p.ohms, p.tolerance) << p.volts << " V";

    // Pinching off only ever raises the resistance.
    for (double v = 0.0; v > -15.0; v -= 0.01)
        ASSERT_LE (jfetResistance (v), jfetResistance (v - 0.01)) << v;
}

TEST (JfetCurve, TablesHoldTheRoundedCurveAndItsGains)
{
    auto c = std::make_unique<KEMTarnCompression>();
    EXPECT_EQ (c->jfetResistanceTable[0], 39.5663948f);
    EXPECT_EQ (c->jfetGainTable[0], 71.767128f);
    EXPECT_EQ (c->jfetResistanceTable[32767], 3650.0f);
    EXPECT_EQ (c->jfetGainTable[32767], 1.7671233f);
    EXPECT_EQ (c->tableIndexScale, -32768.0 / 15.0);

    // -7.5 V lands on entry 16384.
    const int idx = (int) (-7.5 * c->tableIndexScale);
    // The scale is negative, so negative volts give a positive index: -7.5 * (-32768 / 15) =
    // 16384, half way along the table.
    EXPECT_EQ (idx, 16384);
    EXPECT_NEAR (c->jfetResistanceTable[idx], 202.46f, 0.01f);
    EXPECT_NEAR (c->jfetGainTable[idx], 14.83f, 0.01f);
    EXPECT_EQ ((int) (-15.0 * c->tableIndexScale), 32768); // the caller limits this to 32767

    // The gain must come from the resistance already rounded to float, with the sum done in double
    // and rounded once at the end; another order could differ in the last bit and fail this exact
    // comparison.
    for (int i = 0; i < KEMTarnCompression::tableSize; ++i)
        ASSERT_EQ (c->jfetGainTable[i], (float) (tarn::gainStageFeedback / (double) c->jfetResistanceTable[i] + 1.0)) << i;
}

TEST (OpAmpStage, RailsSlewAndCachedGain)
{
    OpAmpStage stage;
    stage.setSampleRate (44100.0);
    // The step is the largest output change per sample: 3.0e6 / 44100 = 68.03, more than the 25
    // between the rails, so only the rails limit the samples below.
    EXPECT_NEAR (stage.maxStep, 68.03, 0.005);
    stage.setFeedbackResistance (20000.0);
    // 20000 / 1000 + 1 = 21, with the ground resistance still at its initial 1000.
    EXPECT_EQ ((double) stage.gain, 21.0);

    // 1.0 * 21 = 21 is cut to the 12.5 rail, while an input of 0.1 gives 2.1 and stays within it.
    EXPECT_EQ (stage.processSample (1.0), 12.5);
    EXPECT_EQ (stage.processSample (-1.0), -12.5);
    EXPECT_NEAR (stage.processSample (0.1), 2.1, 1e-12);
    EXPECT_EQ (stage.lastInput, 0.1);

    // Up to 120 kHz a full rail-to-rail swing fits in one sample; above, it is spread out.
    stage.setSampleRate (120000.0);
    EXPECT_GE (stage.maxStep, 25.0);
    stage.setSampleRate (384000.0);
    stage.lastOutput = 0.0;
    // At 384 kHz the step is 7.8125. From 0 the output reaches 7.8125, then the remaining 4.6875
    // to the rail fits in one step, and the swing towards -12.5 gets only as far as 4.6875.
    EXPECT_EQ (stage.processSample (1.0), 3.0e6 / 384000.0);
    EXPECT_EQ (stage.processSample (1.0), 12.5);
    EXPECT_EQ (stage.processSample (-1.0), 12.5 - 3.0e6 / 384000.0);

    // An unchanged resistor leaves the gain alone.
    stage.gain = 5.0;
    // The planted 5.0 would turn back into 21 if setting the same resistance recomputed the gain.
    // The new value below does recompute it: 20000 / 500 + 1 = 41.
    stage.setGroundResistance (1000.0);
    EXPECT_EQ ((double) stage.gain, 5.0);
    stage.setGroundResistance (500.0);
    EXPECT_EQ ((double) stage.gain, 41.0);
}

TEST (RcSection, CoefficientIsCachedPerResistance)
{
    RcSection rc (1.0e-7);
    rc.setSampleRate (44100.0);
    const double k = rc.coefficientFor (78000.0);
    // The time constant is 78000 * 1.0e-7 = 0.0078 s. The exponent is narrowed to float before
    // exp, and the expected value must do the same to match exactly.
    EXPECT_EQ (k, 1.0 - (double) std::exp ((float) -(1.0 / 44100.0 / (78000.0 * 1.0e-7))));
    EXPECT_NEAR (k, 0.0029029, 1e-7);

    // A repeated resistance must not recompute: a changed period goes unnoticed until the resistance changes.
    rc.samplePeriod = 1.0 / 1000.0;
    EXPECT_EQ (rc.coefficientFor (78000.0), k);
    // A new resistance picks up the planted 1 ms period, which moves the coefficient from about
    // 0.003 to about 0.12.
    EXPECT_NE (rc.coefficientFor (78001.0), k);

    rc.setSampleRate (44100.0);
    // The last resistance asked for was 78001, so this call recomputes, now with the restored
    // period.
    EXPECT_EQ (rc.coefficientFor (78000.0), k);
}

TEST (ReleaseTransistor, SaturatesAgainstTheHoldCapacitor)
{
    ReleaseTransistor t;
    t.setBaseVoltage (-1.3636363636);
    t.setCapacitorVoltage (0.0);
    t.setCollectorResistance (1.0e6);
    EXPECT_TRUE (t.isSaturated());
    // The collector sits 0.7 V above the base: -1.3636 + 0.7 = -0.6636. With the capacitor at 0 V,
    // that voltage across 1 megohm gives the current below.
    EXPECT_NEAR (t.collectorVoltage(), -0.6636363636, 1e-12);
    EXPECT_NEAR (t.collectorCurrent(), -6.636363636e-7, 1e-15);
    EXPECT_NEAR (t.baseReference(), -0.6636363636, 1e-12);
}

TEST (ReleaseTransistor, OffWithoutBaseDrive)
{
    for (double cap : { 0.0, -1.0, -7.5, -15.0 })
        for (double rc : { 1.0e6, 5.7e6, 2.47e7 })
        {
            ReleaseTransistor t;
            t.setBaseVoltage (0.0);
            t.setCapacitorVoltage (cap);
            t.setCollectorResistance (rc);
            EXPECT_FALSE (t.isSaturated()) << cap;
            EXPECT_EQ (t.collectorCurrent(), 0.0);
            // With no collector current, the collector resistance and a 30 megohm load divide the
            // capacitor voltage: -7.5 V through 1 megohm gives -7.5 * 30 / 31 = -7.258 V.
            EXPECT_NEAR (t.collectorVoltage(), cap * 3.0e7 / (rc + 3.0e7), 1e-12) << cap << " " << rc;
        }
}

TEST (ReleaseTransistor, RedoesTheSaturationTestOnlyWhenAnInputChanged)
{
    ReleaseTransistor t;
    t.setBaseVoltage (-1.3636363636);
    EXPECT_TRUE (t.isSaturated());
    t.baseVoltage = 0.0; // written behind its back: still the old answer
    EXPECT_TRUE (t.isSaturated());
    // The field already holds 0.0 here, so a setter that skipped values equal to it would keep the
    // stale answer and fail.
    t.setBaseVoltage (0.0);
    EXPECT_FALSE (t.isSaturated());
}

// Two channels' copies with different input, in the lanes of `Quad`; the lanes
// write their states back.
template <class Quad>
void checkBiquadLanes()
{
    const juce::IIRCoefficients designs[] = {
        juce::IIRCoefficients::makeHighShelf (48000.0, 16000.0, 0.5, 0.94f),
        juce::IIRCoefficients::makePeakFilter (44100.0, 1400.0, 5.0, 2.2f),
        juce::IIRCoefficients::makeLowPass (96000.0, 900.0),
    };

    juce::Random random (3);
    for (const auto& coefficients : designs)
    {
        // Made anew for each design, so no state carries over from the previous coefficients.
        ReadableIIRFilter laneA, laneB, referenceA, referenceB;
        for (auto* f : { &laneA, &laneB, &referenceA, &referenceB })
            f->setCoefficients (coefficients);

        // The second block swaps the loud and quiet lanes and loads the states stored by the
        // first, so a fault in storing or loading shows up as a mismatch.
        for (int block = 0; block < 2; ++block)
        {
            lanes::BiquadLanes<Quad> both (laneA, laneB);
            for (int i = 0; i < 10000; ++i)
            {
                // Loud, quiet and near-silent input, so that the snap to zero is exercised.
                const float x = (random.nextFloat() - 0.5f) * (block == 0 ? 2.0f : 1.0e-7f) * (i % 3 == 0 ? 0.0f : 1.0f);
                const float y = (random.nextFloat() - 0.5f) * (block == 0 ? 1.0e-7f : 2.0f);
                // Lanes 2 and 3 are fed zeros and their outputs are not compared. The aligned load
                // and store need the alignment given here.
                alignas (32) float in[4] = { x, y, 0.0f, 0.0f }, out[4];
                both.process (Quad::load_aligned (in)).store_aligned (out);
#if JUCE_INTEL
                // Where JUCE snaps its outputs, its own step is the specified one.
                ReadableIIRFilter juceA (referenceA); // copies the coefficients only
                // Must be copied before the assertion below, because biquadStep advances
                // referenceA as it is evaluated; the later state comparison relies on that
                // advance.
                juceA.setState (referenceA.getState()[0], referenceA.getState()[1]);
                const float juceOut = juceA.processSingleSampleRaw (x);
#endif
                ASSERT_EQ (out[0], testing_support::biquadStep (referenceA, x)) << i;
                ASSERT_EQ (out[1], testing_support::biquadStep (referenceB, y)) << i;
#if JUCE_INTEL
                ASSERT_EQ (juceOut, out[0]) << i;
                ASSERT_EQ (juceA.getState(), referenceA.getState()) << i;
#endif
            }
            both.storeTo (laneA, &laneB);
            ASSERT_EQ (laneA.getState(), referenceA.getState());
            ASSERT_EQ (laneB.getState(), referenceB.getState());
        }
    }
}

TEST (BiquadLanes, EachLaneTakesTheSpecifiedStep)
{
    // A failed ASSERT leaves only the helper, so the SIMD family below is still checked when the
    // plain one fails.
    checkBiquadLanes<lanes::PlainFamily::Quad>();
#if OSTRID_LANES_X86
    checkBiquadLanes<lanes::SimdFamily<xsimd::sse2>::Quad>();
#elif OSTRID_LANES_ARM64
    checkBiquadLanes<lanes::SimdFamily<xsimd::neon64>::Quad>();
#endif
}
