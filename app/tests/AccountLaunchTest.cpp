// The browser sign-in's return, end to end: the built program started with the sign-in
// link as the desktop starts it, against a stand-in account service on loopback.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "desktop/Keychain.hpp"
#include "app/tests/HalvoLaunch.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/tests/LoopbackHttpServer.hpp"
#include "quorvokit/QuorvoSignInStore.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::LaunchedHalvo;


class AccountLaunch : public test::LaunchSuite {
 protected:
  std::filesystem::path keychainFile() const { return platform::Paths(home.path).applicationSupport() / "keychain.json"; }
  std::optional<std::string> item(std::string_view account) {
    platform::FileKeychainStore store(keychainFile());
    auto read = store.read(service, account);
    if (!read) return std::nullopt;
    return std::string(read->begin(), read->end());
  }
  std::unique_ptr<LaunchedHalvo> launch(const std::string& url) {
    return std::make_unique<LaunchedHalvo>(LaunchedHalvo::Options{
        server->display, home.path, {{"HALVO_ACCOUNT_ORIGIN", service_.origin()}}, {url}});
  }
  std::string logOf(LaunchedHalvo& halvo) {
    halvo.endWith(SIGTERM);
    return halvo.standardError();
  }

  test::LoopbackHttpServer service_;
  const std::string service = Keychain::serviceFor("com.pelk27w.halvo");
};

TEST_F(AccountLaunch, TheSignInLinkFinishesAWaitingSignInOnceAndOnlyOnce) {
  // A Google sign-in waits, as the doors leave one behind in the keychain.
  const auto verifier = quorvo::signin::makeVerifier();
  {
    std::filesystem::create_directories(keychainFile().parent_path());
    platform::FileKeychainStore store(keychainFile());
    quorvo::signin::KeychainSignInVault vault(store, service, "halvoProviderSignInPending");
    quorvo::signin::PendingStore pending(vault, [] { return std::chrono::system_clock::now(); },
                                         [](const std::string&) {});
    pending.push(quorvo::signin::StoredFlow::make(verifier, quorvo::signin::Provider::google,
                                                  std::chrono::system_clock::now()));
  }
  service_.answer("POST", "/auth/oauth/handoff", 200, R"({"token":"sess-e2e","email":"Ann@X.com"})");
  const std::string link = "halvo://auth?code=tE2eCode_123456";
  {
    auto halvo = launch(link);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return item("halvoAccountSession").has_value(); }, 20s))
        << logOf(*halvo);
    auto log = logOf(*halvo);
    EXPECT_NE(log.find("finished; the waiting flows were cleared"), std::string::npos) << log;
    EXPECT_EQ(log.find(verifier), std::string::npos);
    EXPECT_EQ(log.find("tE2eCode_123456"), std::string::npos);
  }
  auto exchanges = service_.requestsTo("POST", "/auth/oauth/handoff");
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(exchanges[0].body),
            (nlohmann::json{{"code", "tE2eCode_123456"}, {"verifier", verifier}}));
  EXPECT_EQ(item("halvoAccountSession"), "sess-e2e");
  EXPECT_EQ(item("halvoAccountEmail"), "ann@x.com");
  EXPECT_FALSE(item("halvoProviderSignInPending").has_value());

  // The same link again finds nothing waiting: nothing is sent.
  {
    auto halvo = launch(link);
    // The link is routed after the launch, in the loop's first turns; the island is drawn
    // by then, and a moment later the link has been handled.
    test::IslandProbe island{*desk};
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, 20s)) << logOf(*halvo);
    DesktopDriver::waitFor([] { return false; }, 1s);
    auto log = logOf(*halvo);
    EXPECT_NE(log.find("a sign-in callback arrived with nothing waiting on this Mac; ignored"), std::string::npos)
        << log;
  }
  EXPECT_EQ(service_.requestsTo("POST", "/auth/oauth/handoff").size(), 1u);
}

}  // namespace
}  // namespace halvo
