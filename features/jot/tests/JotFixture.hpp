#pragma once
// What the segments' tests share: a view mounted in the offscreen harness on the dark
// notch ground, a loop on the harness's manual clock that runs the segments' deferred
// work, a menu presenter that records what a right click offered, and where the pictures
// go ($HALVO_ARTIFACT_DIR/jot/).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "features/jot/JotInk.hpp"
#include "kit/HoverBus.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/PopUpButton.hpp"
#include "platform/RunLoop.hpp"
#include "ui/Environment.hpp"
#include "ui/Harness.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"
#include "platform/tests/ArtifactFolder.hpp"

namespace halvo::jottest {

// Monday 2 March 2026, 10:00 UTC.
inline constexpr double kMonday = 1772445600;
inline constexpr double kDay = 86400;

inline std::string artifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("jot");
  return (base / (name + ".png")).string();
}

// The view under test, set once the harness (and with it the clock) exists.
struct Slot : platform::Observable {
  platform::Published<std::optional<ui::View>> view;
};
struct Mounted {
  std::shared_ptr<Slot> slot;
  ui::View body(ui::Ctx&) const {
    const auto& v = slot->view.get();
    if (!v) return ui::EmptyView();
    return v->padding(14)
        .frame(460, 420, ui::Alignment::top())
        .background(ui::Shape::rect().fill(ui::Color(0.06, 0.06, 0.07, 1)));
  }
};

struct Segment : ::testing::Test {
  std::shared_ptr<Slot> slot = std::make_shared<Slot>();
  std::optional<PopUpMenuRequest> menu;
  // The notch's pointer, as its panel publishes it.
  std::shared_ptr<HoverBus> bus = std::make_shared<HoverBus>();
  std::unique_ptr<ui::test::Harness> h = [this] {
    ui::EnvValues env;
    env.set(kitenv::kitHoverBus, bus);
    env.set(popUpMenuPresenter, std::make_shared<const PopUpMenuPresenter>([this](PopUpMenuRequest r) { menu = std::move(r); }));
    auto harness = std::make_unique<ui::test::Harness>(ui::View(Mounted{slot}), ui::Size{460, 420}, env);
    harness->clock().setWall(std::chrono::system_clock::time_point(std::chrono::seconds(static_cast<long long>(kMonday))));
    return harness;
  }();
  platform::RunLoop loop{h->clock()};

  double wall() const { return std::chrono::duration<double>(h->clock().wallNow().time_since_epoch()).count(); }
  void show(ui::View v) {
    slot->view.set(std::move(v));
    settle();
  }
  void settle() {
    loop.runUntilIdle();
    h->settle();
    loop.runUntilIdle();
    h->settle();
  }
  void advance(double seconds) {
    h->advance(seconds);
    settle();
  }
  // Puts the notch's pointer on the element's left end (clear of its trailing buttons), or
  // takes it away.
  void pointAt(const ui::test::Query& q) {
    const auto f = h->get(q).frame();
    bus->location.set(ui::Point{f.minX() + 4, f.midY()});
    settle();
  }
  void pointAway() {
    bus->location.set(std::nullopt);
    settle();
  }
  // The mean red of a rectangle of the picture, for how lit a part is.
  double light(ui::Rect r) {
    double sum = 0;
    int n = 0;
    for (double x = r.minX(); x < r.maxX(); x += 0.5)
      for (double y = r.minY(); y < r.maxY(); y += 0.5, ++n) sum += h->pixel(x, y).r;
    return n ? sum / n : 0;
  }
  // Chooses the titled entry of the menu the last right click opened.
  void chooseFromMenu(const std::string& title) {
    ASSERT_TRUE(menu.has_value()) << "no menu opened";
    const auto& titles = menu->titles;
    const auto it = std::find(titles.begin(), titles.end(), title);
    ASSERT_NE(it, titles.end()) << title;
    menu->choose(int(it - titles.begin()));
    menu.reset();
    settle();
  }
  // The pasteboard the segments copy to.
  std::function<bool(const std::string&)> copier() {
    return [this](const std::string& text) { return h->pasteboard().setString(text); };
  }
  void snap(const std::string& name) { EXPECT_TRUE(h->writePNG(artifact(name))); }
};

}  // namespace halvo::jottest
