// The offline renderer, run as a separate process as a script would run it.
#include "PlateWords.h"
#include "formats/juce/PluginProcessor.h"
#include "StateBlock.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <map>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

// POSIX leaves this declaration to the program; posix_spawn is handed it so that a directly
// spawned tool inherits the test's environment.
extern char** environ;

namespace
{
// What one finished run leaves to check: its exit code and its standard output and error merged
// into one text, so messages are found whichever stream they went to.
struct Result
{
    // -1 marks a tool that did not start. The tests expect 0, 1 or 2, so a failed launch shows up
    // as a wrong exit code.
    int exitCode;
    juce::String output;
};

// Runs the tool to its end before returning, so its output files can be read straight after the
// call. The command is built as launcher (if one is configured), tool, then the given arguments in
// order.
Result runRenderer (const juce::StringArray& args)
{
    juce::StringArray command;
    if (const juce::String launcher (OSTRID_TOOL_LAUNCHER); launcher.isNotEmpty())
        command.add (launcher); // a cross-built tool starts under the emulator
    command.add (OSTRID_RENDER_TOOL);
    command.addArray (args);

    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "could not start" };
    // The output is read before the wait: the read lasts until the child closes its end of the
    // pipe, while waiting first could hang on a child blocked by a full pipe.
    const auto output = process.readAllProcessOutput();
    // The 60 seconds bound just the exit itself, since the read above has no limit of its own.
    process.waitForProcessToFinish (60000);
    return { (int) process.getExitCode(), output };
}

/** The numbers of a --measure report. */
juce::var measureReport (const juce::File& png, const juce::StringArray& extra)
{
    // The report is found beside the picture under the same base name: two.png gives two.json. A
    // failed run is recorded but parsing goes on, and text that does not parse gives a void var,
    // so callers assert isObject() before they index into the result.
    juce::StringArray args { "--measure", png.getFullPathName() };
    args.addArray (extra);
    const auto r = runRenderer (args);
    EXPECT_EQ (r.exitCode, 0) << r.output;
    return juce::JSON::parse (png.withFileExtension ("json"));
}

// Finds the y of the [x, y] pair whose x matches; nothing is interpolated, so x must be one of the
// series' own points. The series must be an array. A missing x records a test failure and gives
// 0.0, so the caller runs on with a meaningless number but cannot pass.
double yAt (const juce::var& series, double x)
{
    for (const auto& point : *series.getArray())
        if (std::abs ((double) point[0] - x) < 1e-9)
            return point[1];
    ADD_FAILURE() << "no point at " << x;
    return 0.0;
}

// Gives each test a temporary folder of its own and the helpers to write, read and list files in
// it. Tests pass bare names to file() and hand full paths to the tool.
class RenderTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The Uuid keeps test processes running at the same time out of each other's folders.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("ostrid-render-test-" + juce::Uuid().toString());
        // A fatal failure here makes gtest skip the test body, which would otherwise write into a
        // folder that is not there.
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    // A relative path with a folder in it works too, as in "out/s.wav".
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    /** Writes a test signal; returns the samples written. */
    juce::AudioBuffer<float> writeAudio (const juce::File& f, juce::AudioFormat& format, double rate, int channels, int bits, int numSamples)
    {
        // The returned buffer holds the floats before the format's quantisation. It can be
        // compared exactly with what a file gives back at 32 bits, not at 16 or 24.
        juce::AudioBuffer<float> b (channels, numSamples);
        // Channel 0 is a 220 Hz sine and channel 1 a 330 Hz one, so swapped or merged channels
        // would show. The slow factor swings between 0 and 1 about every 8976 samples, giving the
        // compressor changing levels under a peak of 0.5.
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                b.setSample (ch, i, (float) (0.5 * std::sin (2.0 * 3.141592653589793 * (220.0 + 110.0 * ch) * i / rate) * (0.5 + 0.5 * std::sin (i * 0.0007))));
        // FileOutputStream writes on at the end of a file that exists, so an old one has to go
        // first.
        f.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (f);
        // The writer takes over the stream only if it is created. Until that is known the
        // unique_ptr keeps it, so a refused format does not leak the stream.
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, (unsigned int) channels, bits, {}, 0));
        EXPECT_NE (writer, nullptr);
        if (writer == nullptr)
            return b;
        // From here the writer deletes the stream; without the release it would be deleted twice.
        stream.release();
        writer->writeFromAudioSampleBuffer (b, 0, numSamples);
        // The writer is destroyed on return, which completes the header, so the file is ready for
        // the tool once this function is done.
        return b;
    }

    // What a file turned out to hold. The zeros stay when it cannot be read, so comparisons with a
    // real rate, channel count or length fail instead of crashing.
    struct Audio
    {
        double rate = 0.0;
        int channels = 0, bits = 0;
        bool floatingPoint = false;
        juce::AudioBuffer<float> samples;
    };

    // Decodes the whole file to floats in memory, whatever its sample format. A missing or
    // unreadable file gives a default Audio and records no failure itself; the caller's checks
    // have to catch it.
    Audio readAudio (const juce::File& f) const
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (f));
        Audio a;
        if (reader == nullptr)
            return a;
        a.rate = reader->sampleRate;
        a.channels = (int) reader->numChannels;
        a.bits = (int) reader->bitsPerSample;
        a.floatingPoint = reader->usesFloatingPointData;
        a.samples.setSize (a.channels, (int) reader->lengthInSamples);
        reader->read (&a.samples, 0, (int) reader->lengthInSamples, 0, true, true);
        return a;
    }

    /** Files other than the ones named: a failed run must leave nothing behind. */
    juce::StringArray strayFiles (const juce::StringArray& expected) const
    {
        // Looks at the folder's top level alone and includes hidden entries, so a leftover partial
        // file is found. It reports extra names, not absent ones: an expected file that has
        // vanished needs a check of its own.
        juce::StringArray stray;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
            if (! expected.contains (f.getFileName()))
                stray.add (f.getFileName());
        return stray;
    }

    juce::File folder;
};
} // namespace

// Checks the container and not the sound: what goes in at one rate, channel count and length must
// come out the same, in the format the output's extension names and at the bit depth asked for.
TEST_F (RenderTool, RoundTripKeepsFormatRateChannelsAndLength)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;

    // The rows vary input format, rate, channels and depth together, and the last one changes the
    // container from WAV to FLAC on the way.
    const struct
    {
        const char* in;
        juce::AudioFormat* format;
        double rate;
        int channels, inBits;
        const char* out;
        const char* bits; // empty: default
        int outBits;
        bool outFloat;
    } cases[] = {
        { "a.wav", &wav, 44100.0, 2, 24, "a-out.wav", "", 24, false },
        { "b.aif", &aiff, 48000.0, 1, 16, "b-out.aiff", "16", 16, false },
        { "c.flac", &flac, 96000.0, 2, 24, "c-out.flac", "", 24, false },
        { "d.wav", &wav, 22050.0, 1, 32, "d-out.wav", "32f", 32, true },
        { "e.wav", &wav, 48000.0, 2, 16, "e-out.flac", "16", 16, false },
    };

    for (const auto& c : cases)
    {
        // An awkward length on purpose: at 48 kHz it is 33600 + 13 = 33613 frames, which is 65
        // blocks of 512 and 333 over. A render that padded or dropped the last block would miss
        // it.
        const int length = (int) (c.rate * 0.7) + 13;
        writeAudio (file (c.in), *c.format, c.rate, c.channels, c.inBits, length);

        juce::StringArray args { file (c.in).getFullPathName(), file (c.out).getFullPathName(), "--quiet" };
        if (juce::String (c.bits).isNotEmpty())
            args.addArray (juce::StringArray { "--bits", c.bits });

        const auto r = runRenderer (args);
        // Fatal, because the checks below would just repeat the failure on a file that is not
        // there.
        ASSERT_EQ (r.exitCode, 0) << c.in << ": " << r.output;

        const auto out = readAudio (file (c.out));
        EXPECT_EQ (out.rate, c.rate) << c.out;
        EXPECT_EQ (out.channels, c.channels) << c.out;
        EXPECT_EQ (out.samples.getNumSamples(), length) << c.out;
        EXPECT_EQ (out.bits, c.outBits) << c.out;
        EXPECT_EQ (out.floatingPoint, c.outFloat) << c.out;
        // A silent file could satisfy every check above.
        EXPECT_GT (out.samples.getMagnitude (0, out.samples.getNumSamples()), 0.01f) << c.out;
    }
}

