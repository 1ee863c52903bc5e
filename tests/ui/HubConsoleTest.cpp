// The F12 console's view of hub.log: it keeps the newest part of a full log and follows the file as it grows.

#include "ui/HubConsoleComponent.h"

#include "support/ComponentRender.h"
#include "support/TempHome.h"

namespace
{
class HubConsoleTest : public orvenTest::TempHomeTest
{
protected:
    juce::File log() const { return tempRoot().getChildFile ("hub.log"); }

    static juce::String lines (int from, int count)
    {
        juce::MemoryOutputStream text;
        for (int i = from; i < from + count; ++i)
            text << "2026-12-13 04:59:59 [HUB.DOWNLOAD] progress id=orven-daw line="
                 << juce::String (i).paddedLeft ('0', 6) << " received=" << juce::String (i * 4096)
                 << " of 134217728\n";
        return text.toString();
    }

    void append (const juce::String& text) const { ASSERT_TRUE (log().appendText (text, false, false, nullptr)); }

    static juce::String shownText (HubConsoleComponent& console)
    {
        for (auto* child : console.getChildren())
            if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
                return editor->getText();
        ADD_FAILURE() << "no editor";
        return {};
    }
};

TEST_F (HubConsoleTest, AFullLogShowsItsNewestPartAndGrowsByAppending)
{
    // The log as a start-up leaves it: trimmed to its last 1 MiB.
    const int lineCount = 1024 * 1024 / lines (0, 1).length();
    append (lines (0, lineCount));

    HubConsoleComponent console (log());
    console.setSize (1000, 620);
    auto shown = shownText (console);

    const auto note = HubConsoleComponent::olderLinesNote (log());
    EXPECT_TRUE (shown.startsWith (note)) << shown.substring (0, 200);
    EXPECT_LE ((int)shown.getNumBytesAsUTF8(), HubConsoleComponent::keptBytes + note.length());
    EXPECT_GT ((int)shown.getNumBytesAsUTF8(), HubConsoleComponent::keptBytes - 200);
    EXPECT_TRUE (shown.endsWith (lines (lineCount - 1, 1)));
    EXPECT_TRUE (shown.substring (note.length()).startsWith ("2026-12-13 ")) << "whole lines only";

    orvenTest::keepRender (orvenTest::renderComponent (console, 1000, 620), "console-full-log");

    // New lines are added to what is shown; the rest stays as it was.
    append (lines (lineCount, 3));
    console.refresh();
    EXPECT_EQ (shownText (console), shown + lines (lineCount, 3));

    // Growing for long, the editor starts afresh from the newest part now and then, never holding much more.
    for (int i = 0; i < 100; ++i)
    {
        append (lines (lineCount + 3 + i * 20, 20));
        console.refresh();
        shown = shownText (console);
        EXPECT_LE ((int)shown.getNumBytesAsUTF8(), HubConsoleComponent::keptBytes + 64 * 1024 + note.length());
    }
    EXPECT_TRUE (shown.startsWith (note));
    EXPECT_TRUE (shown.endsWith (lines (lineCount + 3 + 99 * 20, 20)));
}

TEST_F (HubConsoleTest, ADeletedLogStaysOnScreenUntilANewOneReplacesIt)
{
    append (lines (0, 5));
    HubConsoleComponent console (log());
    console.setSize (1000, 620);
    EXPECT_EQ (shownText (console), lines (0, 5));

    ASSERT_TRUE (log().deleteFile());
    console.refresh();
    EXPECT_EQ (shownText (console), lines (0, 5));

    append (lines (100, 2));
    console.refresh();
    EXPECT_EQ (shownText (console), lines (100, 2));

    // Trimmed in place (shorter than what was shown): shown afresh as well.
    ASSERT_TRUE (log().replaceWithText (lines (200, 1), false, false, "\n"));
    console.refresh();
    EXPECT_EQ (shownText (console), lines (200, 1));

    orvenTest::keepRender (orvenTest::renderComponent (console, 700, 420), "console-small-log");
}
} // namespace
