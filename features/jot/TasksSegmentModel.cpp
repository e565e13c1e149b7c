// The tasks segment's state and actions: filing the draft, the panel's choices, the list's
// row and clean-up actions. Every write goes through the reminders store.
#include <algorithm>

#include "features/jot/TasksSegment.hpp"
#include "features/todos/TodoKit.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

std::shared_ptr<TasksSegmentModel> TasksSegmentModel::make(Services services) {
  auto model = std::shared_ptr<TasksSegmentModel>(new TasksSegmentModel(std::move(services)));
  model->customDueDraft.set(model->now());
  return model;
}

void TasksSegmentModel::after(double seconds, std::function<void()> work) {
  if (s_.after) (void)s_.after(seconds, std::move(work));
}

std::optional<double> TasksSegmentModel::dueDate(DueChoice choice, std::optional<double> customDue, double now,
                                                 const DueParser::Calendar& calendar) {
  auto morningAfter = [&](int days) -> std::optional<double> {
    const auto later = DueParser::daysLater(now, days, calendar);
    return later ? DueParser::onDayAt(*later, 9, 0, calendar) : std::nullopt;
  };
  switch (choice) {
    case DueChoice::none: return std::nullopt;
    case DueChoice::today: return DueParser::onDayAt(now, 18, 0, calendar);
    case DueChoice::tomorrow: return morningAfter(1);
    case DueChoice::nextWeek: return morningAfter(7);
    case DueChoice::custom: return customDue;
  }
  return std::nullopt;
}

void TasksSegmentModel::submit() {
  auto& box = s_.store->composer->draft;
  const TodoDraft draft = box.peek();
  const std::string title(platform::trimmed(draft.text));
  if (title.empty()) return;
  // The typed words are the title as they stand: this road reads no due words.
  const auto due = dueDate(draft.due, draft.customDue, now(), s_.calendar);
  if (!s_.store->add(title, draft.list, due, true)) {
    flashFailure();
    return;
  }
  auto next = box.peek();
  next.text.clear();
  next.due = DueChoice::none;
  next.customDue.reset();
  box.set(std::move(next));
  jot::animated([&] { pickingDetails.set(false); });
}

void TasksSegmentModel::focusAddField() {
  jot::animated([&] { creatingList.set(false); });
  std::weak_ptr<TasksSegmentModel> weak = weak_from_this();
  after(0, [weak] {
    if (auto self = weak.lock()) self->addFieldFocused.set(true);
  });
}

void TasksSegmentModel::flashFailure() {
  jot::animated([&] { addFailed.set(true); });
  // Each flash schedules its own reset: the signal ends 2.2 s after the first.
  std::weak_ptr<TasksSegmentModel> weak = weak_from_this();
  after(failureSeconds, [weak] {
    if (auto self = weak.lock()) jot::animated([&] { self->addFailed.set(false); });
  });
}

std::optional<platform::CalendarColor> TasksSegmentModel::listColour(const std::optional<std::string>& name) const {
  if (!name) return std::nullopt;
  const auto key = RemindersStore::listKey(*name);
  for (const auto& g : s_.store->groupedByList())
    if (RemindersStore::listKey(g.name) == key) return g.colour;
  return std::nullopt;
}

std::string TasksSegmentModel::chipText() const {
  const auto& draft = s_.store->composer->draft.get();
  std::string text = draft.list.value_or("Inbox");
  if (draft.due == DueChoice::none) return text;
  text += " \u00B7 ";
  text += draft.due == DueChoice::custom ? customDueLabel() : std::string(TodoDraft::toString(draft.due));
  return text;
}

std::string TasksSegmentModel::customDueLabel() const {
  const auto& custom = s_.store->composer->draft.get().customDue;
  if (!custom) return "Pick\u2026";
  return jot::formatSkeleton(*custom, "MMMdjmm", s_.locale, s_.calendar.timeZone);
}

void TasksSegmentModel::togglePanel() {
  jot::animated([&] { pickingDetails.set(!pickingDetails.peek()); });
}

void TasksSegmentModel::chooseDue(DueChoice choice) {
  auto& box = s_.store->composer->draft;
  if (choice != DueChoice::custom) {
    jot::animated([&] {
      auto d = box.peek();
      d.due = choice;
      box.set(std::move(d));
    });
    return;
  }
  std::optional<double> start = box.peek().customDue;
  if (!start) start = dueDate(DueChoice::tomorrow, std::nullopt, now(), s_.calendar);
  customDueDraft.set(start.value_or(now()));
  jot::animated([&] { pickingCustomDue.set(true); });
}

void TasksSegmentModel::setCustomDue() {
  auto& box = s_.store->composer->draft;
  auto d = box.peek();
  d.customDue = customDueDraft.peek();
  box.set(d);
  jot::animated([&] {
    d.due = DueChoice::custom;
    box.set(d);
    pickingCustomDue.set(false);
  });
}

void TasksSegmentModel::closeCustomDue() {
  jot::animated([&] { pickingCustomDue.set(false); });
}

void TasksSegmentModel::chooseList(const std::optional<std::string>& name) {
  jot::animated([&] {
    auto d = s_.store->composer->draft.peek();
    d.list = name;
    s_.store->composer->draft.set(std::move(d));
  });
}

bool TasksSegmentModel::chosen(const std::optional<std::string>& chip) const {
  const auto& list = s_.store->composer->draft.get().list;
  if (!chip || !list) return !chip && !list;
  return RemindersStore::listKey(*chip) == RemindersStore::listKey(*list);
}

