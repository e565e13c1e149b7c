#include "cloud/CloudKeepJournal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <nlohmann/json.hpp>

#include "platform/Bytes.hpp"
#include "platform/DurableFile.hpp"

namespace halvo {

std::int64_t cloudPartCount(std::int64_t size) {
  if (size <= 0) return 1;
  return (size + kCloudPartBytes - 1) / kCloudPartBytes;
}

std::int64_t cloudStoredBytes(std::int64_t size) { return std::max<std::int64_t>(size, 0) + kCloudPartOverheadBytes * cloudPartCount(size); }

namespace {

using Json = nlohmann::json;

constexpr std::array<std::string_view, 4> kStageNames = {"reserve", "files", "parts", "commit"};

std::int64_t storedOfFirstParts(const CloudKeepEntry& entry) {
  std::int64_t parts = entry.parts();
  std::int64_t done = std::clamp<std::int64_t>(entry.partsDone, 0, parts);
  if (done == 0) return 0;
  if (done < parts) return done * (kCloudPartBytes + kCloudPartOverheadBytes);
  return cloudStoredBytes(entry.size);
}

// A relative path that stays below its folder: no leading "/", no "." or ".." piece,
// no empty piece, no NUL.
bool isContainedPath(std::string_view path) {
  if (path.empty()) return true;
  if (path.front() == '/' || path.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view piece = path.substr(start, end - start);
    if (piece.empty() || piece == "." || piece == "..") return false;
    start = end + 1;
  }
  return true;
}

bool plainFileName(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  return id.find('/') == std::string_view::npos && id.find('\0') == std::string_view::npos;
}

constexpr std::int64_t kMaxJsonInteger = 9007199254740991;

// The lines moved since the journal was saved whole, beside it.
std::filesystem::path progressFileOf(std::filesystem::path journalFile) { return journalFile.replace_extension(".parts"); }

std::optional<std::int64_t> numberOf(std::string_view text) {
  std::int64_t n = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (error != std::errc() || end != text.data() + text.size() || n < 0) return std::nullopt;
  return n;
}

// "p <entry> <partsDone>" and "f <filesAdded>", one a line; a line cut short by a crash, or
// one that does not fit the journal, counts for nothing. Counters only ever grow.
void applyProgress(CloudKeepJournal& journal, std::string_view lines) {
  while (!lines.empty()) {
    const auto end = lines.find('\n');
    if (end == std::string_view::npos) return;
    std::string_view line = lines.substr(0, end);
    lines.remove_prefix(end + 1);
    std::vector<std::optional<std::int64_t>> numbers;
    for (std::size_t at = 2; line.size() > 2 && at <= line.size();) {
      std::size_t space = line.find(' ', at);
      if (space == std::string_view::npos) space = line.size();
      numbers.push_back(numberOf(line.substr(at, space - at)));
      at = space + 1;
    }
    if (line.starts_with("p ") && numbers.size() == 2 && numbers[0] && numbers[1] &&
        *numbers[0] < static_cast<std::int64_t>(journal.entries.size())) {
      CloudKeepEntry& e = journal.entries[static_cast<std::size_t>(*numbers[0])];
      if (*numbers[1] <= e.parts()) e.partsDone = std::max(e.partsDone, *numbers[1]);
    } else if (line.starts_with("f ") && numbers.size() == 1 && numbers[0] &&
               *numbers[0] <= static_cast<std::int64_t>(journal.entries.size())) {
      journal.filesAdded = std::max(journal.filesAdded, *numbers[0]);
    }
  }
}

platform::Result<void, std::error_code> lastError() { return std::unexpected(std::error_code(errno, std::generic_category())); }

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

platform::Result<void, std::error_code> cloudAppendDurably(const std::filesystem::path& file, std::string_view line) {
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const bool made = fd >= 0;
  if (!made && errno == EEXIST) fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return lastError();
  const char* at = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      auto failed = lastError();
      ::close(fd);
      return failed;
    }
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fdatasync(fd) != 0) {
    auto failed = lastError();
    ::close(fd);
    return failed;
  }
  ::close(fd);
  // A file just made is named in its folder only once the folder is flushed too.
  if (made) {
    const int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return lastError();
    const bool synced = ::fsync(dir) == 0 || errno == EINVAL;
    ::close(dir);
    if (!synced) return lastError();
  }
  return {};
}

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

