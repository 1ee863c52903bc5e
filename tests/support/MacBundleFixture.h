#pragma once

#include <juce_core/juce_core.h>

/** Builds real application bundles and disk images in test folders, signed and packed by orven-mactools. */
namespace orvenTest
{
struct BundleSpec
{
    juce::String identifier = "com.orvendaw.app";
    juce::String version = "13.0.0";
    juce::String executable = "ORVEN DAW"; // CFBundleExecutable; empty leaves the key out
    bool writeExecutable = true;           // write Contents/MacOS/<executable> as a small script
};

/** Writes folder/name (for example "ORVEN DAW.app") with Contents/Info.plist, the executable and a resource. */
juce::File makeBundle (const juce::File& folder, const juce::String& name, const BundleSpec& spec = {});

/** An XML property list holding the given keys with string values, in order. */
juce::String plistText (const juce::StringPairArray& strings);

struct SigningSpec
{
    juce::String team; // empty: ad hoc
    bool runtime = true;
    bool entitlement = true;        // the plug-in-host entitlement (otherwise another one)
    bool entitlementGranted = true; // its value: <true/>, or <false/>
    bool notarize = false;
    bool staple = false;
};

/** Signs the bundle with orven-mactools; the tool's output goes to `output`. True on exit code 0. */
bool signBundle (const juce::File& bundle, const SigningSpec& spec, juce::String& output);

/** Creates a symbolic link holding exactly the given target text (relative targets stay relative). */
bool makeLinkTo (const juce::String& target, const juce::File& link);

/** Path of orven-mactools among the stand-ins the running test finds beside itself. */
juce::String macToolsExecutable();

/** Runs a stand-in by its tool name with the arguments; returns the exit code. */
juce::uint32 runMacTool (const juce::String& tool, const juce::StringArray& arguments, juce::String& output);
} // namespace orvenTest
