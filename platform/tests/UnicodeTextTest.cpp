#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/UnicodeText.hpp"

namespace halvo::platform {
namespace {

TEST(UnicodeText, TrimsEveryWhiteSpaceAndLineBreak) {
  struct Case {
    std::string text, kept;
  };
  const std::vector<Case> cases = {
      {"  Deep work \t\r\n", "Deep work"},
      {"\u00A0Deep work\u00A0", "Deep work"},                   // no-break space
      {"\u3000\u2003Café\u202F\u205F", "Café"},                 // ideographic, em, narrow and math spaces
      {"\u2028Notes\u2029\u0085", "Notes"},                     // line and paragraph separators, next line
      {"\u1680a\u00A0b\u2009", "a\u00A0b"},                     // inner white space stays
      {"\u00A0\u00A0\u3000\n", ""},                             // nothing but white space
      {"", ""},
      {"\u200Bword\u200B", "\u200Bword\u200B"},                 // a zero-width space is no white space
      {"\uFEFFword", "\uFEFFword"},                             // nor a byte-order mark
      {" \xC3 word \xA0", "\xC3 word \xA0"},                    // bytes that are not UTF-8 stay, and stop the trim
      {"\xE2\x80 ", "\xE2\x80"},                                 // a cut-off sequence is not white space
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trimmed(c.text), c.kept) << c.text;
    EXPECT_EQ(isBlank(c.text), c.kept.empty()) << c.text;
  }
}

TEST(UnicodeText, SpacesAloneAndWordsBetweenWhiteSpace) {
  struct Case {
    std::string text, ofSpaces;
    std::vector<std::string_view> words;
  };
  const std::vector<Case> cases = {
      {"\t\u00A0login\u3000", "login", {"login"}},
      {" note\n", "note\n", {"note"}},                           // a line break is no space
      {"\u2028x\u2029", "\u2028x\u2029", {"x"}},
      {"git\u00A0hub\u2003ANNA\n\nx", "git\u00A0hub\u2003ANNA\n\nx", {"git", "hub", "ANNA", "x"}},
      {"\u00A0\u3000", "", {}},
      {"a\xFF b", "a\xFF b", {"a\xFF", "b"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trimmedOfSpaces(c.text), c.ofSpaces) << c.text;
    EXPECT_EQ(splitAtWhiteSpace(c.text), c.words) << c.text;
  }
}

TEST(UnicodeText, MapsCaseInEveryScript) {
  struct Case {
    std::string text, lower, upper, folded;
  };
  const std::vector<Case> cases = {
      {"Café", "café", "CAFÉ", "café"},
      {"ÜNAL@Example.COM", "ünal@example.com", "ÜNAL@EXAMPLE.COM", "ünal@example.com"},
      {"Straße", "straße", "STRASSE", "strasse"},
      {"ΟΔΥΣΣΕΥΣ", "οδυσσευς", "ΟΔΥΣΣΕΥΣ", "οδυσσευσ"},  // final sigma when lower-cased; folding has one sigma
      {"İstanbul", "i̇stanbul", "İSTANBUL", "i̇stanbul"},  // no Turkish rules: the dot stays as a mark
      {"Москва", "москва", "МОСКВА", "москва"},
      {"ǅemal", "ǆemal", "ǄEMAL", "ǆemal"},  // a title-case digraph
      {"plain ASCII 42", "plain ascii 42", "PLAIN ASCII 42", "plain ascii 42"},
      {"日本語", "日本語", "日本語", "日本語"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lowercased(c.text), c.lower) << c.text;
    EXPECT_EQ(uppercased(c.text), c.upper) << c.text;
    EXPECT_EQ(caseFolded(c.text), c.folded) << c.text;
  }
  EXPECT_EQ(caseFolded("Éclair"), caseFolded("éCLAIR"));
  EXPECT_EQ(lowercased("a\xFF" "B"), "a\uFFFD" "b") << "a byte that is not UTF-8 reads as U+FFFD";
}

}  // namespace
}  // namespace halvo::platform
