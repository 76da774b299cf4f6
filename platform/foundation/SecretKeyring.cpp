/*
 * Keeps secrets in the desktop's keyring through libsecret, with a probe that decides whether a
 * keyring can be used at all. desktop() looks at the environment first, then asks the session bus
 * over a private connection, and builds a LibsecretKeyring only when both steps succeed. Lookup,
 * store, clear and list then go through one shared schema and turn libsecret's answers into
 * platform result codes. Failures are logged with the service's name but not the secret. The
 * keyring object has no fields, so what the calls share is the schema and the keyring itself.
 */
#include "platform/foundation/SecretKeyring.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/foundation/PlatformResult.h"
#include "platform/native/util_native.h"

namespace {

constexpr const char* kSecretsBusName = "org.freedesktop.secrets";
// Applies to each question, not to the whole probe: when neither question of secretServiceOnBus()
// is answered, the two waits add up to 4000 ms.
constexpr int kBusTimeoutMs = 2000;

// Built on the first call and kept for the life of the process; a static local is initialised once
// even when several threads arrive together. The attribute names here must match those passed in
// the calls below, whose variable argument lists end with nullptr.
const SecretSchema* schema() {
    static const SecretSchema* const made =
        secret_schema_new("org.tabulon.Secret", SECRET_SCHEMA_NONE, "home", SECRET_SCHEMA_ATTRIBUTE_STRING, "service",
                          SECRET_SCHEMA_ATTRIBUTE_STRING, "account", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
    return made;
}

// Logs a failure of the keyring (never a secret) and frees the error.
void logFailure(const char* what, const std::string& service, GError* error) {
    util_log_native(std::string("keychain: the keyring cannot ") + what + " the item of " + service +
                    (error != nullptr ? std::string(" (") + error->message + ")" : std::string()));
    // The error may be null, since a store can report failure without giving one.
    if (error != nullptr) g_error_free(error);
}

class LibsecretKeyring : public SecretKeyring {
  public:
    LibsecretKeyring() {
        // libsecret talks over the process's shared session connection, which
        // by default ends the process when the bus goes away; a keyring that
        // goes only fails its calls.
        if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_set_exit_on_close(bus, FALSE);
            g_object_unref(bus);
        }
    }

    int32_t lookup(const std::string& home, const std::string& service, const std::string& account,
                   std::string& secret) override {
        // Emptied first, so a failed or fruitless lookup leaves no earlier value with the caller.
        secret.clear();
        GError* error = nullptr;
        gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "home", home.c_str(), "service",
                                                   service.c_str(), "account", account.c_str(), nullptr);
        // Checked before the result, because a null result alone does not tell a failure from a
        // missing item.
        if (error != nullptr) {
            logFailure("read", service, error);
            return kPlatformErrIo;
        }
        // A null secret without an error has two meanings, told apart by a second search: a locked
        // item gives kPlatformErrIo, an absent one kPlatformErrNotFound. Treating both as absent
        // could make a caller believe that a secret still in the keyring is gone.
        if (found == nullptr) return lockedItemThere(home, service, account) ? kPlatformErrIo : kPlatformErrNotFound;
        // Copied before libsecret's own buffer is released on the next line.
        secret = found;
        secret_password_free(found);
        return kPlatformOk;
    }

    // Whether the item is there though the lookup gave nothing: a locked
    // keyring whose unlock was refused or could not be asked for answers a
    // lookup with no secret and no error. Searched without unlocking; a
    // search that fails counts as there (not known to be absent).
    static bool lockedItemThere(const std::string& home, const std::string& service, const std::string& account) {
        GError* error = nullptr;
        GList* found = secret_password_search_sync(schema(), SECRET_SEARCH_ALL, nullptr, &error, "home",
                                                   home.c_str(), "service", service.c_str(), "account",
                                                   account.c_str(), nullptr);
        const bool there = found != nullptr || error != nullptr;
        // Drops the reference on each item as well as the list nodes; an empty list is a null
        // pointer, which is accepted.
        g_list_free_full(found, g_object_unref);
        if (error != nullptr) logFailure("search for", service, error);
        if (there) util_log_native("keychain: the keyring holds the item of " + service + " but will not give it (locked)");
        return there;
    }

    int32_t store(const std::string& home, const std::string& service, const std::string& account,
                  const std::string& secret) override {
        GError* error = nullptr;
        // The label is only what keyring programs show to the user; items are found by their three
        // attributes, and storing again under the same three replaces the secret.
        const std::string label = "Tabulon: " + service;
        const gboolean stored = secret_password_store_sync(
            schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &error, "home", home.c_str(),
            "service", service.c_str(), "account", account.c_str(), nullptr);
        if (!stored || error != nullptr) {
            logFailure("store", service, error);
            return kPlatformErrIo;
        }
        return kPlatformOk;
    }

