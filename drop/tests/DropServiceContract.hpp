#pragma once
// The contract every DropService keeps, as a typed suite over a "world": something that
// owns a loop on a manual clock and a service, and can seed what the cases need. The
// demo service runs it here; the engine runs it against the stand-in server.
//
// A world provides:
//   platform::RunLoop& loop(); platform::ManualClock& clock(); DropService& service();
//   std::string incomingRequest();           // a request the user can accept
//   std::string groupInvite();               // an invitation the user can join
//   std::vector<std::string> twoFriends();   // ids of two accepted friends
//   std::string ownGroup();                  // a group the user may add members to
//   DropPaths smallFile();                   // a file small enough to send
//   std::size_t failureLines() const;        // log lines of failures so far
//   static constexpr const char* unknownID;  // an id the service holds nowhere
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "drop/service/DropService.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Task.hpp"

namespace halvo::droptest {

// Runs a task to its end on the loop, moving the manual clock a second at a time while
// it waits (at most `seconds` of it).
template <class T>
std::optional<T> finish(platform::RunLoop& loop, platform::ManualClock& clock, platform::Task<T> task,
                        int seconds = 600) {
  std::optional<T> out;
  platform::spawn(loop, std::move(task), [&out](T value) { out = std::move(value); });
  for (int i = 0; i <= seconds && !out; ++i) {
    loop.runUntilIdle();
    if (!out) clock.advance(std::chrono::seconds(1));
  }
  return out;
}
inline bool finish(platform::RunLoop& loop, platform::ManualClock& clock, platform::Task<void> task,
                   int seconds = 600) {
  bool done = false;
  platform::spawn(loop, std::move(task), [&done] { done = true; });
  for (int i = 0; i <= seconds && !done; ++i) {
    loop.runUntilIdle();
    if (!done) clock.advance(std::chrono::seconds(1));
  }
  return done;
}

// Every readable property at one moment.
struct DropSnapshot {
  DropSession session;
  std::vector<DropFriend> friends;
  std::vector<DropGroup> groups;
  std::vector<DropRecipient> recent;
  std::vector<DropRequest> requests;
  std::vector<DropGroupInvite> groupInvites;
  std::vector<DropTransfer> transfers;
  std::vector<DropLink> links;
  std::vector<DropArrival> arrivals;
  std::vector<DropRecentItem> timeline;
  std::vector<DropPerson> blocked;
  DropSettings settings;
  DropLimits limits;
  DropCapabilities capabilities;
  static DropSnapshot of(const DropService& s) {
    return {s.session(), s.friends(),  s.groups(),   s.recent(),  s.requests(), s.groupInvites(), s.transfers(),
            s.links(),   s.arrivals(), s.timeline(), s.blocked(), s.settings(), s.limits(),       s.capabilities()};
  }
  bool operator==(const DropSnapshot&) const = default;
};

// Records every event with what the properties showed while it was handled, and checks
// that a record an event carries is the one listed at that moment.
class DropEventLog {
 public:
  explicit DropEventLog(DropService& service) : service_(service) {
    subscription_ = service.events().connect([this](const DropEvent& e) { seen(e); });
  }
  std::vector<DropEvent> events;
  std::vector<DropSnapshot> shown;
  std::vector<std::string> mismatches;
  void clear() {
    events.clear();
    shown.clear();
  }

