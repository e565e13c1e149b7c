/*
 * Takes backup files and found QR codes through the model's import steps: choose, password,
 * review, progress and summary. The base fixture answers the file panel and opens the lock, and
 * each test then sets up failures, previews or stored items in the in-memory vault and reads the
 * route, the problem and the log after running the loop. A second part swaps in a vault whose
 * chosen operation throws, and checks that each step ends on a pane that can show the failure with
 * busy released.
 */
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

#include "codes/tests/CodesModelFixture.hpp"

using namespace halvo;
using Status = CodesImportPreview::Entry::Status;
using Origin = CodesImportPreview::Origin;
using Backup = CodesFailure::Backup;

namespace {

// The account defaults to ann, so entries differ by issuer unless a test says otherwise.
CodesImportPreview::Entry entry(std::string id, std::string issuer, Status status, std::string account = "ann") {
  return {std::move(id), std::move(issuer), std::move(account), std::move(status), std::nullopt};
}

// Starts every test with an open lock, an empty log and a file panel that answers with chosenFile.
// Emptying chosenFile makes the panel a cancelled one.
struct ImportFixture : halvo::testing::CodesModelFixture {
  std::vector<std::pair<std::vector<CodesFileType>, std::string>> panels;
  std::optional<std::filesystem::path> chosenFile = std::filesystem::path("/home/ann/export.2fas");

