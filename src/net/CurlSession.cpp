/*
 * Runs one HTTPS request on libcurl and reports how it ended. run() makes an easy handle inside a
 * private multi handle, and configure() sets its protocols, redirects, TLS checks, limits, body,
 * cache, range and header lines. runToEnd() then drives the multi handle until the transfer ends
 * or the receiver's keepGoing() says no. libcurl calls the static headerCallback and bodyCallback
 * with this session as user data, and they forward to header() and body(). Those hand parsed
 * fields and body bytes to the receiver, calling takeAnswer() once before the first body bytes.
 * The fields handle, answerSeen and refusedByReceiver are shared between run() and these
 * callbacks.
 */
#include "net/CurlSession.h"

#include "net/TrustStore.h"

#include <algorithm>
#include <cstring>

namespace
{
// Lets unique_ptr free the easy handle with curl_easy_cleanup on every return path of run().
struct EasyDeleter
{
    void operator() (CURL* handle) const { curl_easy_cleanup (handle); }
};

// In run() the multi pointer is declared after the easy one, so it is destroyed first.
struct MultiDeleter
{
    void operator() (CURLM* handle) const { curl_multi_cleanup (handle); }
};

/** A failure in the words a user and the log can act on: the commonest causes named plainly, libcurl's own words
    for the rest. */
juce::String describeFailure (CURLcode code)
{
    // Read once, for the TLS branch and the fallback; the commoner causes below return their own
    // words instead.
    const juce::String curlWords (curl_easy_strerror (code));
    if (code == CURLE_COULDNT_RESOLVE_HOST)
        return "name not found";
    if (code == CURLE_COULDNT_RESOLVE_PROXY)
        return "proxy name not found";
    if (code == CURLE_COULDNT_CONNECT)
        return "connection refused";
    if (code == CURLE_OPERATION_TIMEDOUT)
        return "timed out";
    if (code == CURLE_TOO_MANY_REDIRECTS)
        return "too many redirects";
    // configure() allows only https for redirects, so a redirect to another scheme ends with this
    // code.
    if (code == CURLE_UNSUPPORTED_PROTOCOL)
        return "redirect to an address that is not https refused";

    // Certificate, handshake and pinning failures keep libcurl's words behind a "TLS: " prefix, so
    // the log shows the exact cause.
    const CURLcode tlsFailures[] = {CURLE_PEER_FAILED_VERIFICATION, CURLE_SSL_CONNECT_ERROR,
                                    CURLE_SSL_CERTPROBLEM,          CURLE_SSL_CIPHER,
                                    CURLE_SSL_CACERT_BADFILE,       CURLE_SSL_ISSUER_ERROR,
                                    CURLE_SSL_PINNEDPUBKEYNOTMATCH, CURLE_SSL_INVALIDCERTSTATUS};
    if (std::find (std::begin (tlsFailures), std::end (tlsFailures), code) != std::end (tlsFailures))
        return "TLS: " + curlWords;
    return curlWords;
}
} // namespace

// Overwrites every byte of every node's string with 'x' up to its NUL, through a volatile pointer
// so the writes are not dropped as dead stores before curl_slist_free_all frees the nodes.
void CurlSession::HeaderListDeleter::operator() (curl_slist* list) const
{
    for (auto* item = list; item != nullptr; item = item->next)
        for (auto* c = reinterpret_cast<volatile char*> (item->data); *c != 0; ++c)
            *c = 'x';
    curl_slist_free_all (list);
}

// Holds references only: the request and receiver must outlive the session, as they do inside
// perform().
CurlSession::CurlSession (const HttpsTransfer::Request& requestToRun, HttpsTransfer::Receiver& receiverToCall)
    : request (requestToRun)
    , receiver (receiverToCall)
{
}

