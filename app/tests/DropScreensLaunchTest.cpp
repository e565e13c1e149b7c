// The Drop screens in the launched program from an empty home, reached as a newcomer
// reaches them: the Drop tile added to Home from the gallery (Edit Home, the header's +,
// the strip's Drop tile, Done) and opened from its plate. Signed out, the screen offers
// the sign-in doors; Google opens the browser (a stand-in xdg-open on PATH) with an S256
// challenge, and the link the browser hands back, forwarded by a second halvo over the
// session bus, signs in. Against the Drop stand-in the name pane takes a typed name, the
// You pane shows the stand-in's tag and copies the handle; home adds moss by name#tag,
// moss's Mac (played by the test) accepts, and a file dragged from another program onto
// moss's face goes to moss with its receipts; a 503 shows the banner, Try again clears it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "drop/tests/DropEngineFixture.hpp"
#include "platform/crypto/Base64.hpp"
#include "platform/crypto/Hash.hpp"
#include "platform/tests/ArtifactFolder.hpp"
#include "platform/tests/PrivateBusDaemon.hpp"
// Xlib's macros last.
#include "app/tests/FileChooserStandIn.hpp"
#include "app/tests/NewcomerHome.hpp"
#include "app/tests/XdndTestSource.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {
// In the file's own namespace, as the drop road's launch test, its batch neighbour, names it too.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DropServiceContract);

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;
using Fault = test::DropStandIn::Fault;

