#pragma once
// The now-playing module's stage tile: art, title and subtitle with the equaliser, the
// played meter with its times, the transport, the next track of the queue and the volume,
// as much of it as the seat has room for; "Nothing playing" with buttons that start the
// installed players otherwise. A tap outside its buttons belongs to the tile holder.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "music/MusicManager.hpp"
#include "music/screens/NowPlayingView.hpp"
#include "pager/SeatGrid.hpp"
#include "ui/View.hpp"

namespace halvo {

class NotchViewModel;

namespace NowPlayingFace {

// One reading of the manager, made on every draw.
struct Session {
  bool active = false;
  std::optional<std::string> title, artist, album, source;
  bool isPlaying = false;
  std::optional<double> progress;  // 0...1
  std::optional<std::string> upNext;
  std::optional<double> volume;  // 0...1, only while the panel is open in the live program
  bool operator==(const Session&) const = default;
};

enum class Layout { compact, tall, band, square, wide };
Layout layout(TileSize size);
struct ArtFrame {
  double side = 30, radius = 6;
  bool operator==(const ArtFrame&) const = default;
};
ArtFrame artFrame(TileSize size);

std::string displayTitle(const std::optional<std::string>& title);
std::optional<std::string> subtitle(const Session& s, bool full);
// Elapsed over duration at `at`, limited to 0...1; none when either is missing or the
// duration is not above 0.
std::optional<double> playedFraction(const MusicManager& music, platform::Clock::WallTime at);
// "Title · Artist" of the track after the playing one, when the queue has it.
std::optional<std::string> upNextLine(const QueueManager::State& state);
// `panelOpen` and `live` gate the volume.
Session session(const MusicManager& music, bool panelOpen, bool live, platform::Clock::WallTime at);
// "Volume 46%"; above 1 reads 100.
std::string volumeHelp(double volume);

}  // namespace NowPlayingFace

// "Up next" and the track after the playing one; asks the queue to read again when it
// appears, when the track or the player changes and when the stage comes back to front.
struct NowPlayingUpNext {
  std::shared_ptr<QueueManager> queue;
  std::optional<std::string> bundleID, title;
  bool paused = false;
  ui::View body(ui::Ctx& ctx) const;
};

struct NowPlayingTile {
  TileSize size;
  std::weak_ptr<NotchViewModel> vm;
  std::shared_ptr<MusicManager> music;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
