// The account's actions against the stand-in: each one write, its failure logged once,
// and a refresh before it returns so the lists already show the change.
#include <gtest/gtest.h>

#include "drop/engine/DropEngine.hpp"
#include "drop/tests/DropEngineFixture.hpp"
#include "platform/crypto/Base64.hpp"

namespace halvo {
namespace {

using droptest::DropEngineFixture;
using droptest::DropMacUnderTest;
using Fault = test::DropStandIn::Fault;

struct DropEngineActions : DropEngineFixture {
  const std::string ada = "pidAda0000000000000000";
  const std::string ben = "pidBen0000000000000000";
  const std::string cat = "pidCat0000000000000000";
  std::unique_ptr<DropMacUnderTest> mac;
  DropEngineActions() {
    service.addAccount({ada, "ada", 1234, "tokAda"});
    service.addAccount({ben, "ben", 5678, "tokBen"});
    service.addAccount({cat, "cat", 4321, "tokCat"});
    mac = std::make_unique<DropMacUnderTest>(loop, service, "tokAda");
    EXPECT_TRUE(run(mac->engine->refresh()));
  }
  std::string lastBody(const std::string& path) {
    std::string body;
    for (const auto& r : service.requests())
      if (r.method == "POST" && r.path == path) body = r.body;
    return body;
  }
  const DropEngine& engine() const { return *mac->engine; }
};

TEST_F(DropEngineActions, PickNameLowercasesAndRefusesBadShapesUnsent) {
  auto handle = run(mac->engine->pickName("Kite.Flyer"));
  ASSERT_TRUE(handle && *handle) << (handle && !*handle ? handle->error().logLine({}) : "");
  EXPECT_EQ(lastBody("/v1/me/name"), R"({"name":"kite.flyer"})");
  EXPECT_EQ(**handle, (DropHandle{"kite.flyer", 1234}));
  EXPECT_EQ(engine().session().me->handle, **handle);  // refreshed before it returned
  const std::size_t posts = requestsTo("POST", "/v1/me/name");
  for (const char* bad : {"k", "-kite", "kite..flyer"}) {
    auto refused = run(mac->engine->pickName(bad));
    ASSERT_TRUE(refused && !*refused) << bad;
    EXPECT_EQ(refused->error(), DropFailure::nameRefused(DropFailure::NameRefusal::shape));
  }
  EXPECT_EQ(requestsTo("POST", "/v1/me/name"), posts);
  EXPECT_EQ(mac->count(DropFailure::nameRefused(DropFailure::NameRefusal::shape).logLine({})), 3u);
}

TEST_F(DropEngineActions, RequestsAcceptIgnoreBlockAndRemove) {
  auto sent = run(mac->engine->addFriend({"ben", 5678}));
  ASSERT_TRUE(sent && *sent);
  EXPECT_EQ(lastBody("/v1/friends/requests"), R"({"to":"ben#5678"})");
  ASSERT_EQ(engine().friends().size(), 1u);
  EXPECT_EQ(engine().friends()[0].status, DropFriend::Status::pending);

  // Removing a pending friend cancels the request.
  const std::string pendingID = engine().friends()[0].id;
  auto cancelled = run(mac->engine->remove(pendingID));
  ASSERT_TRUE(cancelled && *cancelled);
  EXPECT_EQ(requestsTo("POST", "/v1/friends/requests/" + pendingID + "/cancel"), 1u);
  EXPECT_TRUE(engine().friends().empty());

  // Ben and Cat ask Ada; accepting names the new friend as listed.
  const std::string fromBen = service.addRequest(ben, ada);
  const std::string fromCat = service.addRequest(cat, ada);
  ASSERT_TRUE(run(mac->engine->refresh()));
  ASSERT_EQ(engine().requests().size(), 2u);
  auto made = run(mac->engine->accept(fromBen));
  ASSERT_TRUE(made && *made);
  EXPECT_EQ((*made)->id, ben);
  EXPECT_EQ(engine().friends().front(), **made);

  // Blocking the requester's person id goes through its request.
  auto blocked = run(mac->engine->block(cat));
  ASSERT_TRUE(blocked && *blocked);
  EXPECT_EQ(requestsTo("POST", "/v1/friends/requests/" + fromCat + "/block"), 1u);
  EXPECT_TRUE(engine().requests().empty());

  // Removing a confirmed friend ends the friendship and its always-save choice.
  ASSERT_TRUE(run(mac->engine->setAlwaysSave(true, ben)));
  auto removed = run(mac->engine->remove(ben));
  ASSERT_TRUE(removed && *removed);
  EXPECT_EQ(requestsTo("POST", "/v1/friends/" + ben + "/remove"), 1u);
  EXPECT_FALSE(engine().journal().alwaysSave.count(ben));
  EXPECT_TRUE(engine().friends().empty());

  // Ignoring while the server cannot be reached still drops the request here.
  const std::string again = service.addRequest(ben, ada);
  ASSERT_TRUE(run(mac->engine->refresh()));
  ASSERT_EQ(engine().requests().size(), 1u);
  mac->transport.offline = true;
  std::vector<DropEvent> events;
  auto sub = mac->engine->events().connect([&](const DropEvent& e) { events.push_back(e); });
  ASSERT_TRUE(run(mac->engine->ignore(again)));
  EXPECT_TRUE(engine().requests().empty());
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0], DropEvent{DropChanged{}});
}

TEST_F(DropEngineActions, RefusalsBecomeTheirFailuresAndTheGateSendsNothing) {
  service.script("POST", "/v1/friends/requests", Fault::answerWith(429, R"({"error":"rate_limited"})"));
  auto limited = run(mac->engine->addFriend({"ben", 5678}));
  ASSERT_TRUE(limited && !*limited);
  EXPECT_EQ(limited->error(), DropFailure::rateLimited("friend request", 60));
  EXPECT_EQ(mac->count(limited->error().logLine({})), 1u);

  service.script("POST", "/v1/friends/requests", Fault::answerWith(409, R"({"error":"teapot"})"));
  auto odd = run(mac->engine->addFriend({"ben", 5678}));
  ASSERT_TRUE(odd && !*odd);
  EXPECT_EQ(odd->error(), DropFailure::serverError("POST /v1/friends/requests teapot"));

  // A body that cannot be written as JSON (a name that is not UTF-8) is not sent as "{}":
  // nothing leaves, and the failure is logged once.
  const std::size_t before = requestsTo("POST", "/v1/friends/requests");
  auto unsendable = run(mac->engine->addFriend({"b\xff", 5678}));
  ASSERT_TRUE(unsendable && !*unsendable);
  EXPECT_EQ(requestsTo("POST", "/v1/friends/requests"), before);
  EXPECT_EQ(mac->count(unsendable->error().logLine({})), 1u);

  // An update the server requires closes the gate: nothing more is sent, the gate's failure comes back.
  service.script("GET", "/v1/me", Fault::answerWith(426, R"({"error":"update_required","minimum":"9.0"})"));
  ASSERT_TRUE(run(mac->engine->refresh()));
  ASSERT_TRUE(engine().gate());
  const std::size_t posts = requestsTo("POST", "/v1/friends/requests");
  auto gated = run(mac->engine->addFriend({"ben", 5678}));
  ASSERT_TRUE(gated && !*gated);
  EXPECT_EQ(gated->error(), *engine().gate());
  EXPECT_EQ(requestsTo("POST", "/v1/friends/requests"), posts);
}

TEST_F(DropEngineActions, GroupsAreMadeAndGrownOneMemberAtATime) {
  service.acceptRequest(service.addRequest(ben, ada));
  service.acceptRequest(service.addRequest(cat, ada));
  ASSERT_TRUE(run(mac->engine->refresh()));
  auto group = run(mac->engine->makeGroup("Reading Club", {ben}));
  ASSERT_TRUE(group && *group) << (group && !*group ? group->error().logLine({}) : "");
  const std::string id = (*group)->id;
  EXPECT_EQ(lastBody("/v1/groups"), R"({"name":"Reading Club"})");
  EXPECT_EQ(lastBody("/v1/groups/" + id + "/members"), R"({"pid":")" + ben + R"("})");
  ASSERT_FALSE(engine().groups().empty());
  EXPECT_EQ(engine().groups().front(), **group);

  // Present members (the owner; Ben is only invited yet) are skipped; the rest are added one by one.
  auto grown = run(mac->engine->addMembers({ada, cat}, id));
  ASSERT_TRUE(grown && *grown);
  EXPECT_EQ(requestsTo("POST", "/v1/groups/" + id + "/members"), 2u);
  EXPECT_EQ(engine().groups().front(), **grown);

  // A failed add is refreshed, then named by the member.
  service.script("POST", "/v1/groups/" + id + "/members", Fault::answerWith(409, R"({"error":"group_full"})"));
  auto full = run(mac->engine->addMembers({"pidNew"}, id));
  ASSERT_TRUE(full && !*full);
  EXPECT_EQ(full->error().kind, DropFailure::Case::groupFull);

  auto left = run(mac->engine->leave(id));
  ASSERT_TRUE(left && *left);
  EXPECT_TRUE(std::ranges::none_of(engine().groups(), [&](const DropGroup& g) { return g.id == id; }));
  auto missing = run(mac->engine->join("grpNone"));
  ASSERT_TRUE(missing && !*missing);
}

TEST_F(DropEngineActions, TheReceivingMac) {
  // This Mac by its own name.
  auto mine = run(mac->engine->setReceivingMac("MacBook Air"));
  ASSERT_TRUE(mine && *mine);
  EXPECT_EQ(lastBody("/v1/me/receiving"), R"({"deviceId":")" + engine().device()->idText() + R"("})");
  // Another Mac: only the account's other Macs are candidates.
  auto none = run(mac->engine->setReceivingMac("iMac"));
  ASSERT_TRUE(none && !*none);
  EXPECT_EQ(none->error(), DropFailure::cantRead({"Drop", 0, DropFile::kindForName("Drop")}, "no Mac on this account is a iMac"));

  // Two other Macs of one family: the first one of the signed list is chosen, and a line says so.
  std::vector<std::unique_ptr<DropMacUnderTest>> imacs;
  for (int i = 0; i < 2; ++i) {
    imacs.push_back(std::make_unique<DropMacUnderTest>(loop, service, "tokAda"));
    imacs.back()->tweak = [](DropEngineEnvironment& env) { env.macName = "iMac"; };
    imacs.back()->make();
    ASSERT_TRUE(run(imacs.back()->engine->refresh()));
  }
  ASSERT_TRUE(run(mac->engine->refresh()));
  const auto list = engine().pinnedList(ada);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->entries.size(), 3u);
  std::string first;
  for (const auto& entry : list->entries)
    if (entry.deviceId != engine().device()->id) {
      first = platform::base64URLEncode(entry.deviceId);
      break;
    }
  auto imac = run(mac->engine->setReceivingMac("iMac"));
  ASSERT_TRUE(imac && *imac);
  EXPECT_EQ(lastBody("/v1/me/receiving"), R"({"deviceId":")" + first + R"("})");
  EXPECT_EQ(mac->count("Halvo Drop: 2 Macs on this account are a iMac; the first one listed now saves files"), 1u);
}

