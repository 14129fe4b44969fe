// The built plug-in loaded through JUCE's hosting classes, driven as a DAW would drive it.
#include "Environment.h"
#include "OstridVersion.h"
#include "TestHelpers.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
struct Format
{
    const char* name;
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> make;
    juce::String path;
};

std::vector<Format> formats()
{
    std::vector<Format> f;
    f.push_back ({ "VST3", [] { return std::make_unique<juce::VST3PluginFormat>(); }, testing_support::vst3Bundle().getFullPathName() });
#if JUCE_PLUGINHOST_LV2
    f.push_back ({ "LV2", [] { return std::make_unique<juce::LV2PluginFormat>(); }, testing_support::lv2Bundle().getFullPathName() });
#endif
    return f;
}

std::unique_ptr<juce::AudioPluginInstance> load (const Format& format, double rate = 44100.0, int block = 512)
{
    // Kept for the whole run: a hosted instance may rely on its format's state.
    static std::map<std::string, std::unique_ptr<juce::AudioPluginFormat>> keep;
    auto& f = keep[format.name];
    if (f == nullptr)
    {
        // JUCE's LV2 host first loads every bundle from the user's folders, and the first
        // plug-in with a URI wins: hide them, so that the build's bundle is the one tested.
        const juce::String home = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        const auto emptyHome = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ostrid-host-test-home");
        emptyHome.createDirectory();
        testing_support::setEnvironment ("HOME", emptyHome.getFullPathName());
        f = format.make();
        testing_support::setEnvironment ("HOME", home);
    }

    juce::String identifier = juce::File (format.path).getFullPathName();
    if (juce::String (format.name) == "LV2")
    {
        // JUCE's LV2 host always reads the system folders too, and the first bundle with
        // our URI wins: a system-wide OSTRID would be tested in place of this one.
        for (const char* system : { "/usr/lib/lv2/OSTRID.lv2", "/usr/local/lib/lv2/OSTRID.lv2" })
            if (juce::File (system).exists() && juce::File (system) != juce::File (format.path))
            {
                ADD_FAILURE() << system << " is installed and hides " << format.path
                              << " from JUCE's LV2 host: remove the ostrid package to run the LV2 host tests";
                return nullptr;
            }

        // LV2 plug-ins are found by URI among the bundles of a search folder.
        f->searchPathsForPlugins (juce::FileSearchPath (juce::File (format.path).getParentDirectory().getFullPathName()), false, false);
        identifier = ostrid::lv2Uri;
    }

    juce::OwnedArray<juce::PluginDescription> types;
    f->findAllTypesForFile (types, identifier);
    if (types.isEmpty())
        return nullptr;
    juce::String error;
    return f->createInstanceFromDescription (*types[0], rate, block, error);
}

bool setLayout (juce::AudioPluginInstance& p, int channels)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (channels));
    layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (channels));
    return p.setBusesLayout (layout);
}

juce::AudioBuffer<float> signal (int channels, int numSamples, double rate)
{
    juce::AudioBuffer<float> b (channels, numSamples);
    juce::Random random (99);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
        {
            const double t = i / rate;
            const double burst = std::fmod (t * 5.0, 1.0) < 0.5 ? 0.9 : 0.05;
            b.setSample (ch, i, (float) (burst * (0.7 * std::sin (2.0 * 3.141592653589793 * (110.0 + 55.0 * ch) * t) + 0.3 * (random.nextFloat() * 2.0f - 1.0f))));
        }
    return b;
}

/** Processes a copy of the signal with the given block sizes, repeated as needed. */
juce::AudioBuffer<float> run (juce::AudioPluginInstance& p, const juce::AudioBuffer<float>& in, const std::vector<int>& blocks)
{
    juce::AudioBuffer<float> out (in);
    juce::MidiBuffer midi;
    size_t k = 0;
    for (int start = 0; start < out.getNumSamples();)
    {
        const int n = std::min (blocks[k++ % blocks.size()], out.getNumSamples() - start);
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), out.getNumChannels(), start, n);
        p.processBlock (view, midi);
        start += n;
    }
    return out;
}

