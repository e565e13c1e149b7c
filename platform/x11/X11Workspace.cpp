// The frontmost program from _NET_ACTIVE_WINDOW (or the focus when no window manager
// says), the on-screen windows from the window manager's stacking list (or the root's
// children), and xdg-open for URLs and files.
#include <X11/Xatom.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/DesktopEntries.hpp"
#include "platform/DesktopOpener.hpp"
#include "platform/Log.hpp"
#include "platform/SessionMonitor.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/x11/Backends.hpp"
// After Xlib: the header leans on its macros.
#include <X11/extensions/dpms.h>

namespace halvo::platform::x11 {
namespace {

class X11Workspace final : public Workspace {
 public:
  explicit X11Workspace(XCore& x) : x_(x) {
    x_.addRootMask(PropertyChangeMask);
    handler_ = x_.addGlobalHandler([this](XEvent& ev) {
      if (ev.type == PropertyNotify && ev.xproperty.window == x_.root && ev.xproperty.atom == x_.atom("_NET_CLIENT_LIST"))
        applicationsChanged_.emit();
      if (ev.type == PropertyNotify && ev.xproperty.window == x_.root &&
          ev.xproperty.atom == x_.atom("_NET_ACTIVE_WINDOW")) {
        auto now = frontmostApplication();
        if (now != last_) {
          last_ = now;
          frontmostChanged_.emit(now);
        }
        watchActiveWindow();
        activeSpaceChanged_.emit();
      }
      if (ev.type == PropertyNotify && ev.xproperty.window == x_.root &&
          ev.xproperty.atom == x_.atom("_NET_CURRENT_DESKTOP"))
        activeSpaceChanged_.emit();
      // The active window's own state says when it goes full screen or comes back.
      if (ev.type == PropertyNotify && watched_ != None && ev.xproperty.window == watched_ &&
          ev.xproperty.atom == x_.atom("_NET_WM_STATE"))
        activeSpaceChanged_.emit();
    });
    last_ = frontmostApplication();
    watchActiveWindow();
    session_ = SessionMonitor::forThisSession(x_.loop);
    sessionSub_ = session_->events().connect([this](SessionEvent e) { sessionEvents_.emit(e); });
    unlockSub_ = session_->unlocks().connect([this] { screenUnlocked_.emit(); });
    watchApplicationFolders();
  }
  ~X11Workspace() override {
    unwatch();
    x_.removeGlobalHandler(handler_);
    appsWatch_.reset();
    if (appsFd_ >= 0) ::close(appsFd_);
    *alive_ = false;
    if (reader_.joinable()) reader_.join();
  }

  std::optional<bool> screensAwake() const override {
    int event = 0, error = 0;
    if (!DPMSQueryExtension(x_.dpy, &event, &error) || !DPMSCapable(x_.dpy)) return std::nullopt;
    CARD16 level = 0;
    BOOL enabled = False;
    if (!DPMSInfo(x_.dpy, &level, &enabled)) return std::nullopt;
    // With power saving off the screens are never put to sleep.
    return !enabled || level == DPMSModeOn;
  }

  bool screensPowerReadable() const override {
    if (!powerReadable_) {
      int event = 0, error = 0;
      powerReadable_ = DPMSQueryExtension(x_.dpy, &event, &error) && DPMSCapable(x_.dpy);
    }
    return *powerReadable_;
  }

  // The client window that has the pid of the active window or the focus.
  Window frontmostWindow() const {
    Window w = None;
    Property p = readProperty(x_.dpy, x_.root, x_.atom("_NET_ACTIVE_WINDOW"));
    if (auto v = p.longs(); !v.empty()) w = Window(v[0]);
    if (w == None) {
      int revert;
      XGetInputFocus(x_.dpy, &w, &revert);
      if (w == PointerRoot) w = None;
    }
    ErrorTrap trap(x_.dpy);
    for (int depth = 0; w != None && w != x_.root && depth < 16; ++depth) {
      if (pidOf(w) > 0) return w;
      Window r, parent, *children = nullptr;
      unsigned n = 0;
      if (!XQueryTree(x_.dpy, w, &r, &parent, &children, &n)) break;
      if (children) XFree(children);
      w = parent;
    }
    return None;
  }

