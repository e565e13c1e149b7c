// The launched-program harness's bodies, compiled once rather than in every launched test.
#include <link.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "app/tests/HalvoLaunch.hpp"
#include "platform/tests/ScreenPng.hpp"

namespace halvo::test {

// The folder name is made by mkdtemp, which replaces the six X characters inside `pattern` itself,
// so it needs the string's writable buffer. `path` is set only when that succeeds; an empty `path`
// means no folder was made.
LaunchHome::LaunchHome() {
  // The run's own folder (scripts/test.sh sets both), the shared /tmp only when neither is set.
  const char* base = std::getenv("HALVO_HOME");
  // A variable that is set but empty counts as unset, here and in the next line.
  if (!base || !*base) base = std::getenv("TMPDIR");
  auto root = std::filesystem::path(base && *base ? base : "/tmp");
  std::filesystem::create_directories(root);
  std::string pattern = (root / "halvo-launch-XXXXXX").string();
  if (::mkdtemp(pattern.data())) path = pattern;
}

LaunchHome::~LaunchHome() {
  // The error_code form keeps remove_all from throwing out of a destructor; a folder that can't be
  // removed is left behind.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

// The seeded answers go in before the caller's values, so a caller that names one of those keys
// wins. A seed is written only where the home holds no value for it, so a second call keeps what
// is there. `loop` is declared first and so outlives the defaults built on it.
void LaunchHome::setDefaults(const std::vector<std::pair<std::string_view, platform::PlistValue>>& values) const {
  platform::RunLoop loop;
  const platform::Paths paths(path);
  auto defaults = platform::UserDefaults::standard(paths, loop);
  // A seeded home is a Mac that ran Halvo before, where What's new was seen already.
  if (!defaults->object("tour.whatsNew.v1")) defaults->set("tour.whatsNew.v1", true);
  // ... and where the one-time codes card and how-found question were answered.
  if (!defaults->object("codesCard.shown.v1")) defaults->set("codesCard.shown.v1", true);
  if (!defaults->object("howFound.record.v1")) defaults->set("howFound.record.v1", std::string("dismissed"));
  for (const auto& [key, value] : values) defaults->set(key, value);
  // The loop is local to this call, so work queued on it has to run before it goes out of scope.
  loop.runUntilIdle();
}

namespace {

// The sanitizer runtime's own file when this test runs under ASan (it must come first in a
// preload list, or the sanitized program stops at once); empty otherwise.
std::string launchAsanRuntime() {
  std::string found;
#if defined(__SANITIZE_ADDRESS__)
  // Looked for among the loaded objects by its name: a program that is not position-independent
  // holds its own address of each runtime function it calls, so a symbol's would name the program.
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* out) {
        // The loader can report an object with no name or an empty one, as it does for the main
        // program; neither can match.
        const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
        if (name.find("/libasan.so") == std::string_view::npos) return 0;
        *static_cast<std::string*>(out) = name;
        // A value other than 0 ends the walk at the first match.
        return 1;
      },
      &found);
#endif
  return found;
}

}  // namespace

// Does nothing unless LD_PRELOAD names libpam_wrapper. Otherwise each library goes to the front in
// turn, the sanitizer's runtime last, so "libpam_wrapper.so" becomes "<asan> <scratch>
// libpam_wrapper.so". Both are added only where missing, so an environment that has been through
// here once comes out unchanged the second time.
void ownPamWrapperFolder(std::map<std::string, std::string>& env, const std::filesystem::path& home) {
  auto preload = env.find("LD_PRELOAD");
  if (preload == env.end() || preload->second.find("libpam_wrapper") == std::string::npos) return;
  // pam_wrapper's folder would be /tmp/pam.<letter>, shared with every program beside this one.
  if (!env.contains("PAM_WRAPPER_RUNTIME_DIR")) env["PAM_WRAPPER_RUNTIME_DIR"] = (home / "pam-runtime").string();
  std::error_code ec;
  std::filesystem::create_directories(env["PAM_WRAPPER_RUNTIME_DIR"], ec);
  // Still valid after PAM_WRAPPER_RUNTIME_DIR was inserted above: a std::map insertion moves no
  // existing entry.
  std::string& list = preload->second;
  if (list.find(HALVO_PAM_SCRATCH) == std::string::npos) list = std::string(HALVO_PAM_SCRATCH) + " " + list;
  if (const auto asan = launchAsanRuntime(); !asan.empty() && !list.starts_with(asan)) list = asan + " " + list;
}