// Compares renders with each other, with the input and with the engine run in this process.
// Equality is exact throughout, which holds only if both ways reach the same parameter values and
// the same processing.
TEST_F (RenderTool, ProgramsAndParametersApplyAsTheProcessorSays)
{
    juce::WavAudioFormat wav;
    const auto input = writeAudio (file ("in.wav"), wav, 48000.0, 2, 32, 48000);

    // Output is 32-bit float so that no rounding to integers hides or creates a difference. A
    // failed run is recorded and gives an empty buffer.
    const auto render = [&] (const juce::String& out, const juce::StringArray& options) {
        juce::StringArray args { file ("in.wav").getFullPathName(), file (out).getFullPathName(), "--bits", "32f", "--quiet" };
        args.addArray (options);
        const auto r = runRenderer (args);
        EXPECT_EQ (r.exitCode, 0) << out << ": " << r.output;
        return readAudio (file (out)).samples;
    };

    // Shapes are compared first, so the loops cannot read past the smaller buffer. There is no
    // tolerance: one differing sample is a difference.
    const auto same = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b) {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                if (a.getSample (ch, i) != b.getSample (ch, i))
                    return false;
        return true;
    };

    // Mode at 1.0 is the full bypass: the file comes back exactly, even with a
    // program named after the setting (settings always follow the program).
    EXPECT_TRUE (same (render ("bypass.wav", { "--set", "Mode=1" }), input));
    // The lower-case name and "1.0" also show that parameter names are matched without regard to
    // case and that the value is read as a number.
    EXPECT_TRUE (same (render ("bypass2.wav", { "--set", "mode=1.0", "--program", "Bass" }), input));

    // The name in lower case and the index 1 must pick the same program. The two inequalities
    // below are needed because a tool that ignored --program would pass the equality.
    const auto vocal = render ("vocal.wav", { "--program", "vocal" });
    EXPECT_TRUE (same (render ("vocal-index.wav", { "--program", "1" }), vocal));
    EXPECT_FALSE (same (render ("default.wav", {}), vocal));
    EXPECT_FALSE (same (vocal, input));

    // Later settings win.
    EXPECT_TRUE (same (render ("last-wins.wav", { "--set", "Mode=0", "--set", "Mode=1" }), input));

    // The plate's words give what the plate itself sends for those positions.
    const struct
    {
        // What a user types from the plate's labels, against the 0..1 value a host would send. For
        // example stop 16 on the Ceiling's scale of 20 is 16 / 20 = 0.8, and Analog's off, 50 and
        // 60 are 0, 0.5 and 1.
        const char* words;
        juce::String value;
    } plateCases[] = {
        { "Analog=off", "Analog=0" },
        { "Mode=L 20:1", "Mode=" + juce::String (ostrid::modeButtonValue (ostrid::Mode::limit)) },
        { "mode=bypass", "Mode=1" },
        { "Analog=60", "Analog=1" },
        { "Analog=50 Hz", "Analog=0.5" },
        { "Ceiling=16", "Ceiling=0.8" },
        { "Rel1=on", "Rel1=1" },
    };
    for (const auto& c : plateCases)
    {
        // The setting doubles as a file name, so characters such as the colon in "Mode=L 20:1"
        // have to be dropped.
        const auto name = juce::File::createLegalFileName (c.words);
        // Both renders start from the same program, so the setting is the one thing that could
        // tell them apart.
        render (name + "-words.wav", { "--program", "Drums fast", "--set", c.words });
        render (name + "-value.wav", { "--program", "Drums fast", "--set", c.value });
        EXPECT_EQ (file (name + "-words.wav").loadFileAsString(), file (name + "-value.wav").loadFileAsString()) << c.words << " against " << c.value;
    }
    // Oversampled, the file still starts where its input does and is as long:
    // bypassed, it comes back exactly; compressed, it is the engine's output at
    // that factor with the filters' delay taken out and the tail rendered.
    EXPECT_TRUE (same (render ("bypass-4x.wav", { "--set", "Mode=1", "--oversample", "4" }), input));
    for (const int factor : { 2, 8 })
    {
        // A fresh engine for each factor, so no state carries over from the run before.
        ostrid::Engine engine;
        // The factor is set before prepare() and the latency is read after both, so the number
        // belongs to this factor and rate.
        engine.setOversampling (factor);
        engine.prepare (48000.0, 2, 512);
        engine.selectProgram (1);
        const int latency = engine.latencySamples();
        // The input is followed by as many zero frames as the latency. They push the delayed end
        // of the signal out of the filters; without them the last frames would be missing.
        juce::AudioBuffer<float> expected (2, input.getNumSamples() + latency);
        expected.clear();
        for (int ch = 0; ch < 2; ++ch)
            expected.copyFrom (ch, 0, input, ch, 0, input.getNumSamples());
        // The engine works in place, block by block. The last block is shorter when the length is
        // no multiple of 512, and std::min keeps it inside the buffer.
        for (int done = 0; done < expected.getNumSamples(); done += 512)
        {
            float* ch[] = { expected.getWritePointer (0, done), expected.getWritePointer (1, done) };
            engine.process (ch, 2, std::min (512, expected.getNumSamples() - done));
        }
        // Output frame number latency answers input frame 0, so copying from there lines the
        // result up with the input and brings it back to the input's length.
        juce::AudioBuffer<float> aligned (2, input.getNumSamples());
        for (int ch = 0; ch < 2; ++ch)
            aligned.copyFrom (ch, 0, expected, ch, latency, input.getNumSamples());
        EXPECT_TRUE (same (render ("vocal-" + juce::String (factor) + "x.wav", { "--program", "vocal", "--oversample", juce::String (factor) }), aligned)) << factor << "x";
    }
    // 3 is not a factor the tool offers, and an option's bad value ends with exit code 2.
    EXPECT_EQ (runRenderer ({ file ("in.wav").getFullPathName(), file ("x.wav").getFullPathName(), "--oversample", "3" }).exitCode, 2);

    // Both together, as a musician would write them.
    render ("together-words.wav", { "--set", "Analog=off", "--set", "Mode=L 20:1" });
    // 0.34 is given as the host value for the plate's "L 20:1", and 0 for Analog off.
    render ("together-value.wav", { "--set", "Analog=0", "--set", "Mode=0.34" });
    EXPECT_EQ (file ("together-words.wav").loadFileAsString(), file ("together-value.wav").loadFileAsString());
}

