/*
 * Draws the now-playing widget at its sizes, or an empty face when no session is active.
 * MusicWidget::body finds a manager, lays a coloured ground and puts a clocked face over it; on
 * each tick MusicWidgetReading::of boils the manager's state down to ready strings and a fraction,
 * which the faces draw without asking the manager again. Presses travel the other way, through
 * sendMusicCommand to the manager's backend. The manager is the state they share: timers and
 * change handlers hold it weakly and do nothing once it is gone, while the transport buttons hold
 * it strongly.
 */
#include "widgets/media/MusicWidget.hpp"

#include <algorithm>
#include <cmath>

#include "kit/Glyph.hpp"
#include "kit/LoopTimeline.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/CircleButton.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/style/WashScale.hpp"
#include "kit/views/SurfaceState.hpp"
#include "kit/views/WidgetCard.hpp"
#include "music/faces/MusicFaces.hpp"
#include "music/screens/MusicScreen.hpp"
#include "music/screens/NowPageBody.hpp"
#include "notch/NotchViewModel.hpp"
#include "platform/UnicodeText.hpp"
#include "ui/Views.hpp"
#include "widgets/kit/ControlsParts.hpp"
#include "widgets/kit/WidgetFaces.hpp"

namespace halvo {

using namespace ui;
using W = HalvoType::Weight;

namespace {

constexpr const char* kSeparator = " \u00b7 ";
const WidgetLabel kLabel{"Now Playing", Glyph::play};

// White space of every width and line breaks off both ends; none when nothing is left.
std::optional<std::string> trimmed(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  const auto t = platform::trimmed(*s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// No parts gives nothing rather than an empty string, which lets titleBlock leave the second line
// out altogether.
std::optional<std::string> joined(const std::vector<std::string>& parts) {
  if (parts.empty()) return std::nullopt;
  std::string out = parts.front();
  for (std::size_t i = 1; i < parts.size(); ++i) out += kSeparator + parts[i];
  return out;
}

struct ArtSize {
  double side, radius;
};
// The default branch serves large and whatever other size may come, so a caller always gets a
// usable side and corner radius.
ArtSize artSize(WidgetSize size) {
  switch (size) {
    case WidgetSize::small: return {56, 12};
    case WidgetSize::medium: return {94, 14};
    default: return {124, 16};
  }
}

View artwork(const MusicWidgetReading& r, WidgetSize size) {
  const auto a = artSize(size);
  return View(AlbumArt{r.artwork, a.side, a.radius}).frame(a.side, a.side).shadow(Palette::black40, 8, 0, 6);
}

// Both lines are cut to one row, so the tooltip carries the whole title. The long subtitle is for
// the large face, the short one for the others.
View titleBlock(const MusicWidgetReading& r, bool longSubtitle) {
  std::vector<View> lines{textStyle(12.5, W::semibold, 1.2)
                              .apply(Text(plainLine(r.title)))
                              .lineLimit(1)
                              .truncationMode(TruncationMode::tail)};
  // Without a subtitle no view is added, so the title does not sit above a blank row.
  if (const auto& sub = longSubtitle ? r.artistAndAlbum : r.artist)
    lines.push_back(textStyle(11, W::medium, 1.2, 0, Palette::wash70)
                        .apply(Text(plainLine(*sub)))
                        .lineLimit(1)
                        .truncationMode(TruncationMode::tail));
  return VStack(HAlign::leading, 2, std::move(lines))
      .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading()))
      .help(r.title);
}

}  // namespace

// A missing manager or backend drops the command silently, so buttons can be drawn and pressed
// before either exists.
void sendMusicCommand(const std::shared_ptr<MusicManager>& music, MediaCommand command) {
  if (!music) return;
  if (auto* backend = music->backend()) backend->send(command);
}

// Finds the current entry by its position value, not by its index: with positions 4, 5 and 6 and a
// current position of 5, the answer is the entry at 6. There is no answer when the queue is not
// loaded, the current position is unknown or not in the list, or the current entry is the last.
std::optional<std::string> MusicWidgetReading::upNextOf(const QueueManager::State& state) {
  if (state.kind != QueueManager::State::Kind::loaded || !state.currentPosition) return std::nullopt;
  const auto& items = state.items;
  const auto current = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.position == *state.currentPosition; });
  // The order of the two tests matters, since stepping past end() is undefined.
  if (current == items.end() || std::next(current) == items.end()) return std::nullopt;
  const auto& next = *std::next(current);
  // A next entry with a blank title still counts and reads "Untitled", followed by its artist if
  // there is one.
  std::string text = trimmed(next.title).value_or("Untitled");
  if (const auto artist = trimmed(next.artist)) text += kSeparator + *artist;
  return text;
}