// Prepares the home, builds the environment, then hands the process to a thread that stays in
// runProcess until the child ends. The constructor returns once the child has a pid or the launch
// has an outcome, and with declinedNow only after the card was dealt with. A failed launch does
// not throw here; it shows in outcome().
LaunchedHalvo::LaunchedHalvo(Options o) : started_(std::chrono::steady_clock::now()) {
  // The preparation below must touch the folder the child will use as its HALVO_HOME. With
  // halvoHome "h" and working directory /w that is /w/h; a relative one without a working
  // directory is resolved against the test's own.
  std::filesystem::path homeFolder = o.home;
  if (o.halvoHome) homeFolder = o.workingDirectory && std::filesystem::path(*o.halvoHome).is_relative()
                                    ? *o.workingDirectory / *o.halvoHome
                                    : std::filesystem::path(*o.halvoHome);
  if (o.firstLaunch == Options::FirstLaunch::answeredEarlier) answeredAtAnEarlierLaunch(homeFolder, o.owesNotices);
  if (o.firstLaunch == Options::FirstLaunch::welcomeOwed) welcomeStillOwed(homeFolder, o.owesNotices);
  // Decided before the child starts, while the home is still as the test prepared it.
  const bool cardDue = o.firstLaunch == Options::FirstLaunch::declinedNow && firstRunCardDue(homeFolder);
  // Taken again so that startedAt() leaves out the time spent preparing the home.
  started_ = std::chrono::steady_clock::now();
  platform::ProcessOptions p;
  p.executable = o.executable.value_or(HALVO_BINARY);
  p.arguments = o.arguments;
  // Only what the program needs, so nothing of the user's session leaks in: no session
  // bus (the keychain is the file store below the home), no XDG folders, a HOME inside it.
  std::map<std::string, std::string> env;
  for (const char* keep : {"PATH", "LANG", "LC_ALL", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* v = std::getenv(keep)) env[keep] = v;
  env["DISPLAY"] = o.display;
  env["HALVO_HOME"] = o.halvoHome.value_or(o.home.string());
  env["HOME"] = (o.home / "user").string();
  // What the program and its libraries put in the temporary folder (the sound library's
  // runtime folder, a browser's profile) goes with the home, never into the shared /tmp.
  env["TMPDIR"] = (o.home / "tmp").string();
  {
    std::error_code ec;
    std::filesystem::create_directories(o.home / "tmp", ec);
  }
  // No launched program reaches the network for the weather: a closed loopback port,
  // unless the test brings a stand-in.
  for (const char* origin : {"HALVO_WEATHER_FORECAST_ORIGIN", "HALVO_WEATHER_GEOCODING_ORIGIN",
                             "HALVO_WEATHER_FIRST_POSITION_ORIGIN", "HALVO_WEATHER_SECOND_POSITION_ORIGIN"})
    env[origin] = "http://127.0.0.1:1";
  env["HALVO_GITHUB_API_ORIGIN"] = "http://127.0.0.1:1";  // nor for pull requests
  // The test's own entries come after the defaults, so they can replace any of them, the closed
  // ports included. They are also the only way LD_PRELOAD gets in, which is why the pam_wrapper
  // step follows.
  for (auto& [k, v] : o.environment) env[k] = v;
  ownPamWrapperFolder(env, o.home);
  p.environment = std::move(env);
  p.workingDirectory = o.workingDirectory;
  p.captureStandardOutput = false;
  p.timeLimit = 10min;  // a hung child fails the test instead of holding it
  // Runs while runProcess is still busy, so the pid is published under the lock and the waiting
  // constructor is woken.
  p.onStarted = [this](int pid) {
    std::lock_guard lock(mutex_);
    pid_ = pid;
    changed_.notify_all();
  };
  // The thread uses this object's members, so the object must stay where it is until the thread is
  // joined; the destructor does that and copying is deleted.
  runner_ = std::thread([this, p = std::move(p)] {
    auto outcome = platform::runProcess(p);
    std::lock_guard lock(mutex_);
    outcome_ = std::move(outcome);
    changed_.notify_all();
  });
  {
    std::unique_lock lock(mutex_);
    // Either is enough: a launch that fails may never report a pid, and waiting for the pid alone
    // would then hang.
    changed_.wait(lock, [&] { return pid_ > 0 || outcome_.has_value(); });
  }
  if (cardDue && running()) firstRunDeclined_ = declineFirstRun(o.display, homeFolder, [this] { return running(); });
}

// The kill comes before the join, since joining a live child would wait for it to end by itself or
// reach its time limit. After the join the outcome is set, so the sanitizer check below reads the
// complete standard error.
LaunchedHalvo::~LaunchedHalvo() {
  if (running()) ::kill(pid_, SIGKILL);
  if (runner_.joinable()) runner_.join();
#if defined(__SANITIZE_ADDRESS__)
  // A sanitized program reports a fault on its standard error and, at its quit, ends with a
  // status the test may never look at: every launch's report fails the test that made it.
  const std::string text = standardError();
  for (const char* mark : {"runtime error:", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer"})
    if (const auto at = text.find(mark); at != std::string::npos) {
      // Starts the report at the beginning of the line that holds the mark. On the first line
      // rfind finds nothing and returns npos, and npos + 1 wraps to 0, the start of the text.
      ADD_FAILURE() << "the launched program's sanitizer report:\n" << text.substr(text.rfind('\n', at) + 1);
      break;
    }
#endif
}

// False before the child has a pid as well as after it ended, or when the launch failed.
bool LaunchedHalvo::running() const {
  std::lock_guard lock(mutex_);
  return pid_ > 0 && !outcome_;
}

std::optional<platform::ProcessOutcome> LaunchedHalvo::outcome() const {
  std::lock_guard lock(mutex_);
  return outcome_;
}

// A program that has already ended gets no signal and its stored result is returned. None
// therefore has two meanings: the program outlived the scaled cap, or the launch never produced a
// result.
std::optional<platform::ProcessResult> LaunchedHalvo::endWith(int signal, std::chrono::milliseconds cap) {
  if (!running()) return result();
  ::kill(pid_, signal);
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, launchCap(cap), [&] { return outcome_.has_value(); })) return std::nullopt;
  // result() locks the same mutex, which is not recursive, so holding it here would deadlock.
  lock.unlock();
  return result();
}

// Empty while the program runs and when the launch failed, since neither has a result to read
// from.
std::string LaunchedHalvo::standardError() const {
  auto r = result();
  if (!r) return {};
  std::string text(r->standardError.begin(), r->standardError.end());
  if (r->terminatingSignal) {
    text += "\n[the program was ended by signal ";
    text += std::to_string(*r->terminatingSignal);
    text += " (";
    text += ::strsignal(*r->terminatingSignal);
    text += ")]\n";
  }
  return text;
}

// There are two layers to look through: the outer optional is empty until the run is over, and the
// outcome inside it holds no result when the launch failed. The result is returned as a copy, so
// callers use it without the lock.
std::optional<platform::ProcessResult> LaunchedHalvo::result() const {
  std::lock_guard lock(mutex_);
  if (!outcome_ || !*outcome_) return std::nullopt;
  return **outcome_;
}

// Tries to grab the key itself: X refuses a second client the same key and modifiers on the same
// window with BadAccess. The error handler is a plain C function pointer, so its lambda can't
// capture and reports through a static, which is reset on each call.
bool shortcutHeld(Display* d, KeySym sym, unsigned modifiers) {
  static bool refused = false;
  refused = false;
  auto* previous = XSetErrorHandler([](Display*, XErrorEvent* e) {
    if (e->error_code == BadAccess) refused = true;
    return 0;
  });
  const KeyCode code = XKeysymToKeycode(d, sym);
  XGrabKey(d, code, modifiers, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
  // Errors arrive asynchronously; without this round trip `refused` would be read before the
  // server had answered the grab.
  XSync(d, False);
  // Only a grab that succeeded is given back, or the test itself would go on holding the shortcut.
  if (!refused) XUngrabKey(d, code, modifiers, DefaultRootWindow(d));
  // Brings in any late error while this handler is still installed, before the previous one
  // returns.
  XSync(d, False);
  XSetErrorHandler(previous);
  return refused;
}

// The handler is shared by the whole process and installed once. A second installation would save
// this same handler as `xlibs`, and any other error would then call itself without end.
void toleratesVanishedWindows() {
  static XErrorHandler xlibs = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    xlibs = XSetErrorHandler([](Display* d, XErrorEvent* e) -> int {
      if (e->error_code == BadWindow) return 0;
      return xlibs ? xlibs(d, e) : 0;
    });
  });
}

