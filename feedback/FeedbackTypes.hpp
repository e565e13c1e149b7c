#pragma once
// The values the feedback engine and its screens share: the kinds of report, why a
// report waits, a picture ready to send, the stages of a send and a listed report.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/Bytes.hpp"
#include "platform/Clock.hpp"

namespace halvo {

using FeedbackTime = platform::Clock::WallTime;

enum class FeedbackKind { bug, problem, suggestion, other };
inline constexpr FeedbackKind kFeedbackKinds[] = {FeedbackKind::bug, FeedbackKind::problem, FeedbackKind::suggestion,
                                                  FeedbackKind::other};
// "bug", "problem", … as stored and sent; none for any other text.
std::string_view feedbackKindName(FeedbackKind kind);
std::optional<FeedbackKind> feedbackKindNamed(std::string_view name);
// "Halvo Feedback: kind set to Bug", …
std::string feedbackKindLogLine(FeedbackKind kind);

// Why a report is held back, with what each reason carries.
struct FeedbackWaiting {
  enum class Kind { down, rate, invalid, sending, offline, signIn, unconfirmed };
  Kind kind = Kind::down;
  FeedbackTime nextTry{};  // down
  int attempt = 0;         // down: tries so far
  FeedbackTime until{};    // rate
  std::string field;       // invalid
  bool operator==(const FeedbackWaiting&) const = default;

  static FeedbackWaiting down(FeedbackTime next, int attempt) { return {Kind::down, next, attempt, {}, {}}; }
  static FeedbackWaiting rate(FeedbackTime until) { return {Kind::rate, {}, 0, until, {}}; }
  static FeedbackWaiting invalid(std::string field) { return {Kind::invalid, {}, 0, {}, std::move(field)}; }
  static FeedbackWaiting of(Kind kind) { return {kind, {}, 0, {}, {}}; }
};
std::string_view feedbackWaitingName(FeedbackWaiting::Kind kind);
std::optional<FeedbackWaiting::Kind> feedbackWaitingNamed(std::string_view name);

// Why the last attempt to attach a picture failed.
struct FeedbackPictureProblem {
  enum class Kind { tooLarge, unreadable, noRecording };
  Kind kind = Kind::unreadable;
  std::string text;  // tooLarge: megabytes "4.6"; unreadable: the type's name
  bool operator==(const FeedbackPictureProblem&) const = default;
};

struct FeedbackPreparedPicture {
  enum class Preparation { shrunk, converted, asIs };
  platform::Bytes data;
  std::string type;  // "png" or "jpg"
  int pixelWidth = 0;
  int pixelHeight = 0;
  std::string name;
  Preparation preparation = Preparation::asIs;
  bool operator==(const FeedbackPreparedPicture&) const = default;

  // The size in megabytes with one decimal, no unit: "0.3".
  std::string megabytesText() const;
};

enum class FeedbackStageState { waiting, underWay, done, skipped };

struct FeedbackSendStages {
  FeedbackStageState diagnostics = FeedbackStageState::waiting;
  int diagnosticsLines = 0;
  FeedbackStageState picture = FeedbackStageState::skipped;
  std::uint64_t pictureSent = 0;
  std::uint64_t pictureTotal = 0;
  FeedbackStageState report = FeedbackStageState::waiting;
  bool canStop = true;
  bool operator==(const FeedbackSendStages&) const = default;
};

// Received (with its date) or held back (with why).
struct FeedbackOutcome {
  std::variant<FeedbackTime, FeedbackWaiting> value;
  bool operator==(const FeedbackOutcome&) const = default;
  bool received() const { return std::holds_alternative<FeedbackTime>(value); }
  const FeedbackWaiting* waiting() const { return std::get_if<FeedbackWaiting>(&value); }
};

struct FeedbackSentReport {
  std::string id;
  std::string ref;
  FeedbackKind kind = FeedbackKind::bug;
  FeedbackOutcome outcome;
  std::string text;
  std::string email;
  bool operator==(const FeedbackSentReport&) const = default;
};

struct FeedbackReportRow {
  struct Status {
    enum class Kind { waiting, received, read, sending };
    Kind kind = Kind::received;
    FeedbackWaiting reason;  // waiting
    bool operator==(const Status&) const = default;
  };
  std::string id;
  std::string ref;
  FeedbackKind kind = FeedbackKind::bug;
  std::string subject;
  FeedbackTime date{};
  Status status;
  bool operator==(const FeedbackReportRow&) const = default;
};

// The form is open for a signed-in account's e-mail, else the user signs in first.
struct FeedbackGateState {
  enum class Kind { open, signIn };
  Kind kind = Kind::signIn;
  std::string email;
  bool operator==(const FeedbackGateState&) const = default;
};

// The short reference of a report: the first four characters of its id, upper-cased.
std::string feedbackRef(std::string_view id);

}  // namespace halvo
