#pragma once
// User defaults: three domains searched in order — argument (volatile, this run only),
// application (persistent, one JSON file per domain under Paths::config()) and
// registration (built-in defaults, never stored).
//
// changed() is emitted for every own write (set, remove, setArgument), synchronously on
// the writing thread, after the write and outside any lock — even when the value did not
// change, as the platform does. Changes another process (or another instance over the
// same file) writes are announced once per changed key of the application domain, on
// the loop that watches the file.
//
// Typed getters return nullopt for a missing key or a value of another kind; there is no
// silent conversion except that doubleForKey also takes integers. Reads and writes are
// safe from any thread.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/PropertyList.hpp"
#include "platform/Signal.hpp"
#include "platform/Result.hpp"

namespace halvo::platform {

class Paths;
class RunLoop;

// Where the application domain is persisted.
class DefaultsStorage {
 public:
  virtual ~DefaultsStorage() = default;
  // What is persisted now. An unreadable store is dealt with here (moved aside, one log
  // line) and reads as empty.
  virtual PlistDict load() = 0;
  // What is persisted now, for noticing outside changes: nullopt while it cannot be read
  // (perhaps another program is halfway through writing it), and then it is left as it is.
  virtual std::optional<PlistDict> peek() { return load(); }
  // Persists one change (nullopt removes the key), keeping what other writers stored
  // under other keys meanwhile. False when it could not be stored (already logged).
  virtual bool apply(const std::string& key, const std::optional<PlistValue>& value) = 0;
  // Persists several keys at once; by default one change after another.
  virtual bool applyAll(const PlistDict& values);
  // Called whenever someone else may have changed what is persisted; nullptr stops it.
  virtual void setOutsideChangeHandler(std::function<void()> handler) = 0;
};

class MemoryDefaultsStorage final : public DefaultsStorage {
 public:
  PlistDict load() override;
  bool apply(const std::string& key, const std::optional<PlistValue>& value) override;
  void setOutsideChangeHandler(std::function<void()> handler) override;

  // Test helper: a write by "another process"; the handler runs synchronously.
  void writeFromOutside(const std::string& key, const std::optional<PlistValue>& value);

 private:
  std::mutex mutex_;
  PlistDict stored_;
  std::function<void()> handler_;
};

// One JSON object per file (mode 0600), written with writeDurably. With a loop the
// file's folder is watched (inotify) and outside changes reach the handler on that loop;
// make it on the loop's thread. A file that is not a valid JSON object of property-list
// values is moved aside with the marker "unreadable" and reads as empty. Each write is a
// read-modify-write under an advisory lock on "<file>.lock", so two processes writing
// different keys keep both. Writes are synchronous (about 1 ms with its fsyncs).
class FileDefaultsStorage final : public DefaultsStorage {
 public:
  FileDefaultsStorage(std::filesystem::path file, RunLoop* loop);
  ~FileDefaultsStorage() override;

  PlistDict load() override;
  std::optional<PlistDict> peek() override;
  bool apply(const std::string& key, const std::optional<PlistValue>& value) override;
  // One read-modify-write for all of them.
  bool applyAll(const PlistDict& values) override;
  void setOutsideChangeHandler(std::function<void()> handler) override;

  const std::filesystem::path& file() const { return file_; }

 private:
  struct Watch;
  // Why the file cannot be used (no file at all reads as an empty dictionary).
  struct ReadError {
    enum class Kind { unreadable, notPropertyList, notDictionary } kind;
    std::error_code io{};    // unreadable
    PlistReadError plist{};  // notPropertyList
    std::string sentence() const;
  };
  platform::Result<PlistDict, ReadError> read() const;
  std::filesystem::path file_;
  RunLoop* loop_;
  std::unique_ptr<Watch> watch_;
};

class UserDefaults {
 public:
  // The file of the program's own domain, "com.pelk27w.halvo.json".
  static constexpr std::string_view kDomain = "com.pelk27w.halvo";
  static std::filesystem::path fileFor(const Paths& paths, std::string_view domain = kDomain);

  explicit UserDefaults(std::unique_ptr<DefaultsStorage> storage);
  // Over a MemoryDefaultsStorage.
  static std::unique_ptr<UserDefaults> inMemory();
  // Over the domain's file under paths.config(), watched by `loop`; call it on the loop's thread.
  static std::unique_ptr<UserDefaults> standard(const Paths& paths, RunLoop& loop,
                                                std::string_view domain = kDomain);
  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  std::optional<PlistValue> object(std::string_view key) const;
  std::optional<bool> boolForKey(std::string_view key) const;
  std::optional<std::int64_t> integerForKey(std::string_view key) const;
  std::optional<double> doubleForKey(std::string_view key) const;
  std::optional<std::string> stringForKey(std::string_view key) const;
  std::optional<Bytes> dataForKey(std::string_view key) const;
  std::optional<Clock::WallTime> dateForKey(std::string_view key) const;
  std::optional<PlistArray> arrayForKey(std::string_view key) const;
  // Only an array made entirely of texts.
  std::optional<std::vector<std::string>> stringArrayForKey(std::string_view key) const;
  std::optional<PlistDict> dictionaryForKey(std::string_view key) const;

  // Application domain. A change (set, setAll, remove) that throws, out of memory, is in
  // neither this instance nor the file; one that returns is in both, unless the file could
  // not take it (logged), when it holds for this run only. A listener that runs out of memory
  // misses the announcement (logged) and the others still get it.
  void set(std::string_view key, PlistValue value);
  // Several keys in one write (one durable save of the file instead of one a key);
  // changed() is emitted for each, in key order, after it.
  void setAll(const PlistDict& values);
  void remove(std::string_view key);
  // Merges into the registration domain; announces nothing.
  void registerDefaults(const PlistDict& defaults);
  // Argument domain (volatile); nullopt removes the key from it.
  void setArgument(std::string_view key, std::optional<PlistValue> value);

  // The persistent domain as this instance sees it.
  PlistDict persistentDomain() const;

  Signal<const std::string&>& changed() { return changed_; }

  // Re-reads the storage and announces every key whose stored value differs from what
  // this instance held. The storage's outside-change handler calls it.
  void reloadFromStorage();

 private:
  std::optional<PlistValue> lookup(std::string_view key) const;
  void announce(const Signal<const std::string&>::Prepared& listeners, const std::string& key);

  std::unique_ptr<DefaultsStorage> storage_;
  std::mutex writeMutex_;  // orders writes and reloads with the storage
  mutable std::mutex mutex_;
  PlistDict arguments_;
  PlistDict application_;
  PlistDict registration_;
  Signal<const std::string&> changed_;
};

}  // namespace halvo::platform
