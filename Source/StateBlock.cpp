#include "StateBlock.h"

#include "dsp/Oversampler.h"

#include <charconv>
#include <cmath>

namespace ostrid
{
juce::String formatStateValue (double value)
{
    char buffer[64];
    // A float widens to double exactly, and 20 digits are enough to restore it: 0.1f gives
    // 0.10000000149011611938, where shortestText gives 0.1.
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::general, 20);
    return juce::String (buffer, (size_t) (result.ptr - buffer));
}

void writeStateBlock (const std::array<float, numParameters>& normalised, juce::MemoryBlock& dest, int oversampling)
{
    juce::String text ("<");
    text << stateTag;

    for (int i = 0; i < numParameters; ++i)
        text << ' ' << parameterName (i) << "=\"" << formatStateValue ((double) normalised[(size_t) i]) << '"';
    // Only when on: an instance at the host's rate writes what every release wrote.
    if (oversampling != 1)
        text << ' ' << oversamplingAttribute << "=\"" << oversampling << '"';

    text << "/>";

    const auto utf8 = text.toUTF8();
    const auto length = (juce::uint32) utf8.sizeInBytes() - 1;

    dest.setSize (0);
    juce::MemoryOutputStream out (dest, false);
    out.writeInt ((int) stateMagic);
    out.writeInt ((int) length);
    out.write (utf8.getAddress(), length);
    out.writeByte (0);
    out.flush();
}

namespace
{
std::optional<float> parseValue (const juce::String& text)
{
    if (const auto value = parseFiniteNumber (text))
        return (float) juce::jlimit (0.0, 1.0, *value);
    return std::nullopt;
}
} // namespace

namespace
{
/** A saved state is one element with attributes, a few hundred bytes. JUCE's
    XML reader recurses once per nested element, so a block of deeply nested
    children overflows the stack of the host loading it: anything with more
    markup than one element (and a declaration or comment) can carry, or far
    longer than a state, is refused before that reader sees it. */
constexpr int largestStateText = 64 * 1024;
constexpr int mostMarkupOpenings = 8;

bool shapedLikeOneElement (const char* text, int length)
{
    if (length > largestStateText)
        return false;
    int openings = 0;
    for (int i = 0; i < length; ++i)
        if (text[i] == '<' && ++openings > mostMarkupOpenings)
            return false;
    return true;
}

/** The settings element of a well-formed block, or nothing. */
std::unique_ptr<juce::XmlElement> settingsElement (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 9)
        return nullptr;

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != stateMagic)
        return nullptr;

    const auto length = (juce::uint64) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length == 0 || length > (juce::uint64) sizeInBytes - 8)
        return nullptr;

    if (! shapedLikeOneElement (bytes + 8, (int) length))
        return nullptr;
    // JUCE's XML reader can run past the end of malformed UTF-8: refuse it first.
    if (! juce::CharPointer_UTF8::isValidString (bytes + 8, (int) length))
        return nullptr;

    const auto text = juce::String::fromUTF8 (bytes + 8, (int) length);
    auto xml = juce::parseXML (text);
    if (xml == nullptr || xml->getTagName() != stateTag)
        return nullptr;
    return xml;
}
} // namespace

std::optional<RestoredValues> readStateBlock (const void* data, int sizeInBytes, int* oversampling)
{
    const auto xml = settingsElement (data, sizeInBytes);
    if (xml == nullptr)
        return std::nullopt;

    RestoredValues values;
    for (int i = 0; i < numParameters; ++i)
    {
        const auto* name = parameterName (i);
        if (xml->hasAttribute (name))
            values[(size_t) i] = parseValue (xml->getStringAttribute (name));
    }

    if (oversampling != nullptr)
    {
        // Only a factor the instance offers, written as it writes one; anything else is off.
        const auto text = xml->getStringAttribute (oversamplingAttribute).trim();
        *oversampling = 1;
        for (const int factor : Oversampler::offeredFactors)
            if (text == juce::String (factor))
                *oversampling = factor;
    }
    return values;
}
} // namespace ostrid
