/*
 * Answers what a widget kind is called, opens and may measure from one static table, and works out
 * footprints by arithmetic on columns and rows. The accessors for a kind go through entry(), which
 * uses the enum's value as the row number, so the enum, its count and the table have to change
 * together; the first access checks that they agree. The way back from a tab to a kind is a
 * separate switch, because several tabs can share a widget. Size choices walk allWidgetSizes in
 * order and filter by a list of allowed sizes, so that order settles ties.
 */
#include "pager/WidgetKind.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/CannotHappen.hpp"
#include "platform/EnumText.hpp"

namespace halvo {

namespace {
using S = WidgetSize;
// One row of the table. The views point at string literals, so the text handed out by toString(),
// title() and blurb() lasts as long as the program.
struct Entry {
  WidgetKind kind;
  std::string_view name, title, blurb;
  NotchTab tab;
  // Never empty and listed smallest first: smallestSize() takes the front, and sizeLetters()
  // prints the list in this order. Agents begins at medium, so that is its smallest size.
  std::vector<WidgetSize> sizes;
};
// The table is built on the first call and lives until exit, so references into it, such as the
// one from allowedSizes(), stay valid.
const std::vector<Entry>& entries() {
  static const std::vector<Entry> table{
      {WidgetKind::music, "music", "Now Playing", "What's playing, with play and pause", NotchTab::nowPlaying,
       {S::small, S::medium, S::large}},
      {WidgetKind::calendar, "calendar", "Calendar", "Your next events, with Join", NotchTab::calendar,
       {S::small, S::medium, S::large}},
      {WidgetKind::reminders, "reminders", "Reminders", "Today's to-dos, tick them off here", NotchTab::todo,
       {S::small, S::medium, S::large}},
      {WidgetKind::notes, "notes", "Notes", "Your latest note", NotchTab::notes, {S::small, S::medium}},
      {WidgetKind::focus, "focus", "Focus timer", "A focus timer, one click to start", NotchTab::timer,
       {S::small, S::medium}},
      {WidgetKind::weather, "weather", "Weather", "Now and the next hours", NotchTab::weather,
       {S::small, S::medium, S::large}},
      {WidgetKind::system, "system", "System", "CPU, memory, disk and network", NotchTab::glances,
       {S::small, S::medium, S::large, S::wide}},
      {WidgetKind::batteries, "batteries", "Batteries", "Your Mac's and your devices' batteries",
       NotchTab::batteryHealth, {S::small, S::medium}},
      {WidgetKind::controls, "controls", "Controls", "Dark mode, Night Shift, keep awake", NotchTab::quickToggles,
       {S::small, S::medium}},
      {WidgetKind::agents, "agents", "Agents", "Your coding agents' sessions", NotchTab::developer,
       {S::medium, S::large}},
      {WidgetKind::prs, "prs", "Pull requests", "Pull requests and their checks", NotchTab::codeHosting,
       {S::small, S::medium}},
      {WidgetKind::shelf, "shelf", "Shelf", "Files you dropped on the notch", NotchTab::shelf,
       {S::small, S::medium, S::large}},
      {WidgetKind::clipboard, "clipboard", "Clipboard", "What you copied, one click to copy again", NotchTab::shelf,
       {S::small, S::medium, S::large}},
      {WidgetKind::hosts, "hosts", "Hosts", "SSH profiles, one click to connect", NotchTab::hosts,
       {S::small, S::medium}},
      {WidgetKind::zeruzi, "zeruzi", "Zeruzi", "Ask Zeruzi, from the notch", NotchTab::quickAI, {S::medium, S::large}},
      {WidgetKind::notifications, "notifications", "Notifications", "Your latest notifications",
       NotchTab::notifications, {S::medium, S::large}},
      {WidgetKind::vidlo, "vidlo", "Vidlo", "Vidlo: record the screen, from here", NotchTab::vidloRec,
       {S::small, S::medium}},
      {WidgetKind::parlo, "parlo", "Parlo", "Parlo: record a meeting, from here", NotchTab::parloRec,
       {S::small, S::medium}},
      {WidgetKind::codes, "codes", "Authenticator", "Your 2FA codes, one click to copy", NotchTab::codes,
       {S::small, S::medium, S::large, S::wide}},
      {WidgetKind::drop, "drop", "Drop", "Drop a file on a friend's face", NotchTab::drop,
       {S::small, S::medium, S::large, S::wide}},
      {WidgetKind::passwords, "passwords", "Passwords", "Your logins, filled in from the notch", NotchTab::passwords,
       {S::small, S::medium, S::large, S::wide}},
      {WidgetKind::cloud, "cloud", "Cloud", "What is free in Cloud, and the newest kept", NotchTab::cloud,
       {S::small, S::medium, S::large, S::wide}},
  };
  // entry() reads a kind's row at the kind's own place.
  static const bool rowsInOrder =
      platform::rowsFollowCases(table, allWidgetKinds(), [](const Entry& e) { return e.kind; });
  // Both statics are initialised once, while this test of the stored answer runs on each call.
  // allWidgetKinds() takes its list from the enum's numbers and not from this table, so the check
  // above does not re-enter the initialisation it belongs to.
  if (!rowsInOrder) platform::cannotHappen("a widget kind without its row, or its row out of place");
  return table;
}
// There is no range check, so the kind must be a real enumerator. Weather, for example, has the
// value 5 and reads the sixth row.
const Entry& entry(WidgetKind kind) { return entries()[static_cast<std::size_t>(kind)]; }
}  // namespace

std::string_view toString(WidgetKind kind) { return entry(kind).name; }
std::string_view title(WidgetKind kind) { return entry(kind).title; }
std::string_view blurb(WidgetKind kind) { return entry(kind).blurb; }
NotchTab tab(WidgetKind kind) { return entry(kind).tab; }
const std::vector<WidgetSize>& allowedSizes(WidgetKind kind) { return entry(kind).sizes; }
bool allows(WidgetKind kind, WidgetSize size) {
  const auto& s = allowedSizes(kind);
  return std::find(s.begin(), s.end(), size) != s.end();
}
// Needs a row with at least one size, because front() on an empty vector is undefined.
WidgetSize smallestSize(WidgetKind kind) { return allowedSizes(kind).front(); }

const std::array<WidgetKind, kWidgetKindCount>& allWidgetKinds() {
  static const auto all = [] {
    std::array<WidgetKind, kWidgetKindCount> a{};
    // Relies on the enumerators running from 0 without gaps or explicit values. With a count of 22
    // this yields 0 to 21; a kind added to the enum without raising the count would be left out
    // here.
    for (int i = 0; i < kWidgetKindCount; ++i) a[i] = static_cast<WidgetKind>(i);
    return a;
  }();
  return all;
}

// Matches against the names toString() gives, so changing a row's name also changes which stored
// text is recognised.
std::optional<WidgetKind> widgetKindFromString(std::string_view text) {
  return platform::enumFromText(text, allWidgetKinds(), [](WidgetKind k) { return toString(k); });
}

// Not the inverse of tab(). Bluetooth and batteryHealth both give batteries, whose own tab is
// batteryHealth, and audioSwitcher gives controls, whose tab is quickToggles. The switch has no
// default, which lets a compiler warn when a new tab has no case.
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
    // The clipboard widget opens this tab as well, but the tab stands for the shelf, so going from
    // clipboard to its tab and back gives shelf.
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
  // Reached only by a value that matches no case.
  return std::nullopt;
}

