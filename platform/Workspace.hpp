#pragma once
// The desktop around us: which program is frontmost, what windows are on screen, and
// opening URLs and files with the desktop's default handlers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DesktopEntries.hpp"
#include "platform/Geometry.hpp"
#include "platform/Signal.hpp"

namespace halvo::platform {

struct RunningApp {
  int pid = -1;
  std::string executable;  // full path of the program, empty when unknown
  std::string name;        // the window class's program name, else the executable's name
  bool operator==(const RunningApp&) const = default;
};

// A program as the desktop names it.
struct AppIdentity {
  RunningApp app;
  // The desktop-entry id ("org.gnome.Terminal"): the window's _GTK_APPLICATION_ID or
  // _KDE_NET_WM_DESKTOP_FILE, else the entry whose StartupWMClass is the window class,
  // else the class lower-cased; empty when the window has none of these.
  std::string appID;
  std::string displayName;  // the entry's Name, else the program's name
  bool operator==(const AppIdentity&) const = default;
};

// Layers as the platform numbers them, so full-screen and open-menu rules read the same.
namespace WindowLayer {
inline constexpr int desktop = -2147483623;
inline constexpr int normal = 0;
inline constexpr int dock = 20;
inline constexpr int mainMenu = 24;
inline constexpr int status = 25;
inline constexpr int popUpMenu = 101;
inline constexpr int tooltip = 102;
// An override-redirect window that names no type: a tool's helper as often as a menu.
inline constexpr int untypedPopUp = 103;
}  // namespace WindowLayer

struct WindowInfo {
  std::uint64_t id = 0;
  int ownerPid = -1;
  std::string ownerName;
  std::string title;
  Rect bounds;  // program coordinates
  int layer = WindowLayer::normal;
  bool fullScreen = false;
  std::optional<double> alpha = std::nullopt;  // the window's opacity when it states one (0...1)
  bool operator==(const WindowInfo&) const = default;
};

// Moments when a copied secret must go: the screens sleep, the machine sleeps, the
// session is switched away from, the screen locks.
enum class SessionEvent { screensDidSleep, willSleep, sessionDidResignActive, screenLocked };

class Workspace {
 public:
  virtual ~Workspace() = default;
  virtual std::optional<RunningApp> frontmostApplication() const = 0;
  // The frontmost program with its app id.
  virtual std::optional<AppIdentity> frontmostIdentity() const { return std::nullopt; }
  // The programs with a normal window on screen, one per app id, in client-list order.
  virtual std::vector<AppIdentity> runningApplications() const { return {}; }
  // The installed desktop entry of an app id; none when no entry has that id.
  virtual std::optional<AppEntry> appEntry(const std::string& /*id*/) const { return std::nullopt; }
  // On-screen windows, front to back.
  virtual std::vector<WindowInfo> windows() const = 0;
  // A URL ("https://...", "file://...") or an absolute path; false when it could not be
  // handed to the desktop.
  virtual bool open(std::string_view urlOrPath) = 0;
  // Brings the program's top-level window forward (restored first when minimised);
  // false when no window of that process is there.
  virtual bool activate(int pid) = 0;
  // Asks the program's top-level windows to close, as their close button would; false
  // when no window of that process is there.
  virtual bool closeWindows(int /*pid*/) { return false; }
  // Whether the screens are lit (the display power state): false while they stand by,
  // are suspended or off; none when the display cannot tell.
  virtual std::optional<bool> screensAwake() const { return std::nullopt; }
  // False when the display has no power states at all (no power management, as on a
  // virtual screen): none will ever be read, so nothing needs to look.
  virtual bool screensPowerReadable() const { return true; }

  Signal<std::optional<RunningApp>>& frontmostChanged() { return frontmostChanged_; }
  Signal<SessionEvent>& sessionEvents() { return sessionEvents_; }
  // The screen was unlocked (what the keychain waited for).
  Signal<>& screenUnlocked() { return screenUnlocked_; }
  // A program's window came or went (the window manager's client list changed).
  Signal<>& applicationsChanged() { return applicationsChanged_; }
  // What fills the screen may have changed without another program coming to the front:
  // the active window went full screen or back, another window or desktop became active.
  Signal<>& activeSpaceChanged() { return activeSpaceChanged_; }

 protected:
  Signal<std::optional<RunningApp>> frontmostChanged_;
  Signal<SessionEvent> sessionEvents_;
  Signal<> screenUnlocked_;
  Signal<> applicationsChanged_;
  Signal<> activeSpaceChanged_;
};

class MemoryWorkspace final : public Workspace {
 public:
  std::optional<RunningApp> frontmostApplication() const override { return frontmost_; }
  std::vector<WindowInfo> windows() const override { return windows_; }
  std::optional<AppIdentity> frontmostIdentity() const override { return frontmostIdentity_; }
  std::vector<AppIdentity> runningApplications() const override { return running_; }
  // Also posts the change of the frontmost program.
  void setFrontmostIdentity(std::optional<AppIdentity> app) {
    frontmostIdentity_ = app;
    setFrontmost(app ? std::optional(app->app) : std::nullopt);
  }
  void setRunning(std::vector<AppIdentity> apps) { running_ = std::move(apps); }
  bool closeWindows(int pid) override {
    closed.push_back(pid);
    for (const auto& a : running_)
      if (a.app.pid == pid) return true;
    return false;
  }
  std::vector<int> closed;
  std::optional<AppEntry> appEntry(const std::string& id) const override { return entries_.entry(id); }
  void setEntries(DesktopEntries entries) { entries_ = std::move(entries); }
  bool open(std::string_view urlOrPath) override;
  // Activates a process that has a window in windows().
  bool activate(int pid) override;
  const std::vector<int>& activated() const { return activated_; }

  void setFrontmost(std::optional<RunningApp> app);
  void setWindows(std::vector<WindowInfo> windows) { windows_ = std::move(windows); }
  void changeActiveSpace() { activeSpaceChanged_.emit(); }
  void post(SessionEvent event) { sessionEvents_.emit(event); }
  void setOpenSucceeds(bool ok) { openSucceeds_ = ok; }
  std::optional<bool> screensAwake() const override { return screensAwake_; }
  void setScreensAwake(std::optional<bool> awake) { screensAwake_ = awake; }
  bool screensPowerReadable() const override { return screensPowerReadable_; }
  void setScreensPowerReadable(bool readable) { screensPowerReadable_ = readable; }
  const std::vector<std::string>& opened() const { return opened_; }

 private:
  std::optional<RunningApp> frontmost_;
  std::vector<WindowInfo> windows_;
  std::optional<AppIdentity> frontmostIdentity_;
  std::vector<AppIdentity> running_;
  DesktopEntries entries_;
  std::vector<std::string> opened_;
  std::vector<int> activated_;
  bool openSucceeds_ = true;
  std::optional<bool> screensAwake_;
  bool screensPowerReadable_ = true;
};

}  // namespace halvo::platform
