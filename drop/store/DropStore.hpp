#pragma once
// The one observable Drop state every screen, face and setting reads: it chooses the
// service once (the demo when asked for, else the live engine where Drop is allowed,
// else none), mirrors the service's readable state after every event and every action,
// and runs the actions as one call of the service each, recording a failure for the
// screens. The live engine sits in one process-wide slot so the quit can pause it.
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <set>
#include <variant>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "drop/model/DropHandles.hpp"
#include "drop/service/DropService.hpp"
#include "drop/service/DropStatus.hpp"
#include "drop/service/FakeDropService.hpp"
#include "platform/Observation.hpp"
#include "platform/Signal.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

class DropEngine;

inline constexpr std::string_view kDropBundleIdentifier = "com.pelk27w.halvo";
inline constexpr std::string_view kDropFakeVariable = "HALVO_DROP_FAKE";
inline constexpr std::string_view kDropFakeStartVariable = "HALVO_DROP_FAKE_START";
inline constexpr std::string_view kDropFakeKey = Settings::dropFakeKey;
inline constexpr std::string_view kDropOffKey = Settings::dropOffKey;

// A group holds at most this many people, its maker included.
inline constexpr std::int64_t kDropGroupMostPeople = 20;
// The drop bay shows at most this many recent friends and groups.
inline constexpr std::size_t kDropBayMostRecipients = 4;

// Why a group cannot be made or grown.
struct DropGroupProblem {
  enum class Kind { tooMany, noName, noFriends };
  Kind kind = Kind::noName;
  std::int64_t count = 0;  // tooMany: the head count it would have
  std::string sentence() const;
  bool operator==(const DropGroupProblem&) const = default;
};

// What picking a name answers: the handle the server gave, or why the name was refused here.
using DropPicked = std::variant<DropHandle, DropHandleProblem>;

// What the choice of service reads, and how the two services are made.
struct DropStoreChoice {
  std::function<std::optional<std::string>(std::string_view)> environment;
  std::function<std::optional<bool>(std::string_view)> defaultsBool;
  std::string bundleIdentifier;
  // Makes the live engine and starts it; none when it cannot be made.
  std::function<DropEngine*()> makeLiveEngine;
  std::function<std::unique_ptr<DropService>(FakeDropService::Start)> makeInMemory;
};

// Why a service call failed: the service's own failure, or another error the call raised,
// kept as its description.
struct DropRaisedError {
  std::string description;
  bool operator==(const DropRaisedError&) const = default;
};
using DropServiceFailure = std::variant<DropFailure, DropRaisedError>;
template <class T>
using DropServiceOutcome = platform::Result<T, DropServiceFailure>;

// Awaits one service call. An error it raises comes back as a DropRaisedError, so the action
// records it and ends with its empty result instead of taking the program down with it.
template <class T>
platform::Task<DropServiceOutcome<T>> dropCall(DropTask<T> call) {
  std::string raised;
  try {
    auto outcome = co_await std::move(call);
    if (!outcome) co_return std::unexpected(DropServiceFailure{std::move(outcome.error())});
    if constexpr (std::is_void_v<T>) {
      co_return DropServiceOutcome<T>{};
    } else {
      co_return DropServiceOutcome<T>{std::move(*outcome)};
    }
  } catch (const std::exception& e) {
    raised = e.what();
  } catch (...) {
    raised = "an error that is no exception";
  }
  co_return std::unexpected(DropServiceFailure{DropRaisedError{std::move(raised)}});
}
// The same for the operations that never fail.
platform::Task<DropServiceOutcome<void>> dropCall(platform::Task<void> call);

// How the store opens a received file: a seam over the file system and the desktop.
struct DropFileOpener {
  using Check = std::function<bool(const std::filesystem::path&)>;
  Check exists;
  Check isQuarantined;
  // None when the mark was set, else why not.
  std::function<std::optional<std::string>(const std::filesystem::path&)> quarantine;
  Check open;
  // Apps, installers and scripts are shown in the file manager, never opened: nothing here
  // checks a downloaded program before it runs.
  std::function<void(const std::filesystem::path&)> reveal;
  // The file as it lies: an executable bit, a media type that runs, a program's first bytes.
  Check runsCode;
  // Made read-only and not executable; none when done, else why not.
  std::function<std::optional<std::string>(const std::filesystem::path&)> disarm;
  std::filesystem::path home;  // written as "~" in the texts
  // The file system's answers and the mark "Halvo" puts on downloads, with these two.
  static DropFileOpener onDisk(Check open, std::function<void(const std::filesystem::path&)> reveal,
                               std::filesystem::path home);
};

