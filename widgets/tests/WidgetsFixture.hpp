#pragma once
// A widget face in its card on black, over in-memory models: the services the faces read,
// a panel model in the environment, the editing and visibility flags under the test's hand,
// and the pictures it draws under $HALVO_ARTIFACT_DIR/widgets/.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kit/LoopTimeline.hpp"
#include "kit/views/WidgetCard.hpp"
#include "notch/NotchViewModel.hpp"
#include "pager/HomeGridStore.hpp"
#include "pager/ModeStore.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Screens.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/ArtifactFolder.hpp"
#include "tiles/FocusTile.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"
#include "widgets/kit/ControlsParts.hpp"
#include "widgets/kit/WidgetFaces.hpp"

namespace halvo::testing {

// "<prefix><n>", appended (g++ 12 at -O3 takes "text" + a fresh string for an overlapping copy).
inline std::string numbered(const char* prefix, long long n) {
  std::string s = prefix;
  s += std::to_string(n);
  return s;
}

// $HALVO_ARTIFACT_DIR/<folder>/<name>, the folder made when missing.
inline std::string artifactIn(const std::string& folder, const std::string& name) {
  return (halvo::platform::testing::artifactFolder(folder) / name).string();
}
inline std::string widgetArtifact(const std::string& name) { return artifactIn("widgets", name); }

struct WidgetsFixture : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<ModeStore> modes = std::make_shared<ModeStore>(*defaults);
  std::shared_ptr<HomeGridStore> grid = std::make_shared<HomeGridStore>();
  std::shared_ptr<NotchViewModel> vm =
      NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()), grid, modes, loop);
  std::shared_ptr<PeekReading::Sources> feeds = std::make_shared<PeekReading::Sources>();
  std::shared_ptr<WidgetServices> services = std::make_shared<WidgetServices>();
  std::shared_ptr<ControlsSeams> seams = std::make_shared<ControlsSeams>();
  std::vector<std::string> toasts;
  std::unique_ptr<ui::test::Harness> h;
  // The page is arranged / shown; set before mounting or flipped while mounted.
  std::shared_ptr<platform::Published<bool>> editing = std::make_shared<platform::Published<bool>>(false);
  std::shared_ptr<platform::Published<bool>> visible = std::make_shared<platform::Published<bool>>(true);
  std::shared_ptr<platform::Published<bool>> mounted = std::make_shared<platform::Published<bool>>(true);
  // Wall seconds the faces see: the harness clock from this start.
  double wallStart = 1767000000;  // a weekday afternoon in late 2025 (UTC)

  WidgetsFixture() {
    feeds->system = std::make_shared<SystemMonitor>();
    feeds->reminders = std::make_shared<RemindersStore>();
    feeds->reminders->sandboxed = true;  // ticks change the shown list alone
    feeds->notes = std::make_shared<QuickNotesStore>();
    feeds->meetings = std::make_shared<MeetingManager>();
    feeds->power = std::make_shared<PowerMonitor>();
    feeds->toggles = std::make_shared<QuickTogglesStore>();
    feeds->audio = std::make_shared<AudioSwitcherStore>();
    feeds->batteryHealth = std::make_shared<BatteryHealthStore>();
    services->feeds = feeds;
    seams->toggles = feeds->toggles;
    seams->audio = feeds->audio;
    services->now = [this] { return wallNow(); };
    feeds->timer = std::make_shared<TimerManager>([this] { return wallNow(); });
    vm->sayToast = [this](const std::string& t) { toasts.push_back(t); };
  }

  double monoAtMount = 0;
  double mono() const { return h ? std::chrono::duration<double>(h->clock().now().time_since_epoch()).count() : 0; }
  double wallNow() const { return h ? wallStart + mono() - monoAtMount : wallStart; }

  struct Root {
    WidgetKind kind;
    WidgetSize size;
    std::shared_ptr<const WidgetServices> services;
    std::shared_ptr<const ControlsSeams> seams;
    std::shared_ptr<NotchViewModel> vm;
    std::shared_ptr<platform::Published<bool>> editing, visible, mounted;
    std::optional<WidgetGround> ground;
    ui::View body(ui::Ctx&) const {
      const double w = width(size), hgt = height(size);
      ui::View card = mounted->get() ? ui::View(WidgetCard{ground.value_or(WidgetGround::standard()), 22, false,
                                                             widget(kind, size).frame(w, hgt)})
                                           .frame(w, hgt)
                                     : ui::View(ui::Color::clear()).frame(w, hgt);
      return ui::ZStack(ui::Alignment::topLeading(), {ui::View(ui::Color{0, 0, 0, 1}), card.padding(10)})
          .env(widgetenv::services, services)
          .env(widgetenv::controlsSeams, seams)
          .env(kitenv::isEditingSpace, editing->get())
          .env(kitenv::loopsVisible, visible->get())
          .environmentObject(vm);
    }
  };

  void mount(WidgetKind kind, WidgetSize size, std::optional<WidgetGround> ground = std::nullopt) {
    h.reset();
    h = std::make_unique<ui::test::Harness>(ui::View(Root{kind, size, services, seams, vm, editing, visible, mounted, ground}),
                                            ui::Size{width(size) + 20, height(size) + 20});
    monoAtMount = mono();
    settle();
  }
  void settle() {
    for (int i = 0; i < 3; ++i) h->settle();
  }
  // Lets the springs of the last change settle first.
  void shot(const std::string& name) {
    h->advance(0.6);
    ASSERT_TRUE(h->writePNG(widgetArtifact(name + ".png")));
  }
  bool shows(const std::string& text) const { return h->exists(ui::test::byText(text)); }
};

// A picture of the media widgets, under widgets/media/.
inline void mediaShot(WidgetsFixture& f, const std::string& name) {
  std::filesystem::create_directories(std::filesystem::path(widgetArtifact("media")));
  f.shot("media/" + name);
}

inline std::string sizeName(WidgetSize s) {
  switch (s) {
    case WidgetSize::small: return "small";
    case WidgetSize::medium: return "medium";
    case WidgetSize::large: return "large";
    case WidgetSize::wide: return "wide";
  }
  return "?";
}

}  // namespace halvo::testing
