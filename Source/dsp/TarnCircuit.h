#pragma once

// The circuit values of the compressor and transformer models, each written
// once, with what it is.
namespace tarn
{
// Gain element.
constexpr double gainStageFeedback = 2800.0; // the gain stage's feedback resistor, ohms: its gain is 1 + this / the JFET leg

// Detector and control path.
constexpr double detectorClip = 15.0;                // the detector amplifier's rails, volts
constexpr double controlRange = 15.0;                // the JFET gate's control range, volts (the table spans 0..-15 V)
constexpr double releaseEmitterResistance = 47000.0; // emitter resistor of the release transistor, ohms
constexpr double holdNetworkScale = 1.8;             // the hold capacitor sees the release path through this factor
constexpr double loudDetectorLevel = 1.8;            // half the detector output above this (volts): the release sense is fast
constexpr double senseSupply = 15.0;                 // the release-sense section charges towards this rail, volts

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
constexpr double searchPlaces = 1048576.0; // 2^searchLimit: a place in the first interval, in units of the last

static_assert (coarseStride * cellsPerRound == tableSize, "three rounds of 32 cells cover the table");
static_assert (fineStride * cellsPerRound == coarseStride, "the fine round covers one coarse cell");
static_assert (cellsPerRound == fineStride, "the last round steps one entry at a time");
static_assert (searchPlaces == (double) (1 << searchLimit), "places are the bisection's binary digits");
static_assert (searchLimit < 32, "the decisions fit in one 32-bit lane");

// Output transformer core.
constexpr double coreSaturationScale = 120000.0; // how fast the core's gain falls with the smoothed flux
constexpr double coreBias = 5.0e-4;              // remanence: makes the curve asymmetric
} // namespace tarn
