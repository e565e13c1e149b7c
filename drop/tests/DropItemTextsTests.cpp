// The Recent rows' titles and lines of the Drop screen, by kind and state of the item,
// with "today" and "yesterday" placed in the store's zone, and the count of the Friends
// and groups section.
#include <gtest/gtest.h>

#include "drop/model/DropTexts.hpp"
#include "drop/service/FakeDropService.hpp"
#include "drop/store/DropItemTexts.hpp"
#include "drop/store/DropStore.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using Arrive = DropArrivalState::Case;
using Send = DropSendPhase::Case;

// Each test builds its own world: a store over the in-memory fake, a clock held at now, and a
// fixed zone and locale, so the expected texts can be written out in full. Members are built top
// to bottom and destroyed in reverse; store comes last because its service is made from loop and
// clock, which have to outlive it. The factory lambda captures this, so the object must stay where
// it was built.
struct ItemWorld {
  // 2026-12-27 12:00 UTC.
  const DropDate now = DropDate{} + std::chrono::seconds(1'798'372'800);
  platform::ManualClock clock{now};
  platform::RunLoop loop{clock};
  std::unique_ptr<DropStore> store;
  ItemWorld() {
    DropStoreChoice choice;
    // Answers for the fake's variable alone, so nothing set on the machine running the tests
    // reaches the store through this lookup.
    choice.environment = [](std::string_view key) -> std::optional<std::string> {
      if (key == kDropFakeVariable) return "1";
      return std::nullopt;
    };
    // The service gets the manual clock's time, 12:00 UTC on the 27th, and not the machine's, so
    // the fake and the tests start from the same moment.
    choice.makeInMemory = [this](FakeDropService::Start start) -> std::unique_ptr<DropService> {
      return std::make_unique<FakeDropService>(loop, start, clock.wallNow(), "UTC", "/tmp/halvo-none/Downloads");
    };
    store = std::make_unique<DropStore>(std::move(choice), [](const std::string&) {});
    // Zone and locale decide which day counts as today and how clocks and days are written. A test
    // may set either again later, as the Auckland and German ones do, and the lines follow the new
    // value.
    store->setTimeZone("UTC");
    store->setLocale(std::string(kDropLogLocale));
  }
};

// A photo from ada in the given state; keptUntil and the failure are left for the test to fill in.
// Its 2'400'000 bytes read as "2.4 MB" in the expected lines, so sizes are counted in decimal
// megabytes.
DropArrival arrival(Arrive state) {
  DropArrival a;
  a.id = "a1";
  a.file = {"beach.jpg", 2'400'000, DropFileKind::photo};
  a.fromHandle = {"ada", 1234};
  a.state.kind = state;
  return a;
}

// A send to one friend, or to a group of five. The receipts get the same number of people as the
// transfer, the total behind "saved by 2 of 5". startedAt is left for the test, because the clock
// or day at the end of a line comes from it.
DropTransfer transfer(Send phase, bool group = false) {
  DropTransfer t;
  t.id = "t1";
  t.file = {"plan.pdf", 3'400'000, DropFileKind::pdf};
  t.to = group ? DropRecipient::toGroup("g1") : DropRecipient::toFriend("f1");
  t.toName = group ? "Design crew" : "birch";
  t.people = group ? 5 : 1;
  t.phase.kind = phase;
  t.phase.receipts.people = t.people;
  return t;
}

TEST(DropItemTexts, EachKindAndStateReadsItsLine) {
  ItemWorld world;
  const DropDate morning = world.now - 2h - 55min;  // 9:05 today
  const DropDate kept = world.now + 24h * 6;
  // Takes the arrival by value, changes that copy and returns it, so a table row can set one extra
  // field inside a single expression.
  auto withState = [](DropArrival a, auto&& change) {
    change(a);
    return a;
  };
  // Sets the two receipt counts apart, because the line reports the furthest step reached:
  // delivered 1 with saved 1 reads "saved by birch", while delivered 1 with saved 0 reads
  // "delivered to birch's Mac".
  auto sent = [&](DropTransfer t, DropDate at, std::int64_t delivered, std::int64_t saved) {
    t.startedAt = at;
    t.phase.receipts.delivered = delivered;
    t.phase.receipts.saved = saved;
    return t;
  };
  struct TextCase {
    const char* what;
    DropRecentItem item;
    std::string title, line;
  };
  // The day is computed with the same helper and not spelled out, so these rows check which date,
  // locale and zone the line uses, not how a day is formatted.
  const std::string keptText = dropDayText(kept, kDropLogLocale, "UTC");
  // The sends differ by age: 09:05 today gives the bare clock, 24 hours earlier adds "yesterday",
  // and 72 hours earlier gives the day without a clock. The group row has a start time too, yet
  // its line ends at the count. For failed arrivals the kind of failure picks the ending: a rate
  // limit reads "trying again", a full group "not sent". An id that matches no friend in the store
  // falls back to "A friend" in the title.
  const std::vector<TextCase> cases = {
      {"an arrival saved", {arrival(Arrive::saved)}, "beach.jpg", "from ada \u00B7 saved to Halvo Shared \u203A ada"},
      {"an arrival waiting",
       {withState(arrival(Arrive::new_), [&](DropArrival& a) { a.keptUntil = kept; })},
       "beach.jpg",
       "from ada \u00B7 2.4 MB \u00B7 kept until " + keptText},
      {"an arrival held back by the server",
       {withState(arrival(Arrive::failed), [](DropArrival& a) { a.state.failure = DropFailure::rateLimited("saving", 30); })},
       "beach.jpg",
       "from ada \u00B7 trying again"},
      {"an arrival that cannot be sent on",
       {withState(arrival(Arrive::failed), [](DropArrival& a) { a.state.failure = DropFailure::groupFull({"ada", 1234}); })},
       "beach.jpg",
       "from ada \u00B7 not sent"},
      {"an arrival taken back", {arrival(Arrive::unsent)}, "beach.jpg", "from ada \u00B7 ada took it back"},
      {"an arrival deleted", {arrival(Arrive::deleted)}, "beach.jpg", "from ada \u00B7 deleted"},
      {"a send saved today", {sent(transfer(Send::uploaded), morning, 1, 1)}, "plan.pdf", "to birch \u00B7 saved by birch \u00B7 09:05"},
      {"a send saved yesterday",
       {sent(transfer(Send::uploaded), morning - 24h, 1, 1)},
       "plan.pdf",
       "to birch \u00B7 saved by birch \u00B7 09:05 yesterday"},
      {"a send saved earlier",
       {sent(transfer(Send::uploaded), morning - 72h, 1, 1)},
       "plan.pdf",
       "to birch \u00B7 saved by birch \u00B7 " + dropDayText(morning - 72h, kDropLogLocale, "UTC")},
      {"a send delivered", {sent(transfer(Send::uploaded), morning, 1, 0)}, "plan.pdf",
       "to birch \u00B7 delivered to birch's Mac \u00B7 09:05"},
      {"a group send", {sent(transfer(Send::uploaded, true), morning, 5, 2)}, "plan.pdf",
       "to Design crew \u00B7 saved by 2 of 5"},
      {"a send taken back", {transfer(Send::unsent)}, "plan.pdf", "to birch \u00B7 you took it back before birch saved it"},
      {"a friend unknown added a Mac",
       {DropRecentItem::FriendAddedMac{"nobody", "Studio", morning}},
       "A friend added a Mac: Studio",
       "Files you send to them now go to it too. 09:05 today"},
  };
  // Only the line is given now; a title holds no time. Both take the store, which supplies
  // friends' names, zone and locale.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(dropItemTitle(c.item, *world.store), c.title);
    EXPECT_EQ(dropItemLine(c.item, *world.store, world.now), c.line);
  }
  // A send still going up reads the status line, its first letter lowered.
  const std::string going = dropItemLine({transfer(Send::encrypting)}, *world.store, world.now);
  // Only the recipient prefix and the lowered first letter are fixed here, so the status wording
  // can change without touching this test. The cast is needed because islower is undefined for a
  // negative char.
  EXPECT_TRUE(going.starts_with("to birch \u00B7 ")) << going;
  EXPECT_TRUE(std::islower(static_cast<unsigned char>(going[std::string("to birch \u00B7 ").size()]))) << going;
  // A known friend's added Mac is named by the friend.
  const DropFriend& known = world.store->friends().front();
  // The name is read from the store, so the test depends on the fake starting with at least one
  // friend, not on which one.
  EXPECT_EQ(dropItemTitle({DropRecentItem::FriendAddedMac{known.id, "Studio", morning}}, *world.store),
            known.handle.name + " added a Mac: Studio");
}

