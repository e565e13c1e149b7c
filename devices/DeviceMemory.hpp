#pragma once
// The accessories that reported a level in the last 30 days, with their last level and
// when they were last seen, so that device lists can show them after they go. Pure
// functions over lists of entries, and the store of its one file, device-memory.json.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace halvo {

namespace DeviceMemory {

using Date = std::chrono::sys_seconds;

struct Entry {
  std::string id;    // the address when it is 12 hex digits, else "name:" and the lower-cased name
  std::string name;  // trimmed
  long long level = 0;
  std::optional<std::string> kind;  // a device kind's raw value
  Date seenAt{};
  bool operator==(const Entry&) const = default;
};

struct Sighting {
  std::string id, name;
  long long level = 0;
  std::optional<std::string> kind;
  bool operator==(const Sighting&) const = default;
};

inline constexpr std::chrono::seconds keptFor{2'592'000};      // 30 days
inline constexpr std::chrono::seconds resaveAfter{300};        // a seen-again time worth a write

// Trimmed, not empty and not exactly "Device".
bool validName(std::string_view name);
std::string nameKey(std::string_view name);

// Names in the user's order, letter case aside (the root order under the C locale, whose
// own puts every capital first).
struct NameOrder {
  bool operator()(std::string_view a, std::string_view b) const;
};

std::vector<Entry> remember(const std::vector<Sighting>& sightings, std::vector<Entry> entries, Date now);
std::vector<Entry> pruned(const std::vector<Entry>& entries, Date now);
bool needsSave(const std::vector<Entry>& saved, const std::vector<Entry>& current);
std::vector<Entry> forget(const std::string& id, const std::vector<Entry>& entries);
std::optional<std::string> displayName(const std::optional<std::string>& name, const std::optional<std::string>& kind);
std::vector<Entry> cleaned(const std::vector<Entry>& entries);
std::vector<Entry> lastSeen(const std::vector<Entry>& entries, const std::set<std::string>& excludedIDs,
                            const std::vector<std::string>& excludedNames);
std::string seenAgo(Date seenAt, Date now);

// The file's text and back; nullopt (with why) when it is not a readable memory.
std::string encode(const std::vector<Entry>& entries);
std::optional<std::vector<Entry>> decode(std::string_view text, std::string* why = nullptr);

}  // namespace DeviceMemory

class DeviceMemoryStore {
 public:
  DeviceMemoryStore(std::filesystem::path url, std::function<void(const std::string&)> log)
      : url_(std::move(url)), log_(std::move(log)) {}
  const std::filesystem::path& url() const { return url_; }
  // Empty for no file; an unreadable one is said once and left where it is.
  std::vector<DeviceMemory::Entry> load(DeviceMemory::Date now) const;
  // The entries written (pruned), or nothing when the write failed (said).
  std::optional<std::vector<DeviceMemory::Entry>> save(const std::vector<DeviceMemory::Entry>& entries, DeviceMemory::Date now) const;

 private:
  std::filesystem::path url_;
  std::function<void(const std::string&)> log_;
};

}  // namespace halvo
