#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The header badge that says whether the last catalogue refresh reached the server; its tooltip says why not.
    Passive: a click does nothing. */
class ConnectionPill : public juce::Component, public juce::SettableTooltipClient
{
public:
    ConnectionPill();

    /** Stores the state; repaints only when it changes. */
    void setOnline (bool isOnline);
    bool isOnline() const noexcept { return online; }

    /** "Connected", or "Offline — updates unavailable". */
    juce::String getStateText() const;

    /** The width the text needs, plus the dot and the padding. The owner sizes the pill with it. */
    int getIdealWidth() const;

    void paint (juce::Graphics&) override;

private:
    static juce::Font getTextFont();

    bool online = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConnectionPill)
};
