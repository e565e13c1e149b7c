/*
 * Draws the Now page, one pane at a time: the player, or lyrics, queue or sound output under a
 * shared header. The manager's nowPane decides which; the pane buttons and the header's artwork
 * write it through switchNowPane, and the page body reads it and swaps its child. Titles, artwork
 * and times come from NowReading::make, which reads the manager for a given moment. User actions
 * go back to the manager, its backend, queue, outputs or the lyrics service, and a failed queue
 * play returns as a notice that sayMusicNotice says once.
 */
#include "music/screens/NowPageBody.hpp"

#include <algorithm>
#include <cmath>

#include "kit/FocusIn.hpp"
#include "kit/LoopTimeline.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/PlayPauseGlyph.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/EqualiserLayerView.hpp"
#include "kit/controls/Scrubber.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "music/faces/MusicFaces.hpp"
#include "music/screens/NowPlayingView.hpp"
#include "notch/SharedFlight.hpp"
#include "platform/AppFiles.hpp"
#include "platform/Log.hpp"
#include "platform/UnicodeText.hpp"
#include "ui/Animation.hpp"
#include "ui/Controls.hpp"
#include "ui/LazyStack.hpp"

namespace halvo {

using namespace ui;

namespace {

constexpr PaletteColor kInkSoft = Palette::inkSecondary;
constexpr PaletteColor kInkFaint = Palette::inkTertiary;
constexpr PaletteColor kHoverFill = Palette::hairline;

const HalvoType kNowTitle = HalvoType::title;
const HalvoType kNowSubtitle = textStyle(13.5, HalvoType::Weight::regular, 1.35, 0, kInkSoft);
const HalvoType kPaneTitle = HalvoType::headline;
const HalvoType kPaneSubtitle = textStyle(12.5, HalvoType::Weight::regular, 1.35, 0, kInkSoft);
const HalvoType kStateSentence = textStyle(12.5, HalvoType::Weight::medium, 1.3, 0, kInkFaint);
const HalvoType kRowTitle = HalvoType::label;
const HalvoType kLyricActive = textStyle(15, HalvoType::Weight::semibold, 1.25, 0);
const HalvoType kLyricLine = HalvoType::label;
// Lyrics fade out over this share of the list's height at the top and the bottom.
constexpr double kLyricsFade = 0.14;
ui::LinearGradient lyricsEdgeFade(double share) {
  return ui::LinearGradient{
      ui::Gradient{{{Palette::clear, 0}, {Palette::black, share}, {Palette::black, 1 - share}, {Palette::clear, 1}}},
      ui::UnitPoint::top(), ui::UnitPoint::bottom()};
}
const HalvoType kCaption = textStyle(12, HalvoType::Weight::medium, 1.0, 0, kInkSoft);
// Tabular figures give the digits one width, so row numbers and durations line up from row to row.
const HalvoType kCaptionFigures = [] {
  auto t = textStyle(11, HalvoType::Weight::medium, 1.0, 0, kInkSoft);
  t.numerals = HalvoType::Numerals::tabular;
  return t;
}();

// Trimmed of white space and line breaks; none when nothing is left.
std::optional<std::string> trimmed(const std::optional<std::string>& s) {
  // A blank string counts as missing, so a caller that gets a value can join or show it without
  // testing for emptiness again.
  if (!s || platform::isBlank(*s)) return std::nullopt;
  return std::string(platform::trimmed(*s));
}

Animation paneSpring(bool reduce) { return reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84); }

// The player and the side pane header both use this row, so a user can go from one pane straight
// to another. Only the output button gets its own label, built from the current device and the
// source; the other two pass none and fall back to defaultLabel.
std::vector<View> paneButtons(const NowPageServices& s, const NowReading& r) {
  return {View(NowPaneButton{NowPane::lyrics, s.music, std::nullopt, s.reduceMotion}),
          View(NowPaneButton{NowPane::queue, s.music, std::nullopt, s.reduceMotion}),
          View(NowPaneButton{NowPane::output, s.music, soundOutputLabel(*s.music, r), s.reduceMotion})};
}

}  // namespace

