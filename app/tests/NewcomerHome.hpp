#pragma once
// The launch suite of a person new to the program: an empty home, the loopback account
// stand-in, and the roads that person takes in the first minute, driven on the launched
// program as they would be (the sign-in link the browser hands back, clicks and keys on
// the notch). The named home "fresh home, signed in and set up" is reached only through
// those roads. Include after gtest, like HalvoLaunch.hpp.
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "desktop/Keychain.hpp"
#include "app/tests/PasswordsSeeds.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/Paths.hpp"
#include "platform/tests/LoopbackHttpServer.hpp"
#include "quorvokit/QuorvoSignInStore.hpp"
// Xlib's macros last.
#include "app/tests/ClipboardReader.hpp"
#include "app/tests/HalvoLaunch.hpp"

#include <X11/keysym.h>

namespace halvo::test {

// RFC 6238 with HMAC-SHA1, worked out here and not by the program: the 6-digit code of
// the key at the time.
inline std::string rfc6238(const std::string& key, std::chrono::system_clock::time_point at, int period = 30) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
  std::uint64_t step = static_cast<std::uint64_t>(seconds / period);
  std::array<unsigned char, 8> counter{};
  for (int i = 7; i >= 0; --i, step >>= 8) counter[std::size_t(i)] = static_cast<unsigned char>(step & 0xFF);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  HMAC(EVP_sha1(), key.data(), int(key.size()), counter.data(), counter.size(), mac, &len);
  const int at4 = mac[len - 1] & 0x0F;
  const std::uint32_t bin = (std::uint32_t(mac[at4] & 0x7F) << 24) | (std::uint32_t(mac[at4 + 1]) << 16) |
                            (std::uint32_t(mac[at4 + 2]) << 8) | std::uint32_t(mac[at4 + 3]);
  std::string code = std::to_string(bin % 1000000);
  return std::string(6 - code.size(), '0') + code;
}

class NewcomerLaunch : public LaunchSuite {
 protected:
  // The RFC 6238 test key, "12345678901234567890", and its setup key as a person types it.
  static constexpr const char* kRfcKey = "12345678901234567890";
  static constexpr const char* kRfcSetupKey = "gezdgnbvgy3tqojqgezdgnbvgy3tqojq";
  const std::string service = Keychain::serviceFor("com.pelk27w.halvo");
  LoopbackHttpServer account;
  std::string folder = "newcomer";
  // More of the launched program's environment (a session bus of the test's own).
  std::map<std::string, std::string> environment;
  // Whether the codes card and the how-found question are left to show.
  bool owesNotices = false;
  // How the home's first launch meets the first-run card (the harness's answer unless said).
  LaunchedHalvo::Options::FirstLaunch firstLaunch = LaunchedHalvo::Options::FirstLaunch::answeredEarlier;
  // No ask-pass program: the owner check's password is typed into Halvo's own window.
  bool ownWindow = false;
  // PAM has words for every try (scriptedOwnerCheck's `pamHasWords`).
  bool pamHasWords = false;

