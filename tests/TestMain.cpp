#include "Environment.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    // Tests never read or write the settings of the person running them (the
    // editor keeps its zoom per user): each run gets a home folder of its own.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("ostrid-test-home-" + juce::String (testing_support::processId()));
    home.createDirectory();
    testing_support::setEnvironment ("HOME", home.getFullPathName());
    // (Windows keeps a user's settings under APPDATA.)
    testing_support::setEnvironment ("APPDATA", home.getFullPathName());

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }
    home.deleteRecursively();
    return result;
}
