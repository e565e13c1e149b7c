#pragma once
// The machine's cameras through V4L2: the capture nodes under /dev (metadata nodes left
// out), each as a camera-check device, and one mmap capture at a time that writes the
// latest frame for the previews. The node's errors map to the check's problems: busy,
// gone or torn, refused.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "features/system/camera_check/CameraCheck.hpp"
#include "features/system/camera_check/CameraFrames.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

struct V4l2Identity {
  std::string card, driver, busInfo;
};

// Virtual from the loopback driver or a name that says so; USB is external; the rest
// (platform, PCI) is built into the machine.
CameraCheck::Device::Kind v4l2Kind(const V4l2Identity& who);
// The by-id link naming the node, else the bus and the card.
std::string v4l2DeviceID(const V4l2Identity& who, const std::filesystem::path& node,
                         const std::filesystem::path& byIdFolder = "/dev/v4l/by-id");
// A problem for the errno of an open or an ioctl.
CameraCheck::Problem v4l2Problem(int error, const std::string& name);
// The problem of a stream that broke while running: the camera, the system's words, the code.
CameraCheck::Problem runtimeProblem(int error, const std::string& name);

struct V4l2Node {
  std::filesystem::path path;
  CameraCheck::Device device;
};
std::vector<V4l2Node> listV4l2Cameras(const std::filesystem::path& devFolder = "/dev");

// Capture nodes coming and going under the device folder (udev makes and removes them,
// and sets their rights a moment after making them), heard through inotify on the loop:
// `changed` gets the nodes that went away (maybe none) once per batch of events.
class V4l2NodeWatch {
 public:
  using Changed = std::function<void(const std::vector<std::filesystem::path>& gone)>;
  // Inactive (and quiet) when the folder cannot be watched.
  V4l2NodeWatch(platform::RunLoop& loop, std::filesystem::path devFolder, Changed changed);
  ~V4l2NodeWatch();
  V4l2NodeWatch(const V4l2NodeWatch&) = delete;
  V4l2NodeWatch& operator=(const V4l2NodeWatch&) = delete;
  bool isActive() const { return fd_ >= 0; }

 private:
  void drain();
  std::filesystem::path folder_;
  Changed changed_;
  int fd_ = -1;
  platform::FdWatch watch_;
};

class V4l2Capture {
 public:
  // `lost` runs on the capture's own thread when the node goes away mid-stream; `failed`
  // there too, with the camera's problem, when the stream breaks otherwise. A broken stream
  // is opened afresh by the next start, even of the same node.
  V4l2Capture(std::shared_ptr<CameraFrames> frames, std::function<void()> lost,
              std::function<void(CameraCheck::Problem)> failed = nullptr);
  ~V4l2Capture();
  V4l2Capture(const V4l2Capture&) = delete;
  V4l2Capture& operator=(const V4l2Capture&) = delete;

  // On the capture queue. Starting the node already streaming does nothing.
  std::optional<CameraCheck::Problem> start(const std::filesystem::path& node, const std::string& name);
  void stop();
  bool isStreaming() const { return fd_ >= 0; }

 private:
  void pump();
  std::shared_ptr<CameraFrames> frames_;
  std::function<void()> lost_;
  std::function<void(CameraCheck::Problem)> failed_;
  std::filesystem::path node_;
  std::string name_;
  std::atomic<bool> broken_{false};
  int fd_ = -1;
  int wake_ = -1;  // an eventfd that ends the pump
  unsigned width_ = 0, height_ = 0, format_ = 0;
  struct Mapped {
    void* start = nullptr;
    std::size_t length = 0;
  };
  std::vector<Mapped> buffers_;
  std::thread pump_;
};

}  // namespace halvo