// The elapsed time holds for the moment passed in and does not advance by itself. A caller that
// shows a moving position has to build a new reading for each tick, as the player's timeline does.
NowReading NowReading::make(const MusicManager& music, platform::Clock::WallTime at) {
  NowReading r;
  const auto& s = music.snapshot.get();
  const auto app = music.sourceAppName.get();
  r.title = nowPlayingTitle(s.title, app);
  std::vector<std::string> parts;
  if (auto a = trimmed(s.artist)) parts.push_back(*a);
  if (auto a = trimmed(s.album)) parts.push_back(*a);
  // The app name is a fallback for a track that has a title but neither artist nor album. Artist
  // "A" and album "B" give "A · B"; a title alone from Spotify gives "Spotify"; with no title,
  // artist or album the subtitle stays unset.
  if (parts.empty() && trimmed(s.title))
    if (auto a = trimmed(app)) parts.push_back(*a);
  if (!parts.empty()) {
    std::string joined;
    for (const auto& p : parts) joined += (joined.empty() ? "" : " \u00B7 ") + p;
    r.subtitle = joined;
  }
  r.artwork = music.artwork.get();
  r.isPlaying = s.isPlaying;
  r.elapsed = music.elapsed(at);
  r.duration = s.duration;
  r.source = trimmed(app);
  return r;
}

void switchNowPane(MusicManager& music, NowPane to, bool reduceMotion) {
  // Asking for the pane already shown returns before the animation block, so nothing is set and no
  // spring starts.
  if (music.nowPane.peek() == to) return;
  withAnimation(paneSpring(reduceMotion), [&] { music.nowPane.set(to); });
}

std::string soundOutputLabel(const MusicManager& music, const NowReading& reading) {
  return outputLabel(music.outputs.currentName(), reading.source);
}

void sayMusicNotice(MusicManager& music, const std::optional<MusicNotice>& notice,
                    const std::function<void(const std::string&)>& say) {
  // Notice ids are expected to rise. With noticeSaid at 3, a notice with id 3 is dropped, while id
  // 4 is said and becomes the new mark. The mark lives in the manager, not in a view, so the page
  // and the empty screen can both watch the same notice, and rebuilding either does not repeat it.
  if (!notice || notice->id <= music.noticeSaid) return;
  // Marked before the text goes out, so a call that comes back here from within say finds the
  // notice already handled.
  music.noticeSaid = notice->id;
  const auto text = notice->trouble.message();
  if (say)
    say(text);
  else
    platform::Log::line("Halvo pages: " + text + " (no toast to say it on)");
}

View NowPageBody::body(Ctx& ctx) const {
  // The panel's reduce-motion setting reaches every pane's springs.
  NowPageServices shown = services;
  // Either source can turn reduced motion on. The flag goes into a copy of the services because
  // the panes and their buttons take it from there, and the page's own services stay unchanged.
  shown.reduceMotion = services.reduceMotion || ctx.env(env::reduceMotion);
  const auto pane = shown.music->nowPane.get();
  View child;
  switch (pane) {
    case NowPane::player: child = NowPlayer{shown, artFlight}; break;
    case NowPane::lyrics: child = NowSidePane{shown, NowLyricsPane{shown}}; break;
    case NowPane::queue: child = NowSidePane{shown, NowQueuePane{shown}}; break;
    case NowPane::output: child = NowSidePane{shown, NowOutputs{shown}}; break;
  }
  const bool reduce = shown.reduceMotion;
  const auto leave = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.18, 1.0, 0.05);
  auto weak = std::weak_ptr<MusicManager>(shown.music);
  auto say = shown.say;
  // The id follows the pane, so a switch replaces the child instead of updating it in place, and
  // that is what lets the removal transition run. Insertion is left as identity because the side
  // panes animate their own arrival with FocusInEffect; a second entrance here would play on top
  // of it.
  return VStack(HAlign::leading, 0,
                {child.id(std::string(pane == NowPane::player   ? "player"
                                      : pane == NowPane::lyrics ? "lyrics"
                                      : pane == NowPane::queue  ? "queue"
                                                                : "output"))
                     .transition(Transition::asymmetric(
                         Transition::identity(),
                         Transition::modifier(FocusOutEffect{true, reduce}, FocusOutEffect{false, reduce}).animation(leave)))})
      .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()))
      .onChange<std::optional<MusicNotice>>(shown.music->notice.get(),
                                            [weak, say](const std::optional<MusicNotice>&, const std::optional<MusicNotice>& now) {
                                              if (auto m = weak.lock()) sayMusicNotice(*m, now, say);
                                            });
}

