#include "features/lists/OwnedFolder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/Log.hpp"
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

namespace {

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
  return target;
}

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
  const auto stayed = removeEach(files);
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
