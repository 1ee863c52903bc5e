#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace orvenTest
{
/** Documents built to walk around a nesting limit: every order of one, two or three of the pieces a depth scan and
    a parser may read differently (a minus sign, a double or single quote, a backslash, an opening or closing bracket
    or brace, an object key), each order repeated to about bytesEach bytes, so that a reader that counts one way and
    parses another nests thousands of levels deep. Then balanced documents nested one level too deep, and 100,000
    levels deep as arrays (40,000 as objects). None of them is a document the hub may accept. */
std::vector<std::string> depthWalkingDocuments (size_t bytesEach = 16384);

/** A few of them at 240 KB (the size that nested tens of thousands of levels deep past the old scan), for readers
    that are slow to feed (a broker cycle per document). */
std::vector<std::string> depthWalkingSample();

/** The document as text, byte for byte (all of them are ASCII). */
juce::String asText (const std::string& document);

/** The document as the bytes of a frame payload or a file. */
juce::MemoryBlock asBytes (const std::string& document);
} // namespace orvenTest
