// The shortcut center over the settings store, the hot-key manager and the in-memory
// desktop hot keys: new keys checked, applied with roll-back and explained in notes;
// recording pauses our own keys; the store is followed and set back to what is in effect.
#include <gtest/gtest.h>

#include "settings/store/SettingsStore.hpp"
#include "desktop/ShortcutCenter.hpp"
#include "kit/ShortcutBook.hpp"
#include "platform/HotKeys.hpp"
#include "platform/Input.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"

using namespace halvo;
namespace Flag = platform::ModifierFlag;
using platform::PlistDict;
using platform::PlistValue;
using K = ShortcutProblem::Kind;

namespace {

constexpr std::uint32_t kJ = 38, kC = 8, kN = 45, kV = 9, kK = 40, kF5 = 96, kEscape = 53, kDelete = 51;
// Modifier masks as a ShortcutCombo holds them. Control is 0x1000 and ctrlOpt adds 0x800 for
// Option. They are not the ModifierFlag bits of a key event, which recordedCombo translates into
// these.
constexpr std::uint32_t ctrlOpt = 0x1800, cmd = 0x100, shift = 0x200, ctrl = 0x1000;

// Wires a real settings store, hot-key manager and shortcut center together over in-memory
// defaults and an in-memory table of registered keys. A test can then compare four places that
// must agree: the store, the center, the book and the keys really registered. Later fields hold
// pointers or references to earlier ones, so their order matters.
struct Center : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::vector<std::string> lines;
  // The store's own log is thrown away, so that the lines compared below come from the manager and
  // the center alone.
  std::shared_ptr<SettingsStore> store = SettingsStore::make(*defaults, loop, [](const std::string&) {});
  platform::MemoryHotKeys keys;
  std::vector<ShortcutCombo> desktop{{kDelete, ctrlOpt}};  // the desktop's own Control+Alt+Delete
  // Counts how often the center asks for the desktop's shortcuts, since some paths must not ask at
  // all.
  int desktopReads = 0;
  std::function<void(const std::string&)> log = [this](const std::string& l) { lines.push_back(l); };
  // The manager is given the address of the keys table. Tests assign a new table to the same
  // field, which wipes registrations and taken marks while that address stays good.
  HotkeyManager hotkeys{loop, HotkeyManager::onDesktop([this] { return &keys; }), log};
  std::shared_ptr<ShortcutBook> book = std::make_shared<ShortcutBook>();
  std::vector<Hotkey> fired;
  std::shared_ptr<ShortcutCenter> center = std::make_shared<ShortcutCenter>(ShortcutCenter::Seams{
      store.get(), &hotkeys, book,
      [this] {
        ++desktopReads;
        return desktop;
      },
      log, KeyNames::tables(), &loop});

