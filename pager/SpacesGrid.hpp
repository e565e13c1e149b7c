#pragma once
// One widget page of the open notch laid into seats on four columns, and what a press,
// hold, drag, grip pull or badge click on one of its widgets does to it: the seat
// geometry, the rule that picks a new order while a widget is dragged, and the page's
// drag, stretch, landing and tick states with the hosts' presses and pops. Every edit
// goes through the spaces store. Main thread only; the short states end by one-shot
// timers on the run loop, each clearing its state only while it still names the same
// widget.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pager/PagerState.hpp"
#include "pager/SpacesLayout.hpp"
#include "platform/Geometry.hpp"
#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"
#include "ui/View.hpp"

namespace halvo {

// A widget being stretched by its grip: the size it had when the pull began and how far
// the pointer has gone since (right and down positive).
struct WidgetStretch {
  WidgetKind kind = WidgetKind::music;
  WidgetSize start = WidgetSize::small;
  platform::Size travel;
  bool operator==(const WidgetStretch&) const = default;
};

// A widget being dragged: shown at origin + travel.
struct MovingWidget {
  WidgetKind kind = WidgetKind::music;
  platform::Point origin;
  platform::Size travel;
  bool operator==(const MovingWidget&) const = default;
};

struct StretchingWidget {
  WidgetStretch stretch;
  platform::Point origin;  // the seat origin it is stretched from
  bool operator==(const StretchingWidget&) const = default;
};

enum class WidgetPhase { resting, lifted, stretching, landing, arriving };
enum class WidgetPop { hold, snap };

namespace SpacesGridGeometry {
inline constexpr int kColumns = 4;
inline constexpr double kSeat = kWidgetCell;                   // 118
inline constexpr double kGap = kWidgetGap;                     // 10
inline constexpr double kPitch = kSeat + kGap;                 // 128
inline constexpr int kMaxRows = SpacesLayout::kMaxRows;        // 3
inline constexpr double kWidth = kColumns * kSeat + 3 * kGap;  // 502
// Where the grid stands on the page surface: 251 left of its centre line, 44 below its
// top (98 with a band above the grid).
inline constexpr double kHalfWidth = kWidth / 2;
inline constexpr double kTop = 44;
inline constexpr double kTopBelowBand = 98;
// A press that goes further than this (points) is a drag.
inline constexpr double kMoveThreshold = 4;
// Seconds.
inline constexpr double kHold = 0.5;
inline constexpr double kPop = 0.13;
inline constexpr double kTick = 0.2;
inline constexpr double kLanding = 0.6;
inline constexpr double kRestore = 0.6;
}  // namespace SpacesGridGeometry

namespace SpacesGrid {
platform::Size seatSize(WidgetSize size);
// The kind's seat on the page, from the page surface's centre line and top; none when the
// kind is not on the page.
std::optional<platform::Rect> seatFrame(WidgetKind kind, const std::vector<SpaceWidget>& widgets, bool bandAbove);
// The order that puts the dragged kind's seat centre nearest the point, among those that
// fit in three rows (ties to the lowest insertion index); none when the kind is absent or
// nothing fits.
std::optional<std::vector<SpaceWidget>> bestArrangement(WidgetKind kind, const std::vector<SpaceWidget>& widgets,
                                                        platform::Point toward);
// The grid's height for a row count (0 for none).
double height(int rows);
}  // namespace SpacesGrid

// Linear between two rectangles; the progress held to 0…1 (undefined counts as 0) and the
// sides to at least 1.
platform::Rect interpolatedRect(const platform::Rect& from, const platform::Rect& to, double progress);

// A kind's face at a size, laid out by its placer (the host at the card's frame): the widget's own
// content, else its title and size letter on a plain plate.
ui::View widgetFace(const PagerHost& host, WidgetKind kind, WidgetSize size);

// "Small", "Medium", "Large" or "Wide", with " · no room" when it does not fit.
std::string stretchBadgeText(WidgetSize size, bool fits);
// The grip's tooltip: "Drag to resize. Calendar comes small, medium or large."
std::string resizeHelp(WidgetKind kind);

class SpacesGridState : public platform::Observable, public std::enable_shared_from_this<SpacesGridState> {
 public:
  // `host` outlives the grid (the pager owns both); `arrivals` is the pager's.
  static std::shared_ptr<SpacesGridState> make(PagerHost& host, platform::RunLoop& loop, HalvoMode page,
                                               platform::Published<std::map<WidgetKind, WidgetArrival>>* arrivals,
                                               std::function<void(WidgetKind)> onArrive);
  SpacesGridState(PagerHost& host, platform::RunLoop& loop, HalvoMode page,
                  platform::Published<std::map<WidgetKind, WidgetArrival>>* arrivals,
                  std::function<void(WidgetKind)> onArrive);

  const HalvoMode& page() const { return page_; }
  void setPage(const HalvoMode& page) { page_ = page; }
  PagerHost& host() const { return host_; }

  platform::Published<std::optional<MovingWidget>> moving;
  platform::Published<std::optional<StretchingWidget>> stretching;
  platform::Published<std::optional<WidgetKind>> landing;
  platform::Published<std::optional<WidgetKind>> ticking;
  platform::Published<std::map<WidgetKind, WidgetPop>> popping;

  bool editing() const;
  std::vector<SpaceWidget> widgets() const;
  // What the grid draws of one widget.
  WidgetPhase phase(WidgetKind kind) const;
  platform::Rect shownFrame(const SpaceWidget& widget, const platform::Rect& seat) const;
  bool atTile(WidgetKind kind) const;
  // The stretching widget's seat at its stored size, and the badge over it.
  std::optional<platform::Rect> outline() const;
  std::optional<std::string> badgeText() const;

  // The hosts' callbacks.
  void tap(WidgetKind kind);
  void hold(WidgetKind kind);
  void moveBegan(WidgetKind kind, platform::Size translation);
  void move(WidgetKind kind, platform::Size translation);
  void drop(WidgetKind kind);
  void stretch(WidgetKind kind, platform::Size translation);
  void stretchEnd(WidgetKind kind);
  void remove(WidgetKind kind);
  void arrive(WidgetKind kind);
  // The host saw its widget's size change, whoever changed it: the card pops.
  void resized(WidgetKind kind);
  // Arranging went off: a drag or stretch in progress is dropped, nothing written.
  void arrangingChanged(bool on);

  // A card press, as the host's drag of no minimum distance sees it: every change with
  // its translation (the first when the pointer goes down), then the end.
  void pressChanged(WidgetKind kind, platform::Size translation);
  void pressEnded(WidgetKind kind);
  void pressCancelled(WidgetKind kind);
  // A control of the face took the press that is going down: its click is the control's,
  // not the card's (a hold or a drag still arranges).
  void pressClaimed(WidgetKind kind);

 private:
  struct Press {
    platform::Size travel;
    bool moved = false;
    bool held = false;
    std::uint64_t serial = 0;
    bool claimed = false;
  };
  void pop(WidgetKind kind, WidgetPop which);
  void after(double seconds, std::function<void(SpacesGridState&)> work);
  void edit(const std::function<void()>& change) const;
  void say(const std::string& text) const;
  std::optional<WidgetSize> stretchTarget(const WidgetStretch& s) const;

  PagerHost& host_;
  platform::RunLoop& loop_;
  HalvoMode page_;
  platform::Published<std::map<WidgetKind, WidgetArrival>>* arrivals_;
  std::function<void(WidgetKind)> onArrive_;
  std::map<WidgetKind, Press> presses_;
  std::set<WidgetKind> claims_;
  std::uint64_t pressSerial_ = 0;
};

// The page as drawn: the empty note, the stretch outline, one host per widget and the
// stretch badge, 502 wide and as tall as its rows.
struct SpacesGridView {
  std::shared_ptr<SpacesGridState> state;
  ui::View body(ui::Ctx& ctx) const;
};

// One widget's card, its edit chrome, shadows and rings, and its pointer.
struct WidgetHost {
  std::shared_ptr<SpacesGridState> grid;
  SpaceWidget widget;
  platform::Rect seat;
  platform::Rect frame;
  WidgetPhase phase = WidgetPhase::resting;
  bool editing = false;
  bool hidden = false;        // the whole host, while its plate flies to the screen
  bool groundHidden = false;  // only the card's ground, while the flying plate stands in for it
  bool gripLit = false;
  bool atTile = false;
  bool restoring = false;
  bool coachMark = false;
  std::optional<WidgetPop> popping;
  ui::View body(ui::Ctx& ctx) const;
  // The card's scale: a pop first, else by phase.
  static double scale(WidgetPhase phase, bool editing, std::optional<WidgetPop> pop);
};

// A removed widget: half its size about its seat's centre, faded and blurred; the reverse
// brings one back.
struct RemovedEffect {
  bool gone = false;
  platform::Rect seat;
  bool reduceMotion = false;
  // The seat's centre in the host's own box, which is placed by an offset from the grid's origin.
  static ui::UnitPoint anchor(const platform::Rect& seat);
  ui::View body(ui::Ctx& ctx, ui::View content) const;
  bool operator==(const RemovedEffect&) const = default;
};

// A face that comes in after a change of size: from clear, blurred and a little small.
struct FaceInEffect {
  bool arriving = false;
  bool reduceMotion = false;
  ui::View body(ui::Ctx& ctx, ui::View content) const;
  bool operator==(const FaceInEffect&) const = default;
};

struct StretchBadge {
  std::string text;
  ui::View body(ui::Ctx& ctx) const;
};

struct StretchSeatOutline {
  platform::Rect frame;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
