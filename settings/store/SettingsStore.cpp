/*
 * Reads and writes the app's settings in the user defaults, checking or correcting many values on
 * the way in and telling listeners when something changes. Setters mark their writes as the
 * store's own and send the change themselves, while changes from elsewhere arrive through the
 * defaults watch, where a snapshot of the watched keys is compared with the last one seen. Bad
 * stored values fall back to a default and stay as they are until the setting is next written.
 * Some music and agent choices have newer, finer keys beside a shared or older one, so the readers
 * fall back from one to the other and the setters keep both in step.
 */
#include "settings/store/SettingsStore.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Uuid.hpp"
#include "settingkeys/SettingRead.hpp"
#include "platform/Result.hpp"

namespace halvo {

using platform::PlistValue;

namespace {

// How deep each store is in its own writes, by the store's key and per thread. A write on one
// thread therefore does not hide an outside change that is noticed on another.
thread_local std::unordered_map<std::string, int> ownWriteDepths;

double roundHalfAway(double v) { return std::round(v); }

}  // namespace

// Snaps to the nearest step counted from min, then trims floating-point dust. With min 0, max 1
// and step 0.25, 0.37 is 1.48 steps, rounds to 1 and gives 0.25. The step must be above zero and
// min no greater than max; NaN becomes min.
double steppedValue(double value, double min, double max, double step) {
  const double clamped = std::isnan(value) ? min : std::clamp(value, min, max);
  const double snapped = min + step * roundHalfAway((clamped - min) / step);
  // One decimal more than the size of the step calls for: 0.25 gives ceil(0.602) + 1 = 2, and a
  // step of 5 gives 0 + 1 = 1.
  const int decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(step)))) + 1;
  const double scale = std::pow(10.0, decimals);
  const double rounded = roundHalfAway(snapped * scale) / scale;
  // Clamped again because the last step can overshoot when the range is not a whole number of
  // steps: from 0 to 1 by 0.4, the value 1 is 2.5 steps, rounds to 3 and would come out as 1.2.
  return std::clamp(rounded, min, max);
}

void SettingsStore::logToSystem(const std::string& line) { platform::Log::line(line); }

// An outside change is noticed just for the keys listed here. A new setting that other code may
// write to the defaults needs its key in this list, or defaultsChanged will see no difference.
const std::vector<std::string_view>& SettingsStore::watchedKeys() {
  static const std::vector<std::string_view> keys = {
      Settings::openOnHoverKey, Settings::openHoverDelay.key, Settings::showMenuBarIcon.key,
      Settings::fullscreenGuard.key, Settings::approvalChime.key,
      Settings::approvalNotification.key, Settings::meetingChime.key,
      Settings::autoRecordMeetings.key, Settings::hoverHaptics.key,
      Settings::frontForKeyboardTools.key, Settings::autoShelfScreenshots.key,
      Settings::screenshotFlash.key, Settings::screenshotHotkey.key, Settings::displayChoiceKey,
      Settings::showOnAllDisplaysKey, Settings::notesMirrorEnabled.key,
      Settings::notesMirrorFolder.key, Settings::clipboardLimit.key, Settings::keepAwake.key,
      Settings::replaceSystemHUD.key, Settings::mirrorNotifications.key,
      Settings::windowSnapping.key, Settings::showMusicInNotch.key, Settings::closedMusicStyle.key,
      Settings::autoHidePausedMedia.key, Settings::externalNotchStyleKey, Settings::screenShapesKey,
      Settings::answerPromptsOnNotch.key, Settings::musicStyleKey, Settings::musicLeftKey,
      Settings::musicRightKey, Settings::musicArtShapeKey, Settings::musicEqualiserKey,
      Settings::musicEqualiserColourKey, Settings::musicKeepPausedKey, Settings::songPeek.key,
      Settings::scrollVolume.key, Settings::musicSourcesKey, Settings::musicSourcesIgnoredKey,
      Settings::musicSourcesSeenKey, Settings::peekOnHover.key, Settings::peekDelay.key,
      Settings::glow.key, Settings::motionKey, Settings::lookKey, Settings::swipeDirectionKey,
      Settings::watchZeruzi.key, Settings::watchCodex.key, Settings::watchCopilot.key,
      Settings::agentQuestionsInNotchKey, Settings::agentCommandsInNotchKey,
      Settings::openQuestions.key, Settings::waitGlow.key, Settings::quotaWarnings.key,
      Settings::activityCharging.key, Settings::activityVolume.key, Settings::activityDownloads.key,
      Settings::activityDevices.key, Settings::activityMeetings.key, Settings::activityTimers.key,
      Settings::activityReminders.key, Settings::snappingHold.key, Settings::todoListKey,
      Settings::todosShowCompleted.key, Settings::shelfOpenOnDrop.key, Settings::shelfKeepKey,
      Settings::clipboardHistory.key, Settings::shortcutBindingsKey, Settings::windowSectionKey,
      Settings::codesAskTouchID.key, Settings::codesOfferEnabled.key, Settings::codesOfferFill.key,
      Settings::clipboardClearAfterKey, Settings::dropOpenOnArrival.key,
      Settings::dropLowDataAsks.key,
  };
  return keys;
}

