#include <gtest/gtest.h>

#include "codes/CodesLaunch.hpp"
#include "codes/CodesModel.hpp"
#include "codes/InMemoryCodesVault.hpp"
#include "codes/tests/CodesModelFixture.hpp"
#include "platform/RunLoop.hpp"

using namespace halvo;
using StoreStatus = VaultStoreStatus::Case;

namespace {

struct FakeSync final : VaultSync {
  std::string account;
  int starts = 0, stops = 0, pokes = 0;
  void start() override { ++starts; }
  void stop() override { ++stops; }
  void poke() override { ++pokes; }
};

struct FakeOffer final : CodeOfferProvider {
  int starts = 0, stops = 0;
  std::vector<std::string> fills;
  std::optional<CodeOfferProblem> answer;
  void start() override { ++starts; }
  void stop() override { ++stops; }
  void fillFromCodesScreen(const std::string& itemID, std::optional<std::string> bundleID, int pid,
                           FillDone done) override {
    fills.push_back(itemID + " in " + bundleID.value_or("?") + " " + std::to_string(pid));
    done(answer);
  }
};

// Codes start-up over the in-memory vault on the manual clock, with every outside
// signal scripted: the account e-mail, screen unlocks, user-defaults changes.
struct CodesLaunchFixture : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::shared_ptr<InMemoryCodesVault> vault = std::make_shared<InMemoryCodesVault>();
  std::vector<std::string> lines;
  std::optional<std::string> email;
  platform::Signal<std::optional<std::string>> emails;
  platform::Signal<> unlocks, defaultsChanged;
  bool syncOn = true;
  CodeOfferPrefs prefs;
  VaultStoreStatus status = VaultStoreStatus::of(StoreStatus::ready);
  int loads = 0;
  std::vector<std::shared_ptr<FakeSync>> engines;
  bool syncAvailable = true;
  std::shared_ptr<FakeOffer> offer = std::make_shared<FakeOffer>();
  std::shared_ptr<CodesModel> model;
  std::shared_ptr<CodesLaunch> launch;

  CodesLaunch::Seams seams() {
    CodesLaunch::Seams s;
    s.log = [this](const std::string& l) { lines.push_back(l); };
    s.frontmost = [] { return std::pair<std::optional<std::string>, int>{"/usr/bin/firefox", 42}; };
    s.after = [this](double seconds, std::function<void()> work) {
      loop.after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)),
                 std::move(work));
    };
    s.onMain = [](std::function<void()> work) { work(); };
    s.syncOn = [this] { return syncOn; };
    s.offerPrefs = [this] { return prefs; };
    s.accountEmail = [this] { return email; };
    s.watchEmail = [this](std::function<void(const std::optional<std::string>&)> f) { return emails.connect(std::move(f)); };
    s.watchUnlock = [this](std::function<void()> f) { return unlocks.connect(std::move(f)); };
    s.watchDefaults = [this](std::function<void()> f) { return defaultsChanged.connect(std::move(f)); };
    s.load = [this](CodesVault&, std::function<void()> done) {
      ++loads;
      loop.post(std::move(done));  // the store answers on a later turn
    };
    s.storeStatus = [this](CodesVault&) { return std::optional(status); };
    s.makeSync = [this](const VaultAccount& account, CodesVault&) -> std::shared_ptr<VaultSync> {
      if (!syncAvailable) return nullptr;
      auto e = std::make_shared<FakeSync>();
      e->account = account.id;
      engines.push_back(e);
      return e;
    };
    s.makeOffer = [this](const std::shared_ptr<LiveActivityCoordinator>&) { return offer; };
    s.model = [this] { return model; };
    return s;
  }

  void SetUp() override {
    vault->live = {InMemoryCodesVault::item("a1", "GitHub"), InMemoryCodesVault::item("b2", "Mail"),
                   InMemoryCodesVault::item("c3", "Bank")};
    launch = CodesLaunch::make(seams());
  }
  void TearDown() override { currentCodesSync().reset(); }
  void start() {
    launch->startVault([this] { return vault; }, [](const std::shared_ptr<CodesVault>&) {});
    loop.runUntilIdle();
  }
  std::vector<std::string> take() { return std::exchange(lines, {}); }
};

TEST(CodesVaultStateTextTest, EachState) {
  EXPECT_EQ(codesVaultStateText({CodesVaultState::Kind::ready, std::nullopt}), "ready");
  EXPECT_EQ(codesVaultStateText({CodesVaultState::Kind::notSetUp, std::nullopt}), "not set up");
  EXPECT_EQ(codesVaultStateText({CodesVaultState::Kind::loading, std::nullopt}), "still reading the keychain");
  const auto locked = CodesFailure::of(CodesFailure::Kind::keychainLocked);
  EXPECT_EQ(codesVaultStateText({CodesVaultState::Kind::unavailable, locked}), "unavailable (" + locked.logKind() + ")");
}

