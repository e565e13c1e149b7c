#pragma once
// The live Drop engine's core: one long-lived object on the main run loop that signs this
// Mac into Drop with the account session, registers this Mac's keys in the account's
// signed device list, checks other accounts' lists against the copies pinned on this Mac,
// keeps the account's profile, switches and limits current, and keeps its journal. It is
// woken by its sources (the 600 s tick and sleep/wake, the hint socket, the network path)
// and announces every change on `events`.
//
// Everything runs on the loop; network calls, sleeps and waits suspend the task that made
// them and resume it there, so no field is touched from two threads.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "drop/api/DropHTTP.hpp"
#include "drop/api/DropOperations.hpp"
#include "drop/api/DropWire.hpp"
#include "drop/crypto/DropMeta.hpp"
#include "drop/disk/DropDisk.hpp"
#include "features/share/PrepareToShare.hpp"
#include "drop/model/DropActivity.hpp"
#include "drop/model/DropDeviceKeys.hpp"
#include "drop/model/DropJournal.hpp"
#include "drop/watch/DropClockwork.hpp"
#include "drop/watch/DropHints.hpp"
#include "drop/watch/DropNetwork.hpp"
#include "drop/service/DropService.hpp"
#include "platform/Signal.hpp"
#include "platform/Task.hpp"

namespace halvo {

namespace platform {
class KeychainStore;
}

inline constexpr std::int64_t kDropDiskMarginBytes = 64'000'000;
inline constexpr int kDropStaleRetriesMost = 2;  // per registration
inline constexpr std::size_t kDropMacNoticesMost = 20;
// The journal file a pick is staged beside: "Outbox" in the journal's folder.
inline constexpr std::string_view kDropStagingFolder = "Outbox";

// Everything the engine is given; the composition root fills the live values.
struct DropEngineEnvironment {
  DropAPIConfig config;
  SyncTransport* transport = nullptr;
  DropSessionSource session;  // the account session, none when signed out
  DropSecrets* secrets = nullptr;
  DropJournalFile* journal = nullptr;
  // The room on a volume, free names and the Trash, for saving and trashing arrivals;
  // none: the live disk (PosixDropDisk).
  const DropDisk* disk = nullptr;
  std::filesystem::path downloads;
  std::filesystem::path staging;
  platform::RunLoop* loop = nullptr;  // its clock is the engine's "now"
  std::function<void(const std::string&)> log;
  DropRandom random;
  std::string macName;
  std::int64_t diskMargin = kDropDiskMarginBytes;
  std::function<bool()> opensOnArrival;
  std::function<bool()> lowDataAsks;
  // Removes a send's file key from the keychain (its account name).
  std::function<void(const std::string& account)> forgetFileKey;
  // Where sends' file keys are kept ("halvoDrop.k." + drop id, standard base64 text).
  platform::KeychainStore* keychain = nullptr;
  std::string keychainService;
  // A small preview of a file to send (a JPEG data URL), or none; run off the loop.
  std::function<std::optional<std::string>(const std::filesystem::path&)> thumbnail;
  // Where picks are packed and chunks sealed; none: `offLoop`.
  platform::Executor* worker = nullptr;
  // Threads apart from the loop, for work the loop waits on or that waits on the loop
  // (a download's writer, the quit's pauses); never the loop itself.
  platform::Executor* offLoop = nullptr;
  // How a pick of several items or a folder is packed; none: the live doors (zip).
  std::optional<PrepareToShare::Doors> prepareDoors;
  // The MIME type of a file name; none: shared-mime-info's globs.
  std::function<std::string(std::string_view name)> mimeType;
  // Marks a saved file as come from another Mac: none when marked, else the refusal
  // ("setxattr failed (<the system's message>)"); none: DropQuarantine::apply.
  std::function<std::optional<std::string>(const std::filesystem::path& file, DropDate at)> quarantine;
};

// How fetching one chunk ended when it did not bring the chunk.
struct DropChunkFetchError {
  enum class Case { gone, refused, notFound, noAnswer };
  Case kind = Case::noAnswer;
  std::optional<std::int64_t> endedAt;  // gone: milliseconds since 1970
  DropServerError server;               // refused
  bool operator==(const DropChunkFetchError&) const = default;
};
using DropChunkOutcome = platform::Result<platform::Bytes, DropChunkFetchError>;
inline constexpr int kDropChunkRequestsMost = 7;
inline constexpr std::int64_t kDropChunkPauseFirstSeconds = 5;
inline constexpr std::int64_t kDropChunkPauseMostSeconds = 60;
// A send that cannot go on now holds off 15 s, doubling to 300 s.
inline constexpr double kDropHoldOffFirstSeconds = 15;
inline constexpr double kDropHoldOffMostSeconds = 300;
// Storage that does not answer: 5 s doubling to 60 s; storageDown once 300 s have passed.
inline constexpr double kDropStorageWaitFirstSeconds = 5;
inline constexpr double kDropStorageWaitMostSeconds = 60;
inline constexpr double kDropStorageDownSeconds = 300;
// A paused capacity: the server's retry-after kept within 30-900 s, 900 when absent.
inline constexpr std::int64_t kDropCapacityWaitLeastSeconds = 30;
inline constexpr std::int64_t kDropCapacityWaitMostSeconds = 900;
inline constexpr int kDropChecksumResendsMost = 2;
inline constexpr std::int64_t kDropRateLimitedWaitSeconds = 60;
// The sealed size of a chunk of the wire: 8 MiB plus 28 bytes.
inline constexpr std::int64_t kDropCreateChunkBytes = 8'388'636;
inline constexpr std::string_view kDropFileKeyPrefix = "halvoDrop.k.";

// The initial a person's or group's face shows: the first character (as the reader sees
// it, accents included) that is a letter or number, upper-cased whole (a sharp s gives
// "SS"); "?" when the text has none.
std::string dropInitial(std::string_view text);

class DropEngine final : public DropService {
 public:
  // A pick made ready to seal: the one file to send and what the engine knows of it.
  struct Prepared {
    std::filesystem::path url;
    DropFile file;
    bool owns = false;
    double modified = 0;  // seconds since 1970
    std::optional<std::string> thumb;
  };
  struct Receiver {
    std::string name;
    std::optional<DropHandle> handle;
    std::int64_t people = 1;
    std::string id;
  };

