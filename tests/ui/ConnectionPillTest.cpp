/*
 * Checks the connection indicator in both states: its state text, its ideal width, the colour of
 * its status dot and the outline and body pixels of a render. It also checks that the indicator
 * takes pointer hits but does not pass clicks on to children. Repaints must happen only when the
 * online state actually flips. Each render is kept under a name so the two states can be inspected
 * side by side.
 */
#include "LibraryViewFixtures.h"
#include "support/ComponentProbes.h"
#include "support/ComponentRender.h"

#include "ui/ConnectionPill.h"

namespace
{
using namespace libraryViews;
using L = HubLookAndFeel;

using ConnectionPillTest = LibraryViewTest;

TEST_F (ConnectionPillTest, TextWidthAndDotPerState)
{
    ConnectionPill pill;
    EXPECT_FALSE (pill.isOnline());
    EXPECT_EQ (pill.getStateText(), juce::String (juce::CharPointer_UTF8 ("Offline \xe2\x80\x94 updates unavailable")));
    // The offline width is measured first so that the online width can be compared against it
    // after the switch.
    const auto offlineWidth = pill.getIdealWidth();
    auto image = orvenTest::renderComponent (pill, offlineWidth, 26);
    orvenTest::keepRender (image, "pill-test-offline");
    // The test expects the status dot at (15, 13) in a 26-pixel-high render; offline draws it in
    // the warning colour and online in the success colour.
    EXPECT_EQ (image.getPixelAt (15, 13), L::warning);
    EXPECT_EQ (image.getPixelAt (offlineWidth / 2, 1), L::bgRaised) << "the body inside the outline";
    // Row 0 is the outline and row 1 is already the raised body, so the border is one pixel thick
    // at the top centre.
    EXPECT_EQ (image.getPixelAt (offlineWidth / 2, 0), L::border);

    pill.setOnline (true);
    EXPECT_EQ (pill.getStateText(), "Connected");
    // Text width drives the ideal width, so the shorter online text must give a narrower pill.
    EXPECT_LT (pill.getIdealWidth(), offlineWidth) << "offline needs the longer text";
    image = orvenTest::renderComponent (pill, pill.getIdealWidth(), 26);
    orvenTest::keepRender (image, "pill-test-online");
    EXPECT_EQ (image.getPixelAt (15, 13), L::success);

    // The pointer finds it, so that its tooltip (why the refresh failed) shows; a click does nothing.
    bool clicksHere = false, clicksOnChildren = true;
    pill.getInterceptsMouseClicks (clicksHere, clicksOnChildren);
    EXPECT_TRUE (clicksHere);
    EXPECT_FALSE (clicksOnChildren);
}

TEST_F (ConnectionPillTest, RepaintsOnlyOnAChange)
{
    ConnectionPill pill;
    pill.setSize (120, 26);
    pill.setVisible (true);
    // The counter is attached after sizing and showing, so the setup itself adds nothing to the
    // count.
    auto& repaints = orvenTest::RepaintCounter::attachTo (pill);

    // The pill starts offline, so setting offline again is not a change and must not repaint.
    pill.setOnline (false);
    EXPECT_EQ (repaints.getCount(), 0);
    pill.setOnline (true);
    EXPECT_EQ (repaints.getCount(), 1);
    // A repeated true is ignored in the same way; only the two real flips count, leaving the count
    // at 2.
    pill.setOnline (true);
    EXPECT_EQ (repaints.getCount(), 1);
    pill.setOnline (false);
    EXPECT_EQ (repaints.getCount(), 2);
}
} // namespace
