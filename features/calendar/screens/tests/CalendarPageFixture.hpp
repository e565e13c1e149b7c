#pragma once
// What the calendar views' tests share: a fixed now, a meetings model over calendars in
// memory, and where their pictures go ($HALVO_ARTIFACT_DIR/calendar/).
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "features/calendar/MeetingManager.hpp"
#include "platform/CalendarStore.hpp"
#include "platform/tests/ArtifactFolder.hpp"

namespace halvo::calendartest {

// 2026-03-04 10:00 UTC, a Wednesday.
inline constexpr double kNow = 1772618400;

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
