// The login offer over an in-memory vault, a stand-in notch, extension, typer and key
// tap, and timers fired by hand.
#include <gtest/gtest.h>

#include <algorithm>

#include "passwords/bridge/PasswordsBridgeRouter.hpp"
#include "passwords/offer/PasswordsOfferHotKeys.hpp"
#include "passwords/offer/PasswordsOfferProvider.hpp"
#include "platform/HotKeys.hpp"
#include "passwords/vault/FakePasswordsVault.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Task.hpp"
#include "platform/UserDefaults.hpp"

using namespace halvo;
using namespace std::chrono_literals;
using AK = PasswordsOfferAction::Kind;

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

class StubKeys final : public PasswordsOfferKeys {
 public:
  bool refuse = false;
  bool on = false;
  int starts = 0;
  std::vector<int> claimed;
  Decide decide;
  Act act;
  bool start(Decide d, Act a, std::vector<int> keys) override {
    ++starts;
    if (refuse) return false;
    decide = std::move(d);
    act = std::move(a);
    claimed = std::move(keys);
    on = true;
    return true;
  }
  void stop() override {
    on = false;
    claimed.clear();
  }
  bool running() const override { return on; }
};

// Codes whose current code and its end the test sets; unlock waits for the test.
class StubCodes final : public CodesLookup {
 public:
  std::vector<CodesLookupItem> saved;
  std::optional<CodesLookupCode> current;
  bool locked = false;
  std::function<void(bool)> pendingUnlock;
  std::vector<CodesLookupItem> items() override { return saved; }
  std::optional<CodesLookupCode> code(const std::string& id, std::chrono::system_clock::time_point) override {
    if (locked || std::none_of(saved.begin(), saved.end(), [&](const auto& i) { return i.id == id; })) return std::nullopt;
    return current;
  }
  bool isLocked() override { return locked; }
  void unlock(std::function<void(bool)> done) override { pendingUnlock = std::move(done); }
};

class StubCodeTyper final : public CodeTyper {
 public:
  std::vector<std::string> typed;
  CodeTypingResult answer = CodeTypingResult::done();
  void type(const std::string& code, std::function<bool()>, std::function<void(CodeTypingResult)> done) override {
    typed.push_back(code);
    done(answer);
  }
};

class StubPasteboard final : public CodeOfferPasteboard {
 public:
  std::vector<std::string> copied;
  bool works = true;
  bool copy(const std::string& code) override {
    copied.push_back(code);
    return works;
  }
};

// A flight that lands when the test says so.
class StubFlight final : public PasswordsFillPresenting {
 public:
  bool flies = true;
  std::vector<std::optional<std::string>> usernames;
  std::vector<std::string> codes;
  std::function<void()> landed;
  bool flyLogin(std::optional<std::string> username, std::optional<platform::Rect>, std::function<void()> l) override {
    if (!flies) return false;
    usernames.push_back(username);
    landed = std::move(l);
    return true;
  }
  bool flyCode(const std::string& code, const platform::Rect&, std::function<void()> l) override {
    if (!flies) return false;
    codes.push_back(code);
    landed = std::move(l);
    return true;
  }
};

// The page in front as the test says the browser shows it.
class OfferTestAddressReader final : public BrowserAddressReader {
 public:
  BrowserAddressReading answer;
  int reads = 0;
  void read(const CodeOfferBrowser&, int, std::function<void(BrowserAddressReading)> done) override {
    ++reads;
    done(answer);
  }
  std::optional<bool> isAllowed(const CodeOfferBrowser&) override { return true; }
};

// The vault over another, whose answers for a page come a second late, as a read off the
// loop does.
class SlowPagesVault final : public PasswordsVaultReading {
 public:
  SlowPagesVault(std::shared_ptr<FakePasswordsVault> inner, platform::RunLoop& loop)
      : inner_(std::move(inner)), loop_(loop) {}
  platform::Task<PasswordsCounts> counts() override { return inner_->counts(); }
  platform::Task<std::vector<PasswordsLoginSummary>> summaries() override { return inner_->summaries(); }
  platform::Task<std::vector<PasswordsLoginSummary>> summaries(std::string page) override {
    co_await platform::sleepFor(loop_, std::chrono::seconds(1));
    co_return co_await inner_->summaries(std::move(page));
  }
  platform::Task<PasswordsLockState> lockState() override { return inner_->lockState(); }
  platform::Task<PasswordsResult<PasswordsCredential>> credential(std::string id, PasswordsUnlockReason r) override {
    return inner_->credential(std::move(id), std::move(r));
  }
  platform::Task<PasswordsResult<PasswordsLogin>> login(std::string id, PasswordsUnlockReason r) override {
    return inner_->login(std::move(id), std::move(r));
  }

 private:
  std::shared_ptr<FakePasswordsVault> inner_;
  platform::RunLoop& loop_;
};

struct OfferFixture;
platform::Task<std::optional<FocusedCodeField>> frontField(OfferFixture* f);

struct OfferFixture : ::testing::Test {
  struct Timer {
    double seconds;
    std::function<void()> work;
    bool cancelled = false;
  };
  std::shared_ptr<StubTyper> typer = std::make_shared<StubTyper>();
  std::shared_ptr<StubKeys> keys = std::make_shared<StubKeys>();
  std::shared_ptr<StubCodes> codes = std::make_shared<StubCodes>();
  std::shared_ptr<StubCodeTyper> codeTyper = std::make_shared<StubCodeTyper>();
  std::shared_ptr<StubPasteboard> pasteboard = std::make_shared<StubPasteboard>();
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<CodeOfferPicks> picks = std::make_shared<CodeOfferPicks>(*defaults);
  std::shared_ptr<StubFlight> flight;  // set before SetUp's provider is remade
  std::shared_ptr<OfferTestAddressReader> pageInFront = std::make_shared<OfferTestAddressReader>();
  bool focused = true;
  int focusLooks = 0;
  std::optional<FocusedCodeField> front;
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::shared_ptr<FakePasswordsVault> vault;
  std::shared_ptr<PasswordsOfferProvider> offer;
  std::vector<PasswordsOffer> posted;
  int ended = 0;
  std::optional<bool> extensionOff = false;
  bool handOn = true;
  bool trusted = true, lidClosed = false;
  PasswordsOfferSurroundings around;
  PasswordsOfferPrefs prefs;
  std::vector<std::string> handed, opened;
  std::vector<std::shared_ptr<Timer>> timers;
  std::vector<std::string> lines;
  std::string loginID, secondID;
  const std::optional<std::string> chrome = passwordsOfferBundleID(PasswordsBrowser::chrome);

  std::string save(const char* title, const char* site, const char* user, const char* password) {
    PasswordsLoginDraft d;
    d.title = title;
    d.websites = {site};
    d.username = user;
    d.password = password;
    return run(vault->save(d))->id;
  }

