#include "KEMTarnCompression.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
constexpr double inputScale = 0.01165;           // circuit volts per unit of sample x level
constexpr double lowestGain = 1.7671232876712328; // 1 + 2800/3650
constexpr double searchTopGain = 63.22222222222222; // 1 + 2800/45
constexpr double searchTolerance = 5.0e-6;
constexpr int searchLimit = 20;
constexpr double detectorClip = 15.0;
constexpr double quietReleaseDrive = -1.3636363636;

// Table index for a control-voltage product; NaN or a stray positive voltage
// must never read outside the table.
inline int tableIndex (double product) noexcept
{
    if (product >= 32767.0)
        return 32767;
    return product > 0.0 ? (int) product : 0;
}

// Picks a or b without a branch: the bisection's comparisons are data-dependent
// and would mispredict about half the time. Bit-exact for every value.
inline double select (bool takeA, double a, double b) noexcept
{
    std::uint64_t ua, ub;
    std::memcpy (&ua, &a, sizeof (ua));
    std::memcpy (&ub, &b, sizeof (ub));
    const std::uint64_t mask = (std::uint64_t) 0 - (std::uint64_t) takeA;
    const std::uint64_t r = (ua & mask) | (ub & ~mask);
    double result;
    std::memcpy (&result, &r, sizeof (result));
    return result;
}

inline bool designable (double frequency, double sampleRate) noexcept
{
    return frequency < sampleRate * 0.5;
}

inline float runFilter (InspectableIIRFilter& filter, bool inUse, float x) noexcept
{
    return inUse ? filter.processSingleSampleRaw (x) : x;
}
} // namespace

KEMTarnCompression::KEMTarnCompression()
{
    sampleRate = 44100.0;
    numChannels = 1;

    for (int i = 0; i < tableSize; ++i)
    {
        const double v = ((double) i * -15.0) * 0.000030517578125;
        jfetResistanceTable[i] = (float) jfetResistance (v);
        jfetGainTable[i] = (float) (2800.0 / (double) jfetResistanceTable[i] + 1.0);
    }

    tableIndexScale = -32768.0 / 15.0;
}

KEMTarnCompression::~KEMTarnCompression()
{
    channels.clear (true);
}

void KEMTarnCompression::prepare (double newSampleRate, int newNumChannels)
{
    KEMEffect::prepare (newSampleRate, juce::jmax (0, newNumChannels));
    meterDriveCoefficient = 1.0 - std::exp (-1.0 / (sampleRate * 0.004));

    while (channels.size() > 0)
        channels.removeLast();
    channels.clear (true);

    sidechainShelfInUse = designable (16000.0, sampleRate);
    deEssLowShelfInUse = designable (80.0, sampleRate);
    deEssPeakInUse = designable (14000.0, sampleRate);
    detectorLowPassInUse = designable (900.0, sampleRate);

    channels.ensureStorageAllocated (numChannels);
    for (int i = 0; i < numChannels; ++i)
    {
        auto* ch = new CompressorChannel();
        prepareChannel (*ch, sampleRate);
        channels.add (ch);
    }

    updateDetectorAmplifier();
}

void KEMTarnCompression::prepareChannel (CompressorChannel& ch, double sr)
{
    using Coeffs = juce::IIRCoefficients;
    const auto gainFactor = [] (double dB) { return (float) std::pow (10.0, dB * 0.05); };

    if (sidechainShelfInUse)
        ch.sidechainShelf.setCoefficients (Coeffs::makeHighShelf (sr, 16000.0, 0.5, gainFactor (-0.5)));
    if (deEssLowShelfInUse)
        ch.deEssLowShelf.setCoefficients (Coeffs::makeLowShelf (sr, 80.0, 0.5, gainFactor (2.5)));
    if (deEssPeakInUse)
        ch.deEssPeak.setCoefficients (Coeffs::makePeakFilter (sr, 14000.0, 0.18, gainFactor (6.0)));
    if (detectorLowPassInUse)
        ch.detectorLowPass.setCoefficients (Coeffs::makeLowPass (sr, 900.0));

    ch.gainStage.setSampleRate (sr);
    ch.gainStage.setFeedbackResistance (2800.0);

    ch.detectorAmplifier.setSampleRate (sr);
    ch.detectorAmplifier.setFeedbackResistance (101000.0);
    ch.detectorAmplifier.setGroundResistance (200.0);

    ch.outputStage.setSampleRate (sr);
    ch.outputStage.setFeedbackResistance (20000.0);
    ch.outputStage.setGroundResistance (1000.0);

    ch.meterCoefficient = 1.0 - std::exp (-1.0 / (sr * 0.1));

    ch.attackSection.setSampleRate (sr);
    ch.holdSection.setSampleRate (sr);
    ch.releaseSenseSection.setSampleRate (sr);

    ch.attackCoefficient = ch.attackSection.coefficientFor (attackResistance);

    ch.releaseTransistor.emitterSupply = 0.0;
    ch.releaseTransistor.emitterResistance = 47000.0;
    ch.releaseTransistor.leakResistance = 3.0e7;
    ch.releaseTransistor.stale = true;
}

