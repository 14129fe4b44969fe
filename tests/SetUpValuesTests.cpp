// Every value the models derive through the platform's maths library (exp,
// expf, log, pow, and the sin, cos and tan of JUCE's filter designs), at the
// sample rates hosts use, held bit for bit to tests/data/set-up-values.txt.
// That file is what the Linux build computes (glibc): a build for another
// CPU or system that differs in any of them differs here first, by name,
// before any render shows it. After a deliberate change to a circuit value,
// write the file anew with OSTRID_WRITE_SET_UP_VALUES=FILE and commit it.
#include "Engine.h"
#include "dsp/CircuitElements.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
juce::String bitsOf (float v)
{
    std::uint32_t b;
    std::memcpy (&b, &v, sizeof b);
    return juce::String::toHexString ((juce::int64) b).paddedLeft ('0', 8);
}

juce::String bitsOf (double v)
{
    std::uint64_t b;
    std::memcpy (&b, &v, sizeof b);
    return juce::String::toHexString ((juce::int64) b).paddedLeft ('0', 16);
}

void addFilter (juce::StringArray& lines, const juce::String& at, const char* name, const ReadableIIRFilter& f)
{
    juce::String line = at + " " + name;
    for (int i = 0; i < 5; ++i)
        line << " " << bitsOf (f.getCoefficientValues()[i]);
    lines.add (line);
}

/** FNV-1a over a table's bytes. */
template <typename Value>
juce::String digestOf (const Value* values, size_t count)
{
    std::uint64_t h = 14695981039346656037ull;
    const auto* bytes = reinterpret_cast<const unsigned char*> (values);
    for (size_t i = 0; i < count * sizeof (Value); ++i)
        h = (h ^ bytes[i]) * 1099511628211ull;
    return juce::String::toHexString ((juce::int64) h).paddedLeft ('0', 16);
}

juce::StringArray setUpValues()
{
    juce::StringArray lines;
    ostrid::Engine engine;
    const auto& compressor = engine.compressorModel();
    lines.add ("jfet resistance " + digestOf (compressor.jfetResistanceTable, tarn::tableSize));
    lines.add ("jfet gain " + digestOf (compressor.jfetGainTable, tarn::tableSize));

    for (const double rate : { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 64000.0, 88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 })
    {
        engine.prepare (rate, 2, 0);
        engine.process (nullptr, 0, 0); // the settings reach the models
        const auto at = juce::String ((int) rate);
        const auto& ch = *compressor.channels[0];
        addFilter (lines, at, "sidechainShelf", ch.sidechainShelf);
        addFilter (lines, at, "deEssLowShelf", ch.deEssLowShelf);
        addFilter (lines, at, "deEssPeak", ch.deEssPeak);
        addFilter (lines, at, "detectorLowPass", ch.detectorLowPass);
        lines.add (at + " meterDriveCoefficient " + bitsOf (compressor.meterDriveCoefficient));
        lines.add (at + " meterCoefficient " + bitsOf (ch.meterCoefficient));

        // The RC sections' single-precision exponentials: the release sense's
        // two resistances, the hold section over the range its resistance
        // takes, and the attack section over the Attack pot's travel.
        juce::String sense = at + " releaseSense", hold = at + " hold", attack = at + " attack";
        for (const double ohms : { tarn::senseLoudOhms, tarn::senseQuietOhms })
            sense << " " << bitsOf (RcSection (ch.releaseSenseSection).coefficientFor (ohms));
        for (double ohms = 5.0e4; ohms < 2.0e9; ohms *= 1.25)
            hold << " " << bitsOf (RcSection (ch.holdSection).coefficientFor (ohms));
        for (int step = 0; step <= 64; ++step)
            attack << " " << bitsOf (RcSection (ch.attackSection).coefficientFor (step / 64.0 * tarn::attackPotOhms + tarn::attackFixedOhms));
        lines.add (sense);
        lines.add (hold);
        lines.add (attack);
        // And densely, as the signal sweeps the hold resistance: a library
        // whose expf differs in one argument in a thousand shows here.
        std::vector<double> sweep;
        for (double ohms = 5.0e4; ohms < 2.0e9; ohms *= 1.0005)
            sweep.push_back (RcSection (ch.holdSection).coefficientFor (ohms));
        lines.add (at + " hold sweep of " + juce::String ((int) sweep.size()) + " " + digestOf (sweep.data(), sweep.size()));

        const auto& transfo = engine.transformerModel();
        const auto& t = *transfo.channels[0];
        addFilter (lines, at, "outputShelf", t.outputShelf);
        for (int k = 0; k < 4; ++k)
            addFilter (lines, at, ("humFilter" + juce::String (k)).toRawUTF8(), t.humFilters[k]);
        lines.add (at + " transformer " + bitsOf (transfo.envelopeCoeff) + " " + bitsOf (transfo.dcCoeff) + " " + bitsOf (transfo.leakCoeff));
    }
    return lines;
}
} // namespace

TEST (SetUpValues, EveryPlatformComputesWhatLinuxComputes)
{
    const auto computed = setUpValues();
    const auto write = juce::SystemStats::getEnvironmentVariable ("OSTRID_WRITE_SET_UP_VALUES", {});
    if (write.isNotEmpty())
    {
        ASSERT_TRUE (juce::File (write).replaceWithText (computed.joinIntoString ("\n") + "\n", false, false, "\n"));
        GTEST_SKIP() << "written to " << write;
    }

    juce::StringArray expected;
    expected.addLines (juce::File (OSTRID_SET_UP_VALUES).loadFileAsString());
    expected.removeEmptyStrings();
    ASSERT_EQ (computed.size(), expected.size()) << OSTRID_SET_UP_VALUES;
    for (int i = 0; i < computed.size(); ++i)
        EXPECT_EQ (computed[i], expected[i]);
}