  void SetUp() override {
    vault = std::make_shared<FakePasswordsVault>(FakePasswordsVault::Contents{}, [this] { return clock.wallNow(); });
    loginID = save("Example", "https://example.com", "ann", "secret");
    PasswordsOfferProvider::Seams s;
    s.vault = vault;
    s.show = [this](const PasswordsOffer& o) { posted.push_back(o); };
    s.end = [this] { ++ended; };
    s.extensionOff = [this](const std::optional<std::string>&) { return extensionOff; };
    s.handFill = [this](const std::string& id, const std::optional<std::string>&) {
      if (handOn) handed.push_back(id);
      return handOn;
    };
    s.now = [this] { return clock.wallNow(); };
    s.schedule = [this](double seconds, std::function<void()> work) {
      auto t = std::make_shared<Timer>(Timer{seconds, std::move(work)});
      timers.push_back(t);
      return PasswordsOfferProvider::Cancel([t] { t->cancelled = true; });
    };
    s.prefs = [this] { return prefs; };
    s.surroundings = [this] { return around; };
    s.trusted = [this] { return trusted; };
    s.lidClosed = [this] { return lidClosed; };
    s.openURL = [this](const std::string& u) { opened.push_back(u); };
    s.openAccessibility = [this] { opened.push_back("accessibility"); };
    s.log = [this](const std::string& l) { lines.push_back(l); };
    s.main = &loop;
    s.typer = typer;
    s.focusedField = [this](int) { return frontField(this); };
    s.stillFocused = [this](const CodeFieldTarget&) {
      ++focusLooks;
      return focused;
    };
    s.lookFocus = [this](CodeFieldTarget) -> platform::Task<bool> { co_return focused; };
    pageInFront->answer = BrowserAddressReading::of("https://example.com/login");
    s.reader = pageInFront;
    s.keys = keys;
    s.codes = codes;
    s.codeTyper = codeTyper;
    s.codePasteboard = pasteboard;
    s.picks = picks;
    s.pause = [this](double seconds) -> platform::Task<bool> {
      co_return co_await platform::sleepFor(
          loop, std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)));
    };
    seams = s;
    remake();
  }
  // A provider over the seams, with Chrome's process 7 in front.
  void remake() {
    offer = PasswordsOfferProvider::make(seams);
    offer->frontAppChanged(chrome, 7);
    loop.runUntilIdle();
  }
  PasswordsOfferProvider::Seams seams;
  void withFlight() {
    flight = std::make_shared<StubFlight>();
    seams.fillMotion = flight;
    remake();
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
  void act(PasswordsOfferAction a) { runVoid(offer->handle(a)); }
  void act(AK k) { act(PasswordsOfferAction::of(k)); }
  // Fires the live timers of that length, as the loop would once they are due.
  int fire(double seconds) {
    int n = 0;
    auto due = timers;
    for (auto& t : due)
      if (!t->cancelled && t->seconds == seconds) {
        t->cancelled = true;
        t->work();
        ++n;
      }
    loop.runUntilIdle();
    return n;
  }
  std::string state() const {
    const auto& o = offer->offer();
    if (!o) return "none";
    if (o->state.is(PasswordsOffer::State::Kind::problem)) return "problem:" + std::string(o->state.problem->logName());
    return std::string(toString(o->state.kind));
  }
  bool logged(const std::string& part) const {
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.find(part) != std::string::npos; });
  }
  static FocusedCodeField fieldWith(std::string placeholder, std::string subrole = "") {
    FocusedCodeField f;
    f.evidence.role = "AXTextField";
    f.evidence.placeholder = std::move(placeholder);
    f.evidence.subrole = std::move(subrole);
    f.target.pid = 42;
    return f;
  }
  void unlock() {
    PasswordsUnlockReason reason = PasswordsUnlockReason::fill("example.com");
    runVoid([](std::shared_ptr<FakePasswordsVault> v, PasswordsUnlockReason r) -> platform::Task<void> {
      (void)co_await v->unlock(std::move(r));
    }(vault, reason));
  }
};

platform::Task<std::optional<FocusedCodeField>> frontField(OfferFixture* f) { co_return f->front; }

}  // namespace

// The browsers a fill can be handed to, both ways: Vivaldi and plain Chromium, which the
// bridge knows, have no program here, so their reports name none and no fill goes to them.
TEST(PasswordsOfferBrowsers, OnlyTheKnownBrowsersHaveAProgram) {
  struct Case {
    PasswordsBrowser browser;
    bool program;
  };
  const Case cases[] = {
      {PasswordsBrowser::chrome, true},    {PasswordsBrowser::brave, true},    {PasswordsBrowser::edge, true},
      {PasswordsBrowser::vivaldi, false},  {PasswordsBrowser::chromium, false}, {PasswordsBrowser::other, false},
  };
  for (const auto& c : cases) {
    const auto program = passwordsOfferBundleID(c.browser);
    EXPECT_EQ(program.has_value(), c.program) << int(c.browser);
    if (program) {
      EXPECT_EQ(passwordsBrowserForProgram(program), c.browser) << *program;
    }
  }
  EXPECT_FALSE(passwordsBrowserForProgram(std::string("/usr/lib/chromium/chromium")));
  EXPECT_FALSE(passwordsBrowserForProgram(std::nullopt));
}

TEST_F(OfferFixture, APageWithALoginIsOfferedAndOnlyThen) {
  see("https://example.com/signup", PasswordsPageKind::signup);
  see("https://nothing.test/login");
  EXPECT_TRUE(posted.empty()) << "a sign-up page or a site without logins got an offer";
  see("https://www.example.com/login");
  ASSERT_EQ(posted.size(), 1u);
  const auto& o = posted[0];
  EXPECT_EQ(o.site, "example.com");
  EXPECT_EQ(o.name, "Example");
  EXPECT_EQ(o.browser, "Chrome");
  EXPECT_EQ(o.state, PasswordsOffer::State::of(PasswordsOffer::State::Kind::locked));
  EXPECT_EQ(o.route, PasswordsOffer::Route::viaExtension);
  ASSERT_EQ(o.logins.size(), 1u);
  EXPECT_EQ(o.logins[0].username, "ann");
  EXPECT_EQ(o.logins[0].used, "not used yet");
  EXPECT_TRUE(o.returnFills);
  EXPECT_TRUE(offer->claimed().contains("example.com"));
  EXPECT_TRUE(logged("offered 1 login, locked (site "));
  for (const auto& l : lines) EXPECT_EQ(l.find("example"), std::string::npos) << l;

  // The same page again changes nothing; without Accessibility Return does not fill.
  trusted = false;
  see("https://www.example.com/login");
  EXPECT_EQ(posted.size(), 1u);
}

TEST_F(OfferFixture, HttpLookalikeAndWaitingPages) {
  see("http://example.com/login");
  ASSERT_EQ(state(), "problem:failHttp");
  EXPECT_EQ(offer->offer()->state.problem->https, "https://example.com/login");
  EXPECT_FALSE(offer->claimed().contains("example.com")) << "a problem offer claims no site";
  act(AK::fix);
  EXPECT_EQ(state(), "none");
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/login"});

  see("https://examp1e.com/login");
  ASSERT_EQ(state(), "problem:lookalike");
  EXPECT_EQ(offer->offer()->state.problem->savedSite, "example.com");
  EXPECT_EQ(offer->offer()->name, "examp1e");
  EXPECT_TRUE(logged("is not a saved site; nearest saved site differs"));
  act(AK::fix);
  EXPECT_EQ(opened.back(), "https://example.com");

  around.onCall = true;
  see("https://example.com/login");
  see("https://example.com/login");
  EXPECT_EQ(state(), "none");
  auto waits = [this] {
    return std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.find("on a call") != std::string::npos; });
  };
  EXPECT_EQ(waits(), 1) << "a wait is logged once per reason";
  // A browser change lets go of the held page and of its logged reason with it.
  offer->frontAppChanged(std::string("/usr/bin/gedit"), 9);
  offer->frontAppChanged(chrome, 7);
  loop.runUntilIdle();
  see("https://example.com/login");
  EXPECT_EQ(waits(), 2) << "the same wait after a browser change was not logged";
  offer->retryHeld();
  loop.runUntilIdle();
  EXPECT_EQ(state(), "none") << "decided while the call goes on";
  around.onCall = false;
  offer->retryHeld();
  loop.runUntilIdle();
  EXPECT_EQ(state(), "locked");
}

