#pragma once

#include "catalogue/ProductInstance.h"
#include "ui/HubLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace libraryViews
{
using State = ProductInstance::State;

/** A product as the manifest would give it, with a download for this platform. */
inline Product makeProduct (const juce::String& id, const juce::String& name = "ORVEN DAW")
{
    Product p;
    p.id = id;
    p.name = name;
    p.vendor = "ORVEN Audio";
    p.version = "13.0.1";
    p.platforms["mac"] = {"https://downloads.orven.example/" + id + ".dmg", juce::String::repeatedString ("a", 64),
                          330476601};
    return p;
}

inline ProductInstance makeInstance (const juce::String& id, State state, const juce::String& name = "ORVEN DAW")
{
    ProductInstance instance;
    instance.product = makeProduct (id, name);
    instance.state = state;
    if (state == State::updateAvailable)
    {
        instance.updateAvailable = true;
        instance.availableVersion = instance.product.version;
        instance.installedVersion = "13.0.0";
    }
    if (state == State::installed)
        instance.installedVersion = instance.product.version;
    return instance;
}

/** The instance with 13.0.0 in the Vault and a patch published from it: 8.3 MB in place of the whole installer. */
inline ProductInstance withPatchFromVault (ProductInstance instance)
{
    const auto vaultedDigest = juce::String::repeatedString ("b", 64);
    instance.vaultedVersion = "13.0.0";
    instance.vaultedSha256 = vaultedDigest;
    instance.product.platforms["mac"].deltas.push_back ({"13.0.0", vaultedDigest,
                                                         "https://downloads.orven.example/13.0.0-to-13.0.1.delta",
                                                         8665551, juce::String::repeatedString ("c", 64)});
    return instance;
}

/** Every view test runs with the hub's look-and-feel installed, as the application does. */
class LibraryViewTest : public ::testing::Test
{
protected:
    void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    /** A real file standing for a vaulted installer. */
    juce::File makeVaultedInstaller()
    {
        const auto file = installerFile.getFile();
        file.replaceWithText ("installer");
        return file;
    }

    HubLookAndFeel lookAndFeel;
    juce::TemporaryFile installerFile{".dmg"};
};
} // namespace libraryViews
