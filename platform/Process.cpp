#include "platform/Process.hpp"
#include "platform/ProcessStream.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace halvo::platform {

std::string_view toString(ProcessLaunchError error) {
  switch (error) {
    case ProcessLaunchError::notFound: return "notFound";
    case ProcessLaunchError::notExecutable: return "notExecutable";
    case ProcessLaunchError::badWorkingDirectory: return "badWorkingDirectory";
    case ProcessLaunchError::resources: return "resources";
    case ProcessLaunchError::failed: return "failed";
  }
  return "failed";
}

std::string_view describe(ProcessLaunchError error) {
  switch (error) {
    case ProcessLaunchError::notFound: return "The program to run was not found.";
    case ProcessLaunchError::notExecutable: return "The program to run is not executable.";
    case ProcessLaunchError::badWorkingDirectory: return "The folder to run the program in does not exist.";
    case ProcessLaunchError::resources: return "The system had no resources left to start the program.";
    case ProcessLaunchError::failed: return "The system refused to start the program.";
  }
  return "The system refused to start the program.";
}

namespace {
using SteadyTime = std::chrono::steady_clock::time_point;

struct Pipe {
  int read = -1;
  int write = -1;
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  static void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  ~Pipe() {
    closeFd(read);
    closeFd(write);
  }
};

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

ProcessLaunchError launchErrorFor(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return ProcessLaunchError::notFound;
    case EACCES:
    case EPERM:
    case ENOEXEC:
    case EISDIR:
    case ETXTBSY: return ProcessLaunchError::notExecutable;
    case EAGAIN:
    case ENOMEM:
    case EMFILE:
    case ENFILE: return ProcessLaunchError::resources;
    default: return ProcessLaunchError::failed;
  }
}

struct Spawn {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  Spawn() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~Spawn() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

// One output stream read into memory up to the cap.
// It owns its descriptor, taken from the pipe, so the pipe does not close it a second time.
struct Drain {
  int fd = -1;
  Bytes* into = nullptr;
  bool truncated = false;
  const std::function<void(std::string_view)>* forward = nullptr;
  ~Drain() { Pipe::closeFd(fd); }

  // Reads what is there now; false at end of file or on an error.
  bool readAvailable(std::size_t cap) {
    std::uint8_t buf[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0 && forward && *forward) {
        (*forward)(std::string_view(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n)));
        continue;
      }
      if (n > 0) {
        const std::size_t room = cap > into->size() ? cap - into->size() : 0;
        const std::size_t keep = std::min(room, static_cast<std::size_t>(n));
        into->insert(into->end(), buf, buf + keep);
        if (keep < static_cast<std::size_t>(n)) truncated = true;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return true;
      return false;
    }
  }
};

