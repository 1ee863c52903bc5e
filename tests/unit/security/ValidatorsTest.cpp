/*
 * Table-driven checks of the hubSecurity and hubContent validators. Each test lists inputs with
 * their expected verdict and prints the input on a mismatch, so the tables spell out the accepted
 * forms. The forms covered are product ids, leaf file names, Windows device names, SHA-256 hex
 * digests, https addresses and archive entry paths. One test checks isProductionHttpsUrl against a
 * verdict built from juce::URL, and the last checks whole sets of archive entries for collisions.
 */
#include "security/HubSecurity.h"

#include <gtest/gtest.h>

using namespace hubSecurity;
using namespace hubContent;

namespace
{
// One input and the verdict its validator must return.
struct Case
{
    juce::String input;
    bool expected;
};

// Builds the long inputs for the length limits, e.g. 64 and 65 characters for product ids.
juce::String repeat (const char* s, int n)
{
    return juce::String::repeatedString (s, n);
}

// Ids may hold letters, digits, '_', '.' and '-' up to 64 characters. They may not start or end
// with '-' or '.', nor contain "..". "aux.pack" and "COM3" fail as device names, while "com10",
// "lpt0" and "nul-pack" pass.
TEST (Validators, ProductIds)
{
    const Case cases[] = {
        {"orven-daw", true},
        {"Orven_Pack.2", true},
        {"-pack", false},
        {"pack-", false},
        {"pack.", false},
        {"a..b", false},
        {"a b", false},
        {juce::String::fromUTF8 ("caf\xc3\xa9"), false},
        {repeat ("a", 64), true},
        {repeat ("a", 65), false},
        {"aux.pack", false},
        {"COM3", false},
        {"com10", true},
        {"nul-pack", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a", true},
        {"a/b", false},
        {"lpt0", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ (isValidProductId (c.input), c.expected) << "'" << c.input << "'";
}

// Leaf names may be up to 255 characters and may start with a dot or space, or hold non-ASCII
// letters. Trailing dots or spaces, ':', '/', '\', tabs, DEL and device names with any extension
// or case are rejected. "con .txt" passes because its stem is "con ".
TEST (Validators, LeafFileNames)
{
    const Case cases[] = {
        {"13.0.0", true},
        {"Installer.dmg", true},
        {".hidden", true},
        {"name.", false},
        {"name ", false},
        {"a:b", false},
        {"a/b", false},
        {"a\\b", false},
        {"a\tb", false},
        {repeat ("n", 255), true},
        {repeat ("n", 256), false},
        {"CON.txt", false},
        {"Lpt9", false},
        {"", false},
        {".", false},
        {"..", false},
        {" leading", true},
        {juce::String::fromUTF8 ("K\xc3\xa4se.dmg"), true},
        {"con .txt", true},
        {juce::String::charToString (127), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ (isValidLeafFileName (c.input), c.expected) << "'" << c.input << "'";
}

// The part before the first dot must be con, prn, aux, nul, or com/lpt with one digit 1 to 9, in
// any case. com0, lpt0, com10, a trailing space and longer words are not reserved.
TEST (Validators, ReservedLeaves)
{
    const Case cases[] = {{"con", true},    {"PRN.x", true},    {"Aux", true},      {"nul.tar.gz", true},
                          {"com1", true},   {"LPT9.txt", true}, {"com0", false},    {"lpt0", false},
                          {"com10", false}, {"con ", false},    {"console", false}, {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ (isWindowsReservedLeaf (c.input), c.expected) << "'" << c.input << "'";
}

// Sixteen hex digits repeated four times give a 64-character digest. Either case and surrounding
// whitespace pass, while 63 or 65 characters, or a 'g' as the fourth character, fail.
TEST (Validators, Sha256Digests)
{
    const auto hex = repeat ("0123456789abcdef", 4);
    const Case cases[] = {{hex, true},
                          {hex.toUpperCase(), true},
                          {"  " + hex + "\n", true},
                          {hex.dropLastCharacters (1), false},
                          {hex + "0", false},
                          {hex.replaceSection (3, 1, "g"), false},
                          {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ (isValidSha256Hex (c.input), c.expected) << "'" << c.input << "'";
}

TEST (Validators, ProductionHttpsUrls)
{
    const Case cases[] = {{"https://downloads.orven.example/daw.dmg", true},
                          {"HTTPS://downloads.orven.example/x", true},
                          {"  https://a.example/x  ", true},
                          {"https://a.example:8443/x?y=1", true},
                          {"http://downloads.orven.example/daw.dmg", false},
                          {"ftp://downloads.orven.example/daw.dmg", false},
                          {"https://", false},
                          {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ (isProductionHttpsUrl (c.input), c.expected) << "'" << c.input << "'";
}

// Plain ASCII addresses are read without juce::URL; they must read exactly as juce::URL reads them.
TEST (Validators, ProductionHttpsUrlsReadAsJuceUrlReadsThem)
{
    // Reference verdict: non-empty after trimming, well formed to juce::URL, scheme "https"
    // ignoring case, and a non-empty domain.
    const auto juceReading = [] (const juce::String& text)
    {
        const juce::URL parsed (text.trim());
        return text.trim().isNotEmpty() && parsed.isWellFormed() && parsed.getScheme().equalsIgnoreCase ("https") &&
               parsed.getDomain().isNotEmpty();
    };
    // Edge forms around the scheme, the slashes, an empty host, ports, queries, fragments, spaces,
    // a backslash and '@'.
    const char* const addresses[] = {"https://a.example/x",
                                     "hTtPs://a.example",
                                     "https://a#b",
                                     "https://#fragment",
                                     "https://?q=1",
                                     "https://a?b#c",
                                     "https://a#b?c",
                                     "https:///a",
                                     "https:////a/b",
                                     "https://:443/x",
                                     "https://a:",
                                     "https://a:8443",
                                     "https:/a",
                                     "https//a",
                                     "xhttps://a",
                                     "https+x://a",
                                     "https:",
                                     "https://",
                                     "#https://a",
                                     "?https://a",
                                     " https://a ",
                                     "https://a b",
                                     "https://\\a",
                                     "https://@/x"};
    // Each address must get the same verdict from both readings.
    for (const auto* address : addresses)
        EXPECT_EQ (isProductionHttpsUrl (address), juceReading (address)) << address;
}

// Entries are trimmed relative paths with '/' separators and at most 1024 characters. They may not
// contain empty, "." or ".." segments, segments ending in a dot or space, '\', ':' or control
// characters. Device names are not checked here, as ".hidden/CON" passes. Repeating "a/" 511 times
// and adding "ab" reaches exactly 1024.
TEST (Validators, ArchiveEntries)
{
    const Case cases[] = {
        {"Pack/Patch.xml", true},
        {"Pack/", true},
        {"/Pack", false},
        {"Pack//x", false},
        {"Pack\\x", false},
        {"Pack:x", false},
        {"Pack/../x", false},
        {"Pack/./x", false},
        {"Pack/x.", false},
        {"Pack /x", false},
        {"  Pack/x  ", true},
        {"", false},
        {"/", false},
        {"Pack/\x01", false},
        {".hidden/CON", true},
        {repeat ("a", 1024), true},
        {repeat ("a", 1025), false},
        {repeat ("a/", 511) + "ab", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ (isSafeArchiveEntry (c.input), c.expected) << "'" << c.input << "'";

    // Content file paths must name a file: a directory entry and a path ending in a blank segment
    // are rejected.
    EXPECT_FALSE (isSafeContentFilePath ("Pack/"));
    EXPECT_TRUE (isSafeContentFilePath ("Pack/x"));
    EXPECT_FALSE (isSafeContentFilePath ("Pack/x/ "));
}

TEST (Validators, ArchiveEntrySets)
{
    // Entries clash when they are equal ignoring case, or when a directory and a file share a name
    // regardless of a trailing '/'. One unsafe entry fails the whole set, and an empty set is
    // unique.
    EXPECT_TRUE (archiveEntrySetIsUnique ({"Pack/", "Pack/a.wav"}));
    EXPECT_FALSE (archiveEntrySetIsUnique ({"Pack/a.wav", "pack/A.WAV"}));
    EXPECT_FALSE (archiveEntrySetIsUnique ({"Pack/", "pack"}));
    EXPECT_FALSE (archiveEntrySetIsUnique ({"Bass/Kick.wav", "bass/kick.wav/"}));
    EXPECT_FALSE (archiveEntrySetIsUnique ({"Pack/a.wav", "Pack/../b"}));
    EXPECT_TRUE (archiveEntrySetIsUnique ({}));
}
} // namespace