// The offer's own tasks hold it weakly: one let go while the vault reads decides nothing
// more, and a task that ends leaves no trace behind.
TEST_F(OfferFixture, ATaskOfAProviderLetGoEndsAtItsNextWait) {
  seams.vault = std::make_shared<SlowPagesVault>(vault, loop);
  remake();
  around.onCall = true;
  platform::spawn(loop, offer->bridgePageSeen("https://example.com/login", PasswordsPageKind::signin, chrome));
  clock.advance(1s);
  loop.runUntilIdle();
  ASSERT_TRUE(logged("on a call")) << "the page did not wait";
  EXPECT_EQ(offer->runningTasks(), 0u);

  around.onCall = false;
  offer->retryHeld();
  EXPECT_EQ(offer->runningTasks(), 1u);
  loop.runUntilIdle();
  EXPECT_EQ(offer->runningTasks(), 1u) << "the decision is waiting for the vault";
  offer.reset();
  clock.advance(1s);
  loop.runUntilIdle();
  EXPECT_TRUE(posted.empty()) << "a provider let go still offered";
}

// An action from the notch runs as one of the offer's tracked tasks, and not at all once
// the offer is let go.
TEST_F(OfferFixture, TheNotchsActionsRunAsTrackedTasks) {
  see("https://example.com/login");
  ASSERT_EQ(state(), "locked");
  offer->perform(PasswordsOfferAction::of(AK::dismiss));
  EXPECT_EQ(offer->runningTasks(), 1u);
  loop.runUntilIdle();
  EXPECT_EQ(offer->runningTasks(), 0u);
  EXPECT_EQ(state(), "none") << "the action did not run";

  see("https://example.com/signin");
  ASSERT_EQ(state(), "locked");
  const auto before = lines.size();
  offer->perform(PasswordsOfferAction::of(AK::dismiss));
  offer.reset();
  loop.runUntilIdle();
  EXPECT_EQ(lines.size(), before) << "an action ran for an offer let go";
}

TEST_F(OfferFixture, NotNowKeepsThePageQuietForThirtySeconds) {
  see("https://example.com/login");
  act(AK::dismiss);
  EXPECT_EQ(ended, 1);
  EXPECT_TRUE(logged("this page stays quiet for 30 s"));
  see("https://example.com/login");
  EXPECT_EQ(state(), "none");
  clock.advance(29s);
  see("https://example.com/login");
  EXPECT_EQ(state(), "none");
  clock.advance(1s);
  see("https://example.com/login");
  EXPECT_EQ(state(), "locked");
}

TEST_F(OfferFixture, AFillHandedToTheExtensionWaitsForItsAskAndItsReport) {
  see("https://example.com/login");
  act(AK::fill);
  EXPECT_EQ(handed, std::vector<std::string>{loginID});
  EXPECT_EQ(state(), "waiting");
  EXPECT_TRUE(logged("asked for Touch ID to fill"));
  EXPECT_EQ(fire(PasswordsOfferProvider::extensionAskSeconds), 1);  // the extension never asked
  EXPECT_EQ(state(), "problem:failFill");
  EXPECT_TRUE(logged("the extension did not ask for the login"));

  // The ask comes: the gate passes, the offer fills, the report folds it 2.2 s later.
  offer->withdraw("test");
  see("https://example.com/login");
  act(AK::fill);
  auto answer = run(offer->fillForBridge("https://example.com/login", loginID));
  ASSERT_EQ(answer.kind, PasswordsFillAnswer::Case::credential);
  EXPECT_EQ(answer.credential.password, "secret");
  EXPECT_EQ(state(), "filling");
  EXPECT_EQ(fire(PasswordsOfferProvider::extensionAskSeconds), 0) << "the ask's wait outlived the ask";
  runVoid(offer->bridgeFilled("https://example.com/login", loginID));
  EXPECT_EQ(state(), "filled");
  EXPECT_EQ(fire(PasswordsOfferProvider::extensionFillSeconds), 0) << "the fill's wait outlived the report";
  EXPECT_EQ(fire(PasswordsOfferProvider::foldSeconds), 1);
  EXPECT_EQ(state(), "none");
  EXPECT_TRUE(offer->isQuiet("https://example.com/login"));
}

TEST_F(OfferFixture, TypingNeedsAccessibilityAndACheckedLoginField) {
  extensionOff = std::nullopt;  // no port: the offer types
  see("https://example.com/login");
  ASSERT_EQ(offer->offer()->route, PasswordsOffer::Route::byTyping);
  struct Case {
    bool trusted;
    std::optional<FocusedCodeField> field;
    PasswordsTypingResult result;
    std::string state;
    std::size_t typed;
  } cases[] = {
      {false, fieldWith("Email"), PasswordsTypingResult::typed, "problem:needsAccessibility", 0},
      {true, std::nullopt, PasswordsTypingResult::typed, "problem:failFill", 0},
      {true, fieldWith("Search"), PasswordsTypingResult::typed, "problem:failFill", 0},
      {true, fieldWith("Email"), PasswordsTypingResult::focusMoved, "problem:focusMoved", 1},
      {true, fieldWith("Email"), PasswordsTypingResult::refused, "problem:needsAccessibility", 1},
      {true, fieldWith("", "AXSecureTextField"), PasswordsTypingResult::typed, "filled", 1},
  };
  for (const auto& c : cases) {
    offer->withdraw("next case");
    clock.advance(31s);
    see("https://example.com/login");
    trusted = c.trusted;
    front = c.field;
    typer->typed.clear();
    typer->answer = c.result;
    act(AK::fill);
    EXPECT_EQ(state(), c.state) << c.state;
    EXPECT_EQ(typer->typed.size(), c.typed) << c.state;
  }
  EXPECT_TRUE(handed.empty());
  EXPECT_TRUE(logged("typed through Accessibility"));

  // A focus that moved is fixed by filling in again.
  offer->withdraw("again");
  clock.advance(31s);
  see("https://example.com/login");
  front = fieldWith("Email");
  typer->answer = PasswordsTypingResult::focusMoved;
  act(AK::fill);
  ASSERT_EQ(state(), "problem:focusMoved");
  typer->answer = PasswordsTypingResult::typed;
  act(AK::fix);
  EXPECT_EQ(state(), "filled");
}

TEST_F(OfferFixture, ABridgeFillPassesTheGateOnTheNotch) {
  EXPECT_EQ(run(offer->fillForBridge("http://example.com/login", loginID)).kind, PasswordsFillAnswer::Case::refused);
  EXPECT_TRUE(vault->asked().empty()) << "an http page reached the vault";
  EXPECT_EQ(run(offer->fillForBridge("https://example.com/login", "gone")).kind, PasswordsFillAnswer::Case::notFound);

  vault->setPanel({FakePasswordsVault::Panel::Case::cancels, ""});
  auto cancelled = run(offer->fillForBridge("https://example.com/login", loginID));
  EXPECT_EQ(cancelled.kind, PasswordsFillAnswer::Case::cancelled);
  EXPECT_EQ(state(), "locked") << "the gate's offer goes back to locked";
  EXPECT_TRUE(logged("cancelled at the panel"));
  vault->setPanel({});
  auto filled = run(offer->fillForBridge("https://example.com/login", loginID));
  ASSERT_EQ(filled.kind, PasswordsFillAnswer::Case::credential);
  EXPECT_EQ(state(), "filling");
  EXPECT_EQ(fire(PasswordsOfferProvider::extensionFillSeconds), 1);
  EXPECT_EQ(state(), "none");
  EXPECT_TRUE(logged("the extension did not say it filled"));

  // Unlocked with the policy once: no gate on the notch, and no new Touch ID line.
  lines.clear();
  auto again = run(offer->fillForBridge("https://example.com/login", loginID));
  EXPECT_EQ(again.kind, PasswordsFillAnswer::Case::credential);
  EXPECT_EQ(state(), "none");
  EXPECT_FALSE(logged("asked for Touch ID"));
  EXPECT_TRUE(logged(", after the gate)"));
}

