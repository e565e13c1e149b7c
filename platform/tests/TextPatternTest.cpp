#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/TextPattern.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo::platform {
namespace {

TextPattern compiled(std::string_view pattern, TextPattern::Options options = {}) {
  auto p = TextPattern::compile(pattern, options);
  EXPECT_TRUE(p.has_value()) << pattern;
  return *p;
}

TEST(TextPattern, FindsGroupsAsUTF8InAnyScript) {
  using G = std::vector<std::optional<std::string>>;
  struct Case {
    const char* pattern;
    bool caseInsensitive;
    std::string text;
    std::optional<G> groups;  // of the first match; none when nothing matches
    std::size_t start = 0, end = 0;
  };
  const std::vector<Case> cases = {
      // Bytes, not code units: "é" is two and "𝄞" four before the match.
      {"([0-9]+) (\\w+)", false, "é𝄞 12 Ärger", G{"12 Ärger", "12", "Ärger"}, 7, 16},
      // \s and \d read all of Unicode: a no-break space, Arabic-Indic digits.
      {"(\\d+)\\s(\\d+)", false, "x ٣٤\u00A0٥", G{"٣٤\u00A0٥", "٣٤", "٥"}, 2, 10},
      // A group that took no part is none, an empty one is empty.
      {"(a)?(b*)c", false, "c", G{"c", std::nullopt, ""}, 0, 1},
      // Case folds every script; the groups keep the text's own case.
      {"(strasse) (ÉCLAIR)", true, "STRASSE éclair", G{"STRASSE éclair", "STRASSE", "éclair"}, 0, 15},
      {"(Ωμέγα)", true, "ΩΜΈΓΑ", G{"ΩΜΈΓΑ", "ΩΜΈΓΑ"}, 0, 10},
      {"(Ωμέγα)", false, "ΩΜΈΓΑ", std::nullopt},
      // A multi-line flag inside the pattern.
      {"(?m)^Ran (\\d+)$", false, "one\nRan 7\nx", G{"Ran 7", "7"}, 4, 9},
      // A text that is not UTF-8 is read repaired: one U+FFFD for "\xE2\x82".
      {"(.)x", false, "\xE2\x82x", G{"\uFFFDx", "\uFFFD"}, 0, 4},
  };
  for (const auto& c : cases) {
    const auto p = compiled(c.pattern, {.caseInsensitive = c.caseInsensitive});
    const auto m = p.firstMatch(c.text);
    EXPECT_EQ(p.finds(c.text), c.groups.has_value()) << c.pattern;
    ASSERT_EQ(m.has_value(), c.groups.has_value()) << c.pattern;
    if (!m) continue;
    EXPECT_EQ(m->groups, *c.groups) << c.pattern;
    EXPECT_EQ(m->start, c.start) << c.pattern;
    EXPECT_EQ(m->end, c.end) << c.pattern;
    EXPECT_EQ(withReplacementCharacters(c.text).substr(m->start, m->end - m->start), m->text(0)) << c.pattern;
  }
}

TEST(TextPattern, ReadsATextThatIsNotUTF8AsRepaired) {
  // Cut sequences, an overlong form, an encoded surrogate, stray followers, a byte past U+10FFFF.
  for (const std::string text : {"\xF0\x9F\x98 a", "\xC0\xAF", "x\xED\xA0\x80y", "\x80\x80é", "\xF4\x90\x80\x80",
                                 "ok \xE2\x82"}) {
    const auto all = compiled("(?s).+").firstMatch(text);
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->text(0), withReplacementCharacters(text));
    EXPECT_EQ(all->end, withReplacementCharacters(text).size());
    EXPECT_EQ(compiled("x").replaceAll(text, "x"), withReplacementCharacters(text));
  }
}

TEST(TextPattern, MatchesTheWholeTextOnly) {
  const auto p = compiled("[A-Za-z]+[0-9!]{0,5}");
  EXPECT_TRUE(p.matches("hunter2!"));
  EXPECT_FALSE(p.matches("hunter2! "));
  EXPECT_TRUE(p.finds("hunter2! "));
  EXPECT_FALSE(p.matches(""));
  const auto whole = compiled("([0-9]{1,2})(?::([0-9]{2}))?\\s*(pm)?").wholeMatch("9\u202Fpm");
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->groups, (std::vector<std::optional<std::string>>{"9\u202Fpm", "9", std::nullopt, "pm"}));
  EXPECT_FALSE(compiled("[0-9]").wholeMatch("12").has_value());
  // A back reference over a character of more than one code unit.
  EXPECT_TRUE(compiled("(.)\\1\\1").finds("a𝄞𝄞𝄞"));
  EXPECT_FALSE(compiled("(.)\\1\\1").finds("a𝄞𝄞"));
}