    int32_t clear(const std::string& home, const std::string& service, const std::string& account) override {
        GError* error = nullptr;
        // The boolean result is ignored on purpose: it is also false when nothing matched, which
        // counts as success here. Only the error marks a failure.
        secret_password_clear_sync(schema(), nullptr, &error, "home", home.c_str(), "service", service.c_str(),
                                   "account", account.c_str(), nullptr);
        if (error != nullptr) {
            logFailure("remove", service, error);
            return kPlatformErrIo;
        }
        return kPlatformOk;
    }

    int32_t list(const std::string& home, std::map<std::pair<std::string, std::string>, std::string>& items,
                 bool& complete) override {
        items.clear();
        complete = true;
        GError* error = nullptr;
        // Given the home alone, the search matches its items whatever their service and account.
        // The flags ask for all matches with their secrets loaded, but not for unlocking.
        GList* found = secret_password_search_sync(
            schema(), static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, &error,
            "home", home.c_str(), nullptr);
        if (error != nullptr) {
            logFailure("list", "this home", error);
            return kPlatformErrIo;
        }
        for (GList* at = found; at != nullptr; at = at->next) {
            auto* item = static_cast<SecretRetrievable*>(at->data);
            // Only a SecretItem has a locked state to ask about, hence the type check before the
            // cast.
            if (SECRET_IS_ITEM(item) && secret_item_get_locked(SECRET_ITEM(item))) {
                complete = false;
                continue;
            }
            GHashTable* attributes = secret_retrievable_get_attributes(item);
            const auto* service = static_cast<const char*>(g_hash_table_lookup(attributes, "service"));
            const auto* account = static_cast<const char*>(g_hash_table_lookup(attributes, "account"));
            SecretValue* value = secret_retrievable_retrieve_secret_sync(item, nullptr, nullptr);
            const gchar* text = value != nullptr ? secret_value_get_text(value) : nullptr;
            // An item lacking an attribute or a readable text is skipped and clears `complete`, so
            // one bad item does not fail the whole listing. The three strings are borrowed from
            // `attributes` and `value`, so the map must copy them before both are released below.
            // If two items share a service and account, the later one wins.
            if (service != nullptr && account != nullptr && text != nullptr)
                items[{service, account}] = text;
            else
                complete = false;
            if (value != nullptr) secret_value_unref(value);
            g_hash_table_unref(attributes);
        }
        g_list_free_full(found, g_object_unref);
        return kPlatformOk;
    }
};

// Asks the bus daemon `method` about the Secret Service's name; the reply's
// only value, or null.
GVariant* askBus(GDBusConnection* bus, const char* method, GVariant* parameters, const char* replyType) {
    // The reply is a tuple of type `replyType`, which the caller unpacks and must unref. A
    // floating `parameters` is consumed by the call. Errors are dropped, so a timeout looks like
    // any other failure: null.
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", method, parameters,
                                                  G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs,
                                                  nullptr, &error);
    if (error != nullptr) g_error_free(error);
    return reply;
}

// Whether the session bus has a Secret Service, or can start one.
bool secretServiceOnBus() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) {
        if (error != nullptr) g_error_free(error);
        return false;
    }
    // A connection of its own: the shared one would be kept, and would end
    // the process if the bus went away.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (bus == nullptr) {
        if (error != nullptr) g_error_free(error);
        return false;
    }
    bool present = false;
    if (GVariant* owned = askBus(bus, "NameHasOwner", g_variant_new("(s)", kSecretsBusName), "(b)")) {
        gboolean has = FALSE;
        g_variant_get(owned, "(b)", &has);
        present = has;
        g_variant_unref(owned);
    }
    // A service that is not running yet may still be started on demand, so the names the bus can
    // activate are searched too.
    if (!present) {
        if (GVariant* names = askBus(bus, "ListActivatableNames", nullptr, "(as)")) {
            GVariantIter* iter = nullptr;
            g_variant_get(names, "(as)", &iter);
            const gchar* name = nullptr;
            while (!present && g_variant_iter_next(iter, "&s", &name)) present = g_strcmp0(name, kSecretsBusName) == 0;
            // The names read with "&s" point into `names`, so the reply is released only after the
            // loop and its iterator are done.
            g_variant_iter_free(iter);
            g_variant_unref(names);
        }
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return present;
}

}  // namespace

std::shared_ptr<SecretKeyring> SecretKeyring::desktop() {
    const char* mode = std::getenv("TABULON_SECRETS");
    if (mode != nullptr && std::string(mode) == "file") return nullptr;
    // No session bus: a headless machine. (Without an address or the user
    // bus's socket GLib would try to autolaunch a bus through X11.)
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // An empty address counts as unset. The fallback is the user bus's socket: with
    // XDG_RUNTIME_DIR at /run/user/1000, /run/user/1000/bus must exist and be a socket, and a
    // plain file there gives null.
    if (address == nullptr || *address == '\0') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        struct stat st;
        if (runtime == nullptr || *runtime == '\0' || ::stat((std::string(runtime) + "/bus").c_str(), &st) != 0 ||
            !S_ISSOCK(st.st_mode))
            return nullptr;
    }
    // Probed before the object is made, because its constructor opens the shared session
    // connection.
    if (!secretServiceOnBus()) return nullptr;
    return std::make_shared<LibsecretKeyring>();
}