  std::optional<RunningApp> frontmostApplication() const override {
    Window w = None;
    Property p = readProperty(x_.dpy, x_.root, x_.atom("_NET_ACTIVE_WINDOW"));
    if (auto v = p.longs(); !v.empty()) w = Window(v[0]);
    if (w == None) {
      int revert;
      XGetInputFocus(x_.dpy, &w, &revert);
      if (w == PointerRoot) w = None;
    }
    ErrorTrap trap(x_.dpy);
    // The client window may be a child of what has the focus, or the focus a child of it.
    for (int depth = 0; w != None && w != x_.root && depth < 16; ++depth) {
      int pid = pidOf(w);
      if (pid > 0) return appFor(pid, w);
      Window r, parent, *children = nullptr;
      unsigned n = 0;
      if (!XQueryTree(x_.dpy, w, &r, &parent, &children, &n)) break;
      if (children) XFree(children);
      w = parent;
    }
    return std::nullopt;
  }

  std::vector<WindowInfo> windows() const override {
    ErrorTrap trap(x_.dpy);
    const std::vector<Window> stack = topLevel("_NET_CLIENT_LIST_STACKING");
    std::vector<WindowInfo> out;
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {  // front to back
      XWindowAttributes a;
      if (!XGetWindowAttributes(x_.dpy, *it, &a) || a.map_state != IsViewable || a.c_class == InputOnly) continue;
      int rx = 0, ry = 0;
      Window child;
      XTranslateCoordinates(x_.dpy, *it, x_.root, 0, 0, &rx, &ry, &child);
      WindowInfo info;
      info.id = *it;
      info.bounds = x_.coords.toUp(rx / x_.scale, ry / x_.scale, a.width / x_.scale, a.height / x_.scale);
      info.ownerPid = pidOf(*it);
      if (info.ownerPid > 0) info.ownerName = appFor(info.ownerPid, *it).name;
      char* name = nullptr;
      if (XFetchName(x_.dpy, *it, &name) && name) {
        info.title = name;
        XFree(name);
      }
      info.layer = layerOf(*it, a.override_redirect);
      Property st = readProperty(x_.dpy, *it, x_.atom("_NET_WM_STATE"));
      for (long s : st.longs())
        if (Atom(s) == x_.atom("_NET_WM_STATE_FULLSCREEN")) info.fullScreen = true;
      Property op = readProperty(x_.dpy, *it, x_.atom("_NET_WM_WINDOW_OPACITY"));
      if (auto o = op.longs(); !o.empty()) info.alpha = static_cast<double>(static_cast<std::uint32_t>(o[0])) / 0xFFFFFFFFu;
      out.push_back(std::move(info));
    }
    return out;
  }

  bool open(std::string_view target) override {
    // Only URLs and absolute paths: never something xdg-open could read as an option.
    bool url = target.find("://") != std::string_view::npos || target.starts_with("mailto:");
    if (target.empty() || target.front() == '-' || (!url && target.front() != '/') ||
        target.find('\0') != std::string_view::npos) {
      Log::info("Workspace", "refused to open something that is neither a URL nor an absolute path");
      return false;
    }
    // A link nothing takes is no success: the caller says so where the person looks.
    return runDesktopOpener("xdg-open", std::string(target));
  }

  // The clients with that _NET_WM_PID: when every one is iconic, all are restored (a map
  // for a window manager to honour); then the last is asked forward with
  // _NET_ACTIVE_WINDOW from a pager (source 2); with no window manager it is raised and
  // given the focus directly.
  bool activate(int pid) override {
    if (pid < 2) return false;
    ErrorTrap trap(x_.dpy);
    std::vector<Window> windows;
    for (Window w : topLevel("_NET_CLIENT_LIST"))
      if (pidOf(w) == pid) windows.push_back(w);
    if (windows.empty()) return false;
    const Window target = windows.back();
    std::vector<Window> iconic;  // a window whose state does not read is passed over
    bool anyShown = false;
    for (Window w : windows) {
      XWindowAttributes attrs{};
      if (!XGetWindowAttributes(x_.dpy, w, &attrs)) continue;
      if (attrs.map_state == IsViewable) anyShown = true;
      else iconic.push_back(w);
    }
    if (!anyShown)
      for (Window w : iconic) XMapWindow(x_.dpy, w);
    if (x_.windowManagerRuns()) {
      const long fromPager = 2;
      x_.askWindowManager(target, "_NET_ACTIVE_WINDOW", {fromPager, CurrentTime});
    } else {
      XRaiseWindow(x_.dpy, target);
      XSetInputFocus(x_.dpy, target, RevertToParent, CurrentTime);
    }
    XFlush(x_.dpy);
    return true;
  }

