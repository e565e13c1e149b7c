#pragma once
// What the controls, batteries and focus widgets reach the desktop through: one bundle the
// app lends (the switch stores, the keep-awake setting, haptics, the settings panes,
// battery health, Bluetooth's answer and the focus length), the switches it flips, and the
// parts those faces share: the round switch, hold to arrange, watching while shown and
// the clocks that redraw a face only while it is on a shown page.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/controls/Shortcuts.hpp"
#include "features/focus/FocusLength.hpp"
#include "kit/Glyph.hpp"
#include "kit/views/SurfaceState.hpp"
#include "onboarding/PermissionGuide.hpp"
#include "platform/Signal.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "ui/View.hpp"
#include "widgets/kit/WidgetTick.hpp"

namespace halvo {

enum class CaptureKind { screenshot, region, record };
std::string_view toString(CaptureKind kind);

// The desktop settings a widget can open.
enum class SystemSettingsPane { focus, wifi, bluetooth, sound, displays };
std::string_view toString(SystemSettingsPane pane);
// The pane whose raw value (its case name, "wifi") is exactly `raw`; none for any other text.
std::optional<SystemSettingsPane> systemSettingsPaneNamed(std::string_view raw);
// Every pane, in the order they are declared.
const std::vector<SystemSettingsPane>& allSystemSettingsPanes();

enum class ControlSwitch { dark, nightShift, keepAwake, mute, trueTone, desktopIcons };
std::string_view toString(ControlSwitch s);

class BluetoothManager;
class RemindersStore;

struct ControlSwitchFacts {
  Glyph glyph;
  std::string label, caption;
};
ControlSwitchFacts facts(ControlSwitch s);

// The stored focus length, 25, 50 or 90 minutes ("focus.widgetLength.v6").
// A keep-awake hold the system refused while the setting is on: how many refusals so far
// (a repeat counts too) and the sentence that says so.
struct KeepAwakeRefusal {
  int count = 0;
  std::string sentence;
  bool operator==(const KeepAwakeRefusal&) const = default;
};

struct ControlsSeams {
  std::shared_ptr<QuickTogglesStore> toggles;
  std::shared_ptr<AudioSwitcherStore> audio;
  // The settings store's keep-awake: read, and written as its own write with one notice.
  std::function<bool()> keepAwake;
  std::function<void(bool)> setKeepAwake;
  // Calls back on each change of the keep-awake setting, wherever it is written (the
  // Settings window, another face); dropping the subscription ends it. None: only this
  // face's own taps redraw its disc.
  std::function<platform::Subscription(std::function<void()>)> watchKeepAwake;
  // The hold refused while the setting is on; none: held, being asked for, or off. The disc
  // reads off meanwhile (the Mac is not kept awake), and a tap on it asks again.
  std::function<std::optional<KeepAwakeRefusal>()> keepAwakeRefused;
  std::function<void()> askKeepAwakeAgain;
  // The switches the quick-toggle store holds no state for on this desktop (Night Shift,
  // True Tone, the desktop icons): none read as off; a write answers whether it took.
  std::function<std::optional<bool>(ControlSwitch)> readSwitch;
  std::function<bool(ControlSwitch, bool)> writeSwitch;
  // Called with the kind instead of capturing through the capture service; none here.
  std::function<void(CaptureKind)> capture;
  // The capture service the Controls screen drives: shots, the recording's start and
  // stop, its state and the last capture's problem. Each absent one does or reads nothing.
  struct Capturing {
    std::function<void(bool interactive)> screenshot;
    std::function<void()> toggleRecording;
    std::function<bool()> isRecording;
    std::function<std::optional<double>()> recordingStartedAt;  // wall seconds
    std::function<std::optional<SurfaceFailure>()> problem;
    std::function<void()> clearProblem;
  };
  Capturing capturing;
  // Open a privacy pane or a settings pane; false: it did not open (and the line is logged).
  std::function<bool(PermissionKind)> openPrivacy;
  // The permission guide's fix for the kind (relaunch, reset and allow again).
  std::function<void(const PermissionFix&, PermissionKind)> permissionFix;
  // The one reminders store, through which the to-do faces ask for access.
  std::shared_ptr<RemindersStore> reminders;
  std::function<bool(SystemSettingsPane)> openPane;
  // The level-change haptic, when hover haptics are on.
  std::function<void()> haptic;
  // A fresh reading of this computer's battery.
  std::function<BatteryInfo()> readHealth;
  std::function<DeviceBatteryManager::BluetoothAnswer()> bluetoothAnswer;
  // The Bluetooth manager the Batteries screen lists and connects the paired devices with;
  // none: the screen makes its own through makeBluetooth, and without that lists only the
  // accessories that report a battery.
  std::shared_ptr<BluetoothManager> bluetooth;
  std::function<std::shared_ptr<BluetoothManager>()> makeBluetooth;
  // The one focus length every focus face shows and sets; none: 25 minutes, not kept.
  std::shared_ptr<FocusLength> focusLength;
  // Where the switches' 2 s watch runs while a screen shows them; none: read once on show.
  platform::RunLoop* loop = nullptr;
  // The pinned Shortcuts and their runner; none: the Controls screen shows no chips.
  std::shared_ptr<controls::ShortcutsStore> shortcuts;
  std::shared_ptr<controls::ShortcutsRunner> runner;
  // Reads the user's Shortcuts off the main loop and hands the names and a sentence (none
  // when the list is fine) back on it; none: the pickers wait for nothing.
  std::function<void(std::function<void(std::vector<std::string>, std::optional<std::string>)>)> listShortcuts;

