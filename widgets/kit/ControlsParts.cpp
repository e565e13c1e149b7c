#include "widgets/kit/ControlsParts.hpp"

#include <array>
#include <utility>

#include "kit/LoopTimeline.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/Palette.hpp"
#include "platform/Log.hpp"
#include "platform/Observation.hpp"
#include "ui/Animation.hpp"
#include "ui/Views.hpp"
#include "widgets/kit/WidgetFaces.hpp"

namespace halvo {

using namespace ui;

std::string_view toString(CaptureKind kind) {
  switch (kind) {
    case CaptureKind::screenshot: return "screenshot";
    case CaptureKind::region: return "region";
    case CaptureKind::record: return "record";
  }
  return "screenshot";
}

std::string_view toString(SystemSettingsPane pane) {
  switch (pane) {
    case SystemSettingsPane::focus: return "focus";
    case SystemSettingsPane::wifi: return "wifi";
    case SystemSettingsPane::bluetooth: return "bluetooth";
    case SystemSettingsPane::sound: return "sound";
    case SystemSettingsPane::displays: return "displays";
  }
  return "focus";
}

const std::vector<SystemSettingsPane>& allSystemSettingsPanes() {
  static const std::vector<SystemSettingsPane> all{SystemSettingsPane::focus, SystemSettingsPane::wifi, SystemSettingsPane::bluetooth,
                                                   SystemSettingsPane::sound, SystemSettingsPane::displays};
  return all;
}

std::optional<SystemSettingsPane> systemSettingsPaneNamed(std::string_view raw) {
  for (SystemSettingsPane p : allSystemSettingsPanes())
    if (toString(p) == raw) return p;
  return std::nullopt;
}

std::string_view toString(ControlSwitch s) {
  switch (s) {
    case ControlSwitch::dark: return "dark";
    case ControlSwitch::nightShift: return "nightShift";
    case ControlSwitch::keepAwake: return "keepAwake";
    case ControlSwitch::mute: return "mute";
    case ControlSwitch::trueTone: return "trueTone";
    case ControlSwitch::desktopIcons: return "desktopIcons";
  }
  return "dark";
}

ControlSwitchFacts facts(ControlSwitch s) {
  switch (s) {
    case ControlSwitch::dark: return {Glyph::darkMode, "Dark Mode", "Dark Mode"};
    case ControlSwitch::nightShift: return {Glyph::nightShift, "Night Shift", "Night Shift"};
    case ControlSwitch::keepAwake: return {Glyph::coffee, "Keep your Mac awake", "Keep awake"};
    case ControlSwitch::mute: return {Glyph::volumeMuted, "Mute the sound", "Mute"};
    case ControlSwitch::trueTone: return {Glyph::trueTone, "True Tone", "True Tone"};
    case ControlSwitch::desktopIcons: return {Glyph::eyeSlash, "Hide the icons on the desktop", "Hide icons"};
  }
  return {Glyph::darkMode, "", ""};
}

void ControlsSeams::playLevelChange() { Haptics::playCommit(); }

DeviceBatteryManager::BluetoothAnswer ControlsSeams::bluetoothAnswerOf(int authorization) {
  using A = DeviceBatteryManager::BluetoothAnswer;
  switch (authorization) {
    case 1:
    case 2: return A::refused;
    case 3: return A::allowed;
    default: return A::notAsked;
  }
}

namespace {
// The sentence of a switch the desktop did not follow, as the quick-toggle store words it.
SurfaceFailure refusal(ControlSwitch s, bool to, bool exists) {
  std::string what = "turning ";
  what += toString(s);
  what += to ? " on failed" : " off failed";
  // No display here adapts its white point to the room: say so, not that it refused.
  if (s == ControlSwitch::trueTone && !exists)
    return SurfaceFailure{"Controls", what, "no True Tone on this display", "This display has no True Tone."};
  std::string sentence = s == ControlSwitch::desktopIcons ? std::string("The desktop icons") : facts(s).caption;
  sentence += " didn't change on this Mac.";
  return SurfaceFailure{"Controls", what, "no switch of this desktop answered", sentence};
}

std::optional<QuickTogglesStore::Switch> storeSwitch(ControlSwitch s) {
  switch (s) {
    case ControlSwitch::nightShift: return QuickTogglesStore::Switch::nightShift;
    case ControlSwitch::trueTone: return QuickTogglesStore::Switch::trueTone;
    case ControlSwitch::desktopIcons: return QuickTogglesStore::Switch::desktopIcons;
    default: return std::nullopt;
  }
}
}  // namespace

bool ControlSwitches::isOn(ControlSwitch s, const ControlsSeams& seams, bool keepAwake) {
  const auto* t = seams.toggles.get();
  switch (s) {
    case ControlSwitch::dark: return t && t->isDark.get();
    case ControlSwitch::mute: return t && t->isMuted.get();
    case ControlSwitch::keepAwake: return keepAwake;
    case ControlSwitch::desktopIcons:
      if (t) return t->desktopIconsHidden.get();
      break;
    case ControlSwitch::nightShift:
      if (t && t->backend.setNightShift) return t->nightShift.get();
      break;
    case ControlSwitch::trueTone: break;
  }
  return seams.readSwitch && seams.readSwitch(s).value_or(false);
}

bool ControlSwitches::keepsAwake(const ControlsSeams& seams) {
  if (!seams.keepAwake || !seams.keepAwake()) return false;
  return !(seams.keepAwakeRefused && seams.keepAwakeRefused());
}

void ControlSwitches::set(ControlSwitch s, const ControlsSeams& seams, bool to) {
  auto* t = seams.toggles.get();
  switch (s) {
    case ControlSwitch::dark:
      if (!t || t->isDark.peek() == to) return;
      t->toggleDark();
      return;
    case ControlSwitch::mute:
      if (!t || t->isMuted.peek() == to) return;
      t->toggleMute();
      return;
    case ControlSwitch::keepAwake:
      // On already, but refused: the setting stays and the hold is asked for again.
      if (to && seams.keepAwake && seams.keepAwake() && seams.keepAwakeRefused && seams.keepAwakeRefused()) {
        if (seams.askKeepAwakeAgain) seams.askKeepAwakeAgain();
        return;
      }
      if (seams.setKeepAwake) seams.setKeepAwake(to);
      return;
    case ControlSwitch::nightShift:
      if (t && t->backend.setNightShift) {
        t->setNightShift(to);
        return;
      }
      [[fallthrough]];
    case ControlSwitch::desktopIcons:
      // The store's, which never fails: the next refresh shows what the desktop took.
      if (s == ControlSwitch::desktopIcons && t) {
        t->setDesktopIcons(to);
        return;
      }
      [[fallthrough]];
    case ControlSwitch::trueTone: {
      if (t) t->clearFailure();
      if (seams.writeSwitch && seams.writeSwitch(s, to)) return;
      const auto f = refusal(s, to, seams.readSwitch && seams.readSwitch(s).has_value());
      platform::Log::line(f.logLine());
      if (!t) return;
      t->failure.set(f);
      t->failedSwitch.set(storeSwitch(s));
      return;
    }
  }
}

View ControlDisc::body(Ctx& ctx) const {
  const bool reduce = ctx.env(ui::env::reduceMotion);
  View mark = glyphs::view(glyph, 12.6 * glyphs::sizeFactor(glyph), Font::medium, 18)
                  .frame(18, 18)
                  .foregroundColor(isOn ? Palette::black : Palette::ink)
                  .accessibilityHidden();
  View disc = ZStack({Shape::circle().fill(Color(isOn ? Palette::ink : Palette::fill)), mark})
                  .frame(44, 44)
                  .contentShape(Shape::circle())
                  .modifier(FocusRing{Shape::circle()})
                  .animation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84), isOn)
                  .opacity(isBusy ? 0.6 : 1.0);
  return Button(disc, action)
      .buttonStyle(PressStyle{0.94})
      .help(label)
      .accessibilityLabel(label)
      .accessibilityValue(isOn ? "On" : "Off")
      .accessibilityAddTraits(AccessibilityTrait::toggle);
}

