// The account section as a newcomer meets it: signed out it leads with the sign-in doors,
// "Use email" signs in (with the two-step step when asked), and signed in it shows who
// is signed in with "Sign out" above the security rows.
#include <gtest/gtest.h>

#include "account/AccountSettingsSection.hpp"
#include "account/tests/InMemorySignIn.hpp"
#include "account/tests/ViewTestSupport.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/RunLoop.hpp"
#include "platform/ScriptedHttp.hpp"
#include "ui/Harness.hpp"

using namespace halvo;
using namespace halvo::ui;
using namespace halvo::ui::test;
using halvo::test::onPanel;
using halvo::test::writeArtifact;

namespace {

struct SectionSignIn : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::ScriptedHttp http;
  platform::MemoryKeychainStore keychain;
  AccountSignIn signIn;
  std::shared_ptr<AccountSecurityStore> security;
  std::unique_ptr<Harness> h;

  void SetUp() override {
    halvo::test::signInInMemory(signIn, loop, http, keychain);
    security = halvo::test::inMemorySecurity(keychain);
    AccountSettingsSection section{security, signIn.origins(), &loop, [](const std::string&) { return true; },
                                   "Europe/London", &signIn};
    h = std::make_unique<Harness>(onPanel(View(section)), Size{700, 560});
  }
  // The provider flow's finish, as the flow runs it: on the loop, its writes awaited.
  void finishProvider(std::string token, std::string email) {
    platform::spawn(loop, signIn.finishProviderSignIn(std::move(token), std::move(email)), [](SignedIn) {});
  }
  void pump() {
    for (int i = 0; i < 3; ++i) {
      h->settle();
      loop.runUntilIdle();
    }
    h->settle();
  }
};

TEST_F(SectionSignIn, SignedOutTheDoorsLeadAndUseEmailSignsInThroughTwoStep) {
  pump();
  ASSERT_TRUE(h->exists(byLabel("Continue in browser")));
  ASSERT_TRUE(h->exists(byLabel("Use email")));
  // Nothing offers a sign-in that cannot start.
  EXPECT_FALSE(h->exists(byText("Sign in to your Halvo account on this Mac first.")));
  EXPECT_FALSE(h->exists(byLabel("Turn on…")));
  writeArtifact(*h, "settings-signed-out");

  h->tap(byLabel("Use email"));
  pump();
  ASSERT_TRUE(h->exists(byLabel("Email")));
  h->tap(byLabel("Email"));
  h->type("ann@x.com");
  h->tap(byLabel("Password"));
  h->type("pw");
  pump();
  writeArtifact(*h, "settings-use-email");
  http.answer("POST", "/auth/login", 403, R"({"error":"twostep_needed","pending":"hh"})");
  h->key(Key::returnKey);
  pump();
  ASSERT_TRUE(h->exists(byText("Type the code it shows")));
  writeArtifact(*h, "settings-two-step");

  http.answer("POST", "/auth/twostep", 200, R"({"token":"tok"})");
  h->tap(byLabel("Two-step code"));
  h->type("123456");
  h->key(Key::returnKey);
  pump();
  EXPECT_EQ(signIn.accountEmail(), "ann@x.com");
  ASSERT_TRUE(h->exists(byLabel("Sign out")));
  EXPECT_TRUE(h->exists(byTextContaining("ann@x.com")));
  EXPECT_FALSE(h->exists(byLabel("Use email")));
  // The identity row stands above the security rows.
  EXPECT_LT(h->get(byLabel("Sign out")).frame().minY(), h->get(byText("Account")).frame().minY());
  writeArtifact(*h, "settings-signed-in");

  h->tap(byLabel("Sign out"));
  pump();
  EXPECT_FALSE(signIn.accountEmail().has_value());
  EXPECT_TRUE(h->exists(byLabel("Use email")));
}

TEST_F(SectionSignIn, ASignOutTheKeychainRefusesIsToldOnTheSignedOutSection) {
  finishProvider("tok", "ann@x.com");
  pump();
  ASSERT_TRUE(h->exists(byLabel("Sign out")));
  keychain.failWith(platform::KeychainStatus::unavailable);
  h->tap(byLabel("Sign out"));
  pump();
  EXPECT_FALSE(signIn.accountEmail().has_value());
  EXPECT_TRUE(h->exists(byLabel("Use email")));
  EXPECT_TRUE(h->exists(byTextContaining(std::string(AccountSignIn::kSignOutNotRemovedSentence))));
  writeArtifact(*h, "settings-sign-out-refused");
}

// A locked keyring refuses the session: the signed-in section says the sign-in lasts this
// run, for as long as it does, and a kept sign-in afterwards says nothing of it.
TEST_F(SectionSignIn, ASignInTheLockedKeychainDoesNotKeepSaysSoBesideWhoIsSignedIn) {
  const std::string notKept(AccountSignIn::kSessionNotKeptSentence);
  keychain.failWith(platform::KeychainStatus::locked);
  pump();
  h->tap(byLabel("Use email"));
  pump();
  h->tap(byLabel("Email"));
  h->type("ann@x.com");
  h->tap(byLabel("Password"));
  h->type("pw");
  http.answer("POST", "/auth/login", 200, R"({"token":"tok"})");
  h->key(Key::returnKey);
  pump();
  ASSERT_EQ(signIn.accountEmail(), "ann@x.com");
  ASSERT_TRUE(signIn.sessionThisRun().has_value());
  ASSERT_TRUE(h->exists(byLabel("Sign out")));
  EXPECT_TRUE(h->exists(byTextContaining(notKept))) << h->tree();
  writeArtifact(*h, "settings-session-not-kept");
  // Still said when the section is drawn again later, long after the sign-in's outcome.
  AccountSettingsSection again{security, signIn.origins(), &loop, [](const std::string&) { return true; },
                               "Europe/London", &signIn};
  Harness later(onPanel(View(again)), Size{700, 560});
  later.settle();
  EXPECT_TRUE(later.exists(byTextContaining(notKept)));

  keychain.failWith(platform::KeychainStatus::success);
  h->tap(byLabel("Sign out"));
  pump();
  finishProvider("kept", "ann@x.com");
  pump();
  ASSERT_TRUE(h->exists(byLabel("Sign out")));
  EXPECT_FALSE(h->exists(byTextContaining(notKept)));
}

TEST_F(SectionSignIn, BackFromTheFormShowsTheDoorsAgain) {
  pump();
  h->tap(byLabel("Use email"));
  pump();
  ASSERT_TRUE(h->exists(byLabel("Back")));
  h->tap(byLabel("Back"));
  pump();
  EXPECT_TRUE(h->exists(byLabel("Use email")));
  EXPECT_FALSE(h->exists(byLabel("Email")));
}

}  // namespace
