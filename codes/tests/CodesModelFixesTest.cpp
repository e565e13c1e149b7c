// Every fix a codes failure offers clears it and does the model's part.
#include <gtest/gtest.h>

#include "codes/tests/CodesModelFixture.hpp"

using namespace halvo;
using namespace halvo::testing;
using A = CodesFailure::Action;

namespace {

// Replaces the system seams of the model that the base constructor has already built, and records
// what each one is asked to do. No real window, browser or folder opens, and a test can compare
// the records in order.
struct CodesModelFixes : CodesModelFixture {
  std::vector<std::filesystem::path> revealed;
  std::vector<std::string> opened;
  std::vector<CodesSystem::Pane> panes;
  std::optional<std::string> settingsRefusal;  // none: the settings come up
  void SetUp() override {
    // The return value is the reason the pane did not open, so an empty one means success. It is
    // read at call time, which lets a test change settingsRefusal between two fixes.
    model->seams.system.openSettings = [this](CodesSystem::Pane p) {
      panes.push_back(p);
      return settingsRefusal;
    };
    model->seams.system.reveal = [this](const std::filesystem::path& p) { revealed.push_back(p); };
    model->seams.system.open = [this](const std::string& u) {
      opened.push_back(u);
      return true;
    };
    model->seams.system.codesFolder = [] { return std::filesystem::path("/data/Halvo/Codes"); };
    model->seams.system.downloadPage = [] { return std::string("https://example.invalid/download"); };
  }
};

// Runs the fixes in one list against the same failure, then checks the records left behind.
// tryAgain is not in the list because it goes through the lock and has its own test below.
TEST_F(CodesModelFixes, EachFixClearsTheFailureAndDoesItsPart) {
  const auto refused = CodesFailure::unlockRefused("no");
  const auto added = CodesFailure::alreadyAdded("GitHub");
  for (A a : {A::showFile, A::openDownloadPage, A::setUpThisMac, A::signIn, A::showDetails, A::update, A::tryAnother,
              A::enterPassword, A::edit, A::showIt, A::chooseAnotherPlace, A::openSystemSettings, A::merge, A::keepBoth,
              A::useThatChange, A::keepMine, A::fixDateAndTime}) {
    // Set again in every round, since the fix before it has just cleared it.
    model->problem = refused;
    model->perform(a, refused);
    EXPECT_EQ(model->problem.peek(), std::nullopt) << int(a);
  }
  // The records cover the whole loop: one reveal of the codes folder, and two openings of the
  // download page because two of the listed actions lead there.
  EXPECT_EQ(revealed, std::vector<std::filesystem::path>{"/data/Halvo/Codes"});
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.invalid/download", "https://example.invalid/download"}));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Halvo Codes: opened Privacy & Security > Screen Recording for Halvo"),
            lines.end());
  // The order follows the action list, where openSystemSettings comes before fixDateAndTime.
  // Moving them in the list changes this expectation.
  EXPECT_EQ(panes, (std::vector<CodesSystem::Pane>{CodesSystem::Pane::screenRecording, CodesSystem::Pane::dateAndTime}));

  model->setRoute(CodesModel::Route::trash());
  model->query = std::string("x");
  model->perform(A::showIt, refused);  // not alreadyAdded: the query stays, the list comes back
  EXPECT_EQ(model->query.peek(), "x");
  EXPECT_EQ(model->route(), CodesModel::Route::list());
  // The alreadyAdded failure carries the name GitHub, and showIt turns that name into the search,
  // replacing the x that the previous call left in place.
  model->perform(A::showIt, added);
  EXPECT_EQ(model->query.peek(), "GitHub");

  model->perform(A::setUpThisMac, refused);
  EXPECT_EQ(model->route(), CodesModel::Route::settingUp(CodesModel::SetupStep::Kind::intro));
}

// A settings pane that does not come up is said on screen and in the log, never logged as opened;
// the Date & Time panel that does come up writes no line.
TEST_F(CodesModelFixes, SettingsThatDidNotOpenAreSaidNotLoggedAsOpened) {
  // One row is one press of a fix. With seam false the model has no way to open settings at all,
  // which must read as a refusal with its own wording, not as success.
  struct Case {
    A action;
    bool seam;
    std::optional<std::string> refusal;
    std::optional<std::string> sentence;  // none: opened
    std::optional<std::string> line;      // none: nothing logged
  };
  const Case cases[] = {
      {A::fixDateAndTime, true, std::nullopt, std::nullopt, std::nullopt},
      {A::openSystemSettings, true, std::nullopt, std::nullopt,
       "Halvo Codes: opened Privacy & Security > Screen Recording for Halvo"},
      {A::fixDateAndTime, true, "no settings program of this desktop is installed",
       "The Date & Time settings didn't open: no settings program of this desktop is installed.",
       "Halvo Codes: settings not opened (Date & Time: no settings program of this desktop is installed)"},
      {A::fixDateAndTime, true, "gnome-control-center did not start",
       "The Date & Time settings didn't open: gnome-control-center did not start.",
       "Halvo Codes: settings not opened (Date & Time: gnome-control-center did not start)"},
      {A::openSystemSettings, true, "this desktop has no setting for it",
       "The Screen Recording settings didn't open: this desktop has no setting for it.",
       "Halvo Codes: settings not opened (Screen Recording: this desktop has no setting for it)"},
      {A::fixDateAndTime, false, std::nullopt,
       "The Date & Time settings didn't open: this desktop has no settings to open.",
       "Halvo Codes: settings not opened (Date & Time: this desktop has no settings to open)"},
  };
  for (const auto& c : cases) {
    // Nothing puts the seam back, so a row without it has to stay last; any row after it would
    // also run without settings.
    if (!c.seam) model->seams.system.openSettings = nullptr;
    settingsRefusal = c.refusal;
    lines.clear();
    // Each action is paired with a failure it belongs to: a clock failure for the date pane, a
    // screen recording failure for the other.
    const auto failure = c.action == A::fixDateAndTime ? CodesFailure::clockAtEnd(1, 2)
                                                       : CodesFailure::of(CodesFailure::Kind::screenRecordingOff);
    model->problem = failure;
    model->perform(c.action, failure);
    const auto& shown = model->problem.peek();
    // The whole log is compared, so a row with no line demands an empty log and any extra line
    // fails the round.
    const auto expected = c.line ? std::vector<std::string>{*c.line} : std::vector<std::string>{};
    EXPECT_EQ(shown.has_value(), c.sentence.has_value()) << int(c.action) << " " << c.line.value_or("no line");
    if (shown && c.sentence) {
      EXPECT_EQ(shown->message(), *c.sentence);
      EXPECT_EQ(shown->action(), std::nullopt) << "no fix offered for a fix that did not open";
    }
    EXPECT_EQ(lines, expected) << int(c.action);
  }
}

// The first try also has a passing answer ready, so if the lock had been asked it would have
// opened. That it stays locked shows that alreadyAdded does not lead to the owner check, while
// unlockRefused does.
TEST_F(CodesModelFixes, TryAgainAsksTheLockOnlyAfterARefusal) {
  owner.script(platform::OwnerCheck::allowed());
  model->perform(A::tryAgain, CodesFailure::alreadyAdded("GitHub"));
  idle();
  EXPECT_FALSE(lock->isUnlocked());
  owner.script(platform::OwnerCheck::allowed());
  model->perform(A::tryAgain, CodesFailure::unlockRefused("no"));
  idle();
  EXPECT_TRUE(lock->isUnlocked());
}

}  // namespace