  ImportFixture() {
    // Set on the finished model, so a model made later with makeModel does not have this panel.
    model->seams.system.chooseFile = [this](const std::vector<CodesFileType>& types, const std::string& title,
                                            CodesSystem::Chosen done) {
      panels.emplace_back(types, title);
      done(chosenFile);
    };
    unlocked();
  }
  // One preview with each status the tests need: a new code, two with a different key, a duplicate
  // and an unsupported one. There are two different keys so that a test can choose one and leave
  // the other. Each call returns an equal copy, which lets tests compare routes against a fresh
  // one.
  CodesImportPreview exported() const {
    CodesImportPreview p;
    p.origin = Origin::twoFAS;
    p.entries = {entry("e0", "GitHub", Status::of(Status::Kind::newCode)),
                 entry("e1", "Mail", Status::of(Status::Kind::differentKey)),
                 entry("e2", "Bank", Status::of(Status::Kind::differentKey)),
                 entry("e3", "Steam", Status::of(Status::Kind::duplicate)),
                 entry("e4", "Yubi", Status::unsupported("HOTP with 10 digits"))};
    return p;
  }
  // Looks for the exact whole line, not a part of it.
  bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  // Counts in the base fixture's vault only; calls made to another vault given to a second model
  // are not seen here.
  long calls(const std::string& op) const {
    return std::count_if(vault->calls.begin(), vault->calls.end(), [&](const auto& c) { return c.op == op; });
  }
};

TEST_F(ImportFixture, AnEncryptedBackupAsksForItsPasswordUntilTheRightOne) {
  model->startImport();
  EXPECT_TRUE(model->route().isImporting(ImportStep::Kind::choose));
  // The failures are used up one per read: the first read asks for a password, the second calls it
  // wrong, and the third finds none left and gets the preview.
  vault->nextFailures["readImport"] = {CodesFailure::needsPassword(Backup::twoFAS),
                                       CodesFailure::wrongPassword(Backup::twoFAS)};
  vault->previews = {exported()};
  stepAsideAnswer = true;
  model->chooseImportFile(Backup::twoFAS);
  // The panel is asked before the loop runs, and busy is already set by then, so a second press in
  // between would meet a busy model.
  ASSERT_EQ(panels.size(), 1u);
  EXPECT_EQ(panels[0].first,
            (std::vector<CodesFileType>{CodesFileType::twoFAS, CodesFileType::json, CodesFileType::data}));
  EXPECT_EQ(panels[0].second, "Import");
  EXPECT_TRUE(model->busy.peek());
  idle();
  EXPECT_FALSE(model->busy.peek());
  // The last argument tells a first question from a repeated one: false here, true after the wrong
  // password below.
  EXPECT_EQ(model->route(), Route::importingStep(ImportStep::password("/home/ann/export.2fas", Backup::twoFAS, false)));

  model->readImportFile("/home/ann/export.2fas", std::string("wrong"));
  idle();
  EXPECT_EQ(model->route(), Route::importingStep(ImportStep::password("/home/ann/export.2fas", Backup::twoFAS, true)));
  EXPECT_EQ(model->problem.peek(), std::nullopt) << "the password screen says it";

  model->readImportFile("/home/ann/export.2fas", std::string("right"));
  idle();
  EXPECT_EQ(model->route(), Route::importingStep(ImportStep::review(exported())));
  // The file is remembered through the review because the summary names it at the end.
  EXPECT_EQ(model->importFile, std::filesystem::path("/home/ann/export.2fas"));
  EXPECT_EQ(vault->calls.back().args.at(0), "file:/home/ann/export.2fas");
}

TEST_F(ImportFixture, AFailedReadShowsItsFailureAndKeepsTheRoute) {
  model->startImport();
  vault->failures["readImport"] = CodesFailure::newerExport("2FAS");
  // The notch refuses to open, so the failure stays in the model and a log line records that it
  // could not be shown.
  surfaceAnswer = false;
  model->readImportFile("/home/ann/new.2fas", std::nullopt);
  idle();
  EXPECT_TRUE(model->route().isImporting(ImportStep::Kind::choose));
  EXPECT_EQ(model->problem.peek(), CodesFailure::newerExport("2FAS"));
  EXPECT_TRUE(logged("Halvo Codes: reading a backup file finished but the notch could not open to show it"));
  EXPECT_FALSE(logged(CodesFailure::newerExport("2FAS").logLine())) << "the vault logs its own read";
  chosenFile.reset();
  // With no backup kind given, the panel offers the plain text types instead of those for a 2FAS
  // file.
  model->chooseImportFile(std::nullopt);
  EXPECT_EQ(panels.back().first,
            (std::vector<CodesFileType>{CodesFileType::plainText, CodesFileType::text, CodesFileType::data}));
  EXPECT_EQ(calls("readImport"), 1) << "a cancelled panel reads nothing";
}

TEST_F(ImportFixture, AddingTheReviewEndsOnTheSummaryListingChosenDifferentKeys) {
  // Set by hand because this test starts at the review and skips the read that would have
  // remembered the file.
  model->importFile = std::filesystem::path("/home/ann/export.2fas");
  model->setRoute(Route::importingStep(ImportStep::review(exported())));
  // Holds the vault in the middle of the add, so the progress pane and a second press can be
  // checked before release() lets it finish.
  vault->holdAsync = true;
  // Of the three chosen entries, e3 is a duplicate, so only e0 and e2 are to be added and progress
  // starts at 0 of 2.
  model->importChosen(exported(), {"e0", "e2", "e3"});
  EXPECT_TRUE(model->busy.peek());
  idle();
  EXPECT_TRUE(model->route().isImporting(ImportStep::Kind::progress));
  EXPECT_EQ(model->route().importing.progress, CodesImportProgress::adding(0, 2)) << "each reported stage shows";
  lines.clear();
  // A second press while the first is held must leave one log line and change nothing, so the
  // final count stays at 2 and not 3.
  model->importChosen(exported(), {"e0"});
  EXPECT_EQ(lines, std::vector<std::string>{
                       "Halvo Codes: adding the codes was pressed while another step was running; nothing ran"});
  vault->release();
  idle();
  EXPECT_FALSE(model->busy.peek());
  // The counts are e0 and e2 added, e3 a duplicate and e4 unsupported. The summary names Bank
  // because e2 was chosen; Mail has a different key too but was left out.
  const CodesImportOutcome outcome{2, 1, 1, {"HOTP with 10 digits"}};
  EXPECT_EQ(model->route(), Route::importingStep(ImportStep::done(outcome, std::filesystem::path("/home/ann/export.2fas"),
                                                                   Origin::twoFAS, {"Bank"})));
  EXPECT_TRUE(logged("Halvo Codes: import done (2 added, 1 duplicate, 1 unsupported)"));
  // Forgotten once the summary has it, so a later import cannot show this file as its own.
  EXPECT_EQ(model->importFile, std::nullopt);
}

TEST_F(ImportFixture, AddingNothingChosenStillEndsOnTheSummary) {
  model->setRoute(Route::importingStep(ImportStep::review(exported())));
  // The duplicate is still counted though nothing was chosen, so that number comes from the
  // preview and not from the choice. No entry with a different key is listed, because none was
  // picked.
  model->importChosen(exported(), {});
  idle();
  ASSERT_TRUE(model->route().isImporting(ImportStep::Kind::done));
  EXPECT_EQ(model->route().importing.outcome.added, 0);
  EXPECT_EQ(model->route().importing.outcome.duplicates, 1);
  EXPECT_TRUE(model->route().importing.differentKey.empty());
  // No file was remembered in this test, so the summary has none to offer.
  EXPECT_EQ(model->route().importing.doneFile(), std::nullopt);
}

TEST_F(ImportFixture, AnIncompleteExportRefusesAddAndAFailedAddGoesBackToTheReview) {
  auto google = exported();
  google.origin = Origin::google;
  // Parts 1 and 3 of 4 are present, so the failure must name 2 and 4 as missing. It is set before
  // the loop runs, and the vault is never asked.
  google.batch = CodesImportPreview::Batch{{1, 3}, 4};
  model->setRoute(Route::importingStep(ImportStep::review(google)));
  model->importChosen(google, {"e0"});
  EXPECT_EQ(model->problem.peek(), CodesFailure::batchIncomplete(4, {2, 4}, "ui"));
  EXPECT_FALSE(vault->called("addImport"));

  vault->failures["addImport"] = CodesFailure::limitReached(5000);
  // This preview has no batch, so it passes the completeness check and reaches the vault, whose
  // failure brings the route back from progress to the review.
  model->importChosen(exported(), {"e0"});
  idle();
  EXPECT_EQ(model->route(), Route::importingStep(ImportStep::review(exported())));
  EXPECT_EQ(model->problem.peek(), CodesFailure::limitReached(5000)) << "shown after the route change";
  EXPECT_FALSE(model->busy.peek());
}

// Follows one found code through success, refusal and failure, reusing the same preview with other
// entries. The screen to show after an add is found by matching name and account among the stored
// items.
TEST_F(ImportFixture, AFoundCodeIsAddedAsTheNewestStoredCodeOfItsName) {
  CodesImportPreview found;
  found.origin = Origin::qrCode;
  found.entries = {entry("e0", "GitHub", Status::of(Status::Kind::newCode))};
  model->setRoute(Route::adding(AddStep::found(found)));

  // Four items test the choice: aa01 is two hours old, bb02 and cc03 share the present time, and
  // dd04 is the newest of all but belongs to bob. The expected bb02 shows that the account must
  // match, that the newest wins, and that the earlier of two equal ones is kept.
  auto older = InMemoryCodesVault::item("aa01", "GitHub", "ann");
  older.addedAt = clock.wallNow() - std::chrono::hours(2);
  auto newer = InMemoryCodesVault::item("bb02", "GitHub", "ann");
  newer.addedAt = clock.wallNow();
  auto tie = InMemoryCodesVault::item("cc03", "GitHub", "ann");
  tie.addedAt = clock.wallNow();
  auto other = InMemoryCodesVault::item("dd04", "GitHub", "bob");
  other.addedAt = clock.wallNow() + std::chrono::hours(1);
  vault->live = {older, newer, tie, other};
  vault->holdAsync = true;
  model->addFound(found);
  idle();
  EXPECT_TRUE(model->route().isAdd(AddStep::Kind::found)) << "the found screen stays while adding";
  // Switched off before the release so that the later adds in this test finish with idle() alone.
  vault->holdAsync = false;
  vault->release();
  idle();
  EXPECT_EQ(model->route(), Route::adding(AddStep::added("bb02")));

  // A found code already stored, one of a kind not supported, and a failed add.
  found.entries = {entry("e0", "GitHub", Status::of(Status::Kind::duplicate))};
  model->setRoute(Route::adding(AddStep::found(found)));
  model->addFound(found);
  EXPECT_EQ(model->problem.peek(), CodesFailure::alreadyAdded("GitHub"));
  found.entries = {entry("e0", "Yubi", Status::unsupported("10 digits"))};
  model->addFound(found);
  EXPECT_EQ(calls("addImport"), 1) << "a duplicate or an unsupported code adds nothing";
  // A different key is not a duplicate, so this one does reach the vault and meets the failure
  // there. The route must still be the found screen, so the user can try again.
  found.entries = {entry("e0", "Mail", Status::of(Status::Kind::differentKey))};
  vault->failures["addImport"] = CodesFailure::limitReached(5000);
  model->addFound(found);
  idle();
  EXPECT_EQ(model->route(), Route::adding(AddStep::found(found)));
  EXPECT_EQ(model->problem.peek(), CodesFailure::limitReached(5000));

  // A new code that cannot be found among the stored ones ends on the summary.
  vault->failures.erase("addImport");
  // The stored items are all named GitHub, so no item matches Mail and there is none to open.
  model->addFound(found);
  idle();
  EXPECT_TRUE(model->route().isImporting(ImportStep::Kind::done));
  // Mail was stored with the different key status, so the summary lists it just as it does for a
  // backup file.
  EXPECT_EQ(model->route().importing.differentKey, std::vector<std::string>{"Mail"});
}

// The lock is shared and already open, so the refusal comes from the missing vault alone. Both
// calls return without touching the route, and each logs the step that was pressed.
TEST_F(ImportFixture, WithoutAVaultNothingRuns) {
  auto bare = makeModel(nullptr);
  bare->readImportFile("/home/ann/x.txt", std::nullopt);
  bare->addCodes(exported(), {"e0"}, std::nullopt);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Halvo Codes: reading a backup file was pressed but the codes are not open; nothing ran",
                       "Halvo Codes: adding the codes was pressed but the codes are not open; nothing ran"}));
  EXPECT_EQ(bare->route(), Route::list());
}

}  // namespace

