// The global shortcuts' stored bindings, their built-in keys and raw values.
#include <gtest/gtest.h>

#include "settings/store/SettingsStore.hpp"
#include "kit/ShortcutBook.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"

using namespace halvo;
using platform::PlistDict;
using platform::PlistValue;

namespace {

// Checks that a settings store reads, checks, writes and resets the shortcut bindings held in an
// in-memory defaults store, and that a lone ShortcutBook gives the built-in ones. The fixture
// wires one store to the defaults, a run loop on a manual clock and a log that fills lines, while
// a subscription counts change notices. Tests either plant raw values in the defaults and read
// them through the store, or write through the store and look at the raw defaults. A count is only
// meaningful from the last time lines or notices was reset.
struct Bindings : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  // Declared before the store, whose log callback appends here, so it is destroyed after it.
  std::vector<std::string> lines;
  std::shared_ptr<SettingsStore> store =
      SettingsStore::make(*defaults, loop, [this](const std::string& l) { lines.push_back(l); });
  int notices = 0;
  platform::Subscription sub = store->objectWillChange().connect([this] { ++notices; });

  // The arguments are loose plist values, so a case can pass a negative or oversized number that a
  // typed binding could not hold.
  static PlistValue entry(PlistValue keyCode, PlistValue modifiers, PlistValue enabled = true) {
    return PlistDict{{"keyCode", keyCode}, {"modifiers", modifiers}, {"enabled", enabled}};
  }
  // Both fragments must stand in the same line; two lines holding one each do not count.
  bool reported(std::string_view key, std::string_view expectation) const {
    for (const auto& l : lines)
      if (l.find(key) != std::string::npos && l.find(expectation) != std::string::npos) return true;
    return false;
  }
};

TEST_F(Bindings, WithNothingStoredAllSevenAreControlOptionAndOn) {
  // Paired by index with allHotkeys, so the order here is the declaration order of the actions.
  const std::uint32_t keys[] = {8, 1, 45, 17, 9, 40, 35};  // C S N T V K P
  auto all = store->shortcutBindings();
  ASSERT_EQ(all.size(), 7u);
  for (std::size_t i = 0; i < all.size(); ++i)
    EXPECT_EQ(all[i], (ShortcutBinding{allHotkeys[i], keys[i], 0x1800, true})) << caseName(allHotkeys[i]);
}

TEST_F(Bindings, StoredEntriesAreCheckedAndBadOnesFallBackWithOneReport) {
  struct Case {
    const char* what;
    PlistValue value;
    std::optional<ShortcutBinding> read;  // none: the default, reported
    const char* expectation;
  };
  // Two kinds of refusal are told apart by their text: a malformed entry (wrong type, missing
  // field, number out of range) and a well-formed one whose key and modifiers make no usable
  // shortcut. The last case is accepted with the extra bit dropped: 6144 + 65536 = 71680 reads
  // back as 6144, which is 0x1800.
  const Case cases[] = {
      {"Escape with Command", entry(53, 0x100), std::nullopt, "keys with Command, Control or Option"},
      {"Shift alone on a letter", entry(9, 0x200), std::nullopt, "keys with Command, Control or Option"},
      {"F5 bare", entry(96, 0), ShortcutBinding{Hotkey::clipboard, 96, 0, true}, nullptr},
      {"key code 65535", entry(65535, 0x1000), std::nullopt, "a shortcut's keyCode, modifiers and enabled"},
      {"negative key code", entry(-1, 0x1000), std::nullopt, "a shortcut's keyCode, modifiers and enabled"},
      {"modifiers beyond 32 bits", entry(9, std::int64_t(1) << 33), std::nullopt,
       "a shortcut's keyCode, modifiers and enabled"},
      {"no enabled", PlistDict{{"keyCode", 9}, {"modifiers", 0x100}}, std::nullopt,
       "a shortcut's keyCode, modifiers and enabled"},
      {"not a dictionary", PlistValue("ctrl+v"), std::nullopt, "a shortcut's keyCode, modifiers and enabled"},
      {"modifiers 6144 + 65536", entry(9, 6144 + 65536, false), ShortcutBinding{Hotkey::clipboard, 9, 6144, false},
       nullptr},
  };
  for (const auto& c : cases) {
    lines.clear();
    // A report is given once per store, so each case needs a new one or a later bad entry would go
    // unreported.
    auto fresh = SettingsStore::make(*defaults, loop, [this](const std::string& l) { lines.push_back(l); });
    // Written after the store is made, so the store has to look at the defaults when asked.
    defaults->set(Settings::shortcutBindingsKey, PlistDict{{"clipboard", c.value}});
    const auto expected = c.read.value_or(ShortcutBinding{Hotkey::clipboard, 9, 0x1800, true});
    EXPECT_EQ(fresh->shortcutBinding(Hotkey::clipboard), expected) << c.what;
    // The toggle has no entry, so a bad neighbour must not disturb its default.
    EXPECT_EQ(fresh->shortcutBinding(Hotkey::toggle), defaultBinding(Hotkey::toggle)) << c.what;
    if (c.expectation) EXPECT_TRUE(reported("shortcuts.bindings.v1.clipboard", c.expectation)) << c.what;
    else EXPECT_TRUE(lines.empty()) << c.what;
    const auto count = lines.size();
    (void)fresh->shortcutBindings();
    EXPECT_EQ(lines.size(), count) << "reported once per store: " << c.what;
  }
  lines.clear();
  // Here the whole value has the wrong type, not one entry, and the report names the key itself.
  defaults->set(Settings::shortcutBindingsKey, "all of them");
  EXPECT_EQ(store->shortcutBindings().front(), defaultBinding(Hotkey::toggle));
  EXPECT_TRUE(reported(Settings::shortcutBindingsKey, "a dictionary of shortcuts"));
}

