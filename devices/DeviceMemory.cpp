/*
 * Keeps the list of accessories seen lately and stores it as JSON. Sightings replace older entries
 * of the same device, entries past the age limit are dropped, and a separate comparison tells
 * whether the result differs enough from the saved list to be worth a write. For display the list
 * is cleaned of nameless leftovers, filtered and sorted. The list functions work on values and
 * take the time as an argument where they need it; only the store touches the disk, and it prunes
 * both when loading and when saving.
 */
#include "devices/DeviceMemory.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>

#include "devices/BLEBatteryReader.hpp"
#include "platform/DurableFile.hpp"
#include "platform/JsonText.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace DeviceMemory {

namespace {

// Writes UTC whatever the local time zone, in the one form that parseDate accepts.
std::string isoDate(Date d) {
  const std::time_t t = d.time_since_epoch().count();
  std::tm tm{};
  gmtime_r(&t, &tm);
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return out;
}

// Only the whole-second UTC form "2025-01-31T09:05:00Z".
std::optional<Date> parseDate(const std::string& s) {
  // The length is tested first, so the fixed positions exist. The digit test after it means that
  // std::stoi below cannot throw.
  if (s.size() != 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' || s[19] != 'Z') return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
  const int y = std::stoi(s.substr(0, 4)), mo = std::stoi(s.substr(5, 2)), d = std::stoi(s.substr(8, 2));
  const int h = std::stoi(s.substr(11, 2)), mi = std::stoi(s.substr(14, 2)), se = std::stoi(s.substr(17, 2));
  const std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(mo)),
                                        std::chrono::day(static_cast<unsigned>(d))};
  // The calendar check refuses days such as 2025-02-30. Second 60 is let through for leap seconds
  // and rolls over in the sum: 23:59:60 becomes 00:00:00 of the next day.
  if (!ymd.ok() || h > 23 || mi > 59 || se > 60) return std::nullopt;
  return std::chrono::sys_days(ymd) + std::chrono::hours(h) + std::chrono::minutes(mi) + std::chrono::seconds(se);
}

}  // namespace

bool validName(std::string_view name) {
  const auto t = platform::trimmed(name);
  return !t.empty() && t != "Device";
}

// Trimming comes before folding, so names that differ only in outer spaces share a key. Replacing,
// excluding and the device list's merging all depend on this key.
std::string nameKey(std::string_view name) { return BLEBatteryReader::foldedName(platform::trimmed(name)); }

std::vector<Entry> pruned(const std::vector<Entry>& entries, Date now) {
  std::vector<Entry> out;
  // An entry exactly 30 days old stays. One dated after now has a negative age and stays too.
  for (const auto& e : entries)
    if (now - e.seenAt <= keptFor) out.push_back(e);
  return out;
}

std::vector<Entry> remember(const std::vector<Sighting>& sightings, std::vector<Entry> entries, Date now) {
  for (const auto& s : sightings) {
    if (!validName(s.name)) continue;
    const auto key = nameKey(s.name);
    // Matching on the id or the name means a device that returns under another address replaces
    // its old entry instead of standing beside it. With two sightings of one name in the same
    // call, the later one wins. A sighting without a valid name was skipped above and leaves the
    // old entries alone.
    std::erase_if(entries, [&](const Entry& e) { return e.id == s.id || nameKey(e.name) == key; });
    entries.push_back(Entry{s.id, std::string(platform::trimmed(s.name)), s.level, s.kind, now});
  }
  return pruned(entries, now);
}

// The order of the lists does not matter, as entries are paired by id. A new id, level, name or
// kind asks for a write at once.
bool needsSave(const std::vector<Entry>& saved, const std::vector<Entry>& current) {
  if (saved.size() != current.size()) return true;
  std::map<std::string, const Entry*> byID;
  for (const auto& e : saved) byID.emplace(e.id, &e);  // the first of an id counts
  for (const auto& e : current) {
    auto it = byID.find(e.id);
    if (it == byID.end()) return true;
    const Entry& s = *it->second;
    if (s.level != e.level || s.name != e.name || s.kind != e.kind) return true;
    // A device seen again 299 seconds after its saved time needs no write, and at 300 it does. The
    // saved time is the base, so frequent small steps still add up to a write as long as the
    // caller passes the list last written.
    if (e.seenAt - s.seenAt >= resaveAfter) return true;
  }
  return false;
}

