#pragma once
// A notice each time the sound server's outputs change (the default output, its volume or
// its mute), whoever changed them. The notices come on the run loop; what changed is read
// separately (AudioOutput::readLevel). Nothing polls: without a server the watch waits on
// the server's socket folder and connects when the socket appears.
#include <functional>
#include <memory>
#include <string>

namespace halvo::platform {

class RunLoop;

class VolumeChangeSource {
 public:
  virtual ~VolumeChangeSource() = default;
  // Starts the notices; false when nothing can ever be listened to (then none come).
  virtual bool start(std::function<void()> onChange) = 0;
  virtual void stop() = 0;
};

// Test stand-in: change() delivers a notice while started.
class MemoryVolumeChangeSource final : public VolumeChangeSource {
 public:
  bool listens = true;
  int starts = 0;
  bool start(std::function<void()> onChange) override {
    ++starts;
    if (!listens) return false;
    onChange_ = std::move(onChange);
    return true;
  }
  void stop() override { onChange_ = nullptr; }
  bool started() const { return static_cast<bool>(onChange_); }
  void change() {
    if (onChange_) onChange_();
  }

 private:
  std::function<void()> onChange_;
};

// The sound server's sink and server events (PulseAudio, or PipeWire's pulse server),
// heard on a thread of its own and handed to the loop. The server is the one libpulse
// finds ($PULSE_SERVER, else $XDG_RUNTIME_DIR/pulse/native); a `runtimeFolder` given names
// its socket outright. Without a server, or once it goes, it watches the socket's folder
// (inotify) until the socket appears, then subscribes and gives one notice, so the level
// is read once; a $PULSE_SERVER that names no one local socket is not waited for. A server
// refusing the subscription is left alone (one log line). Each of these steps logs one
// line. Stops when destroyed.
std::unique_ptr<VolumeChangeSource> makePulseVolumeWatch(RunLoop& loop, std::string runtimeFolder = {});

}  // namespace halvo::platform
