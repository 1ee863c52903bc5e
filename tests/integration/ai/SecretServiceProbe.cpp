/*
 * A test probe that talks to the desktop Secret Service over the D-Bus session bus through GIO.
 * The constructor opens one shared bus connection, and every other method funnels its request
 * through `call`, which records the last error message. On top of that, the probe searches items
 * by attributes, reads their label, creation time and attributes, reads secret bytes through a
 * cached "plain" session, renames items, and locks or unlocks the default collection. `readSecret`
 * and `unlockDefaultCollection` open the session on first use, so no call order is required.
 */
#include "SecretServiceProbe.h"

namespace orvenTest
{
namespace
{
constexpr const char* serviceName = "org.freedesktop.secrets";
constexpr const char* servicePath = "/org/freedesktop/secrets";
constexpr const char* serviceInterface = "org.freedesktop.Secret.Service";
constexpr const char* itemInterface = "org.freedesktop.Secret.Item";

// Packs the pairs into an `a{ss}` dictionary and returns it floating, so the `@a{ss}` slot of the
// enclosing `g_variant_new` takes ownership.
GVariant* attributesVariant (const juce::StringPairArray& attributes)
{
    GVariantBuilder builder;
    g_variant_builder_init (&builder, G_VARIANT_TYPE ("a{ss}"));
    for (const auto& key : attributes.getAllKeys())
        g_variant_builder_add (&builder, "{ss}", key.toRawUTF8(), attributes[key].toRawUTF8());
    return g_variant_builder_end (&builder);
}

GVariant* bytesVariant (const void* data, size_t size)
{
    // Element size 1 gives a byte array of exactly `size` entries; a zero size yields an empty
    // `ay`.
    return g_variant_new_fixed_array (G_VARIANT_TYPE_BYTE, data, size, 1);
}
} // namespace

SecretServiceProbe::SecretServiceProbe()
{
    GError* error = nullptr;
    // On failure `connection` stays null and every later `call` returns nullptr, so each public
    // method reports empty or false.
    connection = g_bus_get_sync (G_BUS_TYPE_SESSION, nullptr, &error);
    if (error != nullptr)
    {
        lastError = error->message;
        g_error_free (error);
    }
}

SecretServiceProbe::~SecretServiceProbe()
{
    if (connection != nullptr)
        g_object_unref (connection);
}

// Returns the reply only when the call succeeds and matches `replyType`, otherwise nullptr with
// `lastError` overwritten. A null `replyType` accepts any reply. The floating `parameters` are
// consumed by the call, and the 5000 ms timeout bounds each request.
GVariant* SecretServiceProbe::call (const char* path, const char* interface, const char* method, GVariant* parameters,
                                    const char* replyType)
{
    if (connection == nullptr)
        return nullptr;

    GError* error = nullptr;
    auto* reply = g_dbus_connection_call_sync (connection, serviceName, path, interface, method, parameters,
                                               replyType != nullptr ? G_VARIANT_TYPE (replyType) : nullptr,
                                               G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (error != nullptr)
    {
        lastError = error->message;
        g_error_free (error);
    }
    return reply;
}

std::vector<SecretServiceProbe::Item> SecretServiceProbe::findItems (const juce::StringPairArray& attributes)
{
    std::vector<Item> items;
    // SearchItems answers with two object-path arrays: unlocked items first, then locked ones.
    auto* reply = call (servicePath, serviceInterface, "SearchItems",
                        g_variant_new ("(@a{ss})", attributesVariant (attributes)), "(aoao)");
    if (reply == nullptr)
        return items;

    for (int list = 0; list < 2; ++list)
    {
        GVariant* paths = g_variant_get_child_value (reply, (gsize)list);
        GVariantIter iterator;
        g_variant_iter_init (&iterator, paths);
        const gchar* path = nullptr;

        while (g_variant_iter_next (&iterator, "&o", &path))
        {
            Item item;
            item.path = path;
            // List index 1 is the second array, so only those items are marked locked.
            item.locked = list == 1;

            // Each property is fetched separately; if a Get fails, that field keeps its default
            // and the item is still returned.
            if (auto* label = call (path, "org.freedesktop.DBus.Properties", "Get",
                                    g_variant_new ("(ss)", itemInterface, "Label"), "(v)"))
            {
                GVariant* value = nullptr;
                g_variant_get (label, "(v)", &value);
                item.label = g_variant_get_string (value, nullptr);
                g_variant_unref (value);
                g_variant_unref (label);
            }

            if (auto* created = call (path, "org.freedesktop.DBus.Properties", "Get",
                                      g_variant_new ("(ss)", itemInterface, "Created"), "(v)"))
            {
                GVariant* value = nullptr;
                g_variant_get (created, "(v)", &value);
                // The Created property is read as a `uint64`, which `g_variant_get_uint64`
                // requires of the unwrapped value.
                item.created = g_variant_get_uint64 (value);
                g_variant_unref (value);
                g_variant_unref (created);
            }

            if (auto* attrs = call (path, "org.freedesktop.DBus.Properties", "Get",
                                    g_variant_new ("(ss)", itemInterface, "Attributes"), "(v)"))
            {
                GVariant* value = nullptr;
                g_variant_get (attrs, "(v)", &value);
                GVariantIter pairs;
                g_variant_iter_init (&pairs, value);
                const gchar* key = nullptr;
                const gchar* text = nullptr;
                while (g_variant_iter_next (&pairs, "{&s&s}", &key, &text))
                    item.attributes.set (key, text);
                g_variant_unref (value);
                g_variant_unref (attrs);
            }

            items.push_back (item);
        }
        g_variant_unref (paths);
    }

    g_variant_unref (reply);
    return items;
}

juce::String SecretServiceProbe::plainSession()
{
    // The session path is cached for the probe's lifetime, so OpenSession runs at most once on
    // success; a failed open leaves it empty and is retried next time.
    if (session.isNotEmpty())
        return session;

    // The "plain" algorithm takes an empty string as input, and its output variant carries nothing
    // needed, so it is released unread.
    auto* reply = call (servicePath, serviceInterface, "OpenSession",
                        g_variant_new ("(sv)", "plain", g_variant_new_string ("")), "(vo)");
    if (reply == nullptr)
        return {};

    GVariant* output = nullptr;
    const gchar* path = nullptr;
    g_variant_get (reply, "(v&o)", &output, &path);
    session = path;
    g_variant_unref (output);
    g_variant_unref (reply);
    return session;
}

juce::MemoryBlock SecretServiceProbe::readSecret (const juce::String& itemPath)
{
    juce::MemoryBlock bytes;
    const auto sessionPath = plainSession();
    if (sessionPath.isEmpty())
        return bytes;

    auto* reply = call (itemPath.toRawUTF8(), itemInterface, "GetSecret",
                        g_variant_new ("(o)", sessionPath.toRawUTF8()), "((oayays))");
    if (reply == nullptr)
        return bytes;

    // The reply wraps one secret struct of (session, parameters, value, content type); child 2 is
    // the secret's byte array.
    GVariant* secret = g_variant_get_child_value (reply, 0);
    GVariant* value = g_variant_get_child_value (secret, 2);
    gsize size = 0;
    const auto* data = g_variant_get_fixed_array (value, &size, 1);
    bytes.append (data, size);
    g_variant_unref (value);
    g_variant_unref (secret);
    g_variant_unref (reply);
    return bytes;
}

bool SecretServiceProbe::setLabel (const juce::String& itemPath, const juce::String& label)
{
    // Property Set replies with an empty tuple, so no reply type is checked and success is judged
    // only by a non-null reply.
    auto* reply =
        call (itemPath.toRawUTF8(), "org.freedesktop.DBus.Properties", "Set",
              g_variant_new ("(ssv)", itemInterface, "Label", g_variant_new_string (label.toRawUTF8())), nullptr);
    if (reply == nullptr)
        return false;
    g_variant_unref (reply);
    return true;
}

juce::String SecretServiceProbe::defaultCollection()
{
    auto* reply = call (servicePath, serviceInterface, "ReadAlias", g_variant_new ("(s)", "default"), "(o)");
    if (reply == nullptr)
        return {};

    const gchar* path = nullptr;
    g_variant_get (reply, "(&o)", &path);
    juce::String result (path);
    g_variant_unref (reply);
    // ReadAlias returns "/" when no collection carries the alias; that case maps to an empty
    // string, which callers treat as absent.
    return result == "/" ? juce::String() : result;
}

bool SecretServiceProbe::lockDefaultCollection()
{
    const auto collection = defaultCollection();
    if (collection.isEmpty())
        return false;

    const gchar* paths[] = {collection.toRawUTF8()};
    // The reply's locked list and prompt path are not inspected, so true means only that the call
    // itself succeeded.
    auto* reply =
        call (servicePath, serviceInterface, "Lock", g_variant_new ("(@ao)", g_variant_new_objv (paths, 1)), "(aoo)");
    if (reply == nullptr)
        return false;
    g_variant_unref (reply);
    return true;
}

bool SecretServiceProbe::unlockDefaultCollection (const juce::String& password)
{
    const auto collection = defaultCollection();
    const auto sessionPath = plainSession();
    if (collection.isEmpty() || sessionPath.isEmpty())
        return false;

    // GNOME Keyring's own interface for unlocking with a known password; the standard Unlock would need a prompt.
    auto* secret = g_variant_new ("(o@ay@ays)", sessionPath.toRawUTF8(), bytesVariant ("", 0),
                                  bytesVariant (password.toRawUTF8(), password.getNumBytesAsUTF8()), "text/plain");
    // The secret struct sends an empty parameter array and the password's UTF-8 bytes without a
    // terminator, tagged "text/plain"; a null reply type accepts whatever the method returns.
    auto* reply =
        call (servicePath, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
              g_variant_new ("(o@(oayays))", collection.toRawUTF8(), secret), nullptr);
    if (reply == nullptr)
        return false;
    g_variant_unref (reply);
    return true;
}
} // namespace orvenTest
