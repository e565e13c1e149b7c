// The to-do page's state and actions.
#include <algorithm>

#include "features/todos/RemindersScreen.hpp"

#include "notch/NotchViewModel.hpp"
#include "pager/PlateFlights.hpp"
#include "platform/Log.hpp"
#include "platform/PointerMonitor.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/Uuid.hpp"
#include "ui/Animation.hpp"

namespace halvo {

using namespace ui;
using Rows = RemindersScreenRows::Item;

namespace {
// Must give the same id as a row's Item::id(), because leave(), leavingIDs() and the scroll in
// revealTask() match on it. "a1" becomes "row:a1".
std::string rowID(const std::string& id) {
  std::string out = "row:";
  out += id;
  return out;
}
// A move to the top travels a little further than the page's own changes.
Animation moveSpring(bool reduce) { return reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.46, 0.84); }
}  // namespace

// The constructor is private, so std::make_shared cannot reach it. The body has to be owned by a
// shared_ptr: its timers hold weak_from_this(), which would be empty otherwise and turn their work
// into nothing.
std::shared_ptr<RemindersScreenBody> RemindersScreenBody::make(Services services) {
  return std::shared_ptr<RemindersScreenBody>(new RemindersScreenBody(std::move(services)));
}

// Fills in the store and the remembered segment first, since the other methods use both without a
// check. No notch is attached yet, so initialList() passes no page id here; appear() chooses the
// list again.
RemindersScreenBody::RemindersScreenBody(Services s) : s_(std::move(s)) {
  if (!s_.store) s_.store = std::make_shared<RemindersStore>();
  if (!s_.remembered) s_.remembered = std::make_shared<std::optional<SmartList>>();
  dueDraft.set(now());
  list.set(initialList());
}

double RemindersScreenBody::leaveTime() const { return reduceMotion() ? 0.16 : springSettleTime(0.3, 0.84); }

// Keeps the handle of each one-shot timer and drops the finished ones at every call, so the list
// does not grow with use. Without a timer source the work is dropped, not run at once.
void RemindersScreenBody::after(double seconds, std::function<void()> work) {
  if (!s_.after) return;
  std::erase_if(timers_, [](const platform::WorkItem& w) { return !w.isPending(); });
  timers_.push_back(s_.after(seconds, std::move(work)));
}

void RemindersScreenBody::say(const std::string& sentence) const {
  // The toasts of the notch the page stands in, else the given ones.
  if (auto vm = vm_.lock(); vm && vm->sayToast)
    vm->sayToast(sentence);
  else if (s_.say)
    s_.say(sentence);
  else
    platform::Log::line("Halvo reminders: " + sentence);
}

// The last chosen segment counts only when the page was not opened from the reminders page and a
// choice exists. Otherwise the store works out a default from its to-dos and the time.
RemindersScreenBody::SmartList RemindersScreenBody::initialList() const {
  auto vm = vm_.lock();
  const bool fresh = s_.fromRemindersPage && s_.fromRemindersPage(vm ? vm->pageID.peek() : std::nullopt);
  if (fresh || !*s_.remembered) return RemindersStore::defaultSmartList(s_.store->reminders.peek(), now(), s_.calendar);
  return **s_.remembered;
}

std::vector<Rows> RemindersScreenBody::rows() const {
  const auto& store = *s_.store;
  // Without granted access the page has no rows at all, not even leaving ones.
  if (store.access.get() != RemindersStore::Access::granted) return {};
  return RemindersScreenRows::build({store.reminders.get(), list.get(), justFiled.get(), ticked.get(), showCompleted(), now(),
                                     s_.calendar, store.manualOrder.get(), store.listColours.get(), leaving.get()});
}

// Rows collapse from two sources. A ticked to-do is still in the store and is known by its phase;
// a deleted one is gone from the store and lives on only as the item saved in `leaving`.
std::set<std::string> RemindersScreenBody::leavingIDs() const {
  std::set<std::string> out;
  for (const auto& [id, phase] : ticked.get())
    if (phase == TickPhase::leaving) out.insert(rowID(id));
  for (const auto& l : leaving.get()) out.insert(l.item.id());
  return out;
}

int RemindersScreenBody::segmentCount() const {
  return RemindersScreenRows::count(s_.store->reminders.get(), list.get(), ticked.get(), now(), s_.calendar);
}

