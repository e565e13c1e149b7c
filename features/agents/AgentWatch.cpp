/*
 * Notices changes in the agents' session folders and the approvals folder, and paces the scans
 * that follow. AgentWatchRoots names the folders, InotifyWatch reports changed paths from its own
 * thread, and AgentWatchFilter tells which of them matter. AgentScanScheduler keeps scans from
 * overlapping and spaces them out; each scan it starts must be closed with finish(). HookPresence
 * separately caches whether a hook is installed, keyed by the files' modification times. A path
 * beginning with "rescan:" stands for a whole folder whose single changes may be unknown.
 */
#include "features/agents/AgentWatch.hpp"

#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <system_error>

#include "features/agents/AgentHooks.hpp"

namespace halvo {

namespace fs = std::filesystem;

// --- Roots and filter ---

AgentWatchRoots AgentWatchRoots::standard(const AgentPaths& paths) {
  return {paths.homeDirectory / ".zeruzi" / "projects", paths.homeDirectory / ".codex" / "sessions",
          paths.copilotHome / "session-state", paths.approvalsFolder(), paths.eventsFile()};
}

std::vector<fs::path> AgentWatchRoots::watchList() const {
  std::vector<fs::path> out;
  std::error_code ec;
  // Agent folders that do not exist yet are left out, so one created later is watched only after a
  // new watchList() and start.
  for (const auto& p : {zeruziProjects, codexSessions, copilotSessions})
    if (fs::is_directory(p, ec)) out.push_back(p);
  // Watches reach down into subfolders, so one watch on a shared parent covers both the approvals
  // folder and the events file.
  if (approvals.parent_path() == eventsFile.parent_path()) {
    out.push_back(approvals.parent_path());
  } else {
    out.push_back(approvals);
    out.push_back(eventsFile.parent_path());
  }
  return out;
}

namespace {

std::vector<std::string> splitParts(std::string_view rest) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i <= rest.size()) {
    const auto j = rest.find('/', i);
    const auto part = rest.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
    // Empty pieces are dropped, so "a//b" and "a/b/" both give two parts.
    if (!part.empty()) parts.emplace_back(part);
    if (j == std::string_view::npos) break;
    i = j + 1;
  }
  return parts;
}

std::string lastComponent(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

const std::string* firstPrefix(const std::vector<std::string>& prefixes, const std::string& path) {
  for (const auto& p : prefixes)
    if (path.starts_with(p)) return &p;
  return nullptr;
}

std::optional<std::string> realPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return std::nullopt;
  return std::string(buffer);
}

}  // namespace

std::optional<std::string> AgentWatchFilter::resolvedPath(const std::string& path) {
  if (auto r = realPath(path)) return r;
  const fs::path p(path);
  const auto parent = p.parent_path().string();
  if (parent.empty() || parent == path) return std::nullopt;
  // The path itself may not exist yet; its folder is resolved and the name put back. With the
  // folder missing too, there is no result.
  if (auto r = realPath(parent)) return (fs::path(*r) / p.filename()).string();
  return std::nullopt;
}

std::vector<std::string> AgentWatchFilter::pathVariants(const std::string& path) {
  // Keeps the spelling as given beside the resolved one, so a path reported either way matches.
  std::vector<std::string> out{path};
  if (auto r = resolvedPath(path); r && *r != path) out.push_back(*r);
  return out;
}

std::vector<std::string> AgentWatchFilter::folderPrefixes(const std::string& path) {
  auto out = pathVariants(path);
  for (auto& p : out)
    if (!p.ends_with('/')) p += '/';
  return out;
}

// Links are resolved once, here; a root that is relinked later needs a new filter.
AgentWatchFilter::AgentWatchFilter(const AgentWatchRoots& roots)
    : zeruzi_(folderPrefixes(roots.zeruziProjects.string())),
      codex_(folderPrefixes(roots.codexSessions.string())),
      copilot_(folderPrefixes(roots.copilotSessions.string())),
      approvals_(folderPrefixes(roots.approvals.string())),
      events_(pathVariants(roots.eventsFile.string())) {}