  // A window that takes WM_DELETE_WINDOW is asked directly; the window manager is asked
  // too (_NET_CLOSE_WINDOW), for the windows it closes its own way.
  bool closeWindows(int pid) override {
    if (pid < 2) return false;
    ErrorTrap trap(x_.dpy);
    bool any = false;
    const Atom protocols = x_.atom("WM_PROTOCOLS"), del = x_.atom("WM_DELETE_WINDOW");
    for (Window w : topLevel("_NET_CLIENT_LIST")) {
      if (pidOf(w) != pid) continue;
      any = true;
      Atom* list = nullptr;
      int n = 0;
      bool takesDelete = false;
      if (XGetWMProtocols(x_.dpy, w, &list, &n)) {
        for (int i = 0; i < n; ++i) takesDelete = takesDelete || list[i] == del;
        XFree(list);
      }
      if (takesDelete) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = protocols;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = long(del);
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(x_.dpy, w, False, NoEventMask, &ev);
      }
      if (x_.windowManagerRuns()) x_.askWindowManager(w, "_NET_CLOSE_WINDOW", {CurrentTime, 2});
    }
    XFlush(x_.dpy);
    return any;
  }

 private:
  // The window manager's list under that root property, else the root's children.
  std::vector<Window> topLevel(const char* property) const {
    std::vector<Window> out;
    Property p = readProperty(x_.dpy, x_.root, x_.atom(property));
    if (auto v = p.longs(); !v.empty()) {
      for (long w : v) out.push_back(Window(w));
      return out;
    }
    Window r, parent, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(x_.dpy, x_.root, &r, &parent, &children, &n)) {
      out.assign(children, children + n);
      if (children) XFree(children);
    }
    return out;
  }

  int pidOf(Window w) const {
    Property p = readProperty(x_.dpy, w, x_.atom("_NET_WM_PID"));
    auto v = p.longs();
    return v.empty() ? -1 : int(v[0]);
  }

  RunningApp appFor(int pid, Window w) const {
    RunningApp app;
    app.pid = pid;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (!ec) app.executable = exe.string();
    XClassHint cls{};
    if (XGetClassHint(x_.dpy, w, &cls)) {
      if (cls.res_class) app.name = cls.res_class;
      if (cls.res_name) XFree(cls.res_name);
      if (cls.res_class) XFree(cls.res_class);
    }
    if (app.name.empty() && !app.executable.empty()) app.name = std::filesystem::path(app.executable).filename();
    return app;
  }

  AppIdentity identityFor(int pid, Window w) const {
    AppIdentity id;
    id.app = appFor(pid, w);
    std::string wmClass;
    XClassHint cls{};
    if (XGetClassHint(x_.dpy, w, &cls)) {
      if (cls.res_class) wmClass = cls.res_class;
      if (cls.res_name) XFree(cls.res_name);
      if (cls.res_class) XFree(cls.res_class);
    }
    const auto index = installedEntries();
    const DesktopEntries& entries = *index;
    for (const char* property : {"_GTK_APPLICATION_ID", "_KDE_NET_WM_DESKTOP_FILE"}) {
      const Property p = readProperty(x_.dpy, w, x_.atom(property));
      if (p.format == 8 && !p.data.empty()) {
        id.appID.assign(p.data.begin(), p.data.end());
        while (!id.appID.empty() && id.appID.back() == '\0') id.appID.pop_back();
        if (id.appID.ends_with(".desktop")) id.appID.resize(id.appID.size() - 8);
        if (!id.appID.empty()) break;
      }
    }
    if (id.appID.empty() && !wmClass.empty()) {
      const auto found = entries.idOfClass.find(wmClass);
      id.appID = found != entries.idOfClass.end() ? found->second : platform::asciiLowered(wmClass);
    }
    const auto named = entries.byID.find(id.appID);
    id.displayName = named != entries.byID.end() && !named->second.name.empty() ? named->second.name : id.app.name;
    return id;
  }

