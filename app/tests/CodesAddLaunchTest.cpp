// Adding codes in the launched halvo, from an empty home signed in and set up through the
// newcomer's roads: the codes shortcut, "No codes yet", "Scan a QR code": the sweep crosses
// the screen; another program's window shows the QR code of an "Example" setup link, which
// is found, named with that program and framed by brackets; Return adds it and Copy puts
// its RFC 6238 code on the CLIPBOARD. Then "Add a code" thrice: a QR code's picture dropped
// on the image pane, an 8-digit key typed, a link another program copied pasted with
// Ctrl+V; four codes listed. Screenshots go to $HALVO_ARTIFACT_DIR/screenshots/codes-add/.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cairo.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "app/tests/NewcomerHome.hpp"
#include "app/tests/ClipboardOwner.hpp"
#include "app/tests/QRWindow.hpp"
#include "app/tests/XdndTestSource.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::ClipboardOwner;
using test::IslandProbe;

constexpr const char* kExampleLink = "otpauth://totp/Example:ann@example.com?secret=JBSWY3DPEHPK3PXP&issuer=Example";

class CodesAddLaunch : public test::NewcomerLaunch {
 protected:
  void SetUp() override {
    NewcomerLaunch::SetUp();
    folder = "screenshots/codes-add";
  }
  void TearDown() override {
    if (desk && qrWindow) XDestroyWindow(desk->display(), qrWindow);
    NewcomerLaunch::TearDown();
  }
  ::testing::AssertionResult showQR(const std::string& link, int x, int y) {
    auto shown = test::showQRWindow(*desk, below, std::filesystem::path(home.path) / "example-qr.png", link, x, y);
    if (!shown) return ::testing::AssertionFailure() << test::sentence(shown.error());
    qrWindow = shown->window;
    qrSize = shown->size;
    qrLeft = shown->left;
    qrTop = shown->top;
    return ::testing::AssertionSuccess();
  }
  static bool sweepBlue(unsigned rgb) {
    const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
    return b > 200 && g > 150 && r < 200 && b > r + 40;
  }
  static bool white(unsigned rgb) { return (rgb >> 16 & 0xFF) > 235 && (rgb >> 8 & 0xFF) > 235 && (rgb & 0xFF) > 235; }
  // The pane's left part changed from `before` and came to rest (a code's ring counts
  // down at the right).
  bool paneMovedOn(std::size_t before) const { return changedAndAtRest(kPaneLeft, 700, 40, 360, before); }
  bool paneAtRest() const { return settled(kPaneLeft, 700, 40, 360); }
  // A press on the pane that shows another pane or control, at rest before the next press.
  ::testing::AssertionResult pressOnPane(int x, int y, const char* what) {
    const std::size_t before = panePrint();
    desk->clickAt(x, y);
    if (!paneMovedOn(before)) return ::testing::AssertionFailure() << what << " changed nothing on the pane";
    return ::testing::AssertionSuccess();
  }
  // Done on an added code's pane: the list comes back, the pointer over its first row.
  ::testing::AssertionResult doneBackToTheList() {
    const std::size_t before = panePrint();
    desk->clickAt(627, 157);  // Done, on the added code's bare plate
    desk->moveTo(640, 120);
    if (!paneMovedOn(before)) return ::testing::AssertionFailure() << "Done did not bring the list back";
    return ::testing::AssertionSuccess();
  }
  Window qrWindow = 0;
  int qrSize = 0, qrLeft = 0, qrTop = 0;
};

