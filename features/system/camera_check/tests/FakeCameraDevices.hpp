/*
 * Answers a camera check from plain fields that a test sets, and records what the check asks for.
 * seam() returns closures that each hold this object's address, so a field changed later shows in
 * the next call, and the fake must stay in place for as long as those closures may run. HandQueue
 * holds posted work until runAll().
 */
#pragma once
// The camera check's seam in memory, and a queue a test runs by hand: what the engine's
// and the screens' tests drive the check with.
#include <deque>
#include <functional>
#include <map>

#include "features/system/camera_check/CameraCheck.hpp"

namespace halvo::test {

class HandQueue final : public platform::Executor {
 public:
  void post(std::function<void()> work) override { work_.push_back(std::move(work)); }
  // Drains work posted during the run too, and returns false only if nothing was waiting at the
  // start, so a test can loop on it.
  bool runAll() {
    bool any = false;
    while (!work_.empty()) {
      // Taken off the queue before it runs, so work that posts more or calls runAll() itself does
      // not meet its own entry again.
      auto w = std::move(work_.front());
      work_.pop_front();
      w();
      any = true;
    }
    return any;
  }

 private:
  std::deque<std::function<void()>> work_;
};

struct FakeCameraDevices {
  CameraCheck::Authorization status = CameraCheck::Authorization::authorized;
  std::vector<CameraCheck::Device> cameras, mics;
  std::optional<std::string> defaultMic;
  std::map<std::string, std::string, std::less<>> stored;
  // Empty lets a start with a device succeed; a problem here fails it.
  std::optional<CameraCheck::Problem> cameraAnswer;
  std::vector<std::optional<CameraCheck::Device>> cameraStarts;
  std::vector<std::optional<CameraCheck::Choice::MicPick>> micStarts;
  int cameraStops = 0, micStops = 0;
  std::optional<std::string> attached;  // the device the capture runs from
  std::function<void(bool)> pendingAccess;

  CameraCheck::Devices seam() {
    CameraCheck::Devices d;
    d.authorization = [this] { return status; };
    d.requestAccess = [this](std::function<void(bool)> done) { pendingAccess = std::move(done); };
    d.startCamera = [this](std::optional<CameraCheck::Device> dev) {
      cameraStarts.push_back(dev);
      // A start without a device gives noCamera whatever cameraAnswer holds, so the next line
      // reads dev->id only when there is a device.
      auto answer = dev ? cameraAnswer : std::optional(CameraCheck::Problem::of(CameraCheck::Problem::Kind::noCamera));
      attached = answer ? std::nullopt : std::optional(dev->id);
      return answer;
    };
    d.stopCamera = [this] {
      ++cameraStops;
      attached.reset();
    };
    // With nothing attached this is false for every id, the empty string included.
    d.cameraAttached = [this](const std::string& id) { return attached == id; };
    d.startMic = [this](std::int64_t, std::optional<CameraCheck::Choice::MicPick> p) { micStarts.push_back(p); };
    d.stopMic = [this] { ++micStops; };
    d.cameras = [this] { return cameras; };
    d.mics = [this] { return mics; };
    d.systemDefaultMic = [this] { return defaultMic; };
    d.remembered = [this](std::string_view k) -> std::optional<std::string> {
      auto it = stored.find(k);
      return it == stored.end() ? std::nullopt : std::optional(it->second);
    };
    d.remember = [this](std::string_view k, std::optional<std::string> v) {
      if (v) stored[std::string(k)] = *v;
      else stored.erase(std::string(k));
    };
    return d;
  }
};

}  // namespace halvo::test
