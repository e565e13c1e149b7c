#pragma once
// The frame every module screen lives in while the open notch shows it in the place of
// the pages: the band (back, title, add) beside the notch, the screen on a tinted plate
// that hides while a widget's plate is in the air, scrolling inside the plate only when
// the content is taller than the room, and the two-finger swipe back. Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pager/PagerSwipe.hpp"
#include "pager/PlateFlights.hpp"
#include "pager/ScreenSwipeBack.hpp"
#include "pager/SpacesStore.hpp"
#include "platform/Clock.hpp"
#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"
#include "ui/View.hpp"

namespace halvo {

// What a screen host reads and calls of its panel.
struct ScreenHostContext {
  ModeStore* modes = nullptr;
  SpacesStore* spaces = nullptr;
  platform::Published<std::optional<std::string>>* pageID = nullptr;
  std::function<double()> notchWidth;
  // The panel's height for module content (points).
  std::function<double()> modulePanelHeight;
  std::function<void()> leaveScreen;
  // The shell shows this host's screen now.
  std::function<bool()> showing;
  std::function<bool()> reduceMotion;
  std::shared_ptr<PlateFlights> flights;
  std::shared_ptr<PagerWatch> watch;
  std::optional<std::string> ns;
  std::function<void(const std::string&)> toast;
  // A module's own screen; none: the least screen (its title and an empty state).
  std::function<std::optional<ui::View>(WidgetKind)> screen;
  // The panel's content height as measured (the flights' "screen:<kind>" height).
  std::function<void(double)> measured;
};

class ScreenHostState : public platform::Observable, public std::enable_shared_from_this<ScreenHostState> {
 public:
  static constexpr double kBandHeight = 37;
  static constexpr double kPlateTop = 6;
  static constexpr double kPlateSide = 14;
  static constexpr double kPlateBottom = 14;
  static constexpr double kScreenPadding = 18;

  static std::shared_ptr<ScreenHostState> make(WidgetKind kind, ScreenHostContext context, platform::RunLoop& loop,
                                               const platform::Clock& clock);

  const WidgetKind kind;
  ScreenHostContext& context() { return context_; }
  const std::shared_ptr<ScreenSwipeBack>& backSwipe() const { return backSwipe_; }
  platform::Published<double> contentHeight{0};

  // The band's room on each side of the notch.
  double room() const;
  // The content's room inside the plate.
  double contentRoom() const;
  bool fits() const { return contentHeight.get() <= contentRoom() + 0.5; }
  void reportHeight(double h);

  std::string backLabel() const;
  // The page the add button adds to: none when there is no button.
  std::optional<HalvoMode> addTarget() const;
  bool pageHasWidget() const;
  SpacesEditResult add();

  bool onScroll(const PagerSwipe::Input& input);
  void onStandBy(const PagerSwipe::Input& input);
  void appear();
  void disappear();

 private:
  ScreenHostState(WidgetKind k, ScreenHostContext c, platform::RunLoop& loop, const platform::Clock& clock);
  std::optional<HalvoMode> shownPage() const;
  ScreenHostContext context_;
  std::shared_ptr<ScreenSwipeBack> backSwipe_;
};

struct ScreenHost {
  std::shared_ptr<ScreenHostState> state;
  ui::View body(ui::Ctx& ctx) const;
};

// The band row above a screen.
struct ScreenBand {
  std::shared_ptr<ScreenHostState> state;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
