/*
 * Validates text that names products, files, digests, URLs and archive entries, and checks that
 * file-system paths stay inside a root folder without passing through symbolic links. The text
 * checks read characters or raw UTF-8 bytes and never touch the disk; isValidProductId and
 * isValidLeafFileName both finish with isWindowsReservedLeaf. The path checks build on
 * canonicalPath: canonicalContains compares weakly-canonical forms component by component,
 * hasTrustedExistingAncestry walks up the parents looking for links, and isSecureContainedPath
 * chains them with the root checked first. Archive checks split a relative path on '/' and test
 * each segment, and archiveEntrySetIsUnique also compares entries with letter case and a trailing
 * '/' removed.
 */
#include "security/HubSecurity.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <string_view>
#include <system_error>

namespace
{
bool isAsciiIdCharacter (juce::juce_wchar c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' ||
           c == '_';
}

bool hasControlCharacter (const juce::String& text)
{
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        // Codes below 32 and DEL count as control characters; every character above 127 is
        // allowed.
        if (c < 32 || c == 127)
            return true;
    }
    return false;
}

bool isAscii (char c)
{
    // The cast makes UTF-8 lead and continuation bytes read as 0x80 or more instead of as negative
    // values.
    return (unsigned char)c < 0x80;
}

bool isAsciiHexDigit (char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

/** juce::URL's reading of an ASCII address without its query and fragment: the scheme is "https" in any letter
    case, and a host follows the slashes (the text up to the next '/' or ':' is not empty). */
bool hasHttpsSchemeAndHost (std::string_view address)
{
    constexpr std::string_view scheme = "https://";
    if (address.size() < scheme.size() ||
        !std::equal (scheme.begin(), scheme.end(), address.begin(),
                     [] (char expected, char c) { return expected == std::tolower ((unsigned char)c); }))
        return false;

    const auto host = address.find_first_not_of ('/', scheme.size());
    return host != std::string_view::npos && address[host] != ':';
}

bool isSafeArchiveSegment (const juce::String& segment)
{
    if (segment.isEmpty() || segment == "." || segment == "..")
        return false;
    if (segment.endsWithChar ('.') || segment.endsWithChar (' '))
        return false;
    return !hasControlCharacter (segment);
}

std::filesystem::path toFilesystemPath (const juce::File& file)
{
    return std::filesystem::path (file.getFullPathName().toStdString());
}

bool isSymbolicLinkNoFollow (const juce::File& file)
{
    std::error_code error;
    return std::filesystem::is_symlink (std::filesystem::symlink_status (toFilesystemPath (file), error));
}
} // namespace

