// Cloud in the launched program, against a stand-in Cloud service on loopback: a
// signed-in Mac claims a browser tab's approval request with its own nonce, and once the
// tab has revealed its nonce the ask sits on the notch.
#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "app/Keychain.hpp"
#include "app/tests/HalvoLaunch.hpp"
#include "cloud/CloudWebApproval.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/Paths.hpp"
#include "platform/crypto/P256.hpp"
#include "platform/tests/LoopbackHttpServer.hpp"
#include "vault/VaultBytes.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using test::DesktopDriver;
using test::LaunchedHalvo;

class CloudLaunch : public test::LaunchSuite {
 protected:
  test::LoopbackHttpServer service;
  std::mutex lock;
  Json approval;
  bool reveal = false;
  int listsAfterReveal = 0;
  std::optional<std::string> macNonce;
  const platform::P256PrivateKey tab = platform::P256PrivateKey::generate();
  const platform::Bytes tabNonce = randomData(32);

  void SetUp() override {
    test::LaunchSuite::SetUp();
    if (IsSkipped()) return;
    const platform::Bytes tabPub(tab.publicKey().x963().begin(), tab.publicKey().x963().end());
    approval = Json{{"requestId", "tab-request-1"},
                    {"tabPub", base64URLEncode(tabPub)},
                    {"tabCommit", base64URLEncode(CloudWebCrypto::commitment(tabPub, tabNonce))},
                    {"whereLine", "Firefox, Leeds, UK"},
                    {"state", "waiting"},
                    {"expiresAt", 4'102'444'800'000.0}};  // 2100
    service.handleWith([this](const test::LoopbackHttpServer::Request& r) {
      std::lock_guard guard(lock);
      test::LoopbackHttpServer::Reply out;
      out.status = 200;
      out.headers.emplace_back("Content-Type", "application/json");
      const std::string path = r.path.substr(0, r.path.find('?'));
      if (r.method == "GET" && path == "/v1/cloud/web/approvals") {
        if (reveal) {
          ++listsAfterReveal;
          if (macNonce) {
            approval["state"] = "revealed";
            approval["tabNonce"] = base64URLEncode(tabNonce);
          }
        }
        out.body = Json{{"approvals", Json::array({approval})}}.dump();
      } else if (r.method == "POST" && path == "/v1/cloud/web/approvals/tab-request-1/nonce") {
        macNonce = Json::parse(r.body).value("macNonce", "");
        approval["macNonce"] = *macNonce;
        out.body = "{}";
      } else {
        out.status = 404;
        out.body = R"({"error":"not_found"})";
      }
      return out;
    });
    // Signed in, as a finished sign-in leaves it.
    const platform::Paths paths{home.path};
    std::filesystem::create_directories(paths.applicationSupport());
    platform::FileKeychainStore file(paths.applicationSupport() / "keychain.json");
    const std::string keychainService = Keychain::serviceFor("com.pelk27w.halvo");
    const std::string session = "sess-cloud";
    file.write(keychainService, "halvoAccountSession",
               platform::ByteView(reinterpret_cast<const std::uint8_t*>(session.data()), session.size()));
  }
};

TEST_F(CloudLaunch, ABrowserAskingToOpenCloudIsClaimedAndItsAskSitsOnTheNotch) {
  LaunchedHalvo halvo({server->display,
                       home.path,
                       {{"HALVO_CLOUD_ORIGIN", "http://127.0.0.1:" + std::to_string(service.port())}}});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return r - l > 20; }, kLaunch));
  // The program claims the waiting request with a nonce of its own.
  ASSERT_TRUE(DesktopDriver::waitFor([&] {
    std::lock_guard guard(lock);
    return macNonce.has_value();
  }, kChange)) << (halvo.endWith(SIGTERM), halvo.standardError());
  {
    std::lock_guard guard(lock);
    EXPECT_EQ(base64URLDecode(*macNonce).value_or(platform::Bytes()).size(), 32u);
  }
  DesktopDriver::waitFor([] { return false; }, 1s);
  const auto [restL, restR] = edges(4);
  desk->screenshot("cloud-approval-before", 120);
  {
    std::lock_guard guard(lock);
    reveal = true;
  }
  // Polled every 2 s while the request is in hand: the tab's nonce is seen, and the ask
  // widens the island with its wings.
  ASSERT_TRUE(DesktopDriver::waitFor([&] {
    std::lock_guard guard(lock);
    return listsAfterReveal >= 1;
  }, kChange)) << "no list after the tab revealed its nonce";
  const bool widened = DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return r - l > restR - restL + 40; }, kChange);
  DesktopDriver::waitFor([] { return false; }, 900ms);  // the wings settle
  desk->screenshot("cloud-approval-ask", 120);
  halvo.endWith(SIGTERM);
  const std::string log = halvo.standardError();
  EXPECT_TRUE(widened) << "the ask never showed on the notch\n" << log;
  EXPECT_EQ(log.find("dropped (the tab's nonce does not open its commit)"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo App: quitting (SIGTERM)"), std::string::npos) << log;
  EXPECT_EQ(log.find(*macNonce), std::string::npos) << "a nonce reached the log";
}

}  // namespace
}  // namespace halvo
