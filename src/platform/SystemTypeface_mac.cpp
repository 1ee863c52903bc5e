#include "platform/SystemTypeface.h"

// macOS finds a typeface by name through Core Text, with no list made first.
systemTypeface::Family systemTypeface::findFirstInstalled (const juce::StringArray&)
{
    return {};
}

systemTypeface::Family systemTypeface::findPackagedFamily()
{
    return {};
}

bool systemTypeface::buildFontListFrom (const juce::StringArray&)
{
    return false;
}

juce::StringArray systemTypeface::defaultSansSerifFamilies()
{
    return {};
}

juce::String systemTypeface::listOnlyDefaultSansSerif()
{
    return {};
}

juce::Typeface::Ptr systemTypeface::openTypeface (const juce::File&, const juce::String&)
{
    return nullptr;
}
