/*
 * Fetches one answer into memory. fetch() refuses any URL that is not https (or a plain-http
 * mirror's), then runs HttpsTransfer::perform with a MemoryReceiver that keeps the final answer's
 * headers and its body up to maxBodyBytes. It then copies these into the Response and maps the
 * transfer's ending to an Outcome.
 */
#include "net/HttpsClient.h"

namespace
{
/** Gathers one answer in memory, up to the cap. */
class MemoryReceiver final : public HttpsTransfer::Receiver
{
public:
    MemoryReceiver (const HttpsClient::Request& requestToServe, HttpsClient::Response& responseToFill)
        : request (requestToServe)
        , response (responseToFill)
    {
    }

    bool tooLarge = false;
    juce::MemoryOutputStream received;

private:
    // A status line clears the headers, so after a 302 then a 200 only the 200's remain.
    void answerStarted() override { response.headers.clear(); }

    void headerReceived (const httpHeader::Field& field) override { response.headers.push_back (field); }

    bool answerReceived (int, juce::int64 contentLength) override
    {
        // With maxBodyBytes 1000 and Content-Length 5000, this refuses before any body byte
        // arrives; -1 (unknown) never trips it.
        tooLarge = contentLength > request.maxBodyBytes;
        // Room for the announced body at once, so that a large one is not copied again at every piece.
        if (!tooLarge && contentLength > 0)
            received.preallocate ((size_t)contentLength);
        return !tooLarge;
    }

    bool bodyReceived (const char* data, size_t size) override
    {
        // The running total is checked: 900 bytes held plus a 200-byte piece exceeds 1000, so the
        // piece is not written and the transfer stops.
        if ((juce::int64) (received.getDataSize() + size) > request.maxBodyBytes)
        {
            tooLarge = true;
            return false;
        }
        return received.write (data, size);
    }

    // With no stop test set, the request always goes on.
    bool keepGoing() override { return request.shouldStop == nullptr || !request.shouldStop(); }

    const HttpsClient::Request& request;
    HttpsClient::Response& response;
};
} // namespace

juce::String HttpsClient::Response::header (const juce::String& name) const
{
    for (const auto& field : headers)
        if (field.name.equalsIgnoreCase (name))
            return field.value;
    return {};
}

HttpsClient::Response HttpsClient::fetch (const Request& request)
{
    Response response;
    const bool plainMirror = request.transfer.plainHttpMirror && request.transfer.url.startsWithIgnoreCase ("http://");
    if (!request.transfer.url.startsWithIgnoreCase ("https://") && !plainMirror)
    {
        response.outcome = Outcome::refused;
        return response;
    }

    MemoryReceiver receiver (request, response);
    const auto result = HttpsTransfer::perform (request.transfer, receiver);
    // Copied whatever the ending, so a failed or capped request keeps the bytes that arrived.
    response.body.replaceAll (receiver.received.getData(), receiver.received.getDataSize());
    response.status = result.status;
    response.error = result.error;
    response.connectionsOpened = result.connectionsOpened;

    switch (result.ending)
    {
        case HttpsTransfer::Ending::complete:
            response.outcome = Outcome::complete;
            break;
        case HttpsTransfer::Ending::stoppedByReceiver:
            // A stop that was not about size, such as a failed write, counts as failed.
            response.outcome = receiver.tooLarge ? Outcome::tooLarge : Outcome::failed;
            break;
        case HttpsTransfer::Ending::cancelled:
            response.outcome = Outcome::cancelled;
            break;
        case HttpsTransfer::Ending::failed:
            response.outcome = Outcome::failed;
            break;
    }
    return response;
}
