#pragma once
// The open panel's stage: the grid of the current mode's module tiles, the modules zoomed
// open over it and the card slot. The stage turns the panel's surface, tab, card and mode
// into intents for its machine, commits each change inside the machine's motion and runs
// the two drops it asks for; the grid draws one instrument tile per seat, enters with its
// cascade and reports its tile frames up, so that a module can zoom out of its tile.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "kit/style/Palette.hpp"
#include "notch/NotchViewModel.hpp"
#include "pager/AppIconImages.hpp"
#include "pager/ArrangeSession.hpp"
#include "pager/HomeGridStore.hpp"
#include "pager/ModeCardModel.hpp"
#include "pager/ModeStore.hpp"
#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"
#include "tiles/StageLayout.hpp"
#include "tiles/PeekReading.hpp"
#include "tiles/StageMachine.hpp"
#include "ui/View.hpp"

namespace halvo {

namespace stageenv {
// The tile the stage zooms into while the grid stays under the zoom.
inline const ui::EnvKey<std::optional<ZoomFocus>> stageZoom{"stageZoom", std::nullopt};
inline const ui::EnvKey<StageEntrance> stageEntrance{"stageEntrance", StageEntrance::open()};
inline const ui::EnvKey<std::int64_t> stageZoomOuts{"stageZoomOuts", 0};
// A module is open over the stage.
inline const ui::EnvKey<bool> backgrounded{"backgrounded", false};
// The tile kit's gauges play their entrance again when it changes.
inline const ui::EnvKey<int> igniteGeneration{"igniteGeneration", 0};
}  // namespace stageenv

// The frames of the grid's tiles in stage coordinates; the later value wins a tab.
std::map<NotchTab, platform::Rect> mergeTileFrames(const std::map<NotchTab, platform::Rect>& a,
                                                   const std::map<NotchTab, platform::Rect>& b);
inline const ui::PreferenceKey<std::map<NotchTab, platform::Rect>> stageTileFramesKey{"StageTileFramesKey", {},
                                                                                     &mergeTileFrames};

// What the stage is given by its panel.
struct StageServices {
  std::weak_ptr<NotchViewModel> vm;
  HomeGridStore* grid = nullptr;
  ModeStore* modes = nullptr;
  platform::RunLoop* loop = nullptr;
  std::function<bool()> reduceMotion;
  // A module's own screen; none: its title over an empty state.
  std::function<std::optional<ui::View>(NotchTab)> screen;
  // The shared focus timer the timer tile shows; none: its plain face.
  std::shared_ptr<class TimerManager> focusTimer;
  // The services the readings and tiles read; none: every module at rest.
  std::shared_ptr<PeekReading::Sources> moduleFeeds;
  // The module tiles drawn above the stage; none: their plain faces.
  std::shared_ptr<struct StageTileFaces> tileFaces;
  // The application's short version, for the settings module's header.
  std::function<std::string()> appShortVersion;
  // The mode card's running apps and installed-app lookup; none: no app chips.
  std::function<std::vector<ModeApps::Entry>()> runningApps;
  AppsChangedSource appsChanged;
  std::function<std::optional<ModeApps::Entry>(const std::string&)> installedApp;
  AppIconSource appIcon = {};
  // The camera check's button the calendar tile wears at rest; none: no button.
  std::function<std::optional<ui::View>()> cameraCheckButton;
  // What the welcome card shows while something runs in it (the setup); none: the welcome.
  std::function<std::optional<ui::View>()> welcome;
  // The account's sign-in form the welcome offers; none: the welcome offers only "Not now".
  std::function<std::optional<ui::View>()> welcomeSignIn;
  // Hands each new stage its state (tests read the machine through it).
  std::function<void(const std::shared_ptr<class StageState>&)> made;
};

// The mode the stage shows, read so that a change of it redraws the reader.
HalvoMode observedMode(ModeStore& modes);

class StageState : public platform::Observable, public std::enable_shared_from_this<StageState> {
 public:
  static std::shared_ptr<StageState> make(StageServices services);
  ~StageState() override;
  const StageServices& services() const { return services_; }
  bool reduceMotion() const { return services_.reduceMotion && services_.reduceMotion(); }

  platform::Published<StageMachine> machine;
  // The frames the grid last reported.
  std::map<NotchTab, platform::Rect> drawnFrames;
  // The arrange session of the grid on screen: each grid makes its own when it mounts, so a
  // grid built again starts with no mark a gone grid left (its timers were cancelled with it).
  std::shared_ptr<ArrangeSession> arrange;
  // The mode card shown now (kept while it leaves); made for each card that comes up.
  std::shared_ptr<class ModeCardState> modeCard;
  // The welcome card shown now, as last built (kept while it leaves).
  std::optional<ui::View> welcomeCard;

