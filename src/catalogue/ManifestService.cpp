#include "catalogue/ManifestService.h"

#include "app/HubPaths.h"
#include "app/HubSettings.h"
#include "net/HttpsClient.h"
#include "platform/BackgroundWork.h"
#include "platform/HubJsonFile.h"
#include "security/HubSecurity.h"

#include "BinaryData.h"

#include <cmath>
#include <limits>
#include <set>

namespace
{
constexpr int maxReleaseNotes = 8;
constexpr int maxReleaseNoteTitleLength = 80;
constexpr int maxReleaseNoteSummaryLength = 320;
constexpr int maxLicenseIdLength = 64;
constexpr int maxCreditLength = 240;
constexpr int connectionTimeoutSeconds = 6;

juce::String readString (const juce::var& object, const char* key)
{
    return hubJson::textOf (object[key]);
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

juce::int64 readSize (const juce::var& object, const char* key)
{
    return readInteger<juce::int64> (object[key]);
}

bool isFileBelowArchiveRoot (const juce::String& path, const juce::String& archiveRoot)
{
    return hubContent::isSafeArchiveEntry (path) && !path.endsWithChar ('/') && path.startsWith (archiveRoot + "/");
}

// The content description of a factory-content product, read trimmed. False refuses the whole document.
bool readFactoryContent (const juce::var& element, const juce::String& productId, Product::FactoryContentSpec& spec)
{
    const auto& content = element["content"];
    if (content.getDynamicObject() == nullptr)
        return false;

    spec.packId = readString (content, "packId").trim();
    spec.archiveRoot = readString (content, "archiveRoot").trim();
    spec.defaultPatch = readString (content, "defaultPatch").trim();
    spec.licenseFile = readString (content, "licenseFile").trim();
    spec.licenseId = readString (content, "licenseId").trim();
    spec.credit = readString (content, "credit").trim();
    spec.sourceUrl = readString (content, "sourceUrl").trim();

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
    const auto* array = element["releaseNotes"].getArray();
    if (array == nullptr)
        return notes;

    const auto count = juce::jmin (array->size(), maxReleaseNotes);
    for (int i = 0; i < count; ++i)
    {
        const auto& note = array->getReference (i);
        if (note.getDynamicObject() == nullptr)
            continue;

        Product::ReleaseNote parsed{readString (note, "title").trim(), readString (note, "summary").trim()};
        if (parsed.title.isNotEmpty() && parsed.summary.isNotEmpty() &&
            parsed.title.length() <= maxReleaseNoteTitleLength &&
            parsed.summary.length() <= maxReleaseNoteSummaryLength)
            notes.push_back (std::move (parsed));
    }
    return notes;
}

// False refuses the whole document.
bool readPlatforms (const juce::var& element, Product& product)
{
    auto* platforms = element["platforms"].getDynamicObject();
    if (platforms == nullptr)
        return true;

    for (const auto& property : platforms->getProperties())
    {
        if (property.value.getDynamicObject() == nullptr)
            return false;

        Product::PlatformAsset asset;
        asset.url = readString (property.value, "url");
        asset.sha256 = readString (property.value, "sha256").toLowerCase();
        asset.sizeBytes = readSize (property.value, "sizeBytes");

        if (!hubSecurity::isProductionHttpsUrl (asset.url) || asset.sizeBytes <= 0 ||
            !hubSecurity::isValidSha256Hex (asset.sha256))
            return false;

        product.platforms[property.name.toString().toStdString()] = std::move (asset);
    }
    return true;
}

juce::String readManifestFile (const juce::File& file)
{
    return file.loadFileAsString();
}
} // namespace

//==============================================================================
ManifestService::Locations ManifestService::Locations::fromHubPaths()
{
    return {HubPaths::getCachedManifestFile(), HubPaths::getLocalManifestOverrideFile()};
}

ManifestService::ManifestService (HubSettings& settingsToUse, Locations locationsToUse)
    : settings (settingsToUse)
    , locations (std::move (locationsToUse))
{
    if (settings.shouldClearManifestCacheOnStartup())
        locations.cachedManifest.deleteFile();

    currentProducts = loadManifestWithPrecedence();
}

ManifestService::~ManifestService()
{
    // The poster member goes first: completions still in flight find the service gone.
}

//==============================================================================
std::vector<Product> ManifestService::parseManifest (const juce::String& text)
{
    const auto document = hubJson::parse (text);
    if (document.getDynamicObject() == nullptr)
        return {};

    if (readInteger<int> (document["manifestVersion"]) != 1)
        return {};

    const auto* elements = document["products"].getArray();
    if (elements == nullptr)
        return {};

    std::vector<Product> products;
    std::set<juce::String> seenKeys;

    for (const auto& element : *elements)
    {
        if (element.getDynamicObject() == nullptr)
            continue;

        Product product;
        product.id = readString (element, "id");
        product.name = readString (element, "name");
        product.vendor = readString (element, "vendor");
        product.version = readString (element, "version");
        product.description = readString (element, "description");
        product.category = readString (element, "category");
        product.releaseDate = readString (element, "releaseDate");
        product.sizeBytes = readSize (element, "sizeBytes");

        const auto installType =
            hubJson::textOf (element.getDynamicObject()->getProperties().getWithDefault ("installType", "application"))
                .trim();

        if (installType == "factory-content")
        {
            product.installType = Product::InstallType::factoryContent;
            if (!readFactoryContent (element, product.id, product.content))
                return {};
        }
        else if (installType != "application")
        {
            return {};
        }

        product.releaseNotes = readReleaseNotes (element);

        // Ids are unique ignoring case: they name Vault folders on case-insensitive volumes. A skipped product
        // still claims its id.
        const auto key = hubSecurity::isValidProductId (product.id) ? product.id.toLowerCase() : juce::String();
        if (key.isEmpty() || !seenKeys.insert (key).second)
            return {};

        if (product.name.isEmpty() || product.version.isEmpty())
            continue;

        // The version becomes part of file and folder names in the Vault.
        if (!hubSecurity::isValidLeafFileName (product.version))
            return {};

        if (!readPlatforms (element, product))
            return {};

        if (product.sizeBytes < 1)
            if (const auto* asset = product.getAssetForCurrentPlatform())
                product.sizeBytes = asset->sizeBytes;

        products.push_back (std::move (product));
    }

    return products;
}

juce::String ManifestService::getBuiltInManifestText()
{
    return juce::String::fromUTF8 (BinaryData::FallbackManifest_json, BinaryData::FallbackManifest_jsonSize);
}

std::vector<Product> ManifestService::loadManifestWithPrecedence() const
{
    return loadManifestWithPrecedence (locations);
}

std::vector<Product> ManifestService::loadManifestWithPrecedence (const Locations& from)
{
    if (from.localOverride.existsAsFile())
    {
        auto overridden = parseManifest (readManifestFile (from.localOverride));
        if (!overridden.empty())
        {
            juce::Logger::writeToLog ("[HUB][MANIFEST] source=local-override products=" +
                                      juce::String ((int)overridden.size()));
            return overridden;
        }
        juce::Logger::writeToLog ("[HUB][MANIFEST][WARN] invalid local override; falling through");
    }

    auto builtIn = parseManifest (getBuiltInManifestText());

    if (from.cachedManifest.existsAsFile())
    {
        auto cached = parseManifest (readManifestFile (from.cachedManifest));
        if (!cached.empty())
        {
            auto merged = reconcileCachedAndBundled (std::move (cached), builtIn);
            juce::Logger::writeToLog ("[HUB][MANIFEST] source=cached+bundled products=" +
                                      juce::String ((int)merged.size()));
            return merged;
        }
    }

    juce::Logger::writeToLog ("[HUB][MANIFEST] source=bundled products=" + juce::String ((int)builtIn.size()));
    return builtIn;
}

std::vector<Product> ManifestService::reconcileCachedAndBundled (std::vector<Product> cached,
                                                                 const std::vector<Product>& builtIn)
{
    for (const auto& bundled : builtIn)
    {
        const auto key = bundled.id.toLowerCase();
        const auto found = std::find_if (cached.begin(), cached.end(),
                                         [&key] (const Product& p) { return p.id.toLowerCase() == key; });

        if (found == cached.end())
            cached.push_back (bundled);
        else if (compareProductVersions (found->version, bundled.version) < 0)
            *found = bundled;
    }
    return cached;
}

//==============================================================================
juce::String ManifestService::fetchRemoteManifest (const juce::String& url)
{
    const auto trimmed = url.trim();
    if (trimmed.isEmpty() || !hubSecurity::isProductionHttpsUrl (trimmed))
        return {};

    HttpsClient::Request request;
    request.transfer.url = trimmed;
    request.transfer.limits.connectSeconds = connectionTimeoutSeconds;
    request.maxBodyBytes = maxRemoteManifestBytes;

    const auto response = HttpsClient::fetch (request);
    if (!response.isSuccess())
        return {};

    return juce::String::fromUTF8 (static_cast<const char*> (response.body.getData()), (int)response.body.getSize());
}

void ManifestService::refreshManifestAsync (RefreshCallback callback)
{
    const auto url = settings.getManifestUrl();
    const auto from = locations;

    // The launch result is not checked: with no thread there is no refresh, as with no network.
    backgroundWork::launch (
        "Manifest refresh",
        [self = this, owner = poster.handle(), url, from, callback = std::move (callback)]() mutable
        {
            const auto text = fetchRemoteManifest (url);
            bool fromServer = false;

            if (text.isNotEmpty() && !parseManifest (text).empty())
            {
                HubPaths::ensureDirectoriesExist();
                hubJson::writeTextAtomically (from.cachedManifest, text);
                fromServer = true;
            }

            auto products = loadManifestWithPrecedence (from);

            // The completion runs whether or not the service still exists (the callback's owner guards itself); the
            // service is touched only while its poster, and so the service, is alive. The callback is called and
            // destroyed on the message thread.
            owner.postAnyway (
                [self, products = std::move (products), fromServer, callback = std::move (callback)] (bool alive)
                {
                    if (alive)
                    {
                        self->currentProducts = products;
                        self->online = fromServer;
                    }

                    if (callback)
                        callback (products, fromServer);
                });
        });
}

void ManifestService::clearCachedManifest()
{
    locations.cachedManifest.deleteFile();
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