// With three completed to-dos, one of them ticked a moment ago, this gives 2. It gives 3 as soon
// as that row moves from done to leaving, not when its collapse ends.
int RemindersScreenBody::completedCount() const {
  const auto& t = ticked.get();
  return int(std::ranges::count_if(s_.store->reminders.get(), [&](const Reminder& r) {
    const auto it = t.find(r.id);
    return r.completed && (it == t.end() || it->second != TickPhase::done);
  }));
}

// A given seam decides alone. Otherwise a flight counts only if it carries the reminders widget
// and has not landed.
bool RemindersScreenBody::plateFlying() const {
  if (s_.plateFlying) return s_.plateFlying();
  auto vm = vm_.lock();
  if (!vm || !vm->plateFlights) return false;
  const auto& flight = vm->plateFlights->flight.get();
  return flight && flight->kind == WidgetKind::reminders && !vm->plateFlights->landed.get();
}

std::optional<std::string> RemindersScreenBody::defaultListName() const {
  const auto& store = *s_.store;
  return store.defaultListName();
}

std::string RemindersScreenBody::listChipName() const {
  const auto& d = s_.store->composer->draft.get();
  if (d.list) return *d.list;
  return defaultListName().value_or("Default list");
}

// Looks up the same list that listChipName() names, but has no fallback: with no list name, or no
// colour known for it, the chip gets none.
std::optional<PaletteColor> RemindersScreenBody::listChipColour() const {
  const auto& d = s_.store->composer->draft.get();
  const auto name = d.list ? d.list : defaultListName();
  if (!name) return std::nullopt;
  const auto c = s_.store->listColour(*name);
  if (!c) return std::nullopt;
  return PaletteColor(c->red, c->green, c->blue, 1);
}

// Due words in the typed text win over the choice made in the sheet, which is looked at only when
// the text is blank or holds no readable due.
std::optional<std::string> RemindersScreenBody::dueChip() const {
  const auto& d = s_.store->composer->draft.get();
  const double at = now();
  // The words read as filing reads them: trimmed, since some due words hang on the ends.
  if (const std::string trimmed(platform::trimmed(d.text)); !trimmed.empty())
    if (auto reading = DueParser::read(trimmed, at, s_.calendar, s_.locale)) return reading->label;
  std::optional<double> date;
  using C = TodoDraft::DueChoice;
  // The fixed choices stand for set hours. On a Wednesday at 14:00, today is that day at 18:00,
  // tomorrow is Thursday at 9:00 and next week is the following Wednesday at 9:00. If the calendar
  // gives no date, there is no chip.
  switch (d.due) {
    case C::none: return std::nullopt;
    case C::today: date = DueParser::onDayAt(at, 18, 0, s_.calendar); break;
    case C::tomorrow:
      if (auto day = DueParser::daysLater(at, 1, s_.calendar)) date = DueParser::onDayAt(*day, 9, 0, s_.calendar);
      break;
    case C::nextWeek:
      if (auto day = DueParser::daysLater(at, 7, s_.calendar)) date = DueParser::onDayAt(*day, 9, 0, s_.calendar);
      break;
    case C::custom: date = d.customDue; break;
  }
  if (!date) return std::nullopt;
  return dueDayLabel(*date, at, s_.calendar, s_.locale);
}

// ---- leaving

void RemindersScreenBody::animateLeave(const std::function<void()>& change, std::function<void()> then) {
  // Fixes the list's height at what was last laid out, so it does not jump while rows collapse. A
  // height already held by an earlier leave is kept. This comes before the change, and without
  // animation, so that the collapse starts from the full height.
  withoutAnimation([&] {
    if (!held.peek()) held.set(laidOut);
  });
  withAnimation(todoSpring(reduceMotion()), change);
  std::weak_ptr<RemindersScreenBody> weak = weak_from_this();
  after(leaveTime(), [weak, then = std::move(then)] {
    auto self = weak.lock();
    if (!self) return;
    withoutAnimation([&] {
      // The follow-up runs before the check below, because it is what takes this leave's own rows
      // out. Checked first, they would still count and the height would stay held.
      if (then) then();
      const auto& t = self->ticked.peek();
      const bool anyLeaving = std::ranges::any_of(t, [](const auto& e) { return e.second == TickPhase::leaving; });
      // Leaves may overlap. If two rows are deleted 0.1 s apart, the first timer still finds the
      // second row in `leaving` and keeps the height; the second timer lets it go.
      if (self->leaving.peek().empty() && !anyLeaving) self->held.set(std::nullopt);
    });
  });
}

