// Cloud in the launched program, against a stand-in Cloud service on loopback: a
// signed-in Mac claims a browser tab's approval request with its own nonce, and once the
// tab has revealed its nonce the ask sits on the notch; a file dragged in from another
// program and let go on the drop bay's Keep in Cloud tile goes to the keep.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "app/Keychain.hpp"
#include "app/tests/HalvoLaunch.hpp"
#include "app/tests/XdndTestSource.hpp"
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
  int meAsked = 0;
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
      if (r.method == "GET" && path == "/v1/cloud/me") {
        ++meAsked;
        const Json ent{{"v", 1}, {"quotaBytes", 50'000'000'000}, {"fileMaxBytes", 5'000'000'000}, {"linkDaysMax", 30},
                       {"readBytesMonth", 100'000'000'000}, {"state", "active"}, {"reason", ""}, {"linksEndNow", false}};
        const Json usage{{"keptBytes", 0}, {"trashBytes", 0}, {"uploadingBytes", 0}, {"pendingFreeBytes", 0},
                         {"reservedBytes", 0}, {"files", 0}, {"readUsed", 0}, {"readAllowance", 100'000'000'000},
                         {"readResetsAt", 4'102'444'800'000}};
        out.body = Json{{"uid", "u-cloud"}, {"ent", ent}, {"usage", usage}, {"hold", false}}.dump();
      } else if (r.method == "GET" && path == "/v1/cloud/web/approvals") {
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
  // Resting on the notch opens the ask's peek: the words to compare and the two answers.
  desk->moveTo(desk->width() / 2, 12);
  const bool peeked = DesktopDriver::waitFor([&] { return desk->darkAt(desk->width() / 2, 100); }, kChange);
  DesktopDriver::waitFor([] { return false; }, 350ms);
  desk->screenshot("cloud-approval-peek", 260);
  desk->moveTo(desk->width() / 2, 600);
  halvo.endWith(SIGTERM);
  EXPECT_TRUE(peeked) << "no peek under the ask";
  const std::string log = halvo.standardError();
  EXPECT_TRUE(widened) << "the ask never showed on the notch\n" << log;
  EXPECT_EQ(log.find("dropped (the tab's nonce does not open its commit)"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo App: quitting (SIGTERM)"), std::string::npos) << log;
  EXPECT_EQ(log.find(*macNonce), std::string::npos) << "a nonce reached the log";
}

TEST_F(CloudLaunch, AFileLetGoOnTheKeepTileGoesToTheKeep) {
  const auto file = std::filesystem::path(home.path) / "report to keep.txt";
  { std::ofstream(file) << "keep me"; }
  LaunchedHalvo halvo({server->display,
                       home.path,
                       {{"HALVO_CLOUD_ORIGIN", "http://127.0.0.1:" + std::to_string(service.port())}}});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return r - l > 20; }, kLaunch));
  ASSERT_TRUE(DesktopDriver::waitFor([&] {
    std::lock_guard guard(lock);
    return meAsked > 0;
  }, kChange)) << "the account's Cloud was never asked for";
  DesktopDriver::waitFor([] { return false; }, 500ms);  // the answer reaches the store
  const Window target = notchWindow();
  ASSERT_NE(target, 0u);
  const int mid = desk->width() / 2;
  // Three 72-pt tiles 12 apart, centred under the notch: Shelf, Zeruzi, Keep.
  const int keepX = mid + 84;
  test::XdndSource source(server->display, target, {mid, 10}, {keepX, 76},
                          "file://" + std::string(file.parent_path()) + "/report%20to%20keep.txt\r\n");
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(keepX, 76); }, kChange))
      << "no Keep tile in the bay\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  DesktopDriver::waitFor([] { return false; }, 900ms);  // the tiles settle
  desk->screenshot("cloud-keep-bay", 160);
  source.dropNow();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.finished(); }, kChange)) << "the drop never finished";
  EXPECT_TRUE(source.accepted());
  // This home has no codes vault, so the keep stops at the Cloud key and says so on the
  // notch: the bay folds and the failure's wings widen the island.
  const bool shown = DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return !desk->darkAt(keepX, 76) && r - l > 60; }, kChange);
  DesktopDriver::waitFor([] { return false; }, 900ms);
  desk->screenshot("cloud-keep-dropped", 160);
  halvo.endWith(SIGTERM);
  const std::string log = halvo.standardError();
  EXPECT_TRUE(shown) << log;
  EXPECT_NE(log.find("Halvo Cloud: keep waits for the Cloud key ("), std::string::npos) << log;
  EXPECT_EQ(log.find("tile could not take the drop"), std::string::npos) << log;
  EXPECT_TRUE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace halvo
