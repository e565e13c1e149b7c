#pragma once
// Carries out the assistant's actions, one result each, in order: reminders and to-dos
// into the reminders store, notes into the right note or category, events into the
// meetings model, widget openings through the caller's opener. A failed action does not
// stop the rest. Main thread.
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "features/assistant/CopilotPlanner.hpp"
#include "features/notes/QuickNotesStore.hpp"

namespace halvo {

class RemindersStore;
class MeetingManager;

// Where a note the user placed ("my groceries list", "in Ideas") goes.
namespace notetarget {

struct AppendToNote {
  platform::Uuid id;
  bool operator==(const AppendToNote&) const = default;
};
struct NewInCategory {
  std::string category;
  bool operator==(const NewInCategory&) const = default;
};
struct NewInGeneral {
  bool operator==(const NewInGeneral&) const = default;
};
using Resolution = std::variant<AppendToNote, NewInCategory, NewInGeneral>;

// Lower-cased, apostrophes dropped, runs of white space as one blank.
std::string normalized(std::string_view s);
Resolution resolve(const std::optional<std::string>& target, CopilotAction::NoteMode mode,
                   const std::vector<QuickNotesStore::Note>& notes, const std::vector<std::string>& categories);

}  // namespace notetarget

struct CopilotExecutor {
  RemindersStore* reminders = nullptr;
  QuickNotesStore* notes = nullptr;
  MeetingManager* meetings = nullptr;
  // Shows a widget (by its identifier) on the notch; none: there is no notch yet.
  std::function<void(const std::string& widgetID)> openWidget;
  // Seconds since 1970, for new notes.
  std::function<double()> now;

  std::vector<CopilotActionResult> run(const std::vector<CopilotAction>& actions) const;
  CopilotActionResult perform(const CopilotAction& action) const;
};

}  // namespace halvo
