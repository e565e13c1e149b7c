// The Shortcuts runner on fake runs and a fake clock: chip states and their resets fenced
// by generations, the caption of the latest failure, the failure sentences and log lines,
// the tool's error texts tidied and its listing parsed; the runs and the listing through
// the real halvo-shortcuts over a folder; and the pinned store's cleaning and writes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <limits>

#include "features/controls/Shortcuts.hpp"
#include "platform/Process.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/TempDir.hpp"

namespace halvo::controls {
namespace {

using Chip = ShortcutsRunner::ChipState;

// Holds back both things the runner waits for: a run's completion stays in running until finish(),
// and scheduled work stays in timers until advance(). Nothing happens on its own, so a test picks
// the exact order of events. The callbacks capture this, so an object must stay where it was
// built.
struct FakeRuns {
  double now = 0;
  // Due times are absolute: 1.5 s asked for at 1.0 is stored as 2.5.
  std::vector<std::pair<double, std::function<void()>>> timers;
  // One pending completion per name is enough, because the runner refuses a second run of a name
  // that is still running.
  std::map<std::string, std::function<void(ShortcutResult, std::optional<bool>)>> running;
  std::vector<std::string> lines;
  // Declared last, so it is built after the containers its callbacks use and its pointer is
  // released before they are destroyed.
  std::shared_ptr<ShortcutsRunner> runner = std::make_shared<ShortcutsRunner>(
      [this](const std::string& name, auto done) { running[name] = std::move(done); },
      [this](double s, std::function<void()> work) { timers.emplace_back(now + s, std::move(work)); },
      [this](const std::string& l) { lines.push_back(l); });
  // The name must have a pending run; otherwise the lookup yields an empty function and calling it
  // throws. The entry is erased before the call, so a completion that started the same name again
  // would keep its new entry. Leaving out listed means that it is unknown whether the shortcut
  // still exists.
  void finish(const std::string& name, ShortcutResult r, std::optional<bool> listed = std::nullopt) {
    auto done = std::move(running[name]);
    running.erase(name);
    done(std::move(r), listed);
  }
  void advance(double s) {
    now += s;
    // The list is moved out first because work() may schedule more timers, and appending to the
    // vector being walked would break the loop. Work scheduled during this call waits for the next
    // advance(), even if it is already due, and due work runs in the order it was scheduled.
    auto due = std::move(timers);
    timers.clear();
    // The small tolerance lets a timer fire when summed steps land a rounding error short of its
    // due time.
    for (auto& [at, work] : due)
      if (at <= now + 1e-9) work();
      else timers.emplace_back(at, std::move(work));
  }
};

TEST(ShortcutsRunner, ASuccessShowsFor1Point5SecondsAndALateResetLeavesANewerRun) {
  FakeRuns f;
  EXPECT_TRUE(f.runner->run("Lights"));
  EXPECT_FALSE(f.runner->run("Lights")) << "already running";
  EXPECT_EQ(f.runner->state("Lights"), Chip::running);
  f.finish("Lights", {.exitCode = 0});
  EXPECT_EQ(f.runner->state("Lights"), Chip::succeeded);
  f.advance(1.0);
  EXPECT_TRUE(f.runner->run("Lights")) << "run again within 1.5 s";
  // The clock reaches 1.6, past the first run's reset at 1.5, while the second run is unfinished;
  // a reset that ignored the generation would clear the running chip here.
  f.advance(0.6);
  EXPECT_EQ(f.runner->state("Lights"), Chip::running) << "the old reset found a newer run";
  f.finish("Lights", {.exitCode = 0});
  // The second success came at 1.6, so its reset is due at 3.1, exactly where this step lands.
  f.advance(1.5);
  // A reset erases the entry instead of storing idle, so finished names do not pile up in the map.
  EXPECT_FALSE(f.runner->states.peek().contains("Lights"));
  EXPECT_TRUE(f.lines.empty());
}

TEST(ShortcutsRunner, FailuresSayWhyForEightSecondsAndTheNewestCaptionWins) {
  FakeRuns f;
  f.runner->run("Gone");
  // The listing's answer outranks the error text: the caption says the shortcut was not found,
  // while the log line keeps the raw "error".
  f.finish("Gone", {1, "", "error", false}, false);
  EXPECT_EQ(f.runner->state("Gone"), Chip::failed);
  EXPECT_EQ(f.runner->caption.peek(), (ShortcutsRunner::Caption{"Gone", "Shortcut not found (renamed or deleted?)"}));
  ASSERT_EQ(f.lines.size(), 1u);
  EXPECT_EQ(f.lines[0], "Halvo shortcuts: \"\u2039Gone\u203A\" failed (exit 1, timedOut false, listed false): error");
  f.advance(3);
  f.runner->run("Slow");
  f.finish("Slow", {-1, "", "", true});
  EXPECT_EQ(f.runner->caption.peek()->name, "Slow");
  EXPECT_NE(f.lines[1].find("timedOut true, listed unknown"), std::string::npos) << f.lines[1];
  // Gone failed at 0 and resets at 8, Slow failed at 3 and resets at 11. This step goes to 8.5,
  // between the two, and the next one to 11.5, past both.
  f.advance(5.5);
  EXPECT_EQ(f.runner->state("Gone"), Chip::idle);
  EXPECT_EQ(f.runner->caption.peek()->name, "Slow") << "the first failure's timer leaves the newer caption";
  f.advance(3);
  EXPECT_EQ(f.runner->caption.peek(), std::nullopt);
  // Forgetting: back to idle, the caption goes, a pending reset does nothing after.
  f.runner->run("Gone");
  f.finish("Gone", {2, "", "Error: it broke.", false});
  f.runner->forget("Gone");
  EXPECT_EQ(f.runner->state("Gone"), Chip::idle);
  EXPECT_EQ(f.runner->caption.peek(), std::nullopt);
  f.runner->run("Gone");
  // The forgotten failure at 11.5 left a reset due at 19.5, and this step lands on it while a
  // newer run of the same name is going.
  f.advance(8);
  EXPECT_EQ(f.runner->state("Gone"), Chip::running);
  f.runner->forget("Gone");
  EXPECT_EQ(f.runner->state("Gone"), Chip::running) << "a running chip is not forgotten";
}

TEST(ShortcutsRunner, FailureSentencesInOrder) {
  struct Case {
    ShortcutResult result;
    std::optional<bool> listed;
    std::optional<std::string> text;
  };
  // Most rows fit more than one sentence, which fixes the precedence: a launch problem counts even
  // with exit code 0, a timeout comes before the exit code, and exit 0 with noise on the error
  // stream is no failure. An unlisted name beats the error text, and an error text that says not
  // found beats a listing that still has the name. A bare error domain and code count as no
  // reason.
  const Case cases[] = {
      {{0, "", "", false, "not found"}, std::nullopt, "Lamp didn't run: not found"},
      {{-1, "", "", true}, std::nullopt, "Lamp is still running after a minute; check the Shortcuts app"},
      {{0, "", "noise"}, std::nullopt, std::nullopt},
      {{1, "", "boom"}, false, "Shortcut not found (renamed or deleted?)"},
      {{1, "", "Error: Couldn\u2019t find shortcut \u201cLamp\u201d"}, true, "Shortcut not found (renamed or deleted?)"},
      {{1, "", "Error: The operation couldn\u2019t be completed. (WFBackgroundShortcutRunnerErrorDomain error -1.)"},
       std::nullopt,
       "Lamp didn't finish (Shortcuts gave no reason)"},
      {{1, "", "Error: The lamp is unplugged."}, std::nullopt, "Lamp didn't finish: the lamp is unplugged"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ShortcutsRunner::failureText("Lamp", c.result, c.listed), c.text) << c.result.stderr_;
}

TEST(ShortcutsRunner, ErrorTextsAreTidiedIntoAClause) {
  // The first line with text is used, without its "Error:" or "shortcuts:" prefix, and paths and
  // file URLs are cut out together with the space left before punctuation. A slash inside a word,
  // as in "1.2/3", is no path. The first letter is lowered unless the word is in capitals, so
  // "USB" stays but a lone "A" becomes "a".
  const std::pair<const char*, const char*> cases[] = {
      {"Error: Something failed.", "something failed"},
      {"shortcuts: USB drive missing...", "USB drive missing"},
      {"\n\n  error: Could not open /home/ada/x.txt , try file:///tmp/y again\nsecond line", "could not open, try again"},
      {"Error: read ~/notes/today.md: denied", "read: denied"},
      {"version 1.2/3 failed", "version 1.2/3 failed"},
      {"", ""},
      {"A", "a"},
      {"Error:\u00a0\u3000\u00c9chec de la lampe.", "\u00e9chec de la lampe"},
      {"\u00c9TAT inconnu", "\u00c9TAT inconnu"},
      // White space, word characters and digits of every script.
      {"Error: Impossible d\u2019ouvrir\u00a0/Users/ada/Lampe.shortcut\u00a0: refus\u00e9", "impossible d\u2019ouvrir: refus\u00e9"},
      {"\u00c9chec\u202f: d\u00e9lai d\u00e9pass\u00e9", "\u00e9chec: d\u00e9lai d\u00e9pass\u00e9"},
      {"La lampe\u3000\u3000ne r\u00e9pond\u00a0\u00a0pas", "la lampe ne r\u00e9pond pas"},
      {"Lost file:///tmp/a\u00a0then more", "lost then more"},
      {"Failed (NSCocoaErrorDomain error \u0664\u0662.)", "failed"},
      {"caf\u00e9/menu stays", "caf\u00e9/menu stays"},
  };
  for (const auto& [raw, tidy] : cases) EXPECT_EQ(ShortcutsRunner::tidyError(raw), tidy) << raw;
}

TEST(ShortcutsRunner, TheListingIsParsedOnceEachInFinderOrder) {
  // Digits compare as numbers and case is ignored, so "backup 2" comes before "Backup 10". A
  // carriage return with its newline, U+2028 and a vertical tab end a line too, but the space
  // after "zed" stays, since names are not trimmed.
  EXPECT_EQ(ShortcutsRunner::parseList("Backup 10\n\nbackup 2\r\n  \nBackup 10\nalpha\u2028zed \v"),
            (std::vector<std::string>{"alpha", "backup 2", "Backup 10", "zed "}));
  // Spaces of every width make a blank line; letters sort by the language, not by their bytes.
  EXPECT_EQ(ShortcutsRunner::parseList("Zebra\n\u00c9clair\n\u00a0\u3000\neclair 2\n"),
            (std::vector<std::string>{"\u00c9clair", "eclair 2", "Zebra"}));
}

// What the tool's runs come back as: a signal death as the signal, bad bytes replaced, a
// stream a background child still held as nothing; each run within its own limit.
TEST(ShortcutsRunner, RunsGoThroughTheBoundedRunner) {
  // Builds the outcome of a process that ran and ended; errCut marks an error stream that was not
  // read to its end.
  auto ended = [](int code, std::string err, std::optional<int> signal = std::nullopt, bool errCut = false) {
    platform::ProcessResult r;
    r.exitCode = code;
    r.terminatingSignal = signal;
    r.standardError.assign(err.begin(), err.end());
    r.standardErrorCut = errCut;
    return platform::ProcessOutcome(std::move(r));
  };
  auto listing = [](std::string out) {
    platform::ProcessResult r;
    r.exitCode = 0;
    r.standardOutput.assign(out.begin(), out.end());
    return platform::ProcessOutcome(std::move(r));
  };
  struct Case {
    const char* name;
    platform::ProcessOutcome run;
    std::string text;
    // The log line from just after "failed (" to its end, so what was kept of the error text is
    // checked as well.
    std::string logged;
  };
  // A death by signal is logged with the signal's number in place of the -1. The held stream's
  // "half of it" is dropped whole, so the sentence gives no reason instead of a truncated one.
  const Case cases[] = {
      {"killed by a signal", ended(-1, "", SIGKILL), "Lamp didn't finish (Shortcuts gave no reason)", "exit 9, timedOut false, listed true): "},
      {"bad bytes", ended(1, "Error: bulb \xff out."), "Lamp didn't finish: bulb \uFFFD out", "exit 1, timedOut false, listed true): Error: bulb \uFFFD out."},
      {"a held stream", ended(1, "Error: half of it", std::nullopt, true), "Lamp didn't finish (Shortcuts gave no reason)", "exit 1, timedOut false, listed true): "},
  };
  for (const auto& c : cases) {
    platform::ScriptedProcessRunner processes;
    // Answers are used in the order they are queued: the first goes to the run, the second to the
    // listing that invoke() asks for after a failed run.
    processes.respond("/usr/bin/tool", c.run);
    processes.respond("/usr/bin/tool", listing("Lamp\n"));
    const ShortcutsRunner::Tool tool{&processes, "/usr/bin/tool"};
    const auto [r, listed] = ShortcutsRunner::invoke(tool, "Lamp");
    // The listing holds "Lamp", so the failure text must come from the run's own result and not
    // from the not-found case.
    EXPECT_EQ(listed, true) << c.name;
    EXPECT_EQ(ShortcutsRunner::failureText("Lamp", r, listed), c.text) << c.name;
    EXPECT_EQ(ShortcutsRunner::runLogLine("Lamp", r, listed), "Halvo shortcuts: \"\u2039Lamp\u203A\" failed (" + c.logged) << c.name;
    const auto calls = processes.calls();
    // Stops the test before calls[1] is indexed if the listing was not asked for.
    ASSERT_EQ(calls.size(), 2u) << c.name;
    EXPECT_EQ(calls[0].arguments, (std::vector<std::string>{"run", "Lamp"}));
    EXPECT_EQ(calls[0].timeLimit, std::chrono::seconds(60));
    EXPECT_FALSE(calls[0].captureStandardOutput);
    EXPECT_EQ(calls[1].arguments, std::vector<std::string>{"list"});
    EXPECT_EQ(calls[1].timeLimit, std::chrono::seconds(15));
    EXPECT_TRUE(calls[1].captureStandardOutput);
    // A name lost at a cap would make an existing shortcut look renamed or deleted.
    EXPECT_EQ(calls[1].outputCap, std::numeric_limits<std::size_t>::max()) << "a listing is never cut at a cap";
  }

  // A listing's names are text: a bad byte in one is replaced.
  platform::ScriptedProcessRunner processes;
  processes.respond("/usr/bin/tool", listing("Lamp \xff\nDesk\n"));
  const auto [names, problem] = ShortcutsRunner::list({&processes, "/usr/bin/tool"}, {});
  EXPECT_EQ(names, (std::vector<std::string>{"Desk", "Lamp \uFFFD"}));
  EXPECT_EQ(problem, std::nullopt);
}

// The tool over a folder of shortcuts, through real processes.
struct Tool : ::testing::Test {
  // Must stay ahead of tool, whose initializer reads the folder's path.
  platform::testing::TempDir folder;
  // With no process runner given, the calls start the real tool, which finds the folder through
  // this variable.
  ShortcutsRunner::Tool tool{nullptr, HALVO_SHORTCUTS_TOOL, {{"HALVO_SHORTCUTS_DIR", folder.path().string()}}};
  // The executable bit is what makes a file count as a shortcut, as notes.txt below shows. The
  // stream is a temporary, so the script is written and closed before its mode is changed.
  void shortcut(const std::string& name, const std::string& body) {
    const auto p = folder / name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    ::chmod(p.c_str(), 0755);
  }
};

TEST_F(Tool, ListsRunsAndTellsAMissingOne) {
  std::vector<std::string> lines;
  auto log = [&](const std::string& l) { lines.push_back(l); };
  // An empty folder is not a failure: the sentence comes back as the second value and nothing is
  // logged.
  auto [none, empty] = ShortcutsRunner::list(tool, log);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(empty, "No shortcuts on this Mac yet.");
  shortcut("Lights 10", "exit 0");
  shortcut("Lights 2", "echo 'Error: The bulb is out.' >&2; exit 3");
  std::ofstream(folder / "notes.txt") << "not a program";
  auto [names, problem] = ShortcutsRunner::list(tool, log);
  EXPECT_EQ(names, (std::vector<std::string>{"Lights 2", "Lights 10"}));
  EXPECT_EQ(problem, std::nullopt);

  auto [ok, okListed] = ShortcutsRunner::invoke(tool, "Lights 10");
  EXPECT_EQ(ShortcutsRunner::failureText("Lights 10", ok, okListed), std::nullopt);
  auto [bad, badListed] = ShortcutsRunner::invoke(tool, "Lights 2");
  EXPECT_EQ(badListed, true);
  EXPECT_EQ(ShortcutsRunner::failureText("Lights 2", bad, badListed), "Lights 2 didn't finish: the bulb is out");
  // An unknown name, a name with a path in it and a file that is not executable all end in the
  // same sentence.
  for (const char* missing : {"Nope", "../notes.txt", "notes.txt"}) {
    auto [gone, goneListed] = ShortcutsRunner::invoke(tool, missing);
    EXPECT_EQ(ShortcutsRunner::failureText(missing, gone, goneListed), "Shortcut not found (renamed or deleted?)")
        << missing;
  }
  // One that dies of a signal reports it, with what it said repaired.
  shortcut("Crash", "printf 'bad \\377' >&2; kill -KILL $$");
  auto [crash, crashListed] = ShortcutsRunner::invoke(tool, "Crash");
  EXPECT_EQ(crash, (ShortcutResult{SIGKILL, "", "bad \uFFFD", false, std::nullopt}));
  EXPECT_EQ(crashListed, true);
  // What was written before the signal still serves as the reason.
  EXPECT_EQ(ShortcutsRunner::failureText("Crash", crash, crashListed), "Crash didn't finish: bad \uFFFD");
  EXPECT_TRUE(lines.empty());
  // Without the folder set, the listing fails with the tool's own words.
  tool.environment = {{"HALVO_SHORTCUTS_DIR", ""}};
  // The variable is set but empty, which the tool treats like a missing one.
  auto [failed, why] = ShortcutsRunner::list(tool, log);
  EXPECT_TRUE(failed.empty());
  EXPECT_EQ(why, "Couldn't read your Shortcuts: HALVO_SHORTCUTS_DIR is not set");
  ASSERT_EQ(lines.size(), 1u);
  // rfind from position 0 tests for a prefix, leaving the tool's own words after it free to
  // change.
  EXPECT_EQ(lines[0].rfind("Halvo shortcuts: list failed (exit 2, timedOut false, launch -): ", 0), 0u) << lines[0];
}

TEST(ShortcutsStore, LoadsCleanedPinsUnpinsAndWritesOnlyOnAChange) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  auto defaults = platform::UserDefaults::inMemory();
  // Five raw entries, of which two are blank and one repeats "A". " B" keeps its leading space,
  // because names are compared as they stand.
  defaults->set(ShortcutsStore::kKey, platform::PlistValue(platform::PlistArray{"A", "  ", "A", " B", "\u3000"}));
  ShortcutsStore store(*defaults);
  EXPECT_EQ(store.pinned.peek(), (std::vector<std::string>{"A", " B"}));
  EXPECT_EQ(defaults->stringArrayForKey(ShortcutsStore::kKey)->size(), 5u) << "untouched until a change";
  // Four calls that change nothing: two blank names, one already pinned and one that is not
  // pinned.
  store.pin("   ");
  store.pin("\u00a0\u3000");
  store.pin("A");
  store.unpin("Z");
  EXPECT_EQ(defaults->stringArrayForKey(ShortcutsStore::kKey)->size(), 5u) << "no change, no write";
  store.pin("B");
  store.unpin("A");
  // From "A", " B" the pin appends "B" and the unpin takes "A" away. The write stores the cleaned
  // list, so the blanks and the duplicate go from the defaults too.
  EXPECT_EQ(defaults->stringArrayForKey(ShortcutsStore::kKey), (std::vector<std::string>{" B", "B"}));
  // A stored value of another type loads as nothing.
  defaults->set(ShortcutsStore::kKey, platform::PlistValue(platform::PlistArray{"A", platform::PlistValue(true)}));
  // One entry that is not a string voids the whole list, the valid "A" included.
  EXPECT_TRUE(ShortcutsStore(*defaults).pinned.peek().empty());
}

}  // namespace
}  // namespace halvo::controls
