// The demo Drop: its starts and sample data, every operation's lists, events, call-log
// entries and failures, the simulated clock on the manual clock, the timeline, the file
// record of a send, the status phrases and the settled rule of the wings; then the
// service contract run over it.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "drop/service/DropStatus.hpp"
#include "drop/service/FakeDropService.hpp"
#include "drop/tests/DropServiceContract.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "platform/tests/TempDir.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using droptest::DropEventLog;
using droptest::finish;
using Send = DropSendPhase::Case;
using LinkCase = DropLinkPhase::Case;
using Start = FakeDropService::Start;

// 2026-12-27 10:00:00 UTC.
const DropDate kStart = DropDate{} + std::chrono::seconds(1'798'365'600);
// The fake reckons calendar days in this zone, and expected log lines are built with the same one.
// A test that gave the fake another zone would have to pass that zone to logLine as well.
constexpr const char* kZone = "America/New_York";

// Takes the hour as plain UTC, so tests spell out local midnights by hand: utc(2026, 8, 1, 4) is
// midnight on 1 August in New York.
DropDate utc(int y, int m, int d, int hour) {
  std::chrono::sys_days day = std::chrono::year{y} / m / d;
  return DropDate{day} + std::chrono::hours(hour);
}

// Members are built in this order and destroyed in reverse. The loop needs the clock, and the fake
// needs the loop and the folder, so the fake has to stay last: it is then the first to go, while
// all it was given still exists.
struct Demo {
  platform::ManualClock clock{kStart};
  platform::RunLoop loop{clock};
  platform::testing::TempDir home;
  std::unique_ptr<FakeDropService> fake;
  explicit Demo(Start start = Start::friends) {
    fake = std::make_unique<FakeDropService>(loop, start, kStart, kZone, home.path() / "Downloads");
  }
  // Gives the live state for writing as well as reading. Tests use it to set fields such as
  // offline, freeBytes or nextID directly, which adds no call-log entry as an operation would.
  FakeDropService::State& st() { return fake->state(); }
  // The answer comes wrapped twice: an optional around the operation's own outcome. That is why
  // tests check "first && *first" before they read the value with "**first".
  template <class T>
  auto run(platform::Task<T> task) {
    return finish(loop, clock, std::move(task), 0);
  }
  // Creates nothing on disk. It lists a size for the path in the state, which lets a test send
  // 2'000'000'001 bytes without writing them. Calls with the same name share one entry, so the
  // later size replaces the earlier.
  DropPaths file(std::int64_t bytes, std::string name = "report.pdf") {
    const std::string path = (home.path() / name).string();
    st().sizes[path] = bytes;
    return {path};
  }
  // Moves the simulation directly and leaves the manual clock where it is, so the loop's timer
  // adds no steps of its own and the count given is the count made. Tests of the timer itself
  // advance the clock instead.
  void step(int n = 1) {
    for (int i = 0; i < n; ++i) fake->advance(FakeDropService::kStepSeconds);
  }
  // Sends are appended, so index 1 is the second send. The at() call throws on an index past the
  // end instead of reading outside the list.
  const DropTransfer& transfer(std::size_t i = 0) { return st().transfers.at(i); }
  // Puts the arrival straight into the state, without an operation or an event. The returned value
  // is a copy: what a later save does to it shows in st().arrivals and not in the copy.
  DropArrival arrival(std::string id, std::int64_t bytes, DropArrivalState::Case state) {
    DropArrival a;
    a.id = std::move(id);
    a.file = {"plan.pdf", bytes, DropFileKind::pdf};
    a.fromID = "birch";
    // The handle differs from birch's real one on purpose of the folder check: it has a leading
    // dot and a slash, and the saving test expects the folder "birch_x" for it, with the dot
    // dropped and the slash turned into an underscore.
    a.fromHandle = {".birch/x", 4170};
    a.hue = DropHue::blue;
    // An hour before the start, which the timeline test relies on: it places the arrival ahead of
    // entries dated a full day earlier.
    a.arrivedAt = kStart - 1h;
    a.keptUntil = kStart + 24h * 7;
    a.state.kind = state;
    st().arrivals.push_back(a);
    return a;
  }
};

// Tells events apart by the index of the variant alternative they hold, whatever their contents.
std::size_t countOf(const std::vector<DropEvent>& events, std::size_t index) {
  return static_cast<std::size_t>(
      std::count_if(events.begin(), events.end(), [&](const DropEvent& e) { return e.what.index() == index; }));
}
// These are positions of alternatives inside the event variant. If alternatives are added in
// between or reordered there, these numbers must follow, or the counts below will silently be
// taken over another kind of event.
constexpr std::size_t kTransferEvent = 2, kLinkEvent = 3, kFriendEvent = 5, kChangedEvent = 8, kArrivalChanged = 1;

// ---- starts and sample data ----

TEST(DropServiceStart, StartNamesAreExact) {
  // Matching is exact in case and spacing, and what does not match falls back to the friends
  // start: "Empty", "empty " and the empty string all end there, while "empty" does not.
  const std::vector<std::pair<std::string, Start>> cases = {
      {"friends", Start::friends}, {"signedOut", Start::signedOut}, {"needsName", Start::needsName},
      {"empty", Start::empty},     {"Empty", Start::friends},       {"", Start::friends},
      {"signedout", Start::friends}, {"empty ", Start::friends}};
  for (const auto& [raw, start] : cases) EXPECT_EQ(FakeDropService::startNamed(raw), start) << raw;
  // The round trip keeps toString and startNamed in agreement. Since unknown names turn into
  // friends, a misspelt name for one of the other three starts would show up here.
  for (Start s : {Start::friends, Start::signedOut, Start::needsName, Start::empty})
    EXPECT_EQ(FakeDropService::startNamed(FakeDropService::toString(s)), s);
}

TEST(DropServiceStart, EachStartSetsSessionListsAndAutoplay) {
  struct Case {
    Start start;
    DropSession::Case session;
    std::size_t friends, groups, recent, requests;
    bool autoplay;
  };
  // Signed out and needsName keep the full sample lists and lack just the signed-in person, while
  // the empty start is signed in with nothing listed. Autoplay is on for the friends start alone,
  // so tests from the other starts have to step by hand or switch it on.
  const std::vector<Case> cases = {
      {Start::friends, DropSession::Case::signedIn, 6, 2, 8, 1, true},
      {Start::signedOut, DropSession::Case::signedOut, 6, 2, 8, 1, false},
      {Start::needsName, DropSession::Case::needsName, 6, 2, 8, 1, false},
      {Start::empty, DropSession::Case::signedIn, 0, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    Demo demo(c.start);
    const auto& s = demo.st();
    SCOPED_TRACE(std::string(FakeDropService::toString(c.start)));
    EXPECT_EQ(s.session.kind, c.session);
    // The person is present exactly when the session is signed in. Code that reads session.me
    // without a check therefore needs the friends or the empty start.
    EXPECT_EQ(s.session.me.has_value(), c.session == DropSession::Case::signedIn);
    EXPECT_EQ(s.friends.size(), c.friends);
    EXPECT_EQ(s.groups.size(), c.groups);
    EXPECT_EQ(s.recent.size(), c.recent);
    EXPECT_EQ(s.requests.size(), c.requests);
    EXPECT_EQ(demo.fake->autoplay(), c.autoplay);
    // Holds even for the friends start, where autoplay is on: autoplay allows the timer, but it
    // runs only while there is work to move.
    EXPECT_FALSE(demo.fake->clockRunning());
    EXPECT_TRUE(s.groupInvites.empty() && s.transfers.empty() && s.links.empty() && s.arrivals.empty() &&
                s.blocked.empty() && s.extraTimeline.empty());
    EXPECT_TRUE(demo.fake->timeline().empty());
    // Compared as one aggregate, so the values go by position. The first is the size that the send
    // and link failures exceed by one byte, and "6.6" is the version quoted in the failure for an
    // old friend.
    EXPECT_EQ(s.limits, (DropLimits{2'000'000'000, 20'000'000'000, 0, std::nullopt, 10'000'000'000, 7, 1, "6.6"}));
    EXPECT_EQ(s.settings.tellMeWhenSaved, true);
    EXPECT_EQ(s.capabilities, (DropCapabilities{true, true, true}));
    EXPECT_EQ(s.now, kStart);
    EXPECT_EQ(s.nextID, 1);
    EXPECT_EQ(s.volumeName, "Macintosh HD");
    // Far more than any sample file needs, so a save succeeds unless a test lowers this figure
    // first.
    EXPECT_EQ(s.freeBytes, 400'000'000'000);
  }
}

TEST(DropServiceStart, TheDemoPeopleGroupsRecentAndRequest) {
  Demo demo;
  const auto& s = demo.st();
  const DropMe& me = *s.session.me;
  EXPECT_EQ(me.id, "me");
  EXPECT_EQ(me.handle, (DropHandle{"quill", 4821}));
  EXPECT_EQ(me.hue, DropHue::orange);
  EXPECT_EQ(me.macs, (std::vector<DropMac>{{"MacBook Pro", true, true}, {"MacBook Air", false, false}}));
  EXPECT_EQ(me.inviteLink, "https://halvo.app/add/QW7RM4KX2T");
  EXPECT_TRUE(me.emailConfirmed);

  struct Row {
    const char* id;
    const char* name;
    std::int64_t tag;
    DropHue hue;
    int month;
    std::vector<DropMac> macs;
  };
  // Rows are matched to friends by index, so the order of the sample list is part of what is
  // tested. Other tests lean on it too, for instance by taking friends[0] as birch.
  const std::vector<Row> rows = {
      {"birch", "birch", 4170, DropHue::blue, 8, {{"MacBook Air", true, false}, {"Mac mini", false, false}}},
      {"fennel", "fennel.v", 2290, DropHue::pink, 8, {{"MacBook Pro", true, false}}},
      {"cobalt", "cobalt_", 3348, DropHue::indigo, 9, {{"iMac", true, false}}},
      {"thistle", "thistle", 5106, DropHue::mint, 9, {{"MacBook Air", true, false}}},
      {"larch", "larch", 9012, DropHue::purple, 10, {{"MacBook Pro", true, false}}},
      {"wick", "wick", 7731, DropHue::green, 10, {{"MacBook Pro", true, false}}},
  };
  ASSERT_EQ(s.friends.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& f = s.friends[i];
    SCOPED_TRACE(rows[i].id);
    EXPECT_EQ(f.id, rows[i].id);
    EXPECT_EQ(f.handle, (DropHandle{rows[i].name, rows[i].tag}));
    EXPECT_EQ(f.hue, rows[i].hue);
    EXPECT_EQ(f.status, DropFriend::Status::friend_);
    // Local midnight in New York: four hours behind UTC in summer and autumn.
    EXPECT_EQ(f.since, utc(2026, rows[i].month, 1, 4));
    EXPECT_EQ(f.macs, rows[i].macs);
    EXPECT_FALSE(f.alwaysSave);
    // Comparing presence with the id checks both directions: wick must have an old version and the
    // other five must have none. The next line does the same for birch and the words.
    EXPECT_EQ(f.tooOldVersion.has_value(), f.id == "wick");
    EXPECT_EQ(f.words.has_value(), f.id == "birch");
  }
  EXPECT_EQ(s.friends[5].tooOldVersion, "6.4.1");
  EXPECT_EQ(s.friends[0].words, (std::vector<std::string>{"orbit", "canvas", "lemon", "spirit"}));

  // Reduces a group to its member ids in order, so the checks below cover the order of members as
  // well as who belongs.
  const auto ids = [](const DropGroup& g) {
    std::vector<std::string> out;
    for (const auto& m : g.members) out.push_back(m.id);
    return out;
  };
  ASSERT_EQ(s.groups.size(), 2u);
  EXPECT_EQ(s.groups[0].id, "crew");
  EXPECT_EQ(s.groups[0].name, "Design crew");
  EXPECT_EQ(s.groups[0].hue, DropHue::teal);
  EXPECT_EQ(s.groups[0].ownerID, "fennel");
  EXPECT_EQ(ids(s.groups[0]), (std::vector<std::string>{"fennel", "me", "birch", "cobalt", "larch"}));
  EXPECT_EQ(s.groups[1].id, "ski");
  EXPECT_EQ(s.groups[1].name, "Ski trip");
  EXPECT_EQ(s.groups[1].hue, DropHue::red);
  EXPECT_EQ(s.groups[1].ownerID, "me");
  EXPECT_EQ(ids(s.groups[1]), (std::vector<std::string>{"me", "birch", "thistle", "larch", "wick", "pebble", "sorrel"}));
  EXPECT_EQ(s.groups[1].members[5], (DropPerson{"pebble", {"pebble", 6604}, DropHue::teal, std::nullopt}));
  EXPECT_EQ(s.groups[0].members[2], (DropPerson{"birch", {"birch", 4170}, DropHue::blue, std::nullopt}));
  // Winter in New York: five hours behind.
  const DropPerson sorrel{"sorrel", {"sorrel", 1187}, DropHue::yellow, utc(2026, 3, 1, 5)};
  // Sorrel and pebble belong to the ski group without being friends. Counting them, the group has
  // seven members, which is why a send to it is expected to reach six people: all but the sender.
  EXPECT_EQ(s.groups[1].members[6], sorrel);

  EXPECT_EQ(s.recent, (std::vector<DropRecipient>{
                          DropRecipient::toFriend("birch"), DropRecipient::toFriend("fennel"), DropRecipient::toGroup("crew"),
                          DropRecipient::toFriend("cobalt"), DropRecipient::toFriend("thistle"), DropRecipient::toGroup("ski"),
                          DropRecipient::toFriend("larch"), DropRecipient::toFriend("wick")}));

  ASSERT_EQ(s.requests.size(), 1u);
  const auto& r = s.requests[0];
  EXPECT_EQ(r.id, "req-sorrel");
  // Compares the whole person, including the date, so the requester must be the same value as the
  // member of the ski group above.
  EXPECT_EQ(r.from, sorrel);
  EXPECT_EQ(r.sentAt, kStart - 600s);
  EXPECT_EQ(r.via, DropRequest::Via::tag);
  EXPECT_EQ(r.mutual, (std::vector<DropHandle>{{"birch", 4170}, {"thistle", 5106}}));
  // The count is a field of its own beside the list of handles, so both have to be kept in step
  // when the sample request changes.
  EXPECT_EQ(r.mutualCount, 2);
  EXPECT_FALSE(r.newAccount);
  EXPECT_FALSE(r.lookalikeOf);
  EXPECT_EQ(r.words, (std::vector<std::string>{"harbor", "velvet", "minute", "tiger"}));
}

TEST(DropServiceStart, CalendarDaysFollowTheGivenZone) {
  // Built by hand because Demo fixes the zone and the start date, the two things varied here.
  platform::ManualClock clock{kStart};
  platform::RunLoop loop{clock};
  FakeDropService tokyo(loop, Start::friends, kStart, "Asia/Tokyo", "/tmp/none");
  // Tokyo is nine hours ahead of UTC all year, so midnight there on 1 August is 15:00 UTC on 31
  // July.
  EXPECT_EQ(tokyo.state().friends[0].since, utc(2026, 7, 31, 15));
  // Without a start date the fake takes its time from the loop's clock. In UTC the local midnight
  // and the expected hour 0 coincide.
  FakeDropService clockStart(loop, Start::friends, std::nullopt, "UTC", "/tmp/none");
  EXPECT_EQ(clockStart.state().now, clock.wallNow());
  EXPECT_EQ(clockStart.state().friends[0].since, utc(2026, 8, 1, 0));
}

// ---- the operations ----

// Each operation's call-log entry and the events it sends on the demo data.
TEST(DropServiceOperations, CallEntriesAndEvents) {
  // The five numbers in a row go in this order: changed, transfer, link, arrival, friend events.
  // They are positional, so a new count in the middle shifts the meaning of the rows below it.
  struct Case {
    const char* entry;
    std::function<void(Demo&)> act;
    std::size_t changed, transfer, link, arrival, friendEvents;
  };
  // An operation is logged even when it finds nothing to act on, as cancel with "drop-9" shows,
  // and some such calls still announce a change, as unblock with "nobody" does. Just addFriend and
  // setReceivingMac carry their argument in the entry. Blocking sorrel gives four changes, one
  // more than blocking a stranger.
  const std::vector<Case> cases = {
      {"send", [](Demo& d) { (void)d.run(d.fake->send(d.file(10), DropRecipient::toFriend("birch"))); }, 2, 1, 0, 0, 0},
      {"makeLink", [](Demo& d) { (void)d.run(d.fake->makeLink(d.file(10))); }, 0, 0, 1, 0, 0},
      {"cancel", [](Demo& d) { (void)d.run(d.fake->cancel("drop-9")); }, 0, 0, 0, 0, 0},
      {"unsend", [](Demo& d) { (void)d.run(d.fake->unsend("drop-9")); }, 0, 0, 0, 0, 0},
      {"save", [](Demo& d) { d.arrival("in-1", 5, DropArrivalState::Case::new_); (void)d.run(d.fake->save("in-1")); }, 0, 0, 0, 1, 0},
      {"saveDraggedOut", [](Demo& d) { d.arrival("in-1", 5, DropArrivalState::Case::new_); (void)d.run(d.fake->saveDraggedOut("in-1", "/x/y")); }, 0, 0, 0, 1, 0},
      {"moveToTrash", [](Demo& d) { d.arrival("in-1", 5, DropArrivalState::Case::new_); (void)d.run(d.fake->moveToTrash("in-1")); }, 0, 0, 0, 1, 0},
      {"askAgain", [](Demo& d) { (void)d.run(d.fake->askAgain("in-1")); }, 0, 0, 0, 0, 0},
      {"setAlwaysSave", [](Demo& d) { (void)d.run(d.fake->setAlwaysSave(true, "birch")); }, 1, 0, 0, 0, 0},
      {"setTellMeWhenSaved", [](Demo& d) { (void)d.run(d.fake->setTellMeWhenSaved(false)); }, 1, 0, 0, 0, 0},
      {"pickName", [](Demo& d) { (void)d.run(d.fake->pickName("wren")); }, 1, 0, 0, 0, 0},
      {"addFriend pip#2001", [](Demo& d) { (void)d.run(d.fake->addFriend({"pip", 2001})); }, 1, 0, 0, 0, 0},
      {"accept", [](Demo& d) { (void)d.run(d.fake->accept("req-sorrel")); }, 3, 0, 0, 0, 1},
      {"ignore", [](Demo& d) { (void)d.run(d.fake->ignore("nobody")); }, 1, 0, 0, 0, 0},
      {"block", [](Demo& d) { (void)d.run(d.fake->block("sorrel")); }, 4, 0, 0, 0, 0},
      {"unblock", [](Demo& d) { (void)d.run(d.fake->unblock("nobody")); }, 1, 0, 0, 0, 0},
      {"remove", [](Demo& d) { (void)d.run(d.fake->remove("birch")); }, 2, 0, 0, 0, 0},
      {"makeGroup", [](Demo& d) { (void)d.run(d.fake->makeGroup("Band", {"birch"})); }, 2, 0, 0, 0, 0},
      {"join", [](Demo& d) { (void)d.run(d.fake->join("nope")); }, 0, 0, 0, 0, 0},
      {"decline", [](Demo& d) { (void)d.run(d.fake->decline("nope")); }, 1, 0, 0, 0, 0},
      {"leave", [](Demo& d) { (void)d.run(d.fake->leave("crew")); }, 2, 0, 0, 0, 0},
      {"addMembers", [](Demo& d) { (void)d.run(d.fake->addMembers({"fennel"}, "ski")); }, 1, 0, 0, 0, 0},
      {"removeMember", [](Demo& d) { (void)d.run(d.fake->removeMember("wick", "ski")); }, 1, 0, 0, 0, 0},
      {"setReceivingMac MacBook Air", [](Demo& d) { (void)d.run(d.fake->setReceivingMac("MacBook Air")); }, 1, 0, 0, 0, 0},
      {"refresh", [](Demo& d) { (void)d.run(d.fake->refresh()); }, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    // A fresh demo for each row, since calls and events pile up and both are compared as totals.
    // The log is attached before the act, and the arrivals some rows add first go straight into
    // the state without an event.
    Demo demo;
    DropEventLog log(*demo.fake);
    c.act(demo);
    // The whole list is compared, so an operation that logged itself twice, or logged a second
    // operation it relies on, would fail here.
    EXPECT_EQ(demo.st().calls, std::vector<std::string>{c.entry});
    EXPECT_EQ(countOf(log.events, kChangedEvent), c.changed);
    EXPECT_EQ(countOf(log.events, kTransferEvent), c.transfer);
    EXPECT_EQ(countOf(log.events, kLinkEvent), c.link);
    EXPECT_EQ(countOf(log.events, kArrivalChanged), c.arrival);
    EXPECT_EQ(countOf(log.events, kFriendEvent), c.friendEvents);
    EXPECT_TRUE(log.mismatches.empty());
  }
}

// These six have no failure: in every start, for ids the demo holds and ids it does not,
// they answer done and log no failure line.
TEST(DropServiceOperations, TheChangesThatNeverFail) {
  using Act = std::function<std::optional<DropOutcome<void>>(Demo&, const std::string& id)>;
  // The lambdas give the operations one shape, so that all can run over the same ids. The one for
  // setTellMeWhenSaved ignores the id, as that operation takes none.
  const std::vector<std::pair<const char*, Act>> ops = {
      {"setAlwaysSave", [](Demo& d, const std::string& id) { return d.run(d.fake->setAlwaysSave(true, id)); }},
      {"setTellMeWhenSaved", [](Demo& d, const std::string&) { return d.run(d.fake->setTellMeWhenSaved(false)); }},
      {"addFriend", [](Demo& d, const std::string& id) { return d.run(d.fake->addFriend({id, 2001})); }},
      {"unblock", [](Demo& d, const std::string& id) { return d.run(d.fake->unblock(id)); }},
      {"remove", [](Demo& d, const std::string& id) { return d.run(d.fake->remove(id)); }},
      {"setReceivingMac", [](Demo& d, const std::string& id) { return d.run(d.fake->setReceivingMac(id)); }},
  };
  // Runs 4 starts by 6 operations by 3 ids, 72 fresh demos in all. Of the ids, "birch" is a friend
  // in three of the starts, "MacBook Air" suits setReceivingMac as the name of a Mac, and "nobody"
  // matches nothing.
  for (Start start : {Start::friends, Start::signedOut, Start::needsName, Start::empty})
    for (const auto& [name, act] : ops)
      for (const std::string id : {"birch", "nobody", "MacBook Air"}) {
        SCOPED_TRACE(std::string(name) + " " + id + " from " + std::string(FakeDropService::toString(start)));
        Demo demo(start);
        auto done = act(demo, id);
        // Checks the outer layer, that an answer came at all. The line after it checks that the
        // answer is a success, and reading it would be undefined without this stop.
        ASSERT_TRUE(done);
        EXPECT_TRUE(done->has_value());
        EXPECT_TRUE(demo.st().logged.empty());
      }
}

// Each failure: the operation, what it throws, and that nothing listed changed.
TEST(DropServiceOperations, FailuresAndTheirLines) {
  using C = DropFailure::Case;
  struct Case {
    const char* name;
    Start start;
    std::function<std::optional<DropFailure>(Demo&)> act;
    DropFailure expected;
    // Does nothing by default, so rows that need no preparation can leave it out.
    std::function<void(Demo&)> setup = [](Demo&) {};
  };
  // Gives nothing both when no answer came and when the operation succeeded, so the single
  // ASSERT_TRUE(failure) below catches either. It is generic because the operations return
  // different value types.
  const auto errorOf = [](auto outcome) -> std::optional<DropFailure> {
    if (!outcome || *outcome) return std::nullopt;
    return outcome->error();
  };
  // Must match what d.file(10) describes, in name, size and kind, because failures carry the file
  // and are compared whole.
  const DropFile pdf{"report.pdf", 10, DropFileKind::pdf};
  const std::vector<Case> cases = {
      {"send signed out", Start::signedOut,
       [&](Demo& d) { return errorOf(d.run(d.fake->send(d.file(10), DropRecipient::toFriend("birch")))); },
       DropFailure::of(C::signedOut)},
      {"send to no group", Start::friends,
       [&](Demo& d) { return errorOf(d.run(d.fake->send(d.file(10), DropRecipient::toGroup("band")))); },
       DropFailure::notInGroup(pdf)},
      {"send to nobody", Start::friends,
       [&](Demo& d) { return errorOf(d.run(d.fake->send(d.file(10), DropRecipient::toFriend("oak")))); },
       DropFailure::notFriends(pdf, {"oak", 1000})},
      {"send to a pending friend", Start::friends,
       [&](Demo& d) { return errorOf(d.run(d.fake->send(d.file(10), DropRecipient::toFriend("pending-pip#2001")))); },
       DropFailure::notFriends(pdf, {"pip", 2001}), [](Demo& d) { (void)d.run(d.fake->addFriend({"pip", 2001})); }},
      {"send to an old version", Start::friends,
       [&](Demo& d) { return errorOf(d.run(d.fake->send(d.file(10), DropRecipient::toFriend("wick")))); },
       DropFailure::tooOld({"wick", 7731}, "6.4.1", "6.6")},
      {"send one byte too big", Start::friends,
       [&](Demo& d) { return errorOf(d.run(d.fake->send(d.file(2'000'000'001), DropRecipient::toFriend("birch")))); },
       DropFailure::tooBig({"report.pdf", 2'000'000'001, DropFileKind::pdf}, "birch#4170", 2'000'000'000)},
      {"send to a group too big", Start::friends,
       [&](Demo& d) { return errorOf(d.run(d.fake->send(d.file(2'000'000'001), DropRecipient::toGroup("ski")))); },
       DropFailure::tooBig({"report.pdf", 2'000'000'001, DropFileKind::pdf}, "Ski trip", 2'000'000'000)},
      {"link signed out", Start::needsName, [&](Demo& d) { return errorOf(d.run(d.fake->makeLink(d.file(10)))); },
       DropFailure::of(C::signedOut)},
      {"link unconfirmed", Start::friends,
       [&](Demo& d) { return errorOf(d.run(d.fake->makeLink(d.file(10)))); }, DropFailure::of(C::emailUnconfirmed),
       [](Demo& d) {
         // Needs the friends start, as session.me is empty when signed out and writing through an
         // empty optional is undefined.
         d.st().session.me->emailConfirmed = false;
         d.st().offline = true;  // the e-mail is checked first
       }},
      {"link offline", Start::friends, [&](Demo& d) { return errorOf(d.run(d.fake->makeLink(d.file(2'000'000'001)))); },
       DropFailure::offline({"report.pdf", 2'000'000'001, DropFileKind::pdf}, "a link"),
       [](Demo& d) { d.st().offline = true; }},
      {"link too big", Start::friends, [&](Demo& d) { return errorOf(d.run(d.fake->makeLink(d.file(2'000'000'001)))); },
       DropFailure::tooBig({"report.pdf", 2'000'000'001, DropFileKind::pdf}, "a link", 2'000'000'000)},
      {"save nothing", Start::friends, [&](Demo& d) { return errorOf(d.run(d.fake->save("in-9"))); },
       DropFailure::notOnServer({"the file", 0, DropFile::kindForName("the file")})},
      {"save twice", Start::friends,
       [&](Demo& d) { return errorOf(d.run(d.fake->save("in-1"))); },
       DropFailure::notOnServer({"plan.pdf", 5, DropFileKind::pdf}),
       [](Demo& d) { d.arrival("in-1", 5, DropArrivalState::Case::autoSaved); }},
      {"accept nothing", Start::friends, [&](Demo& d) { return errorOf(d.run(d.fake->accept("req-x"))); },
       DropFailure::serverError("POST /v1/friends/requests/:id/accept")},
      {"group signed out", Start::signedOut, [&](Demo& d) { return errorOf(d.run(d.fake->makeGroup("Band", {}))); },
       DropFailure::of(C::signedOut)},
      {"join nothing", Start::friends, [&](Demo& d) { return errorOf(d.run(d.fake->join("inv-x"))); },
       DropFailure::serverError("POST /v1/groups/:id/accept")},
      {"add to no group", Start::friends, [&](Demo& d) { return errorOf(d.run(d.fake->addMembers({"birch"}, "band"))); },
       DropFailure::notInGroup({"", 0, DropFile::kindForName("")})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Demo demo(c.start);
    // Setup runs before the snapshot and before the log is attached, so the change it makes, such
    // as adding pip, is not held against the operation. It must not log a failure itself, because
    // the list of logged lines is compared in full below.
    c.setup(demo);
    const auto before = droptest::DropSnapshot::of(*demo.fake);
    const auto nextID = demo.st().nextID;
    DropEventLog log(*demo.fake);
    auto failure = c.act(demo);
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, c.expected);
    EXPECT_EQ(demo.st().logged, std::vector<std::string>{c.expected.logLine(kZone)});
    // A failed operation has to leave the lists as they were and send no event, so that a listener
    // has nothing to redraw.
    EXPECT_EQ(droptest::DropSnapshot::of(*demo.fake), before);
    EXPECT_TRUE(log.events.empty());
    // A failure must not use up a number, or the next send would skip one.
    EXPECT_EQ(demo.st().nextID, nextID);
  }
}

TEST(DropServiceOperations, ASendAtTheLimitGoesAndMovesItsRecipientFirst) {
  Demo demo;
  // Exactly at the limit is allowed; the failures test shows that 2'000'000'001 is refused.
  auto first = demo.run(demo.fake->send(demo.file(2'000'000'000), DropRecipient::toFriend("cobalt")));
  ASSERT_TRUE(first && *first);
  EXPECT_EQ(**first, "drop-1");
  auto second = demo.run(demo.fake->send(demo.file(1), DropRecipient::toGroup("ski")));
  ASSERT_TRUE(second && *second);
  auto again = demo.run(demo.fake->send(demo.file(1), DropRecipient::toFriend("cobalt")));
  ASSERT_TRUE(again && *again);
  // Traced through: cobalt starts fourth, the first send brings it to the front, the group send
  // puts ski ahead of it, and the third send brings cobalt back to the front. The length stays 8
  // because an entry is moved and not added again.
  const auto& recent = demo.st().recent;
  ASSERT_EQ(recent.size(), 8u);
  EXPECT_EQ(recent[0], DropRecipient::toFriend("cobalt"));
  EXPECT_EQ(recent[1], DropRecipient::toGroup("ski"));
  EXPECT_EQ(std::count(recent.begin(), recent.end(), DropRecipient::toFriend("cobalt")), 1);

  // The second send, as the transfers are in order of sending. A group gives its name and colour
  // but no handle, and its 7 members less the sender make 6 people.
  const DropTransfer& toGroup = demo.transfer(1);
  EXPECT_EQ(toGroup.id, "drop-2");
  EXPECT_EQ(toGroup.toName, "Ski trip");
  EXPECT_FALSE(toGroup.toHandle);
  EXPECT_EQ(toGroup.hue, DropHue::red);
  EXPECT_EQ(toGroup.people, 6);
  const DropTransfer& toFriend = demo.transfer(2);
  EXPECT_EQ(toFriend.toName, "cobalt_");
  EXPECT_EQ(toFriend.toHandle, (DropHandle{"cobalt_", 3348}));
  EXPECT_EQ(toFriend.people, 1);
  EXPECT_EQ(toFriend.phase.kind, Send::encrypting);
  // Still the start time, though two sends went before: running an operation does not move the
  // simulated time on.
  EXPECT_EQ(toFriend.startedAt, kStart);
  EXPECT_EQ(toFriend.keptUntil, kStart + 7 * 24h);
  EXPECT_TRUE(demo.st().logged.empty());
}

TEST(DropServiceOperations, OfflineSendWaitsAndLogsItsLine) {
  Demo demo;
  demo.st().offline = true;
  auto id = demo.run(demo.fake->send(demo.file(500), DropRecipient::toFriend("birch")));
  // Being offline is not a failure of the send. It answers with an id and keeps the transfer in
  // the waiting phase, yet the offline line is written to the log all the same.
  ASSERT_TRUE(id && *id);
  EXPECT_EQ(demo.transfer().phase, (DropSendPhase{Send::waitingOffline, 0, 500, {}, std::nullopt}));
  ASSERT_EQ(demo.st().logged.size(), 1u);
  EXPECT_EQ(demo.st().logged[0], DropFailure::offline({"report.pdf", 500, DropFileKind::pdf}, "birch#4170").logLine(kZone));
  EXPECT_FALSE(demo.fake->clockRunning());  // waiting offline is no work
}

TEST(DropServiceOperations, OneCounterNumbersSendsLinksAndGroups) {
  Demo demo;
  // The counter holds the next free number, whatever it is used for. From 7, the send takes 7, the
  // link 8 and the group 9, which leaves 10.
  demo.st().nextID = 7;
  auto send = demo.run(demo.fake->send(demo.file(5), DropRecipient::toFriend("birch")));
  auto link = demo.run(demo.fake->makeLink(demo.file(5)));
  auto group = demo.run(demo.fake->makeGroup("Band", {}));
  ASSERT_TRUE(send && *send && link && *link && group && *group);
  EXPECT_EQ(**send, "drop-7");
  EXPECT_EQ((*link)->id, "link-8");
  EXPECT_EQ((*link)->url, "https://halvo.link/dq7Ys29#k=V8mXr2Qa");
  EXPECT_EQ((*link)->phase, (DropLinkPhase{LinkCase::uploading, 0, 5, {}, std::nullopt}));
  EXPECT_EQ((*group)->id, "group-9");
  // The link handed back equals the stored one at that moment, so the caller sees the uploading
  // phase without reading the state.
  EXPECT_EQ(demo.st().links.front(), **link);
  EXPECT_EQ(demo.st().nextID, 10);
}

TEST(DropServiceOperations, CancelAndUnsendActOnlyInTheirPhases) {
  Demo demo;
  ASSERT_TRUE(demo.run(demo.fake->send(demo.file(5), DropRecipient::toFriend("birch"))));
  // Attached after the send, so the first event counted is that of the cancel. The second cancel
  // finds the drop already cancelled and sends none.
  DropEventLog log(*demo.fake);
  (void)demo.run(demo.fake->cancel("drop-1"));
  EXPECT_EQ(demo.transfer().phase.kind, Send::cancelled);
  EXPECT_EQ(log.events.size(), 1u);
  (void)demo.run(demo.fake->cancel("drop-1"));
  EXPECT_EQ(log.events.size(), 1u);

  // Builds an uploaded phase in which the drop was delivered to all the people, leaving the saved
  // and dismissed counts to vary.
  const auto uploaded = [](std::int64_t people, std::int64_t saved, std::int64_t dismissed) {
    return DropSendPhase{Send::uploaded, 0, 0, DropReceipts{people, people, saved, dismissed, std::nullopt}, std::nullopt};
  };
  struct Case {
    DropSendPhase phase;
    bool unsends;
  };
  // An uploaded drop can be unsent while somebody has neither saved nor dismissed it. With 2
  // people, 1 saved and 1 dismissed leave nobody, so it stays; 1 saved and 0 dismissed leave one
  // person, so it goes. A drop still sending is not unsent at all.
  const std::vector<Case> cases = {{uploaded(2, 1, 1), false}, {uploaded(2, 1, 0), true}, {uploaded(1, 0, 0), true},
                                   {DropSendPhase{Send::sending, 1, 5, {}, std::nullopt}, false}};
  for (const auto& c : cases) {
    demo.st().transfers[0].phase = c.phase;
    log.clear();
    (void)demo.run(demo.fake->cancel("drop-1"));
    if (c.phase.kind == Send::uploaded) {
      EXPECT_TRUE(log.events.empty()) << "cancel of an uploaded drop";
    }
    // Set again because the cancel just before may have changed the phase, and unsend must be
    // judged on the phase of the row.
    demo.st().transfers[0].phase = c.phase;
    log.clear();
    auto out = demo.run(demo.fake->unsend("drop-1"));
    // An unsend that does not apply still answers with success. Just the unchanged phase and the
    // absence of an event tell it apart.
    ASSERT_TRUE(out && *out);
    EXPECT_EQ(demo.transfer().phase.kind == Send::unsent, c.unsends);
    EXPECT_EQ(log.events.size(), c.unsends ? 1u : 0u);
  }
}

TEST(DropServiceOperations, SavingGivesTheSenderFolderOrAFullDisk) {
  Demo demo;
  demo.arrival("in-1", 5, DropArrivalState::Case::asks);
  auto place = demo.run(demo.fake->save("in-1"));
  ASSERT_TRUE(place && *place);
  // The path is built from the downloads folder, a shared folder, one folder per sender and the
  // file name. The sender's handle ".birch/x" becomes the single folder "birch_x"; left as it was,
  // the slash would add another level.
  EXPECT_EQ(**place, demo.home.path() / "Downloads" / "Halvo Shared" / "birch_x" / "plan.pdf");
  EXPECT_EQ(demo.st().arrivals[0].state, (DropArrivalState{DropArrivalState::Case::saved, 0, 0, (**place).string(), {}}));
  EXPECT_FALSE(std::filesystem::exists(**place));  // a demo: nothing is written

  demo.arrival("in-2", 6, DropArrivalState::Case::downloading);
  // One byte short of the 6 the file needs. Both figures go into the failure, next to the volume's
  // name and the date until which the drop is kept.
  demo.st().freeBytes = 5;
  auto full = demo.run(demo.fake->save("in-2"));
  ASSERT_TRUE(full && !*full);
  const auto expected = DropFailure::diskFull({"plan.pdf", 6, DropFileKind::pdf}, {".birch/x", 4170}, 6, 5,
                                              "Macintosh HD", kStart + 24h * 7);
  EXPECT_EQ(full->error(), expected);
  // A full disk changes the arrival as well as the answer: it moves to failed and keeps the
  // failure, so the reason can still be shown later.
  EXPECT_EQ(demo.st().arrivals[1].state.kind, DropArrivalState::Case::failed);
  EXPECT_EQ(demo.st().arrivals[1].state.failure, expected);
  EXPECT_EQ(demo.st().logged, std::vector<std::string>{expected.logLine(kZone)});

  // These states can all be saved from, including failed, so a save can be tried again once there
  // is room. The kind is set afresh on each pass because the pass before left the arrival saved.
  for (auto state : {DropArrivalState::Case::savedOnOtherMac, DropArrivalState::Case::failed, DropArrivalState::Case::new_}) {
    demo.st().freeBytes = 100;
    demo.st().arrivals[1].state.kind = state;
    auto again = demo.run(demo.fake->save("in-2"));
    EXPECT_TRUE(again && *again);
  }
  // No arrival has this id, yet the answer is the path given. This differs from save, which
  // reports a missing arrival as not on the server.
  auto dragged = demo.run(demo.fake->saveDraggedOut("in-9", "/home/ada/Desktop/x.pdf"));
  ASSERT_TRUE(dragged && *dragged);
  EXPECT_EQ(**dragged, "/home/ada/Desktop/x.pdf");
}

TEST(DropServiceOperations, PeopleRequestsAndBlocks) {
  Demo demo;
  (void)demo.run(demo.fake->addFriend({"pip", 2001}));
  (void)demo.run(demo.fake->addFriend({"pip", 2001}));
  // Six sample friends and one pending: adding the same handle twice makes one entry, although
  // both calls are logged.
  EXPECT_EQ(demo.st().friends.size(), 7u);
  EXPECT_EQ(demo.st().calls, (std::vector<std::string>{"addFriend pip#2001", "addFriend pip#2001"}));
  DropFriend pending;
  // The id is made of "pending-" and the full handle. The failures test uses the same form to send
  // to a friend who has not accepted yet.
  pending.id = "pending-pip#2001";
  pending.handle = {"pip", 2001};
  pending.hue = DropHue::gray;
  pending.status = DropFriend::Status::pending;
  EXPECT_EQ(demo.st().friends.back(), pending);

  auto made = demo.run(demo.fake->accept("req-sorrel"));
  ASSERT_TRUE(made && *made);
  DropFriend sorrel;
  sorrel.id = "sorrel";
  sorrel.handle = {"sorrel", 1187};
  sorrel.hue = DropHue::yellow;
  // The friendship dates from the moment of accepting, and not from the date sorrel carries as a
  // requester and group member.
  sorrel.since = kStart;
  sorrel.macs = {{"MacBook Air", true, false}};
  EXPECT_EQ(**made, sorrel);
  // An accepted friend goes to the front of the list, unlike a pending one, which goes to the end.
  // The same step puts sorrel first in recent and takes the request away.
  EXPECT_EQ(demo.st().friends.front(), sorrel);
  EXPECT_EQ(demo.st().recent.front(), DropRecipient::toFriend("sorrel"));
  EXPECT_TRUE(demo.st().requests.empty());

  // Blocking a friend: to the blocked list, out of friends and of the friend entries of recent.
  demo.st().recent.push_back(DropRecipient::toGroup("birch"));
  (void)demo.run(demo.fake->block("birch"));
  EXPECT_EQ(demo.st().blocked, (std::vector<DropPerson>{{"birch", {"birch", 4170}, DropHue::blue, std::nullopt}}));
  EXPECT_EQ(std::count(demo.st().recent.begin(), demo.st().recent.end(), DropRecipient::toFriend("birch")), 0);
  // A group that happens to share the id "birch" has to stay, so the removal must compare the kind
  // of recipient together with the id.
  EXPECT_EQ(demo.st().recent.back(), DropRecipient::toGroup("birch"));

  // Neither a requester nor a friend: three changed, nobody blocked.
  DropEventLog log(*demo.fake);
  (void)demo.run(demo.fake->block("oak"));
  EXPECT_EQ(countOf(log.events, kChangedEvent), 3u);
  EXPECT_EQ(demo.st().blocked.size(), 1u);
  (void)demo.run(demo.fake->unblock("birch"));
  EXPECT_TRUE(demo.st().blocked.empty());
}

// g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
TEST(DropServiceOperations, GroupsKeepToTwentyMembers) {
  Demo demo;
  std::vector<std::string> ids;
  // Adds f0 to f24 as real friends, since a group takes in just people who are friends.
  for (int i = 0; i < 25; ++i) {
    DropFriend f;
    f.id = "f" + std::to_string(i);
    f.handle = {"f" + std::to_string(i), 1000 + i};
    demo.st().friends.push_back(f);
    ids.push_back(f.id);
  }
  auto group = demo.run(demo.fake->makeGroup("Big", ids));
  ASSERT_TRUE(group && *group);
  // The owner takes the first place, so 19 of the 25 fit: f0 to f18. The rest are left out without
  // a failure when a group is made, in contrast to addMembers below.
  ASSERT_EQ((*group)->members.size(), 20u);
  EXPECT_EQ((*group)->members[0].id, "me");
  EXPECT_EQ((*group)->members[1].id, "f0");
  EXPECT_EQ((*group)->members[19].id, "f18");
  EXPECT_EQ((*group)->ownerID, "me");
  EXPECT_EQ((*group)->hue, DropHue::teal);
  EXPECT_EQ(demo.st().recent.front(), DropRecipient::toGroup((*group)->id));

  // Neither birch nor f20 is in the full group, and the failure names birch, the first of them.
  // Nothing is added in part: the next check but one finds the group as it was.
  auto full = demo.run(demo.fake->addMembers({"birch", "f20"}, (*group)->id));
  ASSERT_TRUE(full && !*full);
  EXPECT_EQ(full->error(), DropFailure::groupFull({"birch", 4170}));
  EXPECT_EQ(demo.st().groups.front(), **group);

  DropEventLog log(*demo.fake);
  // Both are members already, so nobody new has to fit and the full group is no obstacle. One
  // change is still announced although the group stays equal.
  auto same = demo.run(demo.fake->addMembers({"f0", "f1"}, (*group)->id));
  ASSERT_TRUE(same && *same);
  EXPECT_EQ(**same, **group);
  EXPECT_EQ(countOf(log.events, kChangedEvent), 1u);

  auto grown = demo.run(demo.fake->addMembers({"wick", "fennel", "pebble"}, "ski"));
  ASSERT_TRUE(grown && *grown);
  ASSERT_EQ((*grown)->members.size(), 8u);  // fennel only: wick is in, pebble is no friend
  EXPECT_EQ((*grown)->members.back().id, "fennel");
}
#pragma GCC diagnostic pop

// g++ 12 at -O3 reads the aggregate's strings before they are built (a false -Wmaybe-uninitialized).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
TEST(DropServiceOperations, ReceivingMacAndName) {
  Demo demo;
  (void)demo.run(demo.fake->setReceivingMac("MacBook Air"));
  // The receiving mark moves from one Mac to the other, while the last flag stays with the MacBook
  // Pro. Without clearing the old mark, two Macs would be receiving.
  EXPECT_EQ(demo.st().session.me->macs, (std::vector<DropMac>{{"MacBook Pro", false, true}, {"MacBook Air", true, false}}));
  DropEventLog log(*demo.fake);
  (void)demo.run(demo.fake->setReceivingMac("iMac"));
  // A name that is none of the person's Macs changes nothing and sends no event, so the receiving
  // mark cannot be lost to a wrong name.
  EXPECT_TRUE(log.events.empty());

  Demo named(Start::needsName);
  auto handle = named.run(named.fake->pickName("  Odd name "));
  ASSERT_TRUE(handle && *handle);
  // The name is kept exactly as typed, spaces included. Picking it also completes the sign-in, as
  // the session check below shows.
  EXPECT_EQ(**handle, (DropHandle{"  Odd name ", 4821}));
  EXPECT_EQ(named.st().session,
            DropSession::signedIn({"me", {"  Odd name ", 4821}, DropHue::orange, {{"MacBook Pro", true, true}},
                                   "https://halvo.app/add/QW7RM4KX2T", true}));
}
#pragma GCC diagnostic pop

// ---- the clock ----

// The clock steps 20 times a second, each step free to come 10 ms late.
TEST(DropServiceClock, StepsEveryFiftyMillisecondsWithTenOfTolerance) {
  Demo demo;
  ASSERT_TRUE(demo.run(demo.fake->send(demo.file(10'000'000), DropRecipient::toFriend("birch"))));
  ASSERT_TRUE(demo.fake->clockRunning());
  // The two times differ: the deadline is when the step is due, and the wake is the latest the
  // loop may sleep until, which adds the 10 ms of tolerance.
  const auto due = demo.loop.nextTimerDeadline();
  ASSERT_TRUE(due);
  EXPECT_EQ(*due, demo.clock.now() + 50ms);
  EXPECT_EQ(demo.loop.nextTimerWake(), *due + 10ms);
}

TEST(DropServiceClock, TenMegabytesEncryptSendAndCollectReceipts) {
  Demo demo;
  ASSERT_TRUE(demo.run(demo.fake->send(demo.file(10'000'000), DropRecipient::toFriend("birch"))));
  ASSERT_TRUE(demo.fake->clockRunning());
  DropEventLog log(*demo.fake);
  // The loop's timer drives it: 0.05 s per firing on the manual clock.
  for (int i = 0; i < 11; ++i) demo.clock.advance(50ms);
  // Encrypting takes 12 steps, 0.6 s, and announces nothing on the way. After 11 the phase is
  // unchanged; the twelfth starts the sending at 0 bytes.
  EXPECT_EQ(demo.transfer().phase.kind, Send::encrypting);
  EXPECT_TRUE(log.events.empty());
  demo.clock.advance(50ms);
  EXPECT_EQ(demo.transfer().phase, (DropSendPhase{Send::sending, 0, 10'000'000, {}, std::nullopt}));
  // Each step moves 1'250'000 bytes, so 10'000'000 need 8. The seven partial ones are checked
  // here, and the eighth goes straight to uploaded.
  for (int i = 1; i <= 7; ++i) {
    demo.clock.advance(50ms);
    EXPECT_EQ(demo.transfer().phase.sent, 1'250'000 * i);
  }
  demo.clock.advance(50ms);
  // 12 steps of encrypting and 8 of sending make 20 steps of 50 ms, one second.
  const DropDate uploadedAt = kStart + 1000ms;
  EXPECT_EQ(demo.st().now, uploadedAt);
  EXPECT_EQ(demo.transfer().phase, (DropSendPhase{Send::uploaded, 0, 0, DropReceipts{1, 1, 0, 0, std::nullopt}, std::nullopt}));
  // Counted afresh from the end of the upload, so a drop that takes long to send does not lose any
  // of its 7 days.
  EXPECT_EQ(demo.transfer().keptUntil, uploadedAt + 7 * 24h);
  // One event for the start of sending, seven for progress and one for the upload.
  EXPECT_EQ(log.events.size(), 9u);
  // The receipt comes 1.6 s after the upload, which is 32 steps, so 31 must leave it at 0.
  for (int i = 0; i < 31; ++i) demo.clock.advance(50ms);
  EXPECT_EQ(demo.transfer().phase.receipts.saved, 0);
  demo.clock.advance(50ms);
  EXPECT_EQ(demo.transfer().phase.receipts.saved, 1);
  EXPECT_EQ(demo.transfer().phase.receipts.lastSavedAt, uploadedAt + 1600ms);
  // All saved: no work left, the timer stops and nothing fires while idle.
  EXPECT_FALSE(demo.fake->clockRunning());
  // The simulated time is moved by steps alone. With the timer stopped it stays behind while the
  // manual clock runs on for 10 s.
  const DropDate idleAt = demo.st().now;
  const std::size_t events = log.events.size();
  demo.clock.advance(10s);
  EXPECT_EQ(demo.st().now, idleAt);
  EXPECT_EQ(log.events.size(), events);
}

// g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
TEST(DropServiceClock, ReceiptsOfGroupsBySize) {
  struct Case {
    std::int64_t people;
    std::vector<std::int64_t> saved;
  };
  // Each list holds the saved count at the upload and after every further 32 steps. Six people go
  // 0, 4, 6, and three go 0, 1, 2, 3.
  const std::vector<Case> cases = {{6, {0, 4, 6}}, {4, {0, 2, 4}}, {3, {0, 1, 2, 3}}, {2, {0, 1, 2}}, {1, {0, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.people);
    Demo demo;
    // Starts with the sender as a member, and the loop adds the others. The sender is not among
    // the people counted, so the group has one member more than the row says.
    DropGroup group{"g", "G", DropHue::red, "me", {{"me", {"quill", 4821}, DropHue::orange, {}}}};
    for (std::int64_t i = 0; i < c.people; ++i) group.members.push_back({"p" + std::to_string(i), {"p", 1000}, DropHue::red, {}});
    demo.st().groups.push_back(group);
    ASSERT_TRUE(demo.run(demo.fake->send(demo.file(0), DropRecipient::toGroup("g"))));
    demo.step(12);
    EXPECT_EQ(demo.transfer().phase.kind, Send::sending);
    demo.step();  // a 0-byte drop is uploaded at the very next step
    ASSERT_EQ(demo.transfer().phase.kind, Send::uploaded);
    std::vector<std::int64_t> seen{demo.transfer().phase.receipts.saved};
    // Stops after ten readings, so receipts that never complete make the comparison fail instead
    // of keeping the test in the loop.
    while (seen.back() < c.people && seen.size() < 10) {
      demo.step(32);
      seen.push_back(demo.transfer().phase.receipts.saved);
    }
    EXPECT_EQ(seen, c.saved);
  }
}
#pragma GCC diagnostic pop

TEST(DropServiceClock, OfflineHoldsSendsAndPausesLinks) {
  Demo demo;
  ASSERT_TRUE(demo.run(demo.fake->send(demo.file(10'000'000), DropRecipient::toFriend("birch"))));
  ASSERT_TRUE(demo.run(demo.fake->makeLink(demo.file(100'000'000, "movie.mov"))));
  // 12 steps of encrypting and one of sending, which is where the 1'250'000 sent bytes in the
  // check below come from. The movie is large enough for its link to be still uploading then.
  demo.step(13);
  EXPECT_EQ(demo.transfer().phase.kind, Send::sending);
  demo.st().offline = true;
  // Going offline is noticed at the next step and not when the field is set. That step moves no
  // bytes: the send keeps its count.
  demo.step();
  EXPECT_EQ(demo.transfer().phase, (DropSendPhase{Send::waitingOffline, 1'250'000, 10'000'000, {}, std::nullopt}));
  EXPECT_EQ(demo.st().links[0].phase.kind, LinkCase::paused);
  // Kept to show that a link resumes where it stopped. The step that brings it back changes the
  // phase alone, and the sent count stays equal.
  const auto link = demo.st().links[0].phase;
  demo.st().offline = false;
  demo.step();
  EXPECT_EQ(demo.transfer().phase.kind, Send::waitingOffline);  // nothing moves a send out of waiting
  EXPECT_EQ(demo.st().links[0].phase, (DropLinkPhase{LinkCase::uploading, link.sent, link.total, {}, std::nullopt}));

  // An encrypting send goes to waiting with nothing sent.
  Demo encrypting;
  ASSERT_TRUE(encrypting.run(encrypting.fake->send(encrypting.file(9), DropRecipient::toFriend("birch"))));
  encrypting.st().offline = true;
  encrypting.step();
  EXPECT_EQ(encrypting.transfer().phase, (DropSendPhase{Send::waitingOffline, 0, 9, {}, std::nullopt}));
  EXPECT_FALSE(encrypting.fake->clockRunning());
}

TEST(DropServiceClock, AReadyLinkEndsAtItsExpiry) {
  Demo demo;
  auto link = demo.run(demo.fake->makeLink(demo.file(2'500'000)));
  ASSERT_TRUE(link && *link);
  // At 1'250'000 bytes a step the upload takes two steps. A link starts uploading at once, with no
  // encrypting before it.
  demo.clock.advance(100ms);
  const DropDate readyAt = kStart + 100ms;
  // The hour counts from the moment the link is ready, not from when it was made.
  EXPECT_EQ(demo.st().links[0].phase, (DropLinkPhase{LinkCase::ready, 0, 0, readyAt + 1h, std::nullopt}));
  // A ready link still counts as work, because the clock has to run on to end it.
  EXPECT_TRUE(demo.fake->clockRunning());
  // Stops one step short of the expiry. The 50 ms after that land exactly on it, and the link ends
  // at that instant, not a step later.
  demo.clock.advance(1h - 50ms);
  EXPECT_EQ(demo.st().links[0].phase.kind, LinkCase::ready);
  demo.clock.advance(50ms);
  EXPECT_EQ(demo.st().links[0].phase, (DropLinkPhase{LinkCase::ended, 0, 0, readyAt + 1h, std::nullopt}));
  EXPECT_FALSE(demo.fake->clockRunning());
}

TEST(DropServiceClock, StepsThatMoveNothing) {
  Demo demo;
  ASSERT_TRUE(demo.run(demo.fake->send(demo.file(5), DropRecipient::toFriend("birch"))));
  const auto before = demo.st().transfers;
  const DropDate at = demo.st().now;
  // NaN needs its own case: comparisons with it are false, so a plain test for zero or less would
  // let it through and spoil the simulated time.
  for (double s : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) demo.fake->advance(s);
  EXPECT_EQ(demo.st().now, at);
  EXPECT_EQ(demo.st().transfers, before);
  DropEventLog log(*demo.fake);
  demo.step();  // still encrypting: no event
  EXPECT_TRUE(log.events.empty());

  // Receipts off: a finished upload ends the work at once.
  Demo quiet;
  quiet.st().receipts = false;
  ASSERT_TRUE(quiet.run(quiet.fake->send(quiet.file(0), DropRecipient::toFriend("birch"))));
  // 12 steps for encrypting and one in which a 0-byte drop is uploaded.
  for (int i = 0; i < 13; ++i) quiet.clock.advance(50ms);
  EXPECT_EQ(quiet.transfer().phase.kind, Send::uploaded);
  EXPECT_FALSE(quiet.fake->clockRunning());

  // Autoplay off: nothing moves by itself, a step still moves.
  Demo still(Start::empty);
  // The empty start serves here because it is signed in, which makeLink needs, and has autoplay
  // off.
  ASSERT_TRUE(still.run(still.fake->makeLink(still.file(5))));
  EXPECT_FALSE(still.fake->clockRunning());
  still.clock.advance(1s);
  EXPECT_EQ(still.st().links[0].phase.kind, LinkCase::uploading);
  still.step();
  EXPECT_EQ(still.st().links[0].phase.kind, LinkCase::ready);
  // Switching autoplay on starts the timer at once, as the ready link still waits for its expiry.
  // Switching it off stops the timer even with that work left.
  still.fake->setAutoplay(true);
  EXPECT_TRUE(still.fake->clockRunning());
  still.fake->setAutoplay(false);
  EXPECT_FALSE(still.fake->clockRunning());
}

// ---- timeline and files ----

TEST(DropServiceTimeline, NewestFirstLinksLast) {
  Demo demo;
  ASSERT_TRUE(demo.run(demo.fake->makeLink(demo.file(5))));
  // Moves the simulated time back a day, so the send gets the same date as the note added below
  // and the order of equal dates can be checked. The link, made before this, has the newest date
  // of all and must come last regardless.
  demo.st().now = kStart - 24h;
  ASSERT_TRUE(demo.run(demo.fake->send(demo.file(5), DropRecipient::toFriend("birch"))));
  demo.arrival("in-1", 5, DropArrivalState::Case::new_);  // an hour before the start
  demo.st().extraTimeline.push_back({DropRecentItem::FriendAddedMac{"birch", "iMac", kStart - 24h}});
  const auto items = demo.fake->timeline();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].id(), "in:in-1");
  EXPECT_EQ(items[1].id(), "out:drop-2");  // the transfer was built before the equal-dated note
  EXPECT_TRUE(std::holds_alternative<DropRecentItem::FriendAddedMac>(items[2].entry));
  EXPECT_EQ(items[3].id(), "link:link-1");
  // Asking twice must give the same list, equal dates included.
  EXPECT_EQ(items, demo.fake->timeline());
}

TEST(DropServiceFiles, TheFileOfASend) {
  Demo demo;
  const auto real = demo.home.path() / "real.txt";
  // The stream is a temporary, closed at the end of this statement, so the 5 bytes are on disk
  // before a size is read.
  std::ofstream(real) << "12345";
  const auto gone = demo.home.path() / "gone.pdf";
  // This file does not exist; its listed size is all there is. In contrast, gone.pdf is neither
  // listed nor on disk and counts as 0 bytes.
  demo.st().sizes[(demo.home.path() / "over.mov").string()] = 42;
  struct Case {
    DropPaths files;
    DropFile file;
  };
  // A single file keeps its name. Several become a zip named after the first, less its last
  // extension only, so "report.tar.gz" gives "report.tar and 1 more.zip". The size is the sum of
  // the parts: report.pdf, the real file and the movie give 0 + 5 + 42 = 47.
  const std::vector<Case> cases = {
      {{}, {"Untitled", 0, DropFile::kindForName("Untitled")}},
      {{real}, {"real.txt", 5, DropFile::kindForName("real.txt")}},
      {{gone}, {"gone.pdf", 0, DropFileKind::pdf}},
      {{demo.home.path() / "over.mov"}, {"over.mov", 42, DropFileKind::video}},
      {{demo.home.path() / "report.tar.gz", real}, {"report.tar and 1 more.zip", 5, DropFileKind::zip}},
      {{demo.home.path() / "report.pdf", real, demo.home.path() / "over.mov"}, {"report and 2 more.zip", 47, DropFileKind::zip}},
  };
  for (const auto& c : cases) EXPECT_EQ(demo.fake->dropFile(c.files), c.file) << c.file.name;
  // A listed size wins over the file's own.
  demo.st().sizes[real.string()] = 9;
  EXPECT_EQ(demo.fake->fileSize(real), 9);
}

// ---- phrases and wings ----

TEST(DropServiceStatus, PhrasesOfArrivalStates) {
  using A = DropArrivalState::Case;
  const std::vector<std::pair<A, std::string_view>> cases = {
      {A::downloading, "still coming in"}, {A::saved, "already saved"},       {A::autoSaved, "already saved"},
      {A::savedOnOtherMac, "saved on another Mac"}, {A::failed, "it failed"}, {A::new_, "waiting"},
      {A::saving, "saving now"},           {A::asks, "waiting, it asks first"}, {A::deleted, "deleted"},
      {A::unsent, "unsent by the sender"}};
  // The state is filled with progress and a path on purpose, to show that the phrase follows the
  // kind alone.
  for (const auto& [kind, phrase] : cases) EXPECT_EQ(dropStatusPhrase(DropArrivalState{kind, 3, 9, "x", {}}), phrase);
}

TEST(DropServiceStatus, WhenWingsSettle) {
  // Wings hold either a transfer or a link. These helpers wrap a bare phase or kind, leaving the
  // other fields at their defaults.
  const auto send = [](DropSendPhase phase) {
    DropTransfer t;
    t.phase = std::move(phase);
    return DropWings{t};
  };
  const auto link = [](LinkCase kind) {
    DropLink l;
    l.phase.kind = kind;
    return DropWings{l};
  };
  const auto uploaded = [](std::int64_t delivered, std::int64_t saved, std::int64_t dismissed) {
    return DropSendPhase{Send::uploaded, 0, 0, DropReceipts{3, delivered, saved, dismissed, std::nullopt}, std::nullopt};
  };
  const DropFailure failure = DropFailure::serverError("GET /v1/me");
  // An uploaded send settles once somebody has it delivered or saved: counts 1, 0 and 0, 1 do.
  // Dismissals alone do not, and counts below zero are taken as none. Sends that failed, were
  // cancelled or were unsent are settled, and so are links that are ready, ended, failed or
  // removed.
  const std::vector<std::pair<DropWings, bool>> cases = {
      {send(uploaded(0, 0, 0)), false}, {send(uploaded(0, 0, 3)), false}, {send(uploaded(1, 0, 0)), true},
      {send(uploaded(0, 1, 0)), true},  {send(uploaded(-1, -1, 0)), false},
      {send({Send::failed, 0, 0, {}, failure}), true}, {send({Send::cancelled, 0, 0, {}, {}}), true},
      {send({Send::unsent, 0, 0, {}, {}}), true},      {send({Send::sending, 1, 2, {}, {}}), false},
      {send({Send::waitingOffline, 1, 2, {}, {}}), false}, {send({Send::encrypting, 0, 0, {}, {}}), false},
      {link(LinkCase::ready), true},   {link(LinkCase::ended), true},     {link(LinkCase::failed), true},
      {link(LinkCase::removed), true}, {link(LinkCase::uploading), false}, {link(LinkCase::paused), false},
      {link(LinkCase::preparing), false}};
  // The row number is printed on a failure, since the wings themselves carry no name that tells
  // the rows apart.
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].first.isSettled(), cases[i].second) << i;
}

// ---- the contract over the demo ----

struct DemoWorld {
  // The contract reaches the service through the functions below, so the same tests can run over
  // another service given a world of the same shape. The ids they return must exist in the friends
  // start, which this default demo uses.
  Demo demo;
  platform::RunLoop& loop() { return demo.loop; }
  platform::ManualClock& clock() { return demo.clock; }
  DropService& service() { return *demo.fake; }
  std::string incomingRequest() { return "req-sorrel"; }
  // The sample data has no invite, so one is put into the state here. Its id is fixed, so a second
  // call in the same world would list a second invite with an equal id.
  std::string groupInvite() {
    DropGroupInvite invite{"inv-1", {"band", "Band", DropHue::cyan, "birch", {}}, {"birch", {"birch", 4170}, DropHue::blue, {}}};
    // Just the inviter is a member so far, which leaves joining as a real change.
    invite.group.members = {invite.from};
    demo.st().groupInvites.push_back(invite);
    return invite.id;
  }
  std::vector<std::string> twoFriends() { return {"birch", "fennel"}; }
  // Owned by "me", unlike the crew group, so it suits contract tests that need the owner.
  std::string ownGroup() { return "ski"; }
  DropPaths smallFile() { return demo.file(1000); }
  std::size_t failureLines() const { return demo.fake->state().logged.size(); }
  // Must stay different from all ids in the sample data, or the tests of unknown ids would hit a
  // real entry.
  static constexpr const char* unknownID = "no-such-id";
};

}  // namespace

namespace droptest {
using DemoWorlds = ::testing::Types<DemoWorld>;
// Has to stand in the namespace in which the contract suite is defined, because the macro refers
// to names generated there. The prefix "Demo" marks these runs in the test names.
INSTANTIATE_TYPED_TEST_SUITE_P(Demo, DropServiceContract, DemoWorlds);
}  // namespace droptest

}  // namespace halvo