// When the display can't be opened `dpy_` stays null and the size 0 × 0. Callers test the object
// as a bool before using it, because the other methods pass `dpy_` straight to Xlib.
DesktopDriver::DesktopDriver(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {
  toleratesVanishedWindows();
  if (dpy_) {
    width_ = DisplayWidth(dpy_, DefaultScreen(dpy_));
    height_ = DisplayHeight(dpy_, DefaultScreen(dpy_));
  }
}

DesktopDriver::~DesktopDriver() {
  if (dpy_) XCloseDisplay(dpy_);
}

Window DesktopDriver::openWindow(int x, int y, int w, int h, unsigned long rgb) {
  Window win = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), x, y, unsigned(w), unsigned(h), 0, 0, rgb);
  // Events are selected before the window is mapped, or the first Expose could be missed and the
  // wait below would run to its cap.
  XSelectInput(dpy_, win, ButtonPressMask | ExposureMask);
  XMapWindow(dpy_, win);
  XSync(dpy_, False);
  // Waits until the window is really on the screen. The window is returned even if no Expose came
  // in time.
  nextEvent([&](XEvent& e) { return e.type == Expose && e.xexpose.window == win; }, 20s);
  return win;
}

void DesktopDriver::moveTo(int x, int y) {
  // Screen -1 means the one the pointer is on, and CurrentTime, which is 0, means no delay.
  XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
  XSync(dpy_, False);
}