View PlayPauseButton::body(Ctx&) const {
  const double d = diameter;
  // The glyph ignores the pointer and the circular content shape takes the clicks, so the whole
  // disc of the given diameter responds and not just the drawn strokes.
  View face = View(PlayPauseGlyph{isPlaying, glyphSize})
                  .allowsHitTesting(false)
                  .foregroundColor(Color(Palette::ink))
                  .frame(d, d)
                  .modifier(HoverFill{Shape::circle(), std::nullopt, kHoverFill})
                  .contentShape(Shape::circle())
                  .modifier(FocusRing{Shape::circle()});
  return Button(face, action)
      .buttonStyle(PressStyle{0.94})
      .help(label)
      .accessibilityLabel(isPlaying ? "Pause" : "Play");
}

Glyph NowPaneButton::glyph(NowPane p) {
  switch (p) {
    case NowPane::player: return Glyph::play;
    case NowPane::lyrics: return Glyph::chat;
    case NowPane::queue: return Glyph::list;
    case NowPane::output: return Glyph::airplay;
  }
  // Reached only with a value outside the four enumerators, since each named pane returns above.
  return Glyph::play;
}

std::string NowPaneButton::defaultLabel(NowPane p) {
  switch (p) {
    case NowPane::player: return "Player";
    case NowPane::lyrics: return "Lyrics";
    case NowPane::queue: return "Queue";
    case NowPane::output: return "Sound output";
  }
  return {};
}

// The button works as a toggle. With lyrics open, pressing Lyrics goes back to the player, while
// pressing Queue goes straight to the queue. The action looks at nowPane when it is pressed and
// does not rely on the selection captured when the button was built.
View NowPaneButton::body(Ctx&) const {
  const bool selected = music->nowPane.get() == target;
  auto m = music;
  const auto t = target;
  const bool reduce = reduceMotion;
  View button = IconButton{glyph(target), label.value_or(defaultLabel(target)), IconButton::Size::regular, 16,
                           Font::medium, selected ? Palette::ink : Palette::wash70, [m, t, reduce] {
                             switchNowPane(*m, m->nowPane.peek() == t ? NowPane::player : t, reduce);
                           }};
  // The circle is present in both states and differs only in opacity, so selecting a pane changes
  // a colour and not the structure of the view.
  button = button.background(View(Shape::circle().fill(selected ? Palette::fill : Palette::fill.opacity(0))));
  if (selected) button = button.accessibilityAddTraits(AccessibilityTrait::selected);
  return button;
}

