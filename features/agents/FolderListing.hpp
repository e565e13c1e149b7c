#pragma once
// The monitor lists the same agent folders on every scan. A folder whose modification
// stamp has not moved, that had settled when it was listed and was listed less than a
// minute ago gives its names from here; folders a scan did not ask for are forgotten.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Clock.hpp"

namespace halvo {

// The status of one path, links followed.
struct PathStat {
  platform::Clock::WallTime modified{};
  std::int64_t size = 0;  // bytes
  bool isDirectory = false;
  std::int64_t stamp = 0;  // the modification time in nanoseconds since 1970
  static std::optional<PathStat> of(const std::string& path);
  bool operator==(const PathStat&) const = default;
};

class FolderListing {
 public:
  using Stat = std::function<std::optional<PathStat>(const std::string&)>;
  using List = std::function<std::optional<std::vector<std::string>>(const std::string&)>;
  using Now = std::function<platform::Clock::WallTime()>;

  static constexpr double keptSeconds = 60.0;      // a listing this old is made again
  static constexpr double settlingSeconds = 2.0;   // a folder modified this recently is listed again next time

  // Defaults: PathStat::of, the folder's entry names (none on any error), the wall clock.
  explicit FolderListing(Stat stat = {}, List list = {}, Now now = {});

  // The folder's entry names as listed, or none when it is no directory or cannot be listed.
  std::optional<std::vector<std::string>> names(const std::string& folder);
  void beginScan();
  void endScan();

  const Stat& stat() const { return stat_; }
  std::size_t keptCount() const { return kept_.size(); }
  bool keeps(const std::string& folder) const { return kept_.count(folder) > 0; }

 private:
  struct Kept {
    std::int64_t stamp = 0;
    std::vector<std::string> names{};
    platform::Clock::WallTime listedAt{};
    bool unsettled = false;
  };
  Stat stat_;
  List list_;
  Now now_;
  std::map<std::string, Kept> kept_;
  std::optional<std::set<std::string>> asked_;
};

}  // namespace halvo