  // The settings window among the top-level windows, by its title (0: none), and where
  // it lies on the screen when mapped.
  Window settingsWindow() const {
    Display* d = desk->display();
    Window root = 0, parent = 0, *children = nullptr, found = 0;
    unsigned n = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
      char* name = nullptr;
      XWindowAttributes a{};
      if (XFetchName(d, children[i], &name) && name) {
        if (std::string(name) == "Halvo Settings" && XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
          found = children[i];
        XFree(name);
      }
    }
    if (children) XFree(children);
    return found;
  }
  std::array<int, 4> frameOf(Window w) const {
    XWindowAttributes a{};
    XGetWindowAttributes(desk->display(), w, &a);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(desk->display(), w, DefaultRootWindow(desk->display()), 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
  }

  std::filesystem::path keychainFile() const {
    return platform::Paths(home.path).applicationSupport() / "keychain.json";
  }
  std::optional<std::string> keychainItem(std::string_view name) const {
    platform::FileKeychainStore store(keychainFile());
    auto read = store.read(service, name);
    if (!read) return std::nullopt;
    return std::string(read->begin(), read->end());
  }
  // The program as a person starts it: the owner check answered by the ask-pass program
  // (or typed into Halvo's window), the account service on loopback, and the arguments the
  // desktop passes.
  std::unique_ptr<LaunchedHalvo> launch(std::vector<std::string> arguments = {}) {
    auto env = scriptedOwnerCheck(home.path, !ownWindow, pamHasWords);
    env["HALVO_ACCOUNT_ORIGIN"] = account.origin();
    for (const auto& [name, value] : environment) env[name] = value;
    LaunchedHalvo::Options o{server->display, home.path, std::move(env), std::move(arguments)};
    o.firstLaunch = firstLaunch;
    // The one-time codes card and how-found question would take a later launch's first
    // open; suites about other roads have them answered already.
    o.owesNotices = owesNotices;
    return std::make_unique<LaunchedHalvo>(std::move(o));
  }
  static bool pamWrapperInstalled() {
    return std::filesystem::exists("/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so");
  }
  void shot(const std::string& name) const { desk->screenshot(name, 500, folder); }
  static void pause(std::chrono::milliseconds span) {
    DesktopDriver::waitFor([] { return false; }, span);
  }
  std::string ended(LaunchedHalvo& halvo) {
    halvo.endWith(SIGTERM);
    return halvo.standardError();
  }

  // The browser's half of a sign-in: the program left a waiting flow when the person
  // pressed a sign-in door; the service answers the link's code with a session.
  void browserSignInWaiting(const std::string& email = "new@example.com") {
    std::filesystem::create_directories(keychainFile().parent_path());
    platform::FileKeychainStore store(keychainFile());
    quorvo::signin::KeychainSignInVault vault(store, service, "halvoProviderSignInPending");
    quorvo::signin::PendingStore pending(vault, [] { return std::chrono::system_clock::now(); },
                                         [](const std::string&) {});
    pending.push(quorvo::signin::StoredFlow::make(quorvo::signin::makeVerifier(), quorvo::signin::Provider::google,
                                                  std::chrono::system_clock::now()));
    account.answer("POST", "/auth/oauth/handoff", 200, R"({"token":"sess-newcomer","email":")" + email + "\"}");
  }
  static std::string signInLink() { return "halvo://auth?code=tNewc0mer_123456"; }

