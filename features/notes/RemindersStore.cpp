/*
 * Reads to-dos and lists from the platform's task store, publishes them and writes changes back.
 * Once access is granted, refreshAccess loads the trash and the manual order from defaults, starts
 * a reload and subscribes to changes. reload fetches, in the background when it can, and publish
 * shows the result unless a newer read has started. Edits to existing to-dos go to the task store
 * first and reach the published values only after it accepts them. A stated store refuses such
 * writes; with sandboxed set, several of them change only the published values instead.
 */
#include "features/notes/RemindersStore.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Uuid.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {

using json = nlohmann::json;
constexpr std::string_view trashKey = Settings::remindersTrashKey;
constexpr std::string_view orderKey = Settings::remindersOrderKey;

bool sameList(std::string_view a, std::string_view b) { return RemindersStore::listKey(a) == RemindersStore::listKey(b); }

// Forces each channel into 0 to 1, so 1.2 becomes 1. A value that is not finite becomes 0, because
// clamp alone would not catch NaN.
platform::CalendarColor clamped(platform::CalendarColor c) {
  auto one = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
  return {one(c.red), one(c.green), one(c.blue)};
}

// The same clock time `days` calendar days before `now` (so a daylight-saving change in
// between keeps the hour); none when the date cannot be formed.
std::optional<double> remindersDaysBefore(double now, int days) {
  const std::time_t t = static_cast<std::time_t>(std::floor(now));
  std::tm parts{};
  if (!localtime_r(&t, &parts)) return std::nullopt;
  // The day may fall to zero or below, and mktime carries it into the month before: 3 March less 7
  // days is day -4, which in a common year is 24 February.
  parts.tm_mday -= days;
  // Lets mktime work out daylight saving for the earlier date. The flag that belongs to now may
  // not hold there and would shift the hour.
  parts.tm_isdst = -1;
  const std::time_t back = std::mktime(&parts);
  if (back == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<double>(back) + (now - std::floor(now));
}

}  // namespace

RemindersStore::RemindersStore(Services services) : services_(std::move(services)) {}

std::shared_ptr<RemindersStore> RemindersStore::makeStated(std::vector<Reminder> given, std::vector<std::string> names,
                                                           std::optional<std::string> defaultList,
                                                           std::function<void(const std::string&)> log) {
  std::shared_ptr<RemindersStore> s(new RemindersStore());
  s->services_.log = std::move(log);
  s->stated = true;
  s->statedDefaultList = std::move(defaultList);
  s->access.set(Access::granted);
  s->reminders.set(std::move(given));
  s->setLists(std::move(names));
  return s;
}

void RemindersStore::say(const std::string& line) const {
  if (services_.log) services_.log(line);
  else platform::Log::line(line);
}

// True means the store is stated and the caller must stop. Methods with a sandboxed branch test
// that one first, since a store that is both would otherwise be refused here.
bool RemindersStore::refused(const std::string& what) const {
  if (!stated) return false;
  say("Halvo reminders: " + what + " refused (this store holds stated reminders, and never writes this Mac's own)");
  return true;
}

// The form in which list names are compared: " Work " and "work" are the same list. The keys of
// listColours are built with it, so a lookup there has to use it too.
std::string RemindersStore::listKey(std::string_view name) {
  return platform::lowercased(platform::trimmed(name));
}

// ---- access and reading

void RemindersStore::refreshAccess() {
  if (stated || !services_.store) return;
  using A = platform::CalendarAuthorization;
  switch (services_.store->authorization()) {
    case A::notDetermined:
      services_.store->requestAccess([this, alive = std::weak_ptr<bool>(alive_)](bool granted, std::optional<std::string>) {
        if (!alive.lock()) return;
        access.set(granted ? Access::granted : Access::denied);
        if (granted) {
          // The kept order comes before the read because publish prunes it against the to-dos
          // shown, and with no background queue reload can publish before it returns.
          loadKept();
          reload();
          observeChanges();
        }
      });
      return;
    case A::fullAccess:
      access.set(Access::granted);
      loadKept();
      reload();
      observeChanges();
      return;
    default: access.set(Access::denied);
  }
}

bool RemindersStore::hasFullAccess() const {
  return !stated && services_.store && services_.store->authorization() == platform::CalendarAuthorization::fullAccess;
}

