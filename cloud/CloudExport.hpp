#pragma once
// The engine that brings kept items back onto this computer: one item under a free name
// in a chosen folder (get back), or, through the export run, everything. Files are
// listed (a folder's paths from its sealed manifest), their parts fetched one request at
// a time and opened and written on the workers into a hidden partial file that takes its
// place only when every part passed its check.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cloud/CloudAPI.hpp"
#include "cloud/CloudExportNames.hpp"
#include "cloud/CloudExportRecords.hpp"
#include "cloud/CloudKeyProvider.hpp"
#include "platform/Result.hpp"
#include "platform/Task.hpp"

namespace halvo {

namespace platform {
class RunLoop;
class WorkerPool;
}  // namespace platform

inline constexpr int kCloudExportTries = 3;
// Parts held at once: each is checked, opened and written before the next is asked for,
// so a part that fails its check is the last one fetched.
inline constexpr int kCloudExportOpenWindow = 1;
// Files of a folder no larger than this are fetched a few at a time: for them the answers'
// round trips, not the bytes, are the time.
inline constexpr std::int64_t kCloudExportSmallFileBytes = 256 * 1024;
inline constexpr std::size_t kCloudExportSmallFilesInFlight = 8;

struct CloudExportPlannedFile {
  CloudWire::ItemFile file;
  std::vector<std::string> path;
  bool named = false;
  bool operator==(const CloudExportPlannedFile&) const = default;
};

// The folder a got-back item goes to, in words.
struct CloudDragOutPlace {
  std::string to;       // "Downloads", "the Desktop", the folder's name, "the folder you chose"
  std::string inWords;  // "in Downloads", "on the Desktop", "in <name>", "in the folder you chose"
  std::string log;      // never a folder's name
  bool operator==(const CloudDragOutPlace&) const = default;
};

namespace CloudDragOut {
using Place = CloudDragOutPlace;
Place place(const std::filesystem::path& target, const std::filesystem::path& downloads,
            const std::optional<std::filesystem::path>& desktop);
}  // namespace CloudDragOut

// The user's folders as the desktop names them (XDG user dirs), else the usual names.
std::optional<std::filesystem::path> userDesktopFolder();
std::filesystem::path userDownloadsFolder();

// A folder's opened manifest: each file id's cleaned path (never leaving the folder);
// none when it is not an object with a "files" list. Entries past the cap are not read.
inline constexpr std::size_t kCloudManifestMaxEntries = 1'000'000;
std::optional<std::map<std::string, std::vector<std::string>>> cloudManifestPaths(std::string_view plain);

using CloudExportFileResult = platform::Result<std::filesystem::path, CloudExportFailure>;

class CloudExport {
 public:
  struct Deps {
    const CloudAPI* api = nullptr;
    CloudKeyProviding* keys = nullptr;
    std::function<void(const std::string&)> log;
    int tries = kCloudExportTries;
    platform::RunLoop* loop = nullptr;    // where the engine lives
    platform::WorkerPool* pool = nullptr; // where files are written and parts opened
    // Download everything only:
    CloudExportJournalStore* journal = nullptr;
    std::function<platform::Bytes(std::size_t)> random;
    std::function<std::int64_t()> nowMs;
    std::function<std::optional<CloudRoomFacts>(const std::filesystem::path&)> room;
    std::string timeZone;  // empty: this computer's
    std::size_t smallFilesInFlight = kCloudExportSmallFilesInFlight;  // 1: one file at a time
  };
  // One kept item planned for download everything.
  struct Planned {
    std::string itemId;
    std::string name;
    bool isFolder = false;
    std::vector<CloudExportPlannedFile> files;
  };
  using RunResult = platform::Result<CloudExportProgress, CloudExportFailure>;

  explicit CloudExport(Deps deps);

  std::optional<CloudExportProgress> progress;
  std::function<void(const std::optional<CloudExportProgress>&)> onProgress;
  bool stopping = false;
  bool running = false;

  // Download everything into a dated folder in `into` (or the journal's, to resume).
  platform::Task<RunResult> run(std::filesystem::path into, std::string place, CloudWire::Me me);
  void stop() {
    if (running) stopping = true;
  }
  // The room check of a run on its own: none when there is room or it cannot be told.
  std::optional<CloudExportFailure> roomFailure(const std::filesystem::path& into, const CloudWire::Me& me) const;
  const Deps& deps() const { return deps_; }

  platform::Task<CloudCallResult<std::vector<CloudExportPlannedFile>>> listFiles(std::string itemId, platform::Bytes idBytes,
                                                                                bool isFolder, std::string name, CloudKey key,
                                                                                std::string logLabel);
  // Writes one stored file; `onBytes` hears this file's bytes so far, on the loop.
  platform::Task<CloudExportFileResult> fetchFile(CloudWire::ItemFile file, std::filesystem::path to, bool named, CloudKey key,
                                                  std::optional<std::string> exportId, std::string itemName,
                                                  std::function<void(std::int64_t)> onBytes);
  // One kept item into `to` under a free name; `onItemBytes` hears the item's bytes so far.
  platform::Task<CloudExportFileResult> getBack(std::string itemId, bool isFolder, std::string name, std::filesystem::path to,
                                                CloudDragOutPlace place, std::function<void(std::int64_t)> onItemBytes);

  // The first 4 hex digits of a decoded id, "????" when it does not decode.
  static std::string tag(std::string_view id);

 private:
  void publish(CloudExportProgress next);
  platform::Task<RunResult> fileLoop(std::vector<Planned> plan, std::filesystem::path folder, CloudKey key, std::string exportId,
                                     CloudExportJournal journal);
  RunResult end(CloudExportFailure failure);
  Deps deps_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvo
