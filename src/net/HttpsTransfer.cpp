/*
 * Provides HttpsTransfer's entry points. perform() runs libcurl's global set-up once and hands the
 * request to a CurlSession, and ConnectionCache lazily makes a share handle that successive
 * requests use for connections, TLS sessions and DNS results.
 */
#include "net/HttpsTransfer.h"

#include "net/CurlSession.h"

#include <curl/curl.h>

void* HttpsTransfer::ConnectionCache::handle()
{
    if (made)
        return share;
    // Marked before trying, so a failed attempt is not retried and handle() keeps returning null.
    made = true;
    if (!initialiseLibrary())
        return nullptr;

    auto* fresh = curl_share_init();
    // If any sharing option fails, the handle is discarded and requests go without a cache.
    if (fresh != nullptr && (curl_share_setopt (fresh, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK ||
                             curl_share_setopt (fresh, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK ||
                             curl_share_setopt (fresh, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK))
    {
        curl_share_cleanup (fresh);
        fresh = nullptr;
    }
    share = fresh;
    return share;
}

HttpsTransfer::ConnectionCache::~ConnectionCache()
{
    if (share != nullptr)
        curl_share_cleanup (static_cast<CURLSH*> (share));
}

bool HttpsTransfer::initialiseLibrary()
{
    // A function-local static, initialised once even with several threads calling.
    static const bool ok = curl_global_init (CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ok;
}

HttpsTransfer::Result HttpsTransfer::perform (const Request& request, Receiver& receiver)
{
    // The default Result: failed, status 0, empty error.
    if (!initialiseLibrary())
        return {};

    CurlSession session (request, receiver);
    return session.run();
}