HttpsTransfer::Result CurlSession::run()
{
    HttpsTransfer::Result result;
    const std::unique_ptr<CURL, EasyDeleter> easy (curl_easy_init());
    const std::unique_ptr<CURLM, MultiDeleter> multi (curl_multi_init());
    // A missing handle, a failed option or a failed add ends with Result's default ending, failed,
    // and this generic error; nothing is sent.
    if (easy == nullptr || multi == nullptr || !configure (easy.get()) ||
        curl_multi_add_handle (multi.get(), easy.get()) != CURLM_OK)
    {
        result.error = "the request could not be set up";
        return result;
    }
    // Set only once setup succeeded, so that statusNow() and takeAnswer() in the callbacks read a
    // live handle.
    handle = easy.get();

    const bool cancelled = !runToEnd (multi.get());

    // Stays CURLE_RECV_ERROR when no DONE message for this handle is read, as after a cancel or a
    // multi error, so such a run never counts as complete.
    CURLcode code = CURLE_RECV_ERROR;
    int left = 0;
    while (auto* message = curl_multi_info_read (multi.get(), &left))
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle)
            code = message->data.result;

    // An answer without a body never reached the body callback.
    if (!cancelled && code == CURLE_OK && !answerSeen)
        takeAnswer();

    // Read before the handle leaves the multi handle; 0 when no answer arrived.
    result.status = (int)statusNow();
    long opened = 0;
    if (curl_easy_getinfo (handle, CURLINFO_NUM_CONNECTS, &opened) == CURLE_OK)
        result.connectionsOpened = (int)opened;
    // handle is cleared so nothing reads it once the unique_ptrs free both handles.
    curl_multi_remove_handle (multi.get(), handle);
    handle = nullptr;

    // The order matters: a body callback returning 0 makes libcurl fail with a write error, and
    // testing refusedByReceiver before the code turns that into stoppedByReceiver rather than
    // failed.
    if (cancelled)
        result.ending = HttpsTransfer::Ending::cancelled;
    else if (refusedByReceiver)
        result.ending = HttpsTransfer::Ending::stoppedByReceiver;
    else if (code == CURLE_OK)
        result.ending = HttpsTransfer::Ending::complete;
    else
        result.ending = HttpsTransfer::Ending::failed;

    // Set for every non-OK code, so error can be non-empty even when ending is cancelled or
    // stoppedByReceiver.
    if (code != CURLE_OK)
        result.error = describeFailure (code);
    result.timedOut = code == CURLE_OPERATION_TIMEDOUT;
    return result;
}

