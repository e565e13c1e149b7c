// Speed and health of the launched program, for reports (not a test): the built halvo on
// a private Xvfb with a fresh home. It prints the time from starting it to its first drawn
// island frame (a fresh install, then a later launch), the context switches of each
// thread over an idle stretch with the first-run card open and still (the fresh install)
// and with the notch closed (the later launch), its CPU time over the closed stretch, and
// its memory (RSS, PSS, private dirty) after a longer closed stretch.
// Each idle stretch begins once the program has given its launch's code back, when its
// launch has settled (and 3 s after the first frame at the earliest).
// Beside each launch xterm is started on the same screen and its first frame timed the
// same way, so the figures of a loaded machine are read against a plain X program's.
// Usage: halvo_launch_figures [idle seconds (30)] [memory after seconds (60)]; with
// HALVO_MEASURED_BINARY set, that build of halvo is measured instead of this tree's.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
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

// A "Name:   123 kB" field of a /proc file (status, smaps_rollup); 0 when missing.
long long procField(const std::filesystem::path& file, const std::string& name) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(name + ":")) return std::stoll(line.substr(name.size() + 1));
  return 0;
}

struct ThreadSwitches {
  std::string name;
  long long switches = 0;
};

// Voluntary plus involuntary context switches of every thread, by thread id: each one
// is a wakeup of that thread.
std::map<int, ThreadSwitches> switchesByThread(int pid) {
  std::map<int, ThreadSwitches> out;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    const auto status = task.path() / "status";
    std::ifstream comm(task.path() / "comm");
    ThreadSwitches t;
    std::getline(comm, t.name);
    t.switches = procField(status, "voluntary_ctxt_switches") + procField(status, "nonvoluntary_ctxt_switches");
    out[std::stoi(task.path().filename().string())] = t;
  }
  return out;
}

// The switches of each thread over `seconds` of idling, the busiest first; the total.
void reportIdleSwitches(int pid, int seconds, const char* what) {
  const auto before = switchesByThread(pid);
  const long long ticks0 = cpuTicks(pid);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const auto after = switchesByThread(pid);
  const long long ticks1 = cpuTicks(pid);
  std::vector<std::pair<long long, std::string>> rows;
  long long total = 0;
  for (const auto& [tid, t] : after) {
    const auto was = before.find(tid);
    const long long n = t.switches - (was == before.end() ? 0 : was->second.switches);
    total += n;
    if (n > 0) rows.emplace_back(n, t.name + " (" + std::to_string(tid) + ")");
  }
  std::sort(rows.rbegin(), rows.rend());
  const double tick = double(::sysconf(_SC_CLK_TCK));
  std::printf("idle %d s, %s: %lld context switches over %zu threads, %.2f s CPU\n", seconds, what, total,
              after.size(), (ticks1 - ticks0) / tick);
  for (const auto& [n, name] : rows) std::printf("  %6lld  %s\n", n, name.c_str());
  std::fflush(stdout);
}

