// The folder calendars: a folder per calendar, an .ics file per event (a master and its
// changed occurrences under one UID), parsed with libical and kept parsed per file until
// the file's size or time changes.
#include <libical/ical.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/CalendarStore.hpp"
#include "platform/DurableFile.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/Uuid.hpp"

namespace halvo::platform {

namespace fs = std::filesystem;

namespace {

// A larger .ics is not read.
constexpr std::uintmax_t kMaxEventFileBytes = 1 << 20;
// Occurrences of one repeating event looked at per read, at most.
constexpr int kMaxOccurrenceSteps = 20000;
// The folder's name and so also the calendar's id. makeRoot creates it in a root without folders,
// and defaultCalendar looks for this id alone.
constexpr const char* kDefaultCalendar = "personal";
// Files of a folder without a "components" file looked into for a task, at most.
constexpr int kTaskListProbeFiles = 16;

// Frees a whole tree. A component added to a parent belongs to that parent, so only roots are held
// in a Component.
struct ComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

// Text of nothing but blanks comes back empty, which calendars() takes as no title.
std::string trimmedText(std::string s) {
  const auto a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// An empty property counts as a missing one, so callers meet either none or real text.
std::optional<std::string> textOf(const char* s) {
  if (s == nullptr || *s == '\0') return std::nullopt;
  return platform::withEachBadByteReplaced(s);
}

// Seconds since 1970; all-day and floating times are the local wall clock's.
std::optional<double> secondsOf(icaltimetype t) {
  if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t)) return std::nullopt;
  // mktime reads the fields as local wall time. A date alone leaves hour, minute and second at
  // zero, which is local midnight.
  if (t.is_date || (t.zone == nullptr && !icaltime_is_utc(t))) {
    std::tm parts{};
    parts.tm_year = t.year - 1900;
    parts.tm_mon = t.month - 1;
    parts.tm_mday = t.day;
    if (!t.is_date) {
      parts.tm_hour = t.hour;
      parts.tm_min = t.minute;
      parts.tm_sec = t.second;
    }
    // Lets mktime find out whether summer time applies on that date; a fixed 0 would shift summer
    // times by an hour.
    parts.tm_isdst = -1;
    const std::time_t at = std::mktime(&parts);
    if (at == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<double>(at);
  }
  // Without a zone the time can only be UTC here, since floating times were dealt with above.
  return static_cast<double>(icaltime_as_timet_with_zone(t, t.zone ? t.zone : icaltimezone_get_utc_timezone()));
}

// The local wall clock's date and time of `at`, floating (no zone).
icaltimetype localWall(double at, bool dateOnly) {
  // floor goes to the earlier second for times before 1970 too: -0.5 becomes -1, where a plain
  // cast would give 0.
  const std::time_t t = static_cast<std::time_t>(std::floor(at));
  std::tm parts{};
  localtime_r(&t, &parts);
  // The null date carries the date-only mark, so libical writes the value as a DATE without a
  // time.
  icaltimetype d = dateOnly ? icaltime_null_date() : icaltime_null_time();
  d.year = parts.tm_year + 1900;
  d.month = parts.tm_mon + 1;
  d.day = parts.tm_mday;
  if (!dateOnly) {
    d.hour = parts.tm_hour;
    d.minute = parts.tm_min;
    d.second = parts.tm_sec;
  }
  return d;
}

icaltimetype localDate(double at) { return localWall(at, true); }

icaltimetype utcTime(double at) {
  return icaltime_from_timet_with_zone(static_cast<std::time_t>(std::floor(at)), 0, icaltimezone_get_utc_timezone());
}

// The time of a property (RECURRENCE-ID, EXDATE) with its TZID resolved as the start's is:
// the file's own VTIMEZONE first, then the zones libical knows.
std::optional<double> zonedSecondsOf(icalcomponent* event, icalproperty* p, icaltimetype t) {
  // Steps in only when libical gave the time no zone. A date needs none, and a UTC time is already
  // fixed.
  if (t.zone == nullptr && !icaltime_is_utc(t) && !t.is_date)
    if (icalparameter* param = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER))
      if (const char* tzid = icalparameter_get_tzid(param)) {
        // A file's own VTIMEZONE hangs on the event's parent. A lone VEVENT has no parent and goes
        // straight to the zones libical knows. When no zone is found, the time stays floating and
        // secondsOf reads it as local.
        icalcomponent* root = icalcomponent_get_parent(event);
        icaltimezone* zone = root ? icalcomponent_get_timezone(root, tzid) : nullptr;
        if (!zone) zone = icaltimezone_get_builtin_timezone(tzid);
        if (!zone) zone = icaltimezone_get_builtin_timezone_from_tzid(tzid);
        if (zone) t.zone = zone;
      }
  return secondsOf(t);
}

std::optional<double> recurrenceOf(icalcomponent* e) {
  icalproperty* p = icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY);
  if (!p) return std::nullopt;
  return zonedSecondsOf(e, p, icalproperty_get_recurrenceid(p));
}

// `at` in the zone and form of `like`, for entering a rule's iteration.
icaltimetype startNear(icaltimetype like, double at) {
  if (like.is_date) return localDate(at);
  const auto t = static_cast<std::time_t>(std::floor(at));
  if (like.zone) return icaltime_from_timet_with_zone(t, 0, like.zone);
  return localWall(at, false);
}

// A RECURRENCE-ID or EXDATE for `at`, written as the master's start is: a date, a UTC
// time, or the wall time under the start's own TZID text (never libical's long name).
icalproperty* occurrenceProperty(icalcomponent* master, double at, icalproperty* (*make)(icaltimetype)) {
  // `make` picks the kind of property, RECURRENCE-ID or EXDATE; the form of the value is the same
  // for both, so that it matches the start it refers to.
  const icaltimetype like = icalcomponent_get_dtstart(master);
  if (like.is_date) return make(localDate(at));
  if (icaltime_is_utc(like)) return make(utcTime(at));
  icalproperty* start = icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY);
  icalparameter* zone = start ? icalproperty_get_first_parameter(start, ICAL_TZID_PARAMETER) : nullptr;
  icaltimetype wall = startNear(like, at);
  // With the zone cleared, the value is written as bare wall time. The TZID parameter added below
  // is what places it, copied from the start so that it matches the VTIMEZONE in the file.
  wall.zone = nullptr;
  icalproperty* p = make(wall);
  if (zone && like.zone)
    if (const char* tzid = icalparameter_get_tzid(zone)) icalproperty_add_parameter(p, icalparameter_new_tzid(tzid));
  return p;
}

