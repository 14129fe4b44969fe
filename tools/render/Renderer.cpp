#include "Renderer.h"

#include "Charts.h"
#include "InputFile.h"
#include "PlateWords.h"
#include "Engine.h"
#include "MeterScale.h"
#include "StateBlock.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iomanip>
#include <map>
#include <mutex>
#include <sstream>
#include <ostream>
#include <thread>
#include <unistd.h>

#if JUCE_WINDOWS
 #include <windows.h>
#endif

namespace render
{
namespace
{
// The signal that asked us to stop, 0 while none did. Only this lock-free
// store happens in the handler; the render loops look at it once per block.
std::atomic<int> stopSignal { 0 };
static_assert (std::atomic<int>::is_always_lock_free, "written from a signal handler");

void onStopSignal (int signal)
{
    // A second signal while something blocks outside the render loop (a
    // slow disk, a network share) ends the program at once.
    if (stopSignal.exchange (signal) != 0)
    {
        std::signal (signal, SIG_DFL);
        std::raise (signal);
    }
}

// Thrown by value from inside a render. For a single file the code becomes the exit code; a batch
// uses it just to tell a stop signal from an ordinary failure.
struct Failure
{
    int code;
    juce::String message;
};

// Stopping by exception unwinds renderOrThrow, so the partial file is still deleted on the way
// out. The code is the shell convention of 128 plus the signal number: SIGINT is 2, so Ctrl-C
// gives 130. The flag is never reset, so other renders in progress stop at their next block too.
void throwIfStopped()
{
    if (const int signal = stopSignal.load())
        throw Failure { 128 + signal, signal == SIGINT ? "interrupted" : "stopped by a signal" };
}

// Running statistics over the finite samples of both channels together: a clean stereo block of
// 512 frames adds 1024 to count. Nothing is reset between calls to add(), so feeding it block by
// block yields the figures for the whole file.
struct Level
{
    double peak = 0.0, sumOfSquares = 0.0;
    juce::int64 count = 0, nonFinite = 0;

    // A few broken samples must not turn the whole file's statistics into NaN:
    // they are counted apart (the plug-in itself plays them as silence).
    void add (const juce::AudioBuffer<float>& b, int start, int numSamples)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = start; i < start + numSamples; ++i)
            {
                const double v = b.getSample (ch, i);
                if (! std::isfinite (v))
                {
                    ++nonFinite;
                    continue;
                }
                peak = std::max (peak, std::abs (v));
                sumOfSquares += v * v;
                ++count;
            }
    }

    void merge (const Level& other)
    {
        peak = std::max (peak, other.peak);
        sumOfSquares += other.sumOfSquares;
        count += other.count;
        nonFinite += other.nonFinite;
    }

    // Text for the report, with two decimals: a gain of 0.5 gives "-6.02". Zero has no logarithm
    // and is spelled "-inf".
    static juce::String dB (double gain)
    {
        return gain > 0.0 ? juce::String (20.0 * std::log10 (gain), 2) : juce::String ("-inf");
    }

    // Divides by the finite samples alone, so skipped ones do not pull the level down. With
    // nothing counted it gives 0, which the text form shows as "-inf".
    double rms() const { return count > 0 ? std::sqrt (sumOfSquares / (double) count) : 0.0; }
    juce::String peakText() const { return dB (peak); }
    juce::String rmsText() const { return dB (rms()); }
};

// The numeric counterpart of Level::dB, for plotting: silence becomes a finite -200, which
// drawRenderPlot can recognise and keep out of its axis range.
double toDb (double gain)
{
    return gain > 0.0 ? 20.0 * std::log10 (gain) : -200.0;
}

/** The meter's reading where its needle points on the plate's card: beyond
    the top mark the needle only creeps towards its stop, so no number there. */
juce::String meterScaleText (double reading)
{
    const int top = ostrid::meterScaleDb[0];
    if (reading > (double) top)
        return "past " + juce::String (top) + " dB, the top of the plate's scale";
    return juce::String (reading, 1) + " dB";
}

