#include "features/notes/Drafts.hpp"

#include "platform/UnicodeText.hpp"

namespace halvo {

std::string_view TodoDraft::toString(DueChoice choice) {
  switch (choice) {
    case DueChoice::none: return "None";
    case DueChoice::today: return "Today";
    case DueChoice::tomorrow: return "Tomorrow";
    case DueChoice::nextWeek: return "Next week";
    case DueChoice::custom: return "Pick\u2026";
  }
  return "None";
}

std::optional<TodoDraft::DueChoice> TodoDraft::choiceFrom(std::string_view raw) {
  for (auto c : {DueChoice::none, DueChoice::today, DueChoice::tomorrow, DueChoice::nextWeek, DueChoice::custom})
    if (toString(c) == raw) return c;
  return std::nullopt;
}

std::optional<TodoDraft::Filing> TodoDraft::filing(double now, const DueParser::Calendar& calendar,
                                                   const std::string& locale) const {
  // White space of every script: a no-break or ideographic space typed around a to-do is no title.
  const std::string trimmed(platform::trimmed(text));
  if (trimmed.empty()) return std::nullopt;
  if (const auto reading = DueParser::read(trimmed, now, calendar, locale))
    return Filing{reading->title.empty() ? trimmed : reading->title, list, reading->date, reading->hasTime};
  Filing f{trimmed, list, std::nullopt, true};
  auto morningAfter = [&](int days) -> std::optional<double> {
    const auto later = DueParser::daysLater(now, days, calendar);
    return later ? DueParser::onDayAt(*later, 9, 0, calendar) : std::nullopt;
  };
  switch (due) {
    case DueChoice::none: break;
    case DueChoice::today: f.due = DueParser::onDayAt(now, 18, 0, calendar); break;
    case DueChoice::tomorrow: f.due = morningAfter(1); break;
    case DueChoice::nextWeek: f.due = morningAfter(7); break;
    case DueChoice::custom: f.due = customDue; break;
  }
  return f;
}

}  // namespace halvo
