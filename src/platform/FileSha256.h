#pragma once

#include <juce_core/juce_core.h>

/** SHA-256 of whole files through OpenSSL's libcrypto, streamed in 1 MiB reads. Installers run to hundreds of
    megabytes and their digests are checked before every promotion and every install, so the speed matters: JUCE's
    own SHA256 is about ten times slower. */
namespace fileSha256
{
/** The file's digest as 64 lowercase hexadecimal digits, or the empty string when the file cannot be opened or
    read to its end. Safe on any thread. */
juce::String compute (const juce::File& file);
} // namespace fileSha256