/** Hosts may list parameters in their own order (LV2 sorts them): find ours by name. */
juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (param->getName (64) == name)
            return param;
    return nullptr;
}

float worst (const juce::AudioBuffer<float>& b)
{
    float m = 0.0f;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const float v = b.getSample (ch, i);
            if (! std::isfinite (v))
                return std::numeric_limits<float>::infinity();
            m = std::max (m, std::abs (v));
        }
    return m;
}
} // namespace

TEST (HostValidation, IdentityAsAHostSeesIt)
{
    for (const auto& format : formats())
    {
        auto p = load (format);
        ASSERT_NE (p, nullptr) << format.name;
        const auto d = p->getPluginDescription();
        EXPECT_EQ (d.name, "OSTRID") << format.name;
        EXPECT_EQ (d.manufacturerName, "KEMaudio") << format.name;
        if (juce::String (format.name) != "LV2") // LV2 hosts read the version from the bundle's numbers
        {
            EXPECT_EQ (d.version, "1.1.5") << format.name;
        }
        EXPECT_FALSE (d.isInstrument) << format.name;
        EXPECT_FALSE (p->acceptsMidi()) << format.name;
        EXPECT_FALSE (p->producesMidi()) << format.name;
        EXPECT_EQ (p->getLatencySamples(), 0) << format.name;
        EXPECT_TRUE (p->hasEditor()) << format.name;

        const float defaults[] = { 0.1f, 0.7f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.2f, 0.0f, 0.5860558f, 0.5f, 1.0f };
        ASSERT_GE (p->getParameters().size(), ostrid::numParameters) << format.name;
        if (juce::String (format.name) == "VST3")
        {
            for (int i = 0; i < ostrid::numParameters; ++i)
                EXPECT_EQ (p->getParameters()[i]->getName (64), ostrid::parameterName (i)); // the table's indices
        }
        for (int i = 0; i < ostrid::numParameters; ++i)
        {
            auto* param = parameterNamed (*p, ostrid::parameterName (i));
            ASSERT_NE (param, nullptr) << format.name << " " << ostrid::parameterName (i);
            EXPECT_NEAR (param->getDefaultValue(), defaults[i], 1e-6f) << format.name << " " << ostrid::parameterName (i);
            EXPECT_NEAR (param->getValue(), defaults[i], 1e-6f) << format.name << " " << ostrid::parameterName (i);
        }

        juce::StringArray programs;
        for (int i = 0; i < p->getNumPrograms(); ++i)
            programs.add (p->getProgramName (i));
        if (juce::String (format.name) == "LV2")
            programs.sort (false); // presets come in the host's order
        const juce::StringArray expected = juce::String (format.name) == "LV2"
            ? juce::StringArray { "Bass", "Bus", "De-Ess", "Default", "Drums fast", "Drums smooth", "Vocal" }
            : juce::StringArray { "Default", "Vocal", "De-Ess", "Drums fast", "Drums smooth", "Bus", "Bass" };
        EXPECT_EQ (programs, expected) << format.name << ": " << programs.joinIntoString (", ");

        const struct
        {
            int in, out;
            bool ok;
        } layouts[] = { { 2, 2, true }, { 1, 1, true }, { 1, 2, false }, { 2, 1, false }, { 6, 6, false } };
        const bool lv2 = juce::String (format.name) == "LV2";
        for (const auto& l : layouts)
        {
            if (lv2 && l.in == 1 && l.out == 1)
                continue; // an LV2 bundle declares fixed ports: the stereo pair
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (l.in));
            layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (l.out));
            EXPECT_EQ (p->checkBusesLayoutSupported (layout), l.ok) << format.name << " " << l.in << "->" << l.out;
        }
    }
}

