// One frame of a page of 12 widgets in their cards while the system widget samples: the
// monitor publishes a new load, the page is rebuilt and laid out, and the damaged region
// is repainted.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>

#include "kit/views/WidgetCard.hpp"
#include "pager/SpacesGrid.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "tiles/FocusTile.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "ui/Host.hpp"
#include "ui/Views.hpp"
#include "widgets/kit/ControlsParts.hpp"
#include "widgets/kit/WidgetFaces.hpp"

using namespace halvo;

namespace {

// Everything before the loop is set up once and is not timed.
void BM_WidgetsPageFrame(benchmark::State& state) {
  auto defaults = platform::UserDefaults::inMemory();
  ModeStore modes(*defaults, [](const std::string&) {});
  SpacesStore spaces(*defaults, modes, [](const std::string&) {});
  const HalvoMode home = HalvoMode::home();
  using K = WidgetKind;
  // What a new store already holds for home is taken out first, so the page has just the twelve
  // kinds added next.
  for (const auto& w : spaces.widgets(home)) (void)spaces.remove(w.kind, home);
  for (K k : {K::system, K::controls, K::calendar, K::reminders, K::notes, K::focus, K::batteries, K::weather, K::music,
              K::prs, K::shelf, K::clipboard})
    (void)spaces.add(k, WidgetSize::small, home, false);
  // The loop and the view share this clock, and it moves only at the advance inside the timed
  // loop, so no frame depends on real time.
  platform::ManualClock clock;
  platform::RunLoop loop(clock);

  auto feeds = std::make_shared<PeekReading::Sources>();
  feeds->system = std::make_shared<SystemMonitor>();
  feeds->system->memoryUsed = 9'100'000'000;
  feeds->system->memoryTotal = 16'000'000'000;
  feeds->reminders = std::make_shared<RemindersStore>();
  feeds->reminders->access = RemindersStore::Access::granted;
  feeds->reminders->reminders = std::vector<RemindersStore::Reminder>{{"a", "Send the invoice"}, {"b", "Book the train"}};
  feeds->notes = std::make_shared<QuickNotesStore>();
  feeds->notes->notes = std::vector<QuickNotesStore::Note>{{platform::Uuid::random(), "Groceries\n- eggs\n- milk", "", 1}};
  feeds->meetings = std::make_shared<MeetingManager>();
  feeds->meetings->calendarAccess = MeetingManager::CalendarAccess::granted;
  feeds->power = std::make_shared<PowerMonitor>();
  feeds->power->batteryPercent = 64;
  feeds->toggles = std::make_shared<QuickTogglesStore>();
  feeds->audio = std::make_shared<AudioSwitcherStore>();
  // The timer gets a fixed time, so it stands still while the manual clock moves on.
  feeds->timer = std::make_shared<TimerManager>([] { return 1767000000.0; });
  auto services = std::make_shared<WidgetServices>();
  services->feeds = feeds;
  // A const view that shares ownership with services; the content callback keeps its own copy of
  // the pointer.
  std::shared_ptr<const WidgetServices> lent = services;
  auto controls = std::make_shared<ControlsSeams>();
  // The controls get the very stores the feeds hold, so both read one state.
  controls->toggles = feeds->toggles;
  controls->audio = feeds->audio;
  std::shared_ptr<const ControlsSeams> seams = controls;

  PagerHost host;
  host.modes = &modes;
  host.spaces = &spaces;
  host.arranging = [] { return false; };
  host.widgetContent = [lent, seams](WidgetKind kind, WidgetSize size) -> std::optional<ui::View> {
    return widget(kind, size).env(widgetenv::services, lent).env(widgetenv::controlsSeams, seams);
  };
  // Passed to the grid by address, so it has to outlive it; being declared first, it is destroyed
  // after the grid.
  platform::Published<std::map<WidgetKind, WidgetArrival>> arrivals;
  auto grid = SpacesGridState::make(host, loop, home, &arrivals, [](WidgetKind) {});
  ui::Host view(ui::View(SpacesGridView{grid}), {502, 374}, clock);
  // One full update and render come before the loop, so that renderChanged starts from a finished
  // picture and the timed frames leave out the first paint.
  view.update();
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 502, 374);
  cairo_t* cr = cairo_create(s);
  view.render(cr);
  // The load runs from 0.20 to 0.75 in steps of 0.05 and then starts over; the jump from 0.75 back
  // to 0.20 is a change too, so no two frames in a row have the same load.
  int step = 0;
  for (auto _ : state) {
    // A sample a frame, so every frame has the system widget's value and trace to redo.
    feeds->system->cpu = 0.2 + 0.05 * (step++ % 12);
    // One frame at 60 Hz. Work that this makes due runs on the loop before the view updates, and
    // the repaint comes last.
    clock.advance(std::chrono::microseconds(16667));
    loop.runUntilIdle();
    view.update();
    view.renderChanged(cr);
  }
  // These are plain C handles that nothing else here frees; the context goes before the surface it
  // draws on.
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

}  // namespace

BENCHMARK(BM_WidgetsPageFrame)->Unit(benchmark::kMicrosecond);
