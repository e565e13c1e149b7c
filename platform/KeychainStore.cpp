/*
 * Keeps secrets by service and account, in memory or in one JSON file, and picks the store the
 * program runs with. Both stores share the same helpers over a map of items. The file store keeps
 * nothing loaded between calls: each operation takes the mutex, opens a Session that locks and
 * loads the file, works on the loaded items, and writes the whole file back if it changed
 * something. The factory at the end builds an off-loop store whose backend is settled later, by a
 * callback that tries the Secret Service first.
 */
#include "platform/KeychainStore.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/DurableFile.hpp"
#include "platform/Log.hpp"
#include "platform/OffLoopKeychainStore.hpp"
#include "platform/Paths.hpp"
#include "platform/SecretServiceKeychainStore.hpp"
#include "platform/Result.hpp"
#include "platform/JsonText.hpp"

namespace halvo::platform {

namespace fs = std::filesystem;

std::string_view toString(KeychainStatus status) {
  switch (status) {
    case KeychainStatus::success: return "success";
    case KeychainStatus::itemNotFound: return "itemNotFound";
    case KeychainStatus::duplicateItem: return "duplicateItem";
    case KeychainStatus::mismatch: return "mismatch";
    case KeychainStatus::badPermissions: return "badPermissions";
    case KeychainStatus::ioError: return "ioError";
    case KeychainStatus::corrupt: return "corrupt";
    case KeychainStatus::unavailable: return "unavailable";
    case KeychainStatus::locked: return "locked";
  }
  return "unavailable";
}

// Starts from "unknown error" and replaces it when a listed status has this code. For example,
// -25300 becomes "The keychain holds no such item. (status -25300)", while -25293 and -25308 get
// their own wording in front.
std::string describeStatusCode(std::int32_t status) {
  constexpr std::int32_t errAuthFailed = -25293, errInteractionNotAllowed = -25308;
  std::string message = "unknown error";
  // locked is left out because it shares -25308 with unavailable, so that code gets unavailable's
  // sentence. The codes of the listed statuses are all different, so at most one matches.
  for (auto s : {KeychainStatus::itemNotFound, KeychainStatus::duplicateItem, KeychainStatus::badPermissions,
                 KeychainStatus::unavailable, KeychainStatus::corrupt, KeychainStatus::ioError,
                 KeychainStatus::mismatch})
    if (statusCode(s) == status) message = std::string(describe(s));
  const std::string code = std::to_string(status);
  if (status == errAuthFailed) return "the Keychain refused access (errSecAuthFailed, " + code + "): " + message;
  if (status == errInteractionNotAllowed)
    return "the Keychain is locked or not available yet (errSecInteractionNotAllowed, " + code + "): " + message;
  return message + " (status " + code + ")";
}

// Not reversible: unavailable and locked give the same number, so code that must tell them apart
// has to keep the KeychainStatus itself.
std::int32_t statusCode(KeychainStatus status) {
  switch (status) {
    case KeychainStatus::success: return 0;
    case KeychainStatus::itemNotFound: return -25300;
    case KeychainStatus::duplicateItem: return -25299;
    case KeychainStatus::badPermissions: return -25293;  // errSecAuthFailed
    case KeychainStatus::unavailable: return -25308;     // errSecInteractionNotAllowed
    case KeychainStatus::locked: return -25308;
    case KeychainStatus::corrupt: return -26275;         // errSecDecode
    case KeychainStatus::ioError: return -36;
    case KeychainStatus::mismatch: return -25294;
  }
  return -36;
}

std::string_view describe(KeychainStatus status) {
  switch (status) {
    case KeychainStatus::success: return "The keychain operation succeeded.";
    case KeychainStatus::itemNotFound: return "The keychain holds no such item.";
    case KeychainStatus::duplicateItem: return "The keychain already holds that item.";
    case KeychainStatus::mismatch:
      return "The keychain item was changed by someone else in the meantime, so it was left as it is.";
    case KeychainStatus::badPermissions:
      return "The keychain file belongs to another user or can be read by others, so it was not used.";
    case KeychainStatus::ioError: return "The keychain file could not be read or written; the previous value is kept.";
    case KeychainStatus::corrupt: return "The keychain file was damaged; it was moved aside and the keychain starts empty.";
    case KeychainStatus::unavailable: return "The keychain is not available right now.";
    case KeychainStatus::locked: return "The keychain is locked; it answers again once it is unlocked.";
  }
  return "The keychain is not available right now.";
}

namespace {
constexpr std::string_view kArea = "Keychain";

Bytes copyOf(ByteView v) { return Bytes(v.begin(), v.end()); }
bool same(const Bytes& a, ByteView b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

// Overwrites the values but leaves the entries in the map; a caller that wants it empty must also
// clear it.
void wipeItems(KeychainItems& items) {
  for (auto& [service, accounts] : items)
    for (auto& [account, value] : accounts) wipe(value);
}

// The operations over a loaded set of items, shared by both stores.
platform::Result<Bytes, KeychainStatus> readIn(const KeychainItems& items, std::string_view service,
                                           std::string_view account) {
  auto s = items.find(std::string(service));
  if (s == items.end()) return std::unexpected(KeychainStatus::itemNotFound);
  auto a = s->second.find(std::string(account));
  if (a == s->second.end()) return std::unexpected(KeychainStatus::itemNotFound);
  // Returns a copy, because a Session wipes its items when it ends. The caller then owns the copy,
  // and wiping it is the caller's affair.
  return a->second;
}

// Compares and replaces in one step, which is atomic only because callers hold their lock around
// it. With no expected value the item must be absent; with one, it must exist and match byte for
// byte. An expected value that is empty is not the same as none: it matches only an item that
// exists and is empty.
KeychainStatus casIn(KeychainItems& items, std::string_view service, std::string_view account,
                     std::optional<ByteView> expected, ByteView value) {
  auto& accounts = items[std::string(service)];
  auto it = accounts.find(std::string(account));
  if (!expected) {
    if (it != accounts.end()) return KeychainStatus::mismatch;
  } else if (it == accounts.end() || !same(it->second, *expected)) {
    // The lookup by operator[] above creates the service when it was missing. Dropping it again
    // keeps a failed swap from leaving an empty service behind.
    if (accounts.empty()) items.erase(std::string(service));
    return KeychainStatus::mismatch;
  }
  auto& slot = accounts[std::string(account)];
  // Wiped before the assignment, since replacing the vector can free its old buffer with the
  // previous secret still in it. A new slot is empty, so this does nothing there.
  wipe(slot);
  slot = copyOf(value);
  return KeychainStatus::success;
}

KeychainStatus removeIn(KeychainItems& items, std::string_view service, std::string_view account) {
  auto s = items.find(std::string(service));
  if (s == items.end()) return KeychainStatus::itemNotFound;
  auto a = s->second.find(std::string(account));
  if (a == s->second.end()) return KeychainStatus::itemNotFound;
  wipe(a->second);
  s->second.erase(a);
  // A service goes with its last account, so the map holds no empty services after a removal.
  if (s->second.empty()) items.erase(s);
  return KeychainStatus::success;
}

// An unknown service gives an empty list, not itemNotFound. The order is that of the map's keys.
std::vector<std::string> accountsIn(const KeychainItems& items, std::string_view service) {
  std::vector<std::string> out;
  if (auto s = items.find(std::string(service)); s != items.end())
    for (const auto& [account, value] : s->second) out.push_back(account);
  return out;
}
}  // namespace

// ---- in memory

void MemoryKeychainStore::failWith(KeychainStatus status) {
  std::lock_guard lock(mutex_);
  failure_ = status;
}

platform::Result<Bytes, KeychainStatus> MemoryKeychainStore::read(std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  // Checked before the items are touched, so a simulated failure changes nothing and the stored
  // items are there again once the status is set back to success.
  if (failure_ != KeychainStatus::success) return std::unexpected(failure_);
  return readIn(items_, service, account);
}

KeychainStatus MemoryKeychainStore::write(std::string_view service, std::string_view account, ByteView value) {
  std::lock_guard lock(mutex_);
  if (failure_ != KeychainStatus::success) return failure_;
  auto& slot = items_[std::string(service)][std::string(account)];
  wipe(slot);
  slot = copyOf(value);
  return KeychainStatus::success;
}

KeychainStatus MemoryKeychainStore::compareAndSwap(std::string_view service, std::string_view account,
                                                   std::optional<ByteView> expected, ByteView value) {
  std::lock_guard lock(mutex_);
  if (failure_ != KeychainStatus::success) return failure_;
  return casIn(items_, service, account, expected, value);
}

KeychainStatus MemoryKeychainStore::remove(std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  if (failure_ != KeychainStatus::success) return failure_;
  return removeIn(items_, service, account);
}

platform::Result<std::vector<std::string>, KeychainStatus> MemoryKeychainStore::accounts(std::string_view service) {
  std::lock_guard lock(mutex_);
  if (failure_ != KeychainStatus::success) return std::unexpected(failure_);
  return accountsIn(items_, service);
}

// ---- file

namespace {
using Json = nlohmann::json;
constexpr int kVersion = 1;

// Holds the cross-process lock and the items loaded under it; wipes them when done.
class Session {
 public:
  explicit Session(const fs::path& file) : file_(file) {}
  ~Session() {
    // The secrets are wiped while the lock is still held. Closing the descriptor then releases the
    // lock, also when open() failed part way; -1 means it was never opened.
    wipeItems(items);
    if (lockFd_ >= 0) ::close(lockFd_);
  }
  // A copy would close the same lock descriptor twice and hold a second set of the secrets.
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Call it once, and go on only if it answers success. store() writes out everything in items, so
  // storing without a successful load would replace the file with just the new entries.
  KeychainStatus open() {
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    fs::path lock = file_;
    lock += ".lock";
    // The lock is a file of its own, so it can be taken before the keychain file exists. O_CLOEXEC
    // keeps a program started by exec from inheriting the descriptor and holding the lock on after
    // this Session ends.
    lockFd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0) return say(KeychainStatus::ioError, "could not open its lock", errno);
    // Waits without a time limit for another holder; a signal that interrupts the wait only starts
    // it again. Every open() has its own lock, so two stores on the same file within one process
    // exclude each other too.
    while (::flock(lockFd_, LOCK_EX) != 0)
      if (errno != EINTR) return say(KeychainStatus::ioError, "could not take its lock", errno);
    return load();
  }

