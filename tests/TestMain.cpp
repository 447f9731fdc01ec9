/*
 * Runs every Google Test in the program, with JUCE's GUI set up first when that module is built
 * in.
 */
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#if JUCE_MODULE_AVAILABLE_juce_gui_basics
 #include <juce_gui_basics/juce_gui_basics.h>
#endif

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

#if JUCE_MODULE_AVAILABLE_juce_gui_basics
    // Held until main returns, so every test runs with JUCE's message manager in place.
    juce::ScopedJuceInitialiser_GUI juce;
#endif

    return RUN_ALL_TESTS();
}