std::vector<Entry> forget(const std::string& id, const std::vector<Entry>& entries) {
  std::vector<Entry> out;
  for (const auto& e : entries)
    if (e.id != id) out.push_back(e);
  return out;
}

std::optional<std::string> displayName(const std::optional<std::string>& name, const std::optional<std::string>& kind) {
  if (name && validName(*name)) return std::string(platform::trimmed(*name));
  if (!kind) return std::nullopt;
  static const std::map<std::string, std::string> words{
      {"airpods", "AirPods"}, {"headphones", "Headphones"}, {"mouse", "Mouse"}, {"keyboard", "Keyboard"}, {"trackpad", "Trackpad"}};
  auto it = words.find(*kind);
  // A kind outside the table gives no name, and cleaned then drops the entry.
  if (it == words.end()) return std::nullopt;
  return it->second;
}

// Takes two passes, because a named device may come after the nameless entry it outranks. With
// "Desk Mouse" and "Device", both of kind mouse, only the first stays; "Device" on its own is
// shown as "Mouse".
std::vector<Entry> cleaned(const std::vector<Entry>& entries) {
  std::set<std::string> namedKinds;
  for (const auto& e : entries)
    if (validName(e.name) && e.kind) namedKinds.insert(*e.kind);
  std::vector<Entry> out;
  for (const auto& e : entries) {
    if (!validName(e.name) && e.kind && namedKinds.count(*e.kind)) continue;  // a ghost of a named device
    auto shown = displayName(e.name, e.kind);
    if (!shown) continue;
    Entry copy = e;
    copy.name = *shown;
    out.push_back(std::move(copy));
  }
  return out;
}

bool NameOrder::operator()(std::string_view a, std::string_view b) const { return platform::nameCompare(a, b) < 0; }

std::vector<Entry> lastSeen(const std::vector<Entry>& entries, const std::set<std::string>& excludedIDs,
                            const std::vector<std::string>& excludedNames) {
  std::set<std::string> keys;
  for (const auto& n : excludedNames) keys.insert(nameKey(n));
  std::vector<Entry> out;
  // Cleaning runs first so that the excluded names are compared with the name to be shown, such as
  // "Mouse" for a nameless entry.
  for (const auto& e : cleaned(entries))
    if (!excludedIDs.count(e.id) && !keys.count(nameKey(e.name))) out.push_back(e);
  const NameOrder less;
  std::stable_sort(out.begin(), out.end(), [&](const Entry& a, const Entry& b) {
    // Newest first; names only decide between entries seen in the same second.
    if (a.seenAt != b.seenAt) return a.seenAt > b.seenAt;
    return less(a.name, b.name);
  });
  return out;
}

std::string seenAgo(Date seenAt, Date now) {
  // A time ahead of now, as after a clock change, counts as zero and reads "just now".
  const long long s = std::max<long long>(0, (now - seenAt).count());
  const long long m = s / 60, h = s / 3600, d = s / 86400;
  if (m < 1) return "just now";
  if (h < 1) return std::to_string(m) + " min ago";
  if (d < 1) return std::to_string(h) + " h ago";
  // Counts elapsed time and not calendar days: 24 hours up to just under 48 read "yesterday".
  if (d == 1) return "yesterday";
  // Weeks start at day 14, so the number is at least 2 and the plural fits. The division rounds
  // down: 20 days read "2 weeks ago".
  if (d > 13) return std::to_string(d / 7) + " weeks ago";
  return std::to_string(d) + " days ago";
}