  // Rebuilds the whole document from items. Values are written as hex, since JSON strings cannot
  // carry arbitrary bytes. Removing the last item leaves an empty "items" object, which parse()
  // accepts.
  KeychainStatus store() {
    Json root = {{"version", kVersion}, {"items", Json::object()}};
    for (const auto& [service, accounts] : items)
      for (const auto& [account, value] : accounts) root["items"][service][account] = toHex(value);
    std::string text = jsonText(root);
    Bytes bytes = bytesOf(text);
    // The secrets are now in bytes as well, so the text is overwritten before the write, and bytes
    // after it, whether or not the write succeeded.
    wipe(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
    root.clear();
    auto written = writeDurably(file_, bytes, 0600);
    wipe(bytes);
    if (!written) return say(KeychainStatus::ioError, "could not be written; the previous value is kept",
                             written.error().value());
    return KeychainStatus::success;
  }

  KeychainItems items;

 private:
  // Fills items from the file, or says why it may not be used. The checks on type, owner and mode
  // come before the first byte is read.
  KeychainStatus load() {
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      // No file yet means an empty keychain, not an error; the first store() creates it.
      if (errno == ENOENT) return KeychainStatus::success;
      // With O_NOFOLLOW, opening a symbolic link fails with ELOOP, so a link is refused and not
      // followed.
      if (errno == ELOOP) return say(KeychainStatus::badPermissions, "is a symbolic link", 0);
      return say(KeychainStatus::ioError, "could not be opened", errno);
    }
    // Checked and read through one descriptor, so what is read is what was checked.
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return say(KeychainStatus::ioError, "could not be examined", errno);
    if (!S_ISREG(st.st_mode)) return say(KeychainStatus::badPermissions, "is not a regular file", 0);
    if (st.st_uid != ::geteuid())
      return say(KeychainStatus::badPermissions,
                 "belongs to user " + std::to_string(st.st_uid) + ", not to us; it was not read", 0);
    // Any permission bit for group or others is enough to refuse: 0644 & 077 leaves 044, while
    // 0600 and 0400 leave 0.
    if ((st.st_mode & 077) != 0) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
      return say(KeychainStatus::badPermissions,
                 std::string("has mode ") + mode + ", wider than 0600; it was not read", 0);
    }
    auto bytes = readDescriptor(fd);
    if (!bytes) return say(KeychainStatus::ioError, "could not be read", bytes.error().value());
    const Parsed parsed = parse(*bytes);
    wipe(*bytes);
    if (parsed == Parsed::ok) return KeychainStatus::success;
    // parse() adds items as it goes, so a file that goes wrong half way has already left some
    // here.
    wipeItems(items);
    items.clear();
    // Must come before the move below: a newer file is sound, and moving it aside would hide its
    // secrets from the version that wrote it.
    if (parsed == Parsed::newer)
      return say(KeychainStatus::unavailable, "was written by a newer version of Halvo; it is left as it is", 0);
    auto moved = moveAside(file_, "unreadable", SystemClock().wallNow());
    if (moved)
      Log::error(kArea, "moved the damaged " + file_.filename().string() + " aside as " +
                            moved->filename().string() + " and started empty (it does not parse)");
    else
      Log::error(kArea, "the damaged " + file_.filename().string() + " could not be moved aside (" +
                            moved.error().message() + ")");
    // Answered even when the move worked, so the loss is reported once. The next operation finds
    // no file and starts empty; if the move failed, it meets the same damaged file and answers
    // corrupt again.
    return KeychainStatus::corrupt;
  }