std::shared_ptr<SettingsStore> SettingsStore::make(platform::UserDefaults& defaults,
                                                   platform::RunLoop& mainLoop, LineSink log,
                                                   LoginItemService* loginItems) {
  std::shared_ptr<SettingsStore> store(
      new SettingsStore(defaults, mainLoop, std::move(log), loginItems));
  // The watch can be connected only once a shared_ptr owns the store, since the weak pointer comes
  // from it. Holding it weakly keeps the watch from prolonging the store's life, and a late notice
  // finds nothing to call.
  std::weak_ptr<SettingsStore> weak = store;
  store->defaultsWatch_ = defaults.changed().connect([weak](const std::string&) {
    if (auto self = weak.lock()) self->defaultsChanged();
  });
  return store;
}

// The random part of the key keeps two stores on one thread from sharing a write depth. Without a
// log sink the lines go to the system log; loginItems may be null.
SettingsStore::SettingsStore(platform::UserDefaults& defaults, platform::RunLoop& mainLoop,
                             LineSink log, LoginItemService* loginItems)
    : defaults_(defaults),
      mainLoop_(mainLoop),
      ownWriteKey_("SettingsStore.ownWrite." + platform::Uuid::random().toString()),
      log_(log ? std::move(log) : LineSink(logToSystem)),
      loginItems_(loginItems) {
  // The starting point for comparison. Without it the first notice would look like a change
  // whenever any watched key is set.
  seen_ = snapshot();
}

SettingsStore::~SettingsStore() {
  // Stops notices before the rest of the store is torn down.
  defaultsWatch_.reset();
  ownWriteDepths.erase(ownWriteKey_);
}

int SettingsStore::ownWriteDepth() const {
  auto it = ownWriteDepths.find(ownWriteKey_);
  return it == ownWriteDepths.end() ? 0 : it->second;
}

void SettingsStore::setOwnWriteDepth(int depth) {
  // A depth of zero or less removes the entry, so the map holds just the stores that are writing
  // now, and a missing entry reads as zero.
  if (depth >= 1) ownWriteDepths[ownWriteKey_] = depth;
  else ownWriteDepths.erase(ownWriteKey_);
}

// No value removes the key, which lets the default apply again. Nothing is announced here: callers
// send the change themselves, once for a group of writes.
void SettingsStore::ownWrite(std::optional<Value> value, std::string_view key) {
  asOwnWrite([&] {
    if (value) defaults_.set(key, std::move(*value));
    else defaults_.remove(key);
  });
}

std::optional<PlistValue> SettingsStore::object(std::string_view key) const {
  return defaults_.object(key);
}

// Absent keys are left out rather than given a placeholder, so removing a key also makes two
// snapshots differ.
platform::PlistDict SettingsStore::snapshot() const {
  platform::PlistDict snap;
  for (auto key : watchedKeys())
    if (auto v = defaults_.object(key)) snap.emplace(std::string(key), std::move(*v));
  return snap;
}

