/*
 * Runs the media stream as a child process and reads it back, and is itself that child when
 * started in adapter mode. The loop reads the child's output, the queue turns the chunks into
 * snapshots, and the loop hands those to the caller; the child's end takes the same path to the
 * queue, which restarts it or reports a failure. Commands leave the stream alone: each starts a
 * short-lived child aimed at the player last shown. A stop is final, as nothing clears it again.
 */
#include "music/MediaAdapter.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "music/AdapterStream.hpp"
#include "music/MprisReader.hpp"
#include "platform/DBus.hpp"
#include "platform/Http.hpp"
#include "platform/Process.hpp"
#include "platform/RunLoop.hpp"
#include "platform/SerialQueue.hpp"
#include "platform/WorkerPool.hpp"

extern char** environ;

namespace halvo {

namespace {
constexpr std::chrono::milliseconds kDebounce{100};
constexpr std::chrono::milliseconds kCommandWait{600};
constexpr std::chrono::milliseconds kReapPoll{20};
constexpr std::chrono::seconds kCommandLimit{5};

// Carries on after a short write or an interrupting signal. False means the rest could not be
// written, though part of the text may already be out.
bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const auto n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

platform::Clock::Duration seconds(double s) {
  return std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(s));
}

// A stream child as the loop sees it: its stdout read there, and the child reaped once the
// output ends. It keeps itself while it reads or reaps.
class StreamReader : public std::enable_shared_from_this<StreamReader> {
 public:
  // Takes over fd, which the destructor closes if the output never reached its end; pid must be a
  // child nobody else reaps.
  StreamReader(platform::RunLoop& loop, pid_t pid, int fd, std::function<void(std::string)> onChunk,
               std::function<void(std::optional<int>)> onExit)
      : loop_(loop), pid_(pid), fd_(fd), onChunk_(std::move(onChunk)), onExit_(std::move(onExit)) {}
  ~StreamReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  // On the loop.
  void begin() {
    // The watch's handler holds a bare this, so this reference keeps the object alive until reap()
    // lets it go.
    self_ = shared_from_this();
    watch_ = loop_.watch(fd_, platform::FdEvent::readable, [this](unsigned) { readable(); });
  }
  // Any thread; nothing once the child is reaped (its pid may be another's by then).
  void signal(int sig) {
    // The lock is shared with reap(), so the pid cannot be reaped and reused between the test and
    // the kill. The test also rules out kill(-1), which would signal every process this one may
    // signal.
    std::lock_guard lock(mutex_);
    if (pid_ > 0) ::kill(pid_, sig);
  }
  // On the loop: its handle has gone; nothing more is handed on, the child still reaped.
  void drop() { dropped_ = true; }

 private:
  void readable() {
    char buffer[65536];
    const auto n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      if (!dropped_) onChunk_(std::string(buffer, static_cast<std::size_t>(n)));
      return;
    }
    // An interrupted or empty read is not the end. Zero (end of file) and other errors fall
    // through and end the reading.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    // The watch goes before the descriptor is closed, so it cannot be left on a number that
    // another open has taken.
    watch_.reset();
    ::close(fd_);
    fd_ = -1;
    reap();
  }
  void reap() {
    int status = 0;
    pid_t r;
    {
      std::lock_guard lock(mutex_);
      // WNOHANG keeps the loop from blocking on a child that closed its output but still runs: 0
      // means ask again in 20 ms. An error ends the polling too, with no exit status.
      r = ::waitpid(pid_, &status, WNOHANG);
      if (r != 0) pid_ = -1;
    }
    if (r == 0) {
      loop_.after(kReapPoll, [self = shared_from_this()] { self->reap(); });
      return;
    }
    auto keep = std::move(self_);  // gone once this returns
    std::optional<int> exit;
    if (r > 0 && WIFEXITED(status)) exit = WEXITSTATUS(status);
    if (!dropped_) onExit_(exit);
  }
  platform::RunLoop& loop_;
  std::mutex mutex_;
  pid_t pid_;
  int fd_;
  std::function<void(std::string)> onChunk_;
  std::function<void(std::optional<int>)> onExit_;
  platform::FdWatch watch_;
  bool dropped_ = false;
  std::shared_ptr<StreamReader> self_;
};

