/*
 * Carries signals from a handler to a run loop through a non-blocking pipe. The handler finds the
 * pipe in a process-wide table, and the loop's watch reads the bytes back and passes them to
 * onSignal_. Teardown restores the handlers before the pipe closes.
 */
#include "platform/SignalWatch.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Log.hpp"
#include "platform/CannotHappen.hpp"

namespace halvo::platform {

namespace {
// Write end of the pipe for each signal, plus one (0: not watched); read by the
// handler, so lock-free atomics only.
std::atomic<int> pipeFor[NSIG];

void onSignalArrived(int signal) {
  // The write may change errno, which the interrupted code could be about to read.
  const int savedErrno = errno;
  const int fd = pipeFor[signal].load() - 1;
  if (fd >= 0) {
    const unsigned char n = static_cast<unsigned char>(signal);
    [[maybe_unused]] auto written = ::write(fd, &n, 1);
  }
  errno = savedErrno;
}
}  // namespace

struct SignalWatch::Saved {
  int signal;
  struct sigaction previous;
};

SignalWatch::SignalWatch(RunLoop& loop, std::initializer_list<int> signals,
                         std::function<void(int)> onSignal)
    : onSignal_(std::move(onSignal)) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    cannotHappen(std::string("cannot watch signals (") + std::strerror(errno) + ")");
  }
  readFd_ = fds[0];
  writeFd_ = fds[1];
  watch_ = loop.watch(readFd_, FdEvent::readable, [this](unsigned) {
    unsigned char buf[32];
    ssize_t n;
    // Reads until the empty pipe fails with EAGAIN, so one wake-up delivers several queued
    // signals.
    while ((n = ::read(readFd_, buf, sizeof buf)) > 0) {
      for (ssize_t i = 0; i < n; ++i) onSignal_(buf[i]);
    }
  });
  for (int signal : signals) {
    if (signal <= 0 || signal >= NSIG) continue;
    // Set before the handler is installed, so the first signal already finds its pipe. Descriptor
    // 7 is stored as 8, and the handler's 8 - 1 gives 7 back.
    pipeFor[signal] = writeFd_ + 1;
    auto saved = std::make_unique<Saved>();
    saved->signal = signal;
    struct sigaction action {};
    action.sa_handler = onSignalArrived;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, &saved->previous);
    saved_.push_back(std::move(saved));
  }
}

SignalWatch::~SignalWatch() {
  for (auto& saved : saved_) {
    // Restored before the entry is cleared: the other way round, a signal in between would be
    // dropped.
    sigaction(saved->signal, &saved->previous, nullptr);
    pipeFor[saved->signal] = 0;
  }
  watch_.reset();
  ::close(readFd_);
  ::close(writeFd_);
}

}  // namespace halvo::platform
