// The models in x86-64's baseline vector registers.
#include "../LaneModels.h"

namespace lanes
{
extern const ModelKernels sse2Kernels;
const ModelKernels sse2Kernels = kernelsOver<SimdFamily<xsimd::sse2>>();
} // namespace lanes
