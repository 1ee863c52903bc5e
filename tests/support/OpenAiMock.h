#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace orvenTest
{
/** The OpenAI Responses API as tests/support/openai-mock.py plays it inside the network test world: a TLS server on
    127.0.0.2:443, where api.openai.com resolves there, answering as each test scripts it and recording what it
    received. One server per object; it is stopped when the object goes. */
class OpenAiMock
{
public:
    /** One scripted answer. */
    struct Response
    {
        int status = 200;
        std::vector<std::pair<juce::String, juce::String>> headers;
        juce::String body;
        juce::int64 fillBytes = -1; // >= 0: a body of that many bytes of fillText instead of `body`
        juce::String fillText = "x";
        int delayMs = 0;   // wait before answering
        bool hang = false; // never answer
        bool stallAfterHeaders = false;
        bool close = false; // close the connection without an answer

        Response& withHeader (const juce::String& name, const juce::String& value);

        /** A 200 whose JSON carries the text as "output_text". */
        static Response outputText (const juce::String& text);
        static Response withStatus (int code, const juce::String& body = {});
    };

    /** One request as the server received it. */
    struct Request
    {
        juce::String method, path, version;
        std::vector<std::pair<juce::String, juce::String>> headers; // in the order sent
        juce::MemoryBlock body;
        double receivedAtMs = 0;  // when its headers had arrived, milliseconds since the epoch
        bool bodyIsJson = false;  // the server's strict JSON reader read the body
        juce::String parsedInput; // the "input" text as that reader read it

        /** The value of the first header with that name, ignoring case, or empty. */
        juce::String header (const juce::String& name) const;
        int countHeaders (const juce::String& name) const;
        juce::String bodyText() const;
    };

    /** Starts the server; isRunning() tells whether it came up (only inside netns-run). */
    OpenAiMock();
    ~OpenAiMock();

    bool isRunning() const { return running; }

    /** Replaces the script and forgets the requests received so far. Requests take the responses in order; the
        last one repeats. */
    void script (const std::vector<Response>& responses);
    void script (const Response& response) { script (std::vector<Response>{response}); }

    /** Every request received since the last script() call, in order. */
    std::vector<Request> requests() const;

    /** Where the server's files are (script, record, its own output). */
    const juce::File& folder() const { return controlDir.getFile(); }

private:
    juce::TemporaryFile controlDir;
    juce::ChildProcess process;
    bool running = false;
};
} // namespace orvenTest
