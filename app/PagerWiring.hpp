#pragma once
// The open notch's pages: each notch's pager over its panel model and the shared modes
// and widget pages, with the swipe monitor behind it.
#include <functional>
#include <memory>
#include <optional>

#include "notch/MeetingRow.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/ShellChoices.hpp"
#include "notch/ShellSurface.hpp"
#include "pager/AppIconImages.hpp"
#include "pager/AutoModeEngine.hpp"
#include "pager/ModeCardModel.hpp"
#include "pager/PagerState.hpp"
#include "pager/SeatGrid.hpp"
#include "platform/Workspace.hpp"
#include "tiles/PeekReading.hpp"
#include "ui/View.hpp"

namespace halvo {

class TimerManager;
class MeetingManager;
class CameraCheck;

namespace app {
class CaptureSlot;
}  // namespace app
namespace platform {
class UserDefaults;
}

// What the pager reads and writes of one panel model.
PagerHost pagerHost(const std::shared_ptr<NotchViewModel>& vm, ModeStore& modes, SpacesStore& spaces);

// Where the open notch lands: none (the expanded panel: strip, stage, dock) while a mode,
// welcome or review card or the snap zones show, or a module without a screen is open, or
// the dock brought its stage back; else the screen, the current page, the manual mode's
// page or Home.
std::optional<ShellSurface> landingSurface(const NotchViewModel& vm);

// The island size a screen of `kind` asks for; none hands back that kind's own (a size
// another kind asked for stays).
void askScreenShape(NotchViewModel& vm, WidgetKind kind, std::optional<ShellSurface::ScreenShape> shape);
class ParloRecMonitor;

// The banner's record and camera-check doors: record asks Parlo to record when it is
// installed and not recording already; the camera check opens the camera and mic check.
// Each absent: its button is not offered.
MeetingRowDoors meetingRowDoors(const std::shared_ptr<ParloRecMonitor>& parlo, std::function<void()> cameraCheck);
// The expanded panel's meeting banner for the meetings model's current meeting: Join is
// joinCurrent() and then closes the panel; record is offered only while Parlo can take it.
std::optional<ui::View> expandedMeetingBanner(const std::weak_ptr<MeetingManager>& meetings,
                                              const std::weak_ptr<NotchViewModel>& model,
                                              const std::weak_ptr<ParloRecMonitor>& parlo, std::function<void()> cameraCheck);
// A screen's fields that ask the panel for the keyboard, asking this notch's panel.
ui::View withPanelKeyboard(ui::View shown, const std::weak_ptr<NotchViewModel>& panel);
// The module bodies: the codes, Drop, passwords and Cloud tabs show their screens, made as
// the panel makes them (the panel's own screens, the shell's open views, the widget screens).
using ModuleBodyMaker = std::function<std::optional<ui::View>(NotchTab, const std::shared_ptr<NotchViewModel>&)>;
ModuleBodyMaker withModuleScreens(
    ModuleBodyMaker next, std::function<std::optional<ui::View>(WidgetKind, const std::shared_ptr<NotchViewModel>&)> panelScreen,
    std::function<std::optional<ui::View>(WidgetKind)> screen,
    std::function<std::optional<ui::View>(const ShellSurface&, const std::shared_ptr<NotchViewModel>&)> openView);
// The pager's meeting banner: the meetings model's current meeting; Join is joinCurrent(),
// then the notch of `model` closes.
std::optional<ui::View> pagerMeetingRow(MeetingManager& meetings, const std::weak_ptr<NotchViewModel>& model,
                                        platform::Clock::WallTime now, MeetingRowDoors doors = {});

// What other parts of the app lend the pages and screens; each may be absent.
struct PagerSeams {
  std::function<bool()> reduceMotion;
  std::function<void(const std::string&)> toast;
  // A module's own screen; none: the host's least screen.
  std::function<std::optional<ui::View>(WidgetKind)> screen;
  // A module's own screen that works with its notch's panel model, asked before `screen`.
  std::function<std::optional<ui::View>(WidgetKind, const std::shared_ptr<NotchViewModel>&)> panelScreen;
  // The period ring a screen's band shows beside its title when the screen asks for one.
  std::function<std::optional<ui::View>(WidgetKind)> bandBeat;
  // The focus timer the stage's timer tile shows; none: the tile's plain face.
  std::shared_ptr<TimerManager> focusTimer;
  // The services the stage's readings and tiles read.
  std::shared_ptr<PeekReading::Sources> moduleFeeds;
  // A module's own body on the stage; none: its title over an empty state.
  std::function<std::optional<ui::View>(NotchTab, const std::shared_ptr<NotchViewModel>&)> moduleBody;
  // A module's own tile face on the stage; none: the stage's plain face.
  std::function<std::optional<ui::View>(NotchTab, TileSize, const std::shared_ptr<NotchViewModel>&)> tileFace;
  // The welcome card's content while a setup runs in it; none: the welcome.
  std::function<std::optional<ui::View>(const std::shared_ptr<NotchViewModel>&)> welcomeBody;
  // The account's sign-in form the welcome offers whoever is signed out; none: only "Not now".
  std::function<std::optional<ui::View>(const std::shared_ptr<NotchViewModel>&)> welcomeSignIn;
  // A widget's own content on its page plate; none: its title and size.
  std::function<std::optional<ui::View>(WidgetKind, WidgetSize)> widgetContent;
  // The keep-awake setting of the expanded view's chrome.
  std::function<bool()> keepAwake;
  std::function<void(bool)> setKeepAwake;
  // The "halvo.spaces.detached" domain, for panel models with a mode store of their own;
  // none: such pages are kept in memory.
  std::function<std::unique_ptr<platform::UserDefaults>()> detachedDefaults;
  // The running programs the mode card offers as app chips; none: no chips.
  std::function<std::vector<ModeApps::Entry>()> runningApps;
  AppsChangedSource appsChanged;
  // An installed app by id (its entry's name and icon), and the chips' icons.
  ModeCardModel::Lookup installedApp = {};
  AppIconSource appIcon = {};
  // The capture menu's screenshots and recording; none: each ask says there is no capture here.
  std::shared_ptr<app::CaptureSlot> capture;
  // Looks again at which sibling apps are installed, as the gallery comes on; none: nothing.
  std::function<void()> refreshSiblings;
  // "notch.swipeDirection.v1" as the settings store reads it (a bad value reported once);
  // none: natural.
  std::function<PageSwipeDirection()> swipeDirection;
  // The camera check the expanded view, its menu and the meeting rows open; none: no check.
  std::shared_ptr<CameraCheck> camera;
};

// The automatic mode switching of one panel: its engine, fed by the app in front, the
// current meeting and the focus timer (each change goes through the engine's debounce).
struct AutoModes {
  std::shared_ptr<AutoModeEngine> engine;
  platform::Subscription frontmost;
  std::shared_ptr<void> watches;  // the meeting and timer watches, ended with it
};
AutoModes installAutoModes(const std::shared_ptr<NotchViewModel>& vm, ModeStore& modes, platform::Workspace& workspace,
                           platform::RunLoop& loop, std::shared_ptr<MeetingManager> meetings = nullptr,
                           std::shared_ptr<TimerManager> timer = nullptr);
// The meeting signal, from the meetings model's current meeting alone (a calendar event
// it does not hold as current is no meeting here): none without one, live once it has started.
AutoModeEngine::MeetingState meetingSignal(const MeetingManager* meetings, platform::Clock::WallTime now);

// The running programs as the modes' app lists offer them.
std::vector<ModeApps::Candidate> runningAppCandidates(const platform::Workspace& workspace);
// The desktop entry of an app id as the mode card names it (its Name, else the id); none
// when no entry has that id.
std::optional<ModeApps::Entry> installedAppEntry(const platform::Workspace& workspace, const std::string& id);

// The rectangle, in panel coordinates from the centre line, of a kind's widget on the
// page the panel shows, below the meeting row when it shows; none when the panel shows no
// page of `spaces` or that page has no such widget.
std::optional<platform::Rect> widgetPlateRect(WidgetKind kind, const NotchViewModel& vm, SpacesStore& spaces,
                                              bool meetingRow = false);

// The open view of each notch's page, screen and expanded surfaces (none for other
// surfaces): one pager and one expanded view per panel model, a new screen host per
// screen shown; the pages give the panel model where each widget's plate sits.
std::function<std::optional<ui::View>(const ShellSurface&, const std::shared_ptr<NotchViewModel>&)> pagerOpenView(
    ModeStore& modes, SpacesStore& spaces, platform::RunLoop& loop, platform::UserDefaults& defaults,
    PagerSeams seams = {});

}  // namespace halvo
