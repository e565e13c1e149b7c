// Joining the account's vault end to end: two built programs, each with its own home and
// screen, against the stand-in sync service on loopback. Mac A made the account's vault
// with one code; Mac B asks to join, A's program brings its codes page up for the request,
// the words are checked and A approves; B's program then stores the join and gets the
// code. Deleted on B's codes page, the code leaves A's codes too. Both stores are read
// back after the programs ended.
//
// The ask, the words and the approval run over the Macs' homes through their sync
// engines, between the launches, as the panes run them. Everything else is the programs'
// own doing.
#include <gtest/gtest.h>

#include <optional>

#include "app/tests/HalvoLaunch.hpp"
#include "app/tests/SyncLaunchHomes.hpp"
#include "platform/tests/LoopbackHttpServer.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "vault/sync/SyncLogDisk.hpp"
#include "vault/sync/VaultSyncEngine.hpp"
#include "vault/tests/sync/SyncStandIn.hpp"

#include <X11/keysym.h>

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::LaunchedHalvo;
using test::SyncMacHome;

class SyncJoinLaunch : public test::LaunchSuite {
 protected:
  testing::SyncStandIn standIn;
  test::LoopbackHttpServer service;
  platform::RunLoop loop;
  SyncMacHome a, b;
  std::vector<std::string> engineLines;

  void SetUp() override {
    test::LaunchSuite::SetUp();
    if (IsSkipped()) return;
    test::serveOnLoopback(service, standIn);
    test::makeAccountVaultOn(a, standIn, loop, {"Example Bank", "Example Mail"});
    ASSERT_FALSE(HasFatalFailure());
    deviceA = a.store->binding()->deviceId;
    a.close(loop);
    for (SyncMacHome* m : {&a, &b}) {
      m->signIn();
      m->home.setDefaults({{Settings::codesAskTouchID.key, platform::PlistValue(false)}});
    }
  }

  std::unique_ptr<LaunchedHalvo> launch(SyncMacHome& m, const std::string& display) {
    return std::make_unique<LaunchedHalvo>(LaunchedHalvo::Options{
        display, m.home.path, {{"HALVO_SYNC_ORIGIN", "http://127.0.0.1:" + std::to_string(service.port())}}});
  }
  static std::string logOf(LaunchedHalvo& halvo) {
    halvo.endWith(SIGTERM);
    return halvo.standardError();
  }
  std::string said() const {
    std::string out;
    for (const auto& l : engineLines) out += "  " + l + "\n";
    return out;
  }

  // The sync engine over an open home, as the program makes it, for the steps a pane
  // would run.
  std::shared_ptr<VaultSyncEngine> engineAt(SyncMacHome& m) {
    VaultSyncEnvironment env;
    env.keyStore = m.keys;
    env.transport = &standIn;
    env.config = SyncConfig{{"https", "sync.example", std::nullopt}, "macos/1.2.0 (5)", std::chrono::seconds(30)};
    const std::string session = "sess-" + m.home.path.filename().string();
    env.session = syncSessionAtHand([session] { return std::optional<std::string>(session); });
    env.logRoot = m.paths.applicationSupport() / "Codes";
    env.logDisk = std::make_shared<PosixSyncLogDisk>();
    env.now = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
    };
    env.random = [](std::size_t n) { return randomData(n); };
    env.unit = [] { return 0.5; };
    env.log = [this](const std::string& l) { engineLines.push_back(l); };
    env.account = VaultAccount::fromEmail(test::kSyncLaunchEmail);
    return VaultSyncEngine::make(loop, std::move(env), m.store);
  }
  template <class T>
  T run(platform::Task<T> task) {
    std::optional<T> out;
    platform::spawn(loop, std::move(task), [&](T r) { out = std::move(r); });
    loop.runUntil([&] { return out.has_value(); }, 20s);
    EXPECT_TRUE(out.has_value()) << "the step did not finish";
    return out ? std::move(*out) : T{};
  }

  // Item calls the service had from the device: pulls (GET) or pushes (POST).
  std::size_t itemCallsBy(const std::string& method, const std::optional<Bytes>& device, bool other = false) const {
    std::size_t count = 0;
    for (const auto& s : standIn.sentTo(method, "/v1/items")) {
      auto h = s.headers.find("halvo-device");
      if (h == s.headers.end()) continue;
      const bool mine = device && h->second.starts_with(base64URLEncode(*device) + ".");
      if (mine != other) ++count;
    }
    return count;
  }

  // The codes shortcut, Control+Option+K, once the program holds it; then the page, settled.
  static ::testing::AssertionResult openCodesPage(DesktopDriver& d) {
    if (!DesktopDriver::waitFor([&] {
          if (test::shortcutHeld(d.display(), XK_k, ControlMask | Mod1Mask)) return true;
          std::this_thread::sleep_for(250ms);
          return false;
        }, kLaunch))
      return ::testing::AssertionFailure() << "Ctrl+Alt+K was never taken";
    d.chord({XK_Control_L, XK_Alt_L, XK_k});
    if (!DesktopDriver::waitFor([&] { return d.darkAt(d.width() / 2, 200); }, kChange))
      return ::testing::AssertionFailure() << "the codes page did not open";
    DesktopDriver::waitFor([] { return false; }, 1200ms);
    return ::testing::AssertionSuccess();
  }
  // Whether anything is drawn on the row of pixels between x0 and x1 (the panel is black).
  static bool litAcross(const DesktopDriver& d, int y, int x0, int x1) {
    for (int x = x0; x < x1; x += 2)
      if (!DesktopDriver::dark(d.pixelAt(x, y))) return true;
    return false;
  }

  Bytes deviceA;
};

