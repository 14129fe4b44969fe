#pragma once

#include "dsp/KEMTarnCompression.h"

#include <cmath>

namespace testing_support
{
/** The detector search in its plainest form: one bisection
    step at a time, deciding with an if. The model's faster searches must give
    exactly its result. */
inline double plainDetectorSearch (const KEMTarnCompression& c, double w, double loopGain, double cst, double dst)
{
    const double mag = std::abs (w);
    double lo = mag * 1.7671232876712328, hi = mag * 63.22222222222222, y = 0.0;
    int iterations = 0;
    do
    {
        const double mid = (hi + lo) * 0.5;
        y = mid * loopGain;
        if (y > 15.0)
            y = 15.0;
        const double vt = cst - dst * y;
        const double product = vt * c.tableIndexScale;
        const int idx = product >= 32767.0 ? 32767 : (product > 0.0 ? (int) product : 0);
        if ((double) c.jfetGainTable[idx] * mag < mid)
            hi = mid;
        else
            lo = mid;
        ++iterations;
    } while (iterations < 20 && hi - lo > 5e-6);
    return y;
}
} // namespace testing_support
