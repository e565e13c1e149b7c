// The hot-key manager on the in-memory desktop hot keys: what registers, what a refusal
// records and logs, roll-back of refused new keys, suspension, and presses that run their
// action on a later turn of the loop.
#include <gtest/gtest.h>

#include "desktop/GlobalShortcuts.hpp"
#include "platform/HotKeys.hpp"
#include "platform/RunLoop.hpp"

using namespace halvo;

namespace {

// kC and kN with ctrlOpt are the built-in keys of toggle and jot. The tests start from the
// defaults, so changing those means changing these too.
constexpr std::uint16_t kC = 8, kJ = 38, kN = 45;
constexpr std::uint32_t ctrlOpt = 0x1800;
using Registration = HotkeyManager::Registration;

// The manager is declared last because its callbacks use keys, lines and loop: it is built after
// them and destroyed before them. It reaches the hot keys through a function returning their
// address, which lets a test assign a fresh object to keys midway.
struct Manager : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::MemoryHotKeys keys;
  std::vector<std::string> lines;
  std::vector<Hotkey> fired;
  HotkeyManager manager{loop, HotkeyManager::onDesktop([this] { return &keys; }),
                        [this](const std::string& l) { lines.push_back(l); }};

  Manager() {
    manager.onToggle = [this] { fired.push_back(Hotkey::toggle); };
    manager.onJot = [this] { fired.push_back(Hotkey::jot); };
  }
  // Compares key code and modifiers together, so the same key with other modifiers does not count.
  bool registered(std::uint16_t keyCode, std::uint32_t mods = ctrlOpt) const {
    for (const auto& k : keys.registered())
      if (k == platform::HotKey{keyCode, mods}) return true;
    return false;
  }
  // Starts from the bindings in force and replaces one, so a following tryApply sees a single
  // changed action.
  std::map<Hotkey, ShortcutBinding> with(ShortcutBinding b) const {
    auto all = manager.bindings();
    all[b.action] = b;
    return all;
  }
  const std::string refusalOfC =
      "Halvo Shortcuts: Ctrl+Alt+C for Open the notch does nothing (macOS refused the shortcut with status -9878: "
      "another app registered Ctrl+Alt+C first)";
};

TEST_F(Manager, StoredBindingsWaitForStartThenEveryOneThatIsOnRegisters) {
  // The final false switches jot off. The other six actions fall back to their built-in keys,
  // hence 7 bindings but 6 registrations after start.
  manager.apply({{Hotkey::jot, {Hotkey::jot, kN, ctrlOpt, false}}});
  EXPECT_TRUE(keys.registered().empty()) << "apply before start only stores";
  EXPECT_EQ(manager.bindings().size(), 7u) << "an action missing from the set takes its built-in keys";
  manager.start();
  manager.start();
  EXPECT_EQ(keys.registered().size(), 6u) << "each once, the switched-off one not at all";
  EXPECT_FALSE(registered(kN));
  EXPECT_FALSE(manager.registrations.peek().contains(Hotkey::jot));
  EXPECT_EQ(manager.registrations.peek().at(Hotkey::toggle), Registration::accepted());
}

TEST_F(Manager, APressRunsItsActionOnALaterTurnAndNotOnceItsBindingWentOff) {
  manager.start();
  ASSERT_TRUE(keys.press({kC, ctrlOpt}));
  EXPECT_TRUE(fired.empty()) << "never inside the desktop's dispatch";
  loop.runUntilIdle();
  EXPECT_EQ(fired, std::vector<Hotkey>{Hotkey::toggle});

  // Already queued when the binding is switched off: nothing runs.
  ASSERT_TRUE(keys.press({kC, ctrlOpt}));
  // The press is already waiting in the loop, so the binding has to be looked at again when the
  // queued turn runs, not just when the key is pressed.
  manager.tryApply(with({Hotkey::toggle, kC, ctrlOpt, false}));
  loop.runUntilIdle();
  EXPECT_EQ(fired.size(), 1u);
  EXPECT_FALSE(registered(kC));
  EXPECT_FALSE(manager.registrations.peek().contains(Hotkey::toggle)) << "off leaves no registration";
  EXPECT_TRUE(manager.refusedStatuses().empty());
}

