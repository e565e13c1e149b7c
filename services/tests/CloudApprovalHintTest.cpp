// A browser asking to open Cloud, end to end in one process: the services behind a listener
// with their hint socket, and a home's own approval controller over the program's HTTP
// client, woken by its own hint connection. The loop's clock never moves, so the home never
// polls on time: it hears of the ask, and of the tab's nonce, by the hints alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "account/ConfirmClient.hpp"
#include "cloud/CloudAPI.hpp"
#include "cloud/CloudWebApproval.hpp"
#include "drop/api/DropHTTP.hpp"
#include "drop/watch/DropHintSocket.hpp"
#include "drop/watch/DropHints.hpp"
#include "platform/WorkerPool.hpp"
#include "platform/Http.hpp"
#include "platform/Random.hpp"
#include "platform/RunLoop.hpp"
#include "platform/crypto/Base64.hpp"
#include "platform/crypto/P256.hpp"
#include "services/HintSocket.hpp"
#include "services/ServiceListener.hpp"
#include "services/tests/ServicesFixture.hpp"
#include "vault/sync/SyncDeviceKeys.hpp"
#include "vault/sync/SyncTransport.hpp"

namespace halvo::services {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Stage = CloudApprovalAsk::Stage::Case;

class CloudApprovalHintTest : public testing::ServicesFixture {
 protected:
  HintHub hub;
  std::unique_ptr<ServiceListener> listener;
  std::atomic<int> listed{0};  // the homes' lists of asks
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::WorkerPool resolver{1};  // where the socket's host is looked up
  platform::CurlHttp curl;
  std::unique_ptr<HttpSyncTransport> transport;
  std::unique_ptr<LwsDropHintTransport> hintTransport;
  std::unique_ptr<DropHTTP> http;
  std::unique_ptr<WebSocketDropHints> hints;
  std::unique_ptr<CloudWebApprovalController> controller;
  std::string session;
  std::vector<std::string> heard, logs;
  int opens = 0;
  const CloudKey key{1, platform::randomBytes(32)};
  const platform::P256PrivateKey deviceKey = platform::P256PrivateKey::generate();

  static platform::Task<std::optional<CloudKey>> giveKey(CloudApprovalHintTest* self) { co_return self->key; }
  static platform::Task<CloudWebApprovalController::ConfirmResult> confirmHere(CloudApprovalHintTest* self, ConfirmAction action) {
    co_return ConfirmToken{self->confirmToken(action), {}};
  }

