// Reading the team endpoint's answer: the frame refuses whole, a bad entry goes with one
// problem text, and the cache's coded form reads back what it wrote.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "account/TeamAnswer.hpp"

using namespace halvo;
using nlohmann::json;

namespace {

// The value is turned into text first, so these tests take the same route as a received body. A
// caller that passes no vector has the problem texts collected in a local one and dropped, which
// suits tests that look at the frame alone.
std::optional<TeamAnswer::Parsed> parse(const json& answer, std::vector<std::string>* problems = nullptr) {
  std::vector<std::string> own;
  return TeamAnswer::parse(answer.dump(), problems ? *problems : own);
}

// Starts from the two fields a team can't do without and lays `extra` over them. The white-space
// test relies on the overlay to swap the name for a padded one.
json teamWith(json extra) {
  json team = {{"orderId", "o1"}, {"name", "Night Shift"}};
  // Assigning through the key replaces a default of the same name, where an insert would leave the
  // default standing.
  for (auto& [k, v] : extra.items()) team[k] = v;
  // nlohmann reads a braced list of pairs that each begin with a string as an object, so this is
  // {"team": {...}} and not a nested array.
  return {{"team", team}};
}

// One entry read alone: the record, or the one problem text.
struct Entry {
  // Serves twice: as the key the entry is sent under, and to pick which of the configuration's
  // lists is counted afterwards.
  std::string list;  // "rules", "notices", "hosts"
  json value;
  std::string problem;  // empty: kept
};

// These bodies go straight to the parser, since several are not JSON and could not come out of
// `dump()`. Between them they cover text that is no JSON, a root that is no object, a missing
// team, a team of the wrong type, a missing order id, and a name that is blank or a boolean.
TEST(TeamAnswerFrame, BrokenFramesAreUnreadable) {
  std::vector<std::string> problems;
  for (const std::string body : {"", "not json", "[]", "{}", R"({"etag":"e1"})", R"({"team":5})",
                                 R"({"team":{"name":"x"}})", R"({"team":{"orderId":"o","name":"   "}})",
                                 R"({"team":{"orderId":"o","name":true}})"})
    EXPECT_FALSE(TeamAnswer::parse(body, problems)) << body;
  // Problem texts are for entries left out of a readable answer. A frame refused whole adds none,
  // and as the loop shares one vector, a single check covers each body in it.
  EXPECT_TRUE(problems.empty());
  EXPECT_FALSE(TeamAnswer::parse(std::string(TeamAnswer::kMaxBytes + 1, ' '), problems)) << "over 1 MiB";
  // A null team is a proper answer meaning there is no team, unlike the missing key of `{}` above,
  // which makes the frame unreadable.
  EXPECT_EQ(parse(json{{"team", nullptr}}), TeamAnswer::Parsed(TeamAnswer::NoTeam{}));
  EXPECT_EQ(parse(json{{"team", nullptr}, {"etag", ""}}), TeamAnswer::Parsed(TeamAnswer::NoTeam{}));
  // The tag is kept even when there is no team.
  EXPECT_EQ(parse(json{{"team", nullptr}, {"etag", "v2"}}), TeamAnswer::Parsed(TeamAnswer::NoTeam{"v2"}));
}

// Scalars of the wrong type are read leniently where their meaning is plain: the numbers 42 and 7
// become text and 1 turns the log on. A `rules` value that is no list gives no rules and does not
// refuse the team.
TEST(TeamAnswerFrame, TheTeamsOwnFields) {
  auto parsed = parse(json{{"team", {{"orderId", 42}, {"name", 7}, {"role", "Manager"}, {"logEnabled", 1},
                                     {"rules", "not a list"}}},
                           {"etag", "e9"}});
  ASSERT_TRUE(parsed);
  // A reference into `parsed`, which therefore has to stay alive and unchanged while `team` is
  // used.
  const auto& team = std::get<TeamAnswer::Team>(*parsed);
  EXPECT_EQ(team.config.orderId, "42");
  EXPECT_EQ(team.config.name, "7");
  EXPECT_EQ(team.config.role, TeamConfig::Role::member) << "the role compares exactly";
  EXPECT_TRUE(team.config.logEnabled);
  EXPECT_TRUE(team.config.rules.empty());
  EXPECT_EQ(team.etag, "e9");
  EXPECT_EQ(std::get<TeamAnswer::Team>(*parse(teamWith({{"role", "owner"}, {"logEnabled", "yes"}}))).config.role,
            TeamConfig::Role::owner);
  // The number 1 counted as on above, but the word "yes" does not: text is not taken for a switch.
  EXPECT_FALSE(std::get<TeamAnswer::Team>(*parse(teamWith({{"logEnabled", "yes"}}))).config.logEnabled);
}

// Each entry travels alone in an otherwise good team, so the kept count is 1 or 0 and a problem
// text can only be about that entry.
TEST(TeamAnswerEntries, EachBadEntryGoesWithOneProblem) {
  // One character over the limit of 1000; rule r2 below sits exactly on it and is kept.
  const std::string longPattern(1001, 'x');
  // The limits are tested from both sides where it matters: a pattern of 1000 or 1001 characters,
  // a host name of 253 or 254. Ports 0 and 65536 are the nearest values outside the range, and h1
  // shows a port sent as text being accepted. A host or a user that starts with a hyphen has the
  // shape of a command-line option and is refused, as in h2 and h6.
  const std::vector<Entry> entries = {
      {"rules", {{"id", "r1"}, {"action", "deny"}, {"tool", "shell"}, {"pattern", ""}}, ""},
      {"rules", {{"id", " r2 "}, {"action", "allow"}, {"tool", "any"}, {"pattern", std::string(1000, 'y')}}, ""},
      {"rules", {{"action", "deny"}}, "a rule with no id"},
      {"rules", "r9", "a rule with no id"},
      {"rules", {{"id", 3}, {"action", 5}, {"tool", "shell"}, {"pattern", "x"}}, "rule 3: unknown action 5"},
      // A whole number's text is its digits, however the answer wrote it.
      {"rules", {{"id", 42.0}, {"action", 5}, {"tool", "shell"}, {"pattern", "x"}}, "rule 42: unknown action 5"},
      {"rules", {{"id", 1e3}, {"action", 5}, {"tool", "shell"}, {"pattern", "x"}}, "rule 1000: unknown action 5"},
      {"rules", {{"id", 1.5}, {"action", 5}, {"tool", "shell"}, {"pattern", "x"}}, "rule 1.5: unknown action 5"},
      {"rules", {{"id", "r4"}, {"action", "Deny"}, {"tool", "shell"}, {"pattern", "x"}}, "rule r4: unknown action Deny"},
      {"rules", {{"id", "r5"}, {"action", "deny"}, {"pattern", "x"}}, "rule r5: unknown tool none"},
      {"rules", {{"id", "r6"}, {"action", "deny"}, {"tool", "edit"}, {"pattern", longPattern}},
       "rule r6: no pattern, or one longer than 1000 characters"},
      {"notices", {{"id", "n1"}, {"text", "Deploy\nfreeze"}, {"postedAt", 1000}}, ""},
      {"notices", {{"id", "n2"}, {"postedAt", 1000}}, "notice n2: no text"},
      {"notices", {{"id", "n3"}, {"text", " \n "}, {"postedAt", 1000}}, "notice n3: empty text"},
      {"notices", {{"id", "n4"}, {"text", "hi"}, {"postedAt", 0}}, "notice n4: no postedAt"},
      {"notices", {{"text", "hi"}}, "a notice with no id"},
      {"hosts", {{"id", "h1"}, {"host", "box.lan"}, {"port", "22"}}, ""},
      {"hosts", {{"id", "h2"}, {"host", "-oProxyCommand=x"}}, "host h2: missing or unsafe host name"},
      {"hosts", {{"id", "h3"}, {"host", "a b"}}, "host h3: missing or unsafe host name"},
      {"hosts", {{"id", "h4"}, {"host", std::string(253, 'a')}}, ""},
      {"hosts", {{"id", "h5"}, {"host", std::string(254, 'a')}}, "host h5: missing or unsafe host name"},
      {"hosts", {{"id", "h6"}, {"host", "box"}, {"user", "-l"}}, "host h6: unsafe user name"},
      {"hosts", {{"id", "h7"}, {"host", "box"}, {"port", 0}}, "host h7: port 0 out of range"},
      {"hosts", {{"id", "h8"}, {"host", "box"}, {"port", 65536}}, "host h8: port 65536 out of range"},
      {"hosts", {{"host", "box"}}, "a host with no id"},
  };
  for (const auto& e : entries) {
    // A fresh vector for each entry, so that the comparison below can demand exactly one text and
    // not merely find it among others.
    std::vector<std::string> problems;
    // `json::array` is spelled out because a bare braced list may be read as an object, depending
    // on what it holds.
    auto parsed = parse(teamWith({{e.list, json::array({e.value})}}), &problems);
    // However bad the entry, the team around it must still be read.
    ASSERT_TRUE(parsed) << e.value.dump();
    const auto& c = std::get<TeamAnswer::Team>(*parsed).config;
    // Whatever is neither "rules" nor "notices" is counted as hosts, so a new kind of entry in the
    // table needs its own branch here.
    const std::size_t kept = e.list == "rules" ? c.rules.size() : e.list == "notices" ? c.notices.size() : c.hosts.size();
    if (e.problem.empty()) {
      EXPECT_EQ(kept, 1u) << e.value.dump();
      EXPECT_TRUE(problems.empty()) << e.value.dump() << ": " << (problems.empty() ? "" : problems[0]);
    } else {
      EXPECT_EQ(kept, 0u) << e.value.dump();
      EXPECT_EQ(problems, std::vector<std::string>{e.problem});
    }
  }
}

// Looks at the values that come out, not just at whether an entry survives: what is cut, replaced,
// converted or passed through untouched.
TEST(TeamAnswerEntries, WhatAKeptEntryHolds) {
  std::vector<std::string> problems;
  auto parsed = parse(teamWith({{"rules", json::array({{{"id", "r"}, {"action", "deny"}, {"tool", "shell"}, {"pattern", "rm *"}},
                                                       {{"id", "r"}, {"action", "allow"}, {"tool", "edit"}, {"pattern", " x "}}})},
                                {"notices", json::array({{{"id", "n1"}, {"text", "Deploy\nfreeze " + std::string(300, 'z')},
                                                          {"postedAt", 1000}, {"expiresAt", "soon"}},
                                                         {{"id", "n2"}, {"text", "t"}, {"postedAt", "2025-03-01T09:30:00.250Z"},
                                                          {"expiresAt", "2025-03-01T11:30:00+02:00"}}})},
                                {"hosts", json::array({{{"id", "h"}, {"host", "box.lan"}, {"user", 7}, {"port", 2222.9},
                                                        {"label", "  "}}})}}),
                      &problems);
  ASSERT_TRUE(parsed);
  const auto& c = std::get<TeamAnswer::Team>(*parsed).config;
  ASSERT_EQ(c.rules.size(), 2u) << "the same id twice is kept twice";
  EXPECT_EQ(c.rules[1].pattern, " x ") << "a pattern is kept as sent";
  ASSERT_EQ(c.notices.size(), 2u);
  // "Deploy", the line break, "freeze" and a space make 14 characters, and with 300 z's the text
  // is 314 long. The cut leaves 280, of which 266 are z's. All of it is ASCII, so bytes and
  // characters agree here.
  EXPECT_EQ(c.notices[0].text.size(), 280u);
  // The line break inside the text has become a space.
  EXPECT_TRUE(c.notices[0].text.starts_with("Deploy freeze z"));
  // A number is read as milliseconds since the epoch, so 1000 is one second.
  EXPECT_EQ(c.notices[0].postedAt, platform::Clock::WallTime(std::chrono::seconds(1)));
  EXPECT_FALSE(c.notices[0].expiresAt) << "an unreadable end is no end";
  using namespace std::chrono;
  const auto posted = sys_days(2025y / March / 1) + 9h + 30min + 250ms;
  EXPECT_EQ(c.notices[1].postedAt, posted);
  // 11:30 at +02:00 is 09:30 UTC, a quarter of a second before the notice was posted. The notice
  // is kept all the same: reading an answer does not weigh the end against the start.
  EXPECT_EQ(c.notices[1].expiresAt, sys_days(2025y / March / 1) + 9h + 30min);
  ASSERT_EQ(c.hosts.size(), 1u);
  // The blank label falls back to the host name, the user 7 becomes text, and the port 2222.9
  // loses its fraction.
  EXPECT_EQ(c.hosts[0], (TeamHost{"h", "box.lan", "box.lan", "7", 2222}));
  // The unreadable end, the blank label and the repeated id were all settled without a problem
  // text, which is kept for entries that are left out.
  EXPECT_TRUE(problems.empty());
}

// An end far in the future (a "never ends" date) stays in the future, read from the answer
// and from the cache's coded form; it never wraps round into the past.
TEST(TeamAnswerEntries, AFarFutureEndStaysInTheFuture) {
  using namespace std::chrono;
  // A fixed instant, so the outcome does not hang on the day the test runs.
  const platform::Clock::WallTime now = sys_days(2027y / January / 3);
  // The third value is a date in 2286 when taken as milliseconds. A 64-bit count of nanoseconds
  // since 1970 ends in 2262, so each of the four would overflow a clock of that kind if converted
  // without a bound.
  for (const json& end : {json("9999-12-31T23:59:59Z"), json("2300-01-01T00:00:00+01:00"), json(9'999'999'999'999.0), json(1e300)}) {
    SCOPED_TRACE(end.dump());
    std::vector<std::string> problems;
    auto parsed = parse(teamWith({{"notices", json::array({{{"id", "n"}, {"text", "Standing notice"}, {"postedAt", 1000},
                                                             {"expiresAt", end}}})}}),
                        &problems);
    ASSERT_TRUE(parsed);
    const auto& c = std::get<TeamAnswer::Team>(*parsed).config;
    ASSERT_EQ(c.notices.size(), 1u);
    ASSERT_TRUE(c.notices[0].expiresAt);
    // Asks for a later instant, not an exact one, which leaves the reader free to hold such a date
    // at the furthest time it can represent.
    EXPECT_GT(*c.notices[0].expiresAt, now);
    // The coded form holds times as floating-point seconds, so reading it back is a second
    // conversion that could overflow by itself.
    const auto back = TeamAnswer::decodeConfig(TeamAnswer::encodeConfig(c));
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->notices[0].expiresAt);
    EXPECT_GT(*back->notices[0].expiresAt, now);
  }
}

