// orven-mactools: the Linux stand-ins for the macOS command-line tools the installer runs. One program answers to
// each tool's name (through links named hdiutil, ditto, PlistBuddy, codesign, spctl, xcrun and defaults), keeping
// the exit codes and output texts that the installer relies on. Two verbs of its own, "sign" and "make-image",
// produce the signed bundles and disk images that the stand-ins read. README.md describes the formats.

#include "CodeSignature.h"
#include "DiskImage.h"
#include "PropertyList.h"
#include "TreeCopy.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
using Arguments = std::vector<std::string>;

void printOut (const std::string& text)
{
    std::cout << text << '\n';
}

void printError (const std::string& text)
{
    std::cerr << text << '\n';
}

// Exit code 2 marks a bad command line, unlike the 1 returned for a failed operation.
int usage (const std::string& tool, const std::string& expected)
{
    printError (tool + ": unsupported arguments; this stand-in accepts: " + expected);
    return 2;
}

// rfind starting at position 0 can only match at the start, so this is a prefix test.
bool startsWith (const std::string& text, const std::string& prefix)
{
    return text.rfind (prefix, 0) == 0;
}

//==============================================================================
int runHdiutil (const Arguments& args)
{
    // The listed flags are ignored. The first argument without a leading '-' becomes the image,
    // and any second one is rejected. -mountpoint must be followed by a value, or the call falls
    // to usage. Example: attach a.img -readonly -mountpoint /m gives image a.img and mount folder
    // /m.
    if (!args.empty() && args[0] == "attach")
    {
        std::string image, mountPoint;
        for (size_t i = 1; i < args.size(); ++i)
        {
            const auto& arg = args[i];
            if (arg == "-nobrowse" || arg == "-noautoopen" || arg == "-readonly")
                continue;
            if (arg == "-mountpoint" && i + 1 < args.size())
                mountPoint = args[++i];
            else if (!startsWith (arg, "-") && image.empty())
                image = arg;
            else
                return usage ("hdiutil", "attach IMAGE -nobrowse -noautoopen -readonly -mountpoint FOLDER");
        }
        if (image.empty() || mountPoint.empty())
            return usage ("hdiutil", "attach IMAGE -nobrowse -noautoopen -readonly -mountpoint FOLDER");

        std::string error;
        if (!diskImage::attach (image, mountPoint, error))
        {
            printError ("hdiutil: attach failed - " + error);
            return 1;
        }
        // A tab-separated line of device, volume type and mount folder, the shape callers read
        // from attach output.
        printOut ("/dev/disk-image\tApple_HFS\t" + mountPoint);
        return 0;
    }

    if (!args.empty() && args[0] == "detach")
    {
        // -force changes nothing here: the stand-in never holds a volume busy.
        if (args.size() < 2 || args.size() > 3 || (args.size() == 3 && args[2] != "-force"))
            return usage ("hdiutil", "detach FOLDER [-force]");

        std::string error;
        if (!diskImage::detach (args[1], error))
        {
            printError ("hdiutil: detach failed - " + error);
            return 1;
        }
        printOut ("\"" + args[1] + "\" ejected.");
        return 0;
    }

    return usage ("hdiutil", "attach | detach");
}

int runDitto (const Arguments& args)
{
    // Exactly two operands and no options. Whether the source lies inside an attached volume is
    // passed on to treeCopy::copy.
    if (args.size() != 2 || startsWith (args[0], "-") || startsWith (args[1], "-"))
        return usage ("ditto", "SOURCE DESTINATION");

    std::string error;
    if (!treeCopy::copy (args[0], args[1], diskImage::isInsideAttachedVolume (args[0]), error))
    {
        printError ("ditto: " + error);
        return 1;
    }
    return 0;
}

//==============================================================================
/** Prints a property-list value the way both PlistBuddy and defaults do here. */
int printPlistValue (const std::string& tool, const std::string& file, const std::string& keyPath,
                     const std::function<void()>& onMissing)
{
    // A file that cannot be loaded gets each tool's own message. Only a missing key runs
    // onMissing, so the two tools share the lookup but word that case differently.
    const auto document = propertyList::load (juce::File (juce::String (file)));
    if (document == nullptr)
    {
        printError (tool == "defaults" ? "Domain " + file + " does not exist" : "Error Reading File: " + file);
        return 1;
    }

    // load returns only documents that have a root value, so this dereference has something to
    // point at.
    const auto* value = propertyList::find (*propertyList::rootValue (*document), juce::String (keyPath));
    if (value == nullptr)
    {
        onMissing();
        return 1;
    }
    printOut (propertyList::describe (*value).toStdString());
    return 0;
}

