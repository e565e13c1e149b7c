#pragma once
// What the desktop plays, as it crosses the program: one reading (MediaSnapshot), the
// transport commands and the interface of the now-playing backends.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Clock.hpp"

namespace halvo {

namespace ui {
struct ImageBitmap;
}

using Artwork = std::shared_ptr<const ui::ImageBitmap>;

struct MediaSnapshot {
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  bool isPlaying = false;
  std::optional<double> elapsed;   // seconds into the track at `timestamp`
  std::optional<double> duration;  // seconds
  double playbackRate = 0;
  platform::Clock::WallTime timestamp{};
  std::optional<std::string> bundleID;  // the player's desktop-entry id
  // Where commands about this track go: the player's bus name and the track's id there
  // (mpris:trackid), when the player says them.
  std::optional<std::string> player;
  std::optional<std::string> trackID;
  Artwork artwork;                      // compared by identity
  std::optional<std::string> artworkID;
  bool hasSession = false;

  bool operator==(const MediaSnapshot&) const = default;

  // The shared no-session value; its timestamp is the moment it was first made.
  static const MediaSnapshot& empty();
  // title, U+0001, artist (absent ones as empty text).
  std::string trackKey() const;
};

enum class MediaCommand { playPause, play, pause, next, previous };

struct MusicTrouble;

class MediaBackend {
 public:
  virtual ~MediaBackend() = default;
  virtual std::string name() const = 0;
  // Readings (and troubles) follow from here on; whoever installs the backend has set its
  // callbacks by then.
  virtual void start() {}
  // No restart, poll or reading follows.
  virtual void stop() = 0;
  virtual void send(MediaCommand command) = 0;
  virtual void seek(double seconds) = 0;
  virtual void refresh() = 0;
  // Where a refused or unanswered command or seek is told (a backend that cannot tell
  // keeps none).
  virtual void onCommandTrouble(std::function<void(const MusicTrouble&)>) {}
  // Where each poll's lasting trouble goes, or none after a good poll (a backend that
  // does not poll keeps none).
  virtual void onTrouble(std::function<void(const std::optional<MusicTrouble>&)>) {}
};

}  // namespace halvo
