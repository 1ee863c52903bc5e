#pragma once

#include "install/InstalledFileList.h"

#include <atomic>
#include <functional>
#include <vector>

/** Checks an installed folder against its list of files: each file's size first, then its digest, never following a
    link. Runs on any thread; reads only. */
namespace installedFileVerifier
{
/** What is wrong with one listed path. */
enum class Damage
{
    missing,
    replacedByLink, ///< a link (or a folder) where a file belongs, or a file where a link belongs
    sizeDiffers,
    contentDiffers
};

struct Finding
{
    juce::String path;
    Damage damage = Damage::missing;
};

struct Report
{
    InstalledFileList::Source source = InstalledFileList::Source::record;
    int filesChecked = 0; ///< listed files and links looked at
    std::vector<Finding> damaged;
    /** Files below the folder that the list does not name: reported, never removed. */
    juce::StringArray extra;
    bool cancelled = false;

    bool isIntact() const noexcept { return !cancelled && damaged.empty(); }
    /** The one sentence the user reads: "All 1,204 files are intact." or "3 files are damaged or missing.". */
    juce::String sentence() const;
    /** One line per damaged or extra path, for the log. */
    juce::StringArray detailLines() const;
};

/** bytesDone and bytesTotal of the files whose digest is read. */
using Progress = std::function<void (juce::int64 bytesDone, juce::int64 bytesTotal)>;

/** Checks every listed path under the folder and looks for extra files. `cancel`, when set, is polled between files
    and between reads. */
Report verify (const juce::File& folder, const InstalledFileList& list, const Progress& progress = {},
               const std::atomic<bool>* cancel = nullptr);

/** "1,204": the count with thousands separated by commas. */
juce::String formatCount (int count);

/** The words for a damage in the log ("missing", "modified", …). */
juce::String describe (Damage damage);
} // namespace installedFileVerifier