TEST_F(CodesLaunchFixture, StartsOnceAndReadsTheVaultAtLaunch) {
  std::shared_ptr<CodesVault> registered;
  int made = 0;
  auto make = [&]() -> std::shared_ptr<CodesVault> {
    ++made;
    return vault;
  };
  launch->startVault(make, [&](const std::shared_ptr<CodesVault>& v) { registered = v; });
  EXPECT_EQ(registered, vault);
  EXPECT_EQ(loads, 0) << "the read starts on a later turn";
  loop.runUntilIdle();
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(take(), (std::vector<std::string>{"Halvo Codes: vault read (launch): ready, 3 codes"}));
  // A second start returns the first vault and adds no observers.
  EXPECT_EQ(launch->startVault(make, [&](const std::shared_ptr<CodesVault>&) { FAIL(); }), vault);
  EXPECT_EQ(made, 1);
  email = "ann@example.com";
  emails.emit(email);
  loop.runUntilIdle();
  EXPECT_EQ(loads, 2) << "one reload for one change, not two";
}

TEST_F(CodesLaunchFixture, AccountChangesReadAgainOncePerChange) {
  start();
  take();
  emails.emit(std::nullopt);  // the current value again
  loop.runUntilIdle();
  EXPECT_EQ(loads, 1);
  email = "ann@example.com";
  emails.emit(email);
  emails.emit(email);
  loop.runUntilIdle();
  EXPECT_EQ(loads, 2);
  vault->live.resize(1);
  email.reset();
  emails.emit(email);
  loop.runUntilIdle();
  const auto got = take();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front().find("Halvo Codes: vault read (sign-in): ready, 3 codes"), 0u);
  EXPECT_NE(std::find(got.begin(), got.end(), "Halvo Codes: vault read (sign-out): ready, 1 code"), got.end());
}

TEST_F(CodesLaunchFixture, ScreenUnlockReadsAgainOnlyAfterALockedKeychain) {
  start();
  take();
  unlocks.emit();
  loop.runUntilIdle();
  EXPECT_EQ(loads, 1);
  vault->vaultState = {CodesVaultState::Kind::unavailable, CodesFailure::of(CodesFailure::Kind::keychainLocked)};
  vault->live.clear();
  unlocks.emit();
  loop.runUntilIdle();
  EXPECT_EQ(loads, 2);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Halvo Codes: vault read (the Mac unlocked): " +
                               codesVaultStateText(vault->vaultState) + ", 0 codes");
}

TEST_F(CodesLaunchFixture, SyncRunsWhileTheSwitchAnAccountAndTheStoreAllowIt) {
  start();
  EXPECT_TRUE(engines.empty()) << "nobody signed in";
  take();

  email = "ann@example.com";
  emails.emit(email);
  loop.runUntilIdle();
  ASSERT_EQ(engines.size(), 1u);
  EXPECT_EQ(engines[0]->starts, 1);
  EXPECT_EQ(engines[0]->account, VaultAccount::fromEmail("ann@example.com").id);
  EXPECT_EQ(currentCodesSync(), launch->sync()->adapter);
  EXPECT_EQ(currentCodesSync()->email(), "ann@example.com");
  EXPECT_EQ(take().back(), "Halvo Codes: sync started (3 codes on this Mac)");

  // Another read for the same account wakes the engine, without a line.
  launch->reload("sign-in");
  loop.runUntilIdle();
  EXPECT_EQ(engines[0]->pokes, 1);
  EXPECT_EQ(take().size(), 1u) << "only the vault read line";

  // An unrelated default changes nothing; the switch going off stops the engine.
  defaultsChanged.emit();
  EXPECT_EQ(engines[0]->stops, 0);
  syncOn = false;
  defaultsChanged.emit();
  EXPECT_EQ(engines[0]->stops, 1);
  EXPECT_EQ(currentCodesSync(), nullptr);
  EXPECT_EQ(take(), std::vector<std::string>{"Halvo Codes: sync stopped (sync gate off)"});
  defaultsChanged.emit();
  EXPECT_TRUE(take().empty()) << "no sync ran: nothing to say";

  // On again, then another account: the old engine stops, a new one starts.
  syncOn = true;
  defaultsChanged.emit();
  ASSERT_EQ(engines.size(), 2u);
  vault->live.resize(1);
  email = "bob@example.com";
  emails.emit(email);
  loop.runUntilIdle();
  ASSERT_EQ(engines.size(), 3u);
  EXPECT_EQ(engines[1]->stops, 1);
  EXPECT_EQ(take().back(), "Halvo Codes: sync started (1 code on this Mac)");

  // A store that cannot sync stops it with its status.
  status = VaultStoreStatus::of(StoreStatus::keychainLocked);
  launch->reload("the Mac unlocked");
  loop.runUntilIdle();
  EXPECT_EQ(engines[2]->stops, 1);
  EXPECT_EQ(take().back(), "Halvo Codes: sync stopped (vault " + status.description() + ")");

  status = VaultStoreStatus::of(StoreStatus::notSetUp);
  launch->reload("sign-in");
  loop.runUntilIdle();
  email.reset();
  emails.emit(email);
  loop.runUntilIdle();
  EXPECT_EQ(take().back(), "Halvo Codes: sync stopped (signed out)");
}

