// Shortcut texts: the fixed tables, the running layout between them (only on the main
// thread, never for special keys) and how symbols and names join.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "kit/KeyNames.hpp"

using namespace halvo;

namespace {

TEST(KeyNames, CombinationTexts) {
  const KeyNames names = KeyNames::tables();
  const std::pair<ShortcutCombo, std::string> cases[] = {
      {{8, 0x1800}, "Ctrl+Alt+C"},
      {{49, 0x0100}, "Super+Space"},
      {{96, 0x1800}, "Ctrl+Alt+F5"},
      {{123, 0x1800}, "Ctrl+Alt+\u2190"},
      {{200, 0x0100}, "Super+Key 200"},
      {{122, 0}, "F1"},
      {{40, 0x1B00}, "Shift+Ctrl+Alt+Super+K"},
      {{83, 0x1000}, "Ctrl+Keypad 1"},
      {{71, 0x0800}, "Alt+\u2327"},
      {{43, 0x1000}, "Ctrl+,"},
  };
  for (const auto& [combo, text] : cases) EXPECT_EQ(names.text(combo), text) << combo.keyCode;
  EXPECT_EQ(names.parts({200, 0x0100}), (std::vector<std::string>{"Super", "Key 200"}));
  EXPECT_TRUE(KeyNames::modifierSymbols(0x0400).empty()) << "Caps Lock is no modifier of a shortcut";
}

// A key a screen handles by its name comes back to the key the tables name so, and its chord
// reads as every other chord here (Ctrl for the Control bit, Super for Command).
TEST(KeyNames, KeysNamedBackToTheirChords) {
  const KeyNames names = KeyNames::tables();
  struct Case {
    std::string key;
    std::uint32_t modifiers;
    std::string chord;
  };
  const Case cases[] = {
      {"1", 0x1000, "Ctrl+1"},       {"9", 0x1000, "Ctrl+9"},           {"Z", 0x0100, "Super+Z"},
      {"\u21a9", 0x0100, "Super+\u21a9"}, {"\u21a9", 0x0200, "Shift+\u21a9"}, {"Space", 0x0800, "Alt+Space"},
      {",", 0x1000, "Ctrl+,"},
  };
  for (const auto& c : cases) {
    const auto code = KeyNames::keyCodeNamed(c.key);
    ASSERT_TRUE(code) << c.key;
    EXPECT_EQ(KeyNames::name(*code), c.key);
    EXPECT_EQ(names.text({*code, c.modifiers}), c.chord);
  }
  EXPECT_EQ(KeyNames::keyCodeNamed("Hyper"), std::nullopt);
  EXPECT_EQ(KeyNames::keyCodeNamed(""), std::nullopt);
}

// The keys screens draw beside their controls, by name: Command is Super here and Control
// is Ctrl, never another desktop's symbols; a name the tables lack still gets its modifiers.
TEST(KeyNames, KeysDrawnByNameReadAsThisDesktopNamesThem) {
  namespace M = shortcut_masks;
  struct Case {
    const char* what;
    std::string key;
    std::uint32_t modifiers;
    std::string text;
  };
  const Case cases[] = {
      {"a recorder's take", "2", M::command | M::shift, "Shift+Super+2"},
      {"a recorder's mark", "M", M::command, "Super+M"},
      {"a recorder's pause", "P", M::command | M::shift, "Shift+Super+P"},
      {"the jot's undo", "Z", M::command, "Super+Z"},
      {"a password's copy", "C", M::command, "Super+C"},
      {"a pasted link", "V", M::control, "Ctrl+V"},
      {"a key the tables lack", "Hyper", M::command, "Super+Hyper"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KeyNames::textNamed(c.key, c.modifiers), c.text) << c.what;
    std::string joined;
    for (const auto& part : KeyNames::partsNamed(c.key, c.modifiers)) joined += (joined.empty() ? "" : "+") + part;
    EXPECT_EQ(joined, c.text) << c.what << ": the caps";
  }
}

TEST(KeyNames, TheLayoutNamesKeysBetweenTheTablesOnTheMainThreadOnly) {
  // What an AZERTY layout types, plus keys that type nothing a name can be made of.
  const std::map<std::uint32_t, std::string> typed{
      {0, "q"}, {12, "a"}, {83, "1"}, {13, " "}, {14, "\n"}, {15, "\x01"}, {49, "x"}, {96, "y"}, {41, "\xc3\xa9"}};
  std::vector<std::uint32_t> asked;
  bool mainThread = true;
  const KeyNames names = KeyNames::withLayout(
      [&](std::uint32_t code) -> std::optional<std::string> {
        asked.push_back(code);
        auto it = typed.find(code);
        if (it == typed.end()) return std::nullopt;
        return it->second;
      },
      [&] { return mainThread; });
  const std::pair<std::uint32_t, std::string> onMain[] = {
      {0, "Q"}, {12, "A"}, {83, "1"}, {41, "\xc3\x89"},  // é becomes É
      {13, "W"}, {14, "E"}, {15, "R"},                   // blank, newline, control: the US table decides
      {49, "Space"}, {96, "F5"},                         // special keys never reach the layout
      {20, "3"},                                         // the layout knows nothing: the US table
  };
  for (const auto& [code, name] : onMain) EXPECT_EQ(names.lookup(code), name) << code;
  EXPECT_EQ(std::count(asked.begin(), asked.end(), 49u) + std::count(asked.begin(), asked.end(), 96u), 0);

  mainThread = false;
  asked.clear();
  EXPECT_EQ(names.lookup(0), "A");
  EXPECT_EQ(names.lookup(83), "Keypad 1");
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(names.lookup(70000), std::nullopt);
}

// The caps beside an action name its key as the names they are given do: on an AZERTY
// layout the key the US table calls "A" is drawn "Q".
TEST(KeyNames, KeyCapsFollowTheNamesTheyAreGiven) {
  const KeyNames azerty = KeyNames::withLayout(
      [](std::uint32_t code) -> std::optional<std::string> {
        if (code == 0) return "q";
        return std::nullopt;
      },
      [] { return true; });
  ShortcutBinding binding{ShortcutBook::Hotkey::clipboard, 0, shortcut_masks::controlOption, true};
  EXPECT_EQ(KeyNames::caps(binding, azerty), (std::vector<std::string>{"Ctrl", "Alt", "Q"}));
  EXPECT_EQ(KeyNames::caps(binding), (std::vector<std::string>{"Ctrl", "Alt", "A"}));  // the tables alone
  binding.enabled = false;
  EXPECT_TRUE(KeyNames::caps(binding, azerty).empty());
}

// Screens that name keys without being handed names draw them by the layout the program
// follows, while its guard lives; then by the tables again.
TEST(KeyNames, ScreensNameKeysByTheFollowedLayoutWhileItsGuardLives) {
  auto layout = [](std::string q) {
    return KeyNames::withLayout(
        [q](std::uint32_t code) -> std::optional<std::string> {
          if (code == 0) return q;
          return std::nullopt;
        },
        [] { return true; });
  };
  const ShortcutBinding binding{ShortcutBook::Hotkey::clipboard, 0, shortcut_masks::controlOption, true};
  EXPECT_EQ(KeyNames::name(0), "A");
  {
    auto azerty = KeyNames::follow(layout("q"));
    EXPECT_EQ(KeyNames::name(0), "Q");
    EXPECT_EQ(KeyNames::caps(binding), (std::vector<std::string>{"Ctrl", "Alt", "Q"}));
    EXPECT_EQ(KeyNames::current().text(binding.combo()), "Ctrl+Alt+Q");
    auto other = KeyNames::follow(layout("z"));
    azerty.reset();  // an older guard's end leaves the newer layout in place
    EXPECT_EQ(KeyNames::name(0), "Z");
  }
  EXPECT_EQ(KeyNames::name(0), "A");
}

}  // namespace
