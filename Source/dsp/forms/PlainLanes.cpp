// The models in plain registers: for any CPU, and the reference the vector forms are tested against.
#include "../LaneModels.h"

namespace lanes
{
extern const ModelKernels plainKernels;
const ModelKernels plainKernels = kernelsOver<PlainFamily>();
} // namespace lanes
