#include <gtest/gtest.h>

#include "account/tests/ViewTestSupport.hpp"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "account/AccountControls.hpp"
#include "account/AccountSignInForm.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/RunLoop.hpp"
#include "platform/ScriptedHttp.hpp"
#include "ui/Harness.hpp"
#include "ui/Shape.hpp"

using namespace halvo;
using namespace halvo::ui;
using namespace halvo::ui::test;
using halvo::test::onPanel;
using halvo::test::writeArtifact;

namespace {

struct Form : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::ScriptedHttp http;
  platform::MemoryKeychainStore store;
  AccountSignIn signIn;
  std::vector<bool> pins;
  int signedIn = 0;
  std::unique_ptr<Harness> h;

  void SetUp() override {
    AccountSignInDependencies deps;
    deps.http = &http;
    deps.keychain = AccountKeychain::over(store, "svc");
    deps.origins = {"https://account.halvo.app", "https://halvo.app"};
    deps.openURL = [](const std::string&) { return true; };
    deps.log = [](const std::string&) {};
    deps.flowLog = [](const std::string&) {};
    signIn.configure(std::move(deps), loop, store, "svc");
    build([](const std::string&) { return true; });
  }
  void build(std::function<bool(const std::string&)> open) {
    AccountSignInForm form{[this](bool p) { pins.push_back(p); }, signIn.signInFlow(), {}, [this] { ++signedIn; },
                           &signIn, &loop, signIn.origins(), std::move(open), std::nullopt};
    h = std::make_unique<Harness>(View(form).padding(16)
                                      .frame(FrameSpec{}.maxWidth(10000).maxHeight(10000).alignment(Alignment::top()))
                                      .background(Shape::rect().fill(Color::black())),
                                  Size{600, 420});
  }
  void pump() {
    for (int i = 0; i < 3; ++i) {
      h->settle();
      loop.runUntilIdle();
    }
    h->settle();
  }
  void typeIn(const std::string& label, const std::string& text) {
    h->tap(byLabel(label));
    h->type(text);
    pump();
  }
};

TEST_F(Form, PasswordThenTwoStepThenSignedIn) {
  EXPECT_TRUE(h->exists(byLabel("Continue in browser")));
  writeArtifact(*h, "form-doors");
  h->tap(byLabel("Use email and password"));
  pump();
  EXPECT_FALSE(h->exists(byLabel("Continue in browser")));
  ASSERT_TRUE(h->exists(byLabel("Sign in")));
  EXPECT_LT(h->get(byLabel("Sign in")).opacity(), 0.5);
  typeIn("Email", " Ann@X.com ");
  ASSERT_FALSE(pins.empty());
  EXPECT_TRUE(pins.back());
  typeIn("Password", "pw");
  EXPECT_GT(h->get(byLabel("Sign in")).opacity(), 0.9);
  auto pill = h->get(byLabel("Sign in")).frame();
  auto amber = h->pixel(pill.minX() + 4, pill.midY());
  EXPECT_GT(amber.r, 0.9);
  EXPECT_GT(amber.g, 0.5);
  EXPECT_LT(amber.b, 0.4);
  writeArtifact(*h, "form-idle");

  http.hold("POST", "/auth/login");
  h->key(Key::returnKey);
  pump();
  EXPECT_TRUE(h->exists(byLabel("Signing in…")));
  writeArtifact(*h, "form-busy");
  http.answer("POST", "/auth/login", 401, R"({"error":"invalid_credentials"})");
  http.release();
  pump();
  ASSERT_TRUE(h->exists(byTextContaining("That email or password is not right.")));
  writeArtifact(*h, "form-refused");
  h->type("x");  // the field keeps the focus while the sentence goes
  pump();
  EXPECT_FALSE(h->exists(byTextContaining("That email or password is not right.")));

  http.answer("POST", "/auth/login", 403, R"({"error":"twostep_needed","pending":"hh"})");
  h->key(Key::returnKey);
  pump();
  ASSERT_TRUE(h->exists(byText("Type the code it shows")));
  auto login = nlohmann::json::parse(http.requests().back().request.body);
  EXPECT_EQ(login["email"], "ann@x.com");
  EXPECT_EQ(login["password"], "pwx");
  writeArtifact(*h, "form-twostep");

  http.answer("POST", "/auth/twostep", 200, R"({"token":"tok"})");
  typeIn("Two-step code", "123456");
  h->key(Key::returnKey);
  pump();
  EXPECT_EQ(signedIn, 1);
  EXPECT_FALSE(h->exists(byText("Type the code it shows")));
  EXPECT_EQ(signIn.accountEmail(), "ann@x.com");
  EXPECT_FALSE(pins.back());  // both fields empty again
}

}  // namespace

// The form's links open the web site's page in the browser; a browser that does not start
// is said where errors show, naming where to go instead.
TEST_F(Form, ALinkWhoseBrowserDoesNotStartSaysWhereToGo) {
  struct Case {
    const char* link;
    bool starts;
    std::string url, line;
  } cases[] = {
      {"Create an account", true, "https://halvo.app/account?goto=signup", ""},
      {"Create an account", false, "https://halvo.app/account?goto=signup",
       "Halvo couldn't open your browser. Create your account at halvo.app/account."},
      {"Forgot password", false, "https://halvo.app/account?goto=forgot",
       "Halvo couldn't open your browser. Reset your password at halvo.app/account."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.link) + (c.starts ? " opens" : " fails"));
    std::vector<std::string> asked;
    build([&asked, starts = c.starts](const std::string& url) {
      asked.push_back(url);
      return starts;
    });
    h->tap(byLabel("Use email and password"));
    pump();
    h->tap(byLabel(c.link));
    pump();
    EXPECT_EQ(asked, std::vector<std::string>{c.url});
    if (c.line.empty()) {
      EXPECT_FALSE(h->exists(byTextContaining("couldn't open your browser")));
    } else {
      EXPECT_TRUE(h->exists(byText(c.line)));
    }
  }
}

