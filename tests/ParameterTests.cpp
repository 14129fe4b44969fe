/*
 * Checks how normalised host values from 0 to 1 become stored settings, how those settings reach
 * the audio models, and how typed text is converted. A value sent through setParameter or a
 * parameter object lands in the engine's ParameterSet at once, but the compressor and transformer
 * models see it only after applyPendingSettings, so a test must call that before it expects new
 * values there. The internalValue helpers read a stored setting by parameter index, which lets one
 * loop compare the twelve. Comparisons are exact nearly throughout, because the gap between a
 * double and its nearest float is itself under test.
 */
#include "PlateWords.h"
#include "ProcessorHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// One row of the conversion table: what is sent to a parameter, what must be stored for it, and
// what the host must then read back.
struct ConversionCase
{
    int index;
    float sent;
    // Held as a double so that continuous settings compare without rounding; switches appear as 0
    // or 1 and stepped settings as their position number.
    double expectedInternal;
    float expectedReadBack;
};

// Puts settings of different types on one numeric scale, with switches as 1.0 or 0.0. The case
// numbers are the host's parameter indices, so they must stay in step with the parameter order. An
// index outside 0 to 11 gives -1.0, which no row of the conversion table expects.
double internalValue (const ParameterSet& s, int index)
{
    switch (index)
    {
        case 0: return s.In;
        case 1: return s.Out;
        case 2: return s.Rel1 ? 1.0 : 0.0;
        case 3: return s.Rel2 ? 1.0 : 0.0;
        case 4: return s.DS ? 1.0 : 0.0;
        case 5: return s.Mode;
        case 6: return s.Ceiling;
        case 7: return s.Attack;
        case 8: return s.StereoLink;
        case 9: return s.Level;
        case 10: return s.Analog;
        case 11: return s.Mix;
        default: return -1.0;
    }
}

// Reads through the engine's current settings rather than the models, so the result does not
// depend on whether pending settings have been applied.
double internalValue (const OstridAudioProcessor& p, int index)
{
    return internalValue (p.engine().currentSettings(), index);
}
} // namespace

TEST (Parameters, ConvertAndReadBackLikeTheHardwareSwitches)
{
    // The rows sit on either side of the rounding edges. Mode truncates value * 3: 0.999 gives
    // 2.997, so position 2, which reads back as 2/3. Ceiling rounds value * 20: 0.52 gives 10.4,
    // so 10, and 0.53 gives 10.6, so 11. Analog truncates value * 2, so 0.49 is still 0. A switch
    // is on only above 0.5. Level maps to value * 15 + 5, worked out in floats before widening.
    const ConversionCase cases[] = {
        { 5, 0.0f, 0, 0.0f },
        { 5, 0.34f, 1, 0.33333334f },
        { 5, 0.67f, 2, 0.6666667f },
        { 5, 0.999f, 2, 0.6666667f },
        { 5, 1.0f, 3, 1.0f },
        { 2, 0.5f, 0, 0.0f },
        { 2, 0.51f, 1, 1.0f },
        { 3, 0.5f, 0, 0.0f },
        { 4, 0.9f, 1, 1.0f },
        { 6, 0.52f, 10, 0.5f },
        { 6, 0.53f, 11, 0.55f },
        { 6, 0.024f, 0, 0.0f },
        { 6, 1.0f, 20, 1.0f },
        { 9, 0.0f, 5.0, 0.0f },
        { 9, 1.0f, 20.0, 1.0f },
        { 9, 0.3f, (double) (0.3f * 15.0f + 5.0f), 0.3f },
        { 10, 0.49f, 0, 0.0f },
        { 10, 0.5f, 1, 0.5f },
        { 10, 1.0f, 2, 1.0f },
        { 0, 0.3f, (double) 0.3f, 0.3f },
        { 11, 0.25f, 0.25, 0.25f },
    };

    for (const auto& c : cases)
    {
        // A new processor for each row keeps an earlier value from influencing the next
        // conversion.
        OstridAudioProcessor p;
        p.setParameter (c.index, c.sent);
        EXPECT_EQ (internalValue (p, c.index), c.expectedInternal) << "index " << c.index << " sent " << c.sent;
        // Stepped settings read back the position they snapped to, not the value sent: Mode sent
        // 0.34 returns 0.33333334.
        EXPECT_EQ (p.getParameter (c.index), c.expectedReadBack) << "index " << c.index << " sent " << c.sent;
    }
}

