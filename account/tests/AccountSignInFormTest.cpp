#include <gtest/gtest.h>

#include "account/tests/InMemorySignIn.hpp"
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

// The form with a switch that takes it off the screen, as the panel's closing does.
struct FormHost {
  AccountSignInForm form;
  View body(Ctx& ctx) const {
    auto shown = ctx.state("shown", true);
    return VStack(HAlign::center, 8,
                  {ui::Button(std::string("Take the form away"), std::function<void()>([shown] { shown.set(false); })),
                   shown.get() ? View(form) : EmptyView()});
  }
};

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
    halvo::test::signInInMemory(signIn, loop, http, store);
    build([](const std::string&) { return true; });
  }
  void build(std::function<bool(const std::string&)> open, std::function<void()> onBack = {}) {
    AccountSignInForm form{[this](bool p) { pins.push_back(p); }, signIn.signInFlow(), std::move(onBack),
                           [this] { ++signedIn; }, &signIn, &loop, signIn.origins(), std::move(open), std::nullopt};
    h = std::make_unique<Harness>(View(FormHost{form}).padding(16)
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


namespace {

std::size_t loginsOf(const platform::ScriptedHttp& http) {
  std::size_t n = 0;
  for (const auto& r : http.requests()) n += r.path == "/auth/login";
  return n;
}

}  // namespace

// "Sign in" asks for an e-mail that is not only white space and any password, spaces
// included, and sends the password as typed; Return in the password field is the same.
TEST_F(Form, SignInWantsATrimmedEmailAndAnyPassword) {
  struct Case {
    const char* email;
    const char* password;
    bool offered;
  } cases[] = {{"   ", "pw", false}, {"ann@x.com", "", false}, {"ann@x.com", "   ", true}};
  http.answer("POST", "/auth/login", 401, R"({"error":"invalid_credentials"})");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.email + "' / '" + c.password + "'");
    build([](const std::string&) { return true; });
    h->tap(byLabel("Use email and password"));
    pump();
    typeIn("Email", c.email);
    typeIn("Password", c.password);
    EXPECT_EQ(h->get(byLabel("Sign in")).opacity() > 0.9, c.offered);
    const auto before = loginsOf(http);
    h->key(Key::returnKey);
    pump();
    ASSERT_EQ(loginsOf(http), before + (c.offered ? 1 : 0));
    if (c.offered) {
      EXPECT_EQ(nlohmann::json::parse(http.requests().back().request.body)["password"], c.password);
    }
  }
}

// A keystroke pins the panel open and emptying both fields lets it go; the form leaving
// with text typed lets it go too, and leaving empty leaves the pin as it was.
TEST_F(Form, TypingPinsThePanelAndTheFormLeavingWithTextUnpinsIt) {
  h->tap(byLabel("Use email and password"));
  pump();
  EXPECT_TRUE(pins.empty()) << "opening the fields pinned the panel";
  typeIn("Email", "a");
  EXPECT_EQ(pins, std::vector<bool>{true});
  h->key(Key::backspace);
  pump();
  EXPECT_EQ(pins, (std::vector<bool>{true, false}));
  h->tap(byText("Take the form away"));
  pump();
  EXPECT_EQ(pins, (std::vector<bool>{true, false})) << "an empty form leaving touched the pin";

  pins.clear();
  build([](const std::string&) { return true; });
  h->tap(byLabel("Use email and password"));
  pump();
  typeIn("Password", "x");
  h->tap(byText("Take the form away"));
  pump();
  EXPECT_EQ(pins, (std::vector<bool>{true, false}));
}

// A provider sign-in that ends while both fields are empty takes the form back to the
// doors; with an e-mail typed the fields stay. While one waits with the fields closed, no
// pills of the form's own show under the row.
TEST_F(Form, AProviderSignInEndingClosesOnlyEmptyFields) {
  for (bool typed : {false, true}) {
    SCOPED_TRACE(typed ? "an e-mail typed" : "both fields empty");
    build([](const std::string&) { return true; }, [] {});
    h->tap(byLabel("Use email and password"));
    pump();
    if (typed) typeIn("Email", "ann@x.com");
    h->tap(byLabel("Continue with Google"));
    pump();
    ASSERT_TRUE(signIn.signInFlow()->isBusy());
    signIn.signInFlow()->startOver();
    pump();
    EXPECT_EQ(h->exists(byLabel("Email")), typed);
    EXPECT_EQ(h->exists(byLabel("Continue in browser")), !typed);
  }
  build([](const std::string&) { return true; }, [] {});
  h->tap(byLabel("Continue with Google"));
  pump();
  ASSERT_TRUE(signIn.signInFlow()->isBusy());
  EXPECT_FALSE(h->exists(byLabel("Back")));
  EXPECT_EQ(h->findAll(byLabel("Use email and password")).size(), 1u) << "only the row's own other door";
  signIn.signInFlow()->startOver();
}

// "Back" is offered under the doors and the fields only when the host gives it.
TEST_F(Form, BackOnlyWhenTheHostGivesIt) {
  for (bool given : {false, true}) {
    SCOPED_TRACE(given ? "given" : "not given");
    int backs = 0;
    build([](const std::string&) { return true; }, given ? std::function<void()>([&backs] { ++backs; }) : nullptr);
    EXPECT_EQ(h->exists(byLabel("Back")), given);
    h->tap(byLabel("Use email and password"));
    pump();
    ASSERT_EQ(h->exists(byLabel("Back")), given);
    if (!given) continue;
    h->tap(byLabel("Back"));
    EXPECT_EQ(backs, 1);
  }
}

// The two-step step's "Back to sign in" shows the fields again with the e-mail kept and
// the password empty; the panel stays pinned, since the e-mail is still there.
TEST_F(Form, BackFromTheTwoStepStepKeepsTheEmail) {
  h->tap(byLabel("Use email and password"));
  pump();
  typeIn("Email", "ann@x.com");
  typeIn("Password", "pw");
  http.answer("POST", "/auth/login", 403, R"({"error":"twostep_needed","pending":"hh"})");
  h->key(Key::returnKey);
  pump();
  ASSERT_TRUE(h->exists(byText("Type the code it shows")));
  h->tap(byLabel("Back to sign in"));
  pump();
  EXPECT_FALSE(h->exists(byText("Type the code it shows")));
  ASSERT_TRUE(h->exists(byLabel("Email")));
  EXPECT_TRUE(h->exists(byText("ann@x.com")));
  EXPECT_LT(h->get(byLabel("Sign in")).opacity(), 0.5) << "the password was kept";
  EXPECT_TRUE(pins.back());
}
