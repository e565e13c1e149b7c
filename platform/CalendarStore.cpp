#include "platform/CalendarStore.hpp"

#include <algorithm>
#include <cmath>

namespace halvo::platform {

MemoryCalendarStore::MemoryCalendarStore() {
  calendars_ = {CalendarInfo{"personal", "Personal", std::nullopt, true}};
  defaultID_ = "personal";
}

CalendarAuthorization MemoryCalendarStore::authorization() const {
  std::lock_guard lock(mutex_);
  return authorization_;
}

void MemoryCalendarStore::requestAccess(std::function<void(bool, std::optional<std::string>)> done) {
  bool grant = false;
  std::optional<std::string> error;
  {
    std::lock_guard lock(mutex_);
    ++requests_;
    grant = grant_;
    error = grantError_;
    authorization_ = grant ? CalendarAuthorization::fullAccess : CalendarAuthorization::denied;
  }
  if (done) done(grant, grant ? std::nullopt : error);
}

std::vector<CalendarInfo> MemoryCalendarStore::calendars() const {
  std::lock_guard lock(mutex_);
  return calendars_;
}

std::optional<CalendarInfo> MemoryCalendarStore::defaultCalendar() const {
  std::lock_guard lock(mutex_);
  if (!defaultID_) return std::nullopt;
  for (const auto& c : calendars_)
    if (c.id == *defaultID_) return c;
  return std::nullopt;
}

std::vector<CalendarEvent> MemoryCalendarStore::events(double from, double to) const {
  std::lock_guard lock(mutex_);
  std::vector<CalendarEvent> out;
  for (auto e : events_) {
    const bool overlaps = e.end > e.start ? (e.start < to && e.end > from) : (e.start >= from && e.start < to);
    if (!overlaps) continue;
    for (const auto& c : calendars_)
      if (c.id == e.calendarID) {
        e.calendarColor = c.color;
        e.calendarWritable = c.writable;
      }
    out.push_back(std::move(e));
  }
  return out;
}

Result<std::string, CalendarError> MemoryCalendarStore::add(const std::string& calendarID,
                                                            const CalendarEventFields& fields) {
  CalendarEvent e;
  {
    std::lock_guard lock(mutex_);
    if (failure_) return std::unexpected(CalendarError{*std::exchange(failure_, std::nullopt)});
    const auto cal = std::find_if(calendars_.begin(), calendars_.end(), [&](const auto& c) { return c.id == calendarID; });
    if (cal == calendars_.end()) return std::unexpected(CalendarError{"there is no calendar " + calendarID});
    if (!cal->writable) return std::unexpected(CalendarError{"the calendar " + cal->title + " is read-only"});
    e.identifier = "memory-" + std::to_string(nextID_++);
    e.calendarID = calendarID;
    e.title = fields.title;
    e.start = fields.start;
    e.end = fields.end;
    e.isAllDay = fields.isAllDay;
    e.url = fields.url;
    events_.push_back(e);
  }
  // Listeners read the store back: the lock is free by now.
  changed_.emit();
  return e.identifier;
}

Result<void, CalendarError> MemoryCalendarStore::change(const CalendarEvent& occurrence,
                                                        const CalendarEventFields& fields) {
  {
    std::lock_guard lock(mutex_);
    if (failure_) return std::unexpected(CalendarError{*std::exchange(failure_, std::nullopt)});
    auto it = std::find_if(events_.begin(), events_.end(), [&](const CalendarEvent& e) {
      return e.identifier == occurrence.identifier && std::abs(e.start - occurrence.start) < 1;
    });
    if (it == events_.end()) return std::unexpected(CalendarError{"the event is gone"});
    it->title = fields.title;
    it->start = fields.start;
    it->end = fields.end;
    it->isAllDay = fields.isAllDay;
    it->url = fields.url;
  }
  changed_.emit();
  return {};
}

Result<void, CalendarError> MemoryCalendarStore::remove(const CalendarEvent& occurrence) {
  {
    std::lock_guard lock(mutex_);
    if (failure_) return std::unexpected(CalendarError{*std::exchange(failure_, std::nullopt)});
    const auto before = events_.size();
    std::erase_if(events_, [&](const CalendarEvent& e) {
      return e.identifier == occurrence.identifier && std::abs(e.start - occurrence.start) < 1;
    });
    if (events_.size() == before) return std::unexpected(CalendarError{"the event is gone"});
  }
  changed_.emit();
  return {};
}

std::vector<CalendarInfo> MemoryCalendarStore::taskLists() const {
  std::lock_guard lock(mutex_);
  return taskLists_;
}

std::optional<CalendarInfo> MemoryCalendarStore::defaultTaskList() const {
  std::lock_guard lock(mutex_);
  for (const auto& l : taskLists_)
    if (defaultTaskListID_ && l.id == *defaultTaskListID_) return l;
  return std::nullopt;
}

std::vector<CalendarTask> MemoryCalendarStore::tasks() const {
  std::lock_guard lock(mutex_);
  return tasks_;
}

namespace {
CalendarTask taskFrom(std::string id, std::string listID, const CalendarTaskFields& f) {
  return CalendarTask{std::move(id), std::move(listID), f.title, f.due, f.due && f.dueHasTime,
                      f.completed, f.completed ? f.completedAt : std::nullopt, 0};
}
}  // namespace

Result<std::vector<Result<std::string, CalendarError>>, CalendarError> MemoryCalendarStore::addTasks(
    const std::string& listID, const std::vector<CalendarTaskFields>& tasks) {
  std::vector<Result<std::string, CalendarError>> ids;
  bool added = false;
  {
    std::lock_guard lock(mutex_);
    if (failure_) return std::unexpected(CalendarError{*std::exchange(failure_, std::nullopt)});
    const auto list = std::find_if(taskLists_.begin(), taskLists_.end(), [&](const auto& l) { return l.id == listID; });
    if (list == taskLists_.end()) return std::unexpected(CalendarError{"there is no task list " + listID});
    if (!list->writable) return std::unexpected(CalendarError{"the task list " + list->title + " is read-only"});
    for (const auto& f : tasks) {
      if (const auto refused = refusedTitles_.find(f.title); refused != refusedTitles_.end()) {
        ids.push_back(std::unexpected(CalendarError{refused->second}));
        continue;
      }
      std::string id = "memory-task-" + std::to_string(nextID_++);
      tasks_.push_back(taskFrom(id, listID, f));
      ids.push_back(std::move(id));
      added = true;
    }
  }
  if (added) changed_.emit();
  return ids;
}

Result<void, CalendarError> MemoryCalendarStore::changeTask(const std::string& identifier, const CalendarTaskFields& fields) {
  {
    std::lock_guard lock(mutex_);
    if (failure_) return std::unexpected(CalendarError{*std::exchange(failure_, std::nullopt)});
    auto it = std::find_if(tasks_.begin(), tasks_.end(), [&](const auto& t) { return t.identifier == identifier; });
    if (it == tasks_.end()) return std::unexpected(CalendarError{"the task is gone"});
    const int priority = it->priority;
    *it = taskFrom(identifier, it->listID, fields);
    it->priority = priority;
  }
  changed_.emit();
  return {};
}

Result<void, CalendarError> MemoryCalendarStore::removeTask(const std::string& identifier) {
  {
    std::lock_guard lock(mutex_);
    if (failure_) return std::unexpected(CalendarError{*std::exchange(failure_, std::nullopt)});
    if (!std::erase_if(tasks_, [&](const auto& t) { return t.identifier == identifier; }))
      return std::unexpected(CalendarError{"the task is gone"});
  }
  changed_.emit();
  return {};
}

Result<std::string, CalendarError> MemoryCalendarStore::makeTaskList(const std::string& title) {
  std::string id;
  {
    std::lock_guard lock(mutex_);
    if (failure_) return std::unexpected(CalendarError{*std::exchange(failure_, std::nullopt)});
    id = "memory-list-" + std::to_string(nextID_++);
    taskLists_.push_back(CalendarInfo{id, title, std::nullopt, true});
  }
  changed_.emit();
  return id;
}

Result<void, CalendarError> MemoryCalendarStore::removeTaskList(const std::string& listID) {
  {
    std::lock_guard lock(mutex_);
    if (failure_) return std::unexpected(CalendarError{*std::exchange(failure_, std::nullopt)});
    if (!std::erase_if(taskLists_, [&](const auto& l) { return l.id == listID; }))
      return std::unexpected(CalendarError{"there is no task list " + listID});
    std::erase_if(tasks_, [&](const auto& t) { return t.listID == listID; });
  }
  changed_.emit();
  return {};
}

void MemoryCalendarStore::setTaskLists(std::vector<CalendarInfo> lists, std::optional<std::string> defaultID) {
  {
    std::lock_guard lock(mutex_);
    taskLists_ = std::move(lists);
    defaultTaskListID_ = std::move(defaultID);
  }
  changed_.emit();
}

void MemoryCalendarStore::setTasks(std::vector<CalendarTask> tasks) {
  {
    std::lock_guard lock(mutex_);
    tasks_ = std::move(tasks);
  }
  changed_.emit();
}

void MemoryCalendarStore::setAuthorization(CalendarAuthorization a) {
  std::lock_guard lock(mutex_);
  authorization_ = a;
}

void MemoryCalendarStore::answerRequests(bool grant, std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  grant_ = grant;
  grantError_ = std::move(error);
}

void MemoryCalendarStore::setCalendars(std::vector<CalendarInfo> calendars, std::optional<std::string> defaultID) {
  std::lock_guard lock(mutex_);
  calendars_ = std::move(calendars);
  defaultID_ = std::move(defaultID);
}

void MemoryCalendarStore::setEvents(std::vector<CalendarEvent> events) {
  {
    std::lock_guard lock(mutex_);
    events_ = std::move(events);
  }
  changed_.emit();
}

std::vector<CalendarEvent> MemoryCalendarStore::stored() const {
  std::lock_guard lock(mutex_);
  return events_;
}

void MemoryCalendarStore::failNextWrite(std::string sentence) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(sentence);
}

void MemoryCalendarStore::refuseTaskTitled(std::string title, std::string sentence) {
  std::lock_guard lock(mutex_);
  refusedTitles_[std::move(title)] = std::move(sentence);
}

int MemoryCalendarStore::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace halvo::platform