// The limits count characters as a person reads them: a flag or an accented letter built
// of several code points is one.
TEST(TeamAnswerEntries, LimitsCountCharactersNotCodePoints) {
  // The flag is two code points and 8 bytes of UTF-8; the letter is an e with a combining accent,
  // two code points and 3 bytes. Counting either unit gives a different answer from counting
  // characters.
  const std::string flag = "\U0001F1EB\U0001F1F7", accented = "e\u0301";
  std::string pattern;
  for (int i = 0; i < 1000; ++i) pattern += accented;  // 2,000 code points, 1,000 characters
  std::string text;
  // 300 flags are 600 code points. Cutting at 280 code points would leave 140 flags, where the
  // test wants 280.
  for (int i = 0; i < 300; ++i) text += flag;
  std::vector<std::string> problems;
  auto parsed = parse(teamWith({{"rules", json::array({{{"id", "r"}, {"action", "deny"}, {"tool", "shell"}, {"pattern", pattern}}})},
                                {"notices", json::array({{{"id", "n"}, {"text", text}, {"postedAt", 1000}}})}}),
                      &problems);
  ASSERT_TRUE(parsed);
  const auto& c = std::get<TeamAnswer::Team>(*parsed).config;
  ASSERT_EQ(c.rules.size(), 1u) << "a pattern of 1,000 characters was dropped";
  ASSERT_EQ(c.notices.size(), 1u);
  std::string kept;
  for (int i = 0; i < 280; ++i) kept += flag;
  EXPECT_EQ(c.notices[0].text, kept) << "the cut split a flag or kept the wrong number";
}

