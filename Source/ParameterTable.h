#pragma once

#include "ParameterSet.h"
#include "dsp/TarnCircuit.h"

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

/** How the plate names a parameter's setting: the plate's readouts, the
    renderer's listing and its --set words, the LV2 scale points. */
enum class Wording
{
    value,      // a knob without a scale: its normalised value
    onOff,      // a switch: "on" or "off"
    stops,      // the word of the stop it is at ("L 20:1", "50 Hz", the Ceiling scale's "16")
    calibration // the trimmer's reading in dBu
};

/** A position a stepped control stops at. */
struct Stop
{
    const char* label = nullptr; // the plate's word for it; none: its number is the word
    float value = 0.0f;          // the normalised value the plate sends for it
    bool numbered = false;       // it also answers to a number (the Ceiling scale's, a hum's Hz)
    double number = 0.0;
};

struct ParameterInfo
{
    const char* name = nullptr; // what hosts show, and the attribute in the saved state
    double setting = 0.0;       // the default, in internal units: a fresh instance's and the Default program's
    Taper taper = Taper::position;
    float steps = 0.0f;            // choice, roundedSteps: positions above the first
    float low = 0.0f, span = 0.0f; // calibration
    Relaxed<double> ParameterSet::*real = nullptr;
    Relaxed<bool> ParameterSet::*toggle = nullptr;
    Relaxed<int> ParameterSet::*integer = nullptr;
    Wording wording = Wording::value;
    const Stop* stops = nullptr; // Wording::stops: the control's stops, in order
    std::size_t stopCount = 0;
    const char* unit = ""; // the unit a numbered stop may be typed with ("hz")
};

namespace parameterRows
{
constexpr ParameterInfo knob (const char* name, double setting, Relaxed<double> ParameterSet::*field) noexcept
{
    ParameterInfo p;
    p.name = name;
    p.setting = setting;
    p.real = field;
    return p;
}

constexpr ParameterInfo toggle (const char* name, Relaxed<bool> ParameterSet::*field) noexcept
{
    ParameterInfo p;
    p.name = name;
    p.taper = Taper::toggle;
    p.toggle = field;
    p.wording = Wording::onOff;
    return p;
}

template <std::size_t N>
constexpr ParameterInfo stepped (const char* name, int setting, Taper taper, float steps, Relaxed<int> ParameterSet::*field, const std::array<Stop, N>& stops, const char* unit = "") noexcept
{
    ParameterInfo p;
    p.name = name;
    p.setting = setting;
    p.taper = taper;
    p.steps = steps;
    p.integer = field;
    p.wording = Wording::stops;
    p.stops = stops.data();
    p.stopCount = N;
    p.unit = unit;
    return p;
}

constexpr ParameterInfo calibration (const char* name, double setting, float low, float span, Relaxed<double> ParameterSet::*field) noexcept
{
    ParameterInfo p;
    p.name = name;
    p.setting = setting;
    p.taper = Taper::calibration;
    p.low = low;
    p.span = span;
    p.real = field;
    p.wording = Wording::calibration;
    return p;
}
} // namespace parameterRows

/** The Ceiling switch's scale: 0 to 20, the knob stopping at every second
    position (0, 2 ... 20: eleven stops), the Analog trim at off, 50 Hz and 60 Hz. */
constexpr int ceilingTop = tarn::ceilingTop;
constexpr int ceilingStopStep = tarn::ceilingContactStep;
constexpr int ceilingKnobPositions = ceilingTop / ceilingStopStep + 1;
constexpr double ceilingKnobInterval = (double) ceilingStopStep / (double) ceilingTop;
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

namespace detail
{
constexpr std::array<Stop, modeTable.size()> modeStops() noexcept
{
    std::array<Stop, modeTable.size()> stops {};
    for (std::size_t k = 0; k < stops.size(); ++k)
        stops[k] = { modeTable[k].label, modeTable[k].value };
    return stops;
}

constexpr std::array<Stop, ceilingKnobPositions> ceilingStops() noexcept
{
    std::array<Stop, ceilingKnobPositions> stops {};
    for (int k = 0; k < ceilingKnobPositions; ++k)
        stops[(std::size_t) k] = { nullptr, (float) ceilingKnobStop (k), true, (double) (k * ceilingStopStep) };
    return stops;
}

constexpr std::array<Stop, analogTable.size()> analogStops() noexcept
{
    std::array<Stop, analogTable.size()> stops {};
    for (std::size_t k = 0; k < stops.size(); ++k)
        stops[k] = { analogTable[k].label, (float) analogTrimPosition ((int) k), analogTable[k].humHz > 0.0, analogTable[k].humHz };
    return stops;
}
} // namespace detail

inline constexpr auto modeStops = detail::modeStops();
inline constexpr auto ceilingStops = detail::ceilingStops();
inline constexpr auto analogStops = detail::analogStops();

// clang-format off
inline constexpr std::array<ParameterInfo, numParameters> parameterTable { {
    //                                  default
    parameterRows::knob        ("In",            0.1,                                         &ParameterSet::In),
    parameterRows::knob        ("Out",           0.7,                                         &ParameterSet::Out),
    parameterRows::toggle      ("Rel1",                                                       &ParameterSet::Rel1),
    parameterRows::toggle      ("Rel2",                                                       &ParameterSet::Rel2),
    parameterRows::toggle      ("DS",                                                         &ParameterSet::DS),
    parameterRows::stepped     ("Mode",          0,  Taper::choice,       3.0f,               &ParameterSet::Mode, modeStops),
    parameterRows::stepped     ("Ceiling",       10, Taper::roundedSteps, (float) ceilingTop, &ParameterSet::Ceiling, ceilingStops),
    parameterRows::knob        ("Attack",        0.2,                                         &ParameterSet::Attack),
    parameterRows::knob        ("StereoLink",    0.0,                                         &ParameterSet::StereoLink),
    parameterRows::calibration ("Level",         13.790836922, 5.0f, 15.0f,                   &ParameterSet::Level),
    parameterRows::stepped     ("Analog",        1,  Taper::choice,       2.0f,               &ParameterSet::Analog, analogStops, "hz"),
    parameterRows::knob        ("Mix",           1.0,                                         &ParameterSet::Mix),
} };
// clang-format on

/** Whether every row of a table of parameters is filled in: an index left
    without its row would be a row of nulls the conversions dereference. */
template <std::size_t N>
constexpr bool everyIndexHasItsRow (const std::array<ParameterInfo, N>& table) noexcept
{
    for (const auto& p : table)
        if (p.name == nullptr || (p.real == nullptr && p.toggle == nullptr && p.integer == nullptr))
            return false;
    return true;
}
static_assert (everyIndexHasItsRow (parameterTable), "every parameter index has its row in the table");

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