View NowPlayer::body(Ctx& ctx) const {
  auto m = services.music;
  const bool visible = ctx.env(kitenv::loopsVisible);
  const bool playing = m->snapshot.get().isPlaying;
  // Three pieces of state outlive a rebuild: the sideways offset and the scale that nudge the
  // artwork on a skip, and the play state the user has just asked for, which is unset unless a
  // press is waiting for the player to answer.
  auto kick = ctx.state<double>("kick", 0);
  auto kickScale = ctx.state<double>("kickScale", 1);
  auto pressed = ctx.state<std::optional<bool>>("pressedPlaying", std::nullopt);
  auto* loop = &m->loop();
  const auto s = services;
  const NowArtFlight flight = artFlight;
  auto post = [loop](std::function<void()> f) { loop->post(std::move(f)); };
  // The position needs redrawing once a second only while it moves and can be seen. Paused or out
  // of sight, the timeline drops to one tick an hour; since playing and visible are both read in
  // this body, a change to either gives a new interval.
  const double interval = playing && visible ? 1 : 3600;
  View timeline = TimelineView(TimelineSchedule::periodic(interval), [=](double now) -> View {
    // The timeline gives the time as seconds in a double, and the reading wants the clock's own
    // wall time, so the value is converted with its fraction kept as far as that clock's unit
    // allows.
    const auto at = platform::Clock::WallTime(
        std::chrono::duration_cast<platform::Clock::WallTime::duration>(std::chrono::duration<double>(now)));
    const auto r = NowReading::make(*m, at);
    // While the host judges, the art holds its place unseen; judged, it flies in from where
    // the closed notch showed it (with no flight it simply shows).
    View art = flight.judging ? View(AlbumArt{r.artwork, 124, 16}).opacity(0)
                              : sharedElement(AlbumArt{r.artwork, 124, 16}, "art", true)
                                    .env(shellenv::sharedFlight, flight.context);
    art = art.shadow(Palette::black45, 15, 0, 14)
                   .scaleEffect(kickScale.get())
                   .offset(kick.get(), 0)
                   .help(r.title);
    std::vector<View> titles{styledText(r.title, kNowTitle).lineLimit(1).truncationMode(TruncationMode::tail).help(r.title)};
    if (r.subtitle) titles.push_back(styledText(*r.subtitle, kNowSubtitle).lineLimit(1).truncationMode(TruncationMode::tail));
    const bool reduce = s.reduceMotion;
    // Takes 1 for next and -1 for previous, and the sign also sets the direction of the nudge:
    // next jumps the artwork 10 points to the right, previous 10 to the left. The nudge plays even
    // when there is no backend to send the command to.
    auto skip = [m, kick, kickScale, post, reduce](int d) {
      if (m->backend()) m->backend()->send(d > 0 ? MediaCommand::next : MediaCommand::previous);
      withAnimation(std::nullopt, [&] {
        kick.set(10.0 * d);
        kickScale.set(0.94);
      });
      // The return to rest is posted so that it runs in a later turn of the loop. Set in the same
      // turn, the resting values would overwrite the jump before it was drawn and the artwork
      // would not appear to move.
      post([kick, kickScale, reduce] {
        withAnimation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.46, 0.56), [&] {
          kick.set(0);
          kickScale.set(1);
        });
      });
    };
    // A recent press wins over the reading, so the button answers at once and does not wait for
    // the player to report its new state.
    const bool shown = pressed.get().value_or(r.isPlaying);
    std::vector<View> transport{
        View(IconButton{Glyph::previous, "Previous", IconButton::Size::large, 22, Font::medium, Palette::ink, [skip] { skip(-1); }}),
        View(PlayPauseButton{shown, 50, 30, "Play or pause (Space)",
                             [m, pressed, loop, shown] {
                               // While a song plays, a press stores false and the play glyph shows
                               // immediately. If the player reports the change, the handler at the
                               // end of this body clears the stored value; if it does not, the
                               // timer clears it after kPressedHold and the button goes back to
                               // what the player says.
                               pressed.set(!shown);
                               if (m->backend()) m->backend()->send(MediaCommand::playPause);
                               loop->after(std::chrono::duration_cast<platform::Clock::Duration>(
                                               std::chrono::duration<double>(kPressedHold)),
                                           [pressed] { pressed.set(std::nullopt); });
                             }}),
        View(IconButton{Glyph::next, "Next", IconButton::Size::large, 22, Font::medium, Palette::ink, [skip] { skip(1); }}),
        Spacer(0)};
    for (auto& b : paneButtons(s, r)) transport.push_back(std::move(b));
    std::vector<View> rows{
        HStack(VAlign::center, 20,
               {art, VStack(HAlign::leading, 14,
                            {VStack(HAlign::leading, 3, std::move(titles)).accessibilityElement(AccessibilityChildren::combine),
                             HStack(VAlign::center, 14, std::move(transport)).padding(EdgeInsets{0, -8, 0, 0})})
                         .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading()))})
            .padding(EdgeInsets{18, 20, 0, 20})};
    // A live stream may have no usable length, so a missing, infinite, not-a-number, zero or
    // negative duration leaves the scrubber out. An unknown elapsed time does not: the row is then
    // drawn from 0.
    if (r.duration && std::isfinite(*r.duration) && *r.duration > 0) {
      std::weak_ptr<MusicManager> weak = m;
      rows.push_back(View(PeekScrubberRow{r.elapsed.value_or(0), *r.duration,
                                          [weak](double t) {
                                            if (auto mm = weak.lock()) mm->seek(t);
                                          }})
                         .padding(EdgeInsets{16, 20, 0, 20}));
    }
    return VStack(HAlign::leading, 0, std::move(rows))
        .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()));
  });
  // Once the player's real state changes, the stored press has served its purpose. Clearing it
  // here lets a later change made elsewhere, such as in the player's own window, show without
  // waiting for the timer.
  return timeline.onChange<bool>(playing, [pressed](const bool&, const bool&) { pressed.set(std::nullopt); });
}

