#pragma once
// What every Cloud live activity carries: a keep's progress, a browser's ask, the pane of
// a refused drop, a failed file and a download-everything run; and the activities' ids,
// priorities and holds.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cloud/CloudFailure.hpp"

namespace halvo {

struct CloudKeepProgress {
  enum class Stage { compress, encrypt, upload, check, kept };
  std::string itemId;
  std::string name;
  bool isFolder = false;
  std::int64_t files = 0;
  std::int64_t realBytes = 0;
  std::int64_t uploadBytes = 0;
  std::int64_t parts = 0;
  Stage stage = Stage::compress;
  std::int64_t done = 0;
  bool paused = false;
  bool operator==(const CloudKeepProgress&) const = default;

  double fraction() const;
  std::string countsLine() const;
};
std::string_view toString(CloudKeepProgress::Stage stage);
// The stages in their order, and the stage whose text is the text exactly (none for any other).
const std::array<CloudKeepProgress::Stage, 5>& allCloudKeepStages();
std::optional<CloudKeepProgress::Stage> cloudKeepStageFromString(std::string_view text);

struct CloudApprovalAsk {
  struct Stage {
    enum class Case { failed, ask, confirming, sent };
    Case kind = Case::ask;
    std::string sentence;  // failed
    bool operator==(const Stage&) const = default;
  };
  std::string requestId;
  std::string browser;
  std::optional<std::string> near;
  std::vector<std::string> words;
  double expiresAt = 0;  // seconds since 1970
  Stage stage;
  std::optional<std::string> note;
  bool operator==(const CloudApprovalAsk&) const = default;
  std::string whereNote() const;
};

struct CloudLockedDrop {
  enum class Action { exportAll, writeToUs, openCloudSettings };  // the last opens Settings > Cloud
  std::string sentence;
  std::string more;
  std::string hint;
  std::string state;
  std::string actionTitle;
  std::optional<Action> action;
  std::string log;
  bool operator==(const CloudLockedDrop&) const = default;
};
std::string_view toString(CloudLockedDrop::Action action);
// Stored by its text: the action whose text is the text exactly (none for any other).
std::optional<CloudLockedDrop::Action> cloudLockedDropActionFromString(std::string_view text);

struct CloudKeepFailed {
  CloudFailure failure;
  std::string name;
  std::optional<std::int64_t> bytes;
  std::string url;  // file path
  bool operator==(const CloudKeepFailed&) const = default;
};

struct CloudExportProgress {
  enum class Stage { room, list, down, check, done };
  Stage stage = Stage::room;
  std::string folderName;
  std::string place;
  std::string volume;
  std::int64_t free = 0;
  std::int64_t items = 0;
  std::int64_t files = 0;
  std::int64_t bytes = 0;
  std::int64_t listed = 0;
  std::int64_t doneFiles = 0;
  std::int64_t doneBytes = 0;
  std::int64_t checked = 0;
  std::optional<std::string> nowName;
  std::int64_t nowFiles = 0;
  std::int64_t nowDone = 0;
  bool stopped = false;
  bool counts = false;
  bool operator==(const CloudExportProgress&) const = default;
};

struct CloudActivity {
  std::variant<CloudKeepProgress, CloudApprovalAsk, CloudLockedDrop, CloudKeepFailed, CloudExportProgress> value;
  bool operator==(const CloudActivity&) const = default;
  const CloudKeepProgress* keep() const { return std::get_if<CloudKeepProgress>(&value); }
  const CloudLockedDrop* locked() const { return std::get_if<CloudLockedDrop>(&value); }
  const CloudKeepFailed* failed() const { return std::get_if<CloudKeepFailed>(&value); }
};

// The Cloud live activities.
struct CloudActivitySpec {
  std::string_view id;
  int priority;
};
inline constexpr CloudActivitySpec kCloudKeepActivity{"cloud.keep", 74};
inline constexpr CloudActivitySpec kCloudLockedActivity{"cloud.locked", 76};
inline constexpr CloudActivitySpec kCloudKeepFailedActivity{"cloud.keep.failed", 75};
inline constexpr CloudActivitySpec kCloudExportActivity{"cloud.export", 73};
inline constexpr CloudActivitySpec kCloudApprovalActivity{"cloud.approval", 85};
inline constexpr std::chrono::seconds kCloudKeptHold{6};
inline constexpr std::chrono::seconds kCloudLockedHold{20};
inline constexpr std::chrono::seconds kCloudKeepFailedHold{20};
inline constexpr std::chrono::seconds kCloudExportDoneHold{8};

}  // namespace halvo
