#pragma once

#include <cmath>
#include <limits>

#include "TarnCircuit.h"

/** Channel resistance, in ohms, of the JFET used as the gain element's
    voltage-controlled ground leg, at gate control voltage v (volts, <= 0),
    with its fixed shunt resistor across it. Costs a log and an exp: only
    used to fill the lookup tables. */
inline double jfetResistance (double v) noexcept
{
    constexpr double pinchOff = tarn::jfetPinchOff;
    constexpr double sharpness = tarn::jfetClampSharpness;

    const double u = 1.0 - v / pinchOff;
    const double s = std::log (std::exp (sharpness * u) + 1.0); // smooth clamp at pinch-off
    const double r = ((1.0 - s / sharpness) * pinchOff) / pinchOff;
    const double q = r * r;
    const double channel = tarn::jfetChannelScale / (1.0 - q) - tarn::jfetChannelOffset;
    return 1.0 / (1.0 / channel + 1.0 / tarn::jfetShunt);
}

/** Non-inverting op-amp stage: gain 1 + feedback/ground, slew-rate limited,
    clipped at its supply rails. */
struct OpAmpStage
{
    double rail = tarn::opAmpRail;
    double slewRate = tarn::opAmpSlewRate; // volts per microsecond
    double sampleRate = 44100.0;
    double lastInput = 0.0;
    double lastOutput = 0.0;
    double maxStep = tarn::opAmpSlewRate * 1.0e6 / 44100.0;
    double feedbackResistance = 0.0;
    double groundResistance = 1000.0;
    double gain = 1.0;

    void setSampleRate (double sr) noexcept
    {
        sampleRate = sr;
        maxStep = slewRate * 1.0e6 / sr;
    }

    void setFeedbackResistance (double r) noexcept
    {
        if (r != feedbackResistance)
        {
            feedbackResistance = r;
            gain = r / groundResistance + 1.0;
        }
    }

    void setGroundResistance (double r) noexcept
    {
        if (r != groundResistance)
        {
            groundResistance = r;
            gain = feedbackResistance / r + 1.0;
        }
    }

    double processSample (double x) noexcept
    {
        lastInput = x;
        double step = x * gain - lastOutput;

        if (step > maxStep)
            step = maxStep;
        if (! (step > -maxStep))
            step = -maxStep;

        double y = lastOutput + step;

        if (! (y > -rail))
            y = -rail;
        if (! (rail > y))
            y = rail;

        lastOutput = y;
        return y;
    }
};

/** One-pole RC section. The exponential is only evaluated when the resistance
    differs from the one of the previous call. */
struct RcSection
{
    explicit RcSection (double farads) noexcept
        : capacitance (farads)
    {
    }

    double capacitance;
    double samplePeriod = 1.0 / 44100.0;
    double voltage = 0.0;
    double cachedResistance = std::numeric_limits<double>::quiet_NaN(); // NaN: nothing cached
    double cachedCoefficient = 0.0;

    void setSampleRate (double sr) noexcept
    {
        samplePeriod = 1.0 / sr;
        cachedResistance = std::numeric_limits<double>::quiet_NaN();
    }

    double coefficientFor (double r) noexcept
    {
        if (r == cachedResistance)
            return cachedCoefficient;

        cachedResistance = r;
        cachedCoefficient = 1.0 - (double) std::exp ((float) (-(samplePeriod / (r * capacitance))));
        return cachedCoefficient;
    }
};

/** The transistor of the program-dependent release path: a base-emitter drop,
    a current gain of 700 and saturation against the hold capacitor. */
struct ReleaseTransistor
{
    void setCapacitorVoltage (double v) noexcept
    {
        capacitorVoltage = v;
        stale = true;
    }
    void setBaseVoltage (double v) noexcept
    {
        baseVoltage = v;
        stale = true;
    }
    void setCollectorResistance (double r) noexcept
    {
        collectorResistance = r;
        stale = true;
    }

    double baseReference() const noexcept
    {
        const double vb = baseEmitterDrop + baseVoltage;
        return vb >= emitterSupply - 1.0e-15 ? emitterSupply : vb;
    }

    bool isSaturated() noexcept
    {
        if (stale)
        {
            const double vb = baseEmitterDrop + baseVoltage;
            saturated = unsaturatedCollectorVoltage (baseReference()) > vb;
            stale = false;
        }

        return saturated;
    }

    double collectorVoltage() noexcept
    {
        if (isSaturated())
            return baseEmitterDrop + baseVoltage;

        const double m = baseReference();
        return (emitterSupply - m) / emitterResistance * alpha * collectorResistance
            + capacitorVoltage - capacitorVoltage * collectorResistance / (collectorResistance + leakResistance);
    }

    double collectorCurrent() noexcept
    {
        if (isSaturated())
            return (collectorVoltage() - capacitorVoltage) / collectorResistance;

        return (emitterSupply - baseReference()) / emitterResistance * alpha;
    }

    double capacitorVoltage = 0.0;
    double baseVoltage = 0.0;
    double emitterSupply = 0.0;
    double alpha = tarn::releaseTransistorGain / (tarn::releaseTransistorGain + 1.0);
    double collectorResistance = tarn::releaseCollectorOhms;
    double emitterResistance = tarn::releaseEmitterResistance;
    double leakResistance = tarn::releaseLeakOhms;
    double baseEmitterDrop = tarn::releaseBaseEmitterDrop;
    bool saturated = false;
    bool stale = true;

private:
    double unsaturatedCollectorVoltage (double m) const noexcept
    {
        return (emitterSupply - m) / emitterResistance * (collectorResistance * alpha)
            + capacitorVoltage - capacitorVoltage * collectorResistance / (collectorResistance + leakResistance);
    }
};
