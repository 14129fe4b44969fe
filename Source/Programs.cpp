#include "Programs.h"

#include "Parameters.h"

namespace ostrid
{
namespace
{
struct ProgramRow
{
    const char* name;
    // Internal values in parameter order (switches 0/1): a new parameter is a new column.
    ParameterValues values;
};

// clang-format off
constexpr ProgramRow rows[numPrograms] = {
    //                 In    Out  Rel1 Rel2 DS Mode Ceil Attack Link Level         Analog Mix
    { "Default",      defaultValues },
    { "Vocal",        { 0.06, 0.7, 1,   1,   0, 0,    8,  0.2,   0.0, 8.70142984,   1,     1.0 } },
    { "De-Ess",       { 0.08, 0.7, 0,   0,   0, 1,   10,  0.2,   0.0, 8.70142984,   1,     1.0 } },
    { "Drums fast",   { 0.04, 0.7, 0,   0,   0, 0,   12,  0.2,   0.0, 8.70142984,   1,     1.0 } },
    { "Drums smooth", { 0.04, 0.7, 1,   1,   0, 0,   16,  1.0,   0.0, 8.70142984,   1,     1.0 } },
    { "Bus",          { 0.07, 0.7, 0,   0,   0, 0,    8,  0.5,   0.4, 8.70142984,   1,     1.0 } },
    { "Bass",         { 0.06, 0.7, 1,   0,   0, 0,   16,  0.2,   0.0, 8.70142984,   1,     1.0 } },
};
// clang-format on

const ProgramRow& rowAt (int index) noexcept
{
    return rows[index < 0 ? 0 : (index >= numPrograms ? numPrograms - 1 : index)];
}
} // namespace

const char* programName (int index) noexcept
{
    return juce::isPositiveAndBelow (index, numPrograms) ? rows[index].name : "";
}

ParameterSet factoryProgram (int index) noexcept
{
    const auto& row = rowAt (index);
    ParameterSet p;
    for (int i = 0; i < numParameters; ++i)
        setInternalValue (p, i, row.values.at[(size_t) i]);
    p.mono = true;
    return p;
}
} // namespace ostrid
