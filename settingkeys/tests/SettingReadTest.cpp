#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingRead.hpp"

using namespace halvo;
using platform::PlistValue;

namespace {

constexpr BoolSetting kSwitch{"test.switch", true};
constexpr WrappedSetting<bool> kFlag{"test.flag", false};
constexpr WrappedSetting<std::int64_t> kCount{"test.count", 50};
constexpr WrappedSetting<std::string_view> kText{"test.text", "longer"};

enum class Shade { plain, frosted, tinted };
constexpr ChoiceSetting<Shade> kShade{"test.shade", Shade::frosted};

}  // namespace

template <>
struct halvo::EnumNames<Shade> {
  static constexpr std::array<std::pair<Shade, std::string_view>, 3> all = {
      {{Shade::plain, "plain"}, {Shade::frosted, "frosted"}, {Shade::tinted, "tinted"}}};
};

// A switch has one rule, the settings store's own too: false or 0 is off, true or 1 is on, so
// a 0 written by hand turns the offer off wherever it is read; any other number or a text is
// the fallback. Other settings count only with their type: 3.0 is no count.
TEST(SettingRead, AStoredSwitchIsOnOrOffOneWayAndOtherValuesCountOnlyWithTheirType) {
  struct Case {
    const char* what;
    std::optional<PlistValue> stored;
    bool on, flag;
    std::int64_t count;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"nothing stored", std::nullopt, true, false, 50, "longer"},
      {"false", PlistValue(false), false, false, 50, "longer"},
      {"true", PlistValue(true), true, true, 50, "longer"},
      {"the number 0", PlistValue(std::int64_t(0)), false, false, 0, "longer"},
      {"the number 1", PlistValue(std::int64_t(1)), true, true, 1, "longer"},
      {"0 as a double", PlistValue(0.0), false, false, 50, "longer"},
      {"1 as a double", PlistValue(1.0), true, true, 50, "longer"},
      {"the number 2", PlistValue(std::int64_t(2)), true, false, 2, "longer"},
      {"a whole number as a double", PlistValue(3.0), true, false, 50, "longer"},
      {"the text 0", PlistValue(std::string("0")), true, false, 50, "0"},
      {"a text", PlistValue(std::string("click")), true, false, 50, "click"},
      {"an empty text", PlistValue(std::string()), true, false, 50, ""},
  };
  auto defaults = platform::UserDefaults::inMemory();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::string_view key : {kSwitch.key, kFlag.key, kCount.key, kText.key}) {
      if (c.stored) defaults->set(key, *c.stored);
      else defaults->remove(key);
    }
    EXPECT_EQ(Settings::read(*defaults, kSwitch), c.on);
    EXPECT_EQ(Settings::read(*defaults, kFlag), c.flag);
    EXPECT_EQ(Settings::read(*defaults, kCount), c.count);
    EXPECT_EQ(Settings::read(*defaults, kText), c.text);
    // Through a pointer the same; reading never writes.
    EXPECT_EQ(Settings::read(defaults.get(), kSwitch), c.on);
    EXPECT_EQ(Settings::read(defaults.get(), kText), c.text);
    EXPECT_EQ(defaults->object(kSwitch.key), c.stored);
    // The rule itself, as the settings store's switch read uses it.
    EXPECT_EQ(Settings::storedSwitch(*defaults, kSwitch.key).value_or(kSwitch.fallback), c.on);
  }
}

TEST(SettingRead, NoDefaultsOrNoReaderGivesTheFallback) {
  const platform::UserDefaults* none = nullptr;
  EXPECT_TRUE(Settings::read(none, kSwitch));
  EXPECT_FALSE(Settings::read(none, kFlag));
  EXPECT_EQ(Settings::read(none, kCount), 50);
  EXPECT_EQ(Settings::read(none, kText), "longer");

  EXPECT_TRUE(Settings::read(Settings::SwitchReader{}, kSwitch));
  EXPECT_TRUE(Settings::read(Settings::StoredSwitch{}, kSwitch));
  // A reader that finds nothing gives the fallback; what it finds wins, under the setting's key.
  std::vector<std::string> asked;
  Settings::SwitchReader stored = [&](const std::string& key) -> std::optional<bool> {
    asked.push_back(key);
    return key == kFlag.key ? std::optional<bool>(true) : std::nullopt;
  };
  EXPECT_TRUE(Settings::read(stored, kSwitch));
  EXPECT_TRUE(Settings::read(stored, kFlag));
  EXPECT_EQ(asked, (std::vector<std::string>{"test.switch", "test.flag"}));
  EXPECT_FALSE(Settings::read(Settings::StoredSwitch([] { return std::optional<bool>(false); }), kSwitch));
  EXPECT_TRUE(Settings::read(Settings::StoredSwitch([] { return std::optional<bool>(); }), kSwitch));
}

