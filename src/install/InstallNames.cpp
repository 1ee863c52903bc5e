/*
 * Makes hard-to-guess names for staged copies and recognises a product's application bundle by its
 * file name.
 */
#include "install/InstallNames.h"

#include "platform/SecureRandom.h"

namespace installNames
{
juce::String newArtifactId()
{
    unsigned char bytes[16];
    // If the secure source fails, a Uuid string is returned instead.
    if (!secureRandom::fill (bytes, sizeof (bytes)))
        return juce::Uuid().toString();

    return juce::String::toHexString (bytes, (int)sizeof (bytes), 0);
}

bool bundleNameMatches (const juce::File& bundle, const juce::String& productId)
{
    const auto name = bundle.getFileNameWithoutExtension();
    // For the id "my-synth", both "My Synth.app" and "MY-SYNTH.app" match.
    return name.equalsIgnoreCase (productId) || name.equalsIgnoreCase (productId.replace ("-", " "));
}
} // namespace installNames
