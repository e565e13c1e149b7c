/*
 * Ties the process's main run loop to quit requests: signals and other callers go through
 * requestQuit(), which ends run() unless shouldQuit holds it back.
 */
#include "desktop/MainLoop.hpp"

#include <signal.h>

namespace halvo::app {

namespace {
platform::RunLoop& keptMainLoop() {
  static auto* const loop = new platform::RunLoop();
  return *loop;
}
}  // namespace

MainLoop::MainLoop() : loop_(keptMainLoop()) {
  platform::RunLoop::setMain(&loop_);
}

void MainLoop::watchQuitSignals() {
  if (signals_) return;
  signals_.emplace(loop_, std::initializer_list<int>{SIGTERM, SIGINT}, [this](int) {
    // A quit that shouldQuit held back also counts, so repeated signals do not ask again.
    if (quitting_) return;  // already on the way out
    quitting_ = true;
    requestQuit();
  });
}

MainLoop::~MainLoop() {
  platform::RunLoop::setMain(nullptr);
  loop_.close();
}

void MainLoop::requestQuit() {
  if (!shouldQuit || shouldQuit()) quitNow();
}

int MainLoop::run() {
  loop_.run();
  return 0;
}

}  // namespace halvo::app