std::optional<platform::CalendarAuthorization> RemindersStore::authorization() const {
  if (stated || !services_.store) return std::nullopt;
  return services_.store->authorization();
}

void RemindersStore::requestAccess() {
  if (askForAccess) return askForAccess();
  refreshAccess();
}

// Follows a change of permission without prompting: on an undecided status refreshAccess would ask
// the user, while this only reports unknown.
void RemindersStore::syncAccess() {
  if (stated || !services_.store) return;
  using A = platform::CalendarAuthorization;
  const auto status = services_.store->authorization();
  if (status == A::notDetermined) access.set(Access::unknown);
  else if (status == A::fullAccess) refreshAccess();
  else access.set(Access::denied);
}

void RemindersStore::observeChanges() {
  if (changes_ || !services_.store) return;
  changes_ = services_.store->changed().connect([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) reload();
  });
}

void RemindersStore::loadKept() {
  if (!services_.defaults) return;
  if (auto data = services_.defaults->dataForKey(trashKey)) {
    if (auto decoded = decodeTrash(std::string(data->begin(), data->end()))) trash.set(std::move(*decoded));
  }
  manualOrder.set(services_.defaults->stringArrayForKey(orderKey).value_or(std::vector<std::string>{}));
}

// When the task's list is not among infos, the to-do keeps the plain list name and the green.
// listColour is set only from a colour the list itself has, while listColor has a value either
// way. A time flag without a due date is dropped.
RemindersStore::Reminder RemindersStore::reminderFrom(const platform::CalendarTask& t,
                                                      const std::vector<platform::CalendarInfo>& infos) {
  Reminder r{t.identifier, t.title.empty() ? "Reminder" : t.title, t.completed, t.due, "Reminders", fallbackGreen,
             t.due && t.dueHasTime, t.priority, std::nullopt};
  for (const auto& info : infos)
    if (info.id == t.listID) {
      r.listName = info.title;
      if (info.color) {
        r.listColour = clamped(*info.color);
        r.listColor = *r.listColour;
      }
      break;
    }
  return r;
}

void RemindersStore::reload() {
  if (stated || !services_.store) return;
  // Without a start date every completed to-do is fetched.
  const auto since = remindersDaysBefore(services_.now ? services_.now() : 0, completedShownDays);
  // publish compares this number with the latest one, so it has to be taken here, before the work
  // is handed off.
  const std::uint64_t read = ++readsStarted_;
  // Parsing every task file is the loop's to spare: the read runs on the background and
  // touches nothing of the store until it is back on the loop.
  auto work = [this, alive = std::weak_ptr<bool>(alive_), store = services_.store, owned = services_.ownedStore,
               loop = services_.loop, since, read] {
    auto fetched = fetch(*store, since);
    // The weak pointer is tested when this runs and not when it is posted, since the store can go
    // away in between.
    auto apply = [this, alive, read, fetched = std::move(fetched)]() mutable {
      if (alive.lock()) publish(std::move(fetched), read);
    };
    // A background read posts its result to the loop's thread. A read already on that thread, or
    // one with no loop to post to, is applied at once.
    if (loop && !loop->isLoopThread())
      loop->post(std::move(apply));
    else
      apply();
  };
  if (services_.background)
    services_.background->post(std::move(work));
  else
    work();
}

RemindersStore::Fetched RemindersStore::fetch(const platform::CalendarStore& store, std::optional<double> since) {
  Fetched out;
  out.lists = store.taskLists();
  for (const auto& t : store.tasks()) {
    // Open to-dos always pass. A completed one needs a completion time at or after the cutoff, so
    // one without a recorded time is left out whenever there is a cutoff.
    if (t.completed && since && !(t.completedAt && *t.completedAt >= *since)) continue;
    (t.completed ? out.done : out.open).push_back(reminderFrom(t, out.lists));
  }
  return out;
}