// Checks the texts that people and scripts read: the level report after a render, and the
// parameter and program lists, which need no input file.
TEST_F (RenderTool, ReportAndListings)
{
    juce::WavAudioFormat wav;
    // One second covers several swings of the test signal's envelope, so its peak comes very close
    // to 0.5.
    writeAudio (file ("in.wav"), wav, 44100.0, 2, 24, 44100);
    const auto r = runRenderer ({ file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName(), "--report", "--quiet" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("input   peak")) << r.output;
    EXPECT_TRUE (r.output.contains ("output  peak")) << r.output;
    EXPECT_TRUE (r.output.contains ("gain reduction applied by the compressor, largest")) << r.output;
    // 20 * log10 (0.5) = -6.02.
    EXPECT_TRUE (r.output.contains ("-6.02 dBFS")) << r.output; // the input peaks at 0.5

    const auto params = runRenderer ({ "--list-parameters" });
    EXPECT_EQ (params.exitCode, 0);
    for (const char* name : { "In", "StereoLink", "Mix" })
        EXPECT_TRUE (params.output.contains (name)) << params.output;

    // "current" is after --program and --set, each value exactly the float a
    // host reads, so a script can hand it back with --set unchanged.
    const auto vocal = runRenderer ({ "--list-parameters", "--program", "Vocal", "--set", "Mix=0.5" });
    ASSERT_EQ (vocal.exitCode, 0) << vocal.output;
    // The expected values come from a processor in this process, given the same program and then
    // the same setting, in the order the tool applies them.
    OstridAudioProcessor reference;
    reference.setCurrentProgram (1);
    reference.setParameter (ostrid::mixParameter, 0.5f);
    // The trim removes the final line break, which could otherwise count as one more, empty line.
    const auto lines = juce::StringArray::fromLines (vocal.output.trim());
    // One heading line and then one line per parameter in index order, so parameter i is on line i
    // + 1. The assertion keeps the loop below from pairing values with the wrong lines.
    ASSERT_EQ (lines.size(), ostrid::numParameters + 1) << vocal.output;
    for (int i = 0; i < ostrid::numParameters; ++i)
    {
        // Words and units may contain spaces, so the columns before it vary in number, but the
        // host's value is the last token.
        const auto current = juce::StringArray::fromTokens (lines[i + 1], false);
        // Exact float equality: the printed text needs enough digits to read back as the very same
        // float, so a value rounded for looks would fail.
        EXPECT_EQ (std::strtof (current[current.size() - 1].toRawUTF8(), nullptr), reference.getParameter (i)) << lines[i + 1];
    }

    // Both forms side by side: the plate's words, then the host's value.
    const auto words = runRenderer ({ "--list-parameters", "--program", "De-Ess", "--set", "Level=22dBu", "--set", "Ceiling=16", "--set", "Rel2=on" });
    ASSERT_EQ (words.exitCode, 0) << words.output;
    // The spaces around the name keep a short name from matching inside a longer word. No match
    // gives an empty string, which fails the checks that use it.
    const auto row = [&] (const char* name) {
        for (const auto& line : juce::StringArray::fromLines (words.output))
            if (line.contains ("  " + juce::String (name) + " "))
                return line;
        return juce::String();
    };
    // Mode and Analog are not among the settings above, so their words show what the De-Ess
    // program left; Level, Ceiling and Rel2 show what --set gave.
    EXPECT_TRUE (row ("Mode").contains (" L 20:1 ")) << words.output;
    EXPECT_TRUE (row ("Level").contains (" 22.0 dBu ")) << words.output;
    EXPECT_TRUE (row ("Ceiling").contains (" 16 ")) << words.output;
    EXPECT_TRUE (row ("Ceiling").endsWith (" 0.8")) << words.output;
    EXPECT_TRUE (row ("Rel2").contains (" on ")) << words.output;
    EXPECT_TRUE (row ("Analog").contains (" 50 Hz ")) << words.output;

    const auto programs = runRenderer ({ "--list-programs" });
    EXPECT_EQ (programs.exitCode, 0);
    EXPECT_TRUE (programs.output.contains ("Drums smooth")) << programs.output;
}

// Each case must end with the right exit code and a single explaining line, and leave the folder
// as it was.
TEST_F (RenderTool, BadInputGetsOneLineAndLeavesNothingBehind)
{
    juce::WavAudioFormat wav;
    writeAudio (file ("good.wav"), wav, 44100.0, 2, 24, 4410);
    writeAudio (file ("three.wav"), wav, 44100.0, 3, 24, 4410);
    // Begins with a WAV file's tag, so a look at the first four bytes does not give it away.
    file ("corrupt.wav").replaceWithText ("RIFF this is not audio at all");
    // Stands for an earlier result at the output path. A run that opened its output before
    // checking its input or options would destroy it.
    file ("existing.wav").replaceWithText ("keep me");
    file ("sub").createDirectory();

    const auto good = file ("good.wav").getFullPathName();
    const auto out = file ("out.wav").getFullPathName();
    const auto existing = file ("existing.wav").getFullPathName();

    const struct
    {
        const char* name;
        juce::StringArray args;
        // 1 is for files that cannot be rendered or written, 2 for a command line that asks for
        // something impossible.
        int exitCode;
        // A fragment of the message, not the whole. For wrong values it includes what would be
        // accepted: Ceiling=7 lies between the stops 6 and 8, and Level=22 lacks the dBu that
        // would set it apart from a 0..1 value.
        const char* says;
    } cases[] = {
        { "missing input", { file ("nope.wav").getFullPathName(), out }, 1, "no such file" },
        { "input is a folder", { file ("sub").getFullPathName(), out }, 1, "folder" },
        { "corrupt input", { file ("corrupt.wav").getFullPathName(), existing }, 1, "damaged" },
        { "three channels", { file ("three.wav").getFullPathName(), out }, 1, "3 channels" },
        { "missing output folder", { good, file ("none/out.wav").getFullPathName() }, 1, "does not exist" },
        { "output is input", { good, good }, 2, "is the input" },
        { "unknown output format", { good, file ("out.mp3").getFullPathName() }, 2, ".wav" },
        { "float FLAC", { good, file ("out.flac").getFullPathName(), "--bits", "32f" }, 2, "only available for WAV" },
        { "unknown parameter", { good, existing, "--set", "Volume=0.5" }, 2, "unknown parameter 'Volume'" },
        { "not a number", { good, existing, "--set", "In=loud" }, 2, "must be a number within 0..1, not 'loud'" },
        { "not a plate word", { good, existing, "--set", "Mode=X 3:1" }, 2, "must be a number within 0..1 or one of C 2:1, L 20:1, OFF, Bypass, not 'X 3:1'" },
        { "level without its unit", { good, existing, "--set", "Level=22" }, 2, "13.2 dBu to 25.2 dBu" },
        { "level off the trimmer", { good, existing, "--set", "Level=26dBu" }, 2, "13.2 dBu to 25.2 dBu" },
        { "between the Ceiling's stops", { good, existing, "--set", "Ceiling=7" }, 2, "within 0..1 or a stop on its scale: 0, 2, 4 ... 20, not '7'" },
        { "no such hum", { good, existing, "--set", "Analog=55" }, 2, "off, 50 Hz, 60 Hz" },
        { "out of range", { good, existing, "--set", "In=1.5" }, 2, "within 0..1" },
        { "no value", { good, out, "--set", "In" }, 2, "NAME=VALUE" },
        { "unknown program", { good, existing, "--program", "Polka" }, 2, "unknown program 'Polka'" },
        { "program index too high", { good, out, "--program", "7" }, 2, "unknown program" },
        { "bad bits", { good, out, "--bits", "12" }, 2, "--bits" },
        { "bad block", { good, out, "--block", "0" }, 2, "--block" },
        { "unknown option", { good, out, "--loud" }, 2, "unknown option" },
        { "one file only", { good }, 2, "input and an output" },
    };

    for (const auto& c : cases)
    {
        const auto r = runRenderer (c.args);
        EXPECT_EQ (r.exitCode, c.exitCode) << c.name << ": " << r.output;
        EXPECT_TRUE (r.output.contains (c.says)) << c.name << ": " << r.output;
        // After the trim, any line break left means a second line.
        EXPECT_EQ (r.output.trim().indexOfChar ('\n'), -1) << c.name << ": more than one line: " << r.output;
        EXPECT_FALSE (file ("out.wav").exists()) << c.name;
        // Checked after every case, so the case that touched the file is the first one named.
        EXPECT_EQ (file ("existing.wav").loadFileAsString(), "keep me") << c.name;
        // Catches partial files under any other name, hidden ones included.
        EXPECT_EQ (strayFiles ({ "good.wav", "three.wav", "corrupt.wav", "existing.wav", "sub" }), juce::StringArray()) << c.name;
    }
}

namespace
{
/** A file's bytes, for damaging a copy of a good file. */
struct Bytes
{
    // Reads the whole file into memory. The edits below change this copy, and the disk is not
    // touched until write().
    explicit Bytes (const juce::File& f) { f.loadFileAsData (data); }

    /** Where the first chunk with this tag starts (its tag), or -1. */
    int chunk (const char* tag) const
    {
        // The search starts behind the 12 bytes that open both RIFF and AIFF files (tag, size,
        // form type). It steps byte by byte and does not follow chunk sizes, so it finds the first
        // place where the four letters occur, even inside another chunk.
        const auto* b = static_cast<const char*> (data.getData());
        for (int i = 12; i + 4 <= (int) data.getSize(); ++i)
            if (std::memcmp (b + i, tag, 4) == 0)
                return i;
        return -1;
    }

    // Overwrites four bytes, lowest first: 0x7fffff00 becomes 00 ff ff 7f. The range must already
    // lie within the data. Like the other edits it returns the object, so a temporary copy can be
    // changed and written in one expression while the good original stays const.
    Bytes& put32le (int at, juce::uint32 v)
    {
        for (int k = 0; k < 4; ++k)
            data[(size_t) (at + k)] = (char) ((v >> (8 * k)) & 0xff);
        return *this;
    }

    // The two-byte form, for fields that 32 bits would overrun into their neighbour.
    Bytes& put16le (int at, juce::uint16 v)
    {
        data[(size_t) at] = (char) (v & 0xff);
        data[(size_t) at + 1] = (char) (v >> 8);
        return *this;
    }

    // Keeps the first size bytes. The size must not exceed the present one, since a larger one
    // would add bytes with no defined content.
    Bytes& cut (size_t size)
    {
        data.setSize (size);
        return *this;
    }

    // Moves everything from this position back and leaves the sizes in the headers as they are.
    // Offsets found earlier no longer hold for what lies behind it; inserting at the end appends.
    Bytes& insert (int at, const void* bytes, size_t size)
    {
        data.insert (bytes, size, (size_t) at);
        return *this;
    }

    // XOR with a non-zero value changes every byte in the range, so the damage cannot happen to
    // leave one as it was. The range must lie within the data.
    Bytes& flip (size_t from, size_t count)
    {
        for (size_t i = from; i < from + count; ++i)
            data[i] = (char) (data[i] ^ 0x5a);
        return *this;
    }

    void write (const juce::File& f) const { f.replaceWithData (data.getData(), data.getSize()); }

    juce::MemoryBlock data;
};
} // namespace

// Builds broken variants of three good files, then checks which are refused and which still
// render. A header that gives no usable length is accepted with a note, a file shorter than its
// header says needs --allow-truncated, and anything structurally wrong is refused.
TEST_F (RenderTool, DamagedOrLyingFilesAreRefusedAndUnfinishedOnesRenderWhatTheyHold)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    constexpr int frames = 4410;
    writeAudio (file ("good.wav"), wav, 44100.0, 2, 16, frames);
    writeAudio (file ("good.aiff"), aiff, 44100.0, 2, 16, frames);
    writeAudio (file ("long.flac"), flac, 44100.0, 2, 16, 44100 * 2);
    const Bytes goodWav (file ("good.wav")), goodAiff (file ("good.aiff")), goodFlac (file ("long.flac"));
    const int data = goodWav.chunk ("data"), fmt = goodWav.chunk ("fmt "), comm = goodAiff.chunk ("COMM");
    // chunk() gives -1 for a missing tag, and the offsets below would then write outside the data.
    ASSERT_GT (data, 0);
    ASSERT_GT (fmt, 0);
    ASSERT_GT (comm, 0);
    // Where the audio should end: 8 bytes of tag and size, then 4410 frames of 4 bytes (two
    // channels of 16 bits), 17640 bytes in all.
    const auto wavEnd = (size_t) data + 8 + frames * 4;

    // Both the RIFF size at byte 4 and the data size are filled with ones, as left by a writer
    // that cannot seek back to enter them.
    Bytes (goodWav).put32le (4, 0xffffffffu).put32le (data + 4, 0xffffffffu).write (file ("streaming.wav"));
    // Here just the data size is absurd, about 2 GB. It is expected to be treated like the
    // streamed file and not as a truncated one.
    Bytes (goodWav).put32le (data + 4, 0x7fffff00u).write (file ("overlong.wav"));
    // Evaluated left to right: 4410 / 2 * 4 = 8820 bytes, exactly 2205 whole frames, which is the
    // count the messages must give.
    Bytes (goodWav).cut ((size_t) data + 8 + frames / 2 * 4).write (file ("half.wav"));
    Bytes (goodAiff).cut (goodAiff.data.getSize() / 2).write (file ("half.aiff"));
    Bytes (goodFlac).cut (goodFlac.data.getSize() / 2).write (file ("half.flac"));
    // Damage in the middle of the compressed frames, with the header intact and the file size
    // unchanged, so it can be noticed only by decoding.
    Bytes (goodFlac).flip (goodFlac.data.getSize() / 2, 40).write (file ("corrupt.flac"));
    // STREAMINFO's 36-bit sample count, after the block header: 2^36 - 1.
    auto lying = Bytes (goodFlac);
    // The byte is at 4 (the file's tag) + 4 (block header) + 10 (block and frame sizes) + 3 = 21.
    // Its upper four bits belong to the sample size and are kept by the OR. The other 32 bits of
    // the count follow from byte 22; all ones read the same in either byte order.
    lying.data[21] = (char) (lying.data[21] | 0x0f);
    lying.put32le (22, 0xffffffffu).write (file ("lying.flac"));
    // Ends just before the data tag, so the headers are whole but there is no audio chunk.
    Bytes (goodWav).cut ((size_t) data).write (file ("nodata.wav"));
    Bytes (goodWav).put32le (fmt + 4, 0).write (file ("fmt0.wav"));
    // A LIST chunk with the little-endian size 0x7ffffff0, placed before the data chunk. A reader
    // that trusts the size jumps far past the end of the file.
    const char list[] = { 'L', 'I', 'S', 'T', '\xf0', '\xff', '\xff', '\x7f' };
    Bytes (goodWav).insert (data, list, sizeof (list)).write (file ("hugelist.wav"));
    {
        Bytes empties (goodWav);
        empties.cut ((size_t) data);
        const char junk[] = { 'J', 'U', 'N', 'K', 0, 0, 0, 0 };
        // 20000 chunks without content, 160000 bytes, and no data chunk behind them. A reader has
        // to step over the 8 header bytes even when the size is 0, and must still come to an end.
        for (int i = 0; i < 20000; ++i)
            empties.insert ((int) empties.data.getSize(), junk, sizeof (junk));
        empties.write (file ("empties.wav"));
    }
    // Too short for the chunks that the remaining headers announce.
    Bytes (goodWav).cut (40).write (file ("tiny.wav"));
    Bytes (goodAiff).cut (30).write (file ("tiny.aiff"));
    auto bits0 = Bytes (goodAiff);
    // In COMM the sample size follows the tag, size, channel count and frame count: 4 + 4 + 2 + 4
    // = 14. AIFF is big-endian, but zero is the same either way.
    bits0.data[(size_t) comm + 14] = 0;
    bits0.data[(size_t) comm + 15] = 0;
    bits0.write (file ("bits0.aiff"));
    // The rate follows the tag, size, format and channel count: 4 + 4 + 2 + 2 = 12. These two
    // rates lie on either side of the accepted 8000 to 384000 Hz.
    Bytes (goodWav).put32le (fmt + 12, 2000).write (file ("2kHz.wav"));
    Bytes (goodWav).put32le (fmt + 12, 1000000000u).write (file ("1GHz.wav"));
    // A named pipe that nobody writes to. Opening it for reading in the ordinary way would block,
    // so the tool has to look at the kind of file first.
    ASSERT_EQ (::mkfifo (file ("fifo.wav").getFullPathName().toRawUTF8(), 0600), 0);

    const struct
    {
        const char* name;
        juce::StringArray extra;
        int exitCode;
        // The number of frames found is part of the text where it is known beforehand, as in
        // half.wav. For half.aiff and half.flac just the header's total is compared, because the
        // cut does not fall at a calculated frame.
        const char* says;
        int framesOut; // -1: no output
    } cases[] = {
        { "streaming.wav", {}, 0, "gives no length in its header", frames },
        { "overlong.wav", {}, 0, "gives no length in its header", frames },
        { "half.wav", {}, 1, "ends after 2205 of the 4410 frames", -1 },
        { "half.wav", { "--allow-truncated" }, 0, "is cut off: rendering the 2205 of its 4410 frames", frames / 2 },
        { "half.aiff", {}, 1, "of the 4410 frames its header gives", -1 },
        { "half.flac", {}, 1, "of the 88200 frames its header gives", -1 },
        { "corrupt.flac", {}, 1, "does not decode", -1 },
        { "lying.flac", {}, 1, "ends after 88200 of the 68719476735 frames", -1 },
        { "nodata.wav", {}, 1, "no data chunk", -1 },
        { "fmt0.wav", {}, 1, "format chunk is 0 bytes", -1 },
        { "hugelist.wav", {}, 1, "'LIST' chunk runs past the end", -1 },
        { "empties.wav", {}, 1, "no data chunk", -1 },
        { "tiny.wav", {}, 1, "runs past the end", -1 },
        { "tiny.aiff", {}, 1, "runs past the end", -1 },
        { "bits0.aiff", {}, 1, "0 bits", -1 },
        { "2kHz.wav", {}, 1, "is at 2000 Hz; OSTRID runs at 8000 to 384000 Hz", -1 },
        { "1GHz.wav", {}, 1, "OSTRID runs at 8000 to 384000 Hz", -1 },
        { "fifo.wav", {}, 1, "not a regular file", -1 },
    };
    for (const auto& c : cases)
    {
        const auto out = file ("out.wav");
        // Successful cases leave an output behind, which would spoil the check that a refused one
        // wrote nothing.
        out.deleteFile();
        juce::StringArray args { file (c.name).getFullPathName(), out.getFullPathName(), "--quiet" };
        args.addArray (c.extra);
        const auto r = runRenderer (args);
        EXPECT_EQ (r.exitCode, c.exitCode) << c.name << ": " << r.output;
        EXPECT_TRUE (r.output.contains (c.says)) << c.name << ": " << r.output;
        // This holds for the successful cases too: --quiet does not silence the note about a
        // missing length or a cut-off file, but that note is one line.
        EXPECT_EQ (r.output.trim().indexOfChar ('\n'), -1) << c.name << ": more than one line: " << r.output;
        if (c.framesOut < 0)
            EXPECT_FALSE (out.exists()) << c.name;
        else
            EXPECT_EQ (readAudio (out).samples.getNumSamples(), c.framesOut) << c.name;
    }
    // The good file ends with its audio, with no chunk behind it. That makes the cut in half.wav a
    // cut through audio and nothing else.
    EXPECT_EQ (wavEnd, goodWav.data.getSize());
}