TEST_F(Bindings, SettingOneStoresOnlyWhatDiffersFromTheDefault) {
  store->setShortcutBinding({Hotkey::jot, 38, 0x100 | 0x200, true});  // Command+Shift+J
  auto stored = defaults->object(Settings::shortcutBindingsKey);
  ASSERT_TRUE(stored && stored->asDictionary());
  EXPECT_EQ(stored->asDictionary()->size(), 1u);
  // 0x100 | 0x200 is 0x300.
  EXPECT_EQ(store->shortcutBinding(Hotkey::jot), (ShortcutBinding{Hotkey::jot, 38, 0x300, true}));
  EXPECT_EQ(notices, 1);
  store->setShortcutBinding({Hotkey::jot, 45, 0x1800, true});
  EXPECT_FALSE(defaults->object(Settings::shortcutBindingsKey)) << "back to the default: the key goes";
  store->setShortcutBinding({Hotkey::jot, 45, 0x1800, true});
  EXPECT_EQ(notices, 2) << "no change, no notice";
}

TEST_F(Bindings, TheScreenshotSwitchLivesInItsOwnKey) {
  // Key and modifiers are the built-in ones and only the switch differs, so no bindings dictionary
  // appears.
  store->setShortcutBinding({Hotkey::screenshot, 1, 0x1800, false});
  EXPECT_FALSE(defaults->object(Settings::shortcutBindingsKey));
  EXPECT_EQ(defaults->object(Settings::screenshotHotkey.key), std::optional<PlistValue>(false));
  EXPECT_FALSE(store->shortcutBinding(Hotkey::screenshot).enabled);
  notices = 0;
  store->resetShortcutBindings();
  // A reset writes true here and does not remove the key.
  EXPECT_EQ(defaults->object(Settings::screenshotHotkey.key), std::optional<PlistValue>(true));
  EXPECT_EQ(notices, 1);
  lines.clear();
  // A string is no switch value: it reads as on, and two reads give one report.
  defaults->set(Settings::screenshotHotkey.key, "yes");
  EXPECT_TRUE(store->shortcutBinding(Hotkey::screenshot).enabled);
  (void)store->shortcutBinding(Hotkey::screenshot);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find(Settings::screenshotHotkey.key) != std::string::npos; }),
            1);
}

TEST(ShortcutValues, RawValuesAndBuiltInKeys) {
  // Raw values run from 1 to 7; 0 and 8 are the neighbours just outside.
  const std::pair<std::uint32_t, std::optional<Hotkey>> raws[] = {
      {0, std::nullopt}, {1, Hotkey::toggle}, {7, Hotkey::passwords}, {8, std::nullopt}};
  for (const auto& [raw, action] : raws) EXPECT_EQ(hotkeyFromRawValue(raw), action) << raw;
  for (Hotkey h : allHotkeys) EXPECT_EQ(hotkeyFromRawValue(hotkeyRawValue(h)), h);

  ShortcutBook book;
  auto codes = book.binding(Hotkey::codes);
  EXPECT_EQ(codes, (ShortcutBinding{Hotkey::codes, 40, 0x1800, true}));
  EXPECT_TRUE(codes.isDefault());
  codes.enabled = false;
  EXPECT_FALSE(codes.isDefault()) << "off is not the built-in binding";
  EXPECT_FALSE((ShortcutBinding{Hotkey::codes, 40, 0x1800 | 0x4000, true}).isDefault()) << "exactly Control+Option";
}

}  // namespace
