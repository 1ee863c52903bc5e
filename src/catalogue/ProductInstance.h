#pragma once

#include "catalogue/Product.h"

/** The view-facing state of one product: its catalogue record joined with its Vault copy, its installed copy and
    whatever the hub is running for it. A plain copyable value, rebuilt whole by its owner; views keep copies. */
struct ProductInstance
{
    enum class State : juce::int32
    {
        notInstalled = 0,
        downloading = 1,
        cached = 2,
        installing = 3,
        installed = 4,
        updateAvailable = 5
    };

    /** What a running download has done so far, for the views to show beside its percentage. */
    struct DownloadFigures
    {
        juce::int64 bytesDone = 0;
        juce::int64 bytesTotal = 0;    // below 1 when the server gave no length
        juce::int64 resumedAt = 0;     // where a continued download took up; 0 for one from the first byte
        double bytesPerSecond = -1.0;  // averaged over the last seconds; negative until measured
        double secondsLeft = -1.0;     // once the speed is steady; negative until then
        bool waitingForServer = false; // no bytes came for a while: the speed reads 0 and no time left is given
        juce::String updateSize;       // "Update 8.3 MB instead of 128.3 MB" while a patch stands in for the installer
    };

    /** The word the catalogue log line prints for a state ("not-installed", "update-available", ...). */
    static juce::String getStateLogWord (State state);

    Product product;
    State state = State::notInstalled;
    double downloadProgress = 0.0;    // 0..1, meaningful only while downloading
    DownloadFigures downloadFigures;  // meaningful only while downloading; all unknown until the first report
    juce::String installedVersion;    // empty when no installed copy was found
    juce::File vaultedInstallerPath;  // empty when the Vault has no valid record; may name a missing file
    bool updateAvailable = false;     // true only in State::updateAvailable
    juce::String availableVersion;    // the offered version, only in State::updateAvailable
    juce::String vaultedVersion;      // version of the installer in the Vault; empty when it holds none
    juce::String vaultedSha256;       // its digest as its record states it; empty when the Vault holds none
    juce::String lastDownloadFailure; // why this session's last download of it failed; empty after a success
    juce::int64 pausedBytes = 0;      // a paused download's bytes in the Vault's partial file; 0 when none is paused
    juce::int64 pausedTotal = 0;      // the whole installer's size, with pausedBytes

    /** A download of the offered installer was paused (or cut short) and waits in the Vault to be resumed. */
    bool isDownloadPaused() const noexcept { return pausedBytes > 0 && state != State::downloading; }
};
