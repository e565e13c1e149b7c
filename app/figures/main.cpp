// Speed and health of the launched program, for reports (not a test): the built halvo on
// a private Xvfb with a fresh home; the time from starting it to its first drawn island
// frame (on a fresh install and on a later launch), its CPU time and wakeups over an idle stretch, and its resident memory after a
// longer one. Usage: halvo_launch_figures [idle CPU seconds (30)] [idle RSS seconds (60)]
#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app/tests/HalvoLaunch.hpp"

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// utime + stime of the whole process, in clock ticks.
long long cpuTicks(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), {});
  const auto close = all.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(all.substr(close + 2));
  std::string f;
  long long utime = 0, stime = 0;
  for (int i = 3; fields >> f; ++i) {
    if (i == 14) utime = std::stoll(f);
    if (i == 15) {
      stime = std::stoll(f);
      break;
    }
  }
  return utime + stime;
}

long long statusField(const std::filesystem::path& file, const std::string& name) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(name + ":")) return std::stoll(line.substr(name.size() + 1));
  return 0;
}

// Context switches of every thread: each one is a wakeup of that thread.
long long wakeups(int pid) {
  long long sum = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
    sum += statusField(task.path() / "status", "voluntary_ctxt_switches") +
           statusField(task.path() / "status", "nonvoluntary_ctxt_switches");
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace halvo::test;
  const int cpuSeconds = argc > 1 ? std::atoi(argv[1]) : 30;
  const int rssSeconds = std::max(argc > 2 ? std::atoi(argv[2]) : 60, cpuSeconds);
  const auto xvfb = findXvfb();
  Xvfb server;
  if (xvfb.empty() || !server.start(xvfb)) {
    std::fprintf(stderr, "halvo_launch_figures: Xvfb is not installed or did not start\n");
    return 2;
  }
  DesktopDriver desk(server.display);
  if (!desk) return 2;
  desk.openWindow(0, 0, desk.width() - 10, desk.height());
  desk.moveTo(640, 600);
  LaunchHome home;
  IslandProbe island{desk};
  // The sound server is the one of the caller's runtime folder, or none without one.
  std::map<std::string, std::string> env;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) env["XDG_RUNTIME_DIR"] = runtime;
  // A fresh install writes its first settings before the notch comes; a later launch
  // on the same home does not. Both are told.
  // The first-run card is left for the second launch to resume: the figures are of frames.
  LaunchedHalvo::Options options{server.display, home.path, env};
  options.firstLaunch = LaunchedHalvo::Options::FirstLaunch::met;
  {
    LaunchedHalvo fresh(options);
    if (!DesktopDriver::waitFor([&] { return island.drawn(); }, 20s)) {
      std::fprintf(stderr, "halvo_launch_figures: no island was drawn within 20 s\n%s\n",
                   fresh.standardError().c_str());
      return 1;
    }
    const auto ms = std::chrono::duration<double, std::milli>(Steady::now() - fresh.startedAt()).count();
    std::printf("first island frame, fresh install: %.0f ms after the start\n", ms);
    fresh.endWith(SIGTERM);
    DesktopDriver::waitFor([&] { return !island.drawn(); }, 5s);
  }
  LaunchedHalvo halvo(options);
  if (!DesktopDriver::waitFor([&] { return island.drawn(); }, 20s)) {
    std::fprintf(stderr, "halvo_launch_figures: no island was drawn within 20 s\n%s\n", halvo.standardError().c_str());
    return 1;
  }
  const auto firstFrame = std::chrono::duration<double, std::milli>(Steady::now() - halvo.startedAt()).count();
  std::printf("first island frame, later launch: %.0f ms after the start\n", firstFrame);
  std::fflush(stdout);

  // Let the launch's own work finish before the idle stretch is measured.
  std::this_thread::sleep_for(2s);
  const long long ticks0 = cpuTicks(halvo.pid()), wake0 = wakeups(halvo.pid());
  const auto idleFrom = Steady::now();
  std::this_thread::sleep_for(std::chrono::seconds(cpuSeconds));
  const long long ticks1 = cpuTicks(halvo.pid()), wake1 = wakeups(halvo.pid());
  const double tick = double(::sysconf(_SC_CLK_TCK));
  std::printf("idle %d s: %.2f s CPU (%.2f%%), %lld wakeups\n", cpuSeconds, (ticks1 - ticks0) / tick,
              100.0 * (ticks1 - ticks0) / tick / cpuSeconds, wake1 - wake0);
  std::fflush(stdout);
  std::this_thread::sleep_until(idleFrom + std::chrono::seconds(rssSeconds));
  const auto status = std::filesystem::path("/proc/" + std::to_string(halvo.pid()) + "/status");
  std::printf("resident after %d s idle: %.1f MB (peak %.1f MB)\n", rssSeconds, statusField(status, "VmRSS") / 1024.0,
              statusField(status, "VmHWM") / 1024.0);
  const auto ended = halvo.endWith(SIGTERM);
  std::printf("SIGTERM: %s\n", ended ? ("exit " + std::to_string(ended->exitCode)).c_str() : "did not end in 10 s");
  return ended && ended->exitCode == 0 ? 0 : 1;
}
