/*
 * Turns the command line's events into one of three forms, chosen once per process: single-line
 * JSON objects, plain text lines, or a progress bar redrawn in place on a terminal. Every public
 * method checks mode first. The JSON branch builds an object and hands it to writeJson. The human
 * branches call endBar before printing, so text never lands on the bar's line. barShown and
 * lastBarTime pace the terminal bar across progress calls, lastTenth limits plain progress lines
 * per product, and formatBar serves both human forms, with width zero dropping the bracketed bar.
 */
#include "CliOutput.h"

#include "hub/TransferText.h"
#include "platform/ByteSizeText.h"

#include <cmath>
#include <unistd.h>

CliOutput::CliOutput (Mode m, std::FILE* o, std::FILE* e)
    : mode (m)
    , out (o)
    , err (e)
{
}

CliOutput::Mode CliOutput::chooseMode (bool json)
{
    if (json)
        return Mode::json;
    // Piped or redirected output is not a terminal, so it gets plain lines with no carriage-return
    // redraws.
    return isatty (STDOUT_FILENO) != 0 ? Mode::terminal : Mode::plain;
}

juce::DynamicObject::Ptr CliOutput::makeEvent (const juce::String& eventName, juce::DynamicObject::Ptr fields)
{
    juce::DynamicObject::Ptr object = new juce::DynamicObject();
    object->setProperty ("event", eventName);
    // The event name is set first, so a field also named "event" replaces it.
    if (fields != nullptr)
        for (const auto& property : fields->getProperties())
            object->setProperty (property.name, property.value);
    return object;
}

void CliOutput::writeJson (juce::DynamicObject::Ptr object)
{
    // The true argument keeps each object on one line, so a reader can split the stream by
    // newlines; the flush lets it see each event as it happens.
    const auto line = juce::JSON::toString (juce::var (object.get()), true);
    std::fputs (line.toRawUTF8(), out);
    std::fputc ('\n', out);
    std::fflush (out);
}

void CliOutput::endBar()
{
    // The terminal bar is drawn without a newline; this closes its line once, so the text that
    // follows starts on a fresh one.
    if (barShown)
    {
        std::fputc ('\n', out);
        barShown = false;
    }
}

void CliOutput::info (const juce::String& text)
{
    juce::DynamicObject::Ptr fields = new juce::DynamicObject();
    fields->setProperty ("message", text);
    event ("info", fields, text);
}

void CliOutput::notice (bool warning, const juce::String& title, const juce::String& message)
{
    if (mode == Mode::json)
    {
        juce::DynamicObject::Ptr object = new juce::DynamicObject();
        object->setProperty ("event", warning ? "warning" : "notice");
        object->setProperty ("title", title);
        object->setProperty ("message", message);
        writeJson (object);
        return;
    }

    endBar();
    auto* stream = warning ? err : out;
    // Double newlines are replaced first, so a paragraph break becomes one space, not two.
    const auto text = title + ": " + message.replace ("\n\n", " ").replace ("\n", " ");
    std::fputs ((text + "\n").toRawUTF8(), stream);
    std::fflush (stream);
}

