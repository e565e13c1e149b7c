/*
 * Turns the state of a keep into compact JSON and back, does the part arithmetic behind its byte
 * and part totals, and stores journals as files in one folder. Saving encodes the whole journal
 * and replaces its file; listing reads the files back through the decoder, which rejects a journal
 * that breaks a rule instead of repairing it. Encoder and decoder are written by hand and share
 * only the stage words, so a field added to one must be added to the other. The store also
 * remembers files whose name differs from their journal's id, and saving and removing look there
 * first.
 */
#include "cloud/CloudKeepJournal.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "platform/Bytes.hpp"
#include "platform/DurableFile.hpp"

namespace halvo {

// Rounds up, and gives an empty file one part, so no entry is ever finished with zero parts: 0
// gives 1, 8388608 gives 1, 8388609 gives 2.
std::int64_t cloudPartCount(std::int64_t size) {
  if (size <= 0) return 1;
  return (size + kCloudPartBytes - 1) / kCloudPartBytes;
}

// Plaintext plus 28 bytes per part: an empty file still takes 28, and 8388609 bytes in two parts
// take 8388665.
std::int64_t cloudStoredBytes(std::int64_t size) { return std::max<std::int64_t>(size, 0) + kCloudPartOverheadBytes * cloudPartCount(size); }

namespace {

using Json = nlohmann::json;

// Indexed by the enum's value, so the order must match Stage; decode turns a position back into a
// stage the same way.
constexpr std::array<std::string_view, 4> kStageNames = {"reserve", "files", "parts", "commit"};

std::int64_t storedOfFirstParts(const CloudKeepEntry& entry) {
  std::int64_t parts = entry.parts();
  std::int64_t done = std::clamp<std::int64_t>(entry.partsDone, 0, parts);
  if (done == 0) return 0;
  // Short of the last part, every finished part is a full one. With 10000000 bytes in two parts,
  // one done counts 8388636; both done count 10000056, since the last part is shorter.
  if (done < parts) return done * (kCloudPartBytes + kCloudPartOverheadBytes);
  return cloudStoredBytes(entry.size);
}

// A relative path that stays below its folder: no leading "/", no "." or ".." piece,
// no empty piece, no NUL.
bool isContainedPath(std::string_view path) {
  if (path.empty()) return true;
  if (path.front() == '/' || path.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  // The bound is inclusive so that a trailing slash is caught: for "a/" the second round starts at
  // 2, the path's size, and finds an empty piece.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view piece = path.substr(start, end - start);
    if (piece.empty() || piece == "." || piece == "..") return false;
    start = end + 1;
  }
  return true;
}

// Keeps an id from naming a file in another folder once ".json" is added to it.
bool plainFileName(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  return id.find('/') == std::string_view::npos && id.find('\0') == std::string_view::npos;
}

// 2^53 - 1, up to which a double holds every integer exactly. As a bound on sizes it also leaves
// the rounding up in cloudPartCount far from overflow.
constexpr std::int64_t kMaxJsonInteger = 9007199254740991;

// Reads one key and answers false when it is missing or of another type. The target may have been
// written even then, so callers must drop it on false.
template <class T>
bool take(const Json& o, const char* key, T& into);

template <>
bool take<std::string>(const Json& o, const char* key, std::string& into) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return false;
  into = it->get<std::string>();
  return true;
}
template <>
bool take<std::int64_t>(const Json& o, const char* key, std::int64_t& into) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number_integer()) return false;
  // Checked before the signed read, because an unsigned value above the signed range would
  // otherwise wrap to a negative one.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(kMaxJsonInteger)) return false;
  into = it->get<std::int64_t>();
  return into >= -kMaxJsonInteger && into <= kMaxJsonInteger;
}
template <>
bool take<bool>(const Json& o, const char* key, bool& into) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_boolean()) return false;
  into = it->get<bool>();
  return true;
}

}  // namespace

std::string_view toString(CloudKeepJournal::Stage stage) { return kStageNames.at(static_cast<std::size_t>(stage)); }

