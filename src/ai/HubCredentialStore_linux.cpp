/*
 * Keeps the OpenAI key in the Secret Service through libsecret and GIO. Each public operation
 * first probes the session bus on a private connection, then opens the service, searches for items
 * matching the service and account attributes, and acts on the first match, or on every match when
 * deleting. unique_ptr wrappers release each GLib object, error and secret value on every return
 * path. Every proxy gets the 5 s call timeout before use, and locked items or collections are
 * reported as errors instead of being unlocked.
 */
#include "ai/HubCredentialStore_linux.h"

#include <libsecret/secret.h>

namespace
{
// The well-known name probed on the bus and passed to secret_service_open_sync.
constexpr const char* serviceBusName = "org.freedesktop.secrets";
// These two attribute values identify the item; changing either leaves keys stored under the old
// values unfound by every operation.
constexpr const char* serviceAttribute = "com.orvendaw.hub.openai";
constexpr const char* accountAttribute = "default";
constexpr const char* itemLabel = "ORVEN Hub OpenAI API Key";

// Short enough that a missing or hung Secret Service cannot freeze the window for long (D-Bus's default is 25 s).
constexpr int busQueryTimeoutMs = 2000;
// Used for StartServiceByName and as the default timeout of every service, collection and item
// proxy.
constexpr int serviceCallTimeoutMs = 5000;

const char* const invalidKeyMessage = "The API key contains an unsupported character or size.";
const char* const noKeyMessage = "No OpenAI API key is stored in ORVEN Hub.";
const char* const invalidSizeMessage = "The stored API key has an invalid size.";
const char* const unavailableMessage =
    "No Secret Service is running. A keyring (GNOME Keyring, KWallet or KeePassXC) must be running and unlocked "
    "for ORVEN Hub to keep the OpenAI API key.";
const char* const lockedMessage = "The keyring holding the OpenAI API key is locked. Unlock it in GNOME Keyring, "
                                  "KWallet or KeePassXC and try again.";
const char* const noDefaultKeyringMessage = "The Secret Service has no default keyring. Create and unlock one in "
                                            "GNOME Keyring, KWallet or KeePassXC and try again.";

// With SECRET_SCHEMA_DONT_MATCH_NAME the schema name is not part of the search, so any item
// carrying these two attributes matches; the nullptr entry ends the attribute list.
const SecretSchema& keySchema()
{
    // Matched on service and account only, like the Keychain item on macOS.
    static const SecretSchema schema = {"com.orvendaw.hub.openai",
                                        SECRET_SCHEMA_DONT_MATCH_NAME,
                                        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return schema;
}

// Deleters for unique_ptr; unique_ptr never calls them on null, so none has to test its argument.
struct GObjectUnref
{
    void operator() (gpointer object) const { g_object_unref (object); }
};
struct GErrorFree
{
    void operator() (GError* error) const { g_error_free (error); }
};
struct GVariantUnref
{
    void operator() (GVariant* variant) const { g_variant_unref (variant); }
};
struct GHashTableUnref
{
    void operator() (GHashTable* table) const { g_hash_table_unref (table); }
};
struct GCharFree
{
    void operator() (gchar* text) const { g_free (text); }
};
struct SecretValueUnref
{
    // libsecret keeps secrets in non-pageable memory and clears it when the last reference goes.
    void operator() (SecretValue* value) const { secret_value_unref (value); }
};

template <typename T>
using ObjectPtr = std::unique_ptr<T, GObjectUnref>;
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using VariantPtr = std::unique_ptr<GVariant, GVariantUnref>;
using AttributesPtr = std::unique_ptr<GHashTable, GHashTableUnref>;
using CharPtr = std::unique_ptr<gchar, GCharFree>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

/** A list of items returned by a search, released with the list. */
struct ItemList
{
    // Owns the list and one reference per item; g_list_free_full drops both, and an empty result
    // is a null list.
    GList* list = nullptr;

    ItemList() = default;
    ItemList (const ItemList&) = delete;
    ItemList& operator= (const ItemList&) = delete;
    ~ItemList() { g_list_free_full (list, g_object_unref); }

    // Store, load and hasOpenAiKey act only on this first item; delete walks the whole list.
    SecretItem* first() const { return list != nullptr ? SECRET_ITEM (list->data) : nullptr; }
};

// Always yields a full sentence, with "unknown error" when there is no GError or its message is
// empty.
juce::String failureMessage (GError* error)
{
    juce::String detail = "unknown error";
    if (error != nullptr)
    {
        // Remote errors carry a "GDBus.Error:<name>: " prefix that means nothing to a user.
        g_dbus_error_strip_remote_error (error);
        if (error->message != nullptr && error->message[0] != 0)
            detail = juce::String::fromUTF8 (error->message);
    }
    return "Secret Service operation failed (" + detail + ").";
}

// Built fresh for each call and released by AttributesPtr; the varargs list must end with nullptr.
AttributesPtr keyAttributes()
{
    return AttributesPtr (
        secret_attributes_build (&keySchema(), "service", serviceAttribute, "account", accountAttribute, nullptr));
}

// Calls the bus daemon itself, not the Secret Service, and with NO_AUTO_START nothing is activated
// by the query. Any error or timeout returns null, which callers read as failure; a floating
// parameters variant is consumed by the call.
VariantPtr callBus (GDBusConnection* connection, const char* method, GVariant* parameters, const char* replyType,
                    int timeoutMs)
{
    return VariantPtr (g_dbus_connection_call_sync (
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, parameters,
        G_VARIANT_TYPE (replyType), G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr, nullptr));
}

/** Asks the session bus, over a private connection and with short timeouts, whether a Secret Service is running,
    and starts it when the bus knows how. libsecret would otherwise wait up to D-Bus's default 25 s for a service
    that does not exist. A private connection keeps a session without a bus from touching GLib's shared one. */
bool secretServiceIsReachable()
{
    CharPtr address (g_dbus_address_get_for_bus_sync (G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (address == nullptr)
        return false;

    // MESSAGE_BUS_CONNECTION makes the new connection register with the bus, which is needed
    // before calling the daemon's methods.
    const auto flags = static_cast<GDBusConnectionFlags> (G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    ObjectPtr<GDBusConnection> connection (
        g_dbus_connection_new_for_address_sync (address.get(), flags, nullptr, nullptr, nullptr));
    if (connection == nullptr)
        return false;

    bool reachable = false;

    // First case: some process already owns the service name.
    if (auto owned =
            callBus (connection.get(), "NameHasOwner", g_variant_new ("(s)", serviceBusName), "(b)", busQueryTimeoutMs))
    {
        gboolean hasOwner = FALSE;
        g_variant_get (owned.get(), "(b)", &hasOwner);
        reachable = hasOwner != FALSE;
    }

    if (!reachable)
    {
        // Second case: the bus knows how to start the service on demand.
        if (auto names = callBus (connection.get(), "ListActivatableNames", nullptr, "(as)", busQueryTimeoutMs))
        {
            GVariantIter* iterator = nullptr;
            const gchar* name = nullptr;
            bool activatable = false;
            g_variant_get (names.get(), "(as)", &iterator);
            // Scans to the end so g_variant_iter_loop does not need the cleanup it requires when
            // left early.
            while (g_variant_iter_loop (iterator, "&s", &name))
                activatable = activatable || g_strcmp0 (name, serviceBusName) == 0;
            g_variant_iter_free (iterator);

            if (activatable)
                reachable = callBus (connection.get(), "StartServiceByName", g_variant_new ("(su)", serviceBusName, 0u),
                                     "(u)", serviceCallTimeoutMs) != nullptr;
        }
    }

    g_dbus_connection_close_sync (connection.get(), nullptr, nullptr);
    return reachable;
}

// Returns null with the error set when the probe fails or libsecret cannot open the service;
// OPEN_SESSION sets up the encrypted session the secret travels over.
ObjectPtr<SecretService> openService (juce::String& error)
{
    if (!secretServiceIsReachable())
    {
        error = unavailableMessage;
        return {};
    }

    GError* rawError = nullptr;
    ObjectPtr<SecretService> service (secret_service_open_sync (SECRET_TYPE_SERVICE, serviceBusName,
                                                                SECRET_SERVICE_OPEN_SESSION, nullptr, &rawError));
    ErrorPtr failure (rawError);

    if (service == nullptr)
    {
        error = failureMessage (failure.get());
        return {};
    }

    // From here each call on this proxy gives up after 5 s instead of the longer default.
    g_dbus_proxy_set_default_timeout (G_DBUS_PROXY (service.get()), serviceCallTimeoutMs);
    return service;
}

// A search that finds nothing succeeds with a null list; each found item's proxy gets the 5 s
// timeout before it is used.
bool searchItems (SecretService* service, SecretSearchFlags flags, ItemList& items, juce::String& error)
{
    auto attributes = keyAttributes();
    GError* rawError = nullptr;
    items.list = secret_service_search_sync (service, &keySchema(), attributes.get(), flags, nullptr, &rawError);
    ErrorPtr failure (rawError);

    // Tests the GError rather than the list, because an empty result is also a null list.
    if (failure != nullptr)
    {
        error = failureMessage (failure.get());
        return false;
    }

    for (auto* node = items.list; node != nullptr; node = node->next)
        g_dbus_proxy_set_default_timeout (G_DBUS_PROXY (node->data), serviceCallTimeoutMs);

    return true;
}

/** The hub's key items, with the service they came from kept open beside them. */
struct KeyItems
{
    // Declared before items, so the items are released first and the service last.
    ObjectPtr<SecretService> service;
    ItemList items;
};

/** Opens the service and searches it for the hub's key; false with the error when either fails. */
bool findKeyItems (SecretSearchFlags flags, KeyItems& found, juce::String& error)
{
    // found.service is assigned even when null; the error text comes from whichever step failed.
    found.service = openService (error);
    return found.service != nullptr && searchItems (found.service.get(), flags, found.items, error);
}

// Reached only when no item exists yet; the item goes into the collection behind the default
// alias.
bool createItem (SecretService* service, SecretValue* value, juce::String& error)
{
    GError* rawError = nullptr;
    ObjectPtr<SecretCollection> collection (secret_collection_for_alias_sync (
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &rawError));
    ErrorPtr failure (rawError);

    if (failure != nullptr)
    {
        error = failureMessage (failure.get());
        return false;
    }
    // A null collection without an error means the default alias points nowhere, that is, there is
    // no default keyring.
    if (collection == nullptr)
    {
        error = noDefaultKeyringMessage;
        return false;
    }

    g_dbus_proxy_set_default_timeout (G_DBUS_PROXY (collection.get()), serviceCallTimeoutMs);

    // Creating an item in a locked collection would ask the service to prompt; the user unlocks it instead.
    if (secret_collection_get_locked (collection.get()))
    {
        error = lockedMessage;
        return false;
    }

    auto attributes = keyAttributes();
    // rawError is reused; it is still null here because the earlier failure returned.
    ObjectPtr<SecretItem> item (secret_item_create_sync (collection.get(), &keySchema(), attributes.get(), itemLabel,
                                                         value, SECRET_ITEM_CREATE_NONE, nullptr, &rawError));
    failure.reset (rawError);

    if (item == nullptr)
    {
        error = failureMessage (failure.get());
        return false;
    }
    return true;
}
} // namespace

// Validation runs before any bus traffic, so a refused key leaves the service and any stored key
// untouched.
bool LinuxHubCredentialStore::storeOpenAiKey (const juce::String& key, juce::String& error)
{
    if (!isValidOpenAiKey (key))
    {
        error = invalidKeyMessage;
        return false;
    }

    // Copied straight from the text's own UTF-8 into libsecret's protected memory.
    ValuePtr value (secret_value_new (key.toRawUTF8(), (gssize)key.getNumBytesAsUTF8(), "text/plain"));

    KeyItems found;
    // SECRET_SEARCH_NONE returns at most one item and neither unlocks nor loads secrets.
    if (!findKeyItems (SECRET_SEARCH_NONE, found, error))
        return false;
    const auto& items = found.items;

    if (auto* item = items.first())
    {
        if (secret_item_get_locked (item))
        {
            error = lockedMessage;
            return false;
        }

        // Only the secret changes: the item keeps the label and attributes it was created with.
        GError* rawError = nullptr;
        // The lock was checked first so this call cannot lead the service to prompt.
        const bool replaced = secret_item_set_secret_sync (item, value.get(), nullptr, &rawError) != FALSE;
        ErrorPtr failure (rawError);

        if (!replaced)
        {
            error = failureMessage (failure.get());
            return false;
        }
    }
    else if (!createItem (found.service.get(), value.get(), error))
    {
        return false;
    }

    error.clear();
    return true;
}

bool LinuxHubCredentialStore::loadOpenAiKey (juce::MemoryBlock& out, juce::String& error)
{
    // Reset first so out is empty on every failure path.
    out.reset();

    KeyItems found;
    if (!findKeyItems (SECRET_SEARCH_NONE, found, error))
        return false;
    const auto& items = found.items;

    auto* item = items.first();
    if (item == nullptr)
    {
        error = noKeyMessage;
        return false;
    }
    if (secret_item_get_locked (item))
    {
        error = lockedMessage;
        return false;
    }

    GError* rawError = nullptr;
    // The search did not load secrets, so the secret is fetched here; get_secret then returns a
    // reference that ValuePtr releases.
    const bool loaded = secret_item_load_secret_sync (item, nullptr, &rawError) != FALSE;
    ErrorPtr failure (rawError);
    ValuePtr value (loaded ? secret_item_get_secret (item) : nullptr);

    if (value == nullptr)
    {
        error = failureMessage (failure.get());
        return false;
    }

    gsize length = 0;
    const auto* bytes = secret_value_get (value.get(), &length);

    // Mirrors the 1 to 2048 byte range of isValidOpenAiKey; the characters are not checked again.
    if (bytes == nullptr || length == 0 || length > (gsize)maximumKeyBytes)
    {
        error = invalidSizeMessage;
        return false;
    }

    // The copy leaves libsecret's protected memory; from here only wipe() clears it.
    out.append (bytes, length);
    error.clear();
    return true;
}

bool LinuxHubCredentialStore::deleteOpenAiKey (juce::String& error)
{
    KeyItems found;
    // SECRET_SEARCH_ALL returns every matching item, so all of them are removed, not just the
    // first.
    if (!findKeyItems (SECRET_SEARCH_ALL, found, error))
        return false;
    const auto& items = found.items;

    // Stops at the first locked item or failed delete, with earlier deletions kept; with no items
    // the loop is skipped and the call succeeds.
    for (auto* node = items.list; node != nullptr; node = node->next)
    {
        auto* item = SECRET_ITEM (node->data);
        if (secret_item_get_locked (item))
        {
            error = lockedMessage;
            return false;
        }

        GError* rawError = nullptr;
        const bool deleted = secret_item_delete_sync (item, nullptr, &rawError) != FALSE;
        ErrorPtr failure (rawError);

        if (!deleted)
        {
            error = failureMessage (failure.get());
            return false;
        }
    }

    error.clear();
    return true;
}

bool LinuxHubCredentialStore::hasOpenAiKey()
{
    // The error text is discarded: any failure to reach or search the service reads as no key.
    juce::String ignored;
    KeyItems found;
    if (!findKeyItems (SECRET_SEARCH_NONE, found, ignored))
        return false;
    const auto& items = found.items;

    // A locked keyring reads as no key, as everywhere else the key cannot be used.
    auto* item = items.first();
    return item != nullptr && !secret_item_get_locked (item);
}

juce::String LinuxHubCredentialStore::backendName() const
{
    return "Secret Service";
}

// The Linux factory that HubCredentialStore::create() calls when not building for macOS.
std::unique_ptr<HubCredentialStore> createLinuxHubCredentialStore()
{
    return std::make_unique<LinuxHubCredentialStore>();
}
