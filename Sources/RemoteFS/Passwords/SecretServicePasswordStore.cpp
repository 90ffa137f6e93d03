#include "RemoteFS/Passwords/SecretServicePasswordStore.h"

#include "RemoteFS/Connections/KeychainAccount.h"

#include "FileKitCore/Concurrency/OneShot.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/Remote/SecretBytes.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <charconv>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::remotefs {

namespace {

constexpr const char* ownCreator = "zorv";

SecretSchema makeSchema(const char* name, SecretSchemaFlags flags,
                        std::initializer_list<std::pair<const char*, SecretSchemaAttributeType>> attributes) {
    SecretSchema schema{};
    schema.name = name;
    schema.flags = flags;
    std::size_t i = 0;
    for (const auto& [attribute, type] : attributes) {
        schema.attributes[i].name = attribute;
        schema.attributes[i].type = type;
        ++i;
    }
    return schema;
}

const SecretSchema& ownSchema() {
    static const SecretSchema schema = makeSchema("quintaris.zorvik.InternetPassword", SECRET_SCHEMA_NONE,
                                                  {{"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                                   {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                                   {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
                                                   {"protocol", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                                   {"creator", SECRET_SCHEMA_ATTRIBUTE_STRING}});
    return schema;
}

// The desktop's network passwords, matched by their attributes whatever schema name they carry.
const SecretSchema& networkSchema() {
    static const SecretSchema schema = makeSchema("org.gnome.keyring.NetworkPassword", SECRET_SCHEMA_DONT_MATCH_NAME,
                                                  {{"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                                   {"domain", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                                   {"object", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                                   {"protocol", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                                   {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
                                                   {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                                   {"authtype", SECRET_SCHEMA_ATTRIBUTE_STRING}});
    return schema;
}

KeychainStoreError fail(std::int32_t status) { return KeychainStoreError{status}; }

// ---- owned GLib values ----

struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() { g_clear_error(&error); }
    GError** out() {
        g_clear_error(&error);
        return &error;
    }
};

struct AttributeTable {
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    AttributeTable() = default;
    AttributeTable(const AttributeTable&) = delete;
    AttributeTable& operator=(const AttributeTable&) = delete;
    ~AttributeTable() { g_hash_table_unref(table); }
    void put(const char* key, const std::string& value) { g_hash_table_insert(table, g_strdup(key), g_strdup(value.c_str())); }
};

// The attributes an item has, as libsecret answers them (copied).
std::optional<std::string> attributeOf(SecretItem* item, const char* key) {
    GHashTable* attributes = secret_item_get_attributes(item);
    if (attributes == nullptr) return std::nullopt;
    std::optional<std::string> value;
    if (const auto* found = static_cast<const char*>(g_hash_table_lookup(attributes, key))) value = found;
    g_hash_table_unref(attributes);
    return value;
}

struct Items {
    std::vector<SecretItem*> items;
    Items() = default;
    Items(const Items&) = delete;
    Items& operator=(const Items&) = delete;
    Items(Items&& other) noexcept : items(std::exchange(other.items, {})) {}
    ~Items() {
        for (auto* item : items) g_object_unref(item);
    }
    void takeFrom(GList* list) {
        for (GList* l = list; l != nullptr; l = l->next) items.push_back(static_cast<SecretItem*>(l->data));
        g_list_free(list);
    }
};

// ---- the connection to the Secret Service, used on the keyring thread only ----

struct Connection {
    std::string address;
    GMainContext* context = nullptr;  // where the service's signals go; drained before each call
    SecretService* service = nullptr;

    GDBusConnection* bus() const { return g_dbus_proxy_get_connection(G_DBUS_PROXY(service)); }
    // Without other users the bus connection goes with the service, and the next one reads the
    // environment afresh.
    void drop() {
        if (service != nullptr) g_object_unref(std::exchange(service, nullptr));
        if (context != nullptr) {
            while (g_main_context_iteration(context, FALSE)) {
            }
            g_main_context_unref(std::exchange(context, nullptr));
        }
        address.clear();
    }
};

Connection& connection() {
    static Connection shared;
    return shared;
}

bool isBusGone(const GError* error) {
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND: return true;
        default: return false;
        }
    }
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
        case G_IO_ERROR_CLOSED:
        case G_IO_ERROR_BROKEN_PIPE:
        case G_IO_ERROR_NOT_CONNECTED:
        case G_IO_ERROR_TIMED_OUT: return true;
        default: return false;
        }
    }
    return false;
}

