/*
 * Shows one line under the folder row: the mirror's error if it has one, else how many notes are
 * saved and how long ago. The age is worked out again at each firing of a timeline, so it moves on
 * without a new write.
 */
#include "settings/sections/NotesMirrorStatus.hpp"

#include "features/notes/NoteParts.hpp"
#include "kit/controls/SettingsControls.hpp"
#include "kit/style/HalvoType.hpp"

namespace halvo {

using namespace ui;

std::optional<std::string> NotesMirrorState::statusLine(int count, std::optional<platform::Clock::WallTime> lastWrite,
                                                        platform::Clock::WallTime now) {
  // Both instants become seconds since the same clock's epoch, the form `mirrorStatusLine` takes;
  // a missing last write stays missing.
  const auto seconds = [](platform::Clock::WallTime t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); };
  return mirrorStatusLine(count, lastWrite ? std::optional(seconds(*lastWrite)) : std::nullopt, seconds(now));
}

View NotesMirrorStatus::body(Ctx& ctx) const {
  // Returns before the timeline is made, since an error has no age to redraw.
  if (const auto& error = mirror->lastError.get()) return View(SettingsProblemLine{*error, std::nullopt});
  const int count = mirror->savedCount.get();
  const auto last = mirror->lastWrite.get();
  // Every `refresh` seconds from when the line is shown; each redraw reads its firing's instant.
  const double shown = std::chrono::duration<double>(ctx.clock().wallNow().time_since_epoch()).count();
  // The count and last write are captured by value; between firings only the instant changes.
  return TimelineView(TimelineSchedule::periodic(refresh, shown), [count, last](double at) {
    const auto now = platform::Clock::WallTime(
        std::chrono::duration_cast<platform::Clock::WallTime::duration>(std::chrono::duration<double>(at)));
    const auto line = NotesMirrorState::statusLine(count, last, now).value_or(std::string(nothingYet));
    return halvoType(Text(line), HalvoType::settingsFootnote).padding(Edge::horizontal, 14).padding(Edge::bottom, 10);
  });
}

}  // namespace halvo
