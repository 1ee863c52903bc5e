/*
 * Supplies the texts the hub shows about its own updates: the running version taken from the
 * build, whether a version named elsewhere is newer, the notice sentence, and the package-manager
 * command for a tooltip.
 */
#include "hub/HubSelfUpdate.h"

#include "catalogue/ManifestService.h"

juce::String hubSelfUpdate::runningVersion()
{
    return JUCE_APPLICATION_VERSION_STRING;
}

juce::String hubSelfUpdate::newerVersion (const juce::String& named, const juce::String& running)
{
    // An empty name is never newer; any other name must compare above running to be returned.
    return named.isNotEmpty() && compareProductVersions (named, running) > 0 ? named : juce::String();
}

juce::String hubSelfUpdate::noticeText (const juce::String& version)
{
    return "ORVEN Hub " + version + " is available " + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")) +
           " update it with your system's software updater";
}

juce::String hubSelfUpdate::updateCommand()
{
    return "sudo apt update && sudo apt install --only-upgrade orven-hub";
}