std::int64_t CloudKeepJournal::storedBytes() const {
  std::int64_t sum = 0;
  for (const auto& e : entries) sum += cloudStoredBytes(e.size);
  return sum;
}
std::int64_t CloudKeepJournal::totalParts() const {
  std::int64_t sum = 0;
  for (const auto& e : entries) sum += e.parts();
  return sum;
}
// Reaches storedBytes() exactly when every entry has all its parts done, so the two can be shown
// as done and total.
std::int64_t CloudKeepJournal::bytesUp() const {
  std::int64_t sum = 0;
  for (const auto& e : entries) sum += storedOfFirstParts(e);
  return sum;
}
std::int64_t CloudKeepJournal::realBytes() const {
  std::int64_t sum = 0;
  for (const auto& e : entries) sum += e.size;
  return sum;
}

// The journal is written whole at every save, and a folder's holds an entry per file: it
// is written out directly rather than built as a JSON tree first, with the bytes the tree
// would give (keys in order, compact). A text that needs escaping or is not plain ASCII
// is escaped by the JSON library itself, bad UTF-8 replaced as it does.
std::string CloudKeepJournal::encoded() const {
  std::string out;
  out.reserve(256 + entries.size() * 160);
  const auto text = [&out](std::string_view value) {
    const bool plain = std::all_of(value.begin(), value.end(), [](char c) {
      const auto byte = static_cast<unsigned char>(c);
      return byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\';
    });
    if (!plain) {
      // The replace handler matters: by default dump throws on bad UTF-8, which a file name can
      // contain.
      out += Json(std::string(value)).dump(-1, ' ', false, Json::error_handler_t::replace);
      return;
    }
    out += '"';
    out += value;
    out += '"';
  };
  // Words go out unescaped, so they must be plain ASCII. `first` leaves out the comma after an
  // opening brace.
  const auto key = [&out](std::string_view word, bool first = false) {
    if (!first) out += ',';
    out += '"';
    out += word;
    out += "\":";
  };
  const auto flag = [&out](bool value) { out += value ? "true" : "false"; };
  out += '{';
  // Keys are written in alphabetical order by hand, here and inside the entries; a new one belongs
  // at its sorted place.
  key("entries", true);
  out += '[';
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const CloudKeepEntry& e = entries[i];
    out += i > 0 ? ",{" : "{";
    key("fileId", true);
    text(e.fileId);
    key("headerNonce");
    text(e.headerNonce);
    key("modified");
    out += std::to_string(e.modified);
    key("partsDone");
    out += std::to_string(e.partsDone);
    key("path");
    text(e.path);
    key("size");
    out += std::to_string(e.size);
    out += '}';
  }
  out += ']';
  key("epoch");
  out += std::to_string(epoch);
  key("filesAdded");
  out += std::to_string(filesAdded);
  key("isFolder");
  flag(isFolder);
  key("itemId");
  text(itemId);
  key("name");
  text(name);
  key("original");
  text(original);
  key("snapshot");
  flag(snapshot);
  key("source");
  text(source);
  key("stage");
  text(toString(stage));
  key("v");
  out += std::to_string(v);
  out += '}';
  return out;
}