class DropStore {
 public:
  using Log = std::function<void(const std::string&)>;
  // The process-wide slot of the live engine (empty until the store made it).
  static DropEngine*& liveEngineSlot();
  static bool wantsInMemoryService(const DropStoreChoice& choice);
  static bool dropAllowed(const DropStoreChoice& choice);

  // `copy` puts a text on the clipboard.
  // `copy` puts a text on the pasteboard and answers whether the pasteboard took it.
  DropStore(DropStoreChoice choice, Log log, std::function<bool(const std::string&)> copy = {});
  ~DropStore();
  DropStore(const DropStore&) = delete;
  DropStore& operator=(const DropStore&) = delete;

  DropService* service() const { return service_; }

  // The mirror.
  const DropSession& session() const { return session_; }
  const std::vector<DropFriend>& friends() const { return friends_; }
  const std::vector<DropGroup>& groups() const { return groups_; }
  const std::vector<DropRecipient>& recent() const { return recent_; }
  const std::vector<DropRequest>& requests() const { return requests_; }
  const std::vector<DropGroupInvite>& groupInvites() const { return groupInvites_; }
  const std::vector<DropTransfer>& transfers() const { return transfers_; }
  const std::vector<DropLink>& links() const { return links_; }
  const std::vector<DropArrival>& arrivals() const { return arrivals_; }
  const std::vector<DropRecentItem>& timeline() const { return timeline_; }
  const std::vector<DropPerson>& blocked() const { return blocked_; }
  const DropSettings& settings() const { return settings_; }
  const DropLimits& limits() const { return limits_; }
  const DropCapabilities& capabilities() const { return capabilities_; }
  const std::optional<DropFailure>& failure() const { return failure_; }
  // Sent once per refresh that changed something.
  platform::Signal<>& objectWillChange() { return changed_; }

  // Copies the service's readable state; a field is assigned only when it differs.
  void refresh();
  // A service's failure shows on the screens (the service logged it); any other error
  // is said in one line.
  void record(const DropServiceFailure& failure);
  // A new attempt starts without the old refusal showing.
  void clearFailure();

  // Look-ups. A friend's or group's is read observed: a view built from it is built again
  // when the friends or groups change.
  std::optional<DropFriend> friendWith(std::string_view id) const;
  std::optional<DropGroup> groupWith(std::string_view id) const;
  std::optional<DropArrival> arrival(std::string_view id) const;
  bool liveCapabilities() const;

  // The one send or link shown beside the closed notch.
  using Wings = DropWings;
  static std::string stateKey(const DropTransfer& transfer);
  std::optional<Wings> wings() const;
  // Arrivals not yet presented on the notch that wait or saved themselves, newest first.
  std::vector<DropArrival> unpresentedArrivals() const;
  void markPresented(const std::string& arrivalID);
  void foldAway(const Wings& wings);

  // Actions: one call each; success writes one line and refreshes, a failure is recorded.
  platform::Task<std::optional<std::string>> send(DropPaths files, DropRecipient to, std::string place = {});
  platform::Task<std::optional<DropLink>> makeLink(DropPaths files);
  // Cancels a send going up, unsends one that is up and not yet saved by everyone.
  platform::Task<void> stop(std::string transferID);
  platform::Task<bool> unsend(std::string transferID);
  platform::Task<std::optional<std::filesystem::path>> save(std::string arrivalID);
  platform::Task<std::optional<std::filesystem::path>> dragOut(std::string arrivalID, std::filesystem::path destination);
  platform::Task<void> moveToTrash(std::string arrivalID);
  platform::Task<void> askAgain(std::string arrivalID);
  platform::Task<void> setAlwaysSave(bool on, std::string friendID);
  // Opens a saved file (a program is shown instead); true when it was handed to the desktop.
  bool openArrival(const std::string& arrivalID);
  void setOpener(DropFileOpener opener) { opener_ = std::move(opener); }
  // Shows a saved file selected in the file manager, as the opener does; nothing without one.
  void reveal(const std::filesystem::path& file) const {
    if (opener_.reveal) opener_.reveal(file);
  }