namespace hubSecurity
{
bool isWindowsReservedLeaf (const juce::String& name)
{
    // Every reserved stem has three or four characters: anything else is answered without a copy.
    const auto dot = name.indexOfChar ('.');
    // For "COM1.txt" the stem is "COM1", four characters; with no dot the whole name is the stem,
    // so a bare "aux" is reserved as well.
    const auto stemLength = dot >= 0 ? dot : name.length();
    if (stemLength != 3 && stemLength != 4)
        return false;

    const auto stem = name.substring (0, stemLength).toLowerCase();

    if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul")
        return true;

    // Only digits 1 to 9 make a reserved port name: "com0" and "lptx" pass.
    if (stem.length() == 4 && (stem.startsWith ("com") || stem.startsWith ("lpt")))
    {
        const auto digit = stem[3];
        return digit >= '1' && digit <= '9';
    }

    return false;
}

bool isValidProductId (const juce::String& id)
{
    // Read as bytes: every character allowed is ASCII, so a byte that is not one of them refuses the id.
    const std::string_view bytes (id.toRawUTF8());
    // The limit counts bytes; a non-ASCII character would fail the character check anyway.
    if (bytes.empty() || bytes.size() > 64)
        return false;
    if (!std::all_of (bytes.begin(), bytes.end(), [] (char c) { return isAsciiIdCharacter ((juce::juce_wchar)c); }))
        return false;
    // Both ends must be a letter or digit: "a-b" passes, "-ab" and "ab." fail.
    if (!std::isalnum ((unsigned char)bytes.front()) || !std::isalnum ((unsigned char)bytes.back()))
        return false;
    // This catches ids such as "a..b" that pass the end checks.
    if (bytes.find ("..") != std::string_view::npos)
        return false;

    // An id like "con.x" passes every byte rule but has the reserved stem "con".
    return !isWindowsReservedLeaf (id);
}

bool isValidLeafFileName (const juce::String& name)
{
    const auto length = name.length();
    // The length is counted in characters, not UTF-8 bytes.
    if (length == 0 || length >= 256)
        return false;
    if (name == "." || name == "..")
        return false;
    if (name.endsWithChar ('.') || name.endsWithChar (' '))
        return false;
    if (name.containsAnyOf ("/\\:"))
        return false;
    if (hasControlCharacter (name))
        return false;
    return !isWindowsReservedLeaf (name);
}

bool isValidSha256Hex (const juce::String& text)
{
    // A catalogue holds thousands of digests, nearly all written as exactly 64 hex digits.
    if (const auto* raw = text.toRawUTF8(); std::strlen (raw) == 64 && std::all_of (raw, raw + 64, isAsciiHexDigit))
        return true;

    // The slow path handles surrounding whitespace: " <64 hex digits> " trims to 64 characters and
    // passes, while 63 or 65 fail.
    const auto trimmed = text.trim();
    if (trimmed.length() != 64)
        return false;
    return trimmed.containsOnly ("0123456789abcdefABCDEF");
}

bool isProductionHttpsUrl (const juce::String& url)
{
    const auto trimmed = url.trim();
    if (trimmed.isEmpty())
        return false;

    // juce::URL splits off the query and the fragment and allocates for each piece; a catalogue asks this
    // thousands of times, so plain ASCII text (every real address) is read in place by the same rules.
    if (const auto* text = trimmed.toRawUTF8(); std::all_of (text, text + std::strlen (text), isAscii))
        return hasHttpsSchemeAndHost (std::string_view (text).substr (0, std::strcspn (text, "#?")));

    // Non-ASCII text goes through juce::URL; both paths require the https scheme in any case and a
    // non-empty host.
    const juce::URL parsed (trimmed);
    return parsed.isWellFormed() && parsed.getScheme().equalsIgnoreCase ("https") && parsed.getDomain().isNotEmpty();
}

//==============================================================================
bool canonicalPath (const juce::File& file, std::filesystem::path& result)
{
    std::error_code error;
    // weakly_canonical resolves the existing prefix through links; failures arrive through the
    // error code rather than as exceptions.
    result = std::filesystem::weakly_canonical (toFilesystemPath (file), error);
    return !error && !result.empty();
}

bool canonicalContains (const juce::File& root, const juce::File& candidate, bool requireDirectChild)
{
    std::filesystem::path rootForm, candidateForm;
    if (!canonicalPath (root, rootForm) || !canonicalPath (candidate, candidateForm))
        return false;

    // Root "/a" with candidate "/a/b/c" fails here, because its parent is "/a/b".
    if (requireDirectChild)
        return candidateForm.parent_path() == rootForm;

    auto r = rootForm.begin();
    auto c = candidateForm.begin();

    for (;;)
    {
        // Running out of root components means a match only when the candidate has more, so the
        // root itself is not contained in itself.
        if (r == rootForm.end())
            return c != candidateForm.end();
        if (c == candidateForm.end())
            return false;
        if (*r != *c)
            return false;
        ++r;
        ++c;
    }
}

bool hasTrustedExistingAncestry (const juce::File& file)
{
    // A file that does not exist yet is judged from its parent, where it would be created.
    auto current = file.exists() ? file : file.getParentDirectory();

    for (;;)
    {
        if (current == juce::File())
            return false;
        if (current.exists() && isSymbolicLinkNoFollow (current))
            return false;

        const auto parent = current.getParentDirectory();
        // A parent equal to itself means the file-system root was reached with no link found.
        if (parent == current)
            return true;
        current = parent;
    }
}

bool isSecureContainedPath (const juce::File& root, const juce::File& candidate, bool requireDirectChild)
{
    // The root's checks run first and short-circuit, so no canonical form is computed for a root
    // that is not a directory.
    return root.isDirectory() && hasTrustedExistingAncestry (root) &&
           canonicalContains (root, candidate, requireDirectChild) && hasTrustedExistingAncestry (candidate);
}

bool removePathChecked (const juce::File& path)
{
    // A dangling link does not "exist" through juce::File; it still has to go.
    if (isSymbolicLinkNoFollow (path))
        return path.deleteFile();

    // An absent path already counts as removed.
    if (!path.exists())
        return true;

    // The false argument tells JUCE not to follow links found inside the tree.
    if (path.isDirectory())
        return path.deleteRecursively (false);

    return path.deleteFile();
}

bool isDirectChildPath (const juce::File& parent, const juce::File& child)
{
    // The empty File on either side never counts as a parent-child pair.
    if (parent == juce::File() || child == juce::File())
        return false;
    return child.getParentDirectory() == parent;
}

bool hasCaseFoldedSiblingCollision (const juce::File& directory, const juce::String& name)
{
    // Invalid names and missing directories report no collision rather than an error.
    if (!isValidProductId (name) || !directory.isDirectory())
        return false;

    // Hidden children count too: a case-insensitive volume would merge them just the same.
    for (const auto& entry : juce::RangedDirectoryIterator (directory, false, "*", juce::File::findFilesAndDirectories))
    {
        const auto childName = entry.getFile().getFileName();
        // The entry spelled exactly like the name is that name itself; "Pack" beside "pack" is a
        // collision.
        if (childName != name && childName.equalsIgnoreCase (name))
            return true;
    }

    return false;
}
} // namespace hubSecurity

