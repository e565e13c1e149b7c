#pragma once
// The one typed access to the user-defaults keys that shape the program. Reads are
// defensive: a value of the wrong type is reported once per key and instance, and the
// default applies without touching what is stored. The store hears every change of its
// domain but publishes (objectWillChange, on the main loop) only changes it did not make
// itself; several instances may live over the same domain, each an outsider to the rest.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "activity/ActivitySwitch.hpp"
#include "settings/store/SettingEnums.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "kit/ShortcutBook.hpp"
#include "notch/NotchSettings.hpp"
#include "notch/ScreenShapeBook.hpp"
#include "platform/PropertyList.hpp"
#include "platform/Signal.hpp"
#include "platform/Result.hpp"

namespace halvo {

namespace platform {
class RunLoop;
class UserDefaults;
}  // namespace platform

// Clamps and snaps a slider value; NaN gives min.
double steppedValue(double value, double min, double max, double step);

// The system's login-item service for the application.
enum class LaunchAtLogin { on, off, needsApproval };
// Why launching at login could not be changed.
struct LoginItemError {
  enum class Kind { noService, refused } kind;
  std::error_code cause{};  // refused: the system's reason
  std::string sentence() const {
    return kind == Kind::noService ? "no login-item service is available" : cause.message();
  }
};
class LoginItemService {
 public:
  virtual ~LoginItemService() = default;
  virtual platform::Result<void, LoginItemError> setEnabled(bool on) = 0;
  virtual LaunchAtLogin status() const = 0;
};

namespace Settings {
// The one wrapped setting whose type stands above the keys.
inline constexpr WrappedSetting<ClosedMusicStyle> closedMusicStyle{"closedMusicStyle",
                                                                   ClosedMusicStyle::progressRing};
}  // namespace Settings

class SettingsStore : public NotchSettings, public std::enable_shared_from_this<SettingsStore> {
 public:
  using LineSink = std::function<void(const std::string& line)>;
  using Value = platform::PlistValue;

  static void logToSystem(const std::string& line);
  // The keys whose outside changes publish, in order.
  static const std::vector<std::string_view>& watchedKeys();

  static std::shared_ptr<SettingsStore> make(platform::UserDefaults& defaults,
                                             platform::RunLoop& mainLoop,
                                             LineSink log = logToSystem,
                                             LoginItemService* loginItems = nullptr);
  ~SettingsStore() override;
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  platform::UserDefaults& defaults() const { return defaults_; }
  platform::Signal<>& objectWillChange() { return objectWillChange_; }
  platform::Signal<>& changeNotice() override { return objectWillChange_; }
  // Sends the change notice (setters call it on the main thread).
  void sendChange() { objectWillChange_.emit(); }

  // Own writes, marked per thread and per instance.
  int ownWriteDepth() const;
  void setOwnWriteDepth(int depth);
  // Stores the value under the key (none removes it) as this store's own write; sends
  // nothing by itself.
  void ownWrite(std::optional<Value> value, std::string_view key);
  // One setting changed by hand: the change notice first, then the value stored as this
  // store's own write.
  void set(std::string_view key, Value value) {
    sendChange();
    ownWrite(std::move(value), key);
  }
  void set(const BoolSetting& setting, bool on) { set(setting.key, Value(on)); }

  // Typed readers; none for a missing key or a reported bad value.
  std::optional<bool> storedBool(std::string_view key) const override;
  std::optional<double> storedDouble(std::string_view key) const;
  template <class E>
  E readChoice(const ChoiceSetting<E>& s, std::string_view expected) const {
    return readChoice<E>(s.key, expected).value_or(s.fallback);
  }
  template <class E>
  std::optional<E> readChoice(std::string_view key, std::string_view expected) const {
    auto v = object(key);
    if (!v) return std::nullopt;
    if (const auto* s = v->asString())
      if (auto e = fromRawValue<E>(*s)) return e;
    reportBadValue(key, *v, expected);
    return std::nullopt;
  }
  std::vector<std::string> readBundleIDList(std::string_view key) const;
  void reportBadValue(std::string_view key, const Value& value, std::string_view expected) const;

  // Wrapped settings: read silently; writes publish on every call.
  bool wrapped(const WrappedSetting<bool>& s) const;
  std::int64_t wrapped(const WrappedSetting<std::int64_t>& s) const;
  std::string wrapped(const WrappedSetting<std::string_view>& s) const;
  ClosedMusicStyle wrapped(const WrappedSetting<ClosedMusicStyle>& s) const;
  void setWrapped(const WrappedSetting<bool>& s, bool value);
  void setWrapped(const WrappedSetting<std::int64_t>& s, std::int64_t value);
  void setWrapped(const WrappedSetting<std::string_view>& s, std::string_view value);
  void setWrapped(const WrappedSetting<ClosedMusicStyle>& s, ClosedMusicStyle value);
  std::optional<ExternalNotchStyle> externalNotchStyle() const;
  void setExternalNotchStyle(ExternalNotchStyle style);

  bool setLaunchAtLogin(bool on);

  // Catalogue.
  bool value(const BoolSetting& s) const { return storedBool(s.key).value_or(s.fallback); }
  OpenWith openWith() const;
  void setOpenWith(OpenWith with);
  void setOpenHoverDelay(double seconds);
  static double openHoverDelay(double sliderPosition);
  double snappingHold();
  bool showMenuBarIcon() const;
  bool answerPromptsOnNotch() const;

