/*
 * Runs a compressor's audio through lane kernels and keeps the tables, channel state and derived
 * gains they work from. The first instance builds voltage-to-resistance and voltage-to-gain tables
 * that are then shared. prepare must come before process: it replaces the channels, decides which
 * filters fit the sample rate and designs them, while process does nothing as long as no channels
 * exist. applySettings stores control positions and derives resistances and network gains from
 * them, and these survive a later prepare. One or two channels go straight to a kernel; more are
 * run in short stretches so that the stereo-link mean and meter drive stay common to them.
 */
#include "KEMTarnCompression.h"
#include "LaneKernels.h"
#include "MeterBallistics.h"
#include "TarnCircuit.h"

#include <cmath>
#include <limits>
#include <memory>

const KEMTarnCompression::JfetTables& KEMTarnCompression::JfetTables::shared()
{
    // Built on first use, by the first compressor's constructor (never on the audio thread); C++
    // guarantees one construction even when two instances are created at once.
    static const auto tables = [] {
        auto t = std::make_unique<JfetTables>();
        for (int i = 0; i < tarn::tableSize; ++i)
        {
            // Entry i stands for a control voltage of -controlRange x i / tableSize, so the table
            // starts at 0 V and stops one step short of -controlRange.
            const double v = ((double) i * -tarn::controlRange) * (1.0 / tarn::tableSize);
            t->resistance[i] = (float) jfetResistance (v);
            t->gain[i] = (float) (tarn::gainStageFeedback / (double) t->resistance[i] + 1.0);
        }

        // Equal neighbours pass, a NaN does not. The shortcuts in DetectorSearch.h confirm a whole
        // search from one or two tests, which holds only if the gain never rises along the table.
        t->gainFalls = true;
        for (int i = 1; i < tarn::tableSize; ++i)
            t->gainFalls = t->gainFalls && t->gain[i] <= t->gain[i - 1];

        for (int i = 0; i < tarn::cellsPerRound; ++i)
            t->coarseGains[i] = t->gain[i * tarn::coarseStride];
        // Entry j holds the gain of cell j x fineStride, packed side by side so that turningCell
        // can load neighbours as whole vectors. It enters this table at base1 / fineStride, so
        // coarseStride has to stay a multiple of fineStride.
        for (int i = 0; i < tarn::tableSize / tarn::fineStride; ++i)
            t->strideGains[i] = t->gain[i * tarn::fineStride];
        return t;
    }();
    return *tables;
}

KEMTarnCompression::KEMTarnCompression()
{
    sampleRate = 44100.0;
    numChannels = 1;
}

KEMTarnCompression::~KEMTarnCompression()
{
    channels.clear (true);
}

void KEMTarnCompression::prepare (double newSampleRate, int newNumChannels)
{
    KEMEffect::prepare (newSampleRate, juce::jmax (0, newNumChannels));
    // One-pole coefficient: a time constant of 1000 samples gives 1 - e^-0.001, about 0.0009995.
    meterDriveCoefficient = 1.0 - std::exp (-1.0 / (sampleRate * tarn::meterDriveSeconds));

    while (channels.size() > 0)
        channels.removeLast();
    channels.clear (true);

    // These flags must be set before the channels are built, as prepareChannel designs just the
    // filters they admit. At 44.1 kHz a filter has to lie below 22050 Hz.
    sidechainShelfInUse = designableAt (tarn::sidechainShelf.hz, sampleRate);
    deEssLowShelfInUse = designableAt (tarn::deEssLowShelf.hz, sampleRate);
    deEssPeakInUse = designableAt (tarn::deEssPeak.hz, sampleRate);
    detectorLowPassInUse = designableAt (tarn::detectorLowPassHz, sampleRate);

    // Room for three or more channels' shared values, taken before any audio runs.
    const bool coupled = numChannels > 2;
    // The first block of Coupling::length values holds the means, and block c + 1 holds channel
    // c's meter inputs: three channels need four blocks. The pointers are taken again after each
    // assign, which may move the storage.
    coupling.storage.assign (coupled ? (size_t) (numChannels + 1) * Coupling::length : 0, 0.0);
    coupling.means = coupled ? coupling.storage.data() : nullptr;
    coupling.meterInputs = coupled ? coupling.storage.data() + Coupling::length : nullptr;

    channels.ensureStorageAllocated (numChannels);
    for (int i = 0; i < numChannels; ++i)
    {
        auto* ch = new CompressorChannel();
        prepareChannel (*ch, sampleRate);
        channels.add (ch);
    }

    // prepareChannel gave the new channels the normal ground resistance; without this call, limit
    // mode would be lost on every prepare.
    updateDetectorAmplifier();
}

