#include "net/TrustStore.h"

#include "platform/BackgroundWork.h"

#include <juce_core/juce_core.h>

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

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

//==============================================================================
/** One DER element: where it starts, where its content starts, and its end. */
struct DerElement
{
    unsigned char tag = 0;
    const unsigned char* start = nullptr;
    const unsigned char* content = nullptr;
    const unsigned char* end = nullptr;
};

/** Reads the element at `at` (tag, definite length up to four bytes), moving `at` past it. */
bool readDer (const unsigned char*& at, const unsigned char* limit, DerElement& element)
{
    if (limit - at < 2)
        return false;
    element.start = at;
    element.tag = at[0];
    size_t length = at[1];
    const unsigned char* content = at + 2;
    if (length >= 0x80)
    {
        const auto count = length & 0x7f;
        if (count == 0 || count > 4 || (size_t)(limit - content) < count)
            return false;
        length = 0;
        for (size_t i = 0; i < count; ++i)
            length = (length << 8) | *content++;
    }
    if ((size_t)(limit - content) < length)
        return false;
    element.content = content;
    element.end = content + length;
    at = element.end;
    return true;
}

/** The subject of a DER certificate, read without decoding the rest of it (its public key above all, which is what
    makes reading a whole bundle slow). Null when the bytes are no certificate. */
X509_NAME* subjectOf (const std::vector<unsigned char>& der)
{
    const unsigned char* at = der.data();
    DerElement certificate, tbs, field;
    if (!readDer (at, der.data() + der.size(), certificate) || certificate.tag != 0x30)
        return nullptr;
    at = certificate.content;
    if (!readDer (at, certificate.end, tbs) || tbs.tag != 0x30)
        return nullptr;
    at = tbs.content;
    // [0] version (optional), serial number, signature algorithm, issuer, validity, subject.
    if (!readDer (at, tbs.end, field))
        return nullptr;
    const int before = field.tag == 0xa0 ? 4 : 3;
    for (int i = 0; i < before; ++i)
        if (!readDer (at, tbs.end, field))
            return nullptr;
    if (!readDer (at, tbs.end, field) || field.tag != 0x30)
        return nullptr;
    const unsigned char* subject = field.start;
    return d2i_X509_NAME (nullptr, &subject, field.end - field.start);
}

/** The bundle's certificates by subject, each decoded only when a verification first asks for its subject: reading
    and decoding every certificate of the bundle is most of a first connection's time, and a connection needs one or
    two of them. Read-only once made, so any number of verifications may use it at once. */
class BundleIndex
{
public:
    ~BundleIndex()
    {
        for (auto& entry : entries)
            X509_NAME_free (entry.subject);
    }

    /** The bundle's PEM certificates; false when the file holds anything else (the whole file is then read by
        OpenSSL itself, as before) or no certificate. */
    bool read (const juce::String& path)
    {
        juce::MemoryBlock bytes;
        if (!juce::File (path).loadFileAsData (bytes))
            return false;
        const std::string_view text (static_cast<const char*> (bytes.getData()), bytes.getSize());
        constexpr std::string_view begin ("-----BEGIN "), certificateBegin ("-----BEGIN CERTIFICATE-----"),
            certificateEnd ("-----END CERTIFICATE-----");
        for (auto from = text.find (begin); from != std::string_view::npos; from = text.find (begin, from))
        {
            if (text.compare (from, certificateBegin.size(), certificateBegin) != 0)
                return false; // trusted certificates with their own settings, revocation lists: OpenSSL's reading
            const auto bodyStart = from + certificateBegin.size();
            const auto bodyEnd = text.find (certificateEnd, bodyStart);
            if (bodyEnd == std::string_view::npos)
                return false;
            Entry entry;
            if (!decodeBase64 (text.substr (bodyStart, bodyEnd - bodyStart), entry.der) ||
                (entry.subject = subjectOf (entry.der)) == nullptr)
                return false;
            entries.push_back (std::move (entry));
            from = bodyEnd + certificateEnd.size();
        }
        return !entries.empty();
    }

