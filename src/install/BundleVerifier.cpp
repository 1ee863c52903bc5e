#include "install/BundleVerifier.h"

#include "catalogue/Product.h"
#include "install/SystemTools.h"
#include "security/HubSecurity.h"

// A release build that ships under a team signature sets this (CMake cache variable of the same name); left empty,
// bundles must carry the owner-approved ad-hoc signature.
#ifndef ORVEN_TRUSTED_TEAM_IDENTIFIER
#define ORVEN_TRUSTED_TEAM_IDENTIFIER ""
#endif

namespace
{
const char* const trustedBundleIdentifier = "com.orvendaw.app";
const char* const pluginHostEntitlement = "com.apple.security.cs.disable-library-validation";

using systemTools::runTool;
using systemTools::Tool;

/** True when one line of the text, trimmed, is exactly the given line. A plain substring search would let a team
    whose identifier merely starts with the trusted one pass as that team, or a path in the "Executable=" line supply
    the words. */
bool hasLine (const juce::String& text, const juce::String& line)
{
    for (const auto& candidate : juce::StringArray::fromLines (text))
        if (candidate.trim() == line)
            return true;
    return false;
}

/** Whether the signing description's code directory carries the hardened-runtime flag. The description names the
    executable by its full path, so only the flags field of the "CodeDirectory" line may decide, as in
    "CodeDirectory v=20500 size=1234 flags=0x10000(runtime) hashes=…". */
bool hasHardenedRuntimeFlag (const juce::String& description)
{
    for (const auto& line : juce::StringArray::fromLines (description))
    {
        if (!line.trimStart().startsWith ("CodeDirectory "))
            continue;

        for (const auto& field : juce::StringArray::fromTokens (line.trim(), " ", {}))
        {
            if (!field.startsWith ("flags=0x") || !field.endsWithChar (')'))
                continue;

            const auto hex = field.fromFirstOccurrenceOf ("0x", false, false).upToFirstOccurrenceOf ("(", false, false);
            const auto names = field.fromFirstOccurrenceOf ("(", false, false).dropLastCharacters (1);
            return hex.isNotEmpty() && hex.containsOnly ("0123456789abcdefABCDEF") &&
                   juce::StringArray::fromTokens (names, ",", {}).contains ("runtime");
        }
        return false;
    }
    return false;
}

/** Whether the entitlements property list printed by the signing tool grants the key (its value is <true/>). The
    tool may print its "Executable=" line into the same text; that line is no part of the property list. */
bool grantsEntitlement (const juce::String& output, const juce::String& key)
{
    juce::StringArray lines;
    for (const auto& line : juce::StringArray::fromLines (output))
        if (!line.startsWith ("Executable="))
            lines.add (line);

    const auto document = juce::parseXML (lines.joinIntoString ("\n"));
    if (document == nullptr || !document->hasTagName ("plist"))
        return false;

    const auto* dict = document->getFirstChildElement();
    if (dict == nullptr || !dict->hasTagName ("dict"))
        return false;

    for (const auto* element = dict->getFirstChildElement(); element != nullptr; element = element->getNextElement())
        if (element->hasTagName ("key") && element->getAllSubText() == key)
            return element->getNextElement() != nullptr && element->getNextElement()->hasTagName ("true");

    return false;
}
} // namespace

namespace bundleVerifier
{
juce::String expectedBundleIdentifier (const juce::String& productId)
{
    return hub::isDawProduct (productId) ? juce::String (trustedBundleIdentifier) : juce::String();
}

juce::String trustedTeamIdentifier()
{
    return juce::String (ORVEN_TRUSTED_TEAM_IDENTIFIER).trim();
}

bool readPlistValue (const juce::File& bundle, const juce::String& key, juce::String& value)
{
    const auto plist = bundle.getChildFile ("Contents").getChildFile ("Info.plist");
    if (!plist.existsAsFile() || plist.isSymbolicLink())
        return false;

    juce::String output;
    if (runTool (Tool::plistBuddy, {"-c", "Print :" + key, plist.getFullPathName()}, output) != 0)
        return false;

    output = output.trim();
    if (output.isEmpty())
        return false;

    value = output;
    return true;
}

bool verifyMacInstallBundle (const juce::String& productId, const juce::String& expectedVersion,
                             const juce::File& bundle, juce::String& message)
{
    const auto fail = [&message] (const juce::String& text)
    {
        message = text;
        return false;
    };

    const auto expectedIdentifier = expectedBundleIdentifier (productId);
    if (expectedIdentifier.isEmpty() || expectedVersion.isEmpty())
        return fail ("This Hub build has no trusted product identity configured.");

    juce::String identifier, version, executableName;
    if (!readPlistValue (bundle, "CFBundleIdentifier", identifier) || identifier != expectedIdentifier ||
        !readPlistValue (bundle, "CFBundleShortVersionString", version) || version != expectedVersion ||
        !readPlistValue (bundle, "CFBundleExecutable", executableName) ||
        !hubSecurity::isValidLeafFileName (executableName))
        return fail ("The application bundle identity or version does not match the vaulted product.");

    const auto executable = bundle.getChildFile ("Contents").getChildFile ("MacOS").getChildFile (executableName);
    if (!executable.existsAsFile() || executable.isSymbolicLink())
        return fail ("The application bundle does not contain its declared executable.");

    const auto bundlePath = bundle.getFullPathName();

    juce::String output;
    if (runTool (Tool::codesign, {"--verify", "--deep", "--strict", "--verbose=2", bundlePath}, output) != 0)
        return fail ("The application code signature is invalid: " + output);

    juce::String description;
    if (runTool (Tool::codesign, {"-dv", "--verbose=4", bundlePath}, description) != 0 ||
        !hasHardenedRuntimeFlag (description))
        return fail ("The application is missing its hardened-runtime signature.");

    juce::String entitlements;
    if (runTool (Tool::codesign, {"-d", "--entitlements", ":-", bundlePath}, entitlements) != 0 ||
        !grantsEntitlement (entitlements, pluginHostEntitlement))
        return fail ("The application is missing the ORVEN plug-in-host entitlement.");

    const auto team = trustedTeamIdentifier();
    if (team.isNotEmpty())
    {
        if (!hasLine (description, "TeamIdentifier=" + team))
            return fail ("The application signer does not match the trusted ORVEN team.");

        if (runTool (Tool::spctl, {"--assess", "--type", "execute", "--verbose=4", bundlePath}, output) != 0)
            return fail ("Gatekeeper rejected the application: " + output);

        if (runTool (Tool::xcrun, {"stapler", "validate", bundlePath}, output) != 0)
            return fail ("The application has no valid stapled notarization ticket: " + output);

        return true;
    }

    if (hasLine (description, "Signature=adhoc") && hasLine (description, "TeamIdentifier=not set"))
        return true;

    return fail ("The application does not match the owner-approved ad-hoc ORVEN signing policy.");
}
} // namespace bundleVerifier
