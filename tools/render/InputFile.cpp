/*
 * Works out how much whole audio a WAV, AIFF or FLAC file holds and opens a reader that stops
 * there. auditInput picks a path by the first bytes: WAV and AIFF are settled by walking the chunk
 * headers and comparing the stated length with the bytes present, FLAC by decoding the stream
 * through libFLAC callbacks that count into one FlacScan. The result is an InputAudit, which
 * carries either a problem text or the frame count and format. openAudited then needs that audit,
 * made from the same file, to choose between Float64WavReader and JUCE's own readers.
 */
#include "InputFile.h"

#include <FLAC/stream_decoder.h>

#include <cmath>
#include <cstring>

namespace render
{
namespace
{
// Header fields are put together from bytes in a stated order, so the host's own byte order does
// not matter: the le helpers serve WAV, the be helpers AIFF.
juce::uint32 le32 (const juce::uint8* p)
{
    return juce::ByteOrder::littleEndianInt (p);
}
juce::uint16 le16 (const juce::uint8* p)
{
    return juce::ByteOrder::littleEndianShort (p);
}
juce::uint32 be32 (const juce::uint8* p)
{
    return juce::ByteOrder::bigEndianInt (p);
}
juce::uint16 be16 (const juce::uint8* p)
{
    return juce::ByteOrder::bigEndianShort (p);
}
juce::uint64 le64 (const juce::uint8* p)
{
    return juce::ByteOrder::littleEndianInt64 (p);
}

// Compares four bytes and no terminator, so p must point at four readable bytes and short names
// carry their padding, as in "fmt ".
bool tagIs (const juce::uint8* p, const char* tag)
{
    return std::memcmp (p, tag, 4) == 0;
}

juce::String tagText (const juce::uint8* p)
{
    juce::String s;
    for (int i = 0; i < 4; ++i)
        s << (p[i] >= 32 && p[i] < 127 ? (char) p[i] : '?');
    return s;
}

/** Reads exactly `size` bytes at `position`; false past the end. */
bool readAt (juce::FileInputStream& in, juce::int64 position, void* dest, int size)
{
    return in.setPosition (position) && in.read (dest, size) == size;
}

InputAudit refused (const juce::String& problem)
{
    InputAudit a;
    a.problem = problem;
    return a;
}

/** Frames from the bytes a header gives and the bytes the file holds. A
    placeholder length (what streaming recorders write before they close the
    file) stands for "to the end"; a real length past the end is a cut-off file. */
InputAudit framesFrom (InputAudit a, juce::uint64 declaredBytes, juce::uint64 bytesInFile, int frameBytes, bool placeholder)
{
    // Division drops an incomplete last frame: 1003 bytes at 4 bytes a frame give 250 frames.
    // frameBytes must not be zero, which both callers ensure by refusing zero channels or zero
    // bits first.
    a.declaredFrames = (juce::int64) (declaredBytes / (juce::uint64) frameBytes);
    const auto whole = (juce::int64) (bytesInFile / (juce::uint64) frameBytes);
    if (placeholder)
    {
        // A placeholder is dealt with before the lengths are compared, so an unfinished file is
        // not reported as truncated as well.
        a.lengthUnknown = true;
        a.frames = whole;
    }
    else if (declaredBytes > bytesInFile)
    {
        a.truncated = true;
        a.frames = whole;
    }
    else
        a.frames = a.declaredFrames;
    return a;
}

// The largest 32-bit size, taken as a length that was not filled in; in an RF64 or BW64 file it
// points to the 64-bit size in the ds64 chunk instead.
constexpr juce::uint32 unfinished = 0xffffffffu;

InputAudit auditWav (juce::FileInputStream& in, juce::int64 fileSize)
{
    juce::uint8 head[12];
    if (! readAt (in, 0, head, 12) || ! tagIs (head + 8, "WAVE"))
        return refused ("not a WAV file: its header is damaged");
    const bool rf64 = tagIs (head, "RF64") || tagIs (head, "BW64");
    const juce::uint32 riffSize = le32 (head + 4);

    InputAudit a;
    bool haveFormat = false;
    int bits = 0, tag = 0;
    juce::uint64 ds64Data = 0;
    // pos stands at a chunk header, and the test makes sure its 8 bytes fit in the file. That also
    // keeps fileSize - body from going negative in the unsigned comparisons below.
    for (juce::int64 pos = 12; pos + 8 <= fileSize;)
    {
        juce::uint8 chunk[8];
        if (! readAt (in, pos, chunk, 8))
            break;
        const juce::uint32 size = le32 (chunk + 4);
        const juce::int64 body = pos + 8;

        // The data chunk is handled before the overrun check further down: audio that runs past
        // the end means a cut-off file, which can still be rendered, while another chunk that does
        // so is refused.
        if (tagIs (chunk, "data"))
        {
            if (! haveFormat)
                return refused ("its header is damaged: the audio comes before its format");
            const int frameBytes = a.channels * (bits / 8);
            const auto inFile = (juce::uint64) (fileSize - body);
            a.dataStart = body;
            juce::uint64 declared = size;
            bool placeholder;
            if (rf64 && size == unfinished)
            {
                // With no ds64 chunk read so far, ds64Data is still zero and the length counts as
                // unknown.
                declared = ds64Data;
                placeholder = ds64Data == 0 || ds64Data == ~(juce::uint64) 0;
            }
            else
                // The sizes a recorder leaves until it closes the file, or a
                // RIFF size that cannot hold the data it says is there.
                placeholder = size == unfinished || (size == 0 && inFile > 0) || (! rf64 && (riffSize == unfinished || riffSize == 0 || (juce::uint64) riffSize + 8 < (juce::uint64) body + size));
            // For the extensible form, tag already holds the sub-format by now, so both ways of
            // marking 64-bit floats are caught.
            a.float64 = tag == 3 && bits == 64;
            return framesFrom (a, declared, inFile, frameBytes, placeholder);
        }

        if ((juce::uint64) size > (juce::uint64) (fileSize - body))
            return refused ("its header is damaged: the '" + tagText (chunk) + "' chunk runs past the end of the file");

        if (tagIs (chunk, "fmt "))
        {
            juce::uint8 f[40] {};
            if (size < 16 || size > 1024 || ! readAt (in, body, f, (int) std::min<juce::uint32> (size, 40)))
                return refused ("its header is damaged: the format chunk is " + juce::String (size) + " bytes");
            tag = le16 (f);
            a.channels = le16 (f + 2);
            a.sampleRate = (double) le32 (f + 4);
            bits = le16 (f + 14);
            if (tag == 0xfffe && size >= 40)
                tag = le16 (f + 24); // the extensible form's sub-format
            // Whole bytes per sample are required here, since the frame size is computed as
            // channels * (bits / 8): stereo at 24 bits gives 2 * 3 = 6.
            if (a.channels == 0 || bits == 0 || bits % 8 != 0 || a.sampleRate <= 0.0)
                return refused ("its header is damaged: " + juce::String (a.channels) + " channels of " + juce::String (bits) + " bits at " + juce::String (a.sampleRate) + " Hz");
            const bool integer = tag == 1 && bits <= 32;
            const bool floating = tag == 3 && (bits == 32 || bits == 64);
            if (! integer && ! floating)
                return refused ("its samples are in a form OSTRID does not read (format " + juce::String (tag) + ", " + juce::String (bits) + " bits): use PCM or floating point");
            haveFormat = true;
        }
        else if (tagIs (chunk, "ds64") && size >= 16)
        {
            juce::uint8 d[16];
            if (readAt (in, body, d, 16))
                ds64Data = le64 (d + 8);
        }
        // Chunks are padded to an even length and the pad byte is not counted in size: a 5-byte
        // body at 20 puts the next header at 20 + 5 + 1 = 26.
        pos = body + size + (size & 1);
    }
    return refused ("it holds no audio: there is no data chunk");
}

/** An 80-bit IEEE extended number, as AIFF gives its rate. */
double extendedToDouble (const juce::uint8* p)
{
    const int exponent = ((p[0] & 0x7f) << 8) | p[1];
    juce::uint64 mantissa = 0;
    for (int i = 0; i < 8; ++i)
        mantissa = (mantissa << 8) | p[2 + i];
    if (exponent == 0 && mantissa == 0)
        return 0.0;
    if (exponent == 0x7fff)
        return 0.0; // infinite or NaN: refused as no rate
    // The mantissa is a 64-bit integer whose top bit stands for one, hence the extra 63. For 44100
    // Hz the exponent is 16398 and the mantissa 44100 * 2^48, so the shift is -48 and the result
    // 44100.
    const double v = std::ldexp ((double) mantissa, exponent - 16383 - 63);
    return (p[0] & 0x80) != 0 ? -v : v;
}

InputAudit auditAiff (juce::FileInputStream& in, juce::int64 fileSize)
{
    // The same walk as in auditWav, but big-endian, and the length comes from the frame count in
    // COMM rather than from the size of the sound chunk.
    juce::uint8 head[12];
    if (! readAt (in, 0, head, 12) || ! (tagIs (head + 8, "AIFF") || tagIs (head + 8, "AIFC")))
        return refused ("not an AIFF file: its header is damaged");
    const juce::uint32 formSize = be32 (head + 4);

    InputAudit a;
    bool haveCommon = false;
    int bits = 0;
    juce::uint32 frames = 0;
    for (juce::int64 pos = 12; pos + 8 <= fileSize;)
    {
        juce::uint8 chunk[8];
        if (! readAt (in, pos, chunk, 8))
            break;
        const juce::uint32 size = be32 (chunk + 4);
        const juce::int64 body = pos + 8;

        if (tagIs (chunk, "SSND"))
        {
            if (! haveCommon)
                return refused ("its header is damaged: the audio comes before its format");
            juce::uint8 s[8];
            if (! readAt (in, body, s, 8))
                return refused ("its header is damaged: the sound chunk is cut off");
            // The sound chunk opens with an offset and a block size of 4 bytes apiece; the samples
            // begin that offset after these 8 bytes. A large offset is caught by the next test,
            // before it is subtracted from the file size.
            a.dataStart = body + 8 + be32 (s);
            if (a.dataStart > fileSize)
                return refused ("its header is damaged: the sound starts past the end of the file");
            // Sample widths round up to whole bytes: 20 bits take (20 + 7) / 8 = 3.
            const int frameBytes = a.channels * ((bits + 7) / 8);
            const bool placeholder = size == unfinished || formSize == unfinished || formSize == 0 || frames == unfinished;
            return framesFrom (a, (juce::uint64) frames * (juce::uint64) frameBytes, (juce::uint64) (fileSize - a.dataStart), frameBytes, placeholder);
        }

        if ((juce::uint64) size > (juce::uint64) (fileSize - body))
            return refused ("its header is damaged: the '" + tagText (chunk) + "' chunk runs past the end of the file");

        if (tagIs (chunk, "COMM"))
        {
            juce::uint8 c[22] {};
            if (size < 18 || ! readAt (in, body, c, (int) std::min<juce::uint32> (size, 22)))
                return refused ("its header is damaged: the common chunk is " + juce::String (size) + " bytes");
            a.channels = be16 (c);
            frames = be32 (c + 2);
            bits = be16 (c + 6);
            a.sampleRate = extendedToDouble (c + 8);
            if (a.channels == 0 || bits <= 0 || bits > 32 || ! (a.sampleRate > 0.0))
                return refused ("its header is damaged: " + juce::String (a.channels) + " channels of " + juce::String (bits) + " bits at " + juce::String (a.sampleRate) + " Hz");
            haveCommon = true;
        }
        pos = body + size + (size & 1);
    }
    return refused ("it holds no audio: there is no sound chunk");
}

/** Decodes a whole FLAC stream, keeping nothing but the count and any error. */
struct FlacScan
{
    juce::FileInputStream* in = nullptr;
    juce::uint64 declared = 0, decoded = 0;
    unsigned channels = 0, rate = 0;
    // broken is set by the first decoding error, damaged by a good frame after it; damagedAt means
    // something only once broken is set.
    bool broken = false, damaged = false;
    juce::uint64 damagedAt = 0;

