#include "platform/HubJsonFile.h"

#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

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

/** The names of a document's members, each made a juce::Identifier once, and which of them each member has, in the
    order the builder meets the members. JUCE keeps identifiers in one sorted pool and inserts a new one by moving
    every later entry up a place, so a document's names are pooled in sorted order: each then lands behind the ones
    before it and moves only the pool's older entries, and a document of many distinct names costs no more than one of
    few. The views point into the parser's own buffer, valid while the parser lives. */
class MemberNames
{
public:
    /** The next member's name, in the order of a walk that visits a member's name before its value. */
    void add (std::string_view name)
    {
        const auto [found, added] = indexOf.try_emplace (name, (std::uint32_t)distinct.size());
        if (added)
            distinct.push_back (name);
        order.push_back (found->second);
    }

    size_t size() const noexcept { return distinct.size(); }

    /** Makes the identifiers, in sorted order, and starts the builder at the first member. */
    void pool()
    {
        std::vector<std::uint32_t> sorted (distinct.size());
        std::iota (sorted.begin(), sorted.end(), std::uint32_t{0});
        std::sort (sorted.begin(), sorted.end(),
                   [this] (std::uint32_t a, std::uint32_t b) { return distinct[a] < distinct[b]; });

        // An empty key is valid JSON; JUCE's Identifier asserts on empty text, so the default (empty) one names it.
        identifiers.assign (distinct.size(), juce::Identifier());
        for (const auto index : sorted)
            if (const auto text = toText (distinct[index]); text.isNotEmpty())
                identifiers[index] = juce::Identifier (text);
        next = 0;
    }

    /** The name of the next member the builder meets: the same walk as the one that added them, no lookup. */
    const juce::Identifier& nextMember() { return identifiers[order[next++]]; }

private:
    std::unordered_map<std::string_view, std::uint32_t> indexOf;
    std::vector<std::string_view> distinct;
    std::vector<std::uint32_t> order;
    std::vector<juce::Identifier> identifiers;
    size_t next = 0;
};

/** Counts what a parsed document holds and gathers its member names in the builder's order, without building
    anything; false when the document holds more values or distinct member names than a document may. Recursion is
    bounded by maxNesting: the parser refused anything deeper before this runs. */
bool gatherNames (const simdjson::dom::element& element, MemberNames& names, size_t& values, juce::String& problem)
{
    if (++values > hubJson::maxValues)
    {
        problem = "The document holds more than " + juce::String (hubJson::maxValues) + " values.";
        return false;
    }

    if (element.type() == simdjson::dom::element_type::OBJECT)
    {
        const auto fields = element.get_object().value_unsafe();
        for (const auto field : fields)
        {
            names.add (field.key);
            if (names.size() > hubJson::maxMemberNames)
            {
                problem = "The document uses more than " + juce::String (hubJson::maxMemberNames) + " member names.";
                return false;
            }
            if (!gatherNames (field.value, names, values, problem))
                return false;
        }
    }
    else if (element.type() == simdjson::dom::element_type::ARRAY)
    {
        const auto array = element.get_array().value_unsafe();
        for (const auto value : array)
            if (!gatherNames (value, names, values, problem))
                return false;
    }
    return true;
}

bool gatherNames (const simdjson::dom::element& root, MemberNames& names, juce::String& problem)
{
    size_t values = 0;
    return gatherNames (root, names, values, problem);
}

/** A scalar of the document as the tree holds it; void for null, an object or an array. */
juce::var scalarOf (const simdjson::dom::element& element)
{
    switch (element.type())
    {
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

        case simdjson::dom::element_type::OBJECT:
        case simdjson::dom::element_type::ARRAY:
        case simdjson::dom::element_type::NULL_VALUE:
            break;
    }
    return {};
}

/** Builds the juce::var of a parsed document whose names are pooled. */
class VarBuilder
{
public:
    explicit VarBuilder (MemberNames& namesToUse)
        : names (namesToUse)
    {
    }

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
                {
                    // The name first: the members' names were gathered name before value.
                    const auto& name = names.nextMember();
                    object->setProperty (name, build (field.value));
                }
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
            case simdjson::dom::element_type::INT64:
            case simdjson::dom::element_type::UINT64:
            case simdjson::dom::element_type::DOUBLE:
            case simdjson::dom::element_type::BOOL:
            case simdjson::dom::element_type::NULL_VALUE:
                break;
        }
        return scalarOf (element);
    }

