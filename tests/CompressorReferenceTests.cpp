// The processing loop written out step by step, one channel after the other,
// with the plain one-step-at-a-time search: the optimised model must give
// exactly the same samples and states.
#include "BiquadStep.h"
#include "PlainDetectorSearch.h"
#include "dsp/KEMTarnCompression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
// Turns a product into a table index from 0 to 32767, dropping the fraction: 12.9 gives 12, -3
// gives 0 and 40000 gives 32767. The range is tested before the cast, because converting a double
// that does not fit an int is undefined. NaN fails both tests and gives 0.
int limitedIndex (double product)
{
    return product >= 32767.0 ? 32767 : (product > 0.0 ? (int) product : 0);
}

// A filter not in use passes the sample through, and its state does not advance.
float filter (ReadableIIRFilter& f, bool inUse, float x)
{
    return inUse ? testing_support::biquadStep (f, x) : x;
}

void referenceProcess (KEMTarnCompression& m, float* const* data, int numSamples)
{
    const int n = m.numChannels;
    for (int i = 0; i < numSamples; ++i)
    {
        // The mean is taken before the channel loop because that loop writes its output over data;
        // taken later, it would mix processed samples into the link.
        double sum = 0.0;
        for (int c = 0; c < n; ++c)
            sum += (double) data[c][i];
        const double mean = sum / n;

        for (int j = 0; j < n; ++j)
        {
            auto& ch = *m.channels[j];
            const double x = (double) data[j][i];
            const double a = x * m.level * 0.01165;
            // The detector hears a blend of its own channel and the mean, while the audio in a
            // stays unlinked. With a link of 0.6, a sample of 1 and a mean of 0.5 this gives 0.7
            // before scaling. The cast to float matters: the rounding is part of the exact match.
            float s = (float) (((1.0 - m.stereoLink) * x + m.stereoLink * mean) * m.level * 0.01165);
            if (m.deEss)
            {
                s = filter (ch.deEssLowShelf, m.deEssLowShelfInUse, s);
                s = filter (ch.deEssPeak, m.deEssPeakInUse, s);
            }
            else
            {
                s = filter (ch.sidechainShelf, m.sidechainShelfInUse, s);
            }
            double w = (double) s;

            // In limit mode the part above the threshold counts double, on either side of zero:
            // with a threshold of 1, 1.5 becomes 2 and -1.5 becomes -2. The gain check keeps the
            // division below from dividing by zero.
            if (m.limitMode && m.inputGain * m.detectorNetworkGain > 0.0)
            {
                const double threshold = 2.5 / (m.detectorNetworkGain * ch.detectorAmplifier.gain * m.inputGain * 63.22222222222222);
                if (std::abs (w) > threshold)
                {
                    const double t = w < 0.0 ? -threshold : threshold;
                    w = (w - t) * 2.0 + t;
                }
            }

            // The voltages as the previous sample left them. All that follows works from these
            // copies, and the new values are stored together near the end of the loop.
            const double A = ch.attackSection.voltage, H = ch.holdSection.voltage, S = ch.releaseSenseSection.voltage;
            const double kA = ch.attackCoefficient;
            const double K = m.detectorNetworkGain * m.inputGain * ch.detectorAmplifier.gain;
            // With these two, the control voltage Vc further down becomes Cst + Dst * P, so the
            // search can try values of P cheaply. For kA = 0.5, A = 1 and P = 3, A2 is 2 and Vc is
            // 2.5, the same as 0.25 + 0.75 * 3.
            const double Cst = (1.0 - kA) * (A * 0.5);
            const double Dst = (kA + 1.0) * 0.5;

            const double y = testing_support::plainDetectorSearch (m, w, K, Cst, Dst);

            const double J = ch.releaseTransistor.collectorCurrent();
            const double V = ch.releaseTransistor.collectorVoltage();
            const double mRef = ch.releaseTransistor.baseReference();
            // Holds the current at -1e-6 or below, so the division that follows cannot meet zero
            // or change sign.
            const double d = J < -1e-6 ? J : -1e-6;
            const double Rh = ((V - mRef) / d + m.releaseResistance + 47000.0) * 1.8;
            const double kH = ch.holdSection.coefficientFor (Rh);

            const double decayed = (1.0 - kH) * H - (H - A) * kA;
            // Takes the lower of the search result and the decayed hold voltage.
            const double P = -y > decayed ? decayed : -y;
            const double A2 = (1.0 - kA) * A + kA * P;
            const double Vc = (A2 + P) * 0.5;
            // The index is the negated product, so tableIndexScale has to be negative for anything
            // but entry 0 to be reached.
            ch.gainStage.setGroundResistance ((double) m.jfetResistanceTable[limitedIndex (-(std::abs (Vc) * m.tableIndexScale))]);

            const double u = ch.gainStage.processSample (w);
            double fb = u * m.detectorNetworkGain * m.inputGain * ch.detectorAmplifier.gain;
            if (fb > 15.0)
                fb = 15.0;
            if (fb < -15.0)
                fb = -15.0;
            const float dl = filter (ch.detectorLowPass, m.detectorLowPassInUse, (float) fb);

            const bool loud = (double) std::abs (dl) * 0.5 > 1.8;
            // Above 3.6 in magnitude the feedback counts as loud and b is pulled up to at least 0.
            // Otherwise b may sink to -1.3636 but no lower: with S2 at 14.5, b is 0 when loud and
            // -0.5 when quiet.
            const double W = loud ? 0.0 : -1.3636363636;
            const double kS = ch.releaseSenseSection.coefficientFor (loud ? 1000.0 : 2000.0);
            const double S2 = (1.0 - kS) * S + kS * (W + 15.0);
            const double b = S2 - 15.0 > W ? S2 - 15.0 : W;

            // Prepares the transistor for the next sample. This sample's release resistance was
            // already read from it above, so moving these calls up would shift the release by one
            // sample.
            ch.releaseTransistor.setCapacitorVoltage (H);
            ch.releaseTransistor.setBaseVoltage (b);
            ch.releaseTransistor.setCollectorResistance (m.releaseResistance);

            // meterDrive belongs to the model and not to a channel, so it advances once per
            // channel within each sample. That is why the channel loop must stay inside the sample
            // loop.
            m.meterDrive = (1.0 - m.meterDriveCoefficient) * m.meterDrive + std::abs (fb) * m.meterDriveCoefficient;
            const double M = m.meterDrive;
            const double kM = ch.meterCoefficient;
            ch.meterValue = (M * 0.125 * M + M * 0.8 + M * 0.25 * M * M) * 0.64 * kM + (1.0 - kM) * ch.meterValue;

            ch.holdSection.voltage = P;
            ch.attackSection.voltage = A2;
            ch.releaseSenseSection.voltage = S2;

            // The audio passes through the gain stage at the resistance just set from this same
            // sample, so the gain change acts without a sample of delay.
            const double ua = ch.gainStage.processSample (a);
            const double uo = ch.outputStage.processSample (ua * m.audioNetworkGain * m.outputGain);
            data[j][i] = (float) (x * (1.0 - m.mix) + uo * m.inverseLevel * m.mix);
        }
    }
}