int runPlistBuddy (const Arguments& args)
{
    if (args.size() != 3 || args[0] != "-c")
        return usage ("PlistBuddy", "-c \"Print :KEY\" FILE");

    const auto& command = args[1];
    std::string keyPath;
    // Bare Print gives the empty path, which find resolves to the root value itself. "Print :A:B"
    // keeps "A:B", the text after the seven-character prefix.
    if (command == "Print")
        keyPath = "";
    else if (startsWith (command, "Print :"))
        keyPath = command.substr (7);
    else
        return usage ("PlistBuddy", "-c \"Print :KEY\" FILE");

    return printPlistValue ("PlistBuddy", args[2], keyPath,
                            [&] { printOut ("Print: Entry, \":" + keyPath + "\", Does Not Exist"); });
}

int runDefaults (const Arguments& args)
{
    // The domain must be an absolute path. .plist is added when missing, so /x/Info and
    // /x/Info.plist read the same file, and with no key the empty path prints the whole root.
    if (args.size() < 2 || args.size() > 3 || args[0] != "read" || !startsWith (args[1], "/"))
        return usage ("defaults", "read /PATH/WITHOUT/EXTENSION [KEY]");

    auto file = args[1];
    if (fs::path (file).extension() != ".plist")
        file += ".plist";
    const auto key = args.size() == 3 ? args[2] : std::string();

    // Only the key's own name: defaults does not walk nested paths.
    if (key.find (':') != std::string::npos)
    {
        printError ("The domain/default pair of (" + args[1] + ", " + key + ") does not exist");
        return 1;
    }

    return printPlistValue (
        "defaults", file, key,
        [&] { printError ("The domain/default pair of (" + args[1] + ", " + key + ") does not exist"); });
}

//==============================================================================
int loadSigned (const std::string& bundle, codeSignature::Record& record)
{
    // invalid, and any value not listed here, fall through to the modified-signature message.
    switch (codeSignature::load (bundle, record))
    {
        case codeSignature::LoadResult::ok:
            return 0;
        case codeSignature::LoadResult::notSigned:
            printError (bundle + ": code object is not signed at all");
            return 1;
        case codeSignature::LoadResult::invalid:
            break;
    }
    printError (bundle + ": invalid signature (code or signature have been modified)");
    return 1;
}

// symlink_status does not follow a link, so a link to a bundle folder is not taken as a bundle.
// The error code turns a missing path into false instead of an exception.
bool isBundleFolder (const std::string& path)
{
    std::error_code ec;
    return fs::is_directory (fs::symlink_status (path, ec));
}

/** The path codesign names as the code it describes: the bundle's main executable (Info.plist's CFBundleExecutable
    inside Contents/MacOS), or the bundle itself when it declares none. */
std::string mainExecutablePath (const std::string& bundle)
{
    const auto contents = fs::path (bundle) / "Contents";
    if (const auto document = propertyList::load (juce::File (juce::String ((contents / "Info.plist").string()))))
        if (const auto* name = propertyList::find (*propertyList::rootValue (*document), "CFBundleExecutable"))
            if (name->hasTagName ("string") && name->getAllSubText().isNotEmpty())
                return (contents / "MacOS" / name->getAllSubText().toStdString()).string();
    // Any missing step (no Info.plist, no key, or a value that is not a string or is empty) falls
    // back to the bundle path.
    return bundle;
}

/** The full check behind codesign --verify and spctl: record intact, seal matching, links inside (strict). */
int verifySignature (const std::string& bundle, bool strict, codeSignature::Record& record)
{
    // Checks run in order and stop at the first failure, each with its own message: folder,
    // record, seal, then links when strict. On success the record stays filled for callers such as
    // spctl.
    if (!isBundleFolder (bundle))
    {
        printError (bundle + ": bundle format unrecognized, invalid, or unsuitable");
        return 1;
    }
    if (const auto result = loadSigned (bundle, record); result != 0)
        return result;

    std::vector<std::string> problems;
    if (!codeSignature::checkSeal (bundle, record, problems))
    {
        printError (bundle + ": a sealed resource is missing or invalid");
        for (const auto& line : problems)
            printError (line);
        return 1;
    }
    if (strict && !codeSignature::checkLinksStayInside (record, problems))
    {
        for (const auto& line : problems)
            printError (bundle + ": " + line);
        return 1;
    }
    return 0;
}

std::string describeFlags (const codeSignature::Record& record)
{
    // Each hex value is the sum of the named flags: 0x2 for adhoc plus 0x10000 for runtime gives
    // 0x10002.
    if (record.adhoc && record.runtime)
        return "0x10002(adhoc,runtime)";
    if (record.adhoc)
        return "0x2(adhoc)";
    if (record.runtime)
        return "0x10000(runtime)";
    return "0x0(none)";
}

