/*
 * Decides which lane form can run and hands out its table of kernels. runs combines what the build
 * contains with, for AVX2, a question to the processor at run time; fastestForm tries the forms
 * through it, and kernelsFor turns a form into a table.
 */
#include "LaneForms.h"
#include "LaneKernels.h"

namespace lanes
{
extern const ModelKernels plainKernels;
#if OSTRID_FORM_SSE2
extern const ModelKernels sse2Kernels;
#endif
#if OSTRID_FORM_AVX2
extern const ModelKernels avx2Kernels;
#endif
#if OSTRID_FORM_NEON
extern const ModelKernels neonKernels;
#endif

bool runs (Form form) noexcept
{
    switch (form)
    {
        case Form::plain:
            return true;
        case Form::sse2:
            return OSTRID_FORM_SSE2 != 0;
        case Form::avx2:
#if OSTRID_FORM_AVX2
            return __builtin_cpu_supports ("avx2") != 0 && __builtin_cpu_supports ("popcnt") != 0;
#else
            return false;
#endif
        case Form::neon:
            return OSTRID_FORM_NEON != 0;
    }
    return false;
}

Form fastestForm() noexcept
{
    // The order is the preference: a processor with AVX2 also runs SSE2, so AVX2 has to be asked
    // first.
    for (const Form form : { Form::avx2, Form::sse2, Form::neon })
        if (runs (form))
            return form;
    return Form::plain;
}

const char* nameOf (Form form) noexcept
{
    switch (form)
    {
        case Form::plain: return "plain";
        case Form::sse2: return "SSE2";
        case Form::avx2: return "AVX2";
        case Form::neon: return "NEON";
    }
    return "?";
}

const ModelKernels& kernelsFor (Form form) noexcept
{
#if OSTRID_FORM_SSE2
    if (form == Form::sse2)
        return sse2Kernels;
#endif
#if OSTRID_FORM_AVX2
    if (form == Form::avx2)
        return avx2Kernels;
#endif
#if OSTRID_FORM_NEON
    if (form == Form::neon)
        return neonKernels;
#endif
    (void) form;
    // Forms left out of the build also end here. The processor is not asked, so callers check runs
    // first.
    return plainKernels;
}
} // namespace lanes
