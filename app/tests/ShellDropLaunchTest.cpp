// Another program drags a file over the launched program's closed notch through XDND:
// the drop bay opens as the drag comes, and the file let go on the bay but not on a tile
// is refused (it slides back) with the bay's line; let go on the Shelf tile it is kept;
// a drag that leaves again folds the bay.
#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/tests/HalvoLaunch.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::LaunchedHalvo;

// An XDND source on its own connection: enters `target` with a uri-list, moves over
// `first`, then (when told) over `second` and drops there; serves the list when asked.
class XdndSource {
 public:
  XdndSource(const std::string& display, Window target, std::pair<int, int> first, std::pair<int, int> second,
             std::string list = "file:///tmp/halvo-drop-test.txt\r\n")
      : target_(target), first_(first), second_(second), list_(std::move(list)) {
    thread_ = std::thread([this, display] { run(display); });
  }
  ~XdndSource() {
    stop_ = true;
    thread_.join();
  }
  void dropNow() { dropAsked_ = true; }
  bool statusHeard() const { return statuses_.load() > 0; }
  bool finished() const { return finished_; }
  bool accepted() const { return accepted_; }
  bool served() const { return served_; }

 private:
  void run(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return;
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, w, PropertyChangeMask);
    auto atom = [d](const char* n) { return XInternAtom(d, n, False); };
    auto send = [&](const char* type, long a, long b, long c, long e, long f) {
      XEvent ev{};
      ev.xclient.type = ClientMessage;
      ev.xclient.window = target_;
      ev.xclient.message_type = atom(type);
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = a;
      ev.xclient.data.l[1] = b;
      ev.xclient.data.l[2] = c;
      ev.xclient.data.l[3] = e;
      ev.xclient.data.l[4] = f;
      XSendEvent(d, target_, False, 0, &ev);
      XFlush(d);
    };
    auto at = [](std::pair<int, int> p) { return (long(p.first) << 16) | long(p.second); };
    XSetSelectionOwner(d, atom("XdndSelection"), w, CurrentTime);
    send("XdndEnter", long(w), 5L << 24, long(atom("text/uri-list")), 0, 0);
    send("XdndPosition", long(w), 0, at(first_), CurrentTime, long(atom("XdndActionCopy")));
    bool moved = false, dropped = false;
    auto lastPosition = std::chrono::steady_clock::now();
    while (!stop_ && !finished_) {
      while (XPending(d)) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == ClientMessage && ev.xclient.message_type == atom("XdndStatus")) {
          ++statuses_;
          if (moved && !dropped) {
            dropped = true;
            send("XdndDrop", long(w), 0, CurrentTime, 0, 0);
          }
        } else if (ev.type == SelectionRequest) {
          auto& r = ev.xselectionrequest;
          XChangeProperty(d, r.requestor, r.property, r.target, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(list_.data()), int(list_.size()));
          XSelectionEvent reply{SelectionNotify, 0, True, d, r.requestor, r.selection, r.target, r.property, r.time};
          XSendEvent(d, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
          XFlush(d);
          served_ = true;
        } else if (ev.type == ClientMessage && ev.xclient.message_type == atom("XdndFinished")) {
          accepted_ = ev.xclient.data.l[1] & 1;
          finished_ = true;
        }
      }
      // A dragging pointer keeps moving: the position is sent again now and then.
      const auto now = std::chrono::steady_clock::now();
      if (!dropped && now - lastPosition > 150ms) {
        lastPosition = now;
        const bool second = dropAsked_.load();
        if (second) moved = true;
        send("XdndPosition", long(w), 0, at(second ? second_ : first_), CurrentTime, long(atom("XdndActionCopy")));
      }
      std::this_thread::sleep_for(5ms);
    }
    if (!finished_) send("XdndLeave", long(w), 0, 0, 0, 0);
    XDestroyWindow(d, w);
    XCloseDisplay(d);
  }

  Window target_;
  std::pair<int, int> first_, second_;
  std::string list_;
  std::thread thread_;
  std::atomic<bool> stop_{false}, dropAsked_{false}, finished_{false}, accepted_{false}, served_{false};
  std::atomic<int> statuses_{0};
};

