/*
 * Pins down how a tour record is read, written and advanced. The load tests send stored values
 * through TourRecord::load, which gives no record for nothing stored and the same fixed unreadable
 * record, with one log line, for a value it cannot parse. The encoding tests go through encode and
 * decode directly, so that a decode error shows itself instead of turning into that fallback. The
 * step tests treat records as values: recording and skippingRest return a new record, and their
 * results are compared whole with ==.
 */
#include "notch/TourRecord.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

namespace halvo {
namespace {

using Status = TourRecord::Status;
using Kind = TourRecord::Kind;

// Wraps the text as bytes, the form in which load parses a record. The same JSON stored as a
// string value is refused, which is the first bad case below.
platform::PlistValue json(const std::string& text) { return platform::PlistValue(platform::Bytes(text.begin(), text.end())); }

const char* kUnreadableLine =
    "Halvo tour: the record under 'tour.v1' does not read; treating the tour as finished rather than guessing a step";

TEST(TourRecordLoad, NothingStoredIsNoRecordAndEveryBadValueTheUnreadableOne) {
  std::vector<std::string> lines;
  auto log = [&](const std::string& l) { lines.push_back(l); };
  EXPECT_EQ(TourRecord::load(std::nullopt, log), std::nullopt);
  EXPECT_TRUE(lines.empty());

  // Used three ways: as a string it must fail, with its last three characters cut it ends at
  // "startedAt":1 with no closing brace and must fail, and whole it must load.
  const std::string good = R"({"status":"running","kind":"newMac","step":"pages","outcomes":{"openClose":"done"},"startedAt":1.5})";
  struct Case {
    const char* what;
    platform::PlistValue stored;
  };
  // The JSON objects here each have one thing wrong, so a failure points at the check that let it
  // through.
  const Case bad[] = {
      {"a string, not data", platform::PlistValue(std::string(good))},
      {"a number", platform::PlistValue(3)},
      {"cut JSON", json(good.substr(0, good.size() - 3))},
      {"not an object", json("[1,2]")},
      {"a step that names no case", json(R"({"status":"running","kind":"newMac","step":"dance","outcomes":{},"startedAt":0})")},
      {"an unknown outcome", json(R"({"status":"running","kind":"newMac","step":"pages","outcomes":{"pages":"maybe"},"startedAt":0})")},
      {"a missing startedAt", json(R"({"status":"running","kind":"newMac","step":"pages","outcomes":{}})")},
      {"a missing outcomes", json(R"({"status":"running","kind":"newMac","step":"pages","startedAt":0})")},
      {"bad base64", json(R"({"status":"running","kind":"newMac","step":"pages","outcomes":{},"startedAt":0,"homeBefore":{"pageID":"home","stored":"@@"}})")},
      {"homeBefore without its page", json(R"({"status":"running","kind":"newMac","step":"pages","outcomes":{},"startedAt":0,"homeBefore":{}})")},
      {"an unknown ending", json(R"({"status":"finished","kind":"newMac","step":"pages","outcomes":{},"startedAt":0,"ending":"gone"})")},
  };
  for (const auto& c : bad) {
    // The log lambda appends to this shared vector, so it is emptied for each case; the comparison
    // below then also proves that the line is logged exactly once.
    lines.clear();
    EXPECT_EQ(TourRecord::load(c.stored, log), TourRecord::unreadable()) << c.what;
    EXPECT_EQ(lines, std::vector<std::string>{kUnreadableLine}) << c.what;
  }
  const auto unreadable = TourRecord::unreadable();
  EXPECT_EQ(unreadable.status, Status::finished);
  EXPECT_EQ(unreadable.ending, TourRecord::Ending::left);
  // Nothing half-read from the stored value may come through: the fallback names neither a page
  // nor a sample file.
  EXPECT_FALSE(unreadable.homeBefore || unreadable.samplePath);

  lines.clear();
  const auto read = TourRecord::load(json(good), log);
  ASSERT_TRUE(read);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(read->step, TourStep::pages);
  EXPECT_EQ(read->outcome(TourStep::openClose), TourOutcome::done);
  EXPECT_FALSE(read->homeBefore || read->samplePath || read->ending || read->cameBackAtLaunch);
}

TEST(TourRecordLoad, WritesBackEveryFieldTheWayItReadsAndLeavesAbsentOnesOut) {
  // A negative, fractional time shows that the number is kept as it is, without rounding or
  // clamping.
  auto r = TourRecord::at(Status::youreSet, Kind::newMac, TourStep::shelfDrop, -12.25);
  r.outcomes = {{"openClose", TourOutcome::done}, {"pages", TourOutcome::skipped}};
  // These bytes encode to AAEC for 0, 1, 2 and +g== for 250, so the check below covers both the +
  // character and the padding.
  r.homeBefore = TourRecord::HomeBefore{"home", platform::Bytes{0, 1, 2, 250}};
  r.samplePath = "/tmp/Tour/Halvo sample.txt";
  r.ending = TourRecord::Ending::done;
  r.cameBackAtLaunch = true;
  const auto bytes = r.encode();
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find(R"("stored":"AAEC+g==")"), std::string::npos) << text;
  EXPECT_EQ(TourRecord::decode(bytes).value(), r);

  auto bare = TourRecord::at(Status::running, Kind::onRequest, TourStep::openClose);
  bare.homeBefore = TourRecord::HomeBefore{"home", std::nullopt};  // never saved
  const auto bareBytes = bare.encode();
  const std::string bareText(bareBytes.begin(), bareBytes.end());
  // The names without quotes are searched for anywhere in the text, values included, so the bare
  // record must not hold a value containing one of them.
  for (const char* absent : {"\"stored\"", "samplePath", "ending", "cameBackAtLaunch"})
    EXPECT_EQ(bareText.find(absent), std::string::npos) << absent;
  EXPECT_EQ(TourRecord::decode(bareBytes).value(), bare);
}

// Finds a case's pinned name, or null if the table has no entry for it. A case added to an enum's
// list without a pin is therefore reported by add below instead of being passed over.
template <class E, std::size_t N>
const char* tourPinnedName(E c, const std::pair<E, const char*> (&pins)[N]) {
  for (const auto& [v, name] : pins)
    if (v == c) return name;
  return nullptr;
}

// Stored records name each case as below; every case of every enum writes and reads back
// by that name, and the name with its first letter's case turned does not read.
TEST(TourRecordLoad, EachCaseIsStoredByItsOwnNameAndReadsBackOnlyFromIt) {
  // The names are spelled out here and not taken from toString, so changing a stored name fails
  // this test; records already stored under the old name would no longer read.
  const std::pair<Status, const char*> statuses[] = {
      {Status::offered, "offered"}, {Status::running, "running"}, {Status::youreSet, "youreSet"}, {Status::finished, "finished"}};
  const std::pair<Kind, const char*> kinds[] = {{Kind::newMac, "newMac"}, {Kind::onRequest, "onRequest"}};
  const std::pair<TourStep, const char*> steps[] = {{TourStep::openClose, "openClose"}, {TourStep::pages, "pages"},
                                                    {TourStep::editWidget, "editWidget"}, {TourStep::shelfDrop, "shelfDrop"},
                                                    {TourStep::agentCard, "agentCard"}};
  const std::pair<TourOutcome, const char*> outcomes[] = {{TourOutcome::done, "done"}, {TourOutcome::skipped, "skipped"}};
  const std::pair<TourRecord::Ending, const char*> endings[] = {{TourRecord::Ending::done, "done"},
                                                                {TourRecord::Ending::left, "left"}};
  struct Case {
    TourRecord record;
    // Matched as exact text such as "status":"running", so it relies on encode putting no space
    // after the colon.
    std::string member;  // as it stands in the stored JSON
  };
  std::vector<Case> cases;
  const auto base = TourRecord::at(Status::running, Kind::newMac, TourStep::pages);
  // A failed ASSERT returns only from this lambda: the unpinned case is left out and the remaining
  // ones are still checked.
  auto add = [&](TourRecord r, const std::string& key, const char* name) {
    ASSERT_NE(name, nullptr) << key << ": a case with no stored name";
    cases.push_back({std::move(r), "\"" + key + "\":\"" + name + "\""});
  };
  for (auto s : TourRecord::kAllStatuses) {
    auto r = base;
    r.status = s;
    add(r, "status", tourPinnedName(s, statuses));
  }
  for (auto k : TourRecord::kAllKinds) {
    auto r = base;
    r.kind = k;
    add(r, "kind", tourPinnedName(k, kinds));
  }
  for (auto st : allTourSteps) {
    auto r = base;
    r.step = st;
    add(r, "step", tourPinnedName(st, steps));
  }
  for (auto o : kAllTourOutcomes) {
    auto r = base;
    r.outcomes = {{"openClose", o}};
    add(r, "openClose", tourPinnedName(o, outcomes));
  }
  for (auto e : TourRecord::kAllEndings) {
    auto r = base;
    r.ending = e;
    add(r, "ending", tourPinnedName(e, endings));
  }
  for (const auto& c : cases) {
    const auto bytes = c.record.encode();
    std::string text(bytes.begin(), bytes.end());
    const auto at = text.find(c.member);
    ASSERT_NE(at, std::string::npos) << c.member << " in " << text;
    EXPECT_EQ(TourRecord::decode(bytes).value(), c.record) << c.member;
    // Points at the first letter of the value. In "status":"running" the last :" is at index 8, so
    // index 10 is the r, and the text then says Running.
    char& first = text[at + c.member.rfind(":\"") + 2];
    first = std::isupper(static_cast<unsigned char>(first)) ? static_cast<char>(std::tolower(first))
                                                            : static_cast<char>(std::toupper(first));
    EXPECT_EQ(TourRecord::decode(platform::Bytes(text.begin(), text.end())), std::unexpected(TourRecordError::badField))
        << text;
  }
}

// In the first path F6 can never occur in UTF-8; in the second, C3 opens a two-byte sequence that
// the string ends before completing.
TEST(TourRecordLoad, ASamplePathThatIsNotUTF8ComesBackByteForByte) {
  // A home folder named in Latin-1: the sample under it must still be found to remove.
  for (const std::string& path : {std::string("/home/J\xF6rg/Tour/Halvo sample.txt"), std::string("/tmp/caf\xC3")}) {
    auto r = TourRecord::at(Status::running, Kind::newMac, TourStep::shelfDrop);
    r.homeBefore = TourRecord::HomeBefore{"home", std::nullopt};
    r.samplePath = path;
    // Declared outside the assertion because the macro runs its statement in a block of its own.
    platform::Bytes bytes;
    ASSERT_NO_THROW(bytes = r.encode()) << path;
    const auto back = TourRecord::decode(bytes);
    ASSERT_TRUE(back) << path;
    EXPECT_EQ(back->samplePath, path);
    EXPECT_EQ(*back, r);
  }
}

TEST(TourRecordSteps, RecordingMovesOnOnceAndTheLastStepLeadsToYoureSet) {
  auto r = TourRecord::at(Status::running, Kind::newMac, TourStep::openClose);
  r = r.recording(TourOutcome::done);
  EXPECT_EQ(r.step, TourStep::pages);
  EXPECT_EQ(r.recording(TourOutcome::skipped).outcome(TourStep::pages), TourOutcome::skipped);

  auto last = TourRecord::at(Status::running, Kind::newMac, TourStep::agentCard);
  for (TourStep s : {TourStep::openClose, TourStep::pages, TourStep::editWidget, TourStep::shelfDrop})
    last.outcomes[std::string(toString(s))] = TourOutcome::done;
  // The four answers above plus this one make the count of 5. With no step after agentCard, the
  // step stays and only the status changes.
  const auto set = last.recording(TourOutcome::done);
  EXPECT_EQ(set.status, Status::youreSet);
  EXPECT_EQ(set.step, TourStep::agentCard);
  EXPECT_EQ(set.doneCount(), 5);

  // An answered step, or a record not running, is left as it is.
  auto answered = TourRecord::at(Status::running, Kind::newMac, TourStep::pages);
  // A second answer must neither overwrite the first nor move the step on, so an event that
  // arrives twice does no harm.
  answered.outcomes["pages"] = TourOutcome::done;
  EXPECT_EQ(answered.recording(TourOutcome::skipped), answered);
  const auto offered = TourRecord::at(Status::offered, Kind::newMac, TourStep::openClose);
  EXPECT_EQ(offered.recording(TourOutcome::done), offered);
  EXPECT_EQ(offered.skippingRest(), offered);
}

TEST(TourRecordSteps, SkippingTheRestKeepsTheAnswersAndSummaryFillsTheGaps) {
  auto r = TourRecord::at(Status::running, Kind::newMac, TourStep::shelfDrop);
  // editWidget comes before the current step but has no answer, so it must be filled in as skipped
  // too, not just the steps from shelfDrop on.
  r.outcomes = {{"openClose", TourOutcome::done}, {"pages", TourOutcome::skipped}, {"bogus", TourOutcome::done}};
  const auto rest = r.skippingRest();
  EXPECT_EQ(rest.status, Status::youreSet);
  EXPECT_EQ(rest.outcome(TourStep::openClose), TourOutcome::done);
  for (TourStep s : {TourStep::pages, TourStep::editWidget, TourStep::shelfDrop, TourStep::agentCard})
    EXPECT_EQ(rest.outcome(s), TourOutcome::skipped) << toString(s);
  EXPECT_EQ(rest.doneCount(), 1);  // a key that names no step never counts

  // With no outcomes at all, summary still gives one entry per step, each skipped, so its size
  // does not depend on what was answered.
  const auto empty = TourRecord::at(Status::youreSet, Kind::newMac, TourStep::openClose);
  EXPECT_EQ(empty.doneCount(), 0);
  for (const auto& [step, outcome] : empty.summary()) EXPECT_EQ(outcome, TourOutcome::skipped) << toString(step);
  EXPECT_EQ(empty.summary().size(), 5u);
}

TEST(TourRecordTexts, CounterAndYoureSetLine) {
  EXPECT_EQ(counterText(TourStep::editWidget), "Step 3 of 5");
  // The two ends, 5 and 0, have sentences of their own; a count between them, such as 3, is put
  // into the "of 5" sentence.
  const std::pair<int, const char*> lines[] = {
      {5, "You tried every step. Take the tour again any time from Settings > General."},
      {0, "Everything is where the tour pointed. Take it again any time from Settings > General."},
      {3, "You tried 3 of 5. Take the tour again any time from Settings > General."},
  };
  for (const auto& [done, line] : lines) EXPECT_EQ(TourRecord::youreSetLine(done), line);
}

}  // namespace
}  // namespace halvo
