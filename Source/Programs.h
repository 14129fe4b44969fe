#pragma once

#include <array>

#include "ParameterSet.h"

namespace ostrid
{
constexpr int numPrograms = 7;

/** A factory program's name; empty outside 0..6. */
const char* programName (int index) noexcept;

/** The factory program at an index 0..6, every one with mono = true. */
ParameterSet factoryProgram (int index) noexcept;
} // namespace ostrid