int runCodesign (const Arguments& args)
{
    const auto has = [&args] (const std::string& option)
    { return std::find (args.begin(), args.end(), option) != args.end(); };
    const std::string expected = "--verify --deep --strict --verbose=2 BUNDLE | -dv --verbose=4 BUNDLE | "
                                 "-d --entitlements :- BUNDLE";
    // The bundle is always the last argument. Every earlier one must be a known option, and ":-"
    // counts only right after --entitlements.
    if (args.empty() || startsWith (args.back(), "-"))
        return usage ("codesign", expected);
    const auto& bundle = args.back();

    for (size_t i = 0; i + 1 < args.size(); ++i)
    {
        const auto& arg = args[i];
        const bool known = arg == "--verify" || arg == "--deep" || arg == "--strict" || startsWith (arg, "--verbose") ||
                           arg == "-dv" || arg == "-d" || arg == "--entitlements" ||
                           (arg == ":-" && i > 0 && args[i - 1] == "--entitlements");
        if (!known)
            return usage ("codesign", expected);
    }

    codeSignature::Record record;

    // Modes are tried in the order --verify, -dv, then "-d --entitlements :-", so a command line
    // holding several runs only the first.
    if (has ("--verify"))
    {
        if (const auto result = verifySignature (bundle, has ("--strict"), record); result != 0)
            return result;
        // As with the real tool, success lines go to standard error.
        printError (bundle + ": valid on disk");
        printError (bundle + ": satisfies its Designated Requirement");
        return 0;
    }

    if (has ("-dv"))
    {
        if (!isBundleFolder (bundle))
        {
            printError (bundle + ": bundle format unrecognized, invalid, or unsuitable");
            return 1;
        }
        if (const auto result = loadSigned (bundle, record); result != 0)
            return result;

        // As the real tool does, the description starts with the executable's full path: whatever words the path
        // holds, callers must read the fields, not search the text.
        printError ("Executable=" + mainExecutablePath (bundle));
        printError ("Identifier=" + record.identifier);
        printError ("Format=app bundle");
        printError ("CodeDirectory v=20500 flags=" + describeFlags (record) +
                    " hashes=" + std::to_string (record.seal.size()) + " location=embedded");
        printError ("Hash type=sha256 size=32");
        // Prints the first 40 characters of the cdhash, or all of it when shorter.
        printError ("CDHash=" + record.cdhash.substr (0, 40));
        if (record.adhoc)
            printError ("Signature=adhoc");
        else
            printError ("Authority=Developer ID Application: (" + record.teamIdentifier + ")");
        printError ("TeamIdentifier=" + (record.adhoc ? std::string ("not set") : record.teamIdentifier));
        // Reports a stapled ticket whenever one is recorded, without comparing it to the cdhash;
        // xcrun stapler validate makes that comparison.
        if (!record.ticketCdhash.empty())
            printError ("Notarization Ticket=stapled");
        printError ("Sealed Resources version=2 files=" + std::to_string (record.seal.size()));
        return 0;
    }

    if (has ("-d") && has ("--entitlements") && has (":-"))
    {
        if (!isBundleFolder (bundle))
        {
            printError (bundle + ": bundle format unrecognized, invalid, or unsuitable");
            return 1;
        }
        if (const auto result = loadSigned (bundle, record); result != 0)
            return result;
        printError ("Executable=" + mainExecutablePath (bundle));
        if (!record.entitlements.empty())
            std::cout << record.entitlements << (record.entitlements.back() == '\n' ? "" : "\n");
        return 0;
    }

    return usage ("codesign", expected);
}

int runSpctl (const Arguments& args)
{
    const Arguments expected{"--assess", "--type", "execute"};
    // The size check comes first, which keeps std::equal's comparison of the first three arguments
    // in range.
    if (args.size() != 5 || !std::equal (expected.begin(), expected.end(), args.begin()) ||
        !startsWith (args[3], "--verbose") || startsWith (args[4], "-"))
        return usage ("spctl", "--assess --type execute --verbose=4 BUNDLE");

    const auto& bundle = args[4];
    codeSignature::Record record;
    // Assessment always verifies strictly. A failed check, an ad-hoc signature and a missing
    // notarization each give exit code 3 with their own source line. Only a notarized, team-signed
    // bundle is accepted.
    if (verifySignature (bundle, true, record) != 0)
    {
        printError (bundle + ": rejected");
        printError ("source=no usable signature");
        return 3;
    }
    if (record.adhoc)
    {
        printError (bundle + ": rejected");
        printError ("source=no usable signature (ad-hoc)");
        return 3;
    }

    const auto origin = "origin=Developer ID Application: (" + record.teamIdentifier + ")";
    if (!record.notarized)
    {
        printError (bundle + ": rejected");
        printError ("source=Unnotarized Developer ID");
        printError (origin);
        return 3;
    }

    printError (bundle + ": accepted");
    printError ("source=Notarized Developer ID");
    printError (origin);
    return 0;
}

