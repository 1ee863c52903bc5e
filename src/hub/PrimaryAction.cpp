/*
 * Chooses what a product's primary button says and does: its label, action id, tooltip, kind and
 * enabled flag. The choice depends on the product's state, its Vault copy and whether the hub is
 * online. getPrimaryAction checks for a paused download first and then switches on the state.
 * Every fetch outcome goes through fetchAction, which turns a missing download into a disabled
 * button whose tooltip tells "offline" apart from "no asset for this platform". hasDownload is the
 * one download test, and canDownloadInstaller uses it too.
 */
#include "hub/PrimaryAction.h"

#include "catalogue/ManifestService.h"
#include "hub/TransferText.h"

namespace hub
{
namespace
{
using State = ProductInstance::State;

const juce::String emDash = juce::String::charToString ((juce::juce_wchar)0x2014);
const juce::String ellipsis = juce::String::charToString ((juce::juce_wchar)0x2026);

// Being offline answers false before the asset is looked at. An asset whose URL does not begin
// with "http" in any letter case counts as no download; "https" URLs pass because they share that
// prefix.
bool hasDownload (const ProductInstance& instance, bool online)
{
    if (!online)
        return false;

    const auto* asset = instance.product.getAssetForCurrentPlatform();
    return asset != nullptr && asset->url.startsWithIgnoreCase ("http");
}

/** The fetch action (download or update): live with a download, disabled without one. */
PrimaryAction fetchAction (const juce::String& label, const juce::String& actionId, bool canFetch, bool online,
                           const juce::String& liveTooltip, const juce::String& offlineTooltip)
{
    // A disabled button keeps the same label and action id, so it still names what it would do.
    // Only the tooltip changes, to say why it cannot.
    if (canFetch)
        return {label, actionId, liveTooltip, PrimaryActionKind::fetch, true};

    const auto tooltip = online ? juce::String ("No download available for this platform") : offlineTooltip;
    return {label, actionId, tooltip, PrimaryActionKind::fetch, false};
}
} // namespace

// Both version strings must be non-empty and compare equal. An unknown Vault or offered version
// therefore never counts, and the update falls back to a download.
bool updateInstallsFromVault (const ProductInstance& instance)
{
    return instance.state == State::updateAvailable && instance.vaultedVersion.isNotEmpty() &&
           instance.availableVersion.isNotEmpty() &&
           compareProductVersions (instance.vaultedVersion, instance.availableVersion) == 0;
}

bool canDownloadInstaller (const ProductInstance& instance, bool online)
{
    // Only State::installed qualifies, so a product with an update pending never offers this. An
    // installer file already in the Vault makes it false.
    return instance.state == ProductInstance::State::installed && !instance.vaultedInstallerPath.existsAsFile() &&
           hasDownload (instance, online);
}

PrimaryAction getPrimaryAction (const ProductInstance& instance, bool online)
{
    // Computed once, because both the paused branch and every fetch branch below need it.
    const auto canFetch = hasDownload (instance, online);

    // A paused download of the offered installer continues from its bytes in the Vault.
    if (instance.isDownloadPaused())
        return fetchAction ("RESUME", "resume", canFetch, online,
                            formatPausedAt (instance.pausedBytes, instance.pausedTotal) +
                                ": continue the download from there",
                            "Offline " + emDash + " the download continues once you are online");

    switch (instance.state)
    {
        case State::downloading:
            // The progress is a fraction: 0.374 gives roundToInt (37.4) = 37 and the label "37%".
            // The empty action id means there is nothing to click.
            return {juce::String (juce::roundToInt (instance.downloadProgress * 100.0)) + "%",
                    {},
                    "Download in progress",
                    PrimaryActionKind::busy,
                    false};

        case State::cached:
            return {"INSTALL", "install", "Install from the Vault (works offline)", PrimaryActionKind::install, true};

        case State::installing:
            return {"INSTALLING" + ellipsis, {}, "Install in progress", PrimaryActionKind::busy, false};

        case State::installed:
            // A sound pack has nothing to launch, so its installed action reveals it instead of
            // opening it.
            if (instance.product.installType == Product::InstallType::factoryContent)
                return {"REVEAL", "reveal", "Show the installed sound pack", PrimaryActionKind::open, true};
            return {"Open", "open", "Launch " + instance.product.name, PrimaryActionKind::open, true};

        case State::updateAvailable:
            // The offered version already sits verified in the Vault: installing it needs no download and no network.
            if (updateInstallsFromVault (instance))
                return {"UPDATE", "install", "Install version " + instance.availableVersion + " from the Vault",
                        PrimaryActionKind::install, true};
            // Otherwise the update is a fresh download under its own "update" id, live or disabled
            // like any fetch.
            return fetchAction ("UPDATE", "update", canFetch, online,
                                "Download version " + instance.availableVersion + " to the Vault",
                                "Offline " + emDash + " updates unavailable");

        // A product that is not installed leaves the switch and gets the download action below.
        case State::notInstalled:
            break;
    }

    return fetchAction ("DOWNLOAD", "download", canFetch, online, "Download the installer to the Vault",
                        "Offline " + emDash + " downloads unavailable");
}
} // namespace hub