// The status of a failed keyring call; a connection that broke is dropped, so that the next call
// connects afresh.
KeychainStoreError statusOf(const GError* error) {
    if (error == nullptr) return fail(KeychainStoreError::internalComponent);
    if (error->domain == SECRET_ERROR) {
        switch (error->code) {
        case SECRET_ERROR_IS_LOCKED: return fail(KeychainStoreError::interactionNotAllowed);
        case SECRET_ERROR_NO_SUCH_OBJECT: return fail(KeychainStoreError::itemNotFound);
        case SECRET_ERROR_ALREADY_EXISTS: return fail(KeychainStoreError::duplicateItem);
        default: return fail(KeychainStoreError::internalComponent);
        }
    }
    if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED) return fail(KeychainStoreError::userCanceled);
    if (isBusGone(error)) {
        connection().drop();
        return fail(KeychainStoreError::notAvailable);
    }
    return fail(KeychainStoreError::internalComponent);
}

// The service of the session bus named by the environment now; a changed address or a closed
// connection starts a new one.
KeychainResult<SecretService*> service() {
    Connection& c = connection();
    if (c.context != nullptr) {
        while (g_main_context_iteration(c.context, FALSE)) {
        }
    }
    ErrorHolder error;
    gchar* found = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error.out());
    if (found == nullptr) {
        c.drop();
        return std::unexpected(fail(KeychainStoreError::notAvailable));
    }
    const std::string address(found);
    g_free(found);
    if (c.service != nullptr && (c.address != address || g_dbus_connection_is_closed(c.bus()))) c.drop();
    if (c.service != nullptr) return c.service;

    c.context = g_main_context_new();
    g_main_context_push_thread_default(c.context);
    c.service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, error.out());
    g_main_context_pop_thread_default(c.context);
    if (c.service == nullptr) {
        c.drop();
        return std::unexpected(fail(KeychainStoreError::notAvailable));
    }
    // A bus that goes away is a failure of the calls, not the end of the program.
    g_dbus_connection_set_exit_on_close(c.bus(), FALSE);
    c.address = address;
    return c.service;
}

// ---- queries ----

