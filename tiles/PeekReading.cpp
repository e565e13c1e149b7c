/*
 * Turns the live state of a module into one short reading: a mark, a value, an optional key and an
 * amber flag. make picks a builder by tab; the builder takes what it needs from Sources and
 * returns at the first case that fits, so the order of its checks is its priority. A missing
 * source gives a fallback reading, never an error. The current time comes in as now, and
 * refreshInterval tells which readings go stale as it passes. text joins value and key into one
 * string.
 */
#include "tiles/PeekReading.hpp"

#include "platform/ElapsedText.hpp"
#include "platform/UnicodeText.hpp"

#include <algorithm>
#include <cmath>

#include "features/agents/AgentMonitor.hpp"
#include "features/shelf/ShelfManager.hpp"
#include "tiles/FocusTile.hpp"
#include "tiles/ModuleFeeds.hpp"

namespace halvo {

namespace {

using ReadingGlyph = PeekReading::Glyph;
using Tone = PeekReading::Tone;

// Shared by the counts, the names and the fallbacks: the mark is the tab's own icon, and without
// further arguments there is no key and no amber.
PeekReading iconReading(NotchTab tab, std::string value, std::optional<std::string> key = std::nullopt,
                        bool amber = false) {
  PeekReading r;
  r.mark = ReadingGlyph{moduleIconPaths(tab)};
  r.value = std::move(value);
  r.key = std::move(key);
  r.amber = amber;
  return r;
}

// Returns the word alone, without the number. Zero would take the plural, but the callers here
// handle zero before they get this far.
std::string plural(std::size_t n, const char* one, const char* many) { return n == 1 ? one : many; }

long long roundHalfAway(double v) { return static_cast<long long>(std::round(v)); }

PeekReading nowPlaying(const PeekReading::Sources& s) {
  if (s.music) {
    // Called once and kept, so the artwork, title and playing flag come from the same snapshot.
    const auto m = s.music();
    if (m.hasActiveSession) {
      PeekReading r;
      r.mark = PeekReading::Art{m.artwork};
      // A title of blanks alone counts as missing and reads "Now Playing". A paused session still
      // gets here, since only hasActiveSession was asked; isPlaying travels in the EQ.
      const std::string title(platform::trimmed(m.title.value_or("")));
      r.value = title.empty() ? "Now Playing" : title;
      r.eq = PeekReading::EQ{m.isPlaying, m.albumAccentColor};
      return r;
    }
  }
  return iconReading(NotchTab::nowPlaying, "Nothing playing");
}

PeekReading calendar(const PeekReading::Sources& s, double now) {
  using Access = MeetingManager::CalendarAccess;
  if (!s.meetings) return iconReading(NotchTab::calendar, "Calendar", "not connected");
  // A meeting wins over the access state, which is consulted only when there is none to show.
  if (auto next = MeetingReading::current(*s.meetings, now))
    return iconReading(NotchTab::calendar, next->title, next->countdown, next->urgent);
  switch (s.meetings->calendarAccess.get()) {
    case Access::granted: return iconReading(NotchTab::calendar, "Nothing scheduled");
    case Access::denied: return iconReading(NotchTab::calendar, "Calendar", "no access");
    case Access::unknown: break;
  }
  return iconReading(NotchTab::calendar, "Calendar", "not connected");
}

PeekReading todo(const PeekReading::Sources& s) {
  using Access = RemindersStore::Access;
  // A missing store counts as unknown access. Both denied and unknown return before the list is
  // read, which is why the store can be dereferenced below without another check.
  const Access access = s.reminders ? s.reminders->access.get() : Access::unknown;
  if (access == Access::denied) return iconReading(NotchTab::todo, "Todo", "no access");
  if (access == Access::unknown) return iconReading(NotchTab::todo, "Todo", "not connected");
  const auto& list = s.reminders->reminders.get();
  // Completed reminders are left out: three with one completed read "2 left", and a list with none
  // open reads "All clear".
  const auto open = std::count_if(list.begin(), list.end(), [](const auto& r) { return !r.completed; });
  return iconReading(NotchTab::todo, open >= 1 ? std::to_string(open) + " left" : "All clear");
}

PeekReading notes(const PeekReading::Sources& s) {
  // The first note with any real text gives the title, in the order the store holds them; blank
  // notes are passed over.
  if (s.notes)
    for (const auto& n : s.notes->notes.get())
      if (!platform::isBlank(n.text)) return iconReading(NotchTab::notes, noteTitle(n.text));
  return iconReading(NotchTab::notes, "No notes");
}

PeekReading timer(const PeekReading::Sources& s, double now) {
  if (!s.timer || !s.timer->isRunning.get()) return iconReading(NotchTab::timer, "Ready");
  const auto& t = *s.timer;
  const auto c = t.countdown();
  // With an end time the rest is counted against now; without one the held amount stands still. An
  // end of 1000 at now 940 leaves 60, and an end already passed is held at 0.
  const double remaining = std::max(0.0, c.endsAt ? *c.endsAt - now : c.heldRemaining);
  const double left = t.fractionLeft(now);
  // The ring shows the share used up, the reverse of fractionLeft: 0.25 left draws 0.75. A value
  // of 1 or more draws an empty ring, while a negative or non-finite one keeps the full ring set
  // here.
  double fraction = 1;
  if (std::isfinite(left) && left >= 0) fraction = left >= 1 ? 0 : 1 - left;
  // Covers the last 60 seconds without the end itself: 60 is amber, 61 is not, and 0 returns to
  // ink.
  const bool closing = remaining > 0 && remaining <= 60;
  PeekReading r;
  r.mark = PeekReading::Ring{fraction, closing ? Tone::amber : Tone::ink};
  r.value = platform::formatElapsed(remaining);
  if (t.isPaused.get()) r.key = "paused";
  r.amber = closing;
  return r;
}

PeekReading weather(const PeekReading::Sources& s) {
  if (s.weather)
    if (const auto& w = s.weather->weather.get()) {
      PeekReading r;
      r.mark = ReadingGlyph{WeatherService::glyphPaths(w->code, w->isDay)};
      // Rounded before it is printed, so 21.5 reads as 22 degrees.
      r.value = std::to_string(roundHalfAway(w->temp)) + "\u00b0";
      r.key = w->condition;
      return r;
    }
  // Only a service that reports itself unavailable gets that word; with no service, or none of its
  // data yet, the reading is still "reading the sky".
  const bool unavailable = s.weather && s.weather->status.get() == WeatherService::Status::unavailable;
  return iconReading(NotchTab::weather, "Weather", unavailable ? "unavailable" : "reading the sky");
}

PeekReading developer(const PeekReading::Sources& s) {
  const std::size_t waiting = s.agents ? s.agents->pending().size() : 0;
  const std::size_t sessions = s.agents ? s.agents->sessions().size() : 0;
  if (s.agents) (void)s.agents->revision();  // the reading follows the monitor
  // Waiting requests outrank sessions: two waiting among five sessions read "2 waiting" in amber,
  // and the five are not mentioned.
  if (waiting >= 1) return iconReading(NotchTab::developer, std::to_string(waiting), "waiting", true);
  if (sessions >= 1)
    return iconReading(NotchTab::developer, std::to_string(sessions), plural(sessions, "session", "sessions"));
  return iconReading(NotchTab::developer, "No sessions");
}

PeekReading codeHosting(const PeekReading::Sources& s) {
  using Kind = CodeHostMonitor::LoadState::Kind;
  if (!s.codeHost) return iconReading(NotchTab::codeHosting, "GitHub", "not connected");
  const auto& state = s.codeHost->state.get();
  const auto& prs = s.codeHost->prs.get();
  // A missing token or an error hides the pull requests even when the list still holds some. Idle
  // and loading go on to the list.
  switch (state.kind) {
    case Kind::needsToken: return iconReading(NotchTab::codeHosting, "GitHub", "not connected");
    case Kind::error: return iconReading(NotchTab::codeHosting, "GitHub", "unavailable");
    case Kind::idle:
    case Kind::loading: break;
  }
  // Only an empty list makes idle and loading differ. While loading, pull requests already known
  // stay on show instead of giving way to "checking".
  if (prs.empty())
    return state.kind == Kind::idle ? iconReading(NotchTab::codeHosting, "No PRs")
                                    : iconReading(NotchTab::codeHosting, "PRs", "checking");
  auto any = [&prs](CodeHostMonitor::CIState ci) {
    return std::any_of(prs.begin(), prs.end(), [ci](const auto& p) { return p.ci == ci; });
  };
  std::optional<std::string> key;
  // A failure outranks a run in progress: one failed and two running give "CI failed". With
  // neither, the key stays empty and only the count shows.
  if (any(CodeHostMonitor::CIState::failed)) key = "CI failed";
  else if (any(CodeHostMonitor::CIState::running)) key = "CI running";
  return iconReading(NotchTab::codeHosting, std::to_string(prs.size()) + plural(prs.size(), " PR", " PRs"), key);
}

PeekReading hosts(const PeekReading::Sources& s) {
  const std::size_t n = s.hosts ? s.hosts->entries().size() : 0;
  if (n < 1) return iconReading(NotchTab::hosts, "No hosts");
  return iconReading(NotchTab::hosts, std::to_string(n), plural(n, "host", "hosts"));
}

PeekReading bluetooth(const PeekReading::Sources& s) {
  using Kind = DeviceBatteryManager::Device::Kind;
  const auto devices = s.deviceBattery ? s.deviceBattery->devices.get() : std::vector<DeviceBatteryManager::Device>{};
  const auto shown = deviceReadings(devices, 20);
  // Only the front entry is tried. If it has no level, the reading falls through to the count of
  // devices.
  if (!shown.empty())
    if (auto level = shown.front().level()) {
      const auto& d = shown.front();
      PeekReading r;
      // Headphones of both kinds borrow the audio module's icon; other devices get the Bluetooth
      // one.
      r.mark = ReadingGlyph{moduleIconPaths(d.kind == Kind::airpods || d.kind == Kind::headphones ? NotchTab::audioSwitcher
                                                                                              : NotchTab::bluetooth)};
      r.value = d.name;
      // The printed level is clamped and the amber test uses the raw one, yet they agree: 120
      // prints "100%" without amber and -5 prints "0%" with it. 19 is amber, 20 is not.
      r.key = std::to_string(std::clamp(*level, 0, 100)) + "%";
      r.amber = *level < 20;
      return r;
    }
  if (devices.empty()) return iconReading(NotchTab::bluetooth, "Nothing connected");
  // Counts the whole device list, not the filtered readings, so a connected device without a level
  // is still counted.
  return iconReading(NotchTab::bluetooth, std::to_string(devices.size()), "connected");
}

PeekReading audio(const PeekReading::Sources& s) {
  if (s.audio) {
    const auto id = s.audio->defaultOutput.get();
    for (const auto& o : s.audio->outputs.get())
      if (o.id == id) {
        // The default output was found but has no name to show, so the search ends and the reading
        // is "No output".
        if (o.name.empty()) break;
        // The name goes in the key and the value stays empty; text then gives the name with no
        // space before it.
        return iconReading(NotchTab::audioSwitcher, "", o.name);
      }
  }
  return iconReading(NotchTab::audioSwitcher, "No output");
}

PeekReading battery(const PeekReading::Sources& s) {
  const auto percent = s.power ? s.power->batteryPercent.get() : std::nullopt;
  // Past this line the power source is known to exist, since a missing one gives no percentage, so
  // it is dereferenced freely below.
  if (!percent) return iconReading(NotchTab::batteryHealth, "No battery");
  const int p = *percent;
  const int c = std::clamp(p, 0, 100);
  const bool charging = s.power->isCharging.get();
  PeekReading r;
  // Charging decides before the level does. At 12% on power the ring is green and the amber flag
  // is off; at 12% off power both are amber. The flag below must keep the same rule as the ring.
  r.mark = PeekReading::Ring{c / 100.0, charging ? Tone::green : p < 20 ? Tone::amber : Tone::ink};
  r.value = std::to_string(c) + "%";
  if (charging) r.key = "charging";
  r.amber = p < 20 && !charging;
  return r;
}

PeekReading toggles(const PeekReading::Sources& s) {
  const bool dark = s.toggles && s.toggles->isDark.get();
  PeekReading r;
  // Borrows the weather drawing for code 0, in its day form when light and its night form when
  // dark. A missing source counts as light. The value stays empty, so text is just the key.
  r.mark = ReadingGlyph{WeatherService::glyphPaths(0, !dark)};
  r.key = dark ? "Dark" : "Light";
  return r;
}

PeekReading notifications(const PeekReading::Sources& s) {
  using Kind = NotificationMirror::State::Kind;
  // A missing mirror is read as a default State. The default must not be loaded, because the items
  // below are read through the pointer without a check.
  const auto state = s.notifications ? s.notifications->state.get() : NotificationMirror::State{};
  switch (state.kind) {
    case Kind::off: return iconReading(NotchTab::notifications, "Notifications", "off");
    case Kind::failed: return iconReading(NotchTab::notifications, "Notifications", "not followed");
    // The reason is passed on as it stands; if it is empty, text leaves it out.
    case Kind::unavailable: return iconReading(NotchTab::notifications, "Notifications", state.reason);
    case Kind::loaded: break;
  }
  const auto& items = s.notifications->items.get();
  if (items.empty()) return iconReading(NotchTab::notifications, "Quiet");
  const auto& first = items.front();
  // The front item stands for the whole list, under its app's name when it was sent without a
  // title.
  return iconReading(NotchTab::notifications, first.title.empty() ? s.notifications->appName(first.app) : first.title,
                     MeetingReading::shortTime(first.date));
}

PeekReading shelf(const PeekReading::Sources& s) {
  const std::size_t n = s.shelf ? s.shelf->items.get().size() : 0;
  if (n == 0) return iconReading(NotchTab::shelf, "Empty");
  return iconReading(NotchTab::shelf, std::to_string(n), plural(n, "item", "items"));
}

// Serves two tabs that differ only in their icon. The order is waiting, working, not installed,
// idle, so a request that waits is shown even while work is running.
PeekReading zeruzi(NotchTab tab, const PeekReading::Sources& s) {
  if (s.agents) (void)s.agents->revision();
  const std::size_t waiting = s.agents ? s.agents->pending().size() : 0;
  if (waiting >= 1) return iconReading(tab, "Zeruzi", waiting == 1 ? "waiting" : std::to_string(waiting) + " waiting", true);
  if (s.zeruzi && s.zeruzi->running.get()) return iconReading(tab, "Zeruzi", "working");
  const auto available = s.copilot ? s.copilot->zeruziAvailable.get() : std::nullopt;
  // Only a definite false reads "not installed". An answer that is still empty, or no source at
  // all, goes on to "idle".
  if (available && !*available) return iconReading(tab, "Zeruzi", "not installed");
  return iconReading(tab, "Zeruzi", "idle");
}

PeekReading siblingOf(QuorvoApp app, const SiblingRecFeed* feed, double now) {
  const BeaconState beacon = feed ? feed->state.get() : BeaconState::idle();
  const bool installed = feed && feed->installed && feed->installed();
  double elapsed = 0;
  // The beacon's seconds mean two things: a start time while rolling, a length already recorded
  // while paused. At now 1000, a rolling 940 and a paused 60 both give 60.
  if (beacon.kind == BeaconState::Kind::rolling) elapsed = now - beacon.seconds;
  else if (beacon.kind == BeaconState::Kind::paused) elapsed = beacon.seconds;
  // Written as a negated test so that NaN becomes 0 too, along with a start time that lies ahead
  // of now.
  if (!(elapsed > 0)) elapsed = 0;
  return PeekReading::sibling(app, PeekReading::siblingStatus(app, beacon, installed), elapsed);
}

}  // namespace

PeekReading PeekReading::cpu(std::optional<double> load) {
  PeekReading r;
  // No sample, or one that is not finite, must not reach the clamp and the rounding; it reads "CPU
  // sampling" with an empty ring.
  if (!load || !std::isfinite(*load)) {
    r.mark = Ring{0, Tone::ink};
    r.value = "CPU";
    r.key = "sampling";
    return r;
  }
  const double f = std::clamp(*load, 0.0, 1.0);
  // The tone goes by the exact load, not the printed number: 0.846 prints "85%" and stays ink,
  // while 0.85 turns red. Loads above 1 are held at 100%.
  r.mark = Ring{f, f >= 0.85 ? Tone::red : Tone::ink};
  r.value = std::to_string(roundHalfAway(f * 100)) + "%";
  r.key = "CPU";
  return r;
}

// A live beacon outranks the install check, so a recording is reported even if installed is false.
// The app does not affect the result.
SiblingRecStatus PeekReading::siblingStatus(QuorvoApp, const BeaconState& beacon, bool installed) {
  switch (beacon.kind) {
    case BeaconState::Kind::rolling: return SiblingRecStatus::recording;
    case BeaconState::Kind::paused: return SiblingRecStatus::paused;
    case BeaconState::Kind::idle: break;
  }
  return installed ? SiblingRecStatus::ready : SiblingRecStatus::notInstalled;
}

// Any app but parlo is treated as Vidlo. elapsed matters only for recording and paused, and the
// caller must have made it a plain length of time by then.
PeekReading PeekReading::sibling(QuorvoApp app, SiblingRecStatus status, double elapsed) {
  const NotchTab tab = app == QuorvoApp::parlo ? NotchTab::parloRec : NotchTab::vidloRec;
  const std::string name = app == QuorvoApp::parlo ? "Parlo" : "Vidlo";
  PeekReading r;
  switch (status) {
    case SiblingRecStatus::notInstalled: return iconReading(tab, name, "not installed");
    case SiblingRecStatus::ready:
      // The two apps differ when ready: Vidlo keeps its icon with "Ready" as the key, while Parlo
      // gets an ink dot and a whole phrase as the value.
      if (app != QuorvoApp::parlo) return iconReading(tab, "Vidlo", "Ready");
      r.mark = Dot{Tone::ink, false};
      r.value = "Ready to record";
      return r;
    case SiblingRecStatus::recording:
      r.mark = Dot{Tone::red, true};
      r.value = "Recording " + platform::formatElapsed(elapsed);
      return r;
    case SiblingRecStatus::paused:
      r.mark = Dot{Tone::red, false};
      r.value = "Paused " + platform::formatElapsed(elapsed);
      return r;
  }
  return r;
}

PeekReading PeekReading::make(NotchTab tab, const Sources& s, double now) {
  switch (tab) {
    case NotchTab::nowPlaying: return nowPlaying(s);
    case NotchTab::calendar: return calendar(s, now);
    case NotchTab::todo: return todo(s);
    case NotchTab::notes: return notes(s);
    case NotchTab::timer: return timer(s, now);
    case NotchTab::weather: return weather(s);
    case NotchTab::developer: return developer(s);
    case NotchTab::codeHosting: return codeHosting(s);
    case NotchTab::hosts: return hosts(s);
    case NotchTab::glances: return cpu(s.system ? s.system->cpu.get() : std::nullopt);
    case NotchTab::bluetooth: return bluetooth(s);
    case NotchTab::audioSwitcher: return audio(s);
    case NotchTab::batteryHealth: return battery(s);
    case NotchTab::quickToggles: return toggles(s);
    case NotchTab::notifications: return notifications(s);
    case NotchTab::shelf: return shelf(s);
    case NotchTab::quickAI:
    case NotchTab::prompter: return zeruzi(tab, s);
    case NotchTab::vidloRec: return siblingOf(QuorvoApp::vidlo, s.vidloRec.get(), now);
    case NotchTab::parloRec: return siblingOf(QuorvoApp::parlo, s.parloRec.get(), now);
    // These tabs have no live reading and fall out of the switch to their icon and title. They are
    // listed by name rather than under a default, so a compiler can point out a tab added later.
    case NotchTab::settings:
    case NotchTab::alerts:
    case NotchTab::codes:
    case NotchTab::drop:
    case NotchTab::passwords:
    case NotchTab::cloud: break;
  }
  return iconReading(tab, moduleTitle(tab));
}

// An empty result asks for no timed refresh. The tabs named here are the ones whose builder is
// given now in make, so a new reading that depends on the time needs a case here as well.
std::optional<double> PeekReading::refreshInterval(NotchTab tab, const Sources& s) {
  auto rolling = [](const SiblingRecFeed* feed) -> std::optional<double> {
    // Elapsed time grows only while rolling; a paused recording shows a fixed length and needs no
    // tick.
    if (feed && feed->state.get().kind == BeaconState::Kind::rolling) return 1.0;
    return std::nullopt;
  };
  switch (tab) {
    case NotchTab::calendar: return 30.0;
    // A running countdown changes every second, while a paused or stopped one can be read at the
    // slower pace.
    case NotchTab::timer: return s.timer && s.timer->isRunning.get() && !s.timer->isPaused.get() ? 1.0 : 30.0;
    case NotchTab::vidloRec: return rolling(s.vidloRec.get());
    case NotchTab::parloRec: return rolling(s.parloRec.get());
    default: return std::nullopt;
  }
}

std::string PeekReading::text() const {
  std::string out = value;
  // The space goes in only between two non-empty parts: "3" and "waiting" give "3 waiting", an
  // empty value and "Dark" give "Dark".
  if (key && !key->empty()) out += (out.empty() ? "" : " ") + *key;
  return out;
}

}  // namespace halvo
