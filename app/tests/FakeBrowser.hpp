#pragma once
// A stand-in browser for the launched program's offers: this test program run again under
// the name "google-chrome" (a Chrome, which the offers know), with a window that is in front, takes the keyboard and hands back
// what is typed into it.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Xlib's macros last: they would rename the project's own names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace halvo::test {

// The window in front. No window manager here: it says it is in front and takes the focus itself.
class FakeBrowserWindow {
 public:
  bool open(const char* title) {
    d_ = XOpenDisplay(nullptr);
    if (!d_) return false;
    const Window root = DefaultRootWindow(d_);
    w_ = XCreateSimpleWindow(d_, root, 300, 200, 520, 260, 0, 0, 0xF4F4F8);
    const long pid = ::getpid();
    XChangeProperty(d_, w_, XInternAtom(d_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XStoreName(d_, w_, title);
    XSelectInput(d_, w_, KeyPressMask | ExposureMask);
    XMapRaised(d_, w_);
    XSync(d_, False);
    for (XEvent e;;) {
      XNextEvent(d_, &e);
      if (e.type == Expose) break;
    }
    const long active = static_cast<long>(w_);
    XChangeProperty(d_, root, XInternAtom(d_, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&active), 1);
    XSetInputFocus(d_, w_, RevertToParent, CurrentTime);
    XSync(d_, False);
    return true;
  }
  // The text of the key presses since the last call.
  std::string typed() {
    std::string out;
    while (XPending(d_)) {
      XEvent e;
      XNextEvent(d_, &e);
      if (e.type != KeyPress) continue;
      char text[8] = {};
      KeySym sym = 0;
      const int n = XLookupString(&e.xkey, text, sizeof text, &sym, nullptr);
      if (n > 0) out.append(text, static_cast<std::size_t>(n));
    }
    return out;
  }
  ~FakeBrowserWindow() {
    if (d_) XCloseDisplay(d_);
  }

 private:
  Display* d_ = nullptr;
  Window w_ = 0;
};

// Starts this program as `folder`/google-chrome on the display with the extra environment,
// running only the given test; 0 when it could not start.
inline pid_t startFakeBrowser(const std::filesystem::path& folder, const std::string& display,
                              const std::vector<std::string>& environment, const std::string& test) {
  namespace fs = std::filesystem;
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const fs::path browser = folder / "google-chrome";
  std::error_code ec;
  fs::create_hard_link(self, browser, ec);
  if (ec) fs::copy_file(self, browser, fs::copy_options::overwrite_existing);
  std::vector<std::string> env;
  // Not this run's GoogleTest shard: the browser is one test of its own, whichever shard.
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("GTEST_")) env.emplace_back(*e);
  env.push_back("DISPLAY=" + display);
  env.insert(env.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string program = browser.string(), filter = "--gtest_filter=" + test;
  char* argv[] = {program.data(), filter.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return 0;
  return pid;
}

// Ends the fake browser with the test.
struct FakeBrowserReaper {
  pid_t pid;
  ~FakeBrowserReaper() {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
};

}  // namespace halvo::test