 private:
  template <class T, class List>
  void listed(const T& record, const List& list, const char* what) {
    if (std::find(list.begin(), list.end(), record) == list.end())
      mismatches.push_back(std::string(what) + " " + record.id + " is not listed as announced");
  }
  void seen(const DropEvent& e) {
    events.push_back(e);
    shown.push_back(DropSnapshot::of(service_));
    const DropSnapshot& now = shown.back();
    if (auto* t = std::get_if<DropTransfer>(&e.what)) listed(*t, now.transfers, "transfer");
    if (auto* l = std::get_if<DropLink>(&e.what)) listed(*l, now.links, "link");
    if (auto* f = std::get_if<DropFriend>(&e.what)) listed(*f, now.friends, "friend");
    if (auto* a = std::get_if<DropEvent::ArrivalChanged>(&e.what)) listed(a->arrival, now.arrivals, "arrival");
    if (auto* a = std::get_if<DropEvent::Arrived>(&e.what)) listed(a->arrival, now.arrivals, "arrival");
  }
  DropService& service_;
  platform::Subscription subscription_;
};

template <class World>
class DropServiceContract : public ::testing::Test {
 protected:
  World world;
  DropService& service() { return world.service(); }
  template <class T>
  auto run(platform::Task<T> task) {
    return finish(world.loop(), world.clock(), std::move(task));
  }
};

TYPED_TEST_SUITE_P(DropServiceContract);

// The four operations that cannot fail return for ids nobody holds, change nothing, and
// a cancel of an unknown send announces nothing.
TYPED_TEST_P(DropServiceContract, OperationsThatCannotFailCompleteForUnknownIDs) {
  const DropSnapshot before = DropSnapshot::of(this->service());
  DropEventLog log(this->service());
  ASSERT_TRUE(this->run(this->service().cancel(TypeParam::unknownID)));
  EXPECT_TRUE(log.events.empty());
  ASSERT_TRUE(this->run(this->service().ignore(TypeParam::unknownID)));
  ASSERT_TRUE(this->run(this->service().decline(TypeParam::unknownID)));
  ASSERT_TRUE(this->run(this->service().refresh()));
  EXPECT_EQ(DropSnapshot::of(this->service()), before);
}

TYPED_TEST_P(DropServiceContract, TimelineReadsTheSameTwiceWithoutAChange) {
  ASSERT_TRUE(this->run(this->service().send(this->world.smallFile(), DropRecipient::toFriend(this->world.twoFriends()[0]))));
  EXPECT_EQ(this->service().timeline(), this->service().timeline());
}

TYPED_TEST_P(DropServiceContract, PickNameSignsInWithTheReturnedHandle) {
  DropEventLog log(this->service());
  auto handle = this->run(this->service().pickName("wren"));
  ASSERT_TRUE(handle && *handle) << (handle && !*handle ? handle->error().logText() : "did not end");
  const DropSession session = this->service().session();
  ASSERT_EQ(session.kind, DropSession::Case::signedIn);
  EXPECT_EQ(session.me->handle, **handle);
  EXPECT_FALSE(log.events.empty());
  EXPECT_TRUE(log.mismatches.empty()) << log.mismatches.front();
  EXPECT_EQ(log.shown.back(), DropSnapshot::of(this->service()));
}

TYPED_TEST_P(DropServiceContract, AcceptMovesTheRequestIntoFriends) {
  const std::string request = this->world.incomingRequest();
  DropEventLog log(this->service());
  auto made = this->run(this->service().accept(request));
  ASSERT_TRUE(made && *made) << (made && !*made ? made->error().logText() : "did not end");
  const auto requests = this->service().requests();
  EXPECT_TRUE(std::none_of(requests.begin(), requests.end(), [&](const DropRequest& r) { return r.id == request; }));
  const auto friends = this->service().friends();
  EXPECT_NE(std::find(friends.begin(), friends.end(), **made), friends.end());
  // The change is announced: the demo names the friend in requestAccepted, the engine
  // announces requestAccepted only for requests this account sent and ends its refresh
  // with changed.
  const bool announced = std::any_of(log.events.begin(), log.events.end(), [&](const DropEvent& e) {
    auto* f = std::get_if<DropFriend>(&e.what);
    return (f && *f == **made) || std::holds_alternative<DropChanged>(e.what);
  });
  EXPECT_TRUE(announced) << "the new friend was not announced";
  EXPECT_TRUE(log.mismatches.empty()) << log.mismatches.front();
  EXPECT_EQ(log.shown.back(), DropSnapshot::of(this->service()));
}

// makeGroup, join and addMembers hand back the group as `groups` lists it.
TYPED_TEST_P(DropServiceContract, GroupResultsEqualTheListedGroups) {
  const auto entryOf = [&](const std::string& id) {
    auto groups = this->service().groups();
    auto it = std::find_if(groups.begin(), groups.end(), [&](const DropGroup& g) { return g.id == id; });
    return it == groups.end() ? std::optional<DropGroup>{} : std::optional<DropGroup>{*it};
  };
  const auto friends = this->world.twoFriends();
  auto made = this->run(this->service().makeGroup("Reading club", {friends[0]}));
  ASSERT_TRUE(made && *made) << (made && !*made ? made->error().logText() : "did not end");
  EXPECT_EQ(entryOf((*made)->id), **made);

  auto grown = this->run(this->service().addMembers({friends[1]}, this->world.ownGroup()));
  ASSERT_TRUE(grown && *grown) << (grown && !*grown ? grown->error().logText() : "did not end");
  EXPECT_EQ(entryOf((*grown)->id), **grown);

  const std::string invite = this->world.groupInvite();
  auto joined = this->run(this->service().join(invite));
  ASSERT_TRUE(joined && *joined) << (joined && !*joined ? joined->error().logText() : "did not end");
  EXPECT_EQ(entryOf((*joined)->id), **joined);
  const auto invites = this->service().groupInvites();
  EXPECT_TRUE(std::none_of(invites.begin(), invites.end(), [&](const DropGroupInvite& i) { return i.id == invite; }));
}

// A send is listed before it is announced, and what it returns names the listed send.
TYPED_TEST_P(DropServiceContract, ASendIsListedBeforeItsEventAndByTheReturnedID) {
  DropEventLog log(this->service());
  auto id = this->run(this->service().send(this->world.smallFile(), DropRecipient::toFriend(this->world.twoFriends()[0])));
  ASSERT_TRUE(id && *id) << (id && !*id ? id->error().logText() : "did not end");
  const auto transfers = this->service().transfers();
  EXPECT_TRUE(std::any_of(transfers.begin(), transfers.end(), [&](const DropTransfer& t) { return t.id == **id; }));
  const bool announced = std::any_of(log.events.begin(), log.events.end(), [&](const DropEvent& e) {
    auto* t = std::get_if<DropTransfer>(&e.what);
    return t && t->id == **id;
  });
  EXPECT_TRUE(announced);
  EXPECT_TRUE(log.mismatches.empty()) << log.mismatches.front();
}

// A failed operation changes nothing, fails with a DropFailure, and its line is logged
// once by the service itself.
TYPED_TEST_P(DropServiceContract, AFailureChangesNothingAndIsLoggedOnce) {
  const DropSnapshot before = DropSnapshot::of(this->service());
  const std::size_t lines = this->world.failureLines();
  auto accepted = this->run(this->service().accept(TypeParam::unknownID));
  ASSERT_TRUE(accepted);
  EXPECT_FALSE(*accepted);
  EXPECT_EQ(DropSnapshot::of(this->service()), before);
  EXPECT_EQ(this->world.failureLines(), lines + 1);

  auto joined = this->run(this->service().join(TypeParam::unknownID));
  ASSERT_TRUE(joined);
  EXPECT_FALSE(*joined);
  EXPECT_EQ(DropSnapshot::of(this->service()), before);
  EXPECT_EQ(this->world.failureLines(), lines + 2);
}

// Each change is announced after it is in place: the last event's reading is the state
// the operation left.
TYPED_TEST_P(DropServiceContract, EveryChangeIsAnnouncedAfterItIsInPlace) {
  DropEventLog log(this->service());
  const bool tell = this->service().settings().tellMeWhenSaved;
  auto set = this->run(this->service().setTellMeWhenSaved(!tell));
  ASSERT_TRUE(set && *set);
  EXPECT_EQ(this->service().settings().tellMeWhenSaved, !tell);
  ASSERT_FALSE(log.events.empty());
  EXPECT_EQ(log.shown.back(), DropSnapshot::of(this->service()));

  log.clear();
  const std::string gone = this->world.twoFriends()[1];
  auto removed = this->run(this->service().remove(gone));
  ASSERT_TRUE(removed && *removed);
  const auto friends = this->service().friends();
  EXPECT_TRUE(std::none_of(friends.begin(), friends.end(), [&](const DropFriend& f) { return f.id == gone; }));
  ASSERT_FALSE(log.events.empty());
  EXPECT_EQ(log.shown.back(), DropSnapshot::of(this->service()));
}


// A link comes back as links lists it, by its id and file.
TYPED_TEST_P(DropServiceContract, AMadeLinkIsListedAndAnnounced) {
  DropEventLog log(this->service());
  auto made = this->run(this->service().makeLink(this->world.smallFile()));
  ASSERT_TRUE(made && *made) << (made && !*made ? made->error().logText() : "did not end");
  const auto links = this->service().links();
  auto it = std::find_if(links.begin(), links.end(), [&](const DropLink& l) { return l.id == (*made)->id; });
  ASSERT_NE(it, links.end());
  EXPECT_EQ(it->file, (*made)->file);
  EXPECT_TRUE(std::any_of(log.events.begin(), log.events.end(), [&](const DropEvent& e) {
    auto* l = std::get_if<DropLink>(&e.what);
    return l && l->id == (*made)->id;
  }));
  EXPECT_TRUE(log.mismatches.empty()) << log.mismatches.front();
}

// Cancel ends a send that has not finished as cancelled; one already uploaded stays as it is.
TYPED_TEST_P(DropServiceContract, CancelEndsASend) {
  const auto phaseOf = [&](const std::string& id) {
    const auto transfers = this->service().transfers();
    auto it = std::find_if(transfers.begin(), transfers.end(), [&](const DropTransfer& t) { return t.id == id; });
    return it == transfers.end() ? std::optional<DropSendPhase::Case>{} : std::optional{it->phase.kind};
  };
  const DropRecipient to = DropRecipient::toFriend(this->world.twoFriends()[0]);
  auto sent = this->run(this->service().send(this->world.smallFile(), to));
  ASSERT_TRUE(sent && *sent) << (sent && !*sent ? sent->error().logText() : "did not end");
  DropEventLog log(this->service());
  ASSERT_TRUE(this->run(this->service().cancel(**sent)));
  const auto phase = phaseOf(**sent);
  ASSERT_TRUE(phase);
  EXPECT_TRUE(*phase == DropSendPhase::Case::cancelled || *phase == DropSendPhase::Case::uploaded);
  EXPECT_TRUE(log.mismatches.empty()) << log.mismatches.front();

}

REGISTER_TYPED_TEST_SUITE_P(DropServiceContract, OperationsThatCannotFailCompleteForUnknownIDs,
                            TimelineReadsTheSameTwiceWithoutAChange, PickNameSignsInWithTheReturnedHandle,
                            AcceptMovesTheRequestIntoFriends, GroupResultsEqualTheListedGroups,
                            ASendIsListedBeforeItsEventAndByTheReturnedID, AFailureChangesNothingAndIsLoggedOnce,
                            EveryChangeIsAnnouncedAfterItIsInPlace, AMadeLinkIsListedAndAnnounced,
                            CancelEndsASend);

}  // namespace halvo::droptest
