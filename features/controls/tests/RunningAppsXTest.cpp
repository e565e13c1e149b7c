// The running apps on a private X server with test clients, each a process of its own
// with one window: a quit client closes on the request and is gone after 5 s; one that
// ignores it stays, still open; a force quit after the confirmation ends it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "features/controls/RunningAppsLive.hpp"
#include "platform/RunLoop.hpp"
#include "platform/x11/X11Display.hpp"
#include "platform/tests/XvfbDesktop.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace halvo::controls {
namespace {

using namespace std::chrono_literals;
using Phase = RunningAppPhase;

// A client process with one window of class `cls`; an obliging one exits on WM_DELETE_WINDOW.
pid_t client(const std::string& display, const char* cls, bool obliging) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  Display* d = XOpenDisplay(display.c_str());
  if (!d) ::_exit(3);
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 100, 100, 0, 0, 0);
  std::string name = cls;
  XClassHint hint{name.data(), name.data()};
  XSetClassHint(d, w, &hint);
  long self = ::getpid();
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&self), 1);
  Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(d, w, &del, 1);
  XMapWindow(d, w);
  XFlush(d);
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == ClientMessage && Atom(e.xclient.data.l[0]) == del && obliging) ::_exit(0);
  }
}

bool ended(pid_t pid, std::chrono::milliseconds cap) {
  const auto until = std::chrono::steady_clock::now() + cap;
  while (std::chrono::steady_clock::now() < until) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

TEST(RunningAppsOnX, QuitCloseIgnoreAndForceQuit) {
  test::XvfbDesktop xvfb;
  if (xvfb.missing) GTEST_SKIP() << test::XvfbDesktop::kMissingSentence;
  ASSERT_TRUE(xvfb.start());
  // The clients start before this process has any thread of the display's.
  const pid_t polite = client(xvfb.server.display, "polite", true), stubborn = client(xvfb.server.display, "stubborn", false);
  ASSERT_GT(polite, 0);
  ASSERT_GT(stubborn, 0);
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  auto opened = platform::X11Display::open(loop, {xvfb.server.display, {}, false});
  ASSERT_TRUE(opened) << opened.error().sentence();
  auto& desktop = (*opened)->workspace();
  std::vector<std::string> lines;
  auto model = std::make_shared<RunningAppsModel>(
      liveRunningAppsActions(desktop, loop, [&](const std::string& l) { lines.push_back(l); }));
  const auto listed = [&](pid_t pid) {
    for (const auto& e : model->apps.peek())
      if (e.pid == pid) return e.memory.has_value();
    return false;
  };
  const auto until = std::chrono::steady_clock::now() + 20s;
  model->open();
  while (!(listed(polite) && listed(stubborn)) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
    model->refresh();
  }
  ASSERT_TRUE(listed(polite) && listed(stubborn)) << "the clients' windows were never listed with their memory";

  model->quit(polite);
  model->quit(stubborn);
  EXPECT_EQ(model->phase(polite), Phase::quitting);
  EXPECT_TRUE(ended(polite, 20s)) << "the polite client did not close";
  clock.advance(5s);
  loop.runUntilIdle();
  EXPECT_FALSE(listed(polite)) << "gone in 5 s";
  EXPECT_EQ(model->phase(stubborn), Phase::stillOpen);

  model->forceQuit(stubborn);
  EXPECT_EQ(model->phase(stubborn), Phase::stillOpen) << "not without the confirmation";
  model->askForceQuit(stubborn);
  model->forceQuit(stubborn);
  EXPECT_TRUE(ended(stubborn, 20s)) << "the stubborn client survived its force quit";
  clock.advance(5s);
  loop.runUntilIdle();
  EXPECT_FALSE(listed(stubborn));
  EXPECT_TRUE(lines.empty());
  model->close();
  opened->reset();
  // A client a failed check left running is still this test's child: ended here, reaped.
  for (pid_t p : {polite, stubborn})
    if (::waitpid(p, nullptr, WNOHANG) == 0) {
      ::kill(p, SIGKILL);
      ::waitpid(p, nullptr, 0);
    }
}

}  // namespace
}  // namespace halvo::controls