  NotchLook notchLook() const {
    return readChoice(Settings::look, "classic or glass");
  }
  MotionPreference motionPreference() const {
    return readChoice(Settings::motion, "full or reduced");
  }
  PageSwipeDirection swipeDirection() const {
    return readChoice(Settings::swipeDirection, "natural or inverted");
  }
  ShelfKeep shelfKeep() const {
    return readChoice<ShelfKeep>(Settings::shelfKeepKey, "forever, a day or a week").value_or(ShelfKeep::forever);
  }
  ClearAfter clipboardClearAfter() const {
    return readChoice<ClearAfter>(Settings::clipboardClearAfterKey, "never, 30, 60 or 120").value_or(ClearAfter::minute);
  }
  // Told, with whether glass is available, each time the look is set (the panels).
  std::function<void(NotchLook, bool glassAvailable)> onLookSet;
  void setNotchLook(NotchLook look);
  void setShelfKeep(ShelfKeep keep);
  void setClipboardClearAfter(ClearAfter after);

  enum class AgentSwitch { questions, commands };
  bool agentQuestionsInNotch();
  bool agentCommandsInNotch();
  void setAgentsInNotch(bool questions, bool commands);
  bool setAgentInNotch(AgentSwitch which, bool on, const std::function<bool(bool wanted)>& apply);

  static std::string activityKey(ActivitySwitch s) { return halvo::activityKey(s); }
  bool activityEnabled(ActivitySwitch s) const override;
  bool replaceSystemHUD() const override { return wrapped(Settings::replaceSystemHUD); }

  // What a notch reads.
  std::optional<bool> storedPeekOnHover() const override { return storedBool(Settings::peekOnHover.key); }
  double peekDelaySeconds() const override;
  bool opensOnHover() const override;
  double openHoverDelaySeconds() const override;
  std::string fullscreenGuardText() const override;
  bool externalStyleIsFull(bool fullMayBeDefault) const override {
    return externalNotchStyle(fullMayBeDefault) == ExternalNotchStyle::full;
  }
  bool glassLook() const override;
  bool reducedMotion() const override;
  bool frontForKeyboardTools() const override { return wrapped(Settings::frontForKeyboardTools); }

  MusicSourceFilter musicSources();
  void setMusicSources(MusicSourceFilter filter);
  MusicSourceRule musicSourceRule();
  void setMusicSourceEnabled(const std::string& bundleID, bool enabled);
  // The web browsers' bundle identifiers, worked out by music once per process.
  std::function<std::set<std::string>()> browsers = [] { return std::set<std::string>{}; };

  std::optional<std::string> todoListID();
  static std::vector<int> clipboardLimitChoices(int current);

  // Music (the look of music on the closed notch and the keep-paused time).
  std::optional<ClosedMusicStyle> readClosedMusicStyle() {
    return readChoice<ClosedMusicStyle>(Settings::closedMusicStyle.key, "a Halvo 5 music style");
  }
  MusicSettings musicSettings();
  void updateMusicSettings(const std::function<void(MusicSettings&)>& change);
  void setMusicStyle(MusicSidesPrefs::Style style);
  struct LegacyMusic {
    bool show;
    std::optional<ClosedMusicStyle> style;
  };
  static LegacyMusic legacyMusicStyle(const MusicSidesPrefs& sides);
  KeepPaused musicKeepPaused();
  void setMusicKeepPaused(KeepPaused value);

  // The global shortcuts' stored bindings: only those that differ from the default are
  // kept; a bad or plain-key entry is reported once and its shortcut uses its default.
  platform::PlistDict storedShortcutDictionary() const;
  std::vector<ShortcutBinding> storedShortcutBindings() const;
  std::vector<ShortcutBinding> shortcutBindings() const;
  ShortcutBinding shortcutBinding(Hotkey key) const;
  void setShortcutBinding(const ShortcutBinding& binding);
  void resetShortcutBindings();

  // Screen shapes and the style of notches drawn on screens without one.
  void noteConnectedScreens(const std::vector<DisplayInfo>& displays);
  bool anyScreenIsIsland();
  // Saves the book; an unreadable text it replaces is kept under "screenShapes.unreadable".
  void saveScreenShapes(const ScreenShapeBook& book);
  static constexpr std::string_view kUnreadableScreenShapesKey = Settings::screenShapesAsideKey;
  ScreenShapeBook screenShapes() override;
  ExternalNotchStyle externalNotchStyle(bool fullMayBeDefault) const;

 private:
  SettingsStore(platform::UserDefaults& defaults, platform::RunLoop& mainLoop, LineSink log,
                LoginItemService* loginItems);
  std::optional<Value> object(std::string_view key) const;
  platform::PlistDict snapshot() const;
  void defaultsChanged();
  template <class F>
  void asOwnWrite(F&& f) {
    setOwnWriteDepth(ownWriteDepth() + 1);
    f();
    setOwnWriteDepth(ownWriteDepth() - 1);
  }

  platform::UserDefaults& defaults_;
  platform::RunLoop& mainLoop_;
  platform::Subscription defaultsWatch_;
  std::string ownWriteKey_;
  platform::PlistDict seen_;
  mutable std::mutex seenLock_;
  LineSink log_;

 public:
  const LineSink& log() const { return log_; }

 private:
  mutable std::set<std::string> reported_;
  mutable std::mutex reportedLock_;
  LoginItemService* loginItems_;
  std::optional<std::set<std::string>> lastConnectedShapeKeys_;
  std::set<std::string> shapeLinesSaid_;
  bool shapesUnreadableSaid_ = false;
  // Before the first save over an unreadable "screenShapes", its text is kept aside.
  void keepUnreadableShapesAside();
  platform::Signal<> objectWillChange_;
};

}  // namespace halvo
