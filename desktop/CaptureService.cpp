/*
 * Takes screenshots and screen recordings and hands the finished files to the shelf. A screenshot
 * waits a short delay, then reads the first screen or asks the window picker, whose answer comes
 * back through the loop; a recording runs an outside recorder until it is interrupted. Both paths
 * end in captureFinished, which judges the file on disk by its size. Recording state is shown from
 * the moment of the toggle, so stopping has to work before a recorder exists. Work put off to the
 * loop carries a weak `alive` mark, checked before the service is touched.
 */
#include "desktop/CaptureService.hpp"

#include <cairo.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include "activity/LiveActivityCoordinator.hpp"
#include "desktop/ScreenshotTaker.hpp"
#include "features/shelf/ShelfManager.hpp"
#include "platform/DurableFile.hpp"
#include "platform/Log.hpp"
#include "platform/Process.hpp"
#include "platform/RunLoop.hpp"
#include "platform/ScreenCapture.hpp"
#include "platform/WindowPicker.hpp"

namespace halvo::app {

namespace {

constexpr const char* kRecordingId = "recording";
constexpr int kRecordingPriority = 100;

// Wraps a name in angle quotes and turns such quotes inside it into < and >, so the name can't
// seem to end early. Each quote mark is three bytes in UTF-8, hence the compare of 3 and the skip
// of 2 on top of the loop's own step.
std::string quotedName(const std::string& name) {
  std::string out = "\u2039";
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name.compare(i, 3, "\u2039") == 0) {
      out += '<';
      i += 2;
    } else if (name.compare(i, 3, "\u203a") == 0) {
      out += '>';
      i += 2;
    } else {
      out += name[i];
    }
  }
  out += "\u203a";
  return out;
}

platform::Clock::Duration delay() {
  // The cast is needed because a floating-point count of seconds doesn't convert by itself to a
  // clock duration of whole ticks.
  return std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(kCaptureDelaySeconds));
}

// Finds a program the way a shell would, first match first, with a short default when PATH is
// unset. Empty entries, which a shell takes as the current folder, are skipped.
std::optional<std::filesystem::path> inPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    const auto candidate = std::filesystem::path(dir) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

}  // namespace

// Encodes straight RGBA bytes as a PNG, or gives none. The size must match exactly, so a 2 by 3
// picture needs 24 bytes; the pixel loop relies on that and checks no bounds itself.
std::optional<platform::Bytes> pngData(int width, int height, platform::ByteView rgba) {
  if (width <= 0 || height <= 0 || rgba.size() != static_cast<std::size_t>(width) * height * 4) return std::nullopt;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return std::nullopt;
  }
  // Cairo asks for a flush before its pixels are written directly and for mark_dirty afterwards;
  // without the second it may go on using what it had cached.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  // Cairo chooses the bytes per row, which may be more than width * 4, so rows are found by
  // stride.
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
    for (int x = 0; x < width; ++x) {
      const auto* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      const std::uint32_t a = p[3];
      // ARGB32 holds colours already multiplied by alpha. Adding 127 rounds to the nearest value:
      // 100 at alpha 129 is 12900, plus 127 is 13027, and over 255 that gives 51, where plain
      // division gives 50.
      auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
      row[x] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
    }
  }
  cairo_surface_mark_dirty(surface);
  platform::Bytes out;
  const auto status = cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* bytes, unsigned int length) {
        // Cairo hands over the file in pieces, so each one is appended.
        auto* o = static_cast<platform::Bytes*>(closure);
        o->insert(o->end(), bytes, bytes + length);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS || out.empty()) return std::nullopt;
  return out;
}