  // Plays the commit haptic through the kit's gate: off with "hoverHaptics" off, else it
  // records the time (so a hover haptic right after is skipped) and plays every call.
  static void playLevelChange();
  // The desktop's Bluetooth authorisation (not determined 0, restricted 1, denied 2,
  // allowed always 3) as the widgets read it; any other value: not asked.
  static DeviceBatteryManager::BluetoothAnswer bluetoothAnswerOf(int authorization);
};

namespace widgetenv {
// None: the controls, batteries and focus widgets show that they can't reach the desktop.
inline const ui::EnvKey<std::shared_ptr<const ControlsSeams>> controlsSeams{"controlsSeams", nullptr};
}  // namespace widgetenv

namespace ControlSwitches {
// The Reads column: the store's state, the given keep-awake, the seams' own reading.
bool isOn(ControlSwitch s, const ControlsSeams& seams, bool keepAwake);
// Whether the Mac is kept awake as the disc shows it: the setting on and no refused hold.
bool keepsAwake(const ControlsSeams& seams);
// Flips the switch; a dark or mute switch already in the wanted state makes no call.
// Failures are published on the quick-toggle store's `failure`.
void set(ControlSwitch s, const ControlsSeams& seams, bool to);
}  // namespace ControlSwitches

// A round on/off control: black glyph on white when on, white on faint white when off.
struct ControlDisc {
  Glyph glyph = Glyph::darkMode;
  bool isOn = false;
  std::string label;
  bool isBusy = false;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

// The same hold and the same watch as the other faces'.
using ControlsHoldEdits = WidgetHoldEdits;
using WatchWhileVisible = GlanceWatch;

// Redraws `content` for the faces' wall seconds every `every` seconds while the page is
// shown; on a hidden page it draws once, for the time of that render, and keeps no timer.
struct FaceClock {
  double every = 1;  // seconds
  std::function<ui::View(double now)> content;
  ui::View body(ui::Ctx& ctx) const;
};

// A face clock of one second while `ticking`, else one render.
struct SecondClock {
  bool ticking = false;
  std::function<ui::View(double now)> content;
  ui::View body(ui::Ctx& ctx) const;
};

// Tells each failure the stores publish from the face's mount on: the quick-toggle store's
// every change to a failure (it clears before each switch, so a repeat is told again) and
// each failed switch of the audio store (counted, so a repeat is told again too).
// A face on a hidden page tells nothing.
struct ControlsFailureToasts {
  std::weak_ptr<QuickTogglesStore> toggles;
  std::weak_ptr<AudioSwitcherStore> audio;
  std::function<void(const std::string&)> say;
  ui::View body(ui::Ctx& ctx, const ui::View& content) const;
};

}  // namespace halvo