TEST_F(OfferFixture, ABridgeFillsGateNamesTheBrowserInFrontAndFliesTheCapsule) {
  withFlight();
  offer->frontAppChanged(chrome, 7);
  auto filled = run(offer->fillForBridge("https://example.com/login", loginID));
  ASSERT_EQ(filled.kind, PasswordsFillAnswer::Case::credential);
  ASSERT_TRUE(offer->shown());
  EXPECT_EQ(offer->shown()->bundleID, chrome);
  EXPECT_EQ(offer->shown()->pid, 7);
  EXPECT_EQ(offer->offer()->browser, "Chrome") << "the gate's offer was named after no browser";
  EXPECT_EQ(flight->usernames, std::vector<std::optional<std::string>>{std::string("ann")})
      << "the capsule did not leave the notch when the login was handed out";
  EXPECT_TRUE(logged(", Chrome, after the gate)")) << "the log line did not name the browser in front";
}

TEST_F(OfferFixture, TheWidgetsPageInFrontIsReadFromTheBrowser) {
  auto reader = std::make_shared<OfferTestAddressReader>();
  seams.reader = reader;
  remake();
  see("https://example.com/login");  // what the extension reported last is no answer
  struct Case {
    BrowserAddressReading reading;
    std::optional<std::string> url;
  } cases[] = {
      {BrowserAddressReading::of("https://other.example.org/signin"), "https://other.example.org/signin"},
      {BrowserAddressReading::of("http://example.com/login"), std::nullopt},
      {BrowserAddressReading::nothing(), std::nullopt},
      {BrowserAddressReading::failure(-1), std::nullopt},
      {BrowserAddressReading::refused(), std::nullopt},
  };
  for (const auto& c : cases) {
    reader->answer = c.reading;
    const auto page = run(offer->frontPage(chrome, 7));
    EXPECT_EQ(page ? std::optional<std::string>(page->url) : std::nullopt, c.url) << int(c.reading.kind);
    if (page) {
      EXPECT_EQ(page->browser, PasswordsBrowser::chrome);
    }
  }
  EXPECT_FALSE(run(offer->frontPage(std::nullopt, 7))) << "no browser in front";
  EXPECT_EQ(reader->reads, 5);
}

TEST_F(OfferFixture, CopyAndItsFailures) {
  see("https://example.com/login");
  act(AK::copy);
  EXPECT_EQ(state(), "copied");
  EXPECT_EQ(pasteboard->copied, std::vector<std::string>{"secret"}) << "the password goes on the codes' pasteboard";
  act(PasswordsOfferAction::select(0));
  EXPECT_EQ(state(), "offering") << "a new pick ends the copied look";
  act(PasswordsOfferAction::select(5));
  EXPECT_EQ(offer->offer()->selected, 0);

  pasteboard->works = false;
  act(AK::copy);
  EXPECT_EQ(state(), "problem:copyFailed");
  EXPECT_TRUE(logged("pasteboard writeObjects false"));
  pasteboard->works = true;
  act(AK::fix);
  EXPECT_EQ(state(), "copied");
  // No pasteboard at all refuses the copy the same way.
  seams.codePasteboard = nullptr;
  remake();
  see("https://example.com/login");
  act(AK::copy);
  EXPECT_EQ(state(), "problem:copyFailed");
  seams.codePasteboard = pasteboard;
  remake();

  // Cancelled at the panel from a problem: the problem shows again.
  offer->withdraw("again");
  clock.advance(31s);
  extensionOff = std::nullopt;
  see("https://example.com/login");
  front = fieldWith("Email");
  typer->answer = PasswordsTypingResult::focusMoved;
  act(AK::fill);
  ASSERT_EQ(state(), "problem:focusMoved");
  runVoid(vault->lock());
  vault->setPanel({FakePasswordsVault::Panel::Case::cancels, ""});
  act(AK::copy);
  EXPECT_EQ(state(), "problem:focusMoved");
}

TEST_F(OfferFixture, WithTheLidClosedTheLoginPasswordIsAskedOnFix) {
  lidClosed = true;
  see("https://example.com/login");
  act(AK::copy);
  EXPECT_EQ(state(), "problem:failTouch");
  EXPECT_TRUE(logged("Touch ID unavailable (lid closed; asked for the Mac password)"));
  EXPECT_TRUE(pasteboard->copied.empty());
  act(AK::fix);  // retries the copy, not a fill, skipping the lid check
  EXPECT_EQ(state(), "copied");
  EXPECT_TRUE(handed.empty());
}

TEST_F(OfferFixture, KeysAreCaughtOnlyWhileTheOfferIsHoveredAndTakesThem) {
  secondID = save("Example", "https://example.com", "bob", "other");
  see("https://example.com/login");
  EXPECT_FALSE(keys->on);
  act(PasswordsOfferAction::pointer(true));
  ASSERT_TRUE(keys->on);
  EXPECT_NE(std::find(keys->claimed.begin(), keys->claimed.end(), PasswordsOfferKeyRule::returnKey), keys->claimed.end());
  EXPECT_NE(std::find(keys->claimed.begin(), keys->claimed.end(), PasswordsOfferKeyRule::downKey), keys->claimed.end());
  // Down selects the second login through the rule and the effect.
  const auto d = keys->decide(PasswordsOfferKeyRule::downKey, 0, false);
  ASSERT_TRUE(d.swallow && d.effect);
  keys->act(*d.effect);
  loop.runUntilIdle();
  EXPECT_EQ(offer->offer()->selected, 1);
  act(PasswordsOfferAction::pointer(false));
  EXPECT_FALSE(keys->on) << "a pointer that left kept the keys";

  act(PasswordsOfferAction::pointer(true));
  ASSERT_TRUE(keys->on);
  act(AK::fill);  // waiting: no keys
  EXPECT_FALSE(keys->on);
  offer->withdraw("gone");
  EXPECT_FALSE(offer->hovering());

  keys->refuse = true;
  clock.advance(31s);
  see("https://example.com/login");
  act(PasswordsOfferAction::pointer(true));
  act(PasswordsOfferAction::pointer(false));
  act(PasswordsOfferAction::pointer(true));
  EXPECT_EQ(keys->starts, 4) << "a refused tap was asked again for the same offer";
  EXPECT_TRUE(logged("keys not caught (keyboard event tap refused, " + *chrome + ")")) << "the browser in front";
}

TEST_F(OfferFixture, ThePickedReportFoldsTheOfferUnlessItWaitsForTheGate) {
  secondID = save("Example", "https://example.com", "bob", "other");
  see("https://example.com/login");
  runVoid(offer->bridgePicked("https://example.com/login", secondID));
  EXPECT_EQ(state(), "locked");
  EXPECT_EQ(offer->offer()->selected, 1);
  unlock();
  offer->withdraw("again");
  clock.advance(31s);
  see("https://example.com/login");
  ASSERT_EQ(state(), "offering");
  runVoid(offer->bridgePicked("https://example.com/login", secondID));
  EXPECT_EQ(state(), "none");
  EXPECT_TRUE(logged("; picked in the page)"));
}