namespace hubContent
{
bool isSafeArchiveEntry (const juce::String& path)
{
    auto s = path.trim();
    if (s.isEmpty() || s.length() > 1024)
        return false;
    if (s.startsWithChar ('/') || s.startsWithChar ('\\'))
        return false;
    // Refusing "//" keeps empty segments out of the split below.
    if (s.containsChar ('\\') || s.contains ("//") || s.containsChar (':'))
        return false;

    // One trailing '/' marks a directory entry; "a//" was refused above and "/" at the start.
    if (s.endsWithChar ('/'))
        s = s.dropLastCharacters (1);
    if (s.isEmpty())
        return false;

    juce::StringArray segments;
    segments.addTokens (s, "/", {});
    for (const auto& segment : segments)
        if (!isSafeArchiveSegment (segment))
            return false;

    return true;
}

bool isSafeContentFilePath (const juce::String& path)
{
    // The path is trimmed again to match isSafeArchiveEntry, so " dir/ " still counts as a
    // directory.
    return isSafeArchiveEntry (path) && !path.trim().endsWithChar ('/');
}

bool archiveEntrySetIsUnique (const juce::StringArray& entries)
{
    std::set<juce::String> keys;

    for (const auto& entry : entries)
    {
        if (!isSafeArchiveEntry (entry))
            return false;

        // "Dir/" and "dir" both become "dir", so a directory and a file differing only in case
        // collide.
        auto key = entry.endsWithChar ('/') ? entry.dropLastCharacters (1) : entry;
        key = key.toLowerCase();

        // The first unsafe or repeated entry fails the whole set; an empty list passes.
        if (!keys.insert (key).second)
            return false;
    }

    return true;
}
} // namespace hubContent