void RemindersStore::publish(Fetched fetched, std::uint64_t read) {
  // A read started before a later one may miss what a write did in between (and would drop
  // a just-filed to-do from the manual order): only the newest read publishes.
  if (read != readsStarted_) return;
  std::vector<std::string> titles;
  std::set<std::string> keys;
  std::map<std::string, platform::CalendarColor> colours;
  for (const auto& info : fetched.lists) {
    const std::string key = listKey(info.title);
    // Lists whose names share a key show as one title, spelled like the first of them. The colour
    // is taken from the first that has one, which may be a different list.
    if (keys.insert(key).second) titles.push_back(info.title);
    if (!colours.contains(key) && info.color) colours[key] = clamped(*info.color);
  }
  setLists(std::move(titles));
  listColours.set(std::move(colours));

  auto shown = std::move(fetched.open);
  if (shown.size() > openShownCap) shown.resize(openShownCap);
  shown.insert(shown.end(), std::make_move_iterator(fetched.done.begin()), std::make_move_iterator(fetched.done.end()));
  defaultOrder(shown);
  reminders.set(std::move(shown));

  // The order keeps only the to-dos shown; with none shown it is left alone.
  if (reminders.peek().empty()) return;
  std::set<std::string> listed;
  for (const auto& r : reminders.peek()) listed.insert(r.id);
  auto order = manualOrder.peek();
  std::erase_if(order, [&](const std::string& id) { return !listed.contains(id); });
  // Saves only when something fell out: with a and b shown, the order x, a, b becomes a, b, while
  // an order naming only shown to-dos causes no write.
  if (order != manualOrder.peek()) {
    manualOrder.set(std::move(order));
    saveOrder();
  }
}

// Puts open before completed, then the earliest due first. A to-do without a due date counts as
// infinitely late and so ends its group. The sort is stable, so equal ones keep the order they
// came in.
void RemindersStore::defaultOrder(std::vector<Reminder>& list) {
  std::ranges::stable_sort(list, [](const Reminder& a, const Reminder& b) {
    if (a.completed != b.completed) return !a.completed;
    return a.due.value_or(HUGE_VAL) < b.due.value_or(HUGE_VAL);
  });
}

std::optional<platform::CalendarColor> RemindersStore::listColour(const std::optional<std::string>& name) const {
  if (!name) return std::nullopt;
  const auto& map = listColours();
  const auto it = map.find(listKey(*name));
  if (it == map.end()) return std::nullopt;
  return it->second;
}

std::vector<RemindersStore::ListGroup> RemindersStore::listGroups() const {
  std::vector<ListGroup> out;
  for (const auto& r : reminders()) {
    auto it = std::ranges::find_if(out, [&](const ListGroup& g) { return g.name == r.listName; });
    if (it == out.end()) it = out.insert(out.end(), ListGroup{r.listName, {}});
    it->reminders.push_back(r);
  }
  return out;
}

// Chooses the home for a to-do with no usable list name: the preferred list if its id still exists
// and it is writable, otherwise the store's own default, which may be none.
std::optional<platform::CalendarInfo> RemindersStore::targetList() const {
  if (!services_.store) return std::nullopt;
  if (services_.preferredListID) {
    if (auto id = services_.preferredListID(); id && !id->empty())
      for (const auto& info : services_.store->taskLists())
        if (info.id == *id && info.writable) return info;
  }
  return services_.store->defaultTaskList();
}

std::optional<std::string> RemindersStore::defaultListName() const {
  if (stated) return statedDefaultList;
  if (auto t = targetList()) return t->title;
  return std::nullopt;
}

// ---- writes

RemindersStore::ListChoice RemindersStore::listChoice(const std::string& name, const std::vector<std::string>& among) {
  // Among the titles Work and Home, " work " is existing and comes back as "Work", "Garden" is
  // created, and a blank name is none. Callers should go on with the returned title, since it
  // carries the spelling already in use.
  const std::string t(platform::trimmed(name));
  if (t.empty()) return {ListChoice::Kind::none, {}};
  for (const auto& title : among)
    if (sameList(title, t)) return {ListChoice::Kind::existing, title};
  return {ListChoice::Kind::created, t};
}

// Needs services_.store to be set, which the callers check. Writable lists come first, so the
// front one can take a to-do whenever any list of that name can.
std::vector<platform::CalendarInfo> RemindersStore::listsNamed(const std::string& name) const {
  std::vector<platform::CalendarInfo> writable, readOnly;
  for (auto& info : services_.store->taskLists())
    if (sameList(info.title, name)) (info.writable ? writable : readOnly).push_back(std::move(info));
  writable.insert(writable.end(), readOnly.begin(), readOnly.end());
  return writable;
}