class ShellDropLaunch : public test::LaunchSuite {};

TEST_F(ShellDropLaunch, AFileDraggedInOpensTheBayAndLetGoBetweenItsTilesSlidesBack) {
  LaunchedHalvo halvo({server->display, home.path, {{"HALVO_POST_ACTIVITIES", "download"}}});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return r - l > 260; }, kLaunch));
  const Window target = notchWindow();
  ASSERT_NE(target, 0u);
  const int mid = desk->width() / 2;
  const int before = edges(4).second - edges(4).first;
  XdndSource source(server->display, target, {mid, 10}, {mid, 20});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.statusHeard(); }, kChange)) << "the notch never answered";
  // The bay opens while the file hovers: the island grows wide and deep.
  const bool opened = DesktopDriver::waitFor(
      [&] {
        auto [l, r] = edges(4);
        return r - l > before + 120 && desk->darkAt(mid, 70);
      },
      kChange);
  DesktopDriver::waitFor([] { return false; }, 900ms);  // the tiles settle
  desk->screenshot("shell-drop-bay", 160);
  EXPECT_TRUE(opened) << "the drop bay did not open";
  source.dropNow();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.finished(); }, kChange)) << "the drop never finished";
  EXPECT_FALSE(source.accepted());
  const auto result = halvo.endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_NE(halvo.standardError().find(
                "Halvo drop bay: a file was let go between the tiles (nothing takes it there; it slides back)"),
            std::string::npos)
      << halvo.standardError();
}

TEST_F(ShellDropLaunch, ADragThatLeavesAgainFoldsTheBay) {
  LaunchedHalvo halvo({server->display, home.path, {{"HALVO_POST_ACTIVITIES", "download"}}});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return r - l > 260; }, kLaunch));
  const Window target = notchWindow();
  ASSERT_NE(target, 0u);
  const int mid = desk->width() / 2;
  {
    XdndSource source(server->display, target, {mid, 10}, {mid, 10});
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(mid, 70); }, kChange)) << "the drop bay did not open";
  }  // the drag leaves without a drop
  const bool folded = DesktopDriver::waitFor([&] { return !desk->darkAt(mid, 70); }, kChange);
  desk->screenshot("shell-drop-left", 120);
  EXPECT_TRUE(folded) << "the bay stayed out after the drag left";
}

TEST_F(ShellDropLaunch, AFileLetGoOnTheShelfTileGoesToTheShelfAndTheNotchOpens) {
  const auto file = std::filesystem::path(home.path) / "notes for the shelf.txt";
  { std::ofstream(file) << "kept"; }
  LaunchedHalvo halvo({server->display, home.path, {{"HALVO_POST_ACTIVITIES", "download"}}});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return r - l > 260; }, kLaunch));
  const Window target = notchWindow();
  ASSERT_NE(target, 0u);
  const int mid = desk->width() / 2;
  // The Shelf tile is the first of two 72-pt tiles 12 apart, centred under the notch.
  XdndSource source(server->display, target, {mid, 10}, {mid - 42, 76},
                    "file://" + std::string(file.parent_path()) + "/notes%20for%20the%20shelf.txt\r\n");
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(mid - 42, 76); }, kChange)) << "no bay";
  DesktopDriver::waitFor([] { return false; }, 900ms);
  source.dropNow();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.finished(); }, kChange)) << "the drop never finished";
  EXPECT_TRUE(source.accepted());
  DesktopDriver::waitFor([] { return false; }, 900ms);
  desk->screenshot("shell-shelf-drop", 300);
  const auto result = halvo.endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_NE(halvo.standardError().find("Halvo Shelf: took 1 file (1 on the shelf)"), std::string::npos)
      << halvo.standardError();
}

}  // namespace
}  // namespace halvo