// The default of Level exists in two slightly different forms. A new instance holds the double
// 13.790836922, while sending the default 0.5860558f goes through value * 15 + 5 in floats and
// lands about 3.7e-7 higher.
TEST (Parameters, LevelFromTheDefaultIsTheSinglePrecisionResultNotTheConstructionValue)
{
    OstridAudioProcessor p;
    EXPECT_EQ ((double) p.engine().currentSettings().Level, 13.790836922);
    p.setParameter (9, 0.3f); // moved away first: the default is then a real move
    p.setParameter (9, p.getParameterDefaultValue (9));
    // Neighbouring doubles near 13.79 are about 1.8e-15 apart, so this tolerance accepts only the
    // very double that the literal denotes.
    EXPECT_NEAR (p.engine().currentSettings().Level, 13.790837287902832, 1e-15);
    EXPECT_NE ((double) p.engine().currentSettings().Level, 13.790836922);
}

// Sending back exactly the value just read must leave the stored double alone. In holds 0.06 but
// is read as 0.06f; storing that float again would replace 0.06 with a nearby, different number.
TEST (Parameters, AHostRepeatingWhatItReadBackKeepsTheExactValues)
{
    // Hosts send back the floats they read after a program change or a
    // reload; the program's values are doubles and must stay exactly so.
    OstridAudioProcessor p;
    p.setCurrentProgram (1); // "Vocal": In 0.06, Level 8.70142984
    // A copy, so the comparison below is against the settings as they stood before the loop sent
    // anything.
    const ParameterSet before = p.engine().currentSettings();
    for (int i = 0; i < ostrid::numParameters; ++i)
        p.setParameter (i, p.getParameter (i));
    for (int i = 0; i < ostrid::numParameters; ++i)
        EXPECT_EQ (internalValue (p, i), internalValue (before, i)) << ostrid::parameterName (i);
    // These literals have no exact float equivalent, so they would fail had either setting passed
    // through a float on the way.
    EXPECT_EQ ((double) p.engine().currentSettings().In, 0.06);
    EXPECT_EQ ((double) p.engine().currentSettings().Level, 8.70142984);

    // Any other value is a change as before, even one float step away.
    p.setParameter (0, std::nextafter (p.getParameter (0), 1.0f));
    // The neighbouring float is not equal to the value read, so it counts as a change and is
    // stored as the widened float, replacing the program's double.
    EXPECT_EQ ((double) p.engine().currentSettings().In, (double) std::nextafter (0.06f, 1.0f));
}

TEST (Parameters, NamesDefaultsAndTextsAsHostsSeeThem)
{
    // The twelve as the product names them: the one place the list is spelt
    // out in the tests; the others read the table.
    OstridAudioProcessor p;
    const char* names[] = { "In", "Out", "Rel1", "Rel2", "DS", "Mode", "Ceiling", "Attack", "StereoLink", "Level", "Analog", "Mix" };
    // Level's default is the normalised form of its starting value: (13.790837 - 5) / 15 is about
    // 0.5860558.
    const float defaults[] = { 0.1f, 0.7f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.2f, 0.0f, 0.5860558f, 0.5f, 1.0f };

    // Both counts are asserted before the loop, which indexes the name and default arrays as well
    // as the parameter list.
    ASSERT_EQ (p.getNumParameters(), 12);
    ASSERT_EQ (p.getParameters().size(), 12);

    for (int i = 0; i < ostrid::numParameters; ++i)
    {
        // Each parameter is reached in two ways, by index on the processor and through its own
        // object, and the two must agree.
        auto* param = p.getParameters()[i];
        EXPECT_EQ (p.getParameterName (i), names[i]);
        EXPECT_EQ (param->getName (100), names[i]);
        // The ID equals the visible name, so renaming a parameter would change its ID too.
        EXPECT_EQ (dynamic_cast<juce::AudioProcessorParameterWithID*> (param)->getParameterID(), names[i]);
        EXPECT_EQ (p.getParameterDefaultValue (i), defaults[i]);
        EXPECT_EQ (param->getDefaultValue(), defaults[i]);
        // The processor and the parameter object both give an empty text, and the label is empty
        // as well.
        EXPECT_TRUE (p.getParameterText (i).isEmpty());
        EXPECT_TRUE (param->getText (param->getValue(), 100).isEmpty());
        EXPECT_TRUE (param->getLabel().isEmpty());
        // A fresh instance reports its defaults.
        EXPECT_EQ (p.getParameter (i), defaults[i]) << names[i];
    }

    // numParameters is the first index past the end. Out-of-range indices, negative ones included,
    // answer with an empty name or 0.0f.
    EXPECT_TRUE (p.getParameterName (ostrid::numParameters).isEmpty());
    EXPECT_TRUE (p.getParameterName (-1).isEmpty());
    EXPECT_EQ (p.getParameter (ostrid::numParameters), 0.0f);
    EXPECT_EQ (p.getParameterDefaultValue (-5), 0.0f);
}

