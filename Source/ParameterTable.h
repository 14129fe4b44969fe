#pragma once

#include "ParameterSet.h"

#include <array>
#include <cstddef>
#include <utility>

// Every parameter of the plug-in, described once. The parameter objects hosts
// see, the conversions, the factory programs, the saved state, the renderer's
// listing and the editor's bindings all read this table: a new parameter is a
// new row here, a field in ParameterSet and the model code that uses it.
namespace ostrid
{
/** What the Mode switch selects. */
enum class Mode : int
{
    compress = 0, // 2:1, the "C" button
    limit = 1,    // 20:1, the "L" button
    off = 2,      // compressor out, a fixed +1.2 dB through the transformer only
    bypass = 3    // audio untouched; only at the very top of the range
};

struct ModeInfo
{
    const char* label; // the plate's button and its ratio, as hosts list the position
    const char* ratio; // the plate's readout
    float value;       // the normalised value the plate sends for it
};

// The buttons' values each land on their mode, and the top of the range stays
// the bypass a button cannot reach by accident.
// clang-format off
inline constexpr std::array<ModeInfo, 4> modeTable { {
    { "C 2:1",  "2:1",  0.0f },
    { "L 20:1", "20:1", 0.34f },
    { "OFF",    "1:1",  0.67f },
    { "Bypass", "1:1",  1.0f },
} };
// clang-format on

/** What the Analog trim selects; anything but off also adds the noise floor. */
enum class Analog : int
{
    off = 0,
    hum50 = 1,
    hum60 = 2
};

/** What the two release switches select together. */
enum class Release : int
{
    fast = 0,            // neither: 0.1 s
    medium = 1,          // Rel1: 0.5 s
    slow = 2,            // Rel2: 2.5 s
    programDependent = 3 // both: 2 s, shorter after short bursts
};

struct ReleaseInfo
{
    const char* label; // the plate's readout (the resistor it switches in is the compressor's)
};

inline constexpr std::array<ReleaseInfo, 4> releaseTable { { { "0.1 sec" }, { "0.5 sec" }, { "2.5 sec" }, { "2 sec" } } };

struct AnalogInfo
{
    const char* label; // the plate's readout
    double humHz;      // 0: no hum
};

// clang-format off
inline constexpr std::array<AnalogInfo, 3> analogTable { {
    { "off",   0.0 },
    { "50 Hz", 50.0 },
    { "60 Hz", 60.0 },
} };
// clang-format on

/** Host-visible parameter indices: stable, saved in projects by some hosts. */
enum ParameterIndex : int
{
    inParameter = 0,
    outParameter,
    rel1Parameter,
    rel2Parameter,
    dsParameter,
    modeParameter,
    ceilingParameter,
    attackParameter,
    stereoLinkParameter,
    levelParameter,
    analogParameter,
    mixParameter,
    numParameters
};

/** How a host's normalised value v becomes the internal value, and back. Each
    keeps its exact single- or double-precision steps: saved projects hold the
    normalised values these produce. */
enum class Taper
{
    position,     // double v; read back float(x)
    toggle,       // v > 0.5; read back 0 or 1
    choice,       // floor(v x steps) in float; read back float(x) / steps in float
    roundedSteps, // floor(double(v x steps in float) + 0.5); read back float(double(x) / steps)
    calibration   // v x span + low in float, widened; read back float((x - low) / span) in double
};

struct ParameterInfo
{
    const char* name; // what hosts show, and the attribute in the saved state
    double setting;   // the default, in internal units: a fresh instance's and the Default program's
    Taper taper;
    float steps = 0.0f;            // choice, roundedSteps: positions above the first
    float low = 0.0f, span = 0.0f; // calibration
    Relaxed<double> ParameterSet::*real = nullptr;
    Relaxed<bool> ParameterSet::*toggle = nullptr;
    Relaxed<int> ParameterSet::*integer = nullptr;
};

// clang-format off
inline constexpr std::array<ParameterInfo, numParameters> parameterTable { {
    //                default
    { "In",         0.1,          Taper::position,     0.0f,  0.0f, 0.0f,  &ParameterSet::In },
    { "Out",        0.7,          Taper::position,     0.0f,  0.0f, 0.0f,  &ParameterSet::Out },
    { "Rel1",       0,            Taper::toggle,       0.0f,  0.0f, 0.0f,  nullptr, &ParameterSet::Rel1 },
    { "Rel2",       0,            Taper::toggle,       0.0f,  0.0f, 0.0f,  nullptr, &ParameterSet::Rel2 },
    { "DS",         0,            Taper::toggle,       0.0f,  0.0f, 0.0f,  nullptr, &ParameterSet::DS },
    { "Mode",       0,            Taper::choice,       3.0f,  0.0f, 0.0f,  nullptr, nullptr, &ParameterSet::Mode },
    { "Ceiling",    10,           Taper::roundedSteps, 20.0f, 0.0f, 0.0f,  nullptr, nullptr, &ParameterSet::Ceiling },
    { "Attack",     0.2,          Taper::position,     0.0f,  0.0f, 0.0f,  &ParameterSet::Attack },
    { "StereoLink", 0.0,          Taper::position,     0.0f,  0.0f, 0.0f,  &ParameterSet::StereoLink },
    { "Level",      13.790836922, Taper::calibration,  0.0f,  5.0f, 15.0f, &ParameterSet::Level },
    { "Analog",     1,            Taper::choice,       2.0f,  0.0f, 0.0f,  nullptr, nullptr, &ParameterSet::Analog },
    { "Mix",        1.0,          Taper::position,     0.0f,  0.0f, 0.0f,  &ParameterSet::Mix },
} };
// clang-format on

/** One value per parameter, in index order, in internal units: a factory
    program's column list. A list one short does not compile (an array would
    quietly make the missing value 0). */
struct ParameterValues
{
    template <typename... Values>
    constexpr ParameterValues (Values... values) noexcept
        : at { { static_cast<double> (values)... } }
    {
        static_assert (sizeof...(Values) == numParameters, "a program row gives every parameter a value");
    }