// Shared by the lyrics and queue panes for whatever they show in place of a list. When busy, the
// spinner takes the place of the state's glyph, so the glyph passed with a loading state is not
// drawn; the button appears only if the state carries an action.
View NowPaneState::body(Ctx&) const {
  std::vector<View> items;
  if (busy)
    items.push_back(BusySpinner{kInkFaint, 14, true});
  else
    items.push_back(glyphs::view(state.glyph, glyphs::sizeFactor(state.glyph) * 15.4, Font::regular, 22)
                        .foregroundColor(Color(kInkFaint))
                        .frame(22, 22)
                        .accessibilityHidden());
  items.push_back(styledText(state.sentence, kStateSentence).multilineTextAlignment(TextAlignment::center).fixedSize(false, true));
  if (state.action) {
    HalvoButton b;
    b.title = state.action->title;
    b.kind = HalvoButton::Kind::secondary();
    b.size = HalvoButton::Size::small;
    b.action = state.action->perform;
    items.push_back(b);
  }
  return VStack(HAlign::center, 8, std::move(items)).frame(FrameSpec().maxWidth(infinity).maxHeight(infinity));
}

View NowSidePane::body(Ctx& ctx) const {
  auto m = services.music;
  // One reading per build is enough here, because the header shows title, subtitle and artwork but
  // no running time. That is why this pane needs no timeline of its own.
  const auto r = NowReading::make(*m, ctx.clock().wallNow());
  const bool reduce = services.reduceMotion;
  std::vector<View> titles{styledText(r.title, kPaneTitle).lineLimit(1)};
  if (r.subtitle) titles.push_back(styledText(*r.subtitle, kPaneSubtitle).lineLimit(1));
  View back = Button(View(AlbumArt{r.artwork, 40, 9}), [m, reduce] { switchNowPane(*m, NowPane::player, reduce); })
                  .buttonStyle(PressStyle{0.94})
                  .help("Back to the player")
                  .accessibilityLabel("Back to the player");
  View header = HStack(VAlign::center, 10,
                       {back, VStack(HAlign::leading, 1, std::move(titles)), Spacer(8),
                        HStack(VAlign::center, 6, paneButtons(services, r))})
                    .modifier(FocusInEffect{0.06, -3, 0.965, SpringConfig{0.46, 0.84}});
  // The content is grouped before the entrance effect is applied, so its rows arrive as one
  // picture and not as separately faded layers.
  View own = content.frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::top()))
                 .compositingGroup()
                 .modifier(FocusInEffect{0.086, -3, 0.965, SpringConfig{0.46, 0.84}});
  return VStack(HAlign::leading, 10, {header, own})
      .padding(EdgeInsets{14, 16, 0, 16})
      .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()));
}

View MusicSourceLine::body(Ctx&) const {
  std::vector<View> items;
  // Icon and name are independent, and a missing or blank one is simply left out. The spacer and
  // the hide link are there in either case, so the line is never empty.
  if (auto icon = music->sourceAppIcon.get()) items.push_back(Image(icon, true).frame(14, 14).accessibilityHidden());
  if (auto name = trimmed(music->sourceAppName.get())) items.push_back(styledText("From " + *name, kCaption).lineLimit(1));
  items.push_back(Spacer(8));
  std::weak_ptr<MusicManager> weak = music;
  items.push_back(View(LinkButton{"Hide until something new plays", std::nullopt,
                                  [weak] {
                                    if (auto m = weak.lock()) m->hideUntilNewTrack();
                                  }})
                      .help("Hide this song until something new plays"));
  return HStack(VAlign::center, 8, std::move(items));
}

