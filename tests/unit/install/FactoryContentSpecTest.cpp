/*
 * Tests `FactoryContentInstallService::isValidSpec` on the demo pack and on single-field changes
 * to it. The pack must be a factory-content product whose pack id equals the product id exactly,
 * including letter case, and whose version is a non-empty single path component. The archive root
 * must be one plain folder name. The default patch must be a file inside that root, and so must
 * the licence, which also needs a licence id.
 */
#include "install/FactoryContentInstallService.h"

#include "support/DemoPack.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
TEST (FactoryContentSpec, OnlyADescriptionThatCanSafelyBecomePathsIsValid)
{
    EXPECT_TRUE (FactoryContentInstallService::isValidSpec (orvenTest::makeDemoPack()));

    // Each case changes one field of a valid demo pack, so each refusal can only come from that
    // field.
    const std::vector<std::pair<const char*, std::function<void (Product&)>>> cases{
        {"an application", [] (Product& p) { p.installType = Product::InstallType::application; }},
        {"pack id differs from product id", [] (Product& p) { p.content.packId = "other-pack"; }},
        {"pack id differs in case only", [] (Product& p) { p.content.packId = "Demo-Pack"; }},
        {"invalid product id", [] (Product& p) { p.id = p.content.packId = "../demo"; }},
        {"version is a path", [] (Product& p) { p.version = "1.0/2"; }},
        {"version is dot-dot", [] (Product& p) { p.version = ".."; }},
        {"empty version", [] (Product& p) { p.version = ""; }},
        {"archive root is nested",
         [] (Product& p)
         {
             // The patch and licence move with the root, so only the nesting of the root is wrong.
             p.content.archiveRoot = "Demo Pack/Sub";
             p.content.defaultPatch = "Demo Pack/Sub/Default.orvpatch";
             p.content.licenseFile = "Demo Pack/Sub/LICENSE.txt";
         }},
        {"archive root ends with a slash", [] (Product& p) { p.content.archiveRoot = "Demo Pack/"; }},
        {"archive root climbs", [] (Product& p) { p.content.archiveRoot = ".."; }},
        {"patch outside the archive root", [] (Product& p) { p.content.defaultPatch = "Other/Default.orvpatch"; }},
        {"patch climbs out", [] (Product& p) { p.content.defaultPatch = "Demo Pack/../../x.orvpatch"; }},
        {"patch is a folder", [] (Product& p) { p.content.defaultPatch = "Demo Pack/Patches/"; }},
        {"patch is the root's sibling by prefix",
         [] (Product& p) { p.content.defaultPatch = "Demo Pack Extra/Default.orvpatch"; }},
        {"licence outside the archive root", [] (Product& p) { p.content.licenseFile = "LICENSE.txt"; }},
        {"no licence id", [] (Product& p) { p.content.licenseId = ""; }},
    };

    for (const auto& [label, change] : cases)
    {
        // A fresh pack for each case keeps earlier changes from carrying over.
        auto product = orvenTest::makeDemoPack();
        change (product);
        EXPECT_FALSE (FactoryContentInstallService::isValidSpec (product)) << label;
    }
}
} // namespace