TEST_F(Manager, KeysAnotherProgramHoldsAreRefusedWithTheDesktopsStatusAndTriedAgain) {
  keys.markTaken({kC, ctrlOpt});
  manager.start();
  EXPECT_EQ(manager.registrations.peek().at(Hotkey::toggle), Registration::refused(-9878));
  EXPECT_EQ(manager.refusedStatuses(), (std::map<Hotkey, std::int32_t>{{Hotkey::toggle, -9878}}));
  EXPECT_EQ(lines, std::vector<std::string>{refusalOfC});
  EXPECT_EQ(manager.bindings().at(Hotkey::toggle), defaultBinding(Hotkey::toggle)) << "the binding stays";

  // A fresh object drops the taken mark and also the other actions' registrations, so the checks
  // below look at kC alone.
  keys = platform::MemoryHotKeys{};  // the other program let go
  manager.start();
  EXPECT_TRUE(registered(kC));
  EXPECT_TRUE(manager.refusedStatuses().empty());
}

TEST_F(Manager, RefusedNewKeysRollBackToTheOldOnesStillRegistered) {
  manager.start();
  keys.markTaken({kJ, ctrlOpt});
  // The refusal is visible only in the returned map. Afterwards the bindings and registrations
  // describe the restored old keys, which read as accepted, so a caller must keep this result to
  // report the failure.
  const auto result = manager.tryApply(with({Hotkey::toggle, kJ, ctrlOpt, true}));
  EXPECT_EQ(result, (std::map<Hotkey, Registration>{{Hotkey::toggle, Registration::refused(-9878)}}));
  EXPECT_EQ(manager.bindings().at(Hotkey::toggle), defaultBinding(Hotkey::toggle));
  EXPECT_TRUE(registered(kC)) << "the old keys are registered again";
  EXPECT_EQ(manager.registrations.peek().at(Hotkey::toggle), Registration::accepted());
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Ctrl+Alt+J for Open the notch does nothing"), std::string::npos) << lines[0];

  // Unchanged actions are left alone: only the changed one is in the answer.
  const auto moved = manager.tryApply(with({Hotkey::jot, kJ, 0x1100, true}));
  EXPECT_EQ(moved, (std::map<Hotkey, Registration>{{Hotkey::jot, Registration::accepted()}}));
  EXPECT_TRUE(registered(kJ, 0x1100));
  EXPECT_FALSE(registered(kN));
}

TEST_F(Manager, WhileSuspendedNothingIsRegisteredAndChangesWaitForTheResume) {
  keys.markTaken({kN, ctrlOpt});
  manager.start();
  ASSERT_FALSE(manager.refusedStatuses().empty());
  manager.suspend();
  // Suspending is a state and not a count: after two suspends, the single resume below is enough.
  manager.suspend();
  EXPECT_TRUE(manager.isSuspended());
  EXPECT_TRUE(keys.registered().empty());
  EXPECT_TRUE(manager.refusedStatuses().empty()) << "refusals are forgotten too";
  EXPECT_FALSE(keys.press({kC, ctrlOpt}));

  // An empty answer here means nothing was tried, not that the keys were accepted. The binding is
  // stored anyway, and a refusal could show up only at the resume.
  EXPECT_TRUE(manager.tryApply(with({Hotkey::toggle, kJ, ctrlOpt, true})).empty());
  EXPECT_EQ(manager.bindings().at(Hotkey::toggle).keyCode, kJ);
  EXPECT_TRUE(keys.registered().empty());
  manager.resume();
  EXPECT_TRUE(registered(kJ));
  EXPECT_FALSE(registered(kC));
  // The resume registers from scratch: toggle gets its new keys, while jot meets the taken kN
  // again and its refusal returns.
  EXPECT_EQ(manager.refusedStatuses(), (std::map<Hotkey, std::int32_t>{{Hotkey::jot, -9878}}))
      << "the refusal is back for keys still held elsewhere";
}

TEST_F(Manager, StopGivesEveryHotKeyBackAndAStartAfterwardsRegistersAgain) {
  manager.start();
  manager.suspend();
  // Stopping also ends the suspension. Were it left set, the start below would register nothing
  // instead of all 7.
  manager.stop();
  EXPECT_FALSE(manager.isSuspended());
  EXPECT_TRUE(keys.registered().empty());
  EXPECT_TRUE(manager.registrations.peek().empty());
  manager.start();
  EXPECT_EQ(keys.registered().size(), 7u);
}

}  // namespace
