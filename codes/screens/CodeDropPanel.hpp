#pragma once
// The code drop: a dark capsule with the code comes up where the digits stood in the
// offer's peek, flies along a curve to the focused field and sinks into it, on a
// click-through panel of its own above every window. The code is typed as it lands.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "codes/offer/CodeTyping.hpp"
#include "kit/MotionLoop.hpp"
#include "platform/Geometry.hpp"
#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

struct CodeDropLoose;
namespace platform {
class WindowSystem;
}
namespace ui {
class PanelHost;
}

struct CodeDropMotion {
  platform::Point start, target;  // the panel's space: top-left origin, y down
  double fontSize = 38;
  struct Pose {
    platform::Point centre;
    double scale = 1, opacity = 1, blur = 0;
    bool operator==(const Pose&) const = default;
  };
  // Flight 0.58 s, then a 0.17 s fade.
  static constexpr double kFlightSeconds = 0.58;
  static constexpr double kFadeSeconds = 0.17;
  static constexpr double kLandSeconds = kFlightSeconds + 0.06;
  Pose pose(double t) const;
  bool operator==(const CodeDropMotion&) const = default;
};

// Where the origin's digits stand, from the top centre of the screen (y down).
platform::Point codeDropDigitsCentre(const CodeDropOrigin& origin, const std::string& digits, double topInset = 37);

// Where a drop's panel stands (program coordinates, y up) and its path inside it, for a
// field given in program coordinates on `screen`.
struct CodeDropPlacement {
  platform::Rect frame;
  CodeDropMotion motion;
};
CodeDropPlacement codeDropPlacement(const std::string& digits, const CodeDropOrigin& origin, const platform::Rect& field,
                                    const platform::Rect& screen);

// One drop's clock: seconds since it began, set on every frame; the capsule redraws from it.
class CodeDropModel : public platform::Observable {
 public:
  explicit CodeDropModel(CodeDropMotion m) : motion(m) {}
  const CodeDropMotion motion;
  platform::Published<double> elapsed{0};
};

class CodeDropPanel final : public CodeDropPresenting, public std::enable_shared_from_this<CodeDropPanel> {
 public:
  struct Seams {
    std::function<platform::WindowSystem*()> windows;
    // The notched screen, else the main one; none: no drop.
    std::function<std::optional<platform::Rect>()> screen;
    std::function<bool()> reduceMotion;
    // The frames of one drop; none: the display link of the drop's panel.
    std::function<std::unique_ptr<FrameDriver>()> frames;
    // The refresh rate of the screen with that frame, in hertz; none: 60.
    std::function<double(platform::Rect screen)> refreshRateOf;
  };
  // `loose` is the record of the chip in flight the offers' peeks read.
  CodeDropPanel(platform::RunLoop& loop, std::shared_ptr<CodeDropLoose> loose, Seams seams);
  ~CodeDropPanel() override;
  bool play(const std::string& digits, const CodeDropOrigin& origin, const platform::Rect& field,
            std::function<void()> onLaunch, std::function<void()> onLand) override;
  void stop();
  bool playing() const { return host_ != nullptr; }
  // The panel's frame while playing (program coordinates).
  std::optional<platform::Rect> frame() const;
  const std::optional<CodeDropMotion>& motion() const { return motion_; }
  // The playing drop's clock; none when idle.
  const std::shared_ptr<CodeDropModel>& model() const { return model_; }

 private:
  platform::RunLoop& loop_;
  std::shared_ptr<CodeDropLoose> loose_;
  Seams seams_;
  std::unique_ptr<ui::PanelHost> host_;
  std::optional<CodeDropMotion> motion_;
  std::shared_ptr<CodeDropModel> model_;
  std::shared_ptr<MotionLoop> frames_;
  std::shared_ptr<MotionJob> job_;
};

}  // namespace halvo
