#include "features/notes/DueAlertMonitor.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/Log.hpp"
#include "platform/SoundPlayer.hpp"

namespace halvo {

namespace {
platform::Clock::Duration seconds(double s) {
  return std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(s));
}
DueAlertMonitor::TaskDue taskDueOf(const RemindersStore::Reminder& r) {
  return {r.id, r.title, r.due.value_or(0), r.listName};
}
}  // namespace

std::shared_ptr<DueAlertMonitor> DueAlertMonitor::make(Services services) {
  std::shared_ptr<DueAlertMonitor> m(new DueAlertMonitor(std::move(services)));
  std::weak_ptr<DueAlertMonitor> weak = m;
  m->complete = [weak](const std::string& id) {
    auto self = weak.lock();
    if (!self || !self->services_.reminders) return Completion::gone;
    const auto all = self->services_.reminders->reminders.peek();
    const auto it = std::ranges::find(all, id, &RemindersStore::Reminder::id);
    if (it == all.end()) return Completion::gone;
    if (it->completed) return Completion::ticked;
    return self->services_.reminders->toggleCompleted(*it) ? Completion::ticked : Completion::refused;
  };
  m->reminder = [weak](const std::string& id) -> std::optional<RemindersStore::Reminder> {
    auto self = weak.lock();
    if (!self || !self->services_.reminders) return std::nullopt;
    const auto& all = self->services_.reminders->reminders.peek();
    const auto it = std::ranges::find(all, id, &RemindersStore::Reminder::id);
    if (it == all.end()) return std::nullopt;
    return *it;
  };
  m->schedule = [weak](std::function<void()> work, double delay) {
    auto self = weak.lock();
    if (self && self->services_.loop) (void)self->services_.loop->after(seconds(delay), std::move(work));
  };
  return m;
}

DueAlertMonitor::DueAlertMonitor(Services services) : services_(std::move(services)) {}

DueAlertMonitor::~DueAlertMonitor() { timer_.cancel(); }

void DueAlertMonitor::log(const std::string& line) const {
  if (services_.log)
    services_.log(line);
  else
    platform::Log::line(line);
}

void DueAlertMonitor::start() {
  if (running_ || !services_.loop) return;
  running_ = true;
  std::weak_ptr<DueAlertMonitor> weak = weak_from_this();
  timer_ = services_.loop->every(seconds(passSeconds), seconds(passToleranceSeconds), [weak] {
    if (auto self = weak.lock(); self && self->running_) self->check();
  });
  check();
}

void DueAlertMonitor::stop() {
  running_ = false;
  timer_.cancel();
  snoozed_.clear();
}

std::string DueAlertMonitor::alertKey(const RemindersStore::Reminder& r) {
  return r.id + "-" + std::to_string(static_cast<long long>(std::trunc(r.due.value_or(0))));
}

std::vector<RemindersStore::Reminder> DueAlertMonitor::dueNow(const std::vector<RemindersStore::Reminder>& all,
                                                              double now) {
  std::vector<RemindersStore::Reminder> out;
  for (const auto& r : all)
    if (!r.completed && r.dueHasTime && r.due && *r.due <= now && now - *r.due < dueWindowSeconds) out.push_back(r);
  return out;
}

void DueAlertMonitor::check() {
  if (services_.authorized && !services_.authorized()) return;
  auto& store = services_.reminders;
  if (!store) return;
  if (store->access.peek() != RemindersStore::Access::granted) store->refreshAccess();
  const double now = services_.now ? services_.now() : 0;
  for (const auto& r : dueNow(store->reminders.peek(), now)) {
    const auto key = alertKey(r);
    if (!alerted_.insert(key).second) continue;
    snoozed_.erase(r.id);
    post(taskDueOf(r));
  }
  if (alerted_.size() > alertedCap) alerted_.clear();
}

void DueAlertMonitor::post(const TaskDue& due) {
  if (services_.launched && services_.launched() && services_.sounds) services_.sounds->play(sound);
  if (services_.alerts.post) services_.alerts.post(due);
}

std::optional<std::string> DueAlertMonitor::handle(Action action, const std::optional<TaskDue>& shown,
                                                   const std::string& actionName) {
  if (!shown) return "it is not a due to-do";
  switch (action) {
    case Action::dismiss:
      if (services_.alerts.end) services_.alerts.end();
      return std::nullopt;
    case Action::snooze:
      snooze(shown->reminderID);
      return std::nullopt;
    case Action::completeTask:
      switch (complete ? complete(shown->reminderID) : Completion::gone) {
        case Completion::ticked:
          snoozed_.erase(shown->reminderID);
          endAfterTick(shown->reminderID);
          return std::nullopt;
        case Completion::gone: return "the to-do is no longer in Reminders";
        case Completion::refused: return "Reminders refused to tick it";
      }
      return std::nullopt;
    case Action::other: break;
  }
  return "a due to-do has no " + actionName;
}

void DueAlertMonitor::endAfterTick(const std::string& id) {
  if (!schedule) return;
  schedule(
      [weak = weak_from_this(), id] {
        auto self = weak.lock();
        if (!self || !self->services_.alerts.shown || !self->services_.alerts.end) return;
        if (self->services_.alerts.shown() == id) self->services_.alerts.end();
      },
      tickedEndSeconds);
}

void DueAlertMonitor::snooze(const std::string& id) {
  if (services_.alerts.end) services_.alerts.end();
  const auto token = ++nextToken_;
  snoozed_[id] = token;
  if (!schedule) return;
  schedule(
      [weak = weak_from_this(), id, token] {
        if (auto self = weak.lock()) self->comeBack(id, token);
      },
      snoozeSeconds);
}

void DueAlertMonitor::comeBack(const std::string& id, std::uint64_t token) {
  const auto it = snoozed_.find(id);
  if (it == snoozed_.end() || it->second != token) return;
  snoozed_.erase(it);
  const auto back = snoozeReturn(reminder ? reminder(id) : std::nullopt, services_.now ? services_.now() : 0);
  if (back.alertAgain)
    post(*back.alertAgain);
  else
    log("Halvo reminders: a snoozed to-do did not come back (" + back.staysAway + ")");
}

DueAlertMonitor::SnoozeReturn DueAlertMonitor::snoozeReturn(const std::optional<RemindersStore::Reminder>& r,
                                                            double now) {
  if (!r) return {std::nullopt, "it is no longer in Reminders"};
  if (r->completed) return {std::nullopt, "it was ticked done"};
  if (!r->due) return {std::nullopt, "its due time was taken off"};
  if (*r->due <= now) return {taskDueOf(*r), {}};
  return {std::nullopt, "it was moved to a later time"};
}

}  // namespace halvo
