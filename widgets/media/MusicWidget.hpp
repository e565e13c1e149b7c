#pragma once
// The dashboard's now-playing widget: the artwork, title and subtitle, the played meter and
// the transport over a dark ground lit by the album's colours; the next track of the
// player's list at the large size; an empty state whose pills start an installed player,
// and the permission state while a player refuses to be controlled.
#include <memory>
#include <optional>
#include <string>

#include "kit/style/Palette.hpp"
#include "music/MusicManager.hpp"
#include "pager/WidgetKind.hpp"
#include "ui/View.hpp"

namespace halvo {

// What one face shows, derived anew on every tick.
struct MusicWidgetReading {
  std::string title;
  std::optional<std::string> artist;          // the short subtitle
  std::optional<std::string> artistAndAlbum;  // the long one (the large face's)
  Artwork artwork;
  bool isPlaying = false;
  std::optional<double> progress;  // 0...1; none without a usable duration
  std::optional<std::string> upNext;
  bool operator==(const MusicWidgetReading&) const = default;

  static MusicWidgetReading of(const MusicManager& music, platform::Clock::WallTime at);
  // "Title · Artist" of the item after the playing one in the list's order; none when the
  // playing one is last or not in the list.
  static std::optional<std::string> upNextOf(const QueueManager::State& state);
};

// The colour at an alpha, every channel kept in 0...1 (one that is not a number is 0).
PaletteColor clampedOpacity(const PaletteColor& colour, double alpha);

// One elliptical glow fading out at `fadesAt` of its radii, filling the box it is given.
struct CSSRadialGlow {
  PaletteColor colour;
  ui::UnitPoint centre;
  ui::Size radii;  // fractions of the box's width and height
  double fadesAt = 0.6;
  ui::View body(ui::Ctx& ctx) const;
};

// The dark ground: the deep colour made dim, its glow at the bottom trailing corner and the
// tint's glow near the top leading one.
struct MusicWidgetGround {
  static constexpr double kGroundPeak = 30 / 255.0;
  static constexpr double kGlowPeak = 120 / 255.0;
  std::optional<PaletteColor> deep;
  std::optional<Tint> glow;
  // The flat colour under the glows.
  PaletteColor flat() const;
  ui::View body(ui::Ctx& ctx) const;
};

struct MusicWidgetFace {
  WidgetSize size = WidgetSize::small;
  MusicWidgetReading reading;
  std::shared_ptr<MusicManager> music;
  ui::View body(ui::Ctx& ctx) const;
};

// Previous, play or pause, next; each command straight to the manager's backend.
struct MusicWidgetTransport {
  WidgetSize size = WidgetSize::medium;
  bool isPlaying = false;
  std::shared_ptr<MusicManager> music;
  ui::View body(ui::Ctx& ctx) const;
};

// The small face's round play button.
struct MusicMiniPlay {
  bool isPlaying = false;
  std::shared_ptr<MusicManager> music;
  ui::View body(ui::Ctx& ctx) const;
};

struct MusicMeter {
  static constexpr double kHeight = 4;  // points
  std::optional<double> progress;
  ui::View body(ui::Ctx& ctx) const;
};

struct MusicWidgetEmpty {
  WidgetSize size = WidgetSize::small;
  std::shared_ptr<MusicManager> music;
  ui::View body(ui::Ctx& ctx) const;
};

struct MusicWidget {
  WidgetSize size = WidgetSize::small;
  std::shared_ptr<MusicManager> music;
  ui::View body(ui::Ctx& ctx) const;
};

// Sends a command to the manager's backend; none: nothing happens.
void sendMusicCommand(const std::shared_ptr<MusicManager>& music, MediaCommand command);

}  // namespace halvo