// Milliseconds from starting xterm to its first drawn frame (a red window below the
// island, away from the pointer), or a negative number when it drew none in 10 s. It is
// ended before the program's own launch.
double xtermFirstFrame(halvo::test::DesktopDriver& desk, const std::string& display) {
  const std::string displayVar = "DISPLAY=" + display;
  std::vector<std::string> args = {"xterm", "-geometry", "30x6+20+420", "-bg", "red", "-fg", "red"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envs = {displayVar};
  if (const char* path = std::getenv("PATH")) envs.push_back(std::string("PATH=") + path);
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  const auto red = [&] { return (desk.pixelAt(60, 440) & 0xFFFFFFu) == 0xFF0000u; };
  const auto started = Steady::now();
  pid_t pid = -1;
  if (::posix_spawnp(&pid, "xterm", nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  const bool drawn = halvo::test::DesktopDriver::waitFor(red, 10s);
  const auto ms = std::chrono::duration<double, std::milli>(Steady::now() - started).count();
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  halvo::test::DesktopDriver::waitFor([&] { return !red(); }, 5s);
  return drawn ? ms : -1;
}

void reportXterm(double ms, const char* beside) {
  if (ms < 0)
    std::printf("  beside it, xterm: no frame within 10 s (is xterm installed?)\n");
  else
    std::printf("  beside it (%s), xterm's first frame: %.0f ms after its start\n", beside, ms);
  std::fflush(stdout);
}

// The resident kB of the program's own code (its executable's mappings that run).
long long residentCodeKb(int pid) {
  const std::filesystem::path proc("/proc/" + std::to_string(pid));
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink(proc / "exe", ec).string();
  std::ifstream smaps(proc / "smaps");
  std::string line;
  bool code = false;
  long long kb = 0;
  while (std::getline(smaps, line)) {
    std::istringstream fields(line);
    std::string first, perms;
    fields >> first >> perms;
    if (first.find('-') != std::string::npos && !first.ends_with(':')) {
      std::string offset, device, inode, path;
      fields >> offset >> device >> inode;
      std::getline(fields >> std::ws, path);
      code = perms.size() > 2 && perms[2] == 'x' && path == exe;
    } else if (code && first == "Rss:") {
      kb += std::stoll(perms);
    }
  }
  return kb;
}

// The program gives the launch's code back once the launch has settled: a stretch is
// measured from then on (seen as its resident code falling to a quarter of the most it
// held, `most` at its first frame or later), so it holds the idle program alone. Prints
// when that was.
void waitForSettledLaunch(halvo::test::LaunchedHalvo& halvo, long long most) {
  const auto givenBack = [&] {
    const long long now = residentCodeKb(halvo.pid());
    most = std::max(most, now);
    return most > 0 && now * 4 < most;
  };
  if (halvo::test::DesktopDriver::waitFor(givenBack, 20s))
    std::printf("  the launch settled (its code given back) %.0f ms after the start\n",
                std::chrono::duration<double, std::milli>(Steady::now() - halvo.startedAt()).count());
  else
    std::printf("  the launch's code was not given back within 20 s\n");
  std::fflush(stdout);
}

void reportMemory(int pid, int seconds) {
  const std::filesystem::path proc("/proc/" + std::to_string(pid));
  const auto rollup = proc / "smaps_rollup";
  std::printf("memory after %d s idle: RSS %.1f MB, PSS %.1f MB, private dirty %.1f MB, anonymous %.1f MB (peak RSS %.1f MB)\n",
              seconds, procField(rollup, "Rss") / 1024.0, procField(rollup, "Pss") / 1024.0,
              procField(rollup, "Private_Dirty") / 1024.0, procField(rollup, "Anonymous") / 1024.0,
              procField(proc / "status", "VmHWM") / 1024.0);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace halvo::test;
  const int idleSeconds = argc > 1 ? std::atoi(argv[1]) : 30;
  const int memorySeconds = std::max(argc > 2 ? std::atoi(argv[2]) : 60, idleSeconds);
  const auto xvfb = findXvfb();
  Xvfb server;
  if (xvfb.empty() || !server.start(xvfb)) {
    std::fprintf(stderr, "halvo_launch_figures: Xvfb is not installed or did not start\n");
    return 2;
  }
  DesktopDriver desk(server.display);
  if (!desk) return 2;
  desk.openWindow(0, 0, desk.width() - 10, desk.height());
  desk.moveTo(640, 600);  // the pointer away from the notch
  LaunchHome home;
  IslandProbe island{desk};
  // The sound server is the one of the caller's runtime folder, or none without one.
  std::map<std::string, std::string> env;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) env["XDG_RUNTIME_DIR"] = runtime;
  // A fresh install writes its first settings before the notch comes; a later launch
  // on the same home does not. Both are told. The fresh one is left on its first-run card.
  LaunchedHalvo::Options options{server.display, home.path, env};
  if (const char* other = std::getenv("HALVO_MEASURED_BINARY")) options.executable = other;
  options.firstLaunch = LaunchedHalvo::Options::FirstLaunch::met;
  {
    const double xtermFresh = xtermFirstFrame(desk, server.display);
    LaunchedHalvo fresh(options);
    if (!DesktopDriver::waitFor([&] { return island.drawn(); }, 20s)) {
      std::fprintf(stderr, "halvo_launch_figures: no island was drawn within 20 s\n%s\n",
                   fresh.standardError().c_str());
      return 1;
    }
    const auto ms = std::chrono::duration<double, std::milli>(Steady::now() - fresh.startedAt()).count();
    const long long freshCode = residentCodeKb(fresh.pid());
    std::printf("first island frame, fresh install: %.0f ms after the start\n", ms);
    reportXterm(xtermFresh, "just before");
    // The card's entrance and the launch's own work end before the stretch.
    std::this_thread::sleep_for(3s);
    waitForSettledLaunch(fresh, freshCode);
    reportIdleSwitches(fresh.pid(), idleSeconds, "the first-run card open and still");
    fresh.endWith(SIGTERM);
    DesktopDriver::waitFor([&] { return !island.drawn(); }, 5s);
  }
  // The later launch finds the first questions answered: the notch stays closed.
  options.firstLaunch = LaunchedHalvo::Options::FirstLaunch::answeredEarlier;
  const double xtermLater = xtermFirstFrame(desk, server.display);
  LaunchedHalvo halvo(options);
  if (!DesktopDriver::waitFor([&] { return island.drawn(); }, 20s)) {
    std::fprintf(stderr, "halvo_launch_figures: no island was drawn within 20 s\n%s\n", halvo.standardError().c_str());
    return 1;
  }
  const auto firstFrame = std::chrono::duration<double, std::milli>(Steady::now() - halvo.startedAt()).count();
  const long long laterCode = residentCodeKb(halvo.pid());
  std::printf("first island frame, later launch: %.0f ms after the start\n", firstFrame);
  reportXterm(xtermLater, "just before");
  const auto launchedAt = Steady::now();
  std::this_thread::sleep_for(3s);
  waitForSettledLaunch(halvo, laterCode);
  reportIdleSwitches(halvo.pid(), idleSeconds, "closed");
  std::this_thread::sleep_until(launchedAt + std::chrono::seconds(memorySeconds));
  reportMemory(halvo.pid(), memorySeconds);
  const auto ended = halvo.endWith(SIGTERM);
  std::printf("SIGTERM: %s\n", ended ? ("exit " + std::to_string(ended->exitCode)).c_str() : "did not end in 10 s");
  return ended && ended->exitCode == 0 ? 0 : 1;
}
