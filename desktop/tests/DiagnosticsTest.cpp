/*
 * Checks the diagnostics report from its single facts up to its delivery on the clipboard. The
 * fixture fills DiagnosticsSources with fixed answers, and gather() turns them into facts and
 * text, so tests can look for exact sentences. Tests that need another outcome change the ring, a
 * store or the gathered facts and then ask again. The off-loop test holds posted work in a list,
 * steps through the reads one at a time and compares the end result with the plain gathering.
 */
#include <gtest/gtest.h>

#include "desktop/Diagnostics.hpp"
#include "desktop/Keychain.hpp"
#include "platform/Log.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Result.hpp"
#include "platform/Task.hpp"

#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

using namespace halvo;
using namespace std::chrono_literals;
using Screens = DiagnosticsFacts::Screens;

namespace {

// Member order matters here: the loop is built from the clock, the updater from the defaults and
// the loop, and the keychain from the store, so each must be declared after what it uses.
struct DiagnosticsFixture : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  UpdateChecker updater{*defaults, loop, [](const std::string&) {}};
  platform::MemoryKeychainStore store;
  Keychain keychain{store, "com.pelk27w.halvo", [](const std::string&) {}};
  HalvoLogRing ring;
  // Log entries are dated relative to this value and the report reads it through sources.now, so a
  // test moves the report's time by changing it.
  platform::Clock::WallTime now = clock.wallNow();
  DiagnosticsSources sources;

  DiagnosticsFixture() {
    // The stderr switch belongs to the whole process, so the destructor has to turn it on again
    // for the tests that follow.
    platform::Log::setStderr(false);
    sources.ring = &ring;
    sources.unifiedLog = unavailableUnifiedLog();
    // The home folder here is what the report shortens: /home/annlee/x must come out as ~/x.
    sources.identity = [] { return MacIdentity{"/home/annlee", "annlee", "Ann Lee", "annbox"}; };
    // The lambda reads the member at each call instead of copying it, so a change made while
    // gathering is under way still counts.
    sources.now = [this] { return now; };
    sources.hooks = [] { return AgentHookStatus{true, false, true, true, false}; };
    sources.system = [] { return "Version 14.5 (Build 23F79)"; };
    sources.model = [] { return "MacBookPro18,3"; };
    sources.productFamily = [] { return std::optional<std::string>(); };
    sources.version = "6.6.0";
    sources.build = "660";
  }
  ~DiagnosticsFixture() override { platform::Log::setStderr(true); }
  DiagnosticsGathered gather() {
    return gatherDiagnostics(updater, true, false, DisplayChoice::builtIn(), keychain, sources);
  }
};

}  // namespace

TEST_F(DiagnosticsFixture, TheReportHasItsSectionsAndIsRedacted) {
  // One line carries both an email address and a home path, so a single entry shows both
  // replacements in the report.
  ring.append({now - 10s, "Halvo Drop: sent to bo@example.com from /home/annlee/x"});
  // Two days is 172800 s, twice the 86400 s window that the log tests pass to collectLog, so this
  // entry must be left out and the count further down stays at 1.
  ring.append({now - 2 * 86400s, "Halvo Old: too old"});
  const auto g = gather();
  const std::string& t = g.text;
  EXPECT_TRUE(t.starts_with("Halvo diagnostics, "));
  // The last log line ends the text with exactly one newline, no blank line after it.
  EXPECT_TRUE(t.ends_with("from ~/x\n")) << t;
  for (auto title : {"== Halvo ==\n", "== This Mac ==\n", "== Keychain ==\n", "== Agent hooks ==\n", "== Updates ==\n",
                     "== Recent log ==\n"})
    EXPECT_NE(t.find(title), std::string::npos) << title;
  EXPECT_NE(t.find("Version: 6.6.0 (build 660)\nLook: Classic\n\n"), std::string::npos);
  // The source says "Version 14.5" and the report says "macOS 14.5": the leading word is replaced
  // while the build in brackets is kept.
  EXPECT_NE(t.find("System: macOS 14.5 (Build 23F79)\nModel: MacBookPro18,3 (laptop, "), std::string::npos);
  // No screen listed counts as one.
  EXPECT_NE(t.find(", a MacBook Pro\nScreens: 1, none of them built in; Halvo shows on it\n\n"), std::string::npos) << t;
  EXPECT_NE(t.find("Account session: not found\n"), std::string::npos);
  EXPECT_NE(t.find("Zeruzi Code: installed\nCodex: not on this Mac\nCopilot CLI: not installed\n"), std::string::npos);
  EXPECT_NE(t.find("Now: no check yet since Halvo opened\nLast failure: none since Halvo opened\n"), std::string::npos);
  EXPECT_NE(t.find("Halvo's last 1 log lines, oldest first:\n"), std::string::npos);
  EXPECT_NE(t.find("Halvo Drop: sent to [email] from ~/x"), std::string::npos) << t;
  EXPECT_EQ(t.find("too old"), std::string::npos);
}

