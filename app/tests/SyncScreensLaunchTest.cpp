// Codes sync on the codes page of the launched halvo, from fresh homes signed in by the
// browser's sign-in link, against the stand-in sync service on loopback and a session bus
// of the test's own with a stand-in portal file chooser. Turning sync on: two codes added
// by pasted links, the foot's "Turn on sync", the introduction, the stages (the service
// holds the codes' upload until they were seen), the recovery key saved as a file, ticked,
// done: "Sync is on", and the account's vault on the service holds this Mac's two codes.
// A new Mac joining by four words: two programs on two screens, the new Mac's ask, the
// other Mac's request, Review, the same words on both, "They match", "Approve" behind the
// owner check, and the codes on the new Mac. The words are never read from a program:
// the test makes them from what the service handed between the Macs, only to see that
// no log line holds them; the two screens' word pixels are compared with each other.
// Controls are pressed once the panel shows them and holds still, never after a set time.
// Screenshots go to $HALVO_ARTIFACT_DIR/screenshots/sync-screens/.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>

#include "app/tests/FileChooserStandIn.hpp"
#include "platform/tests/PrivateBusDaemon.hpp"
#include "vault/sync/SyncEnrollment.hpp"
// Xlib's macros last.
#include "app/tests/SettledPanelLaunch.hpp"
#include "app/tests/SyncLaunchHomes.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::FileChooserStandIn;

class SyncScreensLaunch : public test::SettledPanelLaunch {
 protected:
  testing::SyncStandIn standIn;
  test::LoopbackHttpServer service;
  platform::RunLoop loop;
  // While set, the posts to this route wait at the service, so the stages can be seen.
  std::mutex gate;
  std::condition_variable opened;
  std::optional<std::string> heldRoute;
  int held = 0;

  void SetUp() override {
    SettledPanelLaunch::SetUp();
    if (IsSkipped()) return;
    folder = "screenshots/sync-screens";
    test::serveOnLoopback(service, standIn);
    service.handleWith([this](const test::LoopbackHttpServer::Request& r) {
      std::unique_lock lock(gate);
      if (r.method == "POST" && heldRoute && r.path.starts_with(*heldRoute)) {
        ++held;
        opened.wait(lock, [&] { return !heldRoute; });
      }
      lock.unlock();
      return test::loopbackReply(standIn, r);
    });
    environment["HALVO_SYNC_ORIGIN"] = "http://127.0.0.1:" + std::to_string(service.port());
  }
  void TearDown() override {
    release();
    SettledPanelLaunch::TearDown();
  }
  void hold(std::string route) {
    std::lock_guard lock(gate);
    heldRoute = std::move(route);
    held = 0;
  }
  void release() {
    {
      std::lock_guard lock(gate);
      heldRoute.reset();
    }
    opened.notify_all();
  }
  int waiting() {
    std::lock_guard lock(gate);
    return held;
  }

  static std::string read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  int greenIn(int x0, int x1, int y0, int y1) const {
    return countIn(x0, x1, y0, y1, [](unsigned rgb) {
      const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
      return g > 150 && r < 120 && b < 140;
    });
  }
  // The foot's link ink, dimmed.
  static bool light(unsigned rgb) { return (rgb >> 16 & 0xFF) > 110 && (rgb >> 8 & 0xFF) > 110 && (rgb & 0xFF) > 110; }
  static bool bright(unsigned rgb) { return (rgb >> 16 & 0xFF) > 200 && (rgb >> 8 & 0xFF) > 200 && (rgb & 0xFF) > 200; }

  // A new Mac of the account, signed in by the browser's link, on its codes page, still.
  std::unique_ptr<test::LaunchedHalvo> newMacOnCodesPage(const std::string& picture) {
    browserSignInWaiting(test::kSyncLaunchEmail);
    auto halvo = launch({signInLink()});
    if (!DesktopDriver::waitFor([&] { return keychainItem("halvoAccountSession").has_value(); }, kLaunch)) {
      ADD_FAILURE() << "the sign-in link did not sign in\n" << ended(*halvo);
      return nullptr;
    }
    if (auto page = openCodes(*halvo); !page || !settledAwayFrom(std::nullopt)) {
      ADD_FAILURE() << page.message() << " (or the page never held still)";
      return nullptr;
    }
    shot(picture);
    return halvo;
  }

