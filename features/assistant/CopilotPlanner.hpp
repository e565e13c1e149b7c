#pragma once
// The typed actions of an assistant plan, and the planner that reads them from the tool's
// reply: the stretch from the first "{" to the last "}" must be one JSON object with an
// "actions" array; one malformed entry spoils the whole plan, an entry of an unknown type
// or without its essentials is dropped alone. Pure; any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Uuid.hpp"

namespace halvo {

enum class CopilotActionKind { reminder, todo, note, event, open };
std::string_view toString(CopilotActionKind kind);

struct CopilotAction {
  enum class NoteMode { fresh, append };  // "new" and "append"

  platform::Uuid id{};
  CopilotActionKind kind = CopilotActionKind::todo;
  std::string title{};
  // Seconds since 1970.
  std::optional<double> due{}, start{}, end{};
  std::optional<std::string> body{}, link{}, module{}, noteTarget{};
  std::optional<NoteMode> noteMode{};

  // Whole minutes from start to end, at least 5; 60 without a later end.
  int durationMinutes() const;
  // What a note action writes.
  std::string noteText() const;
  // A note's body lines joined with " · " (none when the body adds nothing to the title).
  std::optional<std::string> notePreview() const;
  bool operator==(const CopilotAction&) const = default;
};

struct CopilotActionResult {
  platform::Uuid id;
  CopilotAction action;
  bool ok = false;
  std::string message;
  bool operator==(const CopilotActionResult&) const = default;
};

// A read date-time, and whether it named an hour.
struct PlanDate {
  double at = 0;  // seconds since 1970
  bool hasTime = true;
  bool operator==(const PlanDate&) const = default;
};

namespace copilotplanner {

// The zone local date-times are read in is an IANA name ("Europe/Berlin"); empty: the user's own.
std::vector<CopilotAction> plan(std::string_view reply, const std::string& timeZone);
// An internet date-time (Z or ±hh:mm, fractions allowed), else a local
// yyyy-MM-dd'T'HH:mm[:ss], yyyy-MM-dd HH:mm or yyyy-MM-dd in the zone.
std::optional<PlanDate> parseDate(std::optional<std::string_view> text, const std::string& timeZone);

}  // namespace copilotplanner

// "Done, 2 of 3".
std::string progressText(const std::vector<CopilotActionResult>& results);

}  // namespace halvo
