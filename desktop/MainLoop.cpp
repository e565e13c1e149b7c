#include "desktop/MainLoop.hpp"

#include <signal.h>
#include <unistd.h>

#include <string>

#include "platform/Log.hpp"

#ifndef HALVO_VERSION
#define HALVO_VERSION "0.0.0"
#endif

namespace halvo::app {

using platform::Log;

namespace {
platform::RunLoop& keptMainLoop() {
  static auto* const loop = new platform::RunLoop();
  return *loop;
}
}  // namespace

MainLoop::MainLoop() : loop_(keptMainLoop()) {
  Log::notice("App", std::string("launched (version ") + HALVO_VERSION + ", pid " + std::to_string(getpid()) + ")");
  platform::RunLoop::setMain(&loop_);
}

void MainLoop::watchQuitSignals() {
  if (signals_) return;
  signals_.emplace(loop_, std::initializer_list<int>{SIGTERM, SIGINT}, [this](int signal) {
    if (quitSignal_) return;  // already on the way out
    quitSignal_ = signal;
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
  Log::notice("App", "quitting (" + (quitSignal_ ? platform::signalName(quitSignal_) : std::string("quit requested")) + ")");
  return 0;
}

}  // namespace halvo::app