// May run on whichever thread changed the defaults, hence the lock around the last snapshot and
// the hop to the main loop.
void SettingsStore::defaultsChanged() {
  auto snap = snapshot();
  bool differed;
  {
    std::lock_guard lock(seenLock_);
    differed = snap != seen_;
    // Stored even when the change is the store's own and goes unannounced below. Otherwise the
    // next unrelated notice would find the old difference and report it as an outside change.
    seen_ = std::move(snap);
  }
  if (!differed || ownWriteDepth() != 0) return;
  if (mainLoop_.isLoopThread()) {
    sendChange();
    return;
  }
  // The store may be gone by the time the posted task runs, so the task holds it weakly.
  std::weak_ptr<SettingsStore> weak = weak_from_this();
  mainLoop_.post([weak] {
    if (auto self = weak.lock()) self->sendChange();
  });
}

void SettingsStore::reportBadValue(std::string_view key, const Value& value,
                                   std::string_view expected) const {
  {
    std::lock_guard lock(reportedLock_);
    // Each key is reported once in the life of this store, since readers may ask again and again.
    // The lock ends before the log sink runs, so a sink that reads a setting itself cannot block
    // on it.
    if (!reported_.insert(std::string(key)).second) return;
  }
  log_("Halvo settings: reading " + std::string(key) + " failed (it holds " +
       value.debugDescription() + ", not " + std::string(expected) +
       "); the default applies until the setting is changed, and the stored value is left as it is");
}

// Absent and unreadable both come back as none, so callers need one fallback, but just the
// unreadable value is reported.
std::optional<bool> SettingsStore::storedBool(std::string_view key) const {
  auto v = object(key);
  if (!v) return std::nullopt;
  if (auto on = Settings::storedSwitch(*v)) return on;
  reportBadValue(key, *v, "on or off");
  return std::nullopt;
}

std::optional<double> SettingsStore::storedDouble(std::string_view key) const {
  auto v = object(key);
  if (!v) return std::nullopt;
  // NaN and the infinities count as bad values too, so callers get a finite number or none.
  if (auto n = v->asNumber(); n && std::isfinite(*n)) return n;
  reportBadValue(key, *v, "a number");
  return std::nullopt;
}

// All or nothing: one item that is not a text makes the whole list count as bad and read as empty,
// rather than applying part of it.
std::vector<std::string> SettingsStore::readBundleIDList(std::string_view key) const {
  auto v = object(key);
  if (!v) return {};
  if (const auto* list = v->asArray()) {
    std::vector<std::string> out;
    bool allTexts = true;
    for (const auto& item : *list) {
      if (const auto* s = item.asString()) out.push_back(*s);
      else allTexts = false;
    }
    if (allTexts) return out;
  }
  reportBadValue(key, *v, "a list of app bundle ids");
  return {};
}

bool SettingsStore::wrapped(const WrappedSetting<bool>& s) const { return Settings::read(defaults_, s); }

std::int64_t SettingsStore::wrapped(const WrappedSetting<std::int64_t>& s) const { return Settings::read(defaults_, s); }

std::string SettingsStore::wrapped(const WrappedSetting<std::string_view>& s) const { return Settings::read(defaults_, s); }

// An absent key, a value that is not a text and an unknown text all give the fallback, with no
// report.
ClosedMusicStyle SettingsStore::wrapped(const WrappedSetting<ClosedMusicStyle>& s) const {
  auto v = object(s.key);
  if (v && v->asString())
    if (auto e = fromRawValue<ClosedMusicStyle>(*v->asString())) return *e;
  return s.fallback;
}

// The write is marked as the store's own so that a notice arriving during it stays quiet in
// defaultsChanged, and listeners hear of it through the sendChange that follows. The other
// overloads keep the same order, so a listener reads the new value.
void SettingsStore::setWrapped(const WrappedSetting<bool>& s, bool value) {
  asOwnWrite([&] { defaults_.set(s.key, value); });
  sendChange();
}

void SettingsStore::setWrapped(const WrappedSetting<std::int64_t>& s, std::int64_t value) {
  asOwnWrite([&] { defaults_.set(s.key, value); });
  sendChange();
}

