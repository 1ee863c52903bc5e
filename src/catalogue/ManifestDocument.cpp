#include "catalogue/ManifestService.h"

#include "platform/HubJsonFile.h"
#include "security/HubSecurity.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>

// Reading the manifest document: the products it lists, checked one by one, and the order of versions.

namespace
{
constexpr int maxReleaseNotes = 8;
constexpr int maxReleaseNoteTitleLength = 80;
constexpr int maxReleaseNoteSummaryLength = 320;
constexpr int maxLicenseIdLength = 64;
constexpr int maxCreditLength = 240;
constexpr int maxDeltasPerAsset = 8;

/** The names of the document's members, made once: an Identifier made from text looks the text up in JUCE's pool,
    under a lock, every time. */
struct ManifestKeys
{
    const juce::Identifier archiveRoot{"archiveRoot"};
    const juce::Identifier category{"category"};
    const juce::Identifier content{"content"};
    const juce::Identifier credit{"credit"};
    const juce::Identifier defaultPatch{"defaultPatch"};
    const juce::Identifier deltas{"deltas"};
    const juce::Identifier description{"description"};
    const juce::Identifier hub{"hub"};
    const juce::Identifier fromSha256{"fromSha256"};
    const juce::Identifier fromVersion{"fromVersion"};
    const juce::Identifier id{"id"};
    const juce::Identifier installType{"installType"};
    const juce::Identifier licenseFile{"licenseFile"};
    const juce::Identifier latestVersion{"latestVersion"};
    const juce::Identifier licenseId{"licenseId"};
    const juce::Identifier manifestVersion{"manifestVersion"};
    const juce::Identifier name{"name"};
    const juce::Identifier packId{"packId"};
    const juce::Identifier platforms{"platforms"};
    const juce::Identifier products{"products"};
    const juce::Identifier releaseDate{"releaseDate"};
    const juce::Identifier releaseNotes{"releaseNotes"};
    const juce::Identifier sha256{"sha256"};
    const juce::Identifier sizeBytes{"sizeBytes"};
    const juce::Identifier sourceUrl{"sourceUrl"};
    const juce::Identifier summary{"summary"};
    const juce::Identifier title{"title"};
    const juce::Identifier url{"url"};
    const juce::Identifier vendor{"vendor"};
    const juce::Identifier version{"version"};
};

const ManifestKeys& key()
{
    static const ManifestKeys keys;
    return keys;
}

juce::String readString (const juce::var& object, const juce::Identifier& key)
{
    return hubJson::textOf (object[key]);
}

juce::String readString (const juce::DynamicObject& object, const juce::Identifier& key)
{
    return hubJson::textOf (object.getProperty (key));
}

// JUCE's integer conversions, except that a JSON number beyond the target range (1e30, say) reads as 0 rather than
// whatever an out-of-range float-to-integer cast happens to give. Every size and version check then refuses it.
template <typename Int>
Int readInteger (const juce::var& value)
{
    if (value.isDouble())
    {
        const auto d = static_cast<double> (value);
        if (!std::isfinite (d) || d < static_cast<double> (std::numeric_limits<Int>::min()) ||
            d >= -static_cast<double> (std::numeric_limits<Int>::min()))
            return 0;
    }
    return static_cast<Int> (value);
}

juce::int64 readSize (const juce::var& object, const juce::Identifier& key)
{
    return readInteger<juce::int64> (object[key]);
}

juce::int64 readSize (const juce::DynamicObject& object, const juce::Identifier& key)
{
    return readInteger<juce::int64> (object.getProperty (key));
}

/** The text in lower case; ASCII text (every id and digest) without JUCE's per-character locale lookup. */
juce::String lowercased (const juce::String& text)
{
    const std::string_view raw (text.toRawUTF8());
    if (std::none_of (raw.begin(), raw.end(),
                      [] (char c) { return (c >= 'A' && c <= 'Z') || (unsigned char)c >= 0x80; }))
        return text;
    if (std::any_of (raw.begin(), raw.end(), [] (char c) { return (unsigned char)c >= 0x80; }))
        return text.toLowerCase();

    std::string bytes (raw);

    for (auto& c : bytes)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return juce::String::fromUTF8 (bytes.data(), (int)bytes.size());
}

bool isFileBelowArchiveRoot (const juce::String& path, const juce::String& archiveRoot)
{
    return hubContent::isSafeArchiveEntry (path) && !path.endsWithChar ('/') && path.startsWith (archiveRoot + "/");
}

// The content description of a factory-content product, read trimmed. False refuses the whole document.
bool readFactoryContent (const juce::var& element, const juce::String& productId, Product::FactoryContentSpec& spec)
{
    const auto& content = element[key().content];
    if (content.getDynamicObject() == nullptr)
        return false;

    spec.packId = readString (content, key().packId).trim();
    spec.archiveRoot = readString (content, key().archiveRoot).trim();
    spec.defaultPatch = readString (content, key().defaultPatch).trim();
    spec.licenseFile = readString (content, key().licenseFile).trim();
    spec.licenseId = readString (content, key().licenseId).trim();
    spec.credit = readString (content, key().credit).trim();
    spec.sourceUrl = readString (content, key().sourceUrl).trim();

    if (spec.packId != productId || !hubSecurity::isValidProductId (spec.packId))
        return false;
    if (!hubContent::isSafeArchiveEntry (spec.archiveRoot) || spec.archiveRoot.containsChar ('/'))
        return false;
    if (!isFileBelowArchiveRoot (spec.defaultPatch, spec.archiveRoot) ||
        !isFileBelowArchiveRoot (spec.licenseFile, spec.archiveRoot))
        return false;
    if (spec.licenseId.isEmpty() || spec.licenseId.length() > maxLicenseIdLength)
        return false;
    if (spec.credit.isEmpty() != spec.sourceUrl.isEmpty())
        return false;
    if (spec.credit.length() > maxCreditLength || spec.credit.containsAnyOf ("\r\n\t"))
        return false;
    if (spec.sourceUrl.isNotEmpty() && !hubSecurity::isProductionHttpsUrl (spec.sourceUrl))
        return false;
    return true;
}

// Notes that break the limits are dropped; only the first eight elements are ever looked at.
std::vector<Product::ReleaseNote> readReleaseNotes (const juce::var& element)
{
    std::vector<Product::ReleaseNote> notes;
    const auto* array = element[key().releaseNotes].getArray();
    if (array == nullptr)
        return notes;

    const auto count = juce::jmin (array->size(), maxReleaseNotes);
    for (int i = 0; i < count; ++i)
    {
        const auto& note = array->getReference (i);
        if (note.getDynamicObject() == nullptr)
            continue;

        Product::ReleaseNote parsed{readString (note, key().title).trim(), readString (note, key().summary).trim()};
        if (parsed.title.isNotEmpty() && parsed.summary.isNotEmpty() &&
            parsed.title.length() <= maxReleaseNoteTitleLength &&
            parsed.summary.length() <= maxReleaseNoteSummaryLength)
            notes.push_back (std::move (parsed));
    }
    return notes;
}

// The patches an asset names, each checked like the asset itself; a patch no smaller than the whole installer is
// refused as well as a malformed one. False refuses the whole document. A missing "deltas" is none.
bool readDeltas (const juce::var& assetObject, Product::PlatformAsset& asset)
{
    const auto& value = assetObject[key().deltas];
    if (value.isVoid())
        return true;

    const auto* array = value.getArray();
    if (array == nullptr || array->size() > maxDeltasPerAsset)
        return false;

    for (const auto& element : *array)
    {
        if (element.getDynamicObject() == nullptr)
            return false;

        Product::DeltaPatch delta;
        delta.fromVersion = readString (element, key().fromVersion);
        delta.fromSha256 = lowercased (readString (element, key().fromSha256));
        delta.url = readString (element, key().url);
        delta.sizeBytes = readSize (element, key().sizeBytes);
        delta.sha256 = lowercased (readString (element, key().sha256));

        if (!hubSecurity::isValidLeafFileName (delta.fromVersion) ||
            !hubSecurity::isValidSha256Hex (delta.fromSha256) || !hubSecurity::isProductionHttpsUrl (delta.url) ||
            delta.sizeBytes <= 0 || delta.sizeBytes >= asset.sizeBytes ||
            !hubSecurity::isValidSha256Hex (delta.sha256) || delta.fromSha256 == asset.sha256)
            return false;

        asset.deltas.push_back (std::move (delta));
    }
    return true;
}

// False refuses the whole document.
bool readPlatforms (const juce::var& element, Product& product)
{
    auto* platforms = element[key().platforms].getDynamicObject();
    if (platforms == nullptr)
        return true;

    for (const auto& property : platforms->getProperties())
    {
        if (property.value.getDynamicObject() == nullptr)
            return false;

        Product::PlatformAsset asset;
        asset.url = readString (property.value, key().url);
        asset.sha256 = lowercased (readString (property.value, key().sha256));
        asset.sizeBytes = readSize (property.value, key().sizeBytes);

        if (!hubSecurity::isProductionHttpsUrl (asset.url) || asset.sizeBytes <= 0 ||
            !hubSecurity::isValidSha256Hex (asset.sha256) || !readDeltas (property.value, asset))
            return false;

        product.platforms[property.name.toString().toStdString()] = std::move (asset);
    }
    return true;
}
enum class Reading
{
    keepProduct,
    skipProduct,
    refuseDocument
};

/** One element of "products" read into `product`. An id seen before (ignoring case) or any field that breaks the
    rules refuses the whole document; a product without a name or version is skipped. */
Reading readProduct (const juce::var& element, juce::DynamicObject& object, std::unordered_set<std::string>& seenIds,
                     Product& product)
{
    product.id = readString (object, key().id);
    product.name = readString (object, key().name);
    product.vendor = readString (object, key().vendor);
    product.version = readString (object, key().version);
    product.description = readString (object, key().description);
    product.category = readString (object, key().category);
    product.releaseDate = readString (object, key().releaseDate);
    product.sizeBytes = readSize (object, key().sizeBytes);

    const auto installType =
        hubJson::textOf (object.getProperties().getWithDefault (key().installType, "application")).trim();

    if (installType == "factory-content")
    {
        product.installType = Product::InstallType::factoryContent;
        if (!readFactoryContent (element, product.id, product.content))
            return Reading::refuseDocument;
    }
    else if (installType != "application")
    {
        return Reading::refuseDocument;
    }

    product.releaseNotes = readReleaseNotes (element);

    // Ids are unique ignoring case: they name Vault folders on case-insensitive volumes. A skipped product
    // still claims its id.
    const auto idKey = hubSecurity::isValidProductId (product.id) ? lowercased (product.id) : juce::String();
    if (idKey.isEmpty() || !seenIds.insert (idKey.toStdString()).second)
        return Reading::refuseDocument;

    if (product.name.isEmpty() || product.version.isEmpty())
        return Reading::skipProduct;

    // The version becomes part of file and folder names in the Vault.
    if (!hubSecurity::isValidLeafFileName (product.version))
        return Reading::refuseDocument;

    if (!readPlatforms (element, product))
        return Reading::refuseDocument;

    if (product.sizeBytes < 1)
        if (const auto* asset = product.getAssetForCurrentPlatform())
            product.sizeBytes = asset->sizeBytes;

    return Reading::keepProduct;
}
} // namespace

