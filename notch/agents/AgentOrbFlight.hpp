#pragma once
// The bookkeeping behind an agent orb that flies between the closed face and its card:
// one model per island records every orb view by its mount, picks the orb a newly placed
// one flies from, and keeps the orbs hidden while another of the same owner stands in
// for them. Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/Geometry.hpp"
#include "platform/Observation.hpp"
#include "platform/Uuid.hpp"

namespace halvo {

class IslandModel;

class AgentOrbFlight {
 public:
  enum class Stage { wings, band };
  enum class Surface { closedFace, card };
  struct Seen {
    platform::Uuid mount{};
    std::string owner{};
    Stage stage = Stage::wings;
    Surface surface = Surface::closedFace;
    platform::Rect frame{};
    double arrived = 0;
    std::optional<double> departed{};
    bool retired = false;
    bool operator==(const Seen&) const = default;
  };
  using FlyBack = std::function<void(platform::Rect from, Stage stage)>;

  // The island's model, made on first use; without an island a new unshared one.
  static std::shared_ptr<AgentOrbFlight> flight(const std::shared_ptr<IslandModel>& island);

  std::optional<Seen> arrive(const platform::Uuid& mount, const std::string& owner, Stage stage, Surface surface,
                             platform::Rect frame, FlyBack flyBack = nullptr);
  void depart(const platform::Uuid& mount);
  void prune(double before);
  void retire(const std::string& owner);
  void bringBack(const std::string& owner, Surface surface);
  void updateFrame(const platform::Uuid& mount, platform::Rect frame);

  const std::set<platform::Uuid>& hidden() const { return hidden_.get(); }
  bool isHidden(const platform::Uuid& mount) const { return hidden_.get().count(mount) > 0; }
  const std::map<platform::Uuid, Seen>& seen() const { return seen_; }

  std::function<double()> now;  // seconds; [the monotonic clock]
  static constexpr double departedGrace = 0.4;  // seconds a departed orb still serves as a source

  AgentOrbFlight();

 private:
  void setHidden(std::set<platform::Uuid> next);
  std::map<platform::Uuid, Seen> seen_;
  platform::Published<std::set<platform::Uuid>> hidden_;
  std::map<platform::Uuid, platform::Uuid> hiddenBy_;  // hidden mount → the mount standing in for it
  std::map<platform::Uuid, FlyBack> returns_;
};

}  // namespace halvo