    static FLAC__StreamDecoderReadStatus read (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* self)
    {
        auto& s = *static_cast<FlacScan*> (self);
        // The request is capped at 1 MB so that it fits an int, and a negative result counts as
        // zero bytes, which ends the stream.
        const auto got = s.in->read (buffer, (int) std::min<size_t> (*bytes, 1 << 20));
        *bytes = (size_t) std::max (got, 0);
        return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[], void* self)
    {
        auto& s = *static_cast<FlacScan*> (self);
        // Good frames after a bad one: damage inside the file. A bad frame
        // with none after it is where a cut file breaks off.
        s.damaged = s.damaged || s.broken;
        s.decoded += frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* self)
    {
        auto& s = *static_cast<FlacScan*> (self);
        if (m->type == FLAC__METADATA_TYPE_STREAMINFO)
        {
            s.declared = m->data.stream_info.total_samples;
            s.channels = m->data.stream_info.channels;
            s.rate = m->data.stream_info.sample_rate;
        }
    }

    static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* self)
    {
        auto& s = *static_cast<FlacScan*> (self);
        // Later errors are ignored so that damagedAt keeps the first break. With 4096-sample
        // blocks and a bad third frame it stays at 8192.
        if (s.broken)
            return;
        s.broken = true;
        s.damagedAt = s.decoded;
    }
};

InputAudit auditFlac (juce::FileInputStream& in)
{
    FlacScan scan;
    scan.in = &in;
    // auditInput has already read the first four bytes, so the stream goes back to the start.
    in.setPosition (0);
    auto* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
        return refused ("cannot start the FLAC decoder");
    // Must come before the decoder is initialised, or libFLAC does not take the setting.
    FLAC__stream_decoder_set_md5_checking (decoder, true);
    // The four null callbacks are seek, tell, length and end-of-file; libFLAC does without them
    // when it reads straight through.
    bool ran = FLAC__stream_decoder_init_stream (decoder, &FlacScan::read, nullptr, nullptr, nullptr, nullptr, &FlacScan::write,
                                                 &FlacScan::metadata, &FlacScan::error, &scan)
        == FLAC__STREAM_DECODER_INIT_STATUS_OK;
    ran = ran && FLAC__stream_decoder_process_until_end_of_stream (decoder);
    // finish() compares the audio with the MD5 sum the encoder stored.
    const bool sumMatches = FLAC__stream_decoder_finish (decoder);
    FLAC__stream_decoder_delete (decoder);

    if (scan.rate == 0 || scan.channels == 0)
        return refused ("not a FLAC file, or its stream information is damaged");
    const bool cutOff = scan.broken && ! scan.damaged;
    if (scan.damaged || (! ran && ! cutOff))
        return refused ("its audio is damaged: a FLAC frame after sample " + juce::String ((juce::int64) scan.damagedAt) + " does not decode");

    InputAudit a;
    a.channels = (int) scan.channels;
    a.sampleRate = (double) scan.rate;
    a.declaredFrames = (juce::int64) scan.declared;
    a.frames = (juce::int64) (cutOff ? scan.damagedAt : scan.decoded);
    a.lengthUnknown = scan.declared == 0;
    // A file cut exactly between two frames raises no error, so the decoded count is held against
    // the declared one as well.
    a.truncated = cutOff || (scan.declared != 0 && scan.decoded < scan.declared);
    // The stored sum covers the entire stream, so a cut-off file could not match it; the
    // comparison is kept for files that decoded to their stated length.
    if (! a.truncated && ! a.lengthUnknown && ! sumMatches)
        return refused ("its audio is damaged: the samples do not match the checksum the file carries");
    return a;
}

/** 64-bit float WAV samples, widened to the engine's floats as they are read. */
class Float64WavReader final : public juce::AudioFormatReader
{
public:
    Float64WavReader (juce::InputStream* in, const InputAudit& audit)
        : AudioFormatReader (in, "WAV")
        , dataStart (audit.dataStart)
    {
        sampleRate = audit.sampleRate;
        numChannels = (unsigned int) audit.channels;
        bitsPerSample = 64;
        lengthInSamples = audit.frames;
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* dest, int numDestChannels, int startOffset, juce::int64 startSample, int numSamples) override
    {
        const int channels = (int) numChannels;
        const int frameBytes = channels * 8;
        while (numSamples > 0)
        {
            const int now = std::min (numSamples, (int) (sizeof (block) / (size_t) frameBytes));
            const int want = now * frameBytes;
            // A short read counts as a failure of the whole block: it is filled with silence below
            // and the function then returns false.
            const bool got = input->setPosition (dataStart + startSample * frameBytes) && input->read (block, want) == want;
            for (int ch = 0; ch < numDestChannels; ++ch)
            {
                // A null entry is a channel the caller does not want; a channel beyond the file's
                // own is filled with zeros.
                if (dest[ch] == nullptr)
                    continue;
                auto* out = reinterpret_cast<float*> (dest[ch]) + startOffset;
                for (int i = 0; i < now; ++i)
                {
                    double v = 0.0;
                    if (got && ch < channels)
                    {
                        // Goes through an integer and memcpy, since the samples in block are
                        // little-endian and a cast pointer would break the aliasing rules.
                        const auto bitsOf = le64 (block + (i * channels + ch) * 8);
                        std::memcpy (&v, &bitsOf, sizeof v);
                    }
                    out[i] = (float) v;
                }
            }
            if (! got)
                return false;
            numSamples -= now;
            startOffset += now;
            startSample += now;
        }
        return true;
    }

private:
    juce::int64 dataStart;
    juce::uint8 block[8192];
};
} // namespace

