/*
 * One table gives each listed widget kind its name and its title, and both directions of lookup
 * read it. Going from kind to text uses the enum value as the row index, while going from text to
 * kind scans the rows. A separate switch links a notch tab to the widget kind that stands for it.
 */
#include "notch/WidgetKind.hpp"

namespace halvo {

namespace {
struct Entry {
  WidgetKind kind;
  std::string_view name;
  std::string_view title;
};
// The rows must stand in the order of the WidgetKind values, because toString and title index by
// that value and never compare `kind`: value 3 reads the fourth row and gives "notes" and "Notes".
// A new kind needs a row at its own position and a larger array size. Too many rows do not
// compile, but too few leave blank ones at the end.
constexpr std::array<Entry, 22> kEntries{{
    {WidgetKind::music, "music", "Music"},
    {WidgetKind::calendar, "calendar", "Calendar"},
    {WidgetKind::reminders, "reminders", "Reminders"},
    {WidgetKind::notes, "notes", "Notes"},
    {WidgetKind::focus, "focus", "Focus"},
    {WidgetKind::weather, "weather", "Weather"},
    {WidgetKind::system, "system", "System"},
    {WidgetKind::batteries, "batteries", "Batteries"},
    {WidgetKind::controls, "controls", "Controls"},
    {WidgetKind::agents, "agents", "Agents"},
    {WidgetKind::prs, "prs", "Pull Requests"},
    {WidgetKind::shelf, "shelf", "Shelf"},
    {WidgetKind::clipboard, "clipboard", "Clipboard"},
    {WidgetKind::hosts, "hosts", "Hosts"},
    {WidgetKind::zeruzi, "zeruzi", "Zeruzi"},
    {WidgetKind::notifications, "notifications", "Notifications"},
    {WidgetKind::vidlo, "vidlo", "Vidlo"},
    {WidgetKind::parlo, "parlo", "Parlo"},
    {WidgetKind::codes, "codes", "Codes"},
    {WidgetKind::drop, "drop", "Drop"},
    {WidgetKind::passwords, "passwords", "Passwords"},
    {WidgetKind::cloud, "cloud", "Cloud"},
}};
}  // namespace

std::string_view toString(WidgetKind kind) { return kEntries[static_cast<std::size_t>(kind)].name; }
std::string_view title(WidgetKind kind) { return kEntries[static_cast<std::size_t>(kind)].title; }

// Matches the name exactly, case included, and not the title: "prs" gives a kind, "Pull Requests"
// gives nothing.
std::optional<WidgetKind> widgetKindFromString(std::string_view text) {
  for (const auto& e : kEntries)
    if (e.name == text) return e.kind;
  return std::nullopt;
}

// Tabs can share a kind (bluetooth and batteryHealth both give batteries), so the mapping cannot
// be reversed, and no tab gives clipboard.
std::optional<WidgetKind> widgetKind(NotchTab tab) {
  switch (tab) {
    case NotchTab::nowPlaying: return WidgetKind::music;
    case NotchTab::calendar: return WidgetKind::calendar;
    case NotchTab::todo: return WidgetKind::reminders;
    case NotchTab::notes: return WidgetKind::notes;
    case NotchTab::timer: return WidgetKind::focus;
    case NotchTab::weather: return WidgetKind::weather;
    case NotchTab::developer: return WidgetKind::agents;
    case NotchTab::codeHosting: return WidgetKind::prs;
    case NotchTab::hosts: return WidgetKind::hosts;
    case NotchTab::glances: return WidgetKind::system;
    case NotchTab::bluetooth: return WidgetKind::batteries;
    case NotchTab::audioSwitcher: return WidgetKind::controls;
    case NotchTab::batteryHealth: return WidgetKind::batteries;
    case NotchTab::quickToggles: return WidgetKind::controls;
    case NotchTab::notifications: return WidgetKind::notifications;
    case NotchTab::shelf: return WidgetKind::shelf;
    case NotchTab::quickAI: return WidgetKind::zeruzi;
    case NotchTab::prompter: return WidgetKind::zeruzi;
    case NotchTab::settings: return std::nullopt;
    case NotchTab::alerts: return std::nullopt;
    case NotchTab::vidloRec: return WidgetKind::vidlo;
    case NotchTab::parloRec: return WidgetKind::parlo;
    case NotchTab::codes: return WidgetKind::codes;
    case NotchTab::drop: return WidgetKind::drop;
    case NotchTab::passwords: return WidgetKind::passwords;
    case NotchTab::cloud: return WidgetKind::cloud;
  }
  return std::nullopt;
}

}  // namespace halvo
