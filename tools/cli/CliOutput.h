#pragma once

#include "catalogue/ProductInstance.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <map>

/** How the command line speaks: a live progress bar on a terminal, plain lines otherwise, or one JSON object per event
    (and a final result object) for scripts. Events go to standard output; in the human forms, warnings go to standard
    error. */
class CliOutput
{
public:
    enum class Mode
    {
        terminal,
        plain,
        json
    };

    CliOutput (Mode mode, std::FILE* out, std::FILE* err);

    /** The mode for this process: json when asked, a terminal bar when standard output is one, plain lines else. */
    static Mode chooseMode (bool json);

    Mode getMode() const noexcept { return mode; }

    /** A line of text for people; in json mode an event {"event":"info","message":…}. */
    void info (const juce::String& text);

    /** What the hub tells the user (a warning or an information box): its title and message. */
    void notice (bool warning, const juce::String& title, const juce::String& message);

    /** A download's figures: the bar on a terminal (redrawn at most every 0.1 s), a line per tenth otherwise. */
    void progress (const juce::String& productId, const juce::String& name, double fraction,
                   const ProductInstance::DownloadFigures& figures);

    /** Any other event: in json mode the object with "event" set, in the human forms the text. */
    void event (const juce::String& eventName, juce::DynamicObject::Ptr fields, const juce::String& text);

    /** The final result: in json mode {"event":"result","ok":…,"exitCode":…,"message":…} with the extra fields; in the
        human forms the message, on standard error when it failed. */
    void result (int exitCode, const juce::String& message, juce::DynamicObject::Ptr fields = nullptr);

    /** The bar's text: "[#####-----]  45%  52.3 MB of 128.3 MB  24.1 MB/s  about 3 s left", with the window's words
        for the speed, the time left and a server that has stopped sending. */
    static juce::String formatBar (double fraction, const ProductInstance::DownloadFigures& figures, int width);

private:
    /** {"event": eventName} followed by the fields. */
    static juce::DynamicObject::Ptr makeEvent (const juce::String& eventName, juce::DynamicObject::Ptr fields);
    void writeJson (juce::DynamicObject::Ptr object);
    void endBar();

    Mode mode;
    std::FILE* out;
    std::FILE* err;
    bool barShown = false;
    double lastBarTime = 0.0;
    std::map<juce::String, int> lastTenth; // plain mode: the last tenth printed per product (none yet: absent)
};