void DesktopDriver::warpTo(int x, int y) {
  XWarpPointer(dpy_, None, DefaultRootWindow(dpy_), 0, 0, 0, 0, x, y);
  XSync(dpy_, False);
}

void DesktopDriver::clickAt(int x, int y) {
  moveTo(x, y);
  XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
  XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
  XSync(dpy_, False);
}

void DesktopDriver::rightClickAt(int x, int y) {
  moveTo(x, y);
  XTestFakeButtonEvent(dpy_, 3, True, CurrentTime);
  XTestFakeButtonEvent(dpy_, 3, False, CurrentTime);
  XSync(dpy_, False);
}

// A keysym is turned into its physical key and nothing more: XK_C and XK_c press the same key, so
// a capital needs XK_Shift_L in the list.
void DesktopDriver::chord(const std::vector<KeySym>& keys) {
  for (KeySym k : keys) XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, k), True, CurrentTime);
  for (auto it = keys.rbegin(); it != keys.rend(); ++it)
    XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, *it), False, CurrentTime);
  XSync(dpy_, False);
}

void DesktopDriver::drain() {
  // The round trip brings in events the server has already sent, so that they are dropped too.
  XSync(dpy_, False);
  while (XPending(dpy_)) {
    XEvent ev;
    XNextEvent(dpy_, &ev);
  }
}

// Events that don't match are thrown away, not put back. Waiting for one event can therefore
// consume another that a later wait wants; those behind the match stay queued.
bool DesktopDriver::nextEvent(const std::function<bool(XEvent&)>& match, std::chrono::milliseconds cap) {
  return waitFor(
      [&] {
        while (XPending(dpy_)) {
          XEvent ev;
          XNextEvent(dpy_, &ev);
          if (match(ev)) return true;
        }
        return false;
      },
      cap);
}

bool DesktopDriver::pressReached(Window win, std::chrono::milliseconds cap) {
  return nextEvent([&](XEvent& e) { return e.type == ButtonPress && e.xbutton.window == win; }, cap);
}

// Moves the pointer as a side effect. The answer is the direct child of the root under it, or None
// over the bare root.
Window DesktopDriver::windowAt(int x, int y) {
  moveTo(x, y);
  Window root = None, child = None;
  int rx, ry, wx, wy;
  unsigned mask;
  XQueryPointer(dpy_, DefaultRootWindow(dpy_), &root, &child, &rx, &ry, &wx, &wy, &mask);
  return child;
}

unsigned DesktopDriver::pixelAt(int x, int y) const { return static_cast<unsigned>(test::pixelAt(dpy_, x, y)); }

// With launchCap at 1× and 8 cores, a load of 16 turns a 1 s cap into 2 s, a load of 2 leaves it
// at 1 s and a load of 64 stops at 4 s. When the load can't be read it counts as 0, which gives no
// stretch; neither does an unknown core count.
std::chrono::milliseconds answerCap(std::chrono::milliseconds cap) {
  // The minute's average lags a burst of tests starting together, so the tasks runnable
  // right now count too, whichever is more.
  double load = 0;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    double minute = 0, five = 0, fifteen = 0;
    long runnable = 0;
    // The fourth field looks like "9/512"; %ld stops at the slash and reads the 9.
    const int read = std::fscanf(f, "%lf %lf %lf %ld", &minute, &five, &fifteen, &runnable);
    if (read >= 1) load = minute;
    if (read == 4) load = std::max(load, double(runnable));
    std::fclose(f);
  }
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  const double stretch = std::clamp(cores > 0 ? load / double(cores) : 1.0, 1.0, kMostLoadStretch);
  return std::chrono::milliseconds(std::llround(double(launchCap(cap).count()) * stretch));
}

// The cap is scaled here, so callers pass it unscaled. `done` is asked at least once, even with a
// cap of 0, and a look that began before the deadline still counts if it comes back true after it.
bool DesktopDriver::waitFor(const std::function<bool()>& done, std::chrono::milliseconds cap) {
  const auto until = std::chrono::steady_clock::now() + launchCap(cap);
  for (;;) {
    const auto asked = std::chrono::steady_clock::now();
    if (done()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return false;
    // A look that reads the screen costs the X server and this process a few milliseconds:
    // rest at least as long as it took, so the looking never takes more than half a core
    // from the program it waits on.
    std::this_thread::sleep_for(std::max<std::chrono::steady_clock::duration>(5ms, now - asked));
  }
}

// Waits for the opposite: the first look that finds the state gone ends it with false, while true
// takes the whole scaled span. A lapse between two looks goes unseen.
bool DesktopDriver::holdsFor(const std::function<bool()>& state, std::chrono::milliseconds span) {
  return !waitFor([&] { return !state(); }, span);
}

std::filesystem::path DesktopDriver::screenshot(const std::string& name, int rows,
                                                const std::string& folderName) const {
  // XGetImage fails with BadMatch when the rectangle reaches past the screen.
  rows = std::min(rows, height_);
  XImage* img = XGetImage(dpy_, DefaultRootWindow(dpy_), 0, 0, unsigned(width_), unsigned(rows), AllPlanes, ZPixmap);
  if (!img) return {};
  // The surface draws on the image's own memory without copying it, so it must be destroyed before
  // XDestroyImage frees that memory.
  cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(img->data),
                                                          CAIRO_FORMAT_RGB24, width_, rows, img->bytes_per_line);
  // Never the working folder: run from the sources, the pictures landed among them.
  const auto file = artifactFolder(folderName) / (name + ".png");
  cairo_surface_write_to_png(s, file.c_str());
  cairo_surface_destroy(s);
  XDestroyImage(img);
  return file;
}