  // Never fails: without a device it still works for what needs no keys (one line says so).
  DropEngine(DropEngineEnvironment environment, DropNetwork& network, DropHintSource* hints, DropClockwork* clockwork);
  ~DropEngine() override;
  DropEngine(const DropEngine&) = delete;
  DropEngine& operator=(const DropEngine&) = delete;

  // The readable state.
  DropSession session() const override { return session_; }
  std::vector<DropFriend> friends() const override { return friends_; }
  std::vector<DropGroup> groups() const override { return groups_; }
  std::vector<DropRecipient> recent() const override { return recent_; }
  std::vector<DropRequest> requests() const override { return requests_; }
  std::vector<DropGroupInvite> groupInvites() const override { return groupInvites_; }
  std::vector<DropTransfer> transfers() const override { return transfers_; }
  std::vector<DropLink> links() const override { return links_; }
  std::vector<DropArrival> arrivals() const override { return arrivals_; }
  std::vector<DropRecentItem> timeline() const override;
  std::vector<DropPerson> blocked() const override { return blocked_; }
  DropSettings settings() const override { return settings_; }
  DropLimits limits() const override { return limits_; }
  DropCapabilities capabilities() const override { return capabilities_; }
  platform::Signal<DropEvent>& events() override { return subject_; }

  const DropJournal& journal() const { return journal_; }
  bool registered() const { return registered_; }
  const std::optional<DropFailure>& gate() const { return gate_; }
  const std::optional<DropDevice>& device() const {
    (void)thisMac();
    return device_;
  }
  const std::optional<DropWire::Profile>& profile() const { return profile_; }
  bool started() const { return started_; }
  const std::vector<DropRecentItem>& macNotices() const { return macNotices_; }

