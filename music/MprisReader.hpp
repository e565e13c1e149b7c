#pragma once
// The desktop's players as the media adapter reads them: every org.mpris.MediaPlayer2.*
// name on the session bus, its metadata, playback status, rate and position (Seeked, and
// for the adapter read each second while it plays), and its cover (mpris:artUrl's bytes).
// The player that most lately started playing is the one followed; its state comes out as
// the adapter's JSON "data" lines. Commands go to the player named with them: the one whose
// track is shown. On the loop's thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "music/ArtworkDecode.hpp"
#include "music/MediaSnapshot.hpp"
#include "platform/Bytes.hpp"
#include "platform/DBus.hpp"

namespace halvo {

namespace platform {
class RunLoop;
class Executor;
class Http;
}  // namespace platform

inline constexpr const char* kMprisPrefix = "org.mpris.MediaPlayer2.";
inline constexpr const char* kMprisPath = "/org/mpris/MediaPlayer2";
inline constexpr const char* kMprisPlayer = "org.mpris.MediaPlayer2.Player";
inline constexpr const char* kMprisNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
inline constexpr std::chrono::milliseconds kMprisCallLimit{2000};
inline constexpr std::chrono::milliseconds kMprisPositionPoll{1000};

// How a playing player's position is known between its changes: read each second (the
// adapter's stream), or only at a refresh (the fallback's polls read it with the state).
enum class MprisPositionReads { eachSecond, atRefresh };
// Which players may be followed: any (the adapter's stream), or only one with a reading,
// a track title in a state other than stopped (the fallback's polls).
enum class MprisFollows { anyPlayer, withReading };
// How covers are kept: each player's bytes, read when its cover address changes, for the
// adapter's lines; or one picture, made on the worker for the followed player's track at
// the end of a refresh and kept for that track alone (the fallback's polls).
enum class MprisCovers { eachPlayersBytes, followedTracksPicture };
// What a player's notices (PropertiesChanged, Seeked, a player come or gone) do: their
// contents are taken into its state, a player come is read at once and every player at
// start (the adapter's stream); or they only say that something changed, and the players
// are read by a refresh alone (the fallback's polls).
enum class MprisNotices { taken, onlyAnnounce };

// One player as far as the reader knows it.
struct MprisPlayerState {
  std::string busName;      // org.mpris.MediaPlayer2.vlc
  std::string owner;        // its unique name
  std::string desktopEntry; // the DesktopEntry property ("vlc"), empty when not said
  platform::DBusValue metadata = platform::DBusValue::array("{sv}", {});
  std::string playbackStatus = "Stopped";
  double rate = 1;
  std::optional<std::int64_t> positionMicros;
  platform::Clock::WallTime positionAt{};
  std::uint64_t playSequence = 0;  // when it last started playing (higher is later)
  std::string artUrl;              // the cover the bytes below belong to
  std::string artworkBase64;
  bool hasTrackList = false;
};

// The adapter's line for a player's state ({"type":"data","diff":false,"payload":{…}});
// none gives an empty payload (no session). Strings that are no UTF-8 are mended.
std::string mprisLine(const MprisPlayerState* player);
// The desktop-entry id of a player: DesktopEntry, else the bus name's last part.
std::string mprisBundleID(const MprisPlayerState& player);
// What a track's cover is kept by: the player's bus name, ":" and the track's mpris:trackid;
// a track without one (or NoTrack) is named by its xesam:url, else its title and artist.
std::string mprisArtworkKey(const MprisPlayerState& player);
// A player's state as a reading (none: the empty one), with `cover` as its picture and
// its artwork key as artworkID. An empty title, artist or album is none.
MediaSnapshot mprisReading(const MprisPlayerState* player, Artwork cover, platform::Clock::WallTime now);

class MprisReader {
 public:
  // http may be none: http(s) covers are then not fetched. Every call to a player is
  // given up after callLimit. `decode` makes a cover's picture, on the worker.
  MprisReader(platform::DBus& bus, platform::RunLoop& loop, platform::Executor& worker, platform::Http* http,
              std::chrono::milliseconds callLimit = kMprisCallLimit, ArtworkDecoder decode = decodeArtwork);
  ~MprisReader();
  MprisReader(const MprisReader&) = delete;
  MprisReader& operator=(const MprisReader&) = delete;

  // Starts following; onLine runs on the loop with each changed line. onAnnounced runs
  // when a player says it changed (PropertiesChanged, Seeked, a player come or gone),
  // before the line that the change brings. `positions` says whether a playing player's
  // position is also read each second between its changes; `follows`, which players
  // current() may give; `covers`, how their covers are kept; `notices`, whether what the
  // players say is taken or only announced.
  void start(std::function<void(const std::string& line)> onLine, std::function<void()> onAnnounced = nullptr,
             MprisPositionReads positions = MprisPositionReads::eachSecond,
             MprisFollows follows = MprisFollows::anyPlayer, MprisCovers covers = MprisCovers::eachPlayersBytes,
             MprisNotices notices = MprisNotices::taken);
  // Ends the following and drops the answers of the calls in flight, except a refresh's:
  // a refresh under way still takes its players' answers and runs its `done`.
  void stop();
  // How a command or seek ended: the player's error when it refused it or did not answer.
  using CallDone = std::function<void(platform::Result<void, platform::DBusError>)>;
  // To the player at `busName` (an org.mpris.MediaPlayer2.* name; any other is not
  // called, and `done` does not run). A seek names `trackID`; without one it seeks by the
  // offset from the player's position. `done` runs on the loop unless the reader stopped.
  void sendTo(const std::string& busName, MediaCommand command, CallDone done = nullptr);
  void seekTo(const std::string& busName, const std::string& trackID, std::int64_t micros, CallDone done = nullptr);
  // Reads every player's state again (the fallback's poll). `done` runs on the loop once
  // every player answered and the followed player's new cover was read (or could not be;
  // with followedTracksPicture, a refresh that finds no player to follow drops the cover),
  // with each refusal (the player's name and its error) in the players' order, by bus
  // name, not in the order the answers came, and the followed player as this refresh read
  // it (none: the empty reading), with the picture kept for its track (followedTracksPicture).
  struct Refusal {
    std::string busName;
    platform::DBusError error;
  };
  struct Refreshed {
    std::vector<Refusal> refusals;
    MediaSnapshot reading;
  };
  void refresh(std::function<void(Refreshed)> done = nullptr);

  const MprisPlayerState* current() const;
  const MprisPlayerState* player(const std::string& busName) const;
  std::vector<std::string> players() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Cover bytes at an mpris:artUrl: a regular local file (file:// or a path) of at most
// kArtworkMaxBytes, read without blocking on a FIFO; none for anything else. Any thread.
std::optional<platform::Bytes> readLocalArt(const std::string& url);

}  // namespace halvo
