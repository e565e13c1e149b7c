#pragma once
// One notch on one screen: its panel model, its panel with the island, and the routing
// of pointer, press and scroll between them: when the panel catches clicks and when it
// lets them fall to the menu bar and the windows below, hover followed from the global
// pointer, the island's lean toward a near pointer, full-screen apps and low power. The
// window manager makes and tears them down.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/HoverBus.hpp"
#include "kit/ScreenShape.hpp"
#include "kit/toasts/ShellToastWindow.hpp"
#include "notch/SnapSeam.hpp"
#include "notch/DisplayChoice.hpp"
#include "notch/MenuBarCourtesy.hpp"
#include "notch/ModeStore.hpp"
#include "notch/NotchGeometry.hpp"
#include "notch/NotchSettings.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/NoticeHolder.hpp"
#include "notch/OpenLanding.hpp"
#include "notch/PanelModelHooks.hpp"
#include "notch/ShellRootView.hpp"
#include "notch/WindowQueries.hpp"
#include "platform/PointerMonitor.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Screens.hpp"
#include "platform/Signal.hpp"
#include "platform/Observation.hpp"
#include "ui/Events.hpp"

namespace halvo {

class ActivityFaceTable;
class CaptureShield;
class OutboundDrag;
class FileIcons;
class ClosedToastsRegistry;
class FirstRunSession;
class IslandModel;
class LiveActivityCoordinator;
class MenuTracking;
class NotchWindow;
class ShellDirector;
class ShelfManager;
class SnapSession;
class TourSession;
namespace platform {
class WindowSystem;
class Workspace;
class DragSource;
struct GlobalPointerEvent;
}  // namespace platform

// What a recorder's module asks of its recorder: is the app on this machine, is it heard at work.
struct RecorderFacts {
  bool installed = false;
  bool heard = false;  // its beacon is not idle
};
// A recorder's module needs its app, unless the recorder is heard at work (a recording the
// bus reports shows whatever is installed); every other module opens.
ModuleGate moduleGateFor(NotchTab tab, RecorderFacts vidlo, RecorderFacts parlo);

// The long-lived services every notch receives from the window manager.
struct NotchServices {
  platform::UserDefaults* defaults = nullptr;  // the settings store's defaults
  // The settings as the settings store reads them (the program always gives it; without
  // one, tests' defaults are read as stored).
  std::shared_ptr<NotchSettings> settings;
  std::shared_ptr<HomeGridStore> grid;
  std::shared_ptr<ModeStore> modes;
  std::shared_ptr<LiveActivityCoordinator> activities;
  // The program's one tour and one first run, registered for this notch's panel; none: the
  // panel asks sessions of its own.
  std::shared_ptr<TourSession> tour;
  std::shared_ptr<FirstRunSession> firstRun;
  // The settings store notes the connected displays (and their kept shapes).
  std::function<void(const std::vector<DisplayInfo>&)> noteConnectedDisplays;
  // The pointer in global screen coordinates.
  std::function<platform::Point()> mouseLocation;
  // Whether an agent prompt waits for an answer, and the notice of a change in the waiting
  // prompts (with whether none waits).
  std::function<bool()> agentPromptsWaiting;
  platform::Signal<bool>* agentPromptsChanged = nullptr;
  // The agent monitor's change notice: an open panel's shell is judged again.
  platform::Signal<>* agentsChanged = nullptr;
  // What a module's gate reads: the family's recorders (none: that recorder is silent and
  // not on this machine) and whether the focus timer runs. Read under observation, so a
  // change in what they read tells the panel again.
  std::function<RecorderFacts()> vidloRec, parloRec;
  std::function<bool()> timerRunning;
  // Where notch panels are made; without one a controller has no window (tests).
  platform::WindowSystem* windows = nullptr;
  // The system's Reduce Motion setting, read when an island is made and on each change.
  std::function<bool()> reduceMotion;
  // The system's Increase Contrast and Reduce Transparency settings, read by the notch's look.
  std::function<bool()> increasedContrast;
  std::function<bool()> reduceTransparency;

  // The pointer anywhere on the desktop. With one, hover, lean and clicks are followed
  // from it; without, the panel's own pointer events drive hover.
  platform::PointerMonitor* pointer = nullptr;
  // Other programs' windows (full screen, open menus) and the frontmost program.
  platform::Workspace* workspace = nullptr;
  // Every connected screen (the window manager's).
  const platform::Screens* screens = nullptr;
  // The drag pasteboard's change count.
  platform::DragSource* drags = nullptr;
  int ownPid = 0;  // 0: this process
  // The app other than ours that was last active; a panel closing with the keyboard hands it back.
  const WindowQueries::AppActivationWatcher* appActivations = nullptr;
  // The program's closed toasts, one per screen position, outliving every notch; none: the
  // notch keeps toasts of its own.
  ClosedToastsRegistry* closedToasts = nullptr;

