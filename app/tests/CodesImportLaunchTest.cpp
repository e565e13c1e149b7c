// Importing codes in the launched halvo, from an empty home signed in through the
// newcomer's sign-in link, on a session bus of the test's own with a stand-in portal file
// chooser and file manager: the codes shortcut, the set-up whose recovery key is saved as
// a file through the portal's SaveFile (0600, the exact text), ticked and done; a setup
// link pasted; then "Add a code", "Scan a QR code instead", "import from another app",
// "2FAS": the chooser hands over an encrypted 2FAS backup made here by the format's
// rules, whose three codes hold the pasted one; its password opens it, the review asks
// for two with one already here, they are added and the file is shown in the file
// manager. Launched again, three codes are listed. Screenshots go to
// $HALVO_ARTIFACT_DIR/screenshots/codes-import/.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "app/tests/FileChooserStandIn.hpp"
#include "app/tests/FileManagerStandIn.hpp"
#include "platform/crypto/Aead.hpp"
#include "platform/crypto/Base64.hpp"
#include "platform/crypto/Kdf.hpp"
#include "platform/tests/PrivateBusDaemon.hpp"
// Xlib's macros last.
#include "app/tests/NewcomerHome.hpp"
#include "app/tests/ClipboardOwner.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::ClipboardOwner;
using test::DesktopDriver;
using test::FileChooserStandIn;
using test::FileManagerStandIn;

constexpr const char* kPastedLink = "otpauth://totp/Example:ann@example.com?secret=JBSWY3DPEHPK3PXP&issuer=Example";
constexpr const char* kBackupPassword = "correct horse";

// A 2FAS backup locked by the format's rules: the services' JSON sealed with AES-256-GCM
// under PBKDF2-SHA256 (10,000 rounds) of the password, written
// base64(ciphertext ‖ tag):base64(salt):base64(nonce).
std::string twoFASBackup(const json& services, const std::string& password) {
  const platform::Bytes salt(16, 7), nonce(12, 5);
  auto key = platform::pbkdf2Sha256(platform::bytesOf(password), salt, 10000, 32);
  auto box = platform::Aead::sealWithNonce(platform::AeadAlgorithm::aes256Gcm, *key, nonce, platform::bytesOf(services.dump()));
  const platform::Bytes sealed(box->begin() + 12, box->end());
  const std::string locked =
      platform::base64Encode(sealed) + ":" + platform::base64Encode(salt) + ":" + platform::base64Encode(nonce);
  return json{{"schemaVersion", 4}, {"services", json::array()}, {"servicesEncrypted", locked}}.dump();
}

json twoFASService(const std::string& name, const std::string& account, const std::string& secret) {
  return {{"name", name}, {"secret", secret}, {"otp", {{"account", account}, {"issuer", name}, {"tokenType", "TOTP"}}}};
}