private:
    MemberNames& names;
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

/** The bytes of a file, at most maxBytes of them, with simdjson's padding after them. */
juce::Result readFileBytes (const juce::File& file, juce::int64 maxBytes, simdjson::padded_string& bytes)
{
    juce::FileInputStream stream (file);
    const auto length = stream.openedOk() ? stream.getTotalLength() : -1;
    if (length < 0)
        return juce::Result::fail ("The file could not be read.");
    if (length > maxBytes || length > std::numeric_limits<int>::max())
        return juce::Result::fail ("The file is larger than " + juce::String (maxBytes) + " bytes.");

    bytes = simdjson::padded_string ((size_t)length);
    char beyond = 0;
    if (stream.read (bytes.data(), (int)length) != (int)length || stream.read (&beyond, 1) != 0)
        return juce::Result::fail ("The file could not be read.");
    return juce::Result::ok();
}
} // namespace

namespace hubJson
{
struct Document::Parsed
{
    simdjson::padded_string bytes;
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    MemberNames names;
};

Document::Document() = default;
Document::~Document() = default;

juce::Result Document::parse (const void* data, size_t size)
{
    static const char nothing = 0;
    auto next = std::make_unique<Parsed>();
    next->bytes = simdjson::padded_string (size > 0 ? static_cast<const char*> (data) : &nothing, size);
    return accept (std::move (next), 0);
}

juce::Result Document::parseFile (const juce::File& file, juce::int64 maxBytes)
{
    parsed.reset();
    auto next = std::make_unique<Parsed>();
    if (const auto read = readFileBytes (file, maxBytes, next->bytes); read.failed())
        return read;

    // Skipped as the framework's file reads skip it; the hub writes none.
    const auto& bytes = next->bytes;
    const size_t skip = bytes.size() >= 3 && std::memcmp (bytes.data(), "\xef\xbb\xbf", 3) == 0 ? 3 : 0;
    return accept (std::move (next), skip);
}

juce::Result Document::accept (std::unique_ptr<Parsed> next, size_t skip)
{
    parsed.reset();
    const auto* data = next->bytes.data() + skip;
    const auto size = next->bytes.size() - skip;

    // A parser per document: its buffers are sized to the document, and no state is shared between the threads
    // that read JSON.
    // simdjson counts the document itself as a level, and an empty array or object opens none: one more than
    // maxNesting lets maxNesting levels of arrays and objects that hold values through (an empty one innermost may
    // make one more), and refuses any deeper.
    if (const auto error = next->parser.allocate (size, (size_t)maxNesting + 1); error != simdjson::SUCCESS)
        return juce::Result::fail (describe (error));
    if (const auto error = next->parser.parse (data, size, false).get (next->root); error != simdjson::SUCCESS)
        return juce::Result::fail (describe (error));

    juce::String problem;
    if (!gatherNames (next->root, next->names, problem))
        return juce::Result::fail (problem);

    parsed = std::move (next);
    return juce::Result::ok();
}

bool Document::isObject() const
{
    return parsed != nullptr && parsed->root.type() == simdjson::dom::element_type::OBJECT;
}

//==============================================================================
namespace
{
static_assert (sizeof (simdjson::dom::element) == sizeof (Node::Handle) &&
                   std::is_trivially_copyable_v<simdjson::dom::element>,
               "a Node keeps the parser's handle of its value as it is");

Node::Handle handleOf (const simdjson::dom::element& element) noexcept
{
    Node::Handle handle;
    std::memcpy (static_cast<void*> (&handle), static_cast<const void*> (&element), sizeof (handle));
    return handle;
}

simdjson::dom::element elementOf (const Node::Handle& handle) noexcept
{
    simdjson::dom::element element;
    std::memcpy (static_cast<void*> (&element), static_cast<const void*> (&handle), sizeof (handle));
    return element;
}
} // namespace

Node::Node() noexcept = default;

Node::Node (Handle handleToUse) noexcept
    : handle (handleToUse)
    , present (true)
{
}

bool Node::isObject() const noexcept
{
    return present && elementOf (handle).type() == simdjson::dom::element_type::OBJECT;
}

bool Node::isArray() const noexcept
{
    return present && elementOf (handle).type() == simdjson::dom::element_type::ARRAY;
}

bool Node::isVoid() const noexcept
{
    return !present || elementOf (handle).type() == simdjson::dom::element_type::NULL_VALUE;
}

Node Node::operator[] (std::string_view name) const noexcept
{
    if (!isObject())
        return {};

    // The later of two equal names wins, as in the tree.
    Node found;
    const auto fields = elementOf (handle).get_object().value_unsafe();
    for (const auto field : fields)
        if (field.key == name)
            found = Node (handleOf (field.value));
    return found;
}

bool Node::hasMember (std::string_view name) const noexcept
{
    return (*this)[name].present;
}

juce::var Node::scalar() const
{
    return present ? scalarOf (elementOf (handle)) : juce::var();
}

size_t Node::size() const noexcept
{
    return isArray() ? elementOf (handle).get_array().value_unsafe().size() : 0;
}

void Node::forEachElement (const std::function<bool (const Node&)>& use) const
{
    if (!isArray())
        return;
    const auto array = elementOf (handle).get_array().value_unsafe();
    for (const auto element : array)
        if (!use (Node (handleOf (element))))
            return;
}

void Node::forEachMember (const std::function<void (const juce::String&, const Node&)>& use) const
{
    if (!isObject())
        return;

    // Each name where it first appears, with the value it last has: what setting the members in order leaves. Most
    // objects have a few members, looked through in place; a large one is indexed.
    std::vector<std::pair<std::string_view, simdjson::dom::element>> members;
    std::unordered_map<std::string_view, size_t> index;
    const auto fields = elementOf (handle).get_object().value_unsafe();
    for (const auto field : fields)
    {
        constexpr size_t lookThroughUpTo = 16;
        auto found = members.end();
        if (members.size() < lookThroughUpTo)
            found = std::find_if (members.begin(), members.end(),
                                  [&field] (const auto& member) { return member.first == field.key; });
        else if (const auto at = index.find (field.key); at != index.end())
            found = members.begin() + (std::ptrdiff_t)at->second;

        if (found != members.end())
        {
            found->second = field.value;
            continue;
        }
        members.emplace_back (field.key, field.value);
        if (members.size() == lookThroughUpTo)
            for (size_t i = 0; i < members.size(); ++i)
                index.emplace (members[i].first, i);
        else if (members.size() > lookThroughUpTo)
            index.emplace (field.key, members.size() - 1);
    }
    for (const auto& [name, value] : members)
        use (toText (name), Node (handleOf (value)));
}

Node Document::root() const noexcept
{
    return parsed != nullptr ? Node (handleOf (parsed->root)) : Node();
}

juce::var Document::getTopLevelMember (std::string_view name) const
{
    const auto member = root()[name];
    if (!member.present)
        return {};

    // Only this member's own names are needed: a scalar, the usual case, needs none.
    const auto found = elementOf (member.handle);
    MemberNames names;
    juce::String problem;
    if (!gatherNames (found, names, problem))
        return {};
    names.pool();
    return VarBuilder (names).build (found);
}

juce::var Document::build()
{
    if (parsed == nullptr)
        return {};
    parsed->names.pool();
    return VarBuilder (parsed->names).build (parsed->root);
}

/** The tree of a document read by `read`, which checks it into the Document it is given. */
template <typename Read>
juce::Result readTree (juce::var& result, Read&& read)
{
    result = juce::var();
    Document document;
    const auto parsed = read (document);
    if (parsed.wasOk())
        result = document.build();
    return parsed;
}

juce::Result parse (const void* data, size_t size, juce::var& result)
{
    return readTree (result, [&] (Document& document) { return document.parse (data, size); });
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

juce::Result parseFile (const juce::File& file, juce::int64 maxBytes, juce::var& result)
{
    return readTree (result, [&] (Document& document) { return document.parseFile (file, maxBytes); });
}

juce::var parseFile (const juce::File& file, juce::int64 maxBytes)
{
    juce::var result;
    parseFile (file, maxBytes, result);
    return result;
}

juce::Result parseFile (const juce::File& file, juce::var& result)
{
    return parseFile (file, defaultMaxFileBytes, result);
}

juce::var parseFile (const juce::File& file)
{
    return parseFile (file, defaultMaxFileBytes);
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
