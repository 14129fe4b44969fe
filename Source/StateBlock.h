#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

#include "Parameters.h"

namespace ostrid
{
/** Tag of the element that carries the settings. */
constexpr const char* stateTag = "KEMOSTRIDSETTINGS";

/** Magic number of the binary XML block ("VC2!" in little-endian bytes). */
constexpr juce::uint32 stateMagic = 0x21324356;

/** Formats a value as printf's "%.20g" does in the classic locale. */
juce::String formatStateValue (double value);

/** Writes the saved block: magic, text length, the one-line settings element
    with the twelve normalised values in index order, a zero byte. */
void writeStateBlock (const std::array<float, numParameters>& normalised, juce::MemoryBlock& dest);

/** What a saved block says about each parameter: a value limited to 0..1, or
    nothing where the attribute is missing, not a number, or not finite. */
using RestoredValues = std::array<std::optional<float>, numParameters>;

/** Reads a saved block. Anything that is not a well-formed settings block
    (wrong magic, truncated, length past the end, not XML, another tag) gives
    nothing at all. Safe for any bytes and any size, negative included. */
std::optional<RestoredValues> readStateBlock (const void* data, int sizeInBytes);
} // namespace ostrid
