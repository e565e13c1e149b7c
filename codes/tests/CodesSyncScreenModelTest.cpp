// The codes sync screen model over a hand-set sync: what it shows for each state, how it
// follows the sync's changes (requests announced once, arrivals, the sync's own problem),
// the route rule, the step runner and the shared model.
#include "codes/CodesSyncScreenModel.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "codes/tests/CodesModelFixture.hpp"
#include "codes/tests/CodesSyncFake.hpp"
#include "platform/UserDefaults.hpp"

namespace halvo {
namespace {

using Pane = CodesSyncModel::Pane;
using P = CodesSyncPane::Case;
using RouteCase = CodesSyncRoute::Case;

using testing::syncRequest;
using testing::syncRoute;

using testing::syncEngineFailure;

class CodesSyncScreenModelTest : public testing::CodesModelFixture {
 protected:
  std::shared_ptr<testing::FakeCodesSync> sync = std::make_shared<testing::FakeCodesSync>(loop);
  int presents = 0;
  bool presentAnswer = true;
  std::vector<std::string> copiedPlain;
  std::shared_ptr<CodesSyncModel> screen;

  CodesSyncModel::Seams screenSeams() {
    CodesSyncModel::Seams s;
    s.present = [this] {
      ++presents;
      return presentAnswer;
    };
    s.copyPlain = [this](const std::string& text) { copiedPlain.push_back(text); };
    return s;
  }
  void SetUp() override { screen = CodesSyncModel::make(sync, model, screenSeams()); }
  void on(std::int64_t macs = 2) { sync->stateValue = {CodesSyncStatus{macs, std::nullopt, 0}}; }
  // The codes list shows: the vault is ready and the lock does not ask.
  void listShows() { asks = false; }
};

TEST_F(CodesSyncScreenModelTest, EachStateShowsItsPaneLineAndBanners) {
  using S = CodesSyncState;
  const CodesTurnOnProgress turning{CodesTurnOnProgress::Stage::uploading, 3, 3, 1};
  const CodesEnrollment enrolling{std::string(32, 'a'), CodesEnrollment::Step::requested, {}, 90};
  const CodesSyncArrival arrived{CodesSyncArrival::Case::approved, "Another device", 4};
  const auto offline = CodesSyncFailure::fromEngine(syncEngineFailure(1, "offline"));
  const auto mismatch = CodesSyncFailure::fromEngine(syncEngineFailure(23, "log mismatch"));
  struct Case {
    std::string name;
    S state;
    std::optional<CodesSyncFailure> problem;
    std::optional<CodesSyncArrival> arrival;
    std::optional<P> pane;
    std::optional<std::string> lineText;
    std::vector<std::string> banners;  // identities
  };
  const std::vector<Case> cases{
      {"off", {S::Off{}}, std::nullopt, std::nullopt, std::nullopt, "On this Mac only", {}},
      {"on, one Mac", {CodesSyncStatus{1, std::nullopt, 0}}, std::nullopt, std::nullopt, std::nullopt, " on 1 Mac", {}},
      {"on, three Macs, codes arrived", {CodesSyncStatus{3, std::nullopt, 0}}, std::nullopt, arrived, std::nullopt,
       " on 3 Macs", {"arrival"}},
      {"on, offline", {CodesSyncStatus{2, std::nullopt, 0}}, offline, std::nullopt, std::nullopt, "sentence 1", {}},
      {"on, paused by a log mismatch", {CodesSyncStatus{2, std::nullopt, 0}}, mismatch, std::nullopt, std::nullopt,
       "Sync paused", {"row23.log mismatch"}},
      {"turning on", {turning}, std::nullopt, std::nullopt, P::turnOnStages, turning.sentence(), {}},
      {"enrolling", {enrolling}, std::nullopt, std::nullopt, P::waiting, std::nullopt, {}},
      {"removed", {S::Removed{CodesSyncFailure::fromEngine(syncEngineFailure(6, "device removed"))}}, std::nullopt,
       std::nullopt, P::cleared, std::nullopt, {}},
      {"signed out", {S::SignedOut{}}, std::nullopt, std::nullopt, P::cleared, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    sync->stateValue = c.state;
    sync->problemValue = c.problem;
    sync->arrivalValue = c.arrival;
    sync->change();
    const auto pane = screen->pane();
    EXPECT_EQ(pane ? std::optional(pane->kind) : std::nullopt, c.pane) << c.name;
    const auto line = screen->line();
    EXPECT_EQ(line ? std::optional(line->text) : std::nullopt, c.lineText) << c.name;
    std::vector<std::string> banners;
    for (const auto& b : screen->banners()) banners.push_back(b.identity());
    EXPECT_EQ(banners, c.banners) << c.name;
  }
}

TEST_F(CodesSyncScreenModelTest, TheModelsOwnInputsDecideAmongThePanes) {
  // While turning on, closing the progress leaves no pane, unless the key is up.
  sync->stateValue = {CodesTurnOnProgress{}};
  screen->leftStages = true;
  EXPECT_EQ(screen->pane(), std::nullopt);
  CodesSyncRoute key = syncRoute(RouteCase::turnOnKey);
  key.key = CodesRecoveryKey{{"ABCD"}};
  screen->setRoute(key);
  EXPECT_EQ(screen->pane(), (Pane{P::turnOnKey, CodesRecoveryKey{{"ABCD"}}}));
  // The approved Mac's name wins over every state.
  screen->approvedName = "Studio";
  EXPECT_EQ(screen->pane(), (Pane{P::approved, std::string("Studio")}));
  screen->approvedName = std::nullopt;
  // While enrolling, the recovery routes show and any other route still shows waiting.
  sync->stateValue = {CodesEnrollment{}};
  screen->setRoute(syncRoute(RouteCase::setAside));
  EXPECT_EQ(screen->pane()->kind, P::waiting);
  screen->setRoute(syncRoute(RouteCase::recoveryEntry));
  EXPECT_EQ(screen->pane()->kind, P::recoveryEntry);
  // On, with the list showing: the first request whose pane the person did not close.
  screen->setRoute(std::nullopt);
  listShows();
  on();
  sync->requestList = {syncRequest(std::string(32, '1'), "Air", CodesApprovalRequest::Step::reviewing),
                       syncRequest(std::string(32, '2'), "Mini", CodesApprovalRequest::Step::reviewing)};
  EXPECT_EQ(screen->pane(), (Pane{P::request, sync->requestList[0]}));
  screen->closed.modify([](auto& shut) { shut.insert(std::string(32, '1')); });
  EXPECT_EQ(screen->pane(), (Pane{P::request, sync->requestList[1]}));
  screen->closed.modify([](auto& shut) { shut.insert(std::string(32, '2')); });
  EXPECT_EQ(screen->pane(), std::nullopt);
}

// The removal notice is the removed state's own: once the state is something else, the
// pane is what that state gives, as for a model that never saw the removal; a notice that
// stays up then is the sync's own problem of kind cleared.
TEST_F(CodesSyncScreenModelTest, TheRemovalNoticeShowsOnlyWhileTheStateIsRemoved) {
  using S = CodesSyncState;
  const CodesSyncFailure byAnother{CodesSyncFailure::Removed{"Studio", 0, 4, "0a1b2c3d"}};
  const CodesSyncFailure byRecovery{CodesSyncFailure::RemovedByRecovery{"Another device", 0, 7}};
  const CodesSyncFailure signedOut = CodesSyncFailure::fromEngine(SyncFailure::signedOut("signed out", "no account"));
  struct Case {
    const char* name;
    CodesSyncFailure notice;
    S next;
    std::optional<CodesSyncFailure> problem;  // the sync's own, after the removal
    std::optional<Pane> pane;
  };
  const std::vector<Case> cases{
      {"removed by another, then off", byAnother, {S::Off{}}, std::nullopt, std::nullopt},
      {"removed by a recovery, then on", byRecovery, {CodesSyncStatus{1, std::nullopt, 0}}, std::nullopt, std::nullopt},
      {"removed by a recovery, then off with a cleared problem", byRecovery, {S::Off{}}, signedOut,
       Pane{P::cleared, signedOut}},
  };
  for (const auto& c : cases) {
    screen = CodesSyncModel::make(sync, model, screenSeams());
    sync->stateValue = {S::Removed{c.notice}};
    sync->problemValue = std::nullopt;
    sync->change();
    ASSERT_EQ(screen->pane(), (Pane{P::cleared, c.notice})) << c.name;
    sync->stateValue = c.next;
    sync->problemValue = c.problem;
    sync->change();
    EXPECT_EQ(screen->pane(), c.pane) << c.name;
    EXPECT_EQ(screen->pane(), CodesSyncModel::make(sync, model, screenSeams())->pane()) << c.name;
  }
}

TEST_F(CodesSyncScreenModelTest, AScheduledResetHasExactlyOneBanner) {
  on();
  sync->reset = CodesResetState{CodesResetState::Case::scheduled, "", 1000, 2000};
  const CodesSyncFailure scheduled{CodesSyncFailure::ResetScheduled{1000, 2000}};
  ASSERT_EQ(screen->banners().size(), 1u);
  EXPECT_EQ(screen->banners()[0], CodesSyncBannerItem{scheduled});
  // The sync reporting the same failure as its problem adds no second one.
  sync->problemValue = scheduled;
  EXPECT_EQ(screen->banners().size(), 1u);
  // Another problem keeps its own banner beside it, first.
  sync->problemValue = CodesSyncFailure::fromEngine(syncEngineFailure(23, "log mismatch"));
  ASSERT_EQ(screen->banners().size(), 2u);
  EXPECT_EQ(screen->banners()[1], CodesSyncBannerItem{scheduled});
}

TEST_F(CodesSyncScreenModelTest, OtherMacNameComesFromTheAccountOrTheDevices) {
  sync->stateValue = {CodesSyncState::AccountHasCodes{{std::nullopt, {{"a", "Studio", false, std::nullopt}}}}};
  sync->deviceList = {{"t", "This Mac", true, std::nullopt}, {"o", "Another device", false, std::nullopt}};
  EXPECT_EQ(screen->otherMacName(), "Studio");
  on();
  EXPECT_EQ(screen->otherMacName(), "Another device");
  sync->deviceList.resize(1);
  EXPECT_EQ(screen->otherMacName(), std::nullopt);
}

TEST_F(CodesSyncScreenModelTest, AListedRequestAsksForTheScreenOnceForTheModelsLife) {
  const std::string first(32, 'a'), second(32, 'b'), third(32, 'c');
  sync->requestList = {syncRequest(first, "Air")};
  for (int i = 0; i < 5; ++i) sync->change();
  EXPECT_EQ(presents, 1);
  // Two new listed ones ask twice, in list order; one first seen while reviewed never.
  presentAnswer = false;
  sync->requestList = {syncRequest(first, "Air"), syncRequest(second, "Mini"), syncRequest(third, "Pro"),
                       syncRequest(std::string(32, 'd'), "Book", CodesApprovalRequest::Step::reviewing)};
  sync->change();
  EXPECT_EQ(presents, 3);
  EXPECT_EQ(screen->presented(), (std::set<std::string>{first, second, third}));
  // Not shown this time is not asked again: it still shows as the request pane.
  sync->change();
  EXPECT_EQ(presents, 3);
}

TEST_F(CodesSyncScreenModelTest, ANewArrivalUnlocksClearsTheProblemAndEndsARecovery) {
  on();
  sync->arrivalValue = CodesSyncArrival{CodesSyncArrival::Case::approved, "Another device", 3};
  screen->setRoute(syncRoute(RouteCase::recoveryEntry));
  screen->typedKey = "ABCD";
  screen->problem = CodesSyncFailure::unexpected("w", "y");
  sync->change();
  EXPECT_TRUE(lock->justUnlocked);
  EXPECT_EQ(screen->route(), std::nullopt);
  EXPECT_EQ(screen->typedKey.peek(), "");
  EXPECT_EQ(screen->problem.peek(), std::nullopt);
  // Reported again unchanged: nothing.
  lock->justUnlocked = false;
  screen->problem = CodesSyncFailure::unexpected("w", "y");
  sync->change();
  EXPECT_FALSE(lock->justUnlocked);
  EXPECT_NE(screen->problem.peek(), std::nullopt);
  // The same count from a recovery is new; set aside codes keep their route.
  screen->setRoute(syncRoute(RouteCase::setAside));
  screen->problem = CodesSyncFailure::unexpected("w", "y");
  sync->arrivalValue = CodesSyncArrival{CodesSyncArrival::Case::recovered, "", 3};
  sync->change();
  EXPECT_TRUE(lock->justUnlocked);
  EXPECT_EQ(screen->route(), syncRoute(RouteCase::setAside));
  EXPECT_EQ(screen->problem.peek(), std::nullopt);
  // Gone and back equal counts as new again.
  lock->justUnlocked = false;
  const auto back = sync->arrivalValue;
  sync->arrivalValue.reset();
  sync->change();
  sync->arrivalValue = back;
  sync->change();
  EXPECT_TRUE(lock->justUnlocked);
}

TEST_F(CodesSyncScreenModelTest, TheSyncsOwnProblemIsCopiedInOnce) {
  on();
  const auto denied = CodesSyncFailure::fromEngine(syncEngineFailure(62, "request denied"));  // a step's refusal
  ASSERT_EQ(denied.kind(), CodesSyncFailure::Kind::step);
  sync->problemValue = denied;
  sync->change();
  EXPECT_EQ(screen->problem.peek(), denied);
  // Cleared by the person, it does not come back while the sync keeps reporting it.
  screen->problem = std::nullopt;
  sync->change();
  EXPECT_EQ(screen->problem.peek(), std::nullopt);
  // A different one does.
  const auto other = CodesSyncFailure::fromEngine(syncEngineFailure(62, "request expired"));
  sync->problemValue = other;
  sync->change();
  EXPECT_EQ(screen->problem.peek(), other);
  // None in between lets the first come back.
  screen->problem = std::nullopt;
  sync->problemValue.reset();
  sync->change();
  sync->problemValue = other;
  sync->change();
  EXPECT_EQ(screen->problem.peek(), other);
}

TEST_F(CodesSyncScreenModelTest, AProblemIsCopiedInOnlyWhileTheCodesListIsNotWhatShows) {
  on();
  listShows();
  const auto mismatch = CodesSyncFailure::fromEngine(syncEngineFailure(23, "log mismatch"));
  ASSERT_EQ(mismatch.kind(), CodesSyncFailure::Kind::problem);
  sync->problemValue = mismatch;
  sync->change();
  EXPECT_EQ(screen->problem.peek(), std::nullopt);  // the list's banner shows it
  EXPECT_EQ(screen->adoptedFlowProblem(), std::nullopt);
  // The codes hide again: the same problem is copied in now.
  asks = true;
  lock->hide("test");
  sync->change();
  EXPECT_EQ(screen->problem.peek(), mismatch);
  // A passing condition is never copied in.
  screen->problem = std::nullopt;
  sync->problemValue = CodesSyncFailure::fromEngine(syncEngineFailure(64, "throttled"));
  sync->change();
  EXPECT_EQ(screen->problem.peek(), std::nullopt);
}

TEST_F(CodesSyncScreenModelTest, OnlyADifferentRouteClearsTheProblem) {
  const auto shown = CodesSyncFailure::unexpected("w", "y");
  screen->problem = shown;
  screen->setRoute(syncRoute(RouteCase::intro));
  EXPECT_EQ(screen->problem.peek(), std::nullopt);
  screen->problem = shown;
  screen->setRoute(syncRoute(RouteCase::intro));
  EXPECT_EQ(screen->problem.peek(), shown);
  CodesSyncRoute sent = syncRoute(RouteCase::resetSent);
  sent.maskedEmail = "a•••@example.com";
  screen->setRoute(sent);
  EXPECT_EQ(screen->problem.peek(), std::nullopt);
  screen->problem = shown;
  sent.maskedEmail = "b•••@example.com";  // same case, another payload
  screen->setRoute(sent);
  EXPECT_EQ(screen->problem.peek(), std::nullopt);
  // Leaving the turn-on flow resets the closed progress.
  screen->leftStages = true;
  on();
  sync->change();
  EXPECT_FALSE(screen->leftStages.peek());
}

platform::Task<CodesSync::Result<>> failingWith(CodesSyncFailure failure) { co_return std::unexpected(failure); }
platform::Task<CodesSync::Result<>> throwing() {
  throw std::range_error("out of range");
  co_return std::monostate{};
}

TEST_F(CodesSyncScreenModelTest, PerformIsBusyWhileTheStepRunsAndShowsItsFailure) {
  sync->stepTime = std::chrono::seconds(1);
  screen->problem = CodesSyncFailure::unexpected("old", "y");
  screen->perform(std::nullopt, screen->turnOff());
  EXPECT_TRUE(screen->busy.peek());
  EXPECT_EQ(screen->problem.peek(), std::nullopt);
  advance(1);
  EXPECT_FALSE(screen->busy.peek());
  EXPECT_EQ(sync->calls, std::vector<std::string>{"turnOff"});
  // A failure shows with the route given for it.
  const auto refused = CodesSyncFailure::fromEngine(syncEngineFailure(62, "refused"));
  screen->perform(syncRoute(RouteCase::recoveryEntry), failingWith(refused));
  idle();
  EXPECT_EQ(screen->route(), syncRoute(RouteCase::recoveryEntry));
  EXPECT_EQ(screen->problem.peek(), refused);
  EXPECT_FALSE(screen->busy.peek());
  // Anything else thrown is unexpected, named by its type.
  screen->perform(std::nullopt, throwing());
  idle();
  EXPECT_EQ(screen->problem.peek(), CodesSyncFailure::unexpected("a sync step failed", "std::range_error"));
  EXPECT_FALSE(screen->busy.peek());
}

TEST_F(CodesSyncScreenModelTest, TheSharedModelFollowsTheCodesSyncInUse) {
  auto codesOf = [this] { return model; };
  CodesSyncModel::dropCurrent();
  currentCodesSync().reset();
  EXPECT_EQ(CodesSyncModel::current(codesOf), nullptr);
  auto first = std::make_shared<VaultCodesSync>();
  currentCodesSync() = first;
  auto shared = CodesSyncModel::current(codesOf);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(CodesSyncModel::current(codesOf), shared);
  EXPECT_EQ(shared->sync()->identity(), first.get());
  shared->setRoute(syncRoute(RouteCase::intro));
  // No sync in use: nothing, and the old one stays cached.
  currentCodesSync().reset();
  EXPECT_EQ(CodesSyncModel::current(codesOf), nullptr);
  currentCodesSync() = first;
  EXPECT_EQ(CodesSyncModel::current(codesOf), shared);
  // Another sync object: a fresh model.
  currentCodesSync() = std::make_shared<VaultCodesSync>();
  auto fresh = CodesSyncModel::current(codesOf);
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, shared);
  EXPECT_EQ(fresh->route(), std::nullopt);
  EXPECT_TRUE(fresh->presented().empty());
  CodesSyncModel::dropCurrent();
  currentCodesSync().reset();
}

TEST(CodesSyncEnabled, OnlyAStoredFalseTurnsItOff) {
  auto defaults = platform::UserDefaults::inMemory();
  EXPECT_TRUE(codesSyncEnabled(*defaults));
  const std::vector<std::pair<platform::PlistValue, bool>> cases{
      {platform::PlistValue(false), false},
      {platform::PlistValue(true), true},
      {platform::PlistValue(std::string("no")), true},
      {platform::PlistValue(std::int64_t{0}), true},
  };
  for (const auto& [stored, enabled] : cases) {
    defaults->set(CodesSyncModel::enabledKey, stored);
    EXPECT_EQ(codesSyncEnabled(*defaults), enabled);
  }
}

}  // namespace
}  // namespace halvo
