/*
 * Pins down the text form of a moment: its timestamps, the JSON line it writes, what reading
 * forgives or refuses, and which moments a retraction claims. The expected lines are spelled out
 * byte for byte, so a change in key order, escaping or time format shows up here. The small
 * helpers build a minimal moment and unwrap results, recording a failure without ending the test.
 */
#include <gtest/gtest.h>

#include "quorvokit/Moment.hpp"

using namespace halvo;
using namespace std::chrono;

namespace {

Moment::Instant at(std::string_view text) {
  auto ts = Moment::parseTimestamp(text);
  EXPECT_TRUE(ts) << text;
  // EXPECT lets the function go on, so it needs a value to return even after a failed parse; the
  // default instant stands in.
  return ts.value_or(Moment::Instant{});
}

Moment plain() {
  return Moment(at("2026-01-02T03:04:05.678Z"), "halvo", Moment::Kind::met, "Standup");
}

std::string line(const Moment& m) {
  auto l = m.jsonLine();
  EXPECT_TRUE(l);
  return l.value_or("");
}

}  // namespace

// Accepted forms are written back in UTC with exactly three decimals: 11:26:53.5+02:00 becomes
// 09:26:53.500Z, and 23:30 at -01:00 becomes 00:30 of the next day. Seconds and a zone are
// required, and an offset needs its colon.
TEST(MomentTimestamp, FormsAndRefusals) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> written;  // none: does not parse
  } cases[] = {
      {"2026-01-02T03:04:05.678Z", "2026-01-02T03:04:05.678Z"},
      {"2025-03-14T09:26:53Z", "2025-03-14T09:26:53.000Z"},
      {"2025-03-14T11:26:53.5+02:00", "2025-03-14T09:26:53.500Z"},
      {"2025-03-14T09:26:53.123456789Z", "2025-03-14T09:26:53.123Z"},
      {"2025-03-14T09:26:53.9999Z", "2025-03-14T09:26:53.999Z"},  // cut, never rounded up
      {"2025-03-13T23:30:00-01:00", "2025-03-14T00:30:00.000Z"},
      {"2025-03-14", std::nullopt},
      {"2025-03-14T09:26Z", std::nullopt},
      {"2025-03-14T09:26:53", std::nullopt},
      {"2025-03-14T09:26:53+0200", std::nullopt},
      {"2025-02-30T00:00:00Z", std::nullopt},
      {"2025-03-14T24:00:00Z", std::nullopt},
      {"2025-03-14T09:26:53.Z", std::nullopt},
      {"2025-03-14T09:26:53Z ", std::nullopt},
      {"yesterday", std::nullopt},
      {"4051-12-17T02:24:05Z", std::nullopt},  // beyond what the clock holds
      {"1600-01-01T00:00:00Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = Moment::parseTimestamp(c.text);
    // ASSERT stops at a mismatch, so below this a parsed value means that c.written can be
    // dereferenced.
    ASSERT_EQ(parsed.has_value(), c.written.has_value()) << c.text;
    if (parsed) {
      EXPECT_EQ(Moment::formatTimestamp(*parsed), *c.written) << c.text;
    }
  }
}

// Keys come out in alphabetical order at each level, and unset optional members are left out,
// while schemaVersion is written even at its default of 1.
TEST(MomentLine, KeysOrderAndOptionalMembers) {
  EXPECT_EQ(line(plain()),
            R"({"app":"halvo","kind":"met","schemaVersion":1,"title":"Standup","ts":"2026-01-02T03:04:05.678Z"})");

  Moment full = plain();
  full.detail = "room 4/B";
  full.entities = {Moment::Entity::person("Ana"), Moment::Entity::document("notes.md")};
  full.sensitive = true;
  full.source = "cal:1";
  full.retracts = Moment::Retraction{"halvo", at("2026-01-01T00:00:00Z"), "cal:0"};
  EXPECT_EQ(line(full),
            R"({"app":"halvo","detail":"room 4/B","entities":[{"name":"Ana","type":"person"},)"
            R"({"name":"notes.md","type":"document"}],"kind":"met","retracts":{"app":"halvo","source":"cal:0",)"
            R"("ts":"2026-01-01T00:00:00.000Z"},"schemaVersion":1,"sensitive":true,"source":"cal:1",)"
            R"("title":"Standup","ts":"2026-01-02T03:04:05.678Z"})");
  auto back = Moment::fromJsonLine(line(full));
  ASSERT_TRUE(back);
  // Equality holds because the instants used here are whole milliseconds; finer digits would be
  // cut in writing.
  EXPECT_EQ(*back, full);

  // A false flag is left out just like one never set.
  Moment notSensitive = plain();
  notSensitive.sensitive = false;
  EXPECT_EQ(line(notSensitive).find("sensitive"), std::string::npos);
}