// Collapses rows the store has already dropped. `before` is the page as it stood before the
// change; an item leaves only if it was asked for and is now missing, so whatever the store kept
// stays in place.
void RemindersScreenBody::leave(const std::set<std::string>& ids, const std::vector<Rows>& before, std::function<void()> then) {
  const auto present = rows();
  std::set<std::string> here;
  for (const auto& i : present) here.insert(i.id());
  std::vector<RemindersScreenRows::Leaving> entries;
  for (std::size_t i = 0; i < before.size(); ++i) {
    const auto id = before[i].id();
    if (!ids.contains(id) || here.contains(id)) continue;
    // Saves the item with the id of its predecessor and its index, to place it among the rows that
    // remain. With a heading, a and b on the page, deleting b saves b after "row:a" at index 2;
    // the first item has no predecessor.
    entries.push_back({before[i], i == 0 ? std::nullopt : std::optional(before[i - 1].id()), int(i)});
  }
  // With nothing to collapse the method ends here, and `then` does not run.
  if (entries.empty()) return;
  std::weak_ptr<RemindersScreenBody> weak = weak_from_this();
  animateLeave(
      [&] {
        // Added to what is there, since rows of an earlier leave may still be collapsing.
        auto all = leaving.peek();
        all.insert(all.end(), entries.begin(), entries.end());
        leaving.set(std::move(all));
      },
      [weak, entries, then = std::move(then)] {
        auto self = weak.lock();
        if (!self) return;
        auto all = self->leaving.peek();
        // Takes out just the entries this call added; those of other leaves wait for their own
        // timers.
        std::erase_if(all, [&](const auto& l) { return std::ranges::find(entries, l) != entries.end(); });
        self->leaving.set(std::move(all));
        if (then) then();
      });
}

// ---- actions

void RemindersScreenBody::choose(SmartList l) {
  *s_.remembered = l;
  list.set(l);
}

// A tick goes to the store at once; what follows is only the row's way out. It stands as done for
// 0.72 s, is then marked leaving, and is forgotten after leaveTime(). With reduced motion that is
// 0.72 + 0.16 = 0.88 s in all.
void RemindersScreenBody::tick(const Reminder& r, bool wasDone) {
  // A row already standing ticked or collapsing ignores further clicks.
  if (ticked.peek().contains(r.id)) return;
  if (!s_.store->toggleCompleted(r)) {
    say(TodoWords::tickFailed);
    return;
  }
  // Unticking has no pause and no collapse; the store's change is enough.
  if (wasDone) return;
  withoutAnimation([&] {
    auto t = ticked.peek();
    t[r.id] = TickPhase::done;
    ticked.set(std::move(t));
  });
  std::weak_ptr<RemindersScreenBody> weak = weak_from_this();
  const std::string id = r.id;
  after(tickPause, [weak, id] {
    auto self = weak.lock();
    if (!self) return;
    const auto& t = self->ticked.peek();
    // The page may have gone meanwhile, as disappear() empties `ticked`. Without this check the
    // timer would put the id back as leaving.
    if (auto it = t.find(id); it == t.end() || it->second != TickPhase::done) return;
    self->animateLeave(
        [&] {
          auto next = self->ticked.peek();
          next[id] = TickPhase::leaving;
          self->ticked.set(std::move(next));
        },
        [weak, id] {
          auto me = weak.lock();
          if (!me) return;
          auto next = me->ticked.peek();
          if (auto it = next.find(id); it == next.end() || it->second != TickPhase::leaving) return;
          next.erase(id);
          me->ticked.set(std::move(next));
          auto filed = me->justFiled.peek();
          // Its time on the page is over, so it no longer counts as just filed either.
          std::erase(filed, id);
          me->justFiled.set(std::move(filed));
        });
  });
}

void RemindersScreenBody::toggleExpanded(const Reminder& r) {
  withAnimation(todoSpring(reduceMotion()), [&] {
    auto e = expanded.peek();
    if (!e.erase(r.id)) e.insert(r.id);
    expanded.set(std::move(e));
  });
}

