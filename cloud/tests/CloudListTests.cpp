/*
 * Runs CloudList against scripted pages and a key held by the fixture. load() starts a pass, which
 * fetches page after page by cursor, asks for the key when there are names to open, and leaves the
 * outcome in the list's observable fields. The fixture's flags make a fetch or the key fail, and
 * its counters show how often each was asked. Time comes from a manual clock, so a retry happens
 * when a test advances the clock and runs the loop again.
 */
#include <gtest/gtest.h>

#include "cloud/CloudKeyCrypto.hpp"
#include "cloud/CloudList.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "vault/VaultBytes.hpp"

namespace halvo::test {
namespace {

struct CloudListTest : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  CloudKey key{1, platform::Bytes(32, 5)};
  std::vector<CloudWire::Items> pages;
  std::optional<CloudCallFailure> fails;
  bool started = true;
  bool hasKey = true;
  int fetches = 0;
  int keyAsks = 0;
  std::vector<std::string> logs;
  std::shared_ptr<CloudList> list;

  void SetUp() override {
    CloudList::Deps d;
    d.fetch = [this](std::optional<std::string> cursor) { return fetch(std::move(cursor)); };
    d.key = [this]() { return askKey(); };
    // Reads the same manual clock the loop runs on, so the list's times and the loop's timers move
    // together.
    d.nowMs = [this] { return std::chrono::duration_cast<std::chrono::milliseconds>(clock.wallNow().time_since_epoch()).count(); };
    d.log = [this](const std::string& l) { logs.push_back(l); };
    d.timeZone = "UTC";
    list = std::make_shared<CloudList>(loop, d);
  }
  platform::Task<std::optional<CloudCallResult<CloudWire::Items>>> fetch(std::optional<std::string> cursor) {
    ++fetches;
    // Gives up a turn before answering, so a fetch is still under way when a second load() starts.
    co_await platform::yieldTurn();
    // A request whose task is cancelled is aborted, as the HTTP client aborts it.
    const bool cancelled = co_await platform::awaitCompletion<bool>(
        [](platform::Completion<bool> done, std::stop_token stop) { done(stop.stop_requested()); });
    if (cancelled) co_return CloudCallResult<CloudWire::Items>(std::unexpected(CloudCallFailure::noAnswer(-999)));
    // Nothing at all means the service is not started, which differs from the failure returned on
    // the next line.
    if (!started) co_return std::nullopt;
    if (fails) co_return CloudCallResult<CloudWire::Items>(std::unexpected(*fails));
    // The cursor is an index into pages: none means page 0, "1" page 1, and one past the end
    // repeats the last page. pages must not be empty, or at() throws.
    std::size_t at = cursor ? std::stoul(*cursor) : 0;
    co_return CloudCallResult<CloudWire::Items>(pages.at(std::min(at, pages.size() - 1)));
  }
  platform::Task<std::optional<CloudKeyAnswer>> askKey() {
    ++keyAsks;
    if (!hasKey) co_return std::nullopt;
    co_return CloudKeyAnswer(key);
  }
  // The name is sealed together with the item's id, under the key passed in; another key than the
  // fixture's makes a name that does not open here. Odd numbers give kept items, even ones
  // trashed.
  CloudWire::Item item(std::uint8_t n, const std::string& name, const CloudKey& sealer) {
    platform::Bytes id(16, n);
    CloudWire::Item w;
    w.itemId = base64URLEncode(id);
    w.kind = "file";
    w.nameCt = base64URLEncode(*cloudSealName(sealer, name, id));
    w.state = n % 2 ? "kept" : "trashed";
    return w;
  }
  void load() {
    platform::spawn(loop, list->load());
    loop.runUntilIdle();
  }
};

TEST_F(CloudListTest, NamesOpenAndOnesUnderAnotherKeyAreCounted) {
  CloudWire::Items page;
  page.items = {item(1, "a.pdf", key), item(2, "b", CloudKey{2, platform::Bytes(32, 6)}), item(3, "c", key)};
  page.items.push_back(page.items[0]);
  // '+' is not in the base64url alphabet, so this id cannot be decoded, and the fallback name
  // below shows question marks in place of id digits.
  page.items.back().itemId = "no+id";
  pages = {page};
  load();
  ASSERT_EQ(list->items.peek().size(), 4u);
  EXPECT_EQ(list->items.peek()[0].name, "a.pdf");
  EXPECT_FALSE(list->items.peek()[1].name);
  EXPECT_EQ(cloudItemFallbackName(list->items.peek()[1]), "Name locked (0202)");
  EXPECT_EQ(cloudItemFallbackName(list->items.peek()[3]), "Name locked (" "????" ")");
  EXPECT_EQ(list->phase.peek(), CloudList::Phase::answered);
  EXPECT_EQ(logs, (std::vector<std::string>{"Halvo Cloud: 1 kept name did not open on this Mac (wrong key epoch or damaged)"}));
  // Items 1 and 3 and the copy of item 1 are kept; item 2 is trashed.
  EXPECT_EQ(list->keptItems().size(), 3u);
}

TEST_F(CloudListTest, FiftyPagesAtMostAndAnEmptyListAsksNoKey) {
  CloudWire::Items page;
  page.items = {item(1, "a", key)};
  for (int i = 0; i < 60; ++i) {
    // Each page names a next one, so the list's own limit has to end the pass.
    page.cursor = std::to_string(i + 1);
    pages.push_back(page);
  }
  load();
  EXPECT_EQ(fetches, 50);
  EXPECT_EQ(list->items.peek().size(), 50u);
  EXPECT_EQ(logs.front(), "Halvo Cloud: the list stopped at 50 items (more than 50 pages)");
  pages = {CloudWire::Items{}};
  keyAsks = 0;
  load();
  EXPECT_TRUE(list->items.peek().empty());
  EXPECT_EQ(keyAsks, 0);
  EXPECT_FALSE(list->nameProblem.peek());
}

TEST_F(CloudListTest, FailuresKeepTheListAndRetryAMinuteLater) {
  CloudWire::Items page;
  page.items = {item(1, "a", key)};
  pages = {page};
  load();
  auto answered = list->answeredAt.peek();
  fails = CloudCallFailure::noAnswer(0, true);
  load();
  EXPECT_EQ(list->phase.peek(), CloudList::Phase::failed);
  EXPECT_EQ(list->items.peek().size(), 1u);
  EXPECT_EQ(list->answeredAt.peek(), answered);
  // rfind from position 0 tests for a prefix, which leaves the retry time at the end of the line
  // unchecked.
  EXPECT_EQ(logs.back().rfind("Halvo Cloud: server did not answer (offline from GET /v1/cloud/items; retry at ", 0), 0u);
  int before = fetches;
  fails.reset();
  // 59 seconds must not fetch and the 60th must, with no call to load() in between.
  clock.advance(std::chrono::seconds(59));
  loop.runUntilIdle();
  EXPECT_EQ(fetches, before);
  clock.advance(std::chrono::seconds(1));
  loop.runUntilIdle();
  EXPECT_EQ(fetches, before + 1);
  EXPECT_EQ(list->phase.peek(), CloudList::Phase::answered);
  EXPECT_FALSE(list->failure.peek());
  EXPECT_FALSE(list->retryAt.peek());

  started = false;
  load();
  EXPECT_EQ(list->failure.peek()->log, "Halvo Cloud: server did not answer (Halvo Cloud is not started on this Mac)");
  started = true;
  // A missing key does not cost the list its items: they come in without names, and nameProblem
  // says why.
  hasKey = false;
  load();
  ASSERT_TRUE(list->nameProblem.peek());
  EXPECT_EQ(list->nameProblem.peek()->kind, CloudFailure::Kind::noKey);
  EXPECT_FALSE(list->items.peek()[0].name);
}

TEST_F(CloudListTest, TwoLoadsShareOnePass) {
  // One page without a cursor makes a pass exactly one fetch, so a second pass would show as a
  // count of 2.
  pages = {CloudWire::Items{}};
  platform::spawn(loop, list->load());
  platform::spawn(loop, list->load());
  loop.runUntilIdle();
  EXPECT_EQ(fetches, 1);
}

}  // namespace
}  // namespace halvo::test