// The backend's handle on a stream child, held on its queue: it signals the child, and its
// end drops the reading and kills the child (the loop still reaps it).
class SpawnedAdapter final : public AdapterProcess {
 public:
  SpawnedAdapter(platform::RunLoop& loop, std::shared_ptr<StreamReader> reader) : loop_(loop), reader_(std::move(reader)) {
    // The backend builds this on its queue, but the reading belongs to the loop, hence the post.
    // The posted copy keeps the reader until begin() takes its own reference.
    loop_.post([r = reader_] { r->begin(); });
  }
  ~SpawnedAdapter() override {
    // Once the killed child's end of the pipe closes, the reader meets the end of file and goes on
    // to reap(); drop() only silences the callbacks.
    reader_->signal(SIGKILL);
    loop_.post([r = reader_] { r->drop(); });
  }
  void terminate() override { reader_->signal(SIGTERM); }

 private:
  platform::RunLoop& loop_;
  std::shared_ptr<StreamReader> reader_;
};

// Null when the pipe or the child cannot be made, and then neither callback is called.
std::unique_ptr<AdapterProcess> spawnStream(platform::RunLoop& loop, const std::string& exe,
                                            std::function<void(std::string)> onChunk,
                                            std::function<void(std::optional<int>)> onExit) {
  int out[2];
  // Close-on-exec keeps the pipe out of other children: a stray write end would hold off the end
  // of file that readable() waits for. The copy made on descriptor 1 does not carry the flag.
  if (::pipe2(out, O_CLOEXEC) != 0) return nullptr;
  std::vector<std::string> words{exe, kMediaAdapterFlag, "stream", "--micros", "--debounce=100"};
  std::vector<char*> argv;
  // These pointers reach into words, which must stay unchanged until the spawn is done.
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // The result is the error number itself, not -1 with errno. The parent's write end is closed
  // whatever it is, or the output would never end.
  const int rc = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return nullptr;
  }
  ::fcntl(out[0], F_SETFL, ::fcntl(out[0], F_GETFL) | O_NONBLOCK);
  return std::make_unique<SpawnedAdapter>(
      loop, std::make_shared<StreamReader>(loop, pid, out[0], std::move(onChunk), std::move(onExit)));
}

// The inverse of adapterNumber(); 3 has no command and gives none, like any number not listed.
std::optional<MediaCommand> commandOf(int n) {
  switch (n) {
    case 0: return MediaCommand::play;
    case 1: return MediaCommand::pause;
    case 2: return MediaCommand::playPause;
    case 4: return MediaCommand::next;
    case 5: return MediaCommand::previous;
  }
  return std::nullopt;
}
}  // namespace

int adapterNumber(MediaCommand c) {
  switch (c) {
    case MediaCommand::playPause: return 2;
    case MediaCommand::play: return 0;
    case MediaCommand::pause: return 1;
    case MediaCommand::next: return 4;
    case MediaCommand::previous: return 5;
  }
  return 2;
}

std::optional<AdapterLauncher> AdapterLauncher::locate(platform::RunLoop& loop, platform::Executor& workerIn) {
  std::string exe;
  if (const char* given = std::getenv("HALVO_MEDIA_ADAPTER"); given && *given)
    exe = given;
  else {
    std::error_code ec;
    exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  }
  // An unreadable link leaves exe empty, so it ends here just as a file that cannot be executed
  // does.
  if (exe.empty() || ::access(exe.c_str(), X_OK) != 0) return std::nullopt;
  AdapterLauncher l;
  auto* lp = &loop;
  // The closures hold plain pointers to the loop and the worker, so both must outlive the launcher
  // and its copies.
  l.stream = [lp, exe](std::function<void(std::string)> onChunk, std::function<void(std::optional<int>)> onExit) {
    return spawnStream(*lp, exe, std::move(onChunk), std::move(onExit));
  };
  auto* worker = &workerIn;
  l.command = [exe, worker](std::vector<std::string> words) {
    // Never waited for by the caller; the worker reaps it.
    worker->post([exe, words = std::move(words)] {
      platform::ProcessOptions o;
      o.executable = exe;
      o.arguments = {kMediaAdapterFlag};
      o.arguments.insert(o.arguments.end(), words.begin(), words.end());
      o.captureStandardOutput = false;
      o.timeLimit = kCommandLimit;
      (void)platform::runProcess(o);
    });
  };
  return l;
}

