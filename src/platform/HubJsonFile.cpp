#include "platform/HubJsonFile.h"

#include <simdjson.h>

#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>

namespace
{
/** A string of the document as JUCE text: a NUL, which would end a juce::String, becomes U+FFFD. */
juce::String toText (std::string_view text)
{
    if (std::memchr (text.data(), 0, text.size()) == nullptr)
        return juce::String::fromUTF8 (text.data(), (int)text.size());

    std::string replaced;
    replaced.reserve (text.size() + 16);
    for (const auto c : text)
    {
        if (c == 0)
            replaced += "\xef\xbf\xbd";
        else
            replaced += c;
    }
    return juce::String::fromUTF8 (replaced.data(), (int)replaced.size());
}

juce::var toInteger (juce::int64 value)
{
    if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
        return (int)value;
    return value;
}

/** Builds the juce::var of a parsed document. A member's name is looked up in JUCE's identifier pool once per
    document: the pool takes a lock for every lookup, and a catalogue repeats the same few names thousands of times.
    The names are views into the parser's own buffer, valid while the parser lives. */
class VarBuilder
{
public:
    /** Recursion here is bounded by maxNesting: the parser refused anything deeper before this runs. */
    juce::var build (const simdjson::dom::element& element)
    {
        switch (element.type())
        {
            case simdjson::dom::element_type::OBJECT:
            {
                const auto fields = element.get_object().value_unsafe();
                auto* object = new juce::DynamicObject();
                juce::var result (object);
                for (const auto field : fields)
                    object->setProperty (nameFor (field.key), build (field.value));
                return result;
            }

            case simdjson::dom::element_type::ARRAY:
            {
                const auto array = element.get_array().value_unsafe();
                juce::Array<juce::var> values;
                values.ensureStorageAllocated ((int)array.size());
                for (const auto value : array)
                    values.add (build (value));
                return values;
            }

            case simdjson::dom::element_type::STRING:
                return toText (element.get_string().value_unsafe());

            case simdjson::dom::element_type::INT64:
                return toInteger (element.get_int64().value_unsafe());

            // Only an integer above the int64 range is unsigned: the nearest double stands for it.
            case simdjson::dom::element_type::UINT64:
                return (double)element.get_uint64().value_unsafe();

            case simdjson::dom::element_type::DOUBLE:
                return element.get_double().value_unsafe();

            case simdjson::dom::element_type::BOOL:
                return element.get_bool().value_unsafe();

            case simdjson::dom::element_type::NULL_VALUE:
                break;
        }
        return {};
    }

private:
    const juce::Identifier& nameFor (std::string_view key)
    {
        const auto found = names.find (key);
        if (found != names.end())
            return found->second;

        // An empty key is valid JSON; JUCE's Identifier asserts on empty text, so the default (empty) one names it.
        const auto text = toText (key);
        return names.emplace (key, text.isEmpty() ? juce::Identifier() : juce::Identifier (text)).first->second;
    }