void SettingsStore::setWrapped(const WrappedSetting<std::string_view>& s, std::string_view value) {
  asOwnWrite([&] { defaults_.set(s.key, std::string(value)); });
  sendChange();
}

void SettingsStore::setWrapped(const WrappedSetting<ClosedMusicStyle>& s, ClosedMusicStyle value) {
  asOwnWrite([&] { defaults_.set(s.key, std::string(rawValue(value))); });
  sendChange();
}

std::optional<ExternalNotchStyle> SettingsStore::externalNotchStyle() const {
  return Settings::stored(defaults_, Settings::externalNotchStyle);
}

void SettingsStore::setExternalNotchStyle(ExternalNotchStyle style) {
  asOwnWrite([&] { defaults_.set(Settings::externalNotchStyleKey, std::string(rawValue(style))); });
  sendChange();
}

// Having no service counts as a failure. The change is sent in that case as well, so that
// listeners read the actual state again instead of keeping the one they asked for.
bool SettingsStore::setLaunchAtLogin(bool on) {
  platform::Result<void, LoginItemError> result =
      loginItems_ ? loginItems_->setEnabled(on) : std::unexpected(LoginItemError{LoginItemError::Kind::noService});
  if (!result) log_("Halvo: launch-at-login change failed: " + result.error().sentence());
  sendChange();
  return result.has_value();
}

bool SettingsStore::opensOnHover() const {
  // Read silently, by the one switch rule, as the settings pane reads it.
  auto v = object(Settings::openOnHoverKey);
  return v && Settings::storedSwitch(*v).value_or(false);
}

OpenWith SettingsStore::openWith() const {
  return opensOnHover() ? OpenWith::hover : OpenWith::click;
}

// Stored as a switch, true for hover, not as the text of the case like the other choices here.
void SettingsStore::setOpenWith(OpenWith with) {
  set(Settings::openOnHoverKey, PlistValue(with == OpenWith::hover));
}

// A stored number outside the range is pulled to the nearest end for the caller, while the stored
// one stays as it is. Unusable values give the fallback without a report.
double SettingsStore::openHoverDelaySeconds() const {
  constexpr auto s = Settings::openHoverDelay;
  auto v = object(s.key);
  auto n = v ? v->asNumber() : std::nullopt;
  if (!n || !std::isfinite(*n)) return s.fallback;
  return std::clamp(*n, s.least, s.most);
}

void SettingsStore::setOpenHoverDelay(double seconds) {
  constexpr auto s = Settings::openHoverDelay;
  const double value = std::isfinite(seconds) ? std::clamp(seconds, s.least, s.most) : s.fallback;
  set(s.key, PlistValue(value));
}

// Turns a slider position from 0 to 1 into seconds, rounded to hundredths. In a range of 0.2 to
// 1.0, position 0.333 gives 0.4664 and so 0.47. Positions past 1 give the most; negative and
// non-finite ones give the least.
double SettingsStore::openHoverDelay(double position) {
  constexpr auto s = Settings::openHoverDelay;
  if (!std::isfinite(position) || position < 0) return s.least;
  const double v = roundHalfAway((std::min(position, 1.0) * (s.most - s.least) + s.least) * 100) / 100;
  // Rounding to hundredths could step just past an end that is not itself a whole hundredth.
  return std::clamp(v, s.least, s.most);
}

// The fallback goes through the same snapping as a stored value, so the result lies on a step or
// at an end of the range.
double SettingsStore::peekDelaySeconds() const {
  constexpr auto s = Settings::peekDelay;
  return steppedValue(storedDouble(s.key).value_or(s.fallback), s.least, s.most, s.step);
}

bool SettingsStore::glassLook() const {
  return notchLook() == NotchLook::glass;
}

bool SettingsStore::reducedMotion() const {
  return motionPreference() == MotionPreference::reduced;
}

double SettingsStore::snappingHold() {
  constexpr auto s = Settings::snappingHold;
  return steppedValue(storedDouble(s.key).value_or(s.fallback), s.least, s.most, s.step);
}