std::string CloudKeepJournal::encoded() const {
  Json json = Json::object();
  json["v"] = v;
  json["itemId"] = itemId;
  json["epoch"] = epoch;
  json["name"] = name;
  json["isFolder"] = isFolder;
  json["original"] = original;
  json["source"] = source;
  json["snapshot"] = snapshot;
  Json list = Json::array();
  for (const auto& e : entries) {
    list.push_back(Json{{"path", e.path},
                        {"size", e.size},
                        {"modified", e.modified},
                        {"fileId", e.fileId},
                        {"headerNonce", e.headerNonce},
                        {"partsDone", e.partsDone}});
  }
  json["entries"] = std::move(list);
  json["stage"] = std::string(toString(stage));
  json["filesAdded"] = filesAdded;
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<CloudKeepJournal> CloudKeepJournal::decode(std::string_view text) {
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
    if (!isContainedPath(e.path) || e.size < 0 || e.partsDone < 0 || e.partsDone > e.parts()) return std::nullopt;
    if (j.isFolder == e.path.empty()) return std::nullopt;
    j.entries.push_back(std::move(e));
  }
  if (!j.isFolder && j.entries.size() != 1) return std::nullopt;
  if (j.filesAdded < 0 || j.filesAdded > static_cast<std::int64_t>(j.entries.size())) return std::nullopt;
  if (j.original.empty() || j.original.front() != '/' || j.source.empty() || j.source.front() != '/') return std::nullopt;
  if (!j.snapshot && j.source != j.original) return std::nullopt;
  return j;
}

std::optional<std::filesystem::path> FileCloudKeepJournals::fileOf(std::string_view itemId) const {
  if (auto it = seen_.find(itemId); it != seen_.end()) return it->second;
  if (!plainFileName(itemId)) return std::nullopt;
  return folder_ / (std::string(itemId) + ".json");
}

platform::Result<void, std::error_code> FileCloudKeepJournals::save(const CloudKeepJournal& journal) {
  auto file = fileOf(journal.itemId);
  if (!file) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  if (ec) return std::unexpected(ec);
  auto written = platform::writeDurably(*file, platform::bytesOf(journal.encoded()), 0600);
  // The whole journal holds every line's count now: the lines start afresh. Lines left by a
  // failed removal count no more than the journal does.
  if (written) std::filesystem::remove(progressFileOf(*file), ec);
  return written;
}

platform::Result<void, std::error_code> FileCloudKeepJournals::savePartsDone(const CloudKeepJournal& journal, std::size_t index) {
  if (index >= journal.entries.size()) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  return append(journal, "p " + std::to_string(index) + " " + std::to_string(journal.entries[index].partsDone) + "\n");
}

platform::Result<void, std::error_code> FileCloudKeepJournals::saveFilesAdded(const CloudKeepJournal& journal) {
  return append(journal, "f " + std::to_string(journal.filesAdded) + "\n");
}

platform::Result<void, std::error_code> FileCloudKeepJournals::append(const CloudKeepJournal& journal, const std::string& line) {
  auto file = fileOf(journal.itemId);
  if (!file) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  // Lines without their journal would move nothing: a journal not yet on disk is saved whole.
  std::error_code ec;
  if (!std::filesystem::exists(*file, ec)) return save(journal);
  return cloudAppendDurably(progressFileOf(*file), line);
}

std::vector<CloudKeepJournal> FileCloudKeepJournals::all() {
  std::vector<CloudKeepJournal> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder_, ec);
  if (ec) return out;
  std::vector<std::filesystem::path> lineFiles;
  for (const auto& item : it) {
    const std::filesystem::path& file = item.path();
    if (file.extension() == ".parts") lineFiles.push_back(file);
    if (file.extension() != ".json") continue;
    auto bytes = platform::readFile(file);
    if (!bytes) continue;
    auto journal = CloudKeepJournal::decode(platform::stringOf(*bytes));
    if (!journal) continue;
    if (auto lines = platform::readFile(progressFileOf(file))) applyProgress(*journal, platform::stringOf(*lines));
    if (file.filename() != journal->itemId + ".json") seen_[journal->itemId] = file;
    out.push_back(std::move(*journal));
  }
  // Lines whose journal went (a removal cut short) belong to no keep.
  for (const auto& lines : lineFiles) {
    std::error_code gone;
    if (!std::filesystem::exists(std::filesystem::path(lines).replace_extension(".json"), gone) && !gone)
      std::filesystem::remove(lines, gone);
  }
  return out;
}

void FileCloudKeepJournals::remove(std::string_view itemId) {
  auto file = fileOf(itemId);
  if (!file) return;
  std::error_code ec;
  // The journal first: a keep is never resumed from its lines alone.
  std::filesystem::remove(*file, ec);
  std::filesystem::remove(progressFileOf(*file), ec);
  seen_.erase(std::string(itemId));
}

}  // namespace halvo
