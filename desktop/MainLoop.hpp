#pragma once
// The process's main loop as the application runs it: logs the launch line, makes the
// loop RunLoop::main(), and, once the launch asks, turns SIGTERM and SIGINT into an orderly
// quit through the loop. Launch steps go between constructing it and run(). Every orderly quit (a signal,
// the menu) first asks shouldQuit, which may hold it back and call quitNow() later.
#include <functional>
#include <optional>

#include "platform/RunLoop.hpp"
#include "platform/SignalWatch.hpp"

namespace halvo::app {

class MainLoop {
 public:
  MainLoop();
  ~MainLoop();
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  platform::RunLoop& loop() { return loop_; }
  // Runs until a quit signal or loop().quit(), logs the quit line; returns the exit status.
  int run();

  // True: quit now; false: the asker calls quitNow() when it is ready.
  std::function<bool()> shouldQuit;
  void requestQuit();
  void quitNow() { loop_.quit(); }
  // From here on SIGTERM and SIGINT are ignored and ask for the ordinary quit instead.
  void watchQuitSignals();

 private:
  // Never freed, only closed at the end: the work pool's threads outlive main(), and a call of
  // theirs still under way at the quit (a keychain that never answers) hands its answer back
  // to this loop after the tear-down; the closed loop drops it.
  platform::RunLoop& loop_;
  bool quitting_ = false;
  std::optional<platform::SignalWatch> signals_;
};

}  // namespace halvo::app
