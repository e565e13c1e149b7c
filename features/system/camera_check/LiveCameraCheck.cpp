#include "features/system/camera_check/LiveCameraCheck.hpp"

#include <algorithm>
#include <map>
#include <mutex>

#include "features/system/camera_check/V4l2Camera.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/UserLocale.hpp"
#include "platform/AudioInputLevel.hpp"
#include "platform/AudioOutput.hpp"
#include "platform/SerialQueue.hpp"
#include "platform/UserDefaults.hpp"

namespace halvo {

namespace {

// What the seam's operations share: the node of each listed camera, the one capture and
// the one level stream.
struct Live {
  platform::Executor* main = nullptr;
  std::weak_ptr<CameraCheck> engine;
  std::mutex nodesLock;  // the listing is on the main thread, the start on the capture queue
  std::map<std::string, std::filesystem::path> nodes;
  std::unique_ptr<V4l2Capture> capture;
  std::optional<std::string> attached;  // the device the capture runs from; capture queue only
  std::unique_ptr<platform::AudioInputLevel> level = platform::AudioInputLevel::pulse();
  std::unique_ptr<V4l2NodeWatch> nodeWatch;
  platform::Subscription sourceWatch;
};

CameraCheck::Device micDevice(const platform::AudioSink& s) {
  using K = CameraCheck::Device::Kind;
  // A virtual input says so in its name, in any case by the user's language; the machine's
  // own inputs sit on its sound card; the rest came plugged in or paired.
  const bool own = !s.bluetooth && (s.name.find(".pci-") != std::string::npos || s.name.find("platform-") != std::string::npos);
  const auto locale = platform::userLocale();
  const bool virtualInput =
      platform::caseFolded(s.description, locale).find(platform::caseFolded("virtual", locale)) != std::string::npos;
  return {s.name, s.description, virtualInput ? K::virtualCamera : own ? K::builtIn : K::external, false, s.bluetooth};
}

}  // namespace

LiveCameraCheck makeLiveCameraCheck(platform::UserDefaults& defaults, platform::AudioOutput& audio,
                                    platform::RunLoop& main, platform::Executor& pool) {
  auto live = std::make_shared<Live>();
  live->main = &main;
  auto frames = std::make_shared<CameraFrames>(main);
  auto sessions = std::make_shared<platform::SerialQueue>("halvo.camera-check", pool);
  std::weak_ptr<Live> weakLive = live;
  // The stream's own end: the device it ran from went away, named on the capture queue.
  live->capture = std::make_unique<V4l2Capture>(frames, [weakLive, sessions] {
    sessions->post([weakLive] {
      auto l = weakLive.lock();
      if (!l || !l->attached) return;
      l->main->post([weakLive, id = *l->attached] {
        auto now = weakLive.lock();
        if (!now) return;
        if (auto e = now->engine.lock()) e->deviceLost(id);
      });
    });
  }, [weakLive](CameraCheck::Problem problem) {
    auto l = weakLive.lock();
    if (!l) return;
    l->main->post([weakLive, problem] {
      auto now = weakLive.lock();
      if (!now) return;
      if (auto e = now->engine.lock()) e->send(CameraCheck::Event::cameraFailed(problem));
    });
  });

  CameraCheck::Devices d;
  d.authorization = [] { return CameraCheck::Authorization::authorized; };
  d.requestAccess = [](std::function<void(bool)> done) { done(true); };
  // No desktop here has a camera privacy pane to take the link.
  d.openSettings = [](const std::string&) { return false; };
  d.startCamera = [live](std::optional<CameraCheck::Device> device) -> std::optional<CameraCheck::Problem> {
    if (!device) return CameraCheck::Problem::of(CameraCheck::Problem::Kind::noCamera);
    std::filesystem::path node;
    {
      std::lock_guard l(live->nodesLock);
      auto it = live->nodes.find(device->id);
      if (it == live->nodes.end()) return CameraCheck::Problem::of(CameraCheck::Problem::Kind::noCamera);
      node = it->second;
    }
    auto problem = live->capture->start(node, device->name);
    live->attached = problem ? std::nullopt : std::optional(device->id);
    return problem;
  };
  d.stopCamera = [live] {
    live->capture->stop();
    live->attached.reset();
  };
  d.cameraAttached = [live](const std::string& id) { return live->attached == id; };
  d.cameras = [live] {
    std::vector<CameraCheck::Device> out;
    std::lock_guard l(live->nodesLock);
    live->nodes.clear();
    for (auto& n : listV4l2Cameras()) {
      live->nodes[n.device.id] = n.path;
      out.push_back(std::move(n.device));
    }
    return out;
  };
  d.mics = [&audio] {
    std::vector<CameraCheck::Device> out;
    for (const auto& s : audio.sources()) out.push_back(micDevice(s));
    return out;
  };
  d.systemDefaultMic = [&audio]() -> std::optional<std::string> {
    const auto id = audio.defaultSource();
    if (!id) return std::nullopt;
    for (const auto& s : audio.sources())
      if (s.id == *id) return s.name;
    return std::nullopt;
  };
  // The level stream connects on the capture queue (it can block); its answer and every
  // level come back to the main thread, one hop per buffer.
  d.startMic = [live, sessions](std::int64_t, std::optional<CameraCheck::Choice::MicPick> pick) {
    auto engine = live->engine.lock();
    if (!engine) return;
    if (!pick) {
      engine->setMicAvailable(false);
      return;
    }
    std::weak_ptr<CameraCheck> weak = engine;
    std::weak_ptr<Live> owner = live;
    sessions->post([weak, owner, device = pick->device] {
      auto l = owner.lock();
      if (!l) return;
      platform::Executor* back = l->main;
      auto started = l->level->start(device.id, [weak, back](double dB) {
        const float level = CameraCheck::levelFromPower(dB);
        back->post([weak, level] {
          if (auto e = weak.lock()) e->meter().push(level);
        });
      });
      std::optional<std::string> why;
      if (!started) why = std::string(platform::sentence(started.error()));
      back->post([weak, ok = started.has_value(), device, why] {
        if (auto e = weak.lock()) e->micStarted(ok, device, why);
      });
    });
  };
  d.stopMic = [live, sessions] {
    std::weak_ptr<Live> owner = live;
    sessions->post([owner] {
      if (auto l = owner.lock()) l->level->stop();
    });
  };
  d.remembered = [&defaults](std::string_view key) { return defaults.stringForKey(key); };
  d.remember = [&defaults](std::string_view key, std::optional<std::string> value) {
    if (value) defaults.set(key, platform::PlistValue(*value));
    else defaults.remove(key);
  };
  auto engine = std::make_shared<CameraCheck>(std::move(d), main, sessions, frames);
  live->engine = engine;
  // A camera plugged in or out while the check shows is listed again at once; losing the
  // one in use ends its picture.
  live->nodeWatch = std::make_unique<V4l2NodeWatch>(main, "/dev", [weakLive](const std::vector<std::filesystem::path>& gone) {
    auto l = weakLive.lock();
    if (!l) return;
    auto e = l->engine.lock();
    if (!e) return;
    std::vector<std::string> ids;
    {
      std::lock_guard lock(l->nodesLock);
      for (const auto& [id, node] : l->nodes)
        if (std::find(gone.begin(), gone.end(), node) != gone.end()) ids.push_back(id);
    }
    if (ids.empty()) return e->devicesChanged();
    for (const auto& id : ids) e->deviceLost(id);
  });
  // A microphone plugged in or out is listed again too. The sound server tells its changes on
  // the loop and the list is read from what it last said there, so nothing waits on it.
  live->sourceWatch = audio.watchDevices([weakLive] {
    auto l = weakLive.lock();
    if (!l) return;
    if (auto e = l->engine.lock()) e->devicesChanged();
  });
  // The engine keeps the seam and the seam keeps the capture, so the capture goes with it.
  return {engine, frames};
}

}  // namespace halvo