void RemindersScreenBody::copy(const Reminder& r) {
  if (!s_.copy || !s_.copy(r.title)) {
    platform::Log::line("Halvo reminders: a to-do's title was not copied (the pasteboard did not take it)");
    return;
  }
  withoutAnimation([&] { copied.set(r.id); });
  std::weak_ptr<RemindersScreenBody> weak = weak_from_this();
  after(copiedTime, [weak, id = r.id] {
    // Only the mark this call set is cleared. If another to-do is copied 0.5 s later, this timer
    // finds that one's id and leaves it alone.
    if (auto self = weak.lock(); self && self->copied.peek() == id) self->copied.set(std::nullopt);
  });
}

void RemindersScreenBody::remove(const Reminder& r) {
  // Read before the store changes: afterwards the row's content and place could no longer be found
  // for the collapse.
  const auto before = rows();
  if (!s_.store->trashReminder(r)) {
    say(TodoWords::deleteFailed);
    return;
  }
  std::weak_ptr<RemindersScreenBody> weak = weak_from_this();
  leave({rowID(r.id)}, before, [weak, id = r.id] {
    if (auto self = weak.lock()) {
      auto filed = self->justFiled.peek();
      std::erase(filed, id);
      self->justFiled.set(std::move(filed));
    }
  });
}

void RemindersScreenBody::moveToTop(const Reminder& r) {
  withAnimation(moveSpring(reduceMotion()), [&] { s_.store->moveToTop(r); });
}

void RemindersScreenBody::deleteAll(const std::string& listName) {
  const auto before = rows();
  // List names are compared by key, not letter by letter, and the list's heading collapses along
  // with its rows.
  const auto key = RemindersStore::listKey(listName);
  std::set<std::string> ids;
  for (const auto& i : before) {
    if (i.kind == Rows::Kind::heading && RemindersStore::listKey(i.name) == key) ids.insert(i.id());
    if (i.kind == Rows::Kind::row && RemindersStore::listKey(i.reminder.listName) == key) ids.insert(i.id());
  }
  // Returns how many to-dos could not be deleted. Their rows are still present, so leave() passes
  // over them though their ids are in the set.
  const int kept = s_.store->deleteTodos(listName);
  if (auto words = TodoWords::listNotDeleted(kept)) say(*words);
  leave(ids, before, {});
}

void RemindersScreenBody::clearCompleted() {
  const auto before = rows();
  std::set<std::string> ids;
  for (const auto& i : before)
    if (i.kind == Rows::Kind::row && i.done && i.reminder.completed) ids.insert(i.id());
  // Every completed to-do goes, as the foot counts them; only the shown ones collapse.
  const int kept = s_.store->clearCompleted();
  if (auto words = TodoWords::notCleared(kept)) say(*words);
  leave(ids, before, {});
}

void RemindersScreenBody::submit() {
  auto& draft = s_.store->composer->draft;
  if (platform::isBlank(draft.peek().text)) return;
  const auto id = s_.store->fileDraft(now(), s_.calendar, s_.locale);
  if (id) {
    withoutAnimation([&] {
      auto filed = justFiled.peek();
      // The newest goes to the front, so several filed in a row stand latest first in `justFiled`.
      filed.insert(filed.begin(), *id);
      justFiled.set(std::move(filed));
    });
    if (details.peek()) withAnimation(todoSpring(reduceMotion()), [&] { details.set(std::nullopt); });
    refusal.set(std::nullopt);
    return;
  }
  refuse(TodoRefusal::save());
}

void RemindersScreenBody::refuse(const TodoRefusal& r) {
  withAnimation(todoSpring(reduceMotion()), [&] { refusal.set(r); });
  std::weak_ptr<RemindersScreenBody> weak = weak_from_this();
  // Clears the refusal only if it is still the one showing; a different one that came later has
  // its own timer.
  after(refusalTime, [weak, r] {
    auto self = weak.lock();
    if (self && self->refusal.peek() == r)
      withAnimation(todoSpring(self->reduceMotion()), [&] { self->refusal.set(std::nullopt); });
  });
}

