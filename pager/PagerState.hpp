#pragma once
// What the open notch's pager does, apart from drawing: the pages in order, the current
// one, the track's offset and its turn spring, the swipe judge fed with every scroll,
// the settle timer, the arrow keys, the page menu's actions and the gallery's adds.
// The view (PagerView) draws it; the panel it sits on reaches it through PagerHost.
// Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "kit/KeyRouter.hpp"
#include "kit/style/Palette.hpp"
#include "kit/toasts/ToastCenter.hpp"
#include "pager/ModeStore.hpp"
#include "pager/PagerSwipe.hpp"
#include "pager/PlateFlights.hpp"
#include "pager/SpacesStore.hpp"
#include "platform/Clock.hpp"
#include "platform/Geometry.hpp"
#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"
#include "ui/View.hpp"

namespace halvo {

enum class WidgetOpened { opened, nothingPlaying };

// The panel model's part the pager reads and writes.
struct PagerHost {
  ModeStore* modes = nullptr;
  SpacesStore* spaces = nullptr;
  platform::Published<std::optional<std::string>>* pageID = nullptr;
  platform::Published<bool>* pageMenuOpen = nullptr;
  std::function<bool()> hasActivePlayer;
  // The playing album's tint, for the Now playing dot; none: the neutral tint.
  std::function<std::optional<Tint>()> albumTint;
  // The Now page's own view (the shell's, filled by the music); none: a plain card.
  std::function<std::optional<ui::View>()> nowPage;
  std::function<bool()> arranging;
  std::function<void(bool)> setArranging;
  std::function<bool()> gallery;
  std::function<void(bool)> setGallery;
  std::function<bool()> updateAvailable;
  std::function<std::optional<std::string>()> autoChosePage;
  std::function<double()> notchWidth;
  // The shell shows a page now; its surface's description for log lines.
  std::function<bool()> showingPage;
  std::function<std::string()> surfaceDescription;
  std::function<void()> togglePlayback;
  std::function<void(NotchTab)> openTab;
  std::function<void()> closePanel;
  std::function<void(std::optional<std::string>)> openSettingsWindow;
  std::function<void()> haptic;
  // The row of the meeting about to start or running, when there is one (the notch
  // builds it with its doors); none: no row.
  std::function<std::optional<ui::View>()> meetingRow;
  // The system's reduce-motion setting: turns land on a 0.16-s spring without speed.
  std::function<bool()> reduceMotion;
  // The open surface's keys go to the given handler until released.
  std::function<void(std::function<bool(const KeyRouter::Key&)>)> ownKeys;
  std::function<void()> releaseKeys;
  // Says a short text on the notch's toasts; none: a log line instead.
  std::function<void(const std::string&)> toast;
  // A click on a widget: its module's screen (or the Now page for music); nothingPlaying
  // when it was the music widget with no music session.
  std::function<WidgetOpened(WidgetKind)> openWidget;
  // The notch's Undo offer; none: a removal stands with a log line.
  std::function<std::shared_ptr<UndoOffer>()> undo;
  // The widget an Undo is putting back (the panel model's).
  platform::Published<std::optional<WidgetKind>>* restoringWidget = nullptr;
  // The plate flights of this notch; a flying kind's widget hides on the page.
  std::shared_ptr<PlateFlights> flights;
  // A widget's own content on its plate; none: the kind's title and size.
  std::function<std::optional<ui::View>(WidgetKind, WidgetSize)> widgetContent;
  // The weather reading's day flag for the weather card's ground; none: by the hour.
  std::function<std::optional<bool>()> weatherIsDay;
  // Refreshes what is known of the sibling apps whose widgets the gallery previews; none: nothing.
  std::function<void()> refreshSiblings;
  // Whether the guided tour points at this widget (on Home only); none: it points at none.
  std::function<bool(WidgetKind, bool onHome)> coachesWidget;
};

struct WidgetArrival {
  std::string pageID;
  std::optional<platform::Rect> from;
  bool operator==(const WidgetArrival&) const = default;
};

struct GalleryShake {
  WidgetKind kind;
  int count = 0;
  bool operator==(const GalleryShake&) const = default;
};

class PagerState : public platform::Observable {
 public:
  static constexpr double kPageWidth = 502;
  static constexpr double kPagePitch = 542;
  static constexpr double kNowPageHeight = 190;
  static constexpr double kInset = 14;
  static constexpr double kGalleryHeight = 168;
  // The critically damped turn spring of response 0.36 s, and its cap on the start rate.
  static constexpr double kTurnStiffness = 304.61741978670864;
  static constexpr double kTurnDamping = 34.90658503988659;
  static constexpr double kTurnRateCap = 13.962634015954638;
  static constexpr double kFrame = 1.0 / 60;
  static constexpr double kPhasedSettle = 0.8;
  static constexpr double kWheelSettle = 0.09;