TEST(MomentLine, EscapingAndRefusals) {
  Moment m = plain();
  m.title = "a\nb \"q\" \\ / é\x01";
  const auto l = line(m);
  EXPECT_EQ(l.find('\n'), std::string::npos);
  // Newline, quote, backslash and the control byte are escaped, while the slash and é stay as they
  // are.
  EXPECT_NE(l.find(R"("title":"a\nb \"q\" \\ / é\u0001")"), std::string::npos) << l;
  auto back = Moment::fromJsonLine(l);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->title, m.title);

  // C3 opens a two-byte sequence, but 28 cannot continue it. The title accepts such bytes, and the
  // refusal comes only when the line is written.
  m.title = "bad \xC3\x28 bytes";
  EXPECT_EQ(m.jsonLine().error(), Moment::LineError::notUTF8);
  EXPECT_EQ(describe(Moment::LineError::notUTF8), "The moment could not be encoded as UTF-8 text.");
  EXPECT_EQ(describe(Moment::LineError::containsNewline),
            "The encoded moment contains a raw newline, which would corrupt the JSONL stream.");
}

TEST(MomentLine, ReadingIsLenientWhereTheRecordSaysSo) {
  const std::string base = R"("app":"vidlo","kind":"annotated","title":"","ts":"2025-03-14T09:26:53Z")";
  auto read = [&](std::string extra) { return Moment::fromJsonLine("{" + base + extra + "}"); };

  auto m = read("");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->schemaVersion, 1);
  EXPECT_FALSE(m->kind.isKnown());
  EXPECT_EQ(line(*m),
            R"({"app":"vidlo","kind":"annotated","schemaVersion":1,"title":"","ts":"2025-03-14T09:26:53.000Z"})");

  // A newer schema version is kept and written back, but members the reader does not know are lost
  // on rewriting.
  auto v2 = read(R"(,"schemaVersion":2,"extra":{"x":1},"entities":[])");
  ASSERT_TRUE(v2);
  EXPECT_EQ(v2->schemaVersion, 2);
  EXPECT_TRUE(v2->entities.empty());
  EXPECT_EQ(line(*v2).find("extra"), std::string::npos);
  EXPECT_NE(line(*v2).find("\"schemaVersion\":2"), std::string::npos);

  // Entries that do not read are skipped one by one, so the nameless person and the 7 go and Ana
  // stays.
  auto mixed = read(R"(,"entities":[{"type":"person","name":"Ana"},{"type":"person"},7])");
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->entities, (std::vector{Moment::Entity::person("Ana")}));

  // A malformed retraction costs only itself: the moment still reads, with no retraction set. The
  // cases are a bad time, a non-object, a missing app and a source that is not a string.
  for (const char* retracts : {R"(,"retracts":{"app":"vidlo","ts":"yesterday"})", R"(,"retracts":5)",
                               R"(,"retracts":{"ts":"2025-03-14T09:26:53Z"})",
                               R"(,"retracts":{"app":"vidlo","ts":"2025-03-14T09:26:53Z","source":3})"}) {
    auto r = read(retracts);
    ASSERT_TRUE(r) << retracts;
    EXPECT_FALSE(r->retracts) << retracts;
  }
  auto nulls = read(R"(,"detail":null,"source":null,"sensitive":null,"entities":null)");
  ASSERT_TRUE(nulls);
  EXPECT_FALSE(nulls->detail);
}