// `composing` is cleared first because updateHolding() reads it. The notch can stay pinned all the
// same, by an open sheet or typed text.
void RemindersScreenBody::escapeComposer() {
  composing.set(false);
  updateHolding();
  if (auto vm = vm_.lock(); vm && vm->requestKey) vm->requestKey();
}

void RemindersScreenBody::toggleDetails(const TodoDetails& face) {
  withAnimation(todoSpring(reduceMotion()), [&] {
    // The same face closes the sheet, another one replaces it. Two deleteList faces are the same
    // only if they name the same list.
    details.set(details.peek() == face ? std::nullopt : std::optional(face));
  });
  updateHolding();
}

void RemindersScreenBody::showDetails(std::optional<TodoDetails> face) {
  withAnimation(todoSpring(reduceMotion()), [&] { details.set(std::move(face)); });
  updateHolding();
}

void RemindersScreenBody::toggleShowCompleted() {
  if (s_.setShowCompleted) s_.setShowCompleted(!showCompleted());
  // The setting lives elsewhere: the page reads it afresh.
  settingsRead.set(settingsRead.peek() + 1);
}

void RemindersScreenBody::toggleTrash() {
  withAnimation(todoSpring(reduceMotion()), [&] {
    showsTrash.set(!showsTrash.peek());
    // Reset both ways, so the trash never opens with its emptying question already up.
    confirmsEmpty.set(false);
  });
}

void RemindersScreenBody::requestAccess() {
  auto& store = *s_.store;
  if (store.askForAccess) {
    store.askForAccess();
    return;
  }
  if (store.stated) return;
  store.requestAccess();
}

void RemindersScreenBody::openPrivacySettings() {
  if (s_.openURL && s_.openURL(privacySettingsURL)) return;
  // This desktop has no pane for the task lists' privacy: the page says so where it was pressed.
  platform::Log::line("Halvo reminders: the privacy settings did not open (nothing here takes " + privacySettingsURL + ")");
  privacyUnopened.set(true);
}

void RemindersScreenBody::dragEntered(const std::string& payload, const Reminder& onto) {
  // Only "All" can be reordered by hand; in the other lists a drag moves nothing.
  if (list.peek() != SmartList::all) return;
  const auto& all = s_.store->reminders.peek();
  const auto dragged = std::ranges::find(all, payload, &Reminder::id);
  // Only a row of this page moves: anything else dropped here is not a to-do of ours.
  if (dragged == all.end() || payload == onto.id) return;
  withAnimation(moveSpring(reduceMotion()), [&] { s_.store->move(payload, onto.id); });
}

// Only notes the request in the store. revealTask() does the showing and clears the request 0.8 s
// later.
void RemindersScreenBody::reveal(const std::string& id) {
  auto& store = *s_.store;
  if (store.revealTaskID.peek()) return;
  if (std::ranges::find(store.reminders.peek(), id, &Reminder::id) == store.reminders.peek().end()) return;
  store.revealTaskID.set(id);
}

void RemindersScreenBody::revealTask(const std::optional<std::string>& id) {
  if (!id) return;
  const auto& all = s_.store->reminders.peek();
  if (std::ranges::find(all, *id, &Reminder::id) == all.end()) return;
  const auto shown = RemindersStore::orderedTodos(all, list.peek(), now(), s_.calendar, s_.store->manualOrder.peek());
  // Switches to "All" when the current list does not hold the to-do. It sets the list directly
  // instead of through choose(), so the segment remembered from a choice by hand is kept.
  if (std::ranges::find(shown, *id, &Reminder::id) == shown.end()) list.set(SmartList::all);
  auto e = expanded.peek();
  e.insert(*id);
  expanded.set(std::move(e));
  std::weak_ptr<RemindersScreenBody> weak = weak_from_this();
  // Once the list has laid out the expanded row, it comes to the middle.
  after(0, [weak, id] {
    if (auto self = weak.lock())
      withAnimation(todoSpring(self->reduceMotion()), [&] { self->listProxy->scrollTo(ui::ViewId(rowID(*id)), ui::UnitPoint::center()); });
  });
  after(revealForgetTime, [weak, id] {
    // A request for another to-do that has come in since then is left standing.
    if (auto self = weak.lock(); self && self->s_.store->revealTaskID.peek() == id) self->s_.store->revealTaskID.set(std::nullopt);
  });
}