  enum class Parsed { ok, damaged, newer };

  Parsed parse(const Bytes& bytes) {
    // The last argument turns exceptions off; bad JSON comes back as a discarded value.
    Json root = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) return Parsed::damaged;
    auto version = root.find("version");
    if (version == root.end() || !version->is_number_integer()) return Parsed::damaged;
    // Judged before "items" is looked at, so that a later format with another layout counts as
    // newer and not as damaged. With kVersion at 1, version 2 stops here.
    if (version->get<std::int64_t>() > kVersion) return Parsed::newer;
    auto it = root.find("items");
    if (it == root.end() || !it->is_object()) return Parsed::damaged;
    for (const auto& [service, accounts] : it->items()) {
      if (!accounts.is_object()) return Parsed::damaged;
      for (const auto& [account, hex] : accounts.items()) {
        if (!hex.is_string()) return Parsed::damaged;
        auto value = fromHex(hex.get<std::string>());
        if (!value) return Parsed::damaged;
        items[service][account] = std::move(*value);
      }
    }
    return Parsed::ok;
  }

  // Logs the reason and hands the status back, so a failing step can log and return in one
  // statement. An error of 0 means there is no system error to add.
  KeychainStatus say(KeychainStatus status, const std::string& what, int error) {
    std::string line = "the keychain file " + file_.string() + " " + what;
    if (error != 0) line += " (" + std::generic_category().message(error) + ")";
    Log::error(kArea, line);
    return status;
  }