TEST_F(CodesAddLaunch, FourCodesFromTheScreenAPictureATypedKeyAndAPastedLink) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "pam_wrapper is not installed";
  if (std::system("command -v qrencode >/dev/null") != 0) GTEST_SKIP() << "qrencode is not installed";
  ASSERT_TRUE(signedInAndSetUp());
  auto halvo = launch();
  ASSERT_TRUE(openCodes(*halvo));
  shot("01-codes-hidden");
  ASSERT_TRUE(showHiddenCodes()) << ended(*halvo);
  shot("02-no-codes-yet");
  ASSERT_TRUE(clickPrimary("Scan a QR code")) << ended(*halvo);
  // Nothing to find yet: the sweep crosses the screen, left of the notch's panel.
  const int tall = desk->height();
  const bool swept = DesktopDriver::waitFor(
      [&] { return countIn(300, 330, 60, tall - 1, [](unsigned rgb) { return sweepBlue(rgb); }) > 4; }, 10s);
  desk->screenshot("03-sweep", tall, folder);
  EXPECT_TRUE(swept) << "no sweep on screen";
  // The site's QR code comes on screen: found, named and framed.
  ASSERT_TRUE(showQR(kExampleLink, 30, 420));
  auto leftBracket = [&] {
    return countIn(qrLeft - 4, qrLeft - 1, qrTop + 12, qrTop + 24, [](unsigned rgb) { return white(rgb); });
  };
  const bool found = DesktopDriver::waitFor([&] { return leftBracket() > 10; }, 20s);
  // The brackets drawn in full round the code, and the panel naming it at rest.
  (void)settled(qrLeft - 8, qrLeft + qrSize + 8, qrTop - 8, qrTop + qrSize + 8);
  (void)paneAtRest();
  desk->screenshot("04-found", tall, folder);
  ASSERT_TRUE(found) << "no bracket by the code's top left corner\n" << ended(*halvo);
  const int right = qrLeft + qrSize;
  EXPECT_GT(countIn(right + 1, right + 4, qrTop + qrSize - 24, qrTop + qrSize - 12, [](unsigned rgb) { return white(rgb); }), 10)
      << "no bracket by the bottom right corner";
  // Return adds it (the pointer over the panel, which has the keys).
  desk->moveTo(640, 200);
  desk->chord({XK_Return});
  auto bright = [](unsigned rgb) { return (rgb >> 16 & 0xFF) > 220 && (rgb >> 8 & 0xFF) > 220 && (rgb & 0xFF) > 220; };
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return countIn(400, 560, 88, 106, bright) > 40; }, kChange))
      << "Return added nothing\n" << ended(*halvo);
  ASSERT_TRUE(paneAtRest()) << "the added code's pane never came to rest";
  shot("05-added");
  // Copy puts the code of the secret, worked out here, on the CLIPBOARD.
  const auto before = std::chrono::system_clock::now();
  desk->clickAt(556, 157);
  test::Clipboard board;
  ASSERT_TRUE(DesktopDriver::waitFor([&] {
    board = test::readClipboard(desk->display());
    return board.text.size() == 6;
  }, 10s)) << "nothing reached the clipboard";
  const auto after = std::chrono::system_clock::now();
  const std::string key = "Hello!\xde\xad\xbe\xef";  // JBSWY3DPEHPK3PXP
  EXPECT_TRUE(board.text == test::rfc6238(key, before) || board.text == test::rfc6238(key, after) ||
              board.text == test::rfc6238(key, after + 5s))
      << board.text << " is not the code of the secret";
  shot("06-copied");
  ASSERT_TRUE(doneBackToTheList());
  shot("07-listed");

  // "Add a code" again: a picture of another site's QR code dropped on the image pane.
  XDestroyWindow(desk->display(), qrWindow);
  qrWindow = 0;
  XSync(desk->display(), False);
  ASSERT_TRUE(pressOnPane(839, 200, "Add a code"));  // under the one row
  shot("08-type-key");
  ASSERT_TRUE(pressOnPane(476, 299, "Scan a QR code instead"));
  ASSERT_TRUE(pressOnPane(490, 121, "\"use an image\""));  // the other ways' first link
  shot("09-image");
  const auto png = std::filesystem::path(home.path) / "second-qr.png";
  ASSERT_EQ(std::system(("qrencode -s 6 -m 4 -o '" + png.string() +
                         "' 'otpauth://totp/Second:bo@example.com?secret=GEZDGNBVGY3TQOJQ&issuer=Second'").c_str()),
            0);
  const std::size_t cold = panePrint();
  {
    test::XdndSource source(server->display, notchWindow(), {640, 150}, {640, 170}, "file://" + png.string() + "\r\n");
    ASSERT_TRUE(paneMovedOn(cold)) << "the image pane did not light up under the drag";
    shot("10-image-hot");
    const std::size_t hot = panePrint();
    source.dropNow();
    EXPECT_TRUE(DesktopDriver::waitFor([&] { return source.finished(); }, kChange)) << "the drop never finished";
    ASSERT_TRUE(paneMovedOn(hot)) << "the dropped picture changed nothing on the pane";
  }
  shot("11-image-found");
  desk->moveTo(640, 200);
  desk->chord({XK_Return});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return countIn(400, 560, 88, 106, bright) > 40; }, kChange))
      << "the dropped picture's code was not added\n" << ended(*halvo);
  ASSERT_TRUE(paneAtRest()) << "the added code's pane never came to rest";
  ASSERT_TRUE(doneBackToTheList());
  shot("12-two-listed");

  // A typed key of an 8-digit code.
  ASSERT_TRUE(pressOnPane(839, 253, "Add a code"));  // under two rows
  desk->clickAt(510, 139);
  type("third");
  desk->clickAt(650, 203);
  type("mfrggzdfmztwq2lk");
  ASSERT_TRUE(pressOnPane(862, 253, "Change"));
  shot("13-type-key-options");
  ASSERT_TRUE(pressOnPane(536, 243, "8 digits"));
  desk->clickAt(848, 403);  // Add code, under the settings
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return countIn(400, 560, 88, 106, bright) > 40; }, kChange))
      << "the typed key was not added\n" << ended(*halvo);
  desk->moveTo(640, 120);
  ASSERT_TRUE(paneAtRest()) << "the added code's pane never came to rest";
  shot("14-typed-added");
  desk->clickAt(556, 157);  // Copy: eight digits
  ASSERT_TRUE(DesktopDriver::waitFor([&] {
    board = test::readClipboard(desk->display());
    return board.text.size() == 8;
  }, 10s)) << "no 8-digit code reached the clipboard (" << board.text << ")";
  EXPECT_TRUE(std::all_of(board.text.begin(), board.text.end(), [](char c) { return c >= '0' && c <= '9'; }));
  ASSERT_TRUE(doneBackToTheList());
  shot("15-three-listed");

  // A setup link another program copied, pasted with Ctrl+V on the paste pane.
  {
    ClipboardOwner owner(server->display, "otpauth://totp/Fourth:cy@example.com?secret=MFRGGZDFMZTWQ2LK&issuer=Fourth");
    ASSERT_TRUE(owner.owning());
    ASSERT_TRUE(pressOnPane(839, 306, "Add a code"));  // under three rows
    ASSERT_TRUE(pressOnPane(476, 299, "Scan a QR code instead"));
    ASSERT_TRUE(pressOnPane(592, 121, "\"paste a setup link\""));
    shot("16-paste-empty");
    const std::size_t empty = panePrint();
    desk->chord({XK_Control_L, XK_v});
    ASSERT_TRUE(paneMovedOn(empty)) << "Ctrl+V showed no preview";
    shot("17-paste-preview");
    EXPECT_GT(owner.served(), 0) << "the link was never asked for";
  }
  desk->clickAt(848, 271);  // Add code, under the preview card
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return countIn(400, 560, 88, 106, bright) > 40; }, kChange))
      << "the pasted link was not added\n" << ended(*halvo);
  desk->moveTo(640, 120);
  ASSERT_TRUE(paneAtRest()) << "the added code's pane never came to rest";
  ASSERT_TRUE(doneBackToTheList());
  shot("18-four-listed");
  // Four rows: four marks down the left, lighter than the screen's plate.
  const bool four = DesktopDriver::waitFor([&] {
    int marks = 0;
    const auto lit = [](unsigned rgb) { return (rgb >> 16 & 0xFF) > 40 || (rgb >> 8 & 0xFF) > 40 || (rgb & 0xFF) > 40; };
    // The four row slots only: the foot line's lock sits where a fifth mark would.
    for (int y = 127; y < 327; y += 53) marks += countIn(386, 412, y, y + 40, lit) > 100;
    return marks == 4;
  }, kChange);
  EXPECT_TRUE(four) << "the list does not show four codes";
  const auto log = ended(*halvo);
  EXPECT_NE(log.find("Halvo Codes: found a QR code on screen (1 code)"), std::string::npos) << log;
}

}  // namespace
}  // namespace halvo