InputAudit auditInput (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return refused ("cannot open it: " + in.getStatus().getErrorMessage());
    const auto size = in.getTotalLength();
    juce::uint8 magic[4] {};
    if (size < 12 || ! readAt (in, 0, magic, 4))
        return refused ("not a WAV, AIFF or FLAC file: it is " + juce::String (size) + " bytes long");
    if (tagIs (magic, "RIFF") || tagIs (magic, "RF64") || tagIs (magic, "BW64"))
        return auditWav (in, size);
    if (tagIs (magic, "FORM"))
        return auditAiff (in, size);
    // An ID3 tag can stand ahead of a FLAC stream and libFLAC steps over it; a file with the tag
    // but no stream information is refused in auditFlac.
    if (tagIs (magic, "fLaC") || (magic[0] == 'I' && magic[1] == 'D' && magic[2] == '3'))
        return auditFlac (in);
    return refused ("not a WAV, AIFF or FLAC file, or it is damaged");
}

std::unique_ptr<juce::AudioFormatReader> openAudited (const juce::File& file, const InputAudit& audit)
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (audit.float64)
    {
        auto stream = file.createInputStream();
        if (stream == nullptr)
            return nullptr;
        reader = std::make_unique<Float64WavReader> (stream.release(), audit);
    }
    else
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        reader.reset (formats.createReaderFor (file));
    }
    // (The framework keeps an AIFF's rate in whole hertz.)
    if (reader == nullptr || (int) reader->numChannels != audit.channels || std::abs (reader->sampleRate - audit.sampleRate) >= 1.0)
        return nullptr;
    // Whatever length the framework took from the header, the audio ends here.
    reader->lengthInSamples = audit.frames;
    return reader;
}
} // namespace render
