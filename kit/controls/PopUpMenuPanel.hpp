#pragma once
// The pop-up button's open menu on the desktop: a small panel of its own right under the
// button, taking the keyboard while open. Arrows move the highlight, Return or a click
// chooses, Escape, a click anywhere outside or the keyboard going elsewhere closes it.
#include <functional>
#include <memory>
#include <vector>

#include "kit/controls/PopUpButton.hpp"
#include "platform/Observation.hpp"
#include "platform/Panel.hpp"
#include "platform/PointerMonitor.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Signal.hpp"

namespace halvo {

class MenuTracking;
namespace ui {
class PanelHost;
}

class PopUpMenuPanel {
 public:
  // Points between the button's bottom edge and the menu.
  static constexpr double gap = 4;

  // The screens' usable frames (program coordinates, y up) a menu must stay inside.
  using ScreenFrames = std::function<std::vector<platform::Rect>()>;

  // Without a pointer monitor, outside clicks close the menu only by taking the keyboard;
  // without screens, the menu opens under its button wherever that is. The menu tells
  // `tracking` (which outlives it) when it opens and closes; none: it tells no one.
  PopUpMenuPanel(platform::WindowSystem& windows, platform::RunLoop& loop, platform::PointerMonitor* pointer = nullptr,
                 ScreenFrames screens = nullptr, MenuTracking* tracking = nullptr);
  ~PopUpMenuPanel();
  PopUpMenuPanel(const PopUpMenuPanel&) = delete;
  PopUpMenuPanel& operator=(const PopUpMenuPanel&) = delete;

  // The presenter for a window whose frame (program coordinates, y up) `ownerFrame` gives.
  PopUpMenuPresenter presenterFor(std::function<platform::Rect()> ownerFrame);

  bool isOpen() const { return static_cast<bool>(host_); }
  // Program coordinates of the open menu.
  platform::Rect frame() const;
  platform::Panel* panel() const;
  int highlight() const { return highlight_->peek(); }
  void close();

  // Where the menu opens for a button at `anchor` (window coordinates, y down) of a window
  // at `owner`, for a menu of `size`: under the button, or above it where the screen ends
  // first, moved sideways so that it stays on the button's screen (one of `screens`).
  static platform::Rect placement(const platform::Rect& owner, const ui::Rect& anchor, ui::Size size,
                                  const std::vector<platform::Rect>& screens = {});
  // Where the menu opens for a press at `at` (window coordinates): its top-left corner at the
  // press, above it where the screen ends below, moved in from a side edge it would cross.
  static platform::Rect placementAt(const platform::Rect& owner, ui::Point at, ui::Size size,
                                    const std::vector<platform::Rect>& screens = {});

 private:
  void open(PopUpMenuRequest request, platform::Rect owner);
  void choose(int index);
  // Takes the open menu away; a menu replaced by the next one goes on tracking.
  void dismiss(bool endsTracking);

  platform::WindowSystem& windows_;
  platform::RunLoop& loop_;
  platform::PointerMonitor* pointer_;
  ScreenFrames screens_;
  MenuTracking* tracking_;
  std::unique_ptr<ui::PanelHost> host_;
  PopUpMenuRequest request_;
  PopUpMenuKeys keys_;
  std::shared_ptr<platform::Published<int>> highlight_ = std::make_shared<platform::Published<int>>(-1);
  platform::Subscription pointerWatch_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvo
