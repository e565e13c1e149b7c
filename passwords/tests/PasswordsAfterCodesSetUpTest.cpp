// Passwords live in the codes vault: on a fresh store a login cannot be saved; signed
// out the codes set-up is refused for want of an account and saving still fails; once
// the codes set-up ran through the codes model, a login saves and is listed.
#include <gtest/gtest.h>

#include "codes/CodesLock.hpp"
#include "codes/CodesModel.hpp"
#include "codes/LiveCodesVault.hpp"
#include "passwords/vault/PasswordsVaultLive.hpp"
#include "platform/Workspace.hpp"
#include "vault/tests/VaultStoreFixture.hpp"

namespace halvo::testing {
namespace {

using Route = CodesModel::Route;
using Step = CodesModel::SetupStep;

// Puts the live codes vault and the live passwords vault on one store, mac.store, so that setting
// up codes through the model is what lets a login save. A test calls start() first, as it builds
// the objects the other steps use.
class PasswordsAfterCodesSetUp : public VaultStoreTest {
 protected:
  platform::MemoryWorkspace workspace;
  std::vector<std::string> lines;
  std::optional<VaultAccount> signedIn;
  std::shared_ptr<LiveCodesVault> codes;
  std::shared_ptr<CodesModel> model;
  std::unique_ptr<PasswordsVaultLive> passwords;

  // The codes vault asks for the account through a function that reads `signedIn`, and the store
  // is loaded with that account before either vault is built.
  void start(std::optional<VaultAccount> who) {
    signedIn = who;
    makeStore(mac);
    (void)await([&](VaultStore::Done d) { mac.store->load(signedIn, d); });
    auto log = [this](const std::string& l) { lines.push_back(l); };
    LiveCodesVault::Options options;
    // Background work goes to the same loop, so runUntilIdle() carries it out too.
    options.background = &loop;
    codes = LiveCodesVault::make(mac.store, [this] { return signedIn; }, log, options);
    auto lock = CodesLock::make({[] { return false; }, nullptr, [this] { return clock.wallNow(); }, log},
                                workspace.sessionEvents(), loop);
    CodesModel::Seams seams;
    seams.now = [this] { return clock.wallNow(); };
    seams.start = [this](platform::Task<void> task) { platform::spawn(loop, std::move(task)); };
    seams.log = log;
    model = CodesModel::make(codes, lock, std::make_shared<MemoryCodesSecretPasteboard>(), seams);
    auto gate = PasswordsLockBridge::make({}, loop);
    passwords = std::make_unique<PasswordsVaultLive>(mac.store, gate, PasswordsVaultLive::Seams{{}, log});
  }
  static PasswordsLoginDraft login() {
    PasswordsLoginDraft d;
    d.title = "Example";
    d.websites = {"https://example.test"};
    d.username = "new@example.test";
    d.password = "first-Pass-1";
    return d;
  }
  // startSetup() leads to the step that holds the recovery key, and handing that same key back
  // finishes the set-up. The ASSERTs return from this helper alone; the calling test carries on
  // after a failure.
  void setUpThroughTheModel() {
    model->startSetup();
    loop.runUntilIdle();
    ASSERT_EQ(model->route().setup.kind, Step::Kind::key) << (model->problem.peek() ? model->problem.peek()->message() : "");
    model->confirmRecoveryKey(model->route().setup.key);
    loop.runUntilIdle();
    ASSERT_EQ(model->route(), Route::settingUp(Step::Kind::done));
  }
};

TEST_F(PasswordsAfterCodesSetUp, SignedOutTheSetUpIsRefusedAndNoLoginSaves) {
  start(std::nullopt);
  EXPECT_FALSE(passwords->saveNow(login()));
  model->startSetup();
  loop.runUntilIdle();
  // The refusal shows in `problem`, while the route is at the intro step and not at an error step
  // of its own.
  EXPECT_EQ(model->route(), Route::settingUp(Step::Kind::intro));
  EXPECT_EQ(model->problem.peek(), CodesFailure::of(CodesFailure::Kind::notSignedIn));
  EXPECT_FALSE(passwords->saveNow(login()));
}

TEST_F(PasswordsAfterCodesSetUp, OnceTheCodesAreSetUpALoginSavesAndIsListed) {
  start(account);
  // The same passwords object is used before and after the set-up, so it has to notice the change
  // without being rebuilt.
  EXPECT_FALSE(passwords->saveNow(login())) << "a store never set up took a login";
  setUpThroughTheModel();
  auto saved = passwords->saveNow(login());
  ASSERT_TRUE(saved) << saved.error().logText();
  const auto& listed = passwords->summariesNow();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, saved->id);
}

}  // namespace
}  // namespace halvo::testing
