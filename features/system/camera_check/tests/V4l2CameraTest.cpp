// The V4L2 side of the camera check: which cameras are built in, external or virtual,
// the id each keeps, the problem each errno gives, and the listing of this machine.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "features/system/camera_check/V4l2Camera.hpp"

namespace halvo {
namespace {

using K = CameraCheck::Device::Kind;
using PK = CameraCheck::Problem::Kind;

TEST(V4l2Camera, KindComesFromTheDriverTheNameAndTheBus) {
  struct Case {
    V4l2Identity who;
    K kind;
  };
  const Case cases[] = {
      {{"Integrated Camera", "uvcvideo", "usb-0000:00:14.0-8"}, K::external},
      {{"ipu6 camera", "isys", "PCI:0000:00:05.0"}, K::builtIn},
      {{"sun6i-csi", "sun6i-csi", "platform:1cb0000.csi"}, K::builtIn},
      {{"Dummy video device (0x0000)", "v4l2 loopback", "platform:v4l2loopback-000"}, K::virtualCamera},
      {{"OBS Virtual Camera", "uvcvideo", "usb-1"}, K::virtualCamera},
      {{"My VIRTUAL cam", "weird", ""}, K::virtualCamera},
      // Case aside, not accents: an accented word is another word.
      {{"V\u00edrtual cam", "weird", "usb-2"}, K::external},
      {{"Cam", "x", ""}, K::external},
      // A real camera whose name only begins like the streaming program's.
      {{"OBSBOT Tiny 2", "uvcvideo", "usb-3"}, K::external},
  };
  for (const auto& c : cases) EXPECT_EQ(v4l2Kind(c.who), c.kind) << c.who.card;
}

TEST(V4l2Camera, TheIdIsTheByIdLinkElseTheBusAndCard) {
  const auto dir = std::filesystem::temp_directory_path() / ("v4l2-id-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "by-id");
  std::ofstream(dir / "video0") << "";
  std::ofstream(dir / "video2") << "";
  std::filesystem::create_symlink("../video0", dir / "by-id" / "usb-Logi_C920-video-index0");
  const V4l2Identity who{"C920", "uvcvideo", "usb-3"};
  EXPECT_EQ(v4l2DeviceID(who, dir / "video0", dir / "by-id"), "usb-Logi_C920-video-index0");
  EXPECT_EQ(v4l2DeviceID(who, dir / "video2", dir / "by-id"), "usb-3 C920");
  EXPECT_EQ(v4l2DeviceID(who, dir / "video0", dir / "missing"), "usb-3 C920");
  // Plain files named like nodes are no cameras.
  EXPECT_TRUE(listV4l2Cameras(dir).empty());
  std::filesystem::remove_all(dir);
}

TEST(V4l2Camera, EachErrorIsTheProblemTheCheckNames) {
  struct Case {
    int error;
    PK kind;
  };
  const Case cases[] = {{EBUSY, PK::busy},      {ENODEV, PK::disconnected}, {EIO, PK::disconnected},
                        {ENOENT, PK::noCamera}, {EACCES, PK::denied},       {EINVAL, PK::failed}};
  for (const auto& c : cases) EXPECT_EQ(v4l2Problem(c.error, "Cam").kind, c.kind) << c.error;
  EXPECT_EQ(v4l2Problem(EINVAL, "Cam").message(), "Cam: Invalid argument (error 22)");
  // A stream that breaks while running is a failure in the system's words, whatever its errno.
  EXPECT_EQ(runtimeProblem(EBUSY, "Cam").kind, PK::failed);
  EXPECT_EQ(runtimeProblem(EBUSY, "Cam").message(), "Cam: Device or resource busy (error 16)");
}

class NoHops final : public platform::Executor {
 public:
  void post(std::function<void()>) override {}
};

// Nodes made and removed under the folder reach the check, each batch once; other files
// of the folder say nothing.
TEST(V4l2Camera, TheNodeWatchTellsOfCaptureNodesComingAndGoing) {
  const auto dir = std::filesystem::temp_directory_path() / ("v4l2-watch-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  platform::RunLoop loop;
  std::vector<std::vector<std::filesystem::path>> heard;
  V4l2NodeWatch watch(loop, dir, [&](const std::vector<std::filesystem::path>& gone) { heard.push_back(gone); });
  ASSERT_TRUE(watch.isActive());

  std::ofstream(dir / "tty5") << "";
  loop.runUntilIdle();
  EXPECT_TRUE(heard.empty()) << "a node that is no camera was heard";

  std::ofstream(dir / "video4") << "";
  loop.runUntilIdle();
  ASSERT_EQ(heard.size(), 1u) << "a new node was not heard once";
  EXPECT_TRUE(heard[0].empty()) << "a new node was heard as gone";

  std::filesystem::remove(dir / "video4");
  loop.runUntilIdle();
  ASSERT_EQ(heard.size(), 2u) << "a removed node was not heard";
  EXPECT_EQ(heard[1], std::vector<std::filesystem::path>{dir / "video4"});
  std::filesystem::remove_all(dir);
}

TEST(V4l2Camera, ALoopbackCameraOnThisMachineStartsAndStops) {
  const auto cams = listV4l2Cameras();
  const auto loop = std::find_if(cams.begin(), cams.end(), [](const V4l2Node& n) { return n.device.kind == K::virtualCamera; });
  if (loop == cams.end()) GTEST_SKIP() << "no v4l2loopback camera on this machine";
  NoHops main;
  auto frames = std::make_shared<CameraFrames>(main);
  V4l2Capture capture(frames, nullptr);
  const auto problem = capture.start(loop->path, loop->device.name);
  // A loopback with no writer may refuse to stream; anything else is a fault.
  if (problem) EXPECT_TRUE(problem->kind == PK::busy || problem->kind == PK::failed) << problem->message();
  else EXPECT_TRUE(capture.isStreaming());
  capture.stop();
  EXPECT_FALSE(capture.isStreaming());
}

}  // namespace
}  // namespace halvo