TEST_F(OfferFixture, TheWidgetsFillGoesToTheExtensionOrIsTyped) {
  const PasswordsCredential cred{loginID, "ann", "secret"};
  auto widget = [&](const char* url, PasswordsBrowser b, std::optional<std::string> bundle, int pid) {
    std::optional<bool> out;
    platform::spawn(loop, offer->fillFromWidget(cred, url, b, bundle, pid), [&out](bool v) { out = v; });
    loop.runUntilIdle();
    return out;
  };
  EXPECT_EQ(widget("http://example.com/", PasswordsBrowser::chrome, chrome, 7), false);
  EXPECT_TRUE(logged("widget fill refused (not a page over https)"));
  see("https://example.com/login");
  EXPECT_EQ(widget("https://example.com/", PasswordsBrowser::chrome, chrome, 0), false);
  EXPECT_TRUE(logged("the browser left the front"));
  EXPECT_EQ(widget("https://example.com/", PasswordsBrowser::safari, chrome, 7), false);

  // Through the extension: true only after its report for this login and site.
  std::optional<bool> result;
  platform::spawn(loop, offer->fillFromWidget(cred, "https://example.com/", PasswordsBrowser::chrome, chrome, 7),
                  [&result](bool v) { result = v; });
  loop.runUntilIdle();
  EXPECT_FALSE(result);
  auto handedOut = run(offer->fillForBridge("https://example.com/login", loginID));
  EXPECT_EQ(handedOut.kind, PasswordsFillAnswer::Case::credential);
  EXPECT_TRUE(logged("the widget's Fill in)"));
  runVoid(offer->bridgeFilled("https://other.test/", loginID));
  EXPECT_FALSE(result);
  runVoid(offer->bridgeFilled("https://example.com/login", loginID));
  EXPECT_EQ(result, true);

  // No report within 14 s: false.
  result.reset();
  clock.advance(31s);
  offer->withdraw("x");
  see("https://example.com/login");
  platform::spawn(loop, offer->fillFromWidget(cred, "https://example.com/", PasswordsBrowser::chrome, chrome, 7),
                  [&result](bool v) { result = v; });
  loop.runUntilIdle();
  EXPECT_EQ(fire(PasswordsOfferProvider::widgetWaitSeconds), 1);
  EXPECT_EQ(result, false);

  // The hand-out refused: typed instead.
  handOn = false;
  front = fieldWith("Email");
  typer->typed.clear();
  EXPECT_EQ(widget("https://example.com/", PasswordsBrowser::chrome, chrome, 7), true);
  EXPECT_EQ(typer->typed.size(), 1u);
}

TEST_F(OfferFixture, AnOfferTheExtensionReportedGoesWithItsBrowser) {
  see("https://example.com/login");
  ASSERT_EQ(state(), "locked");
  EXPECT_EQ(offer->shown()->pid, 7) << "the report was not tied to the browser in front";
  offer->frontAppChanged(std::string("/usr/bin/gedit"), 9);
  EXPECT_EQ(state(), "none");
  EXPECT_TRUE(logged("the browser left the front)"));

  // A report from a browser that is not in front shows nothing, nor does one that names no
  // browser (the AutoFill client), even with the browser back in front.
  see("https://example.com/login");
  EXPECT_EQ(state(), "none");
  offer->frontAppChanged(chrome, 8);
  loop.runUntilIdle();
  ASSERT_EQ(state(), "none");
  runVoid(offer->bridgePageSeen("https://example.com/login", PasswordsPageKind::signin, std::nullopt));
  EXPECT_EQ(state(), "none");
  runVoid(offer->bridgePageSeen("https://example.com/login", PasswordsPageKind::signin, std::string("/opt/vivaldi/vivaldi")));
  EXPECT_EQ(state(), "none") << "a browser outside the known ones";
  loop.runUntilIdle();
  see("https://example.com/login");
  ASSERT_TRUE(offer->shown());
  EXPECT_EQ(offer->shown()->pid, 8) << "the offer follows the process in front";
}

TEST_F(OfferFixture, TheWidgetsFillChecksThePageInFrontNotTheLastReport) {
  const PasswordsCredential cred{loginID, "ann", "secret"};
  extensionOff = true;  // no extension: nothing was ever reported
  front = fieldWith("Email");
  struct Case {
    const char* name;
    BrowserAddressReading reading;
    bool filled;
    const char* line;
  } cases[] = {
      {"the same site in front", BrowserAddressReading::of("https://example.com/account"), true, nullptr},
      {"another site in front", BrowserAddressReading::of("https://other.test/login"), false, "the page in front changed"},
      {"a reading that fails", BrowserAddressReading::failure(-1), false, "the page in front changed"},
      {"a refused reading", BrowserAddressReading::refused(), false, "the page in front changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lines.clear();
    typer->typed.clear();
    pageInFront->answer = c.reading;
    std::optional<bool> result;
    platform::spawn(loop, offer->fillFromWidget(cred, "https://example.com/", PasswordsBrowser::chrome, chrome, 7),
                    [&result](bool v) { result = v; });
    loop.runUntilIdle();
    EXPECT_EQ(result, c.filled);
    EXPECT_EQ(typer->typed.size(), c.filled ? 1u : 0u);
    if (c.line) {
      EXPECT_TRUE(logged(c.line));
    }
    clock.advance(31s);
  }
}

TEST(PasswordsOfferHotKeysTest, GrabsExactlyTheClaimedKeysAndLetsGoOfTheRest) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::MemoryHotKeys desktop;
  bool live = false;
  PasswordsOfferHotKeys keys([&desktop] { return &desktop; }, loop, [&live] { return live; });
  std::vector<PasswordsOfferKeyRule::Effect> effects;
  auto rule = [](int key, std::uint64_t flags, bool repeat) {
    return PasswordsOfferKeyRule::decide(key, flags, repeat, false, 3, 0, true);
  };
  auto act = [&](PasswordsOfferKeyRule::Effect e) { effects.push_back(e); };
  namespace R = PasswordsOfferKeyRule;
  // Before the launch has begun no key is taken.
  EXPECT_FALSE(keys.start(rule, act, R::claimedKeys(false, 3, true)));
  EXPECT_TRUE(desktop.registered().empty());
  EXPECT_FALSE(keys.running());
  live = true;
  ASSERT_TRUE(keys.start(rule, act, R::claimedKeys(false, 3, true)));
  EXPECT_EQ(desktop.registered().size(), R::claimedKeys(false, 3, true).size());
  EXPECT_TRUE(desktop.press({static_cast<std::uint16_t>(R::downKey), 0}));
  EXPECT_TRUE(effects.empty()) << "an effect ran inside the press";
  loop.runUntilIdle();
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_EQ(effects[0], (R::Effect{R::Effect::Kind::select, 1}));

  // One login and no Return: nothing is held; a taken key fails the start and holds nothing.
  ASSERT_TRUE(keys.start(rule, act, R::claimedKeys(false, 1, false)));
  EXPECT_TRUE(desktop.registered().empty());
  desktop.markTaken({static_cast<std::uint16_t>(R::enterKey), 0});
  EXPECT_FALSE(keys.start(rule, act, R::claimedKeys(false, 3, true)));
  EXPECT_TRUE(desktop.registered().empty());
  EXPECT_FALSE(keys.running());
}

namespace {
class StubAddressReader final : public BrowserAddressReader {
 public:
  BrowserAddressReading answer = BrowserAddressReading::nothing();
  int reads = 0;
  void read(const CodeOfferBrowser&, int, std::function<void(BrowserAddressReading)> done) override {
    ++reads;
    done(answer);
  }
  std::optional<bool> isAllowed(const CodeOfferBrowser&) override { return true; }
};
}  // namespace

