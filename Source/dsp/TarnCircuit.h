#pragma once

// The circuit values of the compressor and transformer models, each written
// once, with what it is.
namespace tarn
{
// Input.
constexpr double inputScale = 0.01165; // circuit volts per unit of sample x Level

// Gain element.
constexpr double gainStageFeedback = 2800.0; // the gain stage's feedback resistor, ohms: its gain is 1 + this / the JFET leg
constexpr double jfetShunt = 3650.0;         // the fixed resistor across the JFET, ohms

// The JFET's channel: pinch-off (volts), the sharpness of its smooth clamp
// there, and its law in ohms, channelScale / (1 - q) - channelOffset for the
// squared conduction q (0 fully open).
constexpr double jfetPinchOff = -8.4;
constexpr double jfetClampSharpness = 30.0;
constexpr double jfetChannelScale = 45.0;
constexpr double jfetChannelOffset = 5.0;

// The gain the search for the JFET's control voltage starts between.
constexpr double searchBottomGain = 1.0 + gainStageFeedback / jfetShunt;     // the JFET leg never exceeds its shunt
constexpr double searchTopGain = 1.0 + gainStageFeedback / jfetChannelScale; // nor falls below the channel's scale

// The capacitors of the attack, hold and release-sense sections, farads.
constexpr double attackCapacitor = 1.0e-7;
constexpr double holdCapacitor = 1.0e-7;
constexpr double releaseSenseCapacitor = 1.0e-5;

// Attack: the Attack pot (0..1 of its travel) in series with a fixed resistor.
constexpr double attackPotOhms = 277500.0;
constexpr double attackFixedOhms = 22500.0;

// Release resistors the two release switches select, by switch position:
// neither, Rel1 only, Rel2 only, both.
constexpr double releaseOhms[4] = { 1000000.0, 5700000.0, 20000000.0, 24700000.0 };

// Detector and control path.
constexpr double detectorClip = 15.0;                             // the detector amplifier's rails, volts
constexpr double controlRange = 15.0;                             // the JFET gate's control range, volts (the table spans 0..-15 V)
constexpr double releaseEmitterResistance = 47000.0;              // emitter resistor of the release transistor, ohms
constexpr double releaseCollectorOhms = 1000000.0;                // its collector resistor, ohms
constexpr double releaseTransistorGain = 700.0;                   // its current gain (beta)
constexpr double releaseBaseEmitterDrop = 0.7;                    // its base-emitter drop, volts
constexpr double holdNetworkScale = 1.8;                          // the hold capacitor sees the release path through this factor
constexpr double loudDetectorLevel = 1.8;                         // half the detector output above this (volts): the release sense is fast
constexpr double senseSupply = 15.0;                              // the release-sense section charges towards this rail, volts
constexpr double quietReleaseDrive = -1.3636363636;               // the release transistor's base drive while the detector is quiet, volts
constexpr double senseLoudOhms = 1000.0, senseQuietOhms = 2000.0; // the release-sense section's charging resistance

// Side-chain equaliser and de-esser: centre or corner (Hz), Q, gain (dB).
struct FilterShape
{
    double hz, q, dB;
};
constexpr FilterShape sidechainShelf { 16000.0, 0.5, -0.5 }; // high shelf ahead of the detector
constexpr FilterShape deEssLowShelf { 80.0, 0.5, 2.5 };
constexpr FilterShape deEssPeak { 14000.0, 0.18, 6.0 };
constexpr double detectorLowPassHz = 900.0;

// The op-amps of the detector amplifier and the output stage: their rails
// (volts) and slew rate (volts per microsecond).
constexpr double opAmpRail = 12.5;
constexpr double opAmpSlewRate = 3.0;

// The detector amplifier and the output stage: feedback and ground resistors, ohms.
constexpr double detectorFeedback = 101000.0;
constexpr double detectorGround = 200.0, detectorGroundLimit = 400.0; // the L button doubles the ground leg
constexpr double outputFeedback = 20000.0, outputGround = 1000.0;
constexpr double releaseLeakOhms = 3.0e7; // leakage across the hold capacitor's release path

// The Ceiling switch: positions 0 to 20, a contact at every second one (at an
// odd position both sections are shorted). Two resistor strings (kilo-ohms),
// one step of each per pair of positions, into a 3.9k leg; in L the detector
// string has 82k across it.
constexpr int ceilingTop = 20;
constexpr int ceilingContactStep = 2;
constexpr int ceilingSteps = ceilingTop / ceilingContactStep;
constexpr double ceilingAudioString[ceilingSteps] = { 8.2, 6.8, 5.1, 4.3, 3.3, 2.7, 2.2, 1.6, 1.3, 1.1 };
constexpr double ceilingDetectorString[ceilingSteps] = { 1e9, 47.0, 16.0, 9.1, 5.6, 3.9, 2.7, 1.8, 1.5, 1.2 };
constexpr double ceilingLeg = 3.9;
constexpr double limitDetectorShunt = 82.0;

// L's knee: where the detector amplifier's output, through the loop at its
// top gain, passes this (volts), the detector signal grows twice as fast.
constexpr double limitKnee = 2.5;

// Time constants of the meter's drive and its needle, seconds.
constexpr double meterDriveSeconds = 0.004;
constexpr double meterNeedleSeconds = 0.1;

// The meter's drive-to-reading polynomial (needle millimetres per drive volt).
constexpr double meterSquare = 0.125;
constexpr double meterLinear = 0.8;
constexpr double meterCube = 0.25;
constexpr double meterScale = 0.64;

// The JFET table and the search in it.
constexpr int tableSize = 32768; // entries over the control range
constexpr int lastTableIndex = tableSize - 1;
constexpr int cellsPerRound = 32; // the prediction narrows the table in three rounds of 32 cells
constexpr int coarseStride = 1024;
constexpr int fineStride = 32;
constexpr int searchLimit = 20;            // the bisection's most halvings
constexpr double searchTolerance = 5.0e-6; // the bisection stops at an interval this narrow, volts
constexpr double searchPlaces = 1048576.0; // 2^searchLimit: a place in the first interval, in units of the last

static_assert (coarseStride * cellsPerRound == tableSize, "three rounds of 32 cells cover the table");
static_assert (fineStride * cellsPerRound == coarseStride, "the fine round covers one coarse cell");
static_assert (cellsPerRound == fineStride, "the last round steps one entry at a time");
static_assert (searchPlaces == (double) (1 << searchLimit), "places are the bisection's binary digits");
static_assert (searchLimit < 32, "the decisions fit in one 32-bit lane");

// Output transformer: its drive is the Level in this many volts per unit.
constexpr double transformerDrivePerLevel = 450.0;

// Output transformer response: a high shelf at the top of the band (its gain
// 10 to the power given, in single precision), and the resonances that shape
// the hum.
constexpr double outputShelfHz = 22000.0, outputShelfQ = 0.15;
constexpr float outputShelfExponent = -0.04f;
constexpr FilterShape humShapes[4] = { { 200.0, 1.0, 10.0 }, { 600.0, 5.0, 10.0 }, { 1000.0, 5.0, 9.0 }, { 1400.0, 5.0, 7.0 } };
constexpr double envelopeSeconds = 0.001; // the core's flux envelope
constexpr double leakSeconds = 0.025;     // the flux's leak back to rest

// The mains square wave that drives the hum's resonances, volts.
constexpr double humSquareAmplitude = 3.0e-6;

// OFF: the transformer alone, with a fixed +1.2 dB, 10 to this power.
constexpr double offModeGainExponent = 0.06;

// Analog's noise floor: its peak, in full scale.
constexpr float noiseFloorPeak = 1.5e-5f;

// The models' Level (5..20) until their first settings.
constexpr double initialLevel = 7.0;

// Output transformer core.
constexpr double coreSaturationScale = 120000.0; // how fast the core's gain falls with the smoothed flux
constexpr double coreBias = 5.0e-4;              // remanence: makes the curve asymmetric

// The core's soft saturation: odd, slope 1 at 0, and +-1 from +-3 on (where
// each caller holds it, a double with a branch, a lane with a select).
constexpr double coreSaturationKnee = 3.0;
template <typename T>
inline T coreSaturationCurve (T e) noexcept
{
    const T ee = e * e;
    return ((ee + T (27.0)) * e) / (ee * T (9.0) + T (27.0));
}
} // namespace tarn
