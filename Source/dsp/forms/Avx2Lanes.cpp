// The models with AVX2 encodings (this file alone is compiled for AVX2): the
// same two-lane operations in fewer instructions, and table scans eight
// floats at a time. Chosen at run time, only on processors that have AVX2.
#include "../LaneModels.h"

namespace lanes
{
extern const ModelKernels avx2Kernels;
const ModelKernels avx2Kernels = kernelsOver<SimdFamily<xsimd::sse4_2, xsimd::avx2>>();
} // namespace lanes
