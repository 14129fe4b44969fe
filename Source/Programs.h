#pragma once

#include <array>

#include "ParameterSet.h"

namespace ostrid
{
constexpr int numPrograms = 7;

/** The factory programs' names, in program order. */
extern const std::array<const char*, numPrograms> programNameTable;

/** The factory program at an index 0..6, every one with mono = true. */
ParameterSet factoryProgram (int index) noexcept;
} // namespace ostrid
