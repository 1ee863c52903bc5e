#include "catalogue/ManifestService.h"

#include "platform/HubJsonFile.h"
#include "security/HubSecurity.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

/** A member's name, as an identifier made once (an Identifier made from text looks the text up in JUCE's pool, under
    a lock, every time) and as the text a document read in place compares. */
struct Key
{
    explicit Key (const char* text)
        : id (text)
        , name (text)
    {
    }

    const juce::Identifier id;
    const std::string_view name;
};

/** The names of the document's members. */
struct ManifestKeys
{
    const Key archiveRoot{"archiveRoot"};
    const Key category{"category"};
    const Key content{"content"};
    const Key credit{"credit"};
    const Key defaultPatch{"defaultPatch"};
    const Key deltas{"deltas"};
    const Key description{"description"};
    const Key hub{"hub"};
    const Key fromSha256{"fromSha256"};
    const Key fromVersion{"fromVersion"};
    const Key id{"id"};
    const Key installType{"installType"};
    const Key licenseFile{"licenseFile"};
    const Key latestVersion{"latestVersion"};
    const Key licenseId{"licenseId"};
    const Key manifestVersion{"manifestVersion"};
    const Key name{"name"};
    const Key packId{"packId"};
    const Key platforms{"platforms"};
    const Key products{"products"};
    const Key releaseDate{"releaseDate"};
    const Key releaseNotes{"releaseNotes"};
    const Key sha256{"sha256"};
    const Key sizeBytes{"sizeBytes"};
    const Key sourceUrl{"sourceUrl"};
    const Key summary{"summary"};
    const Key title{"title"};
    const Key url{"url"};
    const Key vendor{"vendor"};
    const Key version{"version"};
};

const ManifestKeys& key()
{
    static const ManifestKeys keys;
    return keys;
}

/** A value of a document's tree (a juce::var), read through the interface of a document read in place. */
class VarNode
{
public:
    explicit VarNode (const juce::var& valueToRead) noexcept
        : value (&valueToRead)
    {
    }

    bool isObject() const noexcept { return value->getDynamicObject() != nullptr; }
    bool isArray() const noexcept { return value->isArray(); }
    bool isVoid() const noexcept { return value->isVoid(); }
    size_t size() const noexcept { return value->isArray() ? (size_t)value->size() : 0; }
    VarNode operator[] (const Key& k) const noexcept { return VarNode ((*value)[k.id]); }

    bool hasMember (const Key& k) const
    {
        const auto* object = value->getDynamicObject();
        return object != nullptr && object->hasProperty (k.id);
    }

    juce::var scalar() const { return *value; }

    template <typename Use>
    void forEachElement (Use&& use) const
    {
        if (const auto* array = value->getArray())
            for (const auto& element : *array)
                if (!use (VarNode (element)))
                    return;
    }

    template <typename Use>
    void forEachMember (Use&& use) const
    {
        if (auto* object = value->getDynamicObject())
            for (const auto& property : object->getProperties())
                use (property.name.toString(), VarNode (property.value));
    }

private:
    const juce::var* value;
};

/** A value of a document read in place (hubJson::Node), through the same interface. */
class DocumentNode
{
public:
    explicit DocumentNode (const hubJson::Node& nodeToRead) noexcept
        : node (nodeToRead)
    {
    }

    bool isObject() const noexcept { return node.isObject(); }
    bool isArray() const noexcept { return node.isArray(); }
    bool isVoid() const noexcept { return node.isVoid(); }
    size_t size() const noexcept { return node.size(); }
    DocumentNode operator[] (const Key& k) const noexcept { return DocumentNode (node[k.name]); }
    bool hasMember (const Key& k) const noexcept { return node.hasMember (k.name); }
    juce::var scalar() const { return node.scalar(); }

    template <typename Use>
    void forEachElement (Use&& use) const
    {
        node.forEachElement ([&use] (const hubJson::Node& element) { return use (DocumentNode (element)); });
    }

    template <typename Use>
    void forEachMember (Use&& use) const
    {
        node.forEachMember ([&use] (const juce::String& name, const hubJson::Node& member)
                            { use (name, DocumentNode (member)); });
    }

private:
    hubJson::Node node;
};

