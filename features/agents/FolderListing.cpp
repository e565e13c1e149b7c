/*
 * Serves folder names from a cache keyed by path, with a fresh stat deciding whether the kept list
 * may still be used. A lookup returns the kept names or lists again and replaces the entry.
 * Between beginScan and endScan the folders asked for are noted, and endScan drops the rest.
 */
#include "features/agents/FolderListing.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>

namespace halvo {

std::optional<PathStat> PathStat::of(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  PathStat out;
  out.stamp = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  out.modified = platform::Clock::WallTime(
      std::chrono::duration_cast<platform::Clock::WallTime::duration>(std::chrono::nanoseconds(out.stamp)));
  out.size = static_cast<std::int64_t>(st.st_size);
  out.isDirectory = S_ISDIR(st.st_mode);
  return out;
}

namespace {

std::optional<std::vector<std::string>> listFolder(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

}  // namespace

FolderListing::FolderListing(Stat stat, List list, Now now)
    : stat_(stat ? std::move(stat) : Stat(PathStat::of)),
      list_(list ? std::move(list) : List(listFolder)),
      now_(now ? std::move(now) : Now([] { return std::chrono::system_clock::now(); })) {}

std::optional<std::vector<std::string>> FolderListing::names(const std::string& folder) {
  if (asked_) asked_->insert(folder);
  // The stamp is taken before the listing, so a change that lands in between leaves the older
  // stamp in the entry and the next lookup lists again.
  const auto st = stat_(folder);
  if (!st || !st->isDirectory) {
    kept_.erase(folder);
    return std::nullopt;
  }
  const auto t = now_();
  auto it = kept_.find(folder);
  if (it != kept_.end()) {
    const double age = std::chrono::duration<double>(t - it->second.listedAt).count();
    // A negative age means the clock was set back; such an entry could otherwise outlive its
    // limit.
    if (it->second.stamp == st->stamp && !it->second.unsettled && age < keptSeconds && age >= 0) return it->second.names;
  }
  auto listed = list_(folder);
  if (!listed) {
    kept_.erase(folder);
    return std::nullopt;
  }
  // A second change soon after the first can leave the same stamp. Modified 1.5 s before the
  // lookup gives 1.5 < 2, so the next call lists again.
  const bool unsettled = std::chrono::duration<double>(t - st->modified).count() < settlingSeconds;
  kept_[folder] = Kept{st->stamp, *listed, t, unsettled};
  return listed;
}

void FolderListing::beginScan() { asked_.emplace(); }

void FolderListing::endScan() {
  // Without a beginScan nothing is dropped; a scan that asked for no folder empties the cache.
  if (asked_) std::erase_if(kept_, [&](const auto& entry) { return !asked_->count(entry.first); });
  asked_.reset();
}

}  // namespace halvo
