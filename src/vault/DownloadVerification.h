#pragma once

#include "catalogue/Product.h"
#include "vault/CurlDownloadTask.h"
#include "vault/VaultLocation.h"

#include <juce_core/juce_core.h>

#include <utility>

/** The last stage of a download, on a worker thread: the size, then the SHA-256 computed while the bytes arrived,
    then the promotion of the installer with its record "vault.json". Holds copies of everything it needs, so that it
    never touches the download service. */
struct DownloadVerification
{
    VaultLocation vault;
    juce::File partFile;
    juce::File finalFile;
    juce::String expectedSha256;
    juce::int64 expectedSize = 0;
    juce::String platform;
    Product product;
    juce::File previousInstaller;
    juce::String source;               // the URL that served the bytes, kept in the record
    CurlDownloadTask::Result transfer; // the bytes the transfer wrote, their digest and the file they went into

    /** (promoted, message). A file that fails a check is deleted; the message is the failure, or on success the
        notes of anything the clean-up left behind (possibly empty). */
    std::pair<bool, juce::String> verifyAndPromote() const;
};