// Gives the name itself if it is free, else counts up from 2 before the extension: with "a.png"
// and "a 2.png" taken, the answer is "a 3.png". A folder that can't be examined makes exists
// answer false, so the name then counts as free. Nothing is reserved on disk.
std::string freeCaptureName(const std::filesystem::path& folder, const std::string& name) {
  std::error_code ec;
  if (!std::filesystem::exists(folder / name, ec)) return name;
  const auto dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  for (int n = 2;; ++n) {
    std::string candidate = stem;
    candidate += ' ';
    candidate += std::to_string(n);
    candidate += ext;
    if (!std::filesystem::exists(folder / candidate, ec)) return candidate;
  }
}

// Relies on screenshotName starting with "Screenshot" and ending in an extension of four
// characters, dot included. A change to that format has to be matched here.
std::string recordingName(platform::Clock::WallTime at) {
  auto name = screenshotName(at);
  name.replace(0, std::string_view("Screenshot").size(), "Recording");
  name.replace(name.size() - 4, 4, ".mov");
  return name;
}

// Hears the window picker's answer (on any thread) and brings it to the loop.
class CaptureService::PickerWatch final : public platform::WindowPicker::Observer {
 public:
  // Listening lasts exactly as long as this object: it registers here and unregisters in the
  // destructor.
  PickerWatch(CaptureService& service, platform::WindowPicker& picker, std::filesystem::path file)
      : service_(service), picker_(picker), file_(std::move(file)), alive_(service.alive_) {
    picker_.addObserver(*this);
  }
  ~PickerWatch() override { picker_.removeObserver(*this); }
  void pickerChose(const platform::PickedContent& content) override {
    // The content is copied into the step, since the step runs later, on the loop.
    answer([content](CaptureService& s, PickerWatch& w) { s.shootPickedContent(w, content); });
  }
  void pickerCancelled() override {
    // Nothing was written for this file, so captureFinished finds no size and logs the capture as
    // cancelled.
    answer([](CaptureService& s, PickerWatch& w) { s.captureFinished(w.file_); });
  }
  void pickerFailedToStart(const platform::PickerError& error) override {
    answer([error](CaptureService& s, PickerWatch&) {
      s.failed("starting the screenshot failed", error.domain + " " + std::to_string(error.code),
               "The screenshot didn't start.");
    });
  }
  platform::WindowPicker& picker() { return picker_; }
  const std::filesystem::path& file() const { return file_; }

 private:
  void answer(std::function<void(CaptureService&, PickerWatch&)> step) {
    std::weak_ptr<bool> alive = alive_;
    service_.loop_.post([this, alive, step = std::move(step)] {
      if (!alive.lock() || service_.watch_.get() != this) return;
      auto self = std::move(service_.watch_);  // one answer per pick
      self->picker_.setActive(false);
      // `self` holds the watch until the step is done, as the step reads its file and picker;
      // leaving the block then unregisters it.
      step(service_, *self);
    });
  }
  CaptureService& service_;
  platform::WindowPicker& picker_;
  std::filesystem::path file_;
  std::weak_ptr<bool> alive_;
};

CaptureService::CaptureService(std::function<platform::ScreenCapture*()> capture, std::weak_ptr<ShelfManager> shelf,
                               std::filesystem::path folder, platform::RunLoop& loop)
    : capture_(std::move(capture)), shelf_(std::move(shelf)), folder_(std::move(folder)), loop_(loop) {}

// The recorder is told to stop before it is joined, or the join would wait for a recording that
// nobody ends.
CaptureService::~CaptureService() {
  watch_.reset();
  if (recorder_ && recorder_->interrupt) recorder_->interrupt();
  if (recorder_ && recorder_->join) recorder_->join();
}

// Does nothing unless the coordinator is already set, so set that first. A reason from
// recordingAction becomes a refusal, and no reason means the action was done.
void CaptureService::handleActivity(const std::shared_ptr<CaptureService>& service) {
  if (!service || !service->coordinator) return;
  service->coordinator->registerProvider<CaptureService>(
      {kRecordingId}, service, [](CaptureService& s, const ActivityAction& action, const LiveActivity&) {
        const auto why = s.recordingAction(action);
        return why ? ActivityOutcome::refused(*why) : ActivityOutcome::acted();
      });
}

