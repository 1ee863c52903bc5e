/*
 * Checks how an offered update is sized and described. A delta patch is used only when the Vault
 * copy's version and SHA-256 digest match the source of a patch published for the platform's
 * installer. The digest comparison ignores letter case. Every other case gives no patch and an
 * empty size text. `offered()` builds one matching instance, and each case breaks a single
 * condition of it.
 */
#include "hub/UpdateSize.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Digest of the 12.0.0 installer held in the Vault. The patch below uses the same value as its
// source digest, so the two match.
const juce::String vaulted = juce::String::repeatedString ("b", 64);

/** 13.0.0 offered (128.3 MB), with a patch from the 12.0.0 installer whose digest is `vaulted`. */
ProductInstance offered()
{
    ProductInstance instance;
    instance.product.id = "orven-daw";
    instance.product.name = "ORVEN DAW";
    instance.product.version = "13.0.0";
    // The full installer is 134489904 bytes. Divided by 1048576 that is 128.26, which the texts
    // round to "128.3 MB".
    instance.product.platforms["mac"] = {"https://downloads.orven.example/d.dmg",
                                         juce::String::repeatedString ("a", 64), 134489904};
    // A patch from 12.0.0 whose source digest is `vaulted`. Its 8665551 bytes come to 8.26 units
    // of 1048576, shown as "8.3 MB".
    instance.product.platforms["mac"].deltas.push_back ({"12.0.0", vaulted, "https://downloads.orven.example/d.delta",
                                                         8665551, juce::String::repeatedString ("c", 64)});
    // The Vault copy's version and digest both point at the patch's source, so `findUpdatePatch`
    // has a match in the baseline.
    instance.vaultedVersion = "12.0.0";
    instance.vaultedSha256 = vaulted;
    return instance;
}

TEST (UpdateSize, APatchFromTheVaultCopyIsSaidEverywhereTheSameWay)
{
    const auto instance = offered();
    EXPECT_EQ (hub::getUpdateSizeText (instance), "Update 8.3 MB instead of 128.3 MB");
    EXPECT_EQ (hub::getUpdatePatchText (instance), "8.3 MB, a patch from 12.0.0 (128.3 MB in full)");

    // Only the case of the stored digest changes. A match here shows that the digests are compared
    // without regard to letter case.
    auto upperCase = instance;
    upperCase.vaultedSha256 = vaulted.toUpperCase();
    EXPECT_NE (hub::findUpdatePatch (upperCase), nullptr) << "a record's digest in capitals is the same digest";
}

TEST (UpdateSize, NoPatchNoText)
{
    const struct
    {
        const char* why;
        std::function<void (ProductInstance&)> change;
    } cases[] = {
        {"nothing in the Vault", [] (ProductInstance& i) { i.vaultedVersion = i.vaultedSha256 = {}; }},
        {"the Vault holds the offered version", [] (ProductInstance& i) { i.vaultedVersion = "13.0.0"; }},
        {"no patch from the Vault copy",
         [] (ProductInstance& i) { i.vaultedSha256 = juce::String::repeatedString ("d", 64); }},
        {"no patches published", [] (ProductInstance& i) { i.product.platforms["mac"].deltas.clear(); }},
        {"no installer for this platform", [] (ProductInstance& i) { i.product.platforms.erase ("mac"); }},
    };
    // Each case starts from a fresh `offered()` instance, so exactly one condition fails. The
    // case's reason is printed with any failure.
    for (const auto& c : cases)
    {
        auto instance = offered();
        c.change (instance);
        EXPECT_EQ (hub::findUpdatePatch (instance), nullptr) << c.why;
        // With no patch found, the size text is empty rather than falling back to the full size.
        EXPECT_EQ (hub::getUpdateSizeText (instance), "") << c.why;
    }
}
} // namespace