TEST(TextPattern, AllMatchesGoOnWhereTheLastEnded) {
  const auto p = compiled("(\\d+) passed", {.caseInsensitive = true});
  const auto all = p.allMatches("3 PASSED, ½ passed, 12 Passed");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].text(1), "3");
  EXPECT_EQ(all[1].text(1), "12");
  EXPECT_EQ(all[1].start, 21u);
  EXPECT_EQ(all[1].text(7), "");  // no such group
  EXPECT_TRUE(p.allMatches("none here").empty());
}

TEST(TextPattern, ReplacesByTemplateOrByCall) {
  const auto email = compiled(R"([A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,})", {.caseInsensitive = true});
  EXPECT_EQ(email.replaceAll("mail Zoë at zoe@example.org, or ZOE@EXAMPLE.ORG", "\\[email\\]"),
            std::string("mail Zoë at [email], or [email]"));
  const auto key = compiled("\\b(token|key)=([^\\s&]+)", {.caseInsensitive = true});
  EXPECT_EQ(key.replaceAll("a?KEY=s3cr€t&token=x", "$1=[redacted]"), std::string("a?KEY=[redacted]&token=[redacted]"));
  EXPECT_EQ(key.replaceAll("none", "$1"), std::string("none"));
  // A template naming a group the pattern lacks is an error, not a text.
  const auto bad = key.replaceAll("key=1", "$7");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().reason, "U_INDEX_OUTOFBOUNDS_ERROR");
  // Only what the call gives a text for is replaced, as it is ($ is no group here).
  const auto word = compiled("\\w+");
  EXPECT_EQ(word.replaceEach("año 42 día", [](std::string_view w) -> std::optional<std::string> {
    if (w.find("í") != std::string_view::npos) return std::string("$1");
    return std::nullopt;
  }),
            "año 42 $1");
  // Removing leaves the rest as it was; a text that is not UTF-8 comes back repaired.
  EXPECT_EQ(compiled("\\s{2,}").replaceAll("a  \xC3 \u3000b", " "), std::string("a \uFFFD b"));
}

TEST(TextPattern, MatchesWithinAPartOfUTF16Text) {
  const std::u16string text = u"née at 9 — then 10";
  const auto p = compiled("^\\s*(?:at\\s+)?([0-9]+)");
  // The part's start is the start of the text for ^; the offsets stay the whole text's.
  const auto inPart = p.allMatches(text, 3, text.size());
  ASSERT_EQ(inPart.size(), 1u);
  EXPECT_EQ(inPart[0].whole.start, 3u);
  EXPECT_EQ(inPart[0].whole.end, 8u);
  ASSERT_TRUE(inPart[0].groups[1]);
  EXPECT_EQ(inPart[0].groups[1]->start, 7u);
  EXPECT_TRUE(p.allMatches(text, 0, text.size()).empty());
  // Look-arounds see nothing past the part's end: "1" ends the part, not "10".
  const auto lastDigit = compiled("[0-9](?![0-9])");
  const auto cut = lastDigit.allMatches(text, 0, 17), whole = lastDigit.allMatches(text, 0, text.size());
  ASSERT_EQ(cut.size(), 2u);
  ASSERT_EQ(whole.size(), 2u);
  EXPECT_EQ(cut[1].whole.start, 16u);
  EXPECT_EQ(whole[1].whole.start, 17u);
  EXPECT_EQ(compiled("[0-9]").allMatches(text, 0, text.size(), 1).size(), 1u);
  const auto optional = compiled("(x)?(t)").allMatches(text, 0, text.size());
  ASSERT_FALSE(optional.empty());
  EXPECT_FALSE(optional[0].groups[1].has_value());
  // A part past the text's end is cut to it.
  EXPECT_TRUE(p.allMatches(text, 40, 50).empty());
}

TEST(TextPattern, APatternThatDoesNotCompileIsAnError) {
  struct Case {
    const char* pattern;
    const char* reason;
    int offset;
  };
  const std::vector<Case> cases = {
      {"(unclosed", "U_REGEX_MISMATCHED_PAREN", 9},
      {"a{2,1}", "U_REGEX_MAX_LT_MIN", 6},
      {"[z-a]", "U_REGEX_INVALID_RANGE", 4},
      {"é(?<!a+)", "U_REGEX_LOOK_BEHIND_LIMIT", 8},
  };
  for (const auto& c : cases) {
    const auto p = TextPattern::compile(c.pattern, {.caseInsensitive = true});
    ASSERT_FALSE(p.has_value()) << c.pattern;
    EXPECT_EQ(p.error().reason, c.reason) << c.pattern;
    EXPECT_EQ(p.error().offset, c.offset) << c.pattern;
  }
}

TEST(TextPattern, AMatchOverItsTimeLimitEndsTheSearch) {
  // Catastrophic backtracking: without a limit this takes far longer than a test may.
  const auto p = compiled("(a+)+b", {.matchTimeLimit = 1});
  const std::string text = "ab " + std::string(40, 'a');
  const std::u16string text16(text.begin(), text.end());
  const auto found = p.allMatches(text16, 0, text16.size());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].whole.end, 2u);
}

}  // namespace
}  // namespace halvo::platform
