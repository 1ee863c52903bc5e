/*
 * Serialises products to manifest JSON: a manifestVersion of 1 and a products array. Each product
 * is written field by field. A content block is added only for factory-content products, and
 * platforms gets one object per platform key holding its asset and any delta patches.
 */
#include "support/ManifestText.h"

namespace orvenTest
{
juce::String manifestText (const std::vector<Product>& products)
{
    juce::Array<juce::var> list;
    for (const auto& p : products)
    {
        // Each DynamicObject is owned by the reference-counted var it is stored in, so nothing
        // here is deleted by hand.
        auto* object = new juce::DynamicObject();
        object->setProperty ("id", p.id);
        object->setProperty ("name", p.name);
        object->setProperty ("vendor", p.vendor);
        object->setProperty ("version", p.version);
        object->setProperty ("description", p.description);
        // Other install types write no installType key at all.
        if (p.installType == Product::InstallType::factoryContent)
        {
            object->setProperty ("installType", "factory-content");
            auto* content = new juce::DynamicObject();
            content->setProperty ("packId", p.content.packId);
            content->setProperty ("archiveRoot", p.content.archiveRoot);
            content->setProperty ("defaultPatch", p.content.defaultPatch);
            content->setProperty ("licenseFile", p.content.licenseFile);
            content->setProperty ("licenseId", p.content.licenseId);
            object->setProperty ("content", content);
        }
        auto* platforms = new juce::DynamicObject();
        for (const auto& [key, asset] : p.platforms)
        {
            auto* a = new juce::DynamicObject();
            a->setProperty ("url", asset.url);
            a->setProperty ("sha256", asset.sha256);
            a->setProperty ("sizeBytes", asset.sizeBytes);
            // An asset without deltas gets no deltas key, rather than an empty array.
            if (!asset.deltas.empty())
            {
                juce::Array<juce::var> deltas;
                for (const auto& patch : asset.deltas)
                {
                    auto* d = new juce::DynamicObject();
                    d->setProperty ("fromVersion", patch.fromVersion);
                    d->setProperty ("fromSha256", patch.fromSha256);
                    d->setProperty ("url", patch.url);
                    d->setProperty ("sizeBytes", patch.sizeBytes);
                    d->setProperty ("sha256", patch.sha256);
                    deltas.add (d);
                }
                a->setProperty ("deltas", deltas);
            }
            // The platform key becomes the property name under platforms.
            platforms->setProperty (juce::Identifier (juce::String (key)), a);
        }
        object->setProperty ("platforms", platforms);
        list.add (object);
    }

    auto* document = new juce::DynamicObject();
    document->setProperty ("manifestVersion", 1);
    document->setProperty ("products", list);
    // The text spans several lines, since allOnOneLine defaults to false.
    return juce::JSON::toString (juce::var (document));
}
} // namespace orvenTest
