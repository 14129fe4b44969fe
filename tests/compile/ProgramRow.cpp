// Compiled by the tests, not into anything: a factory program row must give
// every parameter a value. SHORT_ROW drops the last column, which must not compile.
#include "ParameterTable.h"

// clang-format off
#ifdef SHORT_ROW
constexpr ostrid::ParameterValues row { 0.1, 0.7, 0, 0, 0, 0, 10, 0.2, 0.0, 13.790836922, 1 };
#else
constexpr ostrid::ParameterValues row { 0.1, 0.7, 0, 0, 0, 0, 10, 0.2, 0.0, 13.790836922, 1, 1.0 };
#endif
// clang-format on

static_assert (row.at[0] == 0.1, "the row holds its values in order");
