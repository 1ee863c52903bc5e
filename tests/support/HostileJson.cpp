/*
 * Generates JSON-like documents aimed at nesting-depth limits, repeated runs of distinct pieces
 * and deeply balanced arrays or objects, plus conversions of a document to juce::String or
 * MemoryBlock.
 */
#include "support/HostileJson.h"

#include <algorithm>

namespace orvenTest
{
namespace
{
const char* const pieces[] = {"-", "\"", "'", "\\", "[", "]", "{", "}", "{\"a\":"};

std::string repeatedTo (const std::string& unit, size_t bytes)
{
    std::string document;
    document.reserve (bytes + unit.size());
    // Whole units are appended until the size reaches bytes, so the result can overshoot by less
    // than one unit; "[-]" at 16384 gives 5,462 units, 16,386 bytes.
    while (document.size() < bytes)
        document += unit;
    return document;
}

std::string balanced (const std::string& open, const std::string& inner, const std::string& close, int depth)
{
    std::string document;
    for (int i = 0; i < depth; ++i)
        document += open;
    document += inner;
    for (int i = 0; i < depth; ++i)
        document += close;
    return document;
}
} // namespace

std::vector<std::string> depthWalkingDocuments (size_t bytesEach)
{
    std::vector<std::string> documents;
    const auto count = std::size (pieces);

    for (size_t a = 0; a < count; ++a)
    {
        documents.push_back (repeatedTo (pieces[a], bytesEach));
        for (size_t b = 0; b < count; ++b)
        {
            // Each order uses a piece at most once: 9 singles, 72 pairs and 504 triples make 585
            // documents, and the balanced ones bring the total to 591.
            if (b == a)
                continue;
            documents.push_back (repeatedTo (std::string (pieces[a]) + pieces[b], bytesEach));
            for (size_t c = 0; c < count; ++c)
                if (c != a && c != b)
                    documents.push_back (repeatedTo (std::string (pieces[a]) + pieces[b] + pieces[c], bytesEach));
        }
    }

    // Well-formed but too deep: one level past the limit, and far past it (within a broker frame and a job
    // document's size).
    for (const int depth : {65, 100000})
    {
        documents.push_back (balanced ("[", "1", "]", depth));
        // Object nesting stops at 40,000 levels, about 240 KB of five-byte openers and one-byte
        // closers.
        documents.push_back (balanced ("{\"a\":", "1", "}", std::min (depth, 40000)));
        // The too-deep arrays sit under a key of an otherwise ordinary object, so a reader must
        // get past a valid top level to reach them.
        documents.push_back ("{\"version\": 2, \"x\": " + balanced ("[", "", "]", depth) + "}");
    }
    return documents;
}

std::vector<std::string> depthWalkingSample()
{
    const size_t bytes = 240 * 1024;
    return {repeatedTo ("[-]", bytes),      repeatedTo ("[\"", bytes),
            repeatedTo ("-[", bytes),       repeatedTo ("[\\\"", bytes),
            repeatedTo ("{\"a\":-", bytes), repeatedTo ("['", bytes),
            balanced ("[", "1", "]", 65),   balanced ("{\"a\":", "1", "}", 40000)};
}

juce::String asText (const std::string& document)
{
    return juce::String::fromUTF8 (document.data(), (int)document.size());
}

juce::MemoryBlock asBytes (const std::string& document)
{
    return juce::MemoryBlock (document.data(), document.size());
}
} // namespace orvenTest
