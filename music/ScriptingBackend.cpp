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
constexpr const char* kScriptingTimedOut = "org.freedesktop.DBus.Error.TimedOut";
constexpr const char* kScriptingDisconnected = "org.freedesktop.DBus.Error.Disconnected";
}  // namespace

std::optional<MusicTrouble> scriptingTroubleOf(const platform::DBusError& error, const std::string& app,
                                               const std::string& doing) {
  // The player left the bus between the reading and the call: nothing to tell.
  if (error.name == platform::dbus_names::kServiceUnknown || error.name == platform::dbus_names::kNameHasNoOwner)
    return std::nullopt;
  if (error.name == kScriptingAccessDenied) return MusicTrouble::automationDenied(app, doing, error.sentence());
  return MusicTrouble::noAnswer(app, doing, error.sentence());
}

std::optional<MusicTrouble> scriptingReadTroubleOf(const platform::DBusError& error, const std::string& app,
                                                   const std::string& doing) {
  using namespace platform::dbus_names;
  const bool ownAnswer = error.code == platform::DBusErrorCode::remote && error.name != kScriptingAccessDenied &&
                         error.name != kServiceUnknown && error.name != kNameHasNoOwner && error.name != kNoReply &&
                         error.name != kTimeout && error.name != kScriptingTimedOut &&
                         error.name != kScriptingDisconnected;
  if (ownAnswer) return std::nullopt;
  return scriptingTroubleOf(error, app, doing);
}

ScriptingBackend::ScriptingBackend(platform::DBus& bus, platform::RunLoop& loop, platform::Executor& worker,
                                   platform::Http* http, ArtworkDecoder decode)
    : loop_(loop), reader_(bus, loop, worker, http, kScriptingCallLimit, std::move(decode)) {}

ScriptingBackend::~ScriptingBackend() {
  *alive_ = false;
  stop();
}

void ScriptingBackend::start(std::function<void(MediaSnapshot)> onUpdate) {
  onUpdate_ = std::move(onUpdate);
  // Readings come from the polls alone: the reader reads the players only when a poll asks,
  // a position with the state, and what a player says only starts a poll. A stopped
  // player, or one whose state was refused, gives no reading.
  reader_.start(nullptr, [this] { playbackChanged(); }, MprisPositionReads::atRefresh, MprisFollows::withReading,
                MprisCovers::followedTracksPicture, MprisNotices::onlyAnnounce);
  poll_ = loop_.every(kScriptingPoll, kScriptingPollTolerance, [this] { pollOnce(); });
  // The first poll at once: a refusal is the trouble from the start, not three seconds on.
  pollOnce();
}

void ScriptingBackend::playbackChanged() {
  // What the player said is not taken as it stands: the poll reads every player.
  if (!stopped_) pollOnce();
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
      pollOnce();
    }));
  };
}

void ScriptingBackend::send(MediaCommand command) {
  if (stopped_) return;
  // The shown player, else the first on the bus (a stopped one too: play starts it).
  std::string to = shownPlayer_;
  if (to.empty())
    if (const auto names = reader_.players(); !names.empty()) to = names.front();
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

void ScriptingBackend::refresh() { pollOnce(); }

void ScriptingBackend::pollOnce() {
  if (stopped_ || polling_) return;
  polling_ = true;
  std::weak_ptr<bool> weak = alive_;
  reader_.refresh([this, weak](MprisReader::Refreshed read) {
    if (weak.expired()) return;
    // On a turn of its own, out of the reader's answer: what is told may end this backend.
    loop_.post([this, weak, read = std::move(read)] {
      if (weak.expired()) return;
      polling_ = false;
      // A poll under way when the backend stopped still ends as every poll does.
      // Its first trouble in the players' order; a player that had left, or that answered
      // with an error of its own, gives none.
      std::optional<MusicTrouble> trouble;
      for (const auto& refused : read.refusals) {
        const auto name = playerName(refused.busName);
        trouble = scriptingReadTroubleOf(refused.error, name, "reading what " + name + " plays");
        if (trouble) break;
      }
      if (onTrouble_) onTrouble_(trouble);
      // Every poll ends with one reading, the trouble first: the players as this poll read
      // them, with the picture made for the track it read.
      give(read.reading);
    });
  });
}

}  // namespace halvo
