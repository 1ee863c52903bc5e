#include "net/TrustStore.h"

#include "platform/BackgroundWork.h"

#include <juce_core/juce_core.h>

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <mutex>
#include <sys/stat.h>

namespace
{
/** Where libcurl itself would read the bundle from. */
juce::String bundlePath()
{
    static const juce::String path = []
    {
        const char* builtIn = nullptr;
        if (auto* probe = curl_easy_init())
        {
            juce::String found;
            if (curl_easy_getinfo (probe, CURLINFO_CAINFO, &builtIn) == CURLE_OK && builtIn != nullptr)
                found = builtIn;
            curl_easy_cleanup (probe);
            if (found.isNotEmpty())
                return found;
        }
        return juce::String ("/etc/ssl/certs/ca-certificates.crt");
    }();
    return path;
}

struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    struct timespec modified = {};

    bool operator== (const FileIdentity& other) const
    {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
};

bool identify (const juce::String& path, FileIdentity& identity)
{
    struct stat info = {};
    if (::stat (path.toRawUTF8(), &info) != 0)
        return false;
    identity = {info.st_dev, info.st_ino, info.st_size, info.st_mtim};
    return true;
}

/** The parsed bundle, kept while its file stays the same. */
class SharedStore
{
public:
    ~SharedStore()
    {
        if (store != nullptr)
            X509_STORE_free (store);
    }

    /** The store with one more reference for the caller, or null when the bundle cannot be read. */
    X509_STORE* acquire()
    {
        const auto path = bundlePath();
        FileIdentity now;
        const bool present = identify (path, now);

        const std::lock_guard<std::mutex> guard (lock);
        if (store == nullptr || !present || !(now == loadedFrom))
            reload (path, present ? now : FileIdentity());

        if (store != nullptr)
            X509_STORE_up_ref (store);
        return store;
    }

private:
    /** OpenSSL decodes a certificate's extensions (key identifiers, constraints) the first time a verification
        needs them, writing them into the shared certificate while other threads' verifications may already be
        reading it. Decoding them all here, before the store is handed out, leaves nothing to write later. */
    static void decodeExtensionsNow (X509_STORE* fresh)
    {
        auto* objects = X509_STORE_get0_objects (fresh);
        for (int i = 0; i < sk_X509_OBJECT_num (objects); ++i)
            if (auto* certificate = X509_OBJECT_get0_X509 (sk_X509_OBJECT_value (objects, i)))
                X509_get_extension_flags (certificate);
    }

    void reload (const juce::String& path, const FileIdentity& identity)
    {
        auto* fresh = X509_STORE_new();
        if (fresh != nullptr && X509_STORE_load_file (fresh, path.toRawUTF8()) != 1)
        {
            X509_STORE_free (fresh);
            fresh = nullptr;
        }
        // The checks libcurl sets on a store it fills itself.
        if (fresh != nullptr)
        {
            X509_STORE_set_flags (fresh, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
            decodeExtensionsNow (fresh);
        }
        // A bundle that cannot be read now leaves no store: the request fails its TLS check, as libcurl's would.
        if (store != nullptr)
            X509_STORE_free (store);
        store = fresh;
        loadedFrom = identity;
    }

    std::mutex lock;
    X509_STORE* store = nullptr;
    FileIdentity loadedFrom;
};

SharedStore& sharedStore()
{
    static SharedStore instance; // one per process, by design: the point is that transfers share it
    return instance;
}

CURLcode attachStore (CURL*, void* sslContext, void*)
{
    auto* store = sharedStore().acquire();
    if (store == nullptr)
        return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set_cert_store (static_cast<SSL_CTX*> (sslContext), store); // takes the reference acquired above
    return CURLE_OK;
}
} // namespace

bool trustStore::useFor (CURL* handle)
{
    // libcurl then reads no bundle and no folder of its own; the callback hands every new TLS context the store.
    return curl_easy_setopt (handle, CURLOPT_CAINFO, nullptr) == CURLE_OK &&
           curl_easy_setopt (handle, CURLOPT_CAPATH, nullptr) == CURLE_OK &&
           curl_easy_setopt (handle, CURLOPT_SSL_CTX_FUNCTION, &attachStore) == CURLE_OK &&
           curl_easy_setopt (handle, CURLOPT_SSL_CTX_DATA, nullptr) == CURLE_OK;
}

void trustStore::preload()
{
    backgroundWork::launch ("ORVEN trust",
                            []
                            {
                                // OpenSSL's first TLS context looks up its algorithms (milliseconds); later ones find
                                // them cached.
                                if (auto* context = SSL_CTX_new (TLS_client_method()))
                                    SSL_CTX_free (context);
                                if (auto* store = sharedStore().acquire())
                                    X509_STORE_free (store); // the reference acquire() took for us
                            });
}
