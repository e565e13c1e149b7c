/*
 * Checks the Unicode text helpers: trimming, case mapping, UTF-8 repair, code point walks,
 * character properties, collation and cutting by character, and percent decoding besides. Most
 * tests hold a local table of inputs and expected results and run one loop over it, so a new case
 * is usually one more row. ScopedLocale objects pick the user's language for the calls that depend
 * on it, and their scope decides which checks it covers. Malformed bytes turn up in many tables,
 * because work on raw text and work on its repaired form have to agree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/PercentDecoding.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/tests/ScopedLocale.hpp"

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
    // isBlank has no column of its own: it has to be true exactly when trimming leaves nothing.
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
  // The trim stops at the first character that is neither a space nor a tab. In the third row a
  // space and a tab go from each end, and the em spaces next to x stay.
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
  // The three mappings need their own columns because they can all differ. Straße is unchanged in
  // lower case, becomes STRASSE in upper case and folds to strasse, so a result can have more
  // characters than its source.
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
  // Neither argument is in folded form already, so this shows two mixed spellings meeting at the
  // same key.
  EXPECT_EQ(caseFolded("Éclair"), caseFolded("éCLAIR"));
  {
    // The braces end the Turkish locale before the English one below begins. Under Turkish rules i
    // gets a dotted capital, U+0130, and only the call that follows the user's language may return
    // it.
    testing::ScopedLocale turkish("tr_TR");
    EXPECT_EQ(uppercasedInUserLanguage("i"), "\u0130");
    EXPECT_EQ(uppercased("i"), "I") << "the root rules whatever the language";
  }
  testing::ScopedLocale english("en_US");
  EXPECT_EQ(uppercasedInUserLanguage("stra\u00dfe"), "STRASSE");
  // The literal is split after \xFF because a hex escape takes in every hex digit that follows,
  // and B is one.
  EXPECT_EQ(lowercased("a\xFF" "B"), "a\uFFFD" "b") << "a byte that is not UTF-8 reads as U+FFFD";
}

TEST(UnicodeText, ReadsAndRepairsUTF8) {
  // The columns replaced and eachByte differ in how they count damage. A valid start that is cut
  // short gets one U+FFFD in the first and one for each byte in the second; "x\xE2\x82" is the row
  // that tells them apart, with one mark against two.
  struct Case {
    const char* what;
    std::string bytes;
    bool valid;
    std::string replaced, eachByte;
  };
  const std::string r = "\uFFFD";
  // Where a sequence breaks decides the number of marks. 0xC0 never leads, 0xED cannot be followed
  // by 0xA0, nor 0xF4 by 0x90, so the lead is bad alone and each follower after it is a stray.
  // That gives two, three and four marks for those rows.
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
    // The decoder holds back a sequence that may still be completed, so the result of decode alone
    // can be short. For "x\xE2\x82" the first call gives x and finish supplies the U+FFFD; the two
    // must be joined before comparing.
    UTF8StreamDecoder whole;
    std::string streamed = whole.decode(c.bytes);
    streamed += whole.finish();
    EXPECT_EQ(streamed, c.replaced) << "one piece repairs as the whole text does";
  }
}

TEST(UTF8StreamDecoder, KeepsCutCharactersAndReplacesBrokenOnes) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string text;
  };
  const std::string r = "\uFFFD";
  // In the first row three pieces give no text, and the fourth completes U+1F600 and adds the
  // exclamation mark. In the row with 0xF4, the lead proves broken only when 0x90 arrives; it then
  // costs one mark and the three followers one each, four in all.
  const std::vector<Case> cases = {
      {"a four-byte character in four pieces", {"\xF0", "\x9F", "\x98", "\x80!"}, "\xF0\x9F\x98\x80!"},
      {"a three-byte character cut after its lead, an empty piece between", {"a\xE2", "", "\x82\xAC"}, "a\u20AC"},
      {"a cut character at the very end", {"ok\xE2\x82"}, "ok" + r},
      {"a lead byte followed by text", {"\xE2", "x"}, r + "x"},
      {"a cut sequence broken by the next piece's lead", {"\xE2\x82", "\xE2\x82\xAC"}, r + "\u20AC"},
      {"a follower the lead cannot take, in the next piece", {"\xF4", "\x90\x80\x80"}, r + r + r + r},
      {"stray followers across pieces", {"\x80", "\xBF", "z"}, r + r + "z"},
      {"a byte that never leads, at a piece's end", {"x\xFF"}, "x" + r},
      {"an overlong slash", {"\xC0\xAF"}, r + r},
      {"a surrogate", {"\xED\xA0\x80"}, r + r + r},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UTF8StreamDecoder d;
    std::string out;
    // One decoder takes the pieces in order, since the bytes it keeps between calls are what is
    // tested. An empty piece must leave those kept bytes alone.
    for (const auto& p : c.pieces) {
      const std::string part = d.decode(p);
      EXPECT_TRUE(isValidUTF8(part)) << "each piece's text is whole";
      out += part;
    }
    out += d.finish();
    EXPECT_EQ(out, c.text);
    EXPECT_EQ(d.finish(), "") << "finishing empties what was kept";
    // The same decoder is usable again after finish, and new text must not be joined to anything
    // from the old.
    EXPECT_EQ(d.decode("ok"), "ok");
  }
}

TEST(UnicodeText, ReadsCodePointsBothWays) {
  // The text is ten bytes long: a at 0, é at 1, the cut sequence at 3, the emoji at 5 and the
  // stray byte at 9. The offsets expected below come from this layout.
  const std::string text = "a\u00e9\xE2\x82" "\U0001F600\xFF";
  std::size_t at = 0;
  // Each call moves at past what it read, so these checks depend on their order. Malformed bytes
  // give nullopt but still move the offset, as from 3 to 5 below; without that, a loop over
  // damaged text would never end.
  EXPECT_EQ(nextCodePoint(text, at), U'a');
  EXPECT_EQ(nextCodePoint(text, at), U'\u00e9');
  EXPECT_EQ(at, 3u);
  EXPECT_EQ(nextCodePoint(text, at), std::nullopt) << "a cut sequence";
  EXPECT_EQ(at, 5u) << "past both of its bytes";
  EXPECT_EQ(nextCodePoint(text, at), U'\U0001F600');
  EXPECT_EQ(nextCodePoint(text, at), std::nullopt);
  EXPECT_EQ(at, text.size());
  // Going back from 10, the stray byte is met first and then the emoji. The offset ends at 5, the
  // same boundary the forward walk found.
  EXPECT_EQ(previousCodePoint(text, at), std::nullopt);
  EXPECT_EQ(previousCodePoint(text, at), U'\U0001F600');
  EXPECT_EQ(at, 5u);
  EXPECT_EQ(codePoints(text), U"a\u00e9\uFFFD\U0001F600\uFFFD");
  std::string out;
  // The last two values are cast from integers because a character literal cannot name a surrogate
  // or a value past U+10FFFF. Both must leave out unchanged.
  for (char32_t c : {U'x', U'\u20AC', U'\U0001F600', char32_t(0xD800), char32_t(0x110000)}) appendCodePoint(out, c);
  EXPECT_EQ(out, "x\u20AC\U0001F600") << "a surrogate and a value past U+10FFFF are no code points";
}

TEST(UnicodeText, CharacterProperties) {
  struct Case {
    char32_t c;
    bool letter, mark, number, digit, control, format, space;
  };
  const std::vector<Case> cases = {
      {U'A', true, false, false, false, false, false, false},
      {U'\u05D0', true, false, false, false, false, false, false},   // Hebrew alef
      {U'\u0301', false, true, false, false, false, false, false},   // a combining acute
      {U'\u0663', false, false, true, true, false, false, false},    // Arabic-Indic three
      {U'\u00BD', false, false, true, false, false, false, false},   // one half
      {U'\u216B', false, false, true, false, false, false, false},   // Roman twelve
      {U'\n', false, false, false, false, true, false, false},
      {U'\u200D', false, false, false, false, false, true, false},   // zero-width joiner
      {U'\u3000', false, false, false, false, false, false, true},   // ideographic space
      {U'-', false, false, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    // The cast makes the trace show the code point as a number, such as 65 for the first row.
    SCOPED_TRACE(static_cast<std::uint32_t>(c.c));
    EXPECT_EQ(isLetter(c.c), c.letter);
    EXPECT_EQ(isMark(c.c), c.mark);
    EXPECT_EQ(isNumber(c.c), c.number);
    EXPECT_EQ(isDecimalDigit(c.c), c.digit);
    // This follows from two other columns. Arabic-Indic three passes as a digit, while one half is
    // a number without being a decimal digit and fails.
    EXPECT_EQ(isLetterOrDecimalDigit(c.c), c.letter || c.digit);
    EXPECT_EQ(isControl(c.c), c.control);
    EXPECT_EQ(isFormatCharacter(c.c), c.format);
    EXPECT_EQ(isSpaceSeparator(c.c), c.space);
  }
  // The two mark tests differ in width: U+0903 is a mark, but it takes up space of its own, so
  // isNonSpacingMark refuses it and isMark accepts it.
  EXPECT_TRUE(isNonSpacingMark(U'\u0301'));
  EXPECT_FALSE(isNonSpacingMark(U'\u0903')) << "a spacing mark";
  EXPECT_TRUE(isMark(U'\u0903'));
  // numericValue can be a fraction, while decimalDigitValue answers only for decimal digits. One
  // half therefore has the value 0.5 here and no digit value below.
  EXPECT_EQ(numericValue(U'\u00BD'), 0.5);
  EXPECT_EQ(numericValue(U'x'), std::nullopt);
  EXPECT_EQ(decimalDigitValue(U'\u0663'), 3);
  EXPECT_EQ(decimalDigitValue(U'\u00BD'), std::nullopt);
  EXPECT_TRUE(hasNumericType(U'\u216B'));
  EXPECT_FALSE(hasNumericType(U'a'));
  EXPECT_TRUE(isUppercase(U'\u00C9') && isLowercase(U'\u00E9') && isTitlecase(U'\u01C5'));
  EXPECT_FALSE(isUppercase(U'\u01C5')) << "Dž is title case alone";
  EXPECT_TRUE(isAlphabetic(U'\u216B')) << "a letter number acts as a letter";
  EXPECT_FALSE(isLetter(U'\u216B'));
  EXPECT_TRUE(isDefaultIgnorable(U'\u200B'));
  EXPECT_FALSE(isDefaultIgnorable(U' '));
  // The simple mapping returns a single code point, so ß cannot become the two letters SS and
  // comes back as it was. uppercased works on whole texts and does give STRASSE.
  EXPECT_EQ(simpleUppercase(U'\u00DF'), U'\u00DF') << "no one-to-one upper case for ß";
  EXPECT_EQ(simpleUppercase(U'\u00E9'), U'\u00C9');
}

TEST(UnicodeText, OrdersOfTheUsersLanguage) {
  {
    testing::ScopedLocale english("en_US");
    // finderLess reads a run of digits as one number, so 2 comes before 10. nameCompare, further
    // down, goes digit by digit, and there the 1 of 10 comes before 2.
    EXPECT_TRUE(finderLess("Backup 2", "Backup 10"));
    EXPECT_EQ(finderCompare("eclair", "ECLAIR"), 0) << "case aside";
    EXPECT_NE(finderCompare("\u00c9clair", "eclair"), 0) << "accents count";
    // Sort keys stand in for finderCompare when they are compared as plain values: equal when just
    // the case differs, and ordered with 2 before 10.
    EXPECT_EQ(finderSortKey("eclair"), finderSortKey("Eclair"));
    EXPECT_LT(finderSortKey("Backup 2"), finderSortKey("Backup 10"));
    EXPECT_LT(nameCompare("safari", "Xcode"), 0);
    EXPECT_LT(nameCompare("Backup 10", "Backup 2"), 0) << "digits as characters";
    EXPECT_EQ(nameCompare("abc", "ABC"), 0);
    // Ä sorts beside A here. Plain byte order would put it after Zebra, because its first UTF-8
    // byte is 0xC3 and Z is 0x5A.
    EXPECT_LT(localeNameCompare("\u00c4rzte", "Zebra"), 0);
    EXPECT_TRUE(titleLess("Task 2", "Task 10"));
    // nameCompare calls texts that differ in case equal, but titleLess breaks that tie with the
    // small letter first. Just one of the two directions may hold, as a sort needs.
    EXPECT_TRUE(titleLess("task", "Task")) << "case counts, last";
    EXPECT_FALSE(titleLess("Task", "task"));
  }
  {
    // This locale separates the calls: two of them put b before C as a dictionary would, and
    // localeNameCompare goes by code, where C is 0x43 and b is 0x62.
    testing::ScopedLocale c("en_US_POSIX");
    EXPECT_LT(nameCompare("b", "C"), 0) << "the root order stands in";
    EXPECT_LT(finderCompare("b", "C"), 0);
    EXPECT_GT(localeNameCompare("b", "C"), 0) << "the C locale's own order: capitals first";
  }
  {
    // Swedish puts ö after z and German puts it with o. The same call on the same texts has to
    // change its sign, so a collator kept from the earlier language would fail one of the two
    // checks.
    testing::ScopedLocale swedish("sv_SE");
    EXPECT_GT(nameCompare("\u00f6", "z"), 0) << "made again for the new language";
  }
  testing::ScopedLocale german("de_DE");
  EXPECT_LT(nameCompare("\u00f6", "z"), 0);
}

TEST(UnicodeText, FoldsAccentsAndCase) {
  EXPECT_EQ(accentsAndCaseFolded("\u00c9clair"), "eclair");
  EXPECT_EQ(accentsAndCaseFolded("E\u0301CLAIR"), "eclair") << "a decomposed accent too";
  EXPECT_EQ(accentsAndCaseFolded("Stra\u00dfe"), "strasse");
  EXPECT_EQ(accentsAndCaseFolded("\u2460"), "\u2460") << "compatibility forms stay";
  EXPECT_EQ(searchFolded("\u2460"), "1") << "as a search folds them";
  // Dropping every kind of mark would lose U+093E, a spacing vowel sign, and leave a bare
  // consonant.
  EXPECT_EQ(accentsAndCaseFolded("\u0915\u093E"), "\u0915\u093E") << "a spacing vowel sign is kept";
}

TEST(UnicodeText, CanonicalFormsCompareAndHashAlike) {
  // The two spellings look the same but differ as bytes: é is one code point in the first, five
  // bytes in all, and e plus U+0301 in the second, six bytes.
  const std::string composed = "Caf\u00e9", decomposed = "Cafe\u0301";
  EXPECT_EQ(canonicalForm(decomposed), composed);
  EXPECT_EQ(canonicalForm("plain"), "plain");
  EXPECT_TRUE(canonicallyEqual(composed, decomposed));
  // Texts that compare equal must also hash alike, or a hash table using both functions would miss
  // its own entries.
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
  // The bad byte comes after twelve ASCII ones, so a check that looked just at the start of the
  // text would miss it.
  EXPECT_FALSE(isAscii("twelve bytes\x80"));
  EXPECT_EQ(asciiLowered("OTPAuth://TOTP/\u00c9"), "otpauth://totp/\u00c9") << "only A to Z";
  struct Count {
    std::string text;
    std::size_t characters;
  };
  // Characters here are what a reader sees as one: a letter with its accent, a flag or a joined
  // emoji. The table after this one counts code points, where the accented letter makes 2 and the
  // joined emoji 3.
  for (const auto& c : std::vector<Count>{{"abc", 3}, {"e\u0301", 1}, {"\U0001F1EB\U0001F1F7", 1}, {"\U0001F468\u200D\U0001F469", 1}, {"", 0}})
    EXPECT_EQ(characterCount(c.text), c.characters) << c.text;
  for (const auto& c : std::vector<Count>{{"abc", 3}, {"e\u0301", 2}, {"\U0001F468\u200D\U0001F469", 3}, {"a\xFF", 2}, {"", 0}})
    EXPECT_EQ(codePointCount(c.text), c.characters) << c.text;
  // Three tables share this struct. In the one for lastCharacters, first holds the end of the
  // text, and in the one for firstCodePoints, n counts code points instead of characters.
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
  // Four regional indicators follow the x in the flag row. They pair up from the start of their
  // run, so the last character is the second pair.
  for (const auto& c : std::vector<Prefix>{
           {"abc", 2, "bc"},
           {"abc", 3, "abc"},
           {"abc", 5, "abc"},
           {"abc", 0, ""},
           {"e\u0301e\u0301", 1, "e\u0301"},                                        // the accent stays on its letter
           {"x\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", 1, "\U0001F1E9\U0001F1EA"},  // a flag is two code points
           {"a\U0001F468\u200D\U0001F469b", 2, "\U0001F468\u200D\U0001F469b"},        // a joined emoji
           {"ok\r\n", 1, "\r\n"},                                                    // CR LF is one
       })
    EXPECT_EQ(lastCharacters(c.text, c.n), c.first) << c.text;
  // Bad bytes cut where their repaired text cuts, so a cut can be repaired after it is made.
  for (const std::string bad : {"a\xFF" "b\xE2\x82" "c", "\xE2\x82" "e\u0301x", "\xF0\x9F\x98" "\x80\x80" "z", "e\xCC" "\xCC\x81"})
    for (std::size_t n = 0; n <= 6; ++n) {
      // Cutting and then repairing must give the same as repairing and then cutting. With "a\xFF"
      // "b\xE2\x82" "c" and n = 2, both ways give a and one U+FFFD. The longest sample has five
      // characters, so n = 6 also covers a limit past the end.
      const std::string fixed = withReplacementCharacters(bad);
      EXPECT_EQ(withReplacementCharacters(firstCharacters(bad, n)), firstCharacters(fixed, n)) << bad << " " << n;
      EXPECT_EQ(characterTexts(bad).size(), characterCount(bad)) << bad;
    }
  // characterTexts returns repaired text, so the bad byte appears as U+FFFD and not as itself.
  EXPECT_EQ(characterTexts("e\u0301\xFF" "\U0001F1EB\U0001F1F7"),
            (std::vector<std::string>{"e\u0301", "\uFFFD", "\U0001F1EB\U0001F1F7"}));
  EXPECT_TRUE(characterTexts("").empty());
  // nullopt means that nothing had to be cut.
  EXPECT_EQ(cutAfterCharacters("e\u0301e\u0301", 2), std::nullopt) << "no more than asked";
  EXPECT_EQ(cutAfterCharacters("e\u0301e\u0301", 1), "e\u0301");
  // The broken sequence counts as one character, and the U+FFFD put in its place takes three
  // bytes, just as many as the whole input. Comparing lengths would therefore not reveal that the
  // a was cut off.
  EXPECT_EQ(cutAfterCharacters("\xE2\x82" "a", 1), "\uFFFD") << "the cut is repaired, though as long as the text";
  EXPECT_EQ(cutAfterCharacters("", 0), std::nullopt);
  // Two limits apply at once and the one reached first ends the text. "ab€" has five bytes, so a
  // limit of 4 keeps ab, because the last character needs three bytes and only two are left.
  struct Within {
    std::string text;
    std::size_t bytes, characters;
    std::string kept;
  };
  for (const auto& c : std::vector<Within>{
           {"abc", 2, 9, "ab"},
           {"ab\u20AC", 4, 9, "ab"},                       // a character that does not fit is left whole
           {"ab\u20AC", 5, 9, "ab\u20AC"},
           {"e\u0301e\u0301", 9, 1, "e\u0301"},            // the count stops it first
           {"\U0001F1EB\U0001F1F7", 7, 9, ""},            // half a flag is no character
           {"abc", 0, 9, ""},
       })
    EXPECT_EQ(charactersWithin(c.text, c.bytes, c.characters), c.kept) << c.text;
  EXPECT_EQ(characters("a\r\nb"), (std::vector<std::string_view>{"a", "\r\n", "b"}));
  // Follower bytes without a lead add nothing to the count. "\x80\x80" "ab" cut at 1 therefore
  // keeps three bytes: both strays and the a.
  for (const auto& c : std::vector<Prefix>{
           {"e\u0301x", 1, "e"},                        // an accent is a code point of its own
           {"\u20AC\U0001F600z", 2, "\u20AC\U0001F600"},  // every length kept whole
           {"abc", 3, "abc"},
           {"abc", 0, ""},
           {"\x80\x80" "ab", 1, "\x80\x80" "a"},         // stray followers lead nothing
           {"a\xE2\x82", 1, "a"},                        // a cut sequence counts from its lead
           {"a\xE2\x82", 2, "a\xE2\x82"},
       }) {
    EXPECT_EQ(firstCodePoints(c.text, c.n), c.first) << c.text;
    EXPECT_EQ(codePointCount(firstCodePoints(c.text, c.n)), std::min(c.n, codePointCount(c.text))) << c.text;
  }
  using Cut = std::vector<std::string_view>;
  struct Pieces {
    std::string text;
    Cut pieces;
  };
  // characters gives the text's own bytes, so \xFF stays here, where characterTexts would give
  // U+FFFD.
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
    // é folds to e, so the expected text is the plain result with an e added. For A, the plain
    // fold is a, and "Aé" must give "ae". The loop covers ASCII from 1 to 127.
    const std::string plain(1, static_cast<char>(c));
    std::string accented = plain;
    accented += "\u00e9";
    std::string folded = searchFolded(plain);
    folded += 'e';
    EXPECT_EQ(searchFolded(accented), folded) << c;
  }
}

TEST(PercentDecoding, EscapesAndTheirFaults) {
  // bytes is the raw result of the escapes and text8 the same result when it is valid UTF-8. "%E9"
  // decodes to a byte but to no text, so it fills the first and not the second.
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
    // When decoding fails, the input comes back untouched: "50%" stays "50%", and "%E9" keeps its
    // escape.
    EXPECT_EQ(percentDecodedOrSame(c.text), c.text8.value_or(c.text)) << c.text;
  }
}

}  // namespace
// Case folded by a language's rules, accents and width kept.
TEST(UnicodeText, CaseFoldedByALanguageKeepsAccentsAndWidth) {
  struct Case {
    const char* text;
    const char* locale;
    const char* folded;
  };
  const Case cases[] = {
      {"IPHONE", "en_US", "iphone"},
      {"IPHONE", "tr_TR", "\u0131phone"},
      {"\u0130PHONE", "tr_TR", "iphone"},
      {"\u00c9cole", "fr_FR", "\u00e9cole"},
      {"\uFF21", "en_US", "\uFF41"},
      {"Stra\u00dfe", "", "strasse"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(caseFolded(c.text, c.locale), c.folded);
  }
}

}  // namespace halvo::platform