void CaptureService::failed(const std::string& what, const std::string& why, const std::string& sentence) {
  SurfaceFailure failure{"Capture", what, why, sentence};
  if (log) log(failure.logLine());
  else platform::Log::line(failure.logLine());
  // Moved last, because the log line above is made from it.
  problem.set(std::move(failure));
}

std::filesystem::path CaptureService::captureFile(const std::string& name) const {
  std::error_code ec;
  // An error here is dropped and left to show up in the step that writes the file.
  std::filesystem::create_directories(folder_, ec);
  return folder_ / freeCaptureName(folder_, name);
}

// The name carries the time of the request, not of the shot after the delay. An interactive shot
// without a picker callable falls back to the whole screen.
void CaptureService::takeScreenshot(bool interactive) {
  const auto name = screenshotName(loop_.clock().wallNow());
  std::weak_ptr<bool> alive = alive_;
  (void)loop_.after(delay(), [this, alive, name, interactive] {
    if (!alive.lock()) return;
    // The name is taken now, so a second shot of the same second never lands on the first.
    const auto file = captureFile(name);
    if (interactive && picker) shootPicked(file);
    else shootScreen(file);
  });
}

void CaptureService::shootScreen(const std::filesystem::path& file) {
  platform::ScreenCapture* source = capture_ ? capture_() : nullptr;
  if (!source)
    return failed("starting the screenshot failed", "this desktop's screens cannot be read", "The screenshot didn't start.");
  auto screens = source->captureScreens();
  if (!screens || screens->empty())
    return failed("starting the screenshot failed", screens ? "no screen to read" : screens.error().sentence(),
                  "The screenshot didn't start.");
  const auto& picture = screens->front();
  platform::Bytes rgba(std::size_t(picture.width) * picture.height * 4);
  // Stops at the shorter of the two buffers. A pixel 0x00112233 becomes the bytes 11 22 33 FF: the
  // top byte is ignored and the picture is made opaque.
  for (std::size_t i = 0; i < picture.pixels.size() && i * 4 + 3 < rgba.size(); ++i) {
    const auto p = picture.pixels[i];
    rgba[i * 4] = std::uint8_t(p >> 16);
    rgba[i * 4 + 1] = std::uint8_t(p >> 8);
    rgba[i * 4 + 2] = std::uint8_t(p);
    rgba[i * 4 + 3] = 0xFF;
  }
  if (const auto png = pngData(picture.width, picture.height, platform::view(rgba)))
    if (auto written = platform::writeDurably(file, platform::view(*png)); !written)
      return failed("saving the screenshot failed", written.error().message(), "The screenshot didn't start.");
  captureFinished(file);
}

void CaptureService::shootPicked(const std::filesystem::path& file) {
  platform::WindowPicker* p = picker();
  if (!p) return shootScreen(file);
  // Dropped before the new watch is made, so the old one has unregistered by the time the new one
  // registers. Plain assignment would build the new one first.
  watch_.reset();
  watch_ = std::make_unique<PickerWatch>(*this, *p, file);
  // The picker is shared with the codes, which take windows only: a screenshot may drag an area.
  p->setAllowsRegion(true);
  p->setActive(true);
  p->present();
}

