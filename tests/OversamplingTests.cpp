// The oversampled mode: its filters' response and delay, and the engine run
// at 2, 4 and 8 times the host's rate.
#include "Engine.h"
#include "dsp/Oversampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double hostRate = 44100.0;

std::vector<float> sine (double hz, double rate, int frames, double amplitude = 0.5)
{
    std::vector<float> x ((size_t) frames);
    for (int i = 0; i < frames; ++i)
        x[(size_t) i] = (float) (amplitude * std::sin (2.0 * pi * hz * i / rate));
    return x;
}

/** Amplitude of the component at `hz` over a whole number of seconds from `start`. */
double amplitudeAt (const std::vector<float>& x, double hz, double rate, size_t start)
{
    const size_t length = (size_t) rate; // one second: every whole-hertz component fits whole cycles
    double s = 0.0, c = 0.0;
    for (size_t i = 0; i < length; ++i)
    {
        const double phase = 2.0 * pi * hz * (double) i / rate;
        s += x[start + i] * std::sin (phase);
        c += x[start + i] * std::cos (phase);
    }
    return 2.0 * std::hypot (s, c) / (double) length;
}

double db (double ratio)
{
    return 20.0 * std::log10 (ratio);
}

/** A signal through one channel's filters, up or down, in blocks of 100. */
std::vector<float> upsample (ostrid::Oversampler& o, const std::vector<float>& in)
{
    std::vector<float> out (in.size() * (size_t) o.factor());
    for (size_t done = 0; done < in.size(); done += 100)
        o.up (in.data() + done, out.data() + done * (size_t) o.factor(), (int) std::min<size_t> (100, in.size() - done));
    return out;
}

std::vector<float> downsample (ostrid::Oversampler& o, const std::vector<float>& in)
{
    std::vector<float> out (in.size() / (size_t) o.factor());
    for (size_t done = 0; done < out.size(); done += 100)
        o.down (in.data() + done * (size_t) o.factor(), out.data() + done, (int) std::min<size_t> (100, out.size() - done));
    return out;
}

const int factors[] = { 2, 4, 8 };
} // namespace

