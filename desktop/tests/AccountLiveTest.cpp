#include <gtest/gtest.h>

#include <algorithm>

#include "desktop/AccountLive.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/Log.hpp"
#include "platform/OwnerAuthentication.hpp"
#include "platform/RunLoop.hpp"
#include "platform/ScriptedHttp.hpp"
#include "platform/UserDefaults.hpp"

using namespace halvo;
using namespace std::chrono_literals;

namespace {

// The live account over in-memory platform pieces, copying to `pasteboard`.
struct AccountLive : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::MemoryPasteboard pasteboard;
  platform::MemoryKeychainStore keychain;
  platform::ScriptedHttp http;
  platform::ScriptedOwnerAuthentication owner;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  halvo::AccountLive live = halvo::AccountLive::make({}, AccountKeychain::over(keychain, "svc"), http, *defaults, owner,
                                                     [this]() -> platform::Pasteboard& { return pasteboard; },
                                                     [this] { return clock.wallNow(); },
                                                     [this] { return session(); }, nullptr);
  platform::Task<std::optional<std::string>> session() {
    auto r = keychain.read("svc", kAccountSessionItem);
    if (!r) co_return std::nullopt;
    co_return std::string(r->begin(), r->end());
  }
};

// The codes may be the only copy the person has once the sheet is gone: they stay on
// the pasteboard, whatever the time or the screen does, until something else is copied.
TEST_F(AccountLive, BackupCodesGoToThePasteboardAsOnePlainStringThatStays) {
  pasteboard.setString("older");
  live.security->copyCodes({"AAAA-1111", "BBBB-2222"});
  ASSERT_EQ(pasteboard.items().size(), 1u);
  const auto& item = pasteboard.items()[0];
  EXPECT_EQ(pasteboard.string(), "AAAA-1111\nBBBB-2222");
  EXPECT_TRUE(item.has(platform::PasteboardType::concealed)) << "kept out of clipboard histories";
  EXPECT_FALSE(item.has(platform::PasteboardType::transient));
  EXPECT_EQ(item.entries.size(), 2u) << "the text and the history marker, nothing else";
  clock.advance(10min);
  loop.runUntilIdle();
  EXPECT_EQ(pasteboard.string(), "AAAA-1111\nBBBB-2222");
}

// A refused copy is told as refused; the "copied" line would have the person throw the
// sheet away with the codes nowhere.
TEST_F(AccountLive, ACopyThePasteboardRefusesIsNotLoggedAsCopied) {
  std::vector<std::string> lines;
  auto sink = platform::Log::addSink([&](platform::LogLevel, std::string_view l) { lines.emplace_back(l); });
  for (const bool refuses : {true, false}) {
    SCOPED_TRACE(refuses);
    lines.clear();
    pasteboard.setRefusesWrites(refuses);
    live.security->copyCodes({"AAAA-1111"});
    const auto has = [&](std::string_view want) { return std::ranges::find(lines, want) != lines.end(); };
    EXPECT_EQ(has("Halvo Account: backup codes copied (never logged)"), !refuses);
    EXPECT_EQ(has("Halvo Account: backup codes not copied (the pasteboard refused them)"), refuses);
  }
}

}  // namespace
