#pragma once

// The compressor's circuit, sample by sample, for one or two channels side by
// side in the lanes of one CPU form (L: a lane family of Lanes.h); a single
// channel runs in both lanes and only lane 0 is kept. Each stage is one
// function; `run` strings them together over a block. Included by each
// lane-form source only.

#include "DetectorSearch.h"
#include "KEMTarnCompression.h"
#include "LaneFilters.h"
#include "MeterBallistics.h"

#include <algorithm>

namespace lanes::compressor
{
template <class L, bool stereo>
struct ChannelPair
{
    using Pair = typename L::Pair;
    using Quad = typename L::Quad;

    KEMTarnCompression& m;
    CompressorChannel& c0;
    CompressorChannel& c1; // c0 again for a single channel

    // Settings, read once for the block.
    const double level = m.level, link = m.stereoLink, inGain = m.inputGain, detectorNetwork = m.detectorNetworkGain;
    const double release = m.releaseResistance, audioNetwork = m.audioNetworkGain, outGain = m.outputGain;
    const double wet = m.mix, inverseLevel = m.inverseLevel;
    const bool deEss = m.deEss, limit = m.limitMode;
    const bool searchAlways = m.searchAlways;
    const Pair amplifierGain { { c0.detectorAmplifier.gain, c1.detectorAmplifier.gain } };
    const Pair kA { { c0.attackCoefficient, c1.attackCoefficient } };
    const Pair loopGain = Pair (detectorNetwork * inGain) * amplifierGain;
    const Pair perLoopGain = Pair (1.0) / select (loopGain != Pair (0.0), loopGain, Pair (1.0));

    BiquadLanes<Quad> sidechainShelf { c0.sidechainShelf, c1.sidechainShelf };
    BiquadLanes<Quad> deEssLowShelf { c0.deEssLowShelf, c1.deEssLowShelf };
    BiquadLanes<Quad> deEssPeak { c0.deEssPeak, c1.deEssPeak };
    BiquadLanes<Quad> detectorLowPass { c0.detectorLowPass, c1.detectorLowPass };
    OpAmpLanes<Pair> gainStage { c0.gainStage, c1.gainStage };
    OpAmpLanes<Pair> outputStage { c0.outputStage, c1.outputStage };
    Pair groundResistance { { c0.gainStage.groundResistance, c1.gainStage.groundResistance } };
    const Pair gainFeedback { { c0.gainStage.feedbackResistance, c1.gainStage.feedbackResistance } };

    Pair attackV { { c0.attackSection.voltage, c1.attackSection.voltage } };
    Pair holdV { { c0.holdSection.voltage, c1.holdSection.voltage } };
    Pair senseV { { c0.releaseSenseSection.voltage, c1.releaseSenseSection.voltage } };
    Pair meterValue { { c0.meterValue, c1.meterValue } };
    const Pair meterCoefficient { { c0.meterCoefficient, c1.meterCoefficient } };
    Pair lowestGains { { c0.lowestGainSinceTaken, c1.lowestGainSinceTaken } };

    // The release transistor's inputs; its saturation is worked out afresh
    // every sample.
    Pair capacitorV { { c0.releaseTransistor.capacitorVoltage, c1.releaseTransistor.capacitorVoltage } };
    Pair baseV { { c0.releaseTransistor.baseVoltage, c1.releaseTransistor.baseVoltage } };
    Pair collectorR { { c0.releaseTransistor.collectorResistance, c1.releaseTransistor.collectorResistance } };
    const Pair emitterSupply { { c0.releaseTransistor.emitterSupply, c1.releaseTransistor.emitterSupply } };
    const Pair emitterR { { c0.releaseTransistor.emitterResistance, c1.releaseTransistor.emitterResistance } };
    const Pair leakR { { c0.releaseTransistor.leakResistance, c1.releaseTransistor.leakResistance } };
    const Pair alpha { { c0.releaseTransistor.alpha, c1.releaseTransistor.alpha } };
    const Pair baseDrop { { c0.releaseTransistor.baseEmitterDrop, c1.releaseTransistor.baseEmitterDrop } };

    LANES_INLINE ChannelPair (KEMTarnCompression& model, int firstChannel) noexcept
        : m (model)
        , c0 (*model.channels.getUnchecked (firstChannel))
        , c1 (stereo ? *model.channels.getUnchecked (firstChannel + 1) : c0)
    {
    }

