/*
 * Finds the short version string of an installed application bundle. detectVersionAt turns away
 * anything that is not an existing .app directory. detectVersionMac then asks the defaults tool
 * and, when that answer is unusable, parses Contents/Info.plist as XML. detectInstalledVersion
 * tries the system applications folder before the user's. No state is kept, and each call that
 * reaches detectVersionMac starts one defaults process.
 */
#include "install/InstalledVersionDetector.h"

#include "app/HubPaths.h"
#include "install/SystemTools.h"

namespace
{
const char* const versionKey = "CFBundleShortVersionString";

bool isBundleDirectory (const juce::File& location)
{
    return location.isDirectory() && location.hasFileExtension ("app");
}

/** The walk over the top-level dict: a "key" element arms or disarms the match, and the first "string" while armed is
    the answer; other elements in between leave it armed. */
juce::String readVersionFromXml (const juce::File& plist)
{
    const auto document = juce::parseXML (plist);
    if (document == nullptr)
        return {};

    const auto* dict = document->getChildByName ("dict");
    if (dict == nullptr)
        return {};

    bool matched = false;
    for (const auto* element : dict->getChildIterator())
    {
        // Every key element sets or clears the match, so a second key before any string disarms
        // it. For key CFBundleShortVersionString, then integer 3, then string 1.2, the integer
        // leaves it armed and the result is "1.2".
        if (element->hasTagName ("key"))
            matched = element->getAllSubText().trim() == versionKey;
        else if (matched && element->hasTagName ("string"))
            return element->getAllSubText().trim();
    }
    return {};
}
} // namespace

juce::String InstalledVersionDetector::detectVersionAt (const juce::File& location)
{
    return isBundleDirectory (location) ? detectVersionMac (location) : juce::String();
}

juce::String InstalledVersionDetector::detectInstalledVersion()
{
    auto version = detectVersionAt (HubPaths::getInstalledDawDirectory());
    // An empty answer from the system folder, whether the bundle is absent or unreadable there,
    // moves the search on to the user folder.
    if (version.isEmpty())
        version = detectVersionAt (HubPaths::getUserInstalledDawDirectory());
    return version;
}

bool InstalledVersionDetector::isInstalled()
{
    return HubPaths::getInstalledDawDirectory().exists() || HubPaths::getUserInstalledDawDirectory().exists();
}

juce::String InstalledVersionDetector::detectVersionMac (const juce::File& bundle)
{
    const auto contents = bundle.getChildFile ("Contents");

    juce::String output;
    // defaults is given the property list's path without its .plist extension, while the XML
    // fallback below opens Info.plist by its full name.
    const auto exitCode =
        systemTools::runProcessStandardOutputOnly ({systemTools::getToolPath (systemTools::Tool::defaults), "read",
                                                    contents.getChildFile ("Info").getFullPathName(), versionKey},
                                                   output);

    output = output.trim();
    // Standard error is discarded, so a failing read leaves no message in output. Only a zero exit
    // with a non-empty answer under 32 characters is taken: exit 0 with "1.4.2" returns at once,
    // while a non-zero exit or a longer value falls through to the XML read.
    if (exitCode == 0 && output.isNotEmpty() && output.length() < 32)
        return output;

    return readVersionFromXml (contents.getChildFile ("Info.plist"));
}