void KEMTarnCompression::setAttackResistance (double ohms)
{
    if (ohms == attackResistance.load())
        return;

    attackResistance = ohms;

    for (auto* ch : channels)
        ch->attackCoefficient = ch->attackSection.coefficientFor (ohms);
}

void KEMTarnCompression::updateCeilingNetwork()
{
    static constexpr double audioString[10]    = { 8.2, 6.8, 5.1, 4.3, 3.3, 2.7, 2.2, 1.6, 1.3, 1.1 };
    static constexpr double detectorString[10] = { 1e9, 47.0, 16.0, 9.1, 5.6, 3.9, 2.7, 1.8, 1.5, 1.2 };

    const int p = ceilingIndex;
    double sa = 0.0, sd = 0.0;

    if (p >= 0 && p < 20 && p % 2 == 0)
    {
        for (int k = p / 2; k < 10; ++k)
        {
            sa += audioString[k];
            sd += detectorString[k];
        }
    }

    audioNetworkGain = 3.9 / (sa + 3.9);

    if (p == 0)
    {
        detectorNetworkGain = 0.0;
    }
    else if (! limitMode)
    {
        detectorNetworkGain = 3.9 / (sd + 3.9);
    }
    else if (sd > 1.0e-5)
    {
        const double sp = 1.0 / (1.0 / sd + 1.0 / 82.0);
        detectorNetworkGain = 3.9 / (sp + 3.9);
    }
    else
    {
        detectorNetworkGain = 1.0;
    }
}

void KEMTarnCompression::updateDetectorAmplifier()
{
    const double ground = limitMode ? 400.0 : 200.0;

    for (auto* ch : channels)
        ch->detectorAmplifier.setGroundResistance (ground);
}

double KEMTarnCompression::solveDetector (double mag, double loopGain, double cst, double dst) const noexcept
{
    // Bisection for the gain stage's output amplitude v with
    // v = mag * gain(control voltage that v itself causes). The search is one
    // long chain of dependent steps, so each round also evaluates both possible
    // next midpoints: two steps cost about one step's latency. The midpoints,
    // the decisions and the stopping rule are exactly those of one step at a
    // time, so the result is identical.
    const auto trial = [&] (double mid, double& y) noexcept
    {
        y = mid * loopGain;
        if (y > detectorClip)
            y = detectorClip;
        const double vt = cst - dst * y;
        return (double) jfetGainTable[tableIndex (vt * tableIndexScale)] * mag < mid;
    };

    double lo = mag * lowestGain;
    double hi = mag * searchTopGain;
    int iterations = 0;

    for (;;)
    {
        const double mid = (hi + lo) * 0.5;
        const double midIfBelow = (mid + lo) * 0.5; // next midpoint when hi becomes mid
        const double midIfAbove = (hi + mid) * 0.5; // next midpoint when lo becomes mid

        double y = 0.0, yBelow = 0.0, yAbove = 0.0;
        const bool lower = trial (mid, y);
        const bool lowerBelow = trial (midIfBelow, yBelow);
        const bool lowerAbove = trial (midIfAbove, yAbove);

        hi = select (lower, mid, hi);
        lo = select (lower, lo, mid);
        if (++iterations >= searchLimit || ! (hi - lo > searchTolerance))
            return y;

        const double mid2 = select (lower, midIfBelow, midIfAbove);
        const double y2 = select (lower, yBelow, yAbove);
        const bool lower2 = lower ? lowerBelow : lowerAbove;

        hi = select (lower2, mid2, hi);
        lo = select (lower2, lo, mid2);
        if (++iterations >= searchLimit || ! (hi - lo > searchTolerance))
            return y2;
    }
}

double KEMTarnCompression::getGainReduction() const
{
    const int n = channels.size();
    if (n == 0)
        return 0.0;

    double sum = 0.0;
    for (auto* ch : channels)
        sum += ch->meterValue.load() / n;
    return sum;
}

