#pragma once
// Under "Saved in": how many notes the Markdown copy holds and when it last wrote, or why
// it could not. The notes' mirror publishes these; until the notes model has one, nothing
// fills them and the pane shows no status.
#include <memory>
#include <optional>
#include <string>

#include "platform/Clock.hpp"
#include "platform/Observation.hpp"
#include "ui/Views.hpp"

namespace halvo {

class NotesMirrorState : public platform::Observable {
 public:
  platform::Published<std::optional<std::string>> lastError;
  platform::Published<int> savedCount{0};
  platform::Published<std::optional<platform::Clock::WallTime>> lastWrite;

  // "3 notes saved · updated 2 min ago"; none before anything was saved.
  static std::optional<std::string> statusLine(int count, std::optional<platform::Clock::WallTime> lastWrite,
                                               platform::Clock::WallTime now);
};

struct NotesMirrorStatus {
  std::shared_ptr<NotesMirrorState> mirror;
  bool operator==(const NotesMirrorStatus&) const = default;
  ui::View body(ui::Ctx& ctx) const;
  static constexpr double refresh = 30;  // seconds between redraws of the time
  static constexpr std::string_view nothingYet = "No notes saved yet.";
};

}  // namespace halvo