TEST_F(DiagnosticsFixture, LogFacts) {
  // An unreadable store and an empty one are different results: the first has no lines value and
  // gives a reason, the second has a vector that is empty. The report words them differently, as
  // the end of this test shows.
  auto unreadable = collectLog(200, ring, now, 86400, unavailableUnifiedLog());
  EXPECT_FALSE(unreadable.lines);
  EXPECT_EQ(unreadable.reason, "this system keeps no log store Halvo can read back");

  UnifiedLogReader empty = [](platform::Clock::WallTime) -> platform::Result<std::vector<UnifiedLogEntry>, UnifiedLogError> {
    return std::vector<UnifiedLogEntry>{};
  };
  auto none = collectLog(200, ring, now, 86400, empty);
  ASSERT_TRUE(none.lines);
  EXPECT_TRUE(none.lines->empty());

  ring.append({now - 5s, "Halvo A: both"});
  // Four entries, each for one rule. The first repeats the ring's line and must be merged with it,
  // the second is kept for its app.halvo.input subsystem, the third belongs to another process,
  // and the fourth starts with Halvo but has false in its last field. Two lines remain.
  UnifiedLogReader reader = [this](platform::Clock::WallTime) -> platform::Result<std::vector<UnifiedLogEntry>, UnifiedLogError> {
    return std::vector<UnifiedLogEntry>{{now - 5s, "Halvo A: both", "", "", true},
                                        {now - 4s, "subsystem line", "app.halvo.input", "", true},
                                        {now - 3s, "foreign", "com.other", "Other", true},
                                        {now - 2s, "Halvo B: activity", "", "", false}};
  };
  auto merged = collectLog(200, ring, now, 86400, reader);
  ASSERT_TRUE(merged.lines);
  ASSERT_EQ(merged.lines->size(), 2u);  // the shared line once, the subsystem's line
  // Only the end is compared, because other text stands before the message in a collected line.
  EXPECT_TRUE(merged.lines->back().ends_with(" subsystem line"));

  auto g = gather();
  // diagnosticsReport builds its text from the facts alone, so replacing the log in facts already
  // gathered is enough to try each wording.
  g.facts.log = none;
  EXPECT_NE(diagnosticsReport(g.facts, {}).find("(Halvo has logged nothing in the last day)"), std::string::npos);
  g.facts.log = unreadable;
  EXPECT_NE(diagnosticsReport(g.facts, {}).find("The log couldn't be read: this system keeps no log store"), std::string::npos);
}

// g++ 12 at -O3 reads the aggregate's strings before they are built (a false -Wmaybe-uninitialized).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
TEST_F(DiagnosticsFixture, UpdatesAndKeychainLines) {
  // Both the error's code and its detail show up: the sentence ends in "offline", and the last
  // failure adds the domain and 2000 in brackets. Now and the last failure are separate lines, so
  // both are looked for.
  updater.handleAbort({std::string(UpdaterDriver::errorDomain), 2000, "x", std::string("offline")}, now);
  keychain.write("session-token", "halvoAccountSession");
  auto t = gather().text;
  EXPECT_NE(t.find("Now: failed: The update couldn't be downloaded: offline\nLast failure: "), std::string::npos);
  EXPECT_NE(t.find(": The update couldn't be downloaded: offline [HalvoUpdaterErrorDomain 2000]"), std::string::npos);
  EXPECT_NE(t.find("Account session: ok\n"), std::string::npos);
  // The report may say that the session entry can be read, but the stored value itself must not
  // appear in it.
  EXPECT_EQ(t.find("session-token"), std::string::npos);

  // A store that won't answer is reported as locked and not as missing, which would read "not
  // found". Other failures show their status number, as ioError does with -36.
  store.failWith(platform::KeychainStatus::unavailable);
  EXPECT_EQ(DiagnosticsFacts::KeychainRead::read(keychain, "halvoAccountSession").text(),
            "locked (the Keychain refused to answer without a prompt)");
  store.failWith(platform::KeychainStatus::ioError);
  EXPECT_TRUE(DiagnosticsFacts::KeychainRead::read(keychain, "halvoAccountSession").text().starts_with("error -36 ("));

  struct Case {
    UpdateChecker::Status status;
    std::string sentence;
  };
  using K = UpdateChecker::Status::Kind;
  for (const auto& c : std::vector<Case>{{{K::available, "7.0"}, "Halvo 7.0 is available"}, {{K::checking, ""}, "checking"},
                                         {{K::upToDate, ""}, "up to date"}, {{K::updating, ""}, "installing an update"}})
    EXPECT_EQ(updateStatusSentence(c.status), c.sentence);
}
#pragma GCC diagnostic pop

