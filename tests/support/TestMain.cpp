#include "platform/BackgroundWork.h"
#include "platform/SystemTypeface.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

// Every suite runs with JUCE initialised and the test's thread as the message thread, so that services which post
// to the message thread can be driven with orvenTest::pumpUntil.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // Text is drawn as the hub draws it: with the typeface the application finds, from the same short font list.
    systemTypeface::listOnlyDefaultSansSerif();
    juce::ScopedJuceInitialiser_GUI juce;
    const auto result = RUN_ALL_TESTS();

    // Work a test started and then let go of (a cancelled transfer, say) may still post to the message thread: it
    // ends before the message loop does.
    backgroundWork::waitForAllJobs (10000);
    return result;
}