  // From the pane "Add a code" opens: "Scan a QR code instead", then the link pasted there.
  ::testing::AssertionResult addPastedLink(const std::string& link) {
    if (auto r = press("Scan a QR code instead", 476, 299); !r) return r;
    return pasteSetupLink(link);
  }
};

TEST_F(SyncScreensLaunch, TurningSyncOnSavesTheKeyAndSendsTheCodes) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "pam_wrapper is not installed";
  platform::testing::PrivateBusDaemon bus;
  if (!bus.why().empty()) GTEST_SKIP() << bus.why();
  const auto keyFile = std::filesystem::path(home.path) / "Halvo Authenticator recovery key.txt";
  FileChooserStandIn chooser(bus.address(), keyFile);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return chooser.named(); }, kChange)) << "the stand-in got no name";
  environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();

  // Signed in by the browser's link; the codes set up on this Mac, its key copied.
  browserSignInWaiting();
  auto halvo = launch({signInLink()});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return keychainItem("halvoAccountSession").has_value(); }, kLaunch))
      << "the sign-in link did not sign in\n" << ended(*halvo);
  ASSERT_TRUE(openCodes(*halvo));
  std::string setUpKey;
  ASSERT_TRUE(setUpCodes(setUpKey)) << ended(*halvo);

  // Two codes by pasted links: the done pane's "Add a code", then the one under the row.
  ASSERT_TRUE(pressPrimary("Add a code")) << ended(*halvo);
  ASSERT_TRUE(addPastedLink("otpauth://totp/Example:ann@example.com?secret=JBSWY3DPEHPK3PXP&issuer=Example"))
      << ended(*halvo);
  desk->moveTo(640, 120);
  ASSERT_TRUE(press("Add a code", 839, 200)) << ended(*halvo);
  ASSERT_TRUE(addPastedLink("otpauth://totp/Second:bo@example.com?secret=GEZDGNBVGY3TQOJQ&issuer=Second"))
      << ended(*halvo);
  desk->moveTo(640, 120);
  shot("a01-two-codes-on-this-mac-only");

  // The foot's "Turn on sync", drawn under the two rows.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return countIn(505, 580, 247, 259, light) > 20; }, kChange))
      << "no \"Turn on sync\" under the codes\n" << ended(*halvo);
  ASSERT_TRUE(press("the foot's Turn on sync", 542, 253)) << ended(*halvo);
  shot("a02-intro");

  // "Turn on sync" makes the recovery key first: "Save as file" through the portal's save
  // panel, which steps the notch aside and brings it back.
  ASSERT_TRUE(pressPrimary("Turn on sync")) << ended(*halvo);
  const auto keyShown = [&] { return countIn(380, 900, 185, 207, bright) > 300; };
  ASSERT_TRUE(DesktopDriver::waitFor(keyShown, kChange)) << "no recovery key was shown\n" << ended(*halvo);
  ASSERT_TRUE(settledAwayFrom(std::nullopt));
  shot("a03-key");
  desk->clickAt(500, 238);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return std::filesystem::exists(keyFile); }, kChange))
      << "no file was saved\n" << ended(*halvo);
  ASSERT_EQ(chooser.asks().size(), 1u);
  EXPECT_EQ(chooser.asks()[0].member, "SaveFile");
  const std::string saved = read(keyFile);
  const auto groups = saved.find('\n', saved.find('\n') + 1);
  ASSERT_NE(groups, std::string::npos) << saved;
  const std::string key = saved.substr(groups + 1, saved.find('\n', groups + 1) - groups - 1);
  EXPECT_EQ(key.size(), 34u) << "not seven groups of four: " << key;
  ASSERT_TRUE(DesktopDriver::waitFor(keyShown, kChange)) << "the key pane did not come back\n" << ended(*halvo);
  // The notch came back with the key pane, and the whole pane takes clicks again.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->windowAt(640, 200) == notchWindow(); }, kChange))
      << "the key pane came back but takes no clicks\n" << ended(*halvo);
  // Done is dimmed until the tick.
  EXPECT_EQ(primaryButton(), std::nullopt) << "Done takes a click before the key was ticked";
  ASSERT_TRUE(press("I saved my recovery key", 391, kSyncKeyConfirmY)) << ended(*halvo);
  shot("a04-key-ticked");

  // Done: the stages, while the service holds the codes' upload.
  hold("/v1/items");
  ASSERT_TRUE(pressPrimary("Done")) << ended(*halvo);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return waiting() > 0; }, kChange))
      << "no codes were sent\n" << ended(*halvo);
  ASSERT_TRUE(settledAwayFrom(std::nullopt));
  shot("a05-stages-uploading");
  EXPECT_GT(greenIn(386, 406, 104, 160), 300) << "the keys and the encryption are not marked done";
  release();
  // "Sync is on" with its green mark; its Done goes back to the list, whose foot says so.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return greenIn(386, 422, 74, 108) > 400; }, kChange))
      << "no \"Sync is on\"\n" << ended(*halvo);
  ASSERT_TRUE(settledAwayFrom(std::nullopt));
  shot("a06-sync-is-on");
  ASSERT_TRUE(pressPrimary("Done")) << ended(*halvo);
  EXPECT_GT(greenIn(384, 396, 237, 249), 5) << "the foot does not show the synced mark";
  shot("a07-synced");
  const std::string log = ended(*halvo);
  EXPECT_NE(log.find("Halvo Codes: sync turned on (vault "), std::string::npos) << log;
  EXPECT_NE(log.find(", 2 of 2 code(s) up)"), std::string::npos) << log;
  EXPECT_EQ(log.find(key), std::string::npos) << "the recovery key is in the log";
  // The service holds the two codes.
  EXPECT_EQ(standIn.rowCount(), 2u);
}