TEST (Parameters, UnknownIndexStoresNothingButStillPushesEverySetting)
{
    OstridAudioProcessor p;
    // The models keep their own construction values until the first update.
    EXPECT_EQ ((double) p.engine().compressorModel().level, 7.0);
    EXPECT_EQ ((double) p.engine().transformerModel().humFrequency, 0.0);

    // The saved state serves as a witness: if the unknown index altered a stored setting that the
    // state carries, the two blocks would differ.
    juce::MemoryBlock before;
    p.getStateInformation (before);
    p.setParameter (ostrid::numParameters, 0.9f);

    juce::MemoryBlock after;
    p.getStateInformation (after);
    EXPECT_EQ (before, after);
    // Settings reach the models at the top of the next block.
    EXPECT_EQ ((double) p.engine().compressorModel().level, 7.0);
    // Applying the settings replaces the models' construction values: level goes from 7.0 to the
    // stored 13.790836922, and the Analog default of 0.5, position 1, sets the hum to 50 Hz.
    testing_support::applyPendingSettings (p.engine());
    EXPECT_EQ ((double) p.engine().compressorModel().level, 13.790836922);
    EXPECT_EQ ((double) p.engine().transformerModel().humFrequency, 50.0);
}

TEST (Parameters, NonFiniteValuesFromAHostAreIgnored)
{
    OstridAudioProcessor p;
    for (int i = 0; i < ostrid::numParameters; ++i)
    {
        p.setParameter (i, std::numeric_limits<float>::quiet_NaN());
        p.setParameter (i, std::numeric_limits<float>::infinity());
        // A stored NaN could not pass here, since NaN compares equal to nothing. Both bad values
        // are sent before the check, so neither may have displaced the default.
        EXPECT_EQ (p.getParameter (i), p.getParameterDefaultValue (i)) << i;
    }
    testing_support::applyPendingSettings (p.engine());
    EXPECT_TRUE (std::isfinite ((double) p.engine().compressorModel().level));
}

TEST (Parameters, ParameterObjectsRouteThroughTheProcessor)
{
    OstridAudioProcessor p;

    // Collects the index and value of each parameter change the processor announces to its
    // listeners.
    struct Recorder : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { changes.push_back ({ index, value }); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::vector<std::pair<int, float>> changes;
    } recorder;

    p.addListener (&recorder);
    p.getParameters()[7]->setValueNotifyingHost (0.5f);
    // The recorder is declared after the processor and so is destroyed first; detaching it keeps
    // the processor from holding a dangling listener pointer.
    p.removeListener (&recorder);

    EXPECT_EQ ((double) p.engine().currentSettings().Attack, 0.5);
    testing_support::applyPendingSettings (p.engine());
    // Attack maps linearly onto 22500 to 300000 ohms, so 0.5 gives 161250.
    EXPECT_EQ ((double) p.engine().compressorModel().attackResistance, 0.5 * 277500.0 + 22500.0);
    // Exactly one notification, with no echo from the processor. The assertion also keeps the
    // reads of changes[0] from touching an empty vector.
    ASSERT_EQ (recorder.changes.size(), 1u);
    EXPECT_EQ (recorder.changes[0].first, 7);
    EXPECT_EQ (recorder.changes[0].second, 0.5f);
}

