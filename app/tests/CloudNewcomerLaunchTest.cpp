// The Cloud screen in the launched program from an empty home, reached as a newcomer
// reaches it: the Cloud tile added to Home from the gallery (Edit Home, the header's +,
// the strip's last tile, Done) and opened from its plate. Signed out first; then signed
// in by the sign-in link the browser hands back, with the codes set up on the notch (the
// vault); against the Cloud stand-in the screen asks, then shows the empty list, and a
// file dropped on the page goes to the keep, which waits for the account's first Cloud
// key.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "cloud/tests/CloudStandIn.hpp"
#include "platform/Paths.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/LoopbackHttpServer.hpp"
// Xlib's macros last.
#include "app/tests/NewcomerHome.hpp"
#include "app/tests/SyncLaunchHomes.hpp"
#include "app/tests/XdndTestSource.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

class CloudNewcomer : public test::NewcomerLaunch {
 protected:
  test::LoopbackHttpServer service;
  std::mutex lock;
  std::condition_variable released;
  bool holdMe = false;  // the account's Cloud record is not answered yet
  test::CloudStandIn cloud;
  // The account's vault service, where the codes set up on the notch go and the recovery
  // key the first Cloud key is sealed to comes from.
  testing::SyncStandIn sync;
  test::LoopbackHttpServer syncService;

  void SetUp() override {
    NewcomerLaunch::SetUp();
    if (IsSkipped()) return;
    folder = "screenshots/cloud-newcomer";
    home.setDefaults({{"openOnHover.v5", false}});
    environment["HALVO_CLOUD_ORIGIN"] = service.origin();
    test::serveOnLoopback(syncService, sync);
    environment["HALVO_SYNC_ORIGIN"] = syncService.origin();
    service.handleWith([this](const test::LoopbackHttpServer::Request& r) {
      std::unique_lock guard(lock);
      if (r.method == "GET" && r.path.starts_with("/v1/cloud/me")) released.wait_for(guard, 30s, [&] { return !holdMe; });
      // The stand-in reads headers as the client spells them ("X-Sha256").
      std::map<std::string, std::string> spelled;
      for (const auto& [name, value] : r.headers) {
        std::string word = name;
        for (std::size_t i = 0; i < word.size(); ++i)
          if (i == 0 || word[i - 1] == '-') word[i] = char(std::toupper(static_cast<unsigned char>(word[i])));
        spelled[word] = value;
      }
      const SyncTransportResult answer = cloud.take({r.method, r.path, spelled, r.body});
      test::LoopbackHttpServer::Reply out;
      out.status = int(answer.status);
      out.body = answer.body;
      for (const auto& [name, value] : answer.headers) out.headers.emplace_back(name, value);
      if (answer.headers.empty()) out.headers.emplace_back("Content-Type", "application/json");
      return out;
    });
  }
  void release() {
    {
      std::lock_guard guard(lock);
      holdMe = false;
    }
    released.notify_all();
  }
  int seenCount(const std::string& method, const std::string& part) {
    std::lock_guard guard(lock);
    return int(cloud.count(method, part));
  }
  std::size_t kept() {
    std::lock_guard guard(lock);
    std::size_t n = 0;
    for (const auto& [id, item] : cloud.items) n += item.state == "kept";
    return n;
  }

