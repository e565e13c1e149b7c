#pragma once
// The Notes and Todo modules' bodies over the process's notes, jot-mode and reminders
// stores: a notes segment and a tasks segment of its own for each view (the to-do draft
// stays in the reminders store, so every notch types into the same one); and the calendar
// module's meetings segment, made afresh on each notch it shows on.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "features/jot/MeetingsSegment.hpp"
#include "features/jot/NotesSegment.hpp"
#include "features/jot/TasksSegment.hpp"
#include "pager/NotchTab.hpp"
#include "platform/UserLocale.hpp"

namespace halvo {

class NotchViewModel;
namespace platform {
class Pasteboard;
class RunLoop;
}  // namespace platform

struct JotGiven {
  std::shared_ptr<QuickNotesStore> notes;
  std::shared_ptr<JotModeStore> jotMode;
  std::shared_ptr<NotesMirror> mirror;
  std::function<std::optional<std::filesystem::path>()> mirrorFolder;
  std::function<void(const std::filesystem::path&)> reveal;
  std::shared_ptr<RemindersStore> reminders;
  std::shared_ptr<TodoJotFocus> todoFocus;
  platform::Pasteboard* pasteboard = nullptr;
  std::shared_ptr<MeetingManager> meetings;
  std::function<bool()> parloInstalled;
  // The tasks segment's custom due and its picker, the user's way.
  std::string locale = platform::userLocale();
};

struct JotModules {
  // Makes a notes view's own state.
  std::function<std::shared_ptr<NotesSegmentModel>()> notes;
  // Makes a tasks view's own state; the draft it edits is the store's.
  std::function<std::shared_ptr<TasksSegmentModel>()> tasks;
  // The calendar module's list on a notch; none without a meetings model.
  std::function<ui::View(const std::shared_ptr<NotchViewModel>& vm)> meetings;
  // The module's body for the notes and todo tabs; none for any other tab.
  std::optional<ui::View> body(NotchTab tab) const;
};

JotModules makeJotModules(const JotGiven& given, platform::RunLoop& loop);

}  // namespace halvo
