// Exporting every code: behind the lock, through the save panel, written whole at 0600.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "codes/tests/CodesModelFixture.hpp"
#include "platform/tests/TempDir.hpp"

using namespace halvo;
using namespace halvo::testing;
using platform::OwnerCheck;

namespace {

// Binary mode keeps the bytes as written. A file that cannot be opened reads as an empty string,
// so a missing export fails the comparison with the expected links instead of throwing.
std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives the permission bits alone; the mask drops the file type. The struct starts zeroed, so a
// path that cannot be read gives 0, which never equals 0600.
unsigned modeOf(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

struct CodesModelExport : CodesModelFixture {
  platform::testing::TempDir dir;
  void SetUp() override {
    // One stored code is what makes the later log line and the done step say 1.
    addItem("a", "Example");
    const std::string links = "otpauth://totp/Example?secret=JBFHX9CSUMMI2IFV\n";
    // The vault hands out these same bytes in the plain round and in the password round, so both
    // compare the file with one text.
    vault->exported = platform::Bytes(links.begin(), links.end());
  }
};

// The three owner answers lead to three ends: a cancel stays on the list, a failure also sets
// unlockRefused, and only a pass opens the choice. They run in this order because a pass would
// leave the lock open for the later tries.
TEST_F(CodesModelExport, StartingAsksTheLockAndOpensTheChoice) {
  owner.script(OwnerCheck::cancelled());
  model->startExport();
  idle();
  EXPECT_EQ(model->route(), CodesModel::Route::list());
  owner.script(OwnerCheck::failed(-1, "no"));
  model->startExport();
  idle();
  ASSERT_TRUE(model->problem.peek());
  EXPECT_EQ(model->problem.peek()->kind, CodesFailure::Kind::unlockRefused);
  owner.script(OwnerCheck::allowed());
  model->startExport();
  idle();
  EXPECT_EQ(model->route(), CodesModel::Route::exportingStep(CodesModel::ExportStep::choose()));
}

TEST_F(CodesModelExport, WritesTheDatedFileAt0600AndSaysHowMany) {
  struct Case {
    std::optional<std::string> password;
    const char* extension;
    const char* kind;
  };
  for (const Case& c : {Case{std::nullopt, "txt", "plain links"}, Case{std::string("pw"), "halvocodes", "encrypted"}}) {
    SCOPED_TRACE(c.extension);
    // Both records grow over the whole test, so they are emptied for each round; otherwise the
    // second round would find two save questions.
    saveAsked.clear();
    lines.clear();
    const auto file = dir.path() / (std::string("out.") + c.extension);
    savePlace = file;
    ::umask(022);
    // Under the umask 022 set just above, a file created with the usual 0666 would end as 0644, so
    // finding 0600 shows that the export sets its own mode.
    model->exportCodes(c.password);
    idle();
    ASSERT_EQ(saveAsked.size(), 1u);
    EXPECT_EQ(saveAsked[0].first, CodesModel::exportFileName(clock.wallNow()));
    EXPECT_TRUE(saveAsked[0].first.starts_with("Halvo Authenticator 20"));
    // The prefix is 20 characters and the date 10, so a suggested name of 30 has no room for an
    // extension, which goes to the panel separately.
    EXPECT_EQ(saveAsked[0].first.size(), std::string("Halvo Authenticator yyyy-MM-dd").size());
    EXPECT_EQ(saveAsked[0].second, c.extension);
    EXPECT_EQ(readFile(file), "otpauth://totp/Example?secret=JBFHX9CSUMMI2IFV\n");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_FALSE(model->busy.peek());
    EXPECT_EQ(model->route(), CodesModel::Route::exportingStep(CodesModel::ExportStep::done(1, file)));
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::string("Halvo Codes: exported 1 code (") + c.kind + ", file 0600)"),
              lines.end());
  }
}

TEST_F(CodesModelExport, CancelOrAFailedWriteChangesNothingButTheProblem) {
  savePlace.reset();
  model->exportCodes(std::nullopt);
  idle();
  EXPECT_FALSE(model->busy.peek());
  EXPECT_EQ(model->route(), CodesModel::Route::list());
  // The parent folder does not exist, so the write fails. The last check makes sure the export did
  // not create that folder on the way.
  savePlace = dir.path() / "missing" / "out.txt";
  model->exportCodes(std::nullopt);
  idle();
  ASSERT_TRUE(model->problem.peek());
  EXPECT_EQ(model->problem.peek()->kind, CodesFailure::Kind::exportNotWritten);
  EXPECT_FALSE(model->busy.peek());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

// A save panel that never showed says so, where a cancel says nothing.
TEST_F(CodesModelExport, APanelThatNeverShowedIsToldApartFromACancel) {
  struct Case {
    const char* name;
    platform::FileChoice answer;
    std::optional<std::string> sentence;
  };
  const std::vector<Case> cases{
      {"cancelled", platform::FileChoice(std::nullopt), std::nullopt},
      {"no chooser", platform::FileChoice::notShown("this desktop has no file chooser"),
       "The save panel didn't open (this desktop has no file chooser), so nothing was saved."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A cancel leaves the problem as it was, so one left from another round would be mistaken for
    // this round's answer.
    model->problem = std::nullopt;
    lines.clear();
    // Holding the case by reference is fine because the answer is given inside the call and idle()
    // finishes the export before the round ends.
    model->seams.system.chooseSave = [&c](const std::string&, const std::string&, CodesSystem::Chosen done) {
      done(c.answer);
    };
    model->exportCodes(std::nullopt);
    idle();
    const auto& problem = model->problem.peek();
    // A missing problem becomes an empty optional, so one comparison covers both the silent cancel
    // and the sentence.
    EXPECT_EQ(problem ? std::optional(problem->message()) : std::nullopt, c.sentence);
    const bool logged = std::find(lines.begin(), lines.end(),
                                  "Halvo Codes: save panel not shown (this desktop has no file chooser)") != lines.end();
    EXPECT_EQ(logged, c.sentence.has_value());
    EXPECT_FALSE(model->busy.peek());
    EXPECT_EQ(model->route(), CodesModel::Route::list());
  }
}

}  // namespace