  // Neighbours the controller calls at fixed moments; absent ones are skipped.
  std::function<void()> musicRefresh;                    // on peek and open
  std::function<void(bool)> musicFollowsOutputVolume;    // on while open
  std::function<bool()> prompterAsking;                  // the prompter shows its ask mode
  std::function<void()> dismissPrompter;
  std::function<void()> applyDeferredModePick;           // a mode pick waited for the close
  // The view of an open surface of a notch (the pager's for pages); none: the shell's own.
  std::function<std::optional<ui::View>(const ShellSurface&, const std::shared_ptr<NotchViewModel>&)> openView;
  // The shell's director for a new notch; absent: the island sizes itself from the state.
  std::function<std::unique_ptr<ShellDirector>(std::shared_ptr<NotchViewModel>, std::shared_ptr<IslandModel>)>
      makeDirector;
  // The shell's neighbours: how an idle island shows on a screen without a notch, what
  // takes files let go on the closed notch, the glance's facts, the volume dial.
  std::function<ExternalNotchStyle(DisplayKind)> idleStyle;
  std::function<std::shared_ptr<SnapSession>()> snapSession;  // the snap picker's title and notice
  std::function<bool(const std::vector<std::string>& files)> shelfDrop;
  std::shared_ptr<ShelfManager> shelf;  // the one shelf, for drops and faces (none: unwired)
  std::function<CloudStore*()> cloud;  // the drop bay's Keep in Cloud tile (none while unwired)
  std::shared_ptr<CopilotStore> copilot;  // the drop bay's Zeruzi tile (none: it takes nothing)
  // Reads the files let go on the Zeruzi tile, answering on the main loop (none: it reads nothing).
  std::function<void(std::vector<std::string>, std::function<void(AskZeruziAbout::Reading)>)> askZeruzi;
  std::function<DropStore*()> drop;    // the drop bay's Send tile and faces (none while unwired)
  // The features' faces of their records on the closed notch (none: no feature's rows).
  std::shared_ptr<const ActivityFaceTable> faces;
  std::function<void()> shelfClear;  // the shelf peek's Clear (none: nothing to empty)
  std::function<bool(const std::vector<std::string>& paths)> copyFiles;  // the shelf peek's Copy
  std::function<GlanceFacts()> glance;
  // "notch.motion.v1" asks for reduced motion.
  std::function<bool()> motionReduced;
  NumberSeparators numberSeparators;  // the user's locale's
  // The feedback capture's shield (the app's one); none: nothing is blanked.
  std::shared_ptr<CaptureShield> captureShield;
  // The record of a drag out of the notches (the app's one, as the drag pasteboard is);
  // none: the notch keeps its own.
  std::shared_ptr<OutboundDrag> outboundDrag;
  // The file-icon cache (the app's one); none: the faces draw the document glyph.
  std::shared_ptr<FileIcons> fileIcons;
  // The icons by file type (the app's one); none: Drop's and Cloud's files draw their glyphs.
  std::shared_ptr<FileIcons> typeIcons;
  std::function<std::vector<SpaceWidget>(const std::string& pageID)> pageWidgets;
  // Where an opening notch lands beside the pager (snap, first run, cards, notices).
  OpenLanding landing;
  std::shared_ptr<VolumeDial> volumeDial;
  // The music's closed faces for a notch's panel (absent: the least faces).
  std::function<MusicFaceViews(const std::shared_ptr<NotchViewModel>&, const std::shared_ptr<IslandModel>&)> musicFaces;
  // What a notch's Now page shows of the music; `say` shows a toast beside that notch.
  std::function<std::shared_ptr<NowMusic>(const std::shared_ptr<NotchViewModel>&,
                                          std::function<void(const std::string&)> say)>
      nowMusic;
  // The music's sides on the closed notch, and the notice of a change in what plays or
  // in those choices (the closed layout is made again).
  std::function<MusicSidesPrefs()> musicSides;
  platform::Signal<>* musicChanged = nullptr;
  // Scrolls on a notch's panel (absent: the volume dial's least turning).
  // `say` shows a toast beside that notch.
  std::function<std::function<bool(const ui::ScrollEvent&, bool onIsland)>(
      const std::shared_ptr<NotchViewModel>&, std::function<void(const std::string&)> say)>
      musicScroll;
  // Flags the panel model mirrors from their sources: the value now and the notice of
  // its changes (a source without a notice is read once). Absent sources leave the flag
  // false (the menu flag reads `menus` instead).
  struct FlagSource {
    std::function<bool()> value;
    platform::Signal<>* changed = nullptr;
    explicit operator bool() const { return static_cast<bool>(value); }
  };
  FlagSource updateAvailable;  // the update checker: an update is available
  FlagSource meetingActive;    // the meeting manager's current meeting
  FlagSource alertActive;      // an alert card is up
  FlagSource menuOpen;         // one of this program's menus is tracking; none: read from `menus`
  // Where the program's menus tell when they open and close, this notch's own among them
  // (the app's one, outliving every notch); none: the notch follows its own menus alone.
  MenuTracking* menus = nullptr;

