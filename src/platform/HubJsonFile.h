#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string_view>

/** The hub's JSON: the one strict reader of documents from outside (parse, parseFile), and the one way the hub
    writes its JSON files: multi-line JSON (at most 15 decimal places), UTF-8 without a byte-order
    mark, CR LF line ends, written to a temporary file beside the target and moved over it in one step.

    Which write to use when (all write UTF-8 without a byte-order mark, with CR LF line ends):
    - hubJson::writeTextAtomically / writeFileAtomically: a file that must never be seen half-written, but whose loss
      to a power cut is harmless (settings, the manifest cache). Survives a crash of the process.
    - durableFile::writeTextAtomically: the same, and flushed to stable storage with its folder before it counts as
      written: records that must agree with a payload on disk (vault.json, installed.json, creator drafts).
    - durableFile::writeNewTextFile: a file that must not exist yet and is flushed (promotion journals).
    - ownerOnlyFile::writeTextAtomically: a file holding a secret, mode 0600 from its creation in an owner-only folder
      (the broker's descriptor).
*/
namespace hubJson
{
/** How deep arrays and objects may nest in a document the hub reads. Every document the hub writes stays far
    below it. */
constexpr int maxNesting = 64;

/** How many values (scalars, arrays and objects, at any depth) a document may hold. A 10,000-product catalogue holds
    a few hundred thousand. */
constexpr size_t maxValues = 1 << 20;

/** How many distinct member names a document may use. A JUCE object finds a member by walking its members in order,
    so each member added to an object costs a walk of those before it: an object with n names costs n * n / 2 steps
    to build (16,384 names, the most a document may use, about 0.1 s). The hub's documents repeat a few dozen names. */
constexpr size_t maxMemberNames = 16384;

/** The largest file the one-argument parseFile reads. Each of the hub's own readers passes a cap suited to its file. */
constexpr juce::int64 defaultMaxFileBytes = 16 * 1024 * 1024;

/** The one reader of JSON the hub did not just write itself (files on disk, network answers, frames): strict
    RFC 8259, all or nothing. Text after the value, trailing commas, single quotes, raw control characters in
    strings, unknown escapes, malformed UTF-8, lone surrogate escapes, documents nested deeper than maxNesting and
    documents holding more than maxValues values or maxMemberNames distinct names are refused; the parser walks the
    document without recursion, so no depth can exhaust a stack.

    Values come back as JUCE's own parser gave them: integers as int when they fit 32 bits, else int64; an integer
    above the int64 range as the nearest double, one beyond 64 bits refused; other numbers as double; strings,
    arrays and objects, the later of two equal keys winning. A surrogate pair escape ("\ud83c\udfb5") reads as the
    one character it encodes. A NUL character, which a juce::String cannot hold, reads as U+FFFD, so a value keeps
    its text after it and cannot pass for a shorter one.

    On failure the result is void and the message says why (not shown to users: each reader refuses in its own
    words). A top-level scalar is valid JSON and is returned; readers that need an object check for one.

    Safe on any thread: each call has a parser of its own. Its peak memory, the parser's buffers and the tree
    together, is at most 55 times the document's size: the growth of the process's peak resident memory per byte of
    document, measured at about 50 for the costliest shape (a long array of objects of one member, {"":0}, each
    taking a JUCE object and room for eight members), 20 to 45 for long arrays of zeros, empty objects or one-member
    objects, and 3 for a document of long strings. Callers bound what they read. */
juce::Result parse (const void* data, size_t size, juce::var& result);

/** The same for text that is already a String (a network body, a field of another document). */
juce::Result parse (const juce::String& text, juce::var& result);

/** The same, returning a void var for a refused document. */
juce::var parse (const juce::String& text);

/** A file's bytes as they are on disk, through the strict reader; a file longer than maxBytes is refused unread. A
    UTF-8 byte-order mark at the start is skipped, as the hub's file reads always did; any other encoding is refused.
    Fails when the file cannot be read. */
juce::Result parseFile (const juce::File& file, juce::int64 maxBytes, juce::var& result);

/** The same, returning a void var for a missing, unreadable, oversized or refused file. */
juce::var parseFile (const juce::File& file, juce::int64 maxBytes);

/** parseFile with defaultMaxFileBytes. */
juce::Result parseFile (const juce::File& file, juce::var& result);

/** parseFile with defaultMaxFileBytes, returning a void var for a refused file. */
juce::var parseFile (const juce::File& file);

class Document;

/** A value of an accepted Document read where it lies, without building a tree: a reader that only looks at some
    members pays for those alone. Each scalar reads as the tree would hold it (scalar()), so a reader written against
    the tree reads the same through a Node. Valid while its Document lives and parses nothing else. */
class Node
{
public:
    /** Nothing: what a missing member reads as. */
    Node() noexcept;