void KEMTarnCompression::process (float* const* channelData, int numSamples)
{
    const int n = juce::jmin (numChannels, channels.size());
    if (numSamples < 1 || n < 1)
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        double sum = 0.0;
        for (int c = 0; c < n; ++c)
            sum += (double) channelData[c][i];
        const double mean = sum / n;

        for (int j = 0; j < n; ++j)
        {
            auto& ch = *channels.getUnchecked (j);
            const double x = (double) channelData[j][i];

            const double lvl = level;
            const double a = x * lvl * inputScale;
            const double link = stereoLink;
            float s = (float) (((1.0 - link) * x + link * mean) * lvl * inputScale);

            if (deEss)
            {
                s = runFilter (ch.deEssLowShelf, deEssLowShelfInUse, s);
                s = runFilter (ch.deEssPeak, deEssPeakInUse, s);
            }
            else
            {
                s = runFilter (ch.sidechainShelf, sidechainShelfInUse, s);
            }

            double w = (double) s;

            const double detectorGain = ch.detectorAmplifier.gain;
            if (limitMode)
            {
                const double ig = inputGain, dng = detectorNetworkGain;
                if (ig * dng > 0.0)
                {
                    const double threshold = 2.5 / (dng * detectorGain * ig * searchTopGain);
                    if (std::abs (w) > threshold)
                    {
                        const double t = w < 0.0 ? -threshold : threshold;
                        w = (w - t) * 2.0 + t;
                    }
                }
            }

            // Snapshot of the capacitor states before this sample.
            const double attackV = ch.attackSection.voltage;
            const double holdV = ch.holdSection.voltage;
            const double senseV = ch.releaseSenseSection.voltage;
            const double kA = ch.attackCoefficient;
            const double dng = detectorNetworkGain;
            const double ig = inputGain;
            const double loopGain = dng * ig * detectorGain;
            const double cst = (1.0 - kA) * (attackV * 0.5);
            const double dst = (kA + 1.0) * 0.5;

            // The detector sits behind the gain stage: solve for the output
            // amplitude that is consistent with the gain it causes.
            const double y = solveDetector (std::abs (w), loopGain, cst, dst);

            // Program-dependent release, from the transistor state of the last sample.
            auto& tr = ch.releaseTransistor;
            const double current = tr.collectorCurrent();
            const double collectorV = tr.collectorVoltage();
            const double baseRef = tr.baseReference();

            const double divisor = current < -1.0e-6 ? current : -1.0e-6;
            const double holdR = ((collectorV - baseRef) / divisor + releaseResistance.load() + 47000.0) * 1.8;
            const double kH = ch.holdSection.coefficientFor (holdR);

            const double decayed = (1.0 - kH) * holdV - (holdV - attackV) * kA;
            const double peak = -y > decayed ? decayed : -y;
            const double newAttackV = (1.0 - kA) * attackV + kA * peak;

            const double control = (newAttackV + peak) * 0.5;
            ch.gainStage.setGroundResistance ((double) jfetResistanceTable[tableIndex (-(std::abs (control) * tableIndexScale))]);

            const double u = ch.gainStage.processSample (w);

            double fb = u * detectorNetworkGain.load() * inputGain.load() * ch.detectorAmplifier.gain.load();
            if (fb > detectorClip)
                fb = detectorClip;
            if (fb < -detectorClip)
                fb = -detectorClip;

            const float d = runFilter (ch.detectorLowPass, detectorLowPassInUse, (float) fb);

            const bool loud = (double) std::abs (d) * 0.5 > 1.8;
            const double drive = loud ? 0.0 : quietReleaseDrive;
            const double kS = ch.releaseSenseSection.coefficientFor (loud ? 1000.0 : 2000.0);
            const double newSenseV = (1.0 - kS) * senseV + kS * (drive + 15.0);
            const double base = newSenseV - 15.0 > drive ? newSenseV - 15.0 : drive;

            tr.setCapacitorVoltage (holdV);
            tr.setBaseVoltage (base);
            tr.setCollectorResistance (releaseResistance);

            meterDrive = (1.0 - meterDriveCoefficient) * meterDrive + std::abs (fb) * meterDriveCoefficient;
            const double m = meterDrive;
            const double kM = ch.meterCoefficient;
            ch.meterValue = (m * 0.125 * m + m * 0.8 + m * 0.25 * m * m) * 0.64 * kM + (1.0 - kM) * ch.meterValue.load();

            ch.holdSection.voltage = peak;
            ch.attackSection.voltage = newAttackV;
            ch.releaseSenseSection.voltage = newSenseV;

            const double ua = ch.gainStage.processSample (a);
            const double uo = ch.outputStage.processSample (ua * audioNetworkGain.load() * outputGain.load());

            const double wet = mix;
            const double out = x * (1.0 - wet) + uo * inverseLevel.load() * wet;
            channelData[j][i] = (float) out;
        }
    }
}