TEST(DropInitial, FirstLetterOrNumber) {
  // A character as the reader sees it, accents and all: an e with a combining acute is one.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  kite", "K"}, {"42 days", "4"}, {"...!", "?"}, {"", "?"}, {"\u00DFtrasse", "SS"}, {"\u00E9clair", "\u00C9"},
      {"e\u0301clair", "E\u0301"}, {" \u0301kite", "K"}, {"\U0001F1EB\U0001F1F7 fr", "F"}, {"\u0663 days", "\u0663"}};
  for (const auto& [text, initial] : cases) EXPECT_EQ(dropInitial(text), initial) << text;
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// What a job shows by its stage, its failure, the network and the server's record.
TEST_F(DropEngineActions, SendAndLinkPhasesOfAJob) {
  using Stage = DropJob::Stage;
  using S = DropSendPhase::Case;
  using L = DropLinkPhase::Case;
  DropWire::Inbox inbox;
  DropWire::OutDrop unsent, paused, expired, removed, later;
  unsent.dropId = "unsent";
  unsent.state = "unsent";
  paused.dropId = "paused";
  paused.state = "paused";
  expired.dropId = "expired";
  expired.state = "expired";
  removed.dropId = "removed";
  removed.state = "removed";
  later.dropId = "later";
  later.state = "ready";
  later.expiresAt = 1'798'369'200'000;  // an hour after the clock's start
  inbox.outgoing = std::vector<DropWire::OutDrop>{unsent, paused, expired, removed, later};
  ASSERT_TRUE(run(mac->engine->applyInbox(inbox)));
  mac->engine->offlineJobs().insert("offline");
  const DropFailure stopped = DropFailure::serverError("POST /v1/drops");
  mac->engine->jobFailures().insert({"broken", stopped});

  const auto job = [](std::string id, Stage stage) {
    DropJob j;
    j.dropId = std::move(id);
    j.stage = stage;
    j.uploadedBytes = 10;
    j.encryptedBytes = 40;
    j.file = {"a.pdf", 12, DropFileKind::pdf};
    return j;
  };
  struct SendCase {
    DropJob job;
    DropSendPhase phase;
  };
  DropJob failedText = job("x", Stage::failed);
  failedText.failure = "cancelled";
  const std::vector<SendCase> sends = {
      {job("a", Stage::preparing), {S::encrypting, 0, 0, {}, std::nullopt}},
      {job("offline", Stage::preparing), {S::waitingOffline, 0, 40, {}, std::nullopt}},
      {job("a", Stage::uploading), {S::sending, 10, 40, {}, std::nullopt}},
      {job("offline", Stage::uploading), {S::waitingOffline, 10, 40, {}, std::nullopt}},
      {job("unsent", Stage::uploaded), {S::unsent, 0, 0, {}, std::nullopt}},
      {job("a", Stage::stopped), {S::cancelled, 0, 0, {}, std::nullopt}},
      {job("broken", Stage::uploading), {S::failed, 0, 0, {}, stopped}},
      {job("y", Stage::failed), {S::failed, 0, 0, {}, DropFailure::uploadStopped({"a.pdf", 12, DropFileKind::pdf}, "stopped")}},
      {failedText, {S::failed, 0, 0, {}, DropFailure::uploadStopped({"a.pdf", 12, DropFileKind::pdf}, "cancelled")}},
  };
  for (std::size_t i = 0; i < sends.size(); ++i) EXPECT_EQ(engine().sendPhase(sends[i].job), sends[i].phase) << i;

  const DropDate start = clock.wallNow();
  ASSERT_EQ(engine().limits().linkHours, 24) << "the services' link hours";
  DropJob withEnd = job("a", Stage::uploaded);
  withEnd.expiresAt = start - std::chrono::seconds(1);
  struct LinkCase {
    DropJob job;
    DropLinkPhase phase;
  };
  const std::vector<LinkCase> links = {
      {job("a", Stage::preparing), {L::preparing, 0, 0, {}, std::nullopt}},
      {job("paused", Stage::uploading), {L::paused, 10, 40, {}, std::nullopt}},
      {job("a", Stage::uploading), {L::uploading, 10, 40, {}, std::nullopt}},
      {job("removed", Stage::uploaded), {L::removed, 0, 0, {}, std::nullopt}},
      {job("later", Stage::uploaded), {L::ready, 0, 0, start + std::chrono::hours(1), std::nullopt}},
      {withEnd, {L::ended, 0, 0, start - std::chrono::seconds(1), std::nullopt}},
      {job("expired", Stage::uploaded), {L::ended, 0, 0, start, std::nullopt}},
      // No end known: the account's link hours, as the services tell them.
      {job("a", Stage::uploaded), {L::ready, 0, 0, start + std::chrono::hours(engine().limits().linkHours), std::nullopt}},
      {job("a", Stage::unsent), {L::removed, 0, 0, {}, std::nullopt}},
  };
  for (std::size_t i = 0; i < links.size(); ++i) EXPECT_EQ(engine().linkPhase(links[i].job), links[i].phase) << i;
}

}  // namespace
}  // namespace halvo