TEST_F(CodesLaunchFixture, WithoutASyncEngineTheCodesStayOnThisMac) {
  syncAvailable = false;
  email = "ann@example.com";
  start();
  launch->reload("sign-in");
  loop.runUntilIdle();
  EXPECT_FALSE(launch->sync());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Halvo Codes: sync not started (this build has no sync engine)"), 1);
}

TEST_F(CodesLaunchFixture, TheOfferFollowsItsSettingAndTheFillFallsBackToCopying) {
  start();
  take();
  launch->startOffer(nullptr, [] {});
  EXPECT_EQ(offer->starts, 1);
  EXPECT_EQ(take(), std::vector<std::string>{"Halvo Codes: code offer started"});
  defaultsChanged.emit();
  EXPECT_EQ(offer->starts, 1) << "the same settings change nothing";
  prefs.offers = false;
  defaultsChanged.emit();
  prefs.offers = true;
  defaultsChanged.emit();
  EXPECT_EQ(take(), (std::vector<std::string>{"Halvo Codes: code offer stopped (switched off in Settings)",
                                              "Halvo Codes: code offer started"}));
  launch->startOffer(nullptr, [] {});
  EXPECT_EQ(offer->starts, 2) << "a second start does nothing";
}

// The fill action on a real codes model: a fill that cannot type copies the code.
struct CodesLaunchFillTest : halvo::testing::CodesModelFixture {
  std::shared_ptr<FakeOffer> offer = std::make_shared<FakeOffer>();
  CodeOfferPrefs prefs;
  platform::Signal<> defaultsChanged;
  int closes = 0;
  std::shared_ptr<CodesLaunch> launch;

  void SetUp() override {
    CodesLaunch::Seams s;
    s.log = [this](const std::string& l) { lines.push_back(l); };
    s.frontmost = [] { return std::pair<std::optional<std::string>, int>{"/usr/bin/firefox", 42}; };
    s.after = seams().schedule;
    s.onMain = [](std::function<void()> work) { work(); };
    s.offerPrefs = [this] { return prefs; };
    s.watchDefaults = [this](std::function<void()> f) { return defaultsChanged.connect(std::move(f)); };
    s.makeOffer = [this](const std::shared_ptr<LiveActivityCoordinator>&) { return offer; };
    s.model = [this] { return model; };
    launch = CodesLaunch::make(std::move(s));
    addItem("a1", "GitHub", "314159");
  }
};

TEST_F(CodesLaunchFillTest, TheFillActionFollowsTheFillSettingAndFallsBackToCopying) {
  prefs.fills = false;
  launch->startOffer(nullptr, [this] { ++closes; });
  EXPECT_FALSE(model->seams.fill);
  prefs.fills = true;
  defaultsChanged.emit();
  ASSERT_TRUE(model->seams.fill);
  unlocked();

  offer->answer = CodeOfferProblem::focusMoved;
  model->seams.fill("a1");
  EXPECT_EQ(closes, 1) << "the notch closes before the code is typed";
  EXPECT_TRUE(offer->fills.empty());
  advance(0.25);
  EXPECT_EQ(offer->fills, std::vector<std::string>{"a1 in /usr/bin/firefox 42"});
  ASSERT_EQ(pasteboard->copies.size(), 1u) << "the field was gone: the code is copied instead";
  EXPECT_EQ(pasteboard->copies[0].secret, "314159");

  offer->answer.reset();
  model->seams.fill("a1");
  advance(0.25);
  EXPECT_EQ(pasteboard->copies.size(), 1u) << "typed: nothing copied";

  prefs.fills = false;
  defaultsChanged.emit();
  EXPECT_FALSE(model->seams.fill);
}

TEST_F(CodesLaunchFillTest, AFillSettingBeforeTheOfferInstallsNothing) {
  defaultsChanged.emit();
  EXPECT_FALSE(model->seams.fill);
  launch->startOffer(nullptr, [] {});
  EXPECT_TRUE(model->seams.fill);
}

}  // namespace
