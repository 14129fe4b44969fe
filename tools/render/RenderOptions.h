#pragma once

#include "dsp/LaneForms.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <variant>
#include <utility>
#include <vector>

namespace render
{
/** Exit codes: bad usage, and failures while running. */
enum ExitCode
{
    exitOk = 0,
    exitRuntime = 1,
    exitUsage = 2
};

/** What the command line asked for. */
struct Options
{
    juce::String inputPath, outputPath;
    juce::String plotPath;         // --plot: a picture of the render beside it
    juce::String measurePath;      // --measure: the measurement report instead of a render
    double measureRate = 48000.0;  // --rate, for --measure
    juce::StringArray batchInputs; // with --out-dir: every file to render
    juce::String outDir;           // --out-dir
    bool plotEach = false;         // --plots: with --out-dir, a plot beside each output
    juce::String batchFormat;      // --format wav|aiff|flac, or empty: the input's own
    int jobs = 0;                  // -j; 0: one per core
    juce::String bits;             // "16", "24", "32f" or empty for the default
    std::optional<int> program;
    std::vector<std::pair<int, float>> sets; // parameter index, normalised value, in order
    int blockSize = 512;
    int oversample = 1;                  // --oversample: the circuit at 2, 4 or 8 times the file's rate
    std::optional<lanes::Form> laneForm; // --lane-form: a CPU form other than the fastest (for checks)
    bool allowTruncated = false;         // --allow-truncated: render a cut-off file's part that is there
    bool listParameters = false, listPrograms = false, report = false, quiet = false, help = false, version = false;
};

/** A command line that could not be understood, with its one-line message. */
struct UsageError
{
    juce::String message;
};

/** Parses the arguments (without the program name). Returns the options or
    the reason they are not usable. */
std::variant<Options, UsageError> parseArguments (const juce::StringArray& args);

/** Program index for a name (any letter case) or a decimal index 0..6. */
std::optional<int> findProgram (const juce::String& nameOrIndex);

/** The normalised value for --set: a host's 0..1, or the setting in the plate's words. */
std::variant<float, UsageError> setValue (int index, const juce::String& text);

/** Parameter index for a name, any letter case. */
std::optional<int> findParameter (const juce::String& name);

juce::String usageText();

/** "ostrid-render VERSION" and the options this build was made with. */
juce::String versionText();
} // namespace render
