#include <gtest/gtest.h>

#include <fstream>

#include "features/agents/TranscriptReader.hpp"
#include "features/tests/AgentTestSupport.hpp"
#include "platform/UnicodeText.hpp"

using namespace halvo;
using namespace halvo::testing;

namespace {

using Lines = std::vector<std::string>;

void append(const std::filesystem::path& p, const std::string& text) { std::ofstream(p, std::ios::binary | std::ios::app) << text; }

std::uint64_t sizeOf(const std::filesystem::path& p) { return std::filesystem::file_size(p); }

TEST(TranscriptReaderTest, OnlyCompleteLinesAndEachOnce) {
  TempAgentHome home;
  const auto file = home.root / "t.jsonl";
  EXPECT_FALSE(readNewLines(file, 0, 0).lines) << "a missing file";
  EXPECT_EQ(readNewLines(file, 0, 0).offset, 0u);
  writeText(file, "");
  EXPECT_FALSE(readNewLines(file, 0, 0).lines) << "an empty file";

  append(file, "{\"a\":1}");
  EXPECT_FALSE(readNewLines(file, 0, sizeOf(file)).lines) << "a line still being written";
  append(file, "\n\n{\"b\":2}\n{\"c\"");
  auto r = readNewLines(file, 0, sizeOf(file));
  ASSERT_TRUE(r.lines);
  EXPECT_EQ(*r.lines, (Lines{"{\"a\":1}", "{\"b\":2}"})) << "no empty strings, the half line left";
  EXPECT_EQ(r.offset, std::string("{\"a\":1}\n\n{\"b\":2}\n").size());
  EXPECT_FALSE(readNewLines(file, r.offset, sizeOf(file)).lines) << "no new complete line";
  append(file, ":3}\n");
  auto next = readNewLines(file, r.offset, sizeOf(file));
  ASSERT_TRUE(next.lines);
  EXPECT_EQ(*next.lines, (Lines{"{\"c\":3}"}));
  EXPECT_EQ(next.offset, sizeOf(file));
}

TEST(TranscriptReaderTest, ALargeFileMetFirstGivesItsFirstLineAndItsTail) {
  TempAgentHome home;
  const auto file = home.root / "big.jsonl";
  std::string text = std::string(499, 'h') + "\n";
  int n = 0;
  while (text.size() < 3'000'000) text += "line " + std::to_string(n++) + std::string(90, '.') + "\n";
  text.resize(3'000'000);  // ends in a torn line
  writeText(file, text);
  const auto r = readNewLines(file, 0, text.size());
  ASSERT_TRUE(r.lines);
  EXPECT_EQ(r.lines->front(), std::string(499, 'h'));
  const auto start = text.size() - transcriptReadLimitBytes;
  const auto from = text.find('\n', start) + 1;
  const auto to = text.rfind('\n');
  EXPECT_EQ(r.offset, to + 1);
  EXPECT_EQ(r.lines->at(1), text.substr(from, text.find('\n', from) - from)) << "the line cut at the tail's start is skipped";
  std::size_t expected = 1;
  for (auto at = from; at <= to; at = text.find('\n', at) + 1) ++expected;
  EXPECT_EQ(r.lines->size(), expected);

  // No line feed in the head: no first line, the tail as usual.
  writeText(file, std::string(transcriptHeadBytes + 10, 'x') + std::string(transcriptReadLimitBytes, 'y') + "\nlast\n");
  const auto headless = readNewLines(file, 0, sizeOf(file));
  ASSERT_TRUE(headless.lines);
  EXPECT_EQ(*headless.lines, (Lines{"last"}));
  EXPECT_EQ(headless.offset, sizeOf(file));

  // Later reads take everything written since, with no cap.
  const std::string more(3'000'000, 'z');
  append(file, more + "\n");
  const auto after = readNewLines(file, headless.offset, sizeOf(file));
  ASSERT_TRUE(after.lines);
  EXPECT_EQ(*after.lines, (Lines{more}));
}

TEST(TranscriptReaderTest, BadBytesBecomeReplacementCharacters) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"torn \xE2\x82", "torn \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::withEachBadByteReplaced(c.in), c.out) << c.in;
  TempAgentHome home;
  const auto file = home.root / "bad.jsonl";
  writeText(file, "ok\xFF\n");
  EXPECT_EQ(*readNewLines(file, 0, sizeOf(file)).lines, (Lines{"ok\xEF\xBF\xBD"}));
}

TEST(TranscriptReaderTest, ClipLine) {
  const std::string seventy(70, 'a');
  const struct {
    std::string in, out;
  } cases[] = {
      {std::string(80, 'b'), std::string(70, 'b') + "\u2026"},
      {seventy, seventy},
      {"one\ntwo\nthree", "one two three"},
      {" \t padded\t ", "padded"},
      {" \n\t", ""},
      // Spaces and tabs only: a no-break or ideographic space is the line's own.
      {"\u00A0kept\u3000", "\u00A0kept\u3000"},
      {" \t\u2003kept\u2003\t ", "\u2003kept\u2003"},
      // Characters, not bytes nor code points: an accent joined to its letter is one.
      {[] { std::string s; for (int i = 0; i < 71; ++i) s += "e\xCC\x81"; return s; }(),
       [] { std::string s; for (int i = 0; i < 70; ++i) s += "e\xCC\x81"; return s + "\u2026"; }()},
      // An accent right after the 70th letter stays with it.
      {std::string(70, 'a') + "\xCC\x81" + "b", std::string(70, 'a') + "\xCC\x81\u2026"},
      {std::string(70, 'a') + "\r" + "b", std::string(70, 'a') + "\u2026"},
      {[] { std::string s; for (int i = 0; i < 70; ++i) s += "\xC3\xA9"; return s; }(),
       [] { std::string s; for (int i = 0; i < 70; ++i) s += "\xC3\xA9"; return s; }()},
  };
  for (const auto& c : cases) EXPECT_EQ(clipLine(c.in), c.out) << c.in;
}

}  // namespace
