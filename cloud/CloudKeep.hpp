#pragma once
// The keep engine: one file or folder at a time is snapshotted (or read in place),
// planned as a journal, reserved, given a header row per file, uploaded in sealed 8 MiB
// parts, committed and checked. Every step is journaled, so a keep survives a quit and
// resumes at the next start; Stop, refusals and expiry decide what survives.
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cloud/CloudAPI.hpp"
#include "cloud/CloudActivity.hpp"
#include "cloud/CloudFailure.hpp"
#include "cloud/CloudKeepJournal.hpp"
#include "cloud/CloudKeyProvider.hpp"
#include "platform/Clock.hpp"
#include "platform/Result.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Task.hpp"

namespace halvo {

struct DropSealer;
class CloudPartSending;
struct CloudPartBoard;
struct CloudPartsWindow;
struct CloudPartAhead;

inline constexpr std::int64_t kCloudHeaderBatchFiles = 200;
// Parts in hand at once, being sealed or sent, and of those being sent: one, so a keep
// has one part request out at a time and holds one part's memory whatever the size. The
// part machinery takes more of each where a caller asks for it.
inline constexpr std::size_t kCloudPartsInHand = 1;
inline constexpr std::size_t kCloudUploadsInFlight = 1;
// Parts whose plaintext digest is taken ahead of those in hand: none, each part is read
// when its turn comes.
inline constexpr std::size_t kCloudDigestsAhead = 0;
// Parts sent at once when their bodies are sealed as they go out, and parts hashed ahead
// of those.
inline constexpr std::size_t kCloudStreamsInFlight = 1;
inline constexpr std::size_t kCloudStreamsHashedAhead = 0;
// Parts stored between two writes of the journal while a file is sent: each stored part
// is written down before the next goes.
inline constexpr std::int64_t kCloudJournalEveryParts = 1;
// Small files' parts stored between two writes of the journal. The journal of a folder of
// thousands of files is megabytes, written whole each time: after each small file, a keep
// would spend its time rewriting it. A kill costs at most these parts sent again, never a
// count past what the server holds.
inline constexpr std::int64_t kCloudJournalSmallPartsPerSave = 256;
// Files of one part no larger than this are read and sealed on the keep's own thread, as
// the part before goes out: for them a worker's turn costs more than the work.
inline constexpr std::int64_t kCloudSmallFileBytes = 256 * 1024;
// Small files whose one part is out at once, when parts are sealed as they go out: a
// folder of thousands of them would otherwise wait one answer per file.
inline constexpr std::size_t kCloudSmallFilesInFlight = 8;
inline constexpr int kCloudCommitCalls = 400;
inline constexpr std::chrono::seconds kCloudCommitFirstWait{2};
inline constexpr std::chrono::seconds kCloudCommitLongestWait{30};
// A keep paused because Cloud did not answer is tried again on its own: first after this
// long, each time twice as long, never longer than the cap.
inline constexpr std::chrono::seconds kCloudRetryFirstWait{5};
inline constexpr std::chrono::seconds kCloudRetryLongestWait{300};

struct CloudKept {
  std::string itemId;
  std::string name;
  bool isFolder = false;
  std::int64_t files = 0;
  std::int64_t realBytes = 0;
  std::int64_t parts = 0;
  std::optional<std::int64_t> keptAt;
  std::vector<CloudFailure> changed;
  bool operator==(const CloudKept&) const = default;
};

using CloudKeepOutcome = platform::Result<CloudKept, CloudFailure>;

// A copy-on-write clone of a file, or of a folder tree (folders made, files cloned,
// links and other kinds skipped); false when any file will not clone.
bool cloudCloneTree(const std::filesystem::path& source, const std::filesystem::path& destination);
// Random bytes in a snapshot folder's name, which is their lower-case hex: the only names
// the launch's clean-up ever removes below the scratch root.
inline constexpr std::size_t kCloudScratchNameBytes = 8;
bool cloudIsScratchName(std::string_view name);
// A fresh empty folder below `root` when `root` is on the source's file system.
std::optional<std::filesystem::path> cloudScratchFolder(const std::filesystem::path& root, const std::filesystem::path& source,
                                                        std::string_view name);

class CloudKeep {
 public:
  struct Deps {
    const CloudAPI* api = nullptr;
    CloudKeyProviding* keys = nullptr;
    CloudKeepJournals* journals = nullptr;
    std::function<platform::Bytes(std::size_t)> random;
    std::function<std::int64_t()> nowMs;
    std::function<void(const std::string&)> log;
    std::function<bool(const std::filesystem::path&, const std::filesystem::path&)> clone;
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> scratch;
    int commitCalls = kCloudCommitCalls;
    platform::RunLoop* loop = nullptr;         // the engine's clock; background aborts run here
    platform::Executor* sealing = nullptr;     // where parts are read and sealed; none: on the loop
    platform::Executor* digesting = nullptr;   // where digests are taken ahead; none: by the sealing
    platform::Executor* hashing = nullptr;     // X-Sha256 beside the sealing; none: by the sealing
    platform::Executor* headers = nullptr;     // where a batch's file headers are sealed; none: on the loop
    std::size_t digestsAhead = kCloudDigestsAhead;
    std::vector<const CloudAPI*> partApis;     // parts sent over these in turn; none: `api`
    // Parts sealed as they go out, over these in turn; none: each part is sealed whole
    // into a buffer first (and sent over `partApis`).
    std::vector<const CloudPartSending*> partStreams;
    std::size_t streamsInFlight = kCloudStreamsInFlight;  // without a loop: one
    std::filesystem::path scratchRoot;         // snapshots only ever live below it
    std::string homeFolder;                    // for the privacy place words
    std::size_t partsInHand = kCloudPartsInHand;
    std::size_t uploadsInFlight = kCloudUploadsInFlight;  // without a loop: one
    std::size_t smallFilesInFlight = kCloudSmallFilesInFlight;  // without a loop or streams: one
  };

