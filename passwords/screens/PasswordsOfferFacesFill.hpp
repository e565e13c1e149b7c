#pragma once
// The fill capsule: while a login or a code goes into a page, small black capsules fly
// from the notch down to the field (the user name and a row of bullets, or the code) on
// a click-through panel of their own above every window; the first to arrive tells the
// caller, who types from then on. The flight's plan and poses are plain values.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/MotionSpring.hpp"
#include "kit/style/HalvoType.hpp"
#include "passwords/offer/PasswordsOfferProvider.hpp"
#include "platform/Geometry.hpp"
#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Screens.hpp"

namespace halvo {

class MotionJob;
class MotionLoop;
namespace platform {
class WindowSystem;
}
namespace ui {
class PanelHost;
class View;
}

struct PasswordsFillCapsuleText {
  enum class Kind { username, code, dots };
  Kind kind = Kind::dots;
  std::string text{};  // username, code
  static PasswordsFillCapsuleText username(std::string name) { return {Kind::username, std::move(name)}; }
  static PasswordsFillCapsuleText code(std::string digits) { return {Kind::code, std::move(digits)}; }
  static PasswordsFillCapsuleText dots() { return {Kind::dots, {}}; }
  // Twelve bullets for a password; a 6- to 8-character code split in two halves.
  std::string displayed() const;
  HalvoType type() const;
  platform::EdgeInsets padding() const;
  // The displayed text's width, cut to whole points, and both side paddings.
  double capsuleWidth() const;
  bool operator==(const PasswordsFillCapsuleText&) const = default;
};

struct PasswordsFillMotion {
  platform::Point start, target;  // y down
  double landedScale = 1;
  SpringConfig spring{};
  double delay = 0;  // seconds after the flight begins
  struct Pose {
    platform::Point centre;
    double scale = 1, opacity = 1, blur = 0;
    bool operator==(const Pose&) const = default;
  };
  static constexpr double arrivedProgress = 0.985;
  static constexpr double fadeSeconds = 0.17;
  // None before the capsule's delay has passed.
  std::optional<Pose> pose(double elapsed) const;
  // Seconds from the capsule's start until its spring is nearly home (about 5 s at most).
  double arrival() const;
  bool operator==(const PasswordsFillMotion&) const = default;
};

// One capsule as the flight draws it, at a pose (at rest: scale 1, opaque, sharp).
ui::View passwordsFillCapsule(const PasswordsFillCapsuleText& text, const PasswordsFillMotion::Pose& pose = {});

// One flight's capsules and the panel around them: motions in the panel's own space
// (y down), `bounds` the panel's frame in the program's coordinates (y up).
struct PasswordsFillFlight {
  std::vector<std::pair<PasswordsFillCapsuleText, PasswordsFillMotion>> flights;
  platform::Rect bounds;
  double landedTime() const;  // the first capsule home
  double endTime() const;     // the last one faded
  // The screen in the program's coordinates; the field in root-window pixels (as the
  // accessibility bus gives it), brought over by `desk`; none: a 280 × 36 box 260 points
  // under the notch.
  static PasswordsFillFlight login(const platform::Rect& screen, const platform::ScreenCoordinates& desk,
                                   const std::optional<platform::Rect>& field, const std::optional<std::string>& username);
  static PasswordsFillFlight code(const platform::Rect& screen, const platform::ScreenCoordinates& desk,
                                  const platform::Rect& field, const std::string& code);
};

// One flight as its panel draws it: the capsules, fixed, and the seconds since it began,
// published each frame.
class PasswordsFillPanelModel final : public platform::Observable {
 public:
  explicit PasswordsFillPanelModel(std::vector<std::pair<PasswordsFillCapsuleText, PasswordsFillMotion>> planned)
      : flights(std::move(planned)) {}
  const std::vector<std::pair<PasswordsFillCapsuleText, PasswordsFillMotion>> flights;
  platform::Published<double> elapsed{0};
};

// The capsules of a flight at the model's time, later ones above, in the panel's own space.
struct PasswordsFillPanelView {
  std::shared_ptr<PasswordsFillPanelModel> model;
  bool operator==(const PasswordsFillPanelView&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

class PasswordsFillPanel final : public PasswordsFillPresenting, public std::enable_shared_from_this<PasswordsFillPanel> {
 public:
  struct Seams {
    std::function<platform::WindowSystem*()> windows;
    // The notched screen: its frame places the flight, its refresh rate paces the frames;
    // none: no flight.
    std::function<std::optional<platform::Screen>()> screen;
    // How root-window pixels map to program coordinates; none: no flight.
    std::function<std::optional<platform::ScreenCoordinates>()> coordinates;
    std::function<bool()> reduceMotion;
  };
  PasswordsFillPanel(platform::RunLoop& loop, Seams seams);
  ~PasswordsFillPanel() override;
  bool flyLogin(std::optional<std::string> username, std::optional<platform::Rect> field,
                std::function<void()> landed) override;
  bool flyCode(const std::string& code, const platform::Rect& field, std::function<void()> landed) override;
  // Ends the flight at once; a landing not yet called is called now.
  void stop();
  bool flying() const { return host_ != nullptr; }
  std::optional<platform::Rect> frame() const;
  const std::optional<PasswordsFillFlight>& flight() const { return flight_; }
  // The seconds of the flight its last frame drew; none between flights.
  std::optional<double> elapsed() const;
  // The frames' rate, the notched screen's refresh rate; none between flights.
  std::optional<double> framesPerSecond() const;

 private:
  bool fly(PasswordsFillFlight flight, double refreshRate, std::function<void()> landed);
  platform::RunLoop& loop_;
  Seams seams_;
  std::unique_ptr<ui::PanelHost> host_;
  std::shared_ptr<MotionLoop> motion_;
  std::shared_ptr<MotionJob> job_;
  std::function<void()> pendingLanded_;
  std::shared_ptr<PasswordsFillPanelModel> model_;
  std::optional<PasswordsFillFlight> flight_;
  std::uint64_t flights_ = 0;  // counts the flights begun, so a finished one ends only itself
};

}  // namespace halvo
