#pragma once

#include "../ParameterTable.h"

#include <array>
#include <cstdint>

// The LV2 plug-in's ports, read by the plug-in, its UI, the bundle's
// description and the tests. Each parameter is an input control port at its
// own index, in the host's normalised 0..1 units: programs, conversions and the
// saved block stay exactly those of the other formats.
namespace ostrid::lv2
{
constexpr std::uint32_t audioInLeft = numParameters;
constexpr std::uint32_t audioInRight = audioInLeft + 1;
constexpr std::uint32_t audioOutLeft = audioInLeft + 2;
constexpr std::uint32_t audioOutRight = audioInLeft + 3;
constexpr std::uint32_t latencyPort = audioInLeft + 4;
constexpr std::uint32_t gainReductionPort = audioInLeft + 5;
constexpr std::uint32_t meterPort = audioInLeft + 6;
/** Messages from the UI (atom sequence): the plate menu's choices that are
    not host parameters. Last, so the ports of earlier releases keep their indices. */
constexpr std::uint32_t controlPort = audioInLeft + 7;
constexpr std::uint32_t numPorts = audioInLeft + 8;

struct AudioPort
{
    std::uint32_t index;
    const char* symbol;
    const char* name;
    bool input;
};

// clang-format off
inline constexpr std::array<AudioPort, 4> audioPorts { {
    { audioInLeft,   "in_left",   "Left in",   true },
    { audioInRight,  "in_right",  "Right in",  true },
    { audioOutLeft,  "out_left",  "Left out",  false },
    { audioOutRight, "out_right", "Right out", false },
} };
// clang-format on

/** The latency port's range, in frames: a host's generic view draws it as a
    scale, which needs a maximum above its minimum. Room for the delay of any
    resampling filter the plug-in may run; the plug-in reports its own. */
constexpr float latencyMaxFrames = 1024.0f;

/** The gain reduction the compressor applied in a block, as hosts show it:
    dB, 0 when none. The circuit applies at most about 32 dB. */
constexpr float gainReductionMaxDb = 40.0f;

/** The needle's reading (its own ballistics, which overshoot the gain
    reduction on loud material), for the UI, in dB. */
constexpr float meterMaxDb = 100.0f;

/** The UI's URI and the state key, each the plug-in's URI with a suffix.
    The key is the one earlier OSTRID releases saved their block under, so
    their sessions restore. */
constexpr const char* uiSuffix = "#ui";
constexpr const char* stateKeySuffix = ":StateString";

/** A factory preset's state names its program, so a host that restores
    presets through the state extension gets the program's exact values;
    its port values are the program's as a host reads them back. */
constexpr const char* programKeySuffix = ":Program";

/** The property the UI's message sets to the oversampling factor. */
constexpr const char* oversamplingKeySuffix = "#oversampling";
} // namespace ostrid::lv2