View NowOutputs::body(Ctx& ctx) const {
  auto m = services.music;
  // Both values start empty and are filled when the pane appears, so the first build has no
  // devices and takes the branch with the "can't see" sentence. Nothing else here reads the device
  // list again: a device connected while the pane is open is listed the next time it appears.
  auto devices = ctx.state<std::vector<SoundDevice>>("devices", {});
  auto current = ctx.state<std::optional<std::uint32_t>>("current", std::nullopt);
  std::weak_ptr<MusicManager> weak = m;
  std::vector<View> list;
  if (devices.get().empty())
    list.push_back(styledText("Halvo can't see any sound outputs.", kCaption)
                       .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading()))
                       .padding(EdgeInsets{6, 0, 6, 0}));
  for (const auto& d : devices.get()) {
    const bool isCurrent = d.id == current.get();
    // The check mark is laid out in every row and made transparent where it does not apply, so
    // names keep the same left edge when the current device changes.
    View label = HStack(VAlign::center, 10,
                        {glyphs::view(Glyph::check, 8.372, Font::semibold, 13)
                             .opacity(isCurrent ? 1 : 0)
                             .accessibilityHidden()
                             .frame(14, std::nullopt),
                         styledText(d.name, kRowTitle).foregroundColor(Color(isCurrent ? Palette::ink : kInkSoft)).lineLimit(1),
                         Spacer()})
                     .padding(EdgeInsets{0, 8, 0, 8})
                     .frame(std::nullopt, 28)
                     .modifier(HoverFill{Shape::roundedRect(8), std::nullopt, kHoverFill})
                     .contentShape(Shape::rect());
    // Copied out of the loop because the click handler runs long after the reference to the device
    // has gone.
    const auto id = d.id;
    const auto name = d.name;
    // The mark moves only when the switch reports success. If device 7 is current and switching to
    // 9 fails, current stays 7 and the check stays on its row.
    View row = Button(label, [weak, current, id, name] {
                 if (auto mm = weak.lock())
                   mm->switchOutput(id, name, [current, id](bool switched) {
                     if (switched) current.set(id);
                   });
               })
                   .buttonStyle(PressStyle{0.98})
                   .help(isCurrent ? "Playing here" : "Play on " + d.name)
                   .id(std::to_string(d.id));
    if (isCurrent) row = row.accessibilityAddTraits(AccessibilityTrait::selected);
    list.push_back(row);
  }
  list.push_back(View(MusicSourceLine{m}).padding(EdgeInsets{6, 8, 0, 8}));
  View volume = HStack(VAlign::center, 10,
                       {glyphs::view(Glyph::volumeMuted, 9.1, Font::medium, 13).foregroundColor(Color(kInkSoft)).accessibilityHidden(),
                        MusicManager::followingVolume(View(Scrubber{m->volume.get(),
                                      [weak](double f) {
                                        if (auto mm = weak.lock()) mm->setVolume(f);
                                      },
                                      [weak](double f) {
                                        if (auto mm = weak.lock()) mm->setVolume(f);
                                      },
                                      std::nullopt, nullptr})
                            .accessibilityLabel("Volume"), weak),
                        glyphs::view(Glyph::volume, 9.1, Font::medium, 13).foregroundColor(Color(kInkSoft)).accessibilityHidden()})
                    .padding(EdgeInsets{0, 8, 0, 8});
  return VStack(HAlign::leading, 6,
                {volume, ScrollView(VStack(HAlign::center, 0, std::move(list)).padding(EdgeInsets{0, 0, 12, 0}))})
      .onAppear([weak, devices, current] {
        if (auto mm = weak.lock()) {
          devices.set(mm->outputs.devices());
          current.set(mm->outputs.current());
        }
      });
}

View NowLyricsPane::body(Ctx& ctx) const {
  using K = LyricsState::Kind;
  auto m = services.music;
  const auto r = NowReading::make(*m, ctx.clock().wallNow());
  // One answer for several cases: no lyrics service at all, lyrics unavailable while online, and a
  // state that matches no case of the switch.
  const auto none = SurfaceState{SurfaceState::Kind::empty, Glyph::chat, "No lyrics for this song.", std::nullopt};
  if (!services.lyrics) return NowPaneState{none, false};
  auto lyrics = services.lyrics;
  const auto st = lyrics->state.get();
  switch (st.kind) {
    case K::idle:
    case K::loading:
      return NowPaneState{
          SurfaceState{SurfaceState::Kind::empty, Glyph::chat, "Finding the lyrics for " + r.title, std::nullopt}, true};
    case K::unavailable:
      // Being offline matters only once the lyrics are unavailable. Lyrics already loaded, plain
      // or synced, stay on screen without a connection.
      if (lyrics->isOffline.get()) {
        std::weak_ptr<LyricsManager> weak = lyrics;
        return NowPaneState{SurfaceState{SurfaceState::Kind::failed, Glyph::wifi,
                                         "Lyrics need the internet. Halvo tries again in a moment.",
                                         SurfaceState::Action{"Try again",
                                                              [weak] {
                                                                if (auto l = weak.lock()) l->retry();
                                                              }}},
                            false};
      }
      return NowPaneState{none, false};
    case K::plain: {
      std::vector<View> rows;
      // An empty line is drawn as a single space so that it keeps the height of a line and the gap
      // between verses survives. Rows are identified by index because the same words often come
      // back in a chorus, and their text would not be unique.
      for (std::size_t i = 0; i < st.text.size(); ++i)
        rows.push_back(styledText(st.text[i].empty() ? " " : st.text[i], kLyricLine)
                           .foregroundColor(Color(kInkSoft))
                           .fixedSize(false, true)
                           .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading()))
                           .id(static_cast<int>(i)));
      return ScrollView(VStack(HAlign::leading, 6, std::move(rows)).padding(EdgeInsets{14, 0, 14, 0}))
          .mask(View(Shape::rect().fill(lyricsEdgeFade(kLyricsFade))).allowsHitTesting(false));
    }
    case K::synced: {
      // The synced view gets its styling and springs through this look, and the reduced motion
      // flag here comes from the environment, not from the services as in the other panes.
      const bool reduce = ctx.env(env::reduceMotion);
      SyncedLyricsView::Look look;
      look.line = [](const std::string& words, bool active) {
        return styledText(words, active ? kLyricActive : kLyricLine).foregroundColor(Color(active ? Palette::ink : kInkFaint));
      };
      look.spacing = 8;
      look.edge = 44;
      look.side = 0;
      look.fade = kLyricsFade;
      look.highlight = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84);
      look.scroll = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.46, 0.84);
      look.help = "Play from here";
      // Paused lyrics have no new line to reach, so ticking is limited to playback.
      look.tickOnlyWhilePlaying = true;
      return SyncedLyricsView{st.lines, m, std::move(look)};
    }
  }
  return NowPaneState{none, false};
}