  std::optional<AppEntry> appEntry(const std::string& id) const override { return installedEntries()->entry(id); }

  std::optional<AppIdentity> frontmostIdentity() const override {
    const Window w = frontmostWindow();
    if (w == None) return std::nullopt;
    ErrorTrap trap(x_.dpy);
    return identityFor(pidOf(w), w);
  }

  std::vector<AppIdentity> runningApplications() const override {
    ErrorTrap trap(x_.dpy);
    std::vector<AppIdentity> out;
    std::set<std::string> seen;
    for (Window w : topLevel("_NET_CLIENT_LIST")) {
      const int layer = layerOf(w, false);
      if (layer != WindowLayer::normal) continue;
      const Property type = readProperty(x_.dpy, w, x_.atom("_NET_WM_WINDOW_TYPE"));
      bool normal = type.longs().empty();
      for (long t : type.longs()) normal = normal || x_.atomName(Atom(t)) == "_NET_WM_WINDOW_TYPE_NORMAL";
      if (!normal) continue;
      auto app = identityFor(pidOf(w), w);
      if (app.appID.empty() || !seen.insert(app.appID).second) continue;
      out.push_back(std::move(app));
    }
    return out;
  }

  int layerOf(Window w, bool overrideRedirect) const {
    Property p = readProperty(x_.dpy, w, x_.atom("_NET_WM_WINDOW_TYPE"));
    for (long t : p.longs()) {
      std::string name = x_.atomName(Atom(t));
      if (name == "_NET_WM_WINDOW_TYPE_DESKTOP") return WindowLayer::desktop;
      if (name == "_NET_WM_WINDOW_TYPE_DOCK") return WindowLayer::dock;
      if (name == "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU" || name == "_NET_WM_WINDOW_TYPE_POPUP_MENU" ||
          name == "_NET_WM_WINDOW_TYPE_MENU" || name == "_NET_WM_WINDOW_TYPE_COMBO")
        return WindowLayer::popUpMenu;
      if (name == "_NET_WM_WINDOW_TYPE_TOOLTIP" || name == "_NET_WM_WINDOW_TYPE_NOTIFICATION")
        return WindowLayer::tooltip;
      if (name == "_NET_WM_WINDOW_TYPE_NORMAL" || name == "_NET_WM_WINDOW_TYPE_DIALOG") return WindowLayer::normal;
    }
    // Untyped override-redirect windows may be menus, or a tool's invisible helper: the
    // notch decides by where they are.
    return overrideRedirect ? WindowLayer::untypedPopUp : WindowLayer::normal;
  }

  // Hears the active client window's property changes (its _NET_WM_STATE), and no longer
  // the one before it. Our mask on another client's window touches no one else's.
  void watchActiveWindow() {
    Window active = None;
    Property p = readProperty(x_.dpy, x_.root, x_.atom("_NET_ACTIVE_WINDOW"));
    if (auto v = p.longs(); !v.empty()) active = Window(v[0]);
    if (active == watched_) return;
    unwatch();
    if (active == None || active == x_.root || x_.ownsWindow(active)) return;
    ErrorTrap trap(x_.dpy);  // it may be gone already
    XSelectInput(x_.dpy, active, PropertyChangeMask);
    watched_ = active;
  }
  void unwatch() {
    if (watched_ == None) return;
    ErrorTrap trap(x_.dpy);
    XSelectInput(x_.dpy, watched_, NoEventMask);
    watched_ = None;
  }

  // What changes an applications folder's entries, and what makes a folder that is not
  // there yet (only its making: a busy data folder's own files are none of the index's).
  static constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_CLOSE_WRITE |
                                                 IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR;
  static constexpr std::uint32_t kAboveEvents = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;

  struct WatchedFolder {
    std::filesystem::path path;
    std::uint32_t events;
  };

