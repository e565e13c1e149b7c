#include "features/lists/OwnedFolder.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include <nlohmann/json.hpp>

#include "platform/DurableFile.hpp"
#include "platform/Log.hpp"
#include "platform/Trash.hpp"
#include "platform/Uuid.hpp"

namespace halvo {

std::string quotedNamesSummary(const std::vector<std::string>& names) {
  constexpr std::size_t kShown = 3;
  std::string out;
  for (std::size_t i = 0; i < names.size() && i < kShown; ++i) {
    if (i) out += ", ";
    out += platform::quotedName(names[i]);
  }
  if (names.size() > kShown) {
    out += " and ";
    out += std::to_string(names.size() - kShown);
    out += " more";
  }
  return out;
}

std::optional<WrittenFile> lookAtFile(const std::filesystem::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return std::nullopt;
  WrittenFile out;
  out.device = static_cast<std::uint64_t>(st.st_dev);
  out.inode = static_cast<std::uint64_t>(st.st_ino);
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.changedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  char mark[64];
  const auto n = ::lgetxattr(file.c_str(), OwnedFolder::kMarkAttribute, mark, sizeof mark);
  if (n > 0) out.mark.assign(mark, static_cast<std::size_t>(n));
  return out;
}

namespace {

// An entry the ledger kept before it knew more than the inode stays as it was stored, so
// an older launch still reads it; it is never enough to delete a file.
struct OwnedLedgerEntry {
  std::optional<WrittenFile> known;
  nlohmann::json stored;
};
using Ledger = std::map<std::string, OwnedLedgerEntry>;

std::optional<WrittenFile> ownedEntryOf(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto number = [&](const char* key) -> std::optional<std::uint64_t> {
    const auto it = value.find(key);
    if (it == value.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<std::uint64_t>();
  };
  const auto device = number("device"), inode = number("inode"), size = number("size");
  const auto changed = value.find("changed");
  const auto mark = value.find("mark");
  if (!device || !inode || !size || changed == value.end() || !changed->is_number_integer()) return std::nullopt;
  WrittenFile out{*device, *inode, *size, changed->get<std::int64_t>(), {}};
  if (mark != value.end()) {
    if (!mark->is_string()) return std::nullopt;
    out.mark = mark->get<std::string>();
  }
  return out;
}

nlohmann::json ownedJsonOf(const WrittenFile& file) {
  nlohmann::json out{{"device", file.device}, {"inode", file.inode}, {"size", file.size}, {"changed", file.changedNs}};
  if (!file.mark.empty()) out["mark"] = file.mark;
  return out;
}

Ledger readLedger(const std::filesystem::path& folder) {
  Ledger out;
  auto bytes = platform::readFile(folder / OwnedFolder::kLedgerName);
  if (!bytes) return out;
  const auto doc = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (!doc.is_object()) return out;
  for (const auto& [name, value] : doc.items())
    if (value.is_number_unsigned() || value.is_object()) out[name] = {ownedEntryOf(value), value};
  return out;
}

void writeLedger(const std::filesystem::path& folder, const Ledger& ledger) {
  nlohmann::json doc = nlohmann::json::object();
  for (const auto& [name, entry] : ledger) doc[name] = entry.known ? ownedJsonOf(*entry.known) : entry.stored;
  // A name the ledger cannot hold is simply not remembered: that file goes to the Trash.
  const auto text = doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::ignore);
  (void)replaceFileAtomically(folder / OwnedFolder::kLedgerName, text);  // unrecorded: trashed, never lost
}

bool ownedListedIn(const Ledger& ledger, const OwnedFolder& folder, const std::filesystem::path& file) {
  if (file.parent_path() != folder.url || !folder.look) return false;
  const auto it = ledger.find(file.filename().string());
  if (it == ledger.end() || !it->second.known) return false;
  const auto now = folder.look(file);
  return now && *now == *it->second.known;
}

void recordOwnedFile(const OwnedFolder& folder, const std::filesystem::path& file) {
  auto ledger = readLedger(folder.url);
  const auto name = file.filename().string();
  const auto known = folder.look ? folder.look(file) : std::nullopt;
  if (known) ledger[name] = {known, {}};
  else ledger.erase(name);  // unknown: it goes to the Trash, never lost
  writeLedger(folder.url, ledger);
}

// A token of our own on the new file, where the file system keeps extended attributes.
void markOwnedFile(int fd) {
  const auto token = platform::Uuid::random().toString();
  (void)::fsetxattr(fd, OwnedFolder::kMarkAttribute, token.data(), token.size(), 0);  // unmarked: known by the rest
}

std::vector<std::string> names(const std::vector<OwnedFolder::Stayed>& stayed) {
  std::vector<std::string> out;
  for (const auto& s : stayed) out.push_back(s.name);
  return out;
}

bool isAlreadyGone(const std::error_code& ec) { return ec == std::errc::no_such_file_or_directory; }

}  // namespace

void OwnedFolder::line(const std::string& text) const {
  if (log) log("Halvo " + area + ": " + text);
}

platform::Result<std::filesystem::path, std::error_code> OwnedFolder::write(platform::ByteView data,
                                                                            const std::string& name) const {
  std::error_code ec;
  std::filesystem::create_directories(url, ec);
  if (ec) return std::unexpected(ec);
  std::string hidden = ".";
  hidden += platform::Uuid::random().toString();
  hidden += ".partial";
  const auto partial = url / hidden;
  const auto target = url / name;
  int failure = 0;
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  markOwnedFile(fd);
  std::size_t done = 0;
  while (done < data.size()) {
    const auto n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && failure == 0) failure = errno;
  // The move never replaces a file of that name.
  if (failure == 0 && ::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    failure = errno;
    if (failure == EINVAL || failure == ENOSYS) {  // a file system without no-replace renames
      failure = ::link(partial.c_str(), target.c_str()) == 0 ? 0 : errno;
    }
  }
  ::unlink(partial.c_str());
  if (failure != 0) return std::unexpected(std::error_code(failure, std::generic_category()));
  recordOwnedFile(*this, target);
  return target;
}

void OwnedFolder::adopt(const std::filesystem::path& file) const {
  // A file a tool made gets its mark now; its change time is read after it.
  const auto token = platform::Uuid::random().toString();
  (void)::lsetxattr(file.c_str(), kMarkAttribute, token.data(), token.size(), 0);  // unmarked: known by the rest
  recordOwnedFile(*this, file);
}

bool OwnedFolder::wrote(const std::filesystem::path& file) const { return ownedListedIn(readLedger(url), *this, file); }

void OwnedFolder::clearPartials() const {
  std::error_code ec;
  std::filesystem::directory_iterator it(url, ec);
  if (ec) return;
  std::vector<std::filesystem::path> partials;
  for (const auto& entry : it) {
    const auto name = entry.path().filename().string();
    if (name.starts_with('.') && name.ends_with(".partial")) partials.push_back(entry.path());
  }
  const auto stayed = removeEach(partials);
  const auto cleared = partials.size() - stayed.size();
  const auto folder = url.filename().string();
  if (cleared > 0) line("cleared " + countedNoun(cleared, "file") + " a quit left half written in " + folder);
  if (!stayed.empty())
    line("could not clear " + countedNoun(stayed.size(), "file") + " a quit left half written in " + folder + " (" +
         stayed.front().reason + "); they are hidden and are tried again at the next launch");
}

std::vector<std::filesystem::path> OwnedFolder::unlistedFiles(const std::set<std::string>& listed) const {
  std::error_code ec;
  if (!std::filesystem::is_directory(url, ec)) return {};
  std::filesystem::directory_iterator it(url, ec);
  if (ec) {
    line("could not look in " + url.filename().string() + " for " + noun + "s no row lists (" + ec.message() +
         "); none were put back");
    return {};
  }
  struct Found {
    std::string name;
    std::filesystem::file_time_type date;
  };
  std::vector<Found> found;
  for (const auto& entry : it) {
    const auto name = entry.path().filename().string();
    if (name.starts_with('.') || listed.contains(name)) continue;
    std::error_code dateError;
    auto date = std::filesystem::last_write_time(entry.path(), dateError);
    if (dateError) date = std::filesystem::file_time_type::min();
    found.push_back({name, date});
  }
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.date != b.date ? a.date > b.date : a.name < b.name;
  });
  std::vector<std::filesystem::path> out;
  for (const auto& f : found) out.push_back(url / f.name);
  return out;
}

