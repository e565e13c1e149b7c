#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/PercentDecoding.hpp"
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

// Where a rule names spaces and tabs, just those two go: every other space is the text's.
TEST(UnicodeText, SpacesAndTabsAlone) {
  struct Case {
    std::string text, kept;
  };
  const std::vector<Case> cases = {
      {" \t login \t", "login"},
      {"\u00A0login\u3000", "\u00A0login\u3000"},
      {" \t\u2003x\u2003\t ", "\u2003x\u2003"},
      {"\nx\r", "\nx\r"},
      {" \t ", ""},
      {"", ""},
      {" \xFF ", "\xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(trimmedOfSpacesAndTabs(c.text), c.kept) << c.text;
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

TEST(UnicodeText, ReadsAndRepairsUTF8) {
  struct Case {
    const char* what;
    std::string bytes;
    bool valid;
    std::string replaced, eachByte;
  };
  const std::string r = "\uFFFD";
  const std::vector<Case> cases = {
      {"ASCII past a word's length", "sixteen bytes ok", true, "sixteen bytes ok", "sixteen bytes ok"},
      {"every length", "\u00e9\u20ac\U0001F600", true, "\u00e9\u20ac\U0001F600", "\u00e9\u20ac\U0001F600"},
      {"a stray byte", "a\xFF" "b", false, "a" + r + "b", "a" + r + "b"},
      {"a byte after eight ASCII", "12345678\x80", false, "12345678" + r, "12345678" + r},
      {"cut short at the end", "x\xE2\x82", false, "x" + r, "x" + r + r},
      {"an overlong slash", "\xC0\xAF", false, r + r, r + r},
      {"an encoded surrogate", "\xED\xA0\x80", false, r + r + r, r + r + r},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false, r + r + r + r, r + r + r + r},
      {"a lead byte before text", "\xE2" "x", false, r + "x", r + "x"},
      {"empty", "", true, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(isValidUTF8(c.bytes), c.valid);
    EXPECT_EQ(withReplacementCharacters(c.bytes), c.replaced);
    EXPECT_EQ(withEachBadByteReplaced(c.bytes), c.eachByte);
    EXPECT_TRUE(isValidUTF8(withReplacementCharacters(c.bytes)));
  }
}

TEST(UnicodeText, CanonicalFormsCompareAndHashAlike) {
  const std::string composed = "Caf\u00e9", decomposed = "Cafe\u0301";
  EXPECT_EQ(canonicalForm(decomposed), composed);
  EXPECT_EQ(canonicalForm("plain"), "plain");
  EXPECT_TRUE(canonicallyEqual(composed, decomposed));
  EXPECT_EQ(canonicalHash(composed), canonicalHash(decomposed));
  EXPECT_FALSE(canonicallyEqual("Cafe", composed));
  EXPECT_FALSE(canonicallyEqual("a", "A"));
  EXPECT_TRUE(canonicallyEqual("", ""));
  EXPECT_FALSE(canonicallyEqual("\uFB01", "fi")) << "compatibility forms stay apart";
  EXPECT_TRUE(sameBytes("key", "key"));
  EXPECT_FALSE(sameBytes("key", "kez"));
  EXPECT_FALSE(sameBytes("", "k"));
}

TEST(UnicodeText, AsciiRulesCharactersAndSearchFolding) {
  EXPECT_TRUE(isAscii("otpauth://totp/ACME?x=1"));
  EXPECT_FALSE(isAscii("twelve bytes\x80"));
  EXPECT_EQ(asciiLowered("OTPAuth://TOTP/\u00c9"), "otpauth://totp/\u00c9") << "only A to Z";
  struct Count {
    std::string text;
    std::size_t characters;
  };
  for (const auto& c : std::vector<Count>{{"abc", 3}, {"e\u0301", 1}, {"\U0001F1EB\U0001F1F7", 1}, {"\U0001F468\u200D\U0001F469", 1}, {"", 0}})
    EXPECT_EQ(characterCount(c.text), c.characters) << c.text;
  for (const auto& c : std::vector<Count>{{"abc", 3}, {"e\u0301", 2}, {"\U0001F468\u200D\U0001F469", 3}, {"a\xFF", 2}, {"", 0}})
    EXPECT_EQ(codePointCount(c.text), c.characters) << c.text;
  struct Prefix {
    std::string text;
    std::size_t n;
    std::string first;
  };
  for (const auto& c : std::vector<Prefix>{
           {"abc", 2, "ab"},
           {"abc", 5, "abc"},
           {"abc", 0, ""},
           {"e\u0301e\u0301", 1, "e\u0301"},                                     // the accent stays on its letter
           {"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", 1, "\U0001F1EB\U0001F1F7"},  // a flag is two code points
           {"a\U0001F468\u200D\U0001F469b", 2, "a\U0001F468\u200D\U0001F469"},     // a joined emoji
           {"a\xFF" "b", 2, "a\xFF"},                                              // a bad byte counts one
       })
    EXPECT_EQ(firstCharacters(c.text, c.n), c.first) << c.text;
  using Cut = std::vector<std::string_view>;
  struct Pieces {
    std::string text;
    Cut pieces;
  };
  for (const auto& c : std::vector<Pieces>{
           {"", {}},
           {"ab", {"a", "b"}},
           {"e\u0301x", {"e\u0301", "x"}},
           {"\u0600 a", {"\u0600 ", "a"}},  // a prepended mark holds on to what follows
           {"\r\n\n", {"\r\n", "\n"}},
           {"a\xFF" "b", {"a", "\xFF", "b"}},
       })
    EXPECT_EQ(characters(c.text), c.pieces) << c.text;
  EXPECT_EQ(searchFolded("\u00c9cole \uFF21"), "ecole a") << "case, marks and width";
  // An accent sends the text through the full rules; the plain part must fold the same.
  for (int c = 1; c < 128; ++c) {
    const std::string plain(1, static_cast<char>(c));
    std::string accented = plain;
    accented += "\u00e9";
    std::string folded = searchFolded(plain);
    folded += 'e';
    EXPECT_EQ(searchFolded(accented), folded) << c;
  }
}

TEST(PercentDecoding, EscapesAndTheirFaults) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes, text8;
  };
  const std::vector<Case> cases = {
      {"a%20b", "a b", "a b"},
      {"%C3%a9", "\u00e9", "\u00e9"},
      {"%E9", "\xE9", std::nullopt},  // a byte, but not UTF-8
      {"50%", std::nullopt, std::nullopt},
      {"%2", std::nullopt, std::nullopt},
      {"%zz", std::nullopt, std::nullopt},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percentDecodedBytes(c.text), c.bytes) << c.text;
    EXPECT_EQ(percentDecoded(c.text), c.text8) << c.text;
    EXPECT_EQ(percentDecodedOrSame(c.text), c.text8.value_or(c.text)) << c.text;
  }
}

}  // namespace
}  // namespace halvo::platform
