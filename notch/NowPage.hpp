#pragma once
// The open notch's music page: the now-playing content over a dark wash made from the
// album art, in one rounded card. When it first shows while the island is still growing
// out of the closed notch, the album art flies in from where the closed notch drew it.
// Hidden, or when no player is active any more, the music panes go back to the player.
#include <functional>
#include <memory>
#include <optional>

#include "kit/style/Palette.hpp"
#include "notch/SharedFlight.hpp"
#include "ui/Views.hpp"

namespace halvo {

// The album wash of the playing track: the blurred backdrop and the art's deep colour.
struct NowWashPicture {
  std::shared_ptr<const ui::ImageBitmap> image;
  std::optional<PaletteColor> deep;
  bool operator==(const NowWashPicture&) const = default;
};

// How the art comes onto the page: still being judged, or judged (with a flight or none).
struct NowArtFlight {
  bool judging = true;
  std::optional<SharedFlight::Context> context;
  bool operator==(const NowArtFlight&) const = default;
};

// What the page needs of the music feature, which fills it in (an environment object).
struct NowMusic {
  // Reads of published values, so the page redraws when they change.
  std::function<std::optional<NowWashPicture>()> albumWash;
  std::function<bool()> hasActiveSession;
  // Puts the music panes back to the player.
  std::function<void()> showPlayer;
  // The now-playing content (its panes bound to the music's own choice).
  std::function<ui::View(const NowArtFlight&)> body;
};

struct NowWash {
  static constexpr double kGround = 24 / 255.0;
  std::optional<NowWashPicture> wash;
  double ground = kGround;
  bool operator==(const NowWash&) const = default;
  // The backdrop colour: near-black without a deep colour.
  static PaletteColor colour(const std::optional<NowWashPicture>& wash, double ground);
  // The side of the square the picture is drawn in, overflowing the card.
  static double pictureSide(ui::Size card) { return 1.7 * std::max(card.width, card.height); }
  ui::View body(ui::Ctx& ctx) const;
};

struct NowPage {
  // The body height below which the island is still growing as the page shows.
  static constexpr double kGrownHeight = 170;
  static constexpr double kCornerRadius = 22;
  bool operator==(const NowPage&) const = default;
  // The art's flight for an island body height and the closed notch's last pane.
  static std::optional<SharedFlight::Context> artFlight(std::optional<double> bodyHeight,
                                                        const std::optional<std::string>& shownKey);
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
