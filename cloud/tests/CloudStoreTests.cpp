#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "account/ConfirmKey.hpp"
#include "cloud/CloudItemActs.hpp"
#include "cloud/CloudKeepSteps.hpp"
#include "cloud/CloudWings.hpp"
#include "cloud/CloudStore.hpp"
#include "cloud/tests/CloudKeepFixture.hpp"
#include "platform/UserDefaults.hpp"

namespace halvo::test {
namespace {

using Json = nlohmann::json;

// Hold and read-only are set apart from each other, so a test can give an account both and see
// which one wins. Free space in the tests is the quota less the reserved bytes; the kept bytes
// stay at their default unless a test sets them.
CloudWire::Me meWith(std::int64_t quota, std::int64_t reserved, bool hold = false, std::optional<std::string> readOnly = {}) {
  CloudWire::Me me;
  me.uid = "u";
  me.ent.quotaBytes = quota;
  me.usage.reservedBytes = reserved;
  me.hold = hold;
  if (readOnly) me.readOnly = CloudWire::ReadOnly{*readOnly, std::nullopt};
  return me;
}

// Joins a store to the engine, service, clock and loop of the keep fixture, and records what the
// store says, logs and posts. The lists keep growing through a test, so their sizes count the
// posts since its start, and an empty optional in one is the store taking a pane down.
struct CloudStoreTest : CloudKeepFixture {
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::vector<std::string> said, storeLogs;
  std::vector<std::optional<CloudKeepFailed>> failedPosts;
  std::vector<std::optional<CloudLockedDrop>> lockedPosts;
  std::optional<std::error_code> trashRefuses;
  std::unique_ptr<CloudStore> store;