TEST (HostValidation, StateSurvivesAReload)
{
    for (const auto& format : formats())
    {
        auto source = load (format);
        ASSERT_NE (source, nullptr) << format.name;
        // Values the plug-in stores as they are (switches and steps exactly on a position),
        // set while prepared: JUCE's LV2 host rebuilds the instance from its ports in
        // prepareToPlay, dropping values that no block has delivered yet.
        const float values[] = { 0.3f, 0.9f, 1.0f, 0.0f, 1.0f, 1.0f / 3.0f, 0.65f, 0.8f, 0.25f, 0.1f, 0.0f, 0.5f };
        source->prepareToPlay (44100.0, 512);
        for (int i = 0; i < ostrid::numParameters; ++i)
            parameterNamed (*source, ostrid::parameterName (i))->setValueNotifyingHost (values[i]);
        // An LV2 host delivers parameter changes with the next block it runs.
        run (*source, signal (2, 512, 44100.0), { 512 });

        juce::MemoryBlock saved;
        source->getStateInformation (saved);

        auto target = load (format);
        target->setStateInformation (saved.getData(), (int) saved.getSize());
        // An LV2 plug-in reports restored values to its host while it runs.
        target->prepareToPlay (44100.0, 512);
        run (*target, signal (2, 512, 44100.0), { 512 });
        for (int i = 0; i < ostrid::numParameters; ++i)
            EXPECT_EQ (parameterNamed (*target, ostrid::parameterName (i))->getValue(), values[i]) << format.name << " " << ostrid::parameterName (i);

        juce::MemoryBlock again;
        target->getStateInformation (again);
        EXPECT_EQ (again, saved) << format.name;
    }
}

TEST (HostValidation, EveryRateBlockSizeAndLayoutGivesSaneOutput)
{
    const double rates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    const std::vector<std::vector<int>> partitions = { { 512 }, { 1 }, { 32 }, { 4096 }, { 7, 1024, 1, 300, 4096, 64 } };

    for (const auto& format : formats())
        for (int channels : { 1, 2 })
        {
            if (channels == 1 && juce::String (format.name) == "LV2")
                continue; // stereo only
            auto p = load (format);
            ASSERT_NE (p, nullptr);
            ASSERT_TRUE (setLayout (*p, channels)) << format.name;

            for (double rate : rates)
            {
                const auto in = signal (channels, (int) (rate * 0.12), rate);
                juce::AudioBuffer<float> reference;

                for (const auto& blocks : partitions)
                {
                    // A host deactivates and prepares again: the models start from rest.
                    p->releaseResources();
                    p->prepareToPlay (rate, 4096);
                    // No noise, so runs are repeatable (set while prepared: see StateSurvivesAReload).
                    parameterNamed (*p, "Analog")->setValueNotifyingHost (0.0f);
                    const auto out = run (*p, in, blocks);
                    const float peak = worst (out);
                    ASSERT_LT (peak, 4.0f) << format.name << " " << rate << " Hz, " << channels << " ch, block " << blocks[0];
                    ASSERT_GT (peak, 1e-3f) << format.name << " " << rate;

                    if (reference.getNumSamples() == 0)
                    {
                        reference = out;
                        continue;
                    }
                    // The block size never changes the sound.
                    for (int ch = 0; ch < channels; ++ch)
                        for (int i = 0; i < out.getNumSamples(); ++i)
                            ASSERT_NEAR (out.getSample (ch, i), reference.getSample (ch, i), 1e-6f)
                                << format.name << " " << rate << " Hz, " << channels << " ch, block " << blocks[0] << ", sample " << i;
                }
                p->releaseResources();
            }
        }
}