void RemindersScreenBody::dragStarted(const std::string& id) {
  dragging.set(id);
  watchDrag();
}

// The order changes live as the drag enters another row, so rows make room as it goes.
// Plain text from elsewhere names no drag of this page: it is taken and moves nothing.
void RemindersScreenBody::dropEntered(const Reminder& onto) {
  if (const auto dragged = dragging.peek()) dragEntered(*dragged, onto);
}

// A drag let go outside every row (or outside the window) reaches no handler: the held
// button, looked at every interval, ends it.
void RemindersScreenBody::watchDrag() {
  // Cancelling first keeps a single watch running, however often this is called.
  dragWatch_.cancel();
  if (!s_.pressedButtons || !s_.after || !dragging.peek()) return;
  std::weak_ptr<RemindersScreenBody> weak = weak_from_this();
  dragWatch_ = s_.after(dragWatchInterval, [weak] {
    auto self = weak.lock();
    if (!self || !self->dragging.peek()) return;
    // While the left button is down the watch arms itself again, one timer per look. The first
    // look that finds it up ends the drag, at most about 0.2 s after the release.
    if (self->s_.pressedButtons() & platform::PressedButton::left) return self->watchDrag();
    self->dragging.set(std::nullopt);
  });
}

// The order already changed as the drag went: letting go only ends it.
void RemindersScreenBody::dragEnded() {
  dragWatch_.cancel();
  dragging.set(std::nullopt);
}

void RemindersScreenBody::startNewList() {
  newListName.set("");
  showDetails(TodoDetails::newList());
  std::weak_ptr<RemindersScreenBody> weak = weak_from_this();
  // The name field comes up with the sheet, so its focus is asked for on the next turn of the
  // loop.
  after(0, [weak] {
    if (auto self = weak.lock()) self->namingList.set(true);
  });
}

void RemindersScreenBody::submitNewList() {
  const std::string name = newListName.peek();
  if (platform::isBlank(name)) return;
  // On failure the sheet and the typed name stay, ready for another try. On success the draft
  // takes the name the store gives back, so the next to-do goes to the new list.
  const auto made = s_.store->makeList(name);
  if (!made) {
    refuse(TodoRefusal::makeList());
    return;
  }
  auto draft = s_.store->composer->draft.peek();
  draft.list = *made;
  s_.store->composer->draft.set(std::move(draft));
  newListName.set("");
  showDetails(TodoDetails::choose());
}

void RemindersScreenBody::confirmDeleteList(const std::string& name) {
  if (s_.store->deleteList(name)) {
    auto draft = s_.store->composer->draft.peek();
    // A draft aimed at the deleted list would name one that no longer exists, so its choice is
    // dropped and the chip falls back to the default list.
    if (draft.list && RemindersStore::listKey(*draft.list) == RemindersStore::listKey(name)) {
      draft.list.reset();
      s_.store->composer->draft.set(std::move(draft));
    }
  } else {
    platform::Log::line("Halvo reminders: a list was not deleted (Reminders refused it: a system list or a read-only account)");
    refuse(TodoRefusal::deleteList(name));
  }
  showDetails(TodoDetails::choose());
}

void RemindersScreenBody::startCustomDue() {
  const auto& d = s_.store->composer->draft.peek();
  // The picker starts on the date picked before, else tomorrow at 9:00, else now. Opened on a
  // Monday at 15:00 with no earlier pick, it shows Tuesday at 9:00.
  double seed = now();
  if (d.customDue) {
    seed = *d.customDue;
  } else if (auto day = DueParser::daysLater(now(), 1, s_.calendar)) {
    if (auto at = DueParser::onDayAt(*day, 9, 0, s_.calendar)) seed = *at;
  }
  dueDraft.set(seed);
  showDetails(TodoDetails::pickDue());
}

void RemindersScreenBody::commitCustomDue() {
  auto draft = s_.store->composer->draft.peek();
  draft.customDue = dueDraft.peek();
  // The date takes effect only together with this choice: dueChip() ignores `customDue` under any
  // other.
  draft.due = TodoDraft::DueChoice::custom;
  s_.store->composer->draft.set(std::move(draft));
  showDetails(std::nullopt);
}

// ---- on screen

