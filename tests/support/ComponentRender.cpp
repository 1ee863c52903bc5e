/*
 * Paints components offscreen into transparent ARGB images and saves images as PNG files; the
 * sized overload resizes the component, then hands over to the unsized one.
 */
#include "support/ComponentRender.h"

namespace orvenTest
{
juce::Image renderComponent (juce::Component& component, int width, int height)
{
    component.setSize (width, height);
    return renderComponent (component);
}

juce::Image renderComponent (juce::Component& component)
{
    // Each side is at least 1 pixel, so a zero-sized component still yields an image; true clears
    // it to transparent.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()),
                       true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
    return image;
}

juce::File keepRender (const juce::Image& image, const juce::String& name)
{
    const auto dirName = juce::SystemStats::getEnvironmentVariable ("ORVEN_UI_RENDERS_DIR", {});
    const auto dir = dirName.isNotEmpty() ? juce::File (dirName)
                                          : juce::File::getCurrentWorkingDirectory().getChildFile ("ui-renders");
    dir.createDirectory();
    const auto file = dir.getChildFile (juce::File::createLegalFileName (name) + ".png");
    // Deleting first matters because FileOutputStream appends to an existing file; if the stream
    // fails to open, the path is still returned with nothing written.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    if (out.openedOk())
        png.writeImageToStream (image, out);
    return file;
}
} // namespace orvenTest