TEST (Parameters, UpdateModelsMapsEveryParameterIntoTheModels)
{
    struct Case
    {
        bool rel1, rel2;
        double ohms;
    };
    // The switches add up: Rel1 contributes 4.7 million ohms and Rel2 19 million on top of the
    // basic 1 million, so both together give 24.7 million.
    const Case releases[] = { { false, false, 1000000.0 }, { true, false, 5700000.0 }, { false, true, 20000000.0 }, { true, true, 24700000.0 } };

    for (const auto& r : releases)
    {
        OstridAudioProcessor p;
        p.setParameter (2, r.rel1 ? 1.0f : 0.0f);
        p.setParameter (3, r.rel2 ? 1.0f : 0.0f);
        testing_support::applyPendingSettings (p.engine());
        EXPECT_EQ ((double) p.engine().compressorModel().releaseResistance, r.ohms);
    }

    // One processor now takes a distinctive value for each remaining parameter, and a single
    // application must carry them all over.
    OstridAudioProcessor p;
    p.setParameter (0, 0.25f);
    p.setParameter (1, 0.75f);
    p.setParameter (4, 1.0f);
    p.setParameter (5, 0.34f);
    p.setParameter (6, 0.2f);
    p.setParameter (7, 1.0f);
    p.setParameter (8, 0.4f);
    p.setParameter (9, 1.0f);
    p.setParameter (10, 1.0f);
    p.setParameter (11, 0.6f);
    testing_support::applyPendingSettings (p.engine());

    EXPECT_EQ ((double) p.engine().compressorModel().inputGain, 0.25);
    EXPECT_EQ ((double) p.engine().compressorModel().outputGain, 0.75);
    EXPECT_TRUE (p.engine().compressorModel().deEss);
    EXPECT_TRUE (p.engine().compressorModel().limitMode);
    // Ceiling was sent as 0.2, and 0.2 * 20 is position 4; Mode at 0.34 is position 1, which
    // switches on limit mode.
    EXPECT_EQ ((int) p.engine().compressorModel().ceilingIndex, 4);
    EXPECT_EQ ((double) p.engine().compressorModel().attackResistance, 300000.0);
    // The expected value is the widened float, since 0.4f and the double 0.4 are different
    // numbers.
    EXPECT_EQ ((double) p.engine().compressorModel().stereoLink, (double) 0.4f);
    EXPECT_EQ ((double) p.engine().compressorModel().mix, (double) 0.6f);
    EXPECT_EQ ((double) p.engine().compressorModel().level, 20.0);
    EXPECT_EQ ((double) p.engine().compressorModel().inverseLevel, 1.0 / 20.0);
    EXPECT_EQ ((double) p.engine().transformerModel().transfoLevel, 20.0);
    EXPECT_EQ ((double) p.engine().transformerModel().drive, 9000.0);
    EXPECT_EQ ((double) p.engine().transformerModel().humFrequency, 60.0);

    // Ceiling 4 in limit mode: the detector string from element 2 on, in parallel with 82k.
    const double sd = 16.0 + 9.1 + 5.6 + 3.9 + 2.7 + 1.8 + 1.5 + 1.2;
    const double sp = 1.0 / (1.0 / sd + 1.0 / 82.0);
    // The string sums to 41.8, which in parallel with 82 gives about 27.69; the divider is then
    // 3.9 / 31.59, about 0.1235. Here a few units in the last place are tolerated, so the order of
    // the additions need not match the model's.
    EXPECT_DOUBLE_EQ ((double) p.engine().compressorModel().detectorNetworkGain, 3.9 / (sp + 3.9));

    // The three Analog positions give a hum of 0, 50 and 60 Hz. Position 2 was checked above; each
    // further move needs its own application before the model shows it.
    p.setParameter (10, 0.0f);
    testing_support::applyPendingSettings (p.engine());
    EXPECT_EQ ((double) p.engine().transformerModel().humFrequency, 0.0);
    p.setParameter (10, 0.5f);
    testing_support::applyPendingSettings (p.engine());
    EXPECT_EQ ((double) p.engine().transformerModel().humFrequency, 50.0);
}