// "#3366CC" becomes 0x3366CC, split into 51, 102 and 204, which over 255 give 0.2, 0.4 and 0.8.
// Characters after the sixth digit are ignored; a short form such as "#36C" gives none.
std::optional<CalendarColor> colorOf(std::string text) {
  text = trimmedText(std::move(text));
  if (text.size() < 7 || text[0] != '#') return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = 1; i < 7; ++i) {
    const char c = text[i];
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                      : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                  : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return CalendarColor{((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0};
}

// A file that is missing or cannot be opened gives empty text. The callers rely on that for the
// optional "displayname", "color" and "components" files.
std::string fileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The folder can be listed and entered by this process (its effective user).
bool calendarFolderListable(const fs::path& folder) {
  if (::faccessat(AT_FDCWD, folder.c_str(), R_OK | X_OK, AT_EACCESS) != 0) return false;
  std::error_code ec;
  // Opened as well as checked, because opening a folder can still fail after the permission test
  // has passed.
  fs::directory_iterator it(folder, ec);
  return !ec;
}

// Tests the owner-write bit alone and does not try a write, so clearing that bit marks a calendar
// read-only. A folder whose status cannot be read counts as not writable.
bool ownerWritable(const fs::path& folder) {
  std::error_code ec;
  const auto perms = fs::status(folder, ec).permissions();
  return !ec && (perms & fs::perms::owner_write) != fs::perms::none;
}

// What scan keeps of one .ics file, under its path in files_. It is used again as long as both
// size and time match the file on disk.
struct ParsedFile {
  std::string calendarID;
  fs::file_time_type time{};
  std::uintmax_t size = 0;
  // Tells a file that scan has looked at from an entry just created, whose zero size could
  // otherwise match an empty file.
  bool known = false;
  Component root;  // a VCALENDAR (or a lone VEVENT); none: unreadable
  // A file without repeating events is read once into its occurrences.
  std::optional<std::vector<CalendarEvent>> fixed;
};

// Event reads go through scan, which refreshes files_ from the folders, and then pick or expand
// occurrences for the window. Edits parse the file again, change that tree and write it to disk;
// files_ learns of it at the next scan through the new size or time. Tasks do not use files_ and
// are parsed at each call. mutex_ guards files_ only.
class FolderCalendarStore final : public CalendarStore {
 public:
  FolderCalendarStore(fs::path root, RunLoop* loop, std::function<void(const std::string&)> log,
                      CalendarFolderMaking making)
      : root_(std::move(root)), loop_(loop), log_(std::move(log)) {
    std::error_code ec;
    // A failure reads as denied; a named folder already there gets its calendar too.
    if (making == CalendarFolderMaking::withTheStore || fs::is_directory(root_, ec)) (void)makeRoot(ec);
    // Without a loop nothing is watched, and the store then announces only its own changes,
    // through changedSoon.
    if (loop_) startWatching();
  }

  ~FolderCalendarStore() override {
    // The watch goes before the descriptor is closed, so the loop is not left with a closed or
    // reused number.
    watch_.reset();
    if (inotify_ >= 0) ::close(inotify_);
  }

  CalendarAuthorization authorization() const override {
    std::error_code ec;
    // Access is what the store can list: a folder it may not read or enter is refused.
    if (fs::is_directory(root_, ec)) return calendarFolderListable(root_) ? CalendarAuthorization::fullAccess : CalendarAuthorization::denied;
    // symlink_status does not follow links, so a dangling link counts as something in the way,
    // just as a plain file does.
    if (fs::exists(fs::symlink_status(root_, ec))) return CalendarAuthorization::denied;
    // Not there yet: it can be made where its nearest existing folder is a folder.
    fs::path up = root_.parent_path();
    while (!up.empty() && !fs::exists(fs::symlink_status(up, ec)) && up != up.parent_path()) up = up.parent_path();
    // For a root of "/data/a/b" where only "/data" exists, `up` stops at "/data": a folder there
    // gives notDetermined, a plain file gives denied.
    return !up.empty() && fs::is_directory(up, ec) ? CalendarAuthorization::notDetermined : CalendarAuthorization::denied;
  }

  void requestAccess(std::function<void(bool, std::optional<std::string>)> done) override {
    bool granted = false;
    std::optional<std::string> error;
    switch (authorization()) {
      case CalendarAuthorization::fullAccess: granted = true; break;
      case CalendarAuthorization::notDetermined: {
        std::error_code ec;
        granted = makeRoot(ec);
        // The constructor could not watch a root that did not exist, so its watches are added as
        // soon as it does.
        if (!granted) error = "the calendars folder " + root_.string() + " could not be made (" + ec.message() + ")";
        else if (inotify_ >= 0) addWatches();
        break;
      }
      default: error = "the calendars folder " + root_.string() + " cannot be read";
    }
    if (!done) return;
    // With a loop the answer is posted to it; without one `done` runs before requestAccess
    // returns.
    if (loop_)
      loop_->post([done, granted, error] { done(granted, error); });
    else
      done(granted, error);
  }

  std::vector<CalendarInfo> calendars() const override {
    std::vector<CalendarInfo> out;
    std::error_code ec;
    // With an error code the iterator does not throw: a missing or unreadable root simply gives no
    // calendars.
    for (const auto& entry : fs::directory_iterator(root_, ec)) {
      if (!entry.is_directory() || entry.path().filename().string().starts_with(".")) continue;
      CalendarInfo info;
      info.id = entry.path().filename().string();
      info.title = trimmedText(fileText(entry.path() / "displayname"));
      if (info.title.empty()) info.title = info.id;
      info.title = platform::withEachBadByteReplaced(info.title);
      info.color = colorOf(fileText(entry.path() / "color"));
      info.writable = ownerWritable(entry.path());
      out.push_back(std::move(info));
    }
    // Folders are listed in no fixed order. Sorting by id keeps the answer steady, and
    // defaultTaskList depends on it when it takes the first list.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return out;
  }

  std::optional<CalendarInfo> defaultCalendar() const override {
    for (auto& c : calendars())
      if (c.id == kDefaultCalendar) return c;
    return std::nullopt;
  }

  std::vector<CalendarEvent> events(double from, double to) const override {
    // Read before the lock is taken, as it uses only the folders and not files_.
    const auto infos = calendars();
    std::lock_guard lock(mutex_);
    scan(infos);
    // Holds pointers into `infos`, which must not change while the map is in use.
    std::map<std::string, const CalendarInfo*> byID;
    for (const auto& info : infos) byID[info.id] = &info;
    std::vector<CalendarEvent> out;
    {
      for (const auto& [path, parsed] : files_) {
        const auto found = byID.find(parsed.calendarID);
        if (!parsed.root || found == byID.end()) continue;
        const CalendarInfo& info = *found->second;
        // A file that may repeat has no finished list and is expanded for this window each time.
        if (!parsed.fixed) {
          expand(parsed.root.get(), info, from, to, out);
          continue;
        }
        for (const auto& e : *parsed.fixed)
          if (overlaps(e, from, to)) {
            // The kept event was built by scan without a colour and as writable. Both are filled
            // in here on the copy, because a calendar's colour or permissions can change while the
            // event's file does not.
            out.push_back(e);
            out.back().calendarColor = info.color;
            out.back().calendarWritable = info.writable;
          }
      }
    }
    return out;
  }

  Result<std::string, CalendarError> add(const std::string& calendarID, const CalendarEventFields& fields) override {
    const auto info = calendarNamed(calendarID);
    if (!info) return std::unexpected(CalendarError{"there is no calendar " + calendarID});
    if (!info->writable) return std::unexpected(CalendarError{"the calendar " + info->title + " is read-only"});
    // The UID also names the file, so a new event gets a file of its own.
    const std::string uid = Uuid::random().toString();
    Component cal(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
    icalcomponent_add_property(cal.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(cal.get(), icalproperty_new_prodid("-//Halvo//Calendar//EN"));
    icalcomponent* event = icalcomponent_new(ICAL_VEVENT_COMPONENT);
    icalcomponent_set_uid(event, uid.c_str());
    icalcomponent_add_property(event, icalproperty_new_dtstamp(utcTime(static_cast<double>(std::time(nullptr)))));
    setFields(event, fields);
    // From here on `cal` owns the event and frees it along with itself, also when the write fails.
    icalcomponent_add_component(cal.get(), event);
    if (auto written = write(root_ / calendarID / (uid + ".ics"), cal.get()); !written)
      return std::unexpected(written.error());
    return uid;
  }

  // Without a recurrenceID the master itself is changed, which for a repeating event means the
  // whole series. With one, the change goes into a separate VEVENT for that occurrence, either
  // found or made here.
  Result<void, CalendarError> change(const CalendarEvent& occurrence, const CalendarEventFields& fields) override {
    return edit(occurrence, [&](icalcomponent* cal, icalcomponent* master) -> Result<void, CalendarError> {
      icalcomponent* target = master;
      if (occurrence.recurrenceID) {
        target = overrideOf(cal, occurrence.identifier, *occurrence.recurrenceID);
        if (target == nullptr) {
          // A clone keeps what `fields` does not carry, such as location and notes, and also the
          // UID that ties it to the master.
          target = icalcomponent_new_clone(master);
          // The copy stands for a single occurrence. With its rule left in, it would describe a
          // second series.
          for (auto kind : {ICAL_RRULE_PROPERTY, ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY, ICAL_RECURRENCEID_PROPERTY})
            removeAll(target, kind);
          icalcomponent_add_property(target,
                                     occurrenceProperty(master, *occurrence.recurrenceID, icalproperty_new_recurrenceid));
          icalcomponent_add_component(cal, target);
        }
      }
      setFields(target, fields);
      return {};
    });
  }

  Result<void, CalendarError> remove(const CalendarEvent& occurrence) override {
    return edit(occurrence, [&](icalcomponent* cal, icalcomponent* master) -> Result<void, CalendarError> {
      if (occurrence.recurrenceID) {
        // A changed occurrence has to go as well: expand lists such components without looking at
        // EXDATE, so it would still be shown.
        if (icalcomponent* changed = overrideOf(cal, occurrence.identifier, *occurrence.recurrenceID)) {
          icalcomponent_remove_component(cal, changed);
          icalcomponent_free(changed);
        }
        // Excludes the occurrence's original start, which makes expand skip that step of the rule.
        icalcomponent_add_property(master, occurrenceProperty(master, *occurrence.recurrenceID, icalproperty_new_exdate));
        return {};
      }
      // Taking a component out hands its ownership back, hence the free. When this was the last
      // event, edit removes the file.
      icalcomponent_remove_component(cal, master);
      icalcomponent_free(master);
      return {};
    });
  }

 private:
  std::vector<CalendarInfo> taskLists() const override {
    std::vector<CalendarInfo> out;
    for (auto& info : calendars())
      if (holdsTasks(root_ / info.id)) out.push_back(std::move(info));
    return out;
  }

  std::optional<CalendarInfo> defaultTaskList() const override {
    auto lists = taskLists();
    if (lists.empty()) return std::nullopt;
    return lists.front();
  }

  std::vector<CalendarTask> tasks() const override {
    std::vector<CalendarTask> out;
    for (const auto& list : taskLists()) {
      std::error_code ec;
      std::vector<fs::path> files;
      for (const auto& entry : fs::directory_iterator(root_ / list.id, ec))
        if (entry.path().extension() == ".ics") files.push_back(entry.path());
      // Sorted by path so that repeated reads give the tasks in the same order.
      std::sort(files.begin(), files.end());
      for (const auto& file : files) {
        std::error_code sec;
        // A size that cannot be read comes back as the largest value, so such a file is skipped
        // like one that is too big.
        if (fs::file_size(file, sec) > kMaxEventFileBytes || sec) continue;
        Component root(icalparser_parse_string(fileText(file).c_str()));
        // One task is taken per file, the first one. Text that does not parse gives a null root,
        // which firstTodo accepts.
        if (icalcomponent* todo = firstTodo(root.get())) out.push_back(taskOf(todo, list.id, file));
      }
    }
    return out;
  }

  // An outer error means the batch as a whole was refused or undone. Otherwise the inner results
  // stand one for one in the order of `tasks`, each an identifier or the reason that task was not
  // written.
  Result<std::vector<Result<std::string, CalendarError>>, CalendarError> addTasks(
      const std::string& listID, const std::vector<CalendarTaskFields>& tasks) override {
    const auto info = calendarNamed(listID);
    if (!info || !holdsTasks(root_ / listID)) return std::unexpected(CalendarError{"there is no task list " + listID});
    if (!info->writable) return std::unexpected(CalendarError{"the task list " + info->title + " is read-only"});
    // Each task is written beside its final name first; one that cannot be written is
    // answered alone, and the written ones count only when every one is in place, so a
    // failed rename removes what the batch wrote.
    std::vector<std::pair<fs::path, fs::path>> staged;
    // One entry per task, in order, with none for a staged one; this is what lines the answers up
    // at the end.
    std::vector<std::optional<CalendarError>> refused;
    auto dropStaged = [&] {
      std::error_code ec;
      // Both names are removed because a failure can come when some files already have their final
      // name and others do not. Removing a name that does not exist is no error.
      for (const auto& [part, final] : staged) {
        fs::remove(part, ec);
        fs::remove(final, ec);
      }
    };
    for (const auto& fields : tasks) {
      const std::string uid = Uuid::random().toString();
      Component cal(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
      icalcomponent_add_property(cal.get(), icalproperty_new_version("2.0"));
      icalcomponent_add_property(cal.get(), icalproperty_new_prodid("-//Halvo//Tasks//EN"));
      icalcomponent* todo = icalcomponent_new(ICAL_VTODO_COMPONENT);
      icalcomponent_set_uid(todo, uid.c_str());
      icalcomponent_add_property(todo, icalproperty_new_dtstamp(icaltime_current_time_with_zone(icaltimezone_get_utc_timezone())));
      setTaskFields(todo, fields);
      icalcomponent_add_component(cal.get(), todo);
      const fs::path final = root_ / listID / (uid + ".ics");
      // The extension is ".part" and not ".ics", so reads pass the file over until it is renamed.
      // Being in the same folder, the rename stays within one file system.
      const fs::path part = root_ / listID / ("." + uid + ".ics.part");
      if (auto written = writeText(part, cal.get()); !written) {
        std::error_code ec;
        fs::remove(part, ec);
        refused.emplace_back(written.error());
        continue;
      }
      staged.emplace_back(part, final);
      refused.emplace_back(std::nullopt);
    }
    std::vector<std::string> filed;
    for (const auto& [part, final] : staged) {
      std::error_code ec;
      fs::rename(part, final, ec);
      if (ec) {
        dropStaged();
        return std::unexpected(CalendarError{"cannot file " + final.string() + ": " + ec.message()});
      }
      filed.push_back(listID + "/" + final.filename().string());
    }
    std::vector<Result<std::string, CalendarError>> ids;
    // With tasks A, B and C and B refused, `refused` is none, error, none and `filed` holds A and
    // C. Walking both together gives A, the error, C.
    auto next = filed.begin();
    for (auto& r : refused) {
      if (r) ids.push_back(std::unexpected(std::move(*r)));
      else ids.push_back(*next++);
    }
    // One signal for the whole batch, which is why the tasks are written with writeText and not
    // with write.
    if (!filed.empty()) changedSoon();
    return ids;
  }

  Result<void, CalendarError> changeTask(const std::string& identifier, const CalendarTaskFields& fields) override {
    const auto file = taskFile(identifier);
    if (!file) return std::unexpected(CalendarError{"the task is gone"});
    Component root(icalparser_parse_string(fileText(*file).c_str()));
    icalcomponent* todo = firstTodo(root.get());
    if (!todo) return std::unexpected(CalendarError{"the task is gone"});
    // Works on the parsed file, so properties that `fields` does not cover are written back with
    // the rest.
    setTaskFields(todo, fields);
    return write(*file, root.get());
  }

  Result<void, CalendarError> removeTask(const std::string& identifier) override {
    const auto file = taskFile(identifier);
    if (!file) return std::unexpected(CalendarError{"the task is gone"});
    std::error_code ec;
    // fs::remove answers false without an error when there was nothing to remove, so the message
    // has two possible reasons.
    if (!fs::remove(*file, ec) || ec)
      return std::unexpected(CalendarError{"cannot remove " + file->string() + ": " + (ec ? ec.message() : "it is gone")});
    changedSoon();
    return {};
  }

  Result<std::string, CalendarError> makeTaskList(const std::string& title) override {
    // A random id and not the title names the folder, so titles may repeat or hold characters that
    // a folder's name cannot.
    const std::string id = Uuid::random().toLowerString();
    std::error_code ec;
    fs::create_directory(root_ / id, ec);
    if (ec) return std::unexpected(CalendarError{"cannot make " + (root_ / id).string() + ": " + ec.message()});
    writeSmallFile(root_ / id / "displayname", title);
    // Marks the folder as a task list while it is still empty, when holdsTasks would find no task
    // in it.
    writeSmallFile(root_ / id / "components", "VTODO\n");
    changedSoon();
    return id;
  }

  Result<void, CalendarError> removeTaskList(const std::string& listID) override {
    // The id is joined to root_ and everything below is deleted, so this test has to come first.
    // An empty id would mean the root itself, and a slash or leading dot could lead elsewhere.
    // holdsTasks then keeps calendars without tasks from being removed here.
    if (listID.empty() || listID.find('/') != std::string::npos || listID.starts_with(".") || !holdsTasks(root_ / listID))
      return std::unexpected(CalendarError{"there is no task list " + listID});
    std::error_code ec;
    fs::remove_all(root_ / listID, ec);
    if (ec) return std::unexpected(CalendarError{"cannot remove " + (root_ / listID).string() + ": " + ec.message()});
    changedSoon();
    return {};
  }

  // A task list says so in its "components" file, or holds a task among its first files
  // (a calendar of thousands of events is not read through on every look).
  static bool holdsTasks(const fs::path& folder) {
    if (fileText(folder / "components").find("VTODO") != std::string::npos) return true;
    std::error_code ec;
    int looked = 0;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      if (entry.path().extension() != ".ics") continue;
      // Only .ics files count towards the limit; the seventeenth ends the search.
      if (++looked > kTaskListProbeFiles) break;
      std::error_code sec;
      if (entry.file_size(sec) > kMaxEventFileBytes || sec) continue;
      // A plain text search, which spares parsing the file just to learn what kind it is.
      if (fileText(entry.path()).find("BEGIN:VTODO") != std::string::npos) return true;
    }
    return false;
  }

  static icalcomponent* firstTodo(icalcomponent* root) {
    if (!root) return nullptr;
    if (icalcomponent_isa(root) == ICAL_VTODO_COMPONENT) return root;
    return icalcomponent_get_first_component(root, ICAL_VTODO_COMPONENT);
  }

  static CalendarTask taskOf(icalcomponent* todo, const std::string& listID, const fs::path& file) {
    CalendarTask t;
    // The list's folder and the file's name, joined by a slash; taskFile takes this form apart
    // again.
    t.identifier = listID + "/" + file.filename().string();
    t.listID = listID;
    t.title = textOf(icalcomponent_get_summary(todo)).value_or("");
    if (icalproperty* due = icalcomponent_get_first_property(todo, ICAL_DUE_PROPERTY)) {
      const icaltimetype at = icalproperty_get_due(due);
      t.due = zonedSecondsOf(todo, due, at);
      // A due that could not be turned into seconds is reported as having no time either.
      t.dueHasTime = t.due && at.is_date == 0;
    }
    t.completed = icalcomponent_get_status(todo) == ICAL_STATUS_COMPLETED;
    if (icalproperty* done = icalcomponent_get_first_property(todo, ICAL_COMPLETED_PROPERTY)) {
      // A completion date is enough to count as done, even if STATUS is missing or says otherwise.
      t.completed = true;
      t.completedAt = secondsOf(icalproperty_get_completed(done));
    }
    if (icalproperty* p = icalcomponent_get_first_property(todo, ICAL_PRIORITY_PROPERTY))
      t.priority = std::clamp(icalproperty_get_priority(p), 0, 9);
    return t;
  }

  // A due with a time is the wall clock's day, hour and minute, floating: no seconds and
  // no zone, so it keeps its hour wherever the machine is. A due the task already holds
  // as it is given (a tick rewrites the rest) stays in the form it was written in.
  static void setTaskFields(icalcomponent* todo, const CalendarTaskFields& fields) {
    icalcomponent_set_summary(todo, fields.title.c_str());
    // Reads the present due the way taskOf does, so a value the caller hands back unchanged
    // compares equal to the last bit.
    const auto held = [&]() -> std::optional<std::pair<double, bool>> {
      icalproperty* due = icalcomponent_get_first_property(todo, ICAL_DUE_PROPERTY);
      if (!due) return std::nullopt;
      const icaltimetype at = icalproperty_get_due(due);
      const auto seconds = zonedSecondsOf(todo, due, at);
      if (!seconds) return std::nullopt;
      return std::pair{*seconds, at.is_date == 0};
    }();
    // For example, ticking off a task due at 09:00 under a TZID passes back the same seconds and
    // keeps that property, zone included. A different moment, or a switch between date and time,
    // has it rewritten.
    const bool keepsDue = fields.due && held && held->first == *fields.due && held->second == fields.dueHasTime;
    if (!keepsDue) {
      removeAll(todo, ICAL_DUE_PROPERTY);
      if (fields.due) {
        icaltimetype wall = localWall(*fields.due, !fields.dueHasTime);
        wall.second = 0;
        icalcomponent_add_property(todo, icalproperty_new_due(wall));
      }
    }
    // Both are cleared before either is written, so a task that is reopened also loses its old
    // completion time.
    removeAll(todo, ICAL_STATUS_PROPERTY);
    removeAll(todo, ICAL_COMPLETED_PROPERTY);
    icalcomponent_add_property(todo, icalproperty_new_status(fields.completed ? ICAL_STATUS_COMPLETED : ICAL_STATUS_NEEDSACTION));
    if (fields.completed && fields.completedAt)
      icalcomponent_add_property(todo, icalproperty_new_completed(utcTime(*fields.completedAt)));
  }

  // The task's file, when its identifier names one inside a task list.
  std::optional<fs::path> taskFile(const std::string& identifier) const {
    // Exactly one slash is allowed, and neither part may begin with a dot. "abc/x.ics" passes,
    // while "x.ics", "a/b/x.ics" and "../x.ics" are refused before any path is built.
    const auto slash = identifier.find('/');
    if (slash == std::string::npos || identifier.find('/', slash + 1) != std::string::npos) return std::nullopt;
    const std::string list = identifier.substr(0, slash), name = identifier.substr(slash + 1);
    if (list.empty() || list.starts_with(".") || name.starts_with(".") || !name.ends_with(".ics")) return std::nullopt;
    std::error_code ec;
    const fs::path file = root_ / list / name;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    return file;
  }

  static Result<void, CalendarError> writeText(const fs::path& file, icalcomponent* cal) {
    char* text = icalcomponent_as_ical_string_r(cal);
    const std::string body = text ? text : "";
    // The "_r" form hands over a buffer that the caller must free; the text has been copied into
    // `body` by then.
    std::free(text);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.data());
    if (auto written = writeDurably(file, ByteView(bytes, body.size())); !written)
      return std::unexpected(CalendarError{"cannot write " + file.string() + ": " + written.error().message()});
    return {};
  }

  std::optional<CalendarInfo> calendarNamed(const std::string& id) const {
    for (auto& c : calendars())
      if (c.id == id) return c;
    return std::nullopt;
  }

  static void removeAll(icalcomponent* c, icalproperty_kind kind) {
    // Starts again from the first property after each removal, as going on from a removed one
    // would not work. A removed property no longer belongs to the component and is freed here.
    while (icalproperty* p = icalcomponent_get_first_property(c, kind)) {
      icalcomponent_remove_property(c, p);
      icalproperty_free(p);
    }
  }

  static void setFields(icalcomponent* event, const CalendarEventFields& fields) {
    icalcomponent_set_summary(event, fields.title.c_str());
    // DURATION goes too, since an event may not have both it and DTEND. A URL missing from
    // `fields` is thereby cleared, while properties not listed here stay.
    for (auto kind : {ICAL_DTSTART_PROPERTY, ICAL_DTEND_PROPERTY, ICAL_DURATION_PROPERTY, ICAL_URL_PROPERTY})
      removeAll(event, kind);
    if (fields.isAllDay) {
      icalcomponent_add_property(event, icalproperty_new_dtstart(localDate(fields.start)));
      // The end of an all-day event is the day after its last. An event on 3 May whose end equals
      // its start gets a DTEND of 4 May, so it always covers at least one day.
      icalcomponent_add_property(event, icalproperty_new_dtend(localDate(std::max(fields.end, fields.start + 86400))));
    } else {
      icalcomponent_add_property(event, icalproperty_new_dtstart(utcTime(fields.start)));
      icalcomponent_add_property(event, icalproperty_new_dtend(utcTime(fields.end)));
    }
    if (fields.url) icalcomponent_add_property(event, icalproperty_new_url(fields.url->c_str()));
  }

  // The VEVENT that changes the occurrence of `uid` first due at `recurrenceID`.
  static icalcomponent* overrideOf(icalcomponent* cal, const std::string& uid, double recurrenceID) {
    for (icalcomponent* e = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT); e;
         e = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT)) {
      const char* id = icalcomponent_get_uid(e);
      // The master has the same UID but no RECURRENCE-ID, so it is passed over here; masterOf
      // makes the opposite choice.
      if (!id || uid != id || !icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY)) continue;
      const auto at = recurrenceOf(e);
      // Allows for less than a second of difference, since the times are doubles and may carry
      // fractions that the file does not.
      if (at && std::abs(*at - recurrenceID) < 1) return e;
    }
    return nullptr;
  }

  static icalcomponent* masterOf(icalcomponent* cal, const std::string& uid) {
    for (icalcomponent* e = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT); e;
         e = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT)) {
      const char* id = icalcomponent_get_uid(e);
      if (id && uid == id && !icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY)) return e;
    }
    return nullptr;
  }

  // Reads the file that holds the occurrence afresh, lets `step` change it and writes
  // it back (or removes it when no event is left in it).
  template <class Step>
  Result<void, CalendarError> edit(const CalendarEvent& occurrence, Step step) {
    const auto info = calendarNamed(occurrence.calendarID);
    if (!info) return std::unexpected(CalendarError{"there is no calendar " + occurrence.calendarID});
    if (!info->writable) return std::unexpected(CalendarError{"the calendar " + info->title + " is read-only"});
    fs::path file;
    {
      // The lock covers only the search through files_. It is released before the file is read and
      // written, and just the path is carried out of it.
      std::lock_guard lock(mutex_);
      scan(calendars());
      for (const auto& [path, parsed] : files_)
        if (parsed.calendarID == info->id && parsed.root && masterOf(parsed.root.get(), occurrence.identifier))
          file = path;
    }
    if (file.empty()) return std::unexpected(CalendarError{"the event is no longer in the calendar"});
    // Parsed anew so that the step works on what is on disk now, and so that a failed step or
    // write leaves the kept tree as it was.
    Component cal(icalparser_parse_string(fileText(file).c_str()));
    // The steps add and remove events within a VCALENDAR, so no other root will do.
    if (!cal || icalcomponent_isa(cal.get()) != ICAL_VCALENDAR_COMPONENT)
      return std::unexpected(CalendarError{"the event's file no longer reads"});
    icalcomponent* master = masterOf(cal.get(), occurrence.identifier);
    if (!master) return std::unexpected(CalendarError{"the event is no longer in the calendar"});
    if (auto done = step(cal.get(), master); !done) return done;
    // With its last event gone the file is deleted and not written back empty; a VTIMEZONE left in
    // it goes too.
    if (!icalcomponent_get_first_component(cal.get(), ICAL_VEVENT_COMPONENT)) {
      std::error_code ec;
      if (!fs::remove(file, ec) || ec) return std::unexpected(CalendarError{"cannot remove " + file.string() + ": " + ec.message()});
      changedSoon();
      return {};
    }
    return write(file, cal.get());
  }

  Result<void, CalendarError> write(const fs::path& file, icalcomponent* cal) {
    char* text = icalcomponent_as_ical_string_r(cal);
    const std::string body = text ? text : "";
    std::free(text);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.data());
    if (auto written = writeDurably(file, ByteView(bytes, body.size())); !written)
      return std::unexpected(CalendarError{"cannot write " + file.string() + ": " + written.error().message()});
    // Signalled only after the write has succeeded.
    changedSoon();
    return {};
  }

  static void writeSmallFile(const fs::path& file, std::string_view text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
  }

  // Our own write is a change too; without a watch nobody else would say so.
  void changedSoon() {
    // With a watch in place the change comes back through inotify, and emitting here as well would
    // announce it twice.
    if (!watch_) changed_.emit();
  }

  // Brings the parsed files up to date with the folders. Under mutex_.
  void scan(const std::vector<CalendarInfo>& infos) const {
    // Collects each file met in this pass; whatever is in files_ but not in here at the end has
    // gone from the disk.
    std::set<std::string> seen;
    for (const auto& info : infos) {
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(root_ / info.id, ec)) {
        if (entry.path().extension() != ".ics") continue;
        std::error_code sec;
        if (!entry.is_regular_file(sec)) continue;
        const auto size = entry.file_size(sec);
        const auto time = entry.last_write_time(sec);
        if (sec) continue;
        const std::string key = entry.path().string();
        seen.insert(key);
        auto& parsed = files_[key];
        parsed.calendarID = info.id;
        if (parsed.known && parsed.size == size && parsed.time == time) continue;
        // Size and time are noted before the file is read. If it is changed in between, the noted
        // values no longer match and the next scan reads it again.
        parsed.known = true;
        parsed.size = size;
        parsed.time = time;
        // Cleared first, so a file that has grown too large or no longer parses shows no events
        // instead of its old ones.
        parsed.root.reset();
        // The entry stays known with this size and time, so the log line comes once and not at
        // every read, until the file changes.
        if (size > kMaxEventFileBytes) {
          say("Halvo calendar: " + entry.path().filename().string() + " was not read (it is over 1 MiB)");
          continue;
        }
        parsed.root.reset(icalparser_parse_string(fileText(entry.path()).c_str()));
        parsed.fixed.reset();
        if (parsed.root && !repeats(parsed.root.get())) {
          parsed.fixed.emplace();
          // An endless window takes in every event, which suits any later request. The missing
          // colour and the writable mark are replaced when events() copies from the list.
          expand(parsed.root.get(), CalendarInfo{info.id, info.title, std::nullopt, true}, -HUGE_VAL, HUGE_VAL, *parsed.fixed);
        }
      }
    }
    // Also drops the files of a calendar whose folder is gone, since its files were not met
    // either.
    std::erase_if(files_, [&](const auto& item) { return !seen.contains(item.first); });
  }

  // A rule can run on without end, so its occurrences cannot be listed once for all windows. One
  // event with any of these properties makes the whole file expand at each read.
  static bool repeats(icalcomponent* root) {
    auto one = [](icalcomponent* e) {
      return icalcomponent_get_first_property(e, ICAL_RRULE_PROPERTY) ||
             icalcomponent_get_first_property(e, ICAL_RDATE_PROPERTY) ||
             icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY);
    };
    if (icalcomponent_isa(root) == ICAL_VEVENT_COMPONENT) return one(root);
    for (icalcomponent* e = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); e;
         e = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT))
      if (one(e)) return true;
    return false;
  }

  void say(const std::string& line) const {
    if (log_) log_(line);
  }

  static std::optional<CalendarEvent> occurrence(icalcomponent* e, const CalendarInfo& info) {
    const auto startTime = icalcomponent_get_dtstart(e);
    const auto start = secondsOf(startTime);
    // An event without a readable start cannot be placed in time and is left out; the others in
    // the file are still shown.
    if (!start) return std::nullopt;
    const char* uid = icalcomponent_get_uid(e);
    CalendarEvent out;
    out.identifier = uid ? platform::withEachBadByteReplaced(uid) : std::string();
    out.calendarID = info.id;
    out.title = textOf(icalcomponent_get_summary(e)).value_or("");
    out.isAllDay = startTime.is_date == 1;
    out.start = *start;
    auto end = secondsOf(icalcomponent_get_dtend(e));
    // A missing end, or one before the start, becomes a full day for an all-day event and the
    // start itself for a timed one.
    out.end = end && *end >= *start ? *end : (out.isAllDay ? *start + 86400 : *start);
    out.location = textOf(icalcomponent_get_location(e));
    out.notes = textOf(icalcomponent_get_description(e));
    if (icalproperty* url = icalcomponent_get_first_property(e, ICAL_URL_PROPERTY)) out.url = textOf(icalproperty_get_url(url));
    out.calendarColor = info.color;
    out.calendarWritable = info.writable;
    return out;
  }

  static bool overlaps(const CalendarEvent& e, double from, double to) {
    // The window includes `from` but not `to`. An event from 10:00 to 11:00 is not in a window
    // that starts at 11:00. An event without length at 11:00 is, and needs the second test because
    // its end is not after `from`.
    return e.end > e.start ? (e.start < to && e.end > from) : (e.start >= from && e.start < to);
  }


 public:
  // The occurrences of one file's events inside [from, to).
  static void expand(icalcomponent* root, const CalendarInfo& info, double from, double to,
                     std::vector<CalendarEvent>& out) {
    std::vector<icalcomponent*> events;
    if (icalcomponent_isa(root) == ICAL_VEVENT_COMPONENT) events.push_back(root);
    for (icalcomponent* e = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); e;
         e = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT))
      events.push_back(e);
    // The changed occurrences' original starts, per UID.
    std::map<std::string, std::set<long long>> changed;
    // The changed occurrences come first because the rules below must already know which original
    // starts to leave out.
    for (icalcomponent* e : events) {
      if (!icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY)) continue;
      const char* uid = icalcomponent_get_uid(e);
      const auto at = recurrenceOf(e);
      if (!uid || !at) continue;
      // Noted even when the changed occurrence lies outside the window. If the one of 3 May was
      // moved to 5 May, a read of 3 May alone must still skip the rule's own step there.
      changed[uid].insert(static_cast<long long>(std::floor(*at)));
      if (auto o = occurrence(e, info)) {
        o->recurrenceID = *at;
        if (overlaps(*o, from, to)) out.push_back(std::move(*o));
      }
    }
    for (icalcomponent* e : events) {
      if (icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY)) continue;
      auto first = occurrence(e, info);
      if (!first) continue;  // a broken event goes alone
      icalproperty* rule = icalcomponent_get_first_property(e, ICAL_RRULE_PROPERTY);
      if (!rule) {
        if (overlaps(*first, from, to)) out.push_back(std::move(*first));
        continue;
      }
      // Starts from the changed occurrences and adds the EXDATEs, all as whole seconds, so that
      // they compare exactly with the rule's steps.
      std::set<long long> skipped = changed[first->identifier];
      for (icalproperty* ex = icalcomponent_get_first_property(e, ICAL_EXDATE_PROPERTY); ex;
           ex = icalcomponent_get_next_property(e, ICAL_EXDATE_PROPERTY))
        if (auto at = zonedSecondsOf(e, ex, icalproperty_get_exdate(ex))) skipped.insert(static_cast<long long>(std::floor(*at)));
      // Each occurrence gets this length, and it also sets where the rule is entered. For a window
      // from day 10 and a two-day event that is day 7, two days and a spare one earlier, so an
      // occurrence still running when the window opens is not missed.
      const double length = first->end - first->start;
      const auto dtstart = icalcomponent_get_dtstart(e);
      icalrecurrencetype recur = icalproperty_get_rrule(rule);
      icalrecur_iterator* it = icalrecur_iterator_new(recur, dtstart);
      if (!it) continue;
      // Straight to the window when the rule allows it (one without COUNT).
      if (recur.count == 0 && from - length > first->start)
        (void)icalrecur_iterator_set_start(it, startNear(dtstart, from - length - 86400));
      // Bounds the work for a rule that never reaches `to`. A rule with COUNT is stepped from its
      // first occurrence, because entering it later would lose the count. Skipped occurrences use
      // up steps too.
      for (int step = 0; step < kMaxOccurrenceSteps; ++step) {
        const icaltimetype next = icalrecur_iterator_next(it);
        if (icaltime_is_null_time(next)) break;
        const auto at = secondsOf(next);
        if (!at) break;
        // Steps come in rising order, so the first one at or past the window's end finishes the
        // search.
        if (*at >= to) break;
        if (skipped.contains(static_cast<long long>(std::floor(*at)))) continue;
        CalendarEvent o = *first;
        o.start = *at;
        o.end = *at + length;
        // The rule's own start for this step. change and remove hand it back to say which
        // occurrence they mean.
        o.recurrenceID = *at;
        if (overlaps(o, from, to)) out.push_back(std::move(o));
      }
      // Each way out of the loop is a break, so the iterator is always freed here.
      icalrecur_iterator_free(it);
    }
  }

 private:
  // The root and, in an empty one, the calendar "personal".
  bool makeRoot(std::error_code& ec) {
    // A root that already exists is no error, so this also serves an existing folder that has no
    // calendar yet.
    fs::create_directories(root_, ec);
    if (ec) return false;
    bool anyCalendar = false;
    for (const auto& entry : fs::directory_iterator(root_, ec))
      if (entry.is_directory()) anyCalendar = true;
    if (!anyCalendar) {
      // Has its own error code because the root is there either way; if the default calendar
      // cannot be made, the answer is still true.
      std::error_code made;
      fs::create_directories(root_ / kDefaultCalendar, made);
      if (!made) writeSmallFile(root_ / kDefaultCalendar / "displayname", "Personal");
    }
    // Listing the root may have left an error, which must not go out along with a true answer.
    ec.clear();
    return true;
  }

  void startWatching() {
    // The handler reads until nothing is left, so the descriptor must not block or the last read
    // would hold up the loop.
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) {
      say("Halvo calendar: changes to the calendar folders will not be seen (" + std::generic_category().message(errno) + ")");
      return;
    }
    addWatches();
    watch_ = std::make_unique<FdWatch>(loop_->watch(inotify_, FdEvent::readable, [this](unsigned) {
      // Aligned for inotify_event, since the bytes are read in place as that type.
      alignas(inotify_event) char buf[8192];
      bool any = false;
      for (;;) {
        const ssize_t n = ::read(inotify_, buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t off = 0; off < n;) {
          // Records vary in length: a fixed header, then `len` bytes of name. An event about the
          // watched folder itself has no name and counts as a change.
          const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
          const std::string name = ev->len > 0 ? ev->name : "";
          // The durable write's temporary file is not a change of its own.
          if (!name.ends_with(".tmp")) any = true;
          off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
      }
      if (!any) return;
      // A calendar folder may just have been created, and inotify does not look into subfolders by
      // itself. Adding a folder already watched only renews its watch.
      addWatches();
      changed_.emit();
    }));
  }

  void addWatches() {
    // IN_CLOSE_WRITE comes when a writer is done, and IN_MOVED_TO covers files put in place by a
    // rename. IN_ATTRIB catches changed permissions, which decide whether a calendar is writable.
    constexpr auto mask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE | IN_ATTRIB;
    (void)::inotify_add_watch(inotify_, root_.c_str(), mask);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root_, ec))
      if (entry.is_directory()) (void)::inotify_add_watch(inotify_, entry.path().c_str(), mask);
  }

  fs::path root_;
  // Not owned, and may be null: then there is no watch and requestAccess answers directly.
  // Otherwise the loop has to outlive the store's watch.
  RunLoop* loop_ = nullptr;
  std::function<void(const std::string&)> log_;
  // Mutable, like files_, because const reads such as events() bring the kept files up to date.
  mutable std::mutex mutex_;
  mutable std::map<std::string, ParsedFile> files_;
  int inotify_ = -1;
  // Null when there is no loop or inotify could not start; changedSoon reads that as having to
  // announce changes itself.
  std::unique_ptr<FdWatch> watch_;
};

}  // namespace

std::vector<CalendarEvent> readCalendarText(std::string_view ics, const CalendarInfo& calendar, double from, double to) {
  std::vector<CalendarEvent> out;
  // Copied into a string because the parser needs text that ends in a NUL, which a string_view
  // does not promise. Text that does not parse gives no events.
  Component root(icalparser_parse_string(std::string(ics).c_str()));
  if (root) FolderCalendarStore::expand(root.get(), calendar, from, to, out);
  return out;
}

std::unique_ptr<CalendarStore> makeFolderCalendarStore(fs::path root, RunLoop* loop,
                                                        std::function<void(const std::string&)> log,
                                                        CalendarFolderMaking making) {
  return std::make_unique<FolderCalendarStore>(std::move(root), loop, std::move(log), making);
}

}  // namespace halvo::platform