// Moss's Mac: its engine on a loop of the test's, against the same stand-in.
struct MossMac {
  platform::ManualClock clock{DropDate{} + std::chrono::seconds(1'798'365'600)};
  platform::RunLoop loop{clock};
  droptest::DropMacUnderTest mac;
  explicit MossMac(test::DropStandIn& service) : mac(loop, service, "tokMoss") {}
  template <class T>
  auto run(platform::Task<T> task) {
    return droptest::finish(loop, clock, std::move(task), 5);
  }
};

class DropScreensLaunch : public test::NewcomerLaunch {
 protected:
  const std::string kite = "pidKite000000000000000", moss = "pidMoss000000000000000";
  test::DropStandIn drop;
  std::optional<platform::testing::PrivateBusDaemon> bus;
  fs::path opened;  // what the stand-in xdg-open was asked to open, a line each

  void SetUp() override {
    NewcomerLaunch::SetUp();
    if (IsSkipped()) return;
    folder = "screenshots/drop-screens";
    home.setDefaults({{Settings::openOnHoverKey, false}});
    bus.emplace();
    if (!bus->why().empty()) GTEST_SKIP() << bus->why();
    environment["DBUS_SESSION_BUS_ADDRESS"] = bus->address();
    // Kite has an account but no name yet; moss is known by moss#3101.
    drop.addAccount({kite, "", 4242, "sess-kite"});
    drop.addAccount({moss, "moss", 3101, "tokMoss"});
    for (const auto& pid : {kite, moss}) drop.setMeExtras(pid, {{"capabilities", {{"friends", true}}}});
    // The stand-in's hint socket tells the program of each change the other side makes.
    environment["HALVO_DROP_ORIGIN"] = drop.url();
    browserInHome();
    account.answer("POST", "/auth/oauth/handoff", 200, R"({"token":"sess-kite","email":"kite@example.com"})");
  }
  void TearDown() override {
    if (onOther) switchMacs();
    drop.stop();
    NewcomerLaunch::TearDown();
  }

  // The browser: a stand-in xdg-open first on PATH, writing what it was asked to open.
  void browserInHome() {
    const fs::path bin = home.path / "bin";
    fs::create_directories(bin);
    opened = home.path / "opened.txt";
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    std::string paths = bin.string();
    paths += ":";
    paths += path ? path : "/usr/bin:/bin";
    environment["PATH"] = paths;
  }

  // A second Mac for a two-program road: a screen, a home, a session bus and a browser of
  // its own. The helpers act on one Mac at a time; switchMacs() hands them the other.
  struct OtherMac {
    test::Xvfb screen;
    test::Xvfb* server = &screen;
    std::unique_ptr<DesktopDriver> desk;
    Window below = 0;
    test::LaunchHome home;
    std::optional<platform::testing::PrivateBusDaemon> bus;
    std::map<std::string, std::string> environment;
    fs::path opened;
    std::string folder;
  };
  std::unique_ptr<OtherMac> other;
  bool onOther = false;
  void switchMacs() {
    std::swap(server, other->server);
    std::swap(desk, other->desk);
    std::swap(below, other->below);
    std::swap(home.path, other->home.path);
    std::swap(environment, other->environment);
    std::swap(opened, other->opened);
    std::swap(folder, other->folder);
    onOther = !onOther;
  }
  ::testing::AssertionResult startOtherMac(const std::string& otherFolder) {
    other = std::make_unique<OtherMac>();
    if (!other->screen.start(test::findXvfb())) return ::testing::AssertionFailure() << "the second Xvfb did not start";
    other->desk = std::make_unique<DesktopDriver>(other->screen.display);
    if (!*other->desk) return ::testing::AssertionFailure() << "no second display";
    other->below = other->desk->openWindow(0, 0, other->desk->width() - 10, other->desk->height());
    other->desk->moveTo(640, 600);
    other->bus.emplace();
    if (!other->bus->why().empty()) return ::testing::AssertionFailure() << other->bus->why();
    other->environment = environment;
    other->environment["DBUS_SESSION_BUS_ADDRESS"] = other->bus->address();
    other->folder = otherFolder;
    switchMacs();
    home.setDefaults({{Settings::openOnHoverKey, false}});
    browserInHome();
    switchMacs();
    return ::testing::AssertionSuccess();
  }

  std::vector<std::string> openedURLs() const {
    std::ifstream in(opened);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // A query value of a URL, percent-decoding left out (base64url needs none).
  static std::string queryValue(const std::string& url, const std::string& name) {
    const auto at = url.find(name + "=");
    if (at == std::string::npos) return {};
    const auto from = at + name.size() + 1;
    return url.substr(from, url.find('&', from) - from);
  }

  // Types as a person does: a capital with Shift held.
  void typeText(const std::string& text) {
    for (const char c : text) {
      if (c >= 'A' && c <= 'Z') desk->chord({XK_Shift_L, KeySym(XK_a + (c - 'A'))});
      else if (c == '#') desk->chord({XK_Shift_L, XK_3});
      else desk->chord({c == '.' ? KeySym(XK_period) : c == ' ' ? KeySym(XK_space) : KeySym(c)});
      pause(25ms);
    }
  }

  int mid() const { return desk->width() / 2; }
  // The island's width on the Drop screen's home and on its bare panes (points).
  static constexpr int kScreenWidth = 580, kBareWidth = 480;
  int grid() const { return mid() - 265 + 14; }
  // Where the cards put what the road clicks (screen pixels, found in the road's pictures).
  static constexpr int kCardWidth = 452, kReviewX = 846, kAskRowY = 131;
  static constexpr int kCardFaceX = 430, kCardFaceY = 117, kSwitchX = 848, kSwitchY = 202, kBackX = 397;
  static constexpr int kNewGroupX = 850, kNewGroupY = 92, kGroupFieldX = 670, kGroupFieldY = 109, kFirstTileX = 436,
                       kFirstTileY = 205;
  static constexpr int kGridTop = 44;
  // The gallery's strip under Home's two rows; its small tiles 94 wide, 10 apart, Drop
  // the third from the end.
  static constexpr int kStripWidth = 502, kTileHalf = 47, kTilePitch = 104;
  static int tilesY(int rows) { return kGridTop + 128 * rows - 10 + 63 + 47; }
  // Edit Home from the page menu, the gallery from the header's +, its strip scrolled to
  // the end, the Drop tile (third from the end), Done; each click once its target is drawn.
  ::testing::AssertionResult addDropToHome(LaunchedHalvo& halvo) {
    IslandProbe island{*desk};
    if (!openIslandWithClick(island)) return ::testing::AssertionFailure() << "no open notch\n" << ended(halvo);
    const int left = mid() - 265;
    const auto doneButton = [&] { return lightIn(left + 456, left + 516, 8, 28) > 300; };
    // More's dots, drawn at seven tenths of their glyph box, are small enough to read grey.
    if (auto r = seen([&] { return lightIn(left + 14, left + 52, 12, 24) > 20 && lightIn(left + 491, left + 511, 14, 22, 140) > 3; },
                      "Home's header", halvo);
        !r)
      return r;
    desk->clickAt(left + 530 - 14 - 15, 18);  // More
    // The menu's "Ask Zeruzi" in white over the Weather tile's blue.
    if (auto r = seen([&] { return lightIn(left + 342, left + 395, 76, 88) > 30; }, "the page menu", halvo); !r) return r;
    desk->clickAt(left + 530 - 12 - 120, 36 + 5 + 14);  // Edit Home
    if (auto r = seen(doneButton, "Edit Home", halvo); !r) return r;
    desk->clickAt(grid() + 15, 18);  // the header's +
    if (auto r = seen([&] { return lightIn(grid(), grid() + 96, 328, 341) > 40; }, "the gallery", halvo); !r) return r;
    // Sideways wheel turns over the strip until more of them move it no further: its end.
    desk->moveTo(grid() + 250, tilesY(2));
    const auto wheel = [&] {
      for (int i = 0; i < 20; ++i) {
        XTestFakeButtonEvent(desk->display(), 7, True, CurrentTime);
        XTestFakeButtonEvent(desk->display(), 7, False, CurrentTime);
      }
      XSync(desk->display(), False);
    };
    const auto strip = [&] { return printOf(grid(), grid() + kStripWidth, 351, 463); };
    const auto settled = [&] {
      std::size_t last = strip();
      return DesktopDriver::waitFor(
          [&] {
            const std::size_t now = strip();
            return std::exchange(last, now) == now && DesktopDriver::holdsFor([&] { return strip() == now; }, 300ms);
          },
          kChange);
    };
    const bool atEnd = DesktopDriver::waitFor(
        [&] {
          wheel();
          if (!settled()) return false;
          const std::size_t before = strip();
          wheel();
          return settled() && strip() == before;
        },
        2 * kChange);
    if (!atEnd) return seen([] { return false; }, "the strip's end", halvo);
    desk->clickAt(grid() + kStripWidth - kTileHalf - 2 * kTilePitch, tilesY(2));
    if (!DesktopDriver::waitFor([&] { return savedHome().find(R"({"kind":"drop")") != std::string::npos; }, kChange)) {
      shot("failed-the-drop-tile");
      return ::testing::AssertionFailure() << "the Drop tile was not added\n" << savedHome() << "\n" << ended(halvo);
    }
    desk->clickAt(left + 530 - 14 - 30, 18);  // Done
    // Home again, the Drop plate in the first seat of its third row.
    return seen([&] { return !doneButton() && lightIn(grid() + 29, grid() + 60, 312, 324, 100) > 15; }, "the Drop plate", halvo);
  }
  void openDropPlate() { desk->clickAt(grid() + 59, kGridTop + 256 + 59); }
  // Whether the keyboard goes to the notch's window now.
  bool keyboardOnNotch() const {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(desk->display(), &focus, &revert);
    return focus != 0 && focus == notchWindow();
  }
  // Pixels near a colour in a box of the screen (each channel within 24).
  int near(int x0, int x1, int y0, int y1, int R, int G, int B) const {
    return countIn(x0, x1, y0, y1, [=](unsigned rgb) {
      return std::abs(int(rgb >> 16 & 0xFF) - R) < 24 && std::abs(int(rgb >> 8 & 0xFF) - G) < 24 &&
             std::abs(int(rgb & 0xFF) - B) < 24;
    });
  }
  // Kite's calls to a route (the program's, by its session).
  std::size_t kiteCalls(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : drop.requests()) n += r.path == path && r.header("authorization") == "Bearer sess-kite";
    return n;
  }
  // The body of the first request to a route ("{}" when none came).
  std::string bodyOf(const std::string& method, const std::string& path) const {
    for (const auto& r : drop.requests())
      if (r.method == method && r.path == path) return r.body.empty() ? std::string("{}") : r.body;
    return "{}";
  }
  // Ink at least this light (white text by default) in a box.
  int lightIn(int x0, int x1, int y0, int y1, int level = 200) const {
    return countIn(x0, x1, y0, y1, [level](unsigned rgb) { return int(rgb >> 16 & 0xFF) > level && int(rgb >> 8 & 0xFF) > level; });
  }
  // Signed out, Google's door (under Apple's light one) opens the browser; the link it hands
  // back, forwarded by a second halvo, signs in. `start` is the address the browser got.
  ::testing::AssertionResult signInWithGoogle(LaunchedHalvo& halvo, std::string& browserGot) {
    std::optional<std::pair<int, int>> apple;
    if (auto r = seen([&] { return (apple = primaryButton()).has_value(); }, "sign-in doors", halvo); !r) return r;
    // The sign-in draws its own header in an island of its own width, no "‹ Home" band.
    if (auto r = seen([&] { return std::abs(panelWidthAt(30) - kBareWidth) <= 4; }, "the bare island", halvo); !r) return r;
    shot("1-sign-in");
    desk->clickAt(apple->first, apple->second + 38);
    const std::size_t handoffs = account.requestsTo("POST", "/auth/oauth/handoff").size();
    if (!DesktopDriver::waitFor([&] { return !openedURLs().empty(); }, kChange))
      return ::testing::AssertionFailure() << "no browser opened\n" << ended(halvo);
    browserGot = openedURLs().front();
    // Waiting for the browser: the doors give way to the waiting card.
    if (auto r = seen([&] { return !primaryButton().has_value(); }, "the waiting card", halvo); !r) return r;
    shot("2-waiting");
    auto env = environment;
    env["HALVO_ACCOUNT_ORIGIN"] = account.origin();
    LaunchedHalvo second({server->display, home.path, env, {"halvo://auth?code=tKiteCode_123456"}});
    if (!DesktopDriver::waitFor([&] { return !second.running(); }, kChange))
      return ::testing::AssertionFailure() << "the second halvo stayed";
    if (!DesktopDriver::waitFor([&] { return account.requestsTo("POST", "/auth/oauth/handoff").size() > handoffs; }, kChange))
      return ::testing::AssertionFailure() << "no handoff\n" << ended(halvo);
    return ::testing::AssertionSuccess();
  }
  // The name pane, its "?" face in the field's card: the name typed, Return, the You pane.
  ::testing::AssertionResult nameAs(LaunchedHalvo& halvo, const std::string& typed) {
    if (auto r = seen([&] { return near(438, 470, 125, 157, 100, 90, 230) > 100; }, "the name pane", halvo); !r) return r;
    shot("3-name");
    desk->clickAt(522, 142);
    if (!DesktopDriver::waitFor([&] { return keyboardOnNotch(); }, kChange))
      return ::testing::AssertionFailure() << "the click gave the notch no keyboard\n" << ended(halvo);
    typeText(typed);
    // As typed, lower-cased: the face takes the name's letter, the "#····" moves past the name.
    if (auto r = seen([&] { return near(438, 470, 125, 157, 100, 90, 230) < 20 && lightIn(634, 654, 131, 153, 80) > 15; },
                      "the typed name", halvo);
        !r)
      return r;
    shot("4-name-typed");
    const std::size_t named = drop.requestCount("/v1/me/name");
    desk->chord({XK_Return});
    if (auto r = seen([&] { return drop.requestCount("/v1/me/name") == named + 1; }, "the name sent", halvo); !r) return r;
    // The You pane: the handle with the stand-in's tag, and Done.
    return seen([&] { return primaryButton().has_value() && colourIn(438, 470, 123, 155) > 100; }, "the You pane",
                halvo);
  }
  // The You pane's Done, then home under the first-open card, whose Got it leaves it empty.
  ::testing::AssertionResult doneToEmptyHome(LaunchedHalvo& halvo) {
    if (auto r = clickPrimary("Done"); !r) return r;
    const auto gotIt = [&] { return near(806, 866, 112, 130, 66, 66, 66) > 200; };
    if (auto r = seen(gotIt, "the first-open card", halvo); !r) return r;
    // Home keeps the shell's band on the Drop screen's own width.
    if (auto r = seen([&] { return std::abs(panelWidthAt(30) - kScreenWidth) <= 4; }, "the screen's island", halvo); !r)
      return r;
    shot("7-home");
    desk->clickAt(836, 121);
    const auto addRing = [&] { return countIn(398, 452, 106, 156, [](unsigned rgb) { return (rgb >> 8 & 0xFF) > 70; }) > 60; };
    if (auto r = seen([&] { return !gotIt() && addRing(); }, "the empty home", halvo); !r) return r;
    shot("8-home-empty");
    return ::testing::AssertionSuccess();
  }

  // Where the friend and group cards put what the two-Mac road clicks (screen pixels).
  static constexpr int kShowWordsX = 816, kShowWordsY = 277, kRemoveX = 445, kRemoveY = 349, kUndoX = 840, kUndoY = 374;
  static constexpr std::array<int, 4> kWordsRow{412, 324, 868, 397}, kWordChips{412, 356, 868, 394}, kFooterBox{{780, 890, 250, 440}},
      kAnswersBox{{790, 875, 360, 390}}, kLeaveLinkBox{{398, 640, 250, 440}};
  // Rows of members on a group card: faces down the column of the members' faces.
  int membersListed() const {
    int faces = 0, run = 0;
    for (int y = 155; y < 460; ++y) {
      const bool coloured = colourIn(401, 405, y, y) >= 3;  // left of the letter
      if (coloured) ++run;
      else {
        faces += run >= 18;
        run = 0;
      }
    }
    return faces;
  }
  // The middle of the strong red (255,69,58) in a box {x0, x1, y0, y1}: a red link or button.
  std::optional<std::pair<int, int>> redAt(const std::array<int, 4>& box) const {
    XImage* img = XGetImage(desk->display(), DefaultRootWindow(desk->display()), box[0], box[2], unsigned(box[1] - box[0]),
                            unsigned(box[3] - box[2]), AllPlanes, ZPixmap);
    if (!img) return std::nullopt;
    long sx = 0, sy = 0, n = 0;
    for (int y = 0; y < box[3] - box[2]; ++y)
      for (int x = 0; x < box[1] - box[0]; ++x) {
        const unsigned rgb = unsigned(XGetPixel(img, x, y) & 0xFFFFFF);
        if (std::abs(int(rgb >> 16 & 0xFF) - 255) < 30 && std::abs(int(rgb >> 8 & 0xFF) - 69) < 30 && std::abs(int(rgb & 0xFF) - 58) < 30)
          sx += x, sy += y, ++n;
      }
    XDestroyImage(img);
    if (n < 20) return std::nullopt;
    return std::pair{box[0] + int(sx / n), box[2] + int(sy / n)};
  }
  ::testing::AssertionResult clickRed(const std::array<int, 4>& box, const std::string& what, LaunchedHalvo& halvo) {
    std::pair<int, int> at{0, 0};
    const bool found = DesktopDriver::waitFor(
        [&] {
          if (!settled(box[0], box[1], box[2], box[3], 2s)) return false;
          const auto red = redAt(box);
          if (red) at = *red;
          return red.has_value();
        },
        kChange);
    if (!found) {
      shot("failed-" + what);
      return ::testing::AssertionFailure() << "no red " << what << "\n" << ended(halvo);
    }
    desk->clickAt(at.first, at.second);
    return ::testing::AssertionSuccess();
  }

  // The add pane's own header, "Add a friend", beside the notch of a bare island.
  bool addPaneShown() const { return lightIn(420, 504, 11, 25) > 40 && std::abs(panelWidthAt(30) - kBareWidth) <= 4; }
  // Colour, not grey or white, in a box: a friend's or group's face.
  int colourIn(int x0, int x1, int y0, int y1) const {
    return countIn(x0, x1, y0, y1, [](unsigned rgb) {
      const int r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
      return std::max({r, g, b}) - std::min({r, g, b}) > 90;
    });
  }
  // A friend's face in the first seat, "New group" offered: a friend, not a request waiting.
  bool friendInFirstSeat() const {
    return colourIn(413, 437, 119, 143) > 200 && lightIn(kNewGroupX - 28, kNewGroupX + 28, kNewGroupY - 6, kNewGroupY + 6, 130) > 20;
  }
  // From the Drop screen's home on an empty start: a Mac of the road signed in and named.
  ::testing::AssertionResult signedInAndNamed(LaunchedHalvo& halvo, const std::string& name) {
    if (auto r = addDropToHome(halvo); !r) return r;
    openDropPlate();
    std::string start;
    if (auto r = signInWithGoogle(halvo, start); !r) return r;
    if (auto r = nameAs(halvo, name); !r) return r;
    return doneToEmptyHome(halvo);
  }
  // A part of the screen as a picture of its own, in the folder of the screenshots.
  void crop(const std::string& name, int x0, int y0, int x1, int y1) const {
    XImage* img = XGetImage(desk->display(), DefaultRootWindow(desk->display()), x0, y0, unsigned(x1 - x0), unsigned(y1 - y0),
                            AllPlanes, ZPixmap);
    if (!img) return;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(img->data),
                                                                   CAIRO_FORMAT_RGB24, x1 - x0, y1 - y0, img->bytes_per_line);
    const fs::path at = halvo::platform::testing::artifactFolder(folder);
    cairo_surface_write_to_png(surface, (at / (name + ".png")).c_str());
    cairo_surface_destroy(surface);
    XDestroyImage(img);
  }

  // Waits for a state to show and stay (a pane passing by in its entrance is not it).
  ::testing::AssertionResult seen(const std::function<bool()>& state, const std::string& what, LaunchedHalvo& halvo) {
    if (DesktopDriver::waitFor([&] { return state() && DesktopDriver::holdsFor(state, 250ms); }, kChange))
      return ::testing::AssertionSuccess();
    shot("failed-" + what);
    return ::testing::AssertionFailure() << what << " never showed\n" << ended(halvo);
  }
};


TEST_F(DropScreensLaunch, ANewcomerSignsInPicksANameAddsAFriendAndSendsAFile) {
  MossMac mossMac(drop);
  ASSERT_TRUE(mossMac.run(mossMac.mac.engine->refresh()));
  ASSERT_TRUE(mossMac.mac.engine->registered());
  auto halvo = launch();
  ASSERT_TRUE(addDropToHome(*halvo));
  openDropPlate();
  // Signed out: the three doors, Apple's the light one, Google's under it.
  std::string start;
  ASSERT_TRUE(signInWithGoogle(*halvo, start));
  EXPECT_TRUE(start.starts_with(account.origin() + "/auth/oauth/google/start?")) << start;
  const std::string challenge = queryValue(start, "challenge");
  EXPECT_EQ(challenge.size(), 43u) << start;
  const auto exchange = nlohmann::json::parse(account.requestsTo("POST", "/auth/oauth/handoff").front().body);
  EXPECT_EQ(platform::base64URLEncode(platform::sha256(platform::bytesOf(exchange.value("verifier", "")))), challenge)
      << "the challenge is not the verifier's SHA-256";

  // Signed in without a name: the name pane, then the You pane.
  ASSERT_TRUE(nameAs(*halvo, "Kite.Flyer"));
  EXPECT_EQ(nlohmann::json::parse(bodyOf("POST", "/v1/me/name")), (nlohmann::json{{"name", "kite.flyer"}}));
  shot("5-you");
  // Copy: another program reads the handle from CLIPBOARD; the kit's text link says so in
  // its own ink, not green.
  desk->clickAt(472, 198);
  test::Clipboard board;
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return (board = test::readClipboard(desk->display())).text == "kite.flyer#4242"; }, 10s))
      << "the clipboard holds \u2039" << board.text << "\u203a";
  EXPECT_EQ(near(420, 562, 189, 207, 48, 209, 88), 0) << "the copied link turned green";
  shot("6-you-copied");
  ASSERT_TRUE(doneToEmptyHome(*halvo));
  // The copy was the You pane's: home's own copy mark starts uncopied.
  EXPECT_EQ(near(536, 570, 270, 296, 48, 209, 88), 0) << "home's copy mark came green from the You pane";
  desk->clickAt(425, 131);

  // Add: " Moss#3101 " typed reads as a handle (the green check), Return sends it.
  // The pane's own header, "Add a friend", beside the notch of a bare island.
  const auto addPane = [&] { return addPaneShown(); };
  ASSERT_TRUE(seen(addPane, "the add pane", *halvo));
  shot("9-add");
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return keyboardOnNotch(); }, kChange)) << "the add pane took no keyboard";
  typeText(" Moss#3101 ");
  ASSERT_TRUE(seen([&] { return near(824, 848, 79, 103, 48, 209, 88) > 100; }, "the handle's check", *halvo));
  shot("10-add-typed");
  desk->chord({XK_Return});
  ASSERT_TRUE(seen([&] { return near(420, 450, 43, 73, 48, 209, 88) > 200; }, "Request sent", *halvo));
  shot("11-add-sent");
  EXPECT_EQ(nlohmann::json::parse(bodyOf("POST", "/v1/friends/requests")), (nlohmann::json{{"to", "moss#3101"}}));
  // Moss's Mac sees the request and accepts it.
  ASSERT_TRUE(mossMac.run(mossMac.mac.engine->refresh()));
  const auto asks = mossMac.mac.engine->requests();
  ASSERT_EQ(asks.size(), 1u);
  auto accepted = mossMac.run(mossMac.mac.engine->accept(asks.front().id));
  ASSERT_TRUE(accepted && *accepted);
  ASSERT_TRUE(clickPrimary("Done"));
  // Moss's face shows once the program has heard: a teal disc where the first face sits.
  ASSERT_TRUE(seen([&] { return near(413, 437, 119, 143, 20, 200, 190) > 200; }, "moss's face", *halvo));
  shot("12-home-moss");

  // report.pdf dragged from another program onto moss's face. Its first chunk finds the
  // storage busy once, so the send waits a while at its start.
  const fs::path report = home.path / "report.pdf";
  {
    std::string bytes(9'000'000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + 17);
    std::ofstream(report, std::ios::binary) << bytes;
  }
  drop.script("PUT", "/v1/drops/*", Fault::answerWith(503, R"({"error":"storage_unavailable"})"));
  const Window notch = notchWindow();
  ASSERT_NE(notch, 0u);
  {
    test::XdndSource source(server->display, notch, {425, 131}, {425, 131}, "file://" + report.string() + "\r\n");
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.statusHeard(); }, kChange)) << "the notch never answered";
    source.dropNow();
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.finished(); }, kChange)) << "the drop never finished";
    EXPECT_TRUE(source.accepted());
  }
  // The Recent row: the file's icon and "sending 0%" while the storage waits.
  const auto rowShown = [&] { return lightIn(454, 540, 222, 238) > 40; };
  ASSERT_TRUE(seen(rowShown, "the sending row", *halvo));
  shot("13-sending");
  std::string sendId;
  ASSERT_TRUE(DesktopDriver::waitFor(
      [&] {
        for (const auto& r : drop.requests())
          if (r.method == "PUT" && r.path.starts_with("/v1/drops/")) sendId = r.path.substr(10, r.path.find('/', 10) - 10);
        return !sendId.empty() && drop.drop(sendId) && drop.drop(sendId)->state == "ready";
      },
      60s))
      << ended(*halvo);
  // Moss's Mac hears of it ("delivered"), then saves it ("saved", with the green check).
  ASSERT_TRUE(mossMac.run(mossMac.mac.engine->refresh()));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return drop.drop(sendId)->receipts.size() == 1; }, kChange));
  // The receipt's hint brings kite's inbox up to date: a listing after the receipt came.
  const auto listedAfterTheReceipt = [&] {
    const auto all = drop.requests();
    auto receipt = std::find_if(all.rbegin(), all.rend(), [](const auto& r) { return r.path.ends_with("/receipts"); });
    return std::any_of(all.rbegin(), receipt, [](const auto& r) {
      return r.path == "/v1/inbox" && r.header("authorization") == "Bearer sess-kite";
    });
  };
  ASSERT_TRUE(DesktopDriver::waitFor(listedAfterTheReceipt, kChange)) << ended(*halvo);
  shot("14-delivered");
  std::optional<DropOutcome<fs::path>> saved;
  platform::spawn(mossMac.loop, mossMac.mac.engine->save(sendId), [&](DropOutcome<fs::path> r) { saved = std::move(r); });
  for (int i = 0; i < 30 && !saved; ++i) {
    mossMac.loop.runUntil([&] { return saved.has_value(); }, 1s);
    if (!saved) mossMac.clock.advance(std::chrono::seconds(1));
  }
  ASSERT_TRUE(saved && *saved);
  const auto check = [&] { return near(862, 884, 228, 250, 48, 209, 88) > 150; };
  ASSERT_TRUE(seen(check, "the saved check", *halvo));
  shot("15-saved");

  // Another request while the server answers 503: the add pane's banner, its icon orange;
  // Try again clears it and brings the store up to date.
  drop.script("POST", "/v1/friends/requests", Fault::answerWith(503, R"({"error":"server_error"})"));
  desk->clickAt(483, 131);
  ASSERT_TRUE(seen(addPane, "the second add pane", *halvo));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return keyboardOnNotch(); }, kChange)) << "the add pane took no keyboard";
  typeText("birch#2020");
  desk->chord({XK_Return});
  // The banner's icon, orange, at its leading edge.
  const auto orange = [&] {
    return countIn(432, 454, 147, 173, [](unsigned rgb) {
             const int r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
             return r > 170 && g > 100 && g < 180 && b < 60;
           }) > 4;
  };
  ASSERT_TRUE(seen(orange, "the banner", *halvo));
  shot("16-banner");
  const std::size_t before = drop.requestCount("/v1/me");
  desk->clickAt(768, 160);  // Try again
  ASSERT_TRUE(seen([&] { return !orange() && drop.requestCount("/v1/me") > before; }, "the banner cleared", *halvo));
  shot("17-banner-cleared");
  const std::string log = ended(*halvo);
  EXPECT_NE(log.find("Halvo Drop: friend request sent to \u2039moss#3101\u203a"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo Drop: sending \u2039report.pdf\u203a (9 MB) to \u2039moss#3101\u203a from the Drop screen"),
            std::string::npos)
      << log;
  const auto sentDrop = drop.drop(sendId);
  ASSERT_TRUE(sentDrop);
  EXPECT_NE(std::ranges::find(sentDrop->receipts, std::pair<std::string, std::string>{moss, "saved"}), sentDrop->receipts.end());
}