  // Opens the codes page with its shortcut once the program holds it.
  ::testing::AssertionResult openCodes(LaunchedHalvo& halvo) {
    // A notch a system panel stepped aside may have come back open by itself; the shortcut
    // then only brings its page.
    IslandProbe island{*desk};
    if (!DesktopDriver::waitFor([&] { return island.drawn() || island.open(); }, kLaunch))
      return ::testing::AssertionFailure() << "no island was drawn\n" << ended(halvo);
    if (!DesktopDriver::waitFor(
            [&] {
              if (shortcutHeld(desk->display(), XK_k, ControlMask | Mod1Mask)) return true;
              std::this_thread::sleep_for(std::chrono::milliseconds(100));
              return false;
            },
            kLaunch))
      return ::testing::AssertionFailure() << "Ctrl+Alt+K was never taken";
    desk->chord({XK_Control_L, XK_Alt_L, XK_k});
    if (!DesktopDriver::waitFor([&] { return desk->darkAt(desk->width() / 2, 200); }, kChange))
      return ::testing::AssertionFailure() << "the notch did not open";
    return openedPageAtRest(halvo);
  }
  // Opens the passwords page with its shortcut once the program holds it.
  ::testing::AssertionResult openPasswords(LaunchedHalvo& halvo) {
    IslandProbe island{*desk};
    if (!DesktopDriver::waitFor([&] { return island.drawn() || island.open(); }, kLaunch))
      return ::testing::AssertionFailure() << "no island was drawn\n" << ended(halvo);
    if (!DesktopDriver::waitFor(
            [&] {
              if (shortcutHeld(desk->display(), XK_p, ControlMask | Mod1Mask)) return true;
              std::this_thread::sleep_for(std::chrono::milliseconds(100));
              return false;
            },
            kLaunch))
      return ::testing::AssertionFailure() << "Ctrl+Alt+P was never taken";
    desk->chord({XK_Control_L, XK_Alt_L, XK_p});
    // The open panel's black margin beside the page's plate: the page's middle is black only
    // while the panel grows, before the locked banner lands there.
    if (!DesktopDriver::waitFor([&] { return desk->darkAt(desk->width() / 2 - 283, 200); }, kChange))
      return ::testing::AssertionFailure() << "the notch did not open\n" << ended(halvo);
    return openedPageAtRest(halvo);
  }
  // A page opened by its shortcut has come in: its left part (a code's ring counts down at
  // the right) holds still.
  ::testing::AssertionResult openedPageAtRest(LaunchedHalvo& halvo) {
    if (!settled(kPaneLeft, 700, 40, 360, std::chrono::seconds(5)))
      return ::testing::AssertionFailure() << "the opened page never came to rest\n" << ended(halvo);
    return ::testing::AssertionSuccess();
  }
  void type(const std::string& text) {
    for (char c : text) desk->chord({c >= '0' && c <= '9' ? KeySym(XK_0 + (c - '0')) : KeySym(XK_a + (c - 'a'))});
  }
  // The one light button of a pane (the primary one): the middle of the lowest block of
  // long light runs in the panel, or none.
  std::optional<std::pair<int, int>> primaryButton(int y0 = 80, int y1 = 480) const {
    auto light = [](unsigned rgb) { return (rgb >> 16 & 0xFF) > 190 && (rgb >> 8 & 0xFF) > 190 && (rgb & 0xFF) > 190; };
    XImage* img = XGetImage(desk->display(), DefaultRootWindow(desk->display()), 360, y0, 560, unsigned(y1 - y0),
                            AllPlanes, ZPixmap);
    if (!img) return std::nullopt;
    int top = -1, bottom = -1, left = 0, right = 0, widest = 0;
    auto pixel = [&](int x, int y) { return rgbAt(img, x, y); };
    auto onPanel = [](unsigned rgb) { return (rgb >> 16 & 0xFF) < 56 && (rgb >> 8 & 0xFF) < 56 && (rgb & 0xFF) < 56; };
    for (int y = y1 - y0 - 1; y >= 0; --y) {
      // A button's run lies inside the dark panel: dark on both sides, not the page below
      // (a card on a screen's plate reads a little lighter than the panel's black).
      // Its title's dark letters cut the rows they cross: a block may have short gaps.
      if (bottom >= 0 && y < top - 14) break;
      int run = 0, best = 0, bestEnd = 0;
      for (int x = 0; x + 5 < 560; ++x) {
        run = light(pixel(x, y)) ? run + 1 : 0;
        if (run >= 24 && run <= 530 && !light(pixel(x + 1, y)) && x - run - 4 >= 0 &&
            onPanel(pixel(x + 5, y)) && onPanel(pixel(x - run - 4, y)) && run > best)
          best = run, bestEnd = x;
      }
      if (best == 0) continue;
      if (bottom < 0) bottom = y;
      top = y;
      if (best > widest) widest = best, left = bestEnd - best + 1, right = bestEnd;
    }
    XDestroyImage(img);
    if (bottom < 0 || bottom - top < 16) return std::nullopt;
    return std::pair{360 + (left + right) / 2, y0 + (top + bottom) / 2};
  }
  ::testing::AssertionResult clickPrimary(const std::string& what) {
    std::optional<std::pair<int, int>> at;
    if (!DesktopDriver::waitFor([&] { return (at = primaryButton()).has_value(); }, kChange))
      return ::testing::AssertionFailure() << "no " << what << " button";
    desk->clickAt(at->first, at->second);
    return ::testing::AssertionSuccess();
  }