//==============================================================================
std::vector<Product> ManifestService::parseManifest (const juce::String& text)
{
    return parseManifestDocument (hubJson::parse (text));
}

std::vector<Product> ManifestService::parseManifestDocument (const juce::var& document)
{
    if (document.getDynamicObject() == nullptr)
        return {};

    if (readInteger<int> (document[key().manifestVersion]) != 1)
        return {};

    const auto* elements = document[key().products].getArray();
    if (elements == nullptr)
        return {};

    std::vector<Product> products;
    products.reserve ((size_t)elements->size());
    std::unordered_set<std::string> seenIds;

    for (const auto& element : *elements)
    {
        auto* object = element.getDynamicObject();
        if (object == nullptr)
            continue;

        Product product;
        switch (readProduct (element, *object, seenIds, product))
        {
            case Reading::refuseDocument:
                return {};
            case Reading::skipProduct:
                break;
            case Reading::keepProduct:
                products.push_back (std::move (product));
                break;
        }
    }

    return products;
}

juce::String ManifestService::readHubLatestVersion (const juce::var& document)
{
    const auto& hub = document[key().hub];
    if (hub.getDynamicObject() == nullptr || !hub[key().latestVersion].isString())
        return {};
    const auto version = hub[key().latestVersion].toString();
    // Numbers between single dots: nothing before the first, after the last or between two.
    juce::StringArray parts;
    parts.addTokens (version, ".", "");
    const bool wellFormed =
        version.length() <= 32 && version.containsOnly ("0123456789.") && !version.startsWith (".") &&
        !version.endsWith (".") && !version.contains ("..") && parts.size() >= 1 && parts.size() <= 4 &&
        std::all_of (parts.begin(), parts.end(),
                     [] (const juce::String& part) { return part.isNotEmpty() && part.length() <= 6; });
    return wellFormed ? version : juce::String();
}

//==============================================================================
int compareProductVersions (const juce::String& a, const juce::String& b)
{
    juce::StringArray left, right;
    left.addTokens (a, ".", "");
    right.addTokens (b, ".", "");

    const auto count = juce::jmax (left.size(), right.size());
    for (int i = 0; i < count; ++i)
    {
        const auto x = i < left.size() ? left[i].getIntValue() : 0;
        const auto y = i < right.size() ? right[i].getIntValue() : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}