TEST_F(SyncScreensLaunch, ANewMacJoinsByFourWordsThatTheOtherMacApproves) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "pam_wrapper is not installed";
  // A, the account's Mac with two codes (its vault made by the test), on a screen of its own.
  test::SyncMacHome a;
  test::makeAccountVaultOn(a, standIn, loop, {"Example Bank", "Example Mail"});
  ASSERT_FALSE(HasFatalFailure());
  const Bytes vaultId = a.store->binding()->vaultId;
  a.close(loop);
  a.signIn();
  test::Xvfb screenA;
  ASSERT_TRUE(screenA.start(test::findXvfb()));
  auto deskA = std::make_unique<DesktopDriver>(screenA.display);
  ASSERT_TRUE(*deskA);
  deskA->openWindow(0, 0, deskA->width() - 10, deskA->height());
  // The helpers drive `desk`: A's steps swap A's screen in for theirs.
  const auto onA = [&](const std::function<::testing::AssertionResult()>& step) {
    std::swap(desk, deskA);
    auto r = step();
    std::swap(desk, deskA);
    return r;
  };

  // B, a new Mac without codes signed in by the browser's link, asks A.
  auto halvoB = newMacOnCodesPage("b01-new-mac");
  ASSERT_TRUE(halvoB);
  ASSERT_TRUE(press("Approve from another Mac", 520, 272)) << ended(*halvoB);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !standIn.sentTo("POST", "/v1/enroll").empty(); }, kChange))
      << "B never asked to join\n" << ended(*halvoB);
  ASSERT_TRUE(settledAwayFrom(std::nullopt));
  shot("b02-waiting");

  // A's program lists the request and shows it by itself; Review accepts it.
  auto env = test::scriptedOwnerCheck(a.home.path);
  env["HALVO_SYNC_ORIGIN"] = environment["HALVO_SYNC_ORIGIN"];
  test::LaunchedHalvo halvoA(test::LaunchedHalvo::Options{screenA.display, a.home.path, env});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return standIn.rowCount() == 2; }, 30s)) << ended(halvoA);
  ASSERT_TRUE(onA([&] {
    // The request's teal glyph at the start of the 420-pt peek's band.
    const auto teal = [](unsigned rgb) { return (rgb >> 16 & 0xFF) < 150 && (rgb >> 8 & 0xFF) > 180 && (rgb & 0xFF) > 180; };
    if (!DesktopDriver::waitFor([&] { return countIn(436, 470, 4, 34, teal) > 3; }, kLaunch) ||
        !settledAwayFrom(std::nullopt))
      return ::testing::AssertionFailure() << "A showed no request";
    shot("b03-request-on-a");
    // "Getting the four words" turns until B answers: the click, then the service's word.
    return clickPrimary("Review");
  })) << ended(halvoA);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return standIn.appliedAccepts() > 0; }, kChange)) << ended(halvoA);

  // B reveals, and both Macs show the four words, the same pixels on both screens.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return standIn.appliedReveals() > 0; }, kChange))
      << "B never revealed\n" << ended(*halvoB) << ended(halvoA);
  // The words under each peek's band: B's 400 points wide, A's 420, both about the notch.
  const auto wordsShown = [&] { return countIn(440, 840, 36, 116, bright) > 800; };
  ASSERT_TRUE(DesktopDriver::waitFor(wordsShown, kChange) && settledAwayFrom(std::nullopt))
      << "B shows no words\n" << ended(*halvoB);
  shot("b04-words-on-b");
  ASSERT_TRUE(onA([&] {
    if (!DesktopDriver::waitFor(wordsShown, kChange) || !settledAwayFrom(std::nullopt))
      return ::testing::AssertionFailure() << "A shows no words";
    shot("b05-words-on-a");
    return ::testing::AssertionSuccess();
  })) << ended(halvoA);
  // From 15 points inside each peek's left edge.
  const auto wordsMask = [](const DesktopDriver& d, int peekWidth) {
    const int x0 = d.width() / 2 - peekWidth / 2 + 15, y0 = 34, w = 370, h = 82;
    std::vector<bool> mask;
    XImage* img = XGetImage(d.display(), DefaultRootWindow(d.display()), x0, y0, w, h, AllPlanes, ZPixmap);
    if (!img) return mask;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) mask.push_back(bright(unsigned(XGetPixel(img, x, y) & 0xFFFFFF)));
    XDestroyImage(img);
    return mask;
  };
  const auto maskB = wordsMask(*desk, 400);
  EXPECT_EQ(maskB, wordsMask(*deskA, 420)) << "the two Macs show different words";
  EXPECT_GT(std::count(maskB.begin(), maskB.end(), true), 800);

  // The words as both Macs make them, from what the service handed between them.
  const auto asked = VaultJSON::parse(std::string_view(standIn.sentTo("POST", "/v1/enroll").front().body));
  ASSERT_TRUE(asked && asked->member("requestId") && asked->member("requestId")->asString());
  const Bytes requestId = base64URLDecode(*asked->member("requestId")->asString()).value_or(Bytes{});
  const auto between = standIn.enrollment(requestId);
  ASSERT_TRUE(between && between->record && between->nonceN && between->nonceA && between->headHash);
  const auto words = fourWordsFromDigest(syncComparisonDigest(vaultId, requestId, *between->headHash, *between->record,
                                                              *between->nonceN, *between->nonceA));
  ASSERT_EQ(words.size(), 4u);

  // "They match" on B; "Approve" on A behind the owner check: A's approved wings.
  ASSERT_TRUE(pressPrimary("They match")) << ended(*halvoB);
  shot("b06-confirmed-on-b");
  ASSERT_TRUE(onA([&] {
    if (auto r = clickPrimary("Approve"); !r) return r;
    const auto wings = [&] { return greenIn(350, 930, 0, 120) > 20; };
    if (!DesktopDriver::waitFor(wings, kChange)) return ::testing::AssertionFailure() << "no approved wings";
    // They show for a moment: the picture once they stand still, if they still do.
    if (settledAwayFrom(std::nullopt) && wings()) shot("b07-approved-on-a");
    return ::testing::AssertionSuccess();
  })) << ended(halvoA);

  // B joins and gets A's two codes: shown behind the owner check, under the arrival's mark.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return primaryButton().has_value(); }, 30s) && settledAwayFrom(std::nullopt))
      << "B never showed its codes\n" << ended(*halvoB);
  shot("b08-codes-hidden-on-b");
  ASSERT_TRUE(pressPrimary("Show with Touch ID")) << ended(*halvoB);
  const bool arrived = DesktopDriver::waitFor([&] { return greenIn(386, 404, 134, 152) > 3; }, kChange);
  ASSERT_TRUE(settledAwayFrom(std::nullopt));
  shot("b09-codes-arrived-on-b");
  EXPECT_TRUE(arrived) << "no arrival banner";

  const std::string logA = ended(halvoA), logB = ended(*halvoB);
  EXPECT_NE(logB.find("Halvo Codes: joined vault "), std::string::npos) << logB;
  for (const auto* log : {&logA, &logB}) {
    std::istringstream lines(*log);
    for (std::string line; std::getline(lines, line);)
      EXPECT_FALSE(std::all_of(words.begin(), words.end(), [&](const std::string& w) { return line.find(w) != std::string::npos; }))
          << "the four words are logged: " << line;
  }
  // B's store, read back after the program ended, holds A's codes.
  test::SyncMacHome b;
  std::filesystem::copy(home.path, b.home.path,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  b.open(loop);
  EXPECT_EQ(b.issuers(), (std::vector<std::string>{"Example Bank", "Example Mail"}));
  b.close(loop);
}

