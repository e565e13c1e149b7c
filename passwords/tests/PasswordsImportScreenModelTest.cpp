// The import screen's own road over a scripted importer: which files it refuses before
// they are opened, the read, the writing of rows and code-only items, the push, Stop and
// Try again, the account's limit, and the log lines of a run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "passwords/import/PasswordsImportLive.hpp"
#include "passwords/import/PasswordsImportWords.hpp"
#include "passwords/import/panes/PasswordsImportStages.hpp"
#include "passwords/models/PasswordsImportScreenModel.hpp"
#include "passwords/tests/ScriptedImporter.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Trash.hpp"
#include "vault/tests/VaultStoreFixture.hpp"

namespace halvo::testing {
namespace {

using ScreenRoute = PasswordsImportScreenModel::Route;
using Refusal = PasswordsImportScreenRefusal;

// Every test drives a real screen model over a ScriptedImporter. receiveFile only starts the
// import; its task moves on when the test calls loop.runUntilIdle, so whatever a test does between
// those two calls happens before the file is read. The hooks given to the model capture this, so
// they read and change the fixture's members directly.
class PasswordsImportScreenModelTest : public ::testing::Test {
 protected:
  platform::ManualClock clock;
  // Built over clock, so clock has to be declared first.
  platform::RunLoop loop{clock};
  std::shared_ptr<ScriptedImporter> importer = std::make_shared<ScriptedImporter>();
  std::vector<std::string> lines;
  std::filesystem::path folder = freshFolder();
  std::int64_t ms = 0;  // the pacing clock, moved by the test
  int closes = 0;
  std::shared_ptr<PasswordsImportScreenModel> screen;

