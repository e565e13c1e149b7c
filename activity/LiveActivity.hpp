/*
 * Carries a request from a feature to the notch, and the gesture back, as comparable values. A
 * feature wraps a payload in a content and the content in an activity with an id; the coordinator
 * keeps it under that id, and a gesture goes to the handler for the same id, which answers acted
 * or refused. The payload's type alone decides the kind, so the two cannot disagree. Equality runs
 * through the whole tree, feature records included, which lets the coordinator ignore a list that
 * did not change.
 */
#pragma once
// The vocabulary features use to put something on the closed notch: what to show
// (ActivityContent), the posted activity (LiveActivity), the user's gestures on a face
// (ActivityAction) and the answer to them (ActivityOutcome). All values; a feature's own
// record rides in them whole, as a FeatureRecord.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "activity/ActivityPayloads.hpp"
#include "pager/NotchTab.hpp"

namespace halvo {

namespace activitydetail {
// Tells at compile time whether T is one of a variant's alternatives. This general form answers
// false; the specialisation below compares T with each case, and the type has to match exactly.
template <class T, class Variant>
inline constexpr bool isCaseOf = false;
template <class T, class... Cases>
inline constexpr bool isCaseOf<T, std::variant<Cases...>> = (std::is_same_v<T, Cases> || ...);
}  // namespace activitydetail

struct ActivityContent {
  // The values index the name table and fill allKinds(), so a new kind needs its name at the same
  // position, and the array sizes of 25 have to grow with it.
  enum class Kind {
    download, agentPrompt, agentWorking, volume, brightness, charging, screenshot,
    screenRecording, device, meeting, taskDue, timer, quorvoRecording, parloFiled,
    parloAutoRecord, listening, zeruziDone, teamNotice, reviewNudge, shelf, quota, codeOffer,
    passwordsOffer, drop, cloud,
  };
  static const std::array<Kind, 25>& allKinds();
  static std::string_view toString(Kind kind);
  static std::optional<Kind> kindFromString(std::string_view text);

  struct Download {
    enum class State { running, paused, finished };
    std::string name{};
    State state = State::running;
    std::int64_t bytesSoFar = 0;
    std::optional<std::int64_t> totalBytes{};
    std::optional<double> bytesPerSecond{};
    std::optional<std::string> file{};
    bool operator==(const Download&) const = default;
  };
  using AgentPrompt = halvo::AgentPrompt;
  using AgentWorking = halvo::AgentWorking;
  struct Level {
    double level = 0;
    bool muted = false;
    bool operator==(const Level&) const = default;
  };
  struct Volume {
    Level value{};
    bool operator==(const Volume&) const = default;
  };
  struct Brightness {
    Level value{};
    bool operator==(const Brightness&) const = default;
  };
  struct Charging {
    int percent = 0;
    bool pluggedIn = false;
    bool operator==(const Charging&) const = default;
  };
  struct Screenshot {
    std::optional<ActivityImage> thumbnail{};
    bool operator==(const Screenshot&) const = default;
  };
  struct ScreenRecording {
    Date startedAt{};
    bool operator==(const ScreenRecording&) const = default;
  };
  struct Device {
    enum class Event { connected, low };
    BatteryDevice device{};
    Event event = Event::connected;
    bool operator==(const Device&) const = default;
  };
  struct TaskDue {
    std::string reminderID{};
    std::string title{};
    Date due{};
    std::string listName{};
    bool operator==(const TaskDue&) const = default;
  };
  // Runs while endsAt is set and is held while it is empty. A running countdown needs no updates,
  // as the time left is worked out from the clock; a held one keeps its seconds in heldRemaining.
  struct Countdown {
    std::optional<TimerPhase> phase{};
    // The full length in seconds, by which remainingFraction() divides.
    double duration = 0;
    std::optional<Date> endsAt{};
    double heldRemaining = 0;
    bool isHeld() const { return !endsAt; }
    double remainingFraction(Date at) const;
    bool operator==(const Countdown&) const = default;
  };
  struct QuorvoRecording {
    enum class App { vidlo, parlo };
    App app = App::vidlo;
    // There is no empty record, so a recording cannot be made without its state.
    FeatureRecord<BeaconState> state;
    bool operator==(const QuorvoRecording&) const = default;
  };
  struct ParloFiled {
    std::string title{};
    bool operator==(const ParloFiled&) const = default;
  };
  struct ZeruziDone {
    bool planReady = false;
    bool operator==(const ZeruziDone&) const = default;
  };
  struct Shelf {
    std::vector<ShelfItem> items{};
    std::map<platform::Uuid, ActivityImage> thumbnails;
    bool operator==(const Shelf&) const = default;
  };
  // Carries no data: being the payload is the whole message.
  struct Listening {
    bool operator==(const Listening&) const = default;
  };
  struct ReviewNudge {
    bool operator==(const ReviewNudge&) const = default;
  };