  fs::path file_;
  int lockFd_ = -1;
};
}  // namespace

FileKeychainStore::FileKeychainStore(fs::path file) : file_(std::move(file)) {}

platform::Result<Bytes, KeychainStatus> FileKeychainStore::read(std::string_view service, std::string_view account) {
  // Even a read takes the mutex and the exclusive file lock, because loading may move a damaged
  // file aside.
  std::lock_guard lock(mutex_);
  Session s(file_);
  if (auto st = s.open(); st != KeychainStatus::success) return std::unexpected(st);
  return readIn(s.items, service, account);
}

KeychainStatus FileKeychainStore::write(std::string_view service, std::string_view account, ByteView value) {
  std::lock_guard lock(mutex_);
  Session s(file_);
  if (auto st = s.open(); st != KeychainStatus::success) return st;
  // Only the Session's copy changes here. If store() fails, that copy is dropped and the next
  // operation loads the file again.
  auto& slot = s.items[std::string(service)][std::string(account)];
  wipe(slot);
  slot = copyOf(value);
  return s.store();
}

KeychainStatus FileKeychainStore::compareAndSwap(std::string_view service, std::string_view account,
                                                 std::optional<ByteView> expected, ByteView value) {
  std::lock_guard lock(mutex_);
  Session s(file_);
  if (auto st = s.open(); st != KeychainStatus::success) return st;
  // A mismatch returns before store(), so the file is not rewritten. The file lock is held from
  // load to write, so no other process using this lock can change the item between the comparison
  // and the write.
  if (auto st = casIn(s.items, service, account, expected, value); st != KeychainStatus::success) return st;
  return s.store();
}

