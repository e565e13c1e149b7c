// The login offer over an in-memory vault, a stand-in notch and extension port, and
// timers run by hand.
#include <gtest/gtest.h>

#include "passwords/offer/PasswordsOfferProvider.hpp"
#include "passwords/vault/FakePasswordsVault.hpp"
#include "platform/RunLoop.hpp"

using namespace halvo;
using namespace std::chrono_literals;
using Action = PasswordsOfferProvider::Action;

namespace {

class StubTyper final : public PasswordsLoginTyper {
 public:
  std::vector<PasswordsCredential> typed;
  PasswordsTypingResult answer = PasswordsTypingResult::typed;
  void type(const PasswordsCredential& c, const FocusedCodeField&, std::function<void(PasswordsTypingResult)> done) override {
    typed.push_back(c);
    done(answer);
  }
};

struct OfferFixture;
platform::Task<std::optional<FocusedCodeField>> frontField(OfferFixture* f);

struct OfferFixture : ::testing::Test {
  std::shared_ptr<StubTyper> typer = std::make_shared<StubTyper>();
  std::optional<FocusedCodeField> front;
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::shared_ptr<FakePasswordsVault> vault;
  std::shared_ptr<PasswordsOfferProvider> offer;
  std::vector<PasswordsLoginOfferView> posted;
  int ended = 0;
  bool portOpen = true;
  std::vector<std::pair<std::string, PasswordsBrowser>> pushed;
  std::vector<std::pair<double, std::function<void()>>> timers;
  std::vector<std::string> lines;
  std::string loginID;
  const std::optional<std::string> chrome = passwordsOfferBundleID(PasswordsBrowser::chrome);

  void SetUp() override {
    vault = std::make_shared<FakePasswordsVault>(FakePasswordsVault::Contents{}, [this] { return clock.wallNow(); });
    PasswordsLoginDraft d;
    d.title = "Example";
    d.websites = {"https://example.com"};
    d.username = "ann";
    d.password = "secret";
    loginID = run(vault->save(d))->id;
    PasswordsOfferProvider::Seams s;
    s.vault = vault;
    s.post = [this](const PasswordsLoginOfferView& v) { posted.push_back(v); };
    s.end = [this] { ++ended; };
    s.hasPort = [this](PasswordsBrowser) { return portOpen; };
    s.pushPicked = [this](const std::string& id, PasswordsBrowser b) {
      pushed.emplace_back(id, b);
      return true;
    };
    s.now = [this] { return clock.wallNow(); };
    s.schedule = [this](double seconds, std::function<void()> work) { timers.emplace_back(seconds, std::move(work)); };
    s.log = [this](const std::string& l) { lines.push_back(l); };
    s.main = &loop;
    s.typer = typer;
    s.focusedField = [this] { return frontField(this); };
    offer = PasswordsOfferProvider::make(s);
  }
  template <class T>
  T run(platform::Task<T> task) {
    std::optional<T> out;
    platform::spawn(loop, std::move(task), [&out](T v) { out = std::move(v); });
    loop.runUntilIdle();
    return std::move(*out);
  }
  void runVoid(platform::Task<void> task) {
    platform::spawn(loop, std::move(task));
    loop.runUntilIdle();
  }
  void see(const char* url, PasswordsPageKind kind = PasswordsPageKind::signin) {
    runVoid(offer->bridgePageSeen(url, kind, chrome));
  }
  std::string state() const { return offer->shown() ? offer->shown()->state : "none"; }
};

platform::Task<std::optional<FocusedCodeField>> frontField(OfferFixture* f) { co_return f->front; }

}  // namespace

TEST_F(OfferFixture, APageWithALoginIsOfferedAndOnlyThen) {
  see("https://example.com/signup", PasswordsPageKind::signup);
  see("https://nothing.test/login");
  EXPECT_TRUE(posted.empty()) << "a sign-up page or a site without logins got an offer";
  see("https://www.example.com/login");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].site, "example.com");
  EXPECT_EQ(posted[0].browser, PasswordsBrowser::chrome);
  EXPECT_EQ(posted[0].state, "locked");
  ASSERT_EQ(posted[0].logins.size(), 1u);
  EXPECT_EQ(posted[0].logins[0].username, "ann");
  for (const auto& l : lines) EXPECT_EQ(l.find("example"), std::string::npos) << l;
}

