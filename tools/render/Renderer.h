#pragma once

#include "RenderOptions.h"

#include <iosfwd>

namespace render
{
/** Prints the parameter table: index, name, default and current value. */
void listParameters (std::ostream& out);

/** Prints the program table: index and name. */
void listPrograms (std::ostream& out);

/** Renders IN to OUT as the options say. Messages go to err, the report to
    out. Returns the process exit code. OUT appears only when the whole file
    was rendered; a failure leaves an existing OUT as it was. */
int render (const Options& options, std::ostream& out, std::ostream& err);
} // namespace render