TEST_F(SyncScreensLaunch, ANewMacJoinsWithTheRecoveryKeyAndSavesANewOne) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "pam_wrapper is not installed";
  // The account's vault, made on another Mac under a key saved there.
  const RecoveryKey oldKey = RecoveryKey::generate();
  test::SyncMacHome first;
  test::makeAccountVaultOn(first, standIn, loop, {"Example Bank", "Example Mail"}, oldKey);
  ASSERT_FALSE(HasFatalFailure());
  first.close(loop);
  first.signIn();
  {
    // That Mac's program sends the two codes waiting in its store.
    test::LaunchedHalvo sender(test::LaunchedHalvo::Options{server->display, first.home.path, environment});
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return standIn.rowCount() == 2; }, 30s)) << ended(sender);
    ended(sender);
  }

  auto halvo = newMacOnCodesPage("c01-new-mac");
  ASSERT_TRUE(halvo);

  // "Use your recovery key", why it replaces the key, the entry.
  ASSERT_TRUE(press("Use your recovery key", 776, 272)) << ended(*halvo);
  shot("c02-recovery-why");
  ASSERT_TRUE(pressPrimary("Continue")) << ended(*halvo);
  shot("c03-entry-empty");
  // The saved key as a person types it: lower case, with dashes, one key at a time.
  std::string typed;
  for (const auto& group : oldKey.groups()) {
    if (!typed.empty()) typed += '-';
    typed += group;
  }
  typed = platform::asciiLowered(typed);
  for (char c : typed)
    desk->chord({c == '-' ? KeySym(XK_minus) : c >= '0' && c <= '9' ? KeySym(XK_0 + (c - '0')) : KeySym(XK_a + (c - 'a'))});
  // The seventh box fills with the key's last group.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return countIn(836, 890, 145, 165, bright) > 40; }, kChange))
      << "the typed key did not reach the boxes\n" << ended(*halvo);
  ASSERT_TRUE(settledAwayFrom(std::nullopt));
  shot("c04-entry-typed");

  // Unlock: the key checked, a new one shown once, ticked.
  ASSERT_TRUE(pressPrimary("Unlock codes")) << ended(*halvo);
  const auto keyShown = [&] { return countIn(380, 900, 185, 207, bright) > 300; };
  ASSERT_TRUE(DesktopDriver::waitFor(keyShown, kChange)) << "no new recovery key was shown\n" << ended(*halvo);
  ASSERT_TRUE(settledAwayFrom(std::nullopt));
  shot("c05-new-key");
  EXPECT_EQ(primaryButton(), std::nullopt) << "Done takes a click before the key was ticked";
  ASSERT_TRUE(press("I saved my recovery key", 391, 326)) << ended(*halvo);

  // Done: the recovery's stages while the service holds this Mac's join.
  hold("/v1/recovery/");
  ASSERT_TRUE(pressPrimary("Done")) << ended(*halvo);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return waiting() > 0; }, kChange)) << "this Mac never joined\n" << ended(*halvo);
  ASSERT_TRUE(settledAwayFrom(std::nullopt));
  shot("c06-recovery-stages");
  release();
  // The account's two codes on this Mac, hidden until the owner check; then under the
  // arrival's green mark.
  ASSERT_TRUE(pressPrimary("Show with Touch ID")) << ended(*halvo);
  const bool arrived = DesktopDriver::waitFor([&] { return greenIn(386, 404, 134, 152) > 3; }, kChange);
  ASSERT_TRUE(settledAwayFrom(std::nullopt));
  shot("c07-codes-arrived");
  EXPECT_TRUE(arrived) << "no arrival banner";
  const std::string log = ended(*halvo);
  EXPECT_NE(log.find("pulled 2 rows (2 applied"), std::string::npos) << log;
  EXPECT_EQ(log.find(typed), std::string::npos) << "the typed key is in the log";
}

}  // namespace
}  // namespace halvo
