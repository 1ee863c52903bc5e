/*
 * Builds the download failure messages whose text depends on sizes, folders or errno.
 */
#include "vault/DownloadMessages.h"

#include "platform/ByteSizeText.h"

#include <cstring>

namespace downloadMessages
{
juce::String noSpace (juce::int64 needed, juce::int64 available)
{
    return "Not enough free space in the Vault: " + byteSizeText::format (needed) + " needed, " +
           byteSizeText::format (available) + " free.";
}

juce::String diskError (const juce::File& folder, int systemError)
{
    // errno 0 gives no strerror text, so a generic reason stands in.
    const auto reason = systemError != 0 ? juce::String (std::strerror (systemError)) : juce::String ("disk error");
    return "Could not write the download to the Vault folder " + folder.getFullPathName() + " (" + reason +
           "). Nothing was kept.";
}
} // namespace downloadMessages
