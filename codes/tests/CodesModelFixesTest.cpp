// Every fix a codes failure offers clears it and does the model's part.
#include <gtest/gtest.h>

#include "codes/tests/CodesModelFixture.hpp"

using namespace halvo;
using namespace halvo::testing;
using A = CodesFailure::Action;

namespace {

struct CodesModelFixes : CodesModelFixture {
  std::vector<std::filesystem::path> revealed;
  std::vector<std::string> opened;
  void SetUp() override {
    model->seams.system.reveal = [this](const std::filesystem::path& p) { revealed.push_back(p); };
    model->seams.system.open = [this](const std::string& u) {
      opened.push_back(u);
      return true;
    };
    model->seams.system.codesFolder = [] { return std::filesystem::path("/data/Halvo/Codes"); };
    model->seams.system.downloadPage = [] { return std::string("https://example.invalid/download"); };
  }
};

TEST_F(CodesModelFixes, EachFixClearsTheFailureAndDoesItsPart) {
  const auto refused = CodesFailure::unlockRefused("no");
  const auto added = CodesFailure::alreadyAdded("GitHub");
  for (A a : {A::showFile, A::openDownloadPage, A::setUpThisMac, A::signIn, A::showDetails, A::update, A::tryAnother,
              A::enterPassword, A::edit, A::showIt, A::chooseAnotherPlace, A::openSystemSettings, A::merge, A::keepBoth,
              A::useThatChange, A::keepMine, A::fixDateAndTime}) {
    model->problem = refused;
    model->perform(a, refused);
    EXPECT_EQ(model->problem.peek(), std::nullopt) << int(a);
  }
  EXPECT_EQ(revealed, std::vector<std::filesystem::path>{"/data/Halvo/Codes"});
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.invalid/download", "https://example.invalid/download"}));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Halvo Codes: opened Privacy & Security > Screen Recording for Halvo"),
            lines.end());

  model->setRoute(CodesModel::Route::trash());
  model->query = std::string("x");
  model->perform(A::showIt, refused);  // not alreadyAdded: the query stays, the list comes back
  EXPECT_EQ(model->query.peek(), "x");
  EXPECT_EQ(model->route(), CodesModel::Route::list());
  model->perform(A::showIt, added);
  EXPECT_EQ(model->query.peek(), "GitHub");

  model->perform(A::setUpThisMac, refused);
  EXPECT_EQ(model->route(), CodesModel::Route::settingUp(CodesModel::SetupStep::Kind::intro));
}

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