template <typename Node>
juce::String readString (const Node& object, const Key& k)
{
    return hubJson::textOf (object[k].scalar());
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

template <typename Node>
juce::int64 readSize (const Node& object, const Key& k)
{
    return readInteger<juce::int64> (object[k].scalar());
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
template <typename Node>
bool readFactoryContent (const Node& element, const juce::String& productId, Product::FactoryContentSpec& spec)
{
    const auto content = element[key().content];
    if (!content.isObject())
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
template <typename Node>
std::vector<Product::ReleaseNote> readReleaseNotes (const Node& element)
{
    std::vector<Product::ReleaseNote> notes;
    int looked = 0;
    element[key().releaseNotes].forEachElement (
        [&] (const Node& note)
        {
            if (looked++ >= maxReleaseNotes)
                return false;
            if (!note.isObject())
                return true;

            Product::ReleaseNote parsed{readString (note, key().title).trim(), readString (note, key().summary).trim()};
            if (parsed.title.isNotEmpty() && parsed.summary.isNotEmpty() &&
                parsed.title.length() <= maxReleaseNoteTitleLength &&
                parsed.summary.length() <= maxReleaseNoteSummaryLength)
                notes.push_back (std::move (parsed));
            return true;
        });
    return notes;
}

// The patches an asset names, each checked like the asset itself; a patch no smaller than the whole installer is
// refused as well as a malformed one. False refuses the whole document. A missing "deltas" is none.
template <typename Node>
bool readDeltas (const Node& assetObject, Product::PlatformAsset& asset)
{
    const auto value = assetObject[key().deltas];
    if (value.isVoid())
        return true;
    if (!value.isArray())
        return false;

    if (value.size() > (size_t)maxDeltasPerAsset)
        return false;

    bool ok = true;
    value.forEachElement (
        [&] (const Node& element)
        {
            if (!element.isObject())
                return ok = false;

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
                return ok = false;

            asset.deltas.push_back (std::move (delta));
            return true;
        });
    return ok;
}

// False refuses the whole document.
template <typename Node>
bool readPlatforms (const Node& element, Product& product)
{
    const auto platforms = element[key().platforms];
    if (!platforms.isObject())
        return true;

    bool ok = true;
    platforms.forEachMember (
        [&] (const juce::String& name, const Node& value)
        {
            if (!ok)
                return;
            if (!value.isObject())
            {
                ok = false;
                return;
            }

            Product::PlatformAsset asset;
            asset.url = readString (value, key().url);
            asset.sha256 = lowercased (readString (value, key().sha256));
            asset.sizeBytes = readSize (value, key().sizeBytes);

            if (!hubSecurity::isProductionHttpsUrl (asset.url) || asset.sizeBytes <= 0 ||
                !hubSecurity::isValidSha256Hex (asset.sha256) || !readDeltas (value, asset))
            {
                ok = false;
                return;
            }

            product.platforms[name.toStdString()] = std::move (asset);
        });
    return ok;
}

enum class Reading
{
    keepProduct,
    skipProduct,
    refuseDocument
};

/** One element of "products" (an object) read into `product`. An id seen before (ignoring case) or any field that
    breaks the rules refuses the whole document; a product without a name or version is skipped. */
template <typename Node>
Reading readProduct (const Node& element, std::unordered_set<std::string>& seenIds, Product& product)
{
    product.id = readString (element, key().id);
    product.name = readString (element, key().name);
    product.vendor = readString (element, key().vendor);
    product.version = readString (element, key().version);
    product.description = readString (element, key().description);
    product.category = readString (element, key().category);
    product.releaseDate = readString (element, key().releaseDate);
    product.sizeBytes = readSize (element, key().sizeBytes);

    const auto installType = element.hasMember (key().installType)
                                 ? hubJson::textOf (element[key().installType].scalar()).trim()
                                 : juce::String ("application");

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

/** The products of a manifest document, all or nothing: none when it is no manifest of version 1 or one product
    refuses it. */
template <typename Node>
std::vector<Product> readProducts (const Node& document)
{
    if (!document.isObject() || readInteger<int> (document[key().manifestVersion].scalar()) != 1)
        return {};

    const auto elements = document[key().products];
    if (!elements.isArray())
        return {};

    std::vector<Product> products;
    products.reserve (elements.size());
    std::unordered_set<std::string> seenIds;
    bool refused = false;
    elements.forEachElement (
        [&] (const Node& element)
        {
            if (!element.isObject())
                return true;

            Product product;
            switch (readProduct (element, seenIds, product))
            {
                case Reading::refuseDocument:
                    refused = true;
                    return false;
                case Reading::skipProduct:
                    break;
                case Reading::keepProduct:
                    products.push_back (std::move (product));
                    break;
            }
            return true;
        });
    if (refused)
        return {};
    return products;
}

/** The hub's newest version a manifest names: one to four dot-separated numbers, else empty. */
template <typename Node>
juce::String readHubVersion (const Node& document)
{
    const auto hub = document[key().hub];
    const auto latest = hub[key().latestVersion].scalar();
    if (!hub.isObject() || !latest.isString())
        return {};
    const auto version = latest.toString();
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
} // namespace

//==============================================================================
std::vector<Product> ManifestService::parseManifest (const juce::String& text)
{
    // The bytes the String holds, as the strict reader counts them.
    const auto* raw = text.toRawUTF8();
    return readManifest (raw, std::strlen (raw)).products;
}

std::vector<Product> ManifestService::parseManifestDocument (const juce::var& document)
{
    return readProducts (VarNode (document));
}

ManifestService::ManifestReading ManifestService::readManifest (const void* data, size_t size)
{
    // Read where they lie in the parsed document: no tree of the whole catalogue is built.
    hubJson::Document document;
    if (document.parse (data, size).failed())
        return {};
    const DocumentNode root (document.root());
    return {readProducts (root), readHubVersion (root)};
}

juce::String ManifestService::readHubLatestVersion (const juce::var& document)
{
    return readHubVersion (VarNode (document));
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