  // A rectangle that looked like `before` changed within `cap`, then came to rest.
  bool changedAndAtRest(int x0, int x1, int y0, int y1, std::size_t before,
                        std::chrono::milliseconds cap = kChange) const {
    return DesktopDriver::waitFor([&] { return printOf(x0, x1, y0, y1) != before; }, cap) &&
           settled(x0, x1, y0, y1, std::chrono::seconds(5));
  }
  // The set-up's and the codes' panes, their left part (a code's ring counts down at the right).
  std::size_t panePrint() const { return printOf(kPaneLeft, 700, 40, 360); }
  // The pane changed from `before` and came to rest; a pane that shows no change in a few
  // seconds is taken as it is, and the step after it says what is missing.
  void paneChangedFrom(std::size_t before) const {
    (void)changedAndAtRest(kPaneLeft, 700, 40, 360, before, std::chrono::seconds(3));
  }

  // The owner check's window while it is mapped (0: none).
  Window checkWindow() const {
    const Window w = windowNamed("Halvo password check");
    XWindowAttributes a{};
    return w && XGetWindowAttributes(desk->display(), w, &a) && a.map_state == IsViewable ? w : 0;
  }
  // Whether the keyboard's focus is on `w` or inside it.
  bool focusedOn(Window w) const {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(desk->display(), &focus, &revert);
    for (int depth = 0; focus && focus != PointerRoot && depth < 8; ++depth) {
      if (focus == w) return true;
      Window root = 0, parent = 0, *children = nullptr;
      unsigned n = 0;
      if (!XQueryTree(desk->display(), focus, &root, &parent, &children, &n)) return false;
      if (children) XFree(children);
      if (parent == root) return false;
      focus = parent;
    }
    return false;
  }
  void typeWord(const std::string& word) {
    for (char c : word) desk->chord({c == '-' ? KeySym(XK_minus) : KeySym(c)});
  }
  // The window's secure field, its dots one a character typed; the field starts this far
  // below the window's top, in points.
  static constexpr int kCheckFieldTop = 78;
  int checkFieldInk(const std::array<int, 4>& f) const {
    auto light = [](unsigned rgb) { return (rgb >> 16 & 0xFF) > 200 && (rgb >> 8 & 0xFF) > 200 && (rgb & 0xFF) > 200; };
    return countIn(f[0] + 30, f[0] + f[2] - 30, f[1] + kCheckFieldTop, f[1] + kCheckFieldTop + 30, light);
  }
  // The owner check in Halvo's window, as a person answers it: the window comes up with
  // the keyboard, the login password is typed (a picture of it, when named) and Return
  // pressed; the window goes once PAM allowed it.
  ::testing::AssertionResult passOwnerCheck(const std::string& picture = {}) {
    Window w = 0;
    if (!DesktopDriver::waitFor([&] { return (w = checkWindow()) != 0 && focusedOn(w); }, kChange))
      return ::testing::AssertionFailure() << (w ? "the password window never took the keyboard" : "no password window came up");
    const auto f = frameOf(w);
    typeWord("owner-pass");
    if (!DesktopDriver::waitFor([&] { return checkFieldInk(f) > 50; }, kChange))
      return ::testing::AssertionFailure() << "the password field took no typing";
    if (!picture.empty()) desk->screenshot(picture, desk->height(), folder);
    desk->chord({XK_Return});
    if (!DesktopDriver::waitFor([&] { return checkWindow() == 0; }, kChange))
      return ::testing::AssertionFailure() << "the password window stayed after the right password";
    return ::testing::AssertionSuccess();
  }
  // "Show with Touch ID" on the hidden codes; the owner check is answered and the notch
  // stays open on the codes, now shown. The ask-pass answers unseen: the codes are shown
  // once the hidden pane has gone, its one light button with it (an empty list's own sits
  // elsewhere), and the pane has come to rest (its left part: the rings count down).
  ::testing::AssertionResult showHiddenCodes(const std::string& picture = {}) {
    std::optional<std::pair<int, int>> button;
    if (!DesktopDriver::waitFor([&] { return (button = primaryButton()).has_value(); }, kChange))
      return ::testing::AssertionFailure() << "no Show with Touch ID button";
    const std::size_t hidden = printOf(kPaneLeft, 700, 80, 480);
    desk->clickAt(button->first, button->second);
    if (ownWindow) {
      if (auto r = passOwnerCheck(picture); !r) return r;
    } else if (!DesktopDriver::waitFor([&] {
                 const auto now = primaryButton();
                 return (!now || *now != *button) && printOf(kPaneLeft, 700, 80, 480) != hidden;
               }, kChange)) {
      return ::testing::AssertionFailure() << "the codes stayed hidden after the owner check";
    }
    (void)settled(kPaneLeft, 700, 80, 480);
    IslandProbe island{*desk};
    if (!island.open()) return ::testing::AssertionFailure() << "the notch closed when the codes were shown";
    return ::testing::AssertionSuccess();
  }

