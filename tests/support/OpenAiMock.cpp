/*
 * Runs a Python mock server as a child process and talks to it only through files in a hidden
 * temporary folder. The constructor starts the script with the test world's certificate and key
 * and waits for it to create a ready file. script() writes the responses to give as script.json
 * and clears requests.jsonl. requests() reads that record back, one JSON line per request. The
 * destructor kills the server and deletes the folder.
 */
#include "support/OpenAiMock.h"

#include "support/TestWorld.h"

namespace orvenTest
{
namespace
{
juce::File supportDirectory()
{
    // ORVEN_SOURCE_DIR, when set, overrides the folder compiled in as ORVEN_TEST_SUPPORT_DIR.
    const auto source = juce::SystemStats::getEnvironmentVariable ("ORVEN_SOURCE_DIR", {});
    if (source.isNotEmpty())
        return juce::File (source).getChildFile ("tests/support");
    return juce::File (ORVEN_TEST_SUPPORT_DIR);
}

juce::String python()
{
    // The first of two fixed paths that exists is used; otherwise plain python3 is left to the
    // shell's PATH lookup.
    for (auto* candidate : {"/usr/bin/python3", "/usr/local/bin/python3"})
        if (juce::File (candidate).existsAsFile())
            return candidate;
    return "python3";
}

// Each header becomes a two-element array, which keeps the order and allows repeated names that a
// JSON object could not hold.
juce::var headerList (const std::vector<std::pair<juce::String, juce::String>>& headers)
{
    juce::Array<juce::var> list;
    for (const auto& [name, value] : headers)
        list.add (juce::Array<juce::var>{name, value});
    return list;
}
} // namespace

OpenAiMock::Response& OpenAiMock::Response::withHeader (const juce::String& name, const juce::String& value)
{
    headers.emplace_back (name, value);
    return *this;
}

OpenAiMock::Response OpenAiMock::Response::outputText (const juce::String& text)
{
    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    object->setProperty ("id", "resp_mock");
    object->setProperty ("object", "response");
    object->setProperty ("output_text", text);

    Response response;
    // Written on one line, with a JSON content type added.
    response.body = juce::JSON::toString (juce::var (object.get()), true);
    response.headers.emplace_back ("Content-Type", "application/json");
    return response;
}

OpenAiMock::Response OpenAiMock::Response::withStatus (int code, const juce::String& body)
{
    // Unlike outputText, no headers are added.
    Response response;
    response.status = code;
    response.body = body;
    return response;
}

juce::String OpenAiMock::Request::header (const juce::String& name) const
{
    for (const auto& [key, value] : headers)
        if (key.equalsIgnoreCase (name))
            return value;
    return {};
}

int OpenAiMock::Request::countHeaders (const juce::String& name) const
{
    int n = 0;
    for (const auto& entry : headers)
        if (entry.first.equalsIgnoreCase (name))
            ++n;
    return n;
}

juce::String OpenAiMock::Request::bodyText() const
{
    // The body bytes are decoded as UTF-8.
    return juce::String::fromUTF8 (static_cast<const char*> (body.getData()), (int)body.getSize());
}

OpenAiMock::OpenAiMock()
    : controlDir (juce::String(), juce::TemporaryFile::useHiddenFile)
{
    // If the test world is inactive, the folder cannot be made or the script is missing, the
    // constructor returns early and running stays false.
    if (!testWorld::isActive() || !folder().createDirectory())
        return;

    const auto scriptFile = supportDirectory().getChildFile ("openai-mock.py");
    if (!scriptFile.existsAsFile())
        return;

    // The server's own output goes to a file, so that nothing it prints can block it on a full pipe.
    const auto log = folder().getChildFile ("server.log").getFullPathName();
    // The shell redirects output and then execs the interpreter, with python() as $0 and the rest
    // as its arguments. The child process is therefore the server itself, which kill() can reach.
    // Flags of 0 leave output uncaptured.
    running = process.start (juce::StringArray{"/bin/sh", "-c", "exec \"$0\" \"$@\" >\"" + log + "\" 2>&1", python(),
                                               scriptFile.getFullPathName(), "--dir", folder().getFullPathName(),
                                               "--cert", testWorld::serverCertificate().getFullPathName(), "--key",
                                               testWorld::serverKey().getFullPathName()},
                             0);

    const auto ready = folder().getChildFile ("ready");
    // Polls every 25 ms, up to 400 times (about 10 s), and stops early if the server exits;
    // running ends true only when ready exists.
    for (int i = 0; running && i < 400 && !ready.exists(); ++i)
    {
        if (!process.isRunning())
            running = false;
        juce::Thread::sleep (25);
    }
    running = running && ready.exists();
}

OpenAiMock::~OpenAiMock()
{
    if (process.isRunning())
        process.kill();
    // The wait of up to 5 s keeps the folder from being deleted while the server could still write
    // into it.
    process.waitForProcessToFinish (5000);
    folder().deleteRecursively();
}

void OpenAiMock::script (const std::vector<Response>& responses)
{
    juce::Array<juce::var> list;
    for (const auto& r : responses)
    {
        juce::DynamicObject::Ptr object (new juce::DynamicObject());
        object->setProperty ("status", r.status);
        object->setProperty ("headers", headerList (r.headers));
        object->setProperty ("body", r.body);
        // fillBytes and fillText are written only when fillBytes is 0 or more.
        if (r.fillBytes >= 0)
        {
            object->setProperty ("fillBytes", r.fillBytes);
            object->setProperty ("fillText", r.fillText);
        }
        object->setProperty ("delayMs", r.delayMs);
        object->setProperty ("hang", r.hang);
        object->setProperty ("stallAfterHeaders", r.stallAfterHeaders);
        object->setProperty ("close", r.close);
        list.add (juce::var (object.get()));
    }

    juce::DynamicObject::Ptr script (new juce::DynamicObject());
    // A fresh UUID gives each script its own generation, even when two scripts hold the same
    // responses.
    script->setProperty ("generation", juce::Uuid().toDashedString());
    script->setProperty ("responses", list);

    // Deleting the record here is what makes requests() start empty after script().
    folder().getChildFile ("requests.jsonl").deleteFile();

    // Written beside and moved over, so the server never reads half a script.
    const auto target = folder().getChildFile ("script.json");
    const auto temporary = folder().getChildFile ("script.json.new");
    temporary.replaceWithText (juce::JSON::toString (juce::var (script.get()), true));
    temporary.moveFileTo (target);
}

std::vector<OpenAiMock::Request> OpenAiMock::requests() const
{
    std::vector<Request> result;
    juce::StringArray lines;
    folder().getChildFile ("requests.jsonl").readLines (lines);

    for (const auto& line : lines)
    {
        const auto entry = juce::JSON::parse (line);
        // Lines that do not parse to an object, such as a partly written last line, are skipped.
        if (!entry.isObject())
            continue;

        Request request;
        request.method = entry["method"].toString();
        request.path = entry["path"].toString();
        request.version = entry["version"].toString();
        // receivedAt is in seconds; for example, 1.5 becomes 1500 ms.
        request.receivedAtMs = (double)entry["receivedAt"] * 1000.0;
        if (const auto* headers = entry["headers"].getArray())
            for (const auto& pair : *headers)
                request.headers.emplace_back (pair[0].toString(), pair[1].toString());

        request.bodyIsJson = static_cast<bool> (entry["bodyIsJson"]);
        // parsedInput is rebuilt from the code points the server reported, one character each.
        if (const auto* codePoints = entry["inputCodePoints"].getArray())
            for (const auto& codePoint : *codePoints)
                request.parsedInput += juce::String::charToString (static_cast<juce::juce_wchar> ((int)codePoint));

        // false makes the stream overwrite the body block instead of appending to it.
        juce::MemoryOutputStream decoded (request.body, false);
        juce::Base64::convertFromBase64 (decoded, entry["bodyBase64"].toString());
        decoded.flush();
        result.push_back (std::move (request));
    }
    return result;
}
} // namespace orvenTest