int runXcrun (const Arguments& args)
{
    // stapler is the only sub-tool. Any other name, or none, gets exit code 72 and the not-found
    // message.
    if (args.empty() || args[0] != "stapler")
    {
        printError ("xcrun: error: unable to find utility \"" + (args.empty() ? std::string() : args[0]) +
                    "\", not a developer tool or in PATH");
        return 72;
    }
    if (args.size() != 3 || args[1] != "validate" || startsWith (args[2], "-"))
        return usage ("xcrun", "stapler validate BUNDLE");

    const auto& bundle = args[2];
    printOut ("Processing: " + bundle);

    codeSignature::Record record;
    // A path that is not a folder is treated as unsigned, so it gets the no-ticket message rather
    // than the failure one.
    const auto loaded =
        isBundleFolder (bundle) ? codeSignature::load (bundle, record) : codeSignature::LoadResult::notSigned;
    // Exit code 65 covers two messages. No signature, or no ticket, prints the no-ticket text. A
    // record that fails to load, or a ticket made for another cdhash, prints the failure text.
    // Only ticketCdhash equal to cdhash gives 0.
    if (loaded == codeSignature::LoadResult::notSigned ||
        (loaded == codeSignature::LoadResult::ok && record.ticketCdhash.empty()))
    {
        printOut (bundle + " does not have a ticket stapled to it.");
        return 65;
    }
    if (loaded != codeSignature::LoadResult::ok || record.ticketCdhash != record.cdhash)
    {
        printOut ("The staple and validate action failed! Error 65.");
        return 65;
    }
    printOut ("The validate action worked!");
    return 0;
}

//==============================================================================
int runSign (const Arguments& args)
{
    const std::string expected = "sign BUNDLE (--adhoc | --team TEAMID) [--identifier ID] [--runtime] "
                                 "[--entitlements FILE] [--notarize] [--staple]";
    codeSignature::SignOptions options;
    std::string bundle;
    bool adhoc = false;

    // Options may come in any order around the bundle. An option that needs a value but comes last
    // falls to usage.
    for (size_t i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--adhoc")
            adhoc = true;
        else if (arg == "--team" && hasValue)
            options.teamIdentifier = args[++i];
        else if (arg == "--identifier" && hasValue)
            options.identifier = args[++i];
        else if (arg == "--entitlements" && hasValue)
            options.entitlementsFile = args[++i];
        else if (arg == "--runtime")
            options.runtime = true;
        else if (arg == "--notarize")
            options.notarize = true;
        else if (arg == "--staple")
            options.staple = true;
        else if (!startsWith (arg, "-") && bundle.empty())
            bundle = arg;
        else
            return usage ("orven-mactools", expected);
    }
    // Exactly one of --adhoc and --team is required: the comparison is true both when neither is
    // given and when both are.
    if (bundle.empty() || adhoc == !options.teamIdentifier.empty())
        return usage ("orven-mactools", expected);

    std::string error;
    if (!codeSignature::sign (bundle, options, error))
    {
        printError ("sign: " + error);
        return 1;
    }
    printOut (bundle + ": signed");
    return 0;
}

int runMakeImage (const Arguments& args)
{
    if (args.size() != 2)
        return usage ("orven-mactools", "make-image SOURCE_FOLDER IMAGE");

    std::string error;
    if (!diskImage::make (args[0], args[1], error))
    {
        printError ("make-image: " + error);
        return 1;
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // One table serves both the tool names reached through links and the verbs given as the first
    // argument.
    const std::map<std::string, int (*) (const Arguments&)> commands{
        {"hdiutil", runHdiutil},   {"ditto", runDitto}, {"PlistBuddy", runPlistBuddy},
        {"codesign", runCodesign}, {"spctl", runSpctl}, {"xcrun", runXcrun},
        {"defaults", runDefaults}, {"sign", runSign},   {"make-image", runMakeImage},
    };

    Arguments args (argv + 1, argv + argc);
    // Only the file name of argv[0] counts, so the tool is chosen by the link's name wherever it
    // lives.
    auto name = fs::path (argc > 0 ? argv[0] : "").filename().string();

    // Called by its own name, the first argument picks the tool or verb.
    if (commands.count (name) == 0 || name == "sign" || name == "make-image")
    {
        // This branch also runs when the program is reached under the name sign or make-image, so
        // a verb argument is still needed then.
        if (args.empty() || commands.count (args.front()) == 0)
        {
            printError ("usage: orven-mactools (hdiutil | ditto | PlistBuddy | codesign | spctl | xcrun | defaults | "
                        "sign | make-image) ARGUMENTS...");
            return 2;
        }
        name = args.front();
        args.erase (args.begin());
    }

    // at cannot throw here, because name is either a table key or was replaced by one.
    const int result = commands.at (name) (args);
    std::cout.flush();
    std::cerr.flush();
    return result;
}