MusicWidgetReading MusicWidgetReading::of(const MusicManager& music, platform::Clock::WallTime at) {
  const auto& snap = music.snapshot.get();
  const auto app = trimmed(music.sourceAppName.get());
  const auto title = trimmed(snap.title), artist = trimmed(snap.artist), album = trimmed(snap.album);
  MusicWidgetReading r;
  // The title falls back to the app's name, then to fixed words, so it is never empty.
  r.title = title ? *title : app ? *app : "Now playing";
  // A bare track name from an app reads the app's name under it.
  const bool appFallback = title && app;
  // An artist "A" with an album "B" gives "A" as the short subtitle and "A · B" as the long one.
  // With the title missing the app's name is already the title, and appFallback is false so that
  // it is not repeated underneath.
  std::vector<std::string> shortParts;
  if (artist) shortParts.push_back(*artist);
  else if (album) shortParts.push_back(*album);
  if (shortParts.empty() && appFallback) shortParts.push_back(*app);
  r.artist = joined(shortParts);
  std::vector<std::string> longParts;
  if (artist) longParts.push_back(*artist);
  if (album) longParts.push_back(*album);
  if (longParts.empty() && appFallback) longParts.push_back(*app);
  r.artistAndAlbum = joined(longParts);
  r.artwork = music.artwork.get();
  r.isPlaying = snap.isPlaying;
  // A missing, infinite, NaN, zero or negative duration leaves progress empty, which the meter
  // draws as a bare track. This also keeps the division below sound.
  if (snap.duration && std::isfinite(*snap.duration) && *snap.duration > 0) {
    double elapsed = music.elapsed(at).value_or(0);
    if (!std::isfinite(elapsed)) elapsed = 0;
    const double p = std::max(0.0, elapsed / *snap.duration);
    // Of 200 seconds, 50 elapsed give 0.25 and 260 give 1. An elapsed time below zero has already
    // become 0, and a quotient that overflows to infinity fails the comparison and lands on 1 too.
    r.progress = p < 1 ? p : 1.0;
  }
  if (music.queue) r.upNext = upNextOf(music.queue->state.get());
  return r;
}

// Limits the colour channels as well as the opacity. The finite test comes first because
// std::clamp hands a NaN back unchanged.
PaletteColor clampedOpacity(const PaletteColor& c, double alpha) {
  auto fit = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
  return {fit(c.r), fit(c.g), fit(c.b), fit(alpha)};
}

// Makes an elliptical glow from a circular gradient: the circle is sized by the vertical radius,
// then stretched sideways about the glow's centre. In a 300 by 150 space with radii 1.2 and 1.2,
// rx is 360 and ry 180; fading at 0.6 ends the circle at 108, and the stretch of 2 makes that 216
// across.
View CSSRadialGlow::body(Ctx&) const {
  return GeometryReader([glow = *this](const GeometryProxy& g) {
    // The floor of 1 keeps rx / ry defined when the space has no width or height yet.
    const double rx = std::max(glow.radii.width * g.size.width, 1.0), ry = std::max(glow.radii.height * g.size.height, 1.0);
    // The far end keeps the same red, green and blue with zero opacity, so the glow fades out
    // without drifting towards another colour.
    const Color from(glow.colour), to(glow.colour.r, glow.colour.g, glow.colour.b, 0);
    RadialGradient gradient{Gradient{{{from, 0}, {to, 1}}}, glow.centre, 0, ry * glow.fadesAt};
    return View(Shape::rect().fill(gradient)).scaleEffect(rx / ry, 1, glow.centre);
  });
}

PaletteColor MusicWidgetGround::flat() const { return deep ? AlbumWash::scaled(*deep, kGroundPeak) : Palette::surface; }

// Layers go from back to front: the flat fill, the deep glow from the bottom right corner, then
// the tint from near the top left. With neither colour known, the plain surface remains. It takes
// no hits, being decoration behind the controls.
View MusicWidgetGround::body(Ctx&) const {
  std::vector<View> layers{View(Shape::rect().fill(Color(flat())))};
  if (deep)
    layers.push_back(View(CSSRadialGlow{clampedOpacity(AlbumWash::scaled(*deep, kGlowPeak), 0.7), UnitPoint{1, 1}, Size{1.2, 1.2}, 0.6}));
  if (glow) layers.push_back(View(CSSRadialGlow{clampedOpacity(glow->value, 0.55), UnitPoint{0.15, 0.1}, Size{1.3, 1.0}, 0.6}));
  return ZStack(std::move(layers)).allowsHitTesting(false).accessibilityHidden();
}