/** Levels and the applied gain of one 10 ms stretch of the render, for the plot. */
struct Window
{
    // Levels are in dB relative to full scale, with -200 standing for silence. The reduction is a
    // positive number of dB; the plot flips its sign so that the curve dips downwards.
    float inPeak, inRms, outPeak, outRms, reduction;
};

// Relative paths count from the working directory. An absolute path passes through unchanged,
// because getChildFile returns it as it is.
juce::File resolve (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

/** The file a path finally names, through any symbolic links. */
juce::File realFile (const juce::File& f)
{
#if JUCE_WINDOWS
    // The path the file system itself gives an open file: links and junctions
    // followed, letter case as stored.
    const auto handle = ::CreateFileW (f.getFullPathName().toWideCharPointer(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return f;
    wchar_t buffer[32768];
    const auto length = ::GetFinalPathNameByHandleW (handle, buffer, (DWORD) std::size (buffer), FILE_NAME_NORMALIZED);
    ::CloseHandle (handle);
    if (length == 0 || length >= std::size (buffer))
        return f;
    auto path = juce::String (buffer, (size_t) length);
    if (path.startsWith ("\\\\?\\"))
        path = path.substring (4);
    return juce::File (path);
#else
    if (auto* resolved = ::realpath (f.getFullPathName().toRawUTF8(), nullptr))
    {
        const juce::File r (juce::String::fromUTF8 (resolved));
        ::free (resolved);
        return r;
    }
    return f;
#endif
}

bool isRegularFile (const juce::File& f)
{
    std::error_code error;
    return std::filesystem::is_regular_file (std::filesystem::path (f.getFullPathName().toStdString()), error);
}

/** Whether two paths name one file: through links, or as hard links of one file. */
bool sameFile (const juce::File& a, const juce::File& b)
{
    if (realFile (a) == realFile (b))
        return true;
    std::error_code error;
    return std::filesystem::equivalent (std::filesystem::path (a.getFullPathName().toStdString()), std::filesystem::path (b.getFullPathName().toStdString()), error);
}

// Chooses by file extension in either letter case. A null result means an extension that cannot be
// written: checkedOutputFormat turns it into a usage error, while planBatch falls back to WAV.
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

// Redraws a single stderr line by starting each print with a carriage return, and stays quiet
// until the whole-number percentage changes, so calling update() after every block costs little.
class ProgressBar
{
public:
    ProgressBar (bool enabled, juce::int64 total)
        : show (enabled)
        , totalSamples (total)
    {
    }

    void update (juce::int64 done)
    {
        if (! show || totalSamples <= 0)
            return;
        // Multiplying before dividing keeps the integer arithmetic from rounding down to 0. At 37
        // percent the bar gets 37 * 40 / 100 = 14 marks and 26 spaces.
        const int percent = (int) (done * 100 / totalSamples);
        if (percent == lastPercent)
            return;
        lastPercent = percent;
        const int filled = percent * width / 100;
        std::fprintf (stderr, "\r[%s%s] %3d%%", std::string ((size_t) filled, '#').c_str(),
                      std::string ((size_t) (width - filled), ' ').c_str(), percent);
        std::fflush (stderr);
    }

    // Ends the line so that later output starts on a fresh one, but prints nothing if no bar was
    // ever drawn.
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
    // -1 matches no real percentage, so even an update at 0 percent draws, and finish() can tell
    // whether anything was shown.
    int lastPercent = -1;
};

bool drawRenderPlot (const std::vector<Window>& windows, double windowSeconds, const juce::String& settings, const juce::String& name,
                     const juce::File& file);

/** The output's format, after every check that needs no file opened. */
std::unique_ptr<juce::AudioFormat> checkedOutputFormat (const Options& options, const juce::File& inFile, const juce::File& outFile, const juce::String& bits)
{
    if (outFile.isDirectory())
        throw Failure { exitRuntime, "cannot write '" + options.outputPath + "': it is a folder; name a file in it instead" };

    auto outputFormat = formatForOutput (outFile);
    if (outputFormat == nullptr)
        throw Failure { exitUsage, "cannot write '" + options.outputPath + "': use a .wav, .aif, .aiff or .flac file name" };

    if (bits == "32f" && dynamic_cast<juce::WavAudioFormat*> (outputFormat.get()) == nullptr)
        throw Failure { exitUsage, "--bits 32f is only available for WAV output" };

    if (sameFile (inFile, outFile))
        throw Failure { exitUsage, "the output '" + options.outputPath + "' is the input file; choose another name" };

    if (! inFile.existsAsFile())
        throw Failure { exitRuntime, "cannot read '" + options.inputPath + "': " + (inFile.isDirectory() ? "it is a folder" : "no such file") };
    // A pipe or a device would block the render, or end it anywhere.
    if (! isRegularFile (inFile))
        throw Failure { exitRuntime, "cannot read '" + options.inputPath + "': it is not a regular file (a pipe or a device); save the audio to a file first" };
    return outputFormat;
}

/** The input, mono or stereo, its header sound and its length what the file
    really holds. A header with no real length (a recording never finished)
    renders what is there and says so in `notes`. */
std::unique_ptr<juce::AudioFormatReader> openInput (const Options& options, const juce::File& inFile, std::ostream& notes)
{
    const auto cannotRead = [&] (const juce::String& why) { return Failure { exitRuntime, "cannot read '" + options.inputPath + "': " + why }; };
    const auto audit = auditInput (inFile);
    if (audit.problem.isNotEmpty())
        throw cannotRead (audit.problem);
    if (audit.channels < 1 || audit.channels > 2)
        throw Failure { exitRuntime, "'" + options.inputPath + "' has " + juce::String (audit.channels) + " channels; OSTRID takes mono or stereo" };
    if (! ostrid::supportsSampleRate (audit.sampleRate))
        throw Failure { exitRuntime, "'" + options.inputPath + "' is at " + juce::String (audit.sampleRate) + " Hz; OSTRID runs at " + juce::String ((int) ostrid::lowestSampleRate) + " to " + juce::String ((int) ostrid::highestSampleRate) + " Hz" };
    if (audit.truncated && ! options.allowTruncated)
        throw cannotRead ("it ends after " + juce::String (audit.frames) + " of the " + juce::String (audit.declaredFrames)
                          + " frames its header gives (cut off?); --allow-truncated renders the part there is");

    auto reader = openAudited (inFile, audit);
    if (reader == nullptr)
        throw cannotRead ("not a WAV, AIFF or FLAC file, or it is damaged");
    if (audit.lengthUnknown)
        notes << "ostrid-render: '" << options.inputPath << "' gives no length in its header (a recording not finished?): rendering the "
              << audit.frames << " frames it holds\n";
    else if (audit.truncated)
        notes << "ostrid-render: '" << options.inputPath << "' is cut off: rendering the " << audit.frames << " of its " << audit.declaredFrames << " frames that are there\n";
    return reader;
}

/** A writer into the partial file beside the output. */
std::unique_ptr<juce::AudioFormatWriter> createWriter (const Options& options, juce::AudioFormat& outputFormat, const juce::File& partial,
                                                       const juce::AudioFormatReader& reader, const juce::String& bits)
{
    auto stream = std::make_unique<juce::FileOutputStream> (partial);
    if (! stream->openedOk())
        throw Failure { exitRuntime, "cannot write in '" + partial.getParentDirectory().getFullPathName() + "': " + stream->getStatus().getErrorMessage() };

    // "32f" arrives here as 32, and checkedOutputFormat has already refused it for formats other
    // than WAV.
    const int bitDepth = bits == "16" ? 16 : (bits == "24" ? 24 : 32);
    // The stream is passed as a plain pointer and stays owned here for now. If no writer can be
    // made for this rate, channel count and depth, JUCE leaves the stream alone and the unique_ptr
    // closes it; on success the writer will delete it, hence the release below.
    std::unique_ptr<juce::AudioFormatWriter> writer (outputFormat.createWriterFor (stream.get(), reader.sampleRate, reader.numChannels, bitDepth, {}, 0));
    if (writer == nullptr)
        throw Failure { exitRuntime, "cannot write '" + options.outputPath + "' as " + outputFormat.getFormatName() + " at " + juce::String (reader.sampleRate) + " Hz, " + bits + " bits" };
    stream.release(); // the writer owns it now
    return writer;
}

/** The plot's 10 ms stretches, gathered block by block. The blocks stay as
    asked, so the audio is the same with or without a plot; the applied gain
    is known once per block. */
class PlotWindows
{
public:
    // Rounded to whole samples and at least 1, so the loop in add() always advances: 44100 Hz
    // gives 441 samples, 11025 Hz gives 110.
    explicit PlotWindows (double sampleRate)
        : length (juce::jmax (1, juce::roundToInt (sampleRate * 0.01)))
    {
    }

    /** One block as it came in and went out, where it starts in a file of `total` samples, and the gain it applied. */
    void add (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int n, juce::int64 position, juce::int64 total, double reduction)
    {
        // Cuts the block at stretch boundaries, carrying an unfinished stretch over to the next
        // call. At 48 kHz a stretch is 480 samples: a first block of 512 completes one and leaves
        // 32 in the next, which then takes 448 from the following block.
        for (int i = 0; i < n;)
        {
            const int take = std::min (length - fill, n - i);
            windowIn.add (in, i, take);
            windowOut.add (out, i, take);
            fill += take;
            i += take;
            // The second condition closes the last stretch at the end of the file even when it is
            // short; otherwise the final few milliseconds would be missing from the plot. Here i
            // already includes the samples just taken.
            if (fill == length || position + i == total)
            {
                windows.push_back ({ (float) toDb (windowIn.peak), (float) toDb (windowIn.rms()), (float) toDb (windowOut.peak),
                                     (float) toDb (windowOut.rms()), 0.0f });
                windowIn = {};
                windowOut = {};
                fill = 0;
            }
        }
        // This block's gain belongs to every stretch it touched.
        for (size_t w = withoutGain > 0 ? withoutGain - 1 : 0; w < windows.size(); ++w)
            windows[w].reduction = std::max (windows[w].reduction, (float) reduction);
        withoutGain = windows.size();
    }

    // Public because the caller needs the true stretch length for the time axis: at 11025 Hz it is
    // 110 / 11025 s, slightly under 10 ms.
    const int length;
    std::vector<Window> windows;

private:
    Level windowIn, windowOut;
    int fill = 0;
    size_t withoutGain = 0;
};

/** The output as it is written, beside OUT: gone unless it was completed and moved into place. */
struct PartialFile
{
    juce::File file;
    // Set after a successful move. Until then, leaving the scope by return or exception deletes
    // the file.
    bool keep = false;

    ~PartialFile()
    {
        if (! keep)
            file.deleteFile();
    }

    /** Becomes OUT once it holds every sample. */
    void moveTo (const juce::File& outFile, juce::AudioFormat& format, juce::int64 total, int channels, const juce::String& outputPath)
    {
        // Not every writer reports late write errors: check what reached the disk.
        {
            // Reads the header back and compares length and channel count with what was rendered.
            // The reader owns the stream, and the inner scope closes both before the file is
            // renamed.
            std::unique_ptr<juce::AudioFormatReader> check (format.createReaderFor (file.createInputStream().release(), true));
            if (check == nullptr || check->lengthInSamples != total || (int) check->numChannels != channels)
                throw Failure { exitRuntime, "cannot write '" + outputPath + "': the disk may be full" };
        }
        if (! file.moveFileTo (outFile))
            throw Failure { exitRuntime, "cannot create '" + outputPath + "'" };
        keep = true;
    }
};

/** What --report prints of a render. */
struct RenderTotals
{
    Level input, output;
    double largestReduction = 0.0, largestMeterReading = 0.0;

    void print (std::ostream& out) const
    {
        out << "input   peak " << std::setw (8) << input.peakText() << " dBFS   rms " << std::setw (8) << input.rmsText() << " dBFS\n"
            << "output  peak " << std::setw (8) << output.peakText() << " dBFS   rms " << std::setw (8) << output.rmsText() << " dBFS\n"
            << "gain reduction applied by the compressor, largest " << juce::String (largestReduction, 2) << " dB\n"
            << "gain-reduction meter, largest reading " << meterScaleText (largestMeterReading) << "\n";
        if (input.nonFinite > 0)
            out << "input samples that are not numbers (NaN or infinite): " << input.nonFinite
                << ", left out of the statistics and played as silence\n";
    }
};

/** Runs the engine over the whole input and writes its output aligned with
    it: an oversampled render's delay taken out and its tail rendered, so the
    output is as long as the input and starts with it. */
void renderStream (const Options& options, juce::AudioFormatReader& reader, ostrid::Engine& engine, juce::AudioFormatWriter& writer,
                   RenderTotals& totals, PlotWindows* plot, ProgressBar& progress)
{
    const int channels = (int) reader.numChannels;
    const auto total = reader.lengthInSamples;
    const int delay = engine.latencySamples();
    juce::AudioBuffer<float> buffer (channels, options.blockSize);
    juce::AudioBuffer<float> inputCopy (channels, options.blockSize); // the block as it came in, for the plot
    engine.takeAppliedGainReduction();                                // from here on

    juce::int64 written = 0;
    for (juce::int64 position = 0; position < total + delay;)
    {
        throwIfStopped();
        const int n = (int) std::min<juce::int64> (options.blockSize, total + delay - position);
        // Past the input's end the reader gives silence: the tail.
        if (! reader.read (&buffer, 0, n, position, true, true))
            throw Failure { exitRuntime, "cannot read '" + options.inputPath + "' past sample " + juce::String (position) + ": the file is damaged" };

        const int real = (int) juce::jlimit<juce::int64> (0, n, total - position);
        totals.input.add (buffer, 0, real);
        if (plot != nullptr)
            inputCopy.makeCopyOf (buffer, true);
        engine.process (buffer.getArrayOfWritePointers(), channels, n);

        // The first `delay` samples out are the filters' own: they are dropped.
        const int from = (int) juce::jlimit<juce::int64> (0, n, delay - position);
        const int count = (int) std::min<juce::int64> (n - from, total - written);
        totals.output.add (buffer, from, count);
        const double reduction = engine.takeAppliedGainReduction();
        totals.largestReduction = std::max (totals.largestReduction, reduction);
        totals.largestMeterReading = std::max (totals.largestMeterReading, engine.gainReductionReadout());
        if (plot != nullptr && real > 0)
            plot->add (inputCopy, buffer, real, position, total, reduction);

        if (count > 0 && ! writer.writeFromAudioSampleBuffer (buffer, from, count))
            throw Failure { exitRuntime, "cannot write '" + options.outputPath + "': the disk may be full" };

        position += n;
        written += count;
        progress.update (std::min (position, total));
    }
}

void renderOrThrow (const Options& options, std::ostream& out, std::ostream& notes)
{
    const auto inFile = resolve (options.inputPath);
    const auto outFile = resolve (options.outputPath);
    const juce::String bits = options.bits.isEmpty() ? "24" : options.bits;
    auto outputFormat = checkedOutputFormat (options, inFile, outFile, bits);
    auto reader = openInput (options, inFile, notes);
    const int channels = (int) reader->numChannels;

    const auto folder = outFile.getParentDirectory();
    if (! folder.isDirectory())
        throw Failure { exitRuntime, "cannot write '" + options.outputPath + "': the folder '" + folder.getFullPathName() + "' does not exist" };

    // Everything is written beside OUT first and renamed only once complete.
    const auto partial = folder.getNonexistentChildFile ("." + outFile.getFileName() + ".partial", "", false);
    PartialFile partialGuard { partial };
    auto writer = createWriter (options, *outputFormat, partial, *reader, bits);

    ostrid::Engine engine;
    engine.setOversampling (options.oversample);
    engine.prepare (reader->sampleRate, channels, options.blockSize);
    if (options.laneForm)
        engine.useLaneForm (*options.laneForm);
    applySettings (engine, options);

    const auto total = reader->lengthInSamples;
    ProgressBar progress (! options.quiet && ::isatty (::fileno (stderr)) && total > (juce::int64) (reader->sampleRate * 5.0), total);
    RenderTotals totals;
    PlotWindows plot (reader->sampleRate);
    renderStream (options, *reader, engine, *writer, totals, options.plotPath.isNotEmpty() ? &plot : nullptr, progress);

    progress.finish();
    writer.reset(); // completes the file's header
    partialGuard.moveTo (outFile, *outputFormat, total, channels, options.outputPath);

    if (options.plotPath.isNotEmpty() && ! drawRenderPlot (plot.windows, plot.length / reader->sampleRate, settingsText (engine, options), options.inputPath, resolve (options.plotPath)))
        throw Failure { exitRuntime, "rendered '" + options.outputPath + "', but cannot write the plot '" + options.plotPath + "'" };

    if (options.report)
        totals.print (out);
}

/** Round ticks on a time axis of this length, a dozen at most. */
std::vector<double> timeTicksFor (double seconds)
{
    std::vector<double> t;
    const double steps[] = { 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 30, 60, 120, 300, 600, 1200 };
    // Also the fallback for lengths over four hours, where no listed step gives twelve intervals
    // or fewer; such an axis simply gets more ticks.
    double step = 1200.0;
    // Takes the smallest step that divides the axis into at most twelve intervals: 60 s gets a
    // step of 5, while 90 s would need 18 of those and gets 10.
    for (double s : steps)
        if (seconds / s <= 12.0)
        {
            step = s;
            break;
        }
    // Repeatedly adding a step such as 0.1 gathers rounding error; the small allowance keeps the
    // tick at the very end of the axis.
    for (double x = 0.0; x <= seconds + 1e-9; x += step)
        t.push_back (x);
    return t;
}

bool drawRenderPlot (const std::vector<Window>& windows, double windowSeconds, const juce::String& settings, const juce::String& name,
                     const juce::File& file)
{
    // The framework's typefaces load glyphs into shared caches: renders of a
    // batch draw their plots one at a time.
    static std::mutex drawing;
    const std::lock_guard<std::mutex> lock (drawing);

    juce::Image image (juce::Image::RGB, 1600, 900, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xfff6f6f4));

    const double seconds = std::max (windowSeconds, (double) windows.size() * windowSeconds);
    const auto timeTicks = timeTicksFor (seconds);

    g.setColour (juce::Colour (0xff202020));
    g.setFont (chartFont (20.0f, juce::Font::bold));
    g.drawText ("OSTRID: " + juce::File (name).getFileName(), 20, 8, 1560, 26, juce::Justification::centredLeft);
    g.setFont (chartFont (15.0f));
    g.drawText (settings, 20, 34, 1560, 20, juce::Justification::centredLeft);

    // The level axis spans the signal: from under its quietest stretch (true
    // silence aside) to over its loudest.
    float quietest = 0.0f, loudest = -200.0f;
    for (const auto& w : windows)
    {
        for (float v : { w.inRms, w.outRms })
            if (v > -150.0f)
                quietest = std::min (quietest, v);
        loudest = std::max ({ loudest, w.inPeak, w.outPeak });
    }
    const double top = std::max (0.0, std::ceil ((double) loudest / 6.0) * 6.0);
    double bottom = std::min (top - 24.0, std::floor ((double) quietest / 6.0) * 6.0 - 6.0);
    bottom = std::max (bottom, -120.0);
    Chart levels { { 10.0f, 60.0f, 1580.0f, 520.0f }, "Levels per 10 ms", "time (s)", "level (dBFS)", 0.0, seconds, bottom, top, false, timeTicks, {} };
    for (double y = top; y >= bottom; y -= (top - bottom > 48.0 ? 12.0 : 6.0))
        levels.yTicks.push_back (y);
    levels.drawFrame (g);

    Series inPeak, inRms, outPeak, outRms, gain;
    for (size_t i = 0; i < windows.size(); ++i)
    {
        const double t = ((double) i + 0.5) * windowSeconds;
        inPeak.push_back ({ t, windows[i].inPeak });
        inRms.push_back ({ t, windows[i].inRms });
        outPeak.push_back ({ t, windows[i].outPeak });
        outRms.push_back ({ t, windows[i].outRms });
        gain.push_back ({ t, -windows[i].reduction });
    }
    // The input in greys behind, the output in colour in front.
    const auto inPeakColour = juce::Colour (0xffcfcfcf), inRmsColour = juce::Colour (0xff505050);
    const auto outPeakColour = seriesColour (1), outRmsColour = seriesColour (0);
    levels.drawArea (g, inPeak, inPeakColour);
    levels.drawDashedSeries (g, inRms, inRmsColour, 1.6f);
    levels.drawSeries (g, outPeak, outPeakColour, 1.2f);
    levels.drawSeries (g, outRms, outRmsColour, 2.4f);
    levels.drawLegend (g, { { "input peak (grey area)", inPeakColour }, { "input RMS (dashed)", inRmsColour }, { "output peak", outPeakColour }, { "output RMS", outRmsColour } });

    double deepest = 0.0;
    for (const auto& w : windows)
        deepest = std::max (deepest, (double) w.reduction);
    Chart gainChart { { 10.0f, 590.0f, 1580.0f, 300.0f }, "Gain applied by the compressor", "time (s)", "gain (dB)", 0.0, seconds, -std::max (6.0, std::ceil (deepest / 6.0) * 6.0), 0.0, false, timeTicks, {} };
    for (double y = gainChart.y0; y <= 0.0; y += (gainChart.y0 <= -24.0 ? 6.0 : 3.0))
        gainChart.yTicks.push_back (y);
    gainChart.drawFrame (g);
    gainChart.drawSeries (g, gain, seriesColour (2), 2.0f);

    return writePng (image, file);
}
} // namespace

void installStopHandlers()
{
    std::signal (SIGINT, onStopSignal);
    std::signal (SIGTERM, onStopSignal);
#ifdef SIGHUP
    std::signal (SIGHUP, onStopSignal); // a closed terminal: clean up as for TERM
#endif
}

// The program goes first and the single settings after it, in command-line order, so --set adjusts
// the chosen program and the last of several values for one parameter is applied last.
void applySettings (ostrid::Engine& engine, const Options& options)
{
    if (options.program)
        engine.selectProgram (*options.program);
    for (const auto& [index, value] : options.sets)
        engine.setParameter (index, value);
}

juce::String settingsText (const ostrid::Engine& engine, const Options& options)
{
    juce::String text = "program " + juce::String (ostrid::Engine::programName (options.program.value_or (0)));
    const ParameterSet current = engine.currentSettings();
    for (int i = 0; i < ostrid::numParameters; ++i)
        text << (i == 0 ? ": " : ", ") << ostrid::parameterName (i) << " " << ostrid::plateText (current, i);
    if (engine.oversampling() != 1)
        text << "; oversampling " << engine.oversampling() << "x";
    return text;
}

/** One file of a batch: its own render's options, and a problem known before rendering. */
struct BatchJob
{
    Options options;
    juce::String problem;
};

/** The batch's files, each named in the folder after its input. */
std::vector<BatchJob> planBatch (const Options& options, const juce::File& folder)
{
    std::vector<BatchJob> jobs;
    std::map<juce::String, juce::String> claimed; // output file -> the input that names it
    for (const auto& input : options.batchInputs)
    {
        BatchJob job { options, {} };
        job.options.batchInputs.clear();
        job.options.outDir = {};
        job.options.quiet = true;
        job.options.plotEach = false;
        job.options.inputPath = input;
        const auto inFile = resolve (input);
        auto extension = options.batchFormat.isNotEmpty() ? "." + options.batchFormat : inFile.getFileExtension().toLowerCase();
        if (options.batchFormat.isEmpty() && formatForOutput (juce::File ("x" + extension)) == nullptr)
            extension = ".wav"; // not a name we write: keep the audio, in WAV
        const auto outFile = folder.getChildFile (inFile.getFileNameWithoutExtension() + extension);
        job.options.outputPath = outFile.getFullPathName();
        if (options.plotEach) // named after the whole output name: "a.wav" and "a.aiff" keep apart
            job.options.plotPath = outFile.getFullPathName() + ".png";
        if (const auto other = claimed.find (outFile.getFullPathName()); other != claimed.end())
            job.problem = "has the same output name as '" + other->second + "'";
        else
            claimed[outFile.getFullPathName()] = input;
        // No output may land on any file of the batch, this one's or another's.
        for (const auto& other : options.batchInputs)
            if (job.problem.isEmpty() && sameFile (resolve (other), outFile))
                job.problem = "its output '" + outFile.getFullPathName() + "' would overwrite the input '" + other + "'; choose another --out-dir or --format";
        jobs.push_back (job);
    }

    return jobs;
}

int renderBatch (const Options& options, std::ostream& out, std::ostream& err)
{
    const auto folder = resolve (options.outDir);
    if (folder.existsAsFile())
    {
        err << "ostrid-render: --out-dir '" << options.outDir << "' is a file, not a folder\n";
        return exitUsage;
    }
    if (! folder.isDirectory() && ! folder.createDirectory())
    {
        err << "ostrid-render: cannot create the folder '" << options.outDir << "'\n";
        return exitRuntime;
    }

    const auto jobs = planBatch (options, folder);
    const int workers = juce::jlimit (1, (int) jobs.size(), options.jobs > 0 ? options.jobs : juce::SystemStats::getNumCpus());
    std::atomic<size_t> next { 0 };
    std::atomic<int> failed { 0 }, finished { 0 };
    std::atomic<int> stopCode { 0 };
    std::mutex printing;

    const auto work = [&] {
        for (size_t k = next++; k < jobs.size(); k = next++)
        {
            const auto& job = jobs[k];
            juce::String problem = job.problem;
            std::ostringstream report, notes; // printed with the file's line, not between other files' lines
            if (problem.isEmpty())
            {
                try
                {
                    renderOrThrow (job.options, report, notes);
                }
                catch (const Failure& f)
                {
                    problem = f.message;
                    if (f.code > exitUsage)
                        stopCode = f.code;
                }
            }

            const std::lock_guard<std::mutex> lock (printing);
            const int done = ++finished;
            if (problem.isEmpty())
            {
                err << notes.str();
                out << "[" << done << "/" << jobs.size() << "] " << job.options.inputPath << " -> " << job.options.outputPath << "\n"
                    << report.str();
            }
            else
            {
                ++failed;
                err << "[" << done << "/" << jobs.size() << "] " << job.options.inputPath << ": FAILED: " << problem << "\n";
            }
            out.flush();
            err.flush();
        }
    };

    std::vector<std::thread> pool;
    for (int i = 1; i < workers; ++i)
        pool.emplace_back (work);
    work();
    for (auto& t : pool)
        t.join();

    if (stopCode.load() != 0)
        return stopCode.load();

    out << (jobs.size() - (size_t) failed.load()) << " rendered, " << failed.load() << " failed\n";
    return failed.load() > 0 ? exitRuntime : exitOk;
}

void listParameters (const Options& options, std::ostream& out)
{
    ostrid::Engine engine;
    applySettings (engine, options); // "current": after --program and --set
    if (options.oversample != 1)
        out << "oversampling " << options.oversample << "x (" << ostrid::Oversampler::latencyFor (options.oversample) << " samples of latency, taken out of the output)\n";
    const ParameterSet current = engine.currentSettings();
    // "current" stays the last column: scripts hand it back with --set.
    out << "index  name           default   on the plate     current\n";
    for (int i = 0; i < ostrid::numParameters; ++i)
    {
        out << std::setw (5) << i << "  " << std::left << std::setw (10) << ostrid::parameterName (i) << std::right
            << "  " << std::setw (10) << ostrid::shortestText (ostrid::parameterDefault (i))
            << "  " << std::setw (14) << ostrid::plateText (current, i)
            << "  " << std::setw (10) << ostrid::shortestText (engine.parameter (i)) << "\n";
    }
}

void listPrograms (std::ostream& out)
{
    // A newly built engine, with no options applied, shows which program is the default.
    const ostrid::Engine engine;
    out << "index  name\n";
    for (int i = 0; i < ostrid::Engine::programCount; ++i)
        out << std::setw (5) << i << "  " << ostrid::Engine::programName (i) << (i == engine.currentProgram() ? "  (default)" : "") << "\n";
}

int render (const Options& options, std::ostream& out, std::ostream& err)
{
    if (options.outDir.isNotEmpty())
        return renderBatch (options, out, err);

    try
    {
        renderOrThrow (options, out, err);
        return exitOk;
    }
    catch (const Failure& f)
    {
        err << "ostrid-render: " << f.message << "\n";
        return f.code;
    }
}
} // namespace render
