#pragma once
// Decides what the notch presents: the surface of the panel model (or an override), the
// island size its rule asks for, and the side circles of the closed notch. Views read
// what it publishes (the growth direction, a count of presentations, whether the whole
// pane fades, whether the change left the closed notch) and report measured heights back;
// they never size the island themselves.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/FocusIn.hpp"
#include "kit/IslandModel.hpp"
#include "notch/ClosedFaceMemory.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/ShellSurface.hpp"
#include "platform/Observation.hpp"
#include "platform/Signal.hpp"

namespace halvo {

class ActivityFaceTable;

class ShellDirector : public platform::Observable {
 public:
  // The side circles of the closed notch: radius and gap from the body, in points.
  static constexpr double kSideRadius = 14;
  static constexpr double kSideGap = 7;

  // Presents the panel model's surface at once (no animation) and judges again on every
  // change of the closed layout. Without an island nothing is sized and no side circle is
  // drawn; the closed face then takes its housing from the notch's measures. The closed
  // wings and peeks of the features' records are measured by the rows of `faces` (none: no
  // feature's rows, every kind measures as its plain wings).
  ShellDirector(std::shared_ptr<NotchViewModel> vm, std::shared_ptr<IslandModel> island,
                std::shared_ptr<const ActivityFaceTable> faces = nullptr);
  virtual ~ShellDirector();
  ShellDirector(const ShellDirector&) = delete;
  ShellDirector& operator=(const ShellDirector&) = delete;

  virtual void judge();
  void measured(std::optional<SurfaceMeasurement> measurement);
  // A measured closed pane's report, remembered under the key and width of the pane that
  // measured it (the director may show another pane by the time the report lands).
  void measuredPane(const std::string& paneKey, double paneWidth, std::optional<SurfaceMeasurement> measurement);

  const ShellSurface& surface() const { return surface_.get(); }
  const ShellSurface::Target& target() const { return target_.get(); }
  FocusIn::Change change() const { return change_.get(); }
  std::int64_t presented() const { return presented_.get(); }
  bool fadesWhole() const { return fadesWhole_.get(); }
  bool fromNotch() const { return fromNotch_.get(); }
  const std::optional<SurfaceMeasurement>& measurement() const { return measurement_.get(); }
  void setOverride(std::optional<ShellSurface> surface);
  // The height to present now: declared, or measured and capped; none until measured.
  std::optional<double> presentedHeight() const;
  // The closed pane the presented closed surface shows (none while open).
  std::optional<ClosedPanes::Pane> closedPane() const;

  const std::shared_ptr<NotchViewModel>& vm() const { return vm_; }
  const std::shared_ptr<IslandModel>& island() const { return island_; }
  const std::shared_ptr<ClosedFaceMemory>& memory() const { return memory_; }
  const std::shared_ptr<const ActivityFaceTable>& faces() const { return faces_; }
  // A short text of the presented surface, for log lines.
  virtual std::string surfaceDescription() const { return surface_.peek().description(); }

  bool rendersSides = true;
  // Called before the surface changes, with the old and the new surface.
  std::function<void(const ShellSurface& from, const ShellSurface& to)> willPresent;
  // Which optional tiles the drop bay offers (read when a closed target is worked out).
  std::function<ShellSurface::BayTiles()> bayTiles;

 private:
  ShellSurface::Target targetOf(const ShellSurface& s) const;
  void present(bool jump);
  void syncSides();
  bool jumps() const { return vm_->liveStageHeight.peek().has_value(); }

  std::shared_ptr<NotchViewModel> vm_;
  std::shared_ptr<IslandModel> island_;
  std::shared_ptr<ClosedFaceMemory> memory_;
  std::shared_ptr<const ActivityFaceTable> faces_;
  platform::Published<ShellSurface> surface_;
  platform::Published<ShellSurface::Target> target_;
  platform::Published<FocusIn::Change> change_{FocusIn::Change::first};
  platform::Published<std::int64_t> presented_{0};
  platform::Published<bool> fadesWhole_{false};
  platform::Published<bool> fromNotch_{false};
  platform::Published<std::optional<ShellSurface>> override_;
  platform::Published<std::optional<SurfaceMeasurement>> measurement_;
  bool judging_ = false;
  platform::Subscription layoutChanges_;
};

}  // namespace halvo