void RemindersScreenBody::holdOn(const std::shared_ptr<NotchViewModel>& vm) {
  // Held weakly, so the page does not keep the notch alive. A null leaves the earlier one in
  // place. appear() lends the keys to this notch, so it has to be set before that.
  if (vm) vm_ = vm;
}

void RemindersScreenBody::appear() {
  // A page shown again starts afresh, on the list that suits how it was opened.
  list.set(initialList());
  auto& store = *s_.store;
  if (!store.stated) store.syncAccess();
  // Text left in the draft from earlier is taken as known, so draftChanged() does not mistake it
  // for new typing.
  lastText_ = store.composer->draft.peek().text;
  if (auto vm = vm_.lock()) {
    // Made once and kept, because disappear() must release the keys under the same id that
    // borrowed them.
    if (keysOwnerID_.empty()) keysOwnerID_ = platform::Uuid::random().toString();
    std::weak_ptr<bool> alive = alive_;
    // The handler holds a bare `this`. The weak flag expires with the body, so a key that arrives
    // later is answered with false and does not touch freed memory.
    vm->lendSurfaceKeys({keysOwnerID_, "reminders screen"},
                        [this, alive](const KeyRouter::Key& key) { return !alive.expired() && handleKey(key); });
    vm->surfaceClickedElsewhere = nullptr;
    vm->surfaceFocusChanged = nullptr;
  }
  answerJot();
  // A due to-do on the closed notch is shown when the page opens.
  if (s_.dueActivityTodo)
    if (auto id = s_.dueActivityTodo()) reveal(*id);
}

void RemindersScreenBody::disappear() {
  if (auto vm = vm_.lock(); vm && !keysOwnerID_.empty())
    vm->releaseSurfaceKeys(NotchViewModel::SurfaceKeysOwner{keysOwnerID_, "reminders screen"});
  // Timers still pending find their ids gone and change nothing. The chosen segment, the draft and
  // the expanded rows are kept.
  justFiled.set({});
  ticked.set({});
  leaving.set({});
  held.set(std::nullopt);
  details.set(std::nullopt);
  privacyUnopened.set(false);
  // The watch stops; the drag itself is left as it is.
  dragWatch_.cancel();
  composing.set(false);
  if (holding_) {
    holding_ = false;
    if (auto vm = vm_.lock()) vm->pinnedOpen = false;
  }
}

// Escape goes back one layer at a time. With the sheet and the trash both open, the first press
// closes the sheet, the second the trash, and a third is left to others.
bool RemindersScreenBody::handleKey(const KeyRouter::Key& key) {
  if (!std::holds_alternative<KeyRouter::Escape>(key)) return false;
  if (details.peek()) {
    showDetails(std::nullopt);
    return true;
  }
  if (showsTrash.peek()) {
    withAnimation(todoSpring(reduceMotion()), [&] { showsTrash.set(false); });
    return true;
  }
  return false;
}

void RemindersScreenBody::draftChanged() {
  const auto& text = s_.store->composer->draft.peek().text;
  if (text == lastText_) return;
  lastText_ = text;
  typed_ = !text.empty();
  updateHolding();
}

// The page pins the notch open while the composer is in use, the sheet is up or text has been
// typed. `holding_` records that this page did the pinning, so a pin it did not set is never
// released here.
void RemindersScreenBody::updateHolding() {
  const bool should = composing.peek() || details.peek().has_value() || typed_;
  auto vm = vm_.lock();
  if (should && !holding_) {
    holding_ = true;
    if (vm) vm->pinnedOpen = true;
  } else if (!should && holding_) {
    holding_ = false;
    if (vm) vm->pinnedOpen = false;
  }
}

void RemindersScreenBody::answerJot() {
  auto focus = s_.jotFocus;
  if (!focus || !focus->pending) return;
  // Taken once: cleared before the work, so the next appear() does not focus the composer again.
  focus->pending = false;
  details.set(std::nullopt);
  if (auto vm = vm_.lock(); vm && vm->requestKey) vm->requestKey();
  std::weak_ptr<RemindersScreenBody> weak = weak_from_this();
  // The window is asked for the keyboard first; the composer takes focus on the next turn of the
  // loop.
  after(0, [weak] {
    if (auto self = weak.lock()) {
      self->composing.set(true);
      self->updateHolding();
    }
  });
}

}  // namespace halvo
