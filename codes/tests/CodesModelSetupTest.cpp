/*
 * Follows the set-up from making the keys to the confirmed recovery key, then the copying, saving
 * and printing of that key, and last the file writer on its own. The vault starts as not set up,
 * and the owner check and the system panels are fakes, so each answer is given or held back by the
 * test. Model tests turn the loop with idle() where the vault or the owner check has to answer,
 * while the save and print panels answer at once. The writer's tests use real files in a temporary
 * folder, because modes, leftovers and system errors are what they check.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>

#include "codes/CodesFiles.hpp"
#include "codes/tests/CodesModelFixture.hpp"
#include "platform/Log.hpp"
#include "platform/tests/TempDir.hpp"

using namespace halvo;
using namespace halvo::testing;
using platform::OwnerCheck;

namespace {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, so comparing with expected text still fails as it should.
std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The struct starts zeroed, so a missing file gives mode 0 and cannot pass for 0600. The mask
// drops the file type bits.
unsigned modeOf(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// Sorted because a directory is listed in no fixed order. Names with a leading dot are included,
// so a temporary file left behind shows up here.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct CodesModelSetup : CodesModelFixture {
  // The same groups the fake vault hands out at set-up, so tests can compare the key on screen
  // with this one.
  const CodesRecoveryKey key{{"ABCD", "EFGH", "IJKL", "MNOP"}};
  void SetUp() override { vault->vaultState = {CodesVaultState::Kind::notSetUp, std::nullopt}; }
};

TEST_F(CodesModelSetup, StartingMakesTheKeysAndShowsTheRecoveryKey) {
  // The vault's answer is held back, so the working step and a second press can be seen before the
  // keys arrive.
  vault->holdAsync = true;
  model->setRoute(Route::settingUp(SetupStep::Kind::intro));
  model->startSetup();
  EXPECT_EQ(model->route(), Route::settingUp(SetupStep::Kind::working));
  EXPECT_TRUE(model->busy.peek());
  idle();
  model->startSetup();  // ignored while busy, without a line
  vault->release();
  idle();
  EXPECT_EQ(model->route(), Route::settingUp(SetupStep::showKey(key)));
  EXPECT_FALSE(model->busy.peek());
  // A single call to the vault shows that the second press never reached it.
  EXPECT_EQ(vault->calls.size(), 1u);
  EXPECT_TRUE(lines.empty());
}

TEST_F(CodesModelSetup, AFailedStartReturnsToTheIntroWithTheFailure) {
  vault->failures["setUp"] = CodesFailure::of(CodesFailure::Kind::notSignedIn);
  model->startSetup();
  idle();
  EXPECT_EQ(model->route(), Route::settingUp(SetupStep::Kind::intro));
  EXPECT_EQ(model->problem.peek(), CodesFailure::of(CodesFailure::Kind::notSignedIn));
  EXPECT_FALSE(model->busy.peek());
  // Without a vault both steps do nothing: the route stays on the list.
  auto bare = makeModel(nullptr);
  bare->startSetup();
  bare->confirmRecoveryKey(key);
  EXPECT_EQ(bare->route(), Route::list());
}

TEST_F(CodesModelSetup, ConfirmingFinishesAndAsksToShowTheCodesWhateverTheAnswer) {
  model->confirmRecoveryKey(key);
  // The route changes at once, before the loop has turned. The key stays part of the saving step
  // while the owner prompt is up, so it can still be shown if something fails.
  EXPECT_EQ(model->route(), Route::settingUp(SetupStep::saving(key)));
  idle();
  ASSERT_EQ(owner.waiting(), 1u);  // the prompt is up
  EXPECT_EQ(owner.reasons(), std::vector<std::string>{"show your 2FA codes"});
  EXPECT_EQ(model->route(), Route::settingUp(SetupStep::saving(key)));
  owner.answer(OwnerCheck::cancelled());
  idle();
  EXPECT_EQ(model->route(), Route::settingUp(SetupStep::Kind::done));
  EXPECT_FALSE(lock->isUnlocked());
  EXPECT_FALSE(model->busy.peek());
  // The line is written although the check was cancelled: the set-up is finished by then, and the
  // check only decides whether the codes are shown.
  EXPECT_EQ(lines, std::vector<std::string>{"Halvo Codes: set up on this Mac (recovery key confirmed)"});
  EXPECT_EQ(model->problem.peek(), std::nullopt);  // a cancel is no failure
}

// A refused first unlock still ends the set-up; the codes stay hidden and the done pane shows
// no failure of a check the person did not ask for.
TEST_F(CodesModelSetup, ARefusedFirstUnlockStillEndsOnTheDonePane) {
  model->confirmRecoveryKey(key);
  idle();
  owner.answer(OwnerCheck::failed(7, "PAM refused the halvo service without asking for a password."));
  idle();
  EXPECT_EQ(model->route(), Route::settingUp(SetupStep::Kind::done));
  EXPECT_EQ(model->problem.peek(), std::nullopt);
  EXPECT_FALSE(lock->isUnlocked());
  EXPECT_FALSE(model->busy.peek());
}

TEST_F(CodesModelSetup, AFailedFinishKeepsTheSameKeyOnScreen) {
  const auto failure = CodesFailure::of(CodesFailure::Kind::keychainLocked);
  // One queued failure is used up by one call, so confirming a second time succeeds without any
  // change to the vault.
  vault->nextFailures["finishSetup"].push_back(failure);
  model->confirmRecoveryKey(key);
  idle();
  EXPECT_EQ(model->route(), Route::settingUp(SetupStep::showKey(key)));
  EXPECT_EQ(model->problem.peek(), failure);
  // The owner is asked only after the vault has finished, so a failed finish brings up no prompt.
  EXPECT_TRUE(owner.reasons().empty());
  EXPECT_FALSE(model->busy.peek());
  // With asking turned off the codes unlock without a prompt, so nobody has to answer before the
  // done step is reached.
  asks = false;
  model->confirmRecoveryKey(key);  // confirming again goes through
  idle();
  EXPECT_EQ(model->route(), Route::settingUp(SetupStep::Kind::done));
  EXPECT_TRUE(lock->isUnlocked());
}

TEST_F(CodesModelSetup, CopyingTheKey) {
  // The groups are joined with dashes for the clipboard, and the clearing choice ends up in the
  // log line while the key itself does not.
  pasteboard->choice = CodesSecretPasteboard::ClearAfter::never;
  EXPECT_TRUE(model->copyRecoveryKey(key.groups));
  EXPECT_EQ(pasteboard->copies,
            (std::vector<MemoryCodesSecretPasteboard::Copy>{{"ABCD-EFGH-IJKL-MNOP", "Codes"}}));
  EXPECT_EQ(lines, std::vector<std::string>{
                       "Halvo Codes: recovery key copied (concealed, this Mac only, never cleared, by choice)"});
  pasteboard->outcome = CodesSecretPasteboard::Outcome::refused;
  EXPECT_FALSE(model->copyRecoveryKey(key.groups));
  EXPECT_EQ(model->problem.peek(), CodesFailure::of(CodesFailure::Kind::copyRefused));
  // Still the one line from the first copy: a refused copy is shown as a problem and not logged as
  // copied.
  EXPECT_EQ(lines.size(), 1u);
}

struct CodesModelKeyFile : CodesModelSetup {
  platform::testing::TempDir dir;
  std::vector<std::string> platformLines;
  // Declared after the vector it writes to. Members are destroyed in reverse order, so the
  // subscription goes first and no late line reaches a destroyed vector. Each line is copied
  // because a string_view does not keep its text alive.
  platform::Subscription sink = platform::Log::addSink(
      [this](platform::LogLevel, std::string_view line) { platformLines.emplace_back(line); });
};

// Relies on the fake panel answering before the call returns. The callback writes to a local
// variable, so an answer that came later would write to a variable that no longer exists.
bool savedBy(CodesModel& model, const std::vector<std::string>& groups) {
  std::optional<bool> answer;
  model.saveRecoveryKeyFile(groups, [&](bool ok) { answer = ok; });
  EXPECT_TRUE(answer.has_value()) << "the panel answered nothing";
  return answer.value_or(false);
}

TEST_F(CodesModelKeyFile, SavesTheKeyAsAnOwnerOnlyTextFile) {
  savePlace = dir / "key.txt";
  stepAsideAnswer = true;
  EXPECT_TRUE(savedBy(*model, {"A", "B", "C"}));
  EXPECT_EQ(saveAsked,
            (std::vector<std::pair<std::string, std::string>>{{"Halvo Authenticator recovery key.txt", "txt"}}));
  EXPECT_EQ(readFile(*savePlace),
            "Halvo Authenticator recovery key\n\nA-B-C\n\nKeep this somewhere safe, away from your Mac. Anyone with "
            "this key and your Halvo account can open your codes.\n");
  EXPECT_EQ(modeOf(*savePlace), 0600u);
  // Only the finished file is there: the temporary it was written to has been moved into place.
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"key.txt"});
  EXPECT_EQ(surfaceAsks, 1);  // the notch had stepped aside and comes back
  EXPECT_EQ(lines, std::vector<std::string>{"Halvo Codes: recovery key saved as a file (0600)"});
}

// Stepping aside closes the notch, and with it the pane whose button held the key: the
// save and the print must have taken their own copy first.
TEST_F(CodesModelKeyFile, TheKeyOutlivesThePaneThatSteppedAside) {
  savePlace = dir / "key.txt";
  std::vector<std::string> pane{"ABCD", "EFGH"};
  // Emptying the vector stands for the pane being destroyed. The expected texts below are built
  // from literals, since `pane` is empty by then and has to be refilled before printing.
  model->seams.stepAside = [&] {
    pane.clear();
    return true;
  };
  std::vector<std::string> printed;
  model->seams.system.print = [&](const std::string& text, CodesSystem::Printed done) {
    printed.push_back(text);
    done(false);
  };
  EXPECT_TRUE(savedBy(*model, pane));
  EXPECT_EQ(readFile(*savePlace), CodesModel::recoveryKeyFileText({"ABCD", "EFGH"}));
  pane = {"ABCD", "EFGH"};
  std::optional<bool> taken;
  model->printRecoveryKey(pane, [&](bool t) { taken = t; });
  EXPECT_EQ(printed, std::vector<std::string>{CodesModel::recoveryKeyFileText({"ABCD", "EFGH"})});
  EXPECT_EQ(taken, false) << "the printing system's answer is handed back as it came";
  ASSERT_TRUE(model->problem.peek());
  EXPECT_EQ(model->problem.peek()->message(), CodesFailure::notPrinted().message());
  EXPECT_EQ(surfaceAsks, 2) << "the notch comes back after each panel";
}

TEST_F(CodesModelKeyFile, SavingOverAFileReplacesItAndStaysOwnerOnly) {
  // The old file is longer and readable by others. Writing into it in place could leave its tail
  // or its 0644 mode behind; replacing it leaves neither.
  savePlace = dir / "key.txt";
  { std::ofstream(*savePlace) << "old contents that were longer than the new ones, much longer indeed\n"; }
  ::chmod(savePlace->c_str(), 0644);
  EXPECT_TRUE(savedBy(*model, {"A"}));
  // 36 characters are the title's 32, two line ends, the A and the line end after it.
  EXPECT_EQ(readFile(*savePlace).substr(0, 36), "Halvo Authenticator recovery key\n\nA\n");
  EXPECT_EQ(modeOf(*savePlace), 0600u);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"key.txt"});
}

TEST_F(CodesModelKeyFile, ACancelledPanelSavesNothingQuietly) {
  // No savePlace is set, and the fake panel treats that as a cancel.
  EXPECT_FALSE(savedBy(*model, {"A"}));
  EXPECT_EQ(stepAsideAsks, 1);
  EXPECT_EQ(surfaceAsks, 0);  // nothing stepped aside
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(model->problem.peek(), std::nullopt);
  EXPECT_TRUE(namesIn(dir.path()).empty());
}

TEST_F(CodesModelKeyFile, AFailedWriteShowsExportNotWrittenAndLogsOnThePlatformLog) {
  // The folder is never created, so creating the file fails with errno 2, no such file or
  // directory.
  savePlace = dir / "missing" / "key.txt";
  stepAsideAnswer = true;
  surfaceAnswer = false;
  EXPECT_FALSE(savedBy(*model, {"A"}));
  const auto failure = CodesFailure::exportNotWritten("create failed (errno 2)");
  EXPECT_EQ(model->problem.peek(), failure);
  // The seam's log holds just the line about the notch. The failure itself goes through the
  // platform log, which `sink` listens to.
  EXPECT_EQ(lines, std::vector<std::string>{
                       "Halvo Codes: a system panel finished but the notch could not open to show it"});
  EXPECT_NE(std::find(platformLines.begin(), platformLines.end(), failure.logLine()), platformLines.end());
}

TEST(CodesFiles, AFailedMoveLeavesNoTemporaryFileBehind) {
  platform::testing::TempDir dir;
  std::filesystem::create_directory(dir / "taken");
  std::filesystem::create_directory(dir / "taken" / "inside");  // a non-empty folder cannot be replaced
  const std::string text = "secret";
  // Creating the temporary works, and only the move onto the folder fails. That is why the error
  // is the system's own and not "create failed".
  auto written = CodesFiles::write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, dir / "taken");
  ASSERT_FALSE(written);
  // Past the creation, the system's own error: its domain and code.
  EXPECT_EQ(written.error().why, "POSIX " + std::to_string(EISDIR));
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"taken"});
}

// Contents that do not all fit (a file size limit here, a full disk for the person) fail the
// file's creation, and leave nothing behind.
TEST(CodesFiles, ContentsThatDoNotFitFailTheCreationAndLeaveNothing) {
  platform::testing::TempDir dir;
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit small = before;
  // Only the soft limit is lowered, so it can be raised again afterwards without special rights.
  // Four bytes are too few for the 14 of the text.
  small.rlim_cur = 4;
  // Writing past the limit raises SIGXFSZ, which would end the whole test program. Ignored, it
  // lets the write fail with EFBIG instead, so this has to come before the limit is lowered.
  const auto handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string text = "ABCD-EFGH-IJKL";
  auto written = CodesFiles::write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, dir / "key.txt");
  ::setrlimit(RLIMIT_FSIZE, &before);
  // Limit and handler are both put back before the first ASSERT that follows, because a failed
  // ASSERT leaves the test at once and later tests would inherit them.
  std::signal(SIGXFSZ, handler);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().why, "create failed (errno " + std::to_string(EFBIG) + ")");
  EXPECT_TRUE(namesIn(dir.path()).empty());
}

// The temporaries of earlier writes of this file that died before their move go with the
// next write of it; names that are not this writer's own stay.
TEST(CodesFiles, TheNextWriteRemovesTheTemporariesOfKilledWrites) {
  platform::testing::TempDir dir;
  // A temporary's name is a dot, the target's name, a UUID and .tmp. Each of the other names
  // misses one part of that: no UUID, another target, no leading dot.
  const std::vector<std::string> stale = {".key.txt.0F8FAD5B-D9CB-469F-A165-70867728950E.tmp",
                                          ".key.txt.7C9E6679-7425-40DE-944B-E07FC1F90AE7.tmp"};
  const std::vector<std::string> others = {".key.txt.not-a-uuid.tmp", ".other.txt.0F8FAD5B-D9CB-469F-A165-70867728950E.tmp",
                                           "key.txt.0F8FAD5B-D9CB-469F-A165-70867728950E.tmp"};
  for (const auto& name : stale) std::ofstream(dir / name) << "half";
  for (const auto& name : others) std::ofstream(dir / name) << "kept";
  const std::string text = "ABCD-EFGH";
  ASSERT_TRUE(CodesFiles::write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, dir / "key.txt"));
  auto expected = others;
  expected.push_back("key.txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(namesIn(dir.path()), expected);
}

}  // namespace