  // What the kit reads of the settings (look, motion, hover haptics); absent: read from
  // `defaults` under the settings' own keys.
  std::shared_ptr<KitSettings> kitSettings;
  // Called once for each panel a controller sets up: features install their card hooks.
  // What it hands back (the panel's own watches) lives as long as the controller.
  std::function<std::shared_ptr<void>(const std::shared_ptr<NotchViewModel>&)> panelMade;
  // The panel's automatic mode switching, attached once the first hooks are in; what it hands
  // back lives as long as the controller.
  std::function<std::shared_ptr<void>(const std::shared_ptr<NotchViewModel>&)> attachAutoModes;
  // What the panel model's hooks ask of the features around the notch: music, the
  // camera check, sign-in, the card gates and the review ask; an absent one answers
  // none or false. The controller fills in the loop, the defaults, the activities and
  // the agents' waiting prompts from the fields above.
  PanelHookServices features;
};

class NotchController : public SnapTarget {
 public:
  using Lean = ProximityLean::Lean;

  // Everything the controller does runs on `loop`, which outlives it.
  NotchController(platform::RunLoop& loop, const platform::Screen& screen, const NotchServices& services);
  virtual ~NotchController();
  NotchController(const NotchController&) = delete;
  NotchController& operator=(const NotchController&) = delete;

  const platform::Screen& screen() const { return screen_; }
  const DisplayInfo& display() const { return display_; }
  const std::shared_ptr<NotchViewModel>& vm() const { return vm_; }
  std::shared_ptr<NotchViewModel> panel() const override { return vm_; }
  NotchWindow* window() const { return window_.get(); }
  HoverBus& hoverBus() { return *hoverBus_; }
  // The notch's toast and undo offer, and the window they show in (none without windows).
  const ShellToasts& toasts() const { return toasts_; }
  ShellToastWindow* toastWindow() const { return toastWindow_.get(); }
  // Takes the notch off its screen; the controller does nothing afterwards.
  virtual void tearDown();
  bool isTornDown() const { return tornDown_; }

  // What else holds this notch when its notice cards are offered (checked afresh).
  NoticeHolder noticeHolder(const std::optional<std::string>& given) const;
  std::optional<std::string> holderReason(const std::optional<std::string>& given) const;

  // ---- Routing (all on the main loop)
  void updateHitRegion(platform::Point at);
  void refreshClosedLayout();
  void pointerMoved(bool dragging);
  void updateLean(platform::Point pointer);
  bool pointerIsFar(double dx, double dy) const;
  Lean proximityLean(double dx, double dy, bool hovering, double scale) const;
  void watchDrag(const platform::GlobalPointerEvent& event);
  // Left-button presses, drags and releases anywhere feed this location's file-drag watch.
  void feedFileDrags(const platform::GlobalPointerEvent& event);
  void endDropGrace();
  void notePressOnWindow(platform::Point windowLocation);
  void releasePress();
  void clickedOutside();
  void noteScroll(platform::Point at, bool precise, bool local);
  void checkPointerLeft();
  void stateChanged();
  void followFullScreen(bool covered);
  void scheduleFullScreenChecks();
  void checkFullScreen();
  void trackLowPowerMode();
  void applyLowPower(bool on);
  // An agent prompt started or stopped waiting.
  void notePendingApprovals(bool pending);
  std::optional<platform::Screen> currentScreen() const override;

  // ---- Hover (the hosting view's actions)
  void pointerEntered();
  void pointerExited();
  void pointerMovedInView(platform::Point viewLocation);
  bool hoverMeantForThisScreen() const;
  std::optional<double> openOnHoverDelay() const;
  bool otherAppMenuOpen();

  // ---- Look and motion
  bool reducedMotionWanted() const;
  void applyMotion();
  void applyScreenShape(bool changedInSettings);