TEST (HostValidation, ReprepareBetweenBlocks)
{
    for (const auto& format : formats())
    {
        auto p = load (format, 48000.0, 256);
        ASSERT_NE (p, nullptr);
        p->prepareToPlay (48000.0, 256);
        EXPECT_LT (worst (run (*p, signal (2, 4800, 48000.0), { 256 })), 4.0f);

        // The host switches to mono (LV2: stays stereo) at another rate between two blocks.
        p->releaseResources();
        const int narrow = juce::String (format.name) == "LV2" ? 2 : 1;
        ASSERT_TRUE (setLayout (*p, narrow));
        p->prepareToPlay (96000.0, 512);
        EXPECT_LT (worst (run (*p, signal (narrow, 9600, 96000.0), { 512 })), 4.0f);

        // And back to stereo.
        p->releaseResources();
        ASSERT_TRUE (setLayout (*p, 2));
        p->prepareToPlay (44100.0, 128);
        const auto out = run (*p, signal (2, 4410, 44100.0), { 128 });
        EXPECT_LT (worst (out), 4.0f);
        EXPECT_GT (worst (out), 1e-3f);
        p->releaseResources();
    }
}

TEST (HostValidation, AProgramChangeReachesTheHostsViewOfTheParameters)
{
    // "Drums smooth" differs from "Default" in In, both release switches, Ceiling and Attack.
    const struct
    {
        const char* name;
        float value;
    } expected[] = { { "In", 0.04f }, { "Rel1", 1.0f }, { "Rel2", 1.0f }, { "Ceiling", 0.8f }, { "Attack", 1.0f } };

    for (const auto& format : formats())
    {
        auto p = load (format);
        ASSERT_NE (p, nullptr) << format.name;
        p->prepareToPlay (44100.0, 512);

        int program = -1;
        for (int i = 0; i < p->getNumPrograms(); ++i)
            if (p->getProgramName (i) == "Drums smooth")
                program = i;
        ASSERT_GE (program, 0) << format.name;

        // JUCE's LV2 host restores a state when it loads the plug-in, and a program
        // chosen within half a second of a restore is ignored: be a user who waits.
        juce::Thread::sleep (600);
        p->setCurrentProgram (program);
        // The change travels as a host would carry it: the VST3 program parameter with
        // the next block, then back through the edit controller on the message thread;
        // an LV2 plug-in reports values while it runs.
        const auto hostShowsProgram = [&] {
            run (*p, signal (2, 64, 44100.0), { 64 });
            for (const auto& e : expected)
                if (std::abs (parameterNamed (*p, e.name)->getValue() - e.value) > 1e-6f)
                    return false;
            return true;
        };
        EXPECT_TRUE (testing_support::pumpUntil (hostShowsProgram, 3000)) << format.name;

        for (const auto& e : expected)
            EXPECT_NEAR (parameterNamed (*p, e.name)->getValue(), e.value, 1e-6f) << format.name << " " << e.name;
    }
}

namespace
{
/** What the plug-in says to its host while the host is inside a call of its own. */
struct CallbackWatch : juce::AudioProcessorListener
{
    int hostParameterIndex = -1; // the host's own change, which is not the plug-in talking
    bool insideHostCall = false;
    int callbacksInside = 0;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        if (insideHostCall && index != hostParameterIndex)
            ++callbacksInside;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override
    {
        if (insideHostCall)
            ++callbacksInside;
    }
};

int programIndex (juce::AudioPluginInstance& p, const juce::String& name)
{
    for (int i = 0; i < p.getNumPrograms(); ++i)
        if (p.getProgramName (i) == name)
            return i;
    return -1;
}
} // namespace

