#pragma once
// The model of one notch panel: closed, peek and open, driven by the pointer, by clicks
// and calls, by holds and by delayed work; where an opening lands; the cards, arranging
// and the keys owner; and what the shell should draw and how large. One per notch
// controller, main thread only. Delayed work holds the model weakly.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "notch/SnapZone.hpp"
#include "kit/KeyRouter.hpp"
#include "kit/style/Palette.hpp"
#include "kit/toasts/ToastCenter.hpp"
#include "notch/ClosedLayout.hpp"
#include "notch/ModeStore.hpp"
#include "notch/NotchGeometry.hpp"
#include "notch/ShellSurface.hpp"
#include "notch/WidgetKind.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Signal.hpp"
#include "platform/Observation.hpp"

namespace halvo {

class PlateFlights;

// Zones a window-snapping drag can aim at while it holds the notch.

// Whether a module is open or needs a sibling app first.
struct ModuleGate {
  std::optional<std::string> sibling;  // the app it needs
  static ModuleGate open() { return {}; }
  bool operator==(const ModuleGate&) const = default;
};

struct ModeCardIntent {
  std::optional<HalvoMode> edit;  // none: create
  static ModeCardIntent create() { return {}; }
  static ModeCardIntent editing(HalvoMode mode) { return {std::move(mode)}; }
  bool operator==(const ModeCardIntent& o) const {
    if (!edit || !o.edit) return !edit && !o.edit;
    return edit->id == o.edit->id;
  }
};

enum class OpenWidgetOutcome { screen, nowPage, stayed, notOpen };
enum class KeyOutcome { bySurface, escape, unhandled };

class NotchViewModel : public platform::Observable, public std::enable_shared_from_this<NotchViewModel> {
 public:
  enum class PanelState { closed, peek, open };
  using Surface = PanelSurface;
  struct HoverCourtesy {
    double peekDwell = 0.07;
    bool opensFromIdle = false;
    bool peeks = true;
    bool operator==(const HoverCourtesy&) const = default;
  };
  struct SurfaceKeysOwner {
    std::string id;
    std::string name;
    bool operator==(const SurfaceKeysOwner&) const = default;
  };
  using Schedule = std::function<platform::WorkItem(double seconds, std::function<void()> work)>;

  static std::shared_ptr<NotchViewModel> make(NotchGeometry geometry, std::shared_ptr<HomeGridStore> grid,
                                              std::shared_ptr<ModeStore> modes, platform::RunLoop& loop);
  ~NotchViewModel() override;

  // ---- State, hover, peek and close
  PanelState state() const { return state_.get(); }
  std::int64_t stateChanges() const { return stateChanges_; }
  platform::Published<bool> isMouseInside{false};
  platform::Published<bool> pinnedOpen{false};
  bool menuOpen() const { return menuOpen_.get(); }
  void setMenuOpen(bool open);
  platform::Published<bool> pageMenuOpen{false};
  platform::Published<bool> snapMode{false};
  platform::Published<std::optional<snap::Zone>> snapHoveredZone;
  bool activityShowing() const { return activityShowing_.get(); }
  void setActivityShowing(bool on);
  platform::Published<bool> activityHoverOpens{false};
  bool activityHasDetail() const { return activityHasDetail_.get(); }
  void setActivityHasDetail(bool on);
  platform::Published<bool> activityDetailOpen{false};
  bool openedForAQuestion = false;
  const NotchGeometry& geometry() const { return geometry_; }
  const NotchLayout& layout() const { return layout_; }
  HomeGridStore& grid() const { return *grid_; }
  ModeStore& modes() const { return *modes_; }
  // Bumped whenever the grid or the modes announce a change.
  platform::Published<std::uint64_t> storesRevision{0};
  // Bumped when something the open surface is worked out from changed outside the panel
  // (the first run moved to another step), so the shell works its surface out again.
  platform::Published<std::uint64_t> surfaceRevision{0};

  void pointerEntered(std::optional<double> openAfter, HoverCourtesy courtesy);
  void pointerExited();
  // A file carried over the notch holds it hovered (a drag reports no pointer crossing):
  // true counts the notch hovered while the pointer has not said so itself; false lets go
  // only of the hover the hold set, never of one the pointer reported.
  void holdHoverForDrag(bool on);
  void peek();
  void close();
  void scheduleClose(double after);
  void enterSnapMode();
  void leaveSnapMode();
  void cancelHoverWork();
  void cancelActivityDetail();
  bool holdsOpen() const;

  std::function<void()> onStateChange;
  std::function<void()> onActivityLeave;
  std::function<void()> requestKey;
  Schedule schedule;
  std::function<int()> pressedMouseButtons;
  std::function<void()> openHaptic;
  std::function<bool()> pointerPassingThrough;
  std::function<bool()> hoverHeld;
  std::function<bool()> typingInPanel;
  // The panel holds the keyboard (with or without a field editing).
  std::function<bool()> panelIsKey;

