#include "features/controls/RunningAppsLive.hpp"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "platform/ProcessStats.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Workspace.hpp"

namespace halvo::controls {

namespace {
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
std::chrono::nanoseconds seconds(double s) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(s));
}
}  // namespace

RunningAppsModel::Actions liveRunningAppsActions(platform::Workspace& workspace, platform::RunLoop& loop,
                                                 std::function<void(const std::string&)> log,
                                                 std::filesystem::path proc, RunningAppIcon iconOf) {
  // Each listed pid's start time, so a check knows a reused pid from the app it asked.
  auto started = std::make_shared<std::map<std::int32_t, std::uint64_t>>();
  auto* ws = &workspace;
  auto* lp = &loop;
  const auto self = std::int32_t(::getpid());
  auto stat = [proc](std::int32_t pid) { return platform::processStartTicks(slurp(proc / std::to_string(pid) / "stat")); };
  RunningAppsModel::Actions a;
  a.list = [ws, proc, started, self, stat, iconOf] {
    std::vector<RunningAppEntry> out;
    started->clear();
    for (const auto& app : ws->runningApplications()) {
      const auto pid = std::int32_t(app.app.pid);
      if (pid < 1) continue;
      RunningAppEntry e;
      e.pid = pid;
      e.name = !app.displayName.empty() ? app.displayName
               : !app.app.name.empty()  ? app.app.name
                                        : "Process " + std::to_string(pid);
      if (!app.appID.empty()) e.bundleID = app.appID;
      if (iconOf && !app.appID.empty()) e.icon = iconOf(app.appID);
      e.memory = platform::processPssBytes(slurp(proc / std::to_string(pid) / "smaps_rollup"));
      e.isSelf = pid == self;
      if (auto t = stat(pid)) (*started)[pid] = *t;
      out.push_back(std::move(e));
    }
    return out;
  };
  a.terminate = [ws](std::int32_t pid) { return ws->closeWindows(pid); };
  a.forceTerminate = [proc, started, stat](std::int32_t pid) {
    // Only a process of this user, and never a process group or this program.
    if (pid < 2 || pid == std::int32_t(::getpid())) return false;
    // Only the very process listed: the pid is held first, so it cannot pass to another
    // process between the checks and the signal, then its start time must be the listed one.
    const auto listed = started->find(pid);
    if (listed == started->end()) return false;
    // Through syscall(): this glibc's <sys/pidfd.h> declares its functions without C linkage.
    const int held = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (held < 0) return false;
    const auto now = stat(pid);
    const auto uid = platform::processRealUid(slurp(proc / std::to_string(pid) / "status"));
    const bool killed = now && *now == listed->second && uid && *uid == ::getuid() &&
                        ::syscall(SYS_pidfd_send_signal, held, SIGKILL, nullptr, 0) == 0;
    ::close(held);
    return killed;
  };
  a.isRunning = [started, stat](std::int32_t pid) {
    const auto now = stat(pid);
    if (!now) return false;
    auto it = started->find(pid);
    return it == started->end() || it->second == *now;
  };
  a.schedule = [lp](double s, std::function<void()> work) { (void)lp->after(seconds(s), std::move(work)); };
  a.startTicker = [lp](double s, std::function<void()> tick) -> std::function<void()> {
    auto timer = std::make_shared<platform::WorkItem>(lp->every(seconds(s), std::move(tick)));
    return [timer] { timer->cancel(); };
  };
  a.log = std::move(log);
  return a;
}

}  // namespace halvo::controls
