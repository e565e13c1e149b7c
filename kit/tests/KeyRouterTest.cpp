/*
 * Checks which key a press stands for, given its key code, its characters and its modifier bits. A
 * table covers one press per row; a second test repeats two capital letters under four user
 * languages. Both call the same key() function and compare whole results, so a wrong kind of key
 * fails just as a wrong letter does.
 */
#include "kit/KeyRouter.hpp"

#include <gtest/gtest.h>

#include "platform/tests/ScopedLocale.hpp"

namespace halvo {
namespace {

using namespace KeyRouter;

// These are the bit positions macOS uses for event modifier flags; rows join several with |.
constexpr std::uint32_t shift = 1u << 17, capsLock = 1u << 16, control = 1u << 18, option = 1u << 19,
                        command = 1u << 20, numericPad = 1u << 21, function = 1u << 23;

TEST(KeyRouterTest, ClassifiesKeys) {
  struct Case {
    const char* what;
    std::uint16_t code;
    // No value and an empty string are different inputs: the arrow rows use both, as do the rows
    // for code 32.
    std::optional<std::string_view> chars;
    std::uint32_t mods;
    std::optional<KeyRouter::Key> key;
  };
  // Code 0 yields "a", "ω" or "ж" depending on the characters, so a letter comes from the text,
  // while codes 123 to 126 decide by themselves.
  const std::vector<Case> cases{
      {"Command-A", 0, "a", command, std::nullopt},
      {"Control-A", 0, "a", control, std::nullopt},
      {"Shift-A", 0, "A", shift, Letter{"a"}},
      {"Caps Lock A", 0, "A", capsLock, Letter{"a"}},
      {"Option-Return", 36, "\r", option, std::nullopt},
      {"Return", 36, "\r", 0, Return{}},
      {"keypad Enter", 76, "\x03", numericPad, Return{}},
      {"keypad 7", 89, "7", numericPad, Digit{7}},
      {"digit 0", 29, "0", 0, Digit{0}},
      {"Space", 49, " ", 0, Space{}},
      {"Delete", 51, "\x7f", 0, Delete{}},
      {"Escape", 53, "\x1b", 0, Escape{}},
      {"arrows ignore their characters", 123, std::nullopt, function | numericPad, Left{}},
      {"right", 124, "", 0, Right{}},
      {"down", 125, "", 0, Down{}},
      {"up", 126, "", 0, Up{}},
      {"dead key", 32, "", 0, std::nullopt},
      {"composition", 32, "ab", 0, std::nullopt},
      {"no characters", 32, std::nullopt, 0, std::nullopt},
      {"function key", 122, "\xEF\x9C\x84", function, std::nullopt},
      {"punctuation", 43, ",", 0, std::nullopt},
      {"Greek capital", 0, "\xCE\xA9", shift, Letter{"\xCF\x89"}},
      {"Cyrillic", 0, "\xD0\x96", 0, Letter{"\xD0\xB6"}},
  };
  for (const auto& c : cases) EXPECT_EQ(key(c.code, c.chars, c.mods), c.key) << c.what;
}

// A letter key is the same key in every language: Turkish lowers "I" to a dotless "ı",
// Lithuanian adds a dot above to accented capitals.
TEST(KeyRouterTest, LettersAreLoweredAlikeInEveryLanguage) {
  for (const char* language : {"en_US", "tr_TR", "az_AZ", "lt_LT"}) {
    // Lives for one pass of the loop, so each language is gone before the next is set.
    platform::testing::ScopedLocale user(language);
    EXPECT_EQ(key(34, "I", shift), KeyRouter::Key{Letter{"i"}}) << language;
    EXPECT_EQ(key(0, "\xC3\x8C", shift), KeyRouter::Key{Letter{"\xC3\xAC"}}) << language << ": \u00CC";
  }
}

}  // namespace
}  // namespace halvo