  // ---- Opening, landing, tabs and pages
  PanelSurface surface() const { return surface_.get(); }
  NotchTab tab() const { return tab_.get(); }
  void setTab(NotchTab tab);
  // Back from a module to the stage of the open panel (the dock's stage item): the open
  // panel then shows the stage, not the pages, until it closes or a screen opens.
  void switchToHomeSurface();
  bool stageShown() const { return stageShown_; }
  // Over to the tab's module (a closed panel then opens on it).
  void switchToModuleSurface();
  std::optional<WidgetKind> screen() const { return screen_.get(); }
  void setScreen(std::optional<WidgetKind> screen);
  platform::Published<std::optional<std::string>> pageID;
  platform::Published<std::optional<std::string>> autoChosePage;
  platform::Published<bool> nowPlayingLyrics{false};
  platform::Published<bool> nowPlayingQueue{false};
  platform::Published<std::optional<platform::Rect>> zoomOrigin;
  platform::Published<int> dockBounceToken{0};
  platform::Published<std::optional<WidgetKind>> restoringWidget;
  std::optional<WidgetKind> aimedScreen;
  bool naming = false;
  bool openedByHover = false;
  std::optional<NotchTab> urgentLanding;

  void open(std::optional<NotchTab> tab, bool byHover = false);
  void selectTab(NotchTab tab);
  OpenWidgetOutcome openTab(WidgetKind kind);
  // Back from the screen to the surface it was opened from: the page it was opened on
  // (or, opened on a closed notch, the page it landed on), or the expanded panel.
  void closeScreen();
  void openNewPage(const std::string& id);
  void restorePlace(std::optional<std::string> pageID, std::optional<WidgetKind> screen);
  void landOnPage();
  void landOnTab(NotchTab tab);
  void rememberManualPage();

  std::function<void(std::optional<std::string> section)> openSettingsWindow;
  std::function<void(WidgetKind)> onScreenShown;
  std::function<MusicPresence()> musicPresence;
  std::function<std::optional<NotchTab>()> urgentTabProvider;

  // ---- Cards, arranging and keys owner
  std::optional<ModeCardIntent> modeCard() const { return modeCard_.get(); }
  void setModeCard(std::optional<ModeCardIntent> intent);
  bool welcomeCard() const { return welcomeCard_.get(); }
  void setWelcomeCard(bool on);
  bool reviewCard() const { return reviewCard_.get(); }
  void setReviewCard(bool on);
  bool whatsNewCard() const { return whatsNewCard_.get(); }
  void setWhatsNewCard(bool on);
  bool arranging() const { return arranging_.get(); }
  void setArranging(bool on);
  bool gallery() const { return gallery_.get(); }
  void setGallery(bool on);
  platform::Published<std::optional<double>> liveStageHeight;
  bool welcomeHeld = false;

  struct NoticeCard {
    platform::Published<bool> shown{false};
    std::function<bool(bool openedByHover, const std::string& reason)> onOpen;
    std::function<void(const std::string& reason)> onYield;
  };
  NoticeCard codesCard, passwordsFirstRun, howFoundCard;

  std::function<bool()> whatsNewOnOpen;
  std::function<bool()> tourHoldsOpen;
  std::function<bool()> welcomeYields;
  std::function<bool()> welcomeOnOpen;
  std::function<void()> onWelcomeDismissed;
  std::function<bool()> reviewOnOpen;
  std::function<bool()> dismissOverlay;
  std::function<void()> onReviewShown;
  std::function<bool()> setupShowing;
  std::function<bool(const KeyRouter::Key&)> surfaceKeys;
  // A press outside the panel that went to another program; owned with the keys.
  std::function<void()> surfaceClickedElsewhere;
  // The panel's keyboard focus changed; owned with the keys.
  std::function<void()> surfaceFocusChanged;
  std::optional<SurfaceKeysOwner> surfaceKeysOwner;

  bool isShowingCard() const;
  bool cardHoldsOpen() const;
  void closeOverlayCards();
  void offerNoticeCards(bool openedByHover, const std::string& reason);
  void yieldNoticeCards(const std::string& reason);
  void openWelcomeCard();
  void openReviewCard();
  void dismissWelcomeCard();
  void dismissCard();
  // The panel's keys go to `owner` (its handler first) until it hands them back; a later
  // owner takes them from it. The press and focus handlers stay as they were set.
  void lendSurfaceKeys(const SurfaceKeysOwner& owner, std::function<bool(const KeyRouter::Key&)> keys);
  void releaseSurfaceKeys(const SurfaceKeysOwner& owner);
  KeyOutcome handleKey(const KeyRouter::Key& key);
  void goBack();

