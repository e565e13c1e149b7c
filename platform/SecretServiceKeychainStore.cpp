/*
 * Stores secrets through libsecret's blocking calls, or answers unavailable from each operation in
 * a build without libsecret. connect opens the service and gives the store a Connection, which
 * owns the service proxy and shares the cancel handle passed into later calls. Public operations
 * take the in-process mutex, and those that change an item then take the file lock; the private
 * helpers take no lock themselves and rely on their caller. libsecret errors become a
 * KeychainStatus in statusOf, while an empty answer needs a second search to tell a missing item
 * from a locked one.
 */
#include "platform/SecretServiceKeychainStore.hpp"
#include "platform/Result.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#ifdef HALVO_HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

namespace halvo::platform {

#ifdef HALVO_HAVE_LIBSECRET

namespace {

const SecretSchema* schema() {
  // Static, so the pointer handed out stays valid for the whole process. With SECRET_SCHEMA_NONE
  // the schema name is part of the match, so changing it or an attribute name would put items
  // already stored out of reach. The entry with a null name ends the attribute list.
  static const SecretSchema s = {"org.halvo.Keychain",
                                 SECRET_SCHEMA_NONE,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// The table borrows what it holds: it has no free functions, its keys are literals and its values
// point into the two strings here. The object must therefore outlive any call using the table, and
// a copy would share the table while owning different strings.
struct Attributes {
  std::string service, account;
  GHashTable* table;
  Attributes(std::string_view s, std::optional<std::string_view> a) : service(s), account(a.value_or("")) {
    table = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(table, const_cast<char*>("service"), service.data());
    // No account leaves the attribute out, so the query matches every account of the service. An
    // empty account is another matter: it is inserted and matches only items whose account is the
    // empty string.
    if (a) g_hash_table_insert(table, const_cast<char*>("account"), account.data());
  }
  ~Attributes() { g_hash_table_unref(table); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
};

// An error from the service. A locked collection is told apart, so its callers wait for
// the unlock; a vanished collection, a refused prompt or a bus fault is unavailable.
KeychainStatus statusOf(GError* error) {
  // Takes over the error and frees it, so callers must not touch it afterwards. Null is accepted
  // because a call can report failure by its return value alone.
  if (error == nullptr) return KeychainStatus::unavailable;
  const bool locked = error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED;
  g_error_free(error);
  return locked ? KeychainStatus::locked : KeychainStatus::unavailable;
}

// Serialises compare-and-swap across processes.
class FileLock {
 public:
  explicit FileLock(const std::optional<std::filesystem::path>& path) {
    if (!path) return;
    // Close-on-exec keeps the descriptor out of programs started later, which could otherwise hold
    // the lock after this object is gone. flock then blocks until the present holder lets go.
    fd_ = ::open(path->c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~FileLock() {
    // Closing the descriptor releases the lock. The file itself stays, so that every process keeps
    // locking the same one.
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

namespace {
// Nothing here resets the GCancellable, so once cancelled the handle is spent, and connecting
// again needs a new one.
class GioCancel final : public SecretServiceCancel {
 public:
  GioCancel() : cancellable_(g_cancellable_new()) {}
  ~GioCancel() override { g_object_unref(cancellable_); }
  void cancel() override { g_cancellable_cancel(cancellable_); }
  bool cancelled() const override { return g_cancellable_is_cancelled(cancellable_) != FALSE; }
  // A borrowed pointer, valid only while this handle lives.
  GCancellable* cancellable() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
};
}  // namespace

std::shared_ptr<SecretServiceCancel> SecretServiceCancel::make() { return std::make_shared<GioCancel>(); }

// Holds one reference to the service and a share of the cancel handle. The destructor body runs
// before the members go, so the service is released first.
struct SecretServiceKeychainStore::Connection {
  SecretService* service = nullptr;
  std::shared_ptr<SecretServiceCancel> cancel;
  ~Connection() {
    if (service != nullptr) g_object_unref(service);
  }
};

// Returned as void* so that the header needs no GLib types; callers cast it back. The downcast
// requires a handle that came from SecretServiceCancel::make, which in this build gives a
// GioCancel.
void* SecretServiceKeychainStore::cancellable() const {
  auto* c = static_cast<GioCancel*>(connection_->cancel.get());
  return c ? c->cancellable() : nullptr;
}

bool SecretServiceKeychainStore::isBuiltIn() { return true; }

std::unique_ptr<SecretServiceKeychainStore> SecretServiceKeychainStore::connect(
    std::optional<std::filesystem::path> lockFile, std::string* why, bool* absent,
    std::shared_ptr<SecretServiceCancel> cancel) {
  // Presumed absent until shown otherwise, which makes the early return below report the right
  // thing.
  if (absent) *absent = true;
  // Unset and empty count alike as no bus. Checking here avoids GIO's own fallbacks for finding
  // one.
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus == nullptr || *bus == '\0') {
    if (why) *why = "no session bus";
    return nullptr;
  }
  // A caller that passes its own handle can also cut short the opening below, which blocks;
  // otherwise one is made so that later calls still have one.
  if (!cancel) cancel = SecretServiceCancel::make();
  GError* error = nullptr;
  // Only the session: the collections are read when an item is, never at the start.
  SecretService* service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                                                    static_cast<GioCancel*>(cancel.get())->cancellable(), &error);
  if (service == nullptr) {
    // The message is copied, since the error that owns it is freed before returning.
    if (why) *why = error ? error->message : "the Secret Service did not answer";
    // A session bus with nobody to own or start the name has no Secret Service; any other
    // failure is one that is there and did not answer.
    if (absent)
      *absent = error && error->domain == G_DBUS_ERROR &&
                (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER);
    if (error) g_error_free(error);
    return nullptr;
  }
  if (absent) *absent = false;
  auto connection = std::make_unique<Connection>();
  connection->service = service;
  connection->cancel = std::move(cancel);
  return std::unique_ptr<SecretServiceKeychainStore>(
      new SecretServiceKeychainStore(std::move(connection), std::move(lockFile)));
}

SecretServiceKeychainStore::SecretServiceKeychainStore(std::unique_ptr<Connection> connection,
                                                       std::optional<std::filesystem::path> lockFile)
    : connection_(std::move(connection)), lockFile_(std::move(lockFile)) {}

// Defaulted here and not in the header, because destroying connection_ needs the complete
// Connection type.
SecretServiceKeychainStore::~SecretServiceKeychainStore() = default;

// The service gives no secret both for no item and for an item it could not unlock (the
// person dismissed the prompt, or none could be shown): a locked match is told apart.
KeychainStatus SecretServiceKeychainStore::missingOrLocked(void* attributes) {
  GError* error = nullptr;
  // Searches without SECRET_SEARCH_UNLOCK, so that finding out about a locked item does not raise
  // another prompt. All matches are asked for, since one locked match among unlocked ones is
  // enough to answer locked.
  GList* items = secret_service_search_sync(connection_->service, schema(), static_cast<GHashTable*>(attributes),
                                            SECRET_SEARCH_ALL, static_cast<GCancellable*>(cancellable()), &error);
  if (error != nullptr) return statusOf(error);
  bool locked = false;
  for (GList* node = items; node != nullptr; node = node->next)
    if (secret_item_get_locked(static_cast<SecretItem*>(node->data))) locked = true;
  // The caller owns both the list and a reference to each item, so both are released together.
  g_list_free_full(items, g_object_unref);
  return locked ? KeychainStatus::locked : KeychainStatus::itemNotFound;
}

platform::Result<Bytes, KeychainStatus> SecretServiceKeychainStore::readLocked(std::string_view service,
                                                                            std::string_view account) {
  Attributes attributes(service, account);
  GError* error = nullptr;
  // Null with no error is an ordinary outcome of a lookup, so the error is tested first and a null
  // value is then sorted out by missingOrLocked.
  SecretValue* value = secret_service_lookup_sync(connection_->service, schema(), attributes.table, static_cast<GCancellable*>(cancellable()), &error);
  if (error != nullptr) return std::unexpected(statusOf(error));
  if (value == nullptr) return std::unexpected(missingOrLocked(attributes.table));
  gsize length = 0;
  const gchar* data = secret_value_get(value, &length);
  // The bytes belong to the SecretValue and must be copied before it is released. The explicit
  // length keeps zero bytes inside the secret, and a stored secret of length 0 comes back as empty
  // bytes, not as itemNotFound.
  Bytes out(reinterpret_cast<const std::uint8_t*>(data), reinterpret_cast<const std::uint8_t*>(data) + length);
  secret_value_unref(value);
  return out;
}

KeychainStatus SecretServiceKeychainStore::writeLocked(std::string_view service, std::string_view account,
                                                       ByteView value) {
  Attributes attributes(service, account);
  // The label is what a keyring manager shows to a person; lookups go by the attributes. Service
  // "sync" with account "ann" gives "Halvo sync ann".
  std::string label = "Halvo " + std::string(service) + " " + std::string(account);
  // libsecret copies the bytes, so the view need not outlive this line.
  SecretValue* secret = secret_value_new(reinterpret_cast<const gchar*>(value.data()),
                                         static_cast<gssize>(value.size()), "application/octet-stream");
  GError* error = nullptr;
  // Storing under attributes that already match an item in the collection replaces that item, so a
  // repeated write updates it and adds no second one.
  gboolean stored = secret_service_store_sync(connection_->service, schema(), attributes.table,
                                              SECRET_COLLECTION_DEFAULT, label.c_str(), secret, static_cast<GCancellable*>(cancellable()), &error);
  secret_value_unref(secret);
  if (!stored) return statusOf(error);
  return KeychainStatus::success;
}

platform::Result<Bytes, KeychainStatus> SecretServiceKeychainStore::read(std::string_view service,
                                                                      std::string_view account) {
  // No file lock here: a read is not followed by a write that depends on it.
  std::lock_guard lock(mutex_);
  return readLocked(service, account);
}

KeychainStatus SecretServiceKeychainStore::write(std::string_view service, std::string_view account, ByteView value) {
  std::lock_guard lock(mutex_);
  // A plain write takes the file lock too, or it could land between another process's comparison
  // and its swap. The mutex comes first here as in the other changing operations, so threads of
  // one process queue on it before the file.
  FileLock fileLock(lockFile_);
  return writeLocked(service, account, value);
}

KeychainStatus SecretServiceKeychainStore::compareAndSwap(std::string_view service, std::string_view account,
                                                          std::optional<ByteView> expected, ByteView value) {
  std::lock_guard lock(mutex_);
  FileLock fileLock(lockFile_);
  auto current = readLocked(service, account);
  // A missing item is a valid state to compare against. Any other error leaves the current value
  // unknown, so it goes back to the caller and nothing is written.
  if (!current && current.error() != KeychainStatus::itemNotFound) return current.error();
  // An absent expected value means the item must not exist yet. None against a stored item is a
  // mismatch, and so is a value against no item; none against no item passes and the write creates
  // it.
  if (expected.has_value() != current.has_value()) return KeychainStatus::mismatch;
  // The check above ensures that expected is set whenever current is. The four-iterator form
  // compares lengths as well, so "ab" does not match "abc".
  if (current && !std::equal(current->begin(), current->end(), expected->begin(), expected->end()))
    return KeychainStatus::mismatch;
  return writeLocked(service, account, value);
}

KeychainStatus SecretServiceKeychainStore::remove(std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  FileLock fileLock(lockFile_);
  Attributes attributes(service, account);
  GError* error = nullptr;
  gboolean removed = secret_service_clear_sync(connection_->service, schema(), attributes.table, static_cast<GCancellable*>(cancellable()), &error);
  // A false result can mean a failure or simply that nothing was removed, so the error is looked
  // at first.
  if (error != nullptr) return statusOf(error);
  return removed ? KeychainStatus::success : missingOrLocked(attributes.table);
}

platform::Result<std::vector<std::string>, KeychainStatus> SecretServiceKeychainStore::accounts(std::string_view service) {
  std::lock_guard lock(mutex_);
  Attributes attributes(service, std::nullopt);
  GError* error = nullptr;
  // Unlike missingOrLocked, this search asks for matching items to be unlocked, so it can raise a
  // prompt.
  GList* items = secret_service_search_sync(connection_->service, schema(), attributes.table,
                                            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
                                            static_cast<GCancellable*>(cancellable()), &error);
  if (error != nullptr) return std::unexpected(statusOf(error));
  std::vector<std::string> out;
  for (GList* node = items; node != nullptr; node = node->next) {
    GHashTable* found = secret_item_get_attributes(static_cast<SecretItem*>(node->data));
    if (found == nullptr) continue;
    // The name is copied into the result before the table that owns it is released. Items without
    // an account attribute are passed over.
    if (auto* account = static_cast<const char*>(g_hash_table_lookup(found, "account"))) out.emplace_back(account);
    g_hash_table_unref(found);
  }
  g_list_free_full(items, g_object_unref);
  // unique drops only neighbouring duplicates, so sorting must come first: b, a, b becomes a, b, b
  // and then a, b. No match at all gives an empty list, which is a success.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

#else  // no libsecret in this build

// Left empty, but still needed: the defaulted destructor below has to see a complete type for
// connection_.
struct SecretServiceKeychainStore::Connection {};

namespace {
// With no call to interrupt, cancelling only records the request. The flag is atomic because
// cancel may come from another thread.
struct NoCancel final : SecretServiceCancel {
  void cancel() override { done = true; }
  bool cancelled() const override { return done; }
  std::atomic<bool> done{false};
};
}  // namespace

std::shared_ptr<SecretServiceCancel> SecretServiceCancel::make() { return std::make_shared<NoCancel>(); }

bool SecretServiceKeychainStore::isBuiltIn() { return false; }

std::unique_ptr<SecretServiceKeychainStore> SecretServiceKeychainStore::connect(std::optional<std::filesystem::path>,
                                                                                std::string* why, bool* absent,
                                                                                std::shared_ptr<SecretServiceCancel>) {
  if (why) *why = "built without libsecret";
  if (absent) *absent = true;
  return nullptr;
}

SecretServiceKeychainStore::~SecretServiceKeychainStore() = default;
// connect gives no store in this build, so these bodies serve to complete the class's virtual
// functions.
platform::Result<Bytes, KeychainStatus> SecretServiceKeychainStore::read(std::string_view, std::string_view) {
  return std::unexpected(KeychainStatus::unavailable);
}
KeychainStatus SecretServiceKeychainStore::write(std::string_view, std::string_view, ByteView) {
  return KeychainStatus::unavailable;
}
KeychainStatus SecretServiceKeychainStore::compareAndSwap(std::string_view, std::string_view, std::optional<ByteView>,
                                                          ByteView) {
  return KeychainStatus::unavailable;
}
KeychainStatus SecretServiceKeychainStore::remove(std::string_view, std::string_view) {
  return KeychainStatus::unavailable;
}
platform::Result<std::vector<std::string>, KeychainStatus> SecretServiceKeychainStore::accounts(std::string_view) {
  return std::unexpected(KeychainStatus::unavailable);
}

#endif

}  // namespace halvo::platform