  // Returns once a whole refresh pass that began after the call has ended; any number of
  // calls during a pass cause exactly one more pass.
  platform::Task<void> refresh() override;

  // Wiring to the sources, once; stop unwires them (at quit).
  void start();
  void stop();
  // The wake-ups the sources deliver.
  void clockTick();
  void didWake();
  void networkChanged();
  void hintArrived(const std::string& kind);
  void accountChanged();
  // Cloud listens here for approval hints.
  platform::Signal<>& cloudApprovalHints() { return cloudApprovalHints_; }
  // A new Mac's request to join the account's codes, or an answer to one: a sync pass now.
  platform::Signal<>& syncHints() { return syncHints_; }

  // Suspends until the network is online (at once when it is); never fails.
  platform::Task<void> waitUntilOnline();
  // Suspends until the next inbox answer has been applied.
  platform::Task<void> waitForList(std::string dropId);
  // Resumes every waitForList caller (after an applied inbox answer).
  void inboxApplied();

  // This Mac into the account's signed device list; the outcome shows in registered()
  // and gate().
  platform::Task<void> registerThisMac(std::string pid);
  // An account's list checked against its pin; a trusted one is pinned.
  platform::Task<DropListCheck> deviceList(std::string pid, bool fresh);
  bool wireDeviceIsThisMac(const DropWire::Device& device) const;
  // This Mac's Drop keys and their id, none when the keychain would not keep them.
  const DropDevice* thisMac() const;
  std::optional<std::string> thisMacId() const;
  std::optional<DropDeviceList> pinnedList(const std::string& pid) const;
  std::vector<DropMac> pinnedMacs(const std::string& pid) const;
  std::string handleText(const std::string& pid) const;
  std::string familyName(platform::ByteView deviceId) const;
  void rememberFamilies(const std::vector<DropWire::Device>& devices);
  void refreshWords();

  // The friends and groups answers as the screens' lists, with the events of what is new.
  void applyWireFriends(const DropWire::Friends& answer);
  void applyWireGroups(const std::vector<DropWire::Group>& groups);
  DropFriend friendFrom(const DropWire::Friend& wire) const;
  DropRequest requestFrom(const DropWire::Incoming& wire) const;
  DropGroup groupFrom(const DropWire::Group& wire) const;
  DropGroupInvite groupInviteFrom(const DropWire::Group& wire) const;
  void rebuildRecent();
  void noteRecent(const std::string& id, bool isGroup);

  // Receiving: the inbox, what is opened, the arrivals and their saves.
  platform::Task<void> pollInbox(bool mayReRegister);
  platform::Task<void> applyInbox(DropWire::Inbox inbox);
  platform::Task<void> sendPendingReceipts();
  platform::Task<void> openIncoming(DropWire::InDrop drop);
  bool isOpened(const std::string& dropId) const { return opened_.count(dropId) > 0; }
  std::optional<DropFile> openedFile(const std::string& dropId) const;
  DropDate keptUntil(const DropWire::InDrop& drop) const;
  std::optional<DropArrival> arrivalFrom(const DropWire::InDrop& drop) const;
  DropArrivalState arrivalState(const DropWire::InDrop& drop, const DropFile& file) const;
  bool savesByItself(const DropWire::InDrop& drop, const DropArrival& arrival);
  void announce(const DropArrival& arrival);
  void refreshArrivals();
  void refreshArrival(const std::string& dropId);
  bool isReceivingMac() const;
  platform::Task<DropOutcome<std::filesystem::path>> save(std::string dropId) override;
  platform::Task<DropOutcome<std::filesystem::path>> saveDraggedOut(std::string dropId, std::filesystem::path to) override;
  platform::Task<DropOutcome<void>> moveToTrash(std::string dropId) override;
  platform::Task<DropOutcome<void>> askAgain(std::string dropId) override;
  platform::Task<DropOutcome<void>> setAlwaysSave(bool on, std::string friendID) override;
  platform::Task<DropOutcome<void>> setTellMeWhenSaved(bool on) override;
  // One chunk, waiting out an upload not done yet and an offline Mac, retrying a busy
  // server with pauses of 5, 10, 20, 40, 60, 60 s (at most 7 requests).
  platform::Task<DropChunkOutcome> fetchChunk(std::string dropId, std::int64_t index);
  bool saving(const std::string& dropId) const { return saveTasks_.count(dropId) > 0; }

  // The account's actions: one write each, its failure logged once and handed back; each
  // success waits for a refresh, so the lists show the change when it returns.
  platform::Task<DropOutcome<std::string>> write(DropOpResult op, std::string what);
  platform::Task<DropOutcome<DropHandle>> pickName(std::string name) override;
  platform::Task<DropOutcome<void>> addFriend(DropHandle handle) override;
  platform::Task<DropOutcome<DropFriend>> accept(std::string requestID) override;
  platform::Task<void> ignore(std::string requestID) override;
  platform::Task<DropOutcome<void>> block(std::string id) override;
  platform::Task<DropOutcome<void>> unblock(std::string pid) override;
  platform::Task<DropOutcome<void>> remove(std::string pid) override;
  platform::Task<DropOutcome<DropGroup>> makeGroup(std::string name, std::vector<std::string> memberIDs) override;
  platform::Task<DropOutcome<DropGroup>> join(std::string groupID) override;
  platform::Task<void> decline(std::string groupID) override;
  platform::Task<DropOutcome<void>> leave(std::string groupID) override;
  platform::Task<DropOutcome<DropGroup>> addMembers(std::vector<std::string> memberIDs, std::string groupID) override;
  platform::Task<DropOutcome<void>> removeMember(std::string pid, std::string groupID) override;
  platform::Task<DropOutcome<void>> setReceivingMac(std::string macName) override;
  platform::Task<DropOutcome<void>> makeThisMacReceive();

  // Sending: a pick to a friend or group, a share link, cancel and unsend.
  platform::Task<DropOutcome<std::string>> send(DropPaths files, DropRecipient to) override;
  platform::Task<DropOutcome<DropLink>> makeLink(DropPaths files) override;
  platform::Task<void> cancel(std::string dropId) override;
  platform::Task<DropOutcome<void>> unsend(std::string dropId) override;

  // The one file a pick becomes, as shown before it is packed.
  static DropFile fileFor(const DropPaths& files);
  static std::string archiveName(const DropPaths& files);
  static std::int64_t sizeOnDisk(const std::filesystem::path& file);
  // The source still has the size and modification time the job recorded (within 1 ms).
  bool sourceUnchanged(const DropJob& job) const;
  // A failed chunk answer worth waiting out and sending again.
  static bool isTransient(const DropCallFailure& failure);
  // Host and path of a link, never its fragment; "no link yet" when it has none.
  static std::string linkLabel(const std::optional<std::string>& url);

  // The pick made one file (as it is, or a zip in a new folder under the staging folder).
  platform::Task<DropOutcome<Prepared>> prepare(DropPaths files, std::string receiverText);
  std::optional<DropFailure> fileLimitFailure(const std::string& name, std::int64_t bytes, DropFileKind kind,
                                              const std::string& receiverText) const;
  void logLeftOut(const PrepareToShare::LeftOut& leftOut, const std::string& name) const;
  DropOutcome<Receiver> resolveRecipient(const DropRecipient& to, const DropFile& file);
  // A new job: drop id, file key in the keychain, sealed header; changes no state.
  DropOutcome<DropJob> newJob(const Prepared& prepared, DropJob::Kind kind, std::optional<std::string> recipient,
                              std::string toName, std::optional<DropHandle> toHandle, std::int64_t people,
                              const DropMe& me);

  // The job's life: its views, its task and its steps on the server.
  void publishJob(const std::string& dropId, bool quiet);
  DropReceipts receipts(const DropJob& job) const;
  void forgetJob(const std::string& dropId);
  void restoreJobs();
  void resumeJobs();
  void startJob(const std::string& dropId);
  bool running(const std::string& dropId) const { return jobTasks_.count(dropId) > 0; }
  platform::Task<void> holdOff(DropJob job);
  platform::Task<bool> createDrop(DropJob job, int attempt);
  platform::Task<platform::Result<std::vector<DropWrapBody>, DropFailure>> wraps(DropJob job, platform::Bytes fileKey,
                                                                                  int attempt);
  std::optional<DropHandle> handle(const std::string& pid) const;
  platform::Task<bool> upload(DropJob job);
  platform::Task<bool> complete(DropJob job);
  void failJob(const std::string& dropId, DropFailure failure);
  void resumeCreateWaiters(const std::string& dropId, const std::optional<DropFailure>& result);
  DropFailureContext failureContext(const DropJob& job, std::string route, std::int64_t chunk) const;
  void finishUpload(const DropJob& job, std::optional<DropDate> expiresAt);
  void discardStagedSource(const DropJob& job) const;
  // The server's view of sent drops folded into the jobs.
  void mergeOutgoing(const std::vector<DropWire::OutDrop>& outgoing);
  void applyOutgoing(const DropWire::OutDrop& out, DropJob& job) const;

  // Pausing: one request per upload the server knows and has not been told to complete;
  // sent at once before sleep, and awaited at most `seconds` (blocking the loop) at quit,
  // after the engine stopped.
  std::vector<SyncStoredRequest> pauseRequests() const;
  void pauseUploadsNow(std::function<void()> sent = {});
  void pauseForQuit(double seconds);

  // What a send or link job shows, from its stage, its recorded failure, whether it waits
  // for the network, and the server's record of it.
  DropSendPhase sendPhase(const DropJob& job) const;
  DropLinkPhase linkPhase(const DropJob& job) const;
  // The sending side's bookkeeping the phases read.
  std::map<std::string, DropFailure>& jobFailures() { return jobFailures_; }
  std::set<std::string>& offlineJobs() { return offlineJobs_; }

  void apply(const DropWire::Me& me);
  void becomeSignedOut();
  void adoptAccount(const std::string& pid);

  void saveJournal();
  // Writes the failure's line (every time) and hands it back.
  DropFailure logFailure(DropFailure failure);
  // Writes `line` unless `key` was written before in this process; true when written.
  bool logOnce(const std::string& key, const std::string& line) const;
  // A failed call as the engine treats it in the background: "unauthorized" signs out,
  // offline is silent, anything else is logged once under `prefix` + its reason.
  void noteCallFailure(const DropCallFailure& failure, const std::string& route, const std::string& prefix);
  DropFailureContext failureContext(std::string route) const;

 private:
  platform::Task<void> refreshLoop();
  platform::Task<void> refreshOnce();
  platform::Task<void> refreshInBackground();
  platform::Task<void> refreshAndResume();
  platform::Task<void> runJobTask(std::string dropId);
  platform::Task<void> runJob(std::string dropId);
  void finishJob(const std::string& dropId);
  platform::Task<std::optional<DropFailure>> awaitCreated(std::string dropId);
  platform::Task<void> sendPause(SyncStoredRequest request, std::shared_ptr<std::function<void()>> sent);
  platform::Task<std::optional<std::string>> thumbnailOf(std::filesystem::path file);
  std::optional<platform::Bytes> fileKey(const std::string& dropId) const;
  bool keepFileKey(const std::string& dropId, platform::ByteView key) const;
  void forgetKeyOf(const std::string& dropId) const;
  platform::Executor& worker() const;
  platform::Executor& offLoop() const;
  const DropDisk& disk() const;
  void cleanUpEnded(const std::string& dropId);
  void connectHints();
  void log(const std::string& line) const;
  std::optional<std::vector<std::string>> wordsWith(const std::string& pid) const;
  struct SaveTask;
  std::shared_ptr<SaveTask> startSave(const std::string& dropId, bool automatic, std::optional<std::filesystem::path> to);
  // The engine's liveness is taken at the call: the body may begin after the engine is gone.
  platform::Task<void> runSave(std::shared_ptr<SaveTask> task, std::weak_ptr<bool> alive);
  platform::Task<DropOutcome<std::filesystem::path>> awaitSave(std::shared_ptr<SaveTask> task);
  platform::Task<DropOutcome<std::filesystem::path>> downloadArrival(std::string dropId, bool automatic,
                                                                     std::optional<std::filesystem::path> to);
  DropHandle senderHandle(const DropWire::InDrop& drop) const;
  DropDate now() const;
  void changed();

  DropSession session_ = DropSession::signedOut();
  std::vector<DropFriend> friends_;
  std::vector<DropGroup> groups_;
  std::vector<DropRecipient> recent_;
  std::vector<DropRequest> requests_;
  std::vector<DropGroupInvite> groupInvites_;
  std::vector<DropTransfer> transfers_;
  std::vector<DropLink> links_;
  std::vector<DropArrival> arrivals_;
  std::vector<DropPerson> blocked_;
  DropSettings settings_;
  DropLimits limits_;
  DropCapabilities capabilities_;
  std::vector<DropRecentItem> macNotices_;
  platform::Signal<DropEvent> subject_;
  platform::Signal<> cloudApprovalHints_;
  platform::Signal<> syncHints_;

  DropEngineEnvironment env_;
  std::unique_ptr<DropHTTP> http_;
  DropNetwork& network_;
  DropHintSource* hints_;
  DropClockwork* clockwork_;
  // Read (or made) the first time Drop needs them, never at launch: a keychain that
  // prompts asks only once the person reaches Drop.
  mutable bool deviceAsked_ = false;
  mutable std::optional<DropDevice> device_;
  mutable std::optional<std::string> deviceText_;
  DropJournal journal_;
  std::optional<DropWire::Profile> profile_;
  bool registered_ = false;
  std::optional<DropFailure> gate_;
  std::vector<DropWire::Friend> wireFriends_;
  std::vector<DropWire::Group> wireGroups_;
  std::map<std::string, DropWire::InDrop> wireIncoming_;
  std::map<std::string, DropListCheck> checked_;
  struct Opened {
    platform::Bytes key;
    platform::Bytes header;
    DropMeta meta;
  };
  std::map<std::string, Opened> opened_;
  std::map<std::string, DropWire::OutDrop> wireOutgoing_;
  std::map<std::string, DropFailure> jobFailures_;
  std::map<std::string, std::stop_source> jobTasks_;
  std::map<std::string, double> retryWaits_;
  std::map<std::string, std::vector<platform::Completion<std::optional<DropFailure>>>> createWaiters_;
  std::set<std::string> offlineJobs_;
  // Jobs whose completion is on its way: past the point a pause could still hold them.
  std::set<std::string> completing_;
  std::map<std::string, std::shared_ptr<SaveTask>> saveTasks_;
  std::map<std::string, DropFailure> arrivalFailures_;
  std::map<std::string, std::int64_t> arrivalProgress_;
  std::set<std::string> quarantineVolumesSaid_;
  std::map<std::string, std::string> deviceFamilies_;
  std::optional<DropWire::Me> meWire_;
  mutable std::set<std::string> loggedOnce_;
  std::vector<platform::Completion<void>> onlineWaiters_;
  std::map<std::string, std::vector<platform::Completion<void>>> listWaiters_;
  // The refresh in progress: its waiters, resumed when the loop of passes ends.
  bool refreshing_ = false;
  bool refreshAgain_ = false;
  std::vector<platform::Completion<void>> refreshWaiters_;
  bool started_ = false;
  // Background tasks started by wake-ups stop with the engine.
  std::stop_source lifetime_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<std::atomic<bool>> gone_ = std::make_shared<std::atomic<bool>>(false);
};

// A version 4 UUID's upper-case text from 16 random bytes.
std::string dropUUIDText(const std::vector<std::uint8_t>& random16);

}  // namespace halvo