  StageMachine::Intent intent() const;
  std::optional<platform::Rect> seatFrame(NotchTab tab) const;
  void handle(const StageMachine::Intent& next);
  void schedule(const StageMachine::Plan& plan);
  void cancelWork();

  // The grid's ignition: the tile kit's entrance counter and its one pending raise.
  platform::Published<int> ignition{0};
  void scheduleIgnition(std::optional<double> after);
  void cancelIgnition() { pendingIgnition_.cancel(); }

 private:
  explicit StageState(StageServices services);
  platform::WorkItem after(double seconds, std::function<void(StageState&)> work);
  StageServices services_;
  platform::WorkItem dropLeavingWork_, dropGridWork_, pendingIgnition_;
};

struct Stage {
  StageServices services;
  ui::View body(ui::Ctx& ctx) const;
};

struct ZoomedModule {
  std::shared_ptr<StageState> state;
  StageMachine::Presentation presentation;
  std::optional<ZoomTransition::Exit> exit;
  ui::View body(ui::Ctx& ctx) const;
};

struct StageGrid {
  std::shared_ptr<StageState> state;
  ui::View body(ui::Ctx& ctx) const;
};

struct InstrumentTile {
  static constexpr double kLongPressHold = 0.5;   // seconds
  static constexpr double kLongPressReach = 2;   // points the press may travel
  std::shared_ptr<StageState> state;
  NotchTab tab = NotchTab::nowPlaying;
  TileSize size;
  platform::Rect frame;
  ui::View body(ui::Ctx& ctx) const;
  // The plate's fill: the tile in hand, being resized, under the pointer, at rest.
  static const ui::Color& ground(bool lifted, bool resizing, bool hovering);
  // The label row's title: the module's title, but for two tiles that read in sentence case.
  static std::string labelTitle(NotchTab tab);
};

struct StageInvite {
  HalvoMode mode;
  std::function<void()> arrange;
  ui::View body(ui::Ctx& ctx) const;
};

// The header row of the stage's cards and zoomed modules: icon, title, an accessory right
// after it, then the trailing text at the far end.
struct StageHeaderRow {
  std::vector<std::string> glyph;
  std::string title;
  std::string trailing;
  ui::Color trailingTint = Palette::faintInk;
  std::optional<ui::View> accessory;
  ui::View body(ui::Ctx& ctx) const;
};

struct ModuleHeader {
  std::shared_ptr<StageState> state;
  NotchTab tab = NotchTab::nowPlaying;
  ui::View body(ui::Ctx& ctx) const;

  enum class PinOutcome { pinned, unpinned, full, notInstrument };
  static PinOutcome pin(NotchTab tab, const HalvoMode& mode, HomeGridStore& grid);
  static std::string trailingText(NotchTab tab, const HalvoMode& mode, const std::string& version);
};

// "Nothing to show in <title> yet": a module with nothing of its own to draw.
ui::View moduleEmptyState(NotchTab tab);

// A module's screen: its own when the panel lends one, else its title over an empty state.
struct ModuleBody {
  std::shared_ptr<StageState> state;
  NotchTab tab = NotchTab::nowPlaying;
  ui::View body(ui::Ctx& ctx) const;
};

// The clip a zoomed module opens through: the anchor rectangle at progress 0, the whole
// module (unrounded) at 1.
struct ZoomClip {
  platform::Rect anchor;
  double progress = 1;
  ui::View body(ui::Ctx& ctx, ui::View content) const;
  void animatableData(std::vector<double>& out) const { out.push_back(progress); }
  void setAnimatableData(const std::vector<double>& in) { progress = in.empty() ? progress : in[0]; }
  bool operator==(const ZoomClip&) const = default;
  // The clip's outline in a module's bounds.
  ui::Path path(platform::Rect bounds) const;
};

// The grid's entrance for a tile: its insertion animation's delay and whether it rises,
// slides (by how much) or only fades.
struct TileEntrance {
  double delay = 0;
  double duration = 0.26;
  double rise = 0;    // points below
  double slide = 0;   // points sideways
  bool operator==(const TileEntrance&) const = default;
};
TileEntrance tileEntrance(const StageEntrance& entrance, const StageLayout::Tile& tile);

// How stage tiles (and the next free seat) come and go once the stage has entered: a fade
// with a 0.92 scale each way, a plain fade under reduced motion.
ui::Transition tileTransition(bool reduce);

// The sideways shift of a tile while a module is zoomed open.
double zoomShift(const std::optional<ZoomFocus>& zoom, NotchTab tab, platform::Rect frame);

// How a tile follows a change of the zoom to `zoom`: the focus (the zoomed module, else the
// last one zoomed) hides at once and comes back last; the others slide first.
ui::Animation tileZoomAnimation(const std::optional<ZoomFocus>& zoom, const std::optional<ZoomFocus>& lastFocus, NotchTab tab,
                                bool reduce);

}  // namespace halvo