    /** Side-chain equaliser: the linked input at circuit level, in single
        precision through the de-ess filters or the side-chain shelf. */
    LANES_INLINE Pair sidechainEqualiser (Pair x, double mean) noexcept
    {
        const Pair linked = Pair (1.0 - link) * x + Pair (link * mean);
        Quad s = toFloats ((linked * Pair (level)) * Pair (tarn::inputScale));

        if (deEss)
        {
            if (m.deEssLowShelfInUse)
                s = deEssLowShelf.process (s);
            if (m.deEssPeakInUse)
                s = deEssPeak.process (s);
        }
        else if (m.sidechainShelfInUse)
        {
            s = sidechainShelf.process (s);
        }
        return toDoubles (s);
    }

    /** Limit mode's knee: the detector signal above a threshold grows twice
        as fast. */
    LANES_INLINE Pair knee (Pair w) const noexcept
    {
        if (! limit || ! (inGain * detectorNetwork > 0.0))
            return w;

        const Pair threshold = Pair (tarn::limitKnee) / (((Pair (detectorNetwork) * amplifierGain) * Pair (inGain)) * Pair (tarn::searchTopGain));
        const Pair t = select (w < Pair (0.0), -threshold, threshold);
        const Pair expanded = (w - t) * Pair (2.0) + t;
        return select (abs (w) > threshold, expanded, w);
    }

    /** What the search for the detector voltage consistent with the feedback loop needs. */
    LANES_INLINE detector::Inputs<L> detectorInputs (Pair w) const noexcept
    {
        detector::Inputs<L> in;
        in.w = w;
        in.loopGain = loopGain;
        in.perLoopGain = perLoopGain;
        in.cst = (Pair (1.0) - kA) * (attackV * Pair (0.5));
        in.dst = (kA + Pair (1.0)) * Pair (0.5);
        return in;
    }

    /** Release path: the hold resistance the release transistor presents,
        from its inputs of the last sample. */
    LANES_INLINE Pair releasePath() const noexcept
    {
        const Pair vb = baseDrop + baseV;
        const Pair baseRef = select (vb >= emitterSupply - Pair (1.0e-15), emitterSupply, vb);
        const Pair emitterCurrent = (emitterSupply - baseRef) / emitterR;
        const Pair leak = (capacitorV * collectorR) / (collectorR + leakR);
        const Pair unsaturatedV = (emitterCurrent * (collectorR * alpha) + capacitorV) - leak;
        const auto saturated = unsaturatedV > vb;
        const Pair collectorV = select (saturated, vb, ((emitterCurrent * alpha) * collectorR + capacitorV) - leak);
        const Pair current = select (saturated, (vb - capacitorV) / collectorR, emitterCurrent * alpha);

        const Pair divisor = select (current < Pair (-1.0e-6), current, Pair (-1.0e-6));
        return (((collectorV - baseRef) / divisor + Pair (release)) + Pair (tarn::releaseEmitterResistance)) * Pair (tarn::holdNetworkScale);
    }

    /** The hold voltage decayed through the hold resistance, as it would be
        without a deeper detector output. */
    LANES_INLINE Pair decayedHold (Pair holdResistance) const noexcept
    {
        const double kH0 = c0.holdSection.coefficientFor (firstOf (holdResistance));
        const double kH1 = stereo ? c1.holdSection.coefficientFor (secondOf (holdResistance)) : kH0;
        const Pair kH ({ kH0, kH1 });
        return (Pair (1.0) - kH) * holdV - (holdV - attackV) * kA;
    }

    /** Hold: the new peak voltage, the decayed one or a deeper detector
        output. The search for that output runs only where it could be deeper. */
    LANES_INLINE Pair hold (Pair w, Pair decayed) const noexcept
    {
        const detector::Inputs<L> in = detectorInputs (w);
        if (! searchAlways && all (detector::staysBelow<L> (m, in, -decayed)))
            return decayed;
        const Pair y = detector::solve<L, ! stereo> (m, in);
        return select (-y > decayed, decayed, -y);
    }

    /** Attack: the attack section charging towards the peak. */
    LANES_INLINE Pair attack (Pair peak) const noexcept
    {
        return (Pair (1.0) - kA) * attackV + kA * peak;
    }