  // In the order of the content's cases.
  using Payload =
      std::variant<Download, FeatureRecord<AgentPrompt>, FeatureRecord<AgentWorking>, Volume, Brightness, Charging,
                   Screenshot, ScreenRecording, Device, Meeting, TaskDue, Countdown, QuorvoRecording, ParloFiled,
                   ParloAutoRecordPending, ZeruziDone, FeatureRecord<TeamNotice>, FeatureRecord<QuotaWarning>, Shelf,
                   FeatureRecord<CodeOffer>, FeatureRecord<PasswordsOffer>, FeatureRecord<DropActivity>,
                   FeatureRecord<CloudActivity>, Listening, ReviewNudge>;
  Payload payload;

  // A default content is a Listening, although Download is the first alternative and is what a
  // bare Payload would hold.
  ActivityContent() : payload(Listening{}) {}
  // Takes a payload alternative directly, so a Volume can be given where a content is wanted.
  // Excluding ActivityContent itself leaves copies and moves to the ordinary constructors.
  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, ActivityContent> &&
             std::is_constructible_v<Payload, T>)
  ActivityContent(T value) : payload(std::move(value)) {}  // NOLINT: a content is its payload

  Kind kind() const;
  // The payload when it is a T: one of the cases above, or a feature's record.
  template <class T>
  const T* as() const {
    // A feature's record is asked for by its plain type: as<CodeOffer>() finds the
    // FeatureRecord<CodeOffer> and points at the value inside. A type that is itself a case, such
    // as Meeting, takes the other branch. The pointer is null when another payload is held, and
    // should not be kept past a change of the payload.
    if constexpr (activitydetail::isCaseOf<FeatureRecord<T>, Payload>) {
      const auto* record = std::get_if<FeatureRecord<T>>(&payload);
      return record ? record->get() : nullptr;
    } else {
      return std::get_if<T>(&payload);
    }
  }
  bool operator==(const ActivityContent&) const = default;
};

struct ActivityAction {
  struct Answer {
    FeatureRecord<AgentAnswer> answer;
    bool operator==(const Answer&) const = default;
  };
  struct FillCode {
    std::string itemID{};
    bool operator==(const FillCode&) const = default;
  };
  struct CopyCode {
    std::string itemID{};
    bool operator==(const CopyCode&) const = default;
  };
  struct PointerOverPeek {
    bool inside = false;
    bool operator==(const PointerOverPeek&) const = default;
  };
  struct Passwords {
    FeatureRecord<PasswordsOfferAction> action;
    bool operator==(const Passwords&) const = default;
  };
  struct AlwaysSave {
    bool on = false;
    bool operator==(const AlwaysSave&) const = default;
  };
  // The actions without payload; what each does is up to the activity's provider.
  enum class Plain {
    // Each value is the index of its name in plainNames, so a new action goes into both at the
    // same position.
    allow, deny, allowForSession, openTarget, join, recordMeeting, later, dismiss, hide, cancel,
    completeTask, snooze, pause, resume, stop, unlockCodes, openSettings, openFile, revealFile,
    saveFile, trashFile, fixFailure,
  };

  std::variant<Answer, FillCode, CopyCode, PointerOverPeek, Passwords, AlwaysSave, Plain> value;

  // A default has to be named: Answer, the first alternative, holds a record and cannot be built
  // from nothing.
  ActivityAction() : value(Plain::dismiss) {}
  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, ActivityAction> &&
             std::is_constructible_v<decltype(value), T>)
  ActivityAction(T v) : value(std::move(v)) {}  // NOLINT: an action is its case

  std::string logName() const;
  bool operator==(const ActivityAction&) const = default;
};

struct ActivityOutcome {
  // No reason means acted.
  std::optional<std::string> refusal{};
  static ActivityOutcome acted() { return {}; }
  // An empty reason is still a refusal, since isActed() tests whether a reason is there and not
  // its text.
  static ActivityOutcome refused(std::string reason) { return {std::move(reason)}; }
  bool isActed() const { return !refusal; }
  bool operator==(const ActivityOutcome&) const = default;
};

// The id is the identity: posting the same id again replaces the activity in place, and its
// handler, hold and parked copy are all found by it.
struct LiveActivity {
  std::string id{};
  // Higher comes first; equal priorities keep their order in the list.
  int priority = 0;
  ActivityContent content;
  std::optional<ActivityAction> onTap{};
  // The coordinator reports the first such tab it meets in live order.
  std::optional<NotchTab> urgentTab{};
  // Takes the wings ahead of the rotation, unless this is an arrival that has to wait.
  bool pinned = false;
  // Time on the notch before the activity ends by itself; empty means it stays until ended. Only
  // an activity without a hold is parked when its switch is off.
  std::optional<double> hold{};  // seconds
  bool hoverOpens = false;
  bool operator==(const LiveActivity&) const = default;
};

}  // namespace halvo
