/*
 * Keeps the published list of apps and a phase per pid for quit and force quit. While open, a
 * ticker calls refresh, which rebuilds the list and drops the phases of pids no longer in it. A
 * quit or force quit sends the request, records a phase and schedules a check; the check either
 * removes the app or records the failure phase. Timers hold the model weakly, and an attempt
 * number per pid lets a check recognise that a newer one replaced it.
 */
#include "features/controls/RunningApps.hpp"

#include <algorithm>
#include <memory>
#include <set>
#include <string_view>

#include "platform/UnicodeText.hpp"

namespace halvo::controls {

RunningAppsModel::RunningAppsModel(Actions actions) : actions_(std::move(actions)) {}

RunningAppsModel::~RunningAppsModel() {
  if (stopTicker_) stopTicker_();
}

std::vector<RunningAppEntry> RunningAppsModel::shownApps(std::vector<RunningAppEntry> all) {
  std::erase_if(all, [](const RunningAppEntry& e) { return !e.regular || e.isSelf; });
  std::stable_sort(all.begin(), all.end(), [](const RunningAppEntry& a, const RunningAppEntry& b) {
    // Known sizes come before unknown ones. Equal sizes, or two unknown ones, fall through to the
    // name and then the pid, which makes the order the same on each refresh.
    if (a.memory && b.memory && *a.memory != *b.memory) return *a.memory > *b.memory;
    if (a.memory.has_value() != b.memory.has_value()) return a.memory.has_value();
    // The user's order without regard to case ("safari" before "Xcode", "Écrit" before "Zoom").
    if (const int order = platform::nameCompare(a.name, b.name); order != 0) return order < 0;
    return a.pid < b.pid;
  });
  return all;
}

double RunningAppsModel::memoryShare(const RunningAppEntry& entry, const std::vector<RunningAppEntry>& among) {
  if (!entry.memory) return 0;
  std::uint64_t largest = 0;
  for (const auto& e : among)
    if (e.memory) largest = std::max(largest, *e.memory);
  // With no size above zero there is nothing to scale by, and the division would be 0/0.
  if (largest == 0) return 0;
  return std::min(1.0, double(*entry.memory) / double(largest));
}

std::vector<RunningAppEntry> RunningAppsModel::keptOrder(const std::vector<std::int32_t>& kept,
                                                         const std::vector<RunningAppEntry>& apps) {
  std::map<std::int32_t, const RunningAppEntry*> byPid;
  for (const auto& e : apps) byPid.emplace(e.pid, &e);
  std::vector<RunningAppEntry> out;
  // Guards against a pid repeated in `kept`, and marks what the second loop must leave out: kept
  // 7, 9, 7, 3 with apps 3, 5, 7 gives 7, 3, 5.
  std::set<std::int32_t> placed;
  for (auto pid : kept)
    if (auto it = byPid.find(pid); it != byPid.end() && placed.insert(pid).second) out.push_back(*it->second);
  for (const auto& e : apps)
    if (!placed.count(e.pid)) out.push_back(e);
  return out;
}

void RunningAppsModel::open() {
  if (isOpen.peek()) return;
  isOpen = true;
  refresh();
  // weak_from_this only yields a usable pointer when a shared_ptr owns the model; otherwise the
  // lock fails and ticks do nothing.
  std::weak_ptr<RunningAppsModel> weak = weak_from_this();
  if (actions_.startTicker)
    stopTicker_ = actions_.startTicker(kRefreshSeconds, [weak] {
      if (auto self = weak.lock()) self->refresh();
    });
}

void RunningAppsModel::close() {
  if (stopTicker_) stopTicker_();
  stopTicker_ = nullptr;
  isOpen = false;
  phases.set(std::map<std::int32_t, RunningAppPhase>{});
  attempt_.clear();
}

void RunningAppsModel::refresh() {
  apps = shownApps(actions_.list ? actions_.list() : std::vector<RunningAppEntry>{});
  std::set<std::int32_t> listed;
  for (const auto& e : apps.peek()) listed.insert(e.pid);
  // A phase must not outlive its row, or a later app with the same pid would start out with it.
  phases.modify([&](auto& p) { std::erase_if(p, [&](const auto& kv) { return !listed.count(kv.first); }); });
}

RunningAppPhase RunningAppsModel::phase(std::int32_t pid) const {
  const auto& p = phases.get();
  auto it = p.find(pid);
  return it == p.end() ? RunningAppPhase::idle : it->second;
}

void RunningAppsModel::record(std::int32_t pid, std::optional<RunningAppPhase> phase) {
  phases.modify([&](auto& p) {
    if (phase) p[pid] = *phase;
    else p.erase(pid);
  });
}

void RunningAppsModel::quit(std::int32_t pid) {
  // True means only that the request went through. The app may still stay open, so the outcome is
  // left to the scheduled check.
  if (actions_.terminate && actions_.terminate(pid)) {
    record(pid, RunningAppPhase::quitting);
    scheduleCheck(pid, RunningAppPhase::stillOpen);
    return;
  }
  record(pid, RunningAppPhase::quitRefused);
  log("asking " + displayName(pid) + " to quit failed (terminate() was refused)");
}

void RunningAppsModel::askForceQuit(std::int32_t pid) { record(pid, RunningAppPhase::confirmingForce); }

void RunningAppsModel::forceQuit(std::int32_t pid) {
  // Force quit goes ahead only from the confirming phase, so a second call after the first has
  // moved the phase on does nothing.
  if (phase(pid) != RunningAppPhase::confirmingForce) return;
  if (actions_.forceTerminate && actions_.forceTerminate(pid)) {
    record(pid, RunningAppPhase::forceQuitting);
    scheduleCheck(pid, RunningAppPhase::forceRefused);
    return;
  }
  record(pid, RunningAppPhase::forceRefused);
  log("force quitting " + displayName(pid) + " failed (forceTerminate() was refused)");
}

void RunningAppsModel::cancelForceQuit(std::int32_t pid) {
  if (phase(pid) == RunningAppPhase::confirmingForce) record(pid, std::nullopt);
}

std::string RunningAppsModel::displayName(std::int32_t pid) const {
  for (const auto& e : apps.peek())
    if (e.pid == pid) return e.name;
  return "process " + std::to_string(pid);
}

void RunningAppsModel::scheduleCheck(std::int32_t pid, RunningAppPhase failPhase) {
  // The phase must be recorded before this call, because it is captured here as the one the check
  // expects to find. A second request for the same pid raises the number, and the earlier check
  // then ends without effect.
  const int n = ++attempt_[pid];
  std::optional<RunningAppPhase> expected;
  if (auto it = phases.peek().find(pid); it != phases.peek().end()) expected = it->second;
  std::weak_ptr<RunningAppsModel> weak = weak_from_this();
  if (actions_.schedule)
    actions_.schedule(kCheckSeconds, [weak, pid, n, expected, failPhase] {
      if (auto self = weak.lock()) self->finishCheck(pid, n, expected, failPhase);
    });
}

void RunningAppsModel::finishCheck(std::int32_t pid, int attempt, std::optional<RunningAppPhase> expected,
                                   RunningAppPhase failPhase) {
  if (!isOpen.peek()) return;
  if (auto it = attempt_.find(pid); it == attempt_.end() || it->second != attempt) return;
  std::optional<RunningAppPhase> now;
  if (auto it = phases.peek().find(pid); it != phases.peek().end()) now = it->second;
  // The phase moved on while the check waited. If the user is already confirming a force quit, for
  // example, overwriting it with stillOpen would lose the question.
  if (now != expected) return;
  if (!(actions_.isRunning && actions_.isRunning(pid))) {
    // The row goes now, without waiting for the next refresh.
    apps.modify([pid](auto& list) { std::erase_if(list, [pid](const RunningAppEntry& e) { return e.pid == pid; }); });
    record(pid, std::nullopt);
    return;
  }
  record(pid, failPhase);
  if (failPhase == RunningAppPhase::forceRefused) log("force quitting " + displayName(pid) + " failed (still running after 5 s)");
}

void RunningAppsModel::log(const std::string& message) const {
  if (actions_.log) actions_.log("Halvo System: " + message);
}

}  // namespace halvo::controls