bool IslandProbe::pill() const {
  bool on = false;
  // The pill is 52 wide and so reaches 26 to each side of the middle. A row that is also dark 40
  // to the right belongs to something wider; the bright pixel at row 14 rules out anything taller.
  for (int y = 1; y < 9; ++y) on = on || (desk.darkAt(midX(), y) && !desk.darkAt(midX() + 40, y));
  return on && !desk.darkAt(midX(), 14);
}
// Row 60 has to be clear, so an open panel does not count as drawn.
bool IslandProbe::drawn() const { return (desk.darkAt(midX(), 10) || pill()) && !desk.darkAt(midX(), 60); }
bool IslandProbe::peeking() const { return desk.darkAt(midX() + 120, 10) && !open(); }
bool IslandProbe::open() const { return desk.darkAt(midX(), 150); }
bool IslandProbe::closed() const { return drawn() && !desk.darkAt(midX() + 120, 10) && !open(); }

void LaunchSuite::SetUpTestSuite() { server = suite.start("the launched program cannot be driven end to end"); }

void LaunchSuite::TearDownTestSuite() {
  suite.stop();
  server = nullptr;
}

// Without a server the test is skipped before `desk` exists. The window below leaves 10 columns of
// the screen free.
void LaunchSuite::SetUp() {
  if (!server) GTEST_SKIP() << suite.skipReason;
  desk = std::make_unique<DesktopDriver>(server->display);
  ASSERT_TRUE(*desk);
  below = desk->openWindow(0, 0, desk->width() - 10, desk->height());
  desk->moveTo(640, 600);
}

void LaunchSuite::TearDown() {
  // After a skipped setup there is neither desk nor window. The window goes first, as it needs the
  // connection that `desk` closes.
  if (desk && below) XDestroyWindow(desk->display(), below);
  desk.reset();
}

::testing::AssertionResult LaunchSuite::openIslandWithClick(const IslandProbe& island) {
  if (!DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch))
    return ::testing::AssertionFailure() << "no closed island was drawn";
  desk->moveTo(island.midX(), 12);
  // Pixels alone are not enough: the island must also take the pointer, or the click would land in
  // the window below.
  if (!DesktopDriver::waitFor([&] { return desk->windowAt(island.midX(), 12) != below; }, kChange))
    return ::testing::AssertionFailure() << "the pointer never came over the notch";
  // Leaves the hover time to open the panel by itself, so that the click is sent only if it did
  // not.
  DesktopDriver::waitFor([] { return false; }, 400ms);
  if (!island.open()) desk->clickAt(island.midX(), 12);
  if (!DesktopDriver::waitFor([&] { return island.open(); }, kChange))
    return ::testing::AssertionFailure() << "the click opened no panel";
  DesktopDriver::waitFor([] { return false; }, 1200ms);
  return ::testing::AssertionSuccess();
}

Window LaunchSuite::kittyInFront() {
  Display* dpy = desk->display();
  const Window term = desk->openWindow(100, 300, 300, 200);
  XClassHint hint{const_cast<char*>("kitty"), const_cast<char*>("kitty")};
  XSetClassHint(dpy, term, &hint);
  // Xlib takes 32-bit property data as an array of long, even where a long has 64 bits, so both
  // values here must be long.
  const long pid = ::getpid();
  XChangeProperty(dpy, term, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  const long active = static_cast<long>(term);
  XChangeProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&active), 1);
  XSync(dpy, False);
  return term;
}