std::string SettingsStore::fullscreenGuardText() const {
  const std::string v = wrapped(Settings::fullscreenGuard);
  // Any other text reads as "longer", so callers need to handle just these three.
  return v == "normal" || v == "longer" || v == "click" ? v : "longer";
}

bool SettingsStore::showMenuBarIcon() const { return wrapped(Settings::showMenuBarIcon); }

bool SettingsStore::answerPromptsOnNotch() const { return wrapped(Settings::answerPromptsOnNotch); }

void SettingsStore::setNotchLook(NotchLook look) {
  set(Settings::lookKey, PlistValue(rawValue(look)));
  // No window system here draws live glass behind a panel that is never key.
  constexpr bool glassAvailable = false;
  // Runs after the look is written, so a hook that reads the setting gets the new one.
  if (onLookSet) onLookSet(look, glassAvailable);
}

void SettingsStore::setShelfKeep(ShelfKeep keep) {
  set(Settings::shelfKeepKey, PlistValue(rawValue(keep)));
}

void SettingsStore::setClipboardClearAfter(ClearAfter after) {
  set(Settings::clipboardClearAfterKey, PlistValue(rawValue(after)));
}

// Until this switch has a readable value of its own it follows the shared answerPromptsOnNotch
// switch, as agentCommandsInNotch does.
bool SettingsStore::agentQuestionsInNotch() {
  return storedBool(Settings::agentQuestionsInNotchKey).value_or(answerPromptsOnNotch());
}

bool SettingsStore::agentCommandsInNotch() {
  return storedBool(Settings::agentCommandsInNotchKey).value_or(answerPromptsOnNotch());
}

void SettingsStore::setAgentsInNotch(bool questions, bool commands) {
  // Compares what is in effect, not what is stored: with neither key set and the shared switch on,
  // asking for both on writes nothing.
  if (agentQuestionsInNotch() == questions && agentCommandsInNotch() == commands) return;
  // Sent once for the pair, ahead of both writes, so a listener that reads during this call still
  // gets the earlier values.
  sendChange();
  ownWrite(PlistValue(questions), Settings::agentQuestionsInNotchKey);
  ownWrite(PlistValue(commands), Settings::agentCommandsInNotchKey);
}

// Changes one agent switch and keeps the shared one equal to "either is on". The shared switch is
// changed through apply, which may fail; false is returned then.
bool SettingsStore::setAgentInNotch(AgentSwitch which, bool on,
                                    const std::function<bool(bool)>& apply) {
  // Both are read before apply runs. A switch without its own key follows the shared one, so
  // reading it afterwards could give the new shared state instead of the user's earlier choice.
  const bool questions = agentQuestionsInNotch();
  const bool commands = agentCommandsInNotch();
  const bool newQuestions = which == AgentSwitch::questions ? on : questions;
  const bool newCommands = which == AgentSwitch::commands ? on : commands;
  const bool wanted = newQuestions || newCommands;
  // Nothing to apply when the shared switch already fits: with both on, turning questions off
  // leaves commands on, so it stays on.
  if (answerPromptsOnNotch() == wanted) {
    setAgentsInNotch(newQuestions, newCommands);
    return true;
  }
  bool ok = false;
  // Run as an own write, so defaults that apply changes on this thread are not taken for an
  // outside change.
  asOwnWrite([&] { ok = apply(wanted); });
  if (!ok) {
    // After a failure the switch that was asked for ends up off, whichever way it was being
    // turned, and the other keeps the value read above.
    if (which == AgentSwitch::questions) setAgentsInNotch(false, commands);
    else setAgentsInNotch(questions, false);
    return false;
  }
  setAgentsInNotch(newQuestions, newCommands);
  return true;
}

bool SettingsStore::activityEnabled(ActivitySwitch s) const {
  return value(activitySetting(s));
}

MusicSourceFilter SettingsStore::musicSources() {
  return readChoice<MusicSourceFilter>(Settings::musicSourcesKey, "all, musicApps or chosen")
      .value_or(MusicSourceFilter::all);
}