void CliOutput::progress (const juce::String& productId, const juce::String& name, double fraction,
                          const ProductInstance::DownloadFigures& figures)
{
    if (mode == Mode::json)
    {
        juce::DynamicObject::Ptr object = new juce::DynamicObject();
        object->setProperty ("event", "progress");
        object->setProperty ("product", productId);
        object->setProperty ("fraction", fraction);
        object->setProperty ("bytesDone", figures.bytesDone);
        object->setProperty ("bytesTotal", figures.bytesTotal);
        object->setProperty ("bytesPerSecond", figures.bytesPerSecond);
        object->setProperty ("secondsLeft", figures.secondsLeft);
        writeJson (object);
        return;
    }

    if (mode == Mode::plain)
    {
        // A line at each tenth: enough for a log, never a flood.
        const auto tenth = juce::jlimit (0, 10, (int)(fraction * 10.0));
        const auto last = lastTenth.find (productId);
        if (last != lastTenth.end() && tenth <= last->second)
            return;
        lastTenth[productId] = tenth;
        const auto line = name + ": " + formatBar (fraction, figures, 0) + "\n";
        std::fputs (line.toRawUTF8(), out);
        std::fflush (out);
        return;
    }

    const auto now = juce::Time::getMillisecondCounterHiRes() / 1000.0;
    // Redraws closer than 0.1 s apart are dropped. The first draw and any call at fraction 1 or
    // more always go through, so the finished bar is never skipped.
    if (barShown && now - lastBarTime < 0.1 && fraction < 1.0)
        return;
    lastBarTime = now;
    // The carriage return plus the erase-to-end-of-line escape rewrites the same line in place.
    const auto line = "\r\x1b[K" + name + " " + formatBar (fraction, figures, 24);
    std::fputs (line.toRawUTF8(), out);
    std::fflush (out);
    barShown = true;
}

void CliOutput::event (const juce::String& eventName, juce::DynamicObject::Ptr fields, const juce::String& text)
{
    if (mode == Mode::json)
    {
        writeJson (makeEvent (eventName, fields));
        return;
    }

    endBar();
    if (text.isNotEmpty())
    {
        std::fputs ((text + "\n").toRawUTF8(), out);
        std::fflush (out);
    }
}

void CliOutput::result (int exitCode, const juce::String& message, juce::DynamicObject::Ptr fields)
{
    if (mode == Mode::json)
    {
        // ok, exitCode and message are set after makeEvent, and the extra fields after them, so a
        // field with one of those names replaces it.
        auto object = makeEvent ("result", nullptr);
        object->setProperty ("ok", exitCode == 0);
        object->setProperty ("exitCode", exitCode);
        object->setProperty ("message", message);
        if (fields != nullptr)
            for (const auto& property : fields->getProperties())
                object->setProperty (property.name, property.value);
        writeJson (object);
        return;
    }

    endBar();
    // Unlike the JSON form, an empty message writes nothing, not even a blank line.
    if (message.isEmpty())
        return;
    auto* stream = exitCode == 0 ? out : err;
    std::fputs ((message + "\n").toRawUTF8(), stream);
    std::fflush (stream);
}

juce::String CliOutput::formatBar (double fraction, const ProductInstance::DownloadFigures& figures, int width)
{
    fraction = juce::jlimit (0.0, 1.0, fraction);
    juce::String text;
    if (width > 0)
    {
        // With width 24 and fraction 0.45, filled is round(10.8) = 11: eleven '#' then thirteen
        // '-'.
        const auto filled = juce::roundToInt (fraction * width);
        text << "[" << juce::String::repeatedString ("#", filled) << juce::String::repeatedString ("-", width - filled)
             << "] ";
    }

    // The percent is padded to three characters, e.g. " 45%", so the figures after it stay aligned
    // as it grows.
    text << juce::String (juce::roundToInt (fraction * 100.0)).paddedLeft (' ', 3) << "%";
    // Sizes appear once either count is known; the total appears only when it is positive.
    if (figures.bytesDone > 0 || figures.bytesTotal > 0)
    {
        text << "  " << byteSizeText::format (figures.bytesDone);
        if (figures.bytesTotal > 0)
            text << " of " << byteSizeText::format (figures.bytesTotal);
    }
    // Empty pieces are skipped. While the server has stopped sending, its waiting text takes the
    // place of the time left.
    for (const auto& piece :
         {hub::formatTransferSpeed (figures.bytesPerSecond),
          figures.waitingForServer ? hub::waitingForServerText() : hub::formatTimeLeft (figures.secondsLeft)})
        if (piece.isNotEmpty())
            text << "  " << piece;
    return text;
}
