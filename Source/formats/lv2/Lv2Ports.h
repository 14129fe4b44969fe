#pragma once

#include "ParameterTable.h"

#include <array>
#include <cstdint>

// The LV2 plug-in's ports, read by the plug-in, its UI, the bundle's
// description and the tests. Each parameter is an input control port in the
// host's normalised 0..1 units: programs, conversions and the saved block stay
// exactly those of the other formats. Sessions connect ports by index, so no
// port ever moves: the first release's twelve parameters have 0 to 11, the
// ports after them have fixed numbers, and a parameter added later takes the
// next free index after those, optional for hosts that saved without it.
namespace ostrid::lv2
{
/** The parameters the first release had, at ports 0 to 11. */
constexpr int firstReleaseParameters = 12;
static_assert (numParameters >= firstReleaseParameters, "a parameter's port is never given back");

constexpr std::uint32_t audioInLeft = 12;
constexpr std::uint32_t audioInRight = 13;
constexpr std::uint32_t audioOutLeft = 14;
constexpr std::uint32_t audioOutRight = 15;
constexpr std::uint32_t latencyPort = 16;
constexpr std::uint32_t gainReductionPort = 17;
constexpr std::uint32_t meterPort = 18;
/** Messages from the UI (atom sequence): the plate menu's choices that are
    not host parameters. */
constexpr std::uint32_t controlPort = 19;
/** Where the ports of parameters added after the first release begin. */
constexpr std::uint32_t firstAddedParameterPort = 20;
constexpr std::uint32_t numPorts = firstAddedParameterPort + (std::uint32_t) (numParameters - firstReleaseParameters);

/** A parameter's port. */
constexpr std::uint32_t parameterPort (int index) noexcept
{
    return index < firstReleaseParameters ? (std::uint32_t) index
                                          : firstAddedParameterPort + (std::uint32_t) (index - firstReleaseParameters);
}

/** The parameter a port carries, or -1 for a port that carries none. */
constexpr int parameterAtPort (std::uint32_t port) noexcept
{
    if (port < (std::uint32_t) firstReleaseParameters)
        return (int) port;
    if (port >= firstAddedParameterPort && port < numPorts)
        return firstReleaseParameters + (int) (port - firstAddedParameterPort);
    return -1;
}

/** A parameter's port is optional when sessions of the first release lack it. */
constexpr bool parameterPortIsOptional (int index) noexcept
{
    return index >= firstReleaseParameters;
}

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
