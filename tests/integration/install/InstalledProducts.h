#pragma once

// The installed DAW and sound pack that the tests of verify, repair and uninstall start from, shared by the tests and
// their crash helper (which describes the same products without the test support).

#include "catalogue/Product.h"
#include "install/InstallService.h"

namespace orvenTest::installed
{
/** The pack's catalogue description; the installer's asset is left out where only the installed folder counts. */
inline Product keysPack()
{
    Product product;
    product.id = "orven-keys";
    product.name = "ORVEN Keys";
    product.vendor = "ORVEN";
    product.version = "1.0.0";
    product.installType = Product::InstallType::factoryContent;
    product.content = {"orven-keys", "Keys", "Keys/Default.patch", "Keys/LICENSE.txt", "CC-BY-4.0", {}, {}};
    return product;
}

inline Product daw()
{
    Product product;
    product.id = "orven-daw";
    product.name = "ORVEN DAW";
    product.vendor = "ORVEN DAW";
    product.version = "13.0.0";
    return product;
}

/** Where the tests install: a system folder of the test's own (this machine must not get /Applications). */
inline InstallService::Locations locationsIn (const juce::File& tempRoot)
{
    return {tempRoot.getChildFile ("System/Applications"), InstallService::Locations::standard().userApplications, {}};
}
} // namespace orvenTest::installed
