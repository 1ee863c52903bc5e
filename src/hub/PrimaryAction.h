#pragma once

#include "catalogue/ProductInstance.h"

/** What the hub offers to do next with a product, free of any view: the window's primary button and the command
    line's listing follow the same rule. */
namespace hub
{
/** The kind of action, which the views turn into colours. */
enum class PrimaryActionKind
{
    fetch,   // download or update from the network
    install, // install from the Vault
    busy,    // a download or install is running
    open     // open or reveal the installed product
};

/** What a product's primary action says and does. An empty actionId means there is nothing to do. */
struct PrimaryAction
{
    juce::String label;
    juce::String actionId;
    juce::String tooltip;
    PrimaryActionKind kind = PrimaryActionKind::fetch;
    bool enabled = false;
};

/** True for an installed copy older than the offered version whose offered installer is already in the Vault: the
    update installs from there (online or not) instead of downloading the same installer again. */
bool updateInstallsFromVault (const ProductInstance& instance);

/** Whether an installed product whose installer is not in the Vault can fetch it ("download-installer"), so that
    REINSTALL works offline afterwards. */
bool canDownloadInstaller (const ProductInstance& instance, bool online);

/** The primary action for a product in its current state. A download counts only when online and the product has an
    asset for this platform with an http(s) URL. A running download's tooltip is "Download in progress"; views add
    its figures. */
PrimaryAction getPrimaryAction (const ProductInstance& instance, bool online);
} // namespace hub
