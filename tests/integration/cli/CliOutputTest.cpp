// How the command line writes progress: the bar's text, and plain lines that never flood a log.

#include "CliOutput.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
// Builds the figures one progress report carries; in the rows below a speed or time left of -1 is
// left out of the bar's text, and a total of 0 shows only the bytes done.
ProductInstance::DownloadFigures figures (juce::int64 done, juce::int64 total, double speed, double left,
                                          bool waiting = false)
{
    ProductInstance::DownloadFigures f;
    f.waitingForServer = waiting;
    f.bytesDone = done;
    f.bytesTotal = total;
    f.bytesPerSecond = speed;
    f.secondsLeft = left;
    return f;
}

TEST (CliOutput, TheBarSaysBytesSpeedAndTimeLeftOnceKnown)
{
    constexpr juce::int64 mb = 1024 * 1024;
    // Each row gives fraction, figures, bar width and expected text. A width of 0 gives no
    // brackets at all, and 0.5 of width 10 fills 5 cells. A fraction of 1.7 is held at a full bar
    // and 100%. 2.6 s shows as about 3 s, 3900 s as 1 h 5 min, and 61 s as 1 min.
    const struct
    {
        double fraction;
        ProductInstance::DownloadFigures figures;
        int width;
        const char* expected;
    } rows[] = {
        {0.0, figures (0, 0, -1, -1), 10, "[----------]   0%"},
        {0.5, figures (64 * mb, 128 * mb, -1, -1), 10, "[#####-----]  50%  64.0 MB of 128.0 MB"},
        {0.5, figures (64 * mb, 128 * mb, 24.1 * mb, 2.6), 0, " 50%  64.0 MB of 128.0 MB  24.1 MB/s  about 3 s left"},
        {0.25, figures (5 * mb, 0, 1.0 * mb, -1), 4, "[#---]  25%  5.0 MB  1.0 MB/s"},
        {1.0, figures (1, 1, -1, 3900), 0, "100%  1 B of 1 B  about 1 h 5 min left"},
        {1.7, figures (0, 0, -1, 61), 2, "[##] 100%  about 1 min left"},
        {0.5, figures (64 * mb, 128 * mb, 0.0, -1, true), 0,
         " 50%  64.0 MB of 128.0 MB  0 B/s  Waiting for the server\u2026"},
    };
    for (const auto& row : rows)
        EXPECT_EQ (CliOutput::formatBar (row.fraction, row.figures, row.width), row.expected) << row.expected;
}

// 1001 reports go from 0 to 1000 bytes of 1000. The plain writer prints a line only when the
// percentage reaches a new tenth, 11 lines in all, while the JSON writer prints one line for every
// report.
TEST (CliOutput, PlainLinesComeAtEachTenthAndJsonAtEveryReport)
{
    auto* plainFile = std::tmpfile();
    auto* jsonFile = std::tmpfile();
    ASSERT_NE (plainFile, nullptr);
    ASSERT_NE (jsonFile, nullptr);
    // Both streams given to each writer are the same temporary file, so everything a writer prints
    // lands in one place to be read back.
    CliOutput plain (CliOutput::Mode::plain, plainFile, plainFile);
    CliOutput json (CliOutput::Mode::json, jsonFile, jsonFile);

    for (int report = 0; report <= 1000; ++report)
    {
        const auto f = figures (report, 1000, -1, -1);
        plain.progress ("p", "P", report / 1000.0, f);
        json.progress ("p", "P", report / 1000.0, f);
    }

    // Rewinds, reads the whole file and closes it, so each file can be read back only once.
    // trimEnd drops the final newline so no empty last line is counted.
    const auto readBack = [] (std::FILE* file)
    {
        std::rewind (file);
        juce::MemoryOutputStream text;
        char buffer[4096];
        size_t got;
        while ((got = std::fread (buffer, 1, sizeof (buffer), file)) > 0)
            text.write (buffer, got);
        std::fclose (file);
        return juce::StringArray::fromLines (text.toString().trimEnd());
    };

    const auto plainLines = readBack (plainFile);
    EXPECT_EQ (plainLines.size(), 11) << plainLines.joinIntoString ("\n"); // 0 %, 10 %, ..., 100 %
    EXPECT_EQ (plainLines[0], "P:   0%  0 B of 1000 B");
    EXPECT_EQ (plainLines[10], "P: 100%  1000 B of 1000 B");

    const auto jsonLines = readBack (jsonFile);
    ASSERT_EQ (jsonLines.size(), 1001);
    const auto last = juce::JSON::parse (jsonLines[1000]);
    EXPECT_EQ (last["event"].toString(), "progress");
    EXPECT_EQ (last["product"].toString(), "p");
    EXPECT_EQ ((juce::int64)last["bytesDone"], 1000);
}
} // namespace