  // Every folder whose change may change the index: each applications folder and the
  // folders below it, or, for one not made yet, the nearest folder above it that is.
  static std::vector<WatchedFolder> foldersToWatch() {
    std::vector<WatchedFolder> out;
    for (const auto& folder : DesktopEntries::folders()) {
      std::error_code ec;
      if (std::filesystem::is_directory(folder, ec)) {
        out.push_back({folder, kFolderEvents});
        for (std::filesystem::recursive_directory_iterator it(folder, ec), last; !ec && it != last; it.increment(ec))
          if (it->is_directory(ec)) out.push_back({it->path(), kFolderEvents});
        continue;
      }
      for (auto up = folder.parent_path(); !up.empty(); up = up.parent_path()) {
        if (std::filesystem::is_directory(up, ec)) {
          out.push_back({up, kAboveEvents});
          break;
        }
        if (up == up.root_path()) break;
      }
    }
    return out;
  }

  // The installed programs' index: read at its first use, then read again off the loop
  // whenever an applications folder changes, so a program installed or renamed while
  // Halvo runs is named as the desktop now names it.
  std::shared_ptr<const DesktopEntries> installedEntries() const {
    std::lock_guard lock(entriesMutex_);
    if (!entries_) {
      // Watched before they are read, so no change falls between the two.
      (void)watchFolders(foldersToWatch());
      entries_ = std::make_shared<const DesktopEntries>(DesktopEntries::read());
    }
    return entries_;
  }

  // Adds the folders' watches (adding one twice keeps one); true when one is new. The
  // caller holds entriesMutex_.
  bool watchFolders(const std::vector<WatchedFolder>& folders) const {
    bool added = false;
    if (appsFd_ < 0) return added;
    for (const auto& folder : folders)
      if (const int wd = ::inotify_add_watch(appsFd_, folder.path.c_str(), folder.events);
          wd >= 0 && watchedFolders_.insert(wd).second)
        added = true;
    return added;
  }

  void watchApplicationFolders() {
    appsFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (appsFd_ < 0) return;
    appsWatch_ = x_.loop.watch(appsFd_, FdEvent::readable, [this](unsigned) { applicationFoldersChanged(); });
  }

  void applicationFoldersChanged() {
    alignas(inotify_event) char buf[4096];
    while (::read(appsFd_, buf, sizeof buf) > 0) {
    }
    if (reading_) {
      readAgain_ = true;
      return;
    }
    readEntriesAside();
  }

  // The folders are read on a thread of their own; the new index is taken, and the
  // folders it came from watched, on the loop.
  void readEntriesAside() {
    reading_ = true;
    if (reader_.joinable()) reader_.join();
    RunLoop& loop = x_.loop;
    std::weak_ptr<bool> alive = alive_;
    reader_ = std::thread([this, &loop, alive] {
      auto fresh = std::make_shared<const DesktopEntries>(DesktopEntries::read());
      auto folders = foldersToWatch();
      loop.post([this, alive, fresh = std::move(fresh), folders = std::move(folders)]() mutable {
        if (auto a = alive.lock(); !a || !*a) return;
        {
          std::lock_guard lock(entriesMutex_);
          // A folder watched for the first time may have changed before its watch: once
          // watched, it is read again.
          if (watchFolders(folders)) readAgain_ = true;
          entries_ = std::move(fresh);
        }
        reading_ = false;
        if (std::exchange(readAgain_, false)) readEntriesAside();
      });
    });
  }

  XCore& x_;
  int handler_ = 0;
  mutable std::mutex entriesMutex_;
  mutable std::shared_ptr<const DesktopEntries> entries_;
  int appsFd_ = -1;
  FdWatch appsWatch_;
  bool reading_ = false, readAgain_ = false;
  mutable std::set<int> watchedFolders_;  // the watch descriptors added, to know a new one
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::thread reader_;
  Window watched_ = None;
  std::optional<RunningApp> last_;
  // Whether the server manages the screens' power; asked once, it does not change.
  mutable std::optional<bool> powerReadable_;
  std::unique_ptr<SessionMonitor> session_;
  Subscription unlockSub_;
  Subscription sessionSub_;
};

}  // namespace

std::unique_ptr<Workspace> makeWorkspace(XCore& x) { return std::make_unique<X11Workspace>(x); }

}  // namespace halvo::platform::x11