// Turns a 32-bit float file into a 64-bit one by hand, replacing the audio and then each header
// field that describes it, and renders both.
TEST_F (RenderTool, A64BitFloatWavRendersAsItsSamplesDo)
{
    // The same samples as 32-bit and as 64-bit floats: one render.
    juce::WavAudioFormat wav;
    const auto written = writeAudio (file ("f32.wav"), wav, 48000.0, 2, 32, 4800);
    Bytes f64 (file ("f32.wav"));
    const int fmt = f64.chunk ("fmt "), data = f64.chunk ("data");
    ASSERT_GT (fmt, 0);
    ASSERT_GT (data, 0);
    juce::MemoryBlock samples;
    for (int i = 0; i < written.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
        {
            // Every float has an exact double, so widening loses nothing. The inner loop runs over
            // the channels because WAV interleaves them frame by frame.
            const double v = written.getSample (ch, i);
            samples.append (&v, sizeof v); // (little-endian machines)
        }
    // Keeps the data chunk's tag and size field, enters the new size (4800 frames * 2 channels * 8
    // bytes = 76800) and drops the old audio. The new samples are then appended.
    f64.cut ((size_t) data + 8).put32le (data + 4, (juce::uint32) samples.getSize());
    f64.insert ((int) f64.data.getSize(), samples.getData(), samples.getSize());
    // Format 3 is IEEE float. A frame is now 2 * 8 = 16 bytes, so the bytes per second are 48000 *
    // 16 = 768000, the frame size 16 and the sample size 64 bits.
    f64.put16le (fmt + 8, 3).put32le (fmt + 16, 48000 * 16).put16le (fmt + 20, 16).put16le (fmt + 22, 64);
    // The RIFF size leaves out its own tag and size field, hence the 8. It comes after the
    // insertion because it depends on the final length.
    f64.put32le (4, (juce::uint32) f64.data.getSize() - 8);
    f64.write (file ("f64.wav"));

    for (const char* name : { "f32.wav", "f64.wav" })
    {
        const auto r = runRenderer ({ file (name).getFullPathName(), file (juce::String ("out-") + name).getFullPathName(), "--bits", "32f", "--quiet" });
        ASSERT_EQ (r.exitCode, 0) << name << ": " << r.output;
    }
    EXPECT_EQ (file ("out-f32.wav").loadFileAsString(), file ("out-f64.wav").loadFileAsString());
    EXPECT_EQ (readAudio (file ("out-f64.wav")).samples.getNumSamples(), 4800);
}

// The counterpart of the refused runs that must keep an existing file: once a render succeeds, the
// new audio stands in its place and no partial file is left beside it.
TEST_F (RenderTool, ASuccessfulRunReplacesAnExistingOutput)
{
    juce::WavAudioFormat wav;
    writeAudio (file ("in.wav"), wav, 44100.0, 1, 24, 4410);
    // Not audio at all, so a readable file of 4410 frames can only have come from this run.
    file ("out.wav").replaceWithText ("old");
    const auto r = runRenderer ({ file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName(), "--quiet" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_EQ (readAudio (file ("out.wav")).samples.getNumSamples(), 4410);
    EXPECT_EQ (strayFiles ({ "in.wav", "out.wav" }), juce::StringArray());
}

// Reads the JSON of three measurements and checks that the curves behave like a compressor: how
// they bend, how fast they recover and attack, and how little hum and distortion they show. The
// bounds are loose, to catch wrong behaviour and not small changes of tuning.
TEST_F (RenderTool, MeasurementReportShowsThePhysics)
{
    const auto compress = measureReport (file ("two.png"), { "--set", "Analog=0" });
    const auto limit = measureReport (file ("twenty.png"), { "--set", "Analog=0", "--set", "Mode=0.34" });
    const auto bypass = measureReport (file ("bypass.png"), { "--set", "Mode=1" });
    ASSERT_TRUE (compress.isObject() && limit.isObject() && bypass.isObject());
    EXPECT_TRUE (file ("two.png").existsAsFile());

    // The full bypass passes every level unchanged.
    for (const auto& point : *bypass["staticCurve"].getArray())
        EXPECT_NEAR ((double) point[1], (double) point[0], 0.01) << (double) point[0];

    // Above the knee 20:1 holds the output far flatter than 2:1 does. The knee: where the
    // 2:1 curve first falls 3 dB below its low-level line; compared 6 to 18 dB above it.
    const auto& points = *compress["staticCurve"].getArray();
    // The gain at the first point, taken as the line the curve would follow without compression.
    // This relies on the points starting at the lowest level and rising.
    const double offset = (double) points[0][1] - (double) points[0][0];
    // Stays 0 if the curve never falls 3 dB below the line, and the assertion after the loop then
    // fails.
    double knee = 0.0;
    for (const auto& point : points)
        if ((double) point[1] < (double) point[0] + offset - 3.0)
        {
            knee = point[0];
            break;
        }
    // Also leaves room above the knee: with one at -20 dB the slope is taken from -14 to -2 dB.
    ASSERT_LT (knee, -6.0);
    // Output dB per input dB: 1 means no compression, 0.5 is 2:1 and 0.05 is 20:1. Both reports
    // are read at the same inputs, from the 2:1 curve's knee, and both points must be in the
    // series.
    const auto slope = [knee] (const juce::var& report) { return (yAt (report["staticCurve"], knee + 18.0) - yAt (report["staticCurve"], knee + 6.0)) / 12.0; };
    EXPECT_LT (slope (compress), 0.5); // compressing at all
    // The limiter's slope is compared with the other mode's measured one and not with a fixed
    // number: at 0.4 for 2:1 it must stay under 0.24.
    EXPECT_LT (slope (limit), 0.6 * slope (compress)) << slope (limit) << " vs " << slope (compress) << ", knee " << knee;
    // Mode 1 and Mode 0 give different reports.
    EXPECT_GT (std::abs (yAt (compress["staticCurve"], 6.0) - yAt (limit["staticCurve"], 6.0)), 0.5);

    // Recovery follows the release resistance: 1 M, 5.7 M, 20 M, 24.7 M.
    const auto& releases = *compress["timeResponse"].getArray();
    // The loops below index four entries and expect them in order of rising resistance.
    ASSERT_EQ (releases.size(), 4);
    for (int i = 1; i < 4; ++i)
    {
        // A void entry would convert to 0.0 and turn a missing measurement into a number, so it is
        // ruled out before the comparison.
        ASSERT_FALSE (releases[i]["recoverySeconds"].isVoid()) << releases[i]["release"].toString();
        EXPECT_GT ((double) releases[i]["recoverySeconds"], (double) releases[i - 1]["recoverySeconds"]) << releases[i]["release"].toString();
    }
    EXPECT_LT ((double) releases[0]["recoverySeconds"], 0.5);
    // The attack is the feedback loop's and the detector's: a fraction of a millisecond whatever the release.
    for (const auto& r : releases)
    {
        // Same here: a void attack would read as 0.0. The limit above is 2 ms for each of the
        // releases.
        ASSERT_FALSE (r["attackSeconds"].isVoid()) << r["release"].toString();
        EXPECT_GT ((double) r["attackSeconds"], 0.0) << r["release"].toString();
        EXPECT_LT ((double) r["attackSeconds"], 0.002) << r["release"].toString();
    }

    // With Analog off no 50 Hz line stands above the floor around it.
    for (const auto& h : *compress["harmonics"].getArray())
    {
        // Lower than any real level, so a band without points does not count as loud.
        double at50 = -400.0, around = -400.0;
        for (const auto& point : *h["spectrum"].getArray())
        {
            const double f = point[0], level = point[1];
            // The loudest point within 3 Hz of 50 is set against the loudest between 30 and 45 Hz,
            // close by but clear of the line itself.
            if (std::abs (f - 50.0) < 3.0)
                at50 = std::max (at50, level);
            else if (f > 30.0 && f < 45.0)
                around = std::max (around, level);
        }
        // The line may stand up to 6 dB above its surroundings, or anywhere below -140 dB. With a
        // floor of -130 the limit is -124; with one of -160 it is -140, so ripple in a very low
        // floor does not fail.
        EXPECT_LT (at50, std::max (around + 6.0, -140.0)) << (double) h["frequency"] << " Hz";
        EXPECT_GT ((double) h["thdPercent"], 0.0);
        EXPECT_LT ((double) h["thdPercent"], 10.0);
    }

    // The frequency response at -40 dBFS is flat through the midrange.
    EXPECT_NEAR (yAt (compress["frequencyResponse"], 1000.0), yAt (compress["frequencyResponse"], 250.0), 0.5);
}

// First compares the attack at four sample rates, then the tone sweep at 44.1 kHz with and without
// eightfold oversampling.
TEST_F (RenderTool, TheAttackReadsTheSameAtEveryRateAndOversamplingQuietsTheSampleClock)
{
    // The attack, from the envelope over whole periods of the tone: the same
    // at every rate, wherever the samples fall on the waveform.
    std::vector<double> attacks;
    juce::var at44;
    for (const char* rate : { "44100", "48000", "88200", "96000" })
    {
        const auto report = measureReport (file (juce::String (rate) + ".png"), { "--rate", rate });
        ASSERT_TRUE (report.isObject()) << rate;
        // Entry 0 of the time responses, the fastest release, is enough here.
        attacks.push_back ((double) report["timeResponse"][0]["attackSeconds"]);
        // Kept as the plain side of the oversampling comparison, which saves measuring it again.
        if (juce::String (rate) == "44100")
            at44 = report;
    }
    // Index 1 is the 48 kHz run, by the order of the rates above. Each attack may differ from it
    // by 5 percent.
    for (const double a : attacks)
        EXPECT_NEAR (a, attacks[1], 0.05 * attacks[1]) << a << " s against " << attacks[1] << " s at 48 kHz";

    // The tone sweep: at the host's rate the detector's sampled peaks beat with
    // the clock; run eight times as fast the circuit hears the waveform, and
    // the worst tones come down by far. The filters add none of their own.
    const auto oversampled = measureReport (file ("8x.png"), { "--rate", "44100", "--oversample", "8" });
    ASSERT_TRUE (oversampled.isObject());
    // The report names the factor it ran at, which shows that the option reached the measurement.
    EXPECT_EQ ((int) oversampled["oversampling"], 8);
    const auto& plain = at44["toneSweep"];
    const auto& fast = oversampled["toneSweep"];
    // The plain run has to show the effect clearly, in at least 30 of the tones; otherwise the
    // improvement checked next would prove nothing.
    EXPECT_GE ((int) plain["tonesAboveMinus60Dbc"], 30);
    EXPECT_LE ((int) fast["tonesAboveMinus60Dbc"], 2);
    EXPECT_LT ((double) fast["worstDbc"], -55.0);
    EXPECT_LT ((double) fast["medianDbc"], (double) plain["medianDbc"] - 25.0);
    const auto& tones = *plain["inharmonicDbc"].getArray();
    const auto& tonesFast = *fast["inharmonicDbc"].getArray();
    ASSERT_EQ (tones.size(), 92);
    // Equal counts let index i stand for the same tone in both lists.
    ASSERT_EQ (tonesFast.size(), tones.size());
    for (int i = 0; i < tones.size(); ++i)
        if ((double) tones[i][1] > -45.0) // the worst few at the host's rate
        {
            // A tone at -40 dBc at the host's rate has to come below -52. Quieter ones are left to
            // the median and the count above.
            EXPECT_LT ((double) tonesFast[i][1], (double) tones[i][1] - 12.0) << (double) tones[i][0] << " Hz";
        }
}

// Renders the same file with and without --plot, then checks the picture's size and that a name
// not ending in .png is refused as a usage error.
TEST_F (RenderTool, PlotChangesNotASampleOfTheRender)
{
    juce::FlacAudioFormat flac;
    writeAudio (file ("in.flac"), flac, 48000.0, 2, 24, 48000);
    const auto plain = runRenderer ({ file ("in.flac").getFullPathName(), file ("plain.wav").getFullPathName(), "--quiet", "--bits", "32f" });
    const auto plotted = runRenderer ({ file ("in.flac").getFullPathName(), file ("plotted.wav").getFullPathName(), "--quiet", "--bits", "32f",
                                        "--plot", file ("plot.png").getFullPathName() });
    ASSERT_EQ (plain.exitCode, 0) << plain.output;
    ASSERT_EQ (plotted.exitCode, 0) << plotted.output;
    EXPECT_EQ (file ("plain.wav").loadFileAsString(), file ("plotted.wav").loadFileAsString());

    const auto picture = juce::ImageFileFormat::loadFrom (file ("plot.png"));
    // A picture that cannot be loaded has width 0 and fails here.
    EXPECT_EQ (picture.getWidth(), 1600);
    EXPECT_EQ (picture.getHeight(), 900);

    const auto wrongName = runRenderer ({ file ("in.flac").getFullPathName(), file ("x.wav").getFullPathName(), "--plot", file ("plot.jpg").getFullPathName() });
    EXPECT_EQ (wrongName.exitCode, 2);
    EXPECT_TRUE (wrongName.output.contains (".png")) << wrongName.output;
}

// Runs several inputs through one command. A bad input must not stop the others, and the exit code
// must still tell that something failed.
TEST_F (RenderTool, BatchRendersEveryFileAndReportsTheFailures)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    writeAudio (file ("mono.wav"), wav, 44100.0, 1, 16, 22050);
    writeAudio (file ("stereo.aiff"), aiff, 48000.0, 2, 24, 24000);
    writeAudio (file ("third.flac"), flac, 44100.0, 2, 16, 22050);
    file ("broken.wav").replaceWithText ("RIFF not audio");

    // The bad files stand between and after good ones: third.flac has to be rendered although
    // broken.wav comes before it.
    const auto r = runRenderer ({ file ("mono.wav").getFullPathName(), file ("stereo.aiff").getFullPathName(), file ("broken.wav").getFullPathName(),
                                  file ("third.flac").getFullPathName(), file ("missing.wav").getFullPathName(),
                                  "--out-dir", file ("out").getFullPathName(), "-j", "2", "--program", "Bus" });
    EXPECT_EQ (r.exitCode, 1) << r.output;
    EXPECT_TRUE (r.output.contains ("3 rendered, 2 failed")) << r.output;
    EXPECT_TRUE (r.output.contains ("broken.wav: FAILED")) << r.output;
    EXPECT_TRUE (r.output.contains ("missing.wav: FAILED")) << r.output;

    // Named after the input, in its own format, exactly what a single render gives.
    for (const char* name : { "mono.wav", "stereo.aiff", "third.flac" })
        EXPECT_TRUE (file ("out").getChildFile (name).existsAsFile()) << name;
    // Exactly the three good outputs: nothing for the failed inputs and no partial files.
    EXPECT_EQ (file ("out").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 3);
    const auto single = runRenderer ({ file ("stereo.aiff").getFullPathName(), file ("single.aiff").getFullPathName(), "--program", "Bus", "--quiet" });
    ASSERT_EQ (single.exitCode, 0) << single.output;
    EXPECT_EQ (file ("single.aiff").loadFileAsString(), file ("out").getChildFile ("stereo.aiff").loadFileAsString());

    // --format picks the output format for all; two inputs may not claim one name.
    writeAudio (file ("stereo.wav"), wav, 48000.0, 2, 24, 4800);
    // Both inputs would become stereo.flac. The clash is a failure, yet one of the two is still
    // rendered.
    const auto converted = runRenderer ({ file ("stereo.aiff").getFullPathName(), file ("stereo.wav").getFullPathName(),
                                          "--out-dir", file ("flacs").getFullPathName(), "--format", "flac" });
    EXPECT_EQ (converted.exitCode, 1) << converted.output;
    EXPECT_TRUE (converted.output.contains ("same output name")) << converted.output;
    EXPECT_TRUE (file ("flacs").getChildFile ("stereo.flac").existsAsFile());
    EXPECT_EQ (readAudio (file ("flacs").getChildFile ("stereo.flac")).channels, 2);

    // No output lands on an input, whichever input it belongs to: nothing is
    // written over either, and each says why.
    writeAudio (file ("x.flac"), flac, 44100.0, 2, 16, 4410);
    writeAudio (file ("x.wav"), wav, 44100.0, 2, 16, 4410);
    file ("out").getChildFile ("s.wav").deleteFile();
    writeAudio (file ("s.wav"), wav, 44100.0, 2, 16, 4410);
    // The folder "out" is there from the first batch. This file is mono and half as long, so it
    // differs from the s.wav above that would land on it.
    writeAudio (file ("out").getChildFile ("s.wav"), wav, 44100.0, 1, 16, 2205);
    const juce::StringArray inputs { "x.flac", "x.wav", "s.wav", "out/s.wav" };
    std::map<juce::String, juce::String> before;
    for (const auto& name : inputs)
        before[name] = file (name).loadFileAsString();
    // In the first batch x.flac would become x.wav, which is the other input, and x.wav would
    // become itself. In the second, s.wav would land on out/s.wav, and that one on itself. So both
    // files of each batch have to be refused.
    for (const auto& batch : { juce::StringArray { file ("x.flac").getFullPathName(), file ("x.wav").getFullPathName(), "--out-dir", folder.getFullPathName(), "--format", "wav" },
                               juce::StringArray { file ("s.wav").getFullPathName(), file ("out/s.wav").getFullPathName(), "--out-dir", file ("out").getFullPathName() } })
    {
        const auto refused = runRenderer (batch);
        EXPECT_EQ (refused.exitCode, 1) << refused.output;
        EXPECT_TRUE (refused.output.contains ("0 rendered, 2 failed")) << refused.output;
        EXPECT_TRUE (refused.output.contains ("would overwrite the input")) << refused.output;
    }
    for (const auto& name : inputs)
        EXPECT_EQ (file (name).loadFileAsString(), before[name]) << name;

    // --report reports each file under its own line; --plots draws each beside its output.
    const auto reported = runRenderer ({ file ("mono.wav").getFullPathName(), file ("stereo.aiff").getFullPathName(), "--out-dir",
                                         file ("reports").getFullPathName(), "--report", "--plots", "-j", "2" });
    ASSERT_EQ (reported.exitCode, 0) << reported.output;
    const auto lines = juce::StringArray::fromLines (reported.output);
    for (const char* name : { "mono.wav", "stereo.aiff" })
    {
        int at = -1;
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].contains (juce::String (name) + " -> "))
                at = i;
        ASSERT_GE (at, 0) << name << ": " << reported.output;
        // The report has to follow directly, the input's levels first and the meter three lines
        // further down. With two jobs at once this also shows that the lines of the two files do
        // not mix.
        EXPECT_TRUE (lines[at + 1].startsWith ("input   peak")) << name << ": " << reported.output;
        EXPECT_TRUE (lines[at + 4].startsWith ("gain-reduction meter")) << name << ": " << reported.output;
        // The picture's name keeps the output's extension: mono.wav gives mono.wav.png, so outputs
        // differing just in extension do not share one.
        const auto plot = juce::ImageFileFormat::loadFrom (file ("reports").getChildFile (juce::String (name) + ".png"));
        EXPECT_EQ (plot.getWidth(), 1600) << name;
    }

    // --plot names a single picture and does not fit a batch, even one of a single file; the
    // message points to --plots.
    const auto onePlot = runRenderer ({ file ("mono.wav").getFullPathName(), "--out-dir", file ("x").getFullPathName(), "--plot", file ("p.png").getFullPathName() });
    EXPECT_EQ (onePlot.exitCode, 2);
    EXPECT_TRUE (onePlot.output.contains ("--plots draws one beside each output")) << onePlot.output;
}