bool AgentWatchFilter::isRelevant(const std::string& path) const {
  // A rescan mark names no single file, so it passes before the path rules.
  if (path.starts_with("rescan:")) return true;
  if (const auto* p = firstPrefix(zeruzi_, path)) {
    const auto rest = std::string_view(path).substr(p->size());
    // Exactly one folder deep: "p/s.jsonl" counts, "p/sub/s.jsonl" does not.
    return splitParts(rest).size() == 2 && rest.ends_with(".jsonl");
  }
  if (const auto* p = firstPrefix(copilot_, path)) {
    const auto parts = splitParts(std::string_view(path).substr(p->size()));
    return parts.size() == 2 && parts.back() == "events.jsonl";
  }
  // Any depth counts here, unlike the two folders above.
  if (firstPrefix(codex_, path)) return path.ends_with(".jsonl");
  for (const auto& e : events_)
    if (path == e) return true;
  if (firstPrefix(approvals_, path)) {
    // Only the last component is judged, so these names are ignored at every depth below the
    // folder.
    const auto name = lastComponent(path);
    return !(name == "heartbeat" || name.starts_with('.') || name.starts_with("alive-") || name.ends_with(".sh") ||
             name.ends_with(".cmd") || name.ends_with(".tmp"));
  }
  return false;
}

// --- inotify ---

struct InotifyWatch::State {
  int fd = -1;
  // An eventfd that stop() writes to, which wakes the thread out of poll.
  int stopFd = -1;
  std::map<int, std::string> folders;  // watch descriptor → folder path
  std::vector<std::string> roots;
  double latency = 0.1;
  OnChange onChange;

  ~State() {
    if (fd >= 0) ::close(fd);
    if (stopFd >= 0) ::close(stopFd);
  }

  static constexpr std::uint32_t mask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM |
                                        IN_DELETE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

  // Watches a folder and every folder below it; false when the system refuses one
  // (the watch limit, for instance).
  bool add(const std::string& folder) {
    // The watch is set before the folder is listed, so a subfolder made meanwhile is either listed
    // or reported. Adding a folder already watched returns its old descriptor, which gives a
    // renamed folder its new path in the map.
    const int wd = ::inotify_add_watch(fd, folder.c_str(), mask);
    if (wd < 0) return errno == ENOENT || errno == ENOTDIR;  // gone already
    folders[wd] = folder;
    std::error_code ec;
    // Links are not followed, so a link back up the tree cannot cause endless descent.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec))
        if (!add(it->path().string())) return false;
    return true;
  }

  // Stops watching a folder and every folder below it; their ignore events erase them.
  void forget(const std::string& folder) {
    const auto below = folder + "/";
    // Entries are not erased in this loop; that waits for the IN_IGNORED event in drain, so the
    // iteration stays valid.
    for (const auto& [wd, path] : folders)
      if (path == folder || path.starts_with(below)) (void)::inotify_rm_watch(fd, wd);
  }

