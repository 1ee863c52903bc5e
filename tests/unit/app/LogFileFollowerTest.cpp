#include "app/LogFileFollower.h"

#include "support/TempHome.h"

#include <unistd.h>

namespace
{
class LogFileFollowerTest : public orvenTest::TempHomeTest
{
protected:
    juce::File log() const { return tempRoot().getChildFile ("hub.log"); }

    void append (const juce::String& text) const { ASSERT_TRUE (log().appendText (text, false, false, nullptr)); }

    void appendBytes (const char* bytes, size_t size) const
    {
        juce::FileOutputStream out (log());
        ASSERT_TRUE (out.openedOk());
        out.write (bytes, size);
    }

    static juce::String lines (int from, int count)
    {
        juce::String text;
        for (int i = from; i < from + count; ++i)
            text << "line " << juce::String (i).paddedLeft ('0', 5) << " of the hub's log\n";
        return text;
    }
};

using Update = LogFileFollower::Update;

void expectUpdate (const Update& update, bool startOver, const juce::String& text, bool olderLeftOut = false)
{
    EXPECT_EQ (update.startOver, startOver);
    EXPECT_EQ (update.text, text);
    EXPECT_EQ (update.olderLinesLeftOut, olderLeftOut);
}

TEST_F (LogFileFollowerTest, ReadsOnlyWhatWasAppendedAndStartsOverWhenTheFileShrankOrWasReplaced)
{
    LogFileFollower follower (log(), 4096);
    expectUpdate (follower.poll(), false, ""); // no file yet

    append (lines (0, 3));
    expectUpdate (follower.poll(), true, lines (0, 3));
    expectUpdate (follower.poll(), false, "");

    append (lines (3, 2));
    expectUpdate (follower.poll(), false, lines (3, 2));

    // Trimmed (as a start-up trim does): shorter than what was read, so all of it is new.
    ASSERT_TRUE (log().replaceWithText (lines (10, 1), false, false, "\n"));
    expectUpdate (follower.poll(), true, lines (10, 1));

    // Replaced by another file under the name, longer than before: told apart by its identity, not its size.
    const auto other = tempRoot().getChildFile ("other.log");
    ASSERT_TRUE (other.replaceWithText (lines (20, 4), false, false, "\n"));
    ASSERT_TRUE (other.moveFileTo (log()));
    expectUpdate (follower.poll(), true, lines (20, 4));

    // Deleted: nothing changes until a file is there again, which is then shown from its start.
    ASSERT_TRUE (log().deleteFile());
    expectUpdate (follower.poll(), false, "");
    append (lines (30, 1));
    expectUpdate (follower.poll(), true, lines (30, 1));
}

TEST_F (LogFileFollowerTest, KeepsTheNewestWholeLinesOfALongLog)
{
    struct Case
    {
        const char* name;
        int lineCount;
        int keepBytes;
        int firstLineShown; // -1: the whole log
    };
    const int lineBytes = lines (0, 1).length(); // 28
    const Case cases[] = {
        {"shorter than kept", 10, 10 * lineBytes, -1},
        {"kept part begins at a line's start", 100, 10 * lineBytes, 90},
        {"kept part begins inside a line", 100, 10 * lineBytes - 5, 91},
        {"kept part begins one byte into a line", 100, 10 * lineBytes - 1, 91},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (log().replaceWithText (lines (0, c.lineCount), false, false, "\n"));
        LogFileFollower follower (log(), c.keepBytes);
        const auto update = follower.poll();
        const int first = c.firstLineShown < 0 ? 0 : c.firstLineShown;
        expectUpdate (update, true, lines (first, c.lineCount - first), c.firstLineShown >= 0);
        ASSERT_TRUE (log().deleteFile());
    }

    // More appended at once than is kept: a fresh start from the newest part, not one huge append.
    LogFileFollower follower (log(), 10 * lineBytes);
    append (lines (0, 2));
    expectUpdate (follower.poll(), true, lines (0, 2));
    append (lines (2, 50));
    expectUpdate (follower.poll(), true, lines (42, 10), true);

    // And a view that has grown too long can ask for the newest part again.
    append (lines (52, 3));
    expectUpdate (follower.poll(), false, lines (52, 3));
    expectUpdate (follower.startOver(), true, lines (45, 10), true);
}

TEST_F (LogFileFollowerTest, NeverCutsACharacter)
{
    // "é" (2 bytes), "€" (3 bytes), U+1F3B5 (4 bytes), each written a byte at a time.
    const char* const characters[] = {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x8e\xb5"};

    LogFileFollower follower (log(), 4096);
    append ("start ");
    expectUpdate (follower.poll(), true, "start ");

    for (const auto* character : characters)
    {
        const auto size = std::strlen (character);
        for (size_t i = 0; i + 1 < size; ++i)
        {
            appendBytes (character + i, 1);
            expectUpdate (follower.poll(), false, "");
        }
        appendBytes (character + size - 1, 1);
        expectUpdate (follower.poll(), false, juce::String (juce::CharPointer_UTF8 (character)));
    }
}
} // namespace