// The task store hands back only an id, so the lists are read again to find the full entry. The
// reload brings the new list into the published ones. Callers check services_.store first.
std::optional<platform::CalendarInfo> RemindersStore::makeTaskList(const std::string& name) {
  auto made = services_.store->makeTaskList(name);
  if (!made) {
    say("Halvo reminders: a list was not made (" + made.error().sentence + ")");
    return std::nullopt;
  }
  reload();
  for (auto& info : services_.store->taskLists())
    if (info.id == *made) return info;
  return std::nullopt;
}

// Tries the named list, then a new list of that name, then the usual target. If the new list
// cannot be made, the to-do still falls through to the target instead of being lost.
std::optional<platform::CalendarInfo> RemindersStore::listForFiling(const std::optional<std::string>& name) {
  if (!services_.store) return std::nullopt;
  std::vector<std::string> titles;
  for (const auto& info : services_.store->taskLists()) titles.push_back(info.title);
  const auto choice = name ? listChoice(*name, titles) : ListChoice{ListChoice::Kind::none, {}};
  if (choice.kind == ListChoice::Kind::existing) {
    if (auto named = listsNamed(choice.title); !named.empty()) return named.front();
  } else if (choice.kind == ListChoice::Kind::created) {
    if (auto made = makeTaskList(choice.title)) return made;
  }
  if (auto target = targetList()) return target;
  // A home with no lists at all gets its first one, as a new to-do's home.
  if (titles.empty()) {
    say("Halvo reminders: no list yet; making \"" + std::string(kFirstListName) + "\" for the to-do");
    return makeTaskList(std::string(kFirstListName));
  }
  return std::nullopt;
}

std::optional<std::string> RemindersStore::add(const std::string& title, const std::optional<std::string>& listName,
                                               std::optional<double> due, bool dueHasTime) {
  if (sandboxed) {
    std::string list = statedDefaultList.value_or("Reminders");
    if (listName && !platform::isBlank(*listName)) {
      list = *listName;
      const auto choice = listChoice(*listName, lists.peek());
      if (choice.kind == ListChoice::Kind::existing) list = choice.title;
    }
    if (std::ranges::none_of(lists.peek(), [&](const std::string& l) { return sameList(l, list); })) {
      auto names = lists.peek();
      names.push_back(list);
      setLists(std::move(names));
    }
    Reminder r{"sandbox-" + platform::Uuid::random().toString(), title, false, due, list, fallbackGreen,
               due && dueHasTime, 0, listColour(list)};
    auto all = reminders.peek();
    all.push_back(r);
    defaultOrder(all);
    reminders.set(std::move(all));
    return r.id;
  }
  if (refused("filing a to-do")) return std::nullopt;
  const auto list = listForFiling(listName);
  if (!list) {
    say("Halvo reminders: a to-do was not saved (no list to file it into: no Reminders access, or no default list)");
    return std::nullopt;
  }
  auto saved = services_.store->addTasks(list->id, {platform::CalendarTaskFields{title, due, due && dueHasTime, false, {}}});
  // Failure comes at two levels: the whole batch may fail, or it may go through while its one
  // title is refused. The checks run in that order, because each later one reads a value the
  // earlier one has confirmed.
  if (!saved || saved->empty() || !saved->front()) {
    const std::string why = !saved             ? saved.error().sentence
                            : saved->empty()   ? std::string("nothing was filed")
                                               : saved->front().error().sentence;
    say("Halvo reminders: a to-do was not saved (" + why + ")");
    return std::nullopt;
  }
  const std::string id = *saved->front();
  // Shows the to-do at once instead of waiting for the reload. A change notice set off by the
  // write may already have brought it in, so it is added only when its id is not there yet.
  if (std::ranges::none_of(reminders.peek(), [&](const Reminder& r) { return r.id == id; })) {
    auto all = reminders.peek();
    all.push_back(reminderFrom(platform::CalendarTask{id, list->id, title, due, due && dueHasTime, false, {}, 0},
                               {*list}));
    defaultOrder(all);
    reminders.set(std::move(all));
  }
  reload();
  return id;
}

