#pragma once

#include "dsp/Relaxed.h"

/** The twelve parameters in the processor's internal units, plus the layout
    flag. A value record: programs are kept as copies, the editor copies the
    live record whole. Each field may be written by one thread while the
    audio thread reads it. */
struct ParameterSet
{
    /** Every parameter at its default (the parameter table's), and mono:
        an instance not prepared yet counts as mono. */
    ParameterSet() noexcept;

    Relaxed<double> In;
    Relaxed<double> Out;
    Relaxed<bool> Rel1;
    Relaxed<bool> Rel2;
    Relaxed<bool> DS;
    Relaxed<int> Mode;
    Relaxed<int> Ceiling;
    Relaxed<double> Attack;
    Relaxed<double> StereoLink;
    Relaxed<double> Level;
    Relaxed<int> Analog;
    Relaxed<double> Mix;
    Relaxed<bool> mono { true };
};
