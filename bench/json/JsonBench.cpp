// Parsing a large manifest: the hub's strict reader (hubJson on simdjson) against the reader it replaced (a UTF-8
// check, a hand-written nesting scan and juce::JSON::parse, with surrogate pairs joined afterwards), in one run.
//
// Two cases, each the median over the runs:
// - document: the manifest's bytes to a juce::var;
// - manifest: the same, then ManifestService's product checks (parseManifestDocument) on the var, as a refresh does.
//
//   orven-bench-json [--products N] [--runs N] [--smoke]
//
// Prints both times and their ratio (hub / JUCE-based) per case.

#include "BenchFigure.h"
#include "catalogue/ManifestService.h"
#include "platform/HubJsonFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

//==============================================================================
// The reference: the JUCE-based reader as the hub had it before the strict one.
namespace juceBased
{
bool isNestingWithin (const char* p, int maxDepth)
{
    int depth = 0;
    char quote = 0;
    bool escaped = false;
    for (; *p != 0; ++p)
    {
        const auto c = *p;
        if (quote != 0)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
            quote = c;
        else if ((c == '[' || c == '{') && ++depth > maxDepth)
            return false;
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return true;
}

juce::String joinSurrogatePairs (const juce::String& text)
{
    juce::String joined;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        auto c = p.getAndAdvance();
        if (c >= 0xd800 && c <= 0xdbff && *p >= 0xdc00 && *p <= 0xdfff)
            c = 0x10000 + ((c - 0xd800) << 10) + (p.getAndAdvance() - 0xdc00);
        joined += juce::String::charToString (c);
    }
    return joined;
}

juce::var joinSurrogatePairs (const juce::var& value)
{
    if (value.isString())
        return joinSurrogatePairs (value.toString());
    if (auto* array = value.getArray())
    {
        juce::Array<juce::var> joined;
        for (const auto& element : *array)
            joined.add (joinSurrogatePairs (element));
        return joined;
    }
    if (auto* object = value.getDynamicObject())
    {
        auto* joined = new juce::DynamicObject();
        for (const auto& property : object->getProperties())
            joined->setProperty (joinSurrogatePairs (property.name.toString()), joinSurrogatePairs (property.value));
        return juce::var (joined);
    }
    return value;
}

/** A file's bytes as the hub read them: decoded to text, checked, scanned, parsed. */
juce::var parse (const juce::MemoryBlock& bytes)
{
    const auto text = juce::String::createStringFromData (bytes.getData(), (int)bytes.getSize());
    const auto* raw = text.toRawUTF8();
    if (!juce::CharPointer_UTF8::isValidString (raw, (int)std::strlen (raw)) || !isNestingWithin (raw, 64))
        return {};
    juce::var result;
    if (juce::JSON::parse (text, result).failed())
        return {};
    return text.containsIgnoreCase ("\\ud") ? joinSurrogatePairs (result) : result;
}
} // namespace juceBased

//==============================================================================
/** A manifest of the built-in product repeated under fresh ids and names (plain text: no surrogate pairs for the old
    reader to join). */
juce::MemoryBlock makeManifest (int products)
{
    const auto builtIn = juce::JSON::parse (ManifestService::getBuiltInManifestText());
    const auto& product = builtIn["products"][0];

    juce::Array<juce::var> list;
    for (int i = 0; i < products; ++i)
    {
        const auto copy = product.getDynamicObject()->clone();
        copy->setProperty ("id", "bench-product-" + juce::String (i));
        copy->setProperty ("name", "Bench Product " + juce::String (i));
        list.add (juce::var (copy.get()));
    }

    auto* manifest = new juce::DynamicObject();
    manifest->setProperty ("manifestVersion", 1);
    manifest->setProperty ("products", list);
    const auto text = hubJson::toFileText (juce::var (manifest));
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

template <typename Work>
double timeOnce (Work&& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

void report (const char* name, const std::vector<double>& hub, const std::vector<double>& reference)
{
    const auto h = median (hub), r = median (reference);
    std::printf ("%-10s hub %9.1f ms   JUCE-based %9.1f ms   ratio %.2f\n", name, h, r, h / r);
    benchFigure::reported (std::string ("strict JSON reader: ") + name, benchFigure::format ("%.1f ms", h),
                           "JUCE-based " + benchFigure::format ("%.1f ms", r), h / r);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    int products = 10000, runs = 5;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--smoke")
            products = 200, runs = 1;
        else if (arg == "--products" && i + 1 < argc)
            products = juce::String (argv[++i]).getIntValue();
        else if (arg == "--runs" && i + 1 < argc)
            runs = juce::String (argv[++i]).getIntValue();
    }

    const auto bytes = makeManifest (products);
    std::printf ("manifest: %d products, %.1f MB, median of %d runs\n", products, (double)bytes.getSize() / 1.0e6,
                 runs);

    std::vector<double> hubDocument, juceDocument, hubManifest, juceManifest;
    size_t hubCount = 0, juceCount = 0;
    for (int run = 0; run < runs; ++run)
    {
        juceDocument.push_back (timeOnce ([&] { juceBased::parse (bytes); }));
        hubDocument.push_back (timeOnce (
            [&]
            {
                juce::var document;
                hubJson::parse (bytes.getData(), bytes.getSize(), document);
            }));
        juceManifest.push_back (
            timeOnce ([&] { juceCount = ManifestService::parseManifestDocument (juceBased::parse (bytes)).size(); }));
        hubManifest.push_back (timeOnce (
            [&]
            {
                juce::var document;
                hubJson::parse (bytes.getData(), bytes.getSize(), document);
                hubCount = ManifestService::parseManifestDocument (document).size();
            }));
    }

    if (hubCount != (size_t)products || juceCount != (size_t)products)
    {
        std::fprintf (stderr, "orven-bench-json: the readers accepted %zu and %zu of %d products\n", hubCount,
                      juceCount, products);
        return 1;
    }

    report ("document", hubDocument, juceDocument);
    report ("manifest", hubManifest, juceManifest);
    return 0;
}
