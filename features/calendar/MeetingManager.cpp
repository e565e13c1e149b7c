#include "features/calendar/MeetingManager.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "activity/LiveActivityCoordinator.hpp"
#include "features/calendar/JoinLinks.hpp"
#include "platform/DurableFile.hpp"
#include "platform/Log.hpp"
#include "platform/SoundPlayer.hpp"

namespace halvo {

namespace {

constexpr const char* kActivityID = "meeting";

Date meetingManagerDateOf(double seconds) {
  return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
}

double secondsOf(Date d) { return std::chrono::duration<double>(d.time_since_epoch()).count(); }

std::string hexOf(const ui::Color& c) {
  auto channel = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", channel(c.r), channel(c.g), channel(c.b));
  return buf;
}

std::tm localParts(double at) {
  const std::time_t t = static_cast<std::time_t>(std::floor(at));
  std::tm parts{};
  localtime_r(&t, &parts);
  return parts;
}

double fromParts(std::tm parts) {
  parts.tm_isdst = -1;
  return static_cast<double>(std::mktime(&parts));
}

double startOfDay(double at) {
  auto p = localParts(at);
  p.tm_hour = p.tm_min = p.tm_sec = 0;
  return fromParts(p);
}

double nextDay(double dayStart) {
  auto p = localParts(dayStart);
  p.tm_mday += 1;
  p.tm_hour = p.tm_min = p.tm_sec = 0;
  return fromParts(p);
}

double endOf(double start, std::int64_t minutes) {
  return start + static_cast<double>(std::max<std::int64_t>(minutes, MeetingManager::kMinimumEventMinutes)) * 60;
}

std::optional<std::string> webURL(const std::optional<std::string>& link) {
  const auto n = normalizedLink(link);
  if (n && parsesAsURL(*n)) return n;
  return std::nullopt;
}

}  // namespace

std::shared_ptr<MeetingManager> MeetingManager::make(Services services,
                                                     std::optional<std::filesystem::path> manualStoreURL) {
  auto m = std::make_shared<MeetingManager>();
  m->services_ = std::move(services);
  if (manualStoreURL) {
    m->manualStoreURL = *manualStoreURL;
    if (auto bytes = platform::readFile(m->manualStoreURL)) {
      const std::string text(bytes->begin(), bytes->end());
      if (auto decoded = decodeManualMeetings(text)) {
        m->manualMeetings = std::move(*decoded);
      } else {
        m->manualLoadFailed_ = true;
        m->log("Halvo calendar: the Halvo-only meetings did not load (meetings.json does not read: " + decoded.error().sentence() +
               ")");
      }
    }
  }
  if (auto& c = m->services_.coordinator)
    c->registerProvider<MeetingManager>(
        {kActivityID}, m, [](MeetingManager& self, const ActivityAction& a, const LiveActivity& l) {
          return self.handleMeetingAction(a, l);
        });
  return m;
}

double MeetingManager::nowSeconds() const {
  if (services_.now) return services_.now();
  return secondsOf(std::chrono::system_clock::now());
}

void MeetingManager::log(const std::string& line) const {
  if (services_.log)
    services_.log(line);
  else
    platform::Log::line(line);
}

bool MeetingManager::storeHasFullAccess() const {
  return services_.store && services_.store->authorization() == platform::CalendarAuthorization::fullAccess;
}

void MeetingManager::refreshAccess() {
  if (!services_.store) return;
  using A = platform::CalendarAuthorization;
  const auto a = services_.store->authorization();
  calendarAccess = a == A::notDetermined ? CalendarAccess::unknown
                   : a == A::fullAccess  ? CalendarAccess::granted
                                         : CalendarAccess::denied;
}

bool MeetingManager::accessRestricted() const {
  return services_.store && services_.store->authorization() == platform::CalendarAuthorization::restricted;
}

void MeetingManager::requestAccess() {
  if (statedEvents) {
    // Given events answer for the calendars: nothing to ask the system for.
    log("Halvo calendar: asking for calendar access refused (this manager holds stated events)");
    return;
  }
  if (!services_.store) return;
  std::weak_ptr<MeetingManager> weak = weak_from_this();
  services_.store->requestAccess([weak](bool granted, std::optional<std::string> error) {
    auto self = weak.lock();
    if (!self) return;
    self->refreshAccess();
    if (granted) {
      self->accessRequestFailed = false;
      self->accessRequestError = std::nullopt;
      self->refresh();
    } else {
      self->accessRequestFailed = true;
      self->accessRequestError = std::move(error);
    }
  });
}

void MeetingManager::start() {
  if (running) return;
  running = true;
  std::weak_ptr<MeetingManager> weak = weak_from_this();
  if (services_.store)
    storeChanged_ = services_.store->changed().connect([weak] {
      if (auto self = weak.lock()) {
        self->refresh();
        self->calendarsChanged.emit();
      }
    });
  if (services_.loop)
    timer_ = services_.loop->every(
        std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(kRefreshInterval)), [weak] {
          if (auto self = weak.lock()) self->refresh();
        });
  refresh();
}

