/*
 * Maps a widget kind to fixed drawing choices: its icon, its card ground and its place in the
 * jiggle order. The functions keep no state; accentHour turns a wall time into the hour that
 * accent falls back on for weather.
 */
#include "pager/WidgetAccent.hpp"

#include <array>
#include <chrono>
#include <ctime>

namespace halvo {

Glyph glyph(WidgetKind kind) {
  switch (kind) {
    case WidgetKind::music: return Glyph::play;
    case WidgetKind::calendar: return Glyph::calendar;
    case WidgetKind::reminders: return Glyph::list;
    case WidgetKind::notes: return Glyph::note;
    case WidgetKind::focus: return Glyph::timer;
    case WidgetKind::weather: return Glyph::cloudSun;
    case WidgetKind::system: return Glyph::cpu;
    case WidgetKind::batteries: return Glyph::battery;
    case WidgetKind::controls: return Glyph::darkMode;
    case WidgetKind::agents: return Glyph::sparkle;
    case WidgetKind::prs: return Glyph::pullRequest;
    case WidgetKind::shelf: return Glyph::tray;
    case WidgetKind::clipboard: return Glyph::copy;
    case WidgetKind::hosts: return Glyph::server;
    case WidgetKind::zeruzi: return Glyph::zeruzi;
    case WidgetKind::notifications: return Glyph::bell;
    case WidgetKind::vidlo: return Glyph::record;
    case WidgetKind::parlo: return Glyph::mic;
    case WidgetKind::codes: return Glyph::key;
    case WidgetKind::drop: return Glyph::paperplane;
    case WidgetKind::passwords: return Glyph::shieldKey;
    case WidgetKind::cloud: return Glyph::cloud;
  }
  // The switch has no default, so a compiler that checks enum switches can point out a kind
  // without an icon; this covers values outside the enum.
  return Glyph::cpu;
}

// Uses the process's time zone, and localtime_r fills a local struct instead of a shared one.
int accentHour(platform::Clock::WallTime at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm.tm_hour;
}

WidgetGround accent(WidgetKind kind, std::optional<bool> weatherIsDay, int hour) {
  if (kind != WidgetKind::weather) return WidgetGround::standard();
  // A present false means night and is not the same as no reading: false at hour 12 still gives
  // the night gradient.
  const bool day = weatherIsDay ? *weatherIsDay : WidgetGround::dayByHour(hour);
  return WidgetGround::gradient(day ? WidgetGround::dayPalette() : WidgetGround::nightPalette());
}

int jiggleIndex(WidgetKind kind) {
  using K = WidgetKind;
  // Array position is the result, so weather gives 6; moving an entry shifts every kind between
  // its old and new place.
  static constexpr std::array<K, kWidgetKindCount> order{
      K::shelf, K::clipboard, K::system,        K::notes, K::prs,   K::agents, K::weather,   K::focus,
      K::batteries, K::music, K::calendar,      K::reminders, K::controls, K::zeruzi, K::notifications, K::hosts,
      K::vidlo, K::parlo,     K::codes,         K::drop,  K::passwords, K::cloud};
  for (int i = 0; i < kWidgetKindCount; ++i)
    if (order[i] == kind) return i;
  return 0;
}

}  // namespace halvo