  // The store is given the engine's raw pointer once, so the fixture's own set-up has to run
  // before that line. The callbacks capture this test object, which owns the store.
  void SetUp() override {
    CloudKeepFixture::SetUp();
    store = std::make_unique<CloudStore>(loop, *defaults, [this](const std::filesystem::path& file)
                                                              -> platform::Result<std::filesystem::path, std::error_code> {
      // A set error stands for a Trash that refuses the file: the move is not tried and the
      // original stays in place.
      if (trashRefuses) return std::unexpected(*trashRefuses);
      auto to = root / "Trash" / file.filename();
      std::filesystem::create_directories(to.parent_path());
      std::filesystem::rename(file, to);
      // The caller gets the file's new place, not the one it asked to clear; going back needs that
      // path.
      return to;
    });
    store->say = [this](const std::string& s) { said.push_back(s); };
    store->log = [this](const std::string& s) { storeLogs.push_back(s); };
    store->postFailure = [this](const std::optional<CloudKeepFailed>& f) { failedPosts.push_back(f); };
    store->postLocked = [this](const std::optional<CloudLockedDrop>& d) { lockedPosts.push_back(d); };
    store->api = &api;
    store->engine = engine.get();
    // This link closes the circle: without it the engine would still keep files, but the store
    // would not learn of any stage, and the keep in hand would stay empty.
    engine->onProgress = [this](const std::optional<CloudKeepProgress>& p) { store->receiveProgress(p); };
  }
  // Runs queued keeps to their end. When the loop has nothing left to do but the store is still
  // busy, the work is waiting on time, so the clock moves on a second. The cap of 1,000 rounds
  // makes a stuck keep fail the checks that follow rather than hang the run.
  void drain() {
    for (int i = 0; i < 1000 && store->draining(); ++i) {
      loop.runUntilIdle();
      if (store->draining()) clock.advance(std::chrono::seconds(1));
    }
  }
};

// A keep that only moves its counts is shown at most every so often, the last count held
// until then; a new stage, a pause or another item is shown at once, and nothing held after.
TEST_F(CloudStoreTest, KeepCountsAreShownAtMostEverySoOftenAndAStageAtOnce) {
  std::vector<std::optional<CloudKeepProgress>> posted;
  store->post = [&posted](const std::optional<CloudKeepProgress>& p) { posted.push_back(p); };
  // Builds the value already wrapped in an optional, the form in which the store holds and posts
  // progress, so it can be compared with either directly.
  auto at = [](std::string item, CloudKeepProgress::Stage stage, std::int64_t done, bool paused = false) {
    CloudKeepProgress p;
    p.itemId = std::move(item);
    p.stage = stage;
    p.done = done;
    p.paused = paused;
    return std::optional<CloudKeepProgress>(p);
  };
  using S = CloudKeepProgress::Stage;
  // The three counts arrive at one clock instant. The first is shown because its item and stage
  // are new; 2 is held, then replaced by 3, so 2 is not shown at any time.
  store->receiveProgress(at("a", S::upload, 1));
  store->receiveProgress(at("a", S::upload, 2));
  store->receiveProgress(at("a", S::upload, 3));
  loop.runUntilIdle();
  EXPECT_EQ(posted, (std::vector<std::optional<CloudKeepProgress>>{at("a", S::upload, 1)}));
  EXPECT_EQ(store->keeping.peek(), at("a", S::upload, 1));
  // One millisecond short of the interval nothing more may appear; the next step lands exactly on
  // it, and the held 3 comes out.
  clock.advance(kCloudKeepProgressEvery - std::chrono::milliseconds(1));
  loop.runUntilIdle();
  EXPECT_EQ(posted.size(), 1u);
  clock.advance(std::chrono::milliseconds(1));
  loop.runUntilIdle();
  EXPECT_EQ(store->keeping.peek(), at("a", S::upload, 3));
  // Each value differs from the one before in a single respect beyond the count: first the pause,
  // then the item, then the stage. The check comes without running the loop or moving the clock,
  // so the change has to show inside the call itself.
  for (const auto& next : {at("a", S::upload, 4, true), at("b", S::upload, 4, true), at("b", S::check, 4, true)}) {
    store->receiveProgress(next);
    EXPECT_EQ(store->keeping.peek(), next);
  }
  // Count 5 is held, as the clock has not moved since the stage changed. The end of the keep must
  // then drop it along with the timer's work, or a finished keep would come back on the notch an
  // interval later.
  store->receiveProgress(at("b", S::check, 5, true));
  store->receiveProgress(std::nullopt);
  EXPECT_FALSE(store->keeping.peek());
  // Two whole intervals pass, enough for a held count that was wrongly left behind to be shown.
  clock.advance(kCloudKeepProgressEvery * 2);
  loop.runUntilIdle();
  EXPECT_FALSE(store->keeping.peek());
  EXPECT_FALSE(posted.back());
}

// An empty return means the drop was taken; a returned failure means it was refused at once and
// nothing was queued.
TEST_F(CloudStoreTest, KeepRefusesBeforeItKnowsTheAccountAndWhileLocked) {
  // An empty drop is not a failure even while the account is unknown, and it leaves no line in the
  // log.
  EXPECT_FALSE(store->keep({}));
  EXPECT_TRUE(storeLogs.empty());
  auto before = store->keep({"/x/a"});
  ASSERT_TRUE(before);
  EXPECT_EQ(before->log, "Halvo Cloud: server did not answer (Keep in Cloud was used before Halvo knew this account's Cloud)");
  EXPECT_EQ(before->actionTitle, "Try now");
  // From here an account is known, so the answer changes from "did not answer" to the reason of
  // the lock itself.
  store->apply(meWith(100, 0, true));
  auto held = store->keep({"/x/a.pdf"});
  ASSERT_TRUE(held);
  EXPECT_EQ(held->kind, CloudFailure::Kind::hold);
  EXPECT_EQ(held->sentence,
            "Cloud is on hold for this account after a report, so keeping, getting back and links wait until the developers have "
            "looked. a.pdf stays on this Mac. Nothing was uploaded.");
  store->apply(meWith(100, 0, false, "review"));
  // With two paths the sentence names no file, whereas the single a.pdf above was named by its
  // last path component.
  EXPECT_EQ(store->keep({"/x/a", "/x/b"})->sentence, "Cloud is read-only right now, so nothing new is kept. Nothing was uploaded.");
  store->apply(meWith(100, 0));
  // A known, unlocked account is not enough: the missing engine is reported when the keep is asked
  // for, not after the path has been queued.
  store->engine = nullptr;
  EXPECT_EQ(store->keep({"/x/a"})->log, "Halvo Cloud: server did not answer (the keep engine is not running)");
  EXPECT_TRUE(store->waiting.peek().empty());
}

TEST_F(CloudStoreTest, DropsQueueBehindOneRunnerAndOriginalsGoToTheTrashAndBack) {
  store->apply(meWith(50'000'000'000, 0));
  writeFile(files() / "one.txt", "1");
  writeFile(files() / "two.txt", "22");
  // The files go in as two separate drops, so this also covers a second drop arriving while the
  // first still waits.
  EXPECT_FALSE(store->keep({files() / "one.txt"}));
  EXPECT_FALSE(store->keep({files() / "two.txt"}));
  // Queueing does not start the work inside the call. Both paths still wait because the loop has
  // not run since.
  EXPECT_EQ(store->waiting.peek().size(), 2u);
  drain();
  EXPECT_EQ(service.items().size(), 2u);
  ASSERT_TRUE(store->keeping.peek());
  // The store goes on showing the last finished keep. The queue runs in order of arrival, so this
  // is the id of two.txt, which the 2 bytes and the paths below rely on.
  const std::string id = store->keeping.peek()->itemId;
  EXPECT_EQ(store->originals.peek().size(), 2u);
  // The place of each original is also written to the defaults, by item id, so it can be found
  // again apart from the store's own memory.
  EXPECT_EQ(CloudHerePaths::read(*defaults).size(), 2u);
  EXPECT_TRUE(store->canOfferRemove(id));
  // With two originals in the map, the one that is not the shown keep is either its first or its
  // last entry. The ids decide the order, so both ends have to be considered.
  EXPECT_FALSE(store->canOfferRemove(store->originals.peek().begin()->first == id ? store->originals.peek().rbegin()->first
                                                                                 : store->originals.peek().begin()->first));
  // A kept progress of another item is no licence to trash this one.
  std::string other;
  for (const auto& [k, v] : store->originals.peek())
    if (k != id) other = k;
  EXPECT_FALSE(store->removeOriginal(other));
  EXPECT_TRUE(std::filesystem::exists(files() / "one.txt"));
  // A true return says the move was accepted; the loop has to run before the file is really gone
  // and the item counts as trashed.
  ASSERT_TRUE(store->removeOriginal(id));
  loop.runUntilIdle();
  EXPECT_FALSE(std::filesystem::exists(files() / "two.txt"));
  EXPECT_TRUE(store->isTrashed(id));
  EXPECT_FALSE(store->canOfferRemove(id));
  // The freed size is that of the original, the two characters of "22", not of what was uploaded
  // for it.
  EXPECT_EQ(said.back(), "Moved to the Trash. Empty it to free 2 bytes on this Mac.");
  EXPECT_TRUE(store->putBack(id));
  EXPECT_TRUE(std::filesystem::exists(files() / "two.txt"));
  EXPECT_EQ(said.back(), "Back where it was. It stays kept in Cloud too.");
  // The first call used up the record of the trashed file, so there is nothing to move a second
  // time.
  EXPECT_FALSE(store->putBack(id));
  // The original is back and the item is still the shown keep, so the preference alone is what
  // turns the offer off here.
  defaults->set(kCloudOfferRemoveKey, platform::PlistValue(false));
  EXPECT_FALSE(store->canOfferRemove(id));
}

TEST_F(CloudStoreTest, FailedKeepsShowOnceAndOfflineIsSaid) {
  store->apply(meWith(50'000'000'000, 0));
  writeFile(files() / "a.txt", "a");
  // A script leaves the queue once it answers, so two are needed for two keeps. Returning nothing
  // passes a request on to the service, which is how calls before the reservation go through
  // untouched.
  for (int i = 0; i < 2; ++i) {
    service.scripts.push_back([](const CloudStandIn::Seen& s) -> std::optional<SyncTransportResult> {
      if (s.path == "/v1/cloud/items") return CloudStandIn::refusal(507, "quota_full");
      return std::nullopt;
    });
  }
  (void)store->keep({files() / "a.txt"});
  drain();
  (void)store->keep({files() / "a.txt"});
  drain();
  // One post for each failed keep: the same file failing again is a new failure, but a single
  // failure is not posted twice.
  ASSERT_EQ(failedPosts.size(), 2u);
  EXPECT_EQ(failedPosts[0]->name, "a.txt");
  EXPECT_EQ(failedPosts[0]->bytes, 1);
  EXPECT_EQ(store->lastFailure.peek()->kind, CloudFailure::Kind::full);
  // Taking the failure down posts an empty value, which becomes the third entry and explains the
  // count expected after the offline keep.
  store->clearShownFailure();
  EXPECT_FALSE(failedPosts.back());
  service.scripts.push_back([](const CloudStandIn::Seen& s) -> std::optional<SyncTransportResult> {
    if (s.path == "/v1/cloud/items") return CloudStandIn::offline();
    return std::nullopt;
  });
  (void)store->keep({files() / "a.txt"});
  drain();
  // The count stays at 3, made up of two failures and one clearing: going offline is said as a
  // sentence and opens no failure pane.
  EXPECT_EQ(failedPosts.size(), 3u);
  // Searching backwards from position 0 can match just at the start, so this tests the beginning
  // of the sentence and leaves the time after it open.
  EXPECT_EQ(said.back().rfind("This Mac went offline at", 0), 0u);
}

// Without the Cloud key no file of a drop can be kept: the first failure is shown once, the
// other files are not tried to fail the same way, and one line says how many went with it.
TEST_F(CloudStoreTest, ADropOfFilesWithoutTheCloudKeyFailsOnceForAll) {
  store->apply(meWith(50'000'000'000, 0));
  keys.answer = std::unexpected(CloudKeyProblem::of(CloudKeyProblem::Case::noRecoveryKey));
  writeFile(files() / "a.txt", "a");
  writeFile(files() / "b.txt", "bb");
  writeFile(files() / "c.txt", "ccc");
  ASSERT_FALSE(store->keep({files() / "a.txt", files() / "b.txt", files() / "c.txt"}));
  drain();
  // Three files but one question: after the first refusal the key is not asked for again on behalf
  // of b.txt and c.txt.
  EXPECT_EQ(keys.asked, 1);
  ASSERT_EQ(failedPosts.size(), 1u);
  EXPECT_EQ(failedPosts[0]->name, "a.txt");
  EXPECT_EQ(failedPosts[0]->failure.kind, CloudFailure::Kind::needsVault);
  EXPECT_EQ(failedPosts[0]->failure.actionTitle, "Set up the recovery key");
  EXPECT_TRUE(store->waiting.peek().empty());
  // The line counts the files left out after the first, so a drop of three gives 2.
  EXPECT_EQ(std::count(storeLogs.begin(), storeLogs.end(),
                       "Halvo Cloud: 2 more files not kept (no Cloud key on this Mac yet; nothing uploaded)"),
            1);
  // This line is looked for in the fixture's own log, not the store's; the two lists are filled
  // separately.
  EXPECT_EQ(std::count_if(logs.begin(), logs.end(),
                          [](const std::string& l) { return l.starts_with("Halvo Cloud: keep waits for the Cloud key"); }),
            1);
  // Another failure leaves the rest of the drop to be tried.
  keys.answer = key;
  // The script answers the reservation of a.txt and is then gone, so b.txt reaches the service and
  // is kept.
  service.scripts.push_back([](const CloudStandIn::Seen& s) -> std::optional<SyncTransportResult> {
    if (s.path == "/v1/cloud/items") return CloudStandIn::refusal(507, "quota_full");
    return std::nullopt;
  });
  ASSERT_FALSE(store->keep({files() / "a.txt", files() / "b.txt"}));
  drain();
  // One failure from the drop without a key and one from a.txt here. Unlike a missing key, a full
  // quota does not speak for the files behind it, since a smaller one may still fit.
  EXPECT_EQ(failedPosts.size(), 2u);
  EXPECT_EQ(store->keeping.peek()->name, "b.txt");
}

// Follows the pane shown in place of a keep while the account is locked, then the refresh that can
// close it. The pane and the account answer live in the store, so the steps build on each other.
TEST_F(CloudStoreTest, LockedPaneAndRefreshes) {
  CloudWire::Me held = meWith(100, 0, true);
  EXPECT_TRUE(store->showLockedDrop(held, std::string("a.pdf")));
  ASSERT_TRUE(store->lockedDrop.peek());
  EXPECT_EQ(store->lockedDrop.peek()->hint, "a.pdf stays on this Mac. Nothing was uploaded.");
  EXPECT_EQ(storeLogs.back(), "Halvo Cloud: a drop on Keep in Cloud was not kept (account on hold; nothing uploaded)");
  // A refresh that lifts the hold closes the pane.
  service.hold = false;
  loop.runUntilIdle();
  platform::spawn(loop, store->refreshMe());
  loop.runUntilIdle();
  EXPECT_FALSE(store->lockedDrop.peek());
  EXPECT_EQ(storeLogs.back(), "Halvo Cloud: the locked Keep in Cloud pane was closed with Not now (nothing uploaded)");
  EXPECT_FALSE(lockedPosts.back());
  // With no pane up there is nothing to answer, so a late press has no effect and reports false.
  EXPECT_FALSE(store->answerLocked(std::nullopt));
  // A failed refresh keeps what it knew.
  service.scripts.push_back([](const CloudStandIn::Seen&) { return std::optional<SyncTransportResult>(CloudStandIn::offline()); });
  // The script waiting at the front answers this one refresh as offline. The account from the
  // refresh before must survive it, or a short loss of network would make the next keep be refused
  // as unknown.
  platform::spawn(loop, store->refreshMe());
  loop.runUntilIdle();
  EXPECT_TRUE(store->me.peek());
  EXPECT_EQ(store->meFailure.peek(), CloudCallFailure::noAnswer(0, true));
  EXPECT_EQ(storeLogs.back(), "Halvo Cloud: account not refreshed (offline); the bay keeps what it last knew");
}

TEST(CloudKeepTile, WordsByAccountState) {
  struct Row {
    CloudWire::Me me;
    CloudKeepTile tile;
  };
  // The first row has both a hold and a read-only reason, and the hold wins. The next pair marks
  // the edge of the low-space flag: 100 of 1,000 bytes free is not flagged, 99 is. In the last row
  // 1,000 less 2,000 would be negative and is shown as 0.
  for (const Row& r : std::vector<Row>{
           {meWith(1'000, 0, true, "over"), {true, true, "On hold"}},
           {meWith(1'000, 0, false, "over"), {true, true, "Read-only"}},
           {meWith(1'000, 900), {false, false, "100 bytes free"}},
           {meWith(1'000, 901), {false, true, "99 bytes free"}},
           {meWith(1'000, 2'000), {false, true, "0 bytes free"}},
       }) {
    EXPECT_EQ(cloudStateWords(r.me), r.tile);
  }
  // Sizes are decimal: 1,500,000 bytes read as 1.5 MB and 2,000,000,000 as 2.0 GB.
  auto words = keepTargetWords(meWith(2'000'000'000, 0), 1'500'000);
  EXPECT_EQ(words.second, "1.5 MB \u00B7 2.0 GB free");
  EXPECT_EQ(keepTargetWords(meWith(1, 0, true), std::nullopt).first, "Cloud is read-only for now");
  // The sentence takes its two sizes from different fields: 1.2 GB from the kept bytes and 1.0 GB
  // from the quota. The reserved bytes stay at 0 here and play no part in it.
  CloudWire::Me over = meWith(1'000'000'000, 0, false, "over");
  over.usage.keptBytes = 1'200'000'000;
  EXPECT_EQ(cloudLockedDrop(over, std::nullopt).sentence,
            "You keep 1.2 GB, more than your storage plan holds, so Cloud is read-only until you're under 1.0 GB. Nothing is deleted.");
  // Being over the plan offers no button in this pane.
  EXPECT_FALSE(cloudLockedDrop(over, std::nullopt).action);
}

TEST(CloudKeepProgress, FractionAndCountsLine) {
  // In order: id, name, folder flag, files, bytes, bytes to upload, parts, stage, count done and
  // pause. Half of the 100 bytes compressed gives 0.125, an eighth of the whole bar, as the later
  // stages need their share.
  CloudKeepProgress p{"i", "n", false, 1, 100, 0, 4, CloudKeepProgress::Stage::compress, 50, false};
  EXPECT_DOUBLE_EQ(p.fraction(), 0.125);
  p.stage = CloudKeepProgress::Stage::check;
  // The meaning of the count changes with the stage: this 4 is parts, all 4 of them, where the 50
  // above was bytes.
  p.done = 4;
  EXPECT_DOUBLE_EQ(p.fraction(), 1.0);
  p.stage = CloudKeepProgress::Stage::upload;
  // The bytes to upload are 0 in this value, so the fraction must not divide by them; the upload
  // stage then begins at half of the bar.
  p.done = 0;
  EXPECT_DOUBLE_EQ(p.fraction(), 0.5);
  // The count is still 0 here, so a kept item reads as complete from its stage alone.
  p.stage = CloudKeepProgress::Stage::kept;
  EXPECT_DOUBLE_EQ(p.fraction(), 1.0);
  EXPECT_EQ(p.countsLine(), "Counts as 100 bytes");
  // The number of items is given for a folder even when it is 1; a single file shows its size and
  // no count.
  p.isFolder = true;
  EXPECT_EQ(p.countsLine(), "1 item, counts as 100 bytes");
  p.files = 1234;
  EXPECT_EQ(p.countsLine(), "1,234 items, counts as 100 bytes");
}

TEST(CloudKeepProgress, StagesAreListedInOrderAndReadOnlyFromTheirText) {
  using S = CloudKeepProgress::Stage;
  // The order is that of the work itself, and it is fixed here along with the number of stages.
  EXPECT_EQ(allCloudKeepStages(), (std::array<S, 5>{S::compress, S::encrypt, S::upload, S::check, S::kept}));
  struct Case {
    const char* text;
    std::optional<S> stage;
  } cases[] = {{"compress", S::compress}, {"encrypt", S::encrypt}, {"upload", S::upload}, {"check", S::check},
               {"kept", S::kept},         {"Kept", std::nullopt},  {"kept ", std::nullopt}, {"", std::nullopt},
               {"uploading", std::nullopt}, {"done", std::nullopt}};
  // Reading is exact: a capital letter, a trailing space, an empty text or a word from elsewhere
  // gives no stage instead of a near match.
  for (const Case& c : cases) EXPECT_EQ(cloudKeepStageFromString(c.text), c.stage) << c.text;
  // Writing a stage and reading it back must return the same one, so a new stage needs its text in
  // both directions.
  for (S s : allCloudKeepStages()) EXPECT_EQ(cloudKeepStageFromString(toString(s)), s);
}

TEST(CloudLockedDrop, ActionsReadOnlyFromTheirText) {
  using A = CloudLockedDrop::Action;
  struct Case {
    const char* text;
    std::optional<A> action;
  } cases[] = {{"exportAll", A::exportAll}, {"writeToUs", A::writeToUs}, {"openCloudSettings", A::openCloudSettings},
               {"WriteToUs", std::nullopt}, {"writeToUs ", std::nullopt}, {"", std::nullopt}, {"tryAgain", std::nullopt}};
  // As with the stages, a near miss gives no action, so a button is not tied to the wrong act by a
  // loosely read word.
  for (const Case& c : cases) EXPECT_EQ(cloudLockedDropActionFromString(c.text), c.action) << c.text;
}

TEST(CloudWings, WordsOfEachCloudActivity) {
  using S = CloudKeepProgress::Stage;
  using K = CloudWingWords::Kind;
  // The three sizes differ on purpose so the expected words show which one a stage counts against:
  // 2.0 GB of source for compressing, 3.0 GB for encrypting and uploading, and 1,234 parts for
  // checking.
  auto keep = [](S stage, std::int64_t done, bool paused) {
    return CloudActivity{CloudKeepProgress{"i", "n", false, 1, 2'000'000'000, 3'000'000'000, 1234, stage, done, paused}};
  };
  CloudApprovalAsk ask;
  // The wing has little room, so "Firefox on Linux" is cut to "Firefox"; the request without a
  // browser falls back to "A browser".
  ask.browser = "Firefox on Linux";
  CloudApprovalAsk sent = ask;
  sent.stage.kind = CloudApprovalAsk::Stage::Case::sent;
  CloudApprovalAsk nameless;
  CloudExportProgress running;
  running.stage = CloudExportProgress::Stage::down;
  running.bytes = 4'000'000;
  running.doneBytes = 1'000'000;
  // Stopped is a flag beside the stage, not a stage of its own, so the words keep the counts
  // reached.
  CloudExportProgress stopped = running;
  stopped.stopped = true;
  // The copy still holds 1 of 4 MB done; the finished stage decides the words and the counts are
  // ignored.
  CloudExportProgress finished = running;
  finished.stage = CloudExportProgress::Stage::done;
  struct Row {
    CloudActivity activity;
    CloudWingWords words;
  };
  // The first flag is set in the rows that want an answer or report a failure or a lock, and stays
  // off for running work. The second is set for the finished export alone.
  const std::vector<Row> rows = {
      {keep(S::compress, 500'000'000, false), {K::keep, "Compressing", "0.5 of 2.0 GB", false, false}},
      {keep(S::upload, 1'500'000'000, true), {K::keep, "Paused", "1.5 of 3.0 GB", false, false}},
      {keep(S::encrypt, 0, false), {K::keep, "Encrypting", "0.0 of 3.0 GB", false, false}},
      {keep(S::check, 1000, false), {K::keep, "Checking", "1,000 of 1,234 parts", false, false}},
      {keep(S::kept, 1234, false), {K::keep, "In Cloud", "Kept", false, false}},
      {CloudActivity{ask}, {K::approval, "Firefox", "wants to open Cloud", true, false}},
      {CloudActivity{sent}, {K::approval, "Firefox", "approved", true, false}},
      {CloudActivity{nameless}, {K::approval, "A browser", "wants to open Cloud", true, false}},
      {CloudActivity{CloudKeepFailed{{}, "a.pdf", 2'500'000, "/x/a.pdf"}}, {K::failed, "Not kept", "2.5 MB", true, false}},
      {CloudActivity{CloudKeepFailed{{}, "a.pdf", std::nullopt, "/x/a.pdf"}}, {K::failed, "Not kept", "", true, false}},
      {CloudActivity{running}, {K::exportRun, "Everything", "1 of 4 MB", false, false}},
      {CloudActivity{stopped}, {K::exportRun, "Everything", "Stopped, 1 of 4 MB", false, false}},
      {CloudActivity{finished}, {K::exportRun, "Everything", "Downloaded", false, true}},
      {CloudActivity{CloudLockedDrop{"s", "m", "h", "Keys not on this Mac", "", std::nullopt, ""}},
       {K::locked, "Cloud", "Keys not on this Mac", true, false}},
  };
  for (const Row& row : rows) EXPECT_EQ(cloudWingWords(row.activity), row.words) << row.words.leading << " " << row.words.trailing;
}

// The peeks' buttons over a real keep: the keep in hand, then kept, trashed and back.
TEST_F(CloudStoreTest, KeepPeekAnswersEachButtonByState) {
  using P = CloudPeekPress::Case;
  // Turns an answer into one text, so a press that acted and a press refused for a reason can be
  // compared in the same way.
  auto refusal = [](const CloudPeekAnswer& a) { return a ? std::string("acted") : a.error().reason(); };
  EXPECT_EQ(refusal(store->answerKeepPeek(CloudPeekPress::of(P::stop))), "no keep on the notch");

  int screens = 0, settings = 0;
  bool screenShows = false;
  // The return value says whether a screen really came up, and the store relies on it to choose
  // between this and the settings window.
  store->openCloudScreen = [&] {
    ++screens;
    return screenShows;
  };
  store->openCloudSettings = [&] { ++settings; };
  store->apply(meWith(50'000'000'000, 0));
  writeFile(files() / "one.txt", "1");
  EXPECT_FALSE(store->keep({files() / "one.txt"}));
  drain();
  ASSERT_TRUE(store->keeping.peek());
  const std::string id = store->keeping.peek()->itemId;
  ASSERT_EQ(store->keeping.peek()->stage, CloudKeepProgress::Stage::kept);

  // On a kept item resume means putting the original back, and nothing has been trashed yet.
  EXPECT_EQ(refusal(store->answerKeepPeek(CloudPeekPress::of(P::resume))), "nothing to put back");
  EXPECT_EQ(refusal(store->answerKeepPeek(CloudPeekPress::of(P::dismiss))), "the keep's peek has no dismiss");
  EXPECT_EQ(refusal(store->answerKeepPeek({P::other, "snooze"})), "the keep's peek has no snooze");
  // No notch showed the screen: Settings opens at Cloud instead.
  EXPECT_EQ(refusal(store->answerKeepPeek(CloudPeekPress::of(P::openTarget))), "acted");
  // The screen is tried first in both presses. The first got false and fell through to Settings;
  // the second got true, so the settings count stays at 1.
  EXPECT_EQ(std::make_pair(screens, settings), std::make_pair(1, 1));
  screenShows = true;
  EXPECT_EQ(refusal(store->answerKeepPeek(CloudPeekPress::of(P::openTarget))), "acted");
  EXPECT_EQ(std::make_pair(screens, settings), std::make_pair(2, 1));

  // Cancel on a kept item moves the original to the Trash; it does not undo the keep.
  EXPECT_EQ(refusal(store->answerKeepPeek(CloudPeekPress::of(P::cancel))), "acted");
  // The press is answered before the move is done, so the file is looked for after the loop has
  // run.
  loop.runUntilIdle();
  EXPECT_FALSE(std::filesystem::exists(files() / "one.txt"));
  EXPECT_EQ(refusal(store->answerKeepPeek(CloudPeekPress::of(P::cancel))), "the original is not on this Mac");
  EXPECT_EQ(refusal(store->answerKeepPeek(CloudPeekPress::of(P::resume))), "acted");
  EXPECT_TRUE(std::filesystem::exists(files() / "one.txt"));
  EXPECT_EQ(refusal(store->answerKeepPeek(CloudPeekPress::of(P::resume))), "nothing to put back");

  // Stop on a kept item changes nothing the engine would later trip over.
  EXPECT_EQ(refusal(store->answerKeepPeek(CloudPeekPress::of(P::stop))), "acted");
  EXPECT_FALSE(engine->stopping.contains(id));
  EXPECT_EQ(storeLogs.back(), "Halvo Cloud: Stop pressed on the keep's peek (what went up is deleted; nothing kept)");
}

TEST_F(CloudStoreTest, FailureAnswersOnceAndEachFixDoesItsOwnThing) {
  using A = CloudFailure::Action;
  using P = CloudPeekPress::Case;
  // The reason is compared as text, since the wording is what ends up in front of a reader of the
  // log.
  auto refusal = [](const CloudPeekAnswer& a) { return a ? std::string("acted") : a.error().reason(); };
  std::vector<std::string> opened;
  bool mailAnswers = false;
  int settings = 0;
  // The result stands for whether some app took the link, which a later step flips to true.
  store->openURL = [&](const std::string& url) {
    opened.push_back(url);
    return mailAnswers;
  };
  store->openCloudSettings = [&] { ++settings; };
  // The recovery key's fixes land at its row, where it says how the key comes.
  int recoveryRow = 0;
  store->openRecoveryKeySettings = [&] { ++recoveryRow; };
  int syncSettings = 0;
  store->openSyncSettings = [&] { ++syncSettings; };
  // Puts a failure straight into the store without running a keep, so each action can be tried
  // alone. The last field is the item's place, and an empty one means it is not known.
  auto show = [&](std::optional<A> action, std::string url) {
    CloudFailure f;
    f.kind = CloudFailure::Kind::noKey;
    f.sentence = "s";
    f.actionTitle = "t";
    f.action = action;
    store->shownFailure.set(CloudKeepFailed{f, "a.txt", 1, std::move(url)});
  };

  // No failure has been shown yet, which the store treats just like one that another press has
  // already taken.
  EXPECT_EQ(refusal(store->answerKeepFailure(CloudPeekPress::of(P::openTarget))), "the failure was already answered");
  show(A::tryAgain, "");
  // A refused press must leave the failure up; the dismiss that follows can act because of it.
  EXPECT_EQ(refusal(store->answerKeepFailure(CloudPeekPress::of(P::stop))), "the keep's failure has no stop");
  EXPECT_EQ(refusal(store->answerKeepFailure(CloudPeekPress::of(P::dismiss))), "acted");
  EXPECT_EQ(storeLogs.back(), "Halvo Cloud: the keep's failure was closed with Not now");
  EXPECT_FALSE(failedPosts.back());
  // A second notch pressing the same failure finds it answered.
  EXPECT_EQ(refusal(store->answerKeepFailure(CloudPeekPress::of(P::dismiss))), "the failure was already answered");

  // Each row gives what a press leaves behind besides its first log line: further lines, openings
  // of the Cloud settings, and links opened.
  struct Row {
    std::optional<A> action;
    std::string url;
    std::vector<std::string> lines;  // after the pressed line
    int settings;
    std::vector<std::string> opened;
  };
  const std::string mail(kCloudSupportMail);
  // No opener is set for Wi-Fi or privacy, so both report that nothing answered. The two recovery
  // key actions and the sync one have their own openers and write no further line. Keeping a new
  // version goes the way of Try again and shares its line when the place is unknown.
  const std::vector<Row> rows = {
      {A::openWiFi, "", {"Halvo Cloud: Wi-Fi settings did not open (System Settings did not answer)"}, 0, {}},
      {A::openPrivacy, "", {"Halvo Cloud: Privacy settings did not open (System Settings did not answer)"}, 0, {}},
      {A::useRecoveryKey, "", {}, 0, {}},
      {A::setUpRecoveryKey, "", {}, 0, {}},
      {A::turnOnSync, "", {}, 0, {}},
      {A::writeToUs, "", {"Halvo Cloud: Write to us did not open Mail (no mail app answered)"}, 0, {mail}},
      {A::tryAgain, "", {"Halvo Cloud: Try again had nothing to keep (the item's place was not known)"}, 0, {}},
      {A::keepNewVersion, "", {"Halvo Cloud: Try again had nothing to keep (the item's place was not known)"}, 0, {}},
  };
  // The recorders are emptied for each row, so a count of 1 or 0 below belongs to this press and
  // not to an earlier row.
  for (const Row& row : rows) {
    storeLogs.clear();
    opened.clear();
    settings = 0;
    recoveryRow = 0;
    syncSettings = 0;
    show(row.action, row.url);
    EXPECT_EQ(refusal(store->answerKeepFailure(CloudPeekPress::of(P::openTarget))), "acted");
    // The failure is taken down even when its fix did not work, so it cannot be pressed twice.
    EXPECT_FALSE(store->shownFailure.peek());
    // The line for the press comes before any line about its outcome, and the whole list is
    // compared, so an extra line fails the row too.
    std::vector<std::string> want{"Halvo Cloud: " + std::string(toString(*row.action)) + " pressed on the keep's failure"};
    want.insert(want.end(), row.lines.begin(), row.lines.end());
    EXPECT_EQ(storeLogs, want) << toString(*row.action);
    EXPECT_EQ(settings, row.settings) << toString(*row.action);
    EXPECT_EQ(syncSettings, row.action == A::turnOnSync ? 1 : 0) << toString(*row.action);
    EXPECT_EQ(recoveryRow, row.action == A::useRecoveryKey || row.action == A::setUpRecoveryKey ? 1 : 0) << toString(*row.action);
    EXPECT_EQ(opened, row.opened) << toString(*row.action);
  }
  // Without a settings window to open, turning sync on says so.
  store->openSyncSettings = nullptr;
  storeLogs.clear();
  show(A::turnOnSync, "");
  (void)store->answerKeepFailure(CloudPeekPress::of(P::openTarget));
  EXPECT_EQ(storeLogs.back(), "Halvo Cloud: the Passwords and codes settings did not open (no settings window here)");
  // Without the row's opener, the recovery key's fix opens the Cloud section.
  store->openRecoveryKeySettings = nullptr;
  settings = 0;
  show(A::setUpRecoveryKey, "");
  (void)store->answerKeepFailure(CloudPeekPress::of(P::openTarget));
  // The missing opener falls back to the wider section that holds the row, so the press still
  // leads somewhere.
  EXPECT_EQ(settings, 1);
  // A network settings panel that opens writes no line of its own; one that does not, the line.
  for (const bool panelOpens : {true, false}) {
    int asked = 0;
    store->openWiFiSettings = [&asked, panelOpens] {
      ++asked;
      return panelOpens;
    };
    storeLogs.clear();
    show(A::openWiFi, "");
    (void)store->answerKeepFailure(CloudPeekPress::of(P::openTarget));
    EXPECT_EQ(asked, 1);
    // One line for the press itself, and a second if the panel did not open.
    EXPECT_EQ(storeLogs.size(), panelOpens ? 1u : 2u);
  }
  store->openWiFiSettings = nullptr;

  // A mail app that answers writes no line of its own.
  mailAnswers = true;
  storeLogs.clear();
  show(A::writeToUs, "");
  (void)store->answerKeepFailure(CloudPeekPress::of(P::openTarget));
  EXPECT_EQ(storeLogs.size(), 1u);

  // Try again with a place keeps the item afresh.
  store->apply(meWith(50'000'000'000, 0));
  writeFile(files() / "again.txt", "again");
  // The failure now carries a place, so Try again can queue that path as a new keep. The account
  // was applied just before, as the keep would be refused without it.
  show(A::tryAgain, (files() / "again.txt").string());
  (void)store->answerKeepFailure(CloudPeekPress::of(P::openTarget));
  drain();
  ASSERT_TRUE(store->keeping.peek());
  EXPECT_EQ(store->keeping.peek()->name, "again.txt");
  EXPECT_EQ(store->keeping.peek()->stage, CloudKeepProgress::Stage::kept);
}

TEST(CloudKeepSteps, StepsStatesAndWordsByStage) {
  using S = CloudKeepProgress::Stage;
  using St = DropStep::State;
  // The defaults give a folder of 3 files, 2 MB counted, 3 MB to upload and 12 parts. The count is
  // bytes while compressing or uploading and parts while checking.
  auto keep = [](S stage, std::int64_t done, bool paused, std::int64_t upload = 3'000'000) {
    return CloudKeepProgress{"i", "n", true, 3, 2'000'000, upload, 12, stage, done, paused};
  };
  struct Row {
    CloudKeepProgress keep;
    std::vector<St> states;
    std::string upload;                  // the upload step's title
    std::optional<std::string> uploadDetail;
    std::optional<double> progress;
    std::string checkDetail;
    std::string word;
  };
  // Compressing and encrypting share the first step, so five stages make four steps. A count of
  // 1,500,000 bytes shows as 2 of 3 MB, rounded to whole megabytes, while the bar holds the exact
  // 0.5. With 0 bytes to upload, 7 done is divided by 1 and cut from 7 to 1.0. A pause shows in
  // the upload step's detail just while that step is the current one.
  const std::vector<Row> rows = {
      {keep(S::compress, 5, false), {St::now, St::todo, St::todo, St::todo}, "Uploading", "3.0 MB", std::nullopt, "12 parts", "compressing"},
      {keep(S::encrypt, 5, true), {St::now, St::todo, St::todo, St::todo}, "Uploading", "3.0 MB", std::nullopt, "12 parts", "paused"},
      {keep(S::upload, 1'500'000, false), {St::done, St::now, St::todo, St::todo}, "Uploading 2 of 3 MB", std::nullopt, 0.5, "12 parts", "uploading"},
      {keep(S::upload, 1'500'000, true), {St::done, St::now, St::todo, St::todo}, "Uploading 2 of 3 MB", "paused here", 0.5, "12 parts", "paused"},
      // The divisor is at least 1 and the bar never passes its end.
      {keep(S::upload, 7, false, 0), {St::done, St::now, St::todo, St::todo}, "Uploading 0 of 0 MB", std::nullopt, 1.0, "12 parts", "uploading"},
      {keep(S::upload, 0, false, 1), {St::done, St::now, St::todo, St::todo}, "Uploading 0 of 0 MB", std::nullopt, 0.0, "12 parts", "uploading"},
      {keep(S::check, 4, true), {St::done, St::done, St::now, St::todo}, "Uploading 3 of 3 MB", std::nullopt, std::nullopt, "4 of 12", "paused"},
      {keep(S::kept, 0, false), {St::done, St::done, St::done, St::done}, "Uploading 3 of 3 MB", std::nullopt, std::nullopt, "12 parts", "in cloud"},
  };
  for (const Row& row : rows) {
    const auto steps = CloudKeepSteps::steps(row.keep);
    ASSERT_EQ(steps.size(), 4u);
    const std::string at(toString(row.keep.stage));
    std::vector<St> states;
    for (const auto& s : steps) states.push_back(s.state);
    EXPECT_EQ(states, row.states) << at;
    EXPECT_EQ(steps[0].title, "Encrypting on this Mac");
    EXPECT_EQ(steps[0].detail, "12 parts");
    EXPECT_EQ(steps[1].title, row.upload) << at;
    EXPECT_EQ(steps[1].detail, row.uploadDetail) << at;
    EXPECT_EQ(steps[1].progress, row.progress) << at;
    EXPECT_EQ(steps[2].detail, row.checkDetail) << at;
    EXPECT_EQ(steps[3].detail, "counts as 2.0 MB");
    for (const auto& s : steps) EXPECT_FALSE(s.sub);
    EXPECT_EQ(CloudKeepSteps::stageWord(row.keep, false), row.word) << at;
    // The second argument overrides the stage and the pause alike, whatever the row holds.
    EXPECT_EQ(CloudKeepSteps::stageWord(row.keep, true), "just now");
  }
  CloudKeepProgress file = keep(S::upload, 0, false);
  EXPECT_EQ(CloudKeepSteps::sizeText(file), "2.0 MB \u00B7 3 items");
  // The number of items needs both a folder and more than one file: a folder of one drops it, and
  // so does a single file whose count says 3.
  file.files = 1;
  EXPECT_EQ(CloudKeepSteps::sizeText(file), "2.0 MB");
  file.isFolder = false;
  file.files = 3;
  EXPECT_EQ(CloudKeepSteps::sizeText(file), "2.0 MB");
}

TEST(CloudKeepSteps, ExportFractionByStageAndBytes) {
  using S = CloudExportProgress::Stage;
  struct Row {
    S stage;
    std::int64_t bytes, doneBytes;
    double fraction;
  };
  // With 0 bytes in all the result is 0 and nothing is divided. 250 of 100 would be 2.5 and is cut
  // to 1. The finished stage gives 1 whatever the counts say, as with 10 of 100.
  const std::vector<Row> rows = {
      {S::room, 0, 0, 0}, {S::down, 0, 50, 0}, {S::down, 100, 25, 0.25},
      {S::check, 100, 250, 1}, {S::done, 0, 0, 1}, {S::done, 100, 10, 1},
  };
  for (const Row& row : rows) {
    CloudExportProgress p;
    p.stage = row.stage;
    p.bytes = row.bytes;
    p.doneBytes = row.doneBytes;
    EXPECT_DOUBLE_EQ(cloudExportFraction(p), row.fraction) << row.bytes << " " << row.doneBytes;
  }
}

// The item actions over recorded calls.
struct ItemActsTest : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::vector<std::string> logs;
  // Filled when a confirm is asked, before its answer, so a cancelled one is recorded too. An
  // empty list proves that no confirm was asked at all.
  std::vector<std::pair<ConfirmAction, std::optional<std::string>>> confirms;
  std::vector<SyncStoredRequest> sent;
  // These settings choose how the recorded calls answer. They are read when a call runs, so a test
  // can change them between two acts.
  std::optional<ConfirmItsYouError> confirmFails;
  std::optional<CloudCallFailure> sendFails;
  bool started = true;
  int reloads = 0;
  std::int64_t freesAt = 0;

  // Each closure here is an ordinary function that calls a member coroutine, so the coroutine
  // keeps this object and its own arguments and does not depend on the closure living on. The test
  // object has to outlive the task.
  CloudItemActs::Calls calls() {
    CloudItemActs::Calls c;
    c.send = [this](SyncStoredRequest r, std::optional<ConfirmToken>) { return send(std::move(r)); };
    // An empty result stands for a Cloud that is not started. The first id travels apart from the
    // others, as the request is addressed to it and lists the rest in its body.
    c.trash = [this](std::string first, std::vector<std::string> others) -> std::optional<SyncStoredRequest> {
      if (!started) return std::nullopt;
      return CloudAPI::trashRequest(first, others);
    };
    c.restore = [this](std::string first, std::vector<std::string> others) -> std::optional<SyncStoredRequest> {
      if (!started) return std::nullopt;
      return CloudAPI::restoreRequest(first, others);
    };
    // Deleting for good takes a confirm token in its signature, so it cannot be called before a
    // confirm has succeeded. It goes round the list of sent requests.
    c.deleteNow = [this](std::string, ConfirmToken) { return deleted(); };
    c.confirm = [this](ConfirmAction a, std::optional<std::string> what) {
      confirms.emplace_back(a, what);
      return confirm();
    };
    c.reload = [this]() { return reload(); };
    c.log = [this](const std::string& l) { logs.push_back(l); };
    return c;
  }
  // There are two layers in the answer: an empty optional would mean no Cloud to ask, and the
  // inner result holds either the service's answer or a failure. The request is recorded before a
  // failure is returned.
  platform::Task<std::optional<CloudCallResult<CloudWire::Moved>>> send(SyncStoredRequest r) {
    sent.push_back(std::move(r));
    if (sendFails) co_return CloudCallResult<CloudWire::Moved>(std::unexpected(*sendFails));
    co_return CloudCallResult<CloudWire::Moved>(CloudWire::Moved{});
  }
  platform::Task<std::optional<CloudCallResult<CloudWire::Deleted>>> deleted() {
    if (!started) co_return std::nullopt;
    co_return CloudCallResult<CloudWire::Deleted>(CloudWire::Deleted{"x", "gone", freesAt});
  }
  platform::Task<CloudItemActs::Confirmed> confirm() {
    if (confirmFails) co_return CloudItemActs::Confirmed(std::unexpected(*confirmFails));
    co_return CloudItemActs::Confirmed(ConfirmToken{"tok", {}});
  }
  platform::Task<void> reload() {
    ++reloads;
    co_return;
  }
  // Runs a task to its end on the loop and hands back its value. Nothing here moves the clock, so
  // a task given to it must finish without waiting on time.
  template <class T>
  T run(platform::Task<T> task) {
    std::optional<T> out;
    platform::spawn(loop, std::move(task), [&out](T v) { out = std::move(v); });
    loop.runUntilIdle();
    EXPECT_TRUE(out);
    return std::move(*out);
  }
  // The size is the same for each item, and it is the 2.0 MB found in the sentences about freed
  // space.
  static CloudShelfItem item(std::string id, std::string name) {
    CloudShelfItem i;
    i.id = std::move(id);
    i.name = std::move(name);
    i.bytes = 2'000'000;
    return i;
  }
};

TEST_F(ItemActsTest, TrashConfirmsForManyAndOffersOneUndo) {
  // Time 0 is Thursday 1 January 1970 in UTC, and 30 days in Recently deleted end on Saturday 31
  // January. A single item is trashed without a confirm, since it can be put back.
  auto one = run(CloudItemActs::trash({item("AAAA", "a")}, 0, "UTC", calls()));
  EXPECT_TRUE(confirms.empty());
  ASSERT_TRUE(one);
  EXPECT_EQ(one->sentence, "a is in Recently deleted until Sat 31 Jan.");
  auto three = std::vector<CloudShelfItem>{item("AAAA", "a"), item("AAAB", "b"), item("AAAC", "c")};
  auto many = run(CloudItemActs::trash(three, 0, "UTC", calls()));
  ASSERT_EQ(confirms.size(), 1u);
  EXPECT_EQ(confirms[0], std::make_pair(ConfirmAction::deleteItems, std::optional<std::string>("delete 3 items")));
  EXPECT_EQ(many->sentence, "3 items are in Recently deleted until Sat 31 Jan.");
  // The notice carries the items themselves, so one undo can put back the whole group.
  EXPECT_EQ(many->undo, three);
  // The log shortens ids, and these differ only in their last character, so all three read 0000.
  EXPECT_EQ(logs.back(), "Halvo Cloud: deleted 3 items 0000, 0000, 0000 (in Recently deleted until Sat 31 Jan; still counts toward storage)");
  auto undone = run(CloudItemActs::putBack(*many->undo, calls(), defaults.get()));
  EXPECT_EQ(undone->sentence, "3 items are back in Cloud.");
  // One request for the single item, one for the three together and one for the undo, so a group
  // costs a single request each way.
  EXPECT_EQ(sent.size(), 3u);
  // AAAA is missing from the body because it is the item the request is addressed to.
  EXPECT_EQ(platform::stringOf(sent.back().body), R"({"itemIds":["AAAB","AAAC"]})");
  // Still the one confirm from the trashing: putting back loses nothing and asks for none.
  EXPECT_EQ(confirms.size(), 1u);

  confirmFails = ConfirmItsYouError::of(ConfirmItsYouError::Kind::cancelled);
  // A cancelled confirm gives no notice, as the person knows they cancelled; it leaves a log line
  // and sends no request.
  EXPECT_FALSE(run(CloudItemActs::trash(three, 0, "UTC", calls())));
  EXPECT_EQ(logs.back(), "Halvo Cloud: delete of 3 items cancelled at Touch ID (nothing deleted)");
  EXPECT_EQ(sent.size(), 3u);
  confirmFails.reset();
  // A hold refused by the service has its own sentence, which differs from the general one for an
  // act that changed nothing.
  sendFails = CloudCallFailure::refused(CloudRefusal{409, "hold", {}});
  EXPECT_EQ(run(CloudItemActs::trash({item("AAAA", "a")}, 0, "UTC", calls()))->sentence, kCloudOnHoldNothingChangedSentence);
  started = false;
  auto notStarted = run(CloudItemActs::trash({item("AAAA", "a")}, 0, "UTC", calls()));
  EXPECT_TRUE(notStarted->warn);
  EXPECT_NE(logs.back().find("Halvo Cloud is not started on this Mac"), std::string::npos);
  // An empty selection is no act, so it gives no notice even while Cloud is not started.
  EXPECT_FALSE(run(CloudItemActs::trash({}, 0, "UTC", calls())));
}

// A screen whose Cloud was unwired keeps only the request builders and the log: no act
// asks a confirm or sends without the calls, and each says Cloud is not started.
TEST_F(ItemActsTest, ActsWithoutTheirCallsSayCloudIsNotStarted) {
  using Act = std::function<platform::Task<std::optional<CloudScreenNotice>>(CloudItemActs::Calls)>;
  const auto two = std::vector<CloudShelfItem>{item("AAAA", "a"), item("AAAB", "b")};
  // Two items would need a confirm, so the first case shows that the missing calls are noticed
  // before it is asked. The log line names the act and counts the items differently for one and
  // for several.
  const struct {
    Act act;
    std::string line;
  } cases[] = {
      {[&](CloudItemActs::Calls c) { return CloudItemActs::trash(two, 0, "UTC", std::move(c)); },
       "Halvo Cloud: could not delete 2 items 0000, 0000 (Halvo Cloud is not started on this Mac)"},
      {[&](CloudItemActs::Calls c) { return CloudItemActs::trash({item("AAAA", "a")}, 0, "UTC", std::move(c)); },
       "Halvo Cloud: could not delete item 0000 (Halvo Cloud is not started on this Mac)"},
      {[&](CloudItemActs::Calls c) { return CloudItemActs::putBack({item("AAAA", "a")}, std::move(c), defaults.get()); },
       "Halvo Cloud: could not put back item 0000 (Halvo Cloud is not started on this Mac)"},
      {[&](CloudItemActs::Calls c) { return CloudItemActs::deleteNow(item("AAAA", "a"), 0, "UTC", std::move(c), defaults.get()); },
       "Halvo Cloud: could not delete now item 0000 (Halvo Cloud is not started on this Mac)"},
  };
  for (const auto& c : cases) {
    // A fresh set is made for each case because the act takes it by move. Calling an empty
    // function object throws, so an act has to look for its calls before using them.
    CloudItemActs::Calls left = calls();
    left.send = nullptr;
    left.deleteNow = nullptr;
    left.confirm = nullptr;
    left.reload = nullptr;
    auto notice = run(c.act(std::move(left)));
    ASSERT_TRUE(notice) << c.line;
    // The notice is a warning and carries no undo, as nothing was done that could be taken back.
    EXPECT_EQ(*notice, (CloudScreenNotice{std::string(kCloudNothingChangedSentence), std::nullopt, true})) << c.line;
    EXPECT_EQ(logs.back(), c.line);
  }
  EXPECT_TRUE(confirms.empty());
  EXPECT_EQ(reloads, 0);
}

// The live confirm is asked with the text given, else with the action's own wording, never
// an empty text ("Halvo is trying to .").
TEST(CloudItemActsConfirm, TheLiveConfirmGetsTheTextOrTheActionsOwnWording) {
  EXPECT_EQ(CloudItemActs::confirmText(ConfirmAction::deleteNow, std::nullopt), "delete this for good");
  EXPECT_EQ(CloudItemActs::confirmText(ConfirmAction::deleteItems, std::string("delete 3 items")), "delete 3 items");
}

TEST_F(ItemActsTest, DeleteNowForgetsTheHerePath) {
  CloudHerePaths::remember("AAAA", "/nowhere/a", *defaults);
  // A time of 0 lies before the act's own time of 5, so the space counts as free already and no
  // date is given.
  freesAt = 0;
  auto now = run(CloudItemActs::deleteNow(item("AAAA", "a"), 5, "UTC", calls(), defaults.get()));
  EXPECT_EQ(now->sentence, "a is deleted for good. Its 2.0 MB is free now.");
  EXPECT_EQ(logs.back(), "Halvo Cloud: deleted item 0000 for good (its space freed at once)");
  // With the item gone for good, the remembered path would point to a copy of nothing in Cloud, so
  // the act removes it from the defaults.
  EXPECT_TRUE(CloudHerePaths::read(*defaults).empty());
  // 86,400,000 ms is one day, which makes the date Friday 2 January and lies after the act's time
  // of 5.
  freesAt = 86'400'000;
  auto later = run(CloudItemActs::deleteNow(item("AAAA", "a"), 5, "UTC", calls(), defaults.get()));
  EXPECT_EQ(later->sentence, "a is deleted for good. Its 2.0 MB frees Fri 2 Jan.");
  std::vector<std::string> revealed;
  // The path was forgotten by the first delete, so there is nothing to reveal: the callback must
  // not be called with an empty path, and the log says why nothing opened.
  CloudItemActs::showInFinder("AAAA", *defaults, [&](const std::string& p) { revealed.push_back(p); },
                              [&](const std::string& l) { logs.push_back(l); });
  EXPECT_TRUE(revealed.empty());
  EXPECT_EQ(logs.back(), "Halvo Cloud: Show in Finder found no copy of item 0000 on this Mac (moved or deleted since)");
}

}  // namespace
}  // namespace halvo::test