TEST(MomentLine, LinesThatFail) {
  auto bareDate = Moment::fromJsonLine(R"({"app":"a","kind":"met","title":"","ts":"2025-03-14"})");
  ASSERT_FALSE(bareDate);
  EXPECT_EQ(bareDate.error().description, "Timestamp is not ISO8601: \"2025-03-14\"");

  // From the fourth line on, each differs from a readable line in one point, such as a missing
  // member, a wrong type or trailing text. Here entities as an object fails the whole line, unlike
  // a bad entry inside an array.
  for (const char* bad : {
           "", "not json", "[1,2]", R"({"app":"a","kind":"met","title":""})",
           R"({"app":"a","kind":"met","title":"","ts":5})", R"({"kind":"met","title":"","ts":"2025-03-14T09:26:53Z"})",
           R"({"app":"a","kind":"met","ts":"2025-03-14T09:26:53Z"})",
           R"({"app":"a","kind":"met","title":"","ts":"2025-03-14T09:26:53Z","schemaVersion":"1"})",
           R"({"app":"a","kind":"met","title":"","ts":"2025-03-14T09:26:53Z","entities":{}})",
           R"({"app":"a","kind":"met","title":"","ts":"2025-03-14T09:26:53Z","sensitive":1})",
           R"({"app":"a","kind":"met","title":"","ts":"2025-03-14T09:26:53Z","detail":7})",
           R"({"app":"a","kind":"met","title":"","ts":"2025-03-14T09:26:53Z"} trailing)",
       })
    EXPECT_FALSE(Moment::fromJsonLine(bad)) << bad;
}

// When both sides have a source, it decides and the time is ignored: s1 is claimed even an hour
// off, s2 is not even at the same instant. When either lacks one, the millisecond decides. The app
// must match in both cases.
TEST(MomentRetraction, MatchingByAppMillisecondAndSource) {
  const auto t = at("2026-01-02T03:04:05.678Z");
  auto moment = [&](std::string app, Moment::Instant ts, std::optional<std::string> source) {
    return Moment(ts, std::move(app), "met", "", std::nullopt, {}, false, std::move(source));
  };
  const Moment::Retraction bySource{"vidlo", t, "s1"};
  // The extra 300 microseconds vanish when the key is cut to milliseconds, so this still matches a
  // moment at t.
  const Moment::Retraction byInstant{"vidlo", t + microseconds(300), std::nullopt};
  struct Case {
    const Moment::Retraction* r;
    Moment m;
    bool claimed;
  } cases[] = {
      {&bySource, moment("vidlo", t + hours(1), "s1"), true},
      {&bySource, moment("vidlo", t, "s2"), false},
      {&bySource, moment("vidlo", t, std::nullopt), true},
      {&bySource, moment("parlo", t, "s1"), false},
      {&byInstant, moment("vidlo", t, "s9"), true},  // same millisecond
      {&byInstant, moment("vidlo", t + milliseconds(1), std::nullopt), false},
      {&byInstant, moment("halvo", t, std::nullopt), false},
  };
  Moment::Retraction::Index index;
  EXPECT_TRUE(index.isEmpty());
  index.insert(bySource);
  // One retraction with a source enters both tables, as it must also be found by instant for
  // moments that have no source.
  EXPECT_EQ(index.byInstant().size(), 1u);
  EXPECT_EQ(index.bySource().size(), 1u);
  EXPECT_EQ(*bySource.sourceKey(), "vidlo|s1");
  EXPECT_EQ(byInstant.key(), "vidlo|2026-01-02T03:04:05.678Z");
  for (const auto& c : cases) {
    EXPECT_EQ(c.r->claims(c.m), c.claimed) << c.m.app << " " << c.m.source.value_or("-");
    // An index holding just this retraction must agree with claims(). In the second row the
    // instant matches but the sources differ, so a hit by time alone is not enough.
    Moment::Retraction::Index one;
    one.insert(*c.r);
    EXPECT_EQ(one.claims(c.m), c.claimed) << c.m.app << " " << c.m.source.value_or("-");
  }
}
