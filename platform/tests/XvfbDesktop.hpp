#pragma once
// A private Xvfb for one test with this process's X11 display open on it (include it after
// gtest, as XvfbServer.hpp). The display goes before the server; the loop given to `open`
// must outlive both.
#include <memory>
#include <string>

#include "platform/RunLoop.hpp"
#include "platform/tests/XvfbServer.hpp"
#include "platform/x11/X11Display.hpp"

namespace halvo::test {

struct XvfbDesktop {
  // What a test skips with where `missing`.
  static constexpr const char* kMissingSentence = "Xvfb is not installed (package xvfb)";

  std::string binary = findXvfb();
  bool missing = binary.empty();
  Xvfb server;
  std::unique_ptr<platform::X11Display> display;

  // The server alone, for a test whose clients must be up before the display opens.
  ::testing::AssertionResult start() {
    if (missing) return ::testing::AssertionFailure() << kMissingSentence;
    if (server.pid <= 0 && !server.start(binary)) return ::testing::AssertionFailure() << "Xvfb did not start";
    return ::testing::AssertionSuccess();
  }

  // The server (unless started) and the display on it; `options.display` is the server's.
  ::testing::AssertionResult open(platform::RunLoop& loop, platform::X11Options options = {}) {
    if (auto started = start(); !started) return started;
    options.display = server.display;
    auto opened = platform::X11Display::open(loop, options);
    if (!opened) return ::testing::AssertionFailure() << opened.error().sentence();
    display = std::move(*opened);
    return ::testing::AssertionSuccess();
  }

  platform::X11Display* operator->() const { return display.get(); }
  platform::X11Display& operator*() const { return *display; }
};

}  // namespace halvo::test