// A no-break, ideographic or line-separator space is white space as much as an ASCII one.
TEST(TeamAnswerEntries, UnicodeWhiteSpaceIsTrimmed) {
  const std::string nbsp = "\u00A0", ideographic = "\u3000", lineSeparator = "\u2028";
  std::vector<std::string> problems;
  // The padding is put around a name, an id and a text, then used as the whole of a text and the
  // whole of an id, since trimming also decides whether a field counts as empty.
  auto parsed = parse(teamWith({{"name", ideographic + "Night Shift" + nbsp},
                                {"notices", json::array({{{"id", nbsp + "n1" + ideographic},
                                                          {"text", lineSeparator + " Deploy freeze" + nbsp},
                                                          {"postedAt", 1000}},
                                                         {{"id", "n2"}, {"text", nbsp + ideographic}, {"postedAt", 1000}},
                                                         {{"id", nbsp}, {"text", "t"}, {"postedAt", 1000}}})}}),
                      &problems);
  ASSERT_TRUE(parsed);
  const auto& c = std::get<TeamAnswer::Team>(*parsed).config;
  EXPECT_EQ(c.name, "Night Shift");
  ASSERT_EQ(c.notices.size(), 1u);
  EXPECT_EQ(c.notices[0].id, "n1");
  EXPECT_EQ(c.notices[0].text, "Deploy freeze");
  // The texts come in the order of the entries. The blank text is reported as empty, not as
  // missing, because the key was there.
  EXPECT_EQ(problems, (std::vector<std::string>{"notice n2: empty text", "a notice with no id"}));
}

