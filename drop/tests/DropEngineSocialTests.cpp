// Friends, requests, blocks and groups from the server's answers: what each wire record
// becomes, which events say what is new, and the recent recipients.
#include <gtest/gtest.h>

#include "drop/engine/DropEngine.hpp"
#include "drop/tests/DropEngineFixture.hpp"

namespace halvo {
namespace {

using droptest::DropEngineFixture;
using droptest::DropMacUnderTest;

// The base fixture supplies the service, and ada and ben are initialised before the constructor
// body uses them. The tags 1234 and 5678 return in the expectations, such as the hue key
// "ben#5678". Both accounts get the minimum version 6.6, which the version checks on friend
// records depend on once a refresh has applied it.
struct DropEngineSocial : DropEngineFixture {
  const std::string ada = "pidAda0000000000000000";
  const std::string ben = "pidBen0000000000000000";
  DropEngineSocial() {
    service.addAccount({ada, "ada", 1234, "tokAda"});
    service.addAccount({ben, "ben", 5678, "tokBen"});
    for (const auto& pid : {ada, ben})
      service.setMeExtras(pid, {{"limits", {{"minimumVersion", "6.6"}}}});
  }
};

// Reduces events to their positions in the variant, in order of arrival. DropChanged is dropped
// because it only says that something moved, so the expectations don't depend on how many of those
// a pass sends.
std::vector<std::size_t> kinds(const std::vector<DropEvent>& events) {
  std::vector<std::size_t> out;
  for (const auto& e : events)
    if (!std::holds_alternative<DropChanged>(e.what)) out.push_back(e.what.index());
  return out;
}
// These are zero-based positions of alternatives in DropEvent's variant, as index() returns them.
// Reordering the alternatives means changing these numbers too, and the compiler won't point it
// out.
constexpr std::size_t kRequestReceived = 4, kRequestAccepted = 5, kGroupInvite = 6;

// A request from Ada to Ben: pending at Ada, received at Ben; accepted, a friend on both
// sides, announced once.
TEST_F(DropEngineSocial, ARequestAcrossTwoAccounts) {
  DropMacUnderTest adaMac(loop, service, "tokAda");
  DropMacUnderTest benMac(loop, service, "tokBen");
  // The request exists before either Mac's first refresh, so one pass on each side is enough to
  // show it.
  const std::string request = service.addRequest(ada, ben);
  std::vector<DropEvent> adaEvents, benEvents;
  auto a = adaMac.engine->events().connect([&](const DropEvent& e) { adaEvents.push_back(e); });
  auto b = benMac.engine->events().connect([&](const DropEvent& e) { benEvents.push_back(e); });
  ASSERT_TRUE(run(adaMac.engine->refresh()));
  ASSERT_TRUE(run(benMac.engine->refresh()));
  ASSERT_EQ(adaMac.engine->friends().size(), 1u);
  // Copied rather than referenced, since later refreshes change the list. While the request is
  // pending, the id is the request's own and the hue comes from the handle text. Once it is
  // accepted, the id is Ben's pid.
  const DropFriend pending = adaMac.engine->friends()[0];
  EXPECT_EQ(pending.id, request);
  EXPECT_EQ(pending.handle, (DropHandle{"ben", 5678}));
  EXPECT_EQ(pending.status, DropFriend::Status::pending);
  EXPECT_EQ(pending.hue, dropHueForKey("ben#5678"));
  EXPECT_TRUE(adaMac.engine->recent().empty());  // a pending friend is no recipient
  ASSERT_EQ(benMac.engine->requests().size(), 1u);
  EXPECT_EQ(benMac.engine->requests()[0].from.id, ada);
  EXPECT_EQ(kinds(benEvents), std::vector<std::size_t>{kRequestReceived});
  EXPECT_TRUE(kinds(adaEvents).empty());

  service.acceptRequest(request);
  ASSERT_TRUE(run(adaMac.engine->refresh()));
  // The second refresh sees the same accepted friend again. The single kRequestAccepted expected
  // below therefore covers both passes and shows that the news isn't repeated.
  ASSERT_TRUE(run(adaMac.engine->refresh()));
  ASSERT_EQ(adaMac.engine->friends().size(), 1u);
  const DropFriend made = adaMac.engine->friends()[0];
  EXPECT_EQ(made.id, ben);
  EXPECT_EQ(made.status, DropFriend::Status::friend_);
  EXPECT_EQ(kinds(adaEvents), std::vector<std::size_t>{kRequestAccepted});
  // Nothing called noteRecent here: an accepted friend becomes a recipient just by being in the
  // friends list.
  EXPECT_EQ(adaMac.engine->recent(), std::vector<DropRecipient>{DropRecipient::toFriend(ben)});
  // Both Macs registered and pinned each other's lists? Ben's list is pinned once checked.
  ASSERT_TRUE(run(benMac.engine->refresh()));
  EXPECT_TRUE(benMac.engine->requests().empty());
  EXPECT_EQ(kinds(benEvents), std::vector<std::size_t>{kRequestReceived});  // a friend never pending: nothing more
}

// g++ 12 at -O3 reads the aggregate's strings before they are built (a false -Wmaybe-uninitialized).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
TEST_F(DropEngineSocial, WireRecordsAsTheScreensShowThem) {
  DropMacUnderTest mac(loop, service, "tokAda");
  // The refresh comes first so that the minimum version 6.6 is in force when the hand-made records
  // below are applied.
  ASSERT_TRUE(run(mac.engine->refresh()));
  std::vector<DropEvent> events;
  auto sub = mac.engine->events().connect([&](const DropEvent& e) { events.push_back(e); });

  DropWire::Friends answer;
  // Times on the wire are milliseconds, so 1'700'000'000'000 becomes 1'700'000'000 seconds.
  // Versions compare by number, not as text: 6.4.1 is below 6.6 because 4 < 6, while 6.10 is above
  // it because 10 > 6.
  answer.friends = std::vector<DropWire::Friend>{
      {"pidOld", "old", {"2001"}, 1'700'000'000'000, "6.4.1", std::nullopt},
      {"pidNew", "new", {"x9"}, std::nullopt, "6.10", std::nullopt}};
  DropWire::Incoming late{"req-2", {"pidLate", "late", {"3003"}}, "invite", 2'000, std::nullopt, true,
                          DropWire::Mutual{2, std::vector<std::string>{"old#2001", "not a handle"}}, DropWire::Person{{}, "ola", {"2002"}}};
  DropWire::Incoming early{"req-1", {std::nullopt, "nopid", {"4004"}}, std::nullopt, 1'000, 1'600'000'000'000, std::nullopt,
                           std::nullopt, std::nullopt};
  // The later request (2'000) is put before the earlier one (1'000), so the order expected below
  // has to come from sorting and not from the answer.
  answer.incoming = std::vector<DropWire::Incoming>{late, early};
  // "pip" has no # and tag, so it can't become a handle. Two friends and the one readable outgoing
  // request make the three entries expected below.
  answer.outgoing = std::vector<DropWire::Outgoing>{{"req-out", "pip#1500", 5'000}, {"req-bad", "pip", std::nullopt}};
  answer.blocked = std::vector<DropWire::Blocked>{{"pidBad", "bad", {"6006"}, std::nullopt}};
  mac.engine->applyWireFriends(answer);

  const auto& friends = mac.engine->friends();
  ASSERT_EQ(friends.size(), 3u);  // the outgoing request that is no handle is not shown
  EXPECT_EQ(friends[0].tooOldVersion, "6.4.1");
  EXPECT_EQ(friends[0].since, DropDate{} + std::chrono::seconds(1'700'000'000));
  EXPECT_EQ(friends[1].handle, (DropHandle{"new", 0}));  // a tag that is no number
  EXPECT_FALSE(friends[1].tooOldVersion);                // 6.10 is newer than 6.6
  EXPECT_EQ(friends[2].status, DropFriend::Status::pending);
  EXPECT_EQ(friends[2].id, "req-out");

  const auto& requests = mac.engine->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].id, "req-1");  // oldest first
  EXPECT_EQ(requests[0].from.id, "req-1");  // no pid: the request id stands in
  EXPECT_EQ(requests[0].from.hue, dropHueForKey("req-1"));
  EXPECT_EQ(requests[0].from.accountMade, DropDate{} + std::chrono::seconds(1'600'000'000));
  // The record names no way of arrival, and that reads as a request by tag.
  EXPECT_EQ(requests[0].via, DropRequest::Via::tag);
  EXPECT_FALSE(requests[0].words);
  EXPECT_EQ(requests[1].via, DropRequest::Via::invite);
  // The text that is no handle is left out of the list, but the count stays the server's 2. The
  // count can therefore be larger than the list.
  EXPECT_EQ(requests[1].mutual, std::vector<DropHandle>{(DropHandle{"old", 2001})});
  EXPECT_EQ(requests[1].mutualCount, 2);
  EXPECT_TRUE(requests[1].newAccount);
  EXPECT_EQ(requests[1].lookalikeOf, (DropHandle{"ola", 2002}));
  EXPECT_EQ(mac.engine->blocked(), (std::vector<DropPerson>{{"pidBad", {"bad", 6006}, dropHueForKey("pidBad"), std::nullopt}}));
  // One event for each incoming request. The two friends bring none, because they were never
  // pending here.
  EXPECT_EQ(kinds(events), (std::vector<std::size_t>{kRequestReceived, kRequestReceived}));

  // The same answer applied again brings no news: events come from what differs from the state
  // already held, not from the records as such.
  events.clear();
  mac.engine->applyWireFriends(answer);
  EXPECT_TRUE(kinds(events).empty());

  // One member has no role, one is invited and one is a member. A missing role counts as joined,
  // so two of the three remain when a group is listed.
  std::vector<DropWire::Member> members = {{"pidO", "owner", {"1111"}, std::nullopt},
                                           {"pidI", "invitee", {"2222"}, std::string("invited")},
                                           {"pidM", "member", {"3333"}, std::string("member")}};
  // The optional text before the time is this account's own role. Without one, or with "member",
  // the group is listed. With "invited" it becomes an invite instead, so three records give two
  // groups and one invite.
  std::vector<DropWire::Group> groups = {
      {"g-old", "Old", std::string("pidO"), std::nullopt, 1, members},
      {"g-new", "New", std::string("pidO"), std::string("member"), 9, members},
      {"g-inv", "Invited", std::string("pidGone"), std::string("invited"), 5, members},
  };
  mac.engine->applyWireGroups(groups);
  const auto& listed = mac.engine->groups();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, "g-new");  // newest first
  EXPECT_EQ(listed[0].hue, dropHueForKey("g-new"));
  ASSERT_EQ(listed[0].members.size(), 2u);  // the invited member is left out
  EXPECT_EQ(listed[0].members[1].id, "pidM");
  ASSERT_EQ(mac.engine->groupInvites().size(), 1u);
  const auto invite = mac.engine->groupInvites()[0];
  EXPECT_EQ(invite.id, "g-inv");
  // The inviter pidGone is not among the group's members, so there is no name to show and the
  // placeholder person stands in, with tag 0 and a gray hue.
  EXPECT_EQ(invite.from, (DropPerson{"pidGone", {"someone", 0}, DropHue::gray, std::nullopt}));
  EXPECT_EQ(kinds(events), std::vector<std::size_t>{kGroupInvite});
}
#pragma GCC diagnostic pop

TEST_F(DropEngineSocial, RecentRecipientsFromTheJournalThenNewestFriends) {
  DropMacUnderTest mac(loop, service, "tokAda");
  ASSERT_TRUE(run(mac.engine->refresh()));
  DropWire::Friends answer;
  answer.friends = std::vector<DropWire::Friend>{{"f1", "one", {"1001"}, 1'000, std::nullopt, std::nullopt},
                                                 {"f2", "two", {"1002"}, 3'000, std::nullopt, std::nullopt},
                                                 {"f3", "three", {"1003"}, std::nullopt, std::nullopt, std::nullopt}};
  mac.engine->applyWireFriends(answer);
  mac.engine->applyWireGroups({{"g1", "G", std::nullopt, std::nullopt, 1, std::nullopt}});
  // The flag tells a group (true) from a friend (false). The latest note comes first, so f1
  // precedes g1.
  mac.engine->noteRecent("g1", true);
  mac.engine->noteRecent("f1", false);
  mac.engine->noteRecent("gone", false);
  // "gone" was noted last but matches no friend, so it is skipped. Friends not yet named by the
  // journal follow, newest first: f2 with 3'000, then f3, which has no date. f1 is not repeated.
  EXPECT_EQ(mac.engine->recent(), (std::vector<DropRecipient>{DropRecipient::toFriend("f1"), DropRecipient::toGroup("g1"),
                                                               DropRecipient::toFriend("f2"), DropRecipient::toFriend("f3")}));
  // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  for (int i = 0; i < 51; ++i) mac.engine->noteRecent("p" + std::to_string(i), false);
#pragma GCC diagnostic pop
  // p50 is already in front, so noting it again must not use up a second place. The 50 keys are
  // then p50 down to p1. A duplicate would have pushed p1 out and left p2 at the back.
  mac.engine->noteRecent("p50", false);
  const auto& keys = mac.engine->journal().recent;
  ASSERT_EQ(keys.size(), 50u);
  EXPECT_EQ(keys.front(), "f:p50");
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "f:p50"), 1);
  EXPECT_EQ(keys.back(), "f:p1");  // the oldest keys pushed out
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// Two friends who checked each other's lists read the same four words.
TEST_F(DropEngineSocial, FriendsWhoCheckedEachOthersListsReadTheSameWords) {
  service.acceptRequest(service.addRequest(ada, ben));
  DropMacUnderTest adaMac(loop, service, "tokAda");
  DropMacUnderTest benMac(loop, service, "tokBen");
  // Both Macs refresh before either asks for the other's list. When Ada's pass runs, Ben's Mac has
  // not registered yet, so there is no list of his to check until after his own pass.
  ASSERT_TRUE(run(adaMac.engine->refresh()));
  ASSERT_TRUE(run(benMac.engine->refresh()));
  ASSERT_TRUE(run(adaMac.engine->deviceList(ben, true)));
  ASSERT_TRUE(run(benMac.engine->deviceList(ada, true)));
  ASSERT_EQ(adaMac.engine->friends().size(), 1u);
  ASSERT_EQ(benMac.engine->friends().size(), 1u);
  const auto adaSees = adaMac.engine->friends()[0].words;
  const auto benSees = benMac.engine->friends()[0].words;
  // The words are optional, so both are checked before they are dereferenced.
  ASSERT_TRUE(adaSees && benSees);
  EXPECT_EQ(adaSees->size(), 4u);
  EXPECT_EQ(*adaSees, *benSees);
  // The friend's Macs come from the pinned list.
  EXPECT_EQ(adaMac.engine->friends()[0].macs, (std::vector<DropMac>{{"MacBook Air", false, false}}));
}

}  // namespace
}  // namespace halvo