TEST (HostValidation, AVst3ProgramChangeNeverCallsTheHostBackFromInsideItsCall)
{
    // A host may hold a lock while it sets the program (Ardour does), and a
    // restart or an edit sent from inside that call waits for the same lock.
    auto p = load (formats().front());
    ASSERT_NE (p, nullptr);
    p->prepareToPlay (44100.0, 512);
    juce::Thread::sleep (600); // past the guard that follows a restored state

    CallbackWatch watch;
    for (auto* param : p->getParameters())
        if (param->getName (64) == "Program")
            watch.hostParameterIndex = param->getParameterIndex();
    p->addListener (&watch);

    for (const char* name : { "Vocal", "Bass", "Default" })
    {
        const int program = programIndex (*p, name);
        ASSERT_GE (program, 0) << name;
        watch.insideHostCall = true;
        p->setCurrentProgram (program);
        watch.insideHostCall = false;
        EXPECT_EQ (watch.callbacksInside, 0) << name;

        // Afterwards, from the message thread, the host's view follows.
        const float in = (float) ostrid::factoryProgram (program).In;
        EXPECT_TRUE (testing_support::pumpUntil ([&] { return parameterNamed (*p, "In")->getValue() == in; }, 3000)) << name;
    }
    p->removeListener (&watch);
}

TEST (HostValidation, AVst3HostReadsTheProgramAfterOneBlockAndAMomentOfMessageLoop)
{
    // Hosts mark a preset as edited, or hand stale values back, when their
    // view still holds the previous program once the next block has run.
    auto p = load (formats().front());
    ASSERT_NE (p, nullptr);
    ASSERT_TRUE (setLayout (*p, 2));
    p->prepareToPlay (44100.0, 256);
    juce::Thread::sleep (600); // past the guard that follows a restored state

    for (const char* name : { "Vocal", "Bus", "Drums smooth", "Default", "Bass" })
    {
        const int program = programIndex (*p, name);
        ASSERT_GE (program, 0) << name;
        p->setCurrentProgram (program);
        // The host hands the program to the edit controller on its message
        // thread's next turn (JUCE's host: at 60 Hz), then one block runs.
        testing_support::pumpUntil ([] { return false; }, 17);
        run (*p, signal (2, 256, 44100.0), { 256 });
        testing_support::pumpUntil ([] { return false; }, 5);

        const auto values = ostrid::factoryProgram (program);
        for (int i = 0; i < ostrid::numParameters; ++i)
            EXPECT_EQ (parameterNamed (*p, ostrid::parameterName (i))->getValue(), ostrid::readNormalised (values, i)) << name << " " << ostrid::parameterName (i);
    }
}

TEST (HostValidation, AVst3HostGetsItsProgramBackWithARestoredState)
{
    auto p = load (formats().front());
    ASSERT_NE (p, nullptr);
    p->prepareToPlay (44100.0, 256);
    juce::Thread::sleep (600);
    juce::AudioProcessorParameter* programParameter = nullptr;
    for (auto* param : p->getParameters())
        if (param->getName (64) == "Program")
            programParameter = param;
    ASSERT_NE (programParameter, nullptr);

    const int bass = programIndex (*p, "Bass"), vocal = programIndex (*p, "Vocal");
    p->setCurrentProgram (bass);
    testing_support::pumpUntil ([&] { return p->getCurrentProgram() == bass && parameterNamed (*p, "In")->getValue() == 0.06f; }, 3000);
    const float bassProgram = programParameter->getValue();
    juce::MemoryBlock saved;
    p->getStateInformation (saved);

    p->setCurrentProgram (vocal);
    testing_support::pumpUntil ([&] { return programParameter->getValue() != bassProgram; }, 3000);
    p->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (programParameter->getValue(), bassProgram);
    EXPECT_EQ (p->getCurrentProgram(), bass);
    EXPECT_EQ (parameterNamed (*p, "In")->getValue(), 0.06f);
}

