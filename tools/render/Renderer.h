#pragma once

#include "RenderOptions.h"

#include <iosfwd>

namespace ostrid
{
class Engine;
}

namespace render
{
/** Prints the parameter table: index, name, default and the value after
    --program and --set (normalised, as hosts see it). */
void listParameters (const Options& options, std::ostream& out);

/** Prints the program table: index and name. */
void listPrograms (std::ostream& out);

/** Ctrl-C and SIGTERM end a render cleanly: no partial file is left, and the
    exit status is the conventional 128 + signal. */
void installStopHandlers();

/** Applies --program, then each --set in order, as a host would. */
void applySettings (ostrid::Engine& engine, const Options& options);

/** One line naming the program and every parameter's value, for titles. */
juce::String settingsText (const ostrid::Engine& engine, const Options& options);

/** Renders IN to OUT as the options say (or every input into --out-dir). Messages go to err, the report to
    out. Returns the process exit code. OUT appears only when the whole file
    was rendered; a failure leaves an existing OUT as it was. */
int render (const Options& options, std::ostream& out, std::ostream& err);
} // namespace render