  // The set-up through the notch, from the introduction to the done pane: "Set up
  // Authenticator", the key shown, copied, "I saved my recovery key", "Done"; the lock
  // asks at once and the owner check is answered. Given `answer`, the road ends with it: it
  // answers the check and looks at what follows. The key copied is handed back.
  ::testing::AssertionResult setUpCodes(std::string& recoveryKey,
                                        const std::function<::testing::AssertionResult()>& answer = {}) {
    const std::size_t intro = panePrint();
    if (auto r = clickPrimary("Set up Authenticator"); !r) return r;
    paneChangedFrom(intro);
    // The confirm row comes in last; a tick pressed before it is drawn is lost.
    if (!DesktopDriver::waitFor([&] { return confirmBox() == Confirm::unticked; }, kChange))
      return ::testing::AssertionFailure() << "the recovery key's pane drew no box to confirm it";
    (void)settled(kPaneLeft, 700, 40, 360);
    shot("3-recovery-key");
    // The links under the key block: Copy first, at the pane's leading edge. The board may
    // hold an earlier test's text: the key is what replaces it.
    const std::string earlier = readClipboard(desk->display()).text;
    desk->clickAt(kPaneLeft + 20, kCopyY);
    Clipboard board;
    if (!DesktopDriver::waitFor([&] {
          board = readClipboard(desk->display());
          return !board.text.empty() && board.text != earlier;
        }, std::chrono::seconds(10)))
      return ::testing::AssertionFailure() << "the recovery key never reached the clipboard";
    recoveryKey = board.text;
    desk->clickAt(kPaneLeft + 9, kConfirmY);
    if (!DesktopDriver::waitFor([&] { return confirmBox() == Confirm::ticked; }, kChange))
      return ::testing::AssertionFailure() << "\"I saved my recovery key\" did not tick";
    (void)settled(kPaneLeft, 940, kConfirmY - 16, kConfirmY + 16);
    shot("4-recovery-key-ticked");
    if (auto r = clickPrimary("Done"); !r) return r;
    if (answer) return answer();
    if (ownWindow) {
      if (auto r = passOwnerCheck("5-owner-check-typed"); !r) return r;
    }
    // The owner check answered (unseen by the ask-pass, or in Halvo's window), the done
    // pane comes in and comes to rest.
    if (!DesktopDriver::waitFor([&] { return setUpDoneShown(); }, kChange))
      return ::testing::AssertionFailure() << "the set-up never showed it was done";
    (void)settled(kPaneLeft, 700, 40, 360);
    shot("5-set-up");
    return ::testing::AssertionSuccess();
  }
  // Whether a press at a point reaches the notch: a notch that closed and opens again (a
  // system panel stepped it aside) keeps its old picture on the screen while its window
  // takes only the island's shape, and a press there goes to the window below.
  bool notchTakes(int x, int y) { return desk->windowAt(x, y) == notchWindow(); }
  // The recovery key's confirm box: a grey ring, or once ticked a blue disc.
  enum class Confirm { none, unticked, ticked };
  Confirm confirmBox(int y = kConfirmY) const {
    const int x0 = kPaneLeft, x1 = kPaneLeft + 18, y0 = y - 9, y1 = y + 9;
    const int blue = countIn(x0, x1, y0, y1, [](unsigned rgb) {
      const int r = int(rgb >> 16 & 0xFF), b = int(rgb & 0xFF);
      return b > 200 && b > r + 80;
    });
    if (blue > 80) return Confirm::ticked;
    const int ring = countIn(x0, x1, y0, y1, [](unsigned rgb) {
      const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
      return r > 70 && std::abs(r - g) < 12 && std::abs(r - b) < 12;
    });
    return ring > 20 ? Confirm::unticked : Confirm::none;
  }
  // The set-up's done pane: its green tick disc at the pane's top.
  bool setUpDoneShown() const {
    return countIn(kPaneLeft, kPaneLeft + 44, 72, 116, [](unsigned rgb) {
      const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
      return g > 170 && r < 120 && b < 150;
    }) > 400;
  }