// The filled bar is drawn over the track from its leading edge. Missing progress draws no bar, and
// stands as -1 for the animation, a value no real fraction has, so gaining or losing progress
// counts as a change too.
View MusicMeter::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  const auto p = progress;
  return GeometryReader([p](const GeometryProxy& g) {
           std::vector<View> bars{View(Shape::capsule().fill(Palette::wash22)).frame(g.size.width, kHeight)};
           if (p) bars.push_back(View(Shape::capsule().fill(Palette::ink)).frame(g.size.width * std::clamp(*p, 0.0, 1.0), kHeight));
           return ZStack(Alignment::leading(), std::move(bars));
         })
      .frame(FrameSpec().maxWidth(infinity).minHeight(kHeight).maxHeight(kHeight))
      .animation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.11, 0.94), p.value_or(-1))
      .accessibilityHidden();
}

View MusicWidgetTransport::body(Ctx& ctx) const {
  // While the space is being edited the row takes no hits, so a press there cannot change
  // playback.
  const bool editing = ctx.env(kitenv::isEditingSpace);
  const bool medium = size == WidgetSize::medium;
  const double skip = medium ? 16 : 18, play = medium ? 20 : 24, spacing = medium ? 8 : 20;
  auto manager = music;
  // The second measure is 10 larger than the glyph box, 5 on each side; the row's padding of -5
  // takes that back at the outer edges, so the larger buttons do not push the layout outwards.
  auto button = [manager](Glyph g, double box, const char* text, MediaCommand command) {
    return View(GlyphButton{g, text, box, Font::medium, Palette::ink, std::nullopt, box + 10, Shape::rect(), 0.94,
                            [manager, command] { sendMusicCommand(manager, command); }})
        .modifier(WidgetOwnTap{});
  };
  return HStack(VAlign::center, spacing,
                {button(Glyph::previous, skip, "Previous track", MediaCommand::previous),
                 button(isPlaying ? Glyph::pause : Glyph::play, play, "Play or pause", MediaCommand::playPause),
                 button(Glyph::next, skip, "Next track", MediaCommand::next)})
      .padding(-5)
      .allowsHitTesting(!editing);
}

// The glyph and label name what a press will do, while the command is the same toggle in both
// states.
View MusicMiniPlay::body(Ctx& ctx) const {
  const bool editing = ctx.env(kitenv::isEditingSpace);
  const Glyph g = isPlaying ? Glyph::pause : Glyph::play;
  auto manager = music;
  return View(CircleButton{.diameter = 26,
                           .fill = Palette::strongInk,
                           .glyph = g,
                           .glyphSize = 12,
                           .weight = 500,
                           .ink = Palette::black,
                           .pressScale = 0.85,
                           .help = "Play or pause",
                           .label = isPlaying ? "Pause" : "Play",
                           .action = [manager] { sendMusicCommand(manager, MediaCommand::playPause); }})
      .modifier(WidgetOwnTap{})
      .allowsHitTesting(!editing);
}

// Small stacks three layers, each pinned to its own corner, and has no meter. Medium is one row
// with artwork beside the text, transport and meter. Other sizes leave the switch for the tall
// layout below it.
View MusicWidgetFace::body(Ctx&) const {
  const auto& r = reading;
  switch (size) {
    case WidgetSize::small:
      return ZStack(Alignment::topLeading(),
                    {artwork(r, size).padding(EdgeInsets{12, 12, 0, 0}),
                     View(MusicMiniPlay{r.isPlaying, music})
                         .padding(EdgeInsets{12, 0, 0, 12})
                         .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::topTrailing())),
                     titleBlock(r, false)
                         .padding(EdgeInsets{0, 12, 11, 12})
                         .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::bottomLeading()))});
    case WidgetSize::medium:
      return HStack(VAlign::center, 14,
                    {artwork(r, size),
                     VStack(HAlign::leading, 9,
                            {titleBlock(r, false), View(MusicWidgetTransport{size, r.isPlaying, music}), View(MusicMeter{r.progress})})
                         .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading()))})
          .padding(12)
          .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity));
    default: break;
  }
  // The up-next block joins the artwork's row when there is a next track; otherwise the artwork
  // stands there alone.
  std::vector<View> top{artwork(r, size)};
  if (r.upNext)
    top.push_back(VStack(HAlign::leading, 3,
                         {HalvoType::sectionLabel.apply(Text("Up next")),
                          textStyle(11, W::medium, 1.2, 0, Palette::wash70).apply(Text(plainLine(*r.upNext))).lineLimit(3)})
                      .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading())));
  return VStack(HAlign::leading, 10,
                {HStack(VAlign::bottom, 10, std::move(top)), titleBlock(r, true), View(MusicMeter{r.progress}),
                 View(MusicWidgetTransport{size, r.isPlaying, music}).frame(FrameSpec().maxWidth(infinity))})
      .padding(12)
      .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()));
}