// ---- The backend

struct MediaRemoteAdapterBackend::Stream {
  AdapterStream stream;
};

MediaRemoteAdapterBackend::MediaRemoteAdapterBackend(platform::RunLoop& loop, platform::Executor& pool, AdapterLauncher launcher)
    : loop_(loop),
      launcher_(std::move(launcher)),
      queue_(std::make_unique<platform::SerialQueue>("app.halvo.mediaadapter", pool)),
      stream_(std::make_shared<Stream>()) {}

MediaRemoteAdapterBackend::~MediaRemoteAdapterBackend() {
  // The loop's handlers and timers do nothing from here; the work already on the queue
  // runs out first (it may use every member), then the handle goes.
  alive_.reset();
  queue_.reset();
  process_.reset();
}

// Everything below but the deliveries and the commands runs on the queue: the stream's
// state, the process and its bookkeeping, and the stored callbacks live there.
void MediaRemoteAdapterBackend::start(std::function<void(MediaSnapshot)> onUpdate, std::function<void()> onFailure) {
  queue_->post([this, onUpdate = std::move(onUpdate), onFailure = std::move(onFailure)]() mutable {
    onUpdate_ = std::move(onUpdate);
    onFailure_ = std::move(onFailure);
    launch();
  });
}

// Copies the callback here on the queue, where it is kept, and calls it on the loop if the backend
// still exists by then.
void MediaRemoteAdapterBackend::fail() {
  std::weak_ptr<bool> weak = weak_;
  loop_.post([weak, failed = onFailure_] {
    if (!weak.expired() && failed) failed();
  });
}

void MediaRemoteAdapterBackend::launch() {
  if (stopped_) return;
  std::weak_ptr<bool> weak = weak_;
  auto stream = stream_;
  auto* loop = &loop_;
  auto* queue = queue_.get();
  // Set before the child starts, so died() measures its whole life.
  startedAt_ = loop_.clock().now();
  process_.reset();
  // The handlers run on the loop and only hop to the queue.
  process_ = launcher_.stream ? launcher_.stream(
                                    [this, weak, stream, loop, queue](std::string chunk) {
                                      // Tested on the loop, where the backend is destroyed, so it
                                      // cannot go between this test and the post. The queued work
                                      // needs no test of its own, since the destructor lets the
                                      // queue run out.
                                      if (weak.expired()) return;
                                      queue->post([this, weak, stream, loop, chunk = std::move(chunk)] {
                                        auto snaps = stream->stream.feed(chunk, loop->clock().wallNow());
                                        if (snaps.empty() || !onUpdate_) return;
                                        loop->post([this, weak, update = onUpdate_, snaps = std::move(snaps)] {
                                          if (weak.expired()) return;
                                          for (const auto& s : snaps) {
                                            // Set before the update, so a command sent from within
                                            // the callback already goes to this player. A snapshot
                                            // without a player empties it, and send() and seek()
                                            // then do nothing.
                                            shownPlayer_ = s.player.value_or("");
                                            shownTrack_ = s.trackID.value_or("");
                                            update(s);
                                          }
                                        });
                                      });
                                    },
                                    [this, weak, queue](std::optional<int> status) {
                                      if (!weak.expired()) queue->post([this, status] { died(status); });
                                    })
                              : nullptr;
  // No launcher function and a failed spawn both end here, with no restart tried.
  if (!process_) fail();
}

// Decides between a restart and a failure. A death after stop() is neither.
void MediaRemoteAdapterBackend::died(std::optional<int> status) {
  if (stopped_) return;
  process_.reset();
  const double lived = std::chrono::duration<double>(loop_.clock().now() - startedAt_).count();
  if (lived > kFreshRun) restarts_ = 0;
  // A clean exit counts as a failure too if it came within 10 s. Runs of 20 s ending with status 0
  // are restarted three times (restarts_ 1, 2, 3); the fourth death finds 3 > 2 and fails. A run
  // over 30 s has set the count back to 0 first. An end by signal has no status, so only its age
  // and the count matter.
  const bool failed = (status && *status != 0) || lived <= kUsefulLife || restarts_ > kRestarts - 1;
  if (failed) {
    fail();
    return;
  }
  ++restarts_;
  std::weak_ptr<bool> weak = weak_;
  auto* queue = queue_.get();
  // The wait is spent on the loop, so the queue stays free; stop() may run meanwhile, hence the
  // second look at stopped_.
  loop_.after(seconds(kRestartDelay), [this, weak, queue] {
    if (!weak.expired()) queue->post([this] {
        if (!stopped_) launch();
      });
  });
}