View NowQueueRow::body(Ctx&) const {
  std::vector<View> items;
  // The equaliser takes the place of the row number on the current row. Both are held to a width
  // of 26, so titles stay aligned as the current row moves down the list.
  if (isCurrent)
    items.push_back(View(EqualiserView{equaliser, isPlaying, tint.value, Equaliser::Size::mini, true})
                        .frame(26, std::nullopt, Alignment::leading()));
  else
    items.push_back(styledText(std::to_string(item.position), kCaptionFigures)
                        .foregroundColor(Color(kInkFaint))
                        .frame(26, std::nullopt, Alignment::leading()));
  items.push_back(styledText(item.title.empty() ? "Untitled" : item.title, kRowTitle)
                      .foregroundColor(Color(isCurrent ? Palette::ink : Palette::ink.opacity(0.86)))
                      .lineLimit(1));
  if (!item.artist.empty()) items.push_back(styledText(item.artist, kCaption).lineLimit(1));
  items.push_back(Spacer(8));
  // A missing or zero duration shows no time at all, which avoids a misleading zero length.
  if (item.duration && *item.duration > 0) items.push_back(styledText(ScrubberRow::clock(*item.duration), kCaptionFigures));
  View label = HStack(VAlign::center, 10, std::move(items))
                   .padding(EdgeInsets{0, 8, 0, 8})
                   .frame(std::nullopt, 30)
                   .modifier(HoverFill{Shape::roundedRect(8), isCurrent ? kHoverFill : kHoverFill.opacity(0), kHoverFill})
                   .contentShape(Shape::rect());
  return Button(label, play)
      .buttonStyle(PressStyle{0.98})
      .help(isCurrent ? "Playing now" : "Play " + item.title)
      .accessibilityLabel(item.title + ", " + item.artist);
}

namespace {
// Opens the player's program (the "Open <name>" of a player that keeps its queue).
std::optional<SurfaceState::Action> openPlayerAction(const std::shared_ptr<MusicManager>& m, const std::string& name) {
  // Gives no action when the snapshot has no bundle id or no program file is found for it. The
  // caller then shows its sentence without a button, so an "Open" button appears only with a file
  // to launch.
  const auto id = m->snapshot.get().bundleID;
  if (!id) return std::nullopt;
  auto file = platform::appFileFor(*id);
  if (!file) return std::nullopt;
  std::weak_ptr<MusicManager> weak = m;
  LaunchablePlayer player{*id, name, nullptr, *file};
  return SurfaceState::Action{"Open " + name, [weak, player] {
                                if (auto mm = weak.lock()) mm->launch(player);
                              }};
}
}  // namespace

