// Recording, switching and resetting the global shortcuts: what is stored, what registers
// with the desktop and the note a refused combination leaves.
#include <gtest/gtest.h>

#include "app/SettingsStore.hpp"
#include "app/ShortcutCenter.hpp"
#include "kit/ShortcutBook.hpp"
#include "platform/HotKeys.hpp"
#include "platform/Input.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"

using namespace halvo;
namespace Flag = platform::ModifierFlag;

namespace {

constexpr std::uint32_t kJ = 38, kC = 8, kN = 45, kF5 = 96, kEscape = 53;
// These masks are in the form a binding stores, not the `Flag` values of a key press: 0x1800 is
// 0x1000 for Control plus 0x800 for Option, and the cases below also use 0x200 for Shift.
constexpr std::uint32_t ctrlOpt = 0x1800, cmd = 0x100;

// Members initialise in the order they are declared, and later ones use earlier ones: `loop` takes
// `clock`, `store` takes `defaults` and `loop`, and `center` takes pointers to `store`, `hotkeys`
// and `keys`. Keep `center` last, so that it is also the first to be destroyed.
struct Center : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::vector<std::string> lines;
  std::shared_ptr<SettingsStore> store = SettingsStore::make(*defaults, loop, [](const std::string&) {});
  platform::MemoryHotKeys keys;
  HotkeyManager hotkeys;
  std::vector<Hotkey> fired;
  // The lambda runs at once, so both actions have their handlers before the center exists. The
  // center gets `keys` through a function that returns its address, which lets a test replace the
  // contents of `keys` in place.
  std::shared_ptr<ShortcutCenter> center = [this] {
    hotkeys.onToggle = [this] { fired.push_back(Hotkey::toggle); };
    hotkeys.onJot = [this] { fired.push_back(Hotkey::jot); };
    return std::make_shared<ShortcutCenter>(ShortcutCenter::Seams{
        store.get(), &hotkeys, std::make_shared<ShortcutBook>(), [this] { return &keys; }, {},
        [this](const std::string& l) { lines.push_back(l); }});
  }();

