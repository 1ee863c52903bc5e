/*
 * Builds minimal application bundles on disk and signs them through the orven-mactools executable
 * that systemTools locates. makeBundle writes the folder layout, an Info.plist made by plistText,
 * an optional shell-script executable and one resource file. signBundle turns a SigningSpec into
 * command-line flags and a temporary entitlements file. makeLinkTo and runMacTool are thin
 * wrappers over symlink and process running.
 */
#include "support/MacBundleFixture.h"

#include "install/SystemTools.h"

#include <unistd.h>

namespace orvenTest
{
juce::String plistText (const juce::StringPairArray& strings)
{
    juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    // Keys come out in the StringPairArray's own order.
    for (const auto& key : strings.getAllKeys())
        text << "\t<key>" << key << "</key>\n\t<string>" << strings[key] << "</string>\n";
    return text + "</dict>\n</plist>\n";
}

juce::File makeBundle (const juce::File& folder, const juce::String& name, const BundleSpec& spec)
{
    const auto bundle = folder.getChildFile (name);
    const auto contents = bundle.getChildFile ("Contents");
    contents.getChildFile ("MacOS").createDirectory();
    contents.getChildFile ("Resources").createDirectory();

    // false makes key comparisons case-sensitive.
    juce::StringPairArray keys (false);
    keys.set ("CFBundleIdentifier", spec.identifier);
    keys.set ("CFBundleShortVersionString", spec.version);
    if (spec.executable.isNotEmpty())
        keys.set ("CFBundleExecutable", spec.executable);
    contents.getChildFile ("Info.plist").replaceWithText (plistText (keys));

    // With an empty executable name, neither the plist key nor the file is written.
    if (spec.writeExecutable && spec.executable.isNotEmpty())
    {
        const auto executable = contents.getChildFile ("MacOS").getChildFile (spec.executable);
        executable.replaceWithText ("#!/bin/sh\necho running\n", false, false, "\n"); // a shell script wants LF
        executable.setExecutePermission (true);
    }
    contents.getChildFile ("Resources/Sounds.bin").replaceWithText ("factory sounds");
    return bundle;
}

bool makeLinkTo (const juce::String& target, const juce::File& link)
{
    link.getParentDirectory().createDirectory();
    // The target text is passed through unchanged, so a relative target resolves against the
    // link's folder. symlink fails, and this returns false, when the link path already exists.
    return ::symlink (target.toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
}

juce::String macToolsExecutable()
{
    return systemTools::getStandInFolder().getChildFile ("orven-mactools").getFullPathName();
}

juce::uint32 runMacTool (const juce::String& tool, const juce::StringArray& arguments, juce::String& output)
{
    juce::StringArray command{systemTools::getStandInFolder().getChildFile (tool).getFullPathName()};
    command.addArray (arguments);
    return systemTools::runProcess (command, output);
}

bool signBundle (const juce::File& bundle, const SigningSpec& spec, juce::String& output)
{
    juce::StringArray command{macToolsExecutable(), "sign", bundle.getFullPathName()};
    // An empty team selects ad hoc signing.
    if (spec.team.isEmpty())
        command.add ("--adhoc");
    else
        command.addArray ({"--team", spec.team});
    if (spec.runtime)
        command.add ("--runtime");

    const juce::String entitlement =
        spec.entitlement ? "com.apple.security.cs.disable-library-validation" : "com.apple.security.device.audio-input";
    // The entitlements file sits beside the bundle rather than inside it, and it is deleted after
    // the tool exits whatever the exit code.
    const auto entitlementsFile = bundle.getSiblingFile (bundle.getFileName() + ".entitlements");
    entitlementsFile.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                                      "\t<key>" +
                                      entitlement + "</key>\n\t" + (spec.entitlementGranted ? "<true/>" : "<false/>") +
                                      "\n</dict>\n</plist>\n");
    command.addArray ({"--entitlements", entitlementsFile.getFullPathName()});

    if (spec.notarize)
        command.add ("--notarize");
    if (spec.staple)
        command.add ("--staple");

    const auto exitCode = systemTools::runProcess (command, output);
    entitlementsFile.deleteFile();
    return exitCode == 0;
}
} // namespace orvenTest