TEST (HostValidation, AVst3ProgramThenAParameterPlaysExactlyAsTheRenderer)
{
    // The host must not hand the program's values back after a later change,
    // nor round the program's exact values to its floats.
    const struct
    {
        const char* program;
        const char* parameter;
        float value;
    } cases[] = { { "Vocal", "Analog", 0.0f }, { "Bus", "Mix", 0.75f }, { "Drums smooth", "Out", 0.5f } };

    for (const auto& c : cases)
    {
        auto p = load (formats().front());
        ASSERT_NE (p, nullptr);
        ASSERT_TRUE (setLayout (*p, 2));
        p->prepareToPlay (44100.0, 256);
        juce::Thread::sleep (600);

        const int program = programIndex (*p, c.program);
        ASSERT_GE (program, 0) << c.program;
        p->setCurrentProgram (program);
        parameterNamed (*p, c.parameter)->setValueNotifyingHost (c.value);

        auto reference = testing_support::makeEngine (2, 44100.0);
        reference->selectProgram (program);
        for (int i = 0; i < ostrid::numParameters; ++i)
            if (juce::String (ostrid::parameterName (i)) == c.parameter)
                reference->setParameter (i, c.value);

        const auto in = signal (2, 256, 44100.0);
        for (int block = 0; block < 20; ++block)
        {
            // The host's message thread runs between blocks, as in a DAW.
            testing_support::pumpUntil ([] { return false; }, 20);
            auto hosted = run (*p, in, { 256 });
            auto expected = in;
            testing_support::processRange (*reference, expected, 0, 256);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    ASSERT_EQ (hosted.getSample (ch, i), expected.getSample (ch, i))
                        << c.program << " then " << c.parameter << ": block " << block << " channel " << ch << " sample " << i;
        }
    }
}

TEST (HostValidation, AVst3BusArrangedMonoPlaysMonoWhateverChannelCountTheHostHandsOver)
{
    // Ardour 7.3 on a mono track: it arranges the stereo bus as mono, with
    // the plug-in inactive, then keeps handing over the bus's two channels,
    // the second its own silence in and scratch out. The mono model plays.
    using namespace Steinberg;
    auto p = load (formats().front(), 48000.0, 512);
    ASSERT_NE (p, nullptr);
    struct ComponentOf : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = static_cast<Vst::IComponent*> (client.getIComponentPtr()); }
        Vst::IComponent* component = nullptr;
    } visitor;
    p->getExtensions (visitor);
    auto* component = visitor.component;
    ASSERT_NE (component, nullptr);
    FUnknownPtr<Vst::IAudioProcessor> processor (component);
    ASSERT_TRUE (processor);

    Vst::SpeakerArrangement mono = Vst::SpeakerArr::kMono;
    ASSERT_EQ (component->activateBus (Vst::kAudio, Vst::kInput, 0, true), kResultTrue);
    ASSERT_EQ (component->activateBus (Vst::kAudio, Vst::kOutput, 0, true), kResultTrue);
    ASSERT_EQ (processor->setBusArrangements (&mono, 1, &mono, 1), kResultTrue);
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 512, 48000.0 };
    ASSERT_EQ (processor->setupProcessing (setup), kResultOk);
    ASSERT_EQ (component->setActive (true), kResultOk);
    processor->setProcessing (true);

    auto reference = testing_support::makeEngine (1, 48000.0);
    const auto in = signal (1, 512, 48000.0);
    for (const int hostChannels : { 2, 1, 2 }) // a host that later hands over what it arranged
    {
        std::vector<float> x (in.getReadPointer (0), in.getReadPointer (0) + 512), silence (512, 0.0f), y (512, 1.0f), scratch (512, 0.0f);
        float* ins[] = { x.data(), silence.data() };
        float* outs[] = { y.data(), scratch.data() };
        Vst::AudioBusBuffers input {}, output {};
        input.numChannels = output.numChannels = hostChannels;
        input.channelBuffers32 = ins;
        output.channelBuffers32 = outs;
        Vst::ProcessData data {};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = 512;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &input;
        data.outputs = &output;
        ASSERT_EQ (processor->process (data), kResultOk);

        auto expected = in;
        testing_support::processRange (*reference, expected, 0, 512);
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (y[(size_t) i], expected.getSample (0, i)) << hostChannels << " channels handed over, sample " << i;
    }

    processor->setProcessing (false);
    component->setActive (false);
}
