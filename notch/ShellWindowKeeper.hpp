#pragma once
// Keeps the borderless notch window fitted to its island: closed, only as large as the
// drawn island (so clicks beside it reach the programs below) yet never clipping it while
// it grows or wobbles; peeking or open, one fixed generous frame. It also tells the
// window which part takes clicks and which counts for hover, and answers hit tests.
// Window coordinates here are the panel's own (origin top left, y down); island
// coordinates have x from the notch's centre line and y down from the screen's top.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/IslandModel.hpp"
#include "notch/NotchViewModel.hpp"
#include "platform/Geometry.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

class ShellWindowKeeper : public std::enable_shared_from_this<ShellWindowKeeper> {
 public:
  // How long a moving closed island may keep a larger window before it is cut, seconds.
  static constexpr double kShrinkAfter = 1.5;
  // The closed window's margin beside and below the island, in points.
  static constexpr double kClosedMargin = 14;
  static constexpr double kOpenWidth = 880;
  // Points the open frame keeps under a tall page, and the strips' heights over the stage.
  static constexpr double kOpenBottomPt = 60;
  static constexpr double kMeetingStripPt = 50;
  static constexpr double kAlertStripPt = 44;

  // Moves the window; `frame` reads its frame now (screen coordinates, y up).
  struct Window {
    std::function<platform::Rect()> frame;
    std::function<void(const platform::Rect&)> setFrame;
    std::function<void()> rectsDidChange;
  };

  static std::shared_ptr<ShellWindowKeeper> make(Window window, std::shared_ptr<IslandModel> model,
                                                 std::shared_ptr<NotchViewModel> vm, std::string displayName,
                                                 platform::RunLoop& loop);
  ~ShellWindowKeeper();

  void settle();
  void applyRects();
  void shrinkNow(bool timedOut);
  bool contains(platform::Point windowPoint) const;
  // What `contains` holds, as the rectangles the window system takes clicks in (window
  // coordinates): the drawn island with its margin and sheet, the side circles by rows.
  std::vector<platform::Rect> hitRegion() const;
  platform::Rect islandScreenRect() const;
  void detach();

  const platform::Rect& interactiveRect() const { return interactive_; }
  const std::optional<platform::Rect>& hoverRect() const { return hover_; }
  std::function<void()> onRectsApplied;

  // The frames, on a screen frame S (y up).
  platform::Rect closedFrame(bool includeCurrent) const;
  static platform::Rect openFrame(const platform::Rect& screen);
  // (r.minX − m, 0, r.width + 2m, max(r.maxY, 0) + m + e), in island coordinates.
  static platform::Rect hitRect(const platform::Rect& r, double margin, double extra);
  static double fittedWidth(double boundsWidth) { return 2 * std::ceil((boundsWidth + 2 * kClosedMargin) / 2); }
  bool shrinkPending() const { return shrink_.isPending(); }

 private:
  ShellWindowKeeper(Window window, std::shared_ptr<IslandModel> model, std::shared_ptr<NotchViewModel> vm,
                    std::string displayName, platform::RunLoop& loop);
  void apply(const platform::Rect& frame);
  double sheetHeight() const;
  bool springsMoving() const;
  double hitMargin() const;
  platform::Rect toWindow(const platform::Rect& island, double windowWidth) const;

  Window window_;
  std::shared_ptr<IslandModel> model_;
  std::shared_ptr<NotchViewModel> vm_;
  std::string displayName_;
  platform::RunLoop& loop_;
  platform::WorkItem shrink_;
  platform::Rect interactive_;
  std::optional<platform::Rect> hover_;
};

}  // namespace halvo