  // "Add a code" on the done pane, a name and the RFC key typed, "Add code", "Done".
  void addRfcCode() {
    const std::size_t done = panePrint();
    (void)clickPrimary("Add a code");
    paneChangedFrom(done);
    desk->clickAt(510, 139);
    type("rfc");
    desk->clickAt(650, 203);
    type(kRfcSetupKey);
    (void)settled(kPaneLeft, 940, 120, 230);
    shot("6-type-key");
    const std::size_t typed = panePrint();
    desk->clickAt(848, 341);  // Add code, under "Scan a QR code instead"
    desk->moveTo(640, 120);
    paneChangedFrom(typed);
    shot("7-added");
    const std::size_t added = panePrint();
    desk->clickAt(627, 157);  // Done, on the added code's bare plate
    paneChangedFrom(added);
  }

  // Copies the first row's code; answers whether it is the RFC 6238 code of the moment.
  ::testing::AssertionResult firstCodeIsRfc(const std::string& name) {
    const auto before = std::chrono::system_clock::now();
    desk->clickAt(510, 149);
    Clipboard board;
    auto sixDigits = [](const std::string& t) {
      return t.size() == 6 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!DesktopDriver::waitFor([&] {
          board = readClipboard(desk->display());
          return sixDigits(board.text);
        }, std::chrono::seconds(10)))
      return ::testing::AssertionFailure() << "nothing reached the clipboard";
    const auto after = std::chrono::system_clock::now();
    shot(name);
    // The copy is of the code shown, or in its period's last seconds of the next one.
    for (auto t : {before, after, after + std::chrono::seconds(5)})
      if (board.text == rfc6238(kRfcKey, t)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << board.text << " is not the RFC 6238 code of " << rfc6238(kRfcKey, before);
  }

  // The named home "fresh home, signed in and set up", reached through the program's
  // own roads: the sign-in link as the argument, then the codes set-up on the notch. The
  // program has ended when it returns; the home stays for the test's next launch.
  ::testing::AssertionResult signedInAndSetUp() {
    browserSignInWaiting();
    auto halvo = launch({signInLink()});
    if (!DesktopDriver::waitFor([&] { return keychainItem("halvoAccountSession").has_value(); }, kLaunch))
      return ::testing::AssertionFailure() << "the sign-in link did not sign in\n" << ended(*halvo);
    if (auto r = openCodes(*halvo); !r) return r;
    std::string key;
    if (auto r = setUpCodes(key); !r) return r << "\n" << ended(*halvo);
    const auto log = ended(*halvo);
    if (log.find("Halvo Codes: set up on this Mac (recovery key confirmed)") == std::string::npos)
      return ::testing::AssertionFailure() << "the set-up did not finish\n" << log;
    return ::testing::AssertionSuccess();
  }

  // Where the set-up panes put their controls on the 1280 × 800 test screen.
  static constexpr int kPaneLeft = 382, kCopyY = 238, kConfirmY = 326;
  // Turning sync on after the set-up: the tick of its key pane.
  static constexpr int kSyncKeyConfirmY = 326;
};

}  // namespace halvo::test