class CodesImportLaunch : public test::NewcomerLaunch {
 protected:
  void SetUp() override {
    NewcomerLaunch::SetUp();
    folder = "screenshots/codes-import";
    // The codes come at the install's first launch, which must be that launch for real: the
    // cards that wait for the first run to be over keep away from it.
    firstLaunch = test::LaunchedHalvo::Options::FirstLaunch::declinedNow;
  }
  std::string read(const std::filesystem::path& file) const {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Where the panes put their controls on the 1280 × 800 test screen.
  static constexpr int kSaveX = 480;                             // the key's "Save as file"
  static constexpr int kImportLinkX = 506, kImportLinkY = 140;  // "import from another app", on the scan step's bare plate
  static constexpr int kTwoFASX = 772, kTilesY = 160;            // the 2FAS tile
  static constexpr int kSeeAllX = 401, kSeeAllY = 215;           // the review's "See all"
  static constexpr int kShowInFinderX = 762, kShowInFinderY = 244;
  // Rows of the codes list: one mark down the left for each.
  // The rows of the open codes list, by their marks' tinted squares down the left (neither
  // the panel's black, its row highlight's grey, nor the page's white below the panel).
  std::vector<int> markCounts() const {
    auto tinted = [](unsigned rgb) {
      const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
      return std::max({r, g, b}) - std::min({r, g, b}) > 12 && std::max({r, g, b}) < 200;
    };
    std::vector<int> counts;
    for (int y = 134; y < 397; y += 53) counts.push_back(countIn(386, 412, y, y + 30, tinted));
    return counts;
  }
  int listedCodes() const {
    int marks = 0;
    for (int c : markCounts()) marks += c > 100;
    return marks;
  }
  // A press on the pane that brings another: the pane's left part changed, then held still.
  ::testing::AssertionResult pressFor(int x, int y, const std::string& what) {
    const std::size_t before = panePrint();
    desk->clickAt(x, y);
    if (!changedAndAtRest(kPaneLeft, 700, 40, 360, before)) return ::testing::AssertionFailure() << what << " brought nothing";
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult primaryFor(const std::string& what) {
    const std::size_t before = panePrint();
    if (auto r = clickPrimary(what); !r) return r;
    if (!changedAndAtRest(kPaneLeft, 700, 40, 360, before)) return ::testing::AssertionFailure() << what << " brought nothing";
    return ::testing::AssertionSuccess();
  }
  // The backup's password pane's "Open backup": grey until a password is typed, then white.
  int openBackupInk(bool enabled) const {
    return countIn(790, 900, 200, 220, [enabled](unsigned rgb) {
      const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
      const bool grey = std::abs(r - g) < 8 && std::abs(g - b) < 8;
      return grey && (enabled ? r > 240 : r > 0x48 && r < 0x68);
    });
  }
};

TEST_F(CodesImportLaunch, AKeySavedAsAFileThenATwoFASBackupImported) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "pam_wrapper is not installed";
  platform::testing::PrivateBusDaemon bus;
  if (!bus.why().empty()) GTEST_SKIP() << bus.why();
  const auto keyFile = std::filesystem::path(home.path) / "Halvo Authenticator recovery key.txt";
  FileChooserStandIn chooser(bus.address(), keyFile);
  FileManagerStandIn files(bus.address());
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return chooser.named() && files.owned(); }, kChange)) << "the stand-ins got no names";
  environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();

  // Signed in by the browser's link, the codes shortcut opens the set-up.
  browserSignInWaiting();
  auto halvo = launch({signInLink()});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return keychainItem("halvoAccountSession").has_value(); }, kLaunch))
      << "the sign-in link did not sign in\n" << ended(*halvo);
  ASSERT_TRUE(openCodes(*halvo));
  shot("01-set-up");
  ASSERT_TRUE(primaryFor("Set up Authenticator")) << ended(*halvo);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return confirmBox() == Confirm::unticked; }, kChange))
      << "the recovery key's pane drew no box to confirm it\n" << ended(*halvo);
  (void)settled(kPaneLeft, 700, 40, 360);
  shot("02-recovery-key");
  // Copy hands over the key the file must hold (in place of what the board held).
  const std::string earlier = test::readClipboard(desk->display()).text;
  desk->clickAt(kPaneLeft + 20, kCopyY);
  test::Clipboard board;
  ASSERT_TRUE(DesktopDriver::waitFor([&] {
    board = test::readClipboard(desk->display());
    return !board.text.empty() && board.text != earlier;
  }, 10s)) << "the recovery key never reached the clipboard\n" << ended(*halvo);
  const std::string key = board.text;
  // "Save as file", the second link: the portal's save panel, over the notch's panel.
  desk->clickAt(kSaveX, kCopyY);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return std::filesystem::exists(keyFile); }, kChange))
      << "no file was saved\n" << ended(*halvo);
  const auto asks = chooser.asks();
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0].member, "SaveFile");
  EXPECT_EQ(asks[0].currentName, "Halvo Authenticator recovery key.txt");
  EXPECT_EQ(asks[0].acceptLabel, "Save");
  EXPECT_TRUE(asks[0].modal);
  EXPECT_TRUE(asks[0].parent.starts_with("x11:")) << asks[0].parent;
  struct stat st {};
  ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read(keyFile), "Halvo Authenticator recovery key\n\n" + key +
                               "\n\nKeep this somewhere safe, away from your Mac. Anyone with this key and your Halvo "
                               "account can open your codes.\n");
  // The save panel stepped the notch aside; it comes back on the codes by itself, or the
  // shortcut brings them.
  ASSERT_TRUE(openCodes(*halvo));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return confirmBox() == Confirm::unticked && notchTakes(kPaneLeft + 9, kConfirmY); }, kChange))
      << "the recovery key's pane did not come back\n" << ended(*halvo);
  (void)settled(kPaneLeft, 700, 40, 360);
  shot("03-saved");
  desk->clickAt(kPaneLeft + 9, kConfirmY);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return confirmBox() == Confirm::ticked; }, kChange))
      << "\"I saved my recovery key\" did not tick\n" << ended(*halvo);
  (void)settled(kPaneLeft, 940, kConfirmY - 16, kConfirmY + 16);
  shot("04-ticked");
  ASSERT_TRUE(clickPrimary("Done")) << ended(*halvo);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return setUpDoneShown(); }, kChange))
      << "the set-up never showed it was done\n" << ended(*halvo);
  (void)settled(kPaneLeft, 700, 40, 360);
  shot("05-set-up-done");

  // "Add a code", "Scan a QR code instead", "paste a setup link": a link another program copied.
  ASSERT_TRUE(primaryFor("Add a code")) << ended(*halvo);
  ASSERT_TRUE(pressFor(466, 300, "Scan a QR code instead")) << ended(*halvo);
  shot("06-scan");
  {
    ClipboardOwner owner(server->display, kPastedLink);
    ASSERT_TRUE(owner.owning());
    ASSERT_TRUE(pressFor(592, 121, "\"paste a setup link\"")) << ended(*halvo);
    const std::size_t empty = panePrint();
    desk->chord({XK_Control_L, XK_v});
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return owner.served() > 0; }, kChange)) << "the link was never asked for";
    ASSERT_TRUE(changedAndAtRest(kPaneLeft, 700, 40, 360, empty)) << "the pasted link showed nothing\n" << ended(*halvo);
    shot("07-pasted");
  }
  ASSERT_TRUE(pressFor(858, 277, "Add code, under the preview card,")) << ended(*halvo);
  shot("08-pasted-added");
  const std::size_t added = panePrint();
  desk->clickAt(627, 157);  // Done, on the added code's bare plate
  desk->moveTo(640, 120);
  ASSERT_TRUE(changedAndAtRest(kPaneLeft, 700, 40, 360, added)) << "Done left the added code's pane\n" << ended(*halvo);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return listedCodes() == 1; }, kChange))
      << "the list does not hold the one code: " << ::testing::PrintToString(markCounts());
  shot("09-one-code");

  // The 2FAS backup: Example (already here) and two more.
  const auto backup = std::filesystem::path(home.path) / "2fas-backup-2026-12-29.2fas";
  {
    json services = json::array({twoFASService("Example", "ann@example.com", "JBSWY3DPEHPK3PXP"),
                                 twoFASService("Forge", "ann", "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"),
                                 twoFASService("Mailbox", "ann@mail.test", "MFRGGZDFMZTWQ2LK")});
    std::ofstream(backup) << twoFASBackup(services, kBackupPassword);
  }
  chooser.answerWith(backup);
  ASSERT_TRUE(pressFor(849, 195, "Add a code, under the one row,")) << ended(*halvo);
  ASSERT_TRUE(pressFor(466, 300, "Scan a QR code instead")) << ended(*halvo);
  // "import from another app", the other ways' last link
  ASSERT_TRUE(pressFor(kImportLinkX, kImportLinkY, "\"import from another app\"")) << ended(*halvo);
  shot("10-choose");
  desk->clickAt(kTwoFASX, kTilesY);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return chooser.asked() == 2; }, kChange)) << "the chooser was not asked\n" << ended(*halvo);
  const auto open = chooser.asks().back();
  EXPECT_EQ(open.member, "OpenFile");
  EXPECT_EQ(open.acceptLabel, "Import");
  ASSERT_FALSE(open.filters.empty());
  EXPECT_EQ(open.filters[0].second, (std::vector<std::string>{"*.2fas", "*.json"}));
  ASSERT_TRUE(openCodes(*halvo));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return openBackupInk(false) > 1000; }, kChange))
      << "no password was asked for the backup\n" << ended(*halvo);
  (void)settled(kPaneLeft, 700, 40, 360);
  shot("11-password");
  desk->clickAt(640, 162);  // the password field
  for (char c : std::string(kBackupPassword)) desk->chord({c == ' ' ? KeySym(XK_space) : KeySym(XK_a + (c - 'a'))});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return openBackupInk(true) > 1000; }, kChange))
      << "the typed password left \"Open backup\" off\n" << ended(*halvo);
  (void)settled(kPaneLeft, 940, 120, 230);
  shot("12-password-typed");
  ASSERT_TRUE(primaryFor("Open backup")) << ended(*halvo);
  shot("13-review");
  ASSERT_TRUE(pressFor(kSeeAllX, kSeeAllY, "\"See all 3\"")) << ended(*halvo);
  shot("14-review-list");
  ASSERT_TRUE(clickPrimary("Add 2 codes")) << ended(*halvo);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return setUpDoneShown(); }, kChange))
      << "the import never said it added the codes\n" << ended(*halvo);
  (void)settled(kPaneLeft, 940, 40, 270);
  shot("15-added");
  desk->clickAt(kShowInFinderX, kShowInFinderY);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !files.shown().empty(); }, kChange)) << "the file manager was not asked\n" << ended(*halvo);
  EXPECT_EQ(files.shown().front(), "file://" + backup.string());

  // Quit, then launched again: three codes.
  desk->moveTo(640, 700);
  const auto quit = halvo->endWith(SIGTERM);
  ASSERT_TRUE(quit);
  const std::string log = halvo->standardError();
  EXPECT_EQ(quit->exitCode, 0) << log;
  EXPECT_NE(log.find("Halvo Codes: recovery key saved as a file (0600)"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo Codes: import read (3 codes, 0 skipped)"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo Codes: import done (2 added, 1 duplicate, 0 unsupported)"), std::string::npos) << log;
  EXPECT_EQ(log.find(key), std::string::npos) << "the recovery key reached the log";
  EXPECT_EQ(log.find(kBackupPassword), std::string::npos) << "the backup's password reached the log";
  halvo = launch();
  ASSERT_TRUE(openCodes(*halvo));
  ASSERT_TRUE(showHiddenCodes()) << ended(*halvo);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return listedCodes() == 3; }, kChange))
      << "the list does not hold three codes: " << ::testing::PrintToString(markCounts());
  (void)settled(kPaneLeft, 700, 40, 360);
  shot("16-relaunched");
  desk->moveTo(640, 700);
  const auto second = halvo->endWith(SIGTERM);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->exitCode, 0) << halvo->standardError();
}

}  // namespace
}  // namespace halvo
