#include <gtest/gtest.h>

#include "desktop/AccountLive.hpp"
#include "desktop/SecretPasteboard.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/OwnerAuthentication.hpp"
#include "platform/RunLoop.hpp"
#include "platform/ScriptedHttp.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Workspace.hpp"

using namespace halvo;
using namespace std::chrono_literals;

namespace {

TEST(AccountLive, BackupCodesGoToThePasteboardAsASecretThatIsCleared) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::MemoryPasteboard pasteboard;
  platform::MemoryWorkspace workspace;
  platform::MemoryKeychainStore keychain;
  platform::ScriptedHttp http;
  platform::ScriptedOwnerAuthentication owner;
  auto defaults = platform::UserDefaults::inMemory();
  auto secrets = SecretPasteboard::make(
      pasteboard, workspace,
      {[&](double s, std::function<void()> f) {
         loop.after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(s)), std::move(f));
       },
       [](const std::string&) {}, {}, [] { return ClearAfter::thirty; }});
  auto live = AccountLive::make({}, AccountKeychain::over(keychain, "svc"), http, *defaults, owner,
                                [&] { return secrets; }, [&] { return clock.wallNow(); });
  live.security->copyCodes({"AAAA-1111", "BBBB-2222"});
  ASSERT_EQ(pasteboard.items().size(), 1u);
  EXPECT_TRUE(pasteboard.items()[0].has(platform::PasteboardType::concealed));
  EXPECT_TRUE(pasteboard.items()[0].has(platform::PasteboardType::transient));
  EXPECT_EQ(pasteboard.string(), "AAAA-1111\nBBBB-2222");
  clock.advance(30s);
  EXPECT_EQ(pasteboard.string(), std::nullopt);

  live.security->copyCodes({"CCCC-3333"});
  workspace.post(platform::SessionEvent::screenLocked);
  EXPECT_EQ(pasteboard.string(), std::nullopt);
}

}  // namespace
