// The offline renderer, run as a separate process as a script would run it.
#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct Result
{
    int exitCode;
    juce::String output;
};

Result runRenderer (const juce::StringArray& args)
{
    juce::StringArray command;
    command.add (OSTRID_RENDER_TOOL);
    command.addArray (args);

    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "could not start" };
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return { (int) process.getExitCode(), output };
}

class RenderTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("ostrid-render-test-" + juce::Uuid().toString());
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    /** Writes a test signal; returns the samples written. */
    juce::AudioBuffer<float> writeAudio (const juce::File& f, juce::AudioFormat& format, double rate, int channels, int bits, int numSamples)
    {
        juce::AudioBuffer<float> b (channels, numSamples);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                b.setSample (ch, i, (float) (0.5 * std::sin (2.0 * 3.141592653589793 * (220.0 + 110.0 * ch) * i / rate)
                                             * (0.5 + 0.5 * std::sin (i * 0.0007))));
        f.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (f);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, (unsigned int) channels, bits, {}, 0));
        EXPECT_NE (writer, nullptr);
        if (writer == nullptr)
            return b;
        stream.release();
        writer->writeFromAudioSampleBuffer (b, 0, numSamples);
        return b;
    }

    struct Audio
    {
        double rate = 0.0;
        int channels = 0, bits = 0;
        bool floatingPoint = false;
        juce::AudioBuffer<float> samples;
    };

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
        juce::StringArray stray;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
            if (! expected.contains (f.getFileName()))
                stray.add (f.getFileName());
        return stray;
    }

    juce::File folder;
};
} // namespace

TEST_F (RenderTool, RoundTripKeepsFormatRateChannelsAndLength)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;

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
        const int length = (int) (c.rate * 0.7) + 13;
        writeAudio (file (c.in), *c.format, c.rate, c.channels, c.inBits, length);

        juce::StringArray args { file (c.in).getFullPathName(), file (c.out).getFullPathName(), "--quiet" };
        if (juce::String (c.bits).isNotEmpty())
            args.addArray (juce::StringArray { "--bits", c.bits });

        const auto r = runRenderer (args);
        ASSERT_EQ (r.exitCode, 0) << c.in << ": " << r.output;

        const auto out = readAudio (file (c.out));
        EXPECT_EQ (out.rate, c.rate) << c.out;
        EXPECT_EQ (out.channels, c.channels) << c.out;
        EXPECT_EQ (out.samples.getNumSamples(), length) << c.out;
        EXPECT_EQ (out.bits, c.outBits) << c.out;
        EXPECT_EQ (out.floatingPoint, c.outFloat) << c.out;
        EXPECT_GT (out.samples.getMagnitude (0, out.samples.getNumSamples()), 0.01f) << c.out;
    }
}

TEST_F (RenderTool, ProgramsAndParametersApplyAsTheProcessorSays)
{
    juce::WavAudioFormat wav;
    const auto input = writeAudio (file ("in.wav"), wav, 48000.0, 2, 32, 48000);

    const auto render = [&] (const juce::String& out, const juce::StringArray& options)
    {
        juce::StringArray args { file ("in.wav").getFullPathName(), file (out).getFullPathName(), "--bits", "32f", "--quiet" };
        args.addArray (options);
        const auto r = runRenderer (args);
        EXPECT_EQ (r.exitCode, 0) << out << ": " << r.output;
        return readAudio (file (out)).samples;
    };

    const auto same = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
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
    EXPECT_TRUE (same (render ("bypass2.wav", { "--set", "mode=1.0", "--program", "Bass" }), input));

    const auto vocal = render ("vocal.wav", { "--program", "vocal" });
    EXPECT_TRUE (same (render ("vocal-index.wav", { "--program", "1" }), vocal));
    EXPECT_FALSE (same (render ("default.wav", {}), vocal));
    EXPECT_FALSE (same (vocal, input));

    // Later settings win.
    EXPECT_TRUE (same (render ("last-wins.wav", { "--set", "Mode=0", "--set", "Mode=1" }), input));
}

TEST_F (RenderTool, ReportAndListings)
{
    juce::WavAudioFormat wav;
    writeAudio (file ("in.wav"), wav, 44100.0, 2, 24, 44100);
    const auto r = runRenderer ({ file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName(), "--report", "--quiet" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("input   peak")) << r.output;
    EXPECT_TRUE (r.output.contains ("output  peak")) << r.output;
    EXPECT_TRUE (r.output.contains ("gain reduction, largest")) << r.output;
    EXPECT_TRUE (r.output.contains ("-6.02 dBFS")) << r.output; // the input peaks at 0.5

    const auto params = runRenderer ({ "--list-parameters" });
    EXPECT_EQ (params.exitCode, 0);
    for (const char* name : { "In", "StereoLink", "Mix" })
        EXPECT_TRUE (params.output.contains (name)) << params.output;

    const auto programs = runRenderer ({ "--list-programs" });
    EXPECT_EQ (programs.exitCode, 0);
    EXPECT_TRUE (programs.output.contains ("Drums smooth")) << programs.output;
}

TEST_F (RenderTool, BadInputGetsOneLineAndLeavesNothingBehind)
{
    juce::WavAudioFormat wav;
    writeAudio (file ("good.wav"), wav, 44100.0, 2, 24, 4410);
    writeAudio (file ("three.wav"), wav, 44100.0, 3, 24, 4410);
    file ("corrupt.wav").replaceWithText ("RIFF this is not audio at all");
    file ("existing.wav").replaceWithText ("keep me");
    file ("sub").createDirectory();

    const auto good = file ("good.wav").getFullPathName();
    const auto out = file ("out.wav").getFullPathName();
    const auto existing = file ("existing.wav").getFullPathName();

    const struct
    {
        const char* name;
        juce::StringArray args;
        int exitCode;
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
        { "not a number", { good, existing, "--set", "In=loud" }, 2, "not a number" },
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
        EXPECT_EQ (r.output.trim().indexOfChar ('\n'), -1) << c.name << ": more than one line: " << r.output;
        EXPECT_FALSE (file ("out.wav").exists()) << c.name;
        EXPECT_EQ (file ("existing.wav").loadFileAsString(), "keep me") << c.name;
        EXPECT_EQ (strayFiles ({ "good.wav", "three.wav", "corrupt.wav", "existing.wav", "sub" }), juce::StringArray()) << c.name;
    }
}

TEST_F (RenderTool, ASuccessfulRunReplacesAnExistingOutput)
{
    juce::WavAudioFormat wav;
    writeAudio (file ("in.wav"), wav, 44100.0, 1, 24, 4410);
    file ("out.wav").replaceWithText ("old");
    const auto r = runRenderer ({ file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName(), "--quiet" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_EQ (readAudio (file ("out.wav")).samples.getNumSamples(), 4410);
    EXPECT_EQ (strayFiles ({ "in.wav", "out.wav" }), juce::StringArray());
}