TEST_F(OfferFixture, NotNowKeepsThePageQuietForThirtySeconds) {
  see("https://example.com/login");
  EXPECT_EQ(offer->perform(Action::dismiss), std::nullopt);
  EXPECT_EQ(ended, 1);
  see("https://example.com/login");
  EXPECT_EQ(state(), "none");
  clock.advance(30s);
  see("https://example.com/login");
  EXPECT_EQ(state(), "locked");
}

TEST_F(OfferFixture, AFillGoesToTheExtensionAndWaitsForItToSayItFilled) {
  see("https://example.com/login");
  EXPECT_EQ(offer->perform(Action::fill), std::nullopt);
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed[0], std::make_pair(loginID, PasswordsBrowser::chrome));
  EXPECT_EQ(state(), "filling");
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_EQ(timers[0].first, PasswordsOfferProvider::extensionWaitSeconds);
  timers[0].second();  // the extension never said
  EXPECT_EQ(state(), "problem:noPasswordField");

  // Said in time: filled, folded 2.2 s later, and the page quiet after.
  offer->withdraw("test");
  see("https://example.com/login");
  timers.clear();
  ASSERT_EQ(offer->perform(Action::fill), std::nullopt);
  runVoid(offer->bridgeFilled("https://example.com/login", loginID));
  EXPECT_EQ(state(), "filled");
  ASSERT_EQ(timers.size(), 2u);
  timers[0].second();
  EXPECT_EQ(state(), "filled") << "the extension's wait outlived the fill";
  timers[1].second();
  EXPECT_EQ(state(), "none");
  EXPECT_TRUE(offer->isQuiet("https://example.com/login"));
}

TEST_F(OfferFixture, WithoutAnOpenPortNothingIsTypedBlind) {
  portOpen = false;
  see("https://example.com/login");
  EXPECT_EQ(offer->perform(Action::fill), std::nullopt);
  loop.runUntilIdle();
  EXPECT_TRUE(pushed.empty());
  EXPECT_TRUE(typer->typed.empty()) << "typed with no field in front";
  EXPECT_EQ(state(), "problem:noPasswordField");
}

TEST_F(OfferFixture, ABridgeFillPassesTheGate) {
  see("https://example.com/login");
  vault->setPanel({FakePasswordsVault::Panel::Case::cancels, ""});
  auto cancelled = run(offer->fillForBridge("https://example.com/login", loginID));
  EXPECT_EQ(cancelled.kind, PasswordsFillAnswer::Case::cancelled);
  EXPECT_EQ(state(), "locked");
  vault->setPanel({});
  auto filled = run(offer->fillForBridge("https://example.com/login", loginID));
  ASSERT_EQ(filled.kind, PasswordsFillAnswer::Case::credential);
  EXPECT_EQ(filled.credential.password, "secret");
  EXPECT_EQ(state(), "filled");
  EXPECT_EQ(run(offer->fillForBridge("https://example.com/login", "gone")).kind, PasswordsFillAnswer::Case::notFound);
}

TEST_F(OfferFixture, WithoutThePortTheLoginIsTypedIntoACheckedLoginField) {
  portOpen = false;
  see("https://example.com/login");
  FocusedCodeField search;
  search.evidence.role = "AXTextField";
  search.evidence.placeholder = "Search";
  front = search;
  EXPECT_EQ(offer->perform(Action::fill), std::nullopt);
  loop.runUntilIdle();
  EXPECT_TRUE(typer->typed.empty()) << "typed into a field that asks for no login";
  EXPECT_EQ(state(), "problem:noPasswordField");

  FocusedCodeField email = search;
  email.evidence.placeholder = "Email address";
  front = email;
  EXPECT_EQ(offer->perform(Action::fill), std::nullopt);
  loop.runUntilIdle();
  ASSERT_EQ(typer->typed.size(), 1u);
  EXPECT_EQ(typer->typed[0].password, "secret");
  EXPECT_EQ(state(), "filled");

  offer->withdraw("test");
  see("https://example.com/other");
  typer->answer = PasswordsTypingResult::focusMoved;
  EXPECT_EQ(offer->perform(Action::fill), std::nullopt);
  loop.runUntilIdle();
  EXPECT_EQ(state(), "problem:focusMoved");
}