namespace {

// A vault whose chosen operation throws after its first wait: memory running out, as a
// read or a copy that needs more than is left does, or a fault.
struct ExhaustedCodesVault final : InMemoryCodesVault {
  // Names the one operation that throws; all the others behave as in the in-memory vault. The
  // names must match the strings compared in the overrides below.
  std::string runsOut;
  bool throwsFault = false;  // a std::logic_error in place of std::bad_alloc

  // Makes a task that fails by exception instead of returning a failure. An unexpected result can
  // stand for any T, void included, so one template serves all the overrides.
  template <class T>
  Async<T> outOfMemory() {
    // Read before the wait, so a later change of the flag cannot alter an operation that is
    // already under way.
    const bool fault = throwsFault;
    // The wait moves the throw onto a later turn of the loop. Without it the exception could come
    // up while the model is still starting the step, which is a different path from the one
    // tested.
    co_await platform::yieldTurn();
    if (fault) throw std::logic_error("a fault");
    throw std::bad_alloc();
    co_return std::unexpected(CodesFailure{});
  }
  // The override is not a coroutine itself: it hands back either the throwing task or the base
  // task, so the base runs exactly as it would without this class.
  Async<CodesImportPreview> readImport(CodesImportSource source, std::optional<CodesImportPreview> pending) override {
    if (runsOut == "readImport") return outOfMemory<CodesImportPreview>();
    return InMemoryCodesVault::readImport(std::move(source), std::move(pending));
  }
  Async<CodesImportOutcome> addImport(CodesImportPreview preview, std::set<std::string> chosen,
                                      Progress progress) override {
    if (runsOut == "addImport") return outOfMemory<CodesImportOutcome>();
    return InMemoryCodesVault::addImport(std::move(preview), std::move(chosen), std::move(progress));
  }
  Async<std::string> add(CodesDraft draft, bool allowingDuplicate) override {
    if (runsOut == "add") return outOfMemory<std::string>();
    return InMemoryCodesVault::add(std::move(draft), allowingDuplicate);
  }
  Async<std::vector<std::string>> setUp() override {
    if (runsOut == "setUp") return outOfMemory<std::vector<std::string>>();
    return InMemoryCodesVault::setUp();
  }
  Async<> finishSetup() override {
    if (runsOut == "finishSetup") return outOfMemory<void>();
    return InMemoryCodesVault::finishSetup();
  }
  Async<platform::Bytes> exportCodes(std::optional<std::string> passphrase) override {
    if (runsOut == "exportCodes") return outOfMemory<platform::Bytes>();
    return InMemoryCodesVault::exportCodes(std::move(passphrase));
  }
};

// Replaces the model with one over the throwing vault. The vault field still points to the base
// fixture's vault, so tests here must prepare exhausted instead.
struct OutOfMemoryFixture : ImportFixture {
  std::shared_ptr<ExhaustedCodesVault> exhausted = std::make_shared<ExhaustedCodesVault>();

