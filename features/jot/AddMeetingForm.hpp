#pragma once
// The meeting form of the meetings segment: title, an optional pasted link, the day (a
// chip that opens the month), the time and the length, and Add (or Save when it edits a
// listed meeting). It only hands its values on; where they are stored is the host's.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/calendar/MeetingManager.hpp"
#include "kit/controls/MonthGrid.hpp"
#include "ui/View.hpp"

namespace halvo {

struct AddMeetingForm {
  using OnAdd = std::function<void(const std::string& title, double start, std::int64_t minutes,
                                   const std::optional<std::string>& link)>;
  // Seconds after now a new meeting starts at.
  static constexpr double startLeadSeconds = 900;
  // Minutes an edited meeting is at least long.
  static constexpr std::int64_t shortestMinutes = 5;
  static inline const std::vector<std::int64_t> durations{15, 30, 45, 60};

  std::optional<MeetingManager::EventInfo> initial;  // none: adding
  std::optional<double> suggestedStart;              // used only when adding
  bool showsLink = true;
  OnAdd onAdd;
  std::function<double()> now;  // wall seconds since 1970
  GridCalendar calendar = GridCalendar::current();
  std::string locale;

  // What the fields start with.
  struct Values {
    std::string title, link;
    double date = 0;
    std::int64_t durationMinutes = 30;
    bool operator==(const Values&) const = default;
  };
  static Values startingValues(const std::optional<MeetingManager::EventInfo>& initial,
                               std::optional<double> suggestedStart, double now);
  // The title without the spaces (of any width) and tabs at its ends; line breaks stay.
  static std::string trimmedTitle(const std::string& title);
  static bool canSave(const std::string& title) { return !trimmedTitle(title).empty(); }
  // The link handed on: the join link found in the text, else the text as typed when it
  // holds more than spaces (of any width) and tabs, else none.
  static std::optional<std::string> resolvedLink(const std::string& text);
  // "30 min".
  static std::string durationText(std::int64_t minutes);

  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
