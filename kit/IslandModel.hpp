#pragma once
// The animated state of one island: its body grows out of the camera notch or floats
// below the top edge, with a glow band that can breathe, light sweeps along its outline,
// a lean, a downward kick and two side circles. Every number is a spring on the
// island's motion loop; after each frame the model folds them into one IslandFrame.
// Callers make requests; a refused one changes nothing and writes one line.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/IslandFrame.hpp"
#include "kit/MotionLoop.hpp"
#include "kit/ScreenShape.hpp"
#include "platform/Observation.hpp"

namespace halvo {

struct IslandHousing {
  double width = 0;
  double height = 0;
  double radius = 0;
  bool operator==(const IslandHousing&) const = default;
};

// A housing measure clamped to 0 or more; one that is not finite is logged and becomes 0.
double checkedHousingValue(double value, std::string_view name);

class IslandModel : public platform::Observable, public std::enable_shared_from_this<IslandModel> {
 public:
  struct SideSprings {
    std::shared_ptr<MotionSpring> gap;
    std::shared_ptr<MotionSpring> radius;
  };
  enum class Reading { value, target };

  static std::shared_ptr<IslandModel> make(std::shared_ptr<MotionLoop> loop, PaletteColor glowColor,
                                           bool reduceMotion, double width, double height, double radius);
  ~IslandModel() override;

  platform::Published<IslandHousing> housing;
  platform::Published<IslandFrame> frame;
  std::function<void()> onBodyRest;
  std::function<void()> onBodyWake;
  std::function<void()> onBodyRetarget;

  const std::shared_ptr<MotionLoop>& loop() const { return loop_; }
  bool reduceMotion() const { return reduceMotion_; }
  bool lowPower() const { return lowPower_; }
  bool isInvalidated() const { return invalidated_; }
  void setReduceMotion(bool on);
  void setLowPower(bool on);

  // Requests.
  void present(double width, double height, double radius);
  void restOnHousing();
  void jump(double width, double height, double radius);
  void setShape(ScreenShape shape, bool animated);
  void setLean(double amount, double toward);
  void setGlow(double level, bool breathing, std::optional<PaletteColor> color = std::nullopt);
  void lightSweep(PaletteColor color, double duration, double after, IslandFrame::Sweep::Profile profile);
  void applyCatch(double amount);
  void showSideCircle(IslandSide side, double radius, double gap);
  void retractSideCircle(IslandSide side);

  void invalidate();
  bool accepts(std::string_view request);
  void updateBreathing();
  void render(double now);

  IslandFrame frameAt(double now, Reading reading, bool withLean, std::optional<IslandFrame::Sweep> sweep) const;
  struct Extent {
    double left = 0, right = 0, bottom = 0;
  };
  Extent drawnExtent() const;
  std::optional<IslandSide> sideCircle(ui::Point at, double slop) const;
  bool isRestingOnHousing() const;

  // For the window keeper.
  const MotionSpring& widthSpring() const { return *width_; }
  const MotionSpring& heightSpring() const { return *height_; }
  const MotionSpring& radiusSpring() const { return *radius_; }
  const MotionSpring& shapeSpring() const { return *shape_; }
  const MotionSpring& glowSpring() const { return *glow_; }
  const MotionSpring& dipSpring() const { return *dip_; }
  const MotionSpring& leanLeftSpring() const { return *leanLeft_; }
  const MotionSpring& leanRightSpring() const { return *leanRight_; }
  const MotionSpring& leanHeightSpring() const { return *leanHeight_; }
  const SideSprings& sideSprings(IslandSide side) const { return sides_[index(side)]; }
  bool hasBreathJob() const { return breathJob_ != nullptr; }
  bool hasSweep() const { return sweepRun_.has_value(); }

  // A probe for one-shot progresses: the model's flag, or the system's once it is gone.
  static std::function<bool()> reduceMotionProbe(const std::weak_ptr<IslandModel>& model,
                                                 std::function<bool()> systemSetting);

 private:
  IslandModel(std::shared_ptr<MotionLoop> loop, PaletteColor glowColor, bool reduceMotion, IslandHousing housing);
  void start();
  static std::size_t index(IslandSide s) { return s == IslandSide::left ? 0 : 1; }
  std::array<std::shared_ptr<MotionSpring>, 13> allSprings() const;
  std::array<std::shared_ptr<MotionSpring>, 9> bodySprings() const;
  bool breathingWanted() const;
  std::optional<IslandFrame::Sweep> sweepAt(double now) const;
  bool checkedSize(double& w, double& h, double& r, std::string_view request);
  double restingWidth() const;

  struct SweepRun {
    PaletteColor color;
    double startedAt = 0;
    double duration = 0;
    IslandFrame::Sweep::Profile profile = IslandFrame::Sweep::Profile::arrival;
  };

  std::shared_ptr<MotionLoop> loop_;
  bool reduceMotion_;
  bool lowPower_ = false;
  std::shared_ptr<MotionSpring> width_, height_, radius_, shape_, leanLeft_, leanRight_, leanHeight_, dip_, glow_;
  std::array<SideSprings, 2> sides_;
  bool bodyWasAtRest_ = true;
  unsigned long lastBodyRetargets_ = 0;
  PaletteColor glowColor_;
  bool breatheRequested_ = false;
  bool invalidated_ = false;
  bool loggedAfterInvalidate_ = false;
  std::shared_ptr<MotionJob> breathJob_;
  std::optional<SweepRun> sweepRun_;
  std::shared_ptr<MotionJob> sweepJob_;
  std::shared_ptr<MotionRender> renderToken_;
};

}  // namespace halvo