  OutOfMemoryFixture() {
    model = makeModel(exhausted);
    // Supplies a one-pixel picture without touching the disk, so the picture step gets as far as
    // the vault's readImport.
    model->seams.system.readImage = [](const std::filesystem::path&) {
      return std::optional<GrayImage>(GrayImage{1, 1, {9}});
    };
    // Runs again for the new model, and also empties the log.
    unlocked();
  }
};

// Memory running out, or any other exception, in a step the model runs fails that step as
// unexpected with the exception's type, on a pane that shows it (a progress pane has no
// place for it), and a step that held busy leaves it, so the next one can run.
// A read that throws is the read's failure: the notch is asked to show it, as for any failure.
TEST_F(OutOfMemoryFixture, AReadThatThrowsAsksTheNotchToShowItsFailure) {
  exhausted->runsOut = "readImport";
  surfaceAnswer = false;
  // The count is taken first because only the change caused by this read matters.
  const int asked = surfaceAsks;
  model->readImportFile("/home/ann/export.2fas", std::nullopt);
  idle();
  EXPECT_EQ(model->problem.peek(), CodesFailure::unexpected("a step failed", "std::bad_alloc"));
  EXPECT_EQ(surfaceAsks, asked + 1);
  EXPECT_TRUE(logged("Halvo Codes: reading a backup file finished but the notch could not open to show it"));
  EXPECT_FALSE(model->busy.peek());
}

TEST_F(OutOfMemoryFixture, AStepThatThrowsFailsAsUnexpectedAndLeavesBusy) {
  const CodesRecoveryKey key{{"ABCD", "EFGH", "IJKL", "MNOP"}};
  // One step of the model: the name used in traces, the vault operation that throws, how to start
  // it and where it must end. The text in what differs only for the export, which reports its
  // failure in its own words.
  struct Row {
    std::string step;
    std::string runsOut;
    std::function<void(OutOfMemoryFixture&)> start;
    std::optional<Route> after;  // none: where the step started
    std::string what = "a step failed";
  };
  const std::vector<Row> rows = {
      {"reading a backup file", "readImport",
       [](OutOfMemoryFixture& f) { f.model->readImportFile("/home/ann/export.2fas", std::nullopt); }, std::nullopt},
      {"adding the codes", "addImport", [](OutOfMemoryFixture& f) { f.model->importChosen(f.exported(), {"e0"}); },
       Route::importingStep(ImportStep::review(exported()))},
      {"adding a code", "add",
       [](OutOfMemoryFixture& f) { f.model->add(CodesDraft::link("otpauth://totp/a?secret=AAAA"), false); },
       std::nullopt},
      {"setting up", "setUp", [](OutOfMemoryFixture& f) { f.model->startSetup(); },
       Route::settingUp(SetupStep::Kind::intro)},
      {"finishing the set-up", "finishSetup", [key](OutOfMemoryFixture& f) { f.model->confirmRecoveryKey(key); },
       Route::settingUp(SetupStep::showKey(key))},
      {"exporting the codes", "exportCodes",
       [](OutOfMemoryFixture& f) {
         // A place is given so that the export cannot end as a cancelled panel, which would leave
         // no problem to check.
         f.savePlace = "/home/ann/codes.txt";
         f.model->exportCodes(std::nullopt);
       },
       std::nullopt, "export failed"},
      {"reading the picture", "readImport", [](OutOfMemoryFixture& f) { f.model->readImageFile("/home/ann/code.png"); },
       std::nullopt},
  };
  // Runs the seven rows once with each exception type, 14 rounds in all, to show that the handling
  // is not tied to memory running out.
  for (const bool fault : {false, true}) {
    const std::string type = fault ? "std::logic_error" : "std::bad_alloc";
    for (const Row& row : rows) {
      SCOPED_TRACE(row.step + ", " + type);
      // Each round starts from the list with no problem and an empty log, so nothing left by the
      // previous step can satisfy the checks.
      model->setRoute(Route::list());
      model->problem = std::nullopt;
      lines.clear();
      exhausted->runsOut = row.runsOut;
      exhausted->throwsFault = fault;
      const Route before = model->route();
      row.start(*this);
      idle();
      // Steps with their own pane go back to it: an add to its review, the set-up to its intro, a
      // confirmed key to the key again. Rows without a route must stay on the list, where the
      // round began.
      EXPECT_EQ(model->route(), row.after.value_or(before));
      ASSERT_TRUE(model->problem.peek());
      EXPECT_EQ(model->problem.peek(), CodesFailure::unexpected(row.what, type));
      EXPECT_EQ(model->problem.peek()->message(), "Halvo couldn't finish that. Your codes are unchanged.");
      EXPECT_FALSE(logged("Halvo Codes: " + row.what + " (" + type + ")")) << "the failure writes no line here";
      EXPECT_FALSE(model->busy.peek());
    }
  }

  // The next step runs as usual.
  exhausted->runsOut.clear();
  // The preview goes to the throwing vault, which now acts as a plain one. Reaching the review
  // shows that the earlier failures left nothing behind that blocks a new step.
  exhausted->previews = {exported()};
  model->readImportFile("/home/ann/export.2fas", std::nullopt);
  idle();
  EXPECT_TRUE(model->route().isImporting(ImportStep::Kind::review));
}

}  // namespace