    /** Adds every certificate of the bundle with this subject to the store (one already there stays as it is);
        false when the bundle holds none. */
    bool addMatching (X509_STORE* store, const X509_NAME* subject) const
    {
        bool any = false;
        for (const auto& entry : entries)
        {
            if (X509_NAME_cmp (entry.subject, subject) != 0)
                continue;
            const unsigned char* der = entry.der.data();
            auto* certificate = d2i_X509 (nullptr, &der, (long)entry.der.size());
            if (certificate == nullptr)
                continue;
            // Decoded before anyone else can see it, as the whole store was before (see decodeExtensionsNow).
            X509_get_extension_flags (certificate);
            any = X509_STORE_add_cert (store, certificate) == 1 || any;
            X509_free (certificate); // the store holds its own reference (or already held an equal certificate)
        }
        return any;
    }

private:
    struct Entry
    {
        X509_NAME* subject = nullptr;
        std::vector<unsigned char> der;
    };

    static bool decodeBase64 (std::string_view base64, std::vector<unsigned char>& out)
    {
        std::string compact;
        compact.reserve (base64.size());
        for (const auto c : base64)
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                compact.push_back (c);
        const auto length = compact.size();
        if (length == 0 || length % 4 != 0)
            return false;
        out.resize (length / 4 * 3);
        const auto decoded =
            EVP_DecodeBlock (out.data(), reinterpret_cast<const unsigned char*> (compact.data()), (int)length);
        if (decoded < 0)
            return false;
        // EVP_DecodeBlock counts the padding as bytes.
        auto size = (size_t)decoded;
        for (size_t i = length; i > length - 2 && compact[i - 1] == '='; --i)
            --size;
        out.resize (size);
        return true;
    }

    std::vector<Entry> entries;
};

/** An OpenSSL look-up that finds issuers in a BundleIndex; the look-up owns the index. */
X509_LOOKUP_METHOD* bundleLookupMethod()
{
    static X509_LOOKUP_METHOD* const method = []
    {
        auto* made = X509_LOOKUP_meth_new ("ORVEN bundle index");
        if (made == nullptr)
            return made;
        X509_LOOKUP_meth_set_free (made, [] (X509_LOOKUP* lookup)
                                   { delete static_cast<BundleIndex*> (X509_LOOKUP_get_method_data (lookup)); });
        X509_LOOKUP_meth_set_get_by_subject (
            made,
            [] (X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* result) -> int
            {
                const auto* index = static_cast<const BundleIndex*> (X509_LOOKUP_get_method_data (lookup));
                if (type != X509_LU_X509 || index == nullptr)
                    return 0;
                auto* store = X509_LOOKUP_get_store (lookup);
                if (!index->addMatching (store, name))
                    return 0;
                // The result names the store's own certificate without a reference of its own, as OpenSSL's file
                // and directory look-ups do: the caller takes its reference and never releases the result object.
                // The store keeps its certificates for its whole life, so the pointer stays good.
                if (X509_STORE_lock (store) != 1)
                    return 0;
                auto* held = X509_OBJECT_retrieve_by_subject (X509_STORE_get0_objects (store), X509_LU_X509, name);
                auto* certificate = held != nullptr ? X509_OBJECT_get0_X509 (held) : nullptr;
                int ok = 0;
                if (certificate != nullptr && X509_OBJECT_set1_X509 (result, certificate) == 1)
                {
                    X509_free (certificate); // the reference set1 took: the result borrows the store's
                    ok = 1;
                }
                X509_STORE_unlock (store);
                return ok;
            });
        return made;
    }();
    return method;
}

/** A store that finds the bundle's certificates through its index as verifications ask for them. */
X509_STORE* indexedStore (const juce::String& path)
{
    auto index = std::make_unique<BundleIndex>();
    auto* method = bundleLookupMethod();
    if (method == nullptr || !index->read (path))
        return nullptr;
    auto* store = X509_STORE_new();
    if (store == nullptr)
        return nullptr;
    auto* lookup = X509_STORE_add_lookup (store, method);
    if (lookup == nullptr || X509_LOOKUP_set_method_data (lookup, index.get()) != 1)
    {
        X509_STORE_free (store);
        return nullptr;
    }
    (void)index.release(); // the look-up's own now
    return store;
}

//==============================================================================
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
        auto* fresh = indexedStore (path);
        if (fresh == nullptr)
        {
            fresh = X509_STORE_new();
            if (fresh != nullptr && X509_STORE_load_file (fresh, path.toRawUTF8()) != 1)
            {
                X509_STORE_free (fresh);
                fresh = nullptr;
            }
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
