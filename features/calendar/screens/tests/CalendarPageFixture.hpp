#pragma once
// What the calendar views' tests share: a fixed now, a meetings model over calendars in
// memory, a harness whose clock starts at a given moment, and where their pictures go
// ($HALVO_ARTIFACT_DIR/calendar/).
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "features/calendar/MeetingManager.hpp"
#include "platform/CalendarStore.hpp"
#include "platform/Observation.hpp"
#include "platform/tests/ArtifactFolder.hpp"
#include "ui/Harness.hpp"

namespace halvo::calendartest {

// 2026-03-04 10:00 UTC, a Wednesday.
inline constexpr double kNow = 1772618400;

// Shows its content only while `on`: a test takes a view off screen with it, or sets the
// host's clock before the content first builds.
struct Shown : platform::Observable {
  platform::Published<bool> on{false};
};
struct WhileShown {
  std::shared_ptr<Shown> shown;
  ui::View content;
  ui::View body(ui::Ctx&) const { return shown->on.get() ? content : ui::View(ui::EmptyView()); }
};

inline platform::Clock::WallTime wallAt(double seconds) {
  return platform::Clock::WallTime(
      std::chrono::duration_cast<platform::Clock::WallTime::duration>(std::chrono::duration<double>(seconds)));
}

// A harness whose clock reads `wall` when `root` first builds; `shown` takes it off again.
inline std::unique_ptr<ui::test::Harness> harnessAt(double wall, ui::View root, ui::Size size,
                                                std::shared_ptr<Shown> shown = std::make_shared<Shown>()) {
  auto h = std::make_unique<ui::test::Harness>(ui::View(WhileShown{shown, std::move(root)}), size);
  h->clock().setWall(wallAt(wall));
  shown->on.set(true);
  h->settle();
  return h;
}

inline std::string artifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("calendar");
  return (base / (name + ".png")).string();
}

inline platform::CalendarEvent event(std::string id, std::string calendar, std::string title, double start, double end) {
  platform::CalendarEvent e;
  e.identifier = std::move(id);
  e.calendarID = std::move(calendar);
  e.title = std::move(title);
  e.start = start;
  e.end = end;
  return e;
}

// A model over `store` at kNow, with the access given, refreshed once.
inline std::shared_ptr<MeetingManager> meetingsOver(platform::MemoryCalendarStore& store,
                                                    platform::CalendarAuthorization access,
                                                    std::function<void(const std::string&)> log = {}) {
  store.setAuthorization(access);
  MeetingManager::Services s;
  s.store = &store;
  s.now = [] { return kNow; };
  s.log = std::move(log);
  auto meetings = MeetingManager::make(std::move(s), std::nullopt);
  meetings->refreshAccess();
  meetings->refresh();
  return meetings;
}

}  // namespace halvo::calendartest