void MeetingManager::stop() {
  running = false;
  timer_.cancel();
  timer_ = {};
  storeChanged_.reset();
  current = std::nullopt;
  publishedKey.reset();
  if (services_.coordinator) services_.coordinator->end(kActivityID, false);
}

void MeetingManager::refresh() {
  const double at = nowSeconds();
  const std::uint64_t generation = ++generation_;
  std::weak_ptr<MeetingManager> weak = weak_from_this();
  auto* loop = services_.loop;
  auto work = [weak, at, generation, loop] {
    std::vector<EventInfo> events;
    if (auto self = weak.lock()) events = self->loadCalendarEvents(at);
    auto apply = [weak, at, generation, events = std::move(events)] {
      if (auto self = weak.lock()) self->applyRefresh(events, at, generation);
    };
    if (loop && !loop->isLoopThread())
      loop->post(std::move(apply));
    else
      apply();
  };
  // Stated events live on the main thread: nothing to read elsewhere.
  if (services_.background && !statedEvents)
    services_.background->post(std::move(work));
  else
    work();
}

std::vector<MeetingManager::EventInfo> MeetingManager::loadCalendarEvents(double at) const {
  std::vector<EventInfo> out;
  if (statedEvents) {
    for (const auto& e : *statedEvents)
      if (!e.isAllDay && e.end > at) out.push_back(e);
    return out;
  }
  if (!storeHasFullAccess()) return out;
  for (const auto& e : services_.store->events(at - kReadBack, at + kReadAhead))
    if (!e.isAllDay && e.end > at) out.push_back(info(e, false));
  return out;
}

MeetingManager::EventInfo MeetingManager::info(const platform::CalendarEvent& event, bool keepAllDay) {
  EventInfo e;
  const std::string identifier = event.identifier.empty() ? platform::Uuid::random().toString() : event.identifier;
  e.id = identifier + "-" + startKey(event.start);
  e.title = event.title.empty() ? "Event" : event.title;
  e.start = event.start;
  e.end = event.end;
  e.joinURL = joinURL(event);
  e.isAllDay = keepAllDay && event.isAllDay;
  e.isManual = false;
  if (!event.identifier.empty()) e.ekID = event.identifier;
  e.ekDeletable = event.calendarWritable;
  e.location = displayLocation(event.location, e.joinURL);
  if (event.calendarColor) {
    e.colour = PaletteColor(event.calendarColor->red, event.calendarColor->green, event.calendarColor->blue, 1);
    e.color = *e.colour;
  } else {
    e.color = Palette::statusGreen;
  }
  return e;
}

MeetingManager::EventInfo MeetingManager::info(const ManualMeeting& m) {
  EventInfo e;
  e.id = m.id.toString();
  e.title = m.title;
  e.start = m.start;
  e.end = m.end();
  // The user's own link joins whatever its scheme (an app's own "zoommtg:" one too);
  // a text that is no address has no Join.
  if (m.link && parsesAsURL(*m.link)) e.joinURL = m.link;
  e.color = Palette::warningOrange;
  e.isManual = true;
  e.colour = Palette::orange;
  return e;
}

void MeetingManager::applyRefresh(const std::vector<EventInfo>& events, double at, std::uint64_t generation) {
  // A read that started before the one already applied is older news.
  if (generation <= appliedGeneration_) return;
  appliedGeneration_ = generation;
  auto manual = manualMeetings.peek();
  const auto before = manual.size();
  std::erase_if(manual, [&](const ManualMeeting& m) { return m.end() < at - kManualKeep; });
  if (manual.size() != before) {
    manualMeetings = manual;
    saveManualMeetings();
  }
  std::vector<EventInfo> merged;
  for (const auto& e : events)
    if (e.end > at) merged.push_back(e);
  for (const auto& m : manual) {
    auto e = info(m);
    if (e.end > at) merged.push_back(std::move(e));
  }
  std::stable_sort(merged.begin(), merged.end(), [](const EventInfo& a, const EventInfo& b) { return a.start < b.start; });
  std::optional<Meeting> chosen;
  for (const auto& e : merged)
    if (e.joinURL && e.start <= at + kLeadTime) {
      chosen = Meeting{e.title, meetingManagerDateOf(e.start), meetingManagerDateOf(e.end), e.joinURL, hexOf(e.color)};
      break;
    }
  if (merged.size() > kMaxUpcoming) merged.resize(kMaxUpcoming);
  upcomingEvents = std::move(merged);
  publishMeeting(chosen);
}

std::string MeetingManager::startKey(double start) {
  return std::to_string(static_cast<long long>(start - kSecondsFrom1970To2001));
}

void MeetingManager::publishMeeting(const std::optional<Meeting>& meeting) {
  current = meeting;
  auto* coordinator = services_.coordinator.get();
  if (!meeting) {
    publishedKey.reset();
    if (coordinator) coordinator->end(kActivityID, false);
    return;
  }
  const double at = nowSeconds();
  const double start = secondsOf(meeting->start), end = secondsOf(meeting->end);
  const bool starting = start - kStartingLead <= at && at < end;
  const std::string chimeKey = startKey(start);
  const std::string key = chimeKey + (starting ? "-true" : "-false");
  auto post = [&] {
    if (!coordinator) return;
    LiveActivity a;
    a.id = kActivityID;
    a.priority = starting ? 80 : 50;
    a.content = *meeting;
    a.urgentTab = NotchTab::calendar;
    coordinator->post(a);
  };
  if (key != publishedKey) {
    publishedKey = key;
    if (starting && chimeKey != joinChimedKey) {
      joinChimedKey = chimeKey;
      chime();
    }
    post();
    return;
  }
  const auto shown = shownMeeting();
  if (!shown || *shown == *meeting) return;
  post();
}

void MeetingManager::chime() {
  if (!services_.launchFinished || !services_.launchFinished()) return;
  if (services_.chimeSetting && services_.chimeSetting() == false) return;
  if (services_.sounds) services_.sounds->play(kChimeSound);
}

std::optional<MeetingManager::Meeting> MeetingManager::shownMeeting() const {
  if (!services_.coordinator) return std::nullopt;
  for (const auto& a : services_.coordinator->activities())
    if (a.id == kActivityID)
      if (const auto* m = a.content.as<Meeting>()) return *m;
  return std::nullopt;
}

ActivityOutcome MeetingManager::handleMeetingAction(const ActivityAction& action, const LiveActivity& activity) {
  const auto* meeting = activity.content.as<Meeting>();
  if (!meeting) return ActivityOutcome::refused("it is not a meeting");
  const auto* plain = std::get_if<ActivityAction::Plain>(&action.value);
  if (plain && *plain == ActivityAction::Plain::join) {
    if (meeting->joinURL && openURL) openURL(*meeting->joinURL);
    return ActivityOutcome::acted();
  }
  if (plain && *plain == ActivityAction::Plain::later) {
    if (services_.coordinator) services_.coordinator->end(kActivityID, false);
    return ActivityOutcome::acted();
  }
  return ActivityOutcome::refused("a meeting has no " + action.logName());
}

void MeetingManager::joinCurrent() {
  const auto& m = current.peek();
  if (m && m->joinURL && openURL) openURL(*m->joinURL);
}

namespace {
std::string refusedLine(const std::string& what) {
  return "Halvo calendar: " + what + " refused (this manager holds stated events, and never writes this Mac's own)";
}
}  // namespace

bool MeetingManager::addEvent(const std::string& title, double start, std::int64_t duration,
                              const std::optional<std::string>& link) {
  if (statedEvents) {
    if (!sandboxed) {
      log(refusedLine("adding an event"));
      return false;
    }
    if (calendarAccess.peek() != CalendarAccess::granted) return false;
    EventInfo e;
    e.id = "sandbox-" + platform::Uuid::random().toString();
    e.ekID = e.id;
    e.title = title;
    e.start = start;
    e.end = endOf(start, duration);
    e.joinURL = webURL(link);
    e.color = Palette::statusGreen;
    statedEvents->push_back(std::move(e));
    return true;
  }
  if (!storeHasFullAccess()) return false;
  auto calendar = services_.store->defaultCalendar();
  if (!calendar) {
    for (const auto& c : services_.store->calendars())
      if (c.writable) {
        calendar = c;
        break;
      }
  }
  if (!calendar) return false;
  platform::CalendarEventFields fields{title, start, endOf(start, duration), false, webURL(link)};
  if (auto saved = services_.store->add(calendar->id, fields); !saved) {
    log("Halvo calendar: an event was not saved (" + saved.error().sentence + ")");
    return false;
  }
  return true;
}