void SettingsStore::setMusicSources(MusicSourceFilter filter) {
  // Compares with the value in effect, so choosing "all" while nothing is stored leaves the key
  // absent.
  if (musicSources() == filter) return;
  set(Settings::musicSourcesKey, PlistValue(rawValue(filter)));
}

// Fills just the list its filter needs; with the filter "all" both lists keep their initial state.
MusicSourceRule SettingsStore::musicSourceRule() {
  MusicSourceRule rule;
  rule.filter = musicSources();
  if (rule.filter == MusicSourceFilter::musicAppsOnly) rule.browsers = browsers();
  if (rule.filter == MusicSourceFilter::chosen) {
    auto list = readBundleIDList(Settings::musicSourcesIgnoredKey);
    rule.ignored = std::set<std::string>(list.begin(), list.end());
  }
  return rule;
}

// The stored list holds the apps that are switched off, so enabling one removes its id and an app
// not yet listed counts as on.
void SettingsStore::setMusicSourceEnabled(const std::string& bundleID, bool enabled) {
  auto list = readBundleIDList(Settings::musicSourcesIgnoredKey);
  std::set<std::string> ignored(list.begin(), list.end());
  const auto before = ignored;
  if (enabled) ignored.erase(bundleID);
  else ignored.insert(bundleID);
  if (ignored == before) return;
  platform::PlistArray out;
  for (const auto& id : ignored) out.emplace_back(id);  // a set is already in ascending order
  set(Settings::musicSourcesIgnoredKey, PlistValue(std::move(out)));
}

std::optional<std::string> SettingsStore::todoListID() {
  auto v = object(Settings::todoListKey);
  if (!v) return std::nullopt;
  if (const auto* s = v->asString()) {
    // An empty text means no list was chosen, so it gives none without being reported as bad.
    if (s->empty()) return std::nullopt;
    return *s;
  }
  reportBadValue(Settings::todoListKey, *v, "a Reminders list");
  return std::nullopt;
}

// The set sorts the choices and merges repeats: a current limit of 75 gives 25, 50, 75, 100, 200,
// while 50 gives just the four fixed ones.
std::vector<int> SettingsStore::clipboardLimitChoices(int current) {
  std::set<int> choices = {25, 50, 100, 200, current};
  return {choices.begin(), choices.end()};
}

// Each part comes from its own key if that can be read, otherwise from a row worked out from the
// older show switch and closed style. With none of the newer keys set, the switch on and
// miniTransport stored, the result is bubbles with art on the left and play/pause on the right.
MusicSettings SettingsStore::musicSettings() {
  using S = MusicSidesPrefs::Style;
  using L = MusicSidesPrefs::Left;
  using R = MusicSidesPrefs::Right;
  struct Row {
    S style;
    L left;
    R right;
  };
  const bool legacyOn = wrapped(Settings::showMusicInNotch);
  const ClosedMusicStyle legacy = readClosedMusicStyle().value_or(ClosedMusicStyle::progressRing);
  Row row{};
  switch (legacy) {
    case ClosedMusicStyle::twinCircles: row = {S::bubbles, L::art, R::equaliser}; break;
    case ClosedMusicStyle::progressRing: row = {S::bubbles, L::artAndRing, R::equaliser}; break;
    case ClosedMusicStyle::bareEqualizer: row = {S::minimal, L::artAndRing, R::equaliser}; break;
    case ClosedMusicStyle::miniTransport: row = {S::bubbles, L::art, R::playPause}; break;
  }
  // Replaces the style alone, leaving left and right as the row has them. A style stored under its
  // own key still wins below, even with the older switch off.
  if (!legacyOn) row.style = S::hidden;
  MusicSettings m;
  m.sides.style = readChoice<S>(Settings::musicStyleKey, "a music style").value_or(row.style);
  m.sides.left = readChoice<L>(Settings::musicLeftKey, "a left bubble").value_or(row.left);
  m.sides.right = readChoice<R>(Settings::musicRightKey, "a right bubble").value_or(row.right);
  m.artShape = readChoice<ArtShape>(Settings::musicArtShapeKey, "an art shape").value_or(ArtShape::circle);
  m.equaliser =
      readChoice<EqualiserStyle>(Settings::musicEqualiserKey, "an equaliser style").value_or(EqualiserStyle::bars);
  m.equaliserColour = readChoice<EqualiserColour>(Settings::musicEqualiserColourKey, "an equaliser colour")
                          .value_or(EqualiserColour::album);
  return m;
}