  // ---- Surfaces, sizes and closed clicks
  platform::Published<double> activityDetailHeight{0};
  platform::Published<double> closedBodyWidth{0};
  platform::Published<double> peekWidth{268};
  platform::Published<bool> dropBay{false};
  // A screen that wants another island size than its default, for its own kind.
  platform::Published<std::optional<std::pair<WidgetKind, ShellSurface::ScreenShape>>> screenShape;
  platform::Published<bool> meetingActive{false};
  platform::Published<bool> alertActive{false};
  platform::Published<bool> updateAvailable{false};
  const ClosedLayout& closedLayout() const { return closedLayout_; }
  platform::Signal<>& closedLayoutDidChange() { return closedLayoutDidChange_; }

  std::function<std::optional<ShellSurface>()> openSurfaceProvider;
  // The notch's widget-plate flights (its controller makes them; the shell drives and
  // draws them, the pages and screens hide what flies).
  std::shared_ptr<PlateFlights> plateFlights;
  // Where a widget kind's plate sits on the page shown now, from the panel's centre line
  // (the pages set it; none: no plate to fly from or to).
  std::function<std::optional<platform::Rect>(WidgetKind)> plateSeat;
  // Says a text on this notch's toasts, beside the notch (its controller sets it; none:
  // there is nowhere to say it).
  std::function<void(const std::string&)> sayToast;
  // This notch's Undo offer, beside its toasts (its controller sets it; none: no Undo).
  std::shared_ptr<UndoOffer> undoOffer;
  std::function<std::optional<ShellSurface>()> peekSurfaceProvider;
  std::function<bool()> cameraCheckShowing;
  std::function<void()> togglePlayback;
  std::function<double()> leanScale;
  std::function<std::optional<Tint>()> albumTint;
  std::function<ModuleGate(NotchTab)> moduleGate;

  ShellSurface shellSurface() const;
  platform::Size openPanelSize() const;
  int stageRows() const;
  bool showsMeetingStrip() const;
  bool showsAlertStrip() const;
  void updateClosedBodyWidth(const std::optional<LiveActivity>& activity, bool musicShowing);
  void setClosedLayout(ClosedLayout layout);
  using ActivityPerformer = std::function<void(const ActivityAction&, const LiveActivity&)>;
  // Runs an activity's own tap action (the notch's live activities); none: nothing runs it.
  ActivityPerformer performTap;
  // A click on the island: opens the panel from the closed notch by what its wings carry.
  void islandTapped();
  void tapClosedSide(bool right);
  static platform::Rect hangingRect(const platform::Rect& in, double halfWidth, double height);
  static std::optional<platform::Rect> hitRect(const std::optional<platform::Rect>& a,
                                               const std::optional<platform::Rect>& b);

 private:
  bool stageShown_ = false;
  NotchViewModel(NotchGeometry geometry, std::shared_ptr<HomeGridStore> grid, std::shared_ptr<ModeStore> modes,
                 platform::RunLoop& loop);
  void wire();
  void setState(PanelState s);
  platform::WorkItem later(double seconds, void (NotchViewModel::*fire)());
  void firePeek();
  void fireHoverOpen();
  void fireDetail();
  void fireClose();
  double exitDelay() const;
  bool buttonPressed() const;
  // An activity without a detail that does not open on hover peeks under a resting pointer.
  bool activityPeeksUnderPointer() const;
  bool answers(const std::function<bool()>& f) const { return f && f(); }
  void leaveModuleSurfaceForCard();
  void leaveModuleSurfaceUnderScreen();
  std::string manualPage() const;
  MusicPresence music() const { return musicPresence ? musicPresence() : MusicPresence::none; }

  NotchGeometry geometry_;
  NotchLayout layout_;
  std::shared_ptr<HomeGridStore> grid_;
  std::shared_ptr<ModeStore> modes_;
  platform::RunLoop& loop_;
  platform::Published<PanelState> state_{PanelState::closed};
  std::int64_t stateChanges_ = 0;
  platform::Published<bool> menuOpen_{false};
  platform::Published<bool> activityShowing_{false};
  platform::Published<bool> activityHasDetail_{false};
  platform::Published<PanelSurface> surface_{PanelSurface::home};
  platform::Published<NotchTab> tab_{NotchTab::nowPlaying};
  platform::Published<std::optional<WidgetKind>> screen_;
  platform::Published<std::optional<ModeCardIntent>> modeCard_;
  // The current mode when the mode card came up: a card that closes on another mode (picked
  // in the strip, or made by the card) leaves the panel on that mode's page.
  std::string modeAtCard_;
  platform::Published<bool> welcomeCard_{false};
  platform::Published<bool> reviewCard_{false};
  platform::Published<bool> whatsNewCard_{false};
  platform::Published<bool> arranging_{false};
  platform::Published<bool> gallery_{false};
  ClosedLayout closedLayout_;
  platform::Signal<> closedLayoutDidChange_;
  platform::WorkItem peekWork_, hoverOpenWork_, detailWork_, closeWork_, menuAfterClose_, escapeTimer_;
  std::optional<double> openAfterPeek_;
  bool dragHoldsHover_ = false;
  platform::Subscription gridSub_, modesSub_;
};

std::string_view toString(NotchViewModel::PanelState state);

}  // namespace halvo