std::vector<OwnedFolder::Stayed> OwnedFolder::removeEach(const std::vector<std::filesystem::path>& files) const {
  std::vector<Stayed> stayed;
  for (const auto& file : files) {
    std::error_code ec;
    std::filesystem::remove_all(file, ec);
    if (ec && !isAlreadyGone(ec)) stayed.push_back({file.filename().string(), ec.message()});
  }
  return stayed;
}

void OwnedFolder::deleteFiles(const std::vector<std::filesystem::path>& files) const {
  std::vector<std::filesystem::path> written;
  std::vector<Stayed> stayed;
  auto ledger = readLedger(url);
  std::vector<std::string> trashed;
  for (const auto& file : files) {
    const auto name = file.filename().string();
    if (ownedListedIn(ledger, *this, file)) {
      written.push_back(file);
      continue;
    }
    std::error_code ec;
    if (std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found && !ec) {
      if (trashHome.empty()) {
        stayed.push_back({name, "there is no Trash to move it to"});
        continue;
      }
      auto moved = platform::moveToTrash(file, trashHome, now ? now() : std::chrono::system_clock::now());
      if (moved) trashed.push_back(name);
      else if (!isAlreadyGone(moved.error())) stayed.push_back({name, moved.error().message()});
    }
  }
  if (!trashed.empty())
    line("moved " + countedNoun(trashed.size(), noun) + " from " + url.filename().string() + " to the Trash (" +
         quotedNamesSummary(trashed) + "): " + holder + " did not write them");
  const auto failed = removeEach(written);
  for (const auto& file : written) {
    const auto name = file.filename().string();
    if (std::none_of(failed.begin(), failed.end(), [&](const Stayed& s) { return s.name == name; })) ledger.erase(name);
  }
  if (!written.empty()) writeLedger(url, ledger);
  stayed.insert(stayed.end(), failed.begin(), failed.end());
  if (stayed.empty()) return;
  line("could not delete " + countedNoun(stayed.size(), noun) + " from " + url.filename().string() + " (" +
       quotedNamesSummary(names(stayed)) + "): " + stayed.front().reason +
       (stayed.size() == 1 ? "; it stays and comes back to " : "; they stay and come back to ") + holder +
       " at the next launch");
}

void HeldFiles::release(const std::vector<std::filesystem::path>& gone, const OwnedFolder& folder,
                        const StoredList& list) {
  if (gone.empty()) return;
  if (list.canWrite()) {
    folder.deleteFiles(gone);
    return;
  }
  std::vector<std::filesystem::path> fresh;
  for (const auto& g : gone)
    if (std::find(files.begin(), files.end(), g) == files.end() && std::find(fresh.begin(), fresh.end(), g) == fresh.end())
      fresh.push_back(g);
  if (fresh.empty()) return;
  files.insert(files.end(), fresh.begin(), fresh.end());
  std::vector<std::string> names;
  for (const auto& f : fresh) names.push_back(f.filename().string());
  if (folder.log)
    folder.log("Halvo " + folder.area + ": kept " + countedNoun(fresh.size(), folder.noun) + " on disk (" +
               quotedNamesSummary(names) + ") until " + folder.holder + " is next edited, while " +
               list.url().filename().string() + " stays as it is");
}

}  // namespace halvo
