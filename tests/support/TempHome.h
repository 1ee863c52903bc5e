#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace orvenTest
{
/** Points HOME, the XDG folders and TMPDIR at a fresh temporary directory for the life of the object, and puts the
    old values back afterwards. No test reads or writes the real user's files. */
class ScopedTempHome
{
public:
    ScopedTempHome();
    ~ScopedTempHome();

    const juce::File& root() const noexcept { return rootDir; }
    juce::File home() const { return rootDir.getChildFile ("home"); }

private:
    juce::File rootDir;
    juce::StringPairArray previous;
    juce::StringArray unsetBefore;
};

/** A gtest fixture giving every test its own temporary home. */
class TempHomeTest : public ::testing::Test
{
protected:
    const juce::File& tempRoot() const { return tempHome->root(); }
    juce::File home() const { return tempHome->home(); }

    void SetUp() override { tempHome = std::make_unique<ScopedTempHome>(); }
    void TearDown() override { tempHome.reset(); }

private:
    std::unique_ptr<ScopedTempHome> tempHome;
};

/** Writes bytes to a file, creating parent folders. */
void writeFile (const juce::File& file, const juce::String& text);

/** Creates a symbolic link at `link` pointing at `target` (which need not exist). */
bool makeSymlink (const juce::File& target, const juce::File& link);
} // namespace orvenTest
