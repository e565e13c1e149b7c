// The Drop client's own requests and decoders against the services over loopback: what the
// program sends, and whether it reads every answer it gets back.
#include <gtest/gtest.h>

#include "drop/api/DropHTTP.hpp"
#include "drop/api/DropOperations.hpp"
#include "drop/api/DropWire.hpp"
#include "platform/Random.hpp"
#include "platform/Task.hpp"
#include "platform/crypto/Hash.hpp"
#include "services/DropRoutes.hpp"
#include "services/tests/LoopbackServicesFixture.hpp"

namespace halvo::services {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Lets a test act as several accounts through the client's own DropHTTP. mac() builds one
// signed-in side and call() runs one operation to its end on the fixture's loop, so the steps
// below read as a plain sequence although the client is asynchronous.
class DropClientTest : public testing::LoopbackServicesFixture {
 protected:
  DropClientTest() : LoopbackServicesFixture(kDropTransportCeilingBytes) {}
  struct Mac {
    std::string session, device;
    std::unique_ptr<DropHTTP> http;
  };
  // The DropHTTP is bound to both the session and the device id, so two Macs in one test act as
  // two accounts. The device is not registered here; the test does that itself with
  // registerDevice.
  Mac mac(const std::string& email, const std::string& device) {
    Mac m{signIn(email), device, nullptr};
    m.http = std::make_unique<DropHTTP>(httpOf(m.session, device));
    return m;
  }
  // Turns a missing answer into a bad reply: an operation that could not be built gives "no op",
  // one still running after 20 seconds gives "did not finish". Callers can therefore check isOk()
  // alone and print description() for the reason.
  DropReply call(const Mac& m, DropOpResult op, platform::Bytes chunk = {}) {
    EXPECT_TRUE(op);
    // The EXPECT above records a failure but does not return, so without this line *op would be
    // read from a result that holds none.
    if (!op) return DropReply::bad(-1, "no op");
    std::optional<DropReply> out;
    // The reply arrives in out only while the loop turns, which is why runUntil follows at once.
    // The chunk is empty for operations that upload nothing.
    platform::spawn(loop, perform(*m.http, std::move(*op), platform::randomBytes, std::move(chunk)), [&](DropReply r) { out = std::move(r); });
    EXPECT_TRUE(loop.runUntil([&] { return out.has_value(); }, 20s));
    return out.value_or(DropReply::bad(-1, "did not finish"));
  }
};

TEST_F(DropClientTest, TheClientReadsEveryAnswerOfAFriendshipAndASendToItsEnd) {
  Mac ada = mac("ada@example.com", "dev-ada"), bo = mac("bo@example.com", "dev-bo");
  json tags;
  for (auto* m : {&ada, &bo}) {
    auto registered = call(*m, DropOps::registerDevice(m->device, "agree", "sign", "mac", 1, "blob"));
    ASSERT_TRUE(registered.isOk()) << registered.description();
    auto named = call(*m, DropOps::setName(m == &ada ? "ada" : "bo"));
    ASSERT_TRUE(named.isOk()) << named.description();
    // The services choose pid and tag, so the whole profile is kept under the device id. Bo's tag
    // is needed below for the friend request, and his pid for the group, the device list and the
    // drop.
    tags[m->device] = json::parse(named.body)["profile"];
    auto me = call(*m, DropOps::me());
    ASSERT_TRUE(me.isOk()) << me.description();
    // Without friends, groups and links said to be on, the program offers none of them.
    auto read = DropWire::readAnswer<DropWire::Me>(me, "Me");
    ASSERT_TRUE(read && read->capabilities && read->limits);
    EXPECT_EQ(read->capabilities->friends, true);
    EXPECT_EQ(read->capabilities->groups, true);
    EXPECT_EQ(read->capabilities->links, true);
    EXPECT_EQ(read->limits->keepMs, kDropKeepMs);
    EXPECT_EQ(read->limits->linkTtlMs, kDropLinkMs);
    // The account's first home receives before any is picked, and stays the one said.
    ASSERT_TRUE(read->profile);
    EXPECT_EQ(read->profile->receivingDeviceId, m->device);
    ASSERT_TRUE(call(*m, DropOps::setReceiving(m->device)).isOk());
  }
  const json boProfile = tags["dev-bo"];
  // Friends are asked by name and tag, while the later steps name bo by his pid.
  auto asked = call(ada, DropOps::requestFriend("bo", boProfile["tag"].get<std::int64_t>()));
  ASSERT_TRUE(asked.isOk()) << asked.description();
  auto friends = call(bo, DropOps::friends());
  ASSERT_TRUE(friends.isOk()) << friends.description();
  const std::string request = json::parse(friends.body)["incoming"][0]["requestId"];
  auto accepted = call(bo, DropOps::onRequest(request, DropOps::RequestAction::accept));
  ASSERT_TRUE(accepted.isOk()) << accepted.description();
  // A group with bo invited, read as the program reads its groups.
  auto made = DropWire::readAnswer<DropWire::GroupAnswer>(call(ada, DropOps::makeGroup("Studio")), "GroupAnswer");
  ASSERT_TRUE(made);
  ASSERT_TRUE(call(ada, DropOps::addMember(made->group.groupId, boProfile["pid"].get<std::string>())).isOk());
  auto groups = DropWire::readAnswer<DropWire::Groups>(call(bo, DropOps::groups()), "Groups");
  ASSERT_TRUE(groups && groups->groups && groups->groups->size() == 1u);
  EXPECT_EQ((*groups->groups)[0].me, "invited");
  EXPECT_EQ((*groups->groups)[0].name, "Studio");
  ASSERT_TRUE(call(bo, DropOps::onGroup(made->group.groupId, DropOps::GroupAction::accept)).isOk());

  auto devices = call(ada, DropOps::devices(boProfile["pid"].get<std::string>()));
  ASSERT_TRUE(devices.isOk()) << devices.description();

  DropCreateTo to;
  to.friends = std::vector<std::string>{boProfile["pid"].get<std::string>()};
  const std::string dropId = "dAbCdEfGhIjKlMnOpQrStU";
  // Seven bytes in chunks of four need two chunks, the first of four bytes and the last of three,
  // which are the lengths "abcd" and "efg" have below. The wrap is addressed to bo's device, and
  // his inbox must hand back the same text.
  auto created = call(ada, DropOps::createDrop(dropId, to, 7, 4, 2, "bWV0YQ",
                                               std::vector<DropWrapBody>{{boProfile["pid"], "dev-bo", "d3JhcA"}}));
  ASSERT_TRUE(created.isOk()) << created.description();
  for (auto [index, bytes] : {std::pair{0, std::string("abcd")}, {1, std::string("efg")}}) {
    // The upload must come before the complete call, and each chunk is sent under its index, so
    // the reading loop below can join them in order to "abcdefg".
    auto put = call(ada, DropOps::putChunk(dropId, index), platform::Bytes(bytes.begin(), bytes.end()));
    ASSERT_TRUE(put.isOk()) << index << ": " << put.description();
  }
  auto upload = call(ada, DropOps::upload(dropId));
  ASSERT_TRUE(upload.isOk()) << upload.description();
  auto completed = call(ada, DropOps::onDrop(dropId, DropOps::DropAction::complete));
  ASSERT_TRUE(completed.isOk()) << completed.description();

  auto inbox = call(bo, DropOps::inbox());
  ASSERT_TRUE(inbox.isOk()) << inbox.description();
  EXPECT_EQ(json::parse(inbox.body)["incoming"][0]["wrap"], "d3JhcA");
  std::string got;
  for (int index : {0, 1}) {
    auto chunk = call(bo, DropOps::getChunk(dropId, index));
    ASSERT_TRUE(chunk.isOk()) << chunk.description();
    got += chunk.body;
  }
  EXPECT_EQ(got, "abcdefg");
  // Bo's receipt is what ada's outgoing list shows next: her entry for him must read "saved".
  ASSERT_TRUE(call(bo, DropOps::receipt(dropId, "saved")).isOk());
  auto sent = call(ada, DropOps::inbox());
  ASSERT_TRUE(sent.isOk()) << sent.description();
  EXPECT_EQ(json::parse(sent.body)["outgoing"][0]["recipients"][0]["state"], "saved");

  // A link: its address in the create answer, its end in the complete answer, as the program reads them.
  DropCreateTo link;
  link.link = true;
  const std::string linkDrop = "lAbCdEfGhIjKlMnOpQrStU";
  // Three bytes fit in one chunk of four, so the count is 1. No wraps are passed, since a link
  // names no recipient device.
  auto linked = DropWire::readAnswer<DropWire::CreateAnswer>(call(ada, DropOps::createDrop(linkDrop, link, 3, 4, 1, "bWV0YQ", std::nullopt)),
                                                             "CreateAnswer");
  ASSERT_TRUE(linked && linked->link);
  EXPECT_TRUE(linked->link->url.ends_with("/d/" + linked->link->linkId)) << linked->link->url;
  ASSERT_TRUE(call(ada, DropOps::putChunk(linkDrop, 0), platform::bytesOf("xyz")).isOk());
  auto ready = DropWire::readAnswer<DropWire::DropAnswer>(call(ada, DropOps::onDrop(linkDrop, DropOps::DropAction::complete)),
                                                          "DropAnswer");
  ASSERT_TRUE(ready && ready->drop.link && ready->drop.expiresAt);
  // Nothing has fetched the link yet, so the count must be present and zero.
  EXPECT_EQ(ready->drop.link->downloads, 0);
}

}  // namespace
}  // namespace halvo::services