// The way back from the newer choices to the older pair, with some detail lost. Wings has no
// counterpart and becomes twinCircles, and hidden gives no style, which leaves the stored closed
// style untouched.
SettingsStore::LegacyMusic SettingsStore::legacyMusicStyle(const MusicSidesPrefs& sides) {
  using S = MusicSidesPrefs::Style;
  switch (sides.style) {
    case S::hidden: return {false, std::nullopt};
    case S::minimal: return {true, ClosedMusicStyle::bareEqualizer};
    case S::wings: return {true, ClosedMusicStyle::twinCircles};
    case S::bubbles:
      // Tested before the ring, so bubbles with both a ring and play/pause become miniTransport.
      if (sides.right == MusicSidesPrefs::Right::playPause) return {true, ClosedMusicStyle::miniTransport};
      if (sides.left == MusicSidesPrefs::Left::artAndRing) return {true, ClosedMusicStyle::progressRing};
      return {true, ClosedMusicStyle::twinCircles};
  }
  return {true, std::nullopt};
}

// Every change to the music choices made here goes through a copy, so a change function that ends
// up where it began writes and announces nothing.
void SettingsStore::updateMusicSettings(const std::function<void(MusicSettings&)>& change) {
  const MusicSettings current = musicSettings();
  MusicSettings next = current;
  change(next);
  if (next == current) return;
  sendChange();
  // All six are written even if one changed. From then on the readers no longer depend on the
  // older keys, so the updates to those further down cannot alter the result.
  ownWrite(PlistValue(rawValue(next.sides.style)), Settings::musicStyleKey);
  ownWrite(PlistValue(rawValue(next.sides.left)), Settings::musicLeftKey);
  ownWrite(PlistValue(rawValue(next.sides.right)), Settings::musicRightKey);
  ownWrite(PlistValue(rawValue(next.artShape)), Settings::musicArtShapeKey);
  ownWrite(PlistValue(rawValue(next.equaliser)), Settings::musicEqualiserKey);
  ownWrite(PlistValue(rawValue(next.equaliserColour)), Settings::musicEqualiserColourKey);
  // The older keys know nothing of art shape or equaliser look, so a change to those alone stops
  // here.
  if (next.sides == current.sides) return;
  const auto legacy = legacyMusicStyle(next.sides);
  if (wrapped(Settings::showMusicInNotch) != legacy.show)
    ownWrite(PlistValue(legacy.show), Settings::showMusicInNotch.key);
  if (legacy.style && wrapped(Settings::closedMusicStyle) != *legacy.style)
    ownWrite(PlistValue(rawValue(*legacy.style)), Settings::closedMusicStyle.key);
}

void SettingsStore::setMusicStyle(MusicSidesPrefs::Style style) {
  updateMusicSettings([style](MusicSettings& m) { m.sides.style = style; });
}

// The stored number is matched with the numeric values of the cases. One that matches none, such
// as 45, is reported and then treated like an absent key, with the auto-hide switch deciding.
KeepPaused SettingsStore::musicKeepPaused() {
  if (auto v = object(Settings::musicKeepPausedKey)) {
    if (auto n = v->asInteger())
      for (auto k : allKeepPaused)
        if (static_cast<std::int64_t>(k) == *n) return k;
    reportBadValue(Settings::musicKeepPausedKey, *v, "10, 30, 60 or 0 seconds");
  }
  return wrapped(Settings::autoHidePausedMedia) ? KeepPaused::thirtySeconds : KeepPaused::untilItPlays;
}

