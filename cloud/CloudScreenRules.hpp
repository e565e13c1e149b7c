#pragma once
// What the Cloud screen, the dashboard's Cloud widget and the Cloud settings say: the
// sort orders and search, every row's second line, the storage and reading meters, the
// 30-day rule for deleted items and the one banner over the screen. Plain functions.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cloud/CloudActivity.hpp"
#include "cloud/CloudAPI.hpp"
#include "cloud/CloudFailure.hpp"
#include "cloud/CloudItemActs.hpp"
#include "cloud/CloudWire.hpp"

namespace halvo {

enum class CloudSort { newest, biggest, name };
inline constexpr std::array kAllCloudSorts{CloudSort::newest, CloudSort::biggest, CloudSort::name};
std::string_view toString(CloudSort sort);
// Only "newest", "biggest" and "name" give a sort.
std::optional<CloudSort> cloudSortFromString(std::string_view text);

namespace CloudScreenRules {

struct Storage {
  std::string left;
  std::string right;
  double keptFraction = 0;
  double trashFraction = 0;
  bool warn = false;
  std::string key;
  std::vector<std::string> legend;
  bool operator==(const Storage&) const = default;
};

struct Reading {
  std::string value;
  std::string resets;
  double fraction = 0;
  bool warn = false;
  bool operator==(const Reading&) const = default;
};

}  // namespace CloudScreenRules

struct CloudBanner {
  struct Act {
    // keyFix: the listing's missing key, fixed as a keep's would be (`fix`); keepFix and
    // keepClose: the failed keep on show, fixed or closed.
    enum class Case { account, retryNow, cloudSettings, keyFix, keepFix, keepClose };
    Case kind = Case::retryNow;
    CloudLockedDrop::Action account = CloudLockedDrop::Action::writeToUs;  // account
    CloudFailure::Action fix = CloudFailure::Action::tryAgain;             // keyFix
    bool operator==(const Act&) const = default;
  };
  std::string sentence;
  std::string actionTitle;
  std::optional<Act> act;
  std::string log;
  bool warn = false;
  bool operator==(const CloudBanner&) const = default;
};

struct CloudDeleteConfirm {
  std::string title;
  std::string message;
  bool operator==(const CloudDeleteConfirm&) const = default;
};

struct CloudNameRun {
  std::string text;
  bool matched = false;
  bool operator==(const CloudNameRun&) const = default;
};

// Nothing else reads the 30-day figure in a sentence.
inline constexpr std::int64_t kCloudDeletedCountsDays = 30;

// a + b held at the 64-bit bounds: server figures (sizes, times) may be anything.
std::int64_t cloudSaturatedAdd(std::int64_t a, std::int64_t b);
// The items' bytes summed, held at the 64-bit bounds.
std::int64_t cloudBytesTotal(const std::vector<CloudShelfItem>& items);

// What ordering and searching need of one name: its collation key (the order of
// platform::finderCompare, compared bytewise) and its folded form (case and diacritics gone, for
// containment; an empty needle is contained).
struct CloudNameKeys {
  std::string order;
  std::string folded;
};

// Each name's keys, made the first time the name is asked for and kept across redraws,
// so a keystroke of search folds and collates no name again.
class CloudNameIndex {
 public:
  const CloudNameKeys& keys(std::string_view name);
  std::size_t size() const { return keys_.size(); }
  // Lets go of the names no longer among the items once they outnumber them.
  void trimTo(const std::vector<CloudShelfItem>& items);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, CloudNameKeys, Hash, std::equal_to<>> keys_;
};

std::vector<CloudShelfItem> cloudKeptList(const std::vector<CloudShelfItem>& items, std::string_view query, CloudSort sort);
std::vector<CloudShelfItem> cloudKeptList(const std::vector<CloudShelfItem>& items, std::string_view query, CloudSort sort,
                                          CloudNameIndex& names);
std::vector<CloudShelfItem> cloudNewestKept(const std::vector<CloudShelfItem>& items);
std::string cloudItemSubLine(const CloudShelfItem& item, std::int64_t nowMs, std::string_view zone);
std::optional<std::string> cloudKeptWhen(std::optional<std::int64_t> ms, std::int64_t nowMs, std::string_view zone);
std::optional<std::string> cloudDayWhen(std::optional<std::int64_t> ms, std::int64_t nowMs, std::string_view zone);
std::string cloudListSummary(const std::vector<CloudShelfItem>& items);
std::string cloudTrashSummary(const std::vector<CloudShelfItem>& items);
std::string cloudTrashedSubLine(const CloudShelfItem& item, std::string_view zone);
std::int64_t cloudFreesAt(const CloudShelfItem& item, std::int64_t nowMs);
std::string cloudDeleteNowLine(const CloudShelfItem& item, std::int64_t nowMs, std::string_view zone);
CloudDeleteConfirm cloudDeleteNowConfirm(const CloudShelfItem& item, std::int64_t nowMs, std::string_view zone);
std::string cloudPickedSummary(const std::vector<CloudShelfItem>& picked);
std::vector<CloudNameRun> cloudNameRuns(std::string_view name, std::string_view query);
std::optional<CloudKeepProgress> cloudVisibleKeep(const std::optional<CloudKeepProgress>& progress,
                                                  const std::vector<CloudShelfItem>& items);
std::string cloudUploadedLine(const CloudKeepProgress& progress);
std::optional<CloudScreenRules::Storage> cloudStorageSummary(const CloudWire::Me& me);
std::optional<CloudScreenRules::Reading> cloudReadAllowanceSummary(const CloudWire::Me& me, std::string_view zone);
// An allowance as the meters write it: "100 GB" with a no-break space, never "100.0 GB".
std::string cloudAllowanceText(std::int64_t bytes);
CloudBanner cloudAccountLoadBanner(const CloudCallFailure& failure);
// The failed keep on show, on the Cloud screen as on the closed notch: its sentence and its
// fix, or "Not now" for a failure that has none. Its line was written when it failed.
CloudBanner cloudKeepFailureBanner(const CloudFailure& failure);

std::optional<CloudBanner> cloudBanner(const std::optional<CloudWire::Me>& me, const std::optional<CloudFailure>& failure,
                                       std::optional<std::int64_t> retryAt, const std::optional<CloudFailure>& nameProblem,
                                       std::string_view zone, const std::optional<CloudCallFailure>& meFailure);

}  // namespace halvo