// A request from moss answered on its card, moss's friend card switching always-save and
// sending report.pdf through the desktop's chooser (the stand-in portal on the private
// bus), then a group made with moss from the picker.
TEST_F(DropScreensLaunch, ARequestIsAcceptedOnItsCardAndTheFriendCardSendsAndAGroupIsMade) {
  MossMac mossMac(drop);
  ASSERT_TRUE(mossMac.run(mossMac.mac.engine->refresh()));
  drop.setMeExtras(kite, {{"capabilities", {{"friends", true}, {"groups", true}}}});
  const fs::path report = home.path / "report.pdf";
  { std::ofstream(report, std::ios::binary) << std::string(40'000, 'r'); }
  test::FileChooserStandIn chooser(bus->address(), report);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return chooser.named(); }, kChange)) << "the chooser never got its name";
  auto halvo = launch();
  ASSERT_TRUE(addDropToHome(*halvo));
  openDropPlate();
  std::string start;
  ASSERT_TRUE(signInWithGoogle(*halvo, start));
  ASSERT_TRUE(nameAs(*halvo, "kite"));
  ASSERT_TRUE(doneToEmptyHome(*halvo));

  // Moss asks: home shows "Asking to add you" above the faces; its row opens the card.
  auto asked = mossMac.run(mossMac.mac.engine->addFriend(DropHandle{"kite", 4242}));
  ASSERT_TRUE(asked && *asked);
  // Moss's teal face leads the row, its "Review" at the end.
  const auto askRow = [&] {
    return near(405, 435, 116, 146, 20, 200, 190) > 150 && lightIn(kReviewX - 24, kReviewX + 24, kAskRowY - 7, kAskRowY + 7) > 20;
  };
  ASSERT_TRUE(seen(askRow, "the request on home", *halvo));
  shot("20-asked");
  desk->clickAt(kReviewX, kAskRowY);
  // The request card: a bare island of its own width, Accept its light button.
  ASSERT_TRUE(seen([&] { return std::abs(panelWidthAt(30) - kCardWidth) <= 4 && primaryButton().has_value(); }, "the request card",
                   *halvo));
  shot("21-request-card");
  ASSERT_TRUE(clickPrimary("Accept"));
  // Home again, moss's teal face in the first seat.
  ASSERT_TRUE(seen([&] { return near(413, 437, 119, 143, 20, 200, 190) > 200; }, "moss's face", *halvo));
  shot("22-home-moss");

  // Moss's card: the light "Send a file" beside the face.
  desk->clickAt(425, 131);
  ASSERT_TRUE(seen([&] { return primaryButton().has_value() && near(kCardFaceX - 16, kCardFaceX + 16, kCardFaceY - 16,
                                                                      kCardFaceY + 16, 20, 200, 190) > 300; },
                   "moss's card", *halvo));
  shot("23-friend-card");
  // Always save: the switch's track turns blue.
  const auto switchOn = [&] { return near(kSwitchX - 16, kSwitchX + 4, kSwitchY - 8, kSwitchY + 8, 10, 132, 255) > 30; };
  EXPECT_FALSE(switchOn());
  desk->clickAt(kSwitchX, kSwitchY);
  ASSERT_TRUE(seen(switchOn, "always-save on", *halvo));
  shot("24-always-save");
  // Send a file: the chooser asked with the card's words, what it answers goes to moss.
  ASSERT_TRUE(clickPrimary("Send a file"));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return chooser.asked() > 0; }, kChange)) << ended(*halvo);
  const auto ask = chooser.asks().front();
  EXPECT_EQ(ask.title, "Choose a file. It goes to moss.");
  EXPECT_EQ(ask.acceptLabel, "Send");
  EXPECT_TRUE(ask.parent.starts_with("x11:")) << ask.parent;
  ASSERT_TRUE(DesktopDriver::waitFor(
      [&] {
        for (const auto& r : drop.requests())
          if (r.method == "POST" && r.path == "/v1/drops") return true;
        return false;
      },
      kChange))
      << ended(*halvo);
  shot("25-sent");

  // Home by the band's back, then New group: the name typed, moss ticked, Create group.
  desk->clickAt(kBackX, 18);
  ASSERT_TRUE(seen([&] { return near(413, 437, 119, 143, 20, 200, 190) > 200; }, "home again", *halvo));
  shot("25b-home-again");
  desk->clickAt(kNewGroupX, kNewGroupY);
  // The picker: "Who's in it" over moss's tile, Create group not yet light.
  ASSERT_TRUE(seen([&] { return lightIn(398, 476, 149, 162) > 20 && !primaryButton().has_value(); }, "the group picker", *halvo));
  shot("26-picker");
  desk->clickAt(kGroupFieldX, kGroupFieldY);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return keyboardOnNotch(); }, kChange)) << "the field took no keyboard";
  typeText("Kites");
  desk->clickAt(kFirstTileX, kFirstTileY);
  ASSERT_TRUE(seen([&] { return primaryButton().has_value(); }, "Create group lit", *halvo));
  shot("27-picked");
  ASSERT_TRUE(clickPrimary("Create group"));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return drop.requestCount("/v1/groups") > 0 && kiteCalls("/v1/groups") > 0; }, kChange))
      << ended(*halvo);
  // The new group's card: its red "Leave Kites" after Add people, under the one member there is yet.
  ASSERT_TRUE(seen([&] { return near(500, 590, 268, 286, 255, 69, 58) > 20; }, "the group card", *halvo));
  shot("28-group-card");
  const std::string log = ended(*halvo);
  EXPECT_NE(log.find("Halvo Drop: accepted \u2039moss#3101\u203a"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo Drop: always save from \u2039moss#3101\u203a on"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo Drop: choosing a file to send to \u2039moss#3101\u203a"), std::string::npos) << log;
  EXPECT_NE(log.find("to \u2039moss#3101\u203a from Send a file"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo Drop: group \"\u2039Kites\u203a\" made with 1 invite sent"), std::string::npos) << log;
}


// Two Macs, each the launched program on a screen of its own from an empty home, against
// the one Drop stand-in: kite asks moss by handle, moss accepts on the request card and
// both compare the four words; kite sends moss a file chosen in the desktop's chooser,
// makes a group that moss joins and leaves, then removes moss and takes it back by Undo.
TEST_F(DropScreensLaunch, TwoMacsBecomeFriendsCompareWordsShareAGroupAndPartWithUndo) {
  folder = "screenshots/drop-friends/kite";
  drop.addAccount({moss, "", 3101, "sess-moss"});
  for (const auto& pid : {kite, moss}) drop.setMeExtras(pid, {{"capabilities", {{"friends", true}, {"groups", true}}}});
  const fs::path report = home.path / "report.pdf";
  { std::ofstream(report, std::ios::binary) << std::string(40'000, 'r'); }
  test::FileChooserStandIn chooser(bus->address(), report);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return chooser.named(); }, kChange)) << "the chooser never got its name";
  ASSERT_TRUE(startOtherMac("screenshots/drop-friends/moss"));

  auto kiteApp = launch();
  ASSERT_TRUE(signedInAndNamed(*kiteApp, "kite"));
  account.answer("POST", "/auth/oauth/handoff", 200, R"({"token":"sess-moss","email":"moss@example.com"})");
  switchMacs();
  auto mossApp = launch();
  ASSERT_TRUE(signedInAndNamed(*mossApp, "moss"));
  switchMacs();

  // Kite asks moss by handle.
  desk->clickAt(425, 131);
  ASSERT_TRUE(seen([&] { return addPaneShown(); }, "the add pane", *kiteApp));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return keyboardOnNotch(); }, kChange)) << "the add pane took no keyboard";
  typeText("moss#3101");
  ASSERT_TRUE(seen([&] { return near(824, 848, 79, 103, 48, 209, 88) > 100; }, "the handle's check", *kiteApp));
  desk->chord({XK_Return});
  ASSERT_TRUE(seen([&] { return near(420, 450, 43, 73, 48, 209, 88) > 200; }, "Request sent", *kiteApp));
  shot("1-request-sent");
  ASSERT_TRUE(clickPrimary("Done"));

  // Moss's home: "Asking to add you" with kite's row; Review, the card, Accept.
  switchMacs();
  const auto review = [&] { return lightIn(kReviewX - 24, kReviewX + 24, kAskRowY - 7, kAskRowY + 7) > 20; };
  ASSERT_TRUE(seen(review, "the request on moss's home", *mossApp));
  shot("1-asked");
  desk->clickAt(kReviewX, kAskRowY);
  ASSERT_TRUE(seen([&] { return std::abs(panelWidthAt(30) - kCardWidth) <= 4 && primaryButton().has_value(); }, "the request card",
                   *mossApp));
  shot("2-request-card");
  ASSERT_TRUE(clickPrimary("Accept"));
  ASSERT_TRUE(seen([&] { return friendInFirstSeat(); }, "kite's face on moss's home", *mossApp));
  shot("3-home-kite");
  desk->clickAt(425, 131);
  ASSERT_TRUE(seen([&] { return primaryButton().has_value() && colourIn(kCardFaceX - 16, kCardFaceX + 16, kCardFaceY - 16, kCardFaceY + 16) > 300; },
                   "kite's card", *mossApp));
  shot("4-kite-card");

  // Kite's home lists moss once kite's program has heard; moss's card sends (a friend now).
  switchMacs();
  ASSERT_TRUE(seen([&] { return friendInFirstSeat(); }, "moss's face on kite's home", *kiteApp));
  shot("2-home-moss");
  desk->clickAt(425, 131);
  ASSERT_TRUE(seen([&] { return primaryButton().has_value() && colourIn(kCardFaceX - 16, kCardFaceX + 16, kCardFaceY - 16, kCardFaceY + 16) > 300; },
                   "moss's card", *kiteApp));
  shot("3-moss-card");

  // Send a file on moss's card: the chooser answers report.pdf. The send checks moss's Macs,
  // so kite's Mac has the words for moss from then on.
  ASSERT_TRUE(clickPrimary("Send a file"));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return chooser.asked() > 0; }, kChange)) << ended(*kiteApp);
  EXPECT_EQ(chooser.asks().front().title, "Choose a file. It goes to moss.");
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return kiteCalls("/v1/drops") > 0; }, kChange)) << ended(*kiteApp);

  // The words on both cards, each row kept as a picture and the two rows compared.
  const auto wordsOpen = [&] { return desk->darkAt(mid(), 460); };
  std::map<std::string, std::vector<unsigned>> chips;
  const auto showWords = [&](LaunchedHalvo& halvo, const std::string& name) -> ::testing::AssertionResult {
    desk->clickAt(kShowWordsX, kShowWordsY);
    if (auto r = seen(wordsOpen, "the words on " + name, halvo); !r) return r;
    shot("words");
    crop("words-row", kWordsRow[0], kWordsRow[1], kWordsRow[2], kWordsRow[3]);
    chips[name] = pixelsIn(kWordChips[0], kWordChips[1], kWordChips[2], kWordChips[3]);
    return ::testing::AssertionSuccess();
  };
  ASSERT_TRUE(showWords(*kiteApp, "moss's card"));
  switchMacs();
  ASSERT_TRUE(showWords(*mossApp, "kite's card"));
  desk->clickAt(kBackX, 18);
  ASSERT_TRUE(seen([&] { return friendInFirstSeat(); }, "moss's home again", *mossApp));
  switchMacs();
  EXPECT_GT(std::ranges::count_if(chips["moss's card"], [](unsigned rgb) { return (rgb & 0xFF) > 200; }), 200)
      << "no words drawn on moss's card";
  EXPECT_TRUE(chips["moss's card"] == chips["kite's card"]) << "the two Macs show other words";

  // Home's Recent row shows the file sent.
  desk->clickAt(kBackX, 18);
  ASSERT_TRUE(seen([&] { return friendInFirstSeat() && lightIn(454, 540, 222, 238) > 40; }, "report.pdf in Recent", *kiteApp));
  shot("4-recent");

  // A group with moss: named, moss ticked, Create group; kite's card lists kite alone.
  desk->clickAt(kNewGroupX, kNewGroupY);
  ASSERT_TRUE(seen([&] { return lightIn(398, 476, 149, 162) > 20 && !primaryButton().has_value(); }, "the group picker", *kiteApp));
  desk->clickAt(kGroupFieldX, kGroupFieldY);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return keyboardOnNotch(); }, kChange)) << "the field took no keyboard";
  typeText("Kites");
  desk->clickAt(kFirstTileX, kFirstTileY);
  ASSERT_TRUE(seen([&] { return primaryButton().has_value(); }, "Create group lit", *kiteApp));
  shot("5-picked");
  ASSERT_TRUE(clickPrimary("Create group"));
  ASSERT_TRUE(seen([&] { return membersListed() == 1; }, "the group card", *kiteApp));
  shot("6-group-card");

  // Moss's home: the invitation's row; Review, the invite card, Join: moss's card lists two.
  switchMacs();
  ASSERT_TRUE(seen(review, "the invitation on moss's home", *mossApp));
  shot("5-invited");
  desk->clickAt(kReviewX, kAskRowY);
  ASSERT_TRUE(seen([&] { return std::abs(panelWidthAt(30) - kCardWidth) <= 4 && primaryButton().has_value(); }, "the invite card",
                   *mossApp));
  shot("6-invite-card");
  ASSERT_TRUE(clickPrimary("Join"));
  ASSERT_TRUE(seen([&] { return membersListed() == 2; }, "two on moss's group card", *mossApp));
  shot("7-group-card");
  switchMacs();
  ASSERT_TRUE(seen([&] { return membersListed() == 2; }, "two on kite's group card", *kiteApp));
  shot("7-group-card-two");

  // Moss leaves by the red link and its question; kite's card counts one again.
  switchMacs();
  ASSERT_TRUE(clickRed(kLeaveLinkBox, "Leave Kites", *mossApp));
  ASSERT_TRUE(seen([&] { return redAt(kFooterBox).has_value() && lightIn(398, 600, kFooterBox[2], kFooterBox[3]) > 40; },
                   "the leave question", *mossApp));
  shot("8-leave-question");
  ASSERT_TRUE(clickRed(kFooterBox, "Leave", *mossApp));
  ASSERT_TRUE(seen([&] { return friendInFirstSeat(); }, "moss's home after leaving", *mossApp));
  shot("9-left");
  switchMacs();
  ASSERT_TRUE(seen([&] { return membersListed() == 1; }, "one on kite's group card", *kiteApp));
  shot("8-group-card-one");

  // Kite removes moss from moss's card; the note's Undo asks moss again.
  desk->clickAt(kBackX, 18);
  ASSERT_TRUE(seen([&] { return friendInFirstSeat(); }, "home with the group", *kiteApp));
  desk->clickAt(425, 131);
  ASSERT_TRUE(seen([&] { return primaryButton().has_value() && colourIn(kCardFaceX - 16, kCardFaceX + 16, kCardFaceY - 16, kCardFaceY + 16) > 300; },
                   "moss's card again", *kiteApp));
  desk->clickAt(kRemoveX, kRemoveY);
  ASSERT_TRUE(seen([&] { return redAt(kAnswersBox).has_value(); }, "the remove question", *kiteApp));
  shot("9-remove-question");
  ASSERT_TRUE(clickRed(kAnswersBox, "Remove", *kiteApp));
  ASSERT_TRUE(seen([&] { return !redAt(kAnswersBox).has_value() && lightIn(412, 600, 350, 366) > 40; }, "the removed note", *kiteApp));
  shot("10-removed");
  EXPECT_TRUE(drop.waitingRequests().empty());
  desk->clickAt(kUndoX, kUndoY);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !drop.waitingRequests().empty(); }, kChange)) << ended(*kiteApp);
  EXPECT_EQ(drop.waitingRequests(), (std::vector<std::pair<std::string, std::string>>{{kite, moss}}));
  ASSERT_TRUE(seen([&] { return colourIn(413, 437, 119, 143) > 100 && !primaryButton().has_value(); }, "home after Undo", *kiteApp));
  shot("11-undone");

  const std::string kiteLog = ended(*kiteApp);
  switchMacs();
  const std::string mossLog = ended(*mossApp);
  switchMacs();
  EXPECT_NE(mossLog.find("Halvo Drop: accepted \u2039kite#4242\u203a"), std::string::npos) << mossLog;
  EXPECT_NE(kiteLog.find("to \u2039moss#3101\u203a from Send a file"), std::string::npos) << kiteLog;
  EXPECT_NE(kiteLog.find("Halvo Drop: group \"\u2039Kites\u203a\" made with 1 invite sent"), std::string::npos) << kiteLog;
  EXPECT_NE(mossLog.find("Halvo Drop: joined \"\u2039Kites\u203a\""), std::string::npos) << mossLog;
  EXPECT_NE(mossLog.find("Halvo Drop: left the group \"\u2039Kites\u203a\""), std::string::npos) << mossLog;
  EXPECT_NE(kiteLog.find("Halvo Drop: removed \u2039moss#3101\u203a (they are not told)"), std::string::npos) << kiteLog;
  EXPECT_EQ(std::ranges::count(drop.requests(), true, [&](const auto& r) { return r.method == "POST" && r.path == "/v1/friends/requests"; }), 2);
}

}  // namespace
}  // namespace halvo
