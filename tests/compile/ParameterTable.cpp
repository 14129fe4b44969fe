// Compiled by the tests, not into anything: a table of parameters must give
// every index its row. SHORT_TABLE leaves the last index without one, which
// must not compile (an array would quietly fill it with nulls).
#include "ParameterTable.h"

namespace
{
using namespace ostrid;

enum Index : int
{
    first,
    second,
    third,
    count
};

// clang-format off
constexpr std::array<ParameterInfo, count> table { {
    parameterRows::knob   ("First",  0.5, &ParameterSet::In),
    parameterRows::toggle ("Second",      &ParameterSet::Rel1),
#ifndef SHORT_TABLE
    parameterRows::knob   ("Third",  0.5, &ParameterSet::Out),
#endif
} };
// clang-format on
static_assert (everyIndexHasItsRow (table), "every parameter index has its row in the table");
} // namespace
