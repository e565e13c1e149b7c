#include "music/ScriptingBackend.hpp"

#include <cmath>
#include <utility>

#include "music/MusicSources.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

namespace {
const char* scriptingVerbOf(MediaCommand c) {
  switch (c) {
    case MediaCommand::playPause: return "playpause";
    case MediaCommand::play: return "play";
    case MediaCommand::pause: return "pause";
    case MediaCommand::next: return "next track";
    case MediaCommand::previous: return "previous track";
  }
  return "playpause";
}

constexpr const char* kScriptingAccessDenied = "org.freedesktop.DBus.Error.AccessDenied";
}  // namespace

std::optional<MusicTrouble> scriptingTroubleOf(const platform::DBusError& error, const std::string& app,
                                               const std::string& doing) {
  // The player left the bus between the reading and the call: nothing to tell.
  if (error.name == platform::dbus_names::kServiceUnknown || error.name == platform::dbus_names::kNameHasNoOwner)
    return std::nullopt;
  if (error.name == kScriptingAccessDenied) return MusicTrouble::automationDenied(app, doing, error.sentence());
  return MusicTrouble::noAnswer(app, doing, error.sentence());
}

ScriptingBackend::ScriptingBackend(platform::DBus& bus, platform::RunLoop& loop, platform::Executor& worker,
                                   platform::Http* http)
    : loop_(loop), reader_(bus, loop, worker, http) {}

ScriptingBackend::~ScriptingBackend() {
  *alive_ = false;
  stop();
}

void ScriptingBackend::start(std::function<void(MediaSnapshot)> onUpdate) {
  onUpdate_ = std::move(onUpdate);
  reader_.start([this](const std::string& line) {
    if (stopped_) return;
    // While a poll runs its reading waits for the poll's end, after the poll's trouble.
    if (polling_) {
      heldLines_.push_back(line);
      return;
    }
    for (auto& s : stream_.feed(line + "\n", loop_.clock().wallNow())) give(std::move(s));
  });
  poll_ = loop_.every(kScriptingPoll, kScriptingPollTolerance, [this] { refresh(); });
  // The first poll at once: a refusal is the trouble from the start, not three seconds on.
  refresh();
}

void ScriptingBackend::stop() {
  if (stopped_) return;
  stopped_ = true;
  poll_.cancel();
  for (auto& s : settles_) s.cancel();
  settles_.clear();
  reader_.stop();
}

std::string ScriptingBackend::playerName(const std::string& busName) const {
  if (const auto* p = reader_.player(busName)) return appDisplayName(mprisBundleID(*p));
  MprisPlayerState named;
  named.busName = busName;
  return appDisplayName(mprisBundleID(named));
}

MprisReader::CallDone ScriptingBackend::afterCall(std::string busName, std::string doing) {
  std::weak_ptr<bool> weak = alive_;
  return [this, weak, busName = std::move(busName), doing = std::move(doing)](platform::Result<void, platform::DBusError> r) {
    if (weak.expired() || stopped_) return;
    std::optional<MusicTrouble> trouble;
    if (!r) trouble = scriptingTroubleOf(r.error(), playerName(busName), doing);
    std::erase_if(settles_, [](const platform::WorkItem& w) { return !w.isPending(); });
    settles_.push_back(loop_.after(kScriptingCommandSettle, [this, weak, trouble] {
      if (weak.expired() || stopped_) return;
      if (trouble && onCommandTrouble_) onCommandTrouble_(*trouble);
      // Read again either way, so the screen shows what the command did (or did not).
      refresh();
    }));
  };
}

void ScriptingBackend::send(MediaCommand command) {
  if (stopped_) return;
  // The shown player, else the one the reader follows.
  std::string to = shownPlayer_;
  if (to.empty())
    if (const auto* p = reader_.current()) to = p->busName;
  if (to.empty()) return;
  reader_.sendTo(to, command, afterCall(to, "telling " + playerName(to) + " to " + scriptingVerbOf(command)));
}

void ScriptingBackend::seek(double seconds) {
  // A seek never guesses a player: only the shown one.
  if (stopped_ || !std::isfinite(seconds) || shownPlayer_.empty()) return;
  reader_.seekTo(shownPlayer_, shownTrack_, static_cast<std::int64_t>(seconds * 1e6),
                 afterCall(shownPlayer_, "seeking in " + playerName(shownPlayer_)));
}

void ScriptingBackend::give(MediaSnapshot s) {
  shownPlayer_ = s.player.value_or("");
  shownTrack_ = s.trackID.value_or("");
  if (onUpdate_) onUpdate_(std::move(s));
}

void ScriptingBackend::refresh() {
  if (stopped_ || polling_) return;
  polling_ = true;
  std::weak_ptr<bool> weak = alive_;
  reader_.refresh([this, weak](std::optional<MprisReader::Refusal> refused) {
    if (weak.expired()) return;
    // On the next turn: the last player's reading may follow this answer at once.
    loop_.post([this, weak, refused = std::move(refused)] {
      if (weak.expired()) return;
      polling_ = false;
      if (stopped_) {
        heldLines_.clear();
        return;
      }
      std::optional<MusicTrouble> trouble;
      if (refused) {
        const auto name = playerName(refused->busName);
        trouble = scriptingTroubleOf(refused->error, name, "reading what " + name + " plays");
      }
      if (onTrouble_) onTrouble_(trouble);
      // Every poll ends with one reading, the trouble first: the last the reader said while
      // the poll ran, else the one before, given again (the reader says only what changed).
      const auto now = loop_.clock().wallNow();
      std::optional<MediaSnapshot> reading;
      for (const auto& line : std::exchange(heldLines_, {}))
        for (auto& s : stream_.feed(line + "\n", now)) reading = std::move(s);
      give(reading ? std::move(*reading) : stream_.snapshot(now));
    });
  });
}

}  // namespace halvo
