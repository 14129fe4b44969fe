#pragma once

#include "TarnCircuit.h"

namespace tarn
{
/** The shared meter drive following one channel's detector magnitude; the
    channels take their turns in order. */
inline double nextMeterDrive (double drive, double coefficient, double magnitude) noexcept
{
    return (1.0 - coefficient) * drive + magnitude * coefficient;
}

/** A channel's needle following the drive, for one channel (double) or a
    pair of lanes, whose operators act lane by lane with the same rounding. */
template <typename Value>
inline Value nextMeterValue (Value drive, Value value, Value coefficient) noexcept
{
    const Value square (meterSquare), linear (meterLinear), cube (meterCube), scale (meterScale), one (1.0);
    return (drive * square * drive + drive * linear + drive * cube * drive * drive) * scale * coefficient + (one - coefficient) * value;
}
} // namespace tarn