  // Read-outs of the routing state.
  const std::optional<MenuBarCourtesy::ClickPolicy>& clickPolicy() const { return clickPolicy_; }
  const Lean& lastLean() const { return lastLean_; }
  bool dragInZone() const { return dragInZone_; }
  bool pressOnIsland() const { return pressOnIsland_; }
  bool fullscreenSuppressed() const { return fullscreenSuppressed_; }
  bool pointerWatchRunning() const { return static_cast<bool>(pointerWatch_); }
  ScreenShape islandShape() const { return islandShape_; }
  bool followsLowPowerMode() const { return followsLowPowerMode_; }

  // Geometry in screen coordinates (y up): the hover zone, the island, the strip of
  // menu bar above a floating island; empty when there is none.
  platform::Rect hoverZoneOnScreen() const;
  platform::Rect islandRectOnScreen() const;
  platform::Rect menuStripOnScreen() const;

 private:
  void wireWindow();
  // The key hook, once the monitors are in.
  void wireKeys();
  void wireShell();
  void installLanding();
  void installPanelHooks();
  void installModuleGate();
  void watchModuleGate();
  void screenShown(WidgetKind kind);
  void installMonitors();
  void onGlobalPointer(const platform::GlobalPointerEvent& e);
  void refreshShell();
  // The island model, the window keeper and the shell director are the main loop's: a debug
  // build stops at a call into them from any other thread.
  void assertOnMainLoop(const char* call) const;
  void deliverLeave();
  void startPointerWatch();
  platform::Point mouse() const;
  std::uint32_t pressedButtons() const;
  double uptime() const;
  bool approvalsPending() const;
  bool keepsNotchSpot() const { return vm_->geometry().keepsNotchSpot(); }
  bool panelTakes(platform::Point screenPoint) const;
  platform::Rect panelFrame() const;
  std::string surfaceText() const;
  std::vector<platform::Screen> connectedScreens() const;
  void observeSettings();
  void watchShellInputs();
  void watchFlags();
  // The menus' tracking, begun and ended: the panel model's menu handler.
  void watchMenus();
  void followHoverForHolds();
  void orderFront();
  void orderOut();
  void makeToastWindow();

  platform::Screen screen_;
  DisplayInfo display_;
  NotchServices services_;
  platform::RunLoop& loop_;
  platform::UserDefaults* defaults_ = nullptr;
  std::shared_ptr<NotchViewModel> vm_;
  // This notch's own menus when the program gives no tracking; outlives the window.
  std::unique_ptr<MenuTracking> ownMenus_;
  std::unique_ptr<NotchWindow> window_;
  std::shared_ptr<HoverBus> hoverBus_ = std::make_shared<HoverBus>();
  ShellToasts toasts_;
  std::unique_ptr<ShellToastWindow> toastWindow_;
  std::unique_ptr<PanelModelHooks> hooks_;
  NotchViewModel::HoverCourtesy hoverCourtesy_;
  bool tornDown_ = false;
  std::shared_ptr<void> panelWatches_;  // what `panelMade` handed back
  std::shared_ptr<void> autoModes_;      // what `attachAutoModes` handed back

  Lean lastLean_;
  bool followsLowPowerMode_ = true;
  platform::WorkItem pointerWatch_;
  std::vector<PassThrough::Sample> pointerSamples_;
  bool pointerInZone_ = false;
  std::optional<MenuBarCourtesy::ClickPolicy> clickPolicy_;
  ScreenShape islandShape_ = ScreenShape::notch;
  bool saidNotchShows_ = false;
  bool menuHoldLogged_ = false;
  MenuBarCourtesy::DragWatch dragWatch_;
  bool dragInZone_ = false;
  platform::WorkItem dropGraceWork_;
  bool pressOnIsland_ = false;
  // Where the scrolls seen on the panel and over other programs stand in their gestures.
  ui::ScrollPhases localScrolls_, globalScrolls_;
  bool fullscreenSuppressed_ = false;
  bool broughtToFront_ = false;
  bool approvalsPendingNoted_ = false;
  // While one desktop pointer event is handled: where it happened (saves asking again).
  std::optional<platform::Point> eventLocation_;
  platform::Subscription pointerMonitor_, frontmostObserver_, spaceObserver_, screenObserver_, settingsObserver_;
  platform::Subscription activitiesObserver_, rotationObserver_, kitSettingsObserver_, musicObserver_, agentPromptsObserver_,
      agentsObserver_;
  std::vector<platform::Subscription> flagObservers_;
  // The activities' holds are paused because the pointer is over this notch.
  bool holdsPausedByHover_ = false;
  bool holdsFaceShown_ = false;  // the closed face was on screen at the last follow
  platform::Tracking holdsTracking_;
  std::vector<platform::WorkItem> fullScreenChecks_;
  platform::Tracking lowPowerTracking_, motionTracking_, shellTracking_, moduleGateTracking_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvo
