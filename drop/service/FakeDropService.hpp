#pragma once
// The demo Drop: the whole Drop contract played against sample people, groups and a
// request, with sends and links moved along by a simulated clock, no account and no
// network. Its state lives in memory only; the one file access is reading the sizes of
// files it is handed. Bound to the main run loop like the contract.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drop/service/DropService.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

class FakeDropService final : public DropService {
 public:
  enum class Start { friends, signedOut, needsName, empty };
  // The start a text names, compared exactly; anything else (also empty) is `friends`.
  static Start startNamed(std::string_view raw);
  static std::string_view toString(Start start);

  // One clock step of the timer: its simulated seconds, how often it fires and how late.
  static constexpr double kStepSeconds = 0.05;
  static constexpr std::chrono::milliseconds kStepInterval{50};
  static constexpr std::chrono::milliseconds kStepTolerance{10};
  // The sample links' fixed parts.
  static constexpr std::string_view kWebSite = "https://halvo.app";
  static constexpr std::string_view kShortLinkHost = "https://halvo.link";
  static constexpr std::string_view kSampleInviteCode = "QW7RM4KX2T";
  static constexpr std::string_view kSampleLinkToken = "dq7Ys2";
  static constexpr std::string_view kSampleLinkKey = "V8mXr2Qa";
  static constexpr std::int64_t kGroupMost = 20;  // members, the owner included

  // The fields the operations and the clock work on. The simulation knobs (speeds,
  // delays, offline, free space, sizes, downloads) are set by whoever holds the service;
  // the service itself never changes them.
  struct State {
    DropSession session;
    std::vector<DropFriend> friends;
    std::vector<DropGroup> groups;
    std::vector<DropRecipient> recent;
    std::vector<DropRequest> requests;
    std::vector<DropGroupInvite> groupInvites;
    std::vector<DropTransfer> transfers;
    std::vector<DropLink> links;
    std::vector<DropArrival> arrivals;
    std::vector<DropRecentItem> extraTimeline;  // nothing in the service adds any
    std::vector<DropPerson> blocked;
    DropSettings settings{true};
    DropLimits limits;
    DropCapabilities capabilities{true, true, true};
    DropDate now{};
    double bytesPerSecond = 25'000'000;
    double encryptFor = 0.6;   // seconds a new drop stays encrypting
    bool receipts = true;      // uploaded drops collect "saved" receipts
    double receiptAfter = 1.6;  // seconds between two receipt steps
    bool offline = false;
    std::int64_t freeBytes = 400'000'000'000;
    std::string volumeName = "Macintosh HD";
    std::map<std::string, std::int64_t> sizes;  // by path; wins over the file's own size
    std::vector<std::string> calls;             // one entry per operation called
    std::vector<std::string> logged;            // one line per failure raised
    std::map<std::string, double> elapsed;      // seconds per transfer since it last moved on
    std::int64_t nextID = 1;                    // shared by sends, links and groups
    std::filesystem::path downloads;
  };

  // `now` none: the loop clock's wall time. `timeZone` an Olson id (empty: the
  // process's own) for the demo's calendar days and the failures' log lines.
  FakeDropService(platform::RunLoop& loop, std::optional<DropDate> now, std::string timeZone, bool autoplay,
                  std::filesystem::path downloads = defaultDownloads());
  // Autoplay only for `friends`; the other starts then change the session or empty the
  // people lists, each change announced (to nobody yet).
  FakeDropService(platform::RunLoop& loop, Start start, std::optional<DropDate> now, std::string timeZone,
                  std::filesystem::path downloads = defaultDownloads());
  ~FakeDropService() override;
  FakeDropService(const FakeDropService&) = delete;
  FakeDropService& operator=(const FakeDropService&) = delete;

  static std::filesystem::path defaultDownloads();

  State& state() { return state_; }
  const State& state() const { return state_; }

  bool autoplay() const { return autoplay_; }
  bool clockRunning() const { return static_cast<bool>(timer_); }
  void setAutoplay(bool on);
  // Starts the 0.05 s timer when autoplay is on, none runs and there is work.
  void startClockIfNeeded();
  // One clock step of `seconds`; nothing for zero, negative or not a number.
  void advance(double seconds);
  // Logs the failure's line (into `logged` and the system log) and hands it back.
  DropFailure fail(DropFailure failure);
  DropFile dropFile(const DropPaths& files) const;
  std::int64_t fileSize(const std::filesystem::path& file) const;
  bool hasWork() const;

  DropSession session() const override { return state_.session; }
  std::vector<DropFriend> friends() const override { return state_.friends; }
  std::vector<DropGroup> groups() const override { return state_.groups; }
  std::vector<DropRecipient> recent() const override { return state_.recent; }
  std::vector<DropRequest> requests() const override { return state_.requests; }
  std::vector<DropGroupInvite> groupInvites() const override { return state_.groupInvites; }
  std::vector<DropTransfer> transfers() const override { return state_.transfers; }
  std::vector<DropLink> links() const override { return state_.links; }
  std::vector<DropArrival> arrivals() const override { return state_.arrivals; }
  std::vector<DropRecentItem> timeline() const override;
  std::vector<DropPerson> blocked() const override { return state_.blocked; }
  DropSettings settings() const override { return state_.settings; }
  DropLimits limits() const override { return state_.limits; }
  DropCapabilities capabilities() const override { return state_.capabilities; }
  platform::Signal<DropEvent>& events() override { return subject_; }

  DropTask<std::string> send(DropPaths files, DropRecipient to) override;
  DropTask<DropLink> makeLink(DropPaths files) override;
  platform::Task<void> cancel(std::string transferID) override;
  DropTask<void> unsend(std::string transferID) override;
  DropTask<std::filesystem::path> save(std::string arrivalID) override;
  DropTask<std::filesystem::path> saveDraggedOut(std::string arrivalID, std::filesystem::path destination) override;
  DropTask<void> moveToTrash(std::string arrivalID) override;
  DropTask<void> askAgain(std::string arrivalID) override;
  DropTask<void> setAlwaysSave(bool on, std::string friendID) override;
  DropTask<void> setTellMeWhenSaved(bool on) override;
  DropTask<DropHandle> pickName(std::string name) override;
  DropTask<void> addFriend(DropHandle handle) override;
  DropTask<DropFriend> accept(std::string requestID) override;
  platform::Task<void> ignore(std::string requestID) override;
  DropTask<void> block(std::string personID) override;
  DropTask<void> unblock(std::string personID) override;
  DropTask<void> remove(std::string friendID) override;
  DropTask<DropGroup> makeGroup(std::string name, std::vector<std::string> friendIDs) override;
  DropTask<DropGroup> join(std::string inviteID) override;
  platform::Task<void> decline(std::string inviteID) override;
  DropTask<void> leave(std::string groupID) override;
  DropTask<DropGroup> addMembers(std::vector<std::string> personIDs, std::string groupID) override;
  DropTask<void> removeMember(std::string personID, std::string groupID) override;
  DropTask<void> setReceivingMac(std::string macName) override;
  platform::Task<void> refresh() override;

  // The operations as plain state edits; the coroutines above only wrap them.
  DropOutcome<std::string> sendNow(const DropPaths& files, const DropRecipient& to);
  DropOutcome<DropLink> makeLinkNow(const DropPaths& files);
  void cancelNow(const std::string& transferID);
  void unsendNow(const std::string& transferID);
  DropOutcome<std::filesystem::path> saveNow(const std::string& arrivalID);
  std::filesystem::path saveDraggedOutNow(const std::string& arrivalID, const std::filesystem::path& destination);
  void moveToTrashNow(const std::string& arrivalID);
  void setAlwaysSaveNow(bool on, const std::string& friendID);
  void setTellMeWhenSavedNow(bool on);
  DropHandle pickNameNow(const std::string& name);
  void addFriendNow(const DropHandle& handle);
  DropOutcome<DropFriend> acceptNow(const std::string& requestID);
  void ignoreNow(const std::string& requestID);
  void blockNow(const std::string& personID);
  void unblockNow(const std::string& personID);
  void removeNow(const std::string& friendID);
  DropOutcome<DropGroup> makeGroupNow(const std::string& name, const std::vector<std::string>& friendIDs);
  DropOutcome<DropGroup> joinNow(const std::string& inviteID);
  void declineNow(const std::string& inviteID);
  void leaveNow(const std::string& groupID);
  DropOutcome<DropGroup> addMembersNow(const std::vector<std::string>& personIDs, const std::string& groupID);
  void removeMemberNow(const std::string& personID, const std::string& groupID);
  void setReceivingMacNow(const std::string& macName);

 private:
  void buildDemo();
  void call(std::string entry) { state_.calls.push_back(std::move(entry)); }
  void changed();
  void emit(DropEvent event);
  void setArrivalState(const std::string& arrivalID, DropArrivalState arrivalState);
  void stepTransfer(DropTransfer& transfer, double seconds);
  void stepLink(DropLink& link, double seconds);
  const DropMe* profile() const;

  platform::RunLoop& loop_;
  std::string timeZone_;
  State state_;
  platform::Signal<DropEvent> subject_;
  platform::WorkItem timer_;
  bool autoplay_ = false;
};

}  // namespace halvo