bool CurlSession::configure (CURL* e)
{
    const auto& limits = request.limits;
    // A plain-http mirror's answer is checked like any other, but its redirects could lead anywhere unencrypted.
    const bool plain = request.plainHttpMirror;
    // A plain mirror follows no redirect; with maxRedirects 0, FOLLOWLOCATION is off and a 3xx
    // comes back as the answer.
    const long maxRedirects = plain ? 0L : limits.maxRedirects;
    // Options are chained with &&, so the first that fails stops the rest. Newer libcurl takes the
    // protocol lists as strings, older as bit masks; both allow http only for a plain mirror and
    // only https for redirects. The defaults in Limits fail a transfer that moves under 1024 bytes
    // a second for 60 seconds.
    bool ok = curl_easy_setopt (e, CURLOPT_URL, request.url.toRawUTF8()) == CURLE_OK &&
              curl_easy_setopt (e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
#if LIBCURL_VERSION_NUM >= 0x075500
              && curl_easy_setopt (e, CURLOPT_PROTOCOLS_STR, plain ? "http,https" : "https") == CURLE_OK &&
              curl_easy_setopt (e, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK
#else
              &&
              curl_easy_setopt (e, CURLOPT_PROTOCOLS,
                                plain ? (long)(CURLPROTO_HTTP | CURLPROTO_HTTPS) : (long)CURLPROTO_HTTPS) == CURLE_OK &&
              curl_easy_setopt (e, CURLOPT_REDIR_PROTOCOLS, (long)CURLPROTO_HTTPS) == CURLE_OK
#endif
              && curl_easy_setopt (e, CURLOPT_FOLLOWLOCATION, maxRedirects > 0 ? 1L : 0L) == CURLE_OK &&
              curl_easy_setopt (e, CURLOPT_MAXREDIRS, maxRedirects) == CURLE_OK &&
              curl_easy_setopt (e, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
              curl_easy_setopt (e, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
              curl_easy_setopt (e, CURLOPT_CONNECTTIMEOUT, (long)limits.connectSeconds) == CURLE_OK &&
              curl_easy_setopt (e, CURLOPT_LOW_SPEED_LIMIT, limits.minimumBytesPerSecond) == CURLE_OK &&
              curl_easy_setopt (e, CURLOPT_LOW_SPEED_TIME, (long)limits.slowSeconds) == CURLE_OK &&
              curl_easy_setopt (e, CURLOPT_USERAGENT, "ORVEN Hub") == CURLE_OK &&
              curl_easy_setopt (e, CURLOPT_BUFFERSIZE, 512L * 1024L) == CURLE_OK &&
              curl_easy_setopt (e, CURLOPT_HEADERFUNCTION, &CurlSession::headerCallback) == CURLE_OK &&
              curl_easy_setopt (e, CURLOPT_HEADERDATA, this) == CURLE_OK &&
              curl_easy_setopt (e, CURLOPT_WRITEFUNCTION, &CurlSession::bodyCallback) == CURLE_OK &&
              curl_easy_setopt (e, CURLOPT_WRITEDATA, this) == CURLE_OK;

    // The size is passed, so the bytes need not end in NUL. libcurl reads POSTFIELDS in place, so
    // the block must live until run() returns.
    if (ok && request.postBody != nullptr)
        ok = curl_easy_setopt (e, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t)request.postBody->getSize()) == CURLE_OK &&
             curl_easy_setopt (e, CURLOPT_POSTFIELDS, request.postBody->getData()) == CURLE_OK;

    // A cache whose share handle could not be made leaves the request to open its own connection.
    if (ok && request.connections != nullptr && request.connections->handle() != nullptr)
        ok = curl_easy_setopt (e, CURLOPT_SHARE, static_cast<CURLSH*> (request.connections->handle())) == CURLE_OK;

    // rangeFrom 1000 asks for "1000-", every byte from offset 1000 on; libcurl copies string
    // options, so the temporary may go.
    if (ok && request.rangeFrom > 0)
        ok = curl_easy_setopt (e, CURLOPT_RANGE, (juce::String (request.rangeFrom) + "-").toRawUTF8()) == CURLE_OK;

    // The trust store is set before the header lines, and a failure in either fails setup.
    return ok && trustStore::useFor (e) && setHeaderLines (e);
}

bool CurlSession::setHeaderLines (CURL* e)
{
    for (const auto& line : request.headerLines)
        if (!appendHeaderLine (line.c_str()))
            return false;

    // A POST body goes out at once: no "Expect: 100-continue" round trip.
    if (request.postBody != nullptr && !appendHeaderLine ("Expect:"))
        return false;

    // With no lines at all, no header option is set.
    return headerList == nullptr || curl_easy_setopt (e, CURLOPT_HTTPHEADER, headerList.get()) == CURLE_OK;
}

bool CurlSession::appendHeaderLine (const char* line)
{
    // A CR or LF inside a line would let it start a header of its own, so the whole request is
    // refused.
    if (std::strpbrk (line, "\r\n") != nullptr)
        return false;
    // On failure, the old list is left untouched and still owned by headerList.
    auto* appended = curl_slist_append (headerList.get(), line);
    if (appended == nullptr)
        return false;
    (void)headerList.release();
    headerList.reset (appended);
    return true;
}

// keepGoing() is asked before each perform. A multi error returns true (not cancelled), and run()
// then sees no DONE message and reports a failure.
bool CurlSession::runToEnd (CURLM* multi)
{
    for (int running = 1; running != 0;)
    {
        if (!receiver.keepGoing())
            return false;
        if (curl_multi_perform (multi, &running) != CURLM_OK)
            return true;
        // Waits at most pollMs (100 ms), or less when a socket becomes ready.
        if (running != 0)
            curl_multi_poll (multi, nullptr, 0, pollMs, nullptr);
    }
    return true;
}

long CurlSession::statusNow() const
{
    long code = 0;
    // Leaves code at 0 when no response has been received.
    curl_easy_getinfo (handle, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

bool CurlSession::takeAnswer()
{
    // Marked before the receiver is asked, so the receiver is called at most once even if it
    // refuses.
    answerSeen = true;
    curl_off_t length = -1;
    // libcurl reports -1 when the length is unknown, which is passed on as-is.
    curl_easy_getinfo (handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (receiver.answerReceived ((int)statusNow(), (juce::int64)length))
        return true;
    refusedByReceiver = true;
    return false;
}

size_t CurlSession::body (const char* data, size_t size)
{
    // Returning 0 instead of size makes libcurl abort the transfer.
    if ((!answerSeen && !takeAnswer()) || !receiver.bodyReceived (data, size))
    {
        refusedByReceiver = true;
        return 0;
    }
    return size;
}

void CurlSession::header (const char* data, size_t size)
{
    // A status line resets the receiver's view, so headers of a redirect or interim answer are
    // dropped; lines that do not parse are ignored.
    if (httpHeader::isStatusLine (data, size))
        receiver.answerStarted();
    else if (const auto field = httpHeader::parseLine (data, size))
        receiver.headerReceived (*field);
}

size_t CurlSession::bodyCallback (char* data, size_t size, size_t count, void* user)
{
    // Static trampoline: libcurl passes the session as user, and size*count is the piece's byte
    // count.
    return static_cast<CurlSession*> (user)->body (data, size * count);
}

size_t CurlSession::headerCallback (char* data, size_t size, size_t count, void* user)
{
    static_cast<CurlSession*> (user)->header (data, size * count);
    // Always claims the whole line, so header lines never abort a transfer.
    return size * count;
}