    /** Control voltage and JFET: the gain stage's gain at the control voltage. */
    LANES_INLINE void jfet (Pair newAttackV, Pair peak) noexcept
    {
        const Pair control = (newAttackV + peak) * Pair (0.5);
        const Pair index = detector::tableIndex (-(abs (control) * Pair (m.tableIndexScale)));
        const Pair resistance = gatherAt (m.jfetResistanceTable, index);
        const auto changed = resistance != groundResistance;
        gainStage.gain = select (changed, gainFeedback / resistance + Pair (1.0), gainStage.gain);
        groundResistance = select (changed, resistance, groundResistance);
        lowestGains = lesser (lowestGains, gainStage.gain);
    }

    /** Detector feedback: the gain stage's output through the Ceiling's
        detector section, In and the detector amplifier, clipped at its rails. */
    LANES_INLINE Pair detectorFeedback (Pair u) const noexcept
    {
        const Pair clip (tarn::detectorClip), lowClip (-tarn::detectorClip);
        Pair fb = ((u * Pair (detectorNetwork)) * Pair (inGain)) * amplifierGain;
        fb = select (fb > clip, clip, fb);
        return select (fb < lowClip, lowClip, fb);
    }

    /** The detector's low-pass, in single precision. */
    LANES_INLINE Quad detectorLowPassOf (Pair fb) noexcept
    {
        const Quad d = toFloats (fb);
        return m.detectorLowPassInUse ? detectorLowPass.process (d) : d;
    }

    /** Release sense: charges fast while the detector is loud, and drives
        the release transistor's base for the next sample. */
    LANES_INLINE void releaseSense (Quad d) noexcept
    {
        const Pair magnitude = toDoubles (abs (d)) * Pair (0.5);
        const auto loud = magnitude > Pair (tarn::loudDetectorLevel);
        const Pair drive = select (loud, Pair (0.0), Pair (tarn::quietReleaseDrive));
        const auto senseOhms = [] (double v) { return v > tarn::loudDetectorLevel ? tarn::senseLoudOhms : tarn::senseQuietOhms; };
        const double kS0 = c0.releaseSenseSection.coefficientFor (senseOhms (firstOf (magnitude)));
        const double kS1 = stereo ? c1.releaseSenseSection.coefficientFor (senseOhms (secondOf (magnitude))) : kS0;
        const Pair kS ({ kS0, kS1 });

        const Pair newSenseV = (Pair (1.0) - kS) * senseV + kS * (drive + Pair (tarn::senseSupply));
        const Pair lifted = newSenseV - Pair (tarn::senseSupply);
        baseV = select (lifted > drive, lifted, drive);
        senseV = newSenseV;
    }

    /** The gain stage's audio half, at the gain the detector pass set. */
    LANES_INLINE Pair audioPass (Pair x) noexcept
    {
        return gainStage.process ((x * Pair (level)) * Pair (tarn::inputScale));
    }

    /** Output stage and mix: back to sample level, blended with the dry input. */
    LANES_INLINE Pair outputAndMix (Pair x, Pair ua) noexcept
    {
        const Pair uo = outputStage.process ((ua * Pair (audioNetwork)) * Pair (outGain));
        return x * Pair (1.0 - wet) + (uo * Pair (inverseLevel)) * Pair (wet);
    }