// Starts a long render, stops it midway with each of three signals and checks that the tool cleans
// up and exits by itself.
TEST_F (RenderTool, StopSignalsLeaveNoPartialFile)
{
    juce::WavAudioFormat wav;
    // Two minutes of stereo, 5760000 frames, so that the render is still running when the signal
    // arrives.
    writeAudio (file ("long.wav"), wav, 48000.0, 2, 16, 48000 * 120);

    const struct
    {
        // The shell's convention, 128 plus the signal's number: 2 gives 130, 15 gives 143 and 1
        // gives 129.
        int signal, exitCode;
    } cases[] = { { SIGINT, 130 }, { SIGTERM, 143 }, { SIGHUP, 129 } };

    for (const auto& c : cases)
    {
        // These strings own the characters that argv points to, so they have to live until the
        // process has been spawned.
        const std::string launcher = OSTRID_TOOL_LAUNCHER, tool = OSTRID_RENDER_TOOL, in = file ("long.wav").getFullPathName().toStdString(),
                          out = file ("out.wav").getFullPathName().toStdString();
        std::vector<const char*> argv;
        if (! launcher.empty())
            argv.push_back (launcher.c_str()); // the emulator passes signals on to the tool
        for (const auto* a : { tool.c_str(), in.c_str(), out.c_str(), "--quiet" })
            argv.push_back (a);
        // posix_spawn finds the end of the arguments by this null.
        argv.push_back (nullptr);
        pid_t pid = 0;
        // Spawned directly and not through runRenderer(), which returns after the tool has ended;
        // here the process id is needed while it runs. The result is 0 or an error number.
        ASSERT_EQ (posix_spawn (&pid, argv[0], nullptr, nullptr, const_cast<char* const*> (argv.data()), environ), 0);

        // Wait until the render is under way: its hidden partial file exists.
        const auto partialExists = [&] {
            // The size matters as well: a file that exists but is empty does not yet show that
            // output is being written.
            for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, ".*.partial", juce::File::FollowSymlinks::no))
                if (f.getSize() > 0)
                    return true;
            return false;
        };
        // Polls every 5 ms for up to 2000 rounds, about 10 seconds, and goes on as soon as the
        // file appears.
        for (int i = 0; i < 2000 && ! partialExists(); ++i)
            juce::Thread::sleep (5);
        ASSERT_TRUE (partialExists()) << c.signal;

        ::kill (pid, c.signal);
        int status = 0;
        ASSERT_EQ (::waitpid (pid, &status, 0), pid);
        // True for a process that ended through exit and false for one killed by the signal. The
        // tool therefore has to catch the signal, or it would have no chance to remove its partial
        // file.
        ASSERT_TRUE (WIFEXITED (status)) << c.signal;
        EXPECT_EQ (WEXITSTATUS (status), c.exitCode);
        // Neither the hidden partial file nor an out.wav may be left.
        EXPECT_EQ (strayFiles ({ "long.wav" }), juce::StringArray()) << c.signal;
    }
}

