/*
 * Builds a factory-content Product whose archive root, default patch and license paths all sit
 * under one "Demo Pack" folder, with a single mac download whose URL carries the version, so each
 * version gets its own archive name.
 */
#pragma once

#include "catalogue/Product.h"

namespace orvenTest
{
/** A valid factory-content product as the catalogue would describe it. */
inline Product makeDemoPack (const juce::String& version = "1.0.0")
{
    Product p;
    p.id = "demo-pack";
    p.name = "Demo Pack";
    p.vendor = "ORVEN";
    p.version = version;
    p.installType = Product::InstallType::factoryContent;
    p.content.packId = "demo-pack";
    p.content.archiveRoot = "Demo Pack";
    p.content.defaultPatch = "Demo Pack/Patches/Default.orvpatch";
    p.content.licenseFile = "Demo Pack/LICENSE.txt";
    p.content.licenseId = "CC-BY-4.0";
    p.platforms["mac"] = {"https://downloads.orven.example/packs/demo-pack-" + version.toStdString() + ".zip",
                          "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789", 4096};
    return p;
}
} // namespace orvenTest