// A choice counts only as one of its cases' texts, written exactly: another case, a text in
// other letters, a number or a switch is none, and reads as the built-in case.
TEST(SettingRead, AStoredChoiceCountsOnlyAsTheTextOfOneOfItsCases) {
  struct Case {
    const char* what;
    std::optional<PlistValue> stored;
    std::optional<Shade> shade;
  };
  const std::vector<Case> cases = {
      {"nothing stored", std::nullopt, std::nullopt},
      {"the first case", PlistValue(std::string("plain")), Shade::plain},
      {"the built-in case", PlistValue(std::string("frosted")), Shade::frosted},
      {"the last case", PlistValue(std::string("tinted")), Shade::tinted},
      {"other letters", PlistValue(std::string("Tinted")), std::nullopt},
      {"a space after", PlistValue(std::string("plain ")), std::nullopt},
      {"an empty text", PlistValue(std::string()), std::nullopt},
      {"a case's number", PlistValue(std::int64_t(0)), std::nullopt},
      {"a switch", PlistValue(true), std::nullopt},
  };
  auto defaults = platform::UserDefaults::inMemory();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.stored) defaults->set(kShade.key, *c.stored);
    else defaults->remove(kShade.key);
    EXPECT_EQ(Settings::stored(*defaults, kShade), c.shade);
    EXPECT_EQ(Settings::stored(defaults.get(), kShade), c.shade);
    EXPECT_EQ(Settings::read(*defaults, kShade), c.shade.value_or(Shade::frosted));
    EXPECT_EQ(Settings::read(defaults.get(), kShade), c.shade.value_or(Shade::frosted));
    EXPECT_EQ(defaults->object(kShade.key), c.stored);
  }
  const platform::UserDefaults* none = nullptr;
  EXPECT_EQ(Settings::stored(none, kShade), std::nullopt);
  EXPECT_EQ(Settings::read(none, kShade), Shade::frosted);
}

// A seeded switch asks its seed only while no switch is stored, and stores the answer: a 0
// written by hand is an answer (off), a text is not and is replaced.
TEST(SettingRead, ASeededSwitchAsksItsSeedOnlyWhileNoSwitchIsStored) {
  struct Case {
    const char* what;
    std::optional<PlistValue> stored;
    bool seed;
    bool asked, on;
  };
  const std::vector<Case> cases = {
      {"nothing stored, seed on", std::nullopt, true, true, true},
      {"nothing stored, seed off", std::nullopt, false, true, false},
      {"false", PlistValue(false), true, false, false},
      {"true", PlistValue(true), false, false, true},
      {"the number 0", PlistValue(std::int64_t(0)), true, false, false},
      {"the number 1", PlistValue(std::int64_t(1)), false, false, true},
      {"a text", PlistValue(std::string("yes")), true, true, true},
      {"the number 2", PlistValue(std::int64_t(2)), false, true, false},
  };
  auto defaults = platform::UserDefaults::inMemory();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.stored) defaults->set(kFlag.key, *c.stored);
    else defaults->remove(kFlag.key);
    int asks = 0;
    const auto seed = [&] { ++asks; return c.seed; };
    EXPECT_EQ(Settings::readOrSeed(*defaults, kFlag, seed), c.on);
    EXPECT_EQ(asks, c.asked ? 1 : 0);
    EXPECT_EQ(defaults->object(kFlag.key), c.asked ? std::optional<PlistValue>(PlistValue(c.seed)) : c.stored);
    // The second read finds the first one's answer.
    EXPECT_EQ(Settings::readOrSeed(*defaults, kFlag, seed), c.on);
    EXPECT_EQ(asks, c.asked ? 1 : 0);
  }
  // No seed: the built-in value is the first one.
  defaults->remove(kFlag.key);
  EXPECT_FALSE(Settings::readOrSeed(*defaults, kFlag, {}));
  EXPECT_EQ(defaults->object(kFlag.key), std::optional<PlistValue>(PlistValue(false)));
}
