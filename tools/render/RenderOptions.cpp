#include "RenderOptions.h"

#include "Parameters.h"
#include "Programs.h"
#include "StateBlock.h"
#include "OstridVersion.h"

#include <cmath>
#include <variant>

namespace render
{

std::optional<int> findProgram (const juce::String& nameOrIndex)
{
    const auto text = nameOrIndex.trim();
    if (text.isNotEmpty() && text.containsOnly ("0123456789"))
    {
        const int index = text.getIntValue();
        if (text.length() <= 2 && juce::isPositiveAndBelow (index, ostrid::numPrograms))
            return index;
        return std::nullopt;
    }

    for (int i = 0; i < ostrid::numPrograms; ++i)
        if (text.equalsIgnoreCase (ostrid::programName (i)))
            return i;
    return std::nullopt;
}

std::optional<int> findParameter (const juce::String& name)
{
    for (int i = 0; i < ostrid::numParameters; ++i)
        if (name.trim().equalsIgnoreCase (ostrid::parameterName (i)))
            return i;
    return std::nullopt;
}

juce::String usageText()
{
    return "usage: ostrid-render IN OUT [--program NAME|INDEX] [--set NAME=VALUE]... [--bits 16|24|32f]\n"
           "                     [--block N] [--report] [--plot FILE.png] [--quiet]\n"
           "       ostrid-render IN... --out-dir DIR [-j N] [--format wav|aiff|flac] [options as above]\n"
           "       ostrid-render --measure FILE.png [--program NAME|INDEX] [--set NAME=VALUE]... [--rate HZ]\n"
           "       ostrid-render --list-parameters [--program NAME|INDEX] [--set NAME=VALUE]...\n"
           "       ostrid-render --list-programs | --version | --help\n"
           "\n"
           "Runs OSTRID over an audio file (WAV, AIFF or FLAC; mono or stereo) and writes the result in the\n"
           "format of OUT's extension, at the same sample rate and channel count.\n"
           "  --program   factory program by name (any case) or index 0..6, applied first\n"
           "  --set       parameter by name with the normalised value 0..1 a host would send; repeatable,\n"
           "              applied after --program in the order given\n"
           "  --bits      16, 24 (default for integer formats) or 32f (32-bit float, WAV only)\n"
           "  --block     samples per processing block (default 512)\n"
           "  --report    print input and output peak and RMS (dBFS), the largest gain reduction the\n"
           "              compressor applied and the meter's largest reading (dB)\n"
           "  --plot      also draw the render: input and output levels and the applied gain over time\n"
           "  --out-dir   render every IN into DIR, named after the input; a failed file is reported and\n"
           "              the others go on (exit status 1 if any failed)\n"
           "  -j          files rendered at once with --out-dir (default: one per core)\n"
           "  --format    output format with --out-dir (default: the input's own)\n"
           "  --measure   measure the unit on generated signals and draw a one-page report (static curve,\n"
           "              attack and release, frequency response, harmonics), the numbers in FILE.json\n"
           "  --rate      sample rate of the measurement (default 48000)\n"
           "  --quiet     no progress bar\n"
           "  --version   print the version and the options this build was made with\n";
}

juce::String versionText()
{
    return juce::String ("ostrid-render ") + ostrid::versionString + "\n"
        + ostrid::productName + " by " + ostrid::makerName + "; built with update check " + (ostrid::updateCheckBuilt ? "on" : "off") + "\n";
}

std::variant<Options, UsageError> parseArguments (const juce::StringArray& args)
{
    Options o;
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // The value after an option, if there is one.
        const auto nextValue = [&]() -> std::optional<juce::String> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };

        if (arg == "--help" || arg == "-h")
            o.help = true;
        else if (arg == "--version")
            o.version = true;
        else if (arg == "--list-parameters")
            o.listParameters = true;
        else if (arg == "--list-programs")
            o.listPrograms = true;
        else if (arg == "--report")
            o.report = true;
        else if (arg == "--quiet" || arg == "-q")
            o.quiet = true;
        else if (arg == "--plot" || arg == "--measure" || arg == "--out-dir")
        {
            const auto v = nextValue();
            if (! v || v->isEmpty())
                return UsageError { arg + (arg == "--out-dir" ? " needs a folder" : " needs a .png file name") };
            if (arg != "--out-dir" && ! v->endsWithIgnoreCase (".png"))
                return UsageError { arg + " writes a PNG picture: give a name ending in .png, not '" + *v + "'" };
            (arg == "--plot" ? o.plotPath : arg == "--measure" ? o.measurePath
                                                               : o.outDir) = *v;
        }
        else if (arg == "--format")
        {
            const auto v = nextValue();
            if (! v || ! juce::StringArray { "wav", "aiff", "flac" }.contains (v->toLowerCase()))
                return UsageError { "--format must be wav, aiff or flac" };
            o.batchFormat = v->toLowerCase();
        }
        else if (arg == "-j" || arg == "--jobs")
        {
            const auto v = nextValue();
            const auto n = v ? ostrid::parseFiniteNumber (*v) : std::nullopt;
            if (! n || *n != std::floor (*n) || *n < 1.0 || *n > 256.0)
                return UsageError { "-j must be a whole number of files from 1 to 256" };
            o.jobs = (int) *n;
        }
        else if (arg == "--rate")
        {
            const auto v = nextValue();
            const auto n = v ? ostrid::parseFiniteNumber (*v) : std::nullopt;
            if (! n || *n < 8000.0 || *n > 384000.0)
                return UsageError { "--rate must be a sample rate from 8000 to 384000 Hz" };
            o.measureRate = *n;
        }
        else if (arg == "--bits")
        {
            const auto v = nextValue();
            if (! v)
                return UsageError { "--bits needs a value: 16, 24 or 32f" };
            if (*v != "16" && *v != "24" && *v != "32f")
                return UsageError { "--bits must be 16, 24 or 32f, not '" + *v + "'" };
            o.bits = *v;
        }
        else if (arg == "--block")
        {
            const auto v = nextValue();
            if (! v)
                return UsageError { "--block needs a number of samples" };
            const auto n = ostrid::parseFiniteNumber (*v);
            if (! n || *n != std::floor (*n) || *n < 1.0 || *n > 65536.0)
                return UsageError { "--block must be a whole number of samples from 1 to 65536, not '" + *v + "'" };
            o.blockSize = (int) *n;
        }
        else if (arg == "--program")
        {
            const auto v = nextValue();
            if (! v)
                return UsageError { "--program needs a name or an index" };
            const auto p = findProgram (*v);
            if (! p)
                return UsageError { "unknown program '" + *v + "' (see --list-programs)" };
            o.program = *p;
        }
        else if (arg == "--set")
        {
            const auto v = nextValue();
            if (! v || ! v->contains ("="))
                return UsageError { "--set needs NAME=VALUE" };
            const auto name = v->upToFirstOccurrenceOf ("=", false, false);
            const auto valueText = v->fromFirstOccurrenceOf ("=", false, false);
            const auto index = findParameter (name);
            if (! index)
                return UsageError { "unknown parameter '" + name + "' (see --list-parameters)" };
            const auto value = ostrid::parseFiniteNumber (valueText);
            if (! value)
                return UsageError { "value of " + name + " is not a number: '" + valueText + "'" };
            if (*value < 0.0 || *value > 1.0)
                return UsageError { "value of " + name + " must lie within 0..1, not " + valueText };
            o.sets.emplace_back (*index, (float) *value);
        }
        else if (arg.startsWith ("-") && arg.length() > 1)
            return UsageError { "unknown option '" + arg + "'" };
        else
            positional.add (arg);
    }

    if (o.help || o.version || o.listParameters || o.listPrograms)
    {
        if (! positional.isEmpty())
            return UsageError { "--list-parameters, --list-programs, --version and --help take no files" };
        return o;
    }

    if (o.measurePath.isNotEmpty())
    {
        if (! positional.isEmpty() || o.outDir.isNotEmpty() || o.plotPath.isNotEmpty())
            return UsageError { "--measure generates its own signals: it takes no files, --out-dir or --plot" };
        return o;
    }

    if (o.outDir.isNotEmpty())
    {
        if (positional.isEmpty())
            return UsageError { "--out-dir needs at least one input file" };
        if (o.plotPath.isNotEmpty())
            return UsageError { "--plot draws one render; it cannot be used with --out-dir" };
        o.batchInputs = positional;
        return o;
    }
    if (o.jobs > 0 || o.batchFormat.isNotEmpty())
        return UsageError { "-j and --format go with --out-dir" };

    if (positional.size() != 2)
        return UsageError { positional.size() < 2 ? "expected an input and an output file" : "too many arguments: '" + positional[2] + "'" };

    o.inputPath = positional[0];
    o.outputPath = positional[1];
    return o;
}
} // namespace render
