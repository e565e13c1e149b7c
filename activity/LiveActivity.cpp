/*
 * Maps contents and actions to kinds and names through tables indexed by enum value or variant
 * position, and works out how much of a countdown is left. A content's kind is not stored: it is
 * looked up from the payload alternative that is held. Each table therefore has to change together
 * with the enum or variant it mirrors.
 */
#include "activity/LiveActivity.hpp"

#include <algorithm>
#include <chrono>

namespace halvo {

namespace {

using K = ActivityContent::Kind;

// In the order of Kind, which differs from the payload's: listening is at 15 here but at 23 in the
// payload.
constexpr std::array<std::string_view, 25> kindNames = {
    "download",       "agentPrompt",     "agentWorking", "volume",     "brightness",
    "charging",       "screenshot",      "screenRecording", "device",  "meeting",
    "taskDue",        "timer",           "quorvoRecording", "parloFiled", "parloAutoRecord",
    "listening",      "zeruziDone",      "teamNotice",   "reviewNudge", "shelf",
    "quota",          "codeOffer",       "passwordsOffer", "drop",     "cloud",
};

// The kind of each payload alternative, in the payload's order.
constexpr std::array<K, 25> kindOfPayload = {
    K::download,   K::agentPrompt, K::agentWorking,    K::volume,     K::brightness,
    K::charging,   K::screenshot,  K::screenRecording, K::device,     K::meeting,
    K::taskDue,    K::timer,       K::quorvoRecording, K::parloFiled, K::parloAutoRecord,
    K::zeruziDone, K::teamNotice,  K::quota,           K::shelf,      K::codeOffer,
    K::passwordsOffer, K::drop,    K::cloud,           K::listening,  K::reviewNudge,
};
// Ties the table's length to the number of alternatives; their order still has to be kept by hand.
static_assert(std::variant_size_v<ActivityContent::Payload> == kindOfPayload.size());

// In the order of ActivityAction::Plain, whose value is the index.
constexpr std::array<std::string_view, 22> plainNames = {
    "allow",      "deny",        "allowForSession", "openTarget", "join",     "recordMeeting",
    "later",      "dismiss",     "hide",            "cancel",     "completeTask", "snooze",
    "pause",      "resume",      "stop",            "unlockCodes", "openSettings", "openFile",
    "revealFile", "saveFile",    "trashFile",       "fixFailure",
};

}  // namespace

const std::array<ActivityContent::Kind, 25>& ActivityContent::allKinds() {
  static const std::array<Kind, 25> all = [] {
    std::array<Kind, 25> a{};
    // Relies on Kind counting up from 0 without gaps.
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<Kind>(i);
    return a;
  }();
  return all;
}

std::string_view ActivityContent::toString(Kind kind) {
  return kindNames[static_cast<std::size_t>(kind)];
}

// The match is exact, case included; unknown text gives nullopt.
std::optional<ActivityContent::Kind> ActivityContent::kindFromString(std::string_view text) {
  for (std::size_t i = 0; i < kindNames.size(); ++i)
    if (kindNames[i] == text) return static_cast<Kind>(i);
  return std::nullopt;
}

ActivityContent::Kind ActivityContent::kind() const { return kindOfPayload[payload.index()]; }

// With a duration of 60 and endsAt 15 seconds after at, this gives 0.25. A held countdown uses
// heldRemaining and ignores at.
double ActivityContent::Countdown::remainingFraction(Date at) const {
  // Written as a negation so that a NaN duration gives 0 too, as zero and negative ones do.
  if (!(duration > 0)) return 0;
  const double left = endsAt ? std::chrono::duration<double>(*endsAt - at).count() : heldRemaining;
  return std::clamp(left / duration, 0.0, 1.0);
}

// The visitor needs an overload for each alternative, so a new action case does not compile until
// it is named here.
std::string ActivityAction::logName() const {
  struct Visitor {
    std::string operator()(const Answer&) const { return "answer"; }
    std::string operator()(const FillCode&) const { return "fillCode"; }
    std::string operator()(const CopyCode&) const { return "copyCode"; }
    std::string operator()(const PointerOverPeek&) const { return "pointerOverPeek"; }
    std::string operator()(const AlwaysSave&) const { return "alwaysSave"; }
    std::string operator()(const Passwords& p) const { return p.action.logName(); }
    std::string operator()(Plain p) const {
      return std::string(plainNames[static_cast<std::size_t>(p)]);
    }
  };
  return std::visit(Visitor{}, value);
}

}  // namespace halvo
