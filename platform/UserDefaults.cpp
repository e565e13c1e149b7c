/*
 * Keeps keyed settings in three in-memory layers and mirrors the middle one, the application's
 * own, to a storage that is either a JSON file or a map in memory. A read takes the nearest layer
 * that holds the key. A change goes to the storage first, then into memory, and listeners hear of
 * it once the locks are released. Where the file is watched, another program's write comes back
 * through the run loop as a reload that compares the layers and announces just the keys that
 * differ. Two mutexes guard this, and the write mutex is taken before the one over the layers.
 */
#include "platform/UserDefaults.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <set>

#include "platform/DurableFile.hpp"
#include "platform/Log.hpp"
#include "platform/Paths.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Result.hpp"

namespace halvo::platform {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kArea = "Defaults";

// An advisory lock held across one read-modify-write of a defaults file.
class FileLock {
 public:
  // The lock sits on a neighbouring ".lock" file because writeDurably replaces the defaults file
  // by rename: a lock on the defaults file itself would stay with the replaced one, and the next
  // process would lock the new one freely.
  explicit FileLock(const fs::path& file) {
    fs::path lock = file;
    lock += ".lock";
    fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // A signal can interrupt the wait for another holder, so EINTR means asking again.
    if (fd_ >= 0)
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the lock
  }
  // A copy would close the same descriptor a second time and drop the lock early.
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};
}  // namespace

// ---- in memory

PlistDict MemoryDefaultsStorage::load() {
  std::lock_guard lock(mutex_);
  return stored_;
}

// No value means remove the key; removing one that is absent changes nothing.
bool MemoryDefaultsStorage::apply(const std::string& key, const std::optional<PlistValue>& value) {
  std::lock_guard lock(mutex_);
  if (value)
    stored_.insert_or_assign(key, *value);
  else
    stored_.erase(key);
  return true;
}

void MemoryDefaultsStorage::setOutsideChangeHandler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void MemoryDefaultsStorage::writeFromOutside(const std::string& key, const std::optional<PlistValue>& value) {
  apply(key, value);
  // The handler is copied out and called with the mutex released: one that calls back into `load`
  // would otherwise wait on a mutex its own thread holds.
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex_);
    handler = handler_;
  }
  if (handler) handler();
}

// ---- file

// The folder is watched rather than the file: writeDurably replaces the file by rename,
// which would end a watch on the file itself.
struct FileDefaultsStorage::Watch {
  int fd = -1;
  FdWatch loopWatch;
  std::mutex mutex;  // held while the handler runs, so clearing it waits for a running one
  std::function<void()> handler;

  // The loop lets go of the descriptor before it is closed, so it never polls a closed or reused
  // number.
  ~Watch() {
    loopWatch.reset();
    if (fd >= 0) ::close(fd);
  }

  // Drains the queued events; true when one of them is about `name`.
  bool concerns(const std::string& name) {
    alignas(inotify_event) char buf[8192];
    bool hit = false;
    for (;;) {
      // The descriptor is non-blocking, so once the queue is empty the read fails instead of
      // waiting, and that ends the loop.
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t off = 0; off < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
        // Events about the folder itself carry no name (`len` is 0). The lock file's events arrive
        // here too and are passed over by this comparison.
        if (ev->len > 0 && name == ev->name) hit = true;
        // An overflow event has no name and means that events were lost, perhaps one about this
        // file, so it counts as a hit.
        if (ev->mask & IN_Q_OVERFLOW) hit = true;
        // `len` counts the name with its padding of null bytes: a 16-byte header with a `len` of
        // 16 puts the next event 32 bytes on.
        off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    }
    return hit;
  }
};

// Without a loop nothing is watched, and the storage just loads and writes.
FileDefaultsStorage::FileDefaultsStorage(fs::path file, RunLoop* loop) : file_(std::move(file)), loop_(loop) {
  if (loop_ == nullptr) return;
  std::error_code ec;
  // The folder has to exist before a watch can be put on it.
  fs::create_directories(file_.parent_path(), ec);
  watch_ = std::make_unique<Watch>();
  watch_->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  const int wd = watch_->fd < 0 ? -1
                                : ::inotify_add_watch(watch_->fd, file_.parent_path().c_str(),
                                                      IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE);
  if (wd < 0) {
    Log::error(kArea, "changes other programs make to " + file_.filename().string() + " will not be noticed (" +
                          std::generic_category().message(errno) + ")");
    // A null `watch_` makes `setOutsideChangeHandler` do nothing; loading and writing go on
    // without it.
    watch_.reset();
    return;
  }
  // The callback may hold this plain pointer: the Watch stays at one heap address, and its
  // destructor ends the loop's registration first.
  Watch* w = watch_.get();
  const std::string name = file_.filename().string();
  w->loopWatch = loop_->watch(w->fd, FdEvent::readable, [w, name](unsigned) {
    if (!w->concerns(name)) return;
    std::lock_guard lock(w->mutex);
    if (w->handler) w->handler();
  });
}