  struct PartFailure {
    std::optional<CloudCallFailure> call;
    std::optional<CloudKeepOutcome> stopped;
    std::optional<CloudFailure> changed;
  };
  using PartResult = platform::Result<void, PartFailure>;

  explicit CloudKeep(Deps deps) : deps_(std::move(deps)) {}
  ~CloudKeep();
  CloudKeep(const CloudKeep&) = delete;
  CloudKeep& operator=(const CloudKeep&) = delete;

  platform::Task<CloudKeepOutcome> keep(std::filesystem::path url);
  platform::Task<std::vector<CloudKeepOutcome>> resumeAll();

  platform::Result<CloudKeepJournal, CloudFailure> prepare(const std::filesystem::path& source, const std::string& itemId,
                                                           std::uint32_t epoch);
  std::optional<CloudKeepEntry> entry(const std::filesystem::path& file, std::string path);
  std::pair<std::string, std::string> privacyPlace(const std::filesystem::path& source) const;
  void removeSnapshot(const std::string& source, bool snapshot) const;
  CloudFailure fail(CloudFailure failure);
  CloudFailure changedFailure(const CloudKeepEntry& entry, const CloudKeepJournal& journal) const;
  static std::string logTag(std::string_view id);

  std::set<std::string> stopping;
  std::function<void(const std::optional<CloudKeepProgress>&)> onProgress;
  const std::optional<CloudKeepProgress>& progress() const { return progress_; }
  // The item of the keep a caller of `keep` is waiting for; none while resumed keeps run.
  const std::optional<std::string>& userKeepId() const { return userKeep_; }
  bool busy() const { return busy_; }
  // When the next try of the keeps paused for want of an answer runs; none while none waits.
  std::optional<platform::Clock::MonoTime> retryAt() const { return retry_.isPending() ? retryAt_ : std::nullopt; }
  // At quit: no try runs after it; the journals wait for the next start.
  void stopRetrying() { retry_.cancel(); }
  const Deps& deps() const { return deps_; }

  platform::Task<CloudKeepOutcome> run(CloudKeepJournal journal, CloudKey key, bool mayStartAgain);
  platform::Task<PartResult> uploadParts(CloudKeepJournal& journal, std::size_t index, const CloudKey& key,
                                         std::int64_t firstPart, std::optional<std::set<std::int64_t>> only);