  // Some tests call this again after putting a new importer in place, to get a fresh screen within
  // one test. It leaves lines, ms, closes and folder as they were.
  void SetUp() override {
    auto seams = PasswordsImportScreenModel::Seams::defaults(loop);
    seams.log = [this](const std::string& l) { lines.push_back(l); };
    seams.now = [this] { return clock.wallNow(); };
    // This time stands still unless a test adds to ms, which makes the pacing of progress exact
    // and independent of the machine's speed.
    seams.ticks = [this] { return platform::Clock::MonoTime{} + std::chrono::milliseconds(ms); };
    seams.close = [this] { ++closes; };
    screen = std::make_shared<PasswordsImportScreenModel>(std::move(seams), importer);
  }
  // The stream is a temporary and closes at the end of its statement, so the text is on disk
  // before the path is returned. Writing the same name again replaces the file's content.
  std::filesystem::path write(const std::string& name, const std::string& text = "x") {
    auto path = folder / name;
    std::ofstream(path) << text;
    return path;
  }
  // Compares whole lines, prefix included; part of a line does not match.
  bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  // Needs a run to be in place. Where a refusal may have left none, check screen->run.peek()
  // first.
  const PasswordsImportScreenRun& run() const { return *screen->run.peek(); }
};

// Each case gives a path and the word it should be refused with. The ending decides for plain
// files whatever its case, but a folder or a pipe is refused even when its name ends as an
// export's would.
TEST_F(PasswordsImportScreenModelTest, KindsAreCheckedBeforeAnythingIsOpened) {
  std::filesystem::create_directory(folder / "export.csv.d");
  const auto fifo = folder / "pipe.csv";
  // Opening a pipe for reading normally blocks until something writes to it, so a model that
  // opened the file to find its kind would hang here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::filesystem::path file;
    std::optional<std::string> refusedAs;  // none: accepted
  };
  // The word is the lower-cased ending: a.TXT gives "txt". A name with no ending gives "file", and
  // a path that is no regular file gives what it is, such as "folder" or "fifo".
  const std::vector<Case> cases{
      {write("a.TXT"), "txt"},         {write("Export.CSV"), std::nullopt}, {write("vault.json"), std::nullopt},
      {write("v.1PUX"), std::nullopt}, {write("export"), "file"},           {folder / "export.csv.d", "folder"},
      {fifo, "fifo"},
      // The kind word is lower case in every script, as the refusal shows and logs it.
      {write("notes.\u00c7SV"), "\u00e7sv"},
  };
  for (const auto& c : cases) {
    // An accepted case leaves a run behind, so the model is reset before the next file.
    screen->startOver();
    // The importer is shared by all the cases and its counter keeps growing, so each case compares
    // with the count just before it.
    const int readsBefore = importer->reads;
    screen->receiveFile(c.file);
    loop.runUntilIdle();
    if (!c.refusedAs) {
      EXPECT_EQ(importer->reads, readsBefore + 1) << c.file;
      EXPECT_FALSE(screen->refused.peek()) << c.file;
      continue;
    }
    // Checked after the loop has gone idle, so a read that was merely queued would be counted too.
    EXPECT_EQ(importer->reads, readsBefore) << c.file << " was handed to the reader";
    EXPECT_EQ(screen->route.peek().kind, ScreenRoute::Case::badFile) << c.file;
    ASSERT_TRUE(screen->refused.peek()) << c.file;
    EXPECT_EQ(screen->refused.peek()->refusal.kind, Refusal::Case::wrongKind) << c.file;
    EXPECT_EQ(screen->refused.peek()->refusal.text, *c.refusedAs) << c.file;
    EXPECT_TRUE(logged(joined({"Halvo Passwords: import refused (not a csv, json or 1pux: ", *c.refusedAs, ")"}))) << c.file;
  }
}

// The error holds either a refusal, which is shown as it is, or a plain reason. With a plain
// reason the model tells two cases apart by the disk: the file still there is unreadable, the file
// gone is vanished.
TEST_F(PasswordsImportScreenModelTest, ReadFailuresLandOnTheBadFilePage) {
  const auto file = write("export.csv");
  Refusal encrypted;
  encrypted.kind = Refusal::Case::encrypted;
  encrypted.source = PasswordsImportScreenSource::bitwarden;
  struct Case {
    PasswordsImportPreviewError error;
    bool removeFirst;
    Refusal::Case shown;
    std::string line;
  };
  const std::vector<Case> cases{
      {{encrypted}, false, Refusal::Case::encrypted, "import refused (encrypted Bitwarden export)"},
      {{std::string("permission denied")}, false, Refusal::Case::unreadable, "import refused (unreadable: permission denied)"},
      {{std::string("no such file")}, true, Refusal::Case::vanished, "import refused (file gone mid-read; 0 in)"},
  };
  for (const auto& c : cases) {
    // Puts the file back should an earlier case have removed it, so the order of the cases doesn't
    // matter.
    write("export.csv");
    importer->readFails = c.error;
    screen->receiveFile(file);
    // Removed after receiveFile has accepted it and before the loop runs the read. Removing it
    // earlier would test the check of the file's kind instead.
    if (c.removeFirst) std::filesystem::remove(file);
    loop.runUntilIdle();
    ASSERT_TRUE(screen->refused.peek()) << c.line;
    EXPECT_EQ(screen->refused.peek()->refusal.kind, c.shown) << c.line;
    EXPECT_EQ(screen->route.peek().kind, ScreenRoute::Case::badFile);
    EXPECT_FALSE(screen->run.peek());
    EXPECT_TRUE(logged(joined({"Halvo Passwords: ", c.line}))) << c.line;
  }
  // A drop that brought no address.
  screen->receiveNoFile();
  EXPECT_EQ(screen->refused.peek()->refusal.text, "macOS gave no file address");
  EXPECT_EQ(screen->refused.peek()->file.url, std::filesystem::path("/dropped"));
}

// Follows one import from the drop to the done page and pins the full log in order. The titles and
// the file name hold words that can't turn up in a log line by chance, so the last loop can search
// for them.
TEST_F(PasswordsImportScreenModelTest, AWholeRunWritesPushesAndLogsNoNames) {
  importer->rows = {"zebrahost", "quokkamail", "wombatbank"};
  importer->codeOnly = 2;
  // 12,000 bytes are logged as 12 KB, so a KB is 1,000 bytes here.
  const auto file = write("Bitwarden-SECRET-export.csv", std::string(12'000, 'x'));
  screen->source = PasswordsImportScreenSource::bitwarden;
  screen->route = ScreenRoute::how(PasswordsImportScreenSource::bitwarden);
  screen->receiveFile(file);
  // The run page and isRunning are already set before the loop has taken a step. That is what lets
  // the next drop be turned away while the first file is still unread.
  EXPECT_EQ(screen->route.peek().kind, ScreenRoute::Case::run);
  EXPECT_TRUE(screen->isRunning());

  // A second file while the first reads is ignored.
  screen->receiveFile(write("other.csv"));
  EXPECT_TRUE(logged("Halvo Passwords: import file ignored (an import is already running)"));
  EXPECT_EQ(run().file.url, file);

  loop.runUntilIdle();
  EXPECT_EQ(run().savedIDs, (std::vector<std::string>{"id-zebrahost", "id-quokkamail", "id-wombatbank"}));
  EXPECT_EQ(run().codesSaved, 2);
  // Counts the three rows only; the two code-only items are not part of it.
  EXPECT_EQ(run().pushed, 3);
  EXPECT_TRUE(run().watchSkipped);
  EXPECT_TRUE(run().finished);
  EXPECT_EQ(run().bytesRead, 12'000) << "a late progress report overwrote the read";
  EXPECT_FALSE(screen->isRunning());
  // The test makes this call itself, and looks for the done page only after it.
  screen->settleFinishedRun();
  EXPECT_EQ(screen->route.peek().kind, ScreenRoute::Case::done);

  // The order matters as much as the words: the code-only line comes after the push and the check,
  // and the closing line's "3 in" counts logins, not the two codes.
  const std::vector<std::string> expected{
      "Halvo Passwords: import file dropped on the pane (csv, 12 KB)",
      "Halvo Passwords: import started (Bitwarden csv, 12 KB)",
      "Halvo Passwords: import file ignored (an import is already running)",
      "Halvo Passwords: import read 3 logins (0 with codes, 0 with notes; 4 columns, header matched Bitwarden)",
      "Halvo Passwords: import found 0 exact repeats (left out) and 0 near repeats (kept beside the originals)",
      "Halvo Passwords: import encrypted 3 items on this Mac (vault key, before upload)",
      "Halvo Passwords: import pushed 3 items (1 batches, HTTP 200)",
      "Halvo Passwords: import check skipped (Watch could not run; nothing changed)",
      "Halvo Passwords: import codes (2 code-only items in, 0 repeats left out)",
      "Halvo Passwords: import done (3 in, 0 exact repeats left out, 0 near repeats to look at)",
  };
  // The dropped line of the ignored file comes first; the rest in order.
  std::vector<std::string> runLines;
  // The empty check keeps the very first line even when it is a drop line; any later drop line,
  // such as one for other.csv, is left out of the comparison.
  for (const auto& l : lines)
    if (l.find("dropped on the pane") == std::string::npos || runLines.empty()) runLines.push_back(l);
  EXPECT_EQ(runLines, expected);
  // Searches every line logged, the filtered ones included, so a name can't slip through in a line
  // the comparison above skipped.
  for (const auto& l : lines)
    for (const char* secret : {"zebra", "quokka", "wombat", "SECRET", "user-", "pw-", "example"})
      EXPECT_EQ(l.find(secret), std::string::npos) << l;
}

// The start line names the model's source, wherever the file arrives: the one picked
// last, or Apple Passwords before any was picked.
TEST_F(PasswordsImportScreenModelTest, TheStartLineNamesTheModelsSource) {
  importer->rows = {"alpha"};
  const auto file = write("export.json", std::string(3'000, 'x'));
  struct Arrival {
    std::optional<PasswordsImportScreenSource> picked;  // none: dropped on the list, nothing picked yet
    bool onItsPage;
    std::string line;
  };
  using Source = PasswordsImportScreenSource;
  // The first arrival has to stay first: it relies on a model whose source has not been set yet,
  // and the later ones set it. Source::other is logged as "generic".
  const std::vector<Arrival> arrivals{
      {std::nullopt, false, "Halvo Passwords: import started (Apple Passwords json, 3 KB)"},
      {Source::onePassword, true, "Halvo Passwords: import started (1Password json, 3 KB)"},
      {Source::bitwarden, false, "Halvo Passwords: import started (Bitwarden json, 3 KB)"},
      {Source::other, true, "Halvo Passwords: import started (generic json, 3 KB)"},
  };
  for (const auto& a : arrivals) {
    // With nothing picked the model is left exactly as SetUp made it. Otherwise the reset comes
    // first, then the source and page, so that startOver can't undo them.
    if (a.picked) {
      screen->startOver();
      screen->source = *a.picked;
      screen->route = a.onItsPage ? ScreenRoute::how(*a.picked) : ScreenRoute::pick();
    }
    // Keeps an earlier arrival's lines from meeting the check, and makes the first line printed on
    // failure belong to this arrival.
    lines.clear();
    screen->receiveFile(file);
    loop.runUntilIdle();
    EXPECT_TRUE(logged(a.line)) << a.line << (lines.empty() ? std::string() : " / " + lines.front());
  }
}

TEST_F(PasswordsImportScreenModelTest, StopAfterTwelveOfFortyThenTryAgain) {
  importer->rows = titles(40);
  // Stop is pressed from inside the twelfth save. That row still counts, and the run ends before
  // the thirteenth: 12 in and 40 - 12 = 28 not imported.
  importer->onSave = [this](std::int64_t n) {
    if (n == 12) screen->stopImport();
  };
  screen->receiveFile(write("export.csv"));
  loop.runUntilIdle();
  ASSERT_TRUE(run().stopped);
  EXPECT_EQ(*run().stopped, PasswordsImportScreenStopReason::byYou());
  EXPECT_EQ(run().savedIDs.size(), 12u);
  EXPECT_FALSE(run().finished);
  EXPECT_EQ(importer->pushes, 0) << "a stopped run pushed";
  EXPECT_TRUE(logged("Halvo Passwords: import stopped (stopped by you; 12 of 40 in, 28 not imported)"));
  EXPECT_FALSE(screen->isRunning());

  // Takes the hook away so that nothing stops the second pass.
  importer->onSave = nullptr;
  screen->tryAgain();
  EXPECT_FALSE(run().preview) << "Try again did not read anew";
  loop.runUntilIdle();
  EXPECT_EQ(importer->reads, 2);
  ASSERT_TRUE(run().preview);
  // The second read finds the 12 rows already written as exact repeats, so only the other 28 are
  // saved. Stop and Try again work together through this: nothing remembers a position in the
  // file.
  EXPECT_EQ(run().preview->exact.size(), 12u);
  EXPECT_EQ(run().savedIDs.size(), 28u);
  EXPECT_TRUE(run().finished);
  // savedOrder runs on across both passes: 12 + 28 = 40. A row written again would make it longer.
  EXPECT_EQ(importer->savedOrder.size(), 40u) << "a row was written twice";
  // A finished run is never stopped after the fact.
  lines.clear();
  // On a finished run both calls return without a log line, so the empty log shows that neither
  // did anything.
  screen->stopImport();
  screen->tryAgain();
  EXPECT_TRUE(lines.empty());
}

// The read and the write hold the screen weakly: a screen let go ends its task at the
// task's next step, with nothing more read, written or pushed.
TEST_F(PasswordsImportScreenModelTest, AScreenLetGoEndsItsReadAndItsWrite) {
  // The three moments cover a task not yet begun, a write halfway through, and a write that has
  // been started but has saved nothing.
  enum class LetGo { beforeTheRead, afterThreeRows, onceTheFirstFitAreChosen };
  struct Case {
    LetGo when;
    int reads;
    std::size_t written;
  } cases[] = {{LetGo::beforeTheRead, 0, 0}, {LetGo::afterThreeRows, 1, 3}, {LetGo::onceTheFirstFitAreChosen, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.when));
    // The new importer must be in place before SetUp, which hands it to the new screen. A fresh
    // pair keeps the counts of one case out of the next.
    importer = std::make_shared<ScriptedImporter>();
    SetUp();
    importer->rows = titles(10);
    // Watches the screen without keeping it alive. It expires only when neither the fixture nor a
    // task holds a strong reference.
    std::weak_ptr<PasswordsImportScreenModel> held = screen;
    switch (c.when) {
      case LetGo::beforeTheRead:
        screen->receiveFile(write("export.csv"));
        screen.reset();
        break;
      case LetGo::afterThreeRows:
        // The fixture lets go of the screen inside row 3's save. That row is written, and the task
        // ends before row 4.
        importer->onSave = [this](std::int64_t n) {
          if (n == 3) screen.reset();
        };
        screen->receiveFile(write("export.csv"));
        break;
      case LetGo::onceTheFirstFitAreChosen:
        // 4995 rows in the account plus 10 new ones pass the limit of 5,000, so the import waits
        // on the limit page and the write has to be started by importFirst.
        importer->accountRows = 4995;
        screen->receiveFile(write("export.csv"));
        loop.runUntilIdle();
        ASSERT_EQ(screen->route.peek().kind, ScreenRoute::Case::limit);
        screen->importFirst();
        screen.reset();
        break;
    }
    loop.runUntilIdle();
    EXPECT_TRUE(held.expired()) << "a task kept the screen";
    EXPECT_EQ(importer->reads, c.reads);
    EXPECT_EQ(importer->savedOrder.size(), c.written);
    EXPECT_EQ(importer->pushes, 0);
  }
}

// refuseRow counts from zero: rows 0 and 1 go in and row 2 is refused, which gives 2 of 5 in and 3
// not imported. Code-only items and the push come after the rows, so a refused row means neither
// happens.
TEST_F(PasswordsImportScreenModelTest, AWriteTheVaultRefusesStopsTheRunWithItsReason) {
  importer->rows = titles(5);
  importer->codeOnly = 1;
  importer->refuseRow = 2;
  screen->receiveFile(write("export.csv"));
  loop.runUntilIdle();
  ASSERT_TRUE(run().stopped);
  EXPECT_EQ(run().stopped->kind, PasswordsImportScreenStopReason::Case::write);
  EXPECT_EQ(run().stopped->error.kind, PasswordsWriteError::Case::tooLarge);
  EXPECT_EQ(run().savedIDs.size(), 2u);
  EXPECT_EQ(importer->codesSaved, 0);
  EXPECT_EQ(importer->pushes, 0);
  EXPECT_TRUE(logged("Halvo Passwords: import stopped (vault write refused: tooLarge 5000 bytes; 2 of 5 in, 3 not imported)"));
}

// Running out of memory anywhere in an import's task fails that import with its sentence;
// the next import runs as before.
TEST_F(PasswordsImportScreenModelTest, RunningOutOfMemoryFailsTheImportNotTheProgram) {
  using Where = ScriptedImporter::OutOfMemory;
  struct Case {
    Where where;
    bool refused;         // else the run stops with what it wrote
    std::size_t written;  // rows in the vault from the failed run
  };
  // Up to the moment rows are written, the failure becomes a refusal and no run remains. Once rows
  // are in, the run has to stay, stopped, because it records what was written.
  const std::vector<Case> cases{
      {Where::inRead, true, 0},
      {Where::inLimit, true, 0},  // the preview is in, the room is being counted
      {Where::inSave, false, 2},
  };
  for (const auto& c : cases) {
    const auto at = static_cast<int>(c.where);
    // The screen is kept from case to case on purpose, so each import also has to start on what
    // the failure before it left behind. Only the log and the scripted vault are emptied.
    lines.clear();
    importer->saved.clear();
    importer->rows = titles(5);
    importer->outOfMemory = c.where;
    const auto file = write("export.csv");
    screen->receiveFile(file);
    loop.runUntilIdle();
    EXPECT_TRUE(logged("Halvo Passwords: import task failed (not enough memory to read it)")) << at;
    if (c.refused) {
      ASSERT_TRUE(screen->refused.peek()) << at;
      // The page says what happened, not that the file is no export.
      EXPECT_EQ(screen->refused.peek()->refusal.kind, Refusal::Case::noMemory) << at;
      EXPECT_EQ(PasswordsImportWords::refusalSentence(screen->refused.peek()->refusal),
                "There wasn't enough memory to read this file.") << at;
      EXPECT_EQ(screen->route.peek().kind, ScreenRoute::Case::badFile) << at;
      EXPECT_FALSE(screen->run.peek()) << at;
    } else {
      // The order of the two operands matters: run() may be called only once a run is known to be
      // there.
      ASSERT_TRUE(screen->run.peek() && run().stopped) << at;
      EXPECT_EQ(run().stopped->error.kind, PasswordsWriteError::Case::storeFailed) << at;
      EXPECT_EQ(run().savedIDs.size(), c.written) << at;
      EXPECT_FALSE(screen->isRunning()) << at;
    }
    EXPECT_EQ(importer->saved.size(), c.written) << at;

    importer->outOfMemory = Where::nowhere;
    // Without this, rows kept from the failed import would count as repeats and fewer than 5 would
    // be saved.
    importer->saved.clear();
    screen->receiveFile(file);
    loop.runUntilIdle();
    ASSERT_TRUE(screen->run.peek()) << at;
    EXPECT_TRUE(run().finished) << at;
    EXPECT_EQ(importer->saved.size(), 5u) << at;
  }
}

// The file brings only rows without a website, so the import ends on the rows page. The failure
// then strikes in addAnyway, which must keep its place for the retry.
TEST_F(PasswordsImportScreenModelTest, RunningOutOfMemoryWhileAddingRowsWithoutAWebsiteOffersTheRetry) {
  PasswordsImportScreenAside aside;
  aside.reason = PasswordsImportScreenAside::Reason::noWebsite;
  for (const auto* title : {"router", "nas", "printer"}) {
    PasswordsLoginDraft draft;
    draft.title = title;
    aside.draft = draft;
    // The same object is pushed three times with its draft and id changed, so each row has an id
    // of its own.
    ++aside.id;
    importer->aside.push_back(aside);
  }
  screen->receiveFile(write("export.csv"));
  loop.runUntilIdle();
  ASSERT_EQ(screen->route.peek().kind, ScreenRoute::Case::rows);
  // Set only after the import has gone idle, so the failure falls on addAnyway's saves and not on
  // the import.
  importer->outOfMemory = ScriptedImporter::OutOfMemory::inSave;
  platform::spawn(loop, screen->addAnyway());
  loop.runUntilIdle();
  ASSERT_TRUE(screen->problem.peek());
  EXPECT_EQ(screen->problem.peek()->sentence, "Halvo added 2 of the 3, then stopped.");
  EXPECT_EQ(screen->problem.peek()->action, PasswordsImportScreenModel::Problem::Action::retryAddAnyway);
  EXPECT_FALSE(screen->busy.peek());
  importer->outOfMemory = ScriptedImporter::OutOfMemory::nowhere;
  screen->retryProblem();
  loop.runUntilIdle();
  // The total covers both attempts, 2 before the failure and 1 after it. The order below shows
  // that the retry went on at the third row and did not save the first two again.
  EXPECT_EQ(screen->addedAnyway.peek(), 3);
  EXPECT_EQ(importer->savedOrder, (std::vector<std::string>{"router", "nas", "printer"}));
}

// Unlike a refused write, a failed push does not stop the run: the rows are already in the vault,
// so the run finishes and is marked as waiting with 30 of 100 pushed.
TEST_F(PasswordsImportScreenModelTest, APushThatGivesUpStillFinishesTheRun) {
  importer->rows = titles(100);
  importer->pushFailsAfter = 30;
  screen->receiveFile(write("export.csv"));
  loop.runUntilIdle();
  EXPECT_EQ(run().pushed, 30);
  EXPECT_TRUE(run().pushWaits);
  EXPECT_TRUE(run().watchSkipped);
  EXPECT_TRUE(run().finished);
  // The why is the error's words: its domain and code (here: sync not set up).
  EXPECT_TRUE(logged("Halvo Passwords: import push paused (30 of 100 pushed; PasswordsImportLive.PushWait 1; the rest sync later)"));
}

// Why the push waits reaches the run: sync not on here, or an account that took nothing.
TEST_F(PasswordsImportScreenModelTest, ThePushsWaitSaysWhetherSyncIsOffOrTheAccountOutOfReach) {
  using Wait = PasswordsImporting::PushWait::Case;
  const struct {
    Wait why;
    bool syncOff;
    const char* detail;
  } cases[] = {
      {Wait::noSync, true, "they sync once sync is on"},
      {Wait::paused, true, "they sync once sync is on"},
      {Wait::stalled, false, "they sync when Halvo can reach your account"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detail);
    importer = std::make_shared<ScriptedImporter>();
    SetUp();
    importer->rows = titles(4);
    importer->pushFailsAfter = 1;
    importer->pushWaitsBecause = c.why;
    screen->receiveFile(write("export.csv"));
    loop.runUntilIdle();
    ASSERT_TRUE(run().finished);
    EXPECT_TRUE(run().pushWaits);
    EXPECT_EQ(run().syncOff, c.syncOff);
    const auto stages = passwordsImportStages(run());
    ASSERT_EQ(stages.size(), 5u);
    // Index 3 is the sync stage. Its title counts what was pushed, 1 of 4, and its detail comes
    // from syncOff.
    EXPECT_EQ(stages[3].title, "Synced 1 of 4, the rest wait");
    EXPECT_EQ(stages[3].detail, c.detail);
  }
}

// Both limits count from the last publish, and both must be met. At 6 ms a row, row 8 comes at 48
// ms and is too early; row 9 at 54 ms publishes 9, then 18, 27, 36 and 45 follow, so row 17 still
// sees 9 and row 51 sees 45.
TEST_F(PasswordsImportScreenModelTest, ProgressReachesTheScreenOnlyAfterEightRowsAndFiftyMilliseconds) {
  struct Case {
    std::int64_t msPerRow;
    std::vector<std::size_t> seen;  // savedIDs published when rows 8, 16 and 50 are written
  };
  // At 10 ms the eight rows are the later limit, so it publishes at 8, 16 and on to 48. At 1 ms
  // the time is: nothing shows until row 50.
  const std::vector<Case> cases{{10, {8, 16, 48}}, {1, {0, 0, 50}}, {6, {0, 9, 45}}};
  for (const auto& c : cases) {
    screen->startOver();
    importer->saved.clear();
    // The prefix differs for each pace, so no title is used in two cases.
    importer->rows = titles(60, joined({"r", std::to_string(c.msPerRow), "-"}));
    std::map<std::int64_t, std::size_t> published;
    // Moves the clock first and then notes what the screen shows, all before the model decides
    // whether to publish row n. It holds references to this turn's locals, so the next turn must
    // replace it before its import runs.
    importer->onSave = [&](std::int64_t n) {
      ms += c.msPerRow;
      published[n] = run().savedIDs.size();
    };
    screen->receiveFile(write("export.csv"));
    loop.runUntilIdle();
    // Row n's save sees what was published after row n - 1.
    EXPECT_EQ((std::vector<std::size_t>{published[9], published[17], published[51]}), c.seen) << c.msPerRow << " ms";
    // The end of the run publishes whatever the pacing held back: at 10 ms a row the last paced
    // publish is 56, yet all 60 show.
    EXPECT_EQ(run().savedIDs.size(), 60u);
  }
}

// The open panel's task is one of the screen's: a throw there, an allocation included,
// fails the import with its sentence and the program goes on, the next panel included.
TEST_F(PasswordsImportScreenModelTest, AnOpenPanelThatRunsOutOfMemoryFailsTheImportNotTheProgram) {
  // Starts from the working screen's own hooks and changes one, so the log still reaches lines.
  auto seams = screen->seams();
  int asked = 0;
  // The co_return makes this lambda a coroutine, so the throw happens inside the task. Its capture
  // is read through the lambda object, which must therefore outlive the task.
  seams.choose = [&asked](PasswordsImportScreenSource) -> platform::Task<std::optional<std::filesystem::path>> {
    if (++asked == 1) throw std::bad_alloc();
    co_return std::nullopt;
  };
  screen = std::make_shared<PasswordsImportScreenModel>(seams, importer);
  platform::spawn(loop, screen->chooseFile());
  loop.runUntilIdle();
  EXPECT_TRUE(logged("Halvo Passwords: import task failed (not enough memory to read it)"));
  platform::spawn(loop, screen->chooseFile());
  loop.runUntilIdle();
  // The second panel was really asked for, so the failure did not leave the model believing that
  // one was still up.
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(logged("Halvo Passwords: open panel not opened (one is already up)"));
}

TEST_F(PasswordsImportScreenModelTest, TheExportGoesToTheTrashOnceAndIsNeverDeletedInstead) {
  std::vector<std::filesystem::path> revealed;
  auto seams = screen->seams();
  // The Trash is placed inside the test's folder, so the real one is never touched.
  const auto dataHome = folder / "data";
  bool trashRefuses = false;
  // Captures by reference, so flipping trashRefuses later changes what the next call does. When it
  // does not refuse, the file is really moved on disk.
  seams.recycle = [&](std::filesystem::path file) -> platform::Task<platform::Result<void, PasswordsRecycleError>> {
    if (trashRefuses) co_return std::unexpected(PasswordsRecycleError{std::make_error_code(std::errc::permission_denied)});
    auto moved = platform::moveToTrash(file, dataHome, clock.wallNow());
    if (!moved) co_return std::unexpected(PasswordsRecycleError{moved.error()});
    co_return platform::Result<void, PasswordsRecycleError>{};
  };
  seams.reveal = [&](const std::filesystem::path& p) { revealed.push_back(p); };
  screen = std::make_shared<PasswordsImportScreenModel>(seams, importer);
  auto go = [&](platform::Task<void> task) {
    platform::spawn(loop, std::move(task));
    loop.runUntilIdle();
  };

  screen->revealFile();
  go(screen->moveFileToTrash());
  EXPECT_TRUE(revealed.empty());
  EXPECT_EQ(screen->fileLine.peek(), PasswordsImportScreenModel::FileLine::ask) << "no run, no file";

  importer->rows = titles(1);
  const auto file = write("export.csv");
  screen->receiveFile(file);
  loop.runUntilIdle();
  trashRefuses = true;
  go(screen->moveFileToTrash());
  EXPECT_EQ(screen->fileLine.peek(), PasswordsImportScreenModel::FileLine::failed);
  EXPECT_TRUE(std::filesystem::exists(file));
  // The line gives the error's category and number: permission_denied is 13 in the generic
  // category.
  EXPECT_TRUE(logged("Halvo Passwords: import file not moved to the Trash (generic 13)"));
  screen->revealFile();
  EXPECT_EQ(revealed, std::vector<std::filesystem::path>{file});

  trashRefuses = false;
  // A failed move is not final: the same run can try again, and the line goes from failed to
  // moved.
  go(screen->moveFileToTrash());
  EXPECT_EQ(screen->fileLine.peek(), PasswordsImportScreenModel::FileLine::moved);
  EXPECT_FALSE(std::filesystem::exists(file));
  // A file in the Trash is a pair under the freedesktop layout: the file itself in files, and a
  // .trashinfo beside it in info that records where it came from.
  EXPECT_TRUE(std::filesystem::exists(dataHome / "Trash/files/export.csv"));
  EXPECT_TRUE(std::filesystem::exists(dataHome / "Trash/info/export.csv.trashinfo"));
  // The file is no longer at its old path, so a second move ends as gone rather than as a failure.
  go(screen->moveFileToTrash());
  EXPECT_EQ(screen->fileLine.peek(), PasswordsImportScreenModel::FileLine::gone);
  EXPECT_TRUE(logged("Halvo Passwords: import file not moved to the Trash (already gone; nothing to move)"));
}

TEST_F(PasswordsImportScreenModelTest, NearRepeatsSettleOnceAndRowsWithoutAWebsiteComeInAnyway) {
  importer->rows = {"alpha", "beta"};
  PasswordsImportScreenNear near;
  near.id = "n1";
  // The index points into the importer's rows, so 0 is alpha and its saved login is id-alpha. The
  // copy below points at 5, past the two rows, and so has no saved login to settle.
  near.index = 0;
  near.existingLoginID = "mine-alpha";
  near.title = "Alpha Mail";
  near.siteHash = "ff01";
  PasswordsImportScreenNear unwritten = near;
  unwritten.id = "n2";
  unwritten.index = 5;
  importer->nears = {near, unwritten};
  auto aside = [](std::int64_t id, PasswordsImportScreenAside::Reason reason, const std::string& title) {
    PasswordsImportScreenAside a;
    a.id = id;
    a.reason = reason;
    PasswordsLoginDraft draft;
    draft.title = title;
    a.draft = draft;
    return a;
  };
  using R = PasswordsImportScreenAside::Reason;
  // Two rows lack a website and one lacks a password. addAnyway takes only the first kind, which
  // is why its counts below are out of 2 and "nopass" is never saved.
  importer->aside = {aside(3, R::noWebsite, "router"), aside(4, R::noPassword, "nopass"), aside(5, R::noWebsite, "nas")};
  screen->receiveFile(write("export.csv"));
  loop.runUntilIdle();
  EXPECT_EQ(screen->route.peek().kind, ScreenRoute::Case::rows);
  EXPECT_TRUE(logged("Halvo Passwords: import set aside 3 rows (missing url 2, missing password 1)"));

  screen->chooseNear("n2", true);
  EXPECT_TRUE(importer->settled.empty()) << "a row never written was settled";

  importer->settleFails = PasswordsWriteError::locked();
  screen->lastNearTry["n1"] = false;
  screen->chooseNear("n1", false);
  ASSERT_TRUE(screen->problem.peek());
  EXPECT_EQ(screen->problem.peek()->sentence, "Halvo couldn't save your choice for Alpha Mail.");
  EXPECT_TRUE(logged("Halvo Passwords: near repeat not resolved (site ff01; locked)"));
  // The choice is recorded only after the vault took it, so a failed one stays open and can be
  // tried again.
  EXPECT_FALSE(screen->nearChoices.peek().contains("n1"));
  EXPECT_FALSE(screen->busy.peek());
  // A settle that throws leaves the screen free for the next choice.
  importer->settleThrows = true;
  // The exception passes through chooseNear to its caller, and busy must still be cleared on the
  // way out, or the retry below would find the screen occupied.
  EXPECT_ANY_THROW(screen->chooseNear("n1", false));
  EXPECT_FALSE(screen->busy.peek());
  importer->settleThrows = false;

  importer->settleFails = std::nullopt;
  screen->retryProblem();
  // The three values are the login already in the vault, the imported one, and whether to keep the
  // vault's own password. False keeps the imported one, which is recorded as theirs.
  EXPECT_EQ(importer->settled, (std::vector<std::tuple<std::string, std::string, bool>>{{"mine-alpha", "id-alpha", false}}));
  EXPECT_EQ(screen->nearChoices.peek().at("n1"), PasswordsImportScreenModel::NearChoice::theirs);
  EXPECT_FALSE(screen->problem.peek());
  EXPECT_TRUE(logged("Halvo Passwords: near repeat resolved (site ff01, kept the imported password; the other went to History)"));
  screen->chooseNear("n1", true);
  EXPECT_EQ(importer->settled.size(), 1u) << "a settled near repeat was settled again";

  // The second row without a website fails; the retry goes on after the first.
  importer->savedOrder.clear();
  // Counts on from the saves made so far, so the next save goes through and the one after it is
  // refused: router is in, nas is not.
  importer->refuseRow = importer->passSaves + 1;
  platform::spawn(loop, screen->addAnyway());
  loop.runUntilIdle();
  ASSERT_TRUE(screen->problem.peek());
  EXPECT_EQ(screen->problem.peek()->sentence, "Halvo added 1 of the 2, then stopped.");
  EXPECT_FALSE(screen->addedAnyway.peek());
  importer->refuseRow = std::nullopt;
  screen->retryProblem();
  loop.runUntilIdle();
  EXPECT_EQ(screen->addedAnyway.peek(), 2);
  EXPECT_EQ(importer->savedOrder, (std::vector<std::string>{"router", "nas"}));
  EXPECT_FALSE(screen->problem.peek());
  EXPECT_FALSE(screen->busy.peek());
  EXPECT_TRUE(logged("Halvo Passwords: import added 2 rows without a website (search only, never offered on a page)"));
}

// fitCount returns how many items to import, not how much room they take. Rows are taken in order,
// each at its cost, and code-only items come in only once every row fits.
TEST(PasswordsImportFit, RowsThenCodesUnderTheLimit) {
  struct Case {
    std::int64_t limit, accountRows;
    std::vector<std::int64_t> costs;
    std::int64_t codeOnly, fits;
  };
  // With 5000 and 4995 the room is 5. Two rows use 4, and the third needs 2 more and ends the
  // walk, so the result is 2 and no codes follow. With 10 and 0, four rows use 8 and two codes
  // fill the rest, giving 6.
  const std::vector<Case> cases{
      {100, 120, {1, 1}, 3, 0},             // already over
      {10, 9, {2, 1}, 0, 0},                // the walk stops at the first row that does not fit
      {20, 10, {1, 1, 1}, 2, 5},            // every row, then 2 of the codes
      {5000, 4995, {2, 2, 2, 1}, 3, 2},     // the fourth row would fit but is not taken
      {10, 0, {2, 2, 2, 2}, 5, 6},          // 8 of room used, 2 codes
      {10, 0, {}, 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PasswordsImportScreenModel::fitCount(c.limit, c.accountRows, c.costs, c.codeOnly), c.fits)
        << c.limit << "/" << c.accountRows;
}

// A row with a new code costs 2 and a plain one 1, so the rows need 2 + 2 + 2 + 1 = 7 and the
// code-only items 3. On top of 4995 that makes the 5,005 in the log.
TEST_F(PasswordsImportScreenModelTest, TheLimitPageImportsTheFirstTwo) {
  importer->rows = titles(4);
  importer->newCodeAt = {0, 1, 2};
  importer->codeOnly = 3;
  importer->accountRows = 4995;
  screen->receiveFile(write("export.csv"));
  loop.runUntilIdle();
  EXPECT_EQ(screen->route.peek().kind, ScreenRoute::Case::limit);
  EXPECT_TRUE(logged("Halvo Passwords: import stopped (would exceed 5,000 items: 5,005)"));
  EXPECT_TRUE(importer->saved.empty());
  EXPECT_FALSE(screen->isRunning()) << "nothing writes until the person chooses";
  ASSERT_TRUE(screen->room());
  EXPECT_EQ(screen->room()->costs, (std::vector<std::int64_t>{2, 2, 2, 1}));

  screen->importFirst();
  EXPECT_TRUE(screen->isRunning());
  EXPECT_TRUE(logged("Halvo Passwords: import of the first 2 started (account limit 5,000 items)"));
  screen->importFirst();  // a second press does nothing
  loop.runUntilIdle();
  EXPECT_EQ(importer->savedOrder, (std::vector<std::string>{"site0", "site1"}));
  // No codes go in, although one place is still free after two rows at 2 each: the rows did not
  // all fit.
  EXPECT_EQ(importer->codesSaved, 0);
  EXPECT_EQ(run().limitedTo, 2);
  EXPECT_TRUE(run().finished);
  EXPECT_EQ(screen->route.peek().kind, ScreenRoute::Case::limit) << "the limit page keeps its result";
  // The 5 left are the 2 rows not taken and the 3 code-only items.
  EXPECT_TRUE(logged("Halvo Passwords: import done (2 in, 5 left in the file: account limit 5,000 items)"));
  // After an import from the limit page has finished, going back closes the screen. Where nothing
  // was imported it returns to the list of sources instead, as the next test shows.
  screen->goBack();
  EXPECT_EQ(closes, 1);
}

// The account is exactly at its limit, so the room is 0 and the first few that fit are none.
// importFirst must then leave the run as it is.
TEST_F(PasswordsImportScreenModelTest, NothingFitsAndStartingOver) {
  importer->rows = titles(2);
  importer->accountRows = 5000;
  screen->source = PasswordsImportScreenSource::onePassword;
  screen->receiveFile(write("export.1pux"));
  loop.runUntilIdle();
  ASSERT_EQ(screen->route.peek().kind, ScreenRoute::Case::limit);
  screen->importFirst();
  EXPECT_FALSE(run().limitedTo) << "an import of nothing started";
  screen->goBack();
  EXPECT_EQ(screen->route.peek(), ScreenRoute::pick());
  screen->startOver();
  // startOver returns to the page of the source picked earlier, not to the list, and drops the
  // run.
  EXPECT_EQ(screen->route.peek(), ScreenRoute::how(PasswordsImportScreenSource::onePassword));
  EXPECT_FALSE(screen->run.peek());
}

}  // namespace
}  // namespace halvo::testing