    std::array<double, numParameters> at;
};

/** The normalised value a host reads back for an internal value: the
    conversion of each taper, to the last rounding step. */
constexpr float normalisedFor (const ParameterInfo& p, double setting) noexcept
{
    switch (p.taper)
    {
        case Taper::position: return (float) setting;
        case Taper::toggle: return setting != 0.0 ? 1.0f : 0.0f;
        case Taper::choice: return (float) (int) setting / p.steps;
        case Taper::roundedSteps: return (float) ((double) (int) setting / (double) p.steps);
        case Taper::calibration: return (float) ((setting - (double) p.low) / (double) p.span);
    }
    return 0.0f;
}

/** A parameter's default as hosts are told it, normalised. */
constexpr float normalisedDefault (int index) noexcept
{
    const auto& p = parameterTable[(std::size_t) index];
    return normalisedFor (p, p.setting);
}

namespace detail
{
template <std::size_t... I>
constexpr ParameterValues defaultsOf (std::index_sequence<I...>) noexcept
{
    return ParameterValues (parameterTable[I].setting...);
}
} // namespace detail

/** Every parameter's default, as a program row (the Default program's). */
inline constexpr ParameterValues defaultValues = detail::defaultsOf (std::make_index_sequence<numParameters>());

/** A switch: hosts' generic views show a check box, or a stepped control. */
constexpr bool isToggle (int index) noexcept
{
    return parameterTable[(std::size_t) index].taper == Taper::toggle;
}

/** The value the editor sends for a mode (its button, or the bypass). */
constexpr float modeButtonValue (Mode m) noexcept
{
    return modeTable[(std::size_t) m].value;
}

/** The plate's stepped controls: the Ceiling knob stops at the scale's
    0, 2, ... 20 (eleven positions), the Analog trim at off, 50 Hz and 60 Hz. */
constexpr double ceilingKnobInterval = 0.1;
constexpr int ceilingKnobPositions = 11;
constexpr double analogTrimInterval = 1.0 / (double) (analogTable.size() - 1);

/** What the Ceiling knob sends at its stop k (0..10: the scale's 0, 2 ... 20). */
constexpr double ceilingKnobStop (int k) noexcept
{
    return k * ceilingKnobInterval;
}

/** What the Analog trim sends at its position k (off, 50 Hz, 60 Hz). */
constexpr double analogTrimPosition (int k) noexcept
{
    return k * analogTrimInterval;
}

inline Mode modeOf (const ParameterSet& s) noexcept
{
    return static_cast<Mode> (s.Mode.load());
}
inline Analog analogOf (const ParameterSet& s) noexcept
{
    return static_cast<Analog> (s.Analog.load());
}

/** The Analog setting's row, or nothing for a value outside the switch (a host's stray value). */
inline const AnalogInfo* analogInfo (Analog a) noexcept
{
    return (int) a >= 0 && (int) a < (int) analogTable.size() ? &analogTable[(std::size_t) a] : nullptr;
}

/** Whether the gain-reduction reading means anything: the compressing modes
    (and stray values below OFF), not OFF or the bypass. */
inline bool metersCompression (const ParameterSet& s) noexcept
{
    return s.Mode.load() < (int) Mode::off;
}

inline Release releaseOf (bool rel1, bool rel2) noexcept
{
    return static_cast<Release> ((rel1 ? 1 : 0) + (rel2 ? 2 : 0));
}
inline Release releaseOf (const ParameterSet& s) noexcept
{
    return releaseOf (s.Rel1.load(), s.Rel2.load());
}
inline const ReleaseInfo& releaseInfo (Release r) noexcept
{
    return releaseTable[(size_t) r];
}

/** Sets a parameter's internal value (switches from 0/1, steps truncated). */
void setInternalValue (ParameterSet& s, int index, double value) noexcept;
} // namespace ostrid
