#pragma once

#include "platform/HubJsonFile.h"

#include <juce_core/juce_core.h>

/** The JSON files the Vault keeps in a product folder, shared by the files that implement VaultService: the keys of
    a product's record "vault.json" and of a partial download's record, the names a partial download takes, and the
    reads both records go through. */
namespace vaultRecordFormat
{
// The record's keys, in the order they are written.
inline const juce::Identifier kId ("id");
inline const juce::Identifier kName ("name");
inline const juce::Identifier kVendor ("vendor");
inline const juce::Identifier kVersion ("version");
inline const juce::Identifier kDescription ("description");
inline const juce::Identifier kCategory ("category");
inline const juce::Identifier kPlatform ("platform");
inline const juce::Identifier kFileName ("fileName");
inline const juce::Identifier kSizeBytes ("sizeBytes");
inline const juce::Identifier kStoredAt ("downloadedAt");
inline const juce::Identifier kSha256 ("sha256");
inline const juce::Identifier kUrl ("url");
inline const juce::Identifier kSource ("source");
inline const juce::Identifier kInstallType ("installType");
inline const juce::Identifier kContent ("content");

inline const juce::Identifier kPackId ("packId");
inline const juce::Identifier kArchiveRoot ("archiveRoot");
inline const juce::Identifier kDefaultPatch ("defaultPatch");
inline const juce::Identifier kLicenseFile ("licenseFile");
inline const juce::Identifier kLicenseId ("licenseId");

// A partial download's record: "<installer>.part.json", written through a temporary "<installer>.part_temp<n>.json".
inline const juce::String partSuffix = ".part";
inline const juce::String partRecordSuffix = ".part.json";
inline const juce::String partRecordTemporaryMark = ".part_temp";

inline const juce::Identifier kBytesWritten ("bytesWritten");
inline const juce::Identifier kEtag ("etag");
inline const juce::Identifier kLastModified ("lastModified");

inline const juce::String applicationType = "application";
inline const juce::String factoryContentType = "factory-content";

/** A plain file, not a link (a dangling link included). */
inline bool isPlainFile (const juce::File& file)
{
    return file.existsAsFile() && !file.isSymbolicLink();
}

/** The largest record read: a product's description is the longest text in it, a few kilobytes at most. */
inline constexpr juce::int64 maxRecordBytes = 1024 * 1024;

/** The record parsed to an object, or null. */
inline juce::var readRecord (const juce::File& record)
{
    auto parsed = hubJson::parseFile (record, maxRecordBytes);
    return parsed.getDynamicObject() != nullptr ? parsed : juce::var();
}

inline juce::String stringProperty (const juce::var& object, const juce::Identifier& key)
{
    return hubJson::textOf (object.getProperty (key, {}));
}
} // namespace vaultRecordFormat
