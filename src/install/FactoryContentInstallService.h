#pragma once

#include "catalogue/Product.h"

#include <juce_core/juce_core.h>

/** Installs a factory content pack (a sound pack shipped as a zip archive) into the DAW's factory-content root.

    Layout under the root:
        <pack id>/<version>/                      the installed pack: the archive's tree plus "manifest.json"
        <pack id>/<version>.installing-<uuid>/    staging folder while an install runs
        <pack id>/.orven-promotion-<uuid>.json    promotion journal (and a backup) while the version folder changes

    Every archive entry is judged before anything is written; the archive is extracted into the staging folder,
    the extracted tree is checked, the pack's own manifest is written, and the staging folder replaces the version
    folder through a journaled promotion without a record file.

    All functions are static and keep no state. Each takes the root to work in; the empty File selects the default
    root, getContentRoot().
*/
class FactoryContentInstallService
{
public:
    FactoryContentInstallService() = delete;

    /** Archive limits. */
    static constexpr juce::uint64 maxArchiveEntries = 50000;
    /** The largest pack manifest read back from an installed pack (the hub writes it: one line per file). */
    static constexpr juce::int64 maxPackManifestBytes = 16 * 1024 * 1024;
    static constexpr juce::uint64 maxEntryBytes = 2147483648ULL; // 2 GiB
    static constexpr juce::uint64 maxTotalBytes = 8589934592ULL; // 8 GiB

    /** The DAW's factory-content root (HubPaths::getFactoryContentDirectory()). */
    static juce::File getContentRoot();

    /** The product is a content pack whose description can safely become paths: pack id equals the product id,
        version is a plain folder name, the archive root is one safe folder name, the default patch and licence file
        are safe file paths below it, and a licence id is given. */
    static bool isValidSpec (const Product& product);

    /** The installed version folder, or the empty File when this version is not installed intact (its manifest
        must describe this pack and version, and the default patch and licence must be plain files). */
    static juce::File findInstalledLocation (const Product& product, const juce::File& root = {});

    /** Installs the pack from the archive. The message is set on success ("Installed <name> to <folder>.") and on
        failure. Meant for the install worker, under the install workflow lock. */
    static bool installArchive (const Product& product, const juce::File& archive, juce::String& message,
                                const juce::File& root = {});

    /** Start-up recovery: finishes or rolls back interrupted promotions in every pack folder and removes left-over
        staging folders. One note per event is appended. */
    static void recover (juce::StringArray& notes, const juce::File& root = {});
};