  // Records firings of these two shortcuts; a press of another one leaves the list as it was.
  Center() {
    hotkeys.onToggle = [this] { fired.push_back(Hotkey::toggle); };
    hotkeys.onJot = [this] { fired.push_back(Hotkey::jot); };
  }
  // Looks in the desktop's table and not in the center, so it shows which keys would really fire.
  // Control and Option are assumed unless a test says otherwise.
  bool registered(std::uint32_t keyCode, std::uint32_t mods = ctrlOpt) const {
    for (const auto& k : keys.registered())
      if (k == platform::HotKey{static_cast<std::uint16_t>(keyCode), mods}) return true;
    return false;
  }
  // Gives nullopt when the shortcut has no note. Most callers turn that into an empty string,
  // which then stands for "no note expected".
  std::optional<std::string> noteOf(Hotkey h) const {
    auto it = center->notes.peek().find(h);
    if (it == center->notes.peek().end()) return std::nullopt;
    return it->second.sentence;
  }
  bool logged(std::string_view text) const {
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  // The store's change notices are followed on the loop, so a test turns it before looking at what
  // a change led to.
  void settle() { loop.runUntilIdle(); }
};

// New keys for "Open the notch": kept, or refused with the note's sentence while the old
// keys stay stored, registered and in the book.
TEST_F(Center, NewKeysAreTakenOrRefusedWithTheirSentence) {
  // A case without a problem expects the new keys to be kept and no note; a case with one expects
  // the built-in keys to stay and the sentence to be shown.
  struct Case {
    const char* name;
    std::uint32_t keyCode, modifiers;
    bool taken;  // another program holds it
    std::optional<K> problem;
    std::string sentence;
  } cases[] = {
      {"Control, Option and J", kJ, ctrlOpt, false, std::nullopt, ""},
      {"F5 alone", kF5, 0, false, std::nullopt, ""},
      {"Escape, even with Command", kEscape, cmd, false, K::needsModifier,
       "Add Command, Control or Option to Super+\u238b: without one it would fire while you type."},
      {"Shift and J", kJ, shift, false, K::needsModifier,
       "Add Command, Control or Option to Shift+J: without one it would fire while you type."},
      {"Command and C", kC, cmd, false, K::everyApp, "Super+C is Copy in every app, so Halvo won't take it. Try another."},
      {"Control and C, this desktop's Copy", kC, ctrl, false, K::everyApp,
       "Ctrl+C is Copy in every app, so Halvo won't take it. Try another."},
      {"Control and Z, this desktop's Undo", 6, ctrl, false, K::everyApp,
       "Ctrl+Z is Undo in every app, so Halvo won't take it. Try another."},
      {"Command, Shift and Q is no every-app key", 12, cmd | shift, false, std::nullopt, ""},
      {"quick note's keys", kN, ctrlOpt, false, K::halvo,
       "Ctrl+Alt+N is already Halvo's shortcut for \u201cQuick note\u201d. Pick another, or change that one first."},
      {"the desktop's own", kDelete, ctrlOpt, false, K::system,
       "macOS already uses Ctrl+Alt+\u232b (System Settings > Keyboard > Keyboard Shortcuts). Try another."},
      {"keys another program holds", kJ, ctrlOpt, true, K::refused,
       "Another app already uses Ctrl+Alt+J, so Halvo kept Ctrl+Alt+C."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The manager stops before its table is replaced, then resetAll registers the built-in keys in
    // the new one. Without this, keys or notes from one case would leak into the next.
    hotkeys.stop();
    keys = platform::MemoryHotKeys{};
    // Marked before resetAll, which does not mind: the case's keys are Ctrl+Alt+J and the built-in
    // ones for this action are Ctrl+Alt+C.
    if (c.taken) keys.markTaken({static_cast<std::uint16_t>(c.keyCode), c.modifiers});
    center->resetAll();
    settle();
    lines.clear();
    const auto problem = center->setCombo({c.keyCode, c.modifiers}, Hotkey::toggle);
    settle();
    EXPECT_EQ(problem ? std::optional(problem->kind) : std::nullopt, c.problem);
    // One expected binding serves for the store, the center and the registered keys, so a refusal
    // that rolled back just one of them fails.
    const auto want =
        c.problem ? defaultBinding(Hotkey::toggle) : ShortcutBinding{Hotkey::toggle, c.keyCode, c.modifiers, true};
    EXPECT_EQ(store->shortcutBinding(Hotkey::toggle), want);
    EXPECT_EQ(center->binding(Hotkey::toggle), want);
    EXPECT_TRUE(registered(want.keyCode, want.modifiers));
    EXPECT_EQ(noteOf(Hotkey::toggle).value_or(""), c.sentence);
    if (!c.problem) {
      EXPECT_TRUE(logged("Halvo Shortcuts: Open the notch is now "));
    }
  }
}

TEST_F(Center, KeysAnotherProgramHoldsLeaveTheOldOnesInEffectAndTheStoreSetBack) {
  center->start();
  keys.markTaken({static_cast<std::uint16_t>(kJ), ctrlOpt});
  const auto problem = center->setCombo({kJ, ctrlOpt}, Hotkey::toggle);
  ASSERT_TRUE(problem);
  // The status is the one the log explains as keys that another app registered first. The problem
  // carries it along, so equality covers the number as well as the kind.
  EXPECT_EQ(*problem, ShortcutProblem::refusedWith(-9878));
  EXPECT_TRUE(logged("Halvo Shortcuts: Ctrl+Alt+J for Open the notch does nothing (macOS refused the shortcut "
                     "with status -9878: another app registered Ctrl+Alt+J first)"));
  EXPECT_TRUE(logged("Halvo Shortcuts: Open the notch can't use Ctrl+Alt+J (macOS refused it with status -9878: "
                     "another app registered it first); it keeps Ctrl+Alt+C"));
  // The binding in effect is the built-in one, and that is stored as no entry at all, not as a
  // copy of the default.
  EXPECT_FALSE(defaults->object(Settings::shortcutBindingsKey)) << "the store says what is in effect";
  // Setting the store back is itself a change that the center hears about. If that pass did not
  // see its own write as settled, it would try the keys again and log a second time.
  const auto count = lines.size();
  settle();
  EXPECT_EQ(lines.size(), count) << "the pass after the store's own write finds nothing changed";
  // The press shows that the old registration still works after the failed change, beyond merely
  // being listed.
  ASSERT_TRUE(keys.press({static_cast<std::uint16_t>(kC), ctrlOpt}));
  settle();
  EXPECT_EQ(fired, std::vector<Hotkey>{Hotkey::toggle});

  // New keys for a shortcut that is off: refused, it stays off.
  ASSERT_EQ(center->setEnabled(Hotkey::jot, false), std::nullopt);
  EXPECT_TRUE(logged("Halvo Shortcuts: Quick note is now off"));
  // The keys are tried with the desktop even though the shortcut is off. There are no old keys in
  // effect to fall back on, hence the different sentence.
  EXPECT_EQ(center->setCombo({kJ, ctrlOpt}, Hotkey::jot), ShortcutProblem::refusedWith(-9878));
  EXPECT_EQ(noteOf(Hotkey::jot).value_or(""), "Another app already uses Ctrl+Alt+J, so this shortcut stays off.");
  // The stored keys are still Ctrl+Alt+N and the switch is still off: the refused J replaced
  // neither.
  EXPECT_EQ(store->shortcutBinding(Hotkey::jot), (ShortcutBinding{Hotkey::jot, kN, ctrlOpt, false}));

  // That note outlives a refresh while the keys are still refused.
  center->refreshLaunchNotes();
  // The refresh must not turn this into a launch note or drop it, although a shortcut that is off
  // has no failed registration of its own.
  EXPECT_EQ(center->notes.peek().at(Hotkey::jot).problem.kind, K::refused);
}

TEST_F(Center, AnotherActionsKeysAreReservedEvenWhileItIsOff) {
  center->start();
  ASSERT_EQ(center->setEnabled(Hotkey::clipboard, false), std::nullopt);
  lines.clear();
  // Ctrl+Alt+V is free on the desktop at this point, because the clipboard shortcut is off. The
  // refusal rests on the binding alone, so switching that shortcut on again cannot collide.
  const auto problem = center->setCombo({kV, ctrlOpt}, Hotkey::codes);
  EXPECT_EQ(problem, ShortcutProblem::halvoOwn(Hotkey::clipboard));
  EXPECT_EQ(noteOf(Hotkey::codes).value_or(""),
            "Ctrl+Alt+V is already Halvo's shortcut for \u201cClipboard history\u201d. Pick another, or change "
            "that one first.");
  // The whole list is compared: the refusal gives one line, and no line about a registration that
  // was tried.
  EXPECT_EQ(lines, std::vector<std::string>{"Halvo Shortcuts: Open codes from anywhere can't use Ctrl+Alt+V "
                                            "(already Clipboard history's); it keeps Ctrl+Alt+K"});
  EXPECT_EQ(store->shortcutBinding(Hotkey::codes), defaultBinding(Hotkey::codes));
  EXPECT_TRUE(registered(kK));
  // Its own keys are no conflict, and asking for them again clears the note.
  EXPECT_EQ(center->setCombo({kK, ctrlOpt}, Hotkey::codes), std::nullopt);
  EXPECT_FALSE(noteOf(Hotkey::codes));
}

TEST_F(Center, SwitchingOnIsCheckedAndTheDesktopsShortcutsAreReadOnlyThen) {
  center->start();
  ASSERT_EQ(center->setCombo({kJ, ctrlOpt}, Hotkey::jot), std::nullopt);
  ASSERT_EQ(center->setEnabled(Hotkey::jot, false), std::nullopt);
  // The clash is made while the shortcut is off: J was fine when it was chosen, and the desktop
  // takes it afterwards. Switching on therefore has to check again and cannot rely on the earlier
  // answer.
  desktop.push_back({kJ, ctrlOpt});
  // The setup above may have read the desktop's shortcuts too, so the count starts afresh here.
  desktopReads = 0;
  lines.clear();
  EXPECT_EQ(center->setEnabled(Hotkey::jot, true), ShortcutProblem::desktop());
  EXPECT_EQ(desktopReads, 1);
  EXPECT_FALSE(store->shortcutBinding(Hotkey::jot).enabled);
  EXPECT_FALSE(registered(kJ));
  // The line ends with "keeps no shortcut" because it was off before the attempt and has no keys
  // to go back to.
  EXPECT_EQ(lines, std::vector<std::string>{"Halvo Shortcuts: Quick note can't use Ctrl+Alt+J (a macOS shortcut "
                                            "that is on); it keeps no shortcut"});
  // The Escape and modifier rules need no reading; an unrelated setting needs none either.
  desktopReads = 0;
  EXPECT_EQ(center->setCombo({kJ, 0}, Hotkey::toggle), ShortcutProblem::withoutModifier());
  // Writes a setting that has nothing to do with shortcuts and announces it. The center hears the
  // notice but finds no changed binding, so it has no cause to ask the desktop.
  store->ownWrite(PlistValue(true), Settings::hoverHaptics.key);
  store->sendChange();
  settle();
  EXPECT_EQ(desktopReads, 0);
}

TEST_F(Center, RecordingPausesOurKeysUntilItEnds) {
  center->start();
  // The answer is nullopt, just as for keys that were taken, so the stored binding is checked next
  // to show that nothing was applied.
  EXPECT_EQ(center->finishRecording({kJ, ctrlOpt}), std::nullopt) << "nothing is recording";
  EXPECT_EQ(store->shortcutBinding(Hotkey::toggle), defaultBinding(Hotkey::toggle));

  center->beginRecording(Hotkey::toggle);
  EXPECT_TRUE(logged("Halvo Shortcuts: recording new keys for Open the notch (Halvo's own shortcuts paused)"));
  // Every shortcut of ours is let go, not just the one being recorded; otherwise pressing another
  // one's keys would fire it and the recorder would not see them.
  EXPECT_TRUE(keys.registered().empty());
  EXPECT_FALSE(keys.press({static_cast<std::uint16_t>(kN), ctrlOpt})) << "quick note's keys reach the recorder";
  // A second start while recording moves the recording to the other action; one cancel is then
  // enough to end it.
  center->beginRecording(Hotkey::jot);
  EXPECT_EQ(center->recording.peek(), std::optional(Hotkey::jot));
  center->cancelRecording();
  EXPECT_FALSE(center->recording.peek());
  // Cancelling has to lift the pause as well as clear the recording, or the shortcuts would stay
  // dead.
  EXPECT_FALSE(hotkeys.isSuspended());
  EXPECT_TRUE(keys.press({static_cast<std::uint16_t>(kN), ctrlOpt}));
  settle();
  EXPECT_EQ(fired, std::vector<Hotkey>{Hotkey::jot});

  center->beginRecording(Hotkey::toggle);
  // No action is named here: the keys go to the one that beginRecording was last given.
  EXPECT_EQ(center->finishRecording({kJ, ctrlOpt}), std::nullopt);
  EXPECT_TRUE(registered(kJ));
  EXPECT_TRUE(registered(kN)) << "every other shortcut is back";
  EXPECT_EQ(store->shortcutBinding(Hotkey::toggle), (ShortcutBinding{Hotkey::toggle, kJ, ctrlOpt, true}));
}

TEST_F(Center, AKeyPressBecomesTheCombinationOfItsHeldModifiers) {
  // Caps Lock, the function key and the keypad flag are left out of a combination. Command with
  // Shift gives 0x100 + 0x200 = 0x300. A key code keeps its low 16 bits, so 0x10000 + 38 is J
  // again. Escape gives no combination even with modifiers held.
  struct Case {
    std::uint32_t keyCode, flags;
    std::optional<ShortcutCombo> combo;
  } cases[] = {
      {kK, Flag::control | Flag::option | Flag::capsLock, ShortcutCombo{kK, ctrlOpt}},
      {kJ, Flag::command | Flag::shift | Flag::function | Flag::numericPad, ShortcutCombo{kJ, 0x300}},
      {0x10000 + kJ, Flag::control, ShortcutCombo{kJ, 0x1000}},
      {kEscape, Flag::command | Flag::control, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(recordedCombo(c.keyCode, c.flags), c.combo) << c.keyCode << " " << c.flags;
}

// Keys another program held at launch: a note until they register, and a reset of an
// action that already has its built-in keys tries again without writing the store.
TEST_F(Center, KeysTakenAtLaunchLeaveANoteUntilTheyRegister) {
  // Marked before start(), so it is the registration at launch that fails and not a change made by
  // the user.
  keys.markTaken({static_cast<std::uint16_t>(kC), ctrlOpt});
  center->start();
  EXPECT_EQ(noteOf(Hotkey::toggle).value_or(""),
            "Another app took Ctrl+Alt+C first, so this shortcut does nothing. Choose other keys here, or change "
            "that app's shortcut.");
  // The status is the same as for keys refused during a change, but the problem is a different one
  // with its own sentence, since at launch there are no former keys to keep.
  EXPECT_EQ(center->notes.peek().at(Hotkey::toggle).problem, ShortcutProblem::refusedAtLaunchWith(-9878));
  // Counts the store's change notices, so that the reset below can be shown to write nothing.
  int notices = 0;
  auto sub = store->objectWillChange().connect([&] { ++notices; });
  // A new table has no taken marks: this is the other program letting go of the keys.
  keys = platform::MemoryHotKeys{};
  // The binding already equals the built-in one, so comparing bindings would find nothing to do;
  // the reset has to try the registration all the same.
  EXPECT_EQ(center->resetToDefault(Hotkey::toggle), std::nullopt);
  EXPECT_EQ(notices, 0);
  EXPECT_TRUE(registered(kC));
  EXPECT_FALSE(noteOf(Hotkey::toggle));
}

// Launch registers what is stored as it is; an outside edit that breaks the checks is
// noted and the store set back to the binding in effect.
TEST_F(Center, TheStoreIsCheckedOnEachChangeButNotAtLaunch) {
  defaults->set(Settings::shortcutBindingsKey,
                PlistValue(PlistDict{{"clipboard", PlistDict{{"keyCode", std::int64_t(kV)},
                                                             {"modifiers", std::int64_t(cmd)},
                                                             {"enabled", true}}}}));
  center->start();
  EXPECT_TRUE(registered(kV, cmd)) << "Command+V stored before launch is registered as stored";
  EXPECT_EQ(book->binding(Hotkey::clipboard), (ShortcutBinding{Hotkey::clipboard, kV, cmd, true}));

  // Written to the defaults directly and then announced, as an edit from outside would be. The
  // clipboard entry is repeated unchanged, while the new one puts quick note on Ctrl+Alt+C, which
  // belongs to opening the notch. What changed is checked; Command+V is not looked at again.
  defaults->set(Settings::shortcutBindingsKey,
                PlistValue(PlistDict{{"clipboard", PlistDict{{"keyCode", std::int64_t(kV)},
                                                             {"modifiers", std::int64_t(cmd)},
                                                             {"enabled", true}}},
                                     {"jot", PlistDict{{"keyCode", std::int64_t(kC)},
                                                       {"modifiers", std::int64_t(ctrlOpt)},
                                                       {"enabled", true}}}}));
  store->sendChange();
  settle();
  EXPECT_EQ(center->notes.peek().at(Hotkey::jot).problem, ShortcutProblem::halvoOwn(Hotkey::toggle));
  EXPECT_EQ(store->shortcutBinding(Hotkey::jot), defaultBinding(Hotkey::jot));
  EXPECT_TRUE(registered(kN));
  EXPECT_TRUE(registered(kV, cmd)) << "an unchanged binding stays as it was";
}

TEST_F(Center, TheBookFollowsWhatIsInEffectAndResetAllBringsEveryDefaultBack) {
  center->start();
  EXPECT_FALSE(center->hasCustomShortcuts());
  ASSERT_EQ(center->setEnabled(Hotkey::screenshot, false), std::nullopt);
  // The screenshot shortcut keeps its on-off state under a settings key of its own, so switching
  // it off writes false there.
  EXPECT_EQ(defaults->object(Settings::screenshotHotkey.key), std::optional<PlistValue>(false));
  ASSERT_EQ(center->setCombo({kJ, cmd}, Hotkey::codes), std::nullopt);
  settle();
  // The book is looked at after the loop has turned, and must show both the switch and the new
  // keys.
  EXPECT_FALSE(book->binding(Hotkey::screenshot).enabled);
  EXPECT_TRUE(center->hasCustomShortcuts());
  EXPECT_EQ(book->binding(Hotkey::codes), (ShortcutBinding{Hotkey::codes, kJ, cmd, true}));

  // Has to undo both kinds of change made above: a switch that was turned off and keys that were
  // replaced.
  center->resetAll();
  settle();
  for (Hotkey h : allHotkeys) EXPECT_EQ(center->binding(h), defaultBinding(h));
  EXPECT_FALSE(center->hasCustomShortcuts());
  // Back at the defaults the entry is removed, not written out with the built-in values.
  EXPECT_FALSE(defaults->object(Settings::shortcutBindingsKey));
  // The exact count catches leftovers: a Command+J still registered for codes would make it eight.
  EXPECT_EQ(keys.registered().size(), 7u);
}

}  // namespace
