#pragma once
// The program's screenshots and screen recordings, written into the service's own folder
// as "Screenshot <yyyy-MM-dd at HH.mm.ss>.png" or "Recording <…>.mov" (" 2", " 3", …
// before the extension when a capture of the same second already lies there) and handed
// to the shelf. A screenshot is taken 0.45 s after the ask (so a menu or panel has gone):
// the whole screen, or with `interactive` the window the user clicks in the window picker
// (Escape: an empty capture). A recording runs the screen recorder as a child, shows the
// "recording" activity on the closed notch while it runs and ends with an interrupt.
// `problem` holds the last capture's failure (screens show its sentence). Main thread.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/views/SurfaceState.hpp"
#include "platform/Bytes.hpp"
#include "platform/Clock.hpp"
#include "platform/Observation.hpp"
#include "platform/Result.hpp"

namespace halvo {
class LiveActivityCoordinator;
class ShelfManager;
struct ActivityAction;
namespace platform {
class RunLoop;
class ScreenCapture;
class WindowPicker;
struct PickedContent;
}  // namespace platform
}  // namespace halvo

namespace halvo::app {

class CaptureService : public platform::Observable {
 public:
  // A running recorder: `interrupt` makes it finish its movie and exit; `join` waits for
  // the child's watcher after it ended.
  struct Recorder {
    std::function<void()> interrupt;
    std::function<void()> join;
  };
  // Why a recorder did not start, in words for the log.
  struct RecorderRefusal {
    std::string reason;
    bool operator==(const RecorderRefusal&) const = default;
  };
  // Starts the recorder writing `movie`; `ended` runs on the loop when it exits.
  using StartRecorder = std::function<platform::Result<Recorder, RecorderRefusal>(const std::filesystem::path& movie,
                                                                                  std::function<void()> ended)>;

  // The screen source is looked up when a shot runs (none: the shot fails with its line).
  // The shelf is held weakly.
  CaptureService(std::function<platform::ScreenCapture*()> capture, std::weak_ptr<ShelfManager> shelf,
                 std::filesystem::path folder, platform::RunLoop& loop);
  ~CaptureService() override;

  platform::Published<bool> isRecording{false};
  platform::Published<std::optional<platform::Clock::WallTime>> recordingStartedAt;
  platform::Published<std::optional<SurfaceFailure>> problem;
  // The log; none: the system log.
  std::function<void(const std::string&)> log;
  // The window picker of an interactive screenshot; none: interactive shots take the screen.
  std::function<platform::WindowPicker*()> picker;
  // The screen recorder; none: a recording does not start.
  StartRecorder startRecorder;
  // Where the "recording" activity shows; none: no activity.
  std::shared_ptr<LiveActivityCoordinator> coordinator;

  // The whole screen, or with `interactive` the window the user picks.
  void takeScreenshot(bool interactive);
  // Starts a recording, or stops the running one.
  void toggleRecording();
  void startRecording() { toggleRecording(); }
  // Interrupts the recorder; without one, resets the recording state.
  void stopRecording();
  // The "recording" activity's actions: stop ends the recording.
  std::optional<std::string> recordingAction(const ActivityAction& action);
  const std::filesystem::path& folder() const { return folder_; }
  // Registers the activity's handler with the coordinator (once the service is shared).
  static void handleActivity(const std::shared_ptr<CaptureService>& service);

 private:
  class PickerWatch;
  void failed(const std::string& what, const std::string& why, const std::string& sentence);
  std::filesystem::path captureFile(const std::string& name) const;
  void shootScreen(const std::filesystem::path& file);
  void shootPicked(const std::filesystem::path& file);
  void shootPickedContent(PickerWatch& watch, const platform::PickedContent& content);
  void captureFinished(const std::filesystem::path& file, bool pickedStill = false);
  void recorderEnded(const std::filesystem::path& movie);
  void endActivity();

  std::function<platform::ScreenCapture*()> capture_;
  std::weak_ptr<ShelfManager> shelf_;
  std::filesystem::path folder_;
  platform::RunLoop& loop_;
  std::optional<Recorder> recorder_;
  std::unique_ptr<PickerWatch> watch_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The capture's name, with " 2", " 3", … before the extension while that name is taken in
// `folder`.
std::string freeCaptureName(const std::filesystem::path& folder, const std::string& name);
// "Recording 2025-03-07 at 14.05.09.mov" in the local zone.
std::string recordingName(platform::Clock::WallTime at);
// The screen recorder: ffmpeg grabbing `display` into the movie, ended with SIGINT; an
// error when ffmpeg is not installed.
CaptureService::StartRecorder ffmpegRecorder(platform::RunLoop& loop, std::string display);
// RGBA pixels (width x height, 4 bytes each, not premultiplied) as the PNG data a capture
// is written as.
std::optional<platform::Bytes> pngData(int width, int height, platform::ByteView rgba);

}  // namespace halvo::app