// Defined here, where Watch is a complete type, as destroying the pointer to it requires.
FileDefaultsStorage::~FileDefaultsStorage() = default;

std::string FileDefaultsStorage::ReadError::sentence() const {
  switch (kind) {
    case Kind::unreadable: return io.message();
    case Kind::notPropertyList: return std::string(platform::sentence(plist));
    case Kind::notDictionary: return "the top level is not an object";
  }
  return io.message();
}

platform::Result<PlistDict, FileDefaultsStorage::ReadError> FileDefaultsStorage::read() const {
  auto bytes = readFile(file_);
  if (!bytes) {
    // A file that does not exist yet is an empty dictionary and no error, so a first run logs
    // nothing and moves nothing aside.
    if (bytes.error() == std::errc::no_such_file_or_directory) return PlistDict{};
    return std::unexpected(ReadError{ReadError::Kind::unreadable, bytes.error()});
  }
  auto value = plistFromJsonText(stringOf(*bytes));
  if (!value) return std::unexpected(ReadError{ReadError::Kind::notPropertyList, {}, value.error()});
  if (!value->isDictionary()) return std::unexpected(ReadError{ReadError::Kind::notDictionary, {}, {}});
  return std::move(*value->asDictionary());
}

// Unlike `load`, this neither logs nor moves the file aside: a failed read just gives none, and
// the caller keeps what it has.
std::optional<PlistDict> FileDefaultsStorage::peek() {
  auto dict = read();
  if (!dict) return std::nullopt;
  return std::move(*dict);
}

PlistDict FileDefaultsStorage::load() {
  auto dict = read();
  if (dict) return std::move(*dict);
  const std::string name = file_.filename().string();
  // Only a regular file is moved aside; a folder under that name, say, stays where it is.
  if (std::error_code ec; !fs::is_regular_file(file_, ec)) {
    Log::error(kArea, "could not read " + name + " (" + dict.error().sentence() + "); using empty defaults");
    return {};
  }
  auto moved = moveAside(file_, "unreadable", loop_ ? loop_->clock().wallNow() : SystemClock().wallNow());
  if (moved)
    Log::error(kArea, "moved " + name + " aside as " + moved->filename().string() +
                          " and started with empty defaults (" + dict.error().sentence() + ")");
  else
    Log::error(kArea, "started with empty defaults, " + name + " is unreadable (" + dict.error().sentence() +
                          ") and could not be moved aside (" + moved.error().message() + ")");
  return {};
}

// Rewrites the whole file for one key, and the lock is held from the read to the end of the write.
// Without it, two processes adding "a" and "b" could both start from an empty file, and the later
// write would lose the other's key.
bool FileDefaultsStorage::apply(const std::string& key, const std::optional<PlistValue>& value) {
  std::error_code ec;
  fs::create_directories(file_.parent_path(), ec);
  FileLock lock(file_);
  // Start from what is on disk, so keys another process wrote meanwhile survive.
  PlistDict dict = load();
  if (value)
    dict.insert_or_assign(key, *value);
  else
    dict.erase(key);
  auto written = writeDurably(file_, bytesOf(toJsonText(PlistValue(std::move(dict)))), 0600);
  if (!written) {
    Log::error(kArea, "could not store " + key + " in " + file_.filename().string() + " (" +
                          written.error().message() + ")");
    return false;
  }
  return true;
}

bool DefaultsStorage::applyAll(const PlistDict& values) {
  bool all = true;
  // `apply` stands before `&& all` so that it runs for the remaining keys after one has failed;
  // the other way round, the first failure would skip them.
  for (const auto& [key, value] : values) all = apply(key, value) && all;
  return all;
}

// One lock, one read and one write for the whole set, so the entries reach the file together or
// not at all. An empty set leaves the file untouched.
bool FileDefaultsStorage::applyAll(const PlistDict& values) {
  if (values.empty()) return true;
  std::error_code ec;
  fs::create_directories(file_.parent_path(), ec);
  FileLock lock(file_);
  PlistDict dict = load();
  for (const auto& [key, value] : values) dict.insert_or_assign(key, value);
  auto written = writeDurably(file_, bytesOf(toJsonText(PlistValue(std::move(dict)))), 0600);
  if (!written) {
    std::string keys;
    for (const auto& [key, value] : values) keys += (keys.empty() ? "" : ", ") + key;
    Log::error(kArea, "could not store " + keys + " in " + file_.filename().string() + " (" +
                          written.error().message() + ")");
    return false;
  }
  return true;
}

// Waits for a handler that is running, as both take the Watch's mutex. For that reason it must not
// be called from inside the handler, which would wait for itself.
void FileDefaultsStorage::setOutsideChangeHandler(std::function<void()> handler) {
  if (!watch_) return;
  std::lock_guard lock(watch_->mutex);
  watch_->handler = std::move(handler);
}

// ---- the domains

fs::path UserDefaults::fileFor(const Paths& paths, std::string_view domain) {
  return paths.config() / (std::string(domain) + ".json");
}

UserDefaults::UserDefaults(std::unique_ptr<DefaultsStorage> storage) : storage_(std::move(storage)) {
  application_ = storage_->load();
  // The handler keeps `this`, so it has to be cleared before the object goes; the destructor does
  // that.
  storage_->setOutsideChangeHandler([this] { reloadFromStorage(); });
}

std::unique_ptr<UserDefaults> UserDefaults::inMemory() {
  return std::make_unique<UserDefaults>(std::make_unique<MemoryDefaultsStorage>());
}

std::unique_ptr<UserDefaults> UserDefaults::standard(const Paths& paths, RunLoop& loop, std::string_view domain) {
  return std::make_unique<UserDefaults>(std::make_unique<FileDefaultsStorage>(fileFor(paths, domain), &loop));
}

// With the file storage, no handler is running once this returns, so none can touch members that
// are being destroyed.
UserDefaults::~UserDefaults() { storage_->setOutsideChangeHandler(nullptr); }

// The caller holds `mutex_`. With 1 registered, 2 set and 3 as argument the answer is 3; without
// the argument it is 2, and once the set value is removed too it is 1.
std::optional<PlistValue> UserDefaults::lookup(std::string_view key) const {
  const std::string k(key);
  for (const PlistDict* domain : {&arguments_, &application_, &registration_})
    if (auto it = domain->find(k); it != domain->end()) return it->second;
  return std::nullopt;
}

// Gives a copy, so the typed getters below work on it without the lock. The nearest layer's value
// is the one they convert: they do not look further when it is of another type.
std::optional<PlistValue> UserDefaults::object(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return lookup(key);
}

std::optional<bool> UserDefaults::boolForKey(std::string_view key) const {
  auto v = object(key);
  return v ? v->asBool() : std::nullopt;
}
std::optional<std::int64_t> UserDefaults::integerForKey(std::string_view key) const {
  auto v = object(key);
  return v ? v->asInteger() : std::nullopt;
}
std::optional<double> UserDefaults::doubleForKey(std::string_view key) const {
  auto v = object(key);
  return v ? v->asNumber() : std::nullopt;
}
std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
  auto v = object(key);
  // `s` points into `v`, so the text is copied out before `v` ends.
  if (auto s = v ? v->asString() : nullptr) return *s;
  return std::nullopt;
}
std::optional<Bytes> UserDefaults::dataForKey(std::string_view key) const {
  auto v = object(key);
  if (auto d = v ? v->asData() : nullptr) return *d;
  return std::nullopt;
}
std::optional<Clock::WallTime> UserDefaults::dateForKey(std::string_view key) const {
  auto v = object(key);
  return v ? v->asDate() : std::nullopt;
}
std::optional<PlistArray> UserDefaults::arrayForKey(std::string_view key) const {
  auto v = object(key);
  if (auto a = v ? v->asArray() : nullptr) return *a;
  return std::nullopt;
}
// One item that is not a string makes the whole answer none: ["a", 1] gives none, while an empty
// array gives an empty list.
std::optional<std::vector<std::string>> UserDefaults::stringArrayForKey(std::string_view key) const {
  auto v = object(key);
  const PlistArray* a = v ? v->asArray() : nullptr;
  if (a == nullptr) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& item : *a) {
    if (!item.isString()) return std::nullopt;
    out.push_back(*item.asString());
  }
  return out;
}
std::optional<PlistDict> UserDefaults::dictionaryForKey(std::string_view key) const {
  auto v = object(key);
  if (auto d = v ? v->asDictionary() : nullptr) return *d;
  return std::nullopt;
}

