#include "Renderer.h"

#include "PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <iomanip>
#include <ostream>
#include <unistd.h>

namespace render
{
namespace
{
struct Failure
{
    int code;
    juce::String message;
};

struct Level
{
    double peak = 0.0, sumOfSquares = 0.0;
    juce::int64 count = 0;

    void add (const juce::AudioBuffer<float>& b, int numSamples)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = 0; i < numSamples; ++i)
            {
                const double v = b.getSample (ch, i);
                peak = std::max (peak, std::abs (v));
                sumOfSquares += v * v;
            }
        count += (juce::int64) numSamples * b.getNumChannels();
    }

    static juce::String dB (double gain)
    {
        return gain > 0.0 ? juce::String (20.0 * std::log10 (gain), 2) : juce::String ("-inf");
    }

    juce::String peakText() const { return dB (peak); }
    juce::String rmsText() const { return dB (count > 0 ? std::sqrt (sumOfSquares / (double) count) : 0.0); }
};

juce::File resolve (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

/** The file a path finally names, through any symbolic links. */
juce::File realFile (const juce::File& f)
{
    if (auto* resolved = ::realpath (f.getFullPathName().toRawUTF8(), nullptr))
    {
        const juce::File r (juce::String::fromUTF8 (resolved));
        ::free (resolved);
        return r;
    }
    return f;
}

std::unique_ptr<juce::AudioFormat> formatForOutput (const juce::File& out)
{
    const auto ext = out.getFileExtension().toLowerCase();
    if (ext == ".wav")
        return std::make_unique<juce::WavAudioFormat>();
    if (ext == ".aif" || ext == ".aiff")
        return std::make_unique<juce::AiffAudioFormat>();
    if (ext == ".flac")
        return std::make_unique<juce::FlacAudioFormat>();
    return nullptr;
}

class ProgressBar
{
public:
    ProgressBar (bool enabled, juce::int64 total) : show (enabled), totalSamples (total) {}

    void update (juce::int64 done)
    {
        if (! show || totalSamples <= 0)
            return;
        const int percent = (int) (done * 100 / totalSamples);
        if (percent == lastPercent)
            return;
        lastPercent = percent;
        const int filled = percent * width / 100;
        std::fprintf (stderr, "\r[%s%s] %3d%%", std::string ((size_t) filled, '#').c_str(),
                      std::string ((size_t) (width - filled), ' ').c_str(), percent);
        std::fflush (stderr);
    }

    void finish()
    {
        if (show && lastPercent >= 0)
        {
            std::fprintf (stderr, "\n");
            std::fflush (stderr);
        }
    }

private:
    static constexpr int width = 40;
    bool show;
    juce::int64 totalSamples;
    int lastPercent = -1;
};

void renderOrThrow (const Options& options, std::ostream& out)
{
    const auto inFile = resolve (options.inputPath);
    const auto outFile = resolve (options.outputPath);

    auto outputFormat = formatForOutput (outFile);
    if (outputFormat == nullptr)
        throw Failure { exitUsage, "cannot write '" + options.outputPath + "': use a .wav, .aif, .aiff or .flac file name" };

    const juce::String bits = options.bits.isEmpty() ? "24" : options.bits;
    if (bits == "32f" && dynamic_cast<juce::WavAudioFormat*> (outputFormat.get()) == nullptr)
        throw Failure { exitUsage, "--bits 32f is only available for WAV output" };

    if (realFile (inFile) == realFile (outFile))
        throw Failure { exitUsage, "the output '" + options.outputPath + "' is the input file; choose another name" };

    if (! inFile.existsAsFile())
        throw Failure { exitRuntime, "cannot read '" + options.inputPath + "': " + (inFile.isDirectory() ? "it is a folder" : "no such file") };

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (inFile));
    if (reader == nullptr)
        throw Failure { exitRuntime, "cannot read '" + options.inputPath + "': not a WAV, AIFF or FLAC file, or it is damaged" };

    const int channels = (int) reader->numChannels;
    if (channels < 1 || channels > 2)
        throw Failure { exitRuntime, "'" + options.inputPath + "' has " + juce::String (channels) + " channels; OSTRID takes mono or stereo" };
    if (! (reader->sampleRate > 0.0) || reader->lengthInSamples < 0)
        throw Failure { exitRuntime, "cannot read '" + options.inputPath + "': its header is damaged" };

    const auto folder = outFile.getParentDirectory();
    if (! folder.isDirectory())
        throw Failure { exitRuntime, "cannot write '" + options.outputPath + "': the folder '" + folder.getFullPathName() + "' does not exist" };

    // Everything is written beside OUT first and renamed only once complete.
    const auto partial = folder.getNonexistentChildFile ("." + outFile.getFileName() + ".partial", "", false);
    struct PartialFile
    {
        juce::File file;
        bool keep = false;
        ~PartialFile() { if (! keep) file.deleteFile(); }
    } partialGuard { partial };

    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (partial);
        if (! stream->openedOk())
            throw Failure { exitRuntime, "cannot write in '" + folder.getFullPathName() + "': " + stream->getStatus().getErrorMessage() };

        const int bitDepth = bits == "16" ? 16 : (bits == "24" ? 24 : 32);
        writer.reset (outputFormat->createWriterFor (stream.get(), reader->sampleRate, (unsigned int) channels, bitDepth, {}, 0));
        if (writer == nullptr)
            throw Failure { exitRuntime, "cannot write '" + options.outputPath + "' as " + outputFormat->getFormatName()
                                            + " at " + juce::String (reader->sampleRate) + " Hz, " + bits + " bits" };
        stream.release(); // the writer owns it now
    }

    OstridAudioProcessor processor;
    processor.setPlayConfigDetails (channels, channels, reader->sampleRate, options.blockSize);
    processor.prepareToPlay (reader->sampleRate, options.blockSize);

    if (options.program)
        processor.setCurrentProgram (*options.program);
    for (const auto& [index, value] : options.sets)
        processor.getParameters()[index]->setValue (value);

    const auto total = reader->lengthInSamples;
    ProgressBar progress (! options.quiet && ::isatty (::fileno (stderr)) && total > (juce::int64) (reader->sampleRate * 5.0), total);

    juce::AudioBuffer<float> buffer (channels, options.blockSize);
    juce::MidiBuffer midi;
    Level inputLevel, outputLevel;
    double largestReduction = 0.0;

    for (juce::int64 position = 0; position < total;)
    {
        const int n = (int) std::min<juce::int64> (options.blockSize, total - position);
        if (! reader->read (&buffer, 0, n, position, true, true))
            throw Failure { exitRuntime, "cannot read '" + options.inputPath + "' past sample " + juce::String (position) + ": the file is damaged" };

        inputLevel.add (buffer, n);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, n);
        processor.processBlock (block, midi);
        outputLevel.add (buffer, n);
        largestReduction = std::max (largestReduction, processor.compressor.getGainReduction());

        if (! writer->writeFromAudioSampleBuffer (buffer, 0, n))
            throw Failure { exitRuntime, "cannot write '" + options.outputPath + "': the disk may be full" };

        position += n;
        progress.update (position);
    }

    progress.finish();

    writer.reset(); // completes the file's header

    // Not every writer reports late write errors: check what reached the disk.
    {
        std::unique_ptr<juce::AudioFormatReader> check (outputFormat->createReaderFor (partial.createInputStream().release(), true));
        if (check == nullptr || check->lengthInSamples != total || (int) check->numChannels != channels)
            throw Failure { exitRuntime, "cannot write '" + options.outputPath + "': the disk may be full" };
    }

    if (! partial.moveFileTo (outFile))
        throw Failure { exitRuntime, "cannot create '" + options.outputPath + "'" };
    partialGuard.keep = true;

    if (options.report)
    {
        out << "input   peak " << std::setw (8) << inputLevel.peakText() << " dBFS   rms " << std::setw (8) << inputLevel.rmsText() << " dBFS\n"
            << "output  peak " << std::setw (8) << outputLevel.peakText() << " dBFS   rms " << std::setw (8) << outputLevel.rmsText() << " dBFS\n"
            << "gain reduction, largest " << juce::String (largestReduction, 2) << " dB\n";
    }
}
} // namespace

void listParameters (std::ostream& out)
{
    OstridAudioProcessor processor;
    out << "index  name          default    current\n";
    for (int i = 0; i < processor.getNumParameters(); ++i)
        out << std::setw (5) << i << "  " << std::left << std::setw (10) << processor.getParameterName (i) << std::right
            << "  " << std::setw (9) << juce::String (processor.getParameterDefaultValue (i), 7).trimCharactersAtEnd ("0").trimCharactersAtEnd (".")
            << "  " << std::setw (9) << juce::String (processor.getParameter (i), 7).trimCharactersAtEnd ("0").trimCharactersAtEnd (".") << "\n";
}

void listPrograms (std::ostream& out)
{
    OstridAudioProcessor processor;
    out << "index  name\n";
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        out << std::setw (5) << i << "  " << processor.getProgramName (i) << (i == processor.getCurrentProgram() ? "  (default)" : "") << "\n";
}

int render (const Options& options, std::ostream& out, std::ostream& err)
{
    try
    {
        renderOrThrow (options, out);
        return exitOk;
    }
    catch (const Failure& f)
    {
        err << "ostrid-render: " << f.message << "\n";
        return f.code;
    }
}
} // namespace render
