#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <unordered_map>
#include <vector>

/** One catalogue record as the manifest describes it: the DAW or a factory content pack. A plain copyable value;
    ManifestService::parseManifest is the only place that builds one from outside data, and it validates every
    field that later becomes part of a path or a download. */
struct Product
{
    enum class InstallType : juce::int32
    {
        application = 0,
        factoryContent = 1
    };

    /** What a factory content pack's archive looks like. Empty for applications. */
    struct FactoryContentSpec
    {
        juce::String packId;
        juce::String archiveRoot;  // the archive's single top-level folder
        juce::String defaultPatch; // below archiveRoot
        juce::String licenseFile;  // below archiveRoot
        juce::String licenseId;
        juce::String credit;
        juce::String sourceUrl;
    };

    struct ReleaseNote
    {
        juce::String title;   // at most 80 characters
        juce::String summary; // at most 320 characters
    };

    /** A patch from one earlier installer to this asset's: a zstd frame made with the earlier installer as its
        reference prefix. Only a Vault copy whose SHA-256 is fromSha256 can take it, and its result is admitted only
        as the asset itself (size and SHA-256). */
    struct DeltaPatch
    {
        juce::String fromVersion;
        juce::String fromSha256; // 64 lower-case hex digits
        juce::String url;
        juce::int64 sizeBytes = 0; // the patch's own size, at most the asset's
        juce::String sha256;       // the patch's own digest
    };

    /** One published installer: the download is admitted only when its size and SHA-256 match. */
    struct PlatformAsset
    {
        juce::String url;
        juce::String sha256; // 64 lower-case hex digits
        juce::int64 sizeBytes = 0;
        std::vector<DeltaPatch> deltas; // at most eight

        /** The patch published from the installer with this SHA-256 (any case), or null. */
        const DeltaPatch* findDeltaFrom (const juce::String& installerSha256) const;
    };

    /** The platform key this build downloads and installs. The installers are the macOS ones on every OS. */
    static constexpr const char* currentPlatformKey = "mac";

    juce::String id;
    juce::String name;
    juce::String vendor;
    juce::String version;
    juce::String description;
    juce::String category;
    juce::int64 sizeBytes = 0;
    juce::String releaseDate;
    InstallType installType = InstallType::application;
    FactoryContentSpec content;
    std::vector<ReleaseNote> releaseNotes;
    std::unordered_map<std::string, PlatformAsset> platforms;

    /** The asset stored under currentPlatformKey, or null. Assets for other platforms are kept but never used. */
    const PlatformAsset* getAssetForCurrentPlatform() const;
};

namespace hub
{
/** The DAW's product id: the one application product whose bundle the hub trusts, and the product the community
    page's library button and the detail pane's what's-included gallery are about. */
inline constexpr const char* dawProductId = "orven-daw";

/** Whether the id names the DAW. Product ids are unique ignoring letter case, so the DAW is "orven-daw" in any
    letter case: the bundle identity it must carry and the community page's library button go by this. */
bool isDawProduct (const juce::String& productId);

/** Whether the id is the DAW's exactly as the built-in catalogue spells it. Only the detail pane's gallery goes by
    this stricter rule. */
bool isDawProductSpeltExactly (const juce::String& productId);
} // namespace hub