void TasksSegmentModel::startNewList() {
  ui::withoutAnimation([&] {
    creatingList.set(true);
    newListName.set("");
  });
  std::weak_ptr<TasksSegmentModel> weak = weak_from_this();
  after(listFocusSeconds, [weak] {
    if (auto self = weak.lock()) self->listFieldFocused.set(true);
  });
}

void TasksSegmentModel::askToDeleteList(const std::string& name) {
  jot::animated([&] { deletingList.set(name); });
}

void TasksSegmentModel::cancelListDeletion() {
  jot::animated([&] { deletingList.set(std::nullopt); });
}

void TasksSegmentModel::deleteList(const std::string& name) {
  if (!s_.store->deleteList(name)) {
    flashFailure();
  } else {
    auto d = s_.store->composer->draft.peek();
    if (d.list && RemindersStore::listKey(*d.list) == RemindersStore::listKey(name)) {
      d.list.reset();
      s_.store->composer->draft.set(std::move(d));
    }
  }
  jot::animated([&] { deletingList.set(std::nullopt); });
}

void TasksSegmentModel::createList() {
  const auto made = s_.store->makeList(newListName.peek());
  if (!made) {
    flashFailure();
    return;
  }
  ui::withoutAnimation([&] {
    auto d = s_.store->composer->draft.peek();
    d.list = *made;
    s_.store->composer->draft.set(std::move(d));
    creatingList.set(false);
    newListName.set("");
  });
}

void TasksSegmentModel::cancelNewList() {
  ui::withoutAnimation([&] {
    creatingList.set(false);
    newListName.set("");
  });
}

// A refused tick or trash is the store's to log; the row redraws from what it publishes.
void TasksSegmentModel::tick(const Reminder& r) { (void)s_.store->toggleCompleted(r); }

void TasksSegmentModel::trash(const Reminder& r) {
  jot::animated([&] { (void)s_.store->trashReminder(r); });
}

void TasksSegmentModel::copy(const Reminder& r) {
  // No check when the pasteboard refused the title: it would claim a copy that never happened.
  if (!s_.copy || !s_.copy(r.title)) return;
  jot::animated([&] { copied.modify([&](auto& ids) { ids.insert(r.id); }); });
  std::weak_ptr<TasksSegmentModel> weak = weak_from_this();
  // Each copy's own reset; an earlier one is not cancelled by a later copy.
  after(copiedSeconds, [weak, id = r.id] {
    auto self = weak.lock();
    if (self && self->copied.peek().contains(id)) jot::animated([&] { self->copied.modify([&](auto& ids) { ids.erase(id); }); });
  });
}

void TasksSegmentModel::toggleExpanded(const Reminder& r) {
  jot::animated([&] {
    auto open = expanded.peek();
    if (!open.erase(r.id)) open.insert(r.id);
    expanded.set(std::move(open));
  });
}

void TasksSegmentModel::moveToTop(const Reminder& r) {
  jot::animated([&] { s_.store->moveToTop(r); });
}

void TasksSegmentModel::dragStarted(const std::string& id) { draggingTaskID.set(id); }

void TasksSegmentModel::dropEntered(const std::string& target) {
  // Plain text from elsewhere names no drag of ours: it is taken and changes nothing.
  const auto dragged = draggingTaskID.peek();
  if (!dragged || *dragged == target) return;
  jot::animated([&] { s_.store->move(*dragged, target); });
}

void TasksSegmentModel::dragEnded() { draggingTaskID.set(std::nullopt); }

void TasksSegmentModel::reveal(bool animatedScroll) {
  const auto id = s_.store->revealTaskID.peek();
  if (!id) return;
  const auto& all = s_.store->reminders.peek();
  const auto found = std::ranges::find(all, *id, &Reminder::id);
  if (found != all.end() && !found->completed)
    jot::animated([&] {
      auto open = expanded.peek();
      open.insert(*id);
      expanded.set(std::move(open));
    });
  const ui::ViewId row("todo:" + *id);
  if (animatedScroll)
    jot::animated([&] { scroller_->scrollTo(row, ui::UnitPoint::center()); });
  else
    ui::withoutAnimation([&] { scroller_->scrollTo(row, ui::UnitPoint::center()); });
  std::weak_ptr<TasksSegmentModel> weak = weak_from_this();
  after(revealClearSeconds, [weak, id] {
    auto self = weak.lock();
    if (self && self->s_.store->revealTaskID.peek() == id) self->s_.store->revealTaskID.set(std::nullopt);
  });
}

void TasksSegmentModel::toggleTrash() {
  jot::animated([&] { showTrash.set(!showTrash.peek()); });
}

// A refused put-back or clean-up shows nothing: the store logs each refusal with its reason,
// and the entry or the to-dos simply stay where they were.
void TasksSegmentModel::restore(const Trashed& entry) { (void)s_.store->restore(entry); }

void TasksSegmentModel::deleteForever(const Trashed& entry) { s_.store->forget(entry); }

void TasksSegmentModel::emptyTrash() { s_.store->emptyTrash(); }

void TasksSegmentModel::clearCompleted() { (void)s_.store->clearCompleted(); }

void TasksSegmentModel::deleteAll(const std::string& listName) { (void)s_.store->deleteTodos(listName); }

void TasksSegmentModel::appear() {
  s_.store->refreshAccess();
  answerFocus();
}

void TasksSegmentModel::focusRequested() { answerFocus(); }

void TasksSegmentModel::answerFocus() {
  if (s_.todoFocus && s_.todoFocus->take()) focusAddField();
}

}  // namespace halvo