void KEMTarnCompression::prepareChannel (CompressorChannel& ch, double sr)
{
    using Coeffs = juce::IIRCoefficients;
    const auto gainFactor = [] (double dB) { return (float) std::pow (10.0, dB * 0.05); };

    if (sidechainShelfInUse)
        ch.sidechainShelf.setCoefficients (Coeffs::makeHighShelf (sr, tarn::sidechainShelf.hz, tarn::sidechainShelf.q, gainFactor (tarn::sidechainShelf.dB)));
    if (deEssLowShelfInUse)
        ch.deEssLowShelf.setCoefficients (Coeffs::makeLowShelf (sr, tarn::deEssLowShelf.hz, tarn::deEssLowShelf.q, gainFactor (tarn::deEssLowShelf.dB)));
    if (deEssPeakInUse)
        ch.deEssPeak.setCoefficients (Coeffs::makePeakFilter (sr, tarn::deEssPeak.hz, tarn::deEssPeak.q, gainFactor (tarn::deEssPeak.dB)));
    if (detectorLowPassInUse)
        ch.detectorLowPass.setCoefficients (Coeffs::makeLowPass (sr, tarn::detectorLowPassHz));

    ch.gainStage.setSampleRate (sr);
    ch.gainStage.setFeedbackResistance (tarn::gainStageFeedback);

    ch.detectorAmplifier.setSampleRate (sr);
    ch.detectorAmplifier.setFeedbackResistance (tarn::detectorFeedback);
    ch.detectorAmplifier.setGroundResistance (tarn::detectorGround);

    ch.outputStage.setSampleRate (sr);
    ch.outputStage.setFeedbackResistance (tarn::outputFeedback);
    ch.outputStage.setGroundResistance (tarn::outputGround);

    ch.meterCoefficient = 1.0 - std::exp (-1.0 / (sr * tarn::meterNeedleSeconds));

    ch.attackSection.setSampleRate (sr);
    ch.holdSection.setSampleRate (sr);
    ch.releaseSenseSection.setSampleRate (sr);

    // Taken from the stored resistance, because setAttackResistance returns early for an unchanged
    // value and would leave a new channel without its coefficient.
    ch.attackCoefficient = ch.attackSection.coefficientFor (attackResistance);

    ch.releaseTransistor.emitterSupply = 0.0;
    ch.releaseTransistor.stale = true;
}

void KEMTarnCompression::setAttackResistance (double ohms)
{
    if (ohms == attackResistance)
        return;

    attackResistance = ohms;

    for (auto* ch : channels)
        ch->attackCoefficient = ch->attackSection.coefficientFor (ohms);
}

void KEMTarnCompression::applySettings (const Settings& s)
{
    // The order in which the unit's own setup wrote them: the network and the
    // detector amplifier are recomputed after each setting they read.
    inputGain = s.inputGain;
    outputGain = s.outputGain;
    setAttackResistance (s.attack * tarn::attackPotOhms + tarn::attackFixedOhms);
    releaseResistance = tarn::releaseOhms[juce::jlimit (0, 3, s.releaseSwitches)];
    limitMode = s.limitMode;
    // This pass still uses the previous ceilingIndex; the second call below, after the index is
    // set, gives the network gains that last.
    updateCeilingNetwork();
    updateDetectorAmplifier();
    deEss = s.deEss;
    updateDetectorAmplifier();
    ceilingIndex = s.ceilingPosition;
    updateCeilingNetwork();
    stereoLink = s.stereoLink;
    mix = s.mix;
    level = s.level;
    inverseLevel = 1.0 / s.level;
}