TEST_F(OfferFixture, ABrowserWithoutItsExtensionIsReadEveryPoll) {
  // Made again with a reader: the pages of a browser in front without its extension.
  auto reader = std::make_shared<StubAddressReader>();
  std::vector<std::shared_ptr<Timer>> polls;
  PasswordsOfferProvider::Seams s;
  s.vault = vault;
  s.show = [this](const PasswordsOffer& o) { posted.push_back(o); };
  s.end = [this] { ++ended; };
  s.extensionOff = [](const std::optional<std::string>&) { return std::optional<bool>(); };
  s.now = [this] { return clock.wallNow(); };
  s.trusted = [this] { return trusted; };
  s.log = [this](const std::string& l) { lines.push_back(l); };
  s.main = &loop;
  s.reader = reader;
  s.fieldEvidence = [this](int) { return front; };
  s.repeating = [&polls](double seconds, std::function<void()> work) {
    auto t = std::make_shared<Timer>(Timer{seconds, std::move(work)});
    polls.push_back(t);
    return PasswordsOfferProvider::Cancel([t] { t->cancelled = true; });
  };
  offer = PasswordsOfferProvider::make(s);
  auto poll = [&] {
    for (auto& t : polls)
      if (!t->cancelled) t->work();
    loop.runUntilIdle();
  };

  reader->answer = BrowserAddressReading::of("https://example.com/login");
  front = fieldWith("Search");
  offer->frontAppChanged(chrome, 7);
  loop.runUntilIdle();
  ASSERT_EQ(polls.size(), 1u);
  EXPECT_EQ(polls[0]->seconds, PasswordsOfferProvider::pollSeconds);
  EXPECT_EQ(state(), "none") << "a search field asks for no login";
  front = fieldWith("Email");
  poll();
  ASSERT_EQ(state(), "locked");
  EXPECT_EQ(offer->shown()->source, PasswordsOfferProvider::Source::lookedAt);
  EXPECT_EQ(offer->shown()->pid, 7);
  const int reads = reader->reads;
  poll();
  EXPECT_EQ(posted.size(), 1u) << "the same page was offered again";
  EXPECT_EQ(reader->reads, reads + 1);

  // Without Accessibility only a sign-in path is offered; no page in front withdraws.
  offer->withdraw("again");
  trusted = false;
  reader->answer = BrowserAddressReading::of("https://example.com/home");
  poll();
  EXPECT_EQ(state(), "none");
  reader->answer = BrowserAddressReading::of("https://example.com/sign-in");
  poll();
  EXPECT_EQ(state(), "locked");
  reader->answer = BrowserAddressReading::nothing();
  poll();
  EXPECT_EQ(state(), "none");
  EXPECT_TRUE(logged("no page in front)"));

  // Another program in front: the poll stops and a looked-at offer goes.
  reader->answer = BrowserAddressReading::of("https://example.com/sign-in");
  poll();
  ASSERT_EQ(state(), "locked");
  offer->frontAppChanged(std::string("/usr/bin/gedit"), 9);
  EXPECT_EQ(state(), "none");
  EXPECT_TRUE(logged("the browser left the front)"));
  EXPECT_TRUE(std::all_of(polls.begin(), polls.end(), [](const auto& t) { return t->cancelled; }));
}

TEST_F(OfferFixture, TheOffersSettingStartsAndStopsTheOffer) {
  PasswordsOfferSwitch offers(offer, [this] { return prefs; }, [this](const std::string& l) { lines.push_back(l); });
  offers.apply();
  EXPECT_TRUE(offers.running());
  see("https://example.com/login");
  ASSERT_EQ(state(), "locked");
  lines.clear();
  offers.apply();  // another default changed: nothing to say
  EXPECT_TRUE(lines.empty());
  prefs.offers = false;
  offers.apply();
  EXPECT_FALSE(offers.running());
  EXPECT_EQ(state(), "none");
  EXPECT_TRUE(logged("login offer stopped (switched off in Settings)"));
  see("https://example.com/other");
  EXPECT_EQ(state(), "none") << "offered while switched off";
}

namespace {

// The login offer's road to a code: a login typed on the sign-in page, then the site's
// code page, with the code saved for the login's account.
struct CodeAfterLogin : OfferFixture {
  using CK = CodeOffer::State::Kind;
  void SetUp() override {
    OfferFixture::SetUp();
    codes->saved = {CodesLookupItem{"code-ann", "Example", "", "ann", std::string("example.com"), std::nullopt, true},
                    CodesLookupItem{"code-bob", "Example", "", "bob", std::string("example.com"), std::nullopt, true}};
    setCode("123456", 20s);
    extensionOff = std::nullopt;  // no extension: typed
  }
  void setCode(std::string digits, std::chrono::milliseconds left) {
    const auto at = clock.wallNow();
    codes->current = CodesLookupCode{std::move(digits), at, at + left};
  }
  void typeTheLogin() {
    see("https://example.com/login");
    front = fieldWith("Email");
    act(AK::fill);
    ASSERT_EQ(state(), "filled");
    front = fieldWith("Code");
  }
  void seeCodePage(const char* url = "https://example.com/2fa") { see(url, PasswordsPageKind::code); }
  const CodeOffer* code() const {
    const auto& o = offer->offer();
    return o && o->state.code ? &*o->state.code : nullptr;
  }
  std::string codeState() const { return code() ? std::string(toString(code()->state.kind)) : "none"; }
};

}  // namespace

TEST_F(CodeAfterLogin, TheFilledLoginsCodeIsOfferedOnTheNextPageAndTyped) {
  typeTheLogin();
  ASSERT_TRUE(offer->carry());
  EXPECT_EQ(offer->carry()->username, "ann");
  EXPECT_TRUE(offer->handoff()->holds("example.com", clock.wallNow() + 299s)) << "the code offer must stand back";
  EXPECT_EQ(picks->pick("example.com", {"code-ann", "code-bob"}), std::optional<std::string>("code-ann"));

  seeCodePage();
  ASSERT_NE(code(), nullptr);
  EXPECT_EQ(codeState(), "offering");
  ASSERT_EQ(code()->accounts.size(), 1u);
  EXPECT_EQ(code()->accounts[0].id, "code-ann") << "the account of the filled login, not a pick among two";
  EXPECT_EQ(code()->accounts[0].name, "Example");
  EXPECT_EQ(code()->accounts[0].code->digits, "123456");
  EXPECT_EQ(offer->offer()->logins.at(0).id, loginID);
  EXPECT_TRUE(offer->claimed().contains("example.com"));
  EXPECT_TRUE(logged("offered a code (site "));

  act(AK::fill);
  EXPECT_EQ(codeTyper->typed, std::vector<std::string>{"123456"});
  EXPECT_EQ(codeState(), "filled");
  EXPECT_TRUE(logged("; the pick carried over from the login)"));
  EXPECT_FALSE(offer->carry()) << "a typed code ends the carry";
  fire(PasswordsOfferProvider::foldSeconds);
  EXPECT_EQ(state(), "none");
  EXPECT_FALSE(offer->claimed().contains("example.com"));
}

// The carried username meets its account lower-cased in every script.
TEST_F(CodeAfterLogin, TheCarriedUsernameMatchesItsAccountWhateverItsCase) {
  codes->saved = {CodesLookupItem{"code-anna", "Example", "", "\u00C9mile", std::string("example.com"), std::nullopt, true},
                  CodesLookupItem{"code-bob", "Example", "", "bob", std::string("example.com"), std::nullopt, true}};
  PasswordsLoginDraft d;
  d.title = "Example";
  d.websites = {"https://example.com"};
  d.username = "\u00E9mile";
  d.password = "secret";
  ASSERT_TRUE(run(vault->update(loginID, d)));
  typeTheLogin();
  ASSERT_TRUE(offer->carry());
  seeCodePage();
  ASSERT_NE(code(), nullptr);
  ASSERT_EQ(code()->accounts.size(), 1u);
  EXPECT_EQ(code()->accounts[0].id, "code-anna");
}

