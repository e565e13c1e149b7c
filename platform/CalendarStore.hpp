#pragma once
// The desktop's calendars: the events of a range over every calendar (repeating ones
// expanded into their occurrences), the calendar new events go to, and the writes of
// one occurrence. Times are seconds since 1970.
//
//   auto store = platform::makeFolderCalendarStore(support / "calendars", loop, log);
//   for (const auto& e : store->events(now, now + 86400)) ...
//   MemoryCalendarStore store;  // tests: calendars and occurrences held in memory
//
// `events`, `calendars`, `defaultCalendar`, `taskLists` and `tasks` may run on any thread;
// the writes and `requestAccess` on the main loop, whose turn also carries `changed`.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.hpp"
#include "platform/Signal.hpp"

namespace halvo::platform {

class RunLoop;

struct CalendarColor {
  double red = 0, green = 0, blue = 0;  // sRGB, 0...1
  bool operator==(const CalendarColor&) const = default;
};

struct CalendarInfo {
  std::string id, title;
  std::optional<CalendarColor> color;
  bool writable = true;
  bool operator==(const CalendarInfo&) const = default;
};

// One occurrence as the store answers it.
struct CalendarEvent {
  std::string identifier;  // shared by every occurrence of a repeating event; empty: none
  std::string calendarID;
  std::string title;  // as stored, possibly empty
  double start = 0, end = 0;
  bool isAllDay = false;
  std::optional<std::string> location, notes, url;
  // The calendar's colour and whether it takes changes, as they were when read.
  std::optional<CalendarColor> calendarColor;
  bool calendarWritable = true;
  // The occurrence's original start when it belongs to a repeating event.
  std::optional<double> recurrenceID;
  bool operator==(const CalendarEvent&) const = default;
};

// What a write sets on an occurrence.
struct CalendarEventFields {
  std::string title;
  double start = 0, end = 0;
  bool isAllDay = false;
  std::optional<std::string> url;
};

// One task (VTODO) of a task list.
struct CalendarTask {
  std::string identifier, listID;
  std::string title;  // as stored, possibly empty
  std::optional<double> due;
  bool dueHasTime = false;
  bool completed = false;
  std::optional<double> completedAt;
  int priority = 0;  // 0 none, 1 highest to 9 lowest
  bool operator==(const CalendarTask&) const = default;
};

// What a write sets on a task.
struct CalendarTaskFields {
  std::string title;
  std::optional<double> due;
  bool dueHasTime = false;
  bool completed = false;
  std::optional<double> completedAt;  // the stamp a completed task keeps
};

enum class CalendarAuthorization { notDetermined, fullAccess, writeOnly, denied, restricted };

struct CalendarError {
  std::string sentence;
  bool operator==(const CalendarError&) const = default;
};

class CalendarStore {
 public:
  virtual ~CalendarStore() = default;
  virtual CalendarAuthorization authorization() const = 0;
  // Asks for full access; `done(granted, error text)` runs on the main loop.
  virtual void requestAccess(std::function<void(bool, std::optional<std::string>)> done) = 0;
  virtual std::vector<CalendarInfo> calendars() const = 0;
  virtual std::optional<CalendarInfo> defaultCalendar() const = 0;
  // The occurrences that overlap [from, to) (an empty one: that starts inside it).
  virtual std::vector<CalendarEvent> events(double from, double to) const = 0;
  // A new event in the calendar; its identifier on success.
  virtual Result<std::string, CalendarError> add(const std::string& calendarID, const CalendarEventFields& fields) = 0;
  // Changes or removes this one occurrence only, never the ones after it.
  virtual Result<void, CalendarError> change(const CalendarEvent& occurrence, const CalendarEventFields& fields) = 0;
  virtual Result<void, CalendarError> remove(const CalendarEvent& occurrence) = 0;
  // Task lists: the collections that hold tasks, and the one new tasks go to.
  virtual std::vector<CalendarInfo> taskLists() const = 0;
  virtual std::optional<CalendarInfo> defaultTaskList() const = 0;
  // Every task of every list, open and completed, in the lists' order.
  virtual std::vector<CalendarTask> tasks() const = 0;
  // One answer a task, in order: its identifier, or why that task alone was not written
  // (the others still go in). The commit is all or none: a batch that cannot be committed
  // leaves nothing behind and answers its error.
  virtual Result<std::vector<Result<std::string, CalendarError>>, CalendarError> addTasks(
      const std::string& listID, const std::vector<CalendarTaskFields>& tasks) = 0;
  virtual Result<void, CalendarError> changeTask(const std::string& identifier, const CalendarTaskFields& fields) = 0;
  virtual Result<void, CalendarError> removeTask(const std::string& identifier) = 0;
  virtual Result<std::string, CalendarError> makeTaskList(const std::string& title) = 0;
  virtual Result<void, CalendarError> removeTaskList(const std::string& listID) = 0;
  // The calendars changed (another program, a sync, or our own write).
  Signal<>& changed() { return changed_; }