std::optional<std::string> RemindersStore::fileDraft(double now, const DueParser::Calendar& calendar,
                                                     const std::string& locale) {
  // Works on a copy and sets it back only after add has given an id, so a failed filing leaves the
  // typed text in the composer. The draft's list is not cleared.
  auto draft = composer->draft.peek();
  const auto filing = draft.filing(now, calendar, locale);
  if (!filing) return std::nullopt;
  auto id = add(filing->title, filing->list, filing->due, filing->dueHasTime);
  if (!id) return std::nullopt;
  draft.text.clear();
  draft.due = TodoDraft::DueChoice::none;
  draft.customDue.reset();
  composer->draft.set(std::move(draft));
  return id;
}

RemindersStore::BatchResult RemindersStore::addAll(const std::vector<std::string>& titles,
                                                   const std::optional<std::string>& listName) {
  if (titles.empty()) return {};
  if (refused("filing " + std::to_string(titles.size()) + " to-do(s)")) return {{}, titles};
  const auto list = listForFiling(listName);
  if (!list) return {{}, titles};
  std::vector<platform::CalendarTaskFields> fields;
  for (const auto& t : titles) fields.push_back({t, std::nullopt, false, false, {}});
  // A title the store refuses is reported alone; a batch it cannot commit leaves every title unsaved.
  auto saved = services_.store->addTasks(list->id, fields);
  // Results are matched to titles by position, so a reply of another length cannot be paired and
  // counts as nothing saved. For a, b, c with b refused, saved holds a and c with their new ids,
  // and unsaved holds b.
  if (!saved || saved->size() != titles.size()) return {{}, titles};
  BatchResult out;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    if ((*saved)[i]) out.saved.emplace_back(*(*saved)[i], titles[i]);
    else out.unsaved.push_back(titles[i]);
  }
  if (!out.saved.empty()) reload();
  return out;
}

// Takes a to-do back only while it is as it was filed: same id, same title, not completed. The
// tasks are read afresh for each one. With two of three removed the answer is "Undid 2 of 3, the
// rest changed".
std::string RemindersStore::undoQuickAdd(const std::vector<std::pair<std::string, std::string>>& saved) {
  std::size_t undone = 0;
  for (const auto& [id, title] : saved) {
    if (refused("undoing a quick add") || !services_.store) continue;
    const auto all = services_.store->tasks();
    const auto it = std::ranges::find(all, id, &platform::CalendarTask::identifier);
    if (it == all.end() || it->title != title || it->completed) continue;
    if (!services_.store->removeTask(id)) continue;
    reload();
    ++undone;
  }
  const std::size_t n = saved.size();
  if (undone == n) return "Undone";
  if (undone > 0) return "Undid " + std::to_string(undone) + " of " + std::to_string(n) + ", the rest changed";
  return n == 1 ? "The to-do changed, kept it" : "The to-dos changed, kept them";
}

// Flips the state held now and not the one in the reminder passed in: if a stale row shows a to-do
// as open but the task store has it completed, this reopens it.
bool RemindersStore::toggleCompleted(Reminder reminder) {
  auto flipInPlace = [&](bool completed) {
    auto all = reminders.peek();
    const auto it = std::ranges::find(all, reminder.id, &Reminder::id);
    if (it == all.end()) return false;
    it->completed = completed;
    defaultOrder(all);
    reminders.set(std::move(all));
    return true;
  };
  if (sandboxed) {
    const auto& all = reminders.peek();
    const auto it = std::ranges::find(all, reminder.id, &Reminder::id);
    return it != all.end() && flipInPlace(!it->completed);
  }
  if (refused("ticking a to-do")) return false;
  const auto all = services_.store ? services_.store->tasks() : std::vector<platform::CalendarTask>{};
  const auto it = std::ranges::find(all, reminder.id, &platform::CalendarTask::identifier);
  if (it == all.end()) {
    say("Halvo reminders: a to-do was not ticked (it is no longer in Reminders)");
    return false;
  }
  const bool completed = !it->completed;
  // Title and due date go back just as they were read, because the fields are written as one set.
  // A completion time is sent only when completing; reopening sends none.
  const auto written = services_.store->changeTask(
      it->identifier, {it->title, it->due, it->dueHasTime, completed,
                       completed ? std::optional(services_.now ? services_.now() : 0.0) : std::nullopt});
  if (!written) {
    say("Halvo reminders: a to-do was not ticked (" + written.error().sentence + ")");
    return false;
  }
  flipInPlace(completed);
  return true;
}

