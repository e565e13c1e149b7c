#pragma once
// The media adapter: a mode of this program that follows the desktop's players and
// prints their state as JSON "data" lines ("stream"), or sends one command to the
// followed player ("send N", "seek µs"); and the backend that runs it as a child,
// merges its lines, and restarts a stream that dies after a useful life.
//
//   halvo --media-adapter stream --micros --debounce=100
//   halvo --media-adapter send 4 org.mpris.MediaPlayer2.vlc
//         (0 play, 1 pause, 2 play/pause, 4 next, 5 previous; to the player shown)
//   halvo --media-adapter seek 83250000 org.mpris.MediaPlayer2.vlc /org/videolan/vlc/tid_3
//         (the shown track's id; none when the player names none)
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "music/MediaSnapshot.hpp"

namespace halvo {

namespace platform {
class Executor;
class RunLoop;
class SerialQueue;
}  // namespace platform

inline constexpr const char* kMediaAdapterFlag = "--media-adapter";

// Runs the adapter mode (argv after the flag), its blocking reads on `worker`; the
// process's exit status.
int runMediaAdapter(const std::vector<std::string>& arguments, platform::Executor& worker);
// The adapter's number for a command.
int adapterNumber(MediaCommand command);

// A running stream process as the backend sees it.
class AdapterProcess {
 public:
  virtual ~AdapterProcess() = default;
  virtual void terminate() = 0;
};
// How the backend starts processes: a stream (its stdout chunks and its end, on the
// loop; exitStatus none when a signal ended it) or a one-shot command.
struct AdapterLauncher {
  std::function<std::unique_ptr<AdapterProcess>(std::function<void(std::string)> onChunk,
                                                std::function<void(std::optional<int> exitStatus)> onExit)>
      stream;
  std::function<void(std::vector<std::string> words)> command;
  // The adapter at /proc/self/exe, or HALVO_MEDIA_ADAPTER; none when it is not there.
  // Commands are run and reaped on `worker`.
  static std::optional<AdapterLauncher> locate(platform::RunLoop& loop, platform::Executor& worker);
};

class MediaRemoteAdapterBackend final : public MediaBackend {
 public:
  static constexpr double kUsefulLife = 10;  // seconds: a death before this is a failure
  static constexpr double kFreshRun = 30;    // seconds: a run this long resets the count
  static constexpr int kRestarts = 3;        // restarts in one run of deaths
  static constexpr double kRestartDelay = 1;  // seconds

  // The stream, its process and its restarts are kept on a queue of the backend's own over
  // `pool`; the readings and failures are handed to the loop.
  MediaRemoteAdapterBackend(platform::RunLoop& loop, platform::Executor& pool, AdapterLauncher launcher);
  ~MediaRemoteAdapterBackend() override;
  void start(std::function<void(MediaSnapshot)> onUpdate, std::function<void()> onFailure);
  // Where the readings and a failure go once it starts (start() with no callbacks of its own).
  void willStart(std::function<void(MediaSnapshot)> onUpdate, std::function<void()> onFailure) {
    pendingUpdate_ = std::move(onUpdate);
    pendingFailure_ = std::move(onFailure);
  }
  void start() override { start(std::move(pendingUpdate_), std::move(pendingFailure_)); }
  std::string name() const override { return "mediaremote-adapter"; }
  void stop() override;
  void send(MediaCommand command) override;
  void seek(double seconds) override;
  void refresh() override {}
  int restarts() const { return restarts_; }

 private:
  std::function<void(MediaSnapshot)> pendingUpdate_;
  std::function<void()> pendingFailure_;
  // On the queue.
  void launch();
  void died(std::optional<int> status);
  void fail();
  platform::RunLoop& loop_;
  const AdapterLauncher launcher_;
  std::unique_ptr<platform::SerialQueue> queue_;  // "app.halvo.mediaadapter"
  struct Stream;
  std::shared_ptr<Stream> stream_;
  // The player and track of the last snapshot given out: the one shown, where commands go
  // (on the loop).
  std::string shownPlayer_, shownTrack_;
  std::unique_ptr<AdapterProcess> process_;
  std::function<void(MediaSnapshot)> onUpdate_;
  std::function<void()> onFailure_;
  bool stopped_ = false;
  platform::Clock::MonoTime startedAt_{};
  std::atomic<int> restarts_{0};  // atomic only so tests may read it from the loop
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  const std::weak_ptr<bool> weak_ = alive_;  // what the queue's work copies (alive_ goes on the loop)
};

}  // namespace halvo