  PagerState(PagerHost host, platform::RunLoop& loop, const platform::Clock& clock, std::string fallbackPageID = "home");
  ~PagerState() override;

  PagerHost& host() { return host_; }
  PagerPages pages() const;
  std::string currentID() const;
  const PagerPages::Page* currentPage(const PagerPages& pages) const;
  int currentIndex(const PagerPages& pages) const;
  double restOffset(const PagerPages::Page& page) const { return -kPagePitch * page.slot; }
  double pageHeight(const PagerPages::Page* page) const;
  double panelHeight() const;
  // The meeting row shown above the track, if any.
  std::optional<ui::View> meetingRow() const;
  // The track's drawn offset; changes every frame while it moves.
  platform::Published<double> trackX{0};
  bool moving() const { return track_.active; }
  PagerWatch& watch() { return *watch_; }
  const PagerSwipe& swipe() const { return swipe_; }

  void goTo(int index, double velocity);
  // The page list or the current id may have changed (also at first show).
  void follow();
  bool onScroll(const PagerSwipe::Input& input);
  void onStandBy(const PagerSwipe::Input& input, const std::string& reason);
  void endSwipe(const std::string& reason);
  bool key(const KeyRouter::Key& key);
  // `plates`: the widget plates' matching namespace the view is drawn under, told to the
  // watch under "pager"; none: the plates fly without one.
  void appear(const std::optional<std::string>& plates = std::nullopt);
  void disappear();

  // The header and the page menu.
  std::optional<std::string> reason() const;
  double sideWidth() const;
  void closeMenu();
  void toggleMenu();
  void edit();
  void askZeruzi();
  // None: the window opens where it was last.
  void openSettings(const std::optional<std::string>& section);
  void doneEditing();
  void toggleGallery();

  // The gallery's adds. `tileFrame` is the tile's preview card in the pager's column; a
  // zero rectangle (never measured) lets the widget appear in its seat without a flight.
  platform::Published<std::map<WidgetKind, WidgetArrival>> arrivals;
  platform::Published<std::optional<GalleryShake>> galleryShake;
  void add(WidgetKind kind, WidgetSize size, platform::Rect tileFrame);
  // A refused tile's sideways shake: its offset (points) set to -5, 4 and 0 at 0, 0.1 and
  // 0.2 s, each on a spring. Each tile keeps its own offset; a second shake meanwhile runs
  // its own timers and the last offset set wins.
  void shake(std::function<void(double)> setOffset, bool reduceMotion);
  void arrived(WidgetKind kind);
  // The grid of a mode's page, made once per page id and kept while the pager lives.
  std::shared_ptr<class SpacesGridState> grid(const HalvoMode& mode);
  // Where the pager's column and the current page's grid stand in the host (measured as
  // they are drawn); the gallery's tiles report theirs in the column.
  void columnAt(platform::Point global) { columnOrigin_ = global; }
  void gridAt(const std::string& pageID, platform::Point global) { gridOrigins_[pageID] = global; }
  void tileAt(WidgetKind kind, platform::Rect global);
  platform::Rect tileFrame(WidgetKind kind) const;
  // The same, after the frame that drew the widget on its tile.
  void arrivedSoon(WidgetKind kind);

 private:
  double now() const;
  void mountPages(const PagerPages& list);
  void animateTo(double goal, double rate, bool critical);
  // The critically damped 0.36-s spring, or the 0.16-s one under reduce motion (true then).
  bool useLandingSpring();
  void frame();
  // Moves the track and records the offset drawn.
  void draw(double x);
  void say(const std::string& text);

  PagerHost host_;
  platform::RunLoop& loop_;
  const platform::Clock& clock_;
  std::string fallback_;
  std::shared_ptr<PagerWatch> watch_ = std::make_shared<PagerWatch>();
  PagerSwipe swipe_;
  platform::WorkItem settleTimer_, frameTimer_;
  std::vector<platform::WorkItem> arrivalTimers_;
  struct Track {
    double value = 0, velocity = 0, target = 0;
    bool active = false;
    double stiffness = kTurnStiffness, damping = kTurnDamping;
  } track_;
  std::optional<std::pair<PagerPages, std::string>> lastTrack_;
  std::map<std::string, std::shared_ptr<class SpacesGridState>> grids_;
  std::optional<platform::Point> columnOrigin_;
  std::map<std::string, platform::Point> gridOrigins_;
  std::map<WidgetKind, platform::Rect> tileFrames_;
  platform::Tracking listWatch_;
  void watchList();
};

// Says a text on the toasts, else logs "Halvo pages: <text> (no toast to say it on)".
void sayOnToasts(const std::string& text, const std::function<void(const std::string&)>& toasts);

}  // namespace halvo