// Needs a manager, as it reads one without a check; MusicWidget::body builds this face after
// ruling out null.
View MusicWidgetEmpty::body(Ctx&) const {
  SurfaceState state{SurfaceState::Kind::empty, Glyph::music,
                     size == WidgetSize::small || size == WidgetSize::medium
                         ? "Nothing playing."
                         : "Play something in Music, Spotify or a browser and it shows up here.",
                     std::nullopt};
  std::weak_ptr<MusicManager> weak = music;
  // Denied automation replaces the empty state with the manager's message and a button to the
  // settings. Other kinds of trouble keep the plain empty state.
  if (const auto t = music->trouble.get(); t && t->kind == MusicTrouble::Kind::automationDenied)
    state = {SurfaceState::Kind::needsPermission, Glyph::permission, t->message(),
             SurfaceState::Action{"Open Privacy Settings", [weak] {
                                    if (auto m = weak.lock()) m->openAutomationSettings();
                                  }}};
  // The small tile returns here, so it offers no launch buttons.
  if (size == WidgetSize::small) return View(SurfaceStateView{std::move(state), SurfaceStateView::Layout::tile, kLabel});
  // The state is copied, not moved, because its kind is read again just below.
  std::vector<View> middle{View(SurfaceStateView{state, SurfaceStateView::Layout::compact, std::nullopt})};
  if (state.kind == SurfaceState::Kind::empty) {
    std::vector<View> pills;
    for (const auto& p : music->launchablePlayers())
      pills.push_back(View(LaunchPlayerPill{p, size == WidgetSize::medium, [weak, p] {
                                              if (auto m = weak.lock()) m->launch(p);
                                            }})
                          .modifier(WidgetOwnTap{})
                          .id(p.id));
    // "Open Music" and "Open Spotify" side by side are a few points wider than the large
    // face: then they stand one above the other, whole.
    if (!pills.empty())
      middle.push_back(ViewThatFits({HStack(VAlign::center, 6, pills), VStack(HAlign::center, 6, pills)}, Axis::horizontal));
  }
  return VStack(HAlign::center, 0,
                {View(kLabel).frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading())),
                 VStack(HAlign::center, 8, std::move(middle)).frame(FrameSpec().maxWidth(infinity).maxHeight(infinity))})
      .padding(12);
}

// A manager given to the widget wins over the one from the environment's services; with neither,
// the least face is shown and nothing further is set up.
View MusicWidget::body(Ctx& ctx) const {
  auto m = music;
  if (!m)
    if (auto s = ctx.env(widgetenv::services)) m = s->music;
  if (!m) return leastWidgetFace(WidgetKind::music, size);
  // The notices of the manager (a player that did not start) go to the panel's toasts.
  auto vm = ctx.envObjectPtr<NotchViewModel>();
  std::weak_ptr<MusicManager> weak = m;
  auto toasts = [weak, vm](const std::optional<MusicNotice>&, const std::optional<MusicNotice>& now) {
    auto mm = weak.lock();
    if (!mm) return;
    sayMusicNotice(*mm, now, [vm](const std::string& text) { sayOnWidgetToasts(vm, text); });
  };
  // Only the large face shows the list, so only it asks for one.
  const auto& snap = m->snapshot.get();
  const bool active = m->hasActiveSession.get();
  const bool asks = size == WidgetSize::large && active && snap.bundleID;
  // Carries the values of this drawing. Without a bundle identifier, an active session or the
  // large size, the call does nothing.
  auto askQueue = [weak, asks, bundle = snap.bundleID] {
    auto mm = weak.lock();
    if (asks && mm && mm->queue) mm->queue->refresh(bundle);
  };
  View content = EmptyView();
  if (active) {
    const auto wash = m->albumWash.get();
    const WidgetSize sz = size;
    // Each tick reads the position at the manager's own clock, where its snapshots are stamped.
    auto face = [weak, sz](double) -> View {
      auto mm = weak.lock();
      if (!mm) return EmptyView();
      return View(MusicWidgetFace{sz, MusicWidgetReading::of(*mm, mm->loop().clock().wallNow()), mm});
    };
    // The ground stays outside the clock, so a tick redraws the face without rebuilding the
    // colours behind it.
    content = ZStack({View(MusicWidgetGround{wash ? wash->deep : std::nullopt, m->albumTint.get()}),
                      // Every second while a track plays, else hourly; a hidden page keeps no timer.
                      View(FaceClock{snap.isPlaying ? 1.0 : 3600.0, face})});
  } else {
    content = View(MusicWidgetEmpty{size, m});
  }
  // The handlers hang on the outer frame, not on either face, so they also work while nothing
  // plays: a notice about a player started from the empty face still reaches the toasts. The queue
  // is asked for on appearing and again when the title changes.
  return content.frame(FrameSpec().maxWidth(infinity).maxHeight(infinity))
      .onAppear(askQueue)
      .onChange<std::optional<std::string>>(snap.title, [askQueue](const auto&, const auto&) { askQueue(); })
      .onChange<std::optional<MusicNotice>>(m->notice.get(), toasts);
}

}  // namespace halvo