KeychainStatus FileKeychainStore::remove(std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  Session s(file_);
  if (auto st = s.open(); st != KeychainStatus::success) return st;
  // Removing an item that is not there also leaves the file unwritten.
  if (auto st = removeIn(s.items, service, account); st != KeychainStatus::success) return st;
  return s.store();
}

platform::Result<std::vector<std::string>, KeychainStatus> FileKeychainStore::accounts(std::string_view service) {
  std::lock_guard lock(mutex_);
  Session s(file_);
  if (auto st = s.open(); st != KeychainStatus::success) return std::unexpected(st);
  return accountsIn(s.items, service);
}

namespace {
// The file store, and the one line that says so: the mode as found (a file wider than
// 0600 is refused on every read) and why there is no Secret Service.
OffLoopKeychainStore::Backend fileStore(const fs::path& file, const std::string& why) {
  std::string mode = "mode 0600";
  struct stat st {};
  // Looks at the file only to word the log line; the refusal itself happens in Session::load(). A
  // file that does not exist yet is reported as 0600, the mode store() asks for.
  if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) {
    char found[8];
    std::snprintf(found, sizeof found, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    mode = std::string("mode ") + found + ", wider than 0600: refused";
  }
  return {std::make_unique<FileKeychainStore>(file),
          "using the file store " + file.string() + " (" + mode + "; no Secret Service: " + why + ")", true};
}
}  // namespace

// Only prepares the callbacks; the search for a Secret Service happens when settle is called. The
// lambdas hold copies of the paths and of the cancel handle, because they outlive this function.
std::unique_ptr<KeychainStore> makeKeychainStore(const Paths& paths, std::optional<std::thread::id> loopThread) {
  const auto file = paths.applicationSupport() / "keychain.json";
  // Not the file store's own lock, which adds ".lock" to the full name and so is
  // "keychain.json.lock".
  const auto lock = paths.applicationSupport() / "keychain.lock";
  auto cancel = SecretServiceCancel::make();
  OffLoopKeychainStore::Seams seams;
  seams.settle = [file, lock, cancel]() -> OffLoopKeychainStore::Backend {
    std::string why;
    bool absent = true;
    if (auto secrets = SecretServiceKeychainStore::connect(lock, &why, &absent, cancel))
      return {std::move(secrets), "using the Secret Service"};
    // The file store is chosen only when the service is known to be absent. If it exists but did
    // not answer, falling back would split the secrets between two places, so the last return
    // gives no backend and a reason.
    if (absent) return fileStore(file, why);
    // Cut short by the store going away (a second launch that only hands its link over):
    // whether there is a Secret Service was never learnt.
    if (cancel->cancelled()) return {nullptr, "no keychain chosen: Halvo quit before the session bus said whether it has a Secret Service"};
    return {nullptr, "the Secret Service is there but did not answer (" + why + "); its secrets wait for it"};
  };
  // Shares the cancel handle with settle, so a connection attempt under way can be told to stop
  // from outside.
  seams.interrupt = [cancel] { cancel->cancel(); };
  seams.log = [](const std::string& line) { Log::notice(kArea, line); };
  seams.loopThread = loopThread;
  // A home that kept its secrets in the file stays signed in while the Secret Service hangs.
  seams.copy = std::make_shared<FileKeychainStore>(file);
  seams.copyName = "the file store " + file.string();
  return std::make_unique<OffLoopKeychainStore>(std::move(seams));
}

}  // namespace halvo::platform