// With weather as `first` the result is weather, shelf, clipboard and so on, weather being skipped
// at its usual place, so the length stays 22.
std::vector<WidgetKind> galleryOrder(std::optional<WidgetKind> first) {
  using K = WidgetKind;
  // Written by hand and not covered by the table's row check: a new kind has to be added here too,
  // or the gallery shows it only when it is passed as `first`.
  static const std::vector<K> order{K::shelf,    K::clipboard, K::system,   K::notes,   K::prs,           K::agents,
                                    K::weather,  K::focus,     K::batteries, K::music,  K::calendar,      K::reminders,
                                    K::controls, K::zeruzi,    K::notifications, K::hosts, K::vidlo,      K::parlo,
                                    K::codes,    K::drop,      K::passwords, K::cloud};
  if (!first) return order;
  std::vector<K> out{*first};
  for (K k : order)
    if (k != *first) out.push_back(k);
  return out;
}

std::string sizeLetters(WidgetKind kind) {
  std::string out;
  for (WidgetSize s : allowedSizes(kind)) {
    // The separator goes in before each letter but the first, so agents reads "M/L" with nothing
    // trailing.
    if (!out.empty()) out += "/";
    out += letter(s);
  }
  return out;
}

std::string_view letter(WidgetSize size) {
  // Indexed by the size's enum value, like the column counts in columns(), so both arrays must
  // follow the order of WidgetSize.
  static constexpr std::array<std::string_view, 4> letters{"S", "M", "L", "W"};
  return letters[static_cast<std::size_t>(size)];
}

