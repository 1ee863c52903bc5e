#include "install/MountedImage.h"

#include "install/SystemTools.h"
#include "security/HubSecurity.h"

using systemTools::runTool;
using systemTools::Tool;

MountedImage::MountedImage (const juce::File& folder)
    : mountFolder (folder)
{
}

MountedImage::~MountedImage()
{
    juce::String output;
    bool detached = runTool (Tool::hdiutil, {"detach", mountFolder.getFullPathName()}, output) == 0;
    if (!detached)
        detached = runTool (Tool::hdiutil, {"detach", mountFolder.getFullPathName(), "-force"}, output) == 0;

    // Only a detached folder is removed as a whole: while the volume may still be mounted, removing its tree
    // would reach into the image, so just the empty folder is taken away then.
    if (detached)
        hubSecurity::removePathChecked (mountFolder);
    else
        mountFolder.deleteFile();
}
