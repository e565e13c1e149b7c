#pragma once
// The Todo module's tasks segment: the add row that files a typed to-do into the chosen
// list with a due choice, the list-and-due panel (lists made and deleted there, an exact
// due picked), and the to-dos grouped by list with their ticks, copy, trash and clean-up.
// The draft lives in the store; this state is only what the segment shows. Main thread.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "features/jot/JotInk.hpp"
#include "features/notes/JotModeStore.hpp"
#include "features/notes/RemindersStore.hpp"
#include "platform/Observation.hpp"
#include "ui/Controls.hpp"
#include "ui/Geometry.hpp"
#include "ui/View.hpp"

namespace halvo {

class TasksSegmentModel : public platform::Observable, public std::enable_shared_from_this<TasksSegmentModel> {
 public:
  using Reminder = RemindersStore::Reminder;
  using Trashed = RemindersStore::Trashed;
  using DueChoice = TodoDraft::DueChoice;

  struct Services {
    std::shared_ptr<RemindersStore> store;
    std::shared_ptr<TodoJotFocus> todoFocus;
    std::function<double()> now;  // wall seconds since 1970
    jot::Schedule after;
    DueParser::Calendar calendar;
    std::string locale = "en_US";
    // Puts plain text on the pasteboard; answers whether it took it.
    std::function<bool(const std::string&)> copy;
  };

  static constexpr double failureSeconds = 2.2;
  static constexpr double listFocusSeconds = 0.05;
  static constexpr double copiedSeconds = 1.2;
  static constexpr double revealClearSeconds = 0.8;
  static inline const std::string privacySettingsURL =
      "x-apple.systempreferences:com.apple.preference.security?Privacy_Reminders";
  static inline const std::string privacyUnopenedText =
      "Nothing opened: this computer has no privacy settings for task lists.";

  static std::shared_ptr<TasksSegmentModel> make(Services services);

  platform::Published<bool> addFieldFocused{false};
  platform::Published<bool> showTrash{false};
  platform::Published<std::optional<std::string>> draggingTaskID;
  platform::Published<bool> creatingList{false};
  platform::Published<std::string> newListName;
  platform::Published<bool> pickingDetails{false};
  platform::Published<bool> addFailed{false};
  platform::Published<bool> pickingCustomDue{false};
  platform::Published<double> customDueDraft{0};
  platform::Published<std::optional<std::string>> deletingList;
  platform::Published<bool> listFieldFocused{false};
  // "Open Settings →" was pressed and, this desktop having no such pane, opened nothing.
  platform::Published<bool> privacyUnopened{false};
  // The rows showing their whole title, and the one whose copy check stands.
  platform::Published<std::set<std::string>> expanded;
  // The to-dos whose copy check shows, each until its own copy's time is up.
  platform::Published<std::set<std::string>> copied;

  const std::shared_ptr<RemindersStore>& store() const { return s_.store; }
  const Services& services() const { return s_; }
  double now() const { return s_.now ? s_.now() : 0; }

  // The due date a choice gives now: today 18:00, a day or a week on at 09:00, the custom one.
  static std::optional<double> dueDate(DueChoice choice, std::optional<double> customDue, double now,
                                       const DueParser::Calendar& calendar);

  // ---- the add row
  void submit();
  void focusAddField();
  void flashFailure();
  std::optional<platform::CalendarColor> listColour(const std::optional<std::string>& name) const;
  std::string chipText() const;
  std::string customDueLabel() const;
  void togglePanel();
  // ---- the panel
  void chooseDue(DueChoice choice);
  void setCustomDue();
  void closeCustomDue();
  void chooseList(const std::optional<std::string>& name);
  bool chosen(const std::optional<std::string>& chip) const;
  void startNewList();
  void askToDeleteList(const std::string& name);
  void cancelListDeletion();
  void deleteList(const std::string& name);
  void createList();
  void cancelNewList();
  // ---- the list
  void tick(const Reminder& r);
  void trash(const Reminder& r);
  void copy(const Reminder& r);
  void toggleExpanded(const Reminder& r);
  void moveToTop(const Reminder& r);
  void clearCompleted();
  void deleteAll(const std::string& listName);
  void openPrivacySettings();
  // ---- a row dragged as its id in plain text: the dragged to-do takes the place of each
  // open row the drag enters; a drop on an open row, or the drag's end anywhere, ends it.
  void dragStarted(const std::string& id);
  void dropEntered(const std::string& target);
  void dragEnded();
  // ---- a to-do to bring into view: its row is scrolled to the middle and opened, and
  // the request is let go 0.8 s later unless another came meanwhile.
  void reveal(bool animated);
  const std::shared_ptr<ui::ScrollProxy>& scroller() const { return scroller_; }
  // ---- the trash
  void toggleTrash();
  void restore(const Trashed& entry);
  void deleteForever(const Trashed& entry);
  void emptyTrash();
  // ---- on screen
  void appear();
  void focusRequested();

 private:
  explicit TasksSegmentModel(Services s) : s_(std::move(s)) {}
  void after(double seconds, std::function<void()> work);
  void answerFocus();

  Services s_;
  std::shared_ptr<ui::ScrollProxy> scroller_ = std::make_shared<ui::ScrollProxy>();
};

struct TasksSegment {
  std::shared_ptr<TasksSegmentModel> model;
  ui::View body(ui::Ctx& ctx) const;
};

// The Todo module's body: a tasks segment with state of its own for each place it is shown
// (panel, focus, scroll), over the application's one store and its one draft.
struct TodoView {
  std::function<std::shared_ptr<TasksSegmentModel>()> makeModel;
  ui::View body(ui::Ctx& ctx) const { return ui::View(TasksSegment{ctx.object<TasksSegmentModel>("model", makeModel)}); }
};

}  // namespace halvo