// Each network is a divider, leg / (series + leg): a series sum of three times the leg gives 0.25.
// A position at the top, out of range or between contacts leaves both sums at 0, hence an audio
// gain of 1.
void KEMTarnCompression::updateCeilingNetwork()
{
    const int p = ceilingIndex;
    double sa = 0.0, sd = 0.0;

    if (p >= 0 && p < tarn::ceilingTop && p % tarn::ceilingContactStep == 0)
    {
        // The string from the chosen contact upwards is in series, so a lower position adds more
        // resistance and lowers the gain.
        for (int k = p / tarn::ceilingContactStep; k < tarn::ceilingSteps; ++k)
        {
            sa += tarn::ceilingAudioString[k];
            sd += tarn::ceilingDetectorString[k];
        }
    }

    audioNetworkGain = tarn::ceilingLeg / (sa + tarn::ceilingLeg);

    if (p == 0)
    {
        detectorNetworkGain = 0.0;
    }
    else if (! limitMode)
    {
        detectorNetworkGain = tarn::ceilingLeg / (sd + tarn::ceilingLeg);
    }
    else if (sd > 1.0e-5)
    {
        // The shunt lies in parallel with the string: if the two are equal, the series resistance
        // halves. The detector therefore gets more signal than outside limit mode.
        const double sp = 1.0 / (1.0 / sd + 1.0 / tarn::limitDetectorShunt);
        detectorNetworkGain = tarn::ceilingLeg / (sp + tarn::ceilingLeg);
    }
    else
    {
        // With next to no series resistance the divider passes everything, and the reciprocal of
        // sd above is avoided.
        detectorNetworkGain = 1.0;
    }
}

void KEMTarnCompression::updateDetectorAmplifier()
{
    const double ground = limitMode ? tarn::detectorGroundLimit : tarn::detectorGround;

    for (auto* ch : channels)
        ch->detectorAmplifier.setGroundResistance (ground);
}

// Reading resets the record, so two callers would each miss what the other took. A channel still
// at infinity adds nothing, and with no gain below rest the result is 0. A lowest gain of half the
// rest gain gives about 6.02 dB.
double KEMTarnCompression::takeLargestGainReduction() noexcept
{
    // At rest the control voltage is zero: the first table entry is the gain element's full gain.
    const double restGain = tarn::gainStageFeedback / (double) jfetResistanceTable[0] + 1.0;
    double lowest = std::numeric_limits<double>::infinity();
    for (auto* ch : channels)
    {
        lowest = std::min (lowest, ch->lowestGainSinceTaken);
        ch->lowestGainSinceTaken = std::numeric_limits<double>::infinity();
    }
    return lowest < restGain ? 20.0 * std::log10 (restGain / lowest) : 0.0;
}

// Mean of the channels' meter values, 0 without channels; unlike takeLargestGainReduction, it
// changes no state.
double KEMTarnCompression::getGainReduction() const
{
    const int n = channels.size();
    if (n == 0)
        return 0.0;

    double sum = 0.0;
    for (auto* ch : channels)
        sum += ch->meterValue / n;
    return sum;
}

void KEMTarnCompression::process (float* const* channelData, int numSamples)
{
    const int n = juce::jmin (numChannels, channels.size());
    if (numSamples < 1 || n < 1)
        return;

    const auto& kernels = lanes::kernelsFor (form);
    if (n == 1)
        return kernels.compressorMono (*this, channelData[0], channelData[0], numSamples, 0);
    if (n == 2)
        return kernels.compressorStereo (*this, channelData[0], channelData[1], numSamples, 0);

    // More channels share the stereo-link mean and the meter drive at every
    // sample: the mean is taken first, the pairs run in turn over a short
    // stretch, then the meter takes their detector magnitudes in channel order.
    const int length = Coupling::length;
    for (int start = 0; start < numSamples; start += length)
    {
        const int count = juce::jmin (length, numSamples - start);

        // The kernels work in place, so the mean has to be read from every channel before the
        // first pair overwrites its samples.
        for (int i = 0; i < count; ++i)
        {
            double sum = 0.0;
            for (int c = 0; c < n; ++c)
                sum += (double) channelData[c][start + i];
            coupling.means[i] = sum / n;
        }

        // An odd last channel runs alone, passed as both pointers: five channels run as 0 and 1, 2
        // and 3, then 4.
        for (int c = 0; c < n; c += 2)
        {
            if (c + 1 < n)
                kernels.compressorStereoOfMany (*this, channelData[c] + start, channelData[c + 1] + start, count, c);
            else
                kernels.compressorMonoOfMany (*this, channelData[c] + start, channelData[c] + start, count, c);
        }

        // Samples must be the outer loop: the single meterDrive passes from channel to channel
        // within a sample, then on to the next. Each meterValue follows the drive as it stands
        // just after its own channel's input, so swapping the loops would change the readings.
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < n; ++c)
            {
                auto& ch = *channels.getUnchecked (c);
                meterDrive = tarn::nextMeterDrive (meterDrive, meterDriveCoefficient, coupling.meterInputs[(size_t) c * length + (size_t) i]);
                ch.meterValue = tarn::nextMeterValue (meterDrive, ch.meterValue, ch.meterCoefficient);
            }
    }
}