  // Both the key code and the modifiers must match exactly. The cast is needed because braces
  // reject narrowing a 32-bit code.
  bool registered(std::uint32_t keyCode, std::uint32_t mods) const {
    for (const auto& k : keys.registered())
      if (k == platform::HotKey{static_cast<std::uint16_t>(keyCode), mods}) return true;
    return false;
  }
  // No value means the action has no note at all, which a test can tell from a note with an empty
  // sentence.
  std::optional<std::string> noteOf(Hotkey h) const {
    auto it = center->notes.peek().find(h);
    if (it == center->notes.peek().end()) return std::nullopt;
    return it->second.sentence;
  }
  // Matches part of any line since the fixture was built. Nothing clears `lines`, so text logged
  // by an earlier step still counts.
  bool logged(std::string_view text) const {
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

// Each combination recorded for "Open the notch": kept, or refused with its note while the
// old keys stay stored, registered and published.
TEST_F(Center, ARecordedCombinationIsStoredOrRefusedWithItsNote) {
  using K = ShortcutProblem::Kind;
  // An empty `problem` means the combination is accepted, and its `sentence` is then empty too.
  struct Case {
    const char* name;
    std::uint32_t keyCode, modifiers;
    bool taken;  // another program holds it
    std::optional<K> problem;
    std::string sentence;
  } cases[] = {
      {"Control, Option and J", kJ, ctrlOpt, false, std::nullopt, ""},
      {"F5 alone", kF5, 0, false, std::nullopt, ""},
      {"a plain J", kJ, 0, false, K::needsModifier,
       "Add Command, Control or Option to J: without one it would fire while you type."},
      {"Shift and J", kJ, 0x200, false, K::needsModifier,
       "Add Command, Control or Option to \u21e7J: without one it would fire while you type."},
      {"Command and C", kC, cmd, false, K::everyApp, "\u2318C is Copy in every app, so Halvo won't take it. Try another."},
      {"quick note's keys", kN, ctrlOpt, false, K::halvo,
       "\u2303\u2325N is already Halvo's shortcut for \u201cQuick note\u201d. Pick another, or change that one first."},
      {"keys another program holds", kJ, ctrlOpt, true, K::refused,
       "Another app already uses \u2303\u2325J, so Halvo kept \u2303\u2325C."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one fixture. Assigning a fresh registry drops the last case's registrations
    // and taken marks, so `markTaken` has to come after it.
    keys = platform::MemoryHotKeys{};
    if (c.taken) keys.markTaken({static_cast<std::uint16_t>(c.keyCode), c.modifiers});
    // An accepted case leaves its keys stored: without this reset, Control, Option and J from the
    // first case would be the old keys of the second. `apply` then registers the defaults in the
    // emptied registry.
    store->resetShortcutBindings();
    center->notes.set({});
    center->apply();
    center->startRecording(Hotkey::toggle);
    // Showing that the default keys are gone here gives the later `registered` check its meaning:
    // in a refused case they must have been registered again.
    EXPECT_FALSE(registered(kC, ctrlOpt)) << "paused while recording";
    const auto problem = center->record({c.keyCode, c.modifiers});
    EXPECT_FALSE(center->recording.peek());
    EXPECT_EQ(problem ? std::optional(problem->kind) : std::nullopt, c.problem);
    // A refusal expects the default binding; F5 alone, being accepted, expects key code 96 with
    // modifiers 0, switched on.
    const auto want = c.problem ? defaultBinding(Hotkey::toggle) : ShortcutBinding{Hotkey::toggle, c.keyCode, c.modifiers, true};
    EXPECT_EQ(store->shortcutBinding(Hotkey::toggle), want);
    // The store and the center's published binding are compared separately, since either could
    // change without the other.
    EXPECT_EQ(center->binding(Hotkey::toggle), want);
    EXPECT_TRUE(registered(want.keyCode, want.modifiers));
    EXPECT_EQ(noteOf(Hotkey::toggle).value_or(""), c.sentence);
  }
}

TEST_F(Center, RecordingPausesOurKeysAndCancellingLeavesThemAsTheyWere) {
  center->apply();
  // `record` returns no problem here, just as it does for accepted keys, so the stored binding is
  // checked next to show that nothing was saved.
  EXPECT_FALSE(center->record({kJ, ctrlOpt})) << "nothing is recording";
  EXPECT_EQ(store->shortcutBinding(Hotkey::toggle), defaultBinding(Hotkey::toggle));

  center->startRecording(Hotkey::toggle);
  EXPECT_TRUE(logged("Halvo Shortcuts: recording new keys for Open the notch (Halvo's own shortcuts paused)"));
  EXPECT_FALSE(keys.press({kN, ctrlOpt})) << "quick note's keys reach the recorder, not its action";
  // A second start without a cancel moves the recording to the other action, and the keys stay
  // paused.
  center->startRecording(Hotkey::jot);
  EXPECT_EQ(center->recording.peek(), std::optional(Hotkey::jot));
  EXPECT_TRUE(hotkeys.isPaused());
  // The recorder hands nothing over for Escape, with or without modifiers.
  EXPECT_FALSE(recordedCombo(kEscape, Flag::command));
  center->cancelRecording();
  EXPECT_FALSE(center->recording.peek());
  EXPECT_FALSE(hotkeys.isPaused());
  EXPECT_TRUE(keys.press({kN, ctrlOpt}));
  // Exactly one entry: the press made during recording was neither delivered nor kept for later.
  EXPECT_EQ(fired, std::vector<Hotkey>{Hotkey::jot});
  EXPECT_EQ(store->shortcutBinding(Hotkey::jot), defaultBinding(Hotkey::jot));
}

TEST_F(Center, AKeyPressBecomesTheCombinationOfItsHeldModifiers) {
  // Only the four modifiers count: Command with Shift gives 0x100 + 0x200 = 0x300, while Caps
  // Lock, Function and the keypad flag are dropped. Of the key code only the low 16 bits remain,
  // so 0x10000 + 38 becomes 38.
  struct Case {
    std::uint32_t keyCode, flags;
    std::optional<ShortcutCombo> combo;
  } cases[] = {
      {kJ, Flag::control | Flag::option, ShortcutCombo{kJ, ctrlOpt}},
      {kJ, Flag::command | Flag::shift | Flag::capsLock | Flag::function | Flag::numericPad, ShortcutCombo{kJ, 0x300}},
      {0x10000 + kJ, Flag::control, ShortcutCombo{kJ, 0x1000}},
      {kEscape, 0, std::nullopt},
      {kEscape, Flag::command | Flag::control, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(recordedCombo(c.keyCode, c.flags), c.combo) << c.keyCode << " " << c.flags;
}

// Off, put back, taken by another action, and every one reset at once.
TEST_F(Center, SwitchesAndResetsGoThroughTheSameChecks) {
  center->apply();
  EXPECT_FALSE(center->canResetAll());
  // The result is a problem or nothing, so false means the change went through.
  EXPECT_FALSE(center->setEnabled(Hotkey::jot, false));
  EXPECT_FALSE(center->binding(Hotkey::jot).enabled);
  EXPECT_FALSE(registered(kN, ctrlOpt));
  // Being switched off is enough to differ from the defaults, even with the keys unchanged.
  EXPECT_TRUE(center->canResetAll());
  EXPECT_TRUE(logged("Halvo Shortcuts: Quick note is now off"));

  // Open the notch takes quick note's default keys while quick note is off: putting quick
  // note back is then refused and leaves it as it was.
  center->startRecording(Hotkey::toggle);
  EXPECT_TRUE(center->record({kN, ctrlOpt})) << "an action that is off still holds its keys";
  ASSERT_TRUE(center->setEnabled(Hotkey::jot, true) == std::nullopt);
  // The order matters: quick note moves to J first, which frees N for the toggle to take.
  // Resetting quick note then asks for keys the toggle holds.
  center->startRecording(Hotkey::jot);
  ASSERT_FALSE(center->record({kJ, ctrlOpt}));
  center->startRecording(Hotkey::toggle);
  ASSERT_FALSE(center->record({kN, ctrlOpt}));
  const auto refused = center->resetBinding(Hotkey::jot);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind, ShortcutProblem::Kind::halvo);
  EXPECT_EQ(refused->other, Hotkey::toggle);
  EXPECT_EQ(store->shortcutBinding(Hotkey::jot), (ShortcutBinding{Hotkey::jot, kJ, ctrlOpt, true}));

  // Resetting everything succeeds where the single reset was refused, because the toggle gives up
  // N in the same step.
  center->resetAll();
  for (Hotkey h : allHotkeys) EXPECT_EQ(center->binding(h), defaultBinding(h));
  EXPECT_FALSE(center->canResetAll());
  // The stored entry is removed, not rewritten with default values.
  EXPECT_FALSE(defaults->object("shortcuts.bindings.v1"));
  EXPECT_TRUE(registered(kC, ctrlOpt));
  EXPECT_TRUE(registered(kN, ctrlOpt));
}

// Keys another program held before we started: a note that says so, which goes once the
// keys register.
TEST_F(Center, KeysTakenBeforeLaunchLeaveANoteUntilTheyRegister) {
  // Marked before `apply`, so the very first registration is the one refused.
  keys.markTaken({static_cast<std::uint16_t>(kC), ctrlOpt});
  center->apply();
  center->refreshRefusedNotes();
  EXPECT_EQ(noteOf(Hotkey::toggle).value_or(""),
            "Another app took \u2303\u2325C first, so this shortcut does nothing. Choose other keys here, or change that "
            "app's shortcut.");
  EXPECT_EQ(center->binding(Hotkey::toggle), defaultBinding(Hotkey::toggle)) << "nothing is put back at launch";
  center->startRecording(Hotkey::toggle);
  EXPECT_FALSE(center->record({kJ, ctrlOpt}));
  EXPECT_FALSE(noteOf(Hotkey::toggle)) << "new keys that register end the note";
  EXPECT_TRUE(registered(kJ, ctrlOpt));
}

TEST(ShortcutKeys, CapsAndTextNameEveryKey) {
  // A key name longer than one character is set off from the modifier signs by a space, as in "⌥
  // Key 200", but F1 alone gets no leading space. The extra 0x4000 bit shows in neither form, a
  // switched-off binding reads the same, and a code without a name falls back to its number.
  struct Case {
    ShortcutBinding binding;
    std::vector<std::string> caps;
    std::string text;
  } cases[] = {
      {{Hotkey::jot, kN, ctrlOpt, true}, {"\u2303", "\u2325", "N"}, "\u2303\u2325N"},
      {{Hotkey::jot, kN, ctrlOpt | 0x4000, false}, {"\u2303", "\u2325", "N"}, "\u2303\u2325N"},
      {{Hotkey::jot, 122, 0x1100, true}, {"\u2303", "\u2318", "F1"}, "\u2303\u2318 F1"},
      {{Hotkey::jot, 123, 0x100, true}, {"\u2318", "\u2190"}, "\u2318\u2190"},
      {{Hotkey::jot, 200, 0x800, true}, {"\u2325", "Key 200"}, "\u2325 Key 200"},
      {{Hotkey::jot, 122, 0, true}, {"F1"}, "F1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shortcutKeyCaps(c.binding), c.caps);
    EXPECT_EQ(shortcutKeysText(c.binding.keyCode, c.binding.modifiers), c.text);
  }
}

}  // namespace
