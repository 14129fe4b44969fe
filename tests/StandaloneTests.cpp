// The Standalone's word on JACK: choosing it with no server running says why
// JUCE lists no device, once per choice.
#include "ProcessorHelpers.h"
#include "formats/juce/JackNotice.h"
#include "formats/juce/ProgramMenu.h"

#include <gtest/gtest.h>

TEST (Standalone, ChoosingJackWithoutAServerSaysSo)
{
    juce::AudioDeviceManager devices;
    bool hasJack = false;
    for (auto* type : devices.getAvailableDeviceTypes())
        hasJack = hasJack || type->getTypeName() == "JACK";
    ASSERT_TRUE (hasJack) << "the build has no JACK device type";

    // A JACK server answering here would make the notice wrong to show.
    devices.setCurrentAudioDeviceType ("JACK", true);
    if (devices.getCurrentAudioDevice() != nullptr)
        GTEST_SKIP() << "a JACK server is running";

    juce::StringArray shown;
    ostrid::JackNotice notice (devices, [&] (const juce::String& title, const juce::String&) { shown.add (title); });
    const auto settle = [] { testing_support::pumpUntil ([] { return false; }, 100); };

    settle();
    EXPECT_EQ (shown, juce::StringArray ({ ostrid::JackNotice::title })) << "JACK without a server when the notice starts";

    for (const char* type : { "ALSA", "JACK", "JACK", "ALSA", "JACK" })
    {
        devices.setCurrentAudioDeviceType (type, true);
        devices.sendChangeMessage(); // a device scan or reopen announces itself again
        settle();
    }
    // JACK chosen twice in a row is one choice; after ALSA it is a new one.
    EXPECT_EQ (shown, juce::StringArray ({ ostrid::JackNotice::title, ostrid::JackNotice::title, ostrid::JackNotice::title }));
}

TEST (Standalone, AStartWithJackRememberedAndNoServerSaysSo)
{
    // The settings of a run that chose JACK, as the Standalone saves them,
    // opened with no server: JUCE takes another type, or keeps JACK with no device.
    const auto saved = juce::parseXML (R"(<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"/>)");
    juce::AudioDeviceManager devices;
    devices.initialise (0, 2, saved.get(), true);
    if (devices.getCurrentAudioDeviceType() == "JACK" && devices.getCurrentAudioDevice() != nullptr)
        GTEST_SKIP() << "a JACK server is running";

    for (const char* lastRun : { "JACK", "ALSA", "" })
    {
        juce::StringArray shown;
        ostrid::JackNotice notice (
            devices, [&] (const juce::String& title, const juce::String&) { shown.add (title); }, lastRun);
        testing_support::pumpUntil ([] { return false; }, 100);
        // Whatever the last run was, JACK with no device is said too.
        const bool said = juce::String (lastRun) == "JACK" || devices.getCurrentAudioDeviceType() == "JACK";
        EXPECT_EQ (shown, said ? juce::StringArray ({ ostrid::JackNotice::title }) : juce::StringArray()) << "last run: " << lastRun << ", now " << devices.getCurrentAudioDeviceType();
    }
}

TEST (Standalone, ItsMenuChoosesEachFactoryProgramAndTicksTheCurrentOne)
{
    auto processor = testing_support::makePrepared (2);
    juce::StringArray programs;
    for (int i = 0; i < ostrid::Engine::programCount; ++i)
        programs.add (ostrid::Engine::programName (i));

    // From the last program to the first, so that each choice is a change.
    for (int k = ostrid::Engine::programCount - 1; k >= 0; --k)
    {
        const int before = processor->getCurrentProgram();
        juce::StringArray names;
        juce::String ticked;
        std::function<void()> choose;
        const auto menu = ostrid::programMenu (*processor);
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            if (names.size() == k)
                choose = it.getItem().action;
            if (it.getItem().isTicked)
                ticked = it.getItem().text;
            names.add (it.getItem().text);
        }
        EXPECT_EQ (names, programs);
        EXPECT_EQ (ticked, programs[before]);
        ASSERT_TRUE (choose != nullptr);
        choose();

        ostrid::Engine reference;
        reference.selectProgram (k);
        EXPECT_EQ (processor->getCurrentProgram(), k);
        EXPECT_EQ (processor->engine().normalisedValues(), reference.normalisedValues()) << programs[k];
    }
}