// Tries an empty folder, a full one and one without an audio extension as the output path; all
// three must survive.
TEST_F (RenderTool, AFolderAsOutputIsRefusedBeforeRendering)
{
    juce::WavAudioFormat wav;
    writeAudio (file ("in.wav"), wav, 44100.0, 1, 16, 4410);
    // Folders that carry an audio file's name: once silently replaced, or refused only after the render.
    file ("empty.wav").createDirectory();
    file ("full.wav").createDirectory();
    file ("full.wav").getChildFile ("keep.txt").replaceWithText ("keep");
    // Has no extension to name a format, yet the message has to be about the folder and not about
    // the format.
    file ("empty").createDirectory();

    for (const char* name : { "empty.wav", "full.wav", "empty" })
    {
        const auto r = runRenderer ({ file ("in.wav").getFullPathName(), file (name).getFullPathName(), "--quiet" });
        // 1, not 2: what is wrong is the file system's state, not the way the command is written.
        EXPECT_EQ (r.exitCode, 1) << name << ": " << r.output;
        EXPECT_TRUE (r.output.contains ("is a folder")) << r.output;
        EXPECT_TRUE (file (name).isDirectory()) << name;
    }
    EXPECT_EQ (file ("full.wav").getChildFile ("keep.txt").loadFileAsString(), "keep");
    EXPECT_EQ (strayFiles ({ "in.wav", "empty.wav", "full.wav", "empty" }), juce::StringArray());
}