// Returns the ids the task store would not remove. A to-do that is already gone from it counts as
// removed and not as a failure. The callers check services_.store before they come here.
std::vector<std::string> RemindersStore::removeFromStore(const std::vector<Reminder>& todos, const std::string& verb) {
  std::vector<std::string> failed;
  const auto all = services_.store->tasks();
  for (const auto& r : todos) {
    if (std::ranges::find(all, r.id, &platform::CalendarTask::identifier) == all.end()) continue;
    if (auto removed = services_.store->removeTask(r.id); !removed) {
      say("Halvo reminders: a to-do was not " + verb + " (" + removed.error().sentence + ")");
      failed.push_back(r.id);
    }
  }
  return failed;
}

// The task store's copy goes first. If that removal fails, the to-do stays in the list and gets no
// trash entry, so it does not appear in both places.
bool RemindersStore::trashReminder(Reminder reminder) {
  if (!sandboxed) {
    if (refused("trashing a to-do")) return false;
    if (!services_.store || !removeFromStore({reminder}, "trashed").empty()) return false;
  }
  auto all = reminders.peek();
  std::erase_if(all, [&](const Reminder& r) { return r.id == reminder.id; });
  reminders.set(std::move(all));
  trash.set(trashed({reminder}, trash.peek(), trashCap));
  saveTrash();
  return true;
}

// Returns how many completed to-dos could not be cleared, so 0 means all went. done begins as the
// completed ones shown and then loses the failed ones; only what is left in it leaves the list and
// enters the trash.
int RemindersStore::clearCompleted() {
  std::vector<Reminder> done;
  for (const auto& r : reminders.peek())
    if (r.completed) done.push_back(r);
  std::vector<std::string> failed;
  if (!sandboxed) {
    if (refused("clearing the completed to-dos")) return int(done.size());
    if (services_.store) failed = removeFromStore(done, "cleared");
  }
  std::erase_if(done, [&](const Reminder& r) { return std::ranges::find(failed, r.id) != failed.end(); });
  auto all = reminders.peek();
  std::erase_if(all, [&](const Reminder& r) { return std::ranges::find(done, r.id, &Reminder::id) != done.end(); });
  reminders.set(std::move(all));
  if (!done.empty()) {
    trash.set(trashed(done, trash.peek(), trashCap));
    saveTrash();
  }
  return int(failed.size());
}

// Takes the same steps as clearCompleted, for the shown to-dos of one list, open and completed
// alike. The list itself stays; deleteList is what removes it.
int RemindersStore::deleteTodos(const std::string& listName) {
  std::vector<Reminder> gone;
  for (const auto& r : reminders.peek())
    if (sameList(r.listName, listName)) gone.push_back(r);
  std::vector<std::string> failed;
  if (!sandboxed) {
    if (refused("deleting a list's to-dos")) return int(gone.size());
    if (services_.store) failed = removeFromStore(gone, "deleted");
  }
  std::erase_if(gone, [&](const Reminder& r) { return std::ranges::find(failed, r.id) != failed.end(); });
  auto all = reminders.peek();
  std::erase_if(all, [&](const Reminder& r) { return std::ranges::find(gone, r.id, &Reminder::id) != gone.end(); });
  reminders.set(std::move(all));
  if (!gone.empty()) {
    trash.set(trashed(gone, trash.peek(), trashCap));
    saveTrash();
  }
  return int(failed.size());
}

std::optional<std::string> RemindersStore::makeList(const std::string& name) {
  if (sandboxed) {
    const auto choice = listChoice(name, lists.peek());
    if (choice.kind == ListChoice::Kind::none) return std::nullopt;
    if (choice.kind == ListChoice::Kind::created) {
      auto names = lists.peek();
      names.push_back(choice.title);
      setLists(std::move(names));
    }
    return choice.title;
  }
  if (refused("making a list") || !services_.store) return std::nullopt;
  std::vector<std::string> titles;
  for (const auto& info : services_.store->taskLists()) titles.push_back(info.title);
  const auto choice = listChoice(name, titles);
  if (choice.kind == ListChoice::Kind::existing) return choice.title;
  if (choice.kind == ListChoice::Kind::none) return std::nullopt;
  if (auto made = makeTaskList(choice.title)) return made->title;
  return std::nullopt;
}

