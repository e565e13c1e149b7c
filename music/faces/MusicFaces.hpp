#pragma once
// The music on the closed notch: the four side bubbles (art with an optional progress
// ring, equaliser, play/pause, a plain art circle), the wings inside the island beside
// the housing, and the peek with the art, equaliser, title, artist and a scrubber. They
// read the music manager each time they are drawn; only play/pause and the scrubber act.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/Equaliser.hpp"
#include "kit/FocusIn.hpp"
#include "kit/IslandModel.hpp"
#include "kit/style/Palette.hpp"
#include "music/MusicManager.hpp"
#include "ui/Views.hpp"

namespace halvo {

// The music settings the faces draw with.
struct MusicLook {
  bool roundedArt = false;  // art shape rounded (else circle)
  Equaliser::Style equaliser = Equaliser::Style::bars;
  bool whiteEqualiser = false;  // equaliser colour white (else the album's)
  bool operator==(const MusicLook&) const = default;
};

// One reading of the music every face draws from.
struct MusicReading {
  std::string title;
  std::string artist;
  Artwork artwork;
  bool isPlaying = false;
  std::optional<double> elapsed, duration, progress;
  std::optional<Tint> tint;
  static MusicReading of(const MusicManager& music, platform::Clock::WallTime at);
  // The album tint, or white when there is none or the look asks for white.
  Tint ink(const MusicLook& look) const;
};

struct AlbumArt {
  Artwork image;
  double size = 24;
  double radius = 6;
  ui::View body(ui::Ctx& ctx) const;
};

struct MusicArtBubble {
  bool ring = false;
  std::shared_ptr<MusicManager> music;
  MusicLook look;
  // Art size and corner radius for a look.
  static double artSize(bool ring) { return ring ? 18 : 24; }
  static double artRadius(bool ring, bool rounded) { return rounded ? (ring ? 5 : 7) : artSize(ring) / 2; }
  ui::View body(ui::Ctx& ctx) const;
};

struct MusicEqualiserBubble {
  std::shared_ptr<MusicManager> music;
  MusicLook look;
  ui::View body(ui::Ctx& ctx) const;
};

struct MusicPlayPauseBubble {
  std::shared_ptr<MusicManager> music;
  std::function<void()> togglePlayback;  // the panel's; none: a tap does nothing
  ui::View body(ui::Ctx& ctx) const;
};

struct MusicSecondBubble {
  std::shared_ptr<MusicManager> music;
  ui::View body(ui::Ctx& ctx) const;
};

struct MusicWings {
  static constexpr double kWing = 42;
  IslandHousing housing;
  FocusIn::Change arrival = FocusIn::Change::first;
  std::shared_ptr<MusicManager> music;
  MusicLook look;
  ui::View body(ui::Ctx& ctx) const;
};

struct PeekScrubberRow {
  double elapsed = 0, duration = 0;
  std::function<void(double)> onCommit;
  ui::View body(ui::Ctx& ctx) const;
};

struct MusicPeek {
  IslandHousing housing;
  double width = 0;
  FocusIn::Change arrival = FocusIn::Change::first;
  std::shared_ptr<MusicManager> music;
  MusicLook look;
  // The entrance delays of the title block and the scrubber row for an arrival.
  static double titleDelay(FocusIn::Change arrival);
  static double scrubberDelay(FocusIn::Change arrival);
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
