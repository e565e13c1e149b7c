#pragma once
// A newcomer's launch that presses what the open panel shows only once the panel has shown
// it and held still, and sees that the press changed it, rather than after a set time.
// Include after gtest, like HalvoLaunch.hpp.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Xlib's macros last.
#include "app/tests/NewcomerHome.hpp"
#include "app/tests/ClipboardOwner.hpp"

namespace halvo::test {

class SettledPanelLaunch : public NewcomerLaunch {
 protected:
  // The open panel's pixels as one number, leaving out what moves by itself: the codes'
  // countdown rings (the list's, and the added code's beside its code on its bare plate or
  // lower in a full pane), the list's corner ring, the column
  // where a stage under way turns, on the narrower peeks the band's spinner and their
  // stage's column, and the QR search's sweep line, which crosses the whole screen every
  // 2.2 s: its rows (and the one each side, where it is drawn faint) count as they were
  // the last time no line crossed them. A slow program rarely held still between two crossings.
  std::uint64_t panelPrint() const {
    constexpr int x0 = 350, y0 = 0, w = 580, h = 480;
    XImage* img = XGetImage(desk->display(), DefaultRootWindow(desk->display()), x0, y0, w, h, AllPlanes, ZPixmap);
    if (!img) return 0;
    if (rowsOf_ != desk.get()) rowPrints_.assign(h, 0), rowsOf_ = desk.get();
    std::vector<bool> swept(h, false);
    for (int y = 0; y < h; ++y) {
      int blue = 0;
      for (int x = 0; x < w; x += 4) blue += sweepLine(rgbAt(img, x, y));
      if (blue * 4 >= w * 9 / 10)
        for (int r = std::max(0, y - 1); r <= std::min(h - 1, y + 1); ++r) swept[std::size_t(r)] = true;
    }
    std::uint64_t print = 14695981039346656037ull;
    for (int y = 0; y < h; ++y) {
      auto& row = rowPrints_[std::size_t(y)];
      if (!swept[std::size_t(y)]) {
        // Two running hashes over every other pixel each: the waits take a print many
        // times a second, and one hash's chain of multiplies was most of this process's time.
        std::uint64_t lanes[2] = {1469598103934665603ull, 7809847782465536322ull};
        int n = 0;
        const int sy = y0 + y;
        for (int x = 0; x < w; ++x) {
          const int sx = x0 + x;
          if ((sx >= 720 && sx <= 780) || (sx >= 370 && sx <= 402) || (sx >= 885 && sy < 70) ||
              (sx >= 448 && sx <= 494 && sy < 130) || (sx >= 820 && sx <= 890 && sy >= 75 && sy <= 240) ||
              (sx >= 416 && sx <= 448 && sy >= 140 && sy <= 330))  // the export sheet's turning step mark
            continue;
          auto& lane = lanes[n++ & 1];
          lane = (lane ^ rgbAt(img, x, y)) * 1099511628211ull;
        }
        row = lanes[0] * 31 + lanes[1];
      }
      print = (print ^ row) * 1099511628211ull;
    }
    XDestroyImage(img);
    return print;
  }
  // The sweep line as it is drawn on a screen without a compositor: its colours at full strength.
  static bool sweepLine(unsigned rgb) {
    const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
    return b > 200 && g > 150 && r < 200 && b > r + 40;
  }
  mutable std::vector<std::uint64_t> rowPrints_;
  mutable const DesktopDriver* rowsOf_ = nullptr;
  // Waits until the panel differs from `before` and then holds still for 300 ms, scaled
  // like every wait: a sanitized program's frames come further apart than that.
  bool settledAwayFrom(std::optional<std::uint64_t> before) const {
    std::optional<std::uint64_t> last;
    auto since = std::chrono::steady_clock::now();
    const bool still = DesktopDriver::waitFor([&] {
      const auto print = panelPrint();
      const auto now = std::chrono::steady_clock::now();
      if (print == before || print != last) {
        last = print;
        since = now;
        return false;
      }
      return now - since >= launchCap(std::chrono::milliseconds(300));
    }, kChange);
    if (still) heldStill_ = {desk.get(), *last};
    return still;
  }
  // What `act` does to the panel, once the panel showed it and held still. A panel that
  // still shows what the last wait saw hold still on this screen has held still since:
  // it is not watched for another 300 ms.
  ::testing::AssertionResult settle(const std::string& what, const std::function<void()>& act) {
    if (!stillSinceSeen() && !settledAwayFrom(std::nullopt))
      return ::testing::AssertionFailure() << "the panel never held still before " << what;
    const auto before = panelPrint();
    act();
    if (!settledAwayFrom(before)) {
      desk->screenshot("unsettled", 500, folder);
      return ::testing::AssertionFailure() << what << " changed nothing on the panel, or it never held still (window "
                                           << desk->windowAt(640, 200) << " under the panel, the notch's "
                                           << notchWindow() << ")";
    }
    return ::testing::AssertionSuccess();
  }
  // A click on what the still panel shows at x, y, with the pointer brought there first.
  ::testing::AssertionResult press(const std::string& what, int x, int y) {
    desk->moveTo(x, y);
    return settle(what, [&] { desk->clickAt(x, y); });
  }
  ::testing::AssertionResult pressPrimary(const std::string& what) {
    std::optional<std::pair<int, int>> at;
    const bool still = stillSinceSeen() || settledAwayFrom(std::nullopt);
    if (!still || !DesktopDriver::waitFor([&] { return (at = primaryButton()).has_value(); }, kChange))
      return ::testing::AssertionFailure() << "no " << what << " button";
    return press(what, at->first, at->second);
  }
  // The panel last seen holding still, and the screen it was seen on.
  mutable std::optional<std::pair<const DesktopDriver*, std::uint64_t>> heldStill_;
  bool stillSinceSeen() const {
    return heldStill_ && heldStill_->first == desk.get() && panelPrint() == heldStill_->second;
  }
  // On the QR code pane: "paste a setup link", the link another program copied pasted with
  // Ctrl+V, "Add code", "Done".
  ::testing::AssertionResult pasteSetupLink(const std::string& link) {
    ClipboardOwner owner(server->display, link);
    if (!owner.owning()) return ::testing::AssertionFailure() << "the link's owner got no clipboard";
    // The scan step and the added code sit on bare plates of their own, under the notch.
    if (auto r = press("paste a setup link", 592, 121); !r) return r;
    if (auto r = settle("Ctrl+V", [&] { desk->chord({XK_Control_L, XK_v}); }); !r) return r;
    if (owner.served() == 0) return ::testing::AssertionFailure() << "the link was never asked for";
    if (auto r = press("Add code", 858, 277); !r) return r;
    return press("Done", 627, 157);
  }
};

}  // namespace halvo::test
