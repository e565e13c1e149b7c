/*
 * Checks how usage limits are read from session logs of JSON lines, in two layers. The first tests
 * hand text, a path, a modification date and a current time straight to the parser, so a fixed
 * clock serves and no file is needed. The reader tests put files into day folders in a temporary
 * home and follow the choice of the newest file, the reading of its tail and the hand-over to the
 * parser. Choosing a file depends on modification dates, so that test uses the real time.
 */
#include <gtest/gtest.h>

#include "features/agents/CodexLimits.hpp"
#include "features/tests/AgentTestSupport.hpp"

using namespace halvo;
using namespace halvo::testing;
using namespace std::chrono_literals;

namespace {

const QuotaDate now = QuotaDate(std::chrono::seconds(1'900'000'000));  // the tests' clock
// One hour after the tests' clock, so a window with this reset is still running.
const std::string hourAhead = std::to_string(1'900'003'600);

// The limits go in as raw JSON, so a case can pass an array or null. The stamp must bring its own
// quotes; an empty one leaves the field out. The default stamp is the same instant as the tests'
// clock, which makes the event zero seconds old.
std::string event(const std::string& rateLimits, const std::string& stamp = "\"2030-03-17T17:46:40Z\"") {
  std::string line = R"({"type":"event_msg",)";
  if (!stamp.empty()) line += "\"timestamp\":" + stamp + ",";
  return line + R"("payload":{"type":"token_count","rate_limits":)" + rateLimits + "}}";
}

// Gives no value when the window is absent, so a case can expect an empty slot as plainly as a
// number.
std::optional<int> five(const QuotaReading& r) {
  return r.limits.fiveHour ? std::optional<int>(r.limits.fiveHour->percent) : std::nullopt;
}
std::optional<int> seven(const QuotaReading& r) {
  return r.limits.sevenDay ? std::optional<int>(r.limits.sevenDay->percent) : std::nullopt;
}

TEST(CodexLimitsTest, WindowsBySlotLengthAndReset) {
  const std::string noSlot =
      "no primary or secondary window with used_percent, a known window length and a reset time";
  struct Case {
    const char* name;
    std::string limits;
    QuotaReading::Kind kind;
    std::optional<int> five, seven;
    std::string reason{};
  };
  const std::string r = R"("resets_at":)" + hourAhead;
  // The length decides the slot: 300 minutes is five hours, 10,080 is seven days, and 60 fits
  // neither. Two weekly windows compete and the primary's 30 wins. Without lengths, primary means
  // five hours and secondary seven days. Percentages may be text, are rounded (84.5 to 85, "12.4"
  // to 12) and held within 0 to 100. A past reset counts as allReset only if the window has a
  // percentage.
  const Case cases[] = {
      {"300 and 10,080 minutes", R"({"primary":{"used_percent":10,"window_minutes":300,)" + r +
                                     R"(},"secondary":{"used_percent":20,"window_minutes":10080,)" + r + "}}",
       QuotaReading::Kind::fresh, 10, 20},
      {"a weekly primary wins the slot", R"({"primary":{"used_percent":30,"window_minutes":10080,)" + r +
                                             R"(},"secondary":{"used_percent":40,"window_minutes":10080,)" + r + "}}",
       QuotaReading::Kind::fresh, {}, 30},
      {"60 minutes alone", R"({"primary":{"used_percent":5,"window_minutes":60,)" + r + "}}",
       QuotaReading::Kind::malformed, {}, {}, noSlot},
      {"no lengths: the default slots", R"({"primary":{"used_percent":84.5,)" + r + R"(},"secondary":{"used_percent":"12.4",)" + r + "}}",
       QuotaReading::Kind::fresh, 85, 12},
      {"clamped", R"({"primary":{"used_percent":130,)" + r + R"(},"secondary":{"used_percent":-3,)" + r + "}}",
       QuotaReading::Kind::fresh, 100, 0},
      {"both reset", R"({"primary":{"used_percent":1,"resets_at":1000},"secondary":{"used_percent":1,"resets_at":1000}})",
       QuotaReading::Kind::allReset, {}, {}},
      {"no percent", R"({"primary":{"resets_at":1000}})", QuotaReading::Kind::malformed, {}, {}, noSlot},
      {"nan is no window", R"({"primary":{"used_percent":"nan",)" + r + "}}", QuotaReading::Kind::malformed, {}, {}, noSlot},
      {"not an object", "[1,2]", QuotaReading::Kind::malformed, {}, {}, "rate_limits is not an object"},
  };
  for (const auto& c : cases) {
    const auto got = CodexLimits::reading(event(c.limits), "/s.jsonl", now, now);
    EXPECT_EQ(got.kind, c.kind) << c.name;
    EXPECT_EQ(five(got), c.five) << c.name;
    EXPECT_EQ(seven(got), c.seven) << c.name;
    EXPECT_EQ(got.reason, c.reason) << c.name;
    EXPECT_EQ(got.path, "/s.jsonl") << c.name;
  }
}

TEST(CodexLimitsTest, ResetsInSecondsCountFromTheEvent) {
  // Stamped 600 s before the clock.
  // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  const std::string at = "\"" + std::to_string(1'900'000'000 - 600) + "\"";  // a text: a number stamp is not read
#pragma GCC diagnostic pop
  // Event time is the clock minus 600 s, so 900 s from there falls 300 s after the clock. One
  // second past that the only window has reset.
  const auto text = event(R"({"primary":{"used_percent":50,"resets_in_seconds":900}})", at);
  const auto read = CodexLimits::reading(text, "/s", now, now);
  ASSERT_EQ(read.kind, QuotaReading::Kind::fresh);
  EXPECT_EQ(read.limits.fiveHour->resetsAt, now + 300s) << "event time plus 900 s, not now plus";
  EXPECT_EQ(CodexLimits::reading(text, "/s", now, now + 301s).kind, QuotaReading::Kind::allReset);
  // No timestamp: the file's modification date is the event's time.
  // A reset further off than the clock reaches is as far as it goes, not in the past.
  const auto farOff = event(R"({"primary":{"used_percent":50,"resets_in_seconds":1e12}})", at);
  const auto far = CodexLimits::reading(farOff, "/s", now, now);
  ASSERT_EQ(far.kind, QuotaReading::Kind::fresh);
  EXPECT_GT(far.limits.fiveHour->resetsAt, now + std::chrono::hours(24 * 365 * 100));
  const auto undated = event(R"({"primary":{"used_percent":50,"resets_in_seconds":60}})", "");
  // The file is dated 30 s before the clock and the reset is 60 s after that, which leaves 30 s.
  EXPECT_EQ(CodexLimits::reading(undated, "/s", now - 30s, now).limits.fiveHour->resetsAt, now + 30s);
  // An old event is stale by its own stamp.
  // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  EXPECT_EQ(CodexLimits::reading(event(R"({"primary":{"used_percent":5}})", "\"" + std::to_string(1'900'000'000 - 1'800) + "\""), "/s", now, now).kind,
            QuotaReading::Kind::stale);
#pragma GCC diagnostic pop
}

TEST(CodexLimitsTest, LinesAreWalkedFromTheEnd) {
  const std::string good = event(R"({"primary":{"used_percent":7,"resets_at":)" + hourAhead + "}}");
  const std::string nullLimits = R"({"type":"event_msg","payload":{"type":"token_count","rate_limits":null}})";
  struct Case {
    const char* name;
    std::string text;
    QuotaReading::Kind kind;
    std::string reason{};
  };
  // A torn line or one with null limits is passed over and the walk goes on to the older good
  // line. Without a good line, the result depends on whether any line was a JSON object: one is
  // enough for noLimitData, while "[1]" does not count. Blank lines alone are noLimitData too.
  const Case cases[] = {
      {"a torn last line", good + "\n" + R"({"type":"event_msg","payl)", QuotaReading::Kind::fresh},
      {"the newest has null limits", good + "\n" + nullLimits + "\n", QuotaReading::Kind::fresh},
      {"no lines", "\n\n", QuotaReading::Kind::noLimitData},
      {"JSON without limits", R"({"type":"session_meta"})" "\n" + nullLimits, QuotaReading::Kind::noLimitData},
      {"no JSON at all", "garbage\n[1]\n", QuotaReading::Kind::malformed, "no line is JSON"},
  };
  for (const auto& c : cases) {
    const auto got = CodexLimits::reading(c.text, "/s", now, now);
    EXPECT_EQ(got.kind, c.kind) << c.name;
    EXPECT_EQ(got.reason, c.reason) << c.name;
  }
}

// The home must be declared before the sessions path, which is built from it. Destruction runs the
// other way round.
struct CodexFolder {
  TempAgentHome home;
  std::filesystem::path sessions = home.paths.homeDirectory / ".codex" / "sessions";
  std::filesystem::path day(std::chrono::system_clock::time_point at) const { return codexDay(sessions, at); }
};

TEST(CodexLimitsReaderTest, TheNewestSessionFileOfEightDays) {
  CodexFolder f;
  const auto realNow = std::chrono::system_clock::now();
  CodexLimitsReader reader([&] { return f.sessions; });
  EXPECT_EQ(reader.read(realNow).kind, QuotaReading::Kind::missing) << "no folder";
  std::filesystem::create_directories(f.sessions);
  EXPECT_EQ(reader.read(realNow).kind, QuotaReading::Kind::missing) << "no file";

  const auto old = f.day(realNow - std::chrono::hours(24 * 8)) / "rollout.jsonl";
  writeText(old, "{}\n");
  EXPECT_EQ(reader.read(realNow).kind, QuotaReading::Kind::missing) << "8 days ago is not searched";

  // Seven days back is the last day searched; with today that makes eight. The .json file beside
  // it is newer but has the wrong extension, so the older a.jsonl must still be found.
  const auto week = f.day(realNow - std::chrono::hours(24 * 7)) / "a.jsonl";
  writeText(week, "{}\n");
  setModified(week, realNow - 3'000s);
  writeText(week.parent_path() / "b.json", "{}");
  auto newest = CodexLimitsReader::newestSession(f.sessions, realNow);
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->path, week);

  // Two equal dates today: the first listed stays; a later one replaces it.
  const auto today = f.day(realNow);
  writeText(today / "x.jsonl", event(R"({"primary":{"used_percent":33,"resets_in_seconds":3600}})", ""));
  writeText(today / "y.jsonl", event(R"({"primary":{"used_percent":44,"resets_in_seconds":3600}})", ""));
  setModified(today / "x.jsonl", realNow - 10s);
  setModified(today / "y.jsonl", realNow - 10s);
  newest = CodexLimitsReader::newestSession(f.sessions, realNow);
  ASSERT_TRUE(newest);
  const auto first = newest->path;
  // Directory order is not specified, so either file may be listed first. What counts is that the
  // reader then picks the same one.
  EXPECT_TRUE(first == today / "x.jsonl" || first == today / "y.jsonl");
  const auto read = reader.read(realNow);
  ASSERT_EQ(read.kind, QuotaReading::Kind::fresh);
  EXPECT_EQ(read.path, first.string());

  setModified(first, realNow - 1'800s);
  // Both of today's files have to age, or the other would become the newest and read as fresh. At
  // 1,800 s they are still newer than last week's file at 3,000 s.
  setModified(first == today / "x.jsonl" ? today / "y.jsonl" : today / "x.jsonl", realNow - 1'800s);
  EXPECT_EQ(reader.read(realNow).kind, QuotaReading::Kind::stale) << "the file is too old to be read";
}

TEST(CodexLimitsReaderTest, TheTailDropsItsCutFirstLine) {
  TempAgentHome home;
  const auto file = home.root / "big.jsonl";
  const std::string good = event(R"({"primary":{"used_percent":9,"resets_in_seconds":3600}})", "");
  // The run of x is longer than the tail, so the cut is bound to fall inside it. The remaining x
  // up to the line feed is half a line and is dropped, leaving just the event.
  std::string text(CodexLimits::tailBytes + 100, 'x');
  text += "\n" + good + "\n";
  writeText(file, text);
  const auto tail = CodexLimitsReader::readTail(file, CodexLimits::tailBytes);
  ASSERT_TRUE(tail);
  EXPECT_EQ(*tail, good + "\n");
  writeText(file, "no line feed at all");
  EXPECT_EQ(CodexLimitsReader::readTail(file, 3), "all") << "without a line feed the tail stays whole";
  EXPECT_FALSE(CodexLimitsReader::readTail(home.root / "none", 4));
  // The last four bytes are " all", which is not JSON, so an uncut fragment ends as malformed and
  // not as a reading.
  EXPECT_EQ(CodexLimits::reading(*CodexLimitsReader::readTail(file, 4), "/f", now, now).kind, QuotaReading::Kind::malformed);
}

}  // namespace
