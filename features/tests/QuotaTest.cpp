/*
 * Checks the path of usage limits from a file on disk to a warning for the user.
 * UsageBridge::read() sorts the file into a kind of reading with up to two windows, 5 hours and 7
 * days, and QuotaLog reports a reading only when something other than its numbers has changed.
 * QuotaWatch keeps samples per source and estimates when a window runs out, while QuotaWarner
 * decides whether to post and remembers which windows were warned. Time is passed in or read
 * through a seam, so all dates here hang on the fixed now.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "features/agents/Quota.hpp"
#include "features/tests/AgentTestSupport.hpp"

using namespace halvo;
using namespace halvo::testing;
using namespace std::chrono_literals;

namespace {

// A fixed instant in whole seconds, 17:46:40 UTC on 17 March 2030. The literal reset dates in the
// cases below are chosen around it, so moving it can turn fresh readings into reset ones.
const QuotaDate now = QuotaDate(std::chrono::seconds(1'900'000'000));


TEST(UsageBridgeRead, ReadsTheStatusLinesWindows) {
  TempAgentHome home;
  const auto file = home.approvals() / "rate-limits.json";
  // Has to come before the first write, while the file does not exist yet.
  EXPECT_EQ(UsageBridge::read(file, now).kind, QuotaReading::Kind::missing);
  struct Case {
    std::string text;
    double age;
    // The expected kind and the percents of the two windows, where an empty optional means that
    // the window must be absent.
    QuotaReading::Kind kind;
    std::optional<int> five, seven;
  };
  // The same instant, one hour after now, in seconds here and in milliseconds below; the reader
  // accepts both.
  const std::string hourAhead = std::to_string(1'900'003'600);
  const std::string inMs = std::to_string(1'900'003'600'000LL);
  // Percents are rounded and held to 0 to 100: 42.5 gives 43, 150 gives 100 and -3 gives 0. A
  // used_percentage of the wrong type is malformed even with a good utilization beside it. An age
  // of 1'799 s is still fresh and 1'800 s is stale, so the 30-minute limit itself counts as too
  // old.
  for (const Case& c : {
           Case{R"({"five_hour":{"used_percentage":42.5,"resets_at":)" + hourAhead + "}}", 0, QuotaReading::Kind::fresh, 43, {}},
           Case{R"({"seven_day":{"utilization":150,"resets_at":)" + inMs + "}}", 1'799, QuotaReading::Kind::fresh, {}, 100},
           Case{R"({"seven_day":{"used_percentage":-3,"resets_at":"2030-03-17T19:20:00.250Z"}})", 0, QuotaReading::Kind::fresh, {}, 0},
           // Shares far past the whole number range are clamped first.
           Case{R"({"five_hour":{"used_percentage":1e20,"resets_at":)" + hourAhead + "}}", 0, QuotaReading::Kind::fresh, 100, {}},
           Case{R"({"five_hour":{"used_percentage":-1e20,"resets_at":)" + hourAhead + "}}", 0, QuotaReading::Kind::fresh, 0, {}},
           Case{R"({"five_hour":{"used_percentage":"x","utilization":4,"resets_at":)" + hourAhead + "}}", 0, QuotaReading::Kind::malformed, {}, {}},
           Case{R"({"five_hour":{"used_percentage":4,"resets_at":"soon"}})", 0, QuotaReading::Kind::malformed, {}, {}},
           Case{R"({"five_hour":{"used_percentage":4,"resets_at":1000},"seven_day":{"used_percentage":4,"resets_at":1000}})", 0, QuotaReading::Kind::allReset, {}, {}},
           Case{"[1]", 0, QuotaReading::Kind::malformed, {}, {}},
           // Stamps beyond what the clock holds are no dates, not an overflow.
           Case{R"({"five_hour":{"used_percentage":4,"resets_at":65954044800}})", 0, QuotaReading::Kind::malformed, {}, {}},
           Case{R"({"five_hour":{"used_percentage":4,"resets_at":"1015-01-01T00:00:00Z"}})", 0, QuotaReading::Kind::malformed, {}, {}},
           Case{"{}", 1'800, QuotaReading::Kind::stale, {}, {}},
       }) {
    writeText(file, c.text);
    // The age comes from the file's modification time, so it is set after the write, which would
    // stamp the real time over it.
    setModified(file, now - std::chrono::seconds(static_cast<long long>(c.age)));
    const auto r = UsageBridge::read(file, now);
    EXPECT_EQ(r.kind, c.kind) << c.text;
    // Reduces each window to its percent, so an absent window and a wrong number both fail the
    // same comparison.
    EXPECT_EQ(r.limits.fiveHour ? std::optional<int>(r.limits.fiveHour->percent) : std::nullopt, c.five) << c.text;
    EXPECT_EQ(r.limits.sevenDay ? std::optional<int>(r.limits.sevenDay->percent) : std::nullopt, c.seven) << c.text;
  }
}

TEST(QuotaLogTest, OneLinePerChangeOfKindPathOrReason) {
  std::vector<std::string> lines;
  QuotaLog log([&](const std::string& l) { lines.push_back(l); });
  QuotaReading stale{QuotaReading::Kind::stale, {}, 31 * 60, "/r.json", ""};
  EXPECT_TRUE(log.note(stale, QuotaSource::zeruzi));
  // A growing age alone is not news: note() returns false and the last line still says 31 min.
  // Without this rule each poll of a stale file would add a line.
  stale.age = 45 * 60;
  EXPECT_FALSE(log.note(stale, QuotaSource::zeruzi));
  EXPECT_EQ(lines.back(), "Halvo Zeruzi limits: the last reading is 31 min old (over 30 min) at /r.json, hiding");
  QuotaReading fresh{QuotaReading::Kind::fresh, {UsageBridge::Window{40, now}, UsageBridge::Window{7, now}}, 0, "/r.json", ""};
  EXPECT_TRUE(log.note(fresh, QuotaSource::zeruzi));
  EXPECT_EQ(lines.back(), "Halvo Zeruzi limits: showing 5 hours 40%, 7 days 7% from /r.json");
  fresh.limits.fiveHour->percent = 41;
  // A new percent is no change of kind, path or reason either, so it is not logged.
  EXPECT_FALSE(log.note(fresh, QuotaSource::zeruzi));
  EXPECT_TRUE(log.note({}, QuotaSource::codex));
  EXPECT_EQ(lines.back(), "Halvo Codex limits: no recent session data, hiding");
}

TEST(QuotaWarningText, Durations) {
  struct Case {
    double seconds;
    const char* text;
  };
  // Short times go to the nearest minute and never below 1: 460 s is 7.7 min and reads 8. Longer
  // ones go to the nearest 5 minutes, so 12 min reads 10, 13 min reads 15 and 67 min reads 1 h 5
  // min.
  for (const Case& c : {Case{20, "about 1 min"}, Case{460, "about 8 min"}, Case{720, "about 10 min"}, Case{780, "about 15 min"},
                        Case{62 * 60, "about 1 h"}, Case{67 * 60, "about 1 h 5 min"}})
    EXPECT_EQ(QuotaWarning::durationText("about", c.seconds), c.text) << c.seconds;
}

TEST(QuotaWatchTest, PaceFromTheSamplesOfTheWindow) {
  QuotaWatch w;
  const auto reset = now + 2h;
  UsageBridge::Limits l{UsageBridge::Window{40, reset}, {}};
  EXPECT_TRUE(w.step(l, QuotaSource::zeruzi, now).empty());
  EXPECT_TRUE(w.step(l, QuotaSource::zeruzi, now + 5min).empty());
  // The first sample marks when 40% was first seen. If the later one replaced it, the rise would
  // seem to take 5 minutes instead of 10 and the estimate would be halved.
  EXPECT_EQ(w.samples[QuotaSource::zeruzi].size(), 1u) << "equal percents keep the first sample";
  l.fiveHour->percent = 50;
  auto warnings = w.step(l, QuotaSource::zeruzi, now + 10min);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].kind, QuotaWarning::Kind::pace);
  // 40% to 50% in 10 minutes is one point a minute, so the 50 points left last 50 min, or 3'000 s.
  // The reset is still 1 h 50 min away, so the limit would run out first and a warning is due.
  EXPECT_DOUBLE_EQ(*warnings[0].secondsLeft, 3'000);
  EXPECT_EQ(warnings[0].title(), "About 50 min left at this pace");
  EXPECT_TRUE(warnings[0].detail().starts_with("An estimate from the last 10 min of use. The 5-hour window resets at "));
  // The same pace, but the window resets first: nothing.
  QuotaWatch early;
  // At the second step 30 minutes remain to the reset, less than the 50 the quota would last.
  UsageBridge::Limits soon{UsageBridge::Window{40, now + 40min}, {}};
  early.step(soon, QuotaSource::codex, now);
  soon.fiveHour->percent = 50;
  EXPECT_TRUE(early.step(soon, QuotaSource::codex, now + 10min).empty());
  EXPECT_FALSE(QuotaWatch::paceEstimate({{now, 40, reset}}, 41, now + 10min)) << "a rise below 2 points";
}

// stored stands in for the saved settings: it belongs to the fixture and outlives a warner, so
// calling make() again acts as a relaunch. The seams capture the fixture, which must outlive the
// warners made from it.
struct WarnerFixture : ::testing::Test {
  std::optional<std::map<std::string, double>> stored;
  std::vector<QuotaWarning> posted;
  std::vector<std::string> lines;
  QuotaDate clock = now;
  bool enabled = true;
  std::unique_ptr<QuotaWarner> make() {
    QuotaWarner::Seams s;
    s.enabled = [this] { return enabled; };
    s.watches = [](QuotaSource) { return true; };
    s.now = [this] { return clock; };
    s.log = [this](const std::string& l) { lines.push_back(l); };
    s.loadWarned = [this] { return stored; };
    s.saveWarned = [this](const std::map<std::string, double>& m) { stored = m; };
    s.post = [this](const QuotaWarning& w) { posted.push_back(w); };
    return std::make_unique<QuotaWarner>(s);
  }
};

TEST_F(WarnerFixture, EightyFivePercentOfSevenDaysWarnsOnceAcrossARelaunch) {
  const auto reset = now + 48h;
  auto warner = make();
  warner->update(std::nullopt, QuotaSource::zeruzi);
  EXPECT_EQ(lines.back(), "Quota+ warnings for Zeruzi: on");
  // 84 is just under the threshold and 85 is on it, so the bound is inclusive. The rise to 90 in
  // the same window then posts nothing more.
  warner->update(UsageBridge::Limits{{}, UsageBridge::Window{84, reset}}, QuotaSource::zeruzi);
  EXPECT_TRUE(posted.empty());
  warner->update(UsageBridge::Limits{{}, UsageBridge::Window{85, reset}}, QuotaSource::zeruzi);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].key(), "zeruzi.weekly");
  EXPECT_EQ(posted[0].title(), "85% of the 7-day limit used");
  EXPECT_TRUE(posted[0].detail().starts_with("Resets "));
  EXPECT_TRUE(lines.back().starts_with("Quota+: Zeruzi 7-day limit at 85%, warned once for the window resetting ")) << lines.back();
  warner->update(UsageBridge::Limits{{}, UsageBridge::Window{90, reset}}, QuotaSource::zeruzi);
  EXPECT_EQ(posted.size(), 1u);
  // Relaunch: the stored map keeps the window warned.
  warner = make();
  warner->update(UsageBridge::Limits{{}, UsageBridge::Window{91, reset}}, QuotaSource::zeruzi);
  EXPECT_EQ(posted.size(), 1u);
  // Ten minutes after the reset the next window may warn again.
  clock = reset + 20min;
  warner->update(UsageBridge::Limits{{}, UsageBridge::Window{86, reset + 7 * 24h}}, QuotaSource::zeruzi);
  EXPECT_EQ(posted.size(), 2u);
  // The seam reads this flag through the fixture, so the running warner sees the switch at its
  // next update without being rebuilt.
  enabled = false;
  warner->update(UsageBridge::Limits{{}, UsageBridge::Window{99, reset + 7 * 24h}}, QuotaSource::zeruzi);
  EXPECT_EQ(lines.back(), "Quota+ warnings for Zeruzi: off, switched off in Settings > Coding agents");
}

}  // namespace