  void SetUp() override {
    ServicesFixture::SetUp();
    hintTo = [this](std::int64_t account, const std::string& kind) { hub.notify(account, kind); };
    sessionEndedTo = [this](const std::string& ended) { hub.sessionEnded(ended); };
    auto l = ServiceListener::listen(
        "127.0.0.1", 0,
        [this](const ServiceRequest& r) {
          if (r.method == "GET" && r.path == CloudWebApprovalController::kListPath) ++listed;
          return services->handle(r);
        },
        ServiceListener::Hooks{.upgrade = [this](const ServiceRequest& r) { return hub.upgrade(r, services->accountOf(r)); },
                               .admit = {},
                               .stopping = [this] { hub.stop(); }});
    ASSERT_TRUE(l);
    listener = std::move(*l);
    session = signIn("ana@example.com");
    const SyncOrigin origin{"http", "127.0.0.1", listener->port()};
    transport = std::make_unique<HttpSyncTransport>(curl, origin, kCloudTransportCeilingBytes);
    hintTransport = std::make_unique<LwsDropHintTransport>(loop, resolver);
    const std::string token = session;
    const auto sessionOf = dropSessionAtHand([token] { return std::optional<std::string>(token); });
    const auto device = dropDeviceAtHand([] { return std::optional<std::string>("desk"); });
    http = std::make_unique<DropHTTP>(DropAPIConfig{origin, "linux/0.1.0 (1)", 30'000ms, 30'000ms}, *transport, sessionOf, device);

    CloudWebApprovalController::Deps d;
    d.http = http.get();
    d.loop = &loop;
    d.confirm = [this](ConfirmAction action, std::string) { return confirmHere(this, action); };
    d.keySource = [this] { return giveKey(this); };
    d.log = [this](const std::string& line) { logs.push_back(line); };
    d.nowMs = [this] { return clockMs; };
    d.random = [](std::size_t n) { return platform::randomBytes(n); };
    controller = std::make_unique<CloudWebApprovalController>(std::move(d));
    // The home's hint connection, as its Drop engine keeps it: a Cloud approval hint wakes the controller.
    hints = std::make_unique<WebSocketDropHints>(DropAPIConfig{origin, "linux/0.1.0 (1)"}, sessionOf, device, *hintTransport, loop,
                                                 [](const std::string&) {});
    hints->start(
        [this](std::string kind) {
          heard.push_back(kind);
          if (kind == "cloud_approval") controller->hint();
        },
        [this] { ++opens; }, [] {});
  }
  void TearDown() override {
    if (controller) controller->stop();
    hints.reset();
    listener.reset();  // ends the open socket
    controller.reset();
    http.reset();
    hintTransport.reset();
    transport.reset();
    ServicesFixture::TearDown();
  }
  std::string confirmToken(ConfirmAction action) {
    EXPECT_EQ(post("/account/confirm/device/key",
                   {{"deviceId", "DESK"}, {"label", "desk"}, {"pub", platform::base64Encode(deviceKey.publicKey().x963())}}, session)
                  .status,
              200);
    auto r = post("/account/confirm/device",
                  {{"deviceId", "DESK"},
                   {"action", std::string(rawValue(action))},
                   {"ts", clockMs},
                   {"sig", platform::base64Encode(deviceKey.sign(confirmMessage("DESK", action, clockMs)))}},
                  session);
    EXPECT_EQ(r.status, 200) << r.body;
    return parsed(r).value("token", "");
  }
};

TEST_F(CloudApprovalHintTest, TheTabsAskAndItsNonceReachTheHomeByHintsAndTheKeyGoesBack) {
  ASSERT_TRUE(loop.runUntil([&] { return opens == 1; }, 20s)) << "the hint connection never opened";
  controller->start();
  ASSERT_TRUE(loop.runUntil([&] { return listed == 1 && controller->inFlight() == 0; }, 20s));
  EXPECT_FALSE(controller->work());

  // The browser tab, as the Cloud page makes it: a key pair and a nonce it commits to.
  const platform::P256PrivateKey tab = platform::P256PrivateKey::generate();
  const platform::Bytes tabPub(tab.publicKey().x963().begin(), tab.publicKey().x963().end());
  const platform::Bytes tabNonce = platform::randomBytes(32);
  auto asked = post("/v1/cloud/web/requests",
                    {{"tabPub", platform::base64URLEncode(tabPub)},
                     {"tabCommit", platform::base64URLEncode(CloudWebCrypto::commitment(tabPub, tabNonce))},
                     {"whereLine", "Firefox, Leeds, UK"}},
                    session);
  ASSERT_EQ(asked.status, 200) << asked.body;
  const std::string id = parsed(asked)["requestId"];
  ASSERT_TRUE(loop.runUntil([&] { return controller->work().has_value() && controller->inFlight() == 0; }, 20s))
      << "the home never claimed the ask";
  const json claimed = parsed(get("/v1/cloud/web/requests/" + id, session));
  ASSERT_EQ(claimed["state"], "claimed");

  ASSERT_EQ(post("/v1/cloud/web/requests/" + id + "/reveal", {{"tabNonce", platform::base64URLEncode(tabNonce)}}, session).status, 200);
  ASSERT_TRUE(loop.runUntil([&] { return controller->shown().has_value(); }, 20s)) << "the ask never showed";
  // The words the tab shows, from what it holds and the home's nonce it read.
  const auto macNonce = platform::base64URLDecode(claimed["macNonce"].get<std::string>());
  ASSERT_TRUE(macNonce);
  EXPECT_EQ(controller->shown()->words, fourWordsFromDigest(CloudWebCrypto::sasDigest(id, tabPub, tabNonce, *macNonce)));
  EXPECT_EQ(controller->shown()->browser, "Firefox");

  EXPECT_EQ(controller->handleAction({CloudApprovalButton::Case::allow, {}}), std::nullopt);
  // Until it is sent, failed, or back at the ask with a note of why.
  ASSERT_TRUE(loop.runUntil(
      [&] {
        const auto& shown = controller->shown();
        return shown && (shown->stage.kind == Stage::sent || shown->stage.kind == Stage::failed || shown->note.has_value());
      },
      20s));
  EXPECT_EQ(controller->shown()->stage.kind, Stage::sent) << ::testing::PrintToString(logs);
  const json answered = parsed(get("/v1/cloud/web/requests/" + id, session));
  EXPECT_EQ(answered["state"], "approved");
  EXPECT_EQ(platform::base64URLDecode(answered.value("sealed", "")).value_or(platform::Bytes()).size(), kCloudWebSealedBytes);
  // Three lists: at the start, and one for each hint; no poll on time in between.
  EXPECT_EQ(listed, 3);
  EXPECT_EQ(heard, (std::vector<std::string>{"cloud_approval", "cloud_approval"}));
}

}  // namespace
}  // namespace halvo::services