// Checks three things in the report: samples that are not numbers are left out of the levels and
// counted, the gain reduction is the compressor's own and not the needle's, and the needle's line
// stops at the end of its scale.
TEST_F (RenderTool, ReportSeparatesAppliedGainFromTheMeterAndSkipsBrokenSamples)
{
    // A steady -6 dBFS sine with three NaN samples in it, as 32-bit float.
    juce::AudioBuffer<float> b (1, 44100);
    for (int i = 0; i < b.getNumSamples(); ++i)
        b.setSample (0, i, 0.5f * (float) std::sin (2.0 * 3.141592653589793 * 1000.0 * i / 44100.0));
    // One NaN in a sum of squares makes the whole sum NaN, so three are enough to ruin an RMS that
    // includes them.
    for (int i : { 100, 20000, 30000 })
        b.setSample (0, i, std::numeric_limits<float>::quiet_NaN());
    {
        // The block ends the writer's life, and with it completes the file, before the tool reads
        // it.
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream> (file ("nan.wav"));
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 1, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    }

    const auto r = runRenderer ({ file ("nan.wav").getFullPathName(), file ("out.wav").getFullPathName(), "--report", "--quiet" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    // A sine of peak 0.5 has an RMS of 0.5 / sqrt (2) = 0.3536, which is -9.03 dB. Leaving out 3
    // of 44100 samples does not change the second decimal.
    EXPECT_TRUE (r.output.contains ("rms    -9.03 dBFS")) << r.output; // the sine's own RMS, not -inf
    EXPECT_TRUE (r.output.contains ("not numbers (NaN or infinite): 3")) << r.output;

    // Takes the word after the label. If the label is missing this gives 0, which the lower bound
    // on the applied gain turns into a failure.
    const auto number = [&] (const char* label) {
        return r.output.fromFirstOccurrenceOf (label, false, false).trim().upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
    };
    const double applied = number ("applied by the compressor, largest");
    // The gain element cannot reduce by more than its range (gain at rest against its lowest gain).
    EXPECT_GT (applied, 1.0);
    // About 31.1 dB, the ratio 35.8 expressed in decibels.
    EXPECT_LT (applied, 20.0 * std::log10 (63.23 / 1.767));
    // The needle's reading on the plate's card, whose scale ends at 20 dB.
    const auto meterLine = r.output.fromFirstOccurrenceOf ("meter, largest reading ", false, false).upToFirstOccurrenceOf ("\n", false, false);
    // The line has two forms, a number or the words for a needle beyond the scale, and only the
    // first can be read as a number.
    if (! meterLine.startsWith ("past 20 dB"))
    {
        EXPECT_GT (meterLine.getDoubleValue(), 0.0) << r.output;
        EXPECT_LE (meterLine.getDoubleValue(), 20.0) << r.output;
        // The two figures measure different things; if they were equal, one would probably have
        // been printed twice.
        EXPECT_NE (applied, meterLine.getDoubleValue());
    }

    // Driven far past the card's end, no number the needle cannot show.
    juce::AudioBuffer<float> loud (2, 44100);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < loud.getNumSamples(); ++i)
            loud.setSample (ch, i, (float) std::sin (2.0 * 3.141592653589793 * 1000.0 * i / 44100.0));
    {
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream> (file ("loud.wav"));
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        writer->writeFromAudioSampleBuffer (loud, 0, loud.getNumSamples());
    }
    // Full-scale sines on both channels with In at its maximum drive the needle past the end.
    const auto pegged = runRenderer ({ file ("loud.wav").getFullPathName(), file ("loud-out.wav").getFullPathName(), "--report", "--quiet", "--set", "In=1" });
    ASSERT_EQ (pegged.exitCode, 0) << pegged.output;
    // The line break is part of the expected text, so nothing such as a reading in dB may follow
    // the words.
    EXPECT_TRUE (pegged.output.contains ("gain-reduction meter, largest reading past 20 dB, the top of the plate's scale\n")) << pegged.output;
}