void CaptureService::shootPickedContent(PickerWatch& watch, const platform::PickedContent& content) {
  // Points times scale gives pixels, cut to a whole number: 300 points at 1.5 make 450. The floor
  // of 1 keeps a sliver that cuts to 0 from asking for an empty picture.
  const int w = std::max(1, int(content.contentRect.size.width * content.pointPixelScale));
  const int h = std::max(1, int(content.contentRect.size.height * content.pointPixelScale));
  auto still = watch.picker().capture(content, w, h);
  if (!still) {
    failed("starting the screenshot failed", still.error().domain + " " + std::to_string(still.error().code),
           "The screenshot didn't start.");
    return;
  }
  // Sized by the picture that came back, not by the width and height asked for.
  platform::Bytes rgba(std::size_t(still->width) * still->height * 4);
  for (std::size_t i = 0; i < still->pixels.size() && i * 4 + 3 < rgba.size(); ++i) {
    const auto px = still->pixels[i];
    rgba[i * 4] = std::uint8_t(px >> 16);
    rgba[i * 4 + 1] = std::uint8_t(px >> 8);
    rgba[i * 4 + 2] = std::uint8_t(px);
    rgba[i * 4 + 3] = 0xFF;
  }
  if (const auto png = pngData(still->width, still->height, platform::view(rgba)))
    if (auto written = platform::writeDurably(watch.file(), platform::view(*png)); !written)
      return failed("saving the screenshot failed", written.error().message(), "The screenshot didn't start.");
  captureFinished(watch.file(), true);
}

// The common end of screenshots, cancelled picks and recordings. A file that doesn't exist sets
// `ec` and so takes the same path as one that is too small: it is removed, which does no harm if
// it is absent, and logged without raising a problem.
void CaptureService::captureFinished(const std::filesystem::path& file, bool pickedStill) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  // A picked still is the user's choice however well it compresses (a flat region is a
  // few hundred bytes); the size rule is for a whole screen and a recorder's movie.
  if (!ec && size > (pickedStill ? 0 : kEmptyCaptureBytes)) {
    // If the shelf is gone the file simply stays in the folder.
    if (auto shelf = shelf_.lock()) shelf->ingestCapture(file.string());
    return;
  }
  std::filesystem::remove(file, ec);
  // No Screen Recording permission stands in the way here: an empty capture was cancelled.
  const std::string text = "Halvo Capture: " + quotedName(file.filename().string()) +
                           " came back empty (cancelled, Screen Recording is on)";
  if (log) log(text);
  else platform::Log::line(text);
}

// Shows the recording as running at once and starts the recorder after the delay. A second toggle
// within that delay goes to stopRecording, which clears the state, and the timer then finds
// nothing to start.
void CaptureService::toggleRecording() {
  if (isRecording.peek()) return stopRecording();
  const auto name = recordingName(loop_.clock().wallNow());
  problem.set(std::nullopt);
  isRecording.set(true);
  recordingStartedAt.set(loop_.clock().wallNow());
  if (coordinator) {
    LiveActivity activity;
    activity.id = kRecordingId;
    activity.priority = kRecordingPriority;
    activity.content = ActivityContent::ScreenRecording{*recordingStartedAt.peek()};
    coordinator->post(activity);
  }
  std::weak_ptr<bool> alive = alive_;
  (void)loop_.after(delay(), [this, alive, name] {
    // Start, stop and start again within one delay leaves two timers pending with isRecording
    // true. The first one starts the recorder, and the recorder_ check turns the second away.
    if (!alive.lock() || !isRecording.peek() || recorder_) return;
    const auto movie = captureFile(name);
    auto started = startRecorder ? startRecorder(movie, [this, alive, movie] {
      if (alive.lock()) recorderEnded(movie);
    })
                                 : platform::Result<Recorder, RecorderRefusal>(std::unexpected(RecorderRefusal{"no screen recorder"}));
    if (started) {
      // `ended` has to arrive on a later turn of the loop. Called from inside startRecorder, it
      // would run recorderEnded before this line stores the recorder, which would then never be
      // cleared.
      recorder_ = std::move(*started);
      return;
    }
    // Takes back the state and the activity that the toggle put up ahead of the start.
    isRecording.set(false);
    recordingStartedAt.set(std::nullopt);
    endActivity();
    failed("starting the screen recording failed", started.error().reason, "The screen recording didn't start.");
  });
}

