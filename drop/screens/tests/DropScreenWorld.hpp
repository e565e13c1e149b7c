#pragma once
// A Drop store over the in-memory service (behind a seam that can refuse), its own
// navigation and the screen's live state, for drawing the Drop screens offscreen into
// $HALVO_ARTIFACT_DIR/drop-screens/.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "drop/service/FakeDropService.hpp"
#include "drop/tests/RefusingDropService.hpp"
#include "drop/store/DropStore.hpp"
#include "drop/screens/DropScreen.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/ArtifactFolder.hpp"
#include "platform/tests/TempDir.hpp"
#include "ui/Harness.hpp"

namespace halvo {

inline std::string dropScreenArtifact(const std::string& name, const char* folder = "drop-screens") {
  return (halvo::platform::testing::artifactFolder(folder) / name).string();
}

inline std::string dropCardArtifact(const std::string& name) { return dropScreenArtifact(name, "drop-cards"); }

// Whether a colour is near an sRGB one (0…255), each channel within `tol` (0…1); whether
// some pixel of a box is.
inline bool dropNear(ui::Color c, double r, double g, double b, double tol) {
  return std::abs(c.r - r / 255) < tol && std::abs(c.g - g / 255) < tol && std::abs(c.b - b / 255) < tol;
}
inline bool dropAnyNear(ui::test::Harness& h, ui::Rect box, double r, double g, double b, double tol, double step = 1) {
  for (double y = box.minY(); y < box.maxY(); y += step)
    for (double x = box.minX(); x < box.maxX(); x += step)
      if (dropNear(h.pixel(x, y), r, g, b, tol)) return true;
  return false;
}

struct DropScreenWorld {
  platform::ManualClock clock{DropDate{} + std::chrono::seconds(1'798'372'800)};
  platform::RunLoop loop{clock};
  platform::testing::TempDir home;
  FakeDropService* fake = nullptr;
  // The store's service: the demo behind a seam that can refuse a change.
  droptest::RefusingDropService* refusing = nullptr;
  std::vector<std::string> lines, copied;
  std::unique_ptr<DropStore> store;
  DropNav nav;  // each world its own, so tests run side by side
  std::shared_ptr<DropScreenLive> live;

  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::vector<std::string> opened;
  double notchWidth = std::numeric_limits<double>::quiet_NaN();  // the camera notch's (none: NaN)
  // The file chooser: what it was asked, and what it picks (empty: cancelled).
  std::vector<DropFileAsk> asked;
  std::vector<std::filesystem::path> picks;

  explicit DropScreenWorld(std::string start = "", bool withCard = false) {
    DropStoreChoice choice;
    choice.environment = [start](std::string_view key) -> std::optional<std::string> {
      if (key == kDropFakeVariable) return "1";
      if (key == kDropFakeStartVariable && !start.empty()) return start;
      return std::nullopt;
    };
    choice.makeInMemory = [this](FakeDropService::Start s) -> std::unique_ptr<DropService> {
      auto made = std::make_unique<droptest::RefusingDropService>(
          std::make_unique<FakeDropService>(loop, s, clock.wallNow(), "UTC", home.path() / "Downloads"));
      fake = &made->demo();
      refusing = made.get();
      return made;
    };
    store = std::make_unique<DropStore>(std::move(choice), [this](const std::string& l) { lines.push_back(l); },
                                        [this](const std::string& t) {
                                          copied.push_back(t);
                                          return true;
                                        });
    store->setTimeZone("UTC");
    store->setLocale("en_GB");
    if (fake) fake->setAutoplay(false);
    DropScreenLive::Deps deps{.store = store.get(), .nav = &nav, .loop = &loop, .now = [this] { return clock.wallNow(); }};
    deps.notchWidth = [this] { return notchWidth; };
    deps.chooseFiles = [this](DropFileAsk ask, std::function<void(std::vector<std::filesystem::path>)> done) {
      asked.push_back(std::move(ask));
      done(picks);
    };
    if (withCard) {
      deps.defaults = defaults.get();
      deps.openURL = [this](const std::string& url) {
        opened.push_back(url);
        return false;
      };
      deps.log = [this](const std::string& l) { lines.push_back(l); };
    }
    live = std::make_shared<DropScreenLive>(std::move(deps));
  }
  // The route's card, at once: the store refreshed and the loop idle.
  void settle() {
    store->refresh();
    loop.runUntilIdle();
  }
  ui::View page() const { return ui::View(DropScreenPage{live}).frame(560, 560, ui::Alignment::topLeading()).background(ui::Color::black()); }
};

// The screen of one route over its own world, and the steps a person takes on it: a tap
// on a text, then the store's answers and the screen's animations run out.
struct DropRouteScreen {
  DropScreenWorld world;
  std::unique_ptr<ui::test::Harness> screen;
  explicit DropRouteScreen(DropNav::Route route, const std::function<void(DropScreenWorld&)>& before = {}) {
    if (before) before(world);
    world.nav.route.set(std::move(route));
    screen = std::make_unique<ui::test::Harness>(world.page(), ui::Size{560, 560});
    screen->advance(0.6);
  }
  void run() {
    world.loop.runUntilIdle();
    screen->advance(0.6);
    world.loop.runUntilIdle();
    screen->advance(0.1);
  }
  void tap(const std::string& text) {
    ASSERT_TRUE(screen->exists(ui::test::byText(text))) << text;
    screen->tap(ui::test::byText(text));
    run();
  }
};

}  // namespace halvo