// Looks row by row for a line of dots. On a 1280 screen x0 is 520; runs starting at 91, 105, 129
// and 143 with widths 6, 16, 6 and 6 have their centre at 520 + (91 + 143 + 6) / 2 = 640, the
// middle, and give (1, 4): the second of four pages.
std::optional<std::pair<int, int>> LaunchSuite::pageDot() const {
  const int mid = desk->width() / 2, x0 = mid - 120, x1 = mid + 120, y0 = 60, y1 = 380;
  std::vector<unsigned> pixels;  // column by column, as countIn reads them
  pixels.reserve(std::size_t(x1 - x0 + 1) * std::size_t(y1 - y0 + 1));
  // countIn serves only as a reader here; its count is not used.
  countIn(x0, x1, y0, y1, [&](unsigned rgb) {
    pixels.push_back(rgb);
    return false;
  });
  const int rows = y1 - y0 + 1;
  // A failed screen read visits no pixel and ends here.
  if (pixels.size() != std::size_t(x1 - x0 + 1) * std::size_t(rows)) return std::nullopt;
  // The small dots are drawn faint (about 47 of 255 over black), the current one bright.
  const auto lit = [](unsigned rgb) { return ((rgb >> 16) & 0xFF) > 28 && ((rgb >> 8) & 0xFF) > 28 && (rgb & 0xFF) > 28; };
  for (int y = 0; y < rows; ++y) {
    std::vector<std::pair<int, int>> runs;  // first x, width
    for (int x = 0; x <= x1 - x0; ++x) {
      if (!lit(pixels[std::size_t(x) * std::size_t(rows) + std::size_t(y)])) continue;
      // A lit pixel right after the last run widens it; any gap starts a new one.
      if (!runs.empty() && runs.back().first + runs.back().second == x) ++runs.back().second;
      else runs.push_back({x, 1});
    }
    if (runs.size() < 3 || runs.size() > 12) continue;
    const auto widest = std::max_element(runs.begin(), runs.end(), [](auto a, auto b) { return a.second < b.second; });
    // Any dot but the widest serves as the measure: the second when the widest comes first, else
    // the first.
    const int small = runs[widest == runs.begin() ? 1 : 0].second;
    // The wide dot must be at least twice a small one and at most 24 across. The loop then holds
    // the others to within 1 of the measure and each gap to 12 or less, which rules out most rows
    // of text.
    bool dots = widest->second <= 24 && widest->second >= 2 * small;
    for (std::size_t i = 0; dots && i < runs.size(); ++i) {
      if (runs.begin() + long(i) != widest && std::abs(runs[i].second - small) > 1) dots = false;
      if (i > 0 && runs[i].first - (runs[i - 1].first + runs[i - 1].second) > 12) dots = false;
    }
    const int centre = x0 + (runs.front().first + runs.back().first + runs.back().second) / 2;
    if (dots && std::abs(centre - mid) <= 3) return std::pair{int(widest - runs.begin()), int(runs.size())};
  }
  return std::nullopt;
}

std::optional<int> LaunchSuite::expandedPanelBottom() const {
  // The 760-pt panel's dark edge, 3 pt inside its leading side: the pages are narrower.
  const int x = desk->width() / 2 - 365;
  if (!desk->darkAt(x, 60)) return std::nullopt;
  int bottom = 60;
  while (bottom < desk->height() && desk->darkAt(x, bottom)) ++bottom;
  // The first row that is no longer dark: rows 60 to 419 dark give 420. A dark stretch that ends
  // by row 120 is not taken for the panel.
  return bottom > 120 ? std::optional(bottom) : std::nullopt;
}

::testing::AssertionResult LaunchSuite::openOnHomeStage(const IslandProbe& island) {
  // A first launch opens the welcome by itself, under the pointer; else a click opens it.
  if (!DesktopDriver::waitFor([&] { return island.closed() || expandedPanelBottom().has_value(); }, kLaunch))
    return ::testing::AssertionFailure() << "no island was drawn";
  if (!expandedPanelBottom())
    if (auto opened = openIslandWithClick(island); !opened) return opened;
  const int mid = desk->width() / 2;
  const auto panelPrint = [&] { return printOf(mid - 380, mid + 380, 0, 420); };
  const auto panelStill = [&] { return settled(mid - 380, mid + 380, 0, 420); };
  std::optional<int> bottom;
  // The bottom is read twice: first to see that the panel has come, then again once it is still,
  // since the first value may be from the middle of its slide. The click below is placed from the
  // second.
  if (!DesktopDriver::waitFor([&] { return (bottom = expandedPanelBottom()).has_value(); }, kChange) || !panelStill() ||
      !(bottom = expandedPanelBottom()))
    return ::testing::AssertionFailure() << "the open notch showed no welcome card over the expanded panel";
  desk->screenshot("home-stage-road-welcome", 420);
  const int stageX = mid - 362;
  // The dock's first module, 25 pt above the panel's bottom: the welcome goes.
  auto before = panelPrint();
  desk->clickAt(stageX + 58, *bottom - 25);
  // The change is awaited before the stillness; the other way round, a panel that had not yet
  // reacted to the click would pass as at rest.
  if (!DesktopDriver::waitFor([&] { return panelPrint() != before; }, kChange) || !panelStill())
    return ::testing::AssertionFailure() << "the dock's first module did not open";
  // Home, the strip's first segment and the current mode: back to its stage. (When the
  // module was the panel's tab already, the dock's press went back to the stage itself, and
  // Home changes nothing more.)
  desk->clickAt(stageX + 12, 22);
  desk->moveTo(island.midX(), 100);
  if (!panelStill()) return ::testing::AssertionFailure() << "Home's stage never came to rest";
  desk->screenshot("home-stage-road-stage", 420);
  if (!expandedPanelBottom()) return ::testing::AssertionFailure() << "Home's segment left no stage open";
  return ::testing::AssertionSuccess();
}