TEST(DiagnosticsScreens, Lines) {
  const DisplayInfo builtIn{"B", "Built-in", {0, 0, 1512, 982}, true};
  const DisplayInfo ext{"E", "LG", {1512, 0, 1920, 1080}, false};
  // Stands in for the real notch test: the built-in screen has one and external screens don't.
  auto notched = [](const DisplayInfo& d) { return d.isBuiltIn; };
  EXPECT_EQ(Screens::read(DisplayChoice::builtIn(), {builtIn}, notched).line(), "Screens: 1, it has the notch; Halvo shows on it");
  EXPECT_EQ(Screens::read(DisplayChoice::allDisplays(), {builtIn, ext}, notched).line(),
            "Screens: 2, the built-in one has the notch; Halvo shows on both");
  // The chosen screen is the external one, so the sentence says "one other screen" although the
  // built-in one is also connected.
  EXPECT_EQ(Screens::read(DisplayChoice::specific("E", "LG"), {builtIn, ext}, notched).line(),
            "Screens: 2, the built-in one has the notch; Halvo shows on one other screen");
  // The built-in screen is chosen but none is listed, so one of the others is used in its place.
  EXPECT_EQ(Screens::read(DisplayChoice::builtIn(), {ext, ext, ext}, notched).line(),
            "Screens: 3, none of them built in; Halvo shows on one other screen");
  // With two screens the sentence says "both"; from three on it gives the number, here "all 3".
  EXPECT_EQ(Screens::read(DisplayChoice::allDisplays(), {builtIn, ext, ext}, [](auto&) { return false; }).line(),
            "Screens: 3, the built-in one has no notch; Halvo shows on all 3");
}

TEST(DiagnosticsHelpers, FamilyAndTimestamp) {
  EXPECT_EQ(macFamily("Macmini9,1", std::nullopt), "Mac mini");
  // The product name is preferred when there is one, and its bracketed generation is cut off.
  // Without it, only a known model prefix such as Macmini gives a family; 20XW0055US gives none.
  EXPECT_EQ(macFamily("ThinkPad", std::string("ThinkPad X1 Carbon (Gen 9)")), "ThinkPad X1 Carbon");
  EXPECT_EQ(macFamily("20XW0055US", std::nullopt), std::nullopt);
}

// The zone's offset as ISO 8601 writes it: "Z" at UTC itself, hours and minutes elsewhere.
TEST(DiagnosticsHelpers, TimestampWritesTheZonesOffset) {
  const char* before = std::getenv("TZ");
  // The text is copied at once because the setenv calls below may invalidate the pointer that
  // getenv returned. The optional also tells an unset TZ from an empty one.
  const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
  struct Case {
    const char* zone;  // POSIX TZ: its offset is west of Greenwich
    const char* stamp;
  };
  // POSIX signs are the reverse of ISO 8601: IST-5:30 lies east, so 08:00 UTC becomes 13:30 with
  // +05:30. NST3:30 checks that a half hour west is subtracted whole, 08:00 - 3:30 = 04:30.
  const Case cases[] = {
      {"UTC0", "2027-01-15 08:00:00 Z"},
      {"IST-5:30", "2027-01-15 13:30:00 +05:30"},
      {"PST8", "2027-01-15 00:00:00 -08:00"},
      {"NST3:30", "2027-01-15 04:30:00 -03:30"},
  };
  for (const auto& c : cases) {
    ::setenv("TZ", c.zone, 1);
    ::tzset();
    EXPECT_EQ(diagnosticsTimestamp(platform::Clock::WallTime(1'800'000'000s)), c.stamp) << c.zone;
  }
  // TZ is process-wide, so it is put back, or removed if it was unset, and tzset is called again
  // to make the C library take it up.
  if (kept)
    ::setenv("TZ", kept->c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

// Work posted off the loop, held until the test runs it.
struct HeldDiagnosticsWork final : platform::Executor {
  std::vector<std::function<void()>> held;
  void post(std::function<void()> work) override { held.push_back(std::move(work)); }
  void runHeld() {
    // The list is emptied before the work runs. Work posted by a running item lands in the new
    // list and waits for the next runHeld, and the loop's iterators stay valid.
    for (auto& work : std::exchange(held, {})) work();
  }
};

// Gathering off the loop reads the log, then the identity, on the worker; the report is
// the one the plain gathering makes.
TEST_F(DiagnosticsFixture, GatheringOffTheLoopReadsTheLogThenTheIdentityOnTheWorker) {
  HeldDiagnosticsWork work;
  std::vector<std::string> read;
  // The original function is copied first, since the wrapper that replaces it calls it. Both
  // wrappers note their name when they are called, which gives the order of the reads.
  const auto logged = sources.unifiedLog;
  sources.unifiedLog = [&read, logged](platform::Clock::WallTime since) {
    read.emplace_back("log");
    return logged(since);
  };
  const auto who = sources.identity;
  sources.identity = [&read, who] {
    read.emplace_back("identity");
    return who();
  };
  std::optional<DiagnosticsGathered> gathered;
  platform::spawn(loop, gatherDiagnosticsOffLoop(work, updater, true, false, DisplayChoice::builtIn(), keychain, sources),
                  [&](DiagnosticsGathered g) { gathered = std::move(g); });
  loop.runUntilIdle();
  EXPECT_TRUE(read.empty()) << "read on the loop";
  // Running the loop only gets the gathering as far as its first post. Nothing is read until the
  // held work runs.
  ASSERT_EQ(work.held.size(), 1u);
  work.runHeld();
  loop.runUntilIdle();
  EXPECT_EQ(read, std::vector<std::string>{"log"});
  // The log read alone isn't enough: back on the loop, the gathering posts a second piece of work
  // for the identity, and only after that is there a result.
  EXPECT_FALSE(gathered);
  ASSERT_EQ(work.held.size(), 1u);
  work.runHeld();
  loop.runUntilIdle();
  EXPECT_EQ(read, (std::vector<std::string>{"log", "identity"}));
  ASSERT_TRUE(gathered);
  // The texts can be equal because the clock is manual and now hasn't moved. This gather() also
  // goes through the recording wrappers, so the read order has to be checked before it.
  EXPECT_EQ(gathered->text, gather().text);

  // Dated when the report is put together, after the reads that may take a while.
  const auto started = now;
  gathered.reset();
  platform::spawn(loop, gatherDiagnosticsOffLoop(work, updater, true, false, DisplayChoice::builtIn(), keychain, sources),
                  [&](DiagnosticsGathered g) { gathered = std::move(g); });
  loop.runUntilIdle();
  // The time moves after the gathering has started but before either read has run. A report dated
  // at its start would carry the old time.
  now += std::chrono::hours(3);
  work.runHeld();
  loop.runUntilIdle();
  work.runHeld();
  loop.runUntilIdle();
  ASSERT_TRUE(gathered);
  EXPECT_EQ(gathered->facts.generatedAt, started + std::chrono::hours(3));
}

TEST_F(DiagnosticsFixture, CopyingSaysWhatHappened) {
  platform::MemoryPasteboard pasteboard;
  ring.append({now - 1s, "Halvo A: one"});
  auto g = gather();
  auto copied = copyDiagnostics(g, pasteboard);
  EXPECT_EQ(copied, (DiagnosticsCopy{DiagnosticsCopy::Kind::copied, 1, {}}));
  EXPECT_EQ(copied.message(), "Copied, with 1 log line. Paste it into an email to support@halvo.app");
  EXPECT_EQ(pasteboard.string(), g.text);
  // The first 24 characters reach just past "lines", which is enough to check the plural.
  EXPECT_EQ((DiagnosticsCopy{DiagnosticsCopy::Kind::copied, 2, {}}).message().substr(0, 24), "Copied, with 2 log lines");
  // The message takes its log part from the facts, so the text doesn't have to be gathered again
  // for this case.
  g.facts.log = {std::nullopt, "no store"};
  EXPECT_EQ(copyDiagnostics(g, pasteboard).message(),
            "Copied, without the log (no store). Paste it into an email to support@halvo.app");
  pasteboard.setRefusesWrites(true);
  EXPECT_EQ(copyDiagnostics(g, pasteboard).message(), "The clipboard didn't take the report. Try again");
  // The refusal's line counts characters as a person sees them: an accent with its letter.
  std::vector<std::string> lines;
  // The sink is added only now, so the refusal just above is not in lines and exactly one entry is
  // expected.
  auto sink = platform::Log::addSink([&](platform::LogLevel, std::string_view l) { lines.emplace_back(l); });
  // The letters Caf, the accented e, the space and the flag make 6 characters. The same text has 8
  // code points and 15 bytes in UTF-8, so either of those counts would fail.
  g.text = "Cafe\u0301 \U0001F1EB\U0001F1F7";
  (void)copyDiagnostics(g, pasteboard);
  EXPECT_EQ(lines, std::vector<std::string>{"Halvo diagnostics: the clipboard refused the report (6 characters)"});
}
