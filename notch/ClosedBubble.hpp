#pragma once
// One side circle of the closed notch: album art, the equaliser, play and pause, a second
// music mark or a live activity, entering when its content changes and leaving with the
// shared leaving look. An activity's bubble is a button that brings it to the front.
#include <memory>
#include <optional>
#include <string>

#include "kit/IslandFrame.hpp"
#include "notch/ClosedLayout.hpp"
#include "ui/View.hpp"

namespace halvo {

class ShellDirector;
struct ShellEnvironment;

// The words naming an activity's kind ("Download", "Timer"...).
std::string_view kindLabel(ActivityContent::Kind kind);

struct ClosedBubble {
  // A bubble drawn below this radius (points) is still growing: it enters later.
  static constexpr double kFreshRadius = 7;
  static constexpr double kFreshDelay = 0.22, kArrivedDelay = 0.03;

  ClosedLayout layout;
  IslandSide side = IslandSide::left;
  double radius = 0;
  std::shared_ptr<ShellDirector> director;
  std::shared_ptr<ShellEnvironment> shell;
  bool operator==(const ClosedBubble&) const = default;

  // The identity of what a side carries: a new key replaces the content.
  static std::string contentKey(const std::optional<ClosedLayout::Side>& side);
  // Whether the art and equaliser bubbles hide under the music peek now.
  static bool musicPeekShown(const ShellDirector& director);
  ui::View body(ui::Ctx& ctx) const;
};

struct PromotingBubble {
  LiveActivity activity;
  IslandSide side = IslandSide::left;
  std::shared_ptr<ShellDirector> director;
  std::shared_ptr<ShellEnvironment> shell;
  bool operator==(const PromotingBubble&) const = default;

  static std::string accessibilityLabel(const LiveActivity& activity);
  // The tap: only while closed, promote; refused, the side tap; promoted with a peek
  // form, a peek on the next turn.
  static void tap(const LiveActivity& activity, IslandSide side, const std::shared_ptr<ShellDirector>& director,
                  const std::shared_ptr<ShellEnvironment>& shell);
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
