#pragma once
// The fallback backend: the MPRIS reader in this process, asked again every 3 seconds and
// at once when a player says it changed (one poll at a time: a trigger during a poll is
// dropped; what the player said is not taken, the poll reads it); each poll tells its
// first trouble in the players' order as the lasting one, or none, then its reading, the
// players as that poll read them, the only readings it gives. A poll under way when it stops still
// ends so; nothing polls after that.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "music/MprisReader.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

inline constexpr std::chrono::milliseconds kScriptingPoll{3000};
// How late a poll may come, so that it rides on other wake-ups.
inline constexpr std::chrono::milliseconds kScriptingPollTolerance{500};
// How long after a command or seek ended its trouble is told and the players read again.
inline constexpr std::chrono::milliseconds kScriptingCommandSettle{200};
// How long a player has to answer a reading of its state, a command or a seek.
inline constexpr std::chrono::milliseconds kScriptingCallLimit{4000};

struct MusicTrouble;

// What a player's refusal or silence means for the user: none when the player had gone.
std::optional<MusicTrouble> scriptingTroubleOf(const platform::DBusError& error, const std::string& app,
                                               const std::string& doing);
// The same for a poll's reading of a player's state, where an error the player itself
// answers (not a refusal, not silence) only means it has nothing to show: none.
std::optional<MusicTrouble> scriptingReadTroubleOf(const platform::DBusError& error, const std::string& app,
                                                   const std::string& doing);

class ScriptingBackend final : public MediaBackend {
 public:
  // `decode` makes the covers' pictures on the worker.
  ScriptingBackend(platform::DBus& bus, platform::RunLoop& loop, platform::Executor& worker, platform::Http* http,
                   ArtworkDecoder decode = decodeArtwork);
  ~ScriptingBackend() override;
  void start(std::function<void(MediaSnapshot)> onUpdate);
  // Where the readings go once it starts (start() with no callback of its own).
  void willUpdate(std::function<void(MediaSnapshot)> onUpdate) { pendingUpdate_ = std::move(onUpdate); }
  void start() override { start(std::move(pendingUpdate_)); }
  std::string name() const override { return "applescript"; }
  void stop() override;
  void send(MediaCommand command) override;
  void seek(double seconds) override;
  void refresh() override;
  void onCommandTrouble(std::function<void(const MusicTrouble&)> told) override { onCommandTrouble_ = std::move(told); }
  void onTrouble(std::function<void(const std::optional<MusicTrouble>&)> told) override { onTrouble_ = std::move(told); }
  // A poll is under way: a tick, a player's change or a command's end meanwhile starts none.
  bool polling() const { return polling_; }
  MprisReader& reader() { return reader_; }

 private:
  platform::RunLoop& loop_;
  MprisReader reader_;
  std::function<void(MediaSnapshot)> onUpdate_, pendingUpdate_;
  // The player and track of the last poll's reading: the one shown, where commands go.
  std::string shownPlayer_, shownTrack_;
  // A command or seek to `busName` ended: its trouble, then a poll, a moment later.
  MprisReader::CallDone afterCall(std::string busName, std::string doing);
  std::string playerName(const std::string& busName) const;
  void give(MediaSnapshot reading);
  // Starts a poll unless one is under way (or the backend stopped).
  void pollOnce();
  // A player said that it changed.
  void playbackChanged();

  std::function<void(const MusicTrouble&)> onCommandTrouble_;
  std::function<void(const std::optional<MusicTrouble>&)> onTrouble_;
  bool polling_ = false;
  platform::WorkItem poll_;
  std::vector<platform::WorkItem> settles_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool stopped_ = false;
};

}  // namespace halvo