  // The profile name, blocks, groups and the receiving Mac.
  platform::Task<std::optional<DropPicked>> pickName(std::string typed);
  platform::Task<void> block(std::string personID, DropHandle handle);
  platform::Task<void> blockRequestSender(std::string requestID);
  platform::Task<void> unblock(DropPerson person);
  static std::optional<DropGroupProblem> groupProblem(std::string_view name, std::size_t adding, std::size_t already);
  platform::Task<std::optional<DropGroup>> makeGroup(std::string name, std::vector<std::string> friendIDs);
  platform::Task<std::optional<DropGroup>> addMembers(std::vector<std::string> friendIDs, std::string groupID);
  platform::Task<void> removeMember(DropPerson member, std::string groupID);
  platform::Task<void> joinGroup(std::string inviteID);
  platform::Task<void> notNow(std::string inviteID);
  platform::Task<void> setReceivingMac(std::string macName);
  // Requests, friends, leaving a group, the setting and the copies.
  platform::Task<void> setTellMeWhenSaved(bool on);
  // Whether the request went out (false: the store holds the service's failure, or Drop
  // is off); typed text that is no handle is refused unasked.
  platform::Task<platform::Result<bool, DropHandleProblem>> addFriend(std::string typed);
  platform::Task<void> accept(std::string requestID);
  platform::Task<void> ignore(std::string requestID);
  platform::Task<void> removeFriend(std::string friendID);
  platform::Task<void> leaveGroup(std::string groupID);
  // Whether the link went to the clipboard: not while signed out or without a link.
  bool copyInviteLink();
  void copyHandle();

  // Recipients: the recent ones still listed, their words; the arrivals that wait.
  std::vector<DropRecipient> recentRecipients() const;
  std::string recipientName(const DropRecipient& recipient) const;  // the name alone
  std::string kindWord(const DropRecipient& recipient) const;       // a friend's handle text
  // One line through the store's log (the screens' own few lines go here too).
  void writeLog(const std::string& line) const { say(line); }
  std::vector<DropArrival> waitingArrivals() const;

  // The drop bay: its targets, their captions, and files let go on one.
  struct Band {
    std::string lead;
    std::optional<std::string> bold;
    std::optional<DropHandle> handle;
    std::optional<std::string> quiet;
    bool operator==(const Band&) const = default;
  };
  void noteSendOpened() const;
  std::vector<DropRecipient> bayRecipients() const;
  std::vector<DropFaceTarget> bayTargets() const;
  Band band(const std::optional<DropFaceTarget>& target) const;
  platform::Task<bool> drop(DropPaths files, DropFaceTarget target, std::string place);

  // Progress lines: a send uploaded, delivered or saved, a link that works until a time.
  void noteTransfer(const DropTransfer& transfer);
  void noteLink(const DropLink& link);
  // The zone of the dates and times in log lines (an Olson id; empty: the process's own).
  void setTimeZone(std::string zone) { timeZone_ = std::move(zone); }
  const std::string& timeZone() const { return timeZone_; }
  // The locale of the dates the screens and faces show (an ICU id; empty: the process's
  // own); log lines keep their fixed one.
  void setLocale(std::string locale) { locale_ = std::move(locale); }
  const std::string& locale() const { return locale_; }

 private:
  void attach(DropService* service);
  void noteFirstSeen();
  void heard(const DropEvent& event);
  void failed(const DropServiceFailure& failure);
  void report(const DropFailure& failure);
  void say(const std::string& line) const;
  std::string thisMacWords() const;

  Log log_;
  std::function<bool(const std::string&)> copy_;
  std::unique_ptr<DropService> inMemory_;
  DropService* service_ = nullptr;
  platform::Subscription watch_;
  platform::Signal<> changed_;
  // Moves whenever the friends or the groups change.
  platform::Published<std::uint64_t> people_{0};
  DropSession session_ = DropSession::signedOut();
  std::vector<DropFriend> friends_;
  std::vector<DropGroup> groups_;
  std::vector<DropRecipient> recent_;
  std::vector<DropRequest> requests_;
  std::vector<DropGroupInvite> groupInvites_;
  std::vector<DropTransfer> transfers_;
  std::vector<DropLink> links_;
  std::vector<DropArrival> arrivals_;
  std::vector<DropRecentItem> timeline_;
  std::vector<DropPerson> blocked_;
  DropSettings settings_;
  DropLimits limits_;
  DropCapabilities capabilities_;
  std::optional<DropFailure> failure_;
  std::map<std::string, std::string> firstSeenUp_;
  std::set<std::string> seenGoingUp_;
  std::set<std::string> presentedArrivals_;
  std::set<std::string> foldedAway_;
  std::map<std::string, DropSendPhase> lastPhase_;
  std::map<std::string, DropLinkPhase> lastLinkPhase_;
  std::string timeZone_;
  std::string locale_;
  DropFileOpener opener_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvo
