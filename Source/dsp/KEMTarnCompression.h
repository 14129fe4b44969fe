#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <limits>
#include <vector>

#include "CircuitElements.h"
#include "ReadableIIRFilter.h"
#include "KEMEffect.h"
#include "LaneForms.h"
#include "TarnCircuit.h"

/** Circuit state of one compressor channel. */
struct CompressorChannel
{
    ReadableIIRFilter sidechainShelf;
    ReadableIIRFilter deEssLowShelf;
    ReadableIIRFilter deEssPeak;
    ReadableIIRFilter detectorLowPass;
    OpAmpStage gainStage;
    OpAmpStage detectorAmplifier;
    OpAmpStage outputStage;
    double meterValue = 0.0; // the meter's reading, averaged by getGainReduction
    double meterCoefficient = 0.0;
    RcSection attackSection { tarn::attackCapacitor };
    double attackCoefficient = 0.0; // of the attack resistance, set with the settings
    RcSection holdSection { tarn::holdCapacitor };
    RcSection releaseSenseSection { tarn::releaseSenseCapacitor };
    ReleaseTransistor releaseTransistor;
    // Smallest gain of the gain element since it was last taken: what the
    // circuit really did to the audio, as opposed to the meter's ballistics.
    double lowestGainSinceTaken = std::numeric_limits<double>::infinity();
};

/** Feedback compressor: JFET gain element, detector with bisection-solved
    feedback, attack and program-dependent release, stepped Ceiling switch,
    side-chain equaliser, output stage and dry/wet mix. */
class KEMTarnCompression : public KEMEffect
{
public:
    static constexpr int tableSize = tarn::tableSize;

    KEMTarnCompression();
    ~KEMTarnCompression() override;

    /** The unit's controls in the processor's own terms; applySettings turns
        them into the circuit's resistances and gains. */
    struct Settings
    {
        double inputGain = 1.0;
        double outputGain = 1.0;
        double attack = 0.2;     // the Attack pot's travel, 0..1
        int releaseSwitches = 0; // 0 neither, 1 Rel1, 2 Rel2, 3 both
        bool limitMode = false;
        bool deEss = false;
        int ceilingPosition = 10; // the Ceiling switch, 0..20
        double stereoLink = 0.0;
        double mix = 1.0;
        double level = tarn::initialLevel;
    };

    void applySettings (const Settings& s);

    void prepare (double newSampleRate, int newNumChannels) override;
    void process (float* const* channelData, int numSamples) override;
    void processChannel (float*, int, int) override {} // all channels go through process together

    void setAttackResistance (double ohms);
    void updateCeilingNetwork();
    void updateDetectorAmplifier();
    double getGainReduction() const;

    /** The largest gain reduction the gain element applied since the last call,
        in dB against its gain at rest (0 when it never left rest); starts the
        next measurement. For measuring tools, on the thread that processes. */
    double takeLargestGainReduction() noexcept;

    double meterDrive = 0.0;
    double inputGain = 1.0;
    double outputGain = 1.0;
    int ceilingIndex = 10;
    bool limitMode = false;
    bool deEss = false;
    double detectorNetworkGain = 1.0;
    double audioNetworkGain = 1.0;
    double attackResistance = 78000.0;
    double releaseResistance = 1000000.0;
    double meterDriveCoefficient = 0.001;
    juce::OwnedArray<CompressorChannel> channels;
    double level = tarn::initialLevel;
    double inverseLevel = 1.0 / tarn::initialLevel;
    /** The JFET's resistance and the gain stage's gain over the control range,
        with the strided copies the search uses: the same in every instance, so
        built once, while the first instance is constructed, and only ever read. */
    struct JfetTables
    {
        float resistance[tarn::tableSize];
        alignas (32) float gain[tarn::tableSize];
        alignas (32) float coarseGains[tarn::cellsPerRound];                // every coarseStride-th entry
        alignas (32) float strideGains[tarn::tableSize / tarn::fineStride]; // every fineStride-th entry
        bool gainFalls = false;                                             // the prediction relies on a gain that never rises along the table

        static const JfetTables& shared();
    };

    const JfetTables& jfet = JfetTables::shared();
    const float (&jfetResistanceTable)[tableSize] = jfet.resistance;
    const float (&jfetGainTable)[tableSize] = jfet.gain;
    double tableIndexScale = -(double) tarn::tableSize / tarn::controlRange;
    const float (&coarseGains)[tarn::cellsPerRound] = jfet.coarseGains;
    const float (&strideGains)[tarn::tableSize / tarn::fineStride] = jfet.strideGains;
    const bool gainTableFalls = jfet.gainFalls;
    lanes::Form form = lanes::fastestForm(); // which CPU form of the lane code runs
    /** Runs the detector's search on every sample, also where its result cannot
        change the hold: for tests that hold the shortcut to the full search. */
    bool searchAlways = false;
    double stereoLink = 0.0;
    double mix = 1.0;

    // Side-chain filters whose design frequency reaches half the sample rate
    // would be unstable; at such rates they are left out of the path.
    bool sidechainShelfInUse = true;
    bool deEssLowShelfInUse = true;
    bool deEssPeakInUse = true;
    bool detectorLowPassInUse = true;

    /** What the detector's search needs from one channel's front end at one sample. */
    struct DetectorInput
    {
        double w = 0.0;              // equalised detector signal, volts
        double loopGain = 0.0;       // Ceiling detector section x In x detector amplifier
        double cst = 0.0, dst = 0.0; // the attack section's share in a trial control voltage
    };

    /** What three or more channels share at each sample, over a short stretch
        of a block: the mean of their inputs, and each channel's detector
        magnitude for the shared meter drive. */
    struct Coupling
    {
        static constexpr int length = lanes::passLength;
        std::vector<double> storage;   // taken by prepare
        double* means = nullptr;       // [length]
        double* meterInputs = nullptr; // [channel x length + sample]
    };

    Coupling coupling;

private:
    void prepareChannel (CompressorChannel& ch, double sr);

    JUCE_DECLARE_NON_COPYABLE (KEMTarnCompression)
};