TEST_F(SyncJoinLaunch, ACodeReachesAMacThatJoinedAndItsDeleteOnThatMacReachesTheFirst) {
  test::Xvfb screenA;
  ASSERT_TRUE(screenA.start(test::findXvfb()));
  DesktopDriver deskA(screenA.display);
  ASSERT_TRUE(deskA);
  deskA.openWindow(0, 0, deskA.width() - 10, deskA.height());

  // A's program sends the code waiting in its store.
  {
    auto halvo = launch(a, screenA.display);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return standIn.rowCount() == 2; }, 30s)) << logOf(*halvo);
    logOf(*halvo);
  }

  // B, a new Mac of the account, asks to join.
  b.open(loop);
  auto engineB = engineAt(b);
  auto asked = run(engineB->askToJoin());
  ASSERT_TRUE(asked) << asked.error().description() << said();
  const Bytes rid = asked->value().requestId;
  engineB.reset();
  b.close(loop);

  // A's program lists the request and opens its codes page by itself.
  {
    auto halvo = launch(a, screenA.display);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return standIn.sentTo("GET", "/v1/enroll").size() >= 1; }, 30s))
        << logOf(*halvo);
    // The request is a peek about 150 points tall, under the notch.
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return deskA.darkAt(deskA.width() / 2, 140); }, kChange))
        << "the codes page did not open for the request\n" << logOf(*halvo);
    DesktopDriver::waitFor([] { return false; }, 1200ms);
    deskA.screenshot("sync-join-request-on-a", 500);
    logOf(*halvo);
  }

  // The words on both Macs, B's confirmation and A's approval, as their panes run them.
  a.open(loop);
  b.open(loop);
  {
    auto engineA = engineAt(a);
    engineB = engineAt(b);
    auto listed = run(engineA->cycle());
    ASSERT_FALSE(listed.stopped) << listed.stopped->description() << said();
    ASSERT_EQ(engineA->approvals().size(), 1u);
    EXPECT_EQ(engineA->approvals()[0].requestId, rid);
    ASSERT_TRUE(run(engineA->reviewApproval(rid))) << said();  // A accepts
    (void)run(engineB->cycle());                              // B's pass picks its request up
    auto shownB = run(engineB->checkJoin());
    ASSERT_TRUE(shownB && *shownB) << said();
    auto shownA = run(engineA->reviewApproval(rid));
    ASSERT_TRUE(shownA && *shownA) << said();
    EXPECT_EQ(**shownA, (*shownB)->words);
    auto confirmed = run(engineB->confirmJoinWords());
    ASSERT_TRUE(confirmed && *confirmed) << said();
    auto approved = run(engineA->approve(rid));
    ASSERT_TRUE(approved) << approved.error().description() << said();
  }
  engineB.reset();
  a.close(loop);
  b.close(loop);

  // B's program stores the join and gets the code; the person deletes it on B's codes page.
  {
    auto halvo = launch(b, server->display);
    test::IslandProbe island{*desk};
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return itemCallsBy("GET", deviceA, true) > 0; }, 30s))
        << "B never pulled\n" << logOf(*halvo);
    DesktopDriver::waitFor([] { return false; }, 2s);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << logOf(*halvo);
    ASSERT_TRUE(openCodesPage(*desk)) << logOf(*halvo);
    desk->screenshot("sync-join-code-on-b", 500);
    // The first row's more button shows while the pointer is over the row; its menu ends
    // with "Delete…", which asks first. The arrival banner may still stand above the rows.
    constexpr int kBanner = 64;
    // "Delete…" is the open menu's red line; only an open menu draws one, so finding it both
    // says the menu opened and where to click, wherever the menu found room. A code's
    // countdown ring turns red in its last seconds too, but no wider than the ring: only red
    // running across a word's width, right of the letter tiles, is the line.
    struct Place {
      int x, y;
    };
    const auto redLine = [&]() -> std::optional<Place> {
      // The line's ink is 255, 123, 115; the ring's late seconds, 255, 138, 130, are paler.
      const auto red = [](unsigned rgb) {
        return ((rgb >> 16) & 0xff) > 200 && ((rgb >> 8) & 0xff) < 132 && (rgb & 0xff) < 125;
      };
      for (int y = 30; y < 360; ++y) {
        int from = -1, to = -1;
        for (int x = 420; x < 908; ++x)
          if (red(desk->pixelAt(x, y))) {
            if (from < 0) from = x;
            to = x;
          }
        if (from >= 0 && to - from >= 34 && to - from <= 90) return Place{(from + to) / 2, y};
      }
      return std::nullopt;
    };
    // Example Bank's row is the first; its letter tile is red (Example Mail's is blue). The
    // banner leaving moves the rows up under the pointer, so the row is found by its tile
    // before each click.
    const auto bankAt = [&](int y) {
      const unsigned rgb = desk->pixelAt(395, y);
      const int red = rgb >> 16 & 0xff, green = rgb >> 8 & 0xff, blue = rgb & 0xff;
      return red > green + 25 && red > blue + 25;
    };
    // The banner leaves on its own: the rows are clicked once they stand still, at 149.
    DesktopDriver::waitFor([&] { return bankAt(149); }, kChange);
    ASSERT_TRUE(bankAt(149) || bankAt(149 + kBanner)) << "Example Bank's row is not first\n" << logOf(*halvo);
    std::optional<Place> deleteAt;
    ASSERT_TRUE(DesktopDriver::waitFor([&] {
      const int rowY = bankAt(149) ? 149 : 149 + kBanner;
      desk->moveTo(600, rowY);
      DesktopDriver::waitFor([] { return false; }, 500ms);
      // Rows that moved since would put another code's button under the click.
      if (!bankAt(rowY)) return false;
      desk->clickAt(876, rowY);
      return DesktopDriver::waitFor([&] { return (deleteAt = redLine()).has_value(); }, 2s);
    }, kChange)) << "the row's menu did not open\n" << logOf(*halvo);
    DesktopDriver::waitFor([] { return false; }, 400ms);
    deleteAt = redLine().value_or(*deleteAt);
    desk->screenshot("sync-join-row-menu-on-b", 500);
    desk->clickAt(deleteAt->x, deleteAt->y + 3);
    // Up where the shorter question pane still lies under the pointer.
    desk->moveTo(640, 100);
    const bool questioned = DesktopDriver::waitFor([&] { return litAcross(*desk, 110, 374, 640); }, kChange);
    desk->screenshot("sync-join-after-delete-click-on-b", 500);
    ASSERT_TRUE(questioned) << "no question before the delete\n" << logOf(*halvo);
    DesktopDriver::waitFor([] { return false; }, 800ms);
    desk->screenshot("sync-join-delete-question-on-b", 500);
    const std::size_t pushesBefore = itemCallsBy("POST", deviceA, true);
    desk->clickAt(848, 221);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return itemCallsBy("POST", deviceA, true) > pushesBefore; }, 30s))
        << "B never sent the delete\n" << logOf(*halvo);
    DesktopDriver::waitFor([] { return false; }, 1200ms);
    desk->moveTo(640, 100);
    desk->screenshot("sync-join-deleted-on-b", 500);
    const std::string log = logOf(*halvo);
    EXPECT_NE(log.find("Halvo Codes: joined vault "), std::string::npos) << log;
  }

  // A's program gets the delete.
  std::string logA;
  {
    const std::size_t pullsBefore = itemCallsBy("GET", deviceA);
    auto halvo = launch(a, screenA.display);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return itemCallsBy("GET", deviceA) > pullsBefore; }, 30s))
        << "A never pulled\n" << logOf(*halvo);
    ASSERT_TRUE(openCodesPage(deskA)) << logOf(*halvo);
    deskA.screenshot("sync-join-deleted-on-a", 500);
    logA = logOf(*halvo);
  }

  // Both stores, read back: the code B deleted is in Recently deleted on both, the other
  // code stays, nothing waits to be sent, and B is a device of A's vault.
  a.open(loop);
  b.open(loop);
  for (SyncMacHome* m : {&a, &b}) {
    SCOPED_TRACE(m == &a ? "A, which said:\n" + logA : std::string("B"));
    EXPECT_EQ(m->issuers(), std::vector<std::string>{"Example Mail"});
    std::vector<std::string> trashed;
    for (const auto& item : m->store->trashedItems())
      if (item.otp()) trashed.push_back(item.otp()->issuer);
    EXPECT_EQ(trashed, std::vector<std::string>{"Example Bank"});
    EXPECT_EQ(m->store->unsentChangeCount(), 0);
  }
  ASSERT_TRUE(b.store->binding());
  EXPECT_EQ(b.store->binding()->vaultId, a.store->binding()->vaultId);
  EXPECT_NE(b.store->binding()->deviceId, deviceA);
}

}  // namespace
}  // namespace halvo
