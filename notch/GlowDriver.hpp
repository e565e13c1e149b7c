#pragma once
// Puts the glow of the closed face's pane on the island. A glow that lights up is kept
// in place for 1.4 s (against other animations of the island's glow) and then goes off
// unless its plan holds; once it has gone off, the same owner does not light it again
// while the notch stays closed. Peeks and the drop bay keep their glow. Main thread.
#include <memory>
#include <optional>
#include <string>

#include "kit/IslandModel.hpp"
#include "kit/MotionLoop.hpp"
#include "notch/ClosedGlow.hpp"
#include "notch/ShellSurface.hpp"

namespace halvo {

// What the face's glow follows: the wings' owner, the depth and the plan.
struct GlowInput {
  std::string owner;
  ClosedFace::Depth depth = ClosedFace::Depth::closed;
  ClosedGlow plan;
  bool operator==(const GlowInput&) const = default;
};

class GlowDriver : public std::enable_shared_from_this<GlowDriver> {
 public:
  // How long the keeper holds a new glow in place, seconds.
  static constexpr double kArrivalHold = 1.4;
  // A glow target this far from the plan's level is put back.
  static constexpr double kDrift = 0.001;

  ~GlowDriver();
  void apply(const ClosedGlow& plan, const std::string& owner, ClosedFace::Depth depth,
             const std::shared_ptr<IslandModel>& island);
  // Ends the keeper and forgets owner and depth; the island's glow stays.
  void forget();
  // As forget, then the glow goes off on the island.
  void reset(const std::shared_ptr<IslandModel>& island);

  const ClosedGlow& applied() const { return applied_; }
  bool keeping() const { return arrival_ != nullptr; }
  bool arrivalGoesOff() const { return arrivalGoesOff_; }
  static void put(const ClosedGlow& glow, IslandModel* island);

 private:
  void startArrival(const std::shared_ptr<IslandModel>& island, bool goesOff);
  void cancelKeeper();

  std::shared_ptr<MotionJob> arrival_;
  std::weak_ptr<MotionLoop> arrivalLoop_;
  std::optional<std::string> lastOwner_;
  std::optional<ClosedFace::Depth> lastDepth_;
  ClosedGlow applied_ = ClosedGlow::off();
  bool arrivalGoesOff_ = false;
};

}  // namespace halvo