TEST_F(CodeAfterLogin, TheCarryHoldsForItsSiteAndFiveMinutesOnly) {
  struct Case {
    std::chrono::seconds after;
    const char* page;
    bool offered;
  } cases[] = {
      {299s, "https://example.com/2fa", true},
      {300s, "https://example.com/2fa", false},
      {10s, "https://other.test/2fa", false},
  };
  for (const auto& c : cases) {
    offer->withdraw("next case");
    clock.advance(31s);
    typeTheLogin();
    clock.advance(c.after);
    setCode("654321", 20s);
    seeCodePage(c.page);
    EXPECT_EQ(code() != nullptr, c.offered) << c.page << " after " << c.after.count() << " s";
    if (!c.offered) {
      EXPECT_TRUE(offer->carry()) << "a page the carry is not for leaves it alone";
    }
  }
}

TEST_F(CodeAfterLogin, LockedCodesAreUnlockedAndShownBeforeTheyAreFilled) {
  typeTheLogin();
  codes->locked = true;
  seeCodePage();
  ASSERT_EQ(codeState(), "locked");
  EXPECT_FALSE(code()->accounts[0].code) << "no digits while locked";
  EXPECT_EQ(code()->accounts[0].account, "ann");

  act(AK::fill);
  EXPECT_EQ(codeState(), "unlocking");
  ASSERT_TRUE(codes->pendingUnlock);
  std::exchange(codes->pendingUnlock, {})(false);
  loop.runUntilIdle();
  EXPECT_EQ(codeState(), "locked");
  EXPECT_TRUE(logged("unlock cancelled (site "));

  act(AK::fill);
  codes->locked = false;
  std::exchange(codes->pendingUnlock, {})(true);
  loop.runUntilIdle();
  EXPECT_EQ(codeState(), "offering");
  EXPECT_EQ(code()->accounts[0].code->digits, "123456");
  EXPECT_TRUE(codeTyper->typed.empty()) << "an unlock shows the code, a second Fill fills it";
}

TEST_F(CodeAfterLogin, TheShownCodeRollsOverWhenItEnds) {
  typeTheLogin();
  setCode("111111", 200ms);
  seeCodePage();
  ASSERT_EQ(codeState(), "offering");
  act(AK::copy);
  EXPECT_EQ(pasteboard->copied, std::vector<std::string>{"111111"});
  EXPECT_EQ(codeState(), "copied");
  setCode("222222", 30s);
  EXPECT_EQ(fire(0.25), 1) << "the code ends in 0.2 s: refreshed 0.05 s after";
  EXPECT_EQ(code()->accounts[0].code->digits, "222222");
  EXPECT_EQ(codeState(), "offering") << "a new code is not the one copied";

  // A code already ended is read again at the shortest wait; a failed copy shows its problem.
  setCode("333333", -1s);
  EXPECT_EQ(fire(30.05), 1);
  EXPECT_EQ(fire(0.05), 1);
  pasteboard->works = false;
  act(AK::copy);
  EXPECT_EQ(codeState(), "problem");
  EXPECT_TRUE(logged("copy failed (site "));
}

TEST_F(CodeAfterLogin, ACodeHandedToTheExtensionAndItsReport) {
  typeTheLogin();
  extensionOff = false;
  seeCodePage();
  ASSERT_EQ(offer->offer()->route, PasswordsOffer::Route::viaExtension);
  act(AK::fill);
  EXPECT_EQ(handed.back(), loginID);
  EXPECT_EQ(codeState(), "filling");
  EXPECT_EQ(fire(PasswordsOfferProvider::extensionAskSeconds), 1);
  EXPECT_EQ(codeState(), "problem");
  EXPECT_TRUE(logged("code not filled (site "));

  offer->withdraw("again");
  seeCodePage();
  act(AK::fill);
  runVoid(offer->bridgeFilled("https://example.com/2fa", loginID));
  EXPECT_EQ(codeState(), "filled");
  EXPECT_FALSE(offer->carry());
  EXPECT_EQ(fire(PasswordsOfferProvider::extensionAskSeconds), 0) << "the report ended the wait";
}

TEST_F(CodeAfterLogin, NotNowOnTheCodeGivesUpTheCarry) {
  typeTheLogin();
  seeCodePage();
  ASSERT_TRUE(code());
  act(AK::dismiss);
  EXPECT_FALSE(offer->carry());
  seeCodePage("https://example.com/2fa/again");
  EXPECT_EQ(state(), "none");
}

TEST_F(CodeAfterLogin, ACodeFieldThatLostTheFocusStopsTheFill) {
  typeTheLogin();
  seeCodePage();
  focused = false;
  act(AK::fill);
  EXPECT_EQ(codeState(), "problem");
  EXPECT_TRUE(logged("code fill stopped (site "));
  EXPECT_TRUE(codeTyper->typed.empty());
}

TEST_F(OfferFixture, TheLoginIsTypedOnlyOnceTheFocusIsBackWithinAFewTenths) {
  extensionOff = std::nullopt;
  front = fieldWith("Email");
  // The fill's own check of the field passes; each look of the wait before typing is a
  // fresh read: `answers` gives each look's answer, past its end `after`.
  seams.stillFocused = [](const CodeFieldTarget&) { return true; };
  struct Case {
    std::vector<bool> answers;
    bool after;
    int tenths;  // how long the test lets the loop's clock run
    const char* state;
    int looks;
  } cases[] = {
      {{true}, true, 0, "filled", 1},                       // back at once: no pause
      {{false, false, false}, true, 3, "filled", 4},        // back after 0.3 s
      {{}, false, 10, "problem:focusMoved", 7},             // never: seven looks over 0.6 s
  };
  for (const auto& c : cases) {
    auto looks = std::make_shared<int>(0);
    seams.lookFocus = [looks, c](CodeFieldTarget) -> platform::Task<bool> {
      const auto i = static_cast<std::size_t>((*looks)++);
      co_return i < c.answers.size() ? bool(c.answers[i]) : c.after;
    };
    remake();
    clock.advance(31s);
    see("https://example.com/login");
    typer->typed.clear();
    platform::spawn(loop, offer->handle(PasswordsOfferAction::of(AK::fill)));
    loop.runUntilIdle();
    for (int i = 0; i < c.tenths; ++i) {
      if (i == 0) {
        EXPECT_TRUE(typer->typed.empty()) << "typed before the focus came back: " << c.state;
      }
      clock.advance(100ms);
    }
    EXPECT_EQ(state(), c.state);
    EXPECT_EQ(*looks, c.looks) << c.state;
    EXPECT_EQ(typer->typed.size(), std::string(c.state) == "filled" ? 1u : 0u);
  }
  EXPECT_TRUE(logged("focus moved before typing"));
}

// Each look asks who is in front anew, and waits on the focus's answer as it comes back
// from the bus on a later turn: with another program in front the bus is not asked.
TEST_F(OfferFixture, EachLookBeforeTypingReadsTheProgramInFrontAndWaitsForTheBus) {
  extensionOff = std::nullopt;
  front = fieldWith("Email");
  int frontPid = 9;
  seams.frontmost = [&frontPid] { return std::pair<std::optional<std::string>, int>{std::nullopt, frontPid}; };
  auto looks = std::make_shared<int>(0);
  auto answer = std::make_shared<std::function<void(bool)>>();
  seams.lookFocus = [looks, answer](CodeFieldTarget) -> platform::Task<bool> {
    ++*looks;
    auto held = [answer](platform::Completion<bool> done, const std::stop_token&) {
      *answer = [done](bool f) mutable { done(f); };
    };
    co_return co_await platform::awaitCompletion<bool>(std::move(held));
  };
  remake();
  clock.advance(31s);
  see("https://example.com/login");
  typer->typed.clear();
  platform::spawn(loop, offer->handle(PasswordsOfferAction::of(AK::fill)));
  loop.runUntilIdle();
  for (int i = 0; i < 3; ++i) clock.advance(100ms);
  EXPECT_EQ(*looks, 0) << "the field of a program not in front was asked for";
  frontPid = 42;  // the field's browser is in front again
  clock.advance(100ms);
  ASSERT_EQ(*looks, 1);
  ASSERT_TRUE(*answer);
  clock.advance(100ms);
  EXPECT_EQ(*looks, 1) << "a second look before the first answered";
  EXPECT_TRUE(typer->typed.empty());
  std::exchange(*answer, {})(true);
  loop.runUntilIdle();
  EXPECT_EQ(typer->typed.size(), 1u);
  EXPECT_EQ(state(), "filled");
}

TEST_F(OfferFixture, TheFlightLandsBeforeTheFirstKey) {
  withFlight();
  extensionOff = std::nullopt;
  auto withFrame = [](FocusedCodeField f) {
    f.frame = platform::Rect(300, 400, 240, 32);
    return f;
  };
  struct Case {
    FocusedCodeField field;
    std::optional<std::string> flown;
  } cases[] = {{withFrame(fieldWith("Email")), std::string("ann")},
               {withFrame(fieldWith("", "AXSecureTextField")), std::nullopt}};
  for (const auto& c : cases) {
    offer->withdraw("next");
    clock.advance(31s);
    see("https://example.com/login");
    front = c.field;
    typer->typed.clear();
    act(AK::fill);
    EXPECT_EQ(state(), "filling");
    EXPECT_TRUE(typer->typed.empty()) << "typing waits for the landing";
    ASSERT_TRUE(flight->landed);
    EXPECT_EQ(flight->usernames.back(), c.flown);
    std::exchange(flight->landed, {})();
    loop.runUntilIdle();
    EXPECT_EQ(typer->typed.size(), 1u);
    EXPECT_EQ(state(), "filled");
  }
  // An offer withdrawn in flight never types; with reduced motion typing starts at once.
  offer->withdraw("next");
  clock.advance(31s);
  see("https://example.com/login");
  typer->typed.clear();
  act(AK::fill);
  offer->withdraw("gone in flight");
  std::exchange(flight->landed, {})();
  EXPECT_TRUE(typer->typed.empty());
  flight->flies = false;
  clock.advance(31s);
  see("https://example.com/login");
  act(AK::fill);
  EXPECT_EQ(typer->typed.size(), 1u);
}

// A fill from the widget that is typed flies the capsule to the field first, as the
// offer's own fill does; without a flight (reduced motion) it types at once.
TEST_F(OfferFixture, TheWidgetsTypedFillFliesTheCapsuleFirst) {
  withFlight();
  handOn = false;
  const PasswordsCredential cred{loginID, "ann", "secret"};
  auto withFrame = [](FocusedCodeField f) {
    f.frame = platform::Rect(300, 400, 240, 32);
    return f;
  };
  struct Case {
    const char* name;
    FocusedCodeField field;
    bool flies;
    std::optional<std::string> flown;
    bool waitsForLanding;
  } cases[] = {
      {"a user name field", withFrame(fieldWith("Email")), true, std::string("ann"), true},
      {"a password field", withFrame(fieldWith("", "AXSecureTextField")), true, std::nullopt, true},
      {"no flight", withFrame(fieldWith("Email")), false, std::nullopt, false},
      {"a field of no known place", fieldWith("Email"), true, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    offer->withdraw("next");
    clock.advance(31s);
    see("https://example.com/login");
    front = c.field;
    flight->flies = c.flies;
    flight->usernames.clear();
    flight->landed = {};
    typer->typed.clear();
    std::optional<bool> result;
    platform::spawn(loop, offer->fillFromWidget(cred, "https://example.com/", PasswordsBrowser::chrome, chrome, 7),
                    [&result](bool v) { result = v; });
    loop.runUntilIdle();
    if (c.waitsForLanding) {
      EXPECT_FALSE(result);
      EXPECT_TRUE(typer->typed.empty()) << "typing waits for the landing";
      ASSERT_TRUE(flight->landed);
      EXPECT_EQ(flight->usernames, std::vector<std::optional<std::string>>{c.flown});
      std::exchange(flight->landed, {})();
      loop.runUntilIdle();
    } else {
      EXPECT_TRUE(flight->usernames.empty());
    }
    EXPECT_EQ(result, true);
    EXPECT_EQ(typer->typed.size(), 1u);
  }
}

// An empty vault polls no browser; the browser's next activation watches it again and,
// with a login saved meanwhile, polls it then.
TEST_F(OfferFixture, AnEmptyVaultPollsNoBrowserUntilItsNextActivation) {
  auto empty = std::make_shared<FakePasswordsVault>(FakePasswordsVault::Contents{}, [this] { return clock.wallNow(); });
  auto reader = std::make_shared<StubAddressReader>();
  reader->answer = BrowserAddressReading::of("https://example.com/login");
  std::vector<std::function<void()>> polls;
  seams.vault = empty;
  seams.extensionOff = [](const std::optional<std::string>&) { return std::optional<bool>(); };
  seams.reader = reader;
  seams.fieldEvidence = [this](int) { return front; };
  seams.repeating = [&polls](double, std::function<void()> work) {
    polls.push_back(std::move(work));
    return PasswordsOfferProvider::Cancel([] {});
  };
  offer = PasswordsOfferProvider::make(seams);
  front = fieldWith("Email");
  offer->frontAppChanged(chrome, 7);
  loop.runUntilIdle();
  EXPECT_TRUE(polls.empty()) << "nothing to offer: no poll";
  EXPECT_EQ(reader->reads, 0);
  PasswordsLoginDraft d;
  d.title = "Example";
  d.websites = {"https://example.com"};
  d.username = "ann";
  d.password = "secret";
  ASSERT_TRUE(run(empty->save(d)));
  loop.runUntilIdle();
  EXPECT_TRUE(polls.empty()) << "the vault's change alone starts no poll";
  offer->frontAppChanged(chrome, 7);
  loop.runUntilIdle();
  ASSERT_EQ(polls.size(), 1u);
  EXPECT_EQ(reader->reads, 1);
  EXPECT_EQ(state(), "locked");
}

TEST_F(CodeAfterLogin, ASiteShowsTheColourStoredWithItsCodeInBothOffers) {
  const auto byName = codeOfferHueForName("Example", std::nullopt);
  const CodeOfferHue stored = byName == CodeOfferHue::teal ? CodeOfferHue::red : CodeOfferHue::teal;
  codes->saved[1].hue = std::string(toString(stored));  // the second code: the first has none
  see("https://example.com/login");
  ASSERT_TRUE(offer->offer());
  EXPECT_EQ(offer->offer()->hue, stored);
  codes->saved.clear();
  offer->withdraw("again");
  see("https://example.com/login");
  EXPECT_EQ(offer->offer()->hue, byName) << "without a stored colour the name decides";
}