void SettingsStore::setMusicKeepPaused(KeepPaused value) {
  if (musicKeepPaused() == value) return;
  sendChange();
  ownWrite(PlistValue(static_cast<std::int64_t>(value)), Settings::musicKeepPausedKey);
  // The switch can say just whether paused music hides at all: ten seconds and one minute both
  // store true, which alone would read back as thirty seconds.
  const bool hides = value != KeepPaused::untilItPlays;
  if (wrapped(Settings::autoHidePausedMedia) != hides)
    ownWrite(PlistValue(hides), Settings::autoHidePausedMedia.key);
}

ScreenShapeBook SettingsStore::screenShapes() {
  const auto text = defaults_.stringForKey(Settings::screenShapesKey);
  // Read at every drawing: the complaint goes out once a run.
  return ScreenShapeBook::decode(text ? std::optional<std::string_view>(*text) : std::nullopt, [this](const std::string& line) {
    if (!shapesUnreadableSaid_) log_(line);
    shapesUnreadableSaid_ = true;
  });
}

// Copies text that cannot be decoded to a second key before it is overwritten. It decodes afresh
// with its own callback, so it works even after screenShapes has made its one complaint. An
// earlier copy under that key is replaced.
void SettingsStore::keepUnreadableShapesAside() {
  const auto text = defaults_.stringForKey(Settings::screenShapesKey);
  if (!text || text->empty()) return;
  bool unreadable = false;
  ScreenShapeBook::decode(std::string_view(*text), [&](const std::string&) { unreadable = true; });
  if (!unreadable) return;
  asOwnWrite([&] { defaults_.set(kUnreadableScreenShapesKey, *text); });
  log_("Halvo Island: the screen shapes that could not be read are kept under " + std::string(kUnreadableScreenShapesKey) +
       " before new ones are saved");
}

// Brings the shape book up to date with the connected displays and logs what changed. The keys of
// the previous call are kept, so that a screen missing from this one can be recognised as
// unplugged.
void SettingsStore::noteConnectedScreens(const std::vector<DisplayInfo>& displays) {
  const ScreenShapeBook before = screenShapes();
  ScreenShapeBook book = before;
  std::set<std::string> keys;
  for (const auto& d : displays) keys.insert(ScreenShapeBook::screenKey(d));
  auto lines = book.reconcile(displays);
  // Empty on the first call, when there is nothing to compare with and so no screen to call
  // unplugged.
  if (lastConnectedShapeKeys_) {
    for (const auto& key : *lastConnectedShapeKeys_) {  // a set: ascending order
      if (keys.count(key)) continue;
      auto it = book.entries.find(key);
      if (it != book.entries.end() && it->second.shape == ScreenShape::island)
        lines.push_back("Halvo Island: " + platform::quotedName(it->second.name) +
                        " unplugged. Its shape (Island) is kept for when it comes back.");
    }
  }
  lastConnectedShapeKeys_ = keys;
  // Saving sends a change, so an unaltered book is left alone and listeners are not woken for
  // nothing.
  if (book != before) saveScreenShapes(book);
  for (const auto& line : lines)
    if (shapeLinesSaid_.insert(line).second) log_(line);
}

// Looks through the whole book, so an entry kept for an unplugged screen counts too.
bool SettingsStore::anyScreenIsIsland() {
  const auto book = screenShapes();
  return std::any_of(book.entries.begin(), book.entries.end(),
                     [](const auto& kv) { return kv.second.shape == ScreenShape::island; });
}

void SettingsStore::saveScreenShapes(const ScreenShapeBook& book) {
  // Must come before the write, which replaces the very text that would be set aside.
  keepUnreadableShapesAside();
  asOwnWrite([&] { defaults_.set(Settings::screenShapesKey, book.encoded()); });
  sendChange();
}

// A stored choice wins. The hidden-notch flag is consulted only when the caller allows full as a
// default; without that permission, or with the flag unset, the answer is pill.
ExternalNotchStyle SettingsStore::externalNotchStyle(bool fullMayBeDefault) const {
  if (auto stored = externalNotchStyle()) return *stored;
  if (fullMayBeDefault && defaults_.boolForKey(Settings::hiddenNotchDrawnKey).value_or(false))
    return ExternalNotchStyle::full;
  return ExternalNotchStyle::pill;
}

}  // namespace halvo