void MediaRemoteAdapterBackend::stop() {
  queue_->post([this] {
    if (stopped_) return;
    // Set before the child is ended, so that its end cannot lead to a restart.
    stopped_ = true;
    // Its end removes the reading; the child is ended and forgotten.
    if (process_) process_->terminate();
    process_.reset();
  });
}

void MediaRemoteAdapterBackend::send(MediaCommand command) {
  if (launcher_.command && !shownPlayer_.empty())
    launcher_.command({"send", std::to_string(adapterNumber(command)), shownPlayer_});
}

void MediaRemoteAdapterBackend::seek(double s) {
  // Converting an infinity or NaN to an integer is undefined, so those are turned away first.
  if (!std::isfinite(s) || !launcher_.command || shownPlayer_.empty()) return;
  // Whole microseconds: 83.25 s becomes 83250000.
  std::vector<std::string> words{"seek", std::to_string(static_cast<std::int64_t>(s * 1'000'000)), shownPlayer_};
  if (!shownTrack_.empty()) words.push_back(shownTrack_);
  launcher_.command(std::move(words));
}

// ---- The adapter mode

int runMediaAdapter(const std::vector<std::string>& args, platform::Executor& worker) {
  // The exit statuses are 2 for arguments it cannot use, 1 for a session bus that is missing or
  // lost, and otherwise 0.
  if (args.empty()) return 2;
  ::signal(SIGPIPE, SIG_IGN);
  // The adapter ends with the program that reads it.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  platform::RunLoop loop;
  auto bus = platform::DBus::connect(loop, platform::DBusBusKind::session);
  if (!bus) return 1;
  platform::CurlHttp http;
  MprisReader reader(**bus, loop, worker, &http);
  const std::string& mode = args[0];
  if (mode == "stream") {
    int status = 0;
    std::optional<std::string> pending;
    platform::WorkItem flush;
    reader.start([&](const std::string& line) {
      pending = line;
      // The wait runs from the first unsent line and later ones do not extend it: of lines at 0,
      // 40 and 90 ms, only the last is written, at about 100 ms. A steady flow therefore cannot
      // hold the output back.
      if (flush.isPending()) return;
      flush = loop.after(kDebounce, [&] {
        // With SIGPIPE ignored, a reader that has gone shows up as a failed write, which ends the
        // stream with status 0.
        if (pending && !writeAll(1, *pending + "\n")) loop.quit();
        pending.reset();
      });
    });
    // Without this poll a lost bus would leave the stream running but silent; status 1 tells the
    // parent it failed.
    auto check = loop.every(std::chrono::seconds(1), [&] {
      if (!(*bus)->isConnected()) {
        status = 1;
        loop.quit();
      }
    });
    loop.run();
    check.cancel();
    flush.cancel();
    return status;
  }
  // A command names its player (and a seek its track): the one the stream showed.
  if ((mode == "send" && args.size() == 3) || (mode == "seek" && (args.size() == 3 || args.size() == 4))) {
    char* end = nullptr;
    const long long n = std::strtoll(args[1].c_str(), &end, 10);
    // The whole argument has to be a number: "4x" stops at the x and is refused.
    if (!end || *end) return 2;
    const std::string& player = args[2];
    if (!player.starts_with(kMprisPrefix)) return 2;
    if (mode == "send") {
      auto c = commandOf(static_cast<int>(n));
      if (!c) return 2;
      reader.sendTo(player, *c);
    } else {
      reader.seekTo(player, args.size() == 4 ? args[3] : std::string(), n);
    }
    // The condition is never true, so the loop runs the full 600 ms for the call to go out. The
    // status is 0 whatever the player answered.
    loop.runUntil([] { return false; }, kCommandWait);
    return 0;
  }
  return 2;
}

}  // namespace halvo
