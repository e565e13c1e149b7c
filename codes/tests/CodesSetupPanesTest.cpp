// The first set-up on the codes page, rendered offscreen into
// $HALVO_ARTIFACT_DIR/newcomer/: signed out it says so and offers the account page; signed
// in it walks intro → working → key → saving → done, each button one model call, with the
// key pane's marks and its Done held until the tick.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "codes/parts/CodesPaneKit.hpp"
#include "codes/screen/CodesScreen.hpp"
#include "codes/tests/CodesModelFixture.hpp"
#include "platform/tests/TempDir.hpp"
#include "ui/Harness.hpp"
#include "platform/tests/ArtifactFolder.hpp"

namespace halvo {
namespace {

using namespace ui;
using testing::CodesModelFixture;
using platform::OwnerCheck;

std::string setupArtifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("newcomer");
  return (base / (name + ".png")).string();
}

const std::string kSignedOut =
    "Authenticator needs you signed in to your Halvo account to set up. Sign in, then try again.";

class CodesSetupRender : public CodesModelFixture {
 protected:
  std::unique_ptr<test::Harness> h;
  int accountPages = 0;
  std::vector<std::string> printed;
  bool printTaken = true;

  void SetUp() override {
    vault->vaultState = {CodesVaultState::Kind::notSetUp, std::nullopt};
    model->seams.accountPage = [this] { ++accountPages; };
    model->seams.system.print = [this](const std::string& text, CodesSystem::Printed done) {
      printed.push_back(text);
      done(printTaken);
    };
  }
  void mount() {
    CodesPanel panel;
    View page = View(CodesScreenPage{model, panel}).frame(540, 420, Alignment::topLeading());
    h = std::make_unique<test::Harness>(ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), page}), Size{540, 420});
    settle();
  }
  void settle() {
    for (int i = 0; i < 3; ++i) {
      idle();
      h->settle();
    }
    h->advance(1.0);  // pane swaps and box fades end
    idle();
    h->settle();
  }
  void tap(const std::string& text) {
    ASSERT_TRUE(h->exists(test::byText(text))) << text << "\n" << h->tree();
    h->tap(test::byText(text));
    settle();
  }
  bool shows(const std::string& text) const { return h->exists(test::byText(text)); }
  void shot(const std::string& name) { ASSERT_TRUE(h->writePNG(setupArtifact("codes-setup-" + name))); }
};

TEST_F(CodesSetupRender, SignedOutTheSetUpSaysSoAndOpensTheAccountPage) {
  vault->failures["setUp"] = CodesFailure::of(CodesFailure::Kind::notSignedIn);
  mount();
  EXPECT_TRUE(shows("Keep your 2FA codes in the notch")) << h->tree();
  EXPECT_TRUE(shows("Codes stay on this Mac. Nothing is uploaded."));
  EXPECT_FALSE(shows("Cancel"));
  shot("intro");
  tap("Set up Authenticator");
  EXPECT_EQ(model->route(), CodesModel::Route::settingUp(SetupStep::Kind::intro));
  EXPECT_TRUE(shows(kSignedOut)) << h->tree();
  shot("intro-signed-out");
  tap("Sign in to it");
  EXPECT_EQ(accountPages, 1);
  EXPECT_FALSE(shows(kSignedOut));
}

TEST_F(CodesSetupRender, SignedInTheWalkEndsWithTheVaultReadyAndTheCodesAsked) {
  vault->holdAsync = true;
  mount();
  tap("Set up Authenticator");
  EXPECT_TRUE(shows("Setting up Authenticator")) << h->tree();
  EXPECT_TRUE(shows("Creating your keys"));
  EXPECT_TRUE(shows("Saving your recovery key"));
  EXPECT_FALSE(shows("on this Mac"));
  shot("working");
  vault->release();
  settle();
  ASSERT_TRUE(shows("Save your recovery key")) << h->tree();
  for (const auto& g : vault->recoveryGroups) EXPECT_TRUE(shows(g)) << g;
  EXPECT_TRUE(h->exists(test::byLabel("Recovery key")));
  shot("key");
  // Done is held until the tick, and again once it is cleared.
  tap("Done");
  tap("I saved my recovery key");
  tap("I saved my recovery key");
  tap("Done");
  EXPECT_FALSE(vault->called("finishSetup"));
  tap("I saved my recovery key");
  shot("key-ticked");
  tap("Done");
  EXPECT_TRUE(shows("on this Mac")) << h->tree();
  EXPECT_TRUE(shows("Saving your recovery key"));
  shot("saving");
  vault->release();
  settle();
  // The lock asks at once; the walk ends on the done pane.
  EXPECT_EQ(owner.reasons(), std::vector<std::string>{"show your 2FA codes"});
  owner.answer(OwnerCheck::allowed());
  settle();
  EXPECT_EQ(model->phase().kind, Phase::Kind::codes);
  ASSERT_TRUE(shows("Authenticator is set up")) << h->tree();
  shot("done");
  // Only the introduction shows a failure: the done pane stays as it is.
  const CodesFailure failure = CodesFailure::of(CodesFailure::Kind::copyRefused);
  model->problem = failure;
  settle();
  EXPECT_FALSE(shows(failure.message())) << h->tree();
  tap("Add a code");
  EXPECT_EQ(model->route(), CodesModel::Route::adding(AddStep::Kind::typeKey));
}

TEST_F(CodesSetupRender, TheKeyPaneMarksFollowWhatWasKept) {
  platform::testing::TempDir dir;
  model->setRoute(CodesModel::Route::settingUp(SetupStep::showKey(CodesRecoveryKey{vault->recoveryGroups})));
  mount();
  // A refused copy leaves the mark off and says why; a cancelled save panel changes nothing.
  pasteboard->outcome = CodesSecretPasteboard::Outcome::refused;
  tap("Copy");
  EXPECT_TRUE(shows("Copy"));
  EXPECT_TRUE(h->exists(test::byTextContaining(CodesFailure::of(CodesFailure::Kind::copyRefused).message())));
  pasteboard->outcome = CodesSecretPasteboard::Outcome::copied;
  tap("Copy");
  EXPECT_TRUE(shows("Copied"));
  ASSERT_FALSE(pasteboard->copies.empty());
  EXPECT_EQ(pasteboard->copies.back().secret, "ABCD-EFGH-IJKL-MNOP");
  savePlace = std::nullopt;
  tap("Save as file");
  EXPECT_TRUE(shows("Save as file"));
  savePlace = dir.path() / "key.txt";
  tap("Save as file");
  EXPECT_TRUE(shows("Saved"));
  struct stat st {};
  ASSERT_EQ(::stat(savePlace->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  {
    std::ifstream in(*savePlace, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), CodesModel::recoveryKeyFileText(vault->recoveryGroups));
  }
  // A page the printing system refused still reads "Print" and says why under the key; a
  // taken one, "Sent to print".
  printTaken = false;
  tap("Print");
  EXPECT_TRUE(shows("Print"));
  EXPECT_FALSE(shows("Sent to print"));
  EXPECT_TRUE(shows(CodesFailure::notPrinted().message())) << h->tree();
  shot("key-not-printed");
  printTaken = true;
  tap("Print");
  EXPECT_TRUE(shows("Sent to print"));
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_EQ(printed[1], CodesModel::recoveryKeyFileText(vault->recoveryGroups));
  shot("key-marks");
}

}  // namespace
}  // namespace halvo
