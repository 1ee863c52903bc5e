#pragma once

#include <juce_core/juce_core.h>

/** Reads the version of an installed application bundle, so that the library can tell an installed product from one
    with an update available. Stateless. */
class InstalledVersionDetector
{
public:
    /** The short version string of the bundle at the location, or empty when the location is not an existing
        directory with the extension "app" (no tool is run then). */
    static juce::String detectVersionAt (const juce::File& location);

    /** The version of the DAW in the system applications folder, or failing that in the user's; empty if neither
        gives one. */
    static juce::String detectInstalledVersion();

    /** True when the DAW bundle exists in either applications folder. */
    static bool isInstalled();

    /** Asks the defaults tool for CFBundleShortVersionString; when that gives nothing usable, reads the XML
        Contents/Info.plist directly. Empty when neither works (a binary property list, for one). */
    static juce::String detectVersionMac (const juce::File& bundle);

private:
    InstalledVersionDetector() = delete;
};