// Looks only at direct children of the root, from the bottom of the stack up, and takes the first
// with that name. The list and each name are allocated by Xlib and freed here.
Window LaunchSuite::windowNamed(const std::string& wanted) const {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (!XQueryTree(desk->display(), DefaultRootWindow(desk->display()), &root, &parent, &children, &n)) return 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(desk->display(), children[i], &name) && name) {
      if (std::string(name) == wanted) found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

std::optional<std::array<int, 4>> LaunchSuite::dragPictureOver(int x, int y) const {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  std::optional<std::array<int, 4>> found;
  if (!XQueryTree(desk->display(), DefaultRootWindow(desk->display()), &root, &parent, &children, &n)) return found;
  // Bottom to top: the last one over the point lies on top.
  for (unsigned i = 0; i < n; ++i) {
    XWindowAttributes a;
    // A window that vanished since the listing makes this call fail and is passed over.
    if (!XGetWindowAttributes(desk->display(), children[i], &a) || a.map_state != IsViewable || !a.override_redirect)
      continue;
    if (x < a.x || y < a.y || x >= a.x + a.width || y >= a.y + a.height) continue;
    char* name = nullptr;
    const bool named = XFetchName(desk->display(), children[i], &name) && name;
    if (name) XFree(name);
    // Later matches replace earlier ones. A named window over the point is ignored and does not
    // hide the unnamed one beneath it.
    if (!named) found = std::array<int, 4>{a.x, a.y, a.width, a.height};
  }
  if (children) XFree(children);
  return found;
}

std::optional<std::pair<int, int>> LaunchSuite::cardButton(int half) const {
  const int mid = desk->width() / 2;
  int top = -1, bottom = -1, left = 10000;
  for (int y = 40; y < desk->height(); ++y) {
    // Only rows with the card's dark ground near both of its sides are searched.
    if (!desk->darkAt(mid - half + 6, y) || !desk->darkAt(mid + half - 6, y)) continue;
    int run = 0, best = 0, start = 0, bestStart = 0;
    for (int x = mid; x < mid + half - 8; ++x) {
      // True when each channel is at least 0xF0: 0xF5F0FF counts as white, 0xEFFFFF does not.
      if ((desk->pixelAt(x, y) & 0xF0F0F0) == 0xF0F0F0) {
        if (run++ == 0) start = x;
        if (run > best) best = run, bestStart = start;
      } else {
        run = 0;
      }
    }
    // White runs shorter than 60 are taken for lettering or icons, not a button.
    if (best < 60) continue;
    // Gaps of up to 16 rows, such as a label cutting the white, stay in one button; a larger one
    // starts anew, so the lowest button wins. White rows 300 to 339 and 500 to 539 leave top 500
    // and bottom 539, middle row 519.
    if (bottom < 0 || y - bottom > 16) top = y, left = 10000;
    bottom = y;
    left = std::min(left, bestStart);
  }
  if (top < 0) return std::nullopt;
  return std::make_pair(left, (top + bottom) / 2);
}

// Walks outwards from the middle column, which is not itself tested. With no dark neighbour both
// edges are the middle, a width of 0.
std::pair<int, int> LaunchSuite::edges(int y) const {
  const int mid = desk->width() / 2;
  int l = mid, r = mid;
  while (l > 0 && desk->darkAt(l - 1, y)) --l;
  while (r < desk->width() - 1 && desk->darkAt(r + 1, y)) ++r;
  return {l, r};
}

// Both ends are included, hence the + 1: x0 10 and x1 12 read three columns. A failed read gives 0
// without calling `test`.
int LaunchSuite::countIn(int x0, int x1, int y0, int y1, const std::function<bool(unsigned)>& test) const {
  XImage* img = XGetImage(desk->display(), DefaultRootWindow(desk->display()), x0, y0, unsigned(x1 - x0 + 1),
                          unsigned(y1 - y0 + 1), AllPlanes, ZPixmap);
  if (!img) return 0;
  int n = 0;
  for (int x = 0; x <= x1 - x0; ++x)
    for (int y = 0; y <= y1 - y0; ++y) n += test(rgbAt(img, x, y));
  XDestroyImage(img);
  return n;
}

int LaunchSuite::sharpestStep(int x0, int x1, int y0, int y1) const {
  XImage* img = XGetImage(desk->display(), DefaultRootWindow(desk->display()), x0, y0, unsigned(x1 - x0 + 1),
                          unsigned(y1 - y0 + 1), AllPlanes, ZPixmap);
  if (!img) return 0;
  int most = 0;
  for (int y = 0; y <= y1 - y0; ++y)
    for (int x = 0; x < x1 - x0; ++x) {
      const unsigned a = rgbAt(img, x, y), b = rgbAt(img, x + 1, y);
      // Compares each channel by itself: 0x202020 beside 0xE0E0E0 is a step of 192. Only
      // neighbours in a row are compared, so a purely horizontal edge does not show.
      for (int shift : {0, 8, 16}) most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    }
  XDestroyImage(img);
  return most;
}

// Folds each pixel into an FNV-style hash in reading order, so the same colours in other places
// give another print. A failed read gives 0.
std::size_t LaunchSuite::printOf(int x0, int x1, int y0, int y1) const {
  XImage* img = XGetImage(desk->display(), DefaultRootWindow(desk->display()), x0, y0, unsigned(x1 - x0 + 1),
                          unsigned(y1 - y0 + 1), AllPlanes, ZPixmap);
  if (!img) return 0;
  std::size_t h = 1469598103934665603ull;
  for (int y = 0; y <= y1 - y0; ++y)
    for (int x = 0; x <= x1 - x0; ++x) h = (h ^ rgbAt(img, x, y)) * 1099511628211ull;
  XDestroyImage(img);
  return h;
}

// The far ends are left out here, unlike in countIn and printOf: (0, 0, 10, 5) gives 50 pixels,
// with (x, y) at index y * 10 + x.
std::vector<unsigned> LaunchSuite::pixelsIn(int x0, int y0, int x1, int y1) const {
  std::vector<unsigned> out;
  XImage* img = XGetImage(desk->display(), DefaultRootWindow(desk->display()), x0, y0, unsigned(x1 - x0), unsigned(y1 - y0),
                          AllPlanes, ZPixmap);
  if (!img) return out;
  for (int y = 0; y < y1 - y0; ++y)
    for (int x = 0; x < x1 - x0; ++x) out.push_back(rgbAt(img, x, y));
  XDestroyImage(img);
  return out;
}

// Reads below the fixture's own home, so a launch given another halvoHome is not seen here.
std::string LaunchSuite::savedHome() const {
  platform::RunLoop loop;
  const platform::Paths paths(home.path);
  auto defaults = platform::UserDefaults::standard(paths, loop);
  const auto d = defaults->dataForKey("spaces.v1.home");
  return d ? std::string(d->begin(), d->end()) : std::string();
}

bool LaunchSuite::settled(int x0, int x1, int y0, int y1, std::chrono::milliseconds cap) const {
  // No x is both at least 1 and at most 0, so this range is empty and nothing is left out.
  return settled(x0, x1, y0, y1, {1, 0, 1, 0}, cap);
}

bool LaunchSuite::settled(int x0, int x1, int y0, int y1, std::array<int, 4> apart, std::chrono::milliseconds cap) const {
  auto read = [&] {
    std::vector<unsigned> px;
    XImage* img = XGetImage(desk->display(), DefaultRootWindow(desk->display()), x0, y0, unsigned(x1 - x0 + 1),
                            unsigned(y1 - y0 + 1), AllPlanes, ZPixmap);
    if (!img) return px;
    px.reserve(std::size_t(x1 - x0 + 1) * std::size_t(y1 - y0 + 1));
    for (int y = 0; y <= y1 - y0; ++y)
      for (int x = 0; x <= x1 - x0; ++x) {
        // `apart` is in screen coordinates, so the rectangle's origin is added back. Its pixels
        // are recorded as 0 in every read and so can't make two reads differ.
        const bool left = x0 + x >= apart[0] && x0 + x <= apart[1] && y0 + y >= apart[2] && y0 + y <= apart[3];
        px.push_back(left ? 0u : rgbAt(img, x, y));
      }
    XDestroyImage(img);
    return px;
  };
  auto last = read();
  // A sanitized program's frames can come further apart than two looks: the gap is scaled
  // like every wait, or a slide between two frames passes as at rest.
  return DesktopDriver::waitFor(
      [&] {
        // waitFor also rests at least as long as a look took, so from the second look on the reads
        // are at least twice this gap apart.
        std::this_thread::sleep_for(launchCap(std::chrono::milliseconds(150)));
        auto now = read();
        // An empty read is a failed one; two of them in a row must not pass as a still picture.
        const bool same = !now.empty() && now == last;
        // Kept after a mismatch too, so each read is compared with the one just before it and not
        // with the first.
        last = std::move(now);
        return same;
      },
      cap);
}

}  // namespace halvo::test