TEST (Parameters, TypedTextIsTakenOnlyAsAPlainNumberWithinRange)
{
    OstridAudioProcessor p;
    // Current values differ from every accepted text below, so "unchanged" is visible.
    p.setParameter (5, 0.34f); // Mode 1: reads back 1/3
    p.setParameter (11, 0.6f);
    // Taken once, before the table runs. A rejected text must return these same values even after
    // an accepted one, so converting text must not move the parameter.
    const float mode = p.getParameter (5), mix = p.getParameter (11);

    const struct
    {
        int index;
        const char* text;
        // A negative number can serve as the marker because accepted values lie between 0 and 1.
        float expected; // < 0: the parameter's current value
    } cases[] = {
        { 5, "2:1", -1.0f }, // a ratio typed into Mode is not the full bypass
        { 5, "1", 1.0f },
        { 5, "0.67", 0.67f },
        { 11, "50", -1.0f }, // per cent is not a normalised value
        { 11, "50%", -1.0f },
        { 11, "-0.1", -1.0f },
        { 11, "1.0001", -1.0f },
        { 11, "0.25", 0.25f },
        { 11, " 0.5 ", 0.5f }, // surrounding blanks are fine
        { 11, "+0.5", 0.5f },
        { 11, "0", 0.0f },
        { 11, "", -1.0f },
        { 11, "abc", -1.0f },
        { 11, "0.5dB", -1.0f },
        { 11, "nan", -1.0f },
        { 11, "inf", -1.0f },
        { 11, "0,5", -1.0f }, // no locale's decimal comma
        { 11, "1e-1", 0.1f },
    };

    for (const auto& c : cases)
    {
        const float current = c.index == 5 ? mode : mix;
        const float expected = c.expected < 0.0f ? current : c.expected;
        EXPECT_EQ (p.getParameters()[c.index]->getValueForText (c.text), expected) << c.index << " \"" << c.text << "\"";
    }
}

// Words are matched without regard to case or blanks, as "l20:1" finds "L 20:1". Each accepted
// word makes the full trip from text to normalised value to stored setting, and back to the text
// the plate shows.
TEST (PlateWords, EachWordSetsThePositionThePlateShowsAndNothingElseIsAWord)
{
    using namespace ostrid;
    const struct
    {
        int index;
        const char* typed;
        const char* shown; // nullptr: not a word for this parameter
    } cases[] = {
        { modeParameter, "C 2:1", "C 2:1" },
        { modeParameter, "l20:1", "L 20:1" },
        { modeParameter, "off", "OFF" },
        { modeParameter, "BYPASS", "Bypass" },
        { modeParameter, "20:1", nullptr },
        { analogParameter, "off", "off" },
        { analogParameter, "50 Hz", "50 Hz" },
        { analogParameter, "60hz", "60 Hz" },
        { analogParameter, "60", "60 Hz" },
        { analogParameter, "0 Hz", nullptr },
        { analogParameter, "55", nullptr },
        { ceilingParameter, "0", "0" },
        { ceilingParameter, "16", "16" },
        { ceilingParameter, "7", nullptr },
        { ceilingParameter, "20", "20" },
        { ceilingParameter, "21", nullptr },
        { ceilingParameter, "2.5", nullptr },
        { rel1Parameter, "on", "on" },
        { dsParameter, "Off", "off" },
        { dsParameter, "yes", nullptr },
        { levelParameter, "22dBu", "22.0 dBu" },
        { levelParameter, "13.2 dBu", "13.2 dBu" },
        { levelParameter, "25.2 DBU", "25.2 dBu" },
        { levelParameter, "25.3 dBu", nullptr },
        { levelParameter, "13.1dBu", nullptr },
        { levelParameter, "22", nullptr },
        { inParameter, "0.5", nullptr },
        { mixParameter, "50 %", nullptr },
    };
    for (const auto& c : cases)
    {
        const auto value = normalisedFromPlateText (c.index, c.typed);
        // Acceptance itself is checked first; stopping here on a mismatch keeps the code below
        // from reading an empty value or a null text.
        ASSERT_EQ (value.has_value(), c.shown != nullptr) << parameterName (c.index) << "=" << c.typed;
        if (! value)
            continue;
        ParameterSet s;
        ASSERT_TRUE (storeNormalised (s, c.index, *value));
        EXPECT_EQ (plateText (s, c.index), c.shown) << parameterName (c.index) << "=" << c.typed;
    }

    // Every tenth of a dBu on the trimmer reads back as itself.
    for (int tenths = 132; tenths <= 252; ++tenths)
    {
        const auto text = juce::String (tenths / 10) + "." + juce::String (tenths % 10) + " dBu";
        const auto value = normalisedFromPlateText (levelParameter, text);
        ASSERT_TRUE (value.has_value()) << text;
        ParameterSet s;
        storeNormalised (s, levelParameter, *value);
        EXPECT_EQ (plateText (s, levelParameter), text);
    }

    // A button's word sends the button's own value; the words the plate lists are accepted.
    for (const auto& m : modeTable)
        EXPECT_EQ (normalisedFromPlateText (modeParameter, m.label), m.value) << m.label;
    for (const auto& a : analogTable)
        EXPECT_TRUE (plateWords (analogParameter).contains (a.label)) << a.label;
}