// A failed arrival's line ends with the failure's short word, for every failure.
TEST(DropItemTexts, EveryFailureHasItsShortWord) {
  using C = DropFailure::Case;
  // The table is written by hand and nothing walks the enum, so a new failure case needs its own
  // row here. Several cases share a word: tooOld, updateRequired and noMacYet all ask for an
  // update, and alreadySaved reads simply "saved".
  const std::vector<std::pair<C, std::string>> cases{
      {C::offline, "waiting to send"}, {C::tooBig, "not sent"}, {C::tooOld, "needs an update"},
      {C::endedBeforeSaved, "ended"}, {C::diskFull, "not saved"}, {C::updateRequired, "needs an update"},
      {C::capabilityOff, "not sent"}, {C::nameRefused, "not sent"}, {C::notFriends, "not sent"},
      {C::notInGroup, "not sent"}, {C::groupFull, "not sent"}, {C::noMacYet, "needs an update"},
      {C::macsUnconfirmed, "not sent"}, {C::monthUsed, "not sent"}, {C::liveFull, "not sent"},
      {C::capacityPaused, "trying again"}, {C::uploadRefused, "not sent"}, {C::uploadStopped, "not sent"},
      {C::alreadySaved, "saved"}, {C::storageDown, "trying again"}, {C::notOnServer, "ended"},
      {C::rateLimited, "trying again"}, {C::serverError, "trying again"}, {C::saveFailed, "not saved"},
      {C::cantRead, "not sent"}, {C::openFailed, "not opened"}, {C::signedOut, "not sent"},
      {C::accountServiceDown, "trying again"}, {C::emailUnconfirmed, "no link yet"}, {C::noName, "not sent"},
      {C::notAHandle, "not sent"}, {C::isYou, "not sent"}, {C::inviteUsed, "not sent"}, {C::deviceConflict, "not sent"},
  };
  ItemWorld world;
  for (const auto& [kind, word] : cases) {
    SCOPED_TRACE(static_cast<int>(kind));
    DropArrival a = arrival(Arrive::failed);
    // The failure is built from its kind alone, with no handle, wait or other detail, so the word
    // has to follow from the kind.
    a.state.failure = DropFailure::of(kind);
    EXPECT_EQ(dropItemLine({a}, *world.store, world.now), "from ada \u00B7 " + word);
  }
}

