#include "music/ScriptingBackend.hpp"

#include <cmath>

#include "platform/RunLoop.hpp"

namespace halvo {

ScriptingBackend::ScriptingBackend(platform::DBus& bus, platform::RunLoop& loop, platform::Executor& worker,
                                   platform::Http* http)
    : loop_(loop), reader_(bus, loop, worker, http) {}

ScriptingBackend::~ScriptingBackend() { stop(); }

void ScriptingBackend::start(std::function<void(MediaSnapshot)> onUpdate) {
  onUpdate_ = std::move(onUpdate);
  reader_.start([this](const std::string& line) {
    if (stopped_) return;
    for (auto& s : stream_.feed(line + "\n", loop_.clock().wallNow())) {
      shownPlayer_ = s.player.value_or("");
      shownTrack_ = s.trackID.value_or("");
      if (onUpdate_) onUpdate_(std::move(s));
    }
  });
  poll_ = loop_.every(kScriptingPoll, [this] { refresh(); });
}

void ScriptingBackend::stop() {
  if (stopped_) return;
  stopped_ = true;
  poll_.cancel();
  reader_.stop();
}

void ScriptingBackend::send(MediaCommand command) {
  if (!stopped_) reader_.sendTo(shownPlayer_, command);
}

void ScriptingBackend::seek(double seconds) {
  if (stopped_ || !std::isfinite(seconds)) return;
  reader_.seekTo(shownPlayer_, shownTrack_, static_cast<std::int64_t>(seconds * 1e6));
}

void ScriptingBackend::refresh() {
  if (!stopped_) reader_.refresh();
}

}  // namespace halvo
