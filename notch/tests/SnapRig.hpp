#pragma once
// One snap session on one notch with the snapper in the test's hand: the hold timer fires
// when told, the write queue and the main loop's answers run when drained.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kit/MotionLoop.hpp"
#include "notch/SnapSession.hpp"
#include "notch/tests/NotchViewModelTestSupport.hpp"

namespace halvo::test {

using platform::Point;
using platform::Rect;
using Phase = SnapSession::Phase;

struct HandTimer final : SnapTimer {
  double delay = 0;
  std::function<void()> block;
  bool cancelled = false;
  void cancel() override { cancelled = true; }
  void fire() {
    if (!cancelled) block();
  }
};

struct Glass final : SnapGlass {
  std::optional<Rect> shownTo;
  std::optional<Rect> shownFrom;
  int hides = 0;
  void show(Rect from, Rect to, Rect, bool) override { shownFrom = from, shownTo = to; }
  void hide() override {
    shownTo.reset();
    ++hides;
  }
  std::shared_ptr<MotionLoop> lends;  // none: nothing to glide on
  int holds = 0, releases = 0;
  std::shared_ptr<MotionLoop> holdClock(Rect) override {
    if (lends) ++holds;
    return lends;
  }
  void releaseClock() override { ++releases; }
};

struct Target final : SnapTarget {
  std::shared_ptr<NotchViewModel> vm;
  std::optional<platform::Screen> screen = platform::MemoryScreens::notchedBuiltIn();
  std::shared_ptr<NotchViewModel> panel() const override { return vm; }
  std::optional<platform::Screen> currentScreen() const override { return screen; }
};

// The snapper as the session sees it, every contact with the world in the test's hand: the
// hold timer fires when told, the write queue and the main loop's answers run when drained.
struct Mac final : SnapMac {
  bool snapping = true, haptics = true, trusted = true, reduced = false;
  SnapSystem sys;
  std::vector<std::shared_ptr<SnapTarget>> list;
  std::vector<std::shared_ptr<HandTimer>> timers;
  std::deque<std::function<void()>> writes, answers;
  std::optional<SnapWindow> under;  // the window under every point
  std::optional<Rect> frame{Rect{300, 200, 500, 400}};
  std::vector<std::pair<SnapWindow, Rect>> placed;
  std::deque<SnapPlacement> placements;  // answers of the next places; placed when empty
  std::optional<snap::WindowFrame> band;  // what the window list finds under a press
  bool button = true;
  std::optional<double> top = 982;
  int ticks = 0, asks = 0, prompts = 0, panes = 0, watches = 0, asked = 0;

  Mac() {
    sys.isTrusted = [this] { return trusted; };
    sys.promptForTrust = [this] { ++prompts; };
    sys.openAccessibilityPane = [this] { ++panes; };
    sys.accessibilityAsked = [this] { ++asked; };
    sys.buttonHeld = [this] { return button; };
    sys.primaryTop = [this] { return top; };
    sys.tick = [this] { ++ticks; };
    sys.after = [this](double s, std::function<void()> b) {
      auto t = std::make_shared<HandTimer>();
      t->delay = s, t->block = std::move(b);
      timers.push_back(t);
      return t;
    };
    sys.windowAt = [this](Point) { return under; };
    sys.frameOf = [this](const SnapWindow&) { return frame; };
    sys.titleOf = [](const SnapWindow&) { return std::optional<std::string>("notes.txt"); };
    sys.isResizable = [](const SnapWindow&) { return true; };
    sys.place = [this](const SnapWindow& w, Rect f, double) {
      placed.emplace_back(w, f);
      if (placements.empty()) return SnapPlacement::placed();
      auto p = placements.front();
      placements.pop_front();
      return p;
    };
    sys.write = [this](std::function<void()> b) { writes.push_back(std::move(b)); };
    sys.answer = [this](std::function<void()> b) { answers.push_back(std::move(b)); };
  }
  bool windowSnapping() const override { return snapping; }
  bool hoverHaptics() const override { return haptics; }
  bool accessibilityTrusted() const override { return trusted; }
  bool reducesMotion() const override { return reduced; }
  double holdSeconds() const override { return 0.35; }
  const SnapSystem& system() const override { return sys; }
  std::vector<std::shared_ptr<SnapTarget>> targets() const override { return list; }
  std::optional<snap::WindowFrame> titleBarWindow(Point, Point) override { return band; }
  void askForAccessibilityOnDrag() override { ++asks; }
  void refreshAccessibilityTrust() override {}
  void watchAccessibilityTrust() override { ++watches; }

  void drain() {
    while (!writes.empty() || !answers.empty()) {
      while (!writes.empty()) {
        auto b = std::move(writes.front());
        writes.pop_front();
        b();
      }
      while (!answers.empty()) {
        auto b = std::move(answers.front());
        answers.pop_front();
        b();
      }
    }
  }
};

// One session on one notch, with the snapper in the test's hand.
struct Rig {
  PanelFixture panel;
  std::shared_ptr<Mac> mac = std::make_shared<Mac>();
  std::shared_ptr<Glass> glass = std::make_shared<Glass>();
  std::shared_ptr<Target> target = std::make_shared<Target>();
  std::shared_ptr<SnapSession> session;

  Rig() {
    target->vm = panel.vm;
    mac->list = {target};
    mac->under = SnapWindow{0x400001, 77};
    session = SnapSession::make(mac, glass);
  }
  const NotchGeometry& g() const { return panel.vm->geometry(); }
  // The screen point over the middle of a picker tile.
  Point overTile(snap::Zone zone) const {
    for (const auto& t : snap::pickerTiles(g().notchHeight))
      if (t.zone == zone) return {g().screenFrame.midX() + t.rect.midX(), g().screenFrame.maxY() - t.rect.midY()};
    return {};
  }
  Point atNotch() const { return {g().screenFrame.midX(), g().screenFrame.maxY() - 10}; }
  // A press on the window's title band, then a drag that moves the window up to the notch.
  void dragToNotch() {
    mac->frame = Rect{300, 200, 500, 400};
    session->press({400, 580});
    session->drag({420, 600});  // finds the window, notes where it starts
    mac->frame = Rect{320, 220, 500, 400};
    session->drag({440, 620});  // sees it move
    session->drag(atNotch());
  }
  void holdUntilPicking() {
    dragToNotch();
    ASSERT_EQ(session->phase(), Phase::holding);
    mac->timers.back()->fire();
    ASSERT_EQ(session->phase(), Phase::picking);
  }
  snap::UnitRect unit(snap::Zone z) const { return snap::unitRect(z); }
  Rect landing(snap::Zone z) const { return snap::snapFrame(unit(z), target->screen->visibleFrame); }
  bool logged(std::string_view s) const { return panel.log.mention(s); }
};

}  // namespace halvo::test