    bool isObject() const noexcept;
    bool isArray() const noexcept;

    /** Missing, or null (which the tree holds as a void var). */
    bool isVoid() const noexcept;

    /** The named member of an object, the later of two equal names as in the tree; nothing when there is none or
        this is no object. */
    Node operator[] (std::string_view name) const noexcept;

    /** Whether an object has the named member, null or not. */
    bool hasMember (std::string_view name) const noexcept;

    /** A string, number, boolean or null as the tree holds it; a void var for an object, an array or nothing (each
        reads as empty text and as 0, as the tree's objects and arrays do). */
    juce::var scalar() const;

    /** How many elements an array holds; 0 for anything else. */
    size_t size() const noexcept;

    /** The elements of an array, in order, until `use` returns false. */
    void forEachElement (const std::function<bool (const Node&)>& use) const;

    /** The members of an object as the tree holds them: each name once, where it first appears, with the value of
        its last appearance. */
    void forEachMember (const std::function<void (const juce::String& name, const Node& value)>& use) const;

    /** Storage for the parser's own handle of the value. */
    struct Handle
    {
        const void* document = nullptr;
        size_t index = 0;
    };

private:
    friend class Document;
    explicit Node (Handle handleToUse) noexcept;

    Handle handle;
    bool present = false;
};

/** A document the strict reader accepted, before its tree is built: a reader can look at a few top-level members (a
    frame's credentials) before paying for the whole tree, and refuse it first. The checks of parse() are all made
    by parse() here; only building the juce::var is left. */
class Document
{
public:
    Document();
    ~Document();

    /** Checks the bytes as parse() does, keeping the parsed document (the bytes are copied). */
    juce::Result parse (const void* data, size_t size);

    /** Checks a file as parseFile() does. */
    juce::Result parseFile (const juce::File& file, juce::int64 maxBytes);

    /** True when an accepted document is an object. */
    bool isObject() const;

    /** The value of the named member of an object document (the later of two equal names), built on its own; void
        when there is none or the document is not an object. */
    juce::var getTopLevelMember (std::string_view name) const;

    /** The document's root, read in place (see Node); nothing before a successful parse. */
    Node root() const noexcept;

    /** The whole document as parse() returns it; void before a successful parse. */
    juce::var build();

    struct Parsed;

private:
    /** Parses the bytes the document holds, from the given offset; keeps it only when accepted. */
    juce::Result accept (std::unique_ptr<Parsed> next, size_t skip);

    std::unique_ptr<Parsed> parsed;

    JUCE_DECLARE_NON_COPYABLE (Document)
};

/** A value of a parsed document as text, by the framework's lenient conversion for strings, numbers and booleans. An
    object or an array reads as empty text: the framework would turn it into "Object 0x" and the object's address,
    text that differs on every read and shows where the process keeps its memory. */
juce::String textOf (const juce::var& value);

/** JSON text for a value, by JUCE's writer (at most 15 decimal places), made strict: the two things it writes that
    JSON has not (BEL as "\a", a lone UTF-16 surrogate as a \u escape of its own) are written as "\u0007" and
    "\ufffd", so that every document the hub writes is one its own strict reader reads. */
juce::String toJsonText (const juce::var& value, bool allOnOneLine);

/** The text the hub writes for a value in its files: toJsonText on several lines. */
juce::String toFileText (const juce::var& value);

/** Writes the value to the target through a temporary file. False when the write or the replace failed; the old
    target is then left untouched. */
bool writeFileAtomically (const juce::File& target, const juce::var& value);

/** Writes the text (line ends converted to CR LF) to the target through a temporary file. */
bool writeTextAtomically (const juce::File& target, const juce::String& text);
} // namespace hubJson