std::string encode(const std::vector<Entry>& entries) {
  nlohmann::json devices = nlohmann::json::array();
  for (const auto& e : entries) {
    nlohmann::json o{{"id", e.id}, {"level", e.level}, {"name", e.name}, {"seenAt", isoDate(e.seenAt)}};
    if (e.kind) o["kind"] = *e.kind;
    devices.push_back(std::move(o));
  }
  return platform::jsonText(nlohmann::json{{"devices", devices}, {"version", 1}}, 2);
}

// All or nothing: one malformed device rejects the whole list, and no partial result is returned.
std::optional<std::vector<Entry>> decode(std::string_view text, std::string* why) {
  auto fail = [why](std::string reason) -> std::optional<std::vector<Entry>> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  // With exceptions turned off, bad JSON comes back as a discarded value, which has to be tested
  // before any other use.
  const auto doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded()) return fail("the data isn't valid JSON");
  if (!doc.is_object()) return fail("the data isn't a JSON object");
  auto version = doc.find("version");
  if (version == doc.end() || !version->is_number_integer()) return fail("no integer \"version\"");
  auto list = doc.find("devices");
  if (list == doc.end() || !list->is_array()) return fail("no \"devices\" array");
  std::vector<Entry> out;
  for (const auto& item : *list) {
    if (!item.is_object()) return fail("a device is not an object");
    auto id = item.find("id"), name = item.find("name"), level = item.find("level"), seen = item.find("seenAt");
    if (id == item.end() || !id->is_string() || name == item.end() || !name->is_string()) return fail("a device lacks \"id\" or \"name\"");
    // A level written as 85.0 is refused, since JSON numbers with a fraction are not integers
    // here.
    if (level == item.end() || !level->is_number_integer()) return fail("a device lacks an integer \"level\"");
    if (seen == item.end() || !seen->is_string()) return fail("a device lacks \"seenAt\"");
    auto date = parseDate(seen->get<std::string>());
    if (!date) return fail("a date is not in the form 2025-01-31T09:05:00Z");
    Entry e{id->get<std::string>(), name->get<std::string>(), level->get<long long>(), std::nullopt, *date};
    // A missing kind and a null one both mean none; encode leaves the key out.
    if (auto kind = item.find("kind"); kind != item.end() && !kind->is_null()) {
      if (!kind->is_string()) return fail("a \"kind\" is not text");
      e.kind = kind->get<std::string>();
    }
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace DeviceMemory

std::vector<DeviceMemory::Entry> DeviceMemoryStore::load(DeviceMemory::Date now) const {
  std::error_code ec;
  // If the check itself fails, the file is taken as absent and nothing is logged.
  if (!std::filesystem::exists(url_, ec)) return {};
  auto bytes = platform::readFile(url_);
  std::string why;
  std::optional<std::vector<DeviceMemory::Entry>> entries;
  if (!bytes)
    why = bytes.error().message();
  else
    entries = DeviceMemory::decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), &why);
  if (!entries) {
    if (log_) log_("Halvo devices: ignored the device memory at " + url_.string() + ", it could not be read (" + why + "); starting empty");
    return {};
  }
  return DeviceMemory::pruned(*entries, now);
}

std::optional<std::vector<DeviceMemory::Entry>> DeviceMemoryStore::save(const std::vector<DeviceMemory::Entry>& entries,
                                                                        DeviceMemory::Date now) const {
  // The caller gets this pruned list back, so it can hold exactly what is on disk as the base for
  // needsSave.
  auto kept = DeviceMemory::pruned(entries, now);
  const auto text = DeviceMemory::encode(kept);
  std::error_code ec;
  std::filesystem::create_directories(url_.parent_path(), ec);
  if (!ec) {
    auto written = platform::writeDurably(url_, platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (written) return kept;
    // Both failures, making the folder and writing the file, end in the one log line below.
    ec = written.error();
  }
  if (log_) log_("Halvo devices: could not save the device memory to " + url_.string() + " (" + ec.message() + ")");
  return std::nullopt;
}

}  // namespace halvo
