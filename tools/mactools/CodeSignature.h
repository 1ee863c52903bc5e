#pragma once

#include <filesystem>
#include <string>
#include <vector>

/** The stand-in code signature of an application bundle: a record at Contents/_CodeSignature/OrvenSignature.json
    that seals every file and link of the bundle with its SHA-256 digest (see README.md). It proves that nothing
    changed since signing; it carries no cryptographic proof of who signed. */
namespace codeSignature
{
struct SealEntry
{
    std::string path; // relative to the bundle, '/'-separated
    bool isLink = false;
    bool executable = false; // files: the owner may execute it
    std::string sha256;      // files
    std::string linkTarget;  // links
};

struct Record
{
    std::string identifier;
    bool adhoc = true;
    std::string teamIdentifier; // empty for ad-hoc signatures
    bool runtime = false;       // hardened runtime
    std::string entitlements;   // the entitlements property list as signed, or empty
    bool notarized = false;
    std::vector<SealEntry> seal;
    std::string cdhash;       // digest of all of the above
    std::string ticketCdhash; // the stapled ticket's digest; empty when none is stapled
};

struct SignOptions
{
    std::string identifier;     // empty: the bundle's CFBundleIdentifier
    std::string teamIdentifier; // empty: ad-hoc
    bool runtime = false;
    std::filesystem::path entitlementsFile; // empty: none
    bool notarize = false;
    bool staple = false;
};

enum class LoadResult
{
    ok,
    notSigned,
    invalid
};

/** Where the record lives inside a bundle. */
std::filesystem::path recordPath (const std::filesystem::path& bundle);

/** Seals the bundle and writes its record, replacing any earlier one. */
bool sign (const std::filesystem::path& bundle, const SignOptions& options, std::string& error);

/** Reads the record. `invalid` also covers a record whose digest no longer matches its contents. */
LoadResult load (const std::filesystem::path& bundle, Record& record);

/** The digest over the record's identity, flags, entitlements and seal. */
std::string computeCdhash (const Record& record);

/** Compares the bundle with the seal. Appends one line per difference ("file modified: ", "file added: ",
    "file missing: " and the path) and returns true when there is none. */
bool checkSeal (const std::filesystem::path& bundle, const Record& record, std::vector<std::string>& problems);

/** Strict rule: every sealed link must point, relatively, at a place inside the bundle. Appends the offenders. */
bool checkLinksStayInside (const Record& record, std::vector<std::string>& problems);
} // namespace codeSignature
