#pragma once
// The values the meeting form edits, and the words of its pills.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "features/calendar/MeetingManager.hpp"

namespace halvo {

struct MeetingDraft {
  std::string title, link;
  double start = 0;  // seconds since 1970
  std::int64_t minutes = 30;
  std::optional<MeetingManager::EventInfo> editing;
  bool operator==(const MeetingDraft&) const = default;

  // A draft for changing the event: its title, link, start and length (at least 5 minutes).
  static MeetingDraft editingEvent(const MeetingManager::EventInfo& event);
  // Today: the next quarter hour after the current minute; another day: 9:00 on it.
  static double defaultStart(double onDay, double now);
  // 15, 30, 45, 60 and the draft's own length when it is another; none for an all-day event.
  std::vector<std::int64_t> durationChoices() const;
  // The join link found in the typed text, else the text trimmed; none when blank.
  std::optional<std::string> linkToSave() const;
};

// "15 min", "119 min", "2h", "2h 30m".
std::string durationLabel(std::int64_t minutes);
// "Today", "Tomorrow", else the locale's "Tue, Mar 4".
std::string dayLabel(double date, double now, const std::string& locale = {});
// The month panel's title of a picked day: "Today", "Tomorrow", else "Wednesday, Mar 4".
std::string dayTitle(double date, double now, const std::string& locale = {});

}  // namespace halvo