View FaceClock::body(Ctx& ctx) const {
  if (!ctx.env(kitenv::loopsVisible) || !(every > 0)) return content ? content(widgetNow(ctx)) : View(EmptyView());
  const double wallMinusHost = widgetClockOffset(ctx);
  return TimelineView(TimelineSchedule::periodic(every), [content = content, wallMinusHost](double hostNow) {
    return content ? content(hostNow + wallMinusHost) : View(EmptyView());
  });
}

View SecondClock::body(Ctx& ctx) const {
  if (ticking) return View(FaceClock{1, content});
  return content ? content(widgetNow(ctx)) : View(EmptyView());
}

namespace {
// Re-arms after each change, so every publication is seen, even two within one turn.
struct FailureWatch {
  std::weak_ptr<QuickTogglesStore> toggles;
  std::weak_ptr<AudioSwitcherStore> audio;
  std::function<void(const std::string&)> say;
  bool visible = true;
  platform::Tracking togglesWatch, audioWatch;

  void armToggles() {
    auto t = toggles.lock();
    if (!t) return;
    togglesWatch = platform::track([t] { (void)t->failure.get(); }, [this] {
      auto store = toggles.lock();
      if (store && store->failure.peek() && say && visible) say(store->failure.peek()->sentence);
      armToggles();
    });
  }
  void armAudio() {
    auto a = audio.lock();
    if (!a) return;
    // The failure itself: one equal to the one already published is no change, and says nothing.
    audioWatch = platform::track([a] { (void)a->failure.get(); }, [this] {
      auto store = audio.lock();
      if (store && store->failure.peek() && say && visible) say(store->failure.peek()->sentence);
      armAudio();
    });
  }
};
}  // namespace

View ControlsFailureToasts::body(Ctx& ctx, const View& content) const {
  auto watch = ctx.object<FailureWatch>("failures", [] { return new FailureWatch(); });
  watch->say = say;
  // A face on a page built beside the shown one stays quiet: the shown page's face speaks.
  watch->visible = ctx.env(kitenv::loopsVisible);
  if (watch->toggles.lock() != toggles.lock()) {
    watch->toggles = toggles;
    watch->armToggles();
  }
  if (watch->audio.lock() != audio.lock()) {
    watch->audio = audio;
    watch->armAudio();
  }
  return content;
}

}  // namespace halvo