TEST (Oversampler, TheDelayIsWholeHostSamplesAndAnImpulseShowsIt)
{
    for (const int factor : factors)
    {
        ostrid::Oversampler o;
        o.prepare (factor, 100);
        EXPECT_EQ (o.latency(), ostrid::Oversampler::latencyFor (factor));
        std::vector<float> impulse (400, 0.0f);
        impulse[10] = 1.0f;
        const auto out = downsample (o, upsample (o, impulse));
        const auto peak = std::max_element (out.begin(), out.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
        EXPECT_EQ (peak - out.begin(), 10 + o.latency()) << factor << "x";
        EXPECT_NEAR (*peak, 1.0f, 0.03f) << factor << "x"; // an impulse's top octave is beyond the passband
    }
    EXPECT_EQ (ostrid::Oversampler::latencyFor (1), 0);
    EXPECT_EQ (ostrid::Oversampler::latencyFor (2), 67);
    EXPECT_EQ (ostrid::Oversampler::latencyFor (4), 78);
    EXPECT_EQ (ostrid::Oversampler::latencyFor (8), 81);
}

TEST (Oversampler, PassbandFlatTo20kHzAndAToneComesBackAsItWentInOnlyLater)
{
    for (const int factor : factors)
        for (const double hz : { 100.0, 1000.0, 10000.0, 15000.0, 20000.0 })
        {
            ostrid::Oversampler o;
            o.prepare (factor, 100);
            const auto in = sine (hz, hostRate, 3 * (int) hostRate);
            const auto out = downsample (o, upsample (o, in));
            const double gain = amplitudeAt (out, hz, hostRate, (size_t) hostRate) / amplitudeAt (in, hz, hostRate, (size_t) hostRate);
            EXPECT_LT (std::abs (db (gain)), 0.05) << factor << "x at " << hz << " Hz";

            // The same samples, delayed: the filters are linear phase.
            double error = 0.0;
            for (size_t i = (size_t) hostRate; i < 2 * (size_t) hostRate; ++i)
                error = std::max (error, (double) std::abs (out[i] - in[i - (size_t) o.latency()]));
            EXPECT_LT (db (error / 0.5), -60.0) << factor << "x at " << hz << " Hz";
        }
}

TEST (Oversampler, ImagesOfTheUpsamplingAndAliasesOfTheDownsamplingAre90dBDown)
{
    for (const int factor : factors)
    {
        const double rate = hostRate * factor;
        {
            // 20 kHz upsampled: its images around each multiple of the host's rate.
            ostrid::Oversampler o;
            o.prepare (factor, 100);
            const auto fast = upsample (o, sine (20000.0, hostRate, 3 * (int) hostRate));
            const double tone = amplitudeAt (fast, 20000.0, rate, (size_t) rate);
            for (int k = 1; k < factor; ++k)
                for (const double image : { k * hostRate - 20000.0, k * hostRate + 20000.0 })
                {
                    if (image < rate / 2)
                    {
                        EXPECT_LT (db (amplitudeAt (fast, image, rate, (size_t) rate) / tone), -90.0) << factor << "x, image at " << image;
                    }
                }
        }
        {
            // What the circuit makes above the host's band must not fold back into 0..20 kHz.
            for (const double hz : { 30000.0, 45000.0, 70000.0, 150000.0 })
            {
                if (hz >= rate / 2)
                    continue;
                ostrid::Oversampler o;
                o.prepare (factor, 100);
                const auto out = downsample (o, sine (hz, rate, 3 * (int) rate));
                double folded = std::fmod (hz, hostRate);
                if (folded > hostRate / 2)
                    folded = hostRate - folded;
                if (folded > 20000.0)
                    continue;
                EXPECT_LT (db (amplitudeAt (out, folded, hostRate, (size_t) hostRate) / 0.5), -90.0) << factor << "x, " << hz << " Hz folds to " << folded;
            }
        }
    }
}

namespace
{
/** Stereo bursts through an engine, in host blocks of 333. */
std::vector<std::vector<float>> run (ostrid::Engine& engine, int frames, double rate = hostRate)
{
    std::vector<std::vector<float>> x (2, std::vector<float> ((size_t) frames));
    for (int i = 0; i < frames; ++i)
    {
        const double burst = (i / 4000) % 2 == 0 ? 0.8 : 0.05;
        x[0][(size_t) i] = (float) (burst * std::sin (2.0 * pi * 220.0 * i / rate));
        x[1][(size_t) i] = (float) (burst * std::sin (2.0 * pi * 3001.0 * i / rate));
    }
    for (int done = 0; done < frames; done += 333)
    {
        float* ch[] = { x[0].data() + done, x[1].data() + done };
        engine.process (ch, 2, std::min (333, frames - done));
    }
    return x;
}
} // namespace

TEST (EngineOversampling, UntouchedAndTheHostsBypassAreTheInputDelayedByTheLatency)
{
    for (const int factor : factors)
    {
        ostrid::Engine engine;
        engine.setOversampling (factor);
        engine.prepare (hostRate, 2, 512);
        engine.setParameter (ostrid::modeParameter, ostrid::modeButtonValue (ostrid::Mode::bypass));
        ostrid::Engine dry;
        dry.setParameter (ostrid::modeParameter, ostrid::modeButtonValue (ostrid::Mode::bypass));
        dry.prepare (hostRate, 2, 512);
        const auto out = run (engine, 20000);
        const auto in = run (dry, 20000);
        const int latency = engine.latencySamples();
        for (size_t i = 0; i < 20000; ++i)
            ASSERT_EQ (out[0][i], i < (size_t) latency ? 0.0f : in[0][i - (size_t) latency]) << factor << "x, sample " << i;

        // The host's bypass delays alike.
        std::vector<float> a = in[1], b;
        float* ch[] = { a.data() };
        engine.processBypassed (ch, 1, (int) a.size());
        EXPECT_EQ (std::vector<float> (a.begin() + latency, a.end()), std::vector<float> (in[1].begin(), in[1].end() - latency)) << factor << "x";
    }
}

TEST (EngineOversampling, AFactorChosenWhileRunningReplaysNothingOfItsLastUse)
{
    // Loud at 4x, then off, then 4x again on silence, as the LV2 switches
    // (no re-prepare): nothing of the filters' old audio (0.2 here) comes out,
    // nor a click of the circuit waking from its old states (0.007): the
    // latency's worth is muted, then faded in.
    ostrid::Engine engine;
    engine.setParameter (ostrid::analogParameter, 0.0f); // no noise floor, no hum
    engine.setOversampling (4);
    engine.prepare (hostRate, 2, 512);
    run (engine, 3000);
    std::vector<std::vector<float>> silence (2, std::vector<float> (512));
    float* ch[] = { silence[0].data(), silence[1].data() };
    for (const int factor : { 1, 4 })
    {
        engine.setOversampling (factor);
        for (auto& c : silence)
            std::fill (c.begin(), c.end(), 0.0f);
        engine.process (ch, 2, 512);
    }
    for (const auto& c : silence)
    {
        EXPECT_EQ (std::vector<float> (c.begin(), c.begin() + engine.latencySamples()), std::vector<float> ((size_t) engine.latencySamples()));
        for (const float v : c)
            ASSERT_LT (std::abs (v), 1e-3f);
    }
}

TEST (EngineOversampling, OffIsTheHostsRateAndEveryFactorCompressesAlike)
{
    ostrid::Engine plain;
    plain.prepare (hostRate, 2, 512);
    const auto reference = run (plain, 40000);

    ostrid::Engine off;
    off.setOversampling (4);
    off.setOversampling (1);
    EXPECT_EQ (off.latencySamples(), 0);
    off.prepare (hostRate, 2, 512);
    EXPECT_EQ (run (off, 40000), reference); // every bit

    // At each factor the same circuit: the loud bursts come out at the same
    // level, later by the latency (the 220 Hz channel: far below any filter).
    for (const int factor : factors)
    {
        ostrid::Engine engine;
        engine.setOversampling (factor);
        engine.prepare (hostRate, 2, 512);
        const auto out = run (engine, 40000);
        const auto latency = (size_t) engine.latencySamples();
        double rmsOut = 0.0, rmsRef = 0.0;
        for (size_t i = 9000; i < 12000; ++i)
        {
            rmsOut += out[0][i + latency] * out[0][i + latency];
            rmsRef += reference[0][i] * reference[0][i];
        }
        EXPECT_NEAR (db (std::sqrt (rmsOut / rmsRef)), 0.0, 0.1) << factor << "x";
        EXPECT_GT (engine.gainReductionReadout(), 1.0) << factor << "x";
    }
}

namespace
{
/** The settings element a saved block carries. */
juce::String stateText (const juce::MemoryBlock& block)
{
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}
} // namespace

TEST (EngineOversampling, TheFactorTravelsInTheStateOnlyWhenOn)
{
    ostrid::Engine engine;
    juce::MemoryBlock off, on;
    engine.saveState (off);
    EXPECT_FALSE (stateText (off).contains ("Oversampling")) << stateText (off);

    engine.setOversampling (4);
    engine.saveState (on);
    EXPECT_TRUE (stateText (on).endsWith (" Oversampling=\"4\"/>")) << stateText (on);

    ostrid::Engine restored;
    ASSERT_TRUE (restored.restoreState (on.getData(), (int) on.getSize()));
    EXPECT_EQ (restored.oversampling(), 4);
    EXPECT_EQ (restored.latencySamples(), 78);
    ASSERT_TRUE (restored.restoreState (off.getData(), (int) off.getSize()));
    EXPECT_EQ (restored.oversampling(), 1); // a block without it means off

    // Any other value is off; the twelve values are taken all the same.
    for (const char* value : { "3", "16", "x", "", "4.0" })
    {
        const auto xml = stateText (on).replace ("Oversampling=\"4\"", juce::String ("Oversampling=\"") + value + "\"");
        juce::MemoryOutputStream block;
        block.writeInt ((int) ostrid::stateMagic);
        block.writeInt ((int) xml.getNumBytesAsUTF8());
        block.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
        block.writeByte (0);
        restored.setOversampling (8);
        ASSERT_TRUE (restored.restoreState (block.getData(), (int) block.getDataSize())) << value;
        EXPECT_EQ (restored.oversampling(), 1) << value;
    }

    // Asked for a factor it does not offer: off.
    engine.setOversampling (3);
    EXPECT_EQ (engine.oversampling(), 1);
}

TEST (EngineOversampling, EveryLaneFormGivesTheSameBitsAtEveryFactor)
{
    for (const int factor : factors)
    {
        std::vector<std::vector<std::vector<float>>> outs;
        for (const auto form : lanes::allForms)
        {
            if (! lanes::runs (form))
                continue;
            ostrid::Engine engine;
            engine.useLaneForm (form);
            engine.setOversampling (factor);
            engine.prepare (48000.0, 2, 512);
            outs.push_back (run (engine, 9000, 48000.0));
        }
        for (size_t k = 1; k < outs.size(); ++k)
            EXPECT_EQ (outs[k], outs[0]) << factor << "x, form " << k;
    }
}