// With a recorder running this only asks it to stop. The state stays on until recorderEnded, so
// the movie can be finished first; without one there is nothing to wait for and the state is
// cleared here.
void CaptureService::stopRecording() {
  if (recorder_ && recorder_->interrupt) {
    recorder_->interrupt();
    return;
  }
  isRecording.set(false);
  recordingStartedAt.set(std::nullopt);
  endActivity();
}

void CaptureService::recorderEnded(const std::filesystem::path& movie) {
  isRecording.set(false);
  recordingStartedAt.set(std::nullopt);
  // Joined before the reset: letting go of a std::thread that is still joinable ends the program.
  // The recorder has already reported its end, so the wait is short.
  if (recorder_ && recorder_->join) recorder_->join();
  recorder_.reset();
  endActivity();
  captureFinished(movie);
}

void CaptureService::endActivity() {
  if (coordinator) coordinator->end(kRecordingId, false);
}

// Returns the reason for a refusal, or none when the action was carried out. Stop also works
// during the start delay, as isRecording is already true then.
std::optional<std::string> CaptureService::recordingAction(const ActivityAction& action) {
  if (action == ActivityAction(ActivityAction::Plain::stop)) {
    if (!isRecording.peek()) return "nothing is recording";
    stopRecording();
    return std::nullopt;
  }
  return "a screen recording has no " + action.logName();
}

// Keeps a reference to the loop, which must outlive the returned callable and its recordings.
// ffmpeg is looked up at each start, so installing it takes effect without a restart.
CaptureService::StartRecorder ffmpegRecorder(platform::RunLoop& loop, std::string display) {
  return [&loop, display](const std::filesystem::path& movie,
                          std::function<void()> ended) -> platform::Result<CaptureService::Recorder, CaptureService::RecorderRefusal> {
    const auto ffmpeg = inPath("ffmpeg");
    if (!ffmpeg) return std::unexpected(CaptureService::RecorderRefusal{"ffmpeg is not installed"});
    // The child's id, once it runs; the interrupt waits for it.
    struct Child {
      // Guards the two fields below, which the start callback and the interrupt both use and which
      // may be reached from different threads.
      std::mutex mutex;
      int pid = 0;
      bool interrupted = false;
    };
    auto child = std::make_shared<Child>();
    platform::ProcessOptions p;
    p.executable = ffmpeg->string();
    // -nostdin keeps ffmpeg from reading the program's input, and -y keeps it from asking about an
    // existing file, a question nobody could answer.
    p.arguments = {"-nostdin", "-loglevel", "error", "-f", "x11grab", "-framerate", "30", "-i", display, "-y",
                   movie.string()};
    p.captureStandardOutput = false;
    p.terminateGrace = std::chrono::milliseconds(5000);
    p.onStarted = [child](int pid) {
      std::lock_guard lock(child->mutex);
      child->pid = pid;
      // An interrupt that came before the child had an id only set the flag, so its signal is sent
      // now. SIGINT is what lets ffmpeg close the movie properly.
      if (child->interrupted) ::kill(pid, SIGINT);
    };
    // runProcess holds this thread until ffmpeg is done, then the end is posted to the loop. Its
    // result is dropped: a failed run reports its end too, and the file's size decides what
    // becomes of it.
    auto watcher = std::make_shared<std::thread>([&loop, p = std::move(p), ended = std::move(ended)] {
      (void)platform::runProcess(p);
      loop.post(ended);
    });
    CaptureService::Recorder recorder;
    recorder.join = [watcher] {
      // The check lets join be called again after the thread has been joined.
      if (watcher->joinable()) watcher->join();
    };
    recorder.interrupt = [child] {
      std::lock_guard lock(child->mutex);
      child->interrupted = true;
      // The id is 0 until the child runs, and kill with 0 would signal this program's own process
      // group.
      if (child->pid > 0) ::kill(child->pid, SIGINT);
    };
    return recorder;
  };
}

}  // namespace halvo::app
