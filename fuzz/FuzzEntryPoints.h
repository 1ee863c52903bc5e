#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

/** The readers of outside data as the fuzz targets drive them, each with the promises its callers rely on checked
    after the call. Shared by the libFuzzer executables and by the unit test that replays the seed corpora and every
    input a fuzzer once flagged, so that both run exactly the same code.

    Each function returns an empty string when every promise held, else a sentence naming the one that broke. Those
    that need files get a scratch folder of their own, which they empty and fill as they like; the Vault reader also
    uses the data folder of HubPaths, so the caller points HOME and the XDG folders at a temporary place.
*/
namespace fuzzEntry
{
/** ManifestService::parseManifestDocument on the bytes as the strict JSON reader reads them. */
juce::String manifest (const std::uint8_t* data, std::size_t size);

/** The bytes as the broker reads them from its pipe: frames (a 4-byte length, then the payload), each decoded,
    parsed and authenticated by parseRequest against a fixed token, and answered as the broker answers. */
juce::String brokerFrames (const std::uint8_t* data, std::size_t size);

/** A folder laid out from the bytes (see the .cpp for the format), then two start-up recoveries of it. */
juce::String journalRecovery (const std::uint8_t* data, std::size_t size, const juce::File& scratch);

/** The bytes as a content pack's zip archive: its central directory read, its entries judged, and the pack installed
    into a factory-content root in the scratch folder. */
juce::String contentArchive (const std::uint8_t* data, std::size_t size, const juce::File& scratch);

/** The bytes as a creator profile draft file: CreatorProfileStore::fromVar on the file as read, and load() of it. */
juce::String creatorProfile (const std::uint8_t* data, std::size_t size, const juce::File& scratch);

/** The bytes as a product's "vault.json" beside an installer in the Vault, read by the Vault service. */
juce::String vaultRecord (const std::uint8_t* data, std::size_t size);
} // namespace fuzzEntry