// Removes each writable list that shares the name and skips read-only ones; one success is enough
// for true. Unlike deleteTodos, it puts nothing in the trash.
bool RemindersStore::deleteList(const std::string& name) {
  if (sandboxed) {
    auto names = lists.peek();
    if (!std::erase_if(names, [&](const std::string& l) { return sameList(l, name); })) return false;
    setLists(std::move(names));
    auto all = reminders.peek();
    std::erase_if(all, [&](const Reminder& r) { return sameList(r.listName, name); });
    reminders.set(std::move(all));
    return true;
  }
  if (refused("deleting a list") || !services_.store) return false;
  bool any = false;
  for (const auto& info : listsNamed(name))
    if (info.writable && services_.store->removeTaskList(info.id)) any = true;
  if (any) reload();
  return any;
}

// New entries go in front and the cap cuts from the back, so the oldest leave first: with a cap of
// 3, adding x to a, b, c gives x, a, b. An entry gets a fresh id instead of the to-do's own, and
// restore and forget match on that id.
std::vector<RemindersStore::Trashed> RemindersStore::trashed(const std::vector<Reminder>& adding, std::vector<Trashed> to,
                                                             std::size_t cap) {
  std::vector<Trashed> out;
  for (const auto& r : adding)
    out.push_back({platform::Uuid::random().toString(), r.title, r.listName, r.due,
                   r.due ? std::optional(r.dueHasTime) : std::nullopt});
  out.insert(out.end(), to.begin(), to.end());
  if (out.size() > cap) out.resize(cap);
  return out;
}

// Looks for the entry's list among the present ones. If it is gone, list stays empty and add files
// into its default, so the old list is not made again.
bool RemindersStore::restore(Trashed entry) {
  std::optional<std::string> list;
  for (const auto& l : lists.peek())
    if (sameList(l, entry.listName)) {
      list = l;
      break;
    }
  // The entry leaves the trash only after add has filed it. One without dueHasTime is taken as
  // timed, which matters only with a due date, since add drops the flag otherwise.
  if (!add(entry.title, list, entry.due, entry.dueHasTime.value_or(true))) return false;
  auto kept = trash.peek();
  std::erase_if(kept, [&](const Trashed& t) { return t.id == entry.id; });
  trash.set(std::move(kept));
  saveTrash();
  return true;
}

void RemindersStore::forget(Trashed entry) {
  auto kept = trash.peek();
  std::erase_if(kept, [&](const Trashed& t) { return t.id == entry.id; });
  trash.set(std::move(kept));
  saveTrash();
}

void RemindersStore::emptyTrash() {
  trash.set({});
  saveTrash();
}

void RemindersStore::moveToTop(Reminder reminder) {
  auto order = manualOrder.peek();
  std::erase(order, reminder.id);
  order.insert(order.begin(), reminder.id);
  manualOrder.set(std::move(order));
  saveOrder();
}

std::vector<std::string> RemindersStore::movedOrder(std::vector<std::string> ids, const std::string& moving,
                                                    const std::string& onto) {
  const auto from = std::ranges::find(ids, moving), to = std::ranges::find(ids, onto);
  if (from == ids.end() || to == ids.end() || from == to) return ids;
  // The index is taken before the erase, which invalidates the iterator. The moved id ends up at
  // the position the other one held: in a, b, c, d, dragging a onto c gives b, c, a, d, and
  // dragging d onto b gives a, d, b, c.
  const auto target = std::distance(ids.begin(), to);
  ids.erase(from);
  ids.insert(ids.begin() + target, moving);
  return ids;
}

