#pragma once
// The notch panel's one root view: back to front the island's glow and body, the
// surface the director presents (clipped to the island), the side bubbles and the sweep
// light; behind them a catcher that turns scrolls on the island into volume changes.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "activity/LiveActivity.hpp"
#include "features/assistant/AskZeruziAbout.hpp"
#include "notch/ActivitySheet.hpp"
#include "kit/FocusIn.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/MonthGrid.hpp"
#include "kit/IslandCanvas.hpp"
#include "kit/IslandModel.hpp"
#include "kit/RollingText.hpp"
#include "kit/style/LookStyle.hpp"
#include "notch/ShellChoices.hpp"
#include "notch/ShellDirector.hpp"
#include "notch/ShellSurface.hpp"
#include "notch/SpacesStore.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "ui/View.hpp"

namespace halvo {

struct NowMusic;
class ClosedToasts;
class ClosedToastsRegistry;
class ShelfManager;
class CloudStore;
class DropStore;
class FileDragWatch;
class SnapSession;
class CaptureShield;
class OutboundDrag;
class FileIcons;

// The system output's volume as the notch turns it. In memory until a sound-server dial
// comes with music.
struct VolumeDial {
  double level = 0.5;
  bool muted = false;
  // Turns the level by a fraction (clamped to 0...1) and unmutes; the new level.
  ActivityContent::Level turn(double by);
};

// What the glance shows beside its greeting: the first name, the weather, the battery, the next meeting.
struct GlanceFacts {
  std::optional<std::string> firstName;
  // The weather now: degrees, its WMO code and whether it is day there.
  struct Sky {
    int temp = 0;
    int code = 0;
    bool isDay = true;
  };
  std::optional<Sky> sky;
  std::optional<int> batteryPercent;
  bool charging = false;
  enum class Access { unknown, granted, denied };
  Access calendarAccess = Access::unknown;
  struct Event {
    std::string title;
    platform::Clock::WallTime start, end;
  };
  std::vector<Event> events;
};

// What the music draws on the closed notch; an absent one leaves the least face.
struct MusicFaceViews {
  std::function<ui::View(const IslandHousing&, FocusIn::Change)> wings;
  std::function<ui::View(const IslandHousing&, double width, FocusIn::Change)> peek;
  // A music side's bubble at a radius (set as the shell's musicBubble).
  std::function<std::optional<ui::View>(const ClosedLayout::Side&, double radius)> bubble;
};

// The services the shell's views reach, shared by every view of one notch.
struct ShellEnvironment {
  platform::RunLoop* loop = nullptr;
  platform::Clock* clock = nullptr;
  // Acts on a live activity; the refusal's reason when nothing was done.
  std::function<ActivityOutcome(const ActivityAction&, const LiveActivity&)> perform;
  // Posts a live activity on the notch (replacing one of the same id).
  std::function<void(const LiveActivity&)> post;
  // The live activities now (for the open volume's level).
  std::function<std::vector<LiveActivity>()> liveActivities;
  // "music.scrollVolume.v1" (none counts as on).
  std::function<std::optional<bool>()> scrollVolume;
  // "shelf.openOnDrop.v1" (none counts as on): a file carried to the notch opens the bay.
  std::function<std::optional<bool>()> openOnDrop;
  // "notch.glow.v1" and "agents.waitGlow.v1" (none counts as on): the closed face's glow.
  std::function<std::optional<bool>()> glowOn;
  std::function<std::optional<bool>()> waitGlow;
  // The watch of files dragged toward this notch's location; none: no file is ever near.
  std::shared_ptr<FileDragWatch> fileDrags;
  std::function<ExternalNotchStyle()> idleStyle;
  std::shared_ptr<VolumeDial> dial = std::make_shared<VolumeDial>();
  // A plain closed toast.
  std::function<void(const std::string&)> say;
  std::function<GlanceFacts()> glance;
  // The widgets of a page (the least page lists them); none: the page's built-in ones.
  std::function<std::vector<SpaceWidget>(const std::string& pageID)> pageWidgets;
  // The view of an open surface (page, screen, card...); none: the shell's least views.
  std::function<std::optional<ui::View>(const ShellSurface&)> openView;
  // The one snap session, whose title and notice the snap picker shows; none: no title.
  std::function<std::shared_ptr<SnapSession>()> snapSession;
  // A file let go on the closed notch: the drop's file paths (none when unreadable).
  std::function<bool(const std::vector<std::string>& files)> shelfDrop;
  // The one Shelf: a drop on the bay's Shelf tile goes to it whole (files, pictures and
  // links); none: the tile takes files through shelfDrop.
  std::shared_ptr<ShelfManager> shelf;
  // Empties the Shelf (its peek's Clear); none: nothing to empty.
  std::function<void()> shelfClear;
  // Puts files on the pasteboard as file URLs; false when it refused them.
  std::function<bool(const std::vector<std::string>& paths)> copyFiles;
  // The assistant's context store, which files let go on the Zeruzi tile join; none:
  // the tile takes nothing.
  std::shared_ptr<CopilotStore> copilot;
  // Reads files for Zeruzi and answers on the main loop; none: the Zeruzi tile reads nothing.
  std::function<void(std::vector<std::string>, std::function<void(AskZeruziAbout::Reading)>)> askZeruzi;
  // The Cloud state: whether the drop bay draws Keep in Cloud, its words, and what takes
  // the files let go on it. None: no Keep tile.
  std::function<CloudStore*()> cloud;
  // The Drop store: whether the drop bay offers Send, its faces, and what takes the files
  // let go on one. None: no Send tile.
  std::function<DropStore*()> drop;
  // Lets the live activities' holds run again at once (the closed face going as the notch
  // opens); none: nothing is held.
  std::function<void()> resumeHolds;
  // Brings a live activity to the front of the closed notch; false when refused.
  std::function<bool(const std::string& id)> promote;
  // A music side's bubble (art, equaliser, play and pause, the second mark) at a radius;
  // none: the shell's plain marks.
  std::function<std::optional<ui::View>(const ClosedLayout::Side&, double radius)> musicBubble;
  // The closed face's toasts handed in (the notch's own); none: the screen's from the registry.
  std::shared_ptr<ClosedToasts> closedToasts;
  // The program's closed toasts by screen, asked when none are handed in above.
  ClosedToastsRegistry* closedToastsRegistry = nullptr;
  // What the Now page shows of the music (none: an empty washed card).
  std::shared_ptr<NowMusic> nowMusic;
  // The panel's width now (the island's centre line is at half of it).
  std::function<double()> panelWidth;
  // The live activity the closed notch shows first (for the legacy detail sheet).
  std::function<std::optional<LiveActivity>()> currentActivity;
  // "notch.motion.v1" reads "reduced".
  std::function<bool()> motionReduced;
  // The user's number separators, for the panel's rolling values.
  NumberSeparators numberSeparators;
  MusicFaceViews music;
  // Turns the volume from a scroll on the panel (whether it lies on the island); whether
  // the scroll was used. None: the dial turns a wheel line by a sixteenth.
  std::function<bool(const ui::ScrollEvent&, bool onIsland)> scroll;
  // The system's reduce-motion flag read at layout, for a notch without the live reader.
  bool reduceMotion = false;
  // The system's Reduce Motion setting read when asked (none: the reading at layout).
  std::shared_ptr<const std::function<bool()>> systemReduceMotion;
  // The look the person chose, and the system's settings the look follows; each absent
  // reads as classic, or off.
  std::function<NotchLook()> look;
  std::function<bool()> increasedContrast;
  std::function<bool()> reduceTransparency;
  // The feedback capture's shield the notch's codes and passwords blank under; none:
  // nothing is blanked.
  std::shared_ptr<CaptureShield> captureShield;
  // The record of a drag out of the notch: the views' drag sources mark it, the drop
  // targets refuse the notch's own file; none: no drag is marked.
  std::shared_ptr<OutboundDrag> outboundDrag;
  // The file-icon cache the faces, the shelf and the widgets draw from, and the drags'
  // pictures come from; none: the document glyph, and the desktop's icon for a drag.
  std::shared_ptr<FileIcons> fileIcons;
  // The icons by file type that Drop's and Cloud's files and their drags draw from; none:
  // their glyphs.
  std::shared_ptr<FileIcons> typeIcons;
  bool operator==(const ShellEnvironment&) const { return true; }
};

namespace shellenv {
// How the presented surface changed the island (growing, shrinking or first).
inline const ui::EnvKey<FocusIn::Change>& surfaceChange = kitenv::surfaceChange;
// The root's namespace for album artwork that flies between the views below.
inline const ui::EnvKey<std::optional<ui::Namespace>> artworkNamespace{"artworkNamespace", std::nullopt};
}  // namespace shellenv

// How an idle island shows on this display.
struct ExternalIdle {
  bool hasPhysicalNotch = false;
  ExternalNotchStyle style = ExternalNotchStyle::pill;
  bool operator==(const ExternalIdle&) const = default;
};

struct IslandLayer {
  std::shared_ptr<IslandModel> model;
  IslandCanvas::Parts parts = IslandCanvas::Parts::all();
  ExternalIdle idle;
  bool operator==(const IslandLayer&) const = default;
  // Whether the frame shows its body (not an idle island on a notch-less screen).
  static bool drawn(const IslandFrame& frame, const IslandHousing& housing, const ExternalIdle& idle);
  // The canvas's ink over a glass body under a look other than classic; none when the
  // drawn island gets no glass body.
  static std::optional<IslandCanvas::Ink> glassInk(const IslandFrame& frame, IslandCanvas::Parts parts,
                                                   const LookStyle& look);
  ui::View body(ui::Ctx& ctx) const;
};

// The small pill an idle island shows on a screen without a camera notch: 52 × 7.
struct HintPill {
  static constexpr double kWidth = 52, kHeight = 7;  // points
  double top = 0;
  bool operator==(const HintPill&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

struct SurfaceLayer {
  std::shared_ptr<ShellDirector> director;
  std::shared_ptr<ShellEnvironment> shell;
  bool operator==(const SurfaceLayer&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

// A pane's entrance: the whole legacy panel focuses in; a pane from or to the codes
// screen fades in; every other surface runs its own entrance.
struct PaneArrival {
  bool wholePane = false;
  FocusIn::Change change = FocusIn::Change::first;
  bool codesFade = false;
  bool fromNotch = false;
  bool operator==(const PaneArrival&) const = default;
  ui::View body(ui::Ctx& ctx, ui::View content) const;
};

// A pane's exit beside the codes screen (the whole pane fades) or the shared leaving look.
struct ShellLeaving {
  bool gone = false;
  bool fadesWhole = false;
  bool reduceMotion = false;
  bool operator==(const ShellLeaving&) const = default;
  ui::View body(ui::Ctx& ctx, ui::View content) const;
};

// What a presented surface does with clicks and files: a click (in an area 7 pt larger
// than the surface on every side) is the island's tap; a file hovering it opens the Shelf
// page and one let go there goes onto the Shelf. The legacy panel does not carry it.
struct IslandClick {
  static constexpr double kHitGrowth = 7;  // points, every side
  bool carries = true;
  std::shared_ptr<NotchViewModel> vm;
  std::shared_ptr<ShellEnvironment> shell;
  bool operator==(const IslandClick&) const = default;
  // Whether a file may be taken now: never while the panel is open, and the notch's own
  // file coming back (the drag pasteboard moved by less than 2 since it left, as `out`
  // records it) is refused.
  static bool accepts(const NotchViewModel& vm, const OutboundDrag* out);
  ui::View body(ui::Ctx& ctx, ui::View content) const;
};

// The detail of a closed-notch activity the legacy sheet shows: an agent's approval
// request or a team notice; none for anything else.
std::optional<ActivityDetail> legacySheetDetail(const LiveActivity& activity);

struct BubbleLayer {
  std::shared_ptr<ShellDirector> director;
  std::shared_ptr<ShellEnvironment> shell;
  bool operator==(const BubbleLayer&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

struct ShellRootView {
  std::shared_ptr<NotchViewModel> vm;
  std::shared_ptr<ShellDirector> director;
  std::shared_ptr<ShellEnvironment> shell;
  bool operator==(const ShellRootView&) const = default;
  // The volume activity the scroll catcher posts.
  static LiveActivity volumeActivity(ActivityContent::Level level);
  // Whether a panel point lies on the island for scrolling (its body or a side circle).
  static bool onIsland(const IslandModel& model, ui::Point islandPoint);
  ui::View body(ui::Ctx& ctx) const;
};

// The glance's words.
std::optional<std::string> greetingName(const std::string& fullName);
std::string greetingWords(int hour, const std::optional<std::string>& name);
std::string nextMeetingWords(const GlanceFacts& facts, platform::Clock::WallTime now,
                             const GridCalendar& calendar = GridCalendar::current());
// The glance's weather mark for a WMO code by day or night.
Glyph glanceSkyGlyph(int code, bool isDay);

struct GlancePane {
  IslandHousing housing;
  double width = 0;
  FocusIn::Change arrival = FocusIn::Change::first;
  std::shared_ptr<ShellEnvironment> shell;
  bool operator==(const GlancePane&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