// SIGPIPE from a child that closed its input early must not end us: blocked on this
// thread for the run, and a pending one we caused is taken back afterwards.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipeSet_);
    sigaddset(&pipeSet_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSet_, &old_);
  }
  ~SigpipeGuard() {
    if (!wasPending_) {
      const timespec zero{0, 0};
      while (sigtimedwait(&pipeSet_, nullptr, &zero) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t pipeSet_;
  sigset_t old_;
  bool wasPending_ = false;
};

// Starts `o`'s program: standard input from `in` (none: the null device), standard output
// to `out` when captured (else the null device), standard error to `err`. The child's ends
// are closed here once it runs.
platform::Result<pid_t, ProcessLaunchError> spawnChild(const ProcessOptions& o, Pipe* in, Pipe& out, Pipe& err) {
  Spawn spawn;
  auto& fa = spawn.actions;
  if (in)
    posix_spawn_file_actions_adddup2(&fa, in->read, 0);
  else
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (o.captureStandardOutput)
    posix_spawn_file_actions_adddup2(&fa, out.write, 1);
  else
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, err.write, 2);
  if (o.workingDirectory) posix_spawn_file_actions_addchdir_np(&fa, o.workingDirectory->c_str());
  // Nothing else of ours leaks into the child, whatever other threads opened.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);

  // The loop blocks signals for its signalfd; a child must start with none blocked and
  // default handlers, or the time limit's SIGTERM would not reach it.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&spawn.attr, &none);
  posix_spawnattr_setsigdefault(&spawn.attr, &all);
  posix_spawnattr_setflags(&spawn.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(o.executable.c_str()));
  for (const auto& a : o.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  std::vector<char*> envp;
  if (o.environment) {
    for (const auto& [k, v] : *o.environment) envStrings.push_back(k + "=" + v);
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
  }
  char** env = o.environment ? envp.data() : environ;

  pid_t pid = -1;
  const bool hasSlash = o.executable.find('/') != std::string::npos;
  const int rc = hasSlash ? posix_spawn(&pid, o.executable.c_str(), &fa, &spawn.attr, argv.data(), env)
                          : posix_spawnp(&pid, o.executable.c_str(), &fa, &spawn.attr, argv.data(), env);
  if (rc != 0) return std::unexpected(launchErrorFor(rc));
  if (in) Pipe::closeFd(in->read);
  Pipe::closeFd(out.write);
  Pipe::closeFd(err.write);
  return pid;
}
}  // namespace

ProcessOutcome runProcess(const ProcessOptions& o) { return runProcess(o, ProcessStreaming{}); }

platform::Result<int, ProcessLaunchError> startDetached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return std::unexpected(ProcessLaunchError::notFound);
  std::vector<std::string> words = argv;
  std::vector<char*> args;
  for (auto& w : words) args.push_back(w.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  pid_t child = -1;
  const int rc = posix_spawnp(&child, args[0], &fa, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(launchErrorFor(rc));
  std::thread([child] {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return static_cast<int>(child);
}

ProcessOutcome runProcess(const ProcessOptions& o, const ProcessStreaming& streaming) {
  using namespace std::chrono;
  if (o.workingDirectory) {
    struct stat st {};
    if (::stat(o.workingDirectory->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return std::unexpected(ProcessLaunchError::badWorkingDirectory);
  }

  Pipe in, out, err;
  if (!err.open() || (o.captureStandardOutput && !out.open()) || (o.standardInput && !in.open()))
    return std::unexpected(ProcessLaunchError::resources);

  auto spawned = spawnChild(o, o.standardInput ? &in : nullptr, out, err);
  if (!spawned) return std::unexpected(spawned.error());
  const pid_t pid = *spawned;
  if (o.onStarted) o.onStarted(static_cast<int>(pid));

  SigpipeGuard sigpipe;
  ProcessResult result;
  Drain drains[2] = {{std::exchange(out.read, -1), &result.standardOutput},
                     {std::exchange(err.read, -1), &result.standardError}};
  drains[0].forward = &streaming.onStandardOutput;
  for (auto& d : drains)
    if (d.fd >= 0) setNonBlocking(d.fd);
  std::size_t inputOffset = 0;
  if (in.write >= 0) {
    setNonBlocking(in.write);
    if (o.standardInput->empty()) Pipe::closeFd(in.write);
  }

  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  const SteadyTime start = steady_clock::now();
  std::optional<SteadyTime> limitAt;
  if (o.timeLimit) limitAt = start + *o.timeLimit;
  std::optional<SteadyTime> killAt, drainUntil;
  bool exited = false, killed = false, stopped = false;
  int status = 0;

  auto reap = [&](int flags) {
    if (exited) return;
    pid_t r;
    do r = ::waitpid(pid, &status, flags);
    while (r < 0 && errno == EINTR);
    if (r == pid) {
      exited = true;
      drainUntil = steady_clock::now() + o.drainGrace;
      if (pidfd >= 0) Pipe::closeFd(pidfd);
    }
  };

  for (;;) {
    reap(WNOHANG);
    const bool pipesOpen = drains[0].fd >= 0 || drains[1].fd >= 0;
    if (exited && !pipesOpen) break;
    const SteadyTime now = steady_clock::now();
    if (!exited && limitAt && now >= *limitAt && !result.timedOut) {
      result.timedOut = true;
      ::kill(pid, SIGTERM);
      killAt = now + o.terminateGrace;
    }
    if (!exited && !stopped && !result.timedOut && streaming.shouldStop && streaming.shouldStop()) {
      stopped = true;
      ::kill(pid, SIGTERM);
      killAt = now + o.terminateGrace;
    }
    if (!exited && killAt && now >= *killAt && !killed) {
      killed = true;
      ::kill(pid, SIGKILL);
    }
    if (exited && now >= *drainUntil) break;

    std::optional<SteadyTime> wake;
    auto earliest = [&](std::optional<SteadyTime> t) {
      if (t && (!wake || *t < *wake)) wake = t;
    };
    if (!exited && !result.timedOut) earliest(limitAt);
    if (!exited && !killed) earliest(killAt);
    if (exited) earliest(drainUntil);
    if (!exited && pidfd < 0) earliest(now + milliseconds(10));  // no pidfd: look again soon
    if (!exited && !stopped && streaming.shouldStop) earliest(now + kStopPoll);

    pollfd fds[4];
    int n = 0;
    for (auto& d : drains)
      if (d.fd >= 0) fds[n++] = {d.fd, POLLIN, 0};
    if (in.write >= 0) fds[n++] = {in.write, POLLOUT, 0};
    if (pidfd >= 0) fds[n++] = {pidfd, POLLIN, 0};
    int timeout = -1;
    if (wake) timeout = static_cast<int>(std::max<long long>(
                  0, duration_cast<milliseconds>(*wake - now + microseconds(999)).count()));
    if (::poll(fds, static_cast<nfds_t>(n), timeout) < 0 && errno != EINTR) break;

    for (auto& d : drains)
      if (d.fd >= 0 && !d.readAvailable(o.outputCap)) Pipe::closeFd(d.fd);
    if (in.write >= 0) {
      const Bytes& input = *o.standardInput;
      for (;;) {
        const ssize_t w = ::write(in.write, input.data() + inputOffset, input.size() - inputOffset);
        if (w > 0) {
          inputOffset += static_cast<std::size_t>(w);
          if (inputOffset == input.size()) break;
          continue;
        }
        if (w < 0 && errno == EINTR) continue;
        break;
      }
      const bool blocked = errno == EAGAIN && inputOffset < input.size();
      if (!blocked) Pipe::closeFd(in.write);  // all written, or the child stopped reading
    }
  }
  if (!exited) reap(0);
  if (pidfd >= 0) Pipe::closeFd(pidfd);

  result.outputTruncated = drains[0].truncated || drains[1].truncated;
  result.standardOutputCut = drains[0].fd >= 0;
  result.standardErrorCut = drains[1].fd >= 0;
  if (WIFSIGNALED(status)) result.terminatingSignal = WTERMSIG(status);
  result.exitCode = (!result.timedOut && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  return result;
}

void becomeUtilityThread(const std::string& name) {
  (void)::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
  (void)::setpriority(PRIO_PROCESS, id_t(::gettid()), 10);
}

namespace {

// What one drain thread read from one pipe: nothing until the pipe closed, then all of it.
// Shared by the drain that fills it and the run that reads it; either may let it go first.
struct DataBox {
  std::mutex lock;
  Bytes bytes;
  bool filled = false;
};

// The drains still reading; the run waits on it, for a while, until none is left.
struct DrainGroup {
  std::mutex lock;
  std::condition_variable done;
  int reading = 0;
  void leave() {
    {
      std::lock_guard held(lock);
      --reading;
    }
    done.notify_all();
  }
  bool waitUntil(SteadyTime deadline) {
    std::unique_lock held(lock);
    return done.wait_until(held, deadline, [this] { return reading == 0; });
  }
};

void drainToEnd(int fd, const std::string& name, std::shared_ptr<DataBox> box, std::shared_ptr<DrainGroup> group) {
  becomeUtilityThread(name);
  Bytes read;
  std::uint8_t buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      read.insert(read.end(), buf, buf + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // end of file, or the pipe failed: what came is all there is
  }
  ::close(fd);
  {
    std::lock_guard held(box->lock);
    box->bytes = std::move(read);
    box->filled = true;
  }
  group->leave();
}

}  // namespace

ProcessOutcome runWithDrainThreads(const ProcessOptions& o, const std::string& drainThreadName) {
  using namespace std::chrono;
  if (o.workingDirectory) {
    struct stat st {};
    if (::stat(o.workingDirectory->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return std::unexpected(ProcessLaunchError::badWorkingDirectory);
  }
  // The description: standard input the null device, standard error a pipe, standard
  // output a pipe or the null device.
  Pipe out, err;
  if (!err.open() || (o.captureStandardOutput && !out.open())) return std::unexpected(ProcessLaunchError::resources);
  // Launch; a refusal ends the run here, before any thread.
  auto spawned = spawnChild(o, nullptr, out, err);
  if (!spawned) return std::unexpected(spawned.error());
  const pid_t pid = *spawned;
  if (o.onStarted) o.onStarted(static_cast<int>(pid));

  // The child's end, told by its pidfd becoming readable; waitpid gives the status.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  bool ended = false;
  int status = 0;
  auto reap = [&](int flags) {
    if (ended) return true;
    pid_t r;
    do r = ::waitpid(pid, &status, flags);
    while (r < 0 && errno == EINTR);
    ended = r == pid;
    return ended;
  };
  auto waitForEnd = [&](std::optional<SteadyTime> until) {
    for (;;) {
      if (reap(WNOHANG)) return true;
      const SteadyTime now = steady_clock::now();
      if (until && now >= *until) return false;
      int timeout = until ? static_cast<int>(duration_cast<milliseconds>(*until - now + microseconds(999)).count()) : -1;
      if (pidfd < 0) timeout = timeout < 0 ? 10 : std::min(timeout, 10);  // no pidfd: look again soon
      pollfd p{pidfd, POLLIN, 0};
      ::poll(&p, pidfd >= 0 ? 1 : 0, timeout);
    }
  };
  auto closePidfd = [&] {
    if (pidfd >= 0) ::close(pidfd);
  };

  // One box and one drain per captured stream; each drain joins the group before it starts.
  auto group = std::make_shared<DrainGroup>();
  auto errBox = std::make_shared<DataBox>();
  auto outBox = o.captureStandardOutput ? std::make_shared<DataBox>() : nullptr;
  try {
    for (auto [fd, box] : {std::pair{&err.read, errBox}, std::pair{&out.read, outBox}}) {
      if (!box) continue;
      {
        std::lock_guard held(group->lock);
        ++group->reading;
      }
      try {
        std::thread(drainToEnd, *fd, drainThreadName, box, group).detach();
        *fd = -1;  // the drain owns it now
      } catch (...) {
        group->leave();
        throw;
      }
    }
  } catch (const std::system_error&) {
    // No thread to read with: the child is stopped rather than left to fill its pipes.
    ::kill(pid, SIGKILL);
    reap(0);
    closePidfd();
    return std::unexpected(ProcessLaunchError::resources);
  }

  ProcessResult result;
  const SteadyTime start = steady_clock::now();
  std::optional<SteadyTime> limitAt;
  if (o.timeLimit) limitAt = start + *o.timeLimit;
  if (!waitForEnd(limitAt)) {
    result.timedOut = true;
    ::kill(pid, SIGTERM);
    if (!waitForEnd(steady_clock::now() + o.terminateGrace)) {
      ::kill(pid, SIGKILL);
      reap(0);
    }
  }
  closePidfd();
  group->waitUntil(steady_clock::now() + o.drainGrace);

  // Each box is read once under its lock: the whole stream, or nothing when its drain is
  // still reading.
  auto take = [](const std::shared_ptr<DataBox>& box, Bytes& into, bool& cut) {
    if (!box) return;
    std::lock_guard held(box->lock);
    cut = !box->filled;
    into = box->bytes;
  };
  take(outBox, result.standardOutput, result.standardOutputCut);
  take(errBox, result.standardError, result.standardErrorCut);
  if (WIFSIGNALED(status)) result.terminatingSignal = WTERMSIG(status);
  result.exitCode = (!result.timedOut && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  return result;
}

void ScriptedProcessRunner::respond(std::string executable, ProcessOutcome outcome) {
  std::lock_guard lock(mutex_);
  queued_[std::move(executable)].push_back([outcome = std::move(outcome)](const ProcessOptions&) { return outcome; });
}

void ScriptedProcessRunner::handle(std::string executable,
                                   std::function<ProcessOutcome(const ProcessOptions&)> handler) {
  std::lock_guard lock(mutex_);
  handlers_[std::move(executable)] = std::move(handler);
}

ProcessOutcome ScriptedProcessRunner::run(const ProcessOptions& options) {
  std::function<ProcessOutcome(const ProcessOptions&)> handler;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(options);
    if (auto q = queued_.find(options.executable); q != queued_.end() && !q->second.empty()) {
      handler = std::move(q->second.front());
      q->second.pop_front();
    } else if (auto h = handlers_.find(options.executable); h != handlers_.end()) {
      handler = h->second;
    }
  }
  if (handler) return handler(options);
  return std::unexpected(ProcessLaunchError::notFound);
}

std::vector<ProcessOptions> ScriptedProcessRunner::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace halvo::platform
