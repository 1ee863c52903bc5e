/*
 * Gives each test a private temporary home. The constructor creates a canonical directory under
 * /tmp, points HOME, the XDG folders and TMPDIR inside it, and records each variable's earlier
 * value or that it was unset. The destructor restores exactly those variables and then deletes the
 * tree.
 */
#include "support/TempHome.h"

#include <cstdlib>
#include <unistd.h>

namespace orvenTest
{
namespace
{
// These names pair by index with the values array in the constructor, so both lists must keep the
// same order and length.
const char* const variables[] = {"HOME",           "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME",
                                 "XDG_CACHE_HOME", "TMPDIR"};
}

ScopedTempHome::ScopedTempHome()
{
    // mkdtemp replaces the X's in this buffer in place, so it must be a writable array, not a
    // string literal.
    char pattern[] = "/tmp/orven-test-XXXXXX";
    const char* made = ::mkdtemp (pattern);
    if (made == nullptr)
        throw std::runtime_error ("mkdtemp failed");

    // Canonical from the start, so that tests compare paths without resolving /tmp.
    rootDir = juce::File (juce::String (made)).getLinkedTarget();

    const auto homeDir = rootDir.getChildFile ("home");
    homeDir.createDirectory();
    rootDir.getChildFile ("tmp").createDirectory();

    const juce::String values[] = {homeDir.getFullPathName(),
                                   homeDir.getChildFile (".local/share").getFullPathName(),
                                   homeDir.getChildFile (".local/state").getFullPathName(),
                                   homeDir.getChildFile (".config").getFullPathName(),
                                   homeDir.getChildFile (".cache").getFullPathName(),
                                   rootDir.getChildFile ("tmp").getFullPathName()};

    for (size_t i = 0; i < std::size (variables); ++i)
    {
        // Each variable is recorded either in previous or in unsetBefore, never in both, so the
        // destructor can undo it precisely.
        if (const char* old = std::getenv (variables[i]))
            previous.set (variables[i], juce::String::fromUTF8 (old));
        else
            unsetBefore.add (variables[i]);
        ::setenv (variables[i], values[i].toRawUTF8(), 1);
    }
}

ScopedTempHome::~ScopedTempHome()
{
    for (const auto& key : previous.getAllKeys())
        ::setenv (key.toRawUTF8(), previous[key].toRawUTF8(), 1);
    for (const auto& key : unsetBefore)
        ::unsetenv (key.toRawUTF8());

    // Setting ORVEN_KEEP_TEST_FILES to any value keeps the tree for inspection. With false,
    // symbolic links inside are deleted without following them.
    if (std::getenv ("ORVEN_KEEP_TEST_FILES") == nullptr)
        rootDir.deleteRecursively (false);
}

void writeFile (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    // The text is written as UTF-8 with no byte-order mark and no line-ending conversion.
    file.replaceWithText (text, false, false, nullptr);
}

bool makeSymlink (const juce::File& target, const juce::File& link)
{
    link.getParentDirectory().createDirectory();
    // Returns false when symlink fails, for example because something already exists at the link
    // path.
    return ::symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
}
} // namespace orvenTest
