#pragma once
// The status-bar item where the desktop hosts one: a StatusNotifierItem on the session
// bus with its menu as com.canonical.dbusmenu (ItemIsMenu), the glyph as pixmaps, the
// orange one while approvals wait. Shown = our item's bus name owned and registered
// with the desktop's watcher; hidden = the name released. No watcher: one log line.
// Any peer may call the item and its menu: unknown ids, methods or argument types get
// a D-Bus error.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Signal.hpp"

namespace halvo::platform {
class DBus;
class DBusValue;
}  // namespace halvo::platform

namespace halvo {

inline constexpr const char* kStatusItemPath = "/StatusNotifierItem";
inline constexpr const char* kStatusMenuPath = "/MenuBar";
inline constexpr const char* kStatusWatcherName = "org.kde.StatusNotifierWatcher";

class StatusItem {
 public:
  // The menu's item actions, and what the menu reads just before it opens.
  struct Actions {
    std::function<void()> togglePanel, openSettings, openFeedback, takeTour, toggleLaunchAtLogin, quit;
    std::function<bool()> launchAtLoginEnabled;
    std::function<bool()> tourRunningThisRun;
  };
  // The menu's slots, in order (ids 1 to 8; 0 is the root).
  enum class Slot { openHalvo = 1, settings, feedback, tour, separator1, launchAtLogin, separator2, quit };

  StatusItem(platform::DBus& bus, Actions actions, std::function<void(const std::string&)> log, int pid);
  ~StatusItem();
  StatusItem(const StatusItem&) = delete;
  StatusItem& operator=(const StatusItem&) = delete;

  // Owns and registers the item's name, or releases it. A new item counts as visible
  // but is on the bus only from its first setVisible(true).
  void setVisible(bool visible);
  bool visible() const;
  // The tint while approvals wait (NeedsAttention with the orange pixmap).
  void setAttention(bool pending);
  std::string busName() const;

  // The glyph's pixmap at `size` (ARGB32, network byte order), in white or the orange.
  static std::vector<std::uint8_t> glyph(int size, bool attention);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace halvo
