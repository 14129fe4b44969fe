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

/** The attribute that saves an instance's oversampling factor; absent when off. */
constexpr const char* oversamplingAttribute = "Oversampling";

/** Writes the saved block: magic, text length, the one-line settings element
    with the twelve normalised values in index order (and the oversampling
    factor where it is not 1), a zero byte. */
void writeStateBlock (const std::array<float, numParameters>& normalised, juce::MemoryBlock& dest, int oversampling = 1);

/** What a saved block says about each parameter: a value limited to 0..1, or
    nothing where the attribute is missing, not a number, or not finite. */
using RestoredValues = std::array<std::optional<float>, numParameters>;

/** Reads a saved block. Anything that is not a well-formed settings block
    (wrong magic, truncated, length past the end, not XML, another tag) gives
    nothing at all. Safe for any bytes and any size, negative included.
    `oversampling`, where given, receives the factor the block holds: 2, 4 or 8
    where it says so, 1 for a block without it or with any other value. */
std::optional<RestoredValues> readStateBlock (const void* data, int sizeInBytes, int* oversampling = nullptr);
} // namespace ostrid