std::optional<CloudKeepJournal> CloudKeepJournal::decode(std::string_view text) {
  // With exceptions off, broken text gives a discarded value instead of a throw.
  Json json = Json::parse(text.begin(), text.end(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  CloudKeepJournal j;
  std::int64_t epoch = 0;
  std::string stage;
  if (!take(json, "v", j.v) || !take(json, "itemId", j.itemId) || !take(json, "epoch", epoch) || !take(json, "name", j.name) ||
      !take(json, "isFolder", j.isFolder) || !take(json, "original", j.original) || !take(json, "source", j.source) ||
      !take(json, "snapshot", j.snapshot) || !take(json, "stage", stage) || !take(json, "filesAdded", j.filesAdded)) {
    return std::nullopt;
  }
  // The range is checked before the cast, which would silently cut a larger number to 32 bits.
  if (epoch < 0 || epoch > 0xFFFFFFFFLL) return std::nullopt;
  j.epoch = static_cast<std::uint32_t>(epoch);
  auto at = std::find(kStageNames.begin(), kStageNames.end(), stage);
  if (at == kStageNames.end()) return std::nullopt;
  j.stage = static_cast<Stage>(at - kStageNames.begin());
  auto list = json.find("entries");
  if (list == json.end() || !list->is_array()) return std::nullopt;
  for (const Json& o : *list) {
    if (!o.is_object()) return std::nullopt;
    CloudKeepEntry e;
    if (!take(o, "path", e.path) || !take(o, "size", e.size) || !take(o, "modified", e.modified) ||
        !take(o, "fileId", e.fileId) || !take(o, "headerNonce", e.headerNonce) || !take(o, "partsDone", e.partsDone)) {
      return std::nullopt;
    }
    // The size is tested before partsDone, whose upper limit is worked out from it.
    if (!isContainedPath(e.path) || e.size < 0 || e.partsDone < 0 || e.partsDone > e.parts()) return std::nullopt;
    // A folder's entries need a path and a single file's entry must have none; equality means one
    // of the two is broken.
    if (j.isFolder == e.path.empty()) return std::nullopt;
    j.entries.push_back(std::move(e));
  }
  // A folder may have no entries at all, a single file exactly one.
  if (!j.isFolder && j.entries.size() != 1) return std::nullopt;
  if (j.filesAdded < 0 || j.filesAdded > static_cast<std::int64_t>(j.entries.size())) return std::nullopt;
  if (j.original.empty() || j.original.front() != '/' || j.source.empty() || j.source.front() != '/') return std::nullopt;
  // Without a snapshot the file is read in place, so both paths must be the same.
  if (!j.snapshot && j.source != j.original) return std::nullopt;
  return j;
}

std::optional<std::filesystem::path> FileCloudKeepJournals::fileOf(std::string_view itemId) const {
  // A remembered file wins over the name built from the id, so a journal read from an oddly named
  // file is replaced there and not written a second time beside it.
  if (auto it = seen_.find(itemId); it != seen_.end()) return it->second;
  if (!plainFileName(itemId)) return std::nullopt;
  return folder_ / (std::string(itemId) + ".json");
}

platform::Result<void, std::error_code> FileCloudKeepJournals::save(const CloudKeepJournal& journal) {
  // Short of memory the old journal stays (the write replaces it last) and the answer says so.
  try {
    auto file = fileOf(journal.itemId);
    if (!file) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    std::error_code ec;
    // An existing folder is no error here, so this runs at every save.
    std::filesystem::create_directories(folder_, ec);
    if (ec) return std::unexpected(ec);
    return platform::writeDurably(*file, platform::bytesOf(journal.encoded()), 0600);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
  }
}

// A folder that can't be opened gives an empty list. Files that can't be read or decoded are
// passed over and stay on disk.
std::vector<CloudKeepJournal> FileCloudKeepJournals::all() {
  std::vector<CloudKeepJournal> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder_, ec);
  if (ec) return out;
  for (const auto& item : it) {
    const std::filesystem::path& file = item.path();
    if (file.extension() != ".json") continue;
    auto bytes = platform::readFile(file);
    if (!bytes) continue;
    auto journal = CloudKeepJournal::decode(platform::stringOf(*bytes));
    if (!journal) continue;
    // Recorded so that a later save or remove of this id reaches the file it came from.
    if (file.filename() != journal->itemId + ".json") seen_[journal->itemId] = file;
    out.push_back(std::move(*journal));
  }
  return out;
}

void FileCloudKeepJournals::remove(std::string_view itemId) {
  auto file = fileOf(itemId);
  if (!file) return;
  // The error is dropped: a file already gone counts as removed.
  std::error_code ec;
  std::filesystem::remove(*file, ec);
  seen_.erase(std::string(itemId));
}

}  // namespace halvo