View NowQueuePane::body(Ctx& ctx) const {
  using K = QueueManager::State::Kind;
  auto m = services.music;
  auto queue = m->queue;
  const auto& snap = m->snapshot.get();
  const auto st = queue->state.get();
  const auto trouble = queue->trouble.get();
  const bool visible = ctx.env(kitenv::loopsVisible);
  std::weak_ptr<MusicManager> weak = m;
  // The player is looked up when this runs and not when the view is built, so a refresh after a
  // change of player asks for the queue of the new one.
  auto refresh = [weak] {
    if (auto mm = weak.lock()) mm->queue->refresh(mm->snapshot.peek().bundleID);
  };
  View shown;
  // Trouble is tested before the state, so a failed read shows its reason even if the state still
  // holds an earlier list. A refused permission leads to the settings, because reading again would
  // not help until it is granted; other trouble offers another try.
  if (trouble) {
    if (trouble->kind == MusicTrouble::Kind::automationDenied)
      shown = NowPaneState{SurfaceState{SurfaceState::Kind::needsPermission, Glyph::permission, trouble->message(),
                                        SurfaceState::Action{"Open Privacy Settings",
                                                             [weak] {
                                                               if (auto mm = weak.lock()) mm->openAutomationSettings();
                                                             }}},
                           false};
    else
      shown = NowPaneState{SurfaceState{SurfaceState::Kind::failed, Glyph::failed, trouble->failure().sentence,
                                        SurfaceState::Action{"Try again", refresh}},
                           false};
  } else if (st.kind == K::idle || st.kind == K::loading) {
    shown = NowPaneState{SurfaceState{SurfaceState::Kind::empty, Glyph::list, "Reading the queue from Music", std::nullopt},
                         true};
  } else if (st.kind == K::unavailable) {
    const auto name = trimmed(m->sourceAppName.get()).value_or("This player");
    shown = NowPaneState{
        SurfaceState{SurfaceState::Kind::empty, Glyph::list, name + " keeps its queue to itself.", openPlayerAction(m, name)},
        false};
  } else {
    const auto tint = m->albumTint.get().value_or(Palette::whiteTint());
    std::vector<View> rows;
    for (const auto& item : st.items) {
      // The row's action outlives this build, so it takes its own copy of the item; the loop
      // variable refers into the local state and ends with it.
      const auto it = item;
      rows.push_back(View(NowQueueRow{item, st.currentPosition == item.position, tint, snap.isPlaying && visible,
                                      services.equaliser,
                                      [weak, it] {
                                        auto mm = weak.lock();
                                        if (!mm) return;
                                        // The result may arrive after the manager has gone, hence
                                        // the second lock. Trouble becomes a notice, which the
                                        // page body watches and says; success asks the backend for
                                        // a refresh, so the snapshot catches up with the chosen
                                        // song.
                                        mm->queue->play(it, [weak](std::optional<MusicTrouble> t) {
                                          auto m2 = weak.lock();
                                          if (!m2) return;
                                          if (t)
                                            m2->issueNotice(*t);
                                          else if (m2->backend())
                                            m2->backend()->refresh();
                                        });
                                      }})
                         .id(item.position));
    }
    // Kept in view state so that rebuilds go on using the proxy the scroll view is attached to. A
    // new one made with each build would leave the centring below talking to another object.
    auto proxy = ctx.state<std::shared_ptr<ScrollProxy>>("queueScroll", std::make_shared<ScrollProxy>()).get();
    auto* loop = &m->loop();
    // Scrolls by queue position, which is also the id given to the rows, and not by index in the
    // list: position 12 finds its row even if the list starts at 10. With no current position the
    // scroll stays put. The call is posted so that rows built in this pass are in place before it
    // looks for one.
    auto centre = [proxy, loop](const std::optional<int>& at) {
      if (!at) return;
      const int position = *at;
      loop->post([proxy, position] { proxy->scrollTo(position, UnitPoint::center()); });
    };
    shown = VStack(HAlign::leading, 4,
                   {styledText(queueCaption(st.playlist, st.items.size()), kCaption).lineLimit(1),
                    ScrollView(LazyVStack(HAlign::center, 0, std::move(rows)).padding(EdgeInsets{0, 0, 14, 0}), Axis::vertical, proxy)
                        .onChange<std::optional<int>>(st.currentPosition, true,
                                                      [centre](const std::optional<int>&, const std::optional<int>& now) {
                                                        centre(now);
                                                      })});
  }
  // The handlers sit on whichever view was chosen above, so the queue is read again from the
  // loading, trouble and unavailable states too. Title and bundle id are watched separately
  // because moving to another player with the same song changes only the second.
  return shown.onAppear(refresh)
      .onChange<std::optional<std::string>>(snap.title, [refresh](const auto&, const auto&) { refresh(); })
      .onChange<std::optional<std::string>>(snap.bundleID, [refresh](const auto&, const auto&) { refresh(); });
}

}  // namespace halvo
