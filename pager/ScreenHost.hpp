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

// What a screen asks of the band above it, published from inside the screen under
// `screenBandKey`: its own back label, title and way back, the period ring beside the
// title (`beat`), or a bare screen that draws its own header inside a notch of `shape`'s
// width and lower corner radius (points).
struct ScreenBandAsk {
  struct Shape {
    double width = 0, radius = 0;
    bool operator==(const Shape&) const = default;
  };
  std::optional<std::string> back, title;
  std::function<void()> goBack;
  bool bare = false;
  std::optional<Shape> shape;
  bool beat = false;
  // Everything but the action, which a rebuilt screen makes anew.
  bool operator==(const ScreenBandAsk& o) const {
    return back == o.back && title == o.title && bare == o.bare && shape == o.shape && beat == o.beat &&
           static_cast<bool>(goBack) == static_cast<bool>(o.goBack);
  }
};
// A present value replaces the one collected so far, an absent one leaves it; none at
// all: the host's own band.
extern const ui::PreferenceKey<std::optional<ScreenBandAsk>> screenBandKey;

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
  std::function<void(const std::string&)> toast;
  // A module's own screen; none: the least screen (its title and an empty state).
  std::function<std::optional<ui::View>(WidgetKind)> screen;
  // The period ring the band shows beside its title when the screen asks for one; none:
  // no ring.
  std::function<std::optional<ui::View>(WidgetKind)> beat;
  // The panel's content height as measured (the flights' "screen:<kind>" height).
  std::function<void(double)> measured;
  // The island size the shown screen asks for; none: its kind's own.
  std::function<void(std::optional<ScreenBandAsk::Shape>)> askShape;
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
  // The band the shown screen publishes (none: the host's own).
  platform::Published<std::optional<ScreenBandAsk>> asked;
  bool bare() const { return asked.get() && asked.get()->bare; }
  // Takes the screen's band and hands its size on when that changes.
  void takeBand(std::optional<ScreenBandAsk> band);

  // The band's room on each side of the notch.
  double room() const;
  // The content's room inside the plate.
  double contentRoom() const;
  bool fits() const { return contentHeight.get() <= contentRoom() + 0.5; }
  void reportHeight(double h);

  // The back label and title: the screen's own band's, else the shown page and the kind.
  std::string backLabel() const;
  std::string bandTitle() const;
  // The band's back: the screen's own way back, else leaving the screen.
  void goBack();
  // The page the add button adds to: none when there is no button.
  std::optional<HalvoMode> addTarget() const;
  bool pageHasWidget() const;
  SpacesEditResult add();

  bool onScroll(const PagerSwipe::Input& input);
  void onStandBy(const PagerSwipe::Input& input);
  // `plates`: the matching namespace the view is drawn under, told to the watch under "screen".
  void appear(const std::optional<std::string>& plates = std::nullopt);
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
