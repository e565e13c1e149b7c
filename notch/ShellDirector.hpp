#pragma once
// Decides what the notch shows for the panel model's state and sets the island's
// targets for it. The open-notch shell brings the full director (surfaces, pages,
// cards); until then the island director below sizes the island alone: resting on the
// housing when closed (with a side circle where the closed layout puts something), the
// peek strip, the open panel.
#include <memory>
#include <string>

#include "kit/IslandModel.hpp"
#include "notch/NotchViewModel.hpp"

namespace halvo {

class ShellDirector {
 public:
  virtual ~ShellDirector() = default;
  // Judges the surface again and moves the island toward it.
  virtual void judge() = 0;
  // The surface now shown, for log lines.
  virtual std::string surfaceDescription() const = 0;
};

class IslandShellDirector final : public ShellDirector {
 public:
  IslandShellDirector(std::shared_ptr<NotchViewModel> vm, std::shared_ptr<IslandModel> island)
      : vm_(std::move(vm)), island_(std::move(island)) {}
  void judge() override;
  std::string surfaceDescription() const override { return vm_->shellSurface().description(); }

 private:
  void judgeSides(bool closed);

  std::shared_ptr<NotchViewModel> vm_;
  std::shared_ptr<IslandModel> island_;
  bool sideShown_[2] = {false, false};  // left, right
};

}  // namespace halvo