    std::unordered_map<std::string_view, juce::Identifier> names;
};

juce::String describe (simdjson::error_code error)
{
    if (error == simdjson::UTF8_ERROR)
        return "The document is not valid UTF-8.";
    if (error == simdjson::DEPTH_ERROR)
        return "The document nests deeper than " + juce::String (hubJson::maxNesting) + " levels.";
    return "The document is not valid JSON (" + juce::String (simdjson::error_message (error)) + ").";
}

int hexValue (const char* p) noexcept
{
    int value = 0;
    for (int i = 0; i < 4; ++i)
    {
        const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char)p[i]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

/** JUCE's writer with its two departures from JSON mended: BEL written as "\a", and a lone UTF-16 surrogate (which a
    String decoded from malformed UTF-8, a file name say, can hold) written as its own \u escape. Either would make
    the file unreadable to the strict reader; they become "\u0007" and "\ufffd". */
juce::String strictlyEscaped (const juce::String& written)
{
    if (!written.contains ("\\a") && !written.containsIgnoreCase ("\\ud"))
        return written;

    std::string out;
    const auto* p = written.toRawUTF8();
    out.reserve (std::strlen (p) + 16);
    while (*p != 0)
    {
        if (*p != '\\')
        {
            out += *p++;
            continue;
        }

        const auto code = p[1] == 'u' ? hexValue (p + 2) : -1;
        if (p[1] == 'a')
        {
            out += "\\u0007";
            p += 2;
        }
        else if (code >= 0xd800 && code <= 0xdbff && p[6] == '\\' && p[7] == 'u' && hexValue (p + 8) >= 0xdc00 &&
                 hexValue (p + 8) <= 0xdfff)
        {
            out.append (p, 12);
            p += 12;
        }
        else if (code >= 0xd800 && code <= 0xdfff)
        {
            out += "\\ufffd";
            p += 6;
        }
        else
        {
            // Any other escape, the backslash of "\\" included, goes through whole.
            out.append (p, code >= 0 ? 6 : 2);
            p += code >= 0 ? 6 : 2;
        }
    }
    return juce::String::fromUTF8 (out.data(), (int)out.size());
}

/** Parses bytes that already sit in a buffer with simdjson's padding after them. */
juce::Result parsePadded (const char* data, size_t size, juce::var& result)
{
    result = juce::var();

    // A parser per document: its buffers are sized to the document, and no state is shared between the threads
    // that read JSON.
    // simdjson counts the document itself as a level, and an empty array or object opens none: one more than
    // maxNesting lets maxNesting levels of arrays and objects that hold values through (an empty one innermost may
    // make one more), and refuses any deeper.
    simdjson::dom::parser parser;
    if (const auto error = parser.allocate (size, (size_t)hubJson::maxNesting + 1); error != simdjson::SUCCESS)
        return juce::Result::fail (describe (error));

    simdjson::dom::element root;
    if (const auto error = parser.parse (data, size, false).get (root); error != simdjson::SUCCESS)
        return juce::Result::fail (describe (error));

    result = VarBuilder().build (root);
    return juce::Result::ok();
}
} // namespace

namespace hubJson
{
juce::Result parse (const void* data, size_t size, juce::var& result)
{
    static const char nothing = 0;
    simdjson::padded_string padded (size > 0 ? static_cast<const char*> (data) : &nothing, size);
    return parsePadded (padded.data(), padded.size(), result);
}

juce::Result parse (const juce::String& text, juce::var& result)
{
    // The bytes the String holds, counted as bytes: getNumBytesAsUTF8 decodes, and would count malformed UTF-8 (which
    // a String made from raw bytes can hold) differently from what is there.
    const auto* raw = text.toRawUTF8();
    return parse (raw, std::strlen (raw), result);
}

juce::var parse (const juce::String& text)
{
    juce::var result;
    parse (text, result);
    return result;
}

juce::Result parseFile (const juce::File& file, juce::var& result)
{
    result = juce::var();

    juce::FileInputStream stream (file);
    const auto length = stream.openedOk() ? stream.getTotalLength() : -1;
    if (length < 0 || length > std::numeric_limits<int>::max())
        return juce::Result::fail ("The file could not be read.");

    simdjson::padded_string bytes ((size_t)length);
    if (stream.read (bytes.data(), (int)length) != (int)length)
        return juce::Result::fail ("The file could not be read.");

    // Skipped as the framework's file reads skip it; the hub writes none.
    const auto* data = bytes.data();
    auto size = bytes.size();
    if (size >= 3 && std::memcmp (data, "\xef\xbb\xbf", 3) == 0)
    {
        data += 3;
        size -= 3;
    }
    return parsePadded (data, size, result);
}

juce::var parseFile (const juce::File& file)
{
    juce::var result;
    parseFile (file, result);
    return result;
}

juce::String textOf (const juce::var& value)
{
    if (value.isObject() || value.isArray() || value.isBinaryData() || value.isMethod())
        return {};
    return value.toString();
}

juce::String toJsonText (const juce::var& value, bool allOnOneLine)
{
    return strictlyEscaped (juce::JSON::toString (value, allOnOneLine, 15));
}

juce::String toFileText (const juce::var& value)
{
    return toJsonText (value, false);
}

bool writeTextAtomically (const juce::File& target, const juce::String& text)
{
    juce::TemporaryFile temp (target);
    if (!temp.getFile().replaceWithText (text, false, false, "\r\n"))
        return false;
    return temp.overwriteTargetFileWithTemporary();
}

bool writeFileAtomically (const juce::File& target, const juce::var& value)
{
    return writeTextAtomically (target, toFileText (value));
}
} // namespace hubJson
