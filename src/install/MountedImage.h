#pragma once

#include <juce_core/juce_core.h>

/** An image attached at a mount folder of our own: detached (forcibly if need be) and the folder removed when this
    goes out of scope, on every path. */
class MountedImage
{
public:
    explicit MountedImage (const juce::File& folder);
    ~MountedImage();

private:
    juce::File mountFolder;
    JUCE_DECLARE_NON_COPYABLE (MountedImage)
};
