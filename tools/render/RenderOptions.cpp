/*
 * Turns the render tool's command line into one Options value or the first usage error, without
 * opening a file or touching audio. parseArguments walks the arguments once from left to right and
 * offers each one to takeSwitch, then to three functions that handle options with values; an
 * argument nobody takes becomes a file name unless it looks like an option. Those functions share
 * the Options being filled and a callback that moves the walk past an option's value. Program
 * names, parameter names and values are resolved during the walk, so a mistake in them is reported
 * before checkCombination, which comes last because it must know everything that was given.
 */
#include "RenderOptions.h"

#include "Parameters.h"
#include "PlateWords.h"
#include "Programs.h"
#include "StateBlock.h"
#include "OstridVersion.h"

#include <cmath>
#include <functional>
#include <variant>

namespace render
{

// Text made only of digits is treated as an index and never falls through to the names, so "7"
// with seven programs is refused rather than looked up. Anything else is compared with the program
// names, ignoring case and outer spaces.
std::optional<int> findProgram (const juce::String& nameOrIndex)
{
    const auto text = nameOrIndex.trim();
    // The empty test matters: containsOnly is true for an empty string, whose integer value is 0,
    // so without it a blank name would select program 0.
    if (text.isNotEmpty() && text.containsOnly ("0123456789"))
    {
        const int index = text.getIntValue();
        // The length is limited because getIntValue cannot be relied on for digits beyond the
        // range of an int. As a side effect "05" means 5, while "005" is refused.
        if (text.length() <= 2 && juce::isPositiveAndBelow (index, ostrid::numPrograms))
            return index;
        return std::nullopt;
    }

    for (int i = 0; i < ostrid::numPrograms; ++i)
        if (text.equalsIgnoreCase (ostrid::programName (i)))
            return i;
    return std::nullopt;
}

// Unlike findProgram this takes no index, only a name in any case. The result is the index that
// setValue expects and that o.sets stores.
std::optional<int> findParameter (const juce::String& name)
{
    for (int i = 0; i < ostrid::numParameters; ++i)
        if (name.trim().equalsIgnoreCase (ostrid::parameterName (i)))
            return i;
    return std::nullopt;
}

// Tries two readings in a fixed order: a number within 0..1, then the plate's words. "Ceiling=16"
// parses as a number but lies outside 0..1, so it goes on to the plate reading, whereas
// "Ceiling=1" stops at the first. The index must be a valid one, as from findParameter.
std::variant<float, UsageError> setValue (int index, const juce::String& text)
{
    // A host's value first, so that scripts written for it keep their meaning
    // (Ceiling=1 is the top of the scale; its position 1 is 0.05).
    const auto number = ostrid::parseFiniteNumber (text);
    if (number && *number >= 0.0 && *number <= 1.0)
        return (float) *number;
    if (const auto v = ostrid::normalisedFromPlateText (index, text))
        return *v;

    const juce::String name = ostrid::parameterName (index);
    // The message offers the plate's words only for a parameter that has some; otherwise the range
    // 0..1 is the whole hint.
    const auto words = ostrid::plateWords (index);
    if (words.isEmpty())
        return UsageError { "value of " + name + " must be a number within 0..1, not '" + text + "'" };
    return UsageError { "value of " + name + " must be a number within 0..1 or " + words + ", not '" + text + "'" };
}

// The text is fixed and not built from the checks below, so a change to an option's name, limits
// or accepted words has to be made here as well.
juce::String usageText()
{
    return "usage: ostrid-render IN OUT [--program NAME|INDEX] [--set NAME=VALUE]... [--bits 16|24|32f]\n"
           "                     [--block N] [--oversample 1|2|4|8] [--lane-form FORM] [--report] [--plot FILE.png] [--quiet]\n"
           "                     [--allow-truncated]\n"
           "       ostrid-render IN... --out-dir DIR [-j N] [--format wav|aiff|flac] [--plots] [options as above]\n"
           "       ostrid-render --measure FILE.png [--program NAME|INDEX] [--set NAME=VALUE]... [--rate HZ] [--oversample N]\n"
           "       ostrid-render --list-parameters [--program NAME|INDEX] [--set NAME=VALUE]...\n"
           "       ostrid-render --list-programs | --version | --help\n"
           "\n"
           "Runs OSTRID over an audio file (WAV, AIFF or FLAC; mono or stereo) and writes the result in the\n"
           "format of OUT's extension, at the same sample rate and channel count.\n"
           "  --program   factory program by name (any case) or index 0..6, applied first\n"
           "  --set       parameter by name, with the normalised value 0..1 a host would send or the\n"
           "              setting in the plate's words (Mode=\"L 20:1\", Analog=off, Analog=60, Ceiling=16,\n"
           "              Level=22dBu, Rel1=on; see --list-parameters); repeatable, applied after\n"
           "              --program in the order given. A number within 0..1 is always a host's value\n"
           "  --bits      16, 24 (default for integer formats) or 32f (32-bit float, WAV only)\n"
           "  --block     samples per processing block (default 512)\n"
           "  --oversample run the circuit at 2, 4 or 8 times the file's rate (1, the default: off);\n"
           "              the output stays aligned with the input and as long as it\n"
           "  --lane-form the CPU form of the models' code: plain, SSE2, AVX2 or NEON, where this build\n"
           "              and CPU have it (default: the fastest); every form gives the same output\n"
           "  --report    print input and output peak and RMS (dBFS), the largest gain reduction the\n"
           "              compressor applied and the meter's largest reading (dB)\n"
           "  --plot      also draw the render: input and output levels and the applied gain over time\n"
           "  --out-dir   render every IN into DIR, named after the input; a failed file is reported and\n"
           "              the others go on (exit status 1 if any failed); --report reports each file\n"
           "  --plots     with --out-dir: draw each render beside its output, as OUTPUT.png\n"
           "  -j          files rendered at once with --out-dir (default: one per core)\n"
           "  --format    output format with --out-dir (default: the input's own)\n"
           "  --measure   measure the unit on generated signals and draw a one-page report (static curve,\n"
           "              attack and release, frequency response, harmonics, a tone sweep's inharmonic\n"
           "              components), the numbers in FILE.json\n"
           "  --rate      sample rate of the measurement (default 48000)\n"
           "  --allow-truncated  render a file that ends before its header says (an error otherwise)\n"
           "  --quiet     no progress bar\n"
           "  --version   print the version and the options this build was made with\n";
}

juce::String versionText()
{
    // Starting from a juce::String makes each following + join text, and the brackets around the
    // choice of "on" or "off" are needed because ?: binds more loosely than +.
    return juce::String ("ostrid-render ") + ostrid::versionString + "\n"
        + ostrid::productName + " by " + ostrid::makerName + "; built with update check " + (ostrid::updateCheckBuilt ? "on" : "off") + "\n";
}

namespace
{
using NextValue = std::function<std::optional<juce::String>()>;

/** What became of an option: not one of this kind, taken, or a usage error. */
using Taken = std::variant<bool, UsageError>;

/** The switches that take no value. */
bool takeSwitch (Options& o, const juce::String& arg)
{
    // Picks the member to set, or null when the argument is no switch. Giving a switch twice has
    // the same effect as giving it once.
    bool* const flag = arg == "--help" || arg == "-h" ? &o.help
        : arg == "--version"                          ? &o.version
        : arg == "--list-parameters"                  ? &o.listParameters
        : arg == "--list-programs"                    ? &o.listPrograms
        : arg == "--report"                           ? &o.report
        : arg == "--plots"                            ? &o.plotEach
        : arg == "--quiet" || arg == "-q"             ? &o.quiet
        : arg == "--allow-truncated"                  ? &o.allowTruncated
                                                      : nullptr;
    if (flag != nullptr)
        *flag = true;
    return flag != nullptr;
}

/** A whole number within limits, or nothing. */
std::optional<int> wholeNumber (const std::optional<juce::String>& text, double low, double high)
{
    // A missing value and text that is no number both end up as an empty optional, so callers that
    // want separate messages test for the missing value first.
    const auto n = text ? ostrid::parseFiniteNumber (*text) : std::nullopt;
    // Both limits are inclusive. The range is checked before the cast, which keeps the conversion
    // to int defined as long as the limits themselves fit an int; 2.5 fails because its floor is
    // 2.
    if (! n || *n != std::floor (*n) || *n < low || *n > high)
        return std::nullopt;
    return (int) *n;
}

/** The options about files and pictures. */
Taken takeFileOption (Options& o, const juce::String& arg, const NextValue& nextValue)
{
    if (arg == "--plot" || arg == "--measure" || arg == "--out-dir")
    {
        const auto v = nextValue();
        // Refusing empty text here lets checkCombination read an empty path as "option not given".
        if (! v || v->isEmpty())
            return UsageError { arg + (arg == "--out-dir" ? " needs a folder" : " needs a .png file name") };
        if (arg != "--out-dir" && ! v->endsWithIgnoreCase (".png"))
            return UsageError { arg + " writes a PNG picture: give a name ending in .png, not '" + *v + "'" };
        (arg == "--plot" ? o.plotPath : arg == "--measure" ? o.measurePath
                                                           : o.outDir) = *v;
        return true;
    }
    if (arg == "--format")
    {
        const auto v = nextValue();
        if (! v || ! juce::StringArray { "wav", "aiff", "flac" }.contains (v->toLowerCase()))
            return UsageError { "--format must be wav, aiff or flac" };
        // Stored in lower case, so "WAV" and "wav" give the same batchFormat.
        o.batchFormat = v->toLowerCase();
        return true;
    }
    if (arg == "-j" || arg == "--jobs")
    {
        // The lower limit of 1 keeps 0 free to mean that no job count was given, which
        // checkCombination relies on.
        const auto n = wholeNumber (nextValue(), 1.0, 256.0);
        if (! n)
            return UsageError { "-j must be a whole number of files from 1 to 256" };
        o.jobs = *n;
        return true;
    }
    return false;
}

/** The options about the audio: rate, bits and blocks. */
Taken takeAudioOption (Options& o, const juce::String& arg, const NextValue& nextValue)
{
    if (arg == "--rate")
    {
        const auto v = nextValue();
        const auto n = v ? ostrid::parseFiniteNumber (*v) : std::nullopt;
        if (! n || *n < 8000.0 || *n > 384000.0)
            return UsageError { "--rate must be a sample rate from 8000 to 384000 Hz" };
        o.measureRate = *n;
        return true;
    }
    if (arg == "--bits")
    {
        const auto v = nextValue();
        if (! v)
            return UsageError { "--bits needs a value: 16, 24 or 32f" };
        // The comparison is exact, so "32F" is refused.
        if (*v != "16" && *v != "24" && *v != "32f")
            return UsageError { "--bits must be 16, 24 or 32f, not '" + *v + "'" };
        o.bits = *v;
        return true;
    }
    if (arg == "--block")
    {
        const auto v = nextValue();
        if (! v)
            return UsageError { "--block needs a number of samples" };
        const auto n = wholeNumber (v, 1.0, 65536.0);
        if (! n)
            return UsageError { "--block must be a whole number of samples from 1 to 65536, not '" + *v + "'" };
        o.blockSize = *n;
        return true;
    }
    if (arg == "--oversample")
    {
        const auto v = nextValue();
        const auto n = wholeNumber (v, 1.0, 8.0);
        // A power of two shares no bit with the number below it: 8 & 7 is 0, but 6 & 5 is 4, so 6
        // is refused. Zero would pass this test too and is kept out by the lower limit of 1.
        if (! n || (*n & (*n - 1)) != 0)
            return UsageError { "--oversample must be 1, 2, 4 or 8" + (v ? ", not '" + *v + "'" : juce::String()) };
        o.oversample = *n;
        return true;
    }
    if (arg == "--lane-form")
    {
        const auto v = nextValue();
        // A missing value matches no form and so gets the general message after the loop. A form
        // that is known but cannot run here gets its own message instead of being replaced by
        // another.
        for (const auto form : lanes::allForms)
            if (v && v->equalsIgnoreCase (lanes::nameOf (form)))
            {
                if (! lanes::runs (form))
                    return UsageError { "--lane-form " + *v + ": not in this build, or not on this CPU" };
                o.laneForm = form;
                return true;
            }
        return UsageError { "--lane-form must be plain, SSE2, AVX2 or NEON" };
    }
    return false;
}

/** --program and --set, applied in the order given. */
Taken takeSettingOption (Options& o, const juce::String& arg, const NextValue& nextValue)
{
    if (arg == "--program")
    {
        const auto v = nextValue();
        if (! v)
            return UsageError { "--program needs a name or an index" };
        const auto p = findProgram (*v);
        if (! p)
            return UsageError { "unknown program '" + *v + "' (see --list-programs)" };
        // Kept apart from the --set values, so --program can come first in effect wherever it
        // stands on the command line. A second --program replaces the first.
        o.program = *p;
        return true;
    }
    if (arg == "--set")
    {
        const auto v = nextValue();
        if (! v || ! v->contains ("="))
            return UsageError { "--set needs NAME=VALUE" };
        // Splits at the first "=", so a value may itself contain one. Mode="L 20:1" gives the name
        // Mode and the value L 20:1.
        const auto name = v->upToFirstOccurrenceOf ("=", false, false);
        const auto valueText = v->fromFirstOccurrenceOf ("=", false, false);
        const auto index = findParameter (name);
        if (! index)
            return UsageError { "unknown parameter '" + name + "' (see --list-parameters)" };
        const auto value = setValue (*index, valueText);
        if (const auto* problem = std::get_if<UsageError> (&value))
            return *problem;
        // Appended and not merged by parameter: repeated settings of one parameter stay in the
        // list in the order given.
        o.sets.emplace_back (*index, std::get<float> (value));
        return true;
    }
    return false;
}

/** Which options go together, and the files each way of running needs. */
std::variant<Options, UsageError> checkCombination (Options o, const juce::StringArray& positional)
{
    // Tested before the ways of running, so these switches win over --measure and --out-dir, and
    // the rules further down are not applied to them.
    if (o.help || o.version || o.listParameters || o.listPrograms)
    {
        if (! positional.isEmpty())
            return UsageError { "--list-parameters, --list-programs, --version and --help take no files" };
        return o;
    }

    if (o.measurePath.isNotEmpty())
    {
        if (! positional.isEmpty() || o.outDir.isNotEmpty() || o.plotPath.isNotEmpty() || o.plotEach)
            return UsageError { "--measure generates its own signals: it takes no files, --out-dir, --plot or --plots" };
        return o;
    }

    if (o.outDir.isNotEmpty())
    {
        if (positional.isEmpty())
            return UsageError { "--out-dir needs at least one input file" };
        if (o.plotPath.isNotEmpty())
            return UsageError { "--plot FILE.png draws one render; with --out-dir, --plots draws one beside each output" };
        o.batchInputs = positional;
        return o;
    }
    // Reached only without --out-dir, so options that make sense only for a batch are refused here
    // instead of being silently ignored.
    if (o.jobs > 0 || o.batchFormat.isNotEmpty() || o.plotEach)
        return UsageError { "-j, --format and --plots go with --out-dir (one render draws with --plot FILE.png)" };

    // The third name can be quoted safely because that branch is taken only with three or more
    // files.
    if (positional.size() != 2)
        return UsageError { positional.size() < 2 ? "expected an input and an output file" : "too many arguments: '" + positional[2] + "'" };

    o.inputPath = positional[0];
    o.outputPath = positional[1];
    return o;
}
} // namespace

// Stops at the first error, so one problem is reported per run. With "in.wav out.wav --block 256"
// the two names are collected, takeAudioOption fetches "256" through nextValue, and the walk ends
// there.
std::variant<Options, UsageError> parseArguments (const juce::StringArray& args)
{
    Options o;
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // The value after an option, if there is one.
        const NextValue nextValue = [&]() -> std::optional<juce::String> {
            if (i + 1 >= args.size())
                return std::nullopt;
            // Advances the loop's own counter, so the value is not read again as an argument. An
            // option function must therefore call nextValue only after it has recognised its
            // option, and once. The value is taken as it stands, even if it begins with "-".
            return args[++i];
        };

        if (takeSwitch (o, arg))
            continue;
        bool taken = false;
        // The three functions know different option names, so their order does not affect the
        // result. They must keep the same signature to stand in one list.
        for (const auto take : { &takeFileOption, &takeAudioOption, &takeSettingOption })
        {
            const auto result = take (o, arg, nextValue);
            if (const auto* problem = std::get_if<UsageError> (&result))
                return *problem;
            if ((taken = std::get<bool> (result)))
                break;
        }
        if (taken)
            continue;
        // A lone "-" is kept as a file name. A file whose name starts with "-" has to be given
        // with a path in front, such as ./-take.wav.
        if (arg.startsWith ("-") && arg.length() > 1)
            return UsageError { "unknown option '" + arg + "'" };
        positional.add (arg);
    }

    return checkCombination (std::move (o), positional);
}
} // namespace render