// The match is exact: "M" gives medium, while "m" or an empty text gives nothing.
std::optional<WidgetSize> widgetSizeFromLetter(std::string_view text) {
  for (WidgetSize s : allWidgetSizes)
    if (letter(s) == text) return s;
  return std::nullopt;
}

int columns(WidgetSize size) {
  static constexpr std::array<int, 4> c{1, 2, 2, 4};
  return c[static_cast<std::size_t>(size)];
}
int rows(WidgetSize size) { return size == WidgetSize::large ? 2 : 1; }
// Gives 1, 2, 4 and 4 in enum order: large and wide cover the same number of cells in different
// shapes.
int area(WidgetSize size) { return columns(size) * rows(size); }
// Gaps count only between cells, hence one fewer than the columns: medium is 2 * 118 + 10 = 246
// and wide is 4 * 118 + 3 * 10 = 502.
double width(WidgetSize size) { return columns(size) * kWidgetCell + (columns(size) - 1) * kWidgetGap; }
double height(WidgetSize size) { return rows(size) * kWidgetCell + (rows(size) - 1) * kWidgetGap; }

// Only exact footprints match: (2, 2) is large, while (3, 1) belongs to no size and gives nothing.
std::optional<WidgetSize> widgetSize(int c, int r) {
  for (WidgetSize s : allWidgetSizes)
    if (columns(s) == c && rows(s) == r) return s;
  return std::nullopt;
}

namespace {
bool listed(const std::vector<WidgetSize>& allowed, WidgetSize s) {
  return std::find(allowed.begin(), allowed.end(), s) != allowed.end();
}
}  // namespace

// The strict area test means wide steps down to medium and not to large, as both cover four cells.
// Small, or a list with nothing smaller, gives an empty result.
std::optional<WidgetSize> nextSmaller(WidgetSize size, const std::vector<WidgetSize>& allowed) {
  std::optional<WidgetSize> best;
  for (WidgetSize s : allWidgetSizes)
    if (listed(allowed, s) && area(s) < area(size) && (!best || area(s) > area(*best))) best = s;
  return best;
}

std::optional<WidgetSize> nearest(double w, double h, const std::vector<WidgetSize>& allowed) {
  std::optional<WidgetSize> best;
  double bestCost = std::numeric_limits<double>::infinity();
  for (WidgetSize s : allWidgetSizes) {
    if (!listed(allowed, s)) continue;
    // For a 250 by 200 request, large costs 46 * 1.2 + 4 = 59.2 and medium 82 * 1.2 + 4 = 102.4,
    // so large wins if it is allowed.
    const double cost = std::abs(height(s) - h) * 1.2 + std::abs(width(s) - w);
    // A NaN or infinite request makes no cost finite, so the result stays empty. The strict
    // comparison keeps the earlier size on a tie.
    if (std::isfinite(cost) && cost < bestCost) {
      bestCost = cost;
      best = s;
    }
  }
  return best;
}

std::optional<WidgetSize> nearest(int c, int r, const std::vector<WidgetSize>& allowed) {
  // Out-of-range counts are pulled in, not refused: 0 columns becomes 1 and 9 becomes 4. Three
  // columns in one row is 374 wide, 128 away from both medium and wide, and medium wins as the
  // earlier one.
  c = std::clamp(c, 1, 4);
  const double w = c * kWidgetCell + (c - 1) * kWidgetGap;
  // Anything below two rows counts as one and anything above as two, the tallest footprint there
  // is.
  const double h = r < 2 ? kWidgetCell : 2 * kWidgetCell + kWidgetGap;
  // The arguments are doubles, so this picks the overload in points and does not call itself.
  return nearest(w, h, allowed);
}

}  // namespace halvo
