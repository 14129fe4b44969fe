// Everything at once, as in a busy session: audio with broken samples on one
// thread, a host automating every parameter, switching programs and saving and
// restoring state on another, the editor polling on this one. Bounded by
// block count, not by time.
#include "ProcessorHelpers.h"
#include "formats/juce/PluginEditor.h"

#include <gtest/gtest.h>

#include <thread>

TEST (Stress, ConcurrentAutomationStateAndBrokenInput)
{
    auto processor = testing_support::makePrepared (2, 48000.0, 256);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    auto* panel = &dynamic_cast<OstridAudioProcessorEditor*> (editor.get())->panel();

    constexpr int blocks = 3000;
    std::atomic<bool> audioDone { false };
    std::atomic<int> nonFiniteAfterRecovery { 0 };
    // What the other threads did while the audio ran: a storm that never overlapped proves nothing.
    std::atomic<int> programChangesDuringAudio { 0 }, restoresDuringAudio { 0 }, editorTicksDuringAudio { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (5);
        const float specials[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(), 1.0e30f, -1.0e30f, 1.0e-40f, -1.0e-42f };
        bool previousWasBroken = false;

        for (int b = 0; b < blocks; ++b)
        {
            const bool broken = b % 7 == 3;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, 0.6f * (float) std::sin ((b * 256 + i) * (0.01 + 0.004 * ch)));
            if (broken)
                for (int k = 0; k < ostrid::numParameters; ++k)
                    buffer.setSample (random.nextInt (2), random.nextInt (256), specials[random.nextInt (7)]);

            processor->processBlock (buffer, midi);

            if (previousWasBroken && ! broken)
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 256; ++i)
                        if (! std::isfinite (buffer.getSample (ch, i)))
                            ++nonFiniteAfterRecovery;

            previousWasBroken = broken;
        }
        audioDone = true;
    });

    std::thread host ([&] {
        juce::Random random (6);
        juce::MemoryBlock state;
        while (! audioDone)
        {
            const int index = random.nextInt (ostrid::numParameters);
            if (random.nextBool())
                processor->setParameter (index, random.nextFloat());
            else
                processor->getParameters()[index]->setValueNotifyingHost (random.nextFloat());

            switch (random.nextInt (8))
            {
                case 0:
                    processor->setCurrentProgram (random.nextInt (7));
                    programChangesDuringAudio += audioDone ? 0 : 1;
                    break;
                case 1: processor->getStateInformation (state); break;
                case 2:
                    processor->setStateInformation (state.getData(), (int) state.getSize());
                    restoresDuringAudio += audioDone || state.isEmpty() ? 0 : 1;
                    break;
                default: break;
            }
        }
    });

    // The editor's timers, driven from this thread as the message thread would.
    while (! audioDone)
    {
        panel->timerCallback (ModuleTarnUI::refreshTimer);
        panel->timerCallback (ModuleTarnUI::meterTimer);
        editorTicksDuringAudio += audioDone ? 0 : 1;
        std::this_thread::yield();
    }

    audio.join();
    host.join();
    editor.reset();

    EXPECT_GT (programChangesDuringAudio.load(), 0);
    EXPECT_GT (restoresDuringAudio.load(), 0);
    EXPECT_GT (editorTicksDuringAudio.load(), 0);
    EXPECT_EQ (nonFiniteAfterRecovery.load(), 0);
    EXPECT_TRUE (std::isfinite (processor->engine().compressorModel().getGainReduction()));

    // It leaves the storm whole: its state brings a fresh instance to the same values.
    juce::MemoryBlock after;
    processor->getStateInformation (after);
    auto fresh = testing_support::makePrepared (2, 48000.0, 256);
    fresh->setStateInformation (after.getData(), (int) after.getSize());
    for (int i = 0; i < ostrid::numParameters; ++i)
        EXPECT_EQ (fresh->getParameter (i), processor->getParameter (i)) << ostrid::parameterName (i);
}
