/*
 * Draws the keyboard shortcuts of the settings and records new keys for them. ShortcutRows walks
 * the entries: one with a Hotkey gets a row with a recorder and a switch, the others show fixed
 * keys. All rows share the center, whose `recording` names the one action being recorded. A click
 * sets it, the recorder's body sees the change and installs a key monitor, and the next usable
 * press goes back to the center, which ends the recording.
 */
#include "settings/sections/ShortcutRows.hpp"

#include "kit/Glyph.hpp"
#include "kit/ProgressRing.hpp"
#include "kit/ShortcutBook.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/Choices.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/controls/Settings.hpp"
#include "kit/controls/SettingsControls.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "ui/LocalKeyMonitor.hpp"

namespace halvo {

using namespace ui;

namespace {

// Indexed by the numeric value of SettingsShortcut, so the order here must follow that enum; a new
// entry needs its title at the same position.
constexpr std::string_view kTitles[] = {"Open the notch",
                                        "Quick note",
                                        "Quick to-do",
                                        "Screenshot to the Shelf",
                                        "Clipboard history",
                                        "Open codes from anywhere",
                                        "Open passwords from anywhere",
                                        "Answer a question",
                                        "Settings"};

PaletteColor secondaryInk(double alpha) { return PaletteColor(235 / 255.0, 235 / 255.0, 245 / 255.0, alpha); }

// A key press that no virtual key code names can't be stored: it is swallowed and the
// recording goes on.
constexpr std::uint16_t kNoKeyCode = 0xFFFF;

// `token` is set just while this recorder captures keys, and install() tests it to avoid a second
// monitor. `resigned` is connected once, when the object is made.
struct RecorderMonitor {
  platform::Subscription token;
  platform::Subscription resigned;
};

}  // namespace

std::string_view title(SettingsShortcut entry) { return kTitles[static_cast<int>(entry)]; }

std::optional<Hotkey> hotkey(SettingsShortcut entry) {
  using S = SettingsShortcut;
  // answer and settings have no Hotkey to rebind; the nullopt they get is what makes ShortcutRows
  // draw them with fixed keys.
  switch (entry) {
    case S::openNotch: return Hotkey::toggle;
    case S::quickNote: return Hotkey::jot;
    case S::quickTodo: return Hotkey::todoJot;
    case S::screenshot: return Hotkey::screenshot;
    case S::clipboard: return Hotkey::clipboard;
    case S::codes: return Hotkey::codes;
    case S::passwords: return Hotkey::passwords;
    case S::answer:
    case S::settings: break;
  }
  return std::nullopt;
}

std::vector<std::string> fixedKeys(SettingsShortcut entry) {
  // Three caps that read as a range, 1 to 9, with an en dash in the middle.
  if (entry == SettingsShortcut::answer) return {"1", "\u2013", "9"};
  if (entry == SettingsShortcut::settings) return {"Ctrl", ","};
  return {};
}

std::string ShortcutRecorder::label(Hotkey action, const ShortcutBinding& binding, bool recording) {
  if (recording) return std::string(recordingHelp);
  std::string out = std::string(title(action)) + ":";
  for (const auto& cap : KeyNames::current().parts(binding.combo())) out += " " + cap;
  return out;
}

View ShortcutRecorder::body(Ctx& ctx) const {
  auto c = center;
  const Hotkey h = hotkey;
  const bool recording = c->recording.get() == std::optional(h);
  const ShortcutBinding binding = c->binding(h);
  auto held = ctx.state("held", std::uint32_t{0});
  auto monitors = ctx.envObjectPtr<LocalKeyMonitor>();
  auto slot = ctx.object<RecorderMonitor>("monitor", [&] {
    auto* m = new RecorderMonitor;
    // Another window taking the keyboard ends the recording without a change.
    if (monitors)
      m->resigned = monitors->resignedKey.connect([c, h] {
        // Each recorder listens for this signal, so it first checks that the recording is its own;
        // otherwise one row could cancel another's.
        if (c->recording.peek() == std::optional(h)) c->cancelRecording();
      });
    return m;
  });

  auto install = [slot, monitors, held, c, h] {
    // Both onChange and onAppear may call this for the same recording; the second call must leave
    // the first monitor alone.
    if (slot->token || !monitors) return;
    held.set(0);
    LocalKeyMonitor::Monitor m;
    m.key = [c, h](const platform::KeyEvent& e) {
      // False lets the press go on to others, for a monitor that is still installed when the
      // recording has ended or moved to another action.
      if (c->recording.peek() != std::optional(h)) return false;
      if (e.keyCode == kNoKeyCode) return true;
      // A press that recordedCombo cannot turn into a combo ends the recording and leaves the
      // binding as it was.
      if (auto combo = recordedCombo(e.keyCode, e.modifiers)) (void)c->finishRecording(*combo);
      else c->cancelRecording();
      return true;
    };
    m.flagsChanged = [c, h, held](std::uint32_t flags) {
      if (c->recording.peek() != std::optional(h)) return false;
      // Kept as view state so the recorder can show the modifiers while they are held, before a
      // key completes the combo.
      held.set(flags & platform::ModifierFlag::deviceIndependentMask);
      return true;
    };
    slot->token = monitors->install(std::move(m));
  };
  // Can run twice, once when the recording ends and again when the view goes; the second run finds
  // nothing left to undo.
  auto remove = [slot, held] {
    slot->token.reset();
    held.set(0);
  };

  View face;
  if (recording) {
    // Only the modifiers of this combo are read, so the key code 0 is just a filler.
    const auto signs = KeyNames::modifierSymbols(ShortcutCombo::fromFlags(0, held.get()).modifiers);
    if (signs.empty()) {
      HalvoType style{12.5, HalvoType::Weight::medium, 1.0, 0, HalvoType::Face::system, secondaryInk(0.38)};
      face = halvoType(Text("Type keys"), style).lineLimit(1);
    } else {
      face = View(KeyCaps{signs});
    }
  } else {
    // A switched-off shortcut still shows its keys, faded, so the user sees what switching it on
    // brings back.
    face = View(KeyCaps{c->names().parts(binding.combo())}).opacity(binding.enabled ? 1.0 : 0.4);
  }
  const Shape shape = Shape::roundedRect(7, true);
  View box = face.padding(Edge::horizontal, 6)
                 .frame(FrameSpec{}.minWidth(92).minHeight(26))
                 .background(shape.fill(Palette::fillSoft));
  // The inset is half the line's width of 1, which keeps the whole stroke inside the box.
  if (recording) box = box.overlay(shape.inset(0.5).stroke(Palette::blue, 1));
  return Button(std::move(box),
                [c, h] {
                  // Reads the center at the moment of the click, so a second click on the same box
                  // cancels, and a click on another box moves the recording there.
                  if (c->recording.peek() == std::optional(h)) c->cancelRecording();
                  else c->beginRecording(h);
                })
      .buttonStyle(PressStyle{0.94})
      .contentShape(shape)
      .help(std::string(recording ? recordingHelp : idleHelp))
      .accessibilityLabel(label(h, binding, recording))
      .onChange(recording, std::function<void(const bool&, const bool&)>([install, remove](const bool&, const bool& now) {
                  // Follows the center's state and not the click, so a recording begun from the
                  // problem line's "Choose other keys" installs the monitor too.
                  if (now) install();
                  else remove();
                }))
      .onAppear([install, c, h] {
        // A recorder that appears when its recording is already under way gets no change to react
        // to, so it has to install here.
        if (c->recording.peek() == std::optional(h)) install();
      })
      .onDisappear([remove, c, h] {
        remove();
        // Without this the center would stay in recording with no view left to read the keys.
        if (c->recording.peek() == std::optional(h)) c->cancelRecording();
      });
}

View ShortcutNoteLine::body(Ctx&) const {
  const auto& notes = center->notes.get();
  auto it = notes.find(hotkey);
  if (it == notes.end()) return EmptyView();
  auto c = center;
  const Hotkey h = hotkey;
  return View(SettingsProblemLine{it->second.sentence, SettingsProblemLine::Fix{"Choose other keys", [c, h] {
                                                                                 c->beginRecording(h);
                                                                               }}});
}

View ShortcutBindingRow::body(Ctx&) const {
  auto c = center;
  const Hotkey h = hotkey;
  const ShortcutBinding binding = c->binding(h);
  const std::string name(title(h));
  std::vector<View> trailing;
  // The undo button exists only while the binding differs from its default, so an untouched row
  // has just the recorder and the switch.
  if (binding != defaultBinding(h))
    trailing.push_back(View(IconButton{.glyph = Glyph::undo,
                                       .label = "Put back the original keys for " + name,
                                       .glyphSize = 12,
                                       .weight = Font::medium,
                                       .ink = secondaryInk(0.64),
                                       .action = [c, h] { (void)c->resetToDefault(h); },
                                       .diameter = 26}));
  trailing.push_back(View(ShortcutRecorder{h, c}));
  // The switch holds no copy of its own: it reads and writes the center, so a reset elsewhere
  // shows here as well.
  Binding<bool> on([c, h] { return c->binding(h).enabled; }, [c, h](bool want) { (void)c->setEnabled(h, want); });
  trailing.push_back(View(HalvoSwitch{on, name, HalvoSwitch::Look::settings}));
  return VStack(HAlign::leading, 0,
                {View(SettingsRow{name, std::nullopt, std::nullopt, HStack(VAlign::center, 8, std::move(trailing))}),
                 View(ShortcutNoteLine{h, c})});
}

View ShortcutKeysRow::body(Ctx&) const {
  const ShortcutBinding binding = center->binding(hotkey);
  View trailing = binding.enabled ? View(KeyCaps{center->names().parts(binding.combo())}) : View(SettingsValue{"Off"});
  return VStack(HAlign::leading, 0,
                {View(SettingsRow{title, std::nullopt, std::nullopt, std::move(trailing)}),
                 View(ShortcutNoteLine{hotkey, center})});
}

View ShortcutRows::body(Ctx&) const {
  auto c = center;
  std::vector<View> rows;
  for (SettingsShortcut entry : allSettingsShortcuts) {
    // Adds the rule before each row but the first, so none stands at the top of the list.
    if (!rows.empty()) rows.push_back(View(SettingsRule{}));
    if (auto h = hotkey(entry)) rows.push_back(View(ShortcutBindingRow{*h, c}));
    else rows.push_back(View(SettingsRow{std::string(title(entry)), std::nullopt, std::nullopt, View(KeyCaps{fixedKeys(entry)})}));
  }
  rows.push_back(View(SettingsRule{}));
  HalvoButton reset;
  reset.title = "Reset all";
  reset.kind = HalvoButton::Kind::secondary();
  reset.size = HalvoButton::Size::small;
  reset.action = [c] { c->resetAll(); };
  rows.push_back(View(SettingsRow{"Reset all shortcuts", std::string("Back to the keys Halvo comes with, every one on"),
                                  std::nullopt, View(std::move(reset)).fixedSize().disabled(!c->hasCustomShortcuts())}));
  return VStack(HAlign::leading, 0, std::move(rows));
}

}  // namespace halvo
