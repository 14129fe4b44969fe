#pragma once

#include "dsp/Relaxed.h"

/** The twelve parameters in the processor's internal units, plus the layout
    flag. A value record: programs are kept as copies, the editor copies the
    live record whole. Each field may be written by one thread while the
    audio thread reads it. */
struct ParameterSet
{
    Relaxed<double> In { 0.1 };
    Relaxed<double> Out { 0.7 };
    Relaxed<bool> Rel1 { false };
    Relaxed<bool> Rel2 { false };
    Relaxed<bool> DS { false };
    Relaxed<int> Mode { 0 };
    Relaxed<int> Ceiling { 10 };
    Relaxed<double> Attack { 0.2 };
    Relaxed<double> StereoLink { 0.0 };
    Relaxed<double> Level { 13.790836922 };
    Relaxed<int> Analog { 1 };
    Relaxed<double> Mix { 1.0 };
    Relaxed<bool> mono { true };
};
