#pragma once
// What a pick of files becomes before it is shared: one plain file as it is, or one zip,
// named after what is in it, of copies of the items in a destination folder. Gone items
// and picked links are left out, links inside a folder that point outside it are cut from
// the copy (never followed), the destination's volume must have room first, and the copies
// are gathered in a private working folder beside the destination. The picks themselves
// are never changed. Every effect goes through the doors, so fakes can drive a run. A run
// blocks its thread: callers run it off the main thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "platform/Bytes.hpp"
#include "platform/Clock.hpp"
#include "platform/Result.hpp"

namespace halvo {

// Shared between whoever may stop a run and the run itself; the only state a run shares
// with other threads.
class ShareCancel {
 public:
  // Sets the flag the run and its archiver read. Any thread, any number of times.
  void cancel();
  bool isCancelled() const;

 private:
  mutable std::mutex lock_;
  bool cancelled_ = false;
};

namespace PrepareToShare {

enum class ItemKind { file, folder, link, missing };
// From the item's own attributes; a final symbolic link is not followed.
ItemKind itemKind(const std::filesystem::path& item);
// A folder shown as one file; Linux has no package flag.
bool isPackage(const std::filesystem::path& item);
// Regular files beneath a folder (links not counted); a file's own size; 0 when unreadable.
std::int64_t byteSize(const std::filesystem::path& item);

// The naming rules. The zip's stem and base name (".zip" is added when it is finished),
// whether a name fits (below 248 decomposed UTF-8 bytes), a copy's name unique within one
// run (keys compared in composed, case-folded form, alike in every language), and "3 files" / "1 item".
std::string zipStem(const std::string& name, bool keepsExtension);
bool nameFits(const std::string& base, const std::string& suffix);
std::string zipBaseName(const std::string& firstName, bool keepsExtension, std::size_t count);
std::string copyName(const std::string& name, bool keepsExtension, std::set<std::string>& used);
std::string countText(std::size_t count, bool items);

// The reserve kept free beyond the zip's estimate, in bytes (50 MiB).
inline constexpr std::int64_t kRoomReserveBytes = 52'428'800;
// Attempts at a free name for the finished zip.
inline constexpr int kZipNameAttempts = 1000;

struct LeftOut {
  std::vector<std::string> gone;
  std::vector<std::string> links;
  bool operator==(const LeftOut&) const = default;
};

struct Made {
  struct AsIs {
    std::filesystem::path url;
    LeftOut leftOut;
    bool operator==(const AsIs&) const = default;
  };
  struct Zip {
    std::filesystem::path url;
    std::size_t count = 0;
    bool items = false;  // folders were packed
    std::int64_t bytes = 0;
    LeftOut leftOut;
    bool operator==(const Zip&) const = default;
  };
  std::variant<AsIs, Zip> made;
  bool operator==(const Made&) const = default;
};

struct Failure {
  enum class Case { allGone, onlyLinks, unreadable, diskFull, stillInICloud, zipFailed, cancelled };
  Case kind = Case::zipFailed;
  std::vector<std::string> names;
  std::string why;
  std::int64_t needs = 0;
  std::optional<std::int64_t> free;
  // The first link (onlyLinks) or the item that would not read (unreadable).
  std::filesystem::path url;
  bool operator==(const Failure&) const = default;
  // The reason log lines give for it.
  std::string logReason() const;
};

// A progress step; `line` is what the share bar shows for it.
struct Step {
  enum class Kind { downloading, gathering, zipping };
  Kind kind = Kind::gathering;
  std::size_t count = 0;
  bool items = false;
  std::int64_t bytes = 0;
  std::string line() const;
  bool operator==(const Step&) const = default;
};

// Files kept in a cloud that may not be on this machine yet. This system keeps none: the
// live door reports no placeholders.
struct ICloudDoor {
  std::function<std::vector<std::filesystem::path>(const std::vector<std::filesystem::path>&)> placeholders;
  // The reason the download would not start, or none.
  std::function<std::optional<std::string>(const std::filesystem::path&)> startDownload;
  std::function<bool(const std::filesystem::path&)> isDownloaded;
  std::function<std::optional<std::string>(const std::filesystem::path&)> downloadError;
};

struct Doors {
  ICloudDoor iCloud;
  // Free bytes on the folder's volume; none when unknown.
  std::function<std::optional<std::int64_t>(const std::filesystem::path&)> freeSpace;
  // Packs everything in `folder` into `zipFile`; the archiver's reason when it could not.
  std::function<std::optional<std::string>(const std::filesystem::path& folder, const std::filesystem::path& zipFile,
                                           ShareCancel& cancel)>
      archive;
  std::function<void(const std::filesystem::path&)> willGather;
  std::function<platform::Clock::WallTime()> now;
  // Blocks the calling thread for that many seconds.
  std::function<void(double)> pause;
  double iCloudPatience = 120;
  double iCloudPoll = 0.5;
  // A new random UUID in its upper-case text form.
  std::function<std::string()> uuid;
};

// The archiver's reason for a failed run: the last non-empty line of its standard error
// (decoded as UTF-8, bad bytes replaced; split at every Unicode line break), else its status.
std::string archiverFailure(const platform::Bytes& standardError, int exitStatus);

// The live doors: no cloud placeholders, statvfs, Info-ZIP's `zip -r -y -q` run in the
// folder (asked to stop on cancel), the system clock, a real sleep.
Doors liveDoors();

platform::Result<Made, Failure> prepare(const std::vector<std::filesystem::path>& picks,
                                        const std::filesystem::path& destination, const Doors& doors,
                                        ShareCancel& cancel, const std::function<void(const Step&)>& progress = {});

}  // namespace PrepareToShare

}  // namespace halvo
