#pragma once
// The one settings window of a run: built on its first opening and kept, opened at a
// section with a log line naming who asked, closed by its close button or its keys
// (Escape, Ctrl+.), and saying whether it can be seen. Its frame is remembered.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Panel.hpp"
#include "platform/RunLoop.hpp"
#include "settings/SettingsNavigation.hpp"
#include "settings/SettingsOpenOrigin.hpp"
#include "settings/SettingsWindowChrome.hpp"
#include "settings/SettingsWindowFocus.hpp"
#include "settings/SettingsWindowView.hpp"

namespace halvo {

using platform::Rect;

class MenuTracking;
class PopUpMenuPanel;
namespace platform {
class Pasteboard;
class PointerMonitor;
}

namespace ui {
class PanelHost;
class LocalKeyMonitor;
}  // namespace ui

// The remembered frame: "x y width height" in points; anything else is no frame.
std::optional<Rect> parseSettingsFrame(std::string_view text);
std::string formatSettingsFrame(const Rect& frame);
// Where the window opens: the remembered frame while some of it shows on the screen
// (grown to the least size), else the least size centred on the screen.
Rect settingsWindowFrame(const std::optional<Rect>& remembered, const Rect& screen);

class SettingsWindowController {
 public:
  static constexpr std::string_view kTitle = "Halvo Settings";
  static constexpr std::string_view kFrameName = "HalvoSettingsWindow";
  // A move or resize is written once the frame has kept still this long.
  static constexpr std::chrono::milliseconds kFrameSettle{500};

  struct Seams {
    platform::WindowSystem* windows = nullptr;
    platform::RunLoop* loop = nullptr;
    // Clicks anywhere close an open pop-up menu; none: only the keyboard going elsewhere.
    platform::PointerMonitor* pointer = nullptr;
    // Where the pop-up menus tell when they open and close (outliving the window); none: no one is told.
    MenuTracking* menus = nullptr;
    // The clipboard the window's fields cut, copy and paste through; none: they keep to themselves.
    platform::Pasteboard* pasteboard = nullptr;
    SettingsNavigation::Store store;
    std::function<bool()> onTeam;
    std::function<bool()> codesSyncAvailable;
    std::function<bool()> reducedMotion;
    // The settings' change notice, which draws the window again; none: it is not followed.
    platform::Signal<>* settingsChanged = nullptr;
    // The screen the window opens on (points, upward).
    std::function<Rect()> screenFrame;
    std::function<std::optional<std::string>()> readFrame;
    std::function<void(const std::string&)> writeFrame;
    std::function<std::optional<std::string>()> doubleClickPreference;
    // Asked each time the window's content is built (the first opening, and every opening
    // after a close), so the pages stand on what is current then; none: titles only.
    std::function<SettingsPages()> pages;
    std::function<void(const std::string&)> log;
  };

  explicit SettingsWindowController(Seams seams);
  ~SettingsWindowController();
  SettingsWindowController(const SettingsWindowController&) = delete;
  SettingsWindowController& operator=(const SettingsWindowController&) = delete;

  // Logs who asked, then presents at the origin's section.
  void logOpening(const SettingsOpenOrigin& origin);
  // Opens (or brings to the front) at the section, none: where it is; at its row `row`
  // (a view id) when one is named.
  void present(std::optional<SettingsSection> section, std::string row = {});
  // As the close button: the window goes, its content is released, frame and place kept.
  void performClose();
  void minimize();
  // Out of the way for a moment (a capture of the notch), its pages kept; back in front
  // with the keyboard afterwards. Nothing while the window is closed.
  void stepAside();
  void stepBack();

  bool isOpen() const { return open_; }
  // The Window items ("" a separator) and whether each can be chosen now.
  static const std::vector<std::string>& windowMenuItems();
  bool canChoose(std::string_view item) const;

  SettingsNavigation& navigation() { return navigation_; }
  SettingsWindowSight& sight() { return sight_; }
  ui::PanelHost* host() { return host_.get(); }
  // The window's key monitors (the shortcut recorder's while it records).
  ui::LocalKeyMonitor& keyMonitor() { return *keyMonitor_; }
  SettingsWindowFocus& focus() { return *focus_; }
  platform::Panel* window();
  // The rows' pop-up menus open here, under their buttons.
  PopUpMenuPanel& popUpMenu() { return *popUpMenu_; }

 private:
  void build();
  void readSight();
  bool windowKey(const platform::KeyEvent& e);
  void frameChanged(const Rect& frame);
  void log(const std::string& line) const;

  Seams seams_;
  SettingsNavigation navigation_;
  SettingsWindowSight sight_;
  std::shared_ptr<SettingsWindowMoves> moves_;
  std::shared_ptr<ui::LocalKeyMonitor> keyMonitor_;
  std::shared_ptr<SettingsWindowFocus> focus_ = std::make_shared<SettingsWindowFocus>();
  std::unique_ptr<PopUpMenuPanel> popUpMenu_;
  std::unique_ptr<ui::PanelHost> host_;
  bool open_ = false;
  bool aside_ = false;
  platform::WorkItem frameWrite_;
};

}  // namespace halvo