  // Reads what is queued; false when the watch cannot go on.
  bool drain(std::vector<std::string>& batch) {
    // A read returns whole events only, and the buffer must be aligned for the cast below.
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      // EAGAIN means the queue is empty, the normal way out of the loop.
      if (n < 0) return errno == EAGAIN || errno == EINTR;
      if (n == 0) return true;
      for (char* p = buffer; p < buffer + n;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        p += sizeof(inotify_event) + e->len;
        // An overflow event carries no folder's descriptor, so it must be handled before the
        // lookup. Events were lost, hence a rescan of every root.
        if (e->mask & IN_Q_OVERFLOW) {
          for (const auto& r : roots) batch.push_back("rescan:" + r);
          continue;
        }
        auto it = folders.find(e->wd);
        if (it == folders.end()) continue;
        if (e->mask & IN_IGNORED) {
          folders.erase(it);
          continue;
        }
        if ((e->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) && std::find(roots.begin(), roots.end(), it->second) != roots.end()) {
          batch.push_back("rescan:" + it->second);
          // A moved root goes on under another name; what happens there is not under this path.
          if (e->mask & IN_MOVE_SELF) forget(it->second);
          continue;
        }
        // An event without a name concerns the watched folder itself, and its path is reported.
        std::string path = it->second;
        // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
        if (e->len > 0) path += "/" + std::string(e->name);
#pragma GCC diagnostic pop
        if ((e->mask & IN_ISDIR) && (e->mask & (IN_CREATE | IN_MOVED_TO))) {
          // Files made before the new folder's watch began are reported by a rescan.
          (void)add(path);
          batch.push_back("rescan:" + path);
        }
        // Repeats are not removed: a file written twice can stand twice in a batch.
        batch.push_back(std::move(path));
      }
    }
  }

  // A change after a quiet spell is handed over at once; what follows within the latency
  // of a hand-over is gathered and handed over when the latency has passed.
  void run() {
    using Steady = std::chrono::steady_clock;
    const auto window = std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(latency));
    std::optional<Steady::time_point> handedOver;
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    for (;;) {
      fds[0].revents = fds[1].revents = 0;
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      std::vector<std::string> batch;
      if (!drain(batch)) return;
      if (handedOver && Steady::now() - *handedOver < window) {
        // With a latency of 0.1 and a hand-over at 0 ms, a change at 30 ms waits until 100 ms and
        // takes along what arrives by then.
        const auto until = *handedOver + window;
        for (;;) {
          // Rounded up, so that a rest of 0.4 ms is still waited for and not cut to zero.
          const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Steady::now());
          if (left.count() <= 0) break;
          fds[0].revents = fds[1].revents = 0;
          if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) return;
          // Stopping drops the gathered batch without handing it over.
          if (fds[1].revents) return;
          if (!drain(batch)) return;
        }
      }
      if (batch.empty()) continue;
      onChange(batch);
      // Taken after onChange returns, so a slow callback does not use up the window.
      handedOver = Steady::now();
    }
  }
};

InotifyWatch::InotifyWatch() = default;
InotifyWatch::~InotifyWatch() { stop(); }

bool InotifyWatch::start(const std::vector<fs::path>& folders, double latency, OnChange onChange) {
  stop();
  if (folders.empty()) return false;
  auto state = std::make_shared<State>();
  state->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  state->stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // On failure state_ is still unset, and the local State closes its descriptors as it goes.
  if (state->fd < 0 || state->stopFd < 0) return false;
  state->latency = latency;
  state->onChange = std::move(onChange);
  for (const auto& f : folders) {
    state->roots.push_back(f.string());
    if (!state->add(f.string())) return false;
  }
  state_ = state;
  thread_ = std::thread([state] {
    // The system keeps 15 bytes of a thread's name; a name is only for the debugger.
    const std::string name = std::string(watchThreadName).substr(0, 15);
    (void)pthread_setname_np(pthread_self(), name.c_str());
    state->run();
  });
  return true;
}

// Must not be called from onChange, which runs on the thread joined here. The eventfd is never
// read, so it stays readable and whichever poll comes next sees it.
void InotifyWatch::stop() {
  if (!state_) return;
  const std::uint64_t one = 1;
  (void)!::write(state_->stopFd, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
  state_.reset();
}

// --- in memory ---

bool MemoryFileChangeWatch::start(const std::vector<fs::path>& f, double, OnChange onChange) {
  // Counts failed starts too.
  ++starts;
  running = false;
  if (failsToStart || f.empty()) return false;
  folders = f;
  onChange_ = std::move(onChange);
  running = true;
  return true;
}

void MemoryFileChangeWatch::stop() {
  running = false;
  onChange_ = nullptr;
}

// Runs the callback on the caller's thread, with no latency and no filtering.
void MemoryFileChangeWatch::deliver(const std::vector<std::string>& paths) const {
  if (running && onChange_) onChange_(paths);
}

// --- scheduler ---

std::shared_ptr<AgentScanScheduler> AgentScanScheduler::make(double minSpacing, std::function<double()> uptime,
                                                             After after, std::function<void()> runScan) {
  // Must be held by a shared_ptr, since schedule() calls weak_from_this().
  auto s = std::shared_ptr<AgentScanScheduler>(new AgentScanScheduler());
  s->minSpacing = minSpacing;
  s->uptime = std::move(uptime);
  s->after = std::move(after);
  s->runScan = std::move(runScan);
  return s;
}

void AgentScanScheduler::askForScan() {
  // Any number of asks during a scan merge into one more scan after it.
  if (scanning) {
    rescanWanted = true;
    return;
  }
  if (const double w = wait(); w > 0) schedule(true, w);
  else runNow();
}

void AgentScanScheduler::request() {
  active = true;
  askForScan();
}

// Unlike request(), does not switch the scheduler on; before request() or after stop() it does
// nothing.
void AgentScanScheduler::nudge() {
  if (!active) return;
  askForScan();
}

void AgentScanScheduler::schedule(bool keepEarlier, double delay) {
  delay = std::max(delay, 0.0);
  const double deadline = uptime() + delay;
  // With a wake due at 103, uptime 100 and a delay of 5, keepEarlier leaves 103 standing; without
  // it the wake moves to 105.
  if (keepEarlier && wake && wake->deadline <= deadline) return;
  if (wake && wake->cancel) wake->cancel();
  // The timer holds only a weak pointer, so it neither keeps the scheduler alive nor touches one
  // that is gone.
  std::weak_ptr<AgentScanScheduler> weak = weak_from_this();
  auto cancel = after(delay, [weak] {
    if (auto self = weak.lock()) self->fire();
  });
  wake = Wake{deadline, std::move(cancel)};
}

void AgentScanScheduler::runNow() {
  if (wake && wake->cancel) wake->cancel();
  wake.reset();
  // Set before runScan is called, so that runScan may call finish() itself. Until finish() comes,
  // no other scan starts.
  scanning = true;
  lastStart = uptime();
  ++scans;
  if (runScan) runScan();
}

void AgentScanScheduler::fire() {
  wake.reset();
  if (scanning) {
    rescanWanted = true;
    return;
  }
  // The spacing is checked again, since the timer may come before a new scan is allowed.
  if (const double w = wait(); w > 0) schedule(true, w);
  else runNow();
}

void AgentScanScheduler::finish(double nextIn) {
  scanning = false;
  // A scan asked for meanwhile goes before `nextIn`, which is then ignored.
  if (rescanWanted) {
    rescanWanted = false;
    if (const double w = wait(); w > 0) schedule(true, w);
    else runNow();
    return;
  }
  if (active) schedule(false, nextIn);
}

// A scan already running is not interrupted; its finish() then schedules nothing unless a new
// request has come.
void AgentScanScheduler::stop() {
  active = false;
  rescanWanted = false;
  if (wake && wake->cancel) wake->cancel();
  wake.reset();
}

// --- hook presence ---

HookPresence::HookPresence(std::vector<fs::path> files, std::function<bool()> read)
    : modified([](const fs::path& p) -> Stamp {
        std::error_code ec;
        auto t = fs::last_write_time(p, ec);
        // A missing file has an empty stamp, so its appearing or vanishing counts as a change.
        if (ec) return std::nullopt;
        return t;
      }),
      files_(std::move(files)),
      read_(std::move(read)) {}

std::unique_ptr<HookPresence> HookPresence::standard(const AgentPaths& paths) {
  return std::make_unique<HookPresence>(
      std::vector<fs::path>{paths.zeruziSettings(), paths.codexHooksFile(), paths.copilotDefinition()},
      [paths] { return anyAgentHookInstalled(paths); });
}

bool HookPresence::isInstalled() {
  std::vector<Stamp> now;
  // Stamps are taken before the read: a file changed during it differs at the next call and is
  // read again. The other order could keep a stale answer.
  for (const auto& f : files_) now.push_back(modified(f));
  std::lock_guard lock(lock_);
  if (stamps_ && *stamps_ == now) return cached_;
  cached_ = read_();
  stamps_ = std::move(now);
  return cached_;
}

void HookPresence::invalidate() {
  std::lock_guard lock(lock_);
  // Forces a read at the next call, even when the modification times have not changed.
  stamps_.reset();
}

}  // namespace halvo