  int mid() const { return desk->width() / 2; }
  // The pager's grid: 14 in from the column's edge, 44 down; seats 118 on a pitch of 128.
  int grid() const { return mid() - 265 + 14; }
  static constexpr int kGridTop = 44;
  // The gallery's strip, 502 wide from the grid's left edge, under Home's two rows.
  static constexpr int kStripWidth = 502, kTileHalf = 47;
  static int tilesY(int rows) { return kGridTop + 128 * rows - 10 + 63 + 47; }
  // Open on Home: a click on the island.
  ::testing::AssertionResult openOnHome(LaunchedHalvo& halvo) {
    IslandProbe island{*desk};
    if (!openIslandWithClick(island)) return ::testing::AssertionFailure() << "no open notch\n" << ended(halvo);
    pause(900ms);
    return ::testing::AssertionSuccess();
  }
  // Edit Home from the page menu, the gallery from the header's +, the strip scrolled to
  // its end, where the Cloud tile is the last; Done.
  ::testing::AssertionResult addCloudToHome() {
    const int left = mid() - 265;
    desk->clickAt(left + 530 - 14 - 15, 18);  // More
    pause(700ms);
    desk->clickAt(left + 530 - 12 - 120, 36 + 5 + 14);  // Edit Home
    pause(700ms);
    desk->clickAt(grid() + 15, 18);  // the header's +
    pause(1500ms);
    desk->moveTo(grid() + 250, tilesY(2));
    for (int i = 0; i < 160; ++i) {
      XTestFakeButtonEvent(desk->display(), 7, True, CurrentTime);
      XTestFakeButtonEvent(desk->display(), 7, False, CurrentTime);
      XSync(desk->display(), False);
      if (i % 20 == 0) pause(20ms);
    }
    pause(900ms);
    desk->clickAt(grid() + kStripWidth - kTileHalf, tilesY(2));
    if (!DesktopDriver::waitFor([&] { return savedHome().find(R"({"kind":"cloud")") != std::string::npos; }, kChange))
      return ::testing::AssertionFailure() << "the Cloud tile was not added\n" << savedHome();
    pause(1200ms);
    desk->clickAt(left + 530 - 14 - 30, 18);  // Done
    pause(1200ms);
    return ::testing::AssertionSuccess();
  }
  // The bay's Keep in Cloud tile, the last of three in the 540-point bay, and a point in it
  // above its words; the failure peek's body and its fix button, from the notch's middle.
  static constexpr int kKeepTileX = 174, kKeepTileTop = 52;
  static constexpr int kFailPeekBody = 60, kFixX = 150, kFailButtonsY = 104;
  // The Cloud plate, the first seat of Home's third row.
  void openCloudPlate() {
    desk->clickAt(grid() + 59, kGridTop + 256 + 59);
    pause(1500ms);
  }
};

TEST_F(CloudNewcomer, TheCloudScreenSignedOutThenAskingThenEmptyThenADropGoesToTheKeep) {
  // Signed out: the screen says to sign in first.
  {
    auto halvo = launch();
    ASSERT_TRUE(openOnHome(*halvo));
    ASSERT_TRUE(addCloudToHome()) << ended(*halvo);
    openCloudPlate();
    shot("1-signed-out");
    const std::string log = ended(*halvo);
    ASSERT_NE(log.find("Halvo Cloud: the Cloud screen has no account on this Mac (signed out)"), std::string::npos) << log;
    EXPECT_EQ(seenCount("GET", "/v1/cloud/items"), 0) << "signed out, nothing is listed";
  }
  // Signed in by the link the browser hands back; the codes set up on the notch. Home's
  // Cloud widget may list the new account on the way: the counts below are from here on.
  ASSERT_TRUE(signedInAndSetUp());
  const int listedBefore = seenCount("GET", "/v1/cloud/items");
  const auto listed = [&] { return seenCount("GET", "/v1/cloud/items") - listedBefore; };
  // The account's record held back: the screen asks, and lists nothing yet.
  {
    std::lock_guard guard(lock);
    holdMe = true;
  }
  auto halvo = launch();
  ASSERT_TRUE(openOnHome(*halvo));
  openCloudPlate();
  shot("2-asking");
  EXPECT_EQ(listed(), 0) << "a list asked for before the account's record";
  release();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return listed() == 1; }, kChange))
      << "the record's arrival asked for no list\n" << ended(*halvo);
  pause(1500ms);
  shot("3-empty");
  EXPECT_EQ(listed(), 1) << "one listing, not more";

  // Résumé.pdf dropped on the page from another program goes to the keep.
  const auto file = std::filesystem::path(home.path) / "Résumé.pdf";
  { std::ofstream(file) << "%PDF-1.4 a page about work\n"; }
  const Window notch = notchWindow();
  ASSERT_NE(notch, 0u);
  {
    test::XdndSource source(server->display, notch, {mid(), 150}, {mid(), 220},
                            "file://" + std::filesystem::path(home.path).string() + "/R%C3%A9sum%C3%A9.pdf\r\n");
    pause(900ms);
    source.dropNow();
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.finished(); }, kChange)) << "the drop never finished\n" << ended(*halvo);
  }
  // The keep asks for the Cloud key first. A fresh account has none, and the first one is
  // sealed to the recovery key the account's vault service holds: with the codes set up
  // on this Mac only, there is none yet, so the keep waits and says so, and nothing is
  // reserved on the service.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return seenCount("GET", "/v1/cloud/me") >= 2; }, kChange))
      << "the drop started no keep\n" << ended(*halvo);
  pause(2500ms);
  shot("4-dropped");
  const std::string log = ended(*halvo);
  EXPECT_NE(log.find("Halvo Cloud: keep waits for the Cloud key (no verified recovery key)"), std::string::npos) << log;
  EXPECT_EQ(kept(), 0u);
  EXPECT_EQ(seenCount("POST", "/v1/cloud/items"), 0) << "room reserved for a keep that has no key";
  EXPECT_EQ(listed(), 1) << "a keep that never reached kept listed again";
  EXPECT_EQ(log.find("Résumé"), std::string::npos) << "a log line names the item\n" << log;
}