std::optional<platform::CalendarEvent> MeetingManager::findEvent(const std::string& ekID, double start) const {
  if (!storeHasFullAccess()) return std::nullopt;
  const double from = startOfDay(start);
  const double to = nextDay(from);
  if (!(to > from)) return std::nullopt;
  for (const auto& e : services_.store->events(from, to))
    if (e.identifier == ekID && std::abs(e.start - start) < 1) return e;
  return std::nullopt;
}

bool MeetingManager::changeEvent(const std::string& ekID, double occurrenceStart, const std::string& title,
                                 double start, std::int64_t duration, const std::optional<std::string>& link) {
  if (statedEvents && !sandboxed) {
    log(refusedLine("changing an event"));
    return false;
  }
  const auto found = findEvent(ekID, occurrenceStart);
  if (!found || !found->calendarWritable) return false;
  platform::CalendarEventFields fields{title, start, endOf(start, duration), found->isAllDay, webURL(link)};
  if (found->isAllDay) {
    const double length = found->end - found->start;
    fields.start = startOfDay(start);
    fields.end = fields.start + length;
  }
  if (auto saved = services_.store->change(*found, fields); !saved) {
    log("Halvo calendar: an event was not changed (" + saved.error().sentence + ")");
    return false;
  }
  return true;
}

bool MeetingManager::deleteEvent(const std::string& ekID, double start) {
  if (statedEvents && !sandboxed) {
    log(refusedLine("deleting an event"));
    return false;
  }
  if (statedEvents) {
    const auto before = statedEvents->size();
    std::erase_if(*statedEvents, [&](const EventInfo& e) { return e.ekID == ekID && std::abs(e.start - start) < 1; });
    return statedEvents->size() != before;
  }
  const auto found = findEvent(ekID, start);
  if (!found || !found->calendarWritable) return false;
  if (auto removed = services_.store->remove(*found); !removed) {
    log("Halvo calendar: an event was not deleted (" + removed.error().sentence + ")");
    return false;
  }
  return true;
}

void MeetingManager::addMeeting(const std::string& title, double start, std::int64_t duration,
                                const std::optional<std::string>& link) {
  // A stated model refuses the meeting once, for both of its roads.
  if (statedEvents && !sandboxed) {
    log(refusedLine("adding a meeting"));
    return;
  }
  if (!addEvent(title, start, duration, link)) addManualMeeting(title, start, duration, link);
}

void MeetingManager::openCalendarPrivacySettings() {
  log("Halvo calendar: there is no privacy pane for calendars on this desktop (Halvo reads its calendars folder itself)");
  privacySettingsUnopened.set(true);
}

void MeetingManager::addManualMeeting(const std::string& title, double start, std::int64_t duration,
                                      const std::optional<std::string>& link) {
  if (statedEvents && !sandboxed) {
    log(refusedLine("adding a Halvo meeting"));
    return;
  }
  // A length the file could not hold again would make the whole file unreadable.
  if (duration < -kMaxMeetingMinutes || duration > kMaxMeetingMinutes) {
    log("Halvo calendar: a Halvo-only meeting was not added (its length of " + std::to_string(duration) +
        " minutes is out of range)");
    return;
  }
  manualMeetings.modify([&](auto& list) {
    list.push_back(ManualMeeting{platform::Uuid::random(), title, start, duration, normalizedLink(link)});
  });
  saveManualMeetings();
  refresh();
}

void MeetingManager::changeManualMeeting(const platform::Uuid& id, const std::string& title, double start,
                                         std::int64_t duration, const std::optional<std::string>& link) {
  if (statedEvents && !sandboxed) {
    log(refusedLine("changing a Halvo meeting"));
    return;
  }
  const auto& list = manualMeetings.peek();
  if (std::none_of(list.begin(), list.end(), [&](const ManualMeeting& m) { return m.id == id; })) return;
  if (duration < -kMaxMeetingMinutes || duration > kMaxMeetingMinutes) {
    log("Halvo calendar: a Halvo-only meeting was not changed (its length of " + std::to_string(duration) +
        " minutes is out of range)");
    return;
  }
  manualMeetings.modify([&](auto& meetings) {
    for (auto& m : meetings)
      if (m.id == id) {
        m.title = title;
        m.start = start;
        m.durationMinutes = duration;
        m.link = normalizedLink(link);
        break;
      }
  });
  saveManualMeetings();
  refresh();
}

