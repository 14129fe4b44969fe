// The models in arm64's vector registers.
#include "../LaneModels.h"

namespace lanes
{
extern const ModelKernels neonKernels;
const ModelKernels neonKernels = kernelsOver<SimdFamily<xsimd::neon64>>();
} // namespace lanes