 protected:
  Signal<> changed_;
};

// When the root folder is made: Halvo's own with the store; one the user named (a synced
// folder) is theirs, made only when access is asked for. Until then a missing root under a
// folder has not been asked; one that cannot be a folder (a file in its way) is denied.
enum class CalendarFolderMaking { withTheStore, whenAsked };

// A folder per calendar under `root`, a file per event (the vdir layout a calendar sync
// tool keeps), read with libical. A calendar folder's "displayname" and "color" files
// name it; a folder without the owner's write bit is read-only. An empty root gets the
// calendar "personal". Changes to the folders are seen through inotify on `loop`.
std::unique_ptr<CalendarStore> makeFolderCalendarStore(std::filesystem::path root, RunLoop* loop,
                                                        std::function<void(const std::string&)> log,
                                                        CalendarFolderMaking making = CalendarFolderMaking::withTheStore);

// The occurrences in [from, to) of one .ics text, as the folder calendars read a file.
std::vector<CalendarEvent> readCalendarText(std::string_view ics, const CalendarInfo& calendar, double from, double to);

// Tests: calendars and single occurrences kept in memory, access as set.
class MemoryCalendarStore final : public CalendarStore {
 public:
  MemoryCalendarStore();
  CalendarAuthorization authorization() const override;
  void requestAccess(std::function<void(bool, std::optional<std::string>)> done) override;
  std::vector<CalendarInfo> calendars() const override;
  std::optional<CalendarInfo> defaultCalendar() const override;
  std::vector<CalendarEvent> events(double from, double to) const override;
  Result<std::string, CalendarError> add(const std::string& calendarID, const CalendarEventFields& fields) override;
  Result<void, CalendarError> change(const CalendarEvent& occurrence, const CalendarEventFields& fields) override;
  Result<void, CalendarError> remove(const CalendarEvent& occurrence) override;
  std::vector<CalendarInfo> taskLists() const override;
  std::optional<CalendarInfo> defaultTaskList() const override;
  std::vector<CalendarTask> tasks() const override;
  Result<std::vector<Result<std::string, CalendarError>>, CalendarError> addTasks(
      const std::string& listID, const std::vector<CalendarTaskFields>& tasks) override;
  Result<void, CalendarError> changeTask(const std::string& identifier, const CalendarTaskFields& fields) override;
  Result<void, CalendarError> removeTask(const std::string& identifier) override;
  Result<std::string, CalendarError> makeTaskList(const std::string& title) override;
  Result<void, CalendarError> removeTaskList(const std::string& listID) override;

  void setTaskLists(std::vector<CalendarInfo> lists, std::optional<std::string> defaultID);
  void setTasks(std::vector<CalendarTask> tasks);

  void setAuthorization(CalendarAuthorization a);
  // What the next access request answers (the status follows a grant).
  void answerRequests(bool grant, std::optional<std::string> error = std::nullopt);
  void setCalendars(std::vector<CalendarInfo> calendars, std::optional<std::string> defaultID);
  void setEvents(std::vector<CalendarEvent> events);
  std::vector<CalendarEvent> stored() const;
  // The next write fails with this sentence.
  void failNextWrite(std::string sentence);
  // A task of this title is refused with this sentence, alone: the rest of its batch goes in.
  void refuseTaskTitled(std::string title, std::string sentence);
  int requests() const;

 private:
  mutable std::mutex mutex_;
  CalendarAuthorization authorization_ = CalendarAuthorization::fullAccess;
  bool grant_ = true;
  std::optional<std::string> grantError_;
  std::vector<CalendarInfo> calendars_;
  std::optional<std::string> defaultID_;
  std::vector<CalendarEvent> events_;
  std::vector<CalendarInfo> taskLists_;
  std::optional<std::string> defaultTaskListID_;
  std::vector<CalendarTask> tasks_;
  std::optional<std::string> failure_;
  std::map<std::string, std::string> refusedTitles_;
  int requests_ = 0;
  int nextID_ = 1;
};

}  // namespace halvo::platform
