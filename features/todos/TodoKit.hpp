#pragma once
// Small pieces of the to-do screens: the settle time of a spring, the words for a due
// date, the refusals the page shows under its composer, its toast sentences, and the two
// small controls (the pill of one choice, the foot's text link).
#include <functional>
#include <optional>
#include <string>

#include "features/notes/DueParser.hpp"
#include "kit/Glyph.hpp"
#include "kit/style/Palette.hpp"
#include "ui/View.hpp"

namespace halvo {

// Seconds (whole milliseconds, at most 3) a unit spring of this response (seconds) and
// damping fraction needs to come to rest, simulated in steps of 1/240 s.
double springSettleTime(double response, double damping);

// "Yesterday", "Today", "Tomorrow", a short weekday 2 to 6 days on, else the month and day
// (with the year when it differs), then ", " and the short time.
std::string dueDayLabel(double date, double now, const DueParser::Calendar& calendar, const std::string& locale);

// The desktop's time zone (ICU's default) as the calendar every due goes through.
DueParser::Calendar systemCalendar(const std::string& locale);

// What the Reminders store last refused on the to-do page.
struct TodoRefusal {
  enum class Kind { deleteList, save, makeList };
  Kind kind = Kind::save;
  std::string list;  // deleteList only
  static TodoRefusal save() { return {Kind::save, {}}; }
  static TodoRefusal makeList() { return {Kind::makeList, {}}; }
  static TodoRefusal deleteList(std::string name) { return {Kind::deleteList, std::move(name)}; }
  bool operator==(const TodoRefusal& o) const { return kind == o.kind && (kind != Kind::deleteList || list == o.list); }
  std::string sentence() const;
};

// The toasts of the page's row, list and completed-to-do actions.
namespace TodoWords {
inline const std::string tickFailed = "Reminders didn't change that to-do.";
inline const std::string deleteFailed = "Reminders didn't delete that to-do.";
inline const std::string restoreFailed = "Reminders didn't restore that to-do.";
// `kept` to-dos of a list were not deleted (none when every one went).
std::optional<std::string> listNotDeleted(int kept);
// `kept` completed to-dos were not cleared (none when every one went).
std::optional<std::string> notCleared(int kept);
}  // namespace TodoWords

// A pill of one choice among several: glyph, colour dot and title; filled blue when chosen,
// a dashed outline when dashed.
struct ChoicePill {
  std::string title;
  std::optional<PaletteColor> colour;
  bool chosen = false;
  bool dashed = false;
  std::optional<Glyph> glyph;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

// The to-do page's small foot link: grey words that turn white under the pointer.
struct FootLink {
  std::string title;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

// The page's own spring (response 0.3 s, damping 0.84), 0.16 s and critically damped under
// reduced motion.
ui::Animation todoSpring(bool reduceMotion);

}  // namespace halvo
