#pragma once

// The gain-reduction meter's printed scale: the plate's art draws it, and the
// renderer's plots put their level axis against it.
namespace ostrid
{
/** The meter card's marks in dB, the last one at the needle's rest; the
    first is the top of the printed scale. */
constexpr int meterScaleDb[] = { 20, 10, 6, 4, 2, 0 };
} // namespace ostrid