namespace {
// Puts each staged entry in place of the domain's one under its key. Moving nodes between
// maps allocates nothing, so this cannot fail once the file holds the change.
void commitStaged(PlistDict& domain, PlistDict& staged) noexcept {
  while (!staged.empty()) {
    auto node = staged.extract(staged.begin());
    // Inserting a node under a key that is already there would leave the old entry in place, so
    // that one is erased first.
    domain.erase(node.key());
    domain.insert(std::move(node));
  }
}
}  // namespace

// A change makes all it needs (its entries, the listeners' list) before the file is written
// and nothing that can fail after: a throw leaves the program and the file as they were, and
// once the file holds the change the call answers that it is made.
void UserDefaults::set(std::string_view key, PlistValue value) {
  const std::string k(key);
  PlistDict staged;
  staged.emplace(k, std::move(value));
  const auto listeners = changed_.prepare();
  {
    // The write mutex keeps changes in one order in both the file and memory. `mutex_` is taken
    // only after the file is written, so readers do not wait for the disk.
    std::lock_guard write(writeMutex_);
    // A value the file could not take (already logged) still holds for this run.
    storage_->apply(k, staged.begin()->second);
    std::lock_guard lock(mutex_);
    commitStaged(application_, staged);
  }
  // Both locks are released by now, so a listener may read or change settings itself.
  announce(listeners, k);
}

void UserDefaults::setAll(const PlistDict& values) {
  PlistDict staged = values;
  const auto listeners = changed_.prepare();
  {
    std::lock_guard write(writeMutex_);
    storage_->applyAll(values);
    std::lock_guard lock(mutex_);
    commitStaged(application_, staged);
  }
  // Announced once all entries are in place: a listener told of the first key already sees the
  // others' new values.
  for (const auto& [key, value] : values) announce(listeners, key);
}

// Only the application's value goes: a read may then find a registered default, or still an
// argument. Listeners are told even when the key was not there.
void UserDefaults::remove(std::string_view key) {
  const std::string k(key);
  const auto listeners = changed_.prepare();
  {
    std::lock_guard write(writeMutex_);
    storage_->apply(k, std::nullopt);
    std::lock_guard lock(mutex_);
    application_.erase(k);
  }
  announce(listeners, k);
}

void UserDefaults::announce(const Signal<const std::string&>::Prepared& listeners, const std::string& key) {
  if (listeners.emit(key)) return;
  // The change is made and stays; only a listener short of memory missed it.
  try {
    // Building this line needs memory as well, so its own failure is swallowed below.
    Log::error(kArea, "a listener ran out of memory when told that " + key + " changed");
  } catch (const std::bad_alloc&) {
  }
}

// Merged into what was registered before, a later value replacing an earlier one. These are not
// stored, and listeners are not told.
void UserDefaults::registerDefaults(const PlistDict& defaults) {
  std::lock_guard lock(mutex_);
  for (const auto& [key, value] : defaults) registration_.insert_or_assign(key, value);
}

// Overrides a key in memory only, ahead of the stored value; no value lifts the override.
void UserDefaults::setArgument(std::string_view key, std::optional<PlistValue> value) {
  const std::string k(key);
  {
    std::lock_guard lock(mutex_);
    if (value)
      arguments_.insert_or_assign(k, std::move(*value));
    else
      arguments_.erase(k);
  }
  changed_.emit(k);
}

PlistDict UserDefaults::persistentDomain() const {
  std::lock_guard lock(mutex_);
  return application_;
}

// Runs after this program's own writes too, as the watch sees them as well. Memory then already
// equals the file, so no key differs and nothing is announced twice.
void UserDefaults::reloadFromStorage() {
  std::vector<std::string> differing;
  {
    // Waits for a change under way, so the file is not compared with memory between the two steps
    // of a `set`.
    std::lock_guard write(writeMutex_);
    auto peeked = storage_->peek();
    if (!peeked) return;  // unreadable for now: keep what we have until it is rewritten
    PlistDict fresh = std::move(*peeked);
    std::lock_guard lock(mutex_);
    // From {a: 1, b: 2, d: 5} to {a: 1, b: 3, c: 4}, this loop finds b (changed) and c (new), and
    // the next one finds d (gone).
    for (const auto& [key, value] : fresh)
      if (auto it = application_.find(key); it == application_.end() || !(it->second == value))
        differing.push_back(key);
    for (const auto& [key, value] : application_)
      if (!fresh.contains(key)) differing.push_back(key);
    application_ = std::move(fresh);
  }
  for (const auto& key : differing) changed_.emit(key);
}

}  // namespace halvo::platform
