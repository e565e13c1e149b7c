// The calls the module tiles make on the least module services.
#include <algorithm>
#include <limits>
#include <tuple>

#include "platform/Log.hpp"
#include "tiles/ModuleFeeds.hpp"

namespace halvo {

// iconLookup has to be set before an app is first asked for: with none set, null is stored under
// its identifier, and each later call returns that entry without asking again.
std::shared_ptr<const ui::ImageBitmap> NotificationMirror::icon(const std::string& bundleID) {
  if (auto it = icons_.find(bundleID); it != icons_.end()) return it->second;
  auto found = iconLookup ? iconLookup(bundleID) : nullptr;
  icons_[bundleID] = found;
  return found;
}

std::string_view QuickTogglesStore::name(Switch s) {
  switch (s) {
    case Switch::dark: return "dark";
    case Switch::nightShift: return "nightShift";
    case Switch::trueTone: return "trueTone";
    case Switch::mute: return "mute";
    case Switch::desktopIcons: return "desktopIcons";
  }
  // Reached only by a value outside the enum; with no default case, a compiler can warn when a new
  // switch has no name here.
  return "dark";
}

// Built on the first call and kept for the program's life, so the returned reference stays valid.
// switchNamed searches this list, so a switch left out of it could not be found by name.
const std::vector<QuickTogglesStore::Switch>& QuickTogglesStore::allSwitches() {
  static const std::vector<Switch> all{Switch::dark, Switch::nightShift, Switch::trueTone, Switch::mute, Switch::desktopIcons};
  return all;
}

std::optional<QuickTogglesStore::Switch> QuickTogglesStore::switchNamed(std::string_view raw) {
  for (Switch s : allSwitches())
    if (name(s) == raw) return s;
  return std::nullopt;
}

void QuickTogglesStore::refresh() {
  ++refreshes;
  if (backend.isDark) isDark.set(backend.isDark());
  if (backend.isMuted) isMuted.set(backend.isMuted());
  if (backend.nightShift) nightShift.set(backend.nightShift());
  if (backend.trueToneAvailable) trueToneAvailable.set(backend.trueToneAvailable());
  if (backend.trueTone) trueTone.set(backend.trueTone());
  if (backend.desktopIconsHidden) desktopIconsHidden.set(backend.desktopIconsHidden());
}

void QuickTogglesStore::setTrueTone(bool on) {
  clearFailure();
  // An absent call counts as a refusal, because the test stops before calling an empty function.
  const bool accepted = backend.setTrueTone && backend.setTrueTone(on);
  const bool now = backend.trueTone ? backend.trueTone() : false;
  trueTone.set(now);
  // Both parts count: a refused call is a failure even when the read-back already equals `on`. If
  // True Tone is asked on, accepted and then reads false, the field goes to false and the failure
  // says the display kept its setting.
  if (accepted && now == on) return;
  SurfaceFailure f{"Controls", std::string("turning True Tone ") + (on ? "on" : "off") + " failed",
                   accepted ? "the display kept its setting" : "the desktop refused the change",
                   "True Tone didn't change on this display."};
  platform::Log::line(f.logLine());
  failure.set(f);
  failedSwitch.set(Switch::trueTone);
}

void QuickTogglesStore::setDesktopIcons(bool hidden) {
  clearFailure();
  if (backend.setDesktopIcons) backend.setDesktopIcons(hidden);
  desktopIconsHidden.set(hidden);
}

void QuickTogglesStore::setNightShift(bool on) {
  clearFailure();
  const bool accepted = backend.setNightShift && backend.setNightShift(on);
  const bool now = backend.nightShift ? backend.nightShift() : false;
  nightShift.set(now);
  if (accepted && now == on) return;
  SurfaceFailure f{"Controls", std::string("turning Night Shift ") + (on ? "on" : "off") + " failed",
                   accepted ? "the display kept its setting" : "the desktop refused the change",
                   "Night Shift didn't change on this Mac."};
  platform::Log::line(f.logLine());
  failure.set(f);
  failedSwitch.set(Switch::nightShift);
}

void QuickTogglesStore::toggleMute() {
  clearFailure();
  if (backend.toggleMute) backend.toggleMute();
  if (backend.isMuted) isMuted.set(backend.isMuted());
}

// Each new watcher gets a fresh reading at once, but only the first one starts the timer. While
// that runs, the loop passed by a later caller is not used.
void QuickTogglesStore::startWatching(platform::RunLoop& loop) {
  ++watchers_;
  refresh();
  if (tick_.isPending()) return;
  std::weak_ptr<bool> weak = alive;
  const auto span = [](double seconds) {
    return std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds));
  };
  tick_ = loop.every(span(kWatchSeconds), span(kWatchToleranceSeconds),
                     [this, weak] {
                       if (!weak.expired()) refresh();
                     });
}

void QuickTogglesStore::stopWatching() {
  // The floor of 0 keeps an extra stop from making the count negative, which would let the next
  // watcher's start leave it at 0. With two watchers, the first stop leaves the timer running.
  watchers_ = std::max(watchers_ - 1, 0);
  if (watchers_ > 0) return;
  tick_.cancel();
  tick_ = {};
}

void QuickTogglesStore::clearFailure() {
  if (failure.peek()) failure.set(std::nullopt);
  if (failedSwitch.peek()) failedSwitch.set(std::nullopt);
}

void QuickTogglesStore::toggleDark() {
  if (darkPending.peek()) return;
  const bool wanted = !isDark.peek();
  clearFailure();
  // Set before the backend is called, since `done` may run at once and clears it; set afterwards,
  // it would stay true and block each later toggle.
  darkPending.set(true);
  isDark.set(wanted);
  std::weak_ptr<bool> weak = alive;
  auto done = [this, weak, wanted] {
    // The callback holds a bare `this`, so the token is tested before any member is touched.
    if (weak.expired()) return;
    darkPending.set(false);
    // Without isDark the change counts as not followed. From light, `wanted` is true; a read-back
    // of false returns the field to false and goes on to the failure.
    const bool now = backend.isDark ? backend.isDark() : !wanted;
    isDark.set(now);
    if (now == wanted) return;
    SurfaceFailure f{"Controls", std::string("turning dark mode ") + (wanted ? "on" : "off") + " failed",
                     "System Events left the appearance as it was; Automation may be off for Halvo",
                     "Dark mode didn't change. Halvo needs to control System Events."};
    // Replaces the two texts before the line is logged, so the log and the published failure
    // agree.
    if (backend.darkRefusal) std::tie(f.why, f.sentence) = backend.darkRefusal();
    platform::Log::line(f.logLine());
    failure.set(f);
    failedSwitch.set(Switch::dark);
  };
  // With no toggle to call, `done` still has to run, or darkPending would never clear.
  if (backend.toggleDark)
    backend.toggleDark(done);
  else
    done();
}

}  // namespace halvo
