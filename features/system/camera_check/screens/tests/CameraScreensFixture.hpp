#pragma once
// What the camera check's screen tests share: a picture whose halves show where its pixels
// land, and the engine over the in-memory seam with two cameras (one switched off), run by
// hand on its main and capture queues.
#include <gtest/gtest.h>

#include <memory>

#include "features/system/camera_check/CameraCheck.hpp"
#include "features/system/camera_check/CameraFrames.hpp"
#include "features/system/camera_check/tests/FakeCameraDevices.hpp"

namespace halvo::test {

// Red on the left half, blue on the right.
inline platform::RgbaPicture redBlueHalves() {
  platform::RgbaPicture p;
  p.width = 64;
  p.height = 40;
  p.rgba.resize(static_cast<std::size_t>(p.width) * p.height * 4);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      std::uint8_t* o = &p.rgba[(static_cast<std::size_t>(y) * p.width + x) * 4];
      o[0] = x < p.width / 2 ? 230 : 20;
      o[1] = 20;
      o[2] = x < p.width / 2 ? 20 : 230;
      o[3] = 255;
    }
  return p;
}

class CameraScreensFixture : public ::testing::Test {
 protected:
  using C = CameraCheck;
  // A fresh engine over the two cameras and `mics` (a case table calls it again).
  void reset(std::vector<C::Device> mics) {
    fake = {};
    fake.cameras = {{"face", "FaceTime HD Camera", C::Device::Kind::builtIn, false, false},
                    {"desk", "Desk Cam", C::Device::Kind::external, true, false}};
    fake.mics = std::move(mics);
    sessions = std::make_shared<HandQueue>();
    check = std::make_shared<C>(fake.seam(), main, sessions);
    frames = std::make_shared<CameraFrames>(main);
  }
  void settleEngine() {
    while (sessions->runAll() | main.runAll()) {
    }
  }
  // Opened, the camera answered and the mic started.
  void running() {
    check->openNow();
    settleEngine();
    check->micStarted(true, *check->mic(), std::nullopt);
  }

  FakeCameraDevices fake;
  HandQueue main;
  std::shared_ptr<HandQueue> sessions;
  std::shared_ptr<C> check;
  std::shared_ptr<CameraFrames> frames;
};

}  // namespace halvo::test