// A file let go on the closed notch's Keep in Cloud tile, from a fresh home signed in and
// set up by the program's own doors: with no recovery key synced yet the keep waits for
// the first Cloud key, and its failure's peek says so; "Set up the recovery key" opens
// Settings at Cloud, where the recovery key is set up.
TEST_F(CloudNewcomer, AKeepWaitingForTheFirstKeyShowsItsPeekAndItsButtonOpensCloudSettings) {
  ASSERT_TRUE(signedInAndSetUp());
  const auto file = std::filesystem::path(home.path) / "report to keep.txt";
  { std::ofstream(file) << "keep me"; }
  auto halvo = launch();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return r - l > 20; }, kLaunch)) << ended(*halvo);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return seenCount("GET", "/v1/cloud/me") >= 1; }, kChange))
      << "the account's Cloud was never asked for\n" << ended(*halvo);
  const auto [restL, restR] = edges(4);
  const Window notch = notchWindow();
  ASSERT_NE(notch, 0u);
  const int keepX = mid() + kKeepTileX;
  {
    test::XdndSource source(server->display, notch, {mid(), 10}, {keepX, 76},
                            "file://" + std::string(file.parent_path()) + "/report%20to%20keep.txt\r\n");
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(keepX, kKeepTileTop); }, kChange))
        << "no Keep tile in the bay\n" << ended(*halvo);
    pause(900ms);  // the tiles settle
    shot("5-bay");
    source.dropNow();
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.finished(); }, kChange)) << "the drop never finished\n" << ended(*halvo);
    EXPECT_TRUE(source.accepted());
  }
  // The failure's wings widen the island once the bay has folded.
  ASSERT_TRUE(DesktopDriver::waitFor([&] {
    auto [l, r] = edges(4);
    return !desk->darkAt(keepX, kKeepTileTop) && r - l > restR - restL + 40;
  }, kChange)) << "no failure beside the notch\n" << ended(*halvo);
  // Resting on the notch opens the failure's peek; the pointer keeps moving meanwhile.
  int step = 0;
  const bool peeked = DesktopDriver::waitFor([&] {
    desk->moveTo(mid() + (step++ % 2 ? 3 : -3), 12);
    return desk->darkAt(mid(), kFailPeekBody) && desk->darkAt(mid() + kFixX, kFailButtonsY);
  }, kChange);
  pause(400ms);  // the blocks' entrance
  shot("6-failure-peek");
  ASSERT_TRUE(peeked) << "no peek under the failure\n" << ended(*halvo);
  desk->clickAt(mid() + kFixX, kFailButtonsY);
  const bool settings = DesktopDriver::waitFor([&] { return settingsWindow() != 0; }, kChange);
  pause(900ms);
  shot("7-cloud-settings");
  const std::string log = ended(*halvo);
  EXPECT_TRUE(settings) << "Settings did not open\n" << log;
  EXPECT_NE(log.find("Halvo Cloud: keep waits for the Cloud key (no verified recovery key)"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo Cloud: setUpRecoveryKey pressed on the keep's failure"), std::string::npos) << log;
  EXPECT_EQ(log.find("did nothing ("), std::string::npos) << log;
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(seenCount("POST", "/v1/cloud/items"), 0) << "room reserved for a keep that has no key";
}

}  // namespace
}  // namespace halvo