    LANES_INLINE void storeBack (bool keepMeter) noexcept;
};

template <class L, bool stereo>
LANES_INLINE void ChannelPair<L, stereo>::storeBack (bool keepMeter) noexcept
{
    CompressorChannel* second = stereo ? &c1 : nullptr;
    sidechainShelf.storeTo (c0.sidechainShelf, second != nullptr ? &second->sidechainShelf : nullptr);
    deEssLowShelf.storeTo (c0.deEssLowShelf, second != nullptr ? &second->deEssLowShelf : nullptr);
    deEssPeak.storeTo (c0.deEssPeak, second != nullptr ? &second->deEssPeak : nullptr);
    detectorLowPass.storeTo (c0.detectorLowPass, second != nullptr ? &second->detectorLowPass : nullptr);
    gainStage.storeTo (c0.gainStage, second != nullptr ? &second->gainStage : nullptr);
    outputStage.storeTo (c0.outputStage, second != nullptr ? &second->outputStage : nullptr);

    const auto storeLane = [&] (CompressorChannel& ch, double (*laneOf) (Pair)) {
        ch.gainStage.groundResistance = laneOf (groundResistance);
        ch.gainStage.gain = laneOf (gainStage.gain);
        ch.attackSection.voltage = laneOf (attackV);
        ch.holdSection.voltage = laneOf (holdV);
        ch.releaseSenseSection.voltage = laneOf (senseV);
        ch.lowestGainSinceTaken = laneOf (lowestGains);
        ch.releaseTransistor.setCapacitorVoltage (laneOf (capacitorV));
        ch.releaseTransistor.setBaseVoltage (laneOf (baseV));
        ch.releaseTransistor.setCollectorResistance (laneOf (collectorR));
        if (keepMeter)
            ch.meterValue = laneOf (meterValue);
    };

    storeLane (c0, [] (Pair p) { return firstOf (p); });
    if (second != nullptr)
        storeLane (*second, [] (Pair p) { return secondOf (p); });
}

/** One or two channels for a whole block. What does not feed back runs in
    passes of its own over a short stretch: the detector's front end (it hears
    only the input) before the feedback loop, the output stage, the mix and
    the meter after it. Each loop then carries fewer operations per sample,
    and the processor overlaps more samples of it. With `ofMany`, the pair is
    part of a larger set: the stereo-link mean comes from the coupling, and
    the magnitudes that drive the shared meter are left there, for the caller
    to apply in channel order. */
template <class L, bool stereo, bool ofMany>
void run (KEMTarnCompression& m, float* first, float* second, int numSamples, int firstChannel) noexcept
{
    using Pair = typename L::Pair;
    ChannelPair<L, stereo> pair (m, firstChannel);
    const float* const secondIn = stereo ? second : first;
    constexpr int stretch = passLength;
    alignas (32) double detectorLanes[2 * stretch], audioLanes[2 * stretch], meterLanes[2 * stretch];
    double meterDrive = m.meterDrive; // only used by a pair on its own
    double* const meterInputs = ofMany ? m.coupling.meterInputs + (size_t) firstChannel * KEMTarnCompression::Coupling::length : nullptr;
    const auto input = [&] (int i) { return pairFrom<Pair> (first[i], secondIn[i]); };

    for (int start = 0; start < numSamples; start += stretch)
    {
        const int end = std::min (start + stretch, numSamples);

        for (int i = start; i < end; ++i)
        {
            // The mean of all channels' input: sum from 0, then divide by the count.
            const double x0 = first[i], x1 = secondIn[i];
            const double mean = ofMany ? m.coupling.means[i] : (stereo ? ((0.0 + x0) + x1) / 2 : (0.0 + x0) / 1);
            pair.knee (pair.sidechainEqualiser (input (i), mean)).store_aligned (detectorLanes + 2 * (i - start));
        }

        for (int i = start; i < end; ++i)
        {
            const Pair w = Pair::load_aligned (detectorLanes + 2 * (i - start));
            const Pair peak = pair.hold (w, pair.decayedHold (pair.releasePath()));
            const Pair newAttackV = pair.attack (peak);
            pair.jfet (newAttackV, peak);
            const Pair fb = pair.detectorFeedback (pair.gainStage.process (w));
            pair.releaseSense (pair.detectorLowPassOf (fb));
            abs (fb).store_aligned (meterLanes + 2 * (i - start));

            pair.capacitorV = pair.holdV;
            pair.collectorR = Pair (pair.release);
            pair.holdV = peak;
            pair.attackV = newAttackV;
            pair.audioPass (input (i)).store_aligned (audioLanes + 2 * (i - start));
        }

        for (int i = start; i < end; ++i)
        {
            const Pair out = pair.outputAndMix (input (i), Pair::load_aligned (audioLanes + 2 * (i - start)));
            if (stereo)
                storeFloats (out, first + i, second + i);
            else
                first[i] = (float) firstOf (out);

            // The meter drive is shared: channel order matters.
            const Pair fbMagnitude = Pair::load_aligned (meterLanes + 2 * (i - start));
            if (ofMany)
            {
                meterInputs[i] = firstOf (fbMagnitude);
                if (stereo)
                    meterInputs[KEMTarnCompression::Coupling::length + i] = secondOf (fbMagnitude);
            }
            else
            {
                meterDrive = tarn::nextMeterDrive (meterDrive, m.meterDriveCoefficient, firstOf (fbMagnitude));
                const double drive0 = meterDrive;
                if (stereo)
                    meterDrive = tarn::nextMeterDrive (meterDrive, m.meterDriveCoefficient, secondOf (fbMagnitude));
                pair.meterValue = tarn::nextMeterValue (Pair ({ drive0, stereo ? meterDrive : drive0 }), pair.meterValue, pair.meterCoefficient);
            }
        }
    }

    pair.storeBack (! ofMany);
    if (! ofMany)
        m.meterDrive = meterDrive;
}
} // namespace lanes::compressor