 private:
  platform::Task<void> acquire();
  void release();
  platform::Task<CloudKeepOutcome> keepLocked(std::filesystem::path url);
  platform::Task<CloudKeepOutcome> headerBatches(CloudKeepJournal& journal, const CloudKey& key, bool mayStartAgain);
  platform::Task<CloudKeepOutcome> partsLoop(CloudKeepJournal& journal, const CloudKey& key, bool mayStartAgain);
  // The small files from `first` on, a few parts out at once, up to the next file that is
  // not small; the index reached, or why they stopped.
  platform::Task<platform::Result<std::size_t, PartFailure>> smallFiles(CloudKeepJournal& journal, std::size_t first,
                                                                       const CloudKey& key);
  bool sendsSmallFilesTogether() const;
  bool isSmallFile(const CloudKeepEntry& entry) const;
  platform::Task<CloudKeepOutcome> commit(CloudKeepJournal& journal, const CloudKey& key, bool mayStartAgain);
  platform::Task<CloudKeepOutcome> handleCallFailure(CloudCallFailure failure, CloudKeepJournal journal, bool mayStartAgain,
                                                     CloudKey key, bool resend);
  platform::Task<CloudKeepOutcome> stopNow(CloudKeepJournal journal);
  // Start the digests or the sealing of one part or two side by side (on their workers,
  // else at once); what they make arrives in each part's slot and wakes the window. Two
  // parts' hashes taken together cost little more than one's.
  void startDigests(std::shared_ptr<CloudPartsWindow> window, std::vector<std::shared_ptr<CloudPartAhead>> parts,
                    std::shared_ptr<const DropSealer> sealer, std::filesystem::path file);
  void startSealing(std::shared_ptr<CloudPartsWindow> window, std::vector<std::shared_ptr<CloudPartAhead>> parts,
                    std::shared_ptr<const DropSealer> sealer, std::filesystem::path file);
  // One part sealed whole into a buffer of its own.
  void sealWhole(std::shared_ptr<CloudPartsWindow> window, std::shared_ptr<CloudPartAhead> part,
                 std::shared_ptr<const DropSealer> sealer, std::filesystem::path file);
  // Takes the answers of parts sent so far, moving `partsDone` over those stored in
  // order; the first refusal or failed call, if any.
  std::optional<CloudCallFailure> takeAnswers(CloudPartBoard& board, CloudKeepJournal& journal, std::size_t index,
                                              std::set<std::int64_t>& stored, std::size_t& inFlight, bool resending);
  void abandon(const CloudKeepJournal& journal);
  void forget(const CloudKeepJournal& journal);
  CloudFailure report(const CloudCallFailure& failure, const CloudKeepJournal& journal);
  void reportProgress(CloudKeepProgress::Stage stage, std::int64_t done, const CloudKeepJournal& journal);
  void setProgress(std::optional<CloudKeepProgress> progress);
  std::optional<CloudFailure> changedInPlace(const CloudKeepEntry& entry, const CloudKeepJournal& journal);
  std::vector<CloudFailure> changedSince(const CloudKeepJournal& journal);
  std::filesystem::path fileOf(const CloudKeepEntry& entry, const CloudKeepJournal& journal, bool original) const;
  CloudFailure readFailure(const std::filesystem::path& source, const std::string& itemId, bool folder) const;
  void saveQuietly(const CloudKeepJournal& journal);
  void cleanLitter(const std::vector<CloudKeepJournal>& journals) const;
  // One timer at a time, and only while a journal waits for an answer.
  void retryLater();
  void retryNow();

  platform::WorkItem retry_;
  std::optional<platform::Clock::MonoTime> retryAt_;
  std::chrono::seconds retryWait_ = kCloudRetryFirstWait;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  Deps deps_;
  std::optional<CloudKeepProgress> progress_;
  std::optional<std::string> userKeep_;
  bool busy_ = false;
  std::deque<platform::Completion<void>> waiting_;
};

}  // namespace halvo