void RemindersStore::move(const std::string& dragged, const std::string& onto) {
  if (dragged == onto) return;
  const auto& all = reminders.peek();
  const auto a = std::ranges::find(all, dragged, &Reminder::id), b = std::ranges::find(all, onto, &Reminder::id);
  // Ordering works within one list and among open to-dos only; any other pair leaves everything as
  // it was.
  if (a == all.end() || b == all.end() || a->completed || b->completed || !sameList(a->listName, b->listName)) return;
  std::vector<Reminder> siblings;
  for (const auto& r : all)
    if (!r.completed && sameList(r.listName, a->listName)) siblings.push_back(r);
  // The shown order: those in the manual order first, in its order, then the rest by due.
  const auto& order = manualOrder.peek();
  std::vector<std::string> ids;
  for (const auto& r : sortedByManualOrder(std::move(siblings), order)) ids.push_back(r.id);
  const auto moved = movedOrder(ids, dragged, onto);
  if (moved == ids) return;
  // Every open to-do of this list now gets an explicit place at the front, and the other ids
  // follow in their old order. If the list shows b, a, c and the order is x, b, with x in another
  // list, dragging c onto b gives c, b, a, x.
  auto next = moved;
  for (const auto& id : order)
    if (std::ranges::find(moved, id) == moved.end()) next.push_back(id);
  manualOrder.set(std::move(next));
  saveOrder();
}

// New titles should go through here, because setting lists alone would leave the composer on a
// list that no longer exists. The new titles are set first, since the match below reads them.
void RemindersStore::setLists(std::vector<std::string> titles) {
  lists.set(std::move(titles));
  // The composer's list stays one of the lists, as they write it, or goes.
  auto draft = composer->draft.peek();
  if (!draft.list) return;
  std::optional<std::string> match;
  for (const auto& l : lists.peek())
    if (sameList(l, *draft.list)) {
      match = l;
      break;
    }
  if (match == draft.list) return;
  draft.list = std::move(match);
  composer->draft.set(std::move(draft));
}

// ---- kept lists

std::optional<std::vector<RemindersStore::Trashed>> RemindersStore::decodeTrash(std::string_view text) {
  // All or nothing: one entry without a string id, title or listName rejects the whole text, and
  // loadKept then leaves the published trash alone. due and dueHasTime are optional, and a wrong
  // type counts as absent.
  std::vector<Trashed> out;
  const json j = json::parse(text, nullptr, false);
  if (!j.is_array()) return std::nullopt;
  for (const auto& e : j) {
    if (!e.is_object()) return std::nullopt;
    auto str = [&](const char* key) -> const json* {
      const auto it = e.find(key);
      return it != e.end() && it->is_string() ? &*it : nullptr;
    };
    if (!str("id") || !str("title") || !str("listName")) return std::nullopt;
    Trashed t{str("id")->get<std::string>(), str("title")->get<std::string>(), str("listName")->get<std::string>(), {}, {}};
    if (auto d = e.find("due"); d != e.end() && d->is_number()) t.due = d->get<double>() + platform::kSecondsFrom1970To2001;
    if (auto h = e.find("dueHasTime"); h != e.end() && h->is_boolean()) t.dueHasTime = h->get<bool>();
    out.push_back(std::move(t));
  }
  return out;
}

// The counterpart of decodeTrash: due goes back to seconds since 2001, and an absent value is left
// out, not written as null. Bytes that are not UTF-8 are replaced, as dump would throw on them by
// default.
std::string RemindersStore::encodeTrash(const std::vector<Trashed>& entries) {
  // Keys in the entry's own order, not sorted: id, title, listName, due, dueHasTime.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& t : entries) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["id"] = t.id;
    o["title"] = t.title;
    o["listName"] = t.listName;
    if (t.due) o["due"] = *t.due - platform::kSecondsFrom1970To2001;
    if (t.dueHasTime) o["dueHasTime"] = *t.dueHasTime;
    out.push_back(std::move(o));
  }
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void RemindersStore::saveTrash() {
  if (stated || !services_.defaults) return;
  const std::string text = encodeTrash(trash.peek());
  services_.defaults->set(trashKey, platform::PlistValue(platform::Bytes(text.begin(), text.end())));
}

// Written as an array of id strings, the shape loadKept reads back. A stated store returns first,
// so a drag there changes only the order in memory.
void RemindersStore::saveOrder() {
  if (stated || !services_.defaults) return;
  platform::PlistArray array;
  for (const auto& id : manualOrder.peek()) array.emplace_back(id);
  services_.defaults->set(orderKey, platform::PlistValue(std::move(array)));
}

}  // namespace halvo