struct Setting
{
    const char* name;
    double sampleRate;
    int channels;
    bool limit, deEss;
    int ceiling;
    double inputGain, link, attackOhms, releaseOhms, level, mix;
};

// Both models go through this function, so a difference in the results has to come from the
// processing. inverseLevel is set by hand here and must stay the reciprocal of level, or the wet
// signal comes out at the wrong volume.
void configure (KEMTarnCompression& m, const Setting& s)
{
    m.prepare (s.sampleRate, s.channels);
    m.inputGain = s.inputGain;
    m.outputGain = 0.7;
    m.setAttackResistance (s.attackOhms);
    m.releaseResistance = s.releaseOhms;
    m.limitMode = s.limit;
    m.deEss = s.deEss;
    m.ceilingIndex = s.ceiling;
    m.updateCeilingNetwork();
    m.updateDetectorAmplifier();
    m.stereoLink = s.link;
    m.mix = s.mix;
    m.level = s.level;
    m.inverseLevel = 1.0 / s.level;
}
} // namespace

TEST (CompressorReference, ModelMatchesTheStepByStepLoopExactly)
{
    const Setting settings[] = {
        { "default stereo", 48000.0, 2, false, false, 10, 0.1, 0.0, 78000.0, 1.0e6, 13.790836922, 1.0 },
        { "20:1 In max", 44100.0, 2, true, false, 10, 1.0, 0.0, 22500.0, 2.47e7, 8.70142984, 1.0 },
        { "de-ess linked", 96000.0, 2, false, true, 16, 0.5, 0.6, 300000.0, 5.7e6, 20.0, 0.8 },
        { "mono", 44100.0, 1, false, false, 4, 0.3, 0.0, 100000.0, 2.0e7, 5.0, 1.0 },
        { "three channels", 32000.0, 3, true, true, 18, 0.8, 1.0, 50000.0, 1.0e6, 10.0, 0.5 },
        { "five channels", 48000.0, 5, false, false, 12, 0.6, 0.3, 78000.0, 5.7e6, 7.0, 1.0 },
    };

    // Every CPU form of the lane code this processor runs.
    for (const auto form : lanes::allForms)
        for (const auto& s : settings)
        {
            // A form this machine cannot execute is passed over, so what the test covers depends
            // on the CPU it runs on.
            if (! lanes::runs (form))
                continue;

            auto fast = std::make_unique<KEMTarnCompression>();
            auto reference = std::make_unique<KEMTarnCompression>();
            configure (*fast, s);
            configure (*reference, s);
            fast->form = form;

            const int n = (int) s.sampleRate; // one second: attacks, holds and releases
            std::vector<std::vector<float>> a ((size_t) s.channels, std::vector<float> ((size_t) n));
            juce::Random random (11);
            for (int ch = 0; ch < s.channels; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    // Bursts of tone and noise with gaps of silence.
                    const double t = i / s.sampleRate;
                    // Three bursts a second, each 0.15 s long and shifted a little from channel to
                    // channel. Between them the signal is either at 0.02 or silent, switching
                    // every 1000 samples.
                    const double envelope = std::fmod (t * 3.0 + ch * 0.1, 1.0) < 0.45 ? 1.0 : 0.02 * (i % 2000 < 1000);
                    a[(size_t) ch][(size_t) i] = (float) (envelope * (0.6 * std::sin (2.0 * 3.141592653589793 * (150.0 + 70.0 * ch) * t) + 0.3 * (random.nextFloat() * 2.0f - 1.0f)));
                }
            auto b = a;

            std::vector<float*> pa, pb;
            for (int ch = 0; ch < s.channels; ++ch)
            {
                pa.push_back (a[(size_t) ch].data());
                pb.push_back (b[(size_t) ch].data());
            }

            // Blocks of 480 make state carry over from call to call, and the last one may be
            // short: 44100 samples leave 420.
            for (int start = 0; start < n; start += 480)
            {
                std::vector<float*> ba, bb;
                for (int ch = 0; ch < s.channels; ++ch)
                {
                    ba.push_back (pa[(size_t) ch] + start);
                    bb.push_back (pb[(size_t) ch] + start);
                }
                const int len = std::min (480, n - start);
                fast->process (ba.data(), len);
                referenceProcess (*reference, bb.data(), len);
            }

            for (int ch = 0; ch < s.channels; ++ch)
            {
                // Stops at the first difference, since the states feed back and later samples
                // would differ as a result.
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (a[(size_t) ch][(size_t) i], b[(size_t) ch][(size_t) i]) << s.name << " (" << lanes::nameOf (form) << ")"
                                                                                       << " ch " << ch << " sample " << i;
                EXPECT_EQ (fast->channels[ch]->holdSection.voltage, reference->channels[ch]->holdSection.voltage) << s.name;
                EXPECT_EQ ((double) fast->channels[ch]->meterValue, (double) reference->channels[ch]->meterValue) << s.name;
            }
            EXPECT_EQ (fast->meterDrive, reference->meterDrive) << s.name;
            // Makes sure that the compressor was really working; two models that left the signal
            // alone would agree as well.
            EXPECT_GT (fast->getGainReduction(), 0.0) << s.name;
        }
}