// D-Bus carries only valid UTF-8 without NUL bytes.
bool isCarriable(std::string_view text) {
    return text.find('\0') == std::string_view::npos && g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

const char* protocolOf(ServerKind kind) { return kind == ServerKind::smb ? "smb" : "ssh"; }

void putBase(AttributeTable& table, const KeychainAccount& account) {
    table.put("server", account.server);
    table.put("user", account.user);
    table.put("port", std::to_string(account.port));
    table.put("protocol", protocolOf(account.kind));
}

KeychainResult<Items> search(SecretService* svc, const SecretSchema& schema, const AttributeTable& attributes,
                             int flags) {
    ErrorHolder error;
    GList* found = secret_service_search_sync(svc, &schema, attributes.table, static_cast<SecretSearchFlags>(flags),
                                              nullptr, error.out());
    if (error.error != nullptr) {
        g_list_free_full(found, g_object_unref);
        return std::unexpected(statusOf(error.error));
    }
    Items items;
    items.takeFrom(found);
    return items;
}

// Items of ours for the account.
KeychainResult<Items> ownItems(SecretService* svc, const KeychainAccount& account, int flags) {
    AttributeTable attributes;
    putBase(attributes, account);
    attributes.put("creator", ownCreator);
    return search(svc, ownSchema(), attributes, flags);
}

// Items of our schema for the account that another program made.
KeychainResult<Items> foreignItemsOfOurSchema(SecretService* svc, const KeychainAccount& account, int flags) {
    AttributeTable attributes;
    putBase(attributes, account);
    auto found = search(svc, ownSchema(), attributes, flags);
    if (!found) return found;
    Items foreign;
    for (auto*& item : found->items) {
        if (attributeOf(item, "creator") == ownCreator) continue;
        foreign.items.push_back(std::exchange(item, nullptr));
    }
    std::erase(found->items, nullptr);
    return foreign;
}

bool portMatches(SecretItem* item, int port) {
    auto stored = attributeOf(item, "port");
    if (!stored) return true;
    int value = 0;
    const char* end = stored->data() + stored->size();
    auto [at, ec] = std::from_chars(stored->data(), end, value);
    return ec == std::errc() && at == end && value == port;
}

// The desktop's network passwords for the account: same server and user, a protocol of its kind,
// the same port or none.
KeychainResult<Items> networkItems(SecretService* svc, const KeychainAccount& account, int flags) {
    Items matching;
    const std::vector<const char*> protocols =
        account.kind == ServerKind::smb ? std::vector<const char*>{"smb"} : std::vector<const char*>{"sftp", "ssh"};
    for (const char* protocol : protocols) {
        AttributeTable attributes;
        attributes.put("server", account.server);
        attributes.put("user", account.user);
        attributes.put("protocol", protocol);
        auto found = search(svc, networkSchema(), attributes, flags);
        if (!found) return std::unexpected(found.error());
        for (auto*& item : found->items) {
            if (portMatches(item, account.port)) matching.items.push_back(std::exchange(item, nullptr));
        }
        std::erase(found->items, nullptr);
    }
    return matching;
}

// The item's secret, copied once; the keyring's value is released at once.
StoredSecret secretOf(SecretItem* item) {
    SecretValue* value = secret_item_get_secret(item);
    if (value == nullptr) {
        if (!secret_item_load_secret_sync(item, nullptr, nullptr)) return nullptr;
        value = secret_item_get_secret(item);
        if (value == nullptr) return nullptr;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    auto secret = filekitcore::SecretBytes::copying({reinterpret_cast<const std::uint8_t*>(bytes), length});
    secret_value_unref(value);
    return secret;
}

struct ValueHolder {
    SecretValue* value;
    explicit ValueHolder(const filekitcore::SecretBytes& secret)
        : value(secret_value_new(secret.count() > 0 ? reinterpret_cast<const gchar*>(secret.bytes().data()) : "",
                                 static_cast<gssize>(secret.count()), "text/plain")) {}
    ~ValueHolder() {
        if (value != nullptr) secret_value_unref(value);
    }
};

// ---- the keyring thread ----

filekitcore::WorkerPool& keychainThread() {
    static auto* pool = &filekitcore::WorkerPool::lifelong("zorvik.keychain", 1);
    return *pool;
}

// Runs `work` as one work item on the keyring thread and waits for its answer.
template <class F>
auto onKeychainThread(F work) -> decltype(work()) {
    using R = decltype(work());
    auto relay = std::make_shared<filekitcore::OneShot<R>>();
    keychainThread().submit(filekitcore::TaskContext::makeRoot(), [relay, work]() mutable { relay->resume(work()); });
    return relay->wait();
}

bool isCarriable(const KeychainAccount& account) { return isCarriable(account.server) && isCarriable(account.user); }

KeychainResult<StoredSecret> readPassword(const KeychainAccount& account, bool allowingUI) {
    auto svc = service();
    if (!svc) return std::unexpected(svc.error());
    int flags = SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS;
    if (allowingUI) flags |= SECRET_SEARCH_UNLOCK;

    bool lockedSeen = false;
    // Ours first, then others of our schema, then the desktop's network passwords.
    auto tryItems = [&](const Items& items) -> StoredSecret {
        for (auto* item : items.items) {
            if (secret_item_get_locked(item)) {
                lockedSeen = true;
                continue;
            }
            if (auto secret = secretOf(item)) return secret;
        }
        return nullptr;
    };
    auto own = ownItems(*svc, account, flags);
    if (!own) return std::unexpected(own.error());
    if (auto secret = tryItems(*own)) return secret;
    auto foreign = foreignItemsOfOurSchema(*svc, account, flags);
    if (!foreign) return std::unexpected(foreign.error());
    if (auto secret = tryItems(*foreign)) return secret;
    auto network = networkItems(*svc, account, flags);
    if (!network) return std::unexpected(network.error());
    if (auto secret = tryItems(*network)) return secret;
    if (lockedSeen)
        return std::unexpected(fail(allowingUI ? KeychainStoreError::userCanceled : KeychainStoreError::interactionNotAllowed));
    return StoredSecret();
}

KeychainResult<std::optional<bool>> writePassword(const filekitcore::SecretBytes& secret, const KeychainAccount& account) {
    auto svc = service();
    if (!svc) return std::unexpected(svc.error());
    ValueHolder value(secret);
    if (value.value == nullptr) return std::unexpected(fail(KeychainStoreError::param));

    auto own = ownItems(*svc, account, SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
    if (!own) return std::unexpected(own.error());
    ErrorHolder error;
    if (!own->items.empty()) {
        if (!secret_item_set_secret_sync(own->items.front(), value.value, nullptr, error.out()))
            return std::unexpected(statusOf(error.error));
        return std::optional<bool>(false);
    }
    auto foreign = foreignItemsOfOurSchema(*svc, account, SECRET_SEARCH_ALL);
    if (!foreign) return std::unexpected(foreign.error());
    if (!foreign->items.empty()) return std::unexpected(fail(KeychainStoreError::itemNotFound));

    AttributeTable attributes;
    putBase(attributes, account);
    attributes.put("creator", ownCreator);
    const std::string label = "Zorvik: " + account.user + "@" + account.server;
    if (!secret_service_store_sync(*svc, &ownSchema(), attributes.table, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                   value.value, nullptr, error.out()))
        return std::unexpected(statusOf(error.error));
    return std::optional<bool>(true);
}

KeychainResult<PasswordRemoval> deletePassword(const KeychainAccount& account) {
    auto svc = service();
    if (!svc) return std::unexpected(svc.error());
    auto own = ownItems(*svc, account, SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
    if (!own) return std::unexpected(own.error());
    if (!own->items.empty()) {
        ErrorHolder error;
        for (auto* item : own->items)
            if (!secret_item_delete_sync(item, nullptr, error.out())) return std::unexpected(statusOf(error.error));
        return PasswordRemoval::removed;
    }
    AttributeTable attributes;
    putBase(attributes, account);
    auto ours = search(*svc, ownSchema(), attributes, SECRET_SEARCH_ALL);
    if (!ours || !ours->items.empty()) return PasswordRemoval::foreignRemains;
    auto network = networkItems(*svc, account, SECRET_SEARCH_ALL);
    if (!network || !network->items.empty()) return PasswordRemoval::foreignRemains;
    return PasswordRemoval::nothingThere;
}

}  // namespace

KeychainResult<StoredSecret> SecretServicePasswordStore::password(const KeychainAccount& account, bool allowingUI) {
    if (!isCarriable(account)) return std::unexpected(fail(KeychainStoreError::param));
    return onKeychainThread([&] { return readPassword(account, allowingUI); });
}

KeychainResult<std::optional<bool>> SecretServicePasswordStore::storePassword(const filekitcore::SecretBytes& secret,
                                                                              const KeychainAccount& account) {
    if (!isCarriable(account)) return std::unexpected(fail(KeychainStoreError::param));
    return onKeychainThread([&] { return writePassword(secret, account); });
}

KeychainResult<void> SecretServicePasswordStore::setPassword(const filekitcore::SecretBytes& secret,
                                                             const KeychainAccount& account) {
    auto stored = storePassword(secret, account);
    if (!stored) return std::unexpected(stored.error());
    return {};
}

KeychainResult<PasswordRemoval> SecretServicePasswordStore::removePassword(const KeychainAccount& account) {
    if (!isCarriable(account)) return std::unexpected(fail(KeychainStoreError::param));
    return onKeychainThread([&] { return deletePassword(account); });
}

}  // namespace zorvik::remotefs
