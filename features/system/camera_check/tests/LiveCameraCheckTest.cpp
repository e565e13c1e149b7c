// The live check over a sound server in memory: a microphone that comes or goes while the
// check shows is listed again. The capture queue runs only once the check has closed, so
// no camera or level stream is started.
#include <gtest/gtest.h>

#include "features/system/camera_check/LiveCameraCheck.hpp"
#include "features/system/camera_check/tests/FakeCameraDevices.hpp"
#include "platform/AudioOutput.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"

namespace halvo {
namespace {

std::vector<std::string> ids(const std::vector<CameraCheck::Device>& devices) {
  std::vector<std::string> out;
  for (const auto& d : devices) out.push_back(d.id);
  return out;
}

TEST(LiveCameraCheck, AMicrophoneComingOrGoingWhileTheCheckShowsIsListedAgain) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::MemoryAudioOutput audio{loop};
  auto defaults = platform::UserDefaults::inMemory();
  test::HandQueue pool;
  const platform::AudioSink built{1, "alsa_input.pci-0000_00_1f.3.analog-stereo", "Built-in Audio", false};
  const platform::AudioSink usb{7, "alsa_input.usb-Desk_Mic-00.mono-fallback", "Desk Mic", false};
  audio.sourceList = {built};
  auto live = makeLiveCameraCheck(*defaults, audio, loop, pool);
  auto& check = *live.engine;

  // Not shown: a change lists nothing.
  audio.sourceList = {built, usb};
  audio.announceChange();
  loop.runUntilIdle();
  EXPECT_TRUE(check.mics().empty());

  check.openNow();
  loop.runUntilIdle();
  ASSERT_TRUE(check.isPresented());
  EXPECT_EQ(ids(check.mics()), (std::vector<std::string>{built.name, usb.name}));

  audio.sourceList = {built};
  audio.announceChange();
  loop.runUntilIdle();
  EXPECT_EQ(ids(check.mics()), (std::vector<std::string>{built.name})) << "unplugged";

  audio.sourceList = {usb, built};
  audio.announceChange();
  loop.runUntilIdle();
  EXPECT_EQ(ids(check.mics()), (std::vector<std::string>{built.name, usb.name})) << "plugged in again";

  // An input whose name says it is virtual, in any case, is kind virtual and sorts last.
  const platform::AudioSink loopback{9, "alsa_input.pci-0000_00_1f.3.loopback", "VIRTUAL Loopback", false};
  audio.sourceList = {loopback, usb, built};
  audio.announceChange();
  loop.runUntilIdle();
  EXPECT_EQ(ids(check.mics()), (std::vector<std::string>{built.name, usb.name, loopback.name}));
  EXPECT_EQ(check.mics().back().kind, CameraCheck::Device::Kind::virtualCamera);
  // Case aside, not accents: an accented word is another word.
  const platform::AudioSink accented{10, "alsa_input.usb-Vox-00.mono-fallback", "V\u00edrtual Vox", false};
  audio.sourceList = {accented, built};
  audio.announceChange();
  loop.runUntilIdle();
  ASSERT_EQ(check.mics().size(), 2u);
  EXPECT_EQ(check.mics().back().kind, CameraCheck::Device::Kind::external);

  // The capture queue is let go only once its work has run.
  check.send(CameraCheck::Event::close());
  loop.runUntilIdle();
  while (pool.runAll()) loop.runUntilIdle();
  live = {};
  while (pool.runAll()) loop.runUntilIdle();
}

}  // namespace
}  // namespace halvo
