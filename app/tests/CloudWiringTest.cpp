// How the Cloud activities the wiring posts hold the closed notch.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "activity/LiveActivity.hpp"
#include "activity/LiveActivityCoordinator.hpp"
#include "app/CloudWiring.hpp"
#include "cloud/CloudActivity.hpp"
#include "cloud/CloudFailure.hpp"
#include "cloud/CloudList.hpp"
#include "cloud/CloudWebApproval.hpp"
#include "cloud/screens/CloudScreen.hpp"
#include "platform/crypto/Curve25519.hpp"
#include "vault/tests/VaultStoreFixture.hpp"
#include "platform/Paths.hpp"
#include "platform/RunLoop.hpp"
#include "platform/ScriptedHttp.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/WorkerPool.hpp"

namespace halvo {
namespace {

// The setting is used only when it reads as an origin the transport can be bound to; a
// port no connection can have leaves the default.
TEST(CloudWiring, TheOriginSettingIsUsedOnlyWhenItIsAnOrigin) {
  // The cases drive the setting alone, so a run whose environment already names an origin is
  // skipped rather than compared with the wrong source.
  if (std::getenv(std::string(kCloudOriginEnvironment).c_str())) GTEST_SKIP() << "the environment names the origin";
  // The two accepted rows must come back exactly as written, port included, and the second shows
  // that the colons inside a bracketed IPv6 address are not taken for a port. The rest fall back
  // to the default one reason at a time: 99999 is above the highest port 65535, 0 is no port to
  // connect to, a path follows the host, and the scheme is http.
  const struct {
    const char* setting;
    std::string_view origin;
  } cases[] = {
      {"https://cloud.example:8443", "https://cloud.example:8443"},
      {"https://[2001:db8::1]:8443", "https://[2001:db8::1]:8443"},
      {"https://cloud.example:99999", kCloudDefaultOrigin},
      {"https://cloud.example:0", kCloudDefaultOrigin},
      {"https://cloud.example/path", kCloudDefaultOrigin},
      {"http://cloud.example", kCloudDefaultOrigin},
  };
  for (const auto& c : cases) {
    auto defaults = platform::UserDefaults::inMemory();
    defaults->set(kCloudOriginKey, platform::PlistValue(std::string(c.setting)));
    EXPECT_EQ(CloudServices::origin(*defaults, {}), c.origin) << c.setting;
  }
}

TEST(CloudWiring, AnExportHoldsTheNotchOnlyWhileItRuns) {
  using Stage = CloudExportProgress::Stage;
  // A running export is pinned with no hold time, a stopped one has neither, and a finished one is
  // unpinned with a hold of 8. The stage down appears both running and stopped, which shows that
  // the stopped flag takes the pin away and not the stage.
  struct Case {
    Stage stage;
    bool stopped;
    bool pinned;
    std::optional<double> hold;
  };
  const std::vector<Case> cases = {
      {Stage::room, false, true, std::nullopt},
      {Stage::down, false, true, std::nullopt},
      {Stage::check, false, true, std::nullopt},
      {Stage::down, true, false, std::nullopt},
      {Stage::list, true, false, std::nullopt},
      {Stage::done, false, false, 8.0},
  };
  for (const auto& c : cases) {
    CloudExportProgress progress;
    progress.stage = c.stage;
    progress.stopped = c.stopped;
    LiveActivity a = CloudServices::exportActivity(progress);
    // The trace packs both inputs into one number, the last digit being the stopped flag: a stage
    // of value 2 reads 20 while running and 21 once stopped.
    SCOPED_TRACE(static_cast<int>(c.stage) * 10 + c.stopped);
    EXPECT_EQ(a.id, "cloud.export");
    EXPECT_EQ(a.priority, 73);
    EXPECT_EQ(a.pinned, c.pinned);
    EXPECT_EQ(a.hold, c.hold);
  }
}

TEST(CloudWiring, OnlyAChangedAccountAddressIsNews) {
  // Two levels of optional keep two kinds of nothing apart: the outer one is empty until a first
  // address has been looked at, the inner one is empty when there is no account address. That is
  // why the first nullopt below counts as a change and the second does not.
  std::optional<std::optional<std::string>> seen;
  const std::vector<std::pair<std::optional<std::string>, bool>> steps = {
      {std::nullopt, true}, {std::nullopt, false}, {"a@example.com", true}, {"a@example.com", false},
      {"b@example.com", true}, {std::nullopt, true},   {std::nullopt, false},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(CloudServices::emailChanged(seen, steps[i].first), steps[i].second) << i;
}

TEST(CloudWiring, TheAddressPresentWhenFollowingBeginsIsNoNews) {
  using Email = std::optional<std::string>;
  // The present value is what following starts from, so an emission equal to it is not told.
  // Signed in at launch, the four emissions a, b, none, none tell b and none: a matches the start
  // and the last none repeats the one before.
  struct Case {
    const char* what;
    Email present;
    std::vector<Email> emitted, told;
  };
  const std::vector<Case> cases = {
      {"signed out at launch", std::nullopt, {std::nullopt, "a@example.com", "a@example.com", std::nullopt},
       {"a@example.com", std::nullopt}},
      {"signed in at launch", "a@example.com", {"a@example.com", "b@example.com", std::nullopt, std::nullopt},
       {"b@example.com", std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::Signal<Email> emails;
    std::vector<Email> told;
    auto followed = CloudServices::followAccountEmails(emails, c.present, [&told](const Email& e) { told.push_back(e); });
    for (const auto& e : c.emitted) emails.emit(e);
    // No run loop is turned between emitting and comparing, so the handler has to be called within
    // emit itself.
    EXPECT_EQ(told, c.told);
  }
}

TEST(CloudWiring, WriteToUsOpensAMailThenTheCloudPage) {
  struct Case {
    bool mailOpens;
    std::vector<std::string> lines;
  };
  // The cloud page opens whether or not the mail app answered. The mail result decides just the
  // log: a success stays silent, a failure leaves one line.
  const std::vector<Case> cases = {
      {true, {}},
      {false, {"Halvo Cloud: Write to us did not open Mail (no mail app answered)"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> order;
    std::vector<std::string> lines;
    CloudServices::runLockedPaneAction(
        CloudLockedDrop::Action::writeToUs,
        [&](const std::string& url) {
          order.push_back(url);
          return c.mailOpens;
        },
        [&] {
          order.push_back("cloud page");
          return true;
        },
        [&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(order, (std::vector<std::string>{"mailto:support@halvo.app?subject=Halvo%20Cloud%20on%20hold", "cloud page"}));
    EXPECT_EQ(lines, c.lines);
  }
}

// Building Cloud leaves the browser approvals alone: nothing asks the service for them
// until the launch starts them, once the settings and Cloud card hooks are in; a second
// start changes nothing.
TEST(CloudWiring, TheBrowserApprovalsStartOnlyWhenStarted) {
  // The process id in the name keeps test processes running at once out of each other's directory;
  // clearing it first removes what an earlier run with the same id left behind.
  const auto root = std::filesystem::temp_directory_path() / ("halvo-cloud-approvals-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  {
    platform::ManualClock clock;
    platform::RunLoop loop{clock};
    platform::WorkerPool pool{1};
    platform::Paths paths{root};
    auto defaults = platform::UserDefaults::inMemory();
    platform::ScriptedHttp http;
    auto coordinator = LiveActivityCoordinator::make(LiveActivityCoordinator::liveSeams(loop));
    CloudWiringDeps deps;
    deps.loop = &loop;
    deps.pool = &pool;
    deps.paths = &paths;
    deps.defaults = defaults.get();
    deps.http = &http;
    deps.session = dropSessionAtHand([] { return std::optional<std::string>("session"); });
    deps.coordinator = coordinator;
    deps.log = [](const std::string&) {};
    deps.deviceId = dropDeviceAtHand([] { return std::optional<std::string>("device"); });
    auto cloud = CloudServices::wire(std::move(deps));
    ASSERT_TRUE(cloud);
    auto asked = [&http] {
      std::size_t n = 0;
      for (const auto& r : http.requests()) n += r.path.starts_with(CloudWebApprovalController::kListPath);
      return n;
    };
    // Posted work has to run before the count is read, otherwise a request still waiting in the
    // loop would pass for none made.
    loop.runUntilIdle();
    EXPECT_EQ(asked(), 0u);
    EXPECT_FALSE(cloud->approvals());

    cloud->startApprovals();
    loop.runUntilIdle();
    ASSERT_TRUE(cloud->approvals());
    EXPECT_EQ(asked(), 1u);
    cloud->startApprovals();
    loop.runUntilIdle();
    EXPECT_EQ(asked(), 1u);
  }
  std::filesystem::remove_all(root);
}

// Cloud wired over a scripted service, with a Confirm it's you the test answers.
struct WiredCloud {
  using Confirmed = platform::Result<ConfirmToken, ConfirmItsYouError>;
  // Members are built in this order and destroyed in reverse: the clock must precede the loop that
  // refers to it, root must precede paths, and cloud comes last because it is handed pointers to
  // the members above.
  std::filesystem::path root;
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::WorkerPool pool{1};
  platform::Paths paths;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  platform::ScriptedHttp http;
  std::vector<std::string> logs;
  // Each question waits here unanswered until the test calls its completion, which lets a test
  // unwire Cloud between the question and the answer.
  std::vector<platform::Completion<Confirmed>> confirms;
  std::unique_ptr<CloudServices> cloud;

  explicit WiredCloud(const std::string& name, const std::function<void(CloudWiringDeps&)>& more = {})
      : root(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))), paths(root) {
    std::filesystem::remove_all(root);
    CloudWiringDeps deps;
    deps.loop = &loop;
    deps.pool = &pool;
    deps.paths = &paths;
    deps.defaults = defaults.get();
    deps.http = &http;
    deps.session = dropSessionAtHand([] { return std::optional<std::string>("session"); });
    deps.log = [this](const std::string& line) { logs.push_back(line); };
    deps.deviceId = dropDeviceAtHand([] { return std::optional<std::string>("device"); });
    deps.confirm = [this](ConfirmAction, std::string) { return askConfirm(); };
    // The caller's hook runs after the usual values are filled in and before wiring, so it can add
    // to them or replace them.
    if (more) more(deps);
    cloud = CloudServices::wire(std::move(deps));
    loop.runUntilIdle();
  }
  ~WiredCloud() {
    // Cloud goes first and the loop is then drained, so work it left behind runs while the members
    // are still alive. A test may have reset it already; a second reset does nothing.
    cloud.reset();
    loop.runUntilIdle();
    std::filesystem::remove_all(root);
  }
  platform::Task<Confirmed> askConfirm() {
    Confirmed answer = co_await platform::awaitCompletion<Confirmed>(
        [this](platform::Completion<Confirmed> done, std::stop_token) { confirms.push_back(std::move(done)); });
    co_return answer;
  }
  std::size_t asked(std::string_view method, std::string_view path) const {
    std::size_t n = 0;
    // Paths match by prefix, so /v1/cloud/items/ with its closing slash counts requests on single
    // items, while /v1/cloud/items counts the list as well.
    for (const auto& r : http.requests()) n += r.request.method == method && r.path.starts_with(path);
    return n;
  }
};

// An act waiting on Confirm it's you when Cloud is unwired at quit goes on once confirmed:
// it finds no Cloud, so nothing is sent and it says Cloud is not started.
TEST(CloudWiring, AnActConfirmedAfterCloudWasUnwiredSaysCloudIsNotStarted) {
  CloudShelfItem a;
  a.id = "AAAAAAAAAAAAAAAAAAAAAA";
  a.name = "a.txt";
  CloudShelfItem b = a;
  // The second id differs so that the log line for two items can be seen to name each one, 0000
  // and 0101.
  b.id = "AQEBAQEBAQEBAQEBAQEBAQ";
  const struct {
    CloudItemAct act;
    std::string line;
  } cases[] = {
      {CloudItemAct{CloudItemAct::Case::deleteNow, {a}, {}, {}},
       "Halvo Cloud: could not delete now item 0000 (Halvo Cloud is not started on this Mac)"},
      {CloudItemAct{CloudItemAct::Case::trash, {a, b}, {}, {}},
       "Halvo Cloud: could not delete 2 items 0000, 0101 (Halvo Cloud is not started on this Mac)"},
  };
  for (const auto& c : cases) {
    WiredCloud w("halvo-cloud-act-unwired");
    std::shared_ptr<CloudScreenLive> screen = w.cloud->screenLive();
    // The outer optional tells whether the act finished at all, the inner one holds the notice it
    // finished with, if there was one.
    std::optional<std::optional<CloudScreenNotice>> notice;
    platform::spawn(w.loop, screen->runItemAct(c.act), [&notice](std::optional<CloudScreenNotice> n) { notice = std::move(n); });
    w.loop.runUntilIdle();
    ASSERT_EQ(w.confirms.size(), 1u) << c.line;
    // The order is the point of the test: the question is already out, Cloud goes away, and then
    // the confirmation arrives. The screen survives the reset because the test shares ownership of
    // it.
    w.cloud.reset();
    w.confirms.front()(WiredCloud::Confirmed(ConfirmToken{"token", {}}));
    w.loop.runUntilIdle();
    ASSERT_TRUE(notice) << c.line;
    EXPECT_EQ(*notice, (CloudScreenNotice{std::string(kCloudNothingChangedSentence), std::nullopt, true})) << c.line;
    ASSERT_FALSE(w.logs.empty());
    EXPECT_EQ(w.logs.back(), c.line);
    EXPECT_EQ(w.asked("POST", "/v1/cloud/items/"), 0u) << c.line;
    EXPECT_EQ(w.asked("DELETE", "/v1/cloud/items/"), 0u) << c.line;

    // The screen kept after the unwiring asks nothing and says the same.
    std::optional<std::optional<CloudScreenNotice>> again;
    platform::spawn(w.loop, screen->runItemAct(c.act), [&again](std::optional<CloudScreenNotice> n) { again = std::move(n); });
    w.loop.runUntilIdle();
    ASSERT_TRUE(again) << c.line;
    EXPECT_EQ(*again, *notice) << c.line;
    // Still one question in total: the second run ended before asking for a confirmation.
    EXPECT_EQ(w.confirms.size(), 1u) << c.line;
  }
}

// A list pass whose first page was on its way when Cloud was unwired asks for no later page
// and no key: the next page fails as not started, and names stay shut as without a key.
TEST(CloudWiring, AListPassAfterCloudWasUnwiredFindsItNotStarted) {
  const std::string item =
      R"({"itemId":"AAAAAAAAAAAAAAAAAAAAAA","kind":"file","nameCt":"AAAA","files":1,"realBytes":5,"state":"kept"})";
  // The cursor decides the outcome. With one, the pass needs a second page and fails; without one,
  // the list is complete and counts as answered, and the trouble shows up only as the reason its
  // names stay shut.
  const struct {
    std::string firstPage;
    CloudList::Phase phase;
    std::optional<CloudFailure> failure;
    std::optional<CloudFailure> nameProblem;
  } cases[] = {
      {R"({"items":[)" + item + R"(],"cursor":"next"})", CloudList::Phase::failed,
       CloudFailure::notAnswering("Halvo Cloud: server did not answer (Halvo Cloud is not started on this Mac)"), std::nullopt},
      {R"({"items":[)" + item + R"(]})", CloudList::Phase::answered, std::nullopt,
       CloudFailure::keyMissing(CloudKeyProblem::vaultNotReady("Halvo Cloud is not started on this Mac"))},
  };
  for (const auto& c : cases) {
    WiredCloud w("halvo-cloud-list-unwired");
    std::shared_ptr<CloudList> list = w.cloud->screenLive()->deps().list;
    ASSERT_TRUE(list);
    // Holding the answer keeps the pass suspended on its first page, so Cloud can be reset in
    // mid-request; release then delivers the page to a list whose services are gone.
    w.http.hold("GET", "/v1/cloud/items");
    w.http.answer("GET", "/v1/cloud/items", 200, c.firstPage);
    bool done = false;
    platform::spawn(w.loop, list->load(), [&done] { done = true; });
    w.loop.runUntilIdle();
    ASSERT_EQ(w.http.heldCount(), 1u) << c.firstPage;
    w.cloud.reset();
    w.http.release();
    w.loop.runUntilIdle();
    ASSERT_TRUE(done) << c.firstPage;
    EXPECT_EQ(w.asked("GET", "/v1/cloud/items"), 1u) << c.firstPage;
    EXPECT_EQ(list->phase.peek(), c.phase) << c.firstPage;
    EXPECT_EQ(list->failure.peek(), c.failure) << c.firstPage;
    EXPECT_EQ(list->nameProblem.peek(), c.nameProblem) << c.firstPage;
  }
}

// The key is taken by value so that the coroutine's own frame owns it, however long the task lives
// after the lambda that started it has returned.
platform::Task<std::optional<platform::Bytes>> recoveryKeyOf(platform::Bytes key) { co_return key; }

// A list pass whose names wait on the account's first Cloud key when Cloud is unwired: the
// service then says a key exists, and the provider looks at the vault again without the
// services it came from; the pass ends with its names shut.
TEST(CloudWiring, AFirstKeyBeingMadeWhenCloudWasUnwiredLooksAgainWithoutIt) {
  // The vault gets its own clock and loop, and its setup is finished before Cloud is wired. These
  // locals are declared ahead of the wired Cloud, so they outlive it and the reference its vault
  // hook captures stays valid.
  platform::ManualClock vaultClock;
  platform::RunLoop vaultLoop{vaultClock};
  halvo::testing::StoreMac mac;
  mac.store = VaultStore::make(mac.deps(vaultClock, vaultLoop));
  bool loaded = false;
  mac.store->load(VaultAccount{"e0123456789abcdef0123456789abcdef", "j***@example.com"}, [&](VaultStore::Result<>) { loaded = true; });
  vaultLoop.runUntilIdle();
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(mac.store->setUp());
  mac.store->finishSetup([](VaultStore::Result<>) {});
  vaultLoop.runUntilIdle();
  const platform::X25519PrivateKey recovery = platform::X25519PrivateKey::generate();
  const platform::Bytes recoveryKey(recovery.publicKey().raw().begin(), recovery.publicKey().raw().end());

  WiredCloud w("halvo-cloud-key-unwired", [&](CloudWiringDeps& deps) {
    deps.vault = [&mac] { return mac.store; };
    deps.recoveryPublicKey = [recoveryKey] { return recoveryKeyOf(recoveryKey); };
  });
  std::shared_ptr<CloudList> list = w.cloud->screenLive()->deps().list;
  w.http.answer("GET", "/v1/cloud/items", 200,
                R"({"items":[{"itemId":"AAAAAAAAAAAAAAAAAAAAAA","kind":"file","nameCt":"AAAA","files":1,"realBytes":5,"state":"kept"}]})");
  w.http.answer("GET", "/v1/cloud/me", 200,
                R"({"uid":"u","ent":{"v":1,"quotaBytes":5,"fileMaxBytes":1,"linkDaysMax":1,"readBytesMonth":1,"state":"active","reason":"r","linksEndNow":false,"new":[1]},
                    "usage":{"keptBytes":0,"trashBytes":0,"uploadingBytes":0,"pendingFreeBytes":0,"reservedBytes":0,"files":0,"readUsed":0,"readAllowance":0,"readResetsAt":0},"hold":false})");
  w.http.answer("PUT", "/v1/cloud/key", 409, R"({"error":"key_exists"})");
  // The held request is the upload of the new key, the moment at which the names are waiting and
  // Cloud is unwired.
  w.http.hold("PUT", "/v1/cloud/key");
  bool done = false;
  platform::spawn(w.loop, list->load(), [&done] { done = true; });
  w.loop.runUntilIdle();
  ASSERT_EQ(w.http.heldCount(), 1u);
  w.cloud.reset();
  w.http.release();
  w.loop.runUntilIdle();
  ASSERT_TRUE(done);
  // The first upload is answered key_exists after the unwiring, the second comes from looking
  // again and gets the same answer. The pass then ends instead of trying a third time.
  EXPECT_EQ(w.asked("PUT", "/v1/cloud/key"), 2u) << "the provider looked again after key_exists";
  EXPECT_EQ(list->phase.peek(), CloudList::Phase::answered);
  ASSERT_TRUE(list->nameProblem.peek());
  EXPECT_EQ(list->items.peek().size(), 1u);
  // The item stays in the list without a name: a missing key costs the names, not the rows.
  EXPECT_FALSE(list->items.peek().front().name);
}

}  // namespace
}  // namespace halvo
