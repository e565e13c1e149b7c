#include <gtest/gtest.h>

#include "desktop/SecretPasteboard.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Workspace.hpp"

using namespace halvo;
using namespace std::chrono_literals;
using Outcome = SecretPasteboard::Outcome;

namespace {
struct SecretPasteboardFixture : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::MemoryPasteboard pasteboard;
  platform::MemoryWorkspace workspace;
  ClearAfter choice = ClearAfter::thirty;
  std::vector<std::string> lines;
  std::shared_ptr<SecretPasteboard> secrets = SecretPasteboard::make(
      pasteboard, workspace,
      {[this](double s, std::function<void()> f) {
         loop.after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(s)), std::move(f));
       },
       [this](const std::string& l) { lines.push_back(l); }, {}, [this] { return choice; }});
  void advance(double s) {
    clock.advance(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(s)));
  }
};
}  // namespace

TEST_F(SecretPasteboardFixture, CopiesWithMarkersAndClearsAfterTheChosenTime) {
  EXPECT_EQ(secrets->copy("123456", "Codes"), Outcome::copied);
  ASSERT_EQ(pasteboard.items().size(), 1u);
  const auto& item = pasteboard.items()[0];
  EXPECT_TRUE(item.has(platform::PasteboardType::concealed));
  EXPECT_TRUE(item.has(platform::PasteboardType::transient));
  EXPECT_EQ(platform::stringOf(*item.data(platform::PasteboardType::source)), "com.pelk27w.halvo");
  EXPECT_EQ(pasteboard.string(), "123456");
  advance(29.9);
  EXPECT_EQ(pasteboard.string(), "123456");
  advance(0.1);
  EXPECT_EQ(pasteboard.string(), std::nullopt);
  EXPECT_EQ(secrets->pendingChangeCount(), std::nullopt);
}

TEST_F(SecretPasteboardFixture, NeverClearsWhatWasCopiedAfterIt) {
  secrets->copy("123456", "Codes");
  advance(10);
  pasteboard.simulateOtherProgramWrite({platform::PasteboardItem::text("mine")});
  advance(25);
  EXPECT_EQ(pasteboard.string(), "mine");
  workspace.post(platform::SessionEvent::willSleep);
  EXPECT_EQ(pasteboard.string(), "mine");
  EXPECT_TRUE(lines.empty());
}

TEST_F(SecretPasteboardFixture, OnlyTheNewestCopyIsCleared) {
  choice = ClearAfter::minute;
  secrets->copy("first", "Passwords");
  advance(20);
  secrets->copy("second", "Passwords");
  advance(40);  // the first timer fires and finds neither count
  EXPECT_EQ(pasteboard.string(), "second");
  advance(20);
  EXPECT_EQ(pasteboard.string(), std::nullopt);
}

TEST_F(SecretPasteboardFixture, SleepAndLockClearAtOnce) {
  secrets->copy("123456", "Codes");
  advance(5);
  workspace.post(platform::SessionEvent::screenLocked);
  EXPECT_EQ(pasteboard.string(), std::nullopt);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Halvo Codes: cleared a copied secret early (the screen locked)");
  advance(60);
  EXPECT_EQ(lines.size(), 1u);

  secrets->copy("654321", "hosts");
  workspace.post(platform::SessionEvent::screensDidSleep);
  EXPECT_EQ(lines.back(), "Halvo Codes: cleared a copied secret early (the Mac slept or locked)");
}

TEST_F(SecretPasteboardFixture, NeverKeepsTheSecretThroughSleep) {
  choice = ClearAfter::never;
  secrets->copy("123456", "Codes");
  workspace.post(platform::SessionEvent::willSleep);
  advance(300);
  EXPECT_EQ(pasteboard.string(), "123456");
}

TEST_F(SecretPasteboardFixture, ARefusedWriteIsReported) {
  pasteboard.setRefusesWrites(true);
  EXPECT_EQ(secrets->copy("pw", "Passwords"), Outcome::refused);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Halvo Passwords: copy failed (pasteboard writeObjects false)");
  EXPECT_EQ(secrets->pendingChangeCount(), std::nullopt);
}

TEST_F(SecretPasteboardFixture, TimersOfAGonePasteboardDoNothing) {
  secrets->copy("123456", "Codes");
  secrets.reset();
  advance(60);
  EXPECT_EQ(pasteboard.string(), "123456");
}