// "Today" and "yesterday" are the store's days, not the UTC ones: in Auckland (13 hours
// ahead in December) 10:30 UTC on the 27th is 23:30 the day before the store's now.
TEST(DropItemTexts, TodayAndYesterdayAreJudgedInTheStoresZone) {
  ItemWorld world;
  world.store->setTimeZone("Pacific/Auckland");
  const DropDate lateOnThe27th = world.now - 1h - 30min;  // 23:30 on the 27th there; now is 01:00 on the 28th
  const DropDate earlyOnThe28th = world.now - 30min;       // 00:30 on the 28th there
  // One transfer is reused and only its start moves, by an hour, across midnight in Auckland.
  // Judged in UTC, the two starts would be 10:30 and 11:30 on the same day, and neither line would
  // say yesterday.
  DropTransfer t = transfer(Send::uploaded);
  t.phase.receipts.saved = 1;
  t.startedAt = lateOnThe27th;
  EXPECT_EQ(dropItemLine({t}, *world.store, world.now), "to birch \u00B7 saved by birch \u00B7 23:30 yesterday");
  t.startedAt = earlyOnThe28th;
  EXPECT_EQ(dropItemLine({t}, *world.store, world.now), "to birch \u00B7 saved by birch \u00B7 00:30");
  // This line writes "today" out, whereas a send from today shows the clock alone.
  EXPECT_EQ(dropItemLine({DropRecentItem::FriendAddedMac{"nobody", "Studio", earlyOnThe28th}}, *world.store, world.now),
            "Files you send to them now go to it too. 00:30 today");
  // A waiting arrival's "kept until" is the day there, too.
  DropArrival a = arrival(Arrive::new_);
  a.keptUntil = world.now + 11h + 30min;  // 23:30 UTC on the 27th: the 28th in Auckland
  EXPECT_EQ(dropItemLine({a}, *world.store, world.now),
            "from ada \u00B7 2.4 MB \u00B7 kept until " + dropDayText(a.keptUntil, kDropLogLocale, "Pacific/Auckland"));
  // Shows that the two zones really give different days for this moment; if they matched, the
  // check above would also pass for a line written in UTC.
  EXPECT_NE(dropDayText(a.keptUntil, kDropLogLocale, "Pacific/Auckland"), dropDayText(a.keptUntil, kDropLogLocale, "UTC"));
}

