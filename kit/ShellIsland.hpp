#pragma once
// The three objects that make one island move: the frame driver of its view, the motion
// loop over it, and the island model.
#include <memory>

#include "kit/IslandModel.hpp"
#include "kit/MotionLoop.hpp"

namespace halvo {

class ShellIsland {
 public:
  // The housing measures go through checkedHousingValue; the radius callers pass is 10.
  ShellIsland(std::unique_ptr<FrameDriver> driver, bool reduceMotion, double width, double height,
              double radius = 10);

  FrameDriver& driver() const { return loop_->driver(); }
  const std::shared_ptr<MotionLoop>& loop() const { return loop_; }
  const std::shared_ptr<IslandModel>& model() const { return model_; }

 private:
  std::shared_ptr<MotionLoop> loop_;
  std::shared_ptr<IslandModel> model_;
};

}  // namespace halvo
