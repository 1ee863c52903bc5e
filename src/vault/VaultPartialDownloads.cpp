// A partial download in a product folder ("<installer>.part") and the record beside it that lets a later download
// continue it.

#include "vault/VaultService.h"

#include "platform/HubJsonFile.h"
#include "security/HubSecurity.h"
#include "vault/VaultRecordFormat.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace hubSecurity;
using namespace vaultRecordFormat;

juce::File VaultService::getPartialDownloadFile (const juce::File& installer)
{
    // For example, "Synth.pkg" becomes "Synth.pkg.part".
    return installer.getSiblingFile (installer.getFileName() + partSuffix);
}

juce::File VaultService::getPartialDownloadRecordFile (const juce::File& partFile)
{
    // For example, "Synth.pkg.part" gives "Synth.pkg.part.json", the name partRecordSuffix
    // matches.
    return partFile.getSiblingFile (partFile.getFileName() + ".json");
}

bool VaultService::writePartialDownloadRecord (const juce::File& partFile, const PartialDownload& record)
{
    auto* object = new juce::DynamicObject();
    const juce::var recordVar (object);
    object->setProperty (kUrl, record.url);
    object->setProperty (kSizeBytes, record.sizeBytes);
    // The hash is lowercased here and again on read, so comparisons do not depend on case.
    object->setProperty (kSha256, record.sha256.toLowerCase());
    object->setProperty (kBytesWritten, record.bytesWritten);
    object->setProperty (kEtag, record.etag);
    object->setProperty (kLastModified, record.lastModified);
    // The source is stored only when it adds something beyond the url; reading a record without it
    // yields an empty source.
    if (record.source.isNotEmpty() && record.source != record.url)
        object->setProperty (kSource, record.source);
    return hubJson::writeFileAtomically (getPartialDownloadRecordFile (partFile), recordVar);
}

bool VaultService::readPartialDownloadRecord (const juce::File& partFile, PartialDownload& record)
{
    const auto recordFile = getPartialDownloadRecordFile (partFile);
    // A record is trusted only beside a part file that isOwnPartialDownload accepts.
    if (!isOwnPartialDownload (partFile) || !isPlainFile (recordFile))
        return false;

    const auto parsed = readRecord (recordFile);
    if (parsed.isVoid())
        return false;

    const auto number = [&parsed] (const juce::Identifier& key)
    {
        const auto value = parsed.getProperty (key, {});
        // A missing or non-integer value becomes -1, which the range checks below refuse.
        return value.isInt() || value.isInt64() ? (juce::int64)value : (juce::int64)-1;
    };

    PartialDownload read;
    read.url = stringProperty (parsed, kUrl);
    read.sizeBytes = number (kSizeBytes);
    read.sha256 = stringProperty (parsed, kSha256).toLowerCase();
    read.bytesWritten = number (kBytesWritten);
    read.etag = stringProperty (parsed, kEtag);
    read.lastModified = stringProperty (parsed, kLastModified);
    read.source = stringProperty (parsed, kSource);

    // A record is used only when bytesWritten is between 1 and sizeBytes and the part file really
    // holds that many bytes. For example, size 1000 and written 400 with a part file of 350 bytes
    // is refused.
    if (!isProductionHttpsUrl (read.url) || !isValidSha256Hex (read.sha256) || read.sizeBytes <= 0 ||
        read.bytesWritten <= 0 || read.bytesWritten > read.sizeBytes || partFile.getSize() < read.bytesWritten)
        return false;

    record = read;
    return true;
}

bool VaultService::removePartialDownload (const juce::File& partFile)
{
    const auto recordFile = getPartialDownloadRecordFile (partFile);
    // A path that is absent, a dangling link aside, counts as gone. The record is still tried even
    // when removing the part fails.
    const bool partGone = !(partFile.exists() || partFile.isSymbolicLink()) || removePathChecked (partFile);
    const bool recordGone = !(recordFile.exists() || recordFile.isSymbolicLink()) || removePathChecked (recordFile);
    return partGone && recordGone;
}

bool VaultService::isOwnPartialDownload (const juce::File& partFile)
{
    struct stat info = {};
    // lstat does not follow a link. Only a regular file with a single hard link, owned by the
    // effective user, counts.
    return ::lstat (partFile.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode) &&
           info.st_nlink == 1 && info.st_uid == ::geteuid();
}

bool VaultService::removeForeignPartialDownload (const juce::File& partFile)
{
    struct stat info = {};
    const bool present = ::lstat (partFile.getFullPathName().toRawUTF8(), &info) == 0;
    // Returns true when nothing is there or the file is the service's own; otherwise returns
    // whether it and its record could be removed.
    return !present || isOwnPartialDownload (partFile) || removePartialDownload (partFile);
}