void MeetingManager::removeManualMeeting(const platform::Uuid& id) {
  if (statedEvents && !sandboxed) {
    log(refusedLine("removing a Halvo meeting"));
    return;
  }
  manualMeetings.modify([&](auto& list) { std::erase_if(list, [&](const ManualMeeting& m) { return m.id == id; }); });
  saveManualMeetings();
  refresh();
}

void MeetingManager::saveManualMeetings() {
  if (manualStoreURL.empty()) return;
  if (manualLoadFailed_) {
    // The file that did not read keeps its meetings under a name of its own.
    std::error_code ec;
    if (std::filesystem::exists(manualStoreURL, ec)) {
      const auto when = std::chrono::time_point_cast<platform::Clock::WallTime::duration>(meetingManagerDateOf(nowSeconds()));
      auto aside = platform::moveAside(manualStoreURL, "unreadable", when);
      if (!aside) {
        log("Halvo calendar: the Halvo-only meetings were not saved (the unreadable meetings.json could not be kept: " +
            aside.error().message() + ")");
        return;
      }
      log("Halvo calendar: the unreadable meetings.json was kept as " + aside->filename().string());
    }
    manualLoadFailed_ = false;
  }
  const auto text = encodeManualMeetings(manualMeetings.peek());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  if (auto written = platform::writeDurably(manualStoreURL, platform::ByteView(bytes, text.size())); !written)
    log("Halvo calendar: the Halvo-only meetings were not saved (" + written.error().message() + ")");
}

namespace {
// Reads on the background (inline without one) and answers on the loop (at once without one);
// a manager gone by then reads nothing.
template <class T, class Read>
void readThenAnswer(std::weak_ptr<MeetingManager> weak, platform::RunLoop* loop, platform::Executor* background,
                    Read read, std::function<void(T)> completion) {
  auto work = [weak = std::move(weak), loop, read = std::move(read), completion = std::move(completion)] {
    T value{};
    if (auto self = weak.lock()) value = read(*self);
    auto answer = [completion, value = std::move(value)] { completion(value); };
    if (loop)
      loop->post(std::move(answer));
    else
      answer();
  };
  if (background)
    background->post(std::move(work));
  else
    work();
}
}  // namespace

void MeetingManager::markedDays(double inMonth, std::function<void(std::set<int>)> completion) {
  readThenAnswer<std::set<int>>(
      weak_from_this(), services_.loop, services_.background,
      [inMonth, manual = manualMeetings.peek()](MeetingManager& self) { return self.eventDays(inMonth, manual); },
      std::move(completion));
}

void MeetingManager::events(double onDay, std::function<void(std::vector<EventInfo>)> completion) {
  readThenAnswer<std::vector<EventInfo>>(
      weak_from_this(), services_.loop, services_.background,
      [onDay, manual = manualMeetings.peek()](MeetingManager& self) { return self.loadEvents(onDay, manual); },
      std::move(completion));
}

std::set<int> MeetingManager::eventDays(double inMonth, const std::vector<ManualMeeting>& manual) const {
  auto p = localParts(inMonth);
  p.tm_mday = 1;
  p.tm_hour = p.tm_min = p.tm_sec = 0;
  const double from = fromParts(p);
  p.tm_mon += 1;
  const double to = fromParts(p);
  std::set<int> days;
  if (!(to > from)) return days;
  auto mark = [&](double start) {
    if (start >= from && start < to) days.insert(localParts(start).tm_mday);
  };
  if (storeHasFullAccess())
    for (const auto& e : services_.store->events(from, to)) mark(e.start);
  for (const auto& m : manual) mark(m.start);
  return days;
}

std::vector<MeetingManager::EventInfo> MeetingManager::loadEvents(double onDay,
                                                                  const std::vector<ManualMeeting>& manual) const {
  const double from = startOfDay(onDay);
  const double to = nextDay(from);
  std::vector<EventInfo> out;
  if (!(to > from)) return out;
  if (storeHasFullAccess())
    for (const auto& e : services_.store->events(from, to)) out.push_back(info(e, true));
  for (const auto& m : manual)
    if (startOfDay(m.start) == from) out.push_back(info(m));
  std::stable_sort(out.begin(), out.end(), [](const EventInfo& a, const EventInfo& b) {
    if (a.isAllDay != b.isAllDay) return a.isAllDay;
    return a.start < b.start;
  });
  return out;
}

}  // namespace halvo