TEST(TeamAnswerCache, TheCodedFormReadsBackAndRefusesUnknownValues) {
  using namespace std::chrono;
  // Optional values appear both present and absent: one notice has an end and one has none, one
  // host has user and port and the other neither.
  TeamConfig c{.orderId = "o1", .name = "Night Shift", .role = TeamConfig::Role::owner,
               .rules = {{"r1", TeamRule::Action::allow, TeamRule::Tool::fetch, "https://*"}},
               .notices = {{"n1", "Freeze", sys_days(2025y / March / 1) + 9h, std::nullopt},
                           {"n2", "Later", sys_days(2025y / March / 2), sys_days(2025y / March / 3)}},
               .hosts = {{"h1", "Box", "box.lan", std::nullopt, std::nullopt}, {"h2", "Pi", "pi", "ada", 2222}},
               .logEnabled = true};
  json coded = TeamAnswer::encodeConfig(c);
  EXPECT_EQ(TeamAnswer::decodeConfig(coded), c);
  // An absent optional value is left out of the coded form and not written as null.
  EXPECT_FALSE(coded["notices"][0].contains("expiresAt"));
  EXPECT_FALSE(coded["hosts"][0].contains("user"));
  // From the start of 2001 to 2 March 2025 is 8826 days, and 8826 times 86400 is 762566400. A
  // change of epoch here would shift each time in caches already on disk.
  EXPECT_DOUBLE_EQ(coded["notices"][1]["postedAt"].get<double>(), 762566400.0) << "seconds since 2001";
  for (const char* key : {"orderId", "name", "role", "rules", "notices", "hosts", "logEnabled"}) {
    // A copy for each round, so that just one key is missing at a time.
    json broken = coded;
    broken.erase(key);
    EXPECT_FALSE(TeamAnswer::decodeConfig(broken)) << key;
  }
  json badTool = coded;
  // The cache is stricter than the answer. There, a rule with an unusable tool is dropped alone;
  // here it refuses the whole configuration.
  badTool["rules"][0]["tool"] = "shovel";
  EXPECT_FALSE(TeamAnswer::decodeConfig(badTool));
}

}  // namespace
