#pragma once
// The camera check as a floating card of its own, laid over the legacy open surface: the
// title row with its close button, the picture or why there is none (or a chooser) on the
// left, the camera and microphone rows with the level on the right, and the notes hanging
// below them. Also the small button that opens the check.
#include <functional>
#include <memory>

#include "features/system/camera_check/CameraCheck.hpp"
#include "features/system/camera_check/CameraFrames.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct CameraCheckView {
  enum class Choosing { camera, mic };
  static constexpr double kPreviewWidth = 292, kPreviewHeight = 182, kSideWidth = 208;  // points
  std::shared_ptr<CameraCheck> check;
  std::function<void()> onClose;
  // The frames the picture shows; none: the engine's own.
  std::shared_ptr<CameraFrames> frames;
  // The chooser a fresh view opens with (none, as the surface shows it).
  std::optional<Choosing> firstChoosing;
  ui::View body(ui::Ctx& ctx) const;
};

// The level bar's level width: at least a 3-point dot, the whole track at 1.
double cameraCheckViewLevelWidth(float level, double track);

struct CameraCheckButton {
  std::shared_ptr<CameraCheck> check;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
