/*
 * Draws the closed notch's music faces from values read out of the music manager while drawing.
 * Most bodies take one MusicReading and build their views from it, so cover, colour and playing
 * state within a face agree; the play/pause and plain art bubbles read the single value they need.
 * Covers share the key "art" and equalisers the key "eq" across the faces, which is how the same
 * element is matched from one face to another. The peek also redraws itself on a timeline and
 * sends scrubber moves back to the manager.
 */
#include "music/faces/MusicFaces.hpp"

#include <algorithm>
#include <cmath>

#include "kit/EqualiserLayerView.hpp"
#include "kit/Glyph.hpp"
#include "kit/ProgressRing.hpp"
#include "kit/controls/PlayPauseGlyph.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/controls/Scrubber.hpp"
#include "kit/style/HalvoType.hpp"
#include "notch/SharedFlight.hpp"
#include "notch/faces/CompactWings.hpp"

namespace halvo {

using namespace ui;

// The time comes from the caller, so the peek can ask for the position at its timeline's own tick.
MusicReading MusicReading::of(const MusicManager& music, platform::Clock::WallTime at) {
  MusicReading r;
  const auto& s = music.snapshot.get();
  r.title = nowPlayingTitle(s.title, music.sourceAppName.get());
  r.artist = s.artist.value_or("");
  r.artwork = music.artwork.get();
  r.isPlaying = s.isPlaying;
  r.elapsed = music.elapsed(at);
  r.duration = s.duration;
  // Progress stays empty without a position or a positive length, which also avoids dividing by
  // zero. A position past the end is held at the end: 65 of 60 seconds gives 1.0.
  if (r.duration && *r.duration > 0 && r.elapsed) r.progress = std::clamp(*r.elapsed / *r.duration, 0.0, 1.0);
  r.tint = music.albumTint.get();
  return r;
}

Tint MusicReading::ink(const MusicLook& look) const {
  if (look.whiteEqualiser || !tint) return Palette::whiteTint();
  return *tint;
}

View AlbumArt::body(Ctx&) const {
  // A radius above half the size is cut to a circle: size 18 with radius 14 gets 9.
  const double corner = std::min(size / 2, radius);
  const Shape shape = Shape::roundedRect(corner);
  View content;
  if (image) {
    content = Image(image, true, ContentMode::fill).frame(size, size);
  } else {
    // The placeholder scales with the cover: a size of 24 gives a mark of 12, and 12 * 2.4 / 24 =
    // 1.2 for its own measure.
    const double mark = size / 2;
    content = ZStack({View(shape.fill(Palette::fillStrong)),
                      View(MusicNotesMark{mark * 2.4 / 24})
                          .foregroundColor(Palette::inkSecondary)
                          .frame(mark, mark)
                          .accessibilityHidden()});
  }
  // Hidden from accessibility because the picture has no words of its own; a face that wants to be
  // read out sets its own label, as the art bubble does with the title.
  return content.frame(size, size).clipShape(shape).accessibilityHidden();
}

View MusicArtBubble::body(Ctx& ctx) const {
  const auto r = MusicReading::of(*music, ctx.clock().wallNow());
  const double art = artSize(ring);
  const double radius = artRadius(ring, look.roundedArt);
  std::vector<View> layers;
  // Unknown progress draws as an empty ring. The ring goes in first so that the cover lies on top
  // of it, and the cover shrinks from 24 to 18 to leave it room.
  if (ring)
    layers.push_back(ProgressRing{r.progress.value_or(0), 28, 2.3, Paint(Color(r.ink(look))), Palette::ink.opacity(0.18)});
  layers.push_back(sharedElement(AlbumArt{r.artwork, art, radius}, "art", false));
  return ZStack(std::move(layers))
      .frame(28, 28)
      .accessibilityElement(AccessibilityChildren::ignore)
      .accessibilityLabel(r.title);
}

View MusicEqualiserBubble::body(Ctx& ctx) const {
  const auto r = MusicReading::of(*music, ctx.clock().wallNow());
  return sharedElement(EqualiserView{look.equaliser, r.isPlaying, r.ink(look).value, Equaliser::Size::mini, true}, "eq",
                       false);
}

View MusicPlayPauseBubble::body(Ctx&) const {
  const bool playing = music->snapshot.get().isPlaying;
  // The button's action gets its own copy, since it can run after this face value is gone.
  auto toggle = togglePlayback;
  return Button(View(PlayPauseGlyph{playing, 14}).foregroundColor(Palette::ink).frame(28, 28),
                [toggle] {
                  if (toggle) toggle();
                })
      .buttonStyle(PressStyle{0.85})
      .help(playing ? "Pause" : "Play")
      .accessibilityLabel(playing ? "Pause" : "Play");
}

// The radius is half of 25, so this cover is a circle whatever the look's art shape says.
View MusicSecondBubble::body(Ctx&) const { return sharedElement(AlbumArt{music->artwork.get(), 25, 12.5}, "art", false); }

View MusicWings::body(Ctx& ctx) const {
  const auto r = MusicReading::of(*music, ctx.clock().wallNow());
  return CompactWings{kWing,
                      housing,
                      arrival,
                      WingPieces::whole(),
                      {sharedElement(AlbumArt{r.artwork, 22, 6}, "art")},
                      {sharedElement(EqualiserView{look.equaliser, r.isPlaying, r.ink(look).value, Equaliser::Size::regular, true},
                                     "eq")}};
}

// Only the height is fixed, so the width is left to the layout around it.
View PeekScrubberRow::body(Ctx&) const {
  return View(ScrubberRow{elapsed, duration, onCommit}).frame(std::nullopt, 11);
}

double MusicPeek::titleDelay(FocusIn::Change a) {
  switch (a) {
    case FocusIn::Change::first: return 0;
    case FocusIn::Change::growing: return 0.06;
    case FocusIn::Change::shrinking: return 0.03;
  }
  return 0;
}

// Keeps the scrubber just behind the title for every arrival: 0.026 for the first, 0.086 when
// growing and 0.056 when shrinking.
double MusicPeek::scrubberDelay(FocusIn::Change a) { return titleDelay(a) + 0.026; }

View MusicPeek::body(Ctx&) const {
  // The timeline's closure outlives this call, so it takes copies of the members and not `this`;
  // the shared pointer keeps the manager alive for as long as the closure exists.
  auto m = music;
  const auto look_ = look;
  const auto housing_ = housing;
  const double width_ = width;
  const auto arrival_ = arrival;
  const bool playing = m->snapshot.get().isPlaying;
  // Once a second is enough for the scrubber's seconds, and once a minute while paused, when the
  // position stands still. The interval is chosen when the body runs, but each tick reads the
  // music anew.
  return TimelineView(TimelineSchedule::periodic(playing ? 1 : 60), [m, look_, housing_, width_, arrival_](double now) {
    // The timeline hands over seconds as a double, which must be cast to the wall clock's own
    // duration before a time point can be made from it.
    const auto at = platform::Clock::WallTime(
        std::chrono::duration_cast<platform::Clock::WallTime::duration>(std::chrono::duration<double>(now)));
    const auto r = MusicReading::of(*m, at);
    const auto ink = r.ink(look_).value;
    PeekBand band{width_,
                  housing_,
                  arrival_,
                  std::nullopt,
                  std::nullopt,
                  {sharedElement(AlbumArt{r.artwork, 26, 7}, "art")},
                  {sharedElement(EqualiserView{look_.equaliser, r.isPlaying, ink, Equaliser::Size::regular, true}, "eq")}};
    HalvoType title;
    title.size = 15;
    title.weight = HalvoType::Weight::semibold;
    title.lineHeight = 1.25;
    title.tracking = -0.005;
    HalvoType artist;
    artist.size = 12.5;
    artist.weight = HalvoType::Weight::regular;
    artist.lineHeight = 1.35;
    artist.ink = Palette::inkSecondary;
    std::vector<View> titleBlock{halvoType(Text(r.title), title).lineLimit(1)};
    if (!r.artist.empty()) titleBlock.push_back(halvoType(Text(r.artist), artist).lineLimit(1));
    // Both rows share this spring and the same offset and scale, so they differ only in their
    // delay.
    const SpringConfig spring{0.46, 0.84};
    std::vector<View> rows{VStack(HAlign::leading, 2, std::move(titleBlock))
                               .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading()))
                               .modifier(FocusInEffect{titleDelay(arrival_), -3, 0.965, spring})};
    // Without a position or a positive length there is nothing to scrub, and the peek shows the
    // title block alone.
    if (r.elapsed && r.duration && *r.duration > 0) {
      // The commit callback holds the manager weakly, so a seek that comes after the manager has
      // gone is dropped.
      std::weak_ptr<MusicManager> weak = m;
      rows.push_back(View(PeekScrubberRow{*r.elapsed, *r.duration,
                                          [weak](double t) {
                                            if (auto mm = weak.lock()) mm->seek(t);
                                          }})
                         .modifier(FocusInEffect{scrubberDelay(arrival_), -3, 0.965, spring}));
    }
    return VStack(HAlign::center, 0, {View(std::move(band)), View(PeekBody{10, 0, 14, std::move(rows)})});
  });
}

}  // namespace halvo
