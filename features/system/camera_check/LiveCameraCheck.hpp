#pragma once
// The camera check over this machine: V4L2 cameras, the sound server's inputs (monitors
// left out) with a level stream on the chosen one, and the choices in the user defaults.
// No camera consent exists here, so access counts as allowed until a node refuses it.
#include <memory>

#include "features/system/camera_check/CameraCheck.hpp"
#include "features/system/camera_check/CameraFrames.hpp"

namespace halvo {

namespace platform {
class Executor;
class RunLoop;
class AudioOutput;
class UserDefaults;
}  // namespace platform

// The engine and the frames its previews show; `defaults` and `audio` outlive it.
struct LiveCameraCheck {
  std::shared_ptr<CameraCheck> engine;
  std::shared_ptr<CameraFrames> frames;
};
// The capture sessions run on a queue over `pool`; their answers come back on `main`.
LiveCameraCheck makeLiveCameraCheck(platform::UserDefaults& defaults, platform::AudioOutput& audio,
                                    platform::RunLoop& main, platform::Executor& pool);

}  // namespace halvo
