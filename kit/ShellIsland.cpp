/*
 * Builds the loop from the driver, then the model on that loop, so loop_ must stay declared before
 * model_ in the class.
 */
#include "kit/ShellIsland.hpp"

namespace halvo {

ShellIsland::ShellIsland(std::unique_ptr<FrameDriver> driver, bool reduceMotion, double width, double height,
                         double radius)
    : loop_(MotionLoop::make(std::move(driver))),
      model_(IslandModel::make(loop_, Palette::islandWhite, reduceMotion, checkedHousingValue(width, "width"),
                               checkedHousingValue(height, "height"), checkedHousingValue(radius, "radius"))) {}

}  // namespace halvo