// The rows write their days in the store's locale; only the log keeps its fixed one.
TEST(DropItemTexts, DaysAreWrittenInTheStoresLocale) {
  ItemWorld world;
  world.store->setLocale("de_DE");
  DropArrival a = arrival(Arrive::new_);
  a.keptUntil = world.now + 24h * 6;
  const std::string german = dropDayText(a.keptUntil, "de_DE", "UTC");
  // Stops the test if the German day equals the log's, since the checks below could then not tell
  // which locale the rows used.
  ASSERT_NE(german, dropDayText(a.keptUntil, kDropLogLocale, "UTC"));
  EXPECT_EQ(dropItemLine({a}, *world.store, world.now), "from ada \u00B7 2.4 MB \u00B7 kept until " + german);
  DropTransfer t = transfer(Send::uploaded);
  t.phase.receipts.saved = 1;
  // Three days back, so the line carries a day, which depends on the locale, and not a clock.
  t.startedAt = world.now - 24h * 3;
  EXPECT_EQ(dropItemLine({t}, *world.store, world.now),
            "to birch \u00B7 saved by birch \u00B7 " + dropDayText(t.startedAt, "de_DE", "UTC"));
}

// The clock in a row is the store's locale's short time, never the log's fixed one: an
// American store reads "9:05 AM today", a British one "09:05 today".
TEST(DropItemTexts, TheClockIsWrittenInTheStoresLocale) {
  ItemWorld world;
  const DropDate morning = world.now - 2h - 55min;  // 9:05 today
  struct ClockCase {
    const char* locale;
    std::string mark;  // what the locale's clock holds that the log's does not
  };
  // The mark proves that the locale's form was used. "09:05" tells the British and German clocks
  // from the log's "9:05" by the leading zero, and "AM" marks the American one.
  for (const auto& c : {ClockCase{"en_US", "AM"}, ClockCase{"en_GB", "09:05"}, ClockCase{"de_DE", "09:05"}}) {
    SCOPED_TRACE(c.locale);
    world.store->setLocale(c.locale);
    const std::string clock = dropTimeText(morning, c.locale, "UTC");
    EXPECT_NE(clock.find(c.mark), std::string::npos) << clock;
    EXPECT_EQ(dropItemLine({DropRecentItem::FriendAddedMac{"nobody", "Studio", morning}}, *world.store, world.now),
              "Files you send to them now go to it too. " + clock + " today");
    DropTransfer t = transfer(Send::uploaded);
    t.phase.receipts.delivered = 1;
    t.phase.receipts.saved = 1;
    // The same clock time a day earlier, so only the day word should differ from the row above.
    t.startedAt = morning - 24h;
    EXPECT_EQ(dropItemLine({t}, *world.store, world.now),
              "to birch \u00B7 saved by birch \u00B7 " + dropTimeText(t.startedAt, c.locale, "UTC") + " yesterday");
  }
  // dropClockText takes no locale, so the locales set on the store in the loop cannot change it.
  EXPECT_EQ(dropClockText(morning, "UTC"), "9:05") << "the log's clock stays as it was";
}

// The friends part is written even at zero, while the groups part appears only above zero: 0 and 2
// give "0 friends, 2 groups", but 1 and 0 give "1 friend". Each number takes its own singular or
// plural.
TEST(DropItemTexts, TheFriendsCountNamesGroupsOnlyWhenThereAreSome) {
  struct TextCase {
    std::size_t friends, groups;
    const char* text;
  };
  for (const auto& c : {TextCase{0, 0, "0 friends"}, TextCase{1, 0, "1 friend"}, TextCase{3, 1, "3 friends, 1 group"},
                        TextCase{0, 2, "0 friends, 2 groups"}})
    EXPECT_EQ(dropFriendsCountText(c.friends, c.groups), c.text);
}

}  // namespace
}  // namespace halvo
