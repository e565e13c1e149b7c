#pragma once
// The open notch's Now page content: the player (art, title, subtitle, transport, the
// pane buttons and the scrubber) or one of the side panes (lyrics, up next, sound
// output) in their shared frame; the toaster that says each music notice once; the
// reading the page draws from.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/Equaliser.hpp"
#include "kit/Glyph.hpp"
#include "kit/views/SurfaceState.hpp"
#include "music/Lyrics.hpp"
#include "music/MusicManager.hpp"
#include "notch/NowPage.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct NowReading {
  std::string title;
  std::optional<std::string> subtitle;
  Artwork artwork;
  bool isPlaying = false;
  std::optional<double> elapsed, duration;
  std::optional<std::string> source;
  static NowReading make(const MusicManager& music, platform::Clock::WallTime at);
};

// Changes the pane (a spring, or the reduced one); nothing when it is the pane already.
void switchNowPane(MusicManager& music, NowPane to, bool reduceMotion);
// The output pane button's words: outputLabel of the current output and the source.
std::string soundOutputLabel(const MusicManager& music, const NowReading& reading);

struct NowPageServices {
  std::shared_ptr<MusicManager> music;
  std::shared_ptr<LyricsManager> lyrics;  // none: no lyrics are looked for
  // Says a text beside the notch (none: the log gets it).
  std::function<void(const std::string&)> say;
  bool reduceMotion = false;
  Equaliser::Style equaliser = Equaliser::Style::bars;  // the music settings' choice
};

struct NowPageBody {
  NowPageServices services;
  // The host's word on the art: still judging, or judged with its flight from the closed
  // notch (none: the art shows in place).
  NowArtFlight artFlight{false, std::nullopt};
  ui::View body(ui::Ctx& ctx) const;
};

struct NowPlayer {
  NowPageServices services;
  NowArtFlight artFlight{false, std::nullopt};
  static constexpr double kPressedHold = 1.5;  // seconds
  ui::View body(ui::Ctx& ctx) const;
};

struct PlayPauseButton {
  bool isPlaying = false;
  double diameter = 50, glyphSize = 30;
  std::string label;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

struct NowPaneButton {
  NowPane target = NowPane::player;
  std::shared_ptr<MusicManager> music;
  std::optional<std::string> label;
  bool reduceMotion = false;
  static Glyph glyph(NowPane p);
  static std::string defaultLabel(NowPane p);
  ui::View body(ui::Ctx& ctx) const;
};

struct NowPaneState {
  SurfaceState state;
  bool busy = false;
  ui::View body(ui::Ctx& ctx) const;
};

struct NowSidePane {
  NowPageServices services;
  ui::View content;
  ui::View body(ui::Ctx& ctx) const;
};

struct NowOutputs {
  NowPageServices services;
  ui::View body(ui::Ctx& ctx) const;
};

struct NowLyricsPane {
  NowPageServices services;
  ui::View body(ui::Ctx& ctx) const;
};

struct NowQueueRow {
  QueueManager::Item item;
  bool isCurrent = false;
  Tint tint;
  bool isPlaying = false;
  Equaliser::Style equaliser = Equaliser::Style::bars;
  std::function<void()> play;
  ui::View body(ui::Ctx& ctx) const;
};

struct NowQueuePane {
  NowPageServices services;
  ui::View body(ui::Ctx& ctx) const;
};

// "From <app>" and "Hide until something new plays".
struct MusicSourceLine {
  std::shared_ptr<MusicManager> music;
  ui::View body(ui::Ctx& ctx) const;
};

// Says a notice whose id is above the manager's noticeSaid, once, then records it.
void sayMusicNotice(MusicManager& music, const std::optional<MusicNotice>& notice,
                    const std::function<void(const std::string&)>& say);

}  // namespace halvo
