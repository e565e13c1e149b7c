/*
 * Draws what is playing in one of three forms: an idle note with launch buttons when no session is
 * active, a compact header above the queue or the lyrics when a pane flag is set on the view
 * model, or the full player with scrubber, transport and volume. The bodies read the shared
 * MusicManager's state, and presses go back to that manager as commands, seeks, volume changes or
 * queue plays. Button and menu callbacks hold the manager weakly and do nothing once it is gone.
 * The queue list and the synced lyrics each keep a ScrollProxy and a flag in view state, which
 * makes the first placing instant and lets later ones glide.
 */
#include "music/screens/NowPlayingView.hpp"

#include <algorithm>
#include <cmath>

#include "kit/LoopTimeline.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/Pills.hpp"
#include "kit/controls/PopUpButton.hpp"
#include "kit/controls/ValueControls.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/views/MediaViews.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/PressStyle.hpp"
#include "notch/NotchViewModel.hpp"
#include "platform/AppFiles.hpp"
#include "platform/ElapsedText.hpp"
#include "platform/Log.hpp"
#include "platform/UnicodeText.hpp"
#include "ui/Animation.hpp"
#include "ui/Controls.hpp"
#include "ui/Environment.hpp"
#include "ui/LazyStack.hpp"

namespace halvo {

using namespace ui;

namespace {

const ui::Color kPrimary = Palette::strongInk;
const ui::Color kSecondary = Palette::normalInk;
const ui::Color kTertiary = Palette::faintInk;

// SVG path data, one string per path; icon() hands the whole list to LucideIcon as a single glyph.
const std::vector<std::string> kSpeakerWaves{"M11 5L6 9H2v6h4l5 4V5z", "M15.54 8.46a5 5 0 0 1 0 7.07",
                                             "M19.07 4.93a10 10 0 0 1 0 14.14"};
// The same path as the first of kSpeakerWaves, so the icons at the two ends of the volume bar
// share one speaker shape and differ only by the waves.
const std::vector<std::string> kSpeaker{"M11 5L6 9H2v6h4l5 4V5z"};
const std::vector<std::string> kCross{"M18 6L6 18", "M6 6l12 12"};
const std::vector<std::string> kNote{"M9 18V5l12-2v13", "M6 21a3 3 0 1 0 0-6 3 3 0 0 0 0 6z",
                                     "M18 19a3 3 0 1 0 0-6 3 3 0 0 0 0 6z"};
const std::vector<std::string> kListMusic{"M21 15V6", "M18.5 18a2.5 2.5 0 1 0 0-5 2.5 2.5 0 0 0 0 5z", "M12 12H3",
                                          "M16 6H3", "M12 18H3"};
const std::vector<std::string> kLyricsIcon{"M12 8a4 4 0 1 0 0 8 4 4 0 0 0 0-8z", "M3 12a9 9 0 0 1 9-9",
                                           "M21 12a9 9 0 0 1-9 9"};

View figures(std::string s, double size, int weight, Color c) {
  return plainText(std::move(s), size, weight, c, true);
}
// Hidden from accessibility, so a button built around an icon has to bring its own label, as the
// Clear and output buttons do.
View icon(const std::vector<std::string>& paths, double size, double weight, Color c) {
  return View(LucideIcon{paths, size, weight}).foregroundColor(c).accessibilityHidden();
}

// Trimmed of white space and line breaks; none when nothing is left.
std::optional<std::string> nowPlayingViewTrimmed(const std::optional<std::string>& s) {
  // An absent string and a blank one come out the same, which lets callers pick a fallback with
  // one test: "  " gives none, " Blue " gives "Blue".
  if (!s || platform::isBlank(*s)) return std::nullopt;
  return std::string(platform::trimmed(*s));
}

// With reduced motion both curves become the same short linear fade of 0.12, so movement still has
// a transition but no easing. This one serves scrolling and pane changes; hoverCurve serves hover,
// press and highlight.
Animation scrollCurve(bool reduce) { return reduce ? Animation::linear(0.12) : Animation::curve(0.2, 0.9, 0.25, 1.0, 0.3); }
Animation hoverCurve(bool reduce) { return reduce ? Animation::linear(0.12) : Animation::curve(0, 0, 0.58, 1.0, 0.14); }

// Turns the timeline's time, a count of seconds with a fraction, into the wall-clock type that
// MusicManager::elapsed takes. The cast cuts off what is finer than the clock's own tick, and the
// count must start at the same epoch as that clock.
platform::Clock::WallTime wallAt(double now) {
  return platform::Clock::WallTime(
      std::chrono::duration_cast<platform::Clock::WallTime::duration>(std::chrono::duration<double>(now)));
}

}  // namespace

// Copies the fields instead of referring to the snapshot, so a session stays as it was taken when
// the track changes later. Texts are copied untrimmed; nowPlayingSubtitle does the trimming.
NowPlayingSession NowPlayingSession::of(const MusicManager& music) {
  const auto& s = music.snapshot.get();
  NowPlayingSession out;
  out.active = music.hasActiveSession.get();
  out.title = s.title;
  out.artist = s.artist;
  out.album = s.album;
  out.isPlaying = s.isPlaying;
  out.source = music.sourceAppName.get();
  return out;
}

// A missing or blank title becomes "Now Playing", so the views that draw the result have a
// non-empty line to show.
std::string nowPlayingDisplayTitle(const std::optional<std::string>& title) {
  return nowPlayingViewTrimmed(title).value_or("Now Playing");
}

// Joins artist and album with a middle dot and falls back to the source app's name when both are
// blank. The album also stands in for a missing artist when includeAlbum is false. With artist "A"
// and album "B", false gives "A" and true gives "A · B"; with the album alone, both give "B". The
// result is none only when the source is blank too.
std::optional<std::string> nowPlayingSubtitle(const NowPlayingSession& s, bool includeAlbum) {
  std::vector<std::string> parts;
  const auto artist = nowPlayingViewTrimmed(s.artist), album = nowPlayingViewTrimmed(s.album);
  if (artist) parts.push_back(*artist);
  if (album && (includeAlbum || !artist)) parts.push_back(*album);
  if (parts.empty()) return nowPlayingViewTrimmed(s.source);
  std::string joined;
  for (const auto& p : parts) joined += (joined.empty() ? "" : " \u00B7 ") + p;
  return joined;
}

std::string musicClock(double seconds) { return platform::formatElapsed(seconds); }

namespace {
const std::vector<std::string> kTransportPrevious{"M19 20L9 12l10-8v16", "M5 19V5"};
const std::vector<std::string> kTransportPlay{"M5 3l14 9-14 9V3z"};
const std::vector<std::string> kTransportPause{"M6 4h4v16H6z", "M14 4h4v16h-4z"};
const std::vector<std::string> kTransportNext{"M5 4l10 8-10 8V4z", "M19 5v14"};

// A modifier rather than code in TransportPress::makeBody, because makeBody receives only the
// button configuration, while the reduced-motion setting has to be read from a Ctx. The animation
// is keyed on pressed, so the scale eases both on the way down and on release.
struct TransportPressFeel {
  bool pressed = false;
  bool operator==(const TransportPressFeel&) const = default;
  View body(Ctx& ctx, const View& content) const {
    return content.scaleEffect(pressed ? TransportPress::kPressedScale : 1)
        .animation(hoverCurve(ctx.env(env::reduceMotion)), pressed);
  }
};
}  // namespace

View TransportPress::makeBody(const ButtonConfiguration& c) const { return c.label.modifier(TransportPressFeel{c.isPressed}); }

// One round transport button in two sizes. The small cap shows hover by filling its otherwise
// clear disc; the big one has a solid disc already, so its hover is a change of brightness
// instead. The circular content shape keeps the corners of the square frame from taking clicks.
View TransportCap::body(Ctx& ctx) const {
  auto hovering = ctx.state("hovering", false);
  const bool reduce = ctx.env(env::reduceMotion);
  const double side = big ? 32 : 26;
  const Color ground = big ? kPrimary : hovering.get() ? Color(Palette::fillSoft) : Color(Palette::clear);
  // The big cap's whole label lifts on hover, its glyph with it.
  View label = ZStack({Shape::circle().fill(ground),
                       icon(paths, glyph, 2.2, big ? Palette::black : kPrimary).frame(glyph, glyph)})
                   .frame(side, side)
                   .brightness(big && hovering.get() ? 0.08 : 0)
                   .contentShape(Shape::circle());
  // Copied out so that the click closure owns its function and does not depend on this struct,
  // which may be gone by the time of the press. An empty action makes the button do nothing.
  auto act = action;
  View button = Button(label, [act] {
                  if (act) act();
                })
                    .buttonStyle(TransportPress{})
                    .help(help)
                    .accessibilityLabel(help);
  return kitHover(button, true, true, [hovering](bool now) { hovering.set(now); }).animation(hoverCurve(reduce), hovering.get());
}

// Lays out the three caps. The middle one sends playPause in either state; isPlaying changes only
// its glyph and its words, so the receiver decides which way to toggle.
View NowPlayingTransport::body(Ctx&) const {
  auto send = command;
  auto cap = [send](const std::vector<std::string>& paths, double size, bool big, std::string help, MediaCommand c) {
    return View(TransportCap{paths, size, big, std::move(help), [send, c] {
                               if (send) send(c);
                             }});
  };
  return HStack(VAlign::center, 2,
                {cap(kTransportPrevious, glyph, false, "Previous track", MediaCommand::previous),
                 cap(isPlaying ? kTransportPause : kTransportPlay, bigGlyph, true, isPlaying ? "Pause" : "Play",
                     MediaCommand::playPause),
                 cap(kTransportNext, glyph, false, "Next track", MediaCommand::next)});
}

View LaunchPlayerButton::body(Ctx& ctx) const {
  auto hovering = ctx.state<bool>("hovering", false);
  const bool reduce = ctx.env(env::reduceMotion);
  std::vector<View> items;
  // The icon is optional; without one the pill holds just the name.
  if (player.icon)
    items.push_back(Image(player.icon, true, ContentMode::fit).frame(11, 11).clipShape(Shape::roundedRect(3)));
  items.push_back(plainText(player.name, 11, Font::medium, kPrimary));
  View label = kitChip(HStack(VAlign::center, 6, std::move(items)), ChipStyle{24, 12, 12, std::nullopt},
                       hovering.get() ? Palette::fillSoft : Palette::wash055)
                   .contentShape(Shape::capsule())
                   .animation(hoverCurve(reduce), hovering.get());
  // A plain button (dimmed while pressed), without a tooltip: the pill names its player.
  return kitHover(Button(label, action), true, false, [hovering](bool in) { hovering.set(in); });
}

// One row of the up-next list. The lead column is 22 wide whether it holds the equaliser bars of
// the current track or a position number, so titles start at the same place in both cases. A row
// is lit when it is current or hovered.
View QueueRow::body(Ctx& ctx) const {
  auto hovering = ctx.state<bool>("hovering", false);
  const bool reduce = ctx.env(env::reduceMotion);
  const bool lit = isCurrent || hovering.get();
  View lead = isCurrent ? View(VisualizerBars{isPlaying, 3, 9, accent, reduce})
                        : figures(std::to_string(item.position), 9, Font::medium, hovering.get() ? kSecondary : kTertiary);
  std::vector<View> words{plainText(item.title.empty() ? "Untitled" : item.title, 11, isCurrent ? Font::semibold : Font::medium,
                               isCurrent ? kPrimary : kSecondary)
                              .lineLimit(1)};
  // An empty artist gets no second line at all, and the row's centre alignment then puts the title
  // in the middle of the fixed height of 30.
  if (!item.artist.empty()) words.push_back(plainText(item.artist, 9.5, Font::regular, kTertiary).lineLimit(1));
  std::vector<View> items{lead.frame(22, std::nullopt, Alignment::leading()), VStack(HAlign::leading, 0, std::move(words)),
                          Spacer(8)};
  // A missing or zero duration leaves the time out instead of showing a zero clock.
  if (item.duration && *item.duration > 0) items.push_back(figures(musicClock(*item.duration), 10.5, Font::regular, kTertiary));
  View label = HStack(VAlign::center, 9, std::move(items))
                   .padding(EdgeInsets{0, 8, 0, 8})
                   .frame(std::nullopt, 30)
                   .background(View(Shape::roundedRect(7).fill(lit ? Palette::wash055 : Palette::clear)))
                   .contentShape(Shape::rect())
                   .animation(hoverCurve(reduce), hovering.get());
  return kitHover(Button(label, action).accessibilityLabel(item.title + ", " + item.artist), true, false,
                  [hovering](bool in) { hovering.set(in); });
}

// Builds the rows and keeps the current one centred. Each row's id is its queue position, and the
// scroll below looks it up by that same number, so positions must be unique in the list and the
// two uses must change together.
View QueueListView::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  std::vector<View> rows;
  for (const auto& item : items) {
    // Both the handler and the item are copied into the row's closure, since the press comes long
    // after this loop and its references have ended.
    auto play = onPlay;
    const auto it = item;
    rows.push_back(View(QueueRow{item, currentPosition == item.position, accent, isPlaying, [play, it] {
                                   if (play) play(it);
                                 }}).id(item.position));
  }
  // Held in view state so that the change handler scrolls the same list across rebuilds of this
  // body. The flag beside it records whether the first placing has happened.
  auto proxy = ctx.state<std::shared_ptr<ScrollProxy>>("proxy", std::make_shared<ScrollProxy>()).get();
  auto shown = ctx.state<bool>("scrolled", false);
  // Used as a mask, so black shows and clear hides: rows fade out over the first and last 13 per
  // cent of the height, for example 26 points at each end of a list 200 high. The mask refuses
  // hits so that it can't take clicks meant for the rows.
  const auto fade = LinearGradient{Gradient{{{Palette::clear, 0}, {Palette::black, 0.13}, {Palette::black, 0.87}, {Palette::clear, 1}}},
                                   UnitPoint::top(), UnitPoint::bottom()};
  // Built lazily: a long up-next list costs only the rows in view.
  View list = ScrollView(LazyVStack(HAlign::center, 1, std::move(rows)).padding(EdgeInsets{8, 0, 8, 0}), Axis::vertical, proxy)
                  .mask(View(Shape::rect().fill(fade)).allowsHitTesting(false))
                  .onChange<std::optional<int>>(currentPosition, true,
                                                [proxy, shown, reduce](const std::optional<int>&, const std::optional<int>& now) {
                                                  // The placing as the list appears is instant; every later
                                                  // one glides, a position that arrives only later too.
                                                  const bool appearing = !shown.get();
                                                  // Set before the check for a missing position; the
                                                  // first call thus uses up the instant placing even
                                                  // when there is nothing to scroll to.
                                                  shown.set(true);
                                                  if (!now) return;
                                                  const int at = *now;
                                                  if (appearing) {
                                                    proxy->scrollTo(at, UnitPoint::center());
                                                  } else {
                                                    withAnimation(scrollCurve(reduce), [&] { proxy->scrollTo(at, UnitPoint::center()); });
                                                  }
                                                });
  const std::string title = playlist ? "Playing from " + *playlist : "Up next";
  return VStack(HAlign::leading, 3, {View(SectionLabel{title, static_cast<std::int64_t>(items.size()), nullptr}), list});
}

// Shows the queue manager's state as a spinner, an explanation or the list. Idle looks like
// loading because the refresh on appearing follows at once. The refresh also runs when the title
// or the source app changes, so the list follows the track and the player.
View QueueContent::body(Ctx&) const {
  using K = QueueManager::State::Kind;
  auto q = queue;
  auto m = music;
  const auto& snap = m->snapshot.get();
  const auto st = q->state.get();
  std::weak_ptr<MusicManager> weak = m;
  // The bundle id is read when the refresh runs, not when the view is built, so a late call asks
  // about the app that is playing then.
  auto refresh = [weak] {
    if (auto mm = weak.lock()) mm->queue->refresh(mm->snapshot.peek().bundleID);
  };
  View shown;
  if (st.kind == K::idle || st.kind == K::loading) {
    shown = VStack(HAlign::center, 8,
                   {Spacer(), View(BusySpinner{Palette::faintInk, 12, true}),
                    plainText("Loading queue\u2026", 11.5, Font::medium, kTertiary), Spacer()})
                .frame(FrameSpec().maxWidth(infinity));
  } else if (st.kind == K::unavailable) {
    const auto name = m->sourceAppName.get();
    std::vector<View> items{Spacer(), icon(kListMusic, 22, 1.6, kTertiary),
                            plainText(name.value_or("This app") + " keeps its queue private", 11.5, Font::medium, kSecondary),
                            plainText("It doesn't share upcoming tracks with other apps.", 10.5, Font::regular, kTertiary)};
    // The button needs a name for its words and an id to find the app by; with either missing only
    // the explanation is shown.
    if (name && snap.bundleID) {
      items.push_back(View(QuietPill{"Open " + *name, "Open " + *name + " to see its queue", false,
                                     [weak, find = findApp, start = startApp] {
                                       auto mm = weak.lock();
                                       if (!mm) return;
                                       // Read again at the press, since the source may have
                                       // changed after the pill was drawn. A missing id and a
                                       // missing findApp both lead to no file, and so to the log
                                       // line below.
                                       const auto id = mm->snapshot.peek().bundleID;
                                       const auto file = id && find ? find(*id) : std::nullopt;
                                       // Only an id no app answers to is logged; the start has no completion.
                                       if (!file) {
                                         platform::Log::line("Halvo: Now Playing could not open the source app for " +
                                                             id.value_or("no bundle id") + "; no app on this Mac answers to it");
                                         return;
                                       }
                                       if (start) start(*file);
                                     }})
                          .padding(EdgeInsets{3, 0, 0, 0}));
    }
    items.push_back(Spacer());
    shown = VStack(HAlign::center, 7, std::move(items)).multilineTextAlignment(TextAlignment::center).frame(FrameSpec().maxWidth(infinity));
  } else {
    shown = QueueListView{st.playlist, st.items, st.currentPosition, accent, snap.isPlaying,
                          [weak](const QueueManager::Item& item) {
                            auto mm = weak.lock();
                            if (!mm) return;
                            // The backend is asked for a refresh when the play request completes,
                            // whether or not it reports trouble, so the shown track comes from
                            // what the player really did. The manager is locked again because it
                            // may have gone in the meantime.
                            mm->queue->play(item, [weak](std::optional<MusicTrouble>) {
                              if (auto m2 = weak.lock(); m2 && m2->backend()) m2->backend()->refresh();
                            });
                          }};
  }
  // Placed on the outer view, not on one state's content, so the refreshes keep working as the
  // content moves between spinner, explanation and list.
  return shown.frame(FrameSpec().maxWidth(infinity).maxHeight(infinity))
      .onAppear(refresh)
      .onChange<std::optional<std::string>>(snap.title, [refresh](const auto&, const auto&) { refresh(); })
      .onChange<std::optional<std::string>>(snap.bundleID, [refresh](const auto&, const auto&) { refresh(); });
}

// Finds the last line that has begun, as an index, or -1 before the first line or with no lines.
// Lines must be sorted by time, because the walk stops at the first later one. With lines at 0, 5
// and 9.5 seconds, an elapsed time of 5 gives index 1 and 9.6 gives 2. An unknown elapsed time
// counts as 0.
int SyncedLyricsView::activeLine(const std::vector<LyricLine>& lines, std::optional<double> elapsed) {
  // The extra millisecond absorbs rounding: after a seek to a line at 5 seconds, a reported 4.9995
  // still counts as having reached it.
  const double t = elapsed.value_or(0) + 0.001;
  if (lines.empty() || lines.front().time > t) return -1;
  std::size_t i = 0;
  while (i + 1 < lines.size() && lines[i + 1].time <= t) ++i;
  return static_cast<int>(i);
}

// Follows the song line by line. A small ticker computes the active index, and only a change of
// that index reaches moved, which stores it and scrolls. Storing it redraws the rows with the new
// highlight, so most ticks cost one search and no rebuilding of the list.
View SyncedLyricsView::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  auto active = ctx.state<int>("active", -1);
  auto appeared = ctx.state<bool>("appeared", false);
  auto proxy = ctx.state<std::shared_ptr<ScrollProxy>>("proxy", std::make_shared<ScrollProxy>()).get();
  auto m = music;
  // A copy for the closures below, which run on later ticks and must not reach into this view's
  // own member.
  const auto ls = lines;
  const Animation glide = look.scroll.value_or(scrollCurve(reduce));
  // A changed line is stored and scrolled to the centre: at once the first time, then gliding.
  auto moved = [ls, active, appeared, proxy, glide](const int&, const int& at) {
    active.set(at);
    const bool animate = appeared.get();
    appeared.set(true);
    // Before the first line there is nothing to scroll to, but the first call has been used by
    // then, so the first sung line glides into place.
    if (at < 0) return;
    // The index picks the line, while the scroll target is the line's own id, the one its row was
    // tagged with; the two need not be equal.
    const int id = ls[static_cast<std::size_t>(at)].id;
    if (animate)
      withAnimation(glide, [&] { proxy->scrollTo(id, UnitPoint::center()); });
    else
      proxy->scrollTo(id, UnitPoint::center());
  };
  std::vector<View> rows;
  std::weak_ptr<MusicManager> weak = m;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& l = lines[i];
    const bool isActive = static_cast<int>(i) == active.get();
    // A line timed before the start of the track seeks to 0 instead of a negative place.
    const double seekTo = std::max(0.0, l.time);
    // A timed line without words, as in an instrumental break, shows a note so that its row has
    // something to highlight and to press.
    const std::string words = l.text.empty() ? "\u266A" : l.text;
    View line = look.line ? look.line(words, isActive)
                          : plainText(words, isActive ? 15 : 13, isActive ? Font::bold : Font::medium, isActive ? kPrimary : kTertiary);
    // Fixed in height but not in width, so a long line wraps and takes the height it needs instead
    // of being cut. The full width and the rectangular shape make the empty space beside short
    // words clickable too.
    line = line.fixedSize(false, true)
               .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading()))
               .contentShape(Shape::rect());
    auto seek = [weak, seekTo] {
      if (auto mm = weak.lock()) mm->seek(seekTo);
    };
    // Without a help text the row is a bare tap target; with one it becomes a button with a
    // tooltip and no press effect. Both carry the line's id, which the scroll depends on.
    if (look.help.empty())
      rows.push_back(line.onTapGesture(seek).id(l.id));
    else
      rows.push_back(Button(line, seek).buttonStyle(NoPressStyle{}).help(look.help).id(l.id));
  }
  // The same kind of edge mask as in the queue list, with its depth taken from the look. A fade of
  // 0.1 puts the stops at 0, 0.1, 0.9 and 1; it must stay at or below 0.5 to keep them in order.
  const auto fade = LinearGradient{
      Gradient{{{Palette::clear, 0}, {Palette::black, look.fade}, {Palette::black, 1 - look.fade}, {Palette::clear, 1}}},
      UnitPoint::top(), UnitPoint::bottom()};
  // Lazy: a long song's lines are built only as they scroll into view.
  View list = ScrollView(LazyVStack(HAlign::leading, look.spacing, std::move(rows))
                             .padding(EdgeInsets{look.edge, look.side, look.edge, look.side})
                             .animation(look.highlight.value_or(hoverCurve(reduce)), active.get()),
                         Axis::vertical, proxy)
                  .mask(View(Shape::rect().fill(fade)).allowsHitTesting(false));
  // The ticker: every quarter second while shown (with the pane's look, only while it plays
  // on a shown page; hourly otherwise).
  const bool quick = !look.tickOnlyWhilePlaying || (m->snapshot.get().isPlaying && ctx.env(kitenv::loopsVisible));
  // An empty view of zero size whose only job is its change handler. It sits in the background, so
  // the tick redraws this view and not the lyric rows. The handler also runs at first, which
  // places the list when it appears.
  View ticker = TimelineView(TimelineSchedule::periodic(quick ? kTick : kIdleTick), [m, ls, moved](double now) -> View {
    return View(Palette::clear).frame(0, 0).onChange<int>(activeLine(ls, m->elapsed(wallAt(now))), true, moved);
  });
  return list.background(ticker);
}

// Untimed lyrics, so nothing scrolls or lights up by itself. An empty line is drawn as a space to
// keep its height, which preserves the gaps between verses.
View PlainLyricsView::body(Ctx&) const {
  std::vector<View> rows;
  for (std::size_t i = 0; i < lines.size(); ++i)
    rows.push_back(plainText(lines[i].empty() ? " " : lines[i], 13, Font::medium, kSecondary)
                       .fixedSize(false, true)
                       .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading()))
                       .id(static_cast<int>(i)));
  return ScrollView(VStack(HAlign::leading, 8, std::move(rows)).padding(EdgeInsets{6, 2, 6, 2}));
}

// Picks synced lines, plain text, a spinner or a "No lyrics found" notice. Having no lyrics
// manager counts as unavailable, so it ends in that notice and not in an endless spinner.
View LyricsContent::body(Ctx&) const {
  using K = LyricsState::Kind;
  auto notice = [](View lead, std::string words) {
    return VStack(HAlign::center, 8, {Spacer(), lead, plainText(std::move(words), 11.5, Font::medium, kTertiary), Spacer()})
        .frame(FrameSpec().maxWidth(infinity));
  };
  View shown;
  const auto st = lyrics ? lyrics->state.get() : LyricsState::of(K::unavailable);
  switch (st.kind) {
    case K::synced:
      if (!st.lines.empty()) {
        shown = SyncedLyricsView{st.lines, music};
        break;
      }
      // Synced lyrics with no lines go on into the plain case, whose test of the kind fails for
      // them, and from there to the notice. The same path takes plain lyrics with no text, so the
      // order of these three cases matters.
      [[fallthrough]];
    case K::plain:
      if (st.kind == K::plain && !st.text.empty()) {
        shown = PlainLyricsView{st.text};
        break;
      }
      [[fallthrough]];
    case K::unavailable: shown = notice(icon(kLyricsIcon, 22, 1.6, kTertiary), "No lyrics found"); break;
    case K::idle:
    case K::loading: shown = notice(View(BusySpinner{Palette::faintInk, 12, true}), "Loading lyrics\u2026"); break;
  }
  return shown.frame(FrameSpec().maxWidth(infinity).maxHeight(infinity));
}

namespace {

// The "Lyrics" and "Queue" pills; pressing the open one goes back to the player.
std::vector<View> panePills(const std::shared_ptr<NotchViewModel>& vm, bool lyricsOn, bool queueOn, bool reduce) {
  // Weak, and possibly empty when there is no view model; the pills are then drawn but their
  // presses do nothing.
  std::weak_ptr<NotchViewModel> weak = vm;
  auto pill = [weak, reduce](std::string title, bool on, bool isLyrics) {
    return View(QuietPill{title, title, false,
                          [weak, on, isLyrics, reduce] {
                            auto v = weak.lock();
                            if (!v) return;
                            withAnimation(scrollCurve(reduce), [&] {
                              auto& mine = isLyrics ? v->nowPlayingLyrics : v->nowPlayingQueue;
                              auto& other = isLyrics ? v->nowPlayingQueue : v->nowPlayingLyrics;
                              // Opening one pane closes the other, so a press never leaves both
                              // open. Closing touches only its own flag. Both changes sit inside
                              // one withAnimation and move together.
                              mine.set(!on);
                              if (!on) other.set(false);
                            });
                          }})
        .fixedSize()
        .background(View(Shape::roundedRect(12).fill(on ? Palette::fillSoft : Palette::clear)));
  };
  return {pill("Lyrics", lyricsOn, true), pill("Queue", queueOn, false)};
}

// A pill that opens the list of sound outputs. The devices are read at the press, not when the
// pill is drawn, so the menu shows what is connected at that moment. The tracked global frame
// tells the presenter where to open.
View outputMenu(const std::shared_ptr<MusicManager>& m, Ctx& ctx) {
  const auto presenter = ctx.env(popUpMenuPresenter);
  auto frame = ctx.state("outputFrame", Rect{});
  std::weak_ptr<MusicManager> weak = m;
  View label = kitChip(icon(kSpeakerWaves, 12, 1.9, kSecondary).frame(24, std::nullopt), ChipStyle{19, 0, 0, std::nullopt},
                       Palette::wash055)
                   .contentShape(Shape::capsule());
  return Button(label,
                [weak, presenter, frame] {
                  auto mm = weak.lock();
                  if (!mm) return;
                  const auto devices = mm->outputs.devices();
                  const auto current = mm->outputs.current();
                  std::vector<std::string> titles;
                  // Stays -1, no item checked, when the current output is not in the list.
                  int checked = -1;
                  for (std::size_t i = 0; i < devices.size(); ++i) {
                    titles.push_back(devices[i].name);
                    if (devices[i].id == current) checked = static_cast<int>(i);
                  }
                  if (!presenter || !*presenter) return;
                  (*presenter)(PopUpMenuRequest{titles, checked, frame.get(), [weak, devices](int i) {
                                                  // The index refers to the device list captured with
                                                  // the titles, so a choice still means the device
                                                  // that was shown even if outputs come or go while
                                                  // the menu is open. An index outside the list, a
                                                  // negative one included, selects nothing.
                                                  auto m2 = weak.lock();
                                                  if (!m2 || i < 0 || static_cast<std::size_t>(i) >= devices.size()) return;
                                                  // Not looked at: a refused switch leaves the old output checked
                                                  // the next time the menu opens.
                                                  m2->outputs.select(devices[static_cast<std::size_t>(i)].id, [](int) {});
                                                }});
                })
      .buttonStyle(NoPressStyle{})  // borderless: the pill as drawn, no press of its own
      .onFrame([frame](Rect global) { frame.set(global); })
      .fixedSize()
      .help("Audio output")
      .accessibilityLabel("Audio output");
}

}  // namespace

// The idle form returns early, so the code after it can count on an active session. Pane flags are
// then tested before the player is built, and a missing view model counts as both panes closed.
View NowPlayingView::body(Ctx& ctx) const {
  auto m = music;
  const bool reduce = ctx.env(env::reduceMotion);
  const bool active = m->hasActiveSession.get();
  std::weak_ptr<MusicManager> weak = m;
  if (!active) {
    std::vector<View> items{Spacer(), icon(kNote, 26, 1.3, kTertiary),
                            VStack(HAlign::center, 6,
                                   {plainText("Nothing playing", 11.5, Font::semibold, kSecondary),
                                    plainText("Play something anywhere and the controls land here.", 10.5, Font::regular, kTertiary)
                                        .multilineTextAlignment(TextAlignment::center)})};
    // With no players to launch the row is left out, and the spacers keep the note and its text
    // centred.
    const auto& players = m->launchablePlayers();
    if (!players.empty()) {
      std::vector<View> buttons;
      for (const auto& p : players)
        buttons.push_back(View(LaunchPlayerButton{p, [weak, p] {
                                                    if (auto mm = weak.lock()) mm->launch(p);
                                                  }})
                              .id(p.id));
      items.push_back(HStack(VAlign::center, 6, std::move(buttons)).padding(EdgeInsets{1, 0, 0, 0}));
    }
    items.push_back(Spacer());
    return VStack(HAlign::center, 10, std::move(items)).frame(FrameSpec().maxWidth(infinity));
  }
  const auto& snap = m->snapshot.get();
  const Color accent = m->albumAccentColor.get();
  const auto session = NowPlayingSession::of(*m);
  const bool lyricsOn = vm && vm->nowPlayingLyrics.get();
  const bool queueOn = vm && vm->nowPlayingQueue.get();
  const auto title = nowPlayingDisplayTitle(snap.title);

  if (queueOn || lyricsOn) {
    std::vector<View> words{plainText(title, 11.5, Font::semibold, kPrimary).lineLimit(1)};
    // Without the album here, unless the artist is missing; the full player below asks for both.
    if (auto sub = nowPlayingSubtitle(session, false)) words.push_back(plainText(*sub, 10.5, Font::regular, kSecondary).lineLimit(1));
    View header = HStack(VAlign::center, 9,
                         {View(ArtworkView{m->artwork.get(), 6, 12}).frame(26, 26), VStack(HAlign::leading, 0, std::move(words)),
                          Spacer(6), HStack(VAlign::center, 5, panePills(vm, lyricsOn, queueOn, reduce))});
    // The queue wins if both flags happen to be set.
    View below = queueOn ? View(QueueContent{m->queue, m, accent}) : View(LyricsContent{lyrics, m});
    return VStack(HAlign::leading, 6, {header, below})
        .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()));
  }

  // The player.
  std::vector<View> source;
  if (auto appIcon = m->sourceAppIcon.get())
    source.push_back(Image(appIcon, true, ContentMode::fit).frame(9, 9).clipShape(Shape::roundedRect(2)));
  source.push_back(plainText(m->sourceAppName.get().value_or("Now Playing"), 10, Font::medium, kTertiary).lineLimit(1));
  // Clear: a plain button (it dims while pressed); the cross sits on an 18-point disc of its
  // own inside the 24-point square that clicks.
  View clear = Button(icon(kCross, 9, 2.4, kSecondary)
                          .frame(18, 18)
                          .background(View(Shape::circle().fill(Palette::wash055)))
                          .accessibilityHidden()
                          .frame(24, 24)
                          .contentShape(Shape::rect()),
                      [weak] {
                        if (auto mm = weak.lock()) mm->hideUntilNewTrack();
                      })
                   .help("Clear (hide until something new plays)")
                   .accessibilityLabel("Clear");
  View header = HStack(VAlign::center, 8,
                       {HStack(VAlign::center, 5, std::move(source)).frame(std::nullopt, 18),
                        View(VisualizerBars{snap.isPlaying, 4, 12, accent, reduce}), Spacer(4), outputMenu(m, ctx), clear});
  std::vector<View> column{header, View(MarqueeText{title, Font::system(15, Font::semibold), kPrimary})};
  if (auto sub = nowPlayingSubtitle(session, true)) column.push_back(plainText(*sub, 11.5, Font::regular, kSecondary).lineLimit(1));

  // The scrubber: the dragged place while a drag lasts and half a second after.
  auto scrub = ctx.state<std::optional<double>>("scrubFraction", std::nullopt);
  // A missing or zero duration gets a clear strip instead of the scrubber, which also keeps the
  // division by duration below from dividing by zero.
  if (snap.duration && *snap.duration > 0) {
    const double duration = *snap.duration;
    auto* loop = &m->loop();
    // Redraws twice a second while playing and once a minute when paused, as the place hardly
    // needs following then. A drag changes the scrub state, so the times under the bar follow it
    // without waiting for a tick.
    column.push_back(TimelineView(TimelineSchedule::periodic(snap.isPlaying ? 0.5 : 60), [m, scrub, duration, accent, loop](double now) -> View {
      // The dragged fraction takes precedence over the player's own time: with a duration of 240
      // and a scrub of 0.25, t is 60. An unknown elapsed time shows as 0.
      const double t = scrub.get() ? duration * *scrub.get() : m->elapsed(wallAt(now)).value_or(0);
      std::weak_ptr<MusicManager> w = m;
      // An elapsed time beyond the duration is clamped, so the bar stops at full: 250 of 240
      // seconds gives 1. The time text is not clamped.
      Binding<double> value{[scrub, t, duration] { return scrub.get().value_or(std::clamp(t / duration, 0.0, 1.0)); },
                            [scrub](double f) { scrub.set(f); }};
      View bar = HalvoScrubber{value, accent, false, [w, scrub, duration, loop](double f) {
                                 // The fraction is turned back into seconds, 0.25 of 240 being 60.
                                 // The dragged place is kept for a moment after the seek, because
                                 // clearing it at once would make the bar jump back until the
                                 // player reports its new time.
                                 if (auto mm = w.lock()) mm->seek(f * duration);
                                 loop->after(std::chrono::duration_cast<platform::Clock::Duration>(
                                                 std::chrono::duration<double>(NowPlayingView::kSeekHold)),
                                             [scrub] { scrub.set(std::nullopt); });
                               }};
      return VStack(HAlign::center, 2,
                    {bar, HStack({figures(musicClock(t), 10.5, Font::regular, kTertiary), Spacer(),
                                  figures(musicClock(duration), 10.5, Font::regular, kTertiary)})});
    }));
  } else {
    column.push_back(View(Palette::clear).frame(std::nullopt, 10));
  }

  // Reads and writes go through the manager, with no copy kept here, so the bar follows changes
  // made elsewhere. It reads 0 once the manager is gone.
  Binding<double> volume{[weak] {
                           auto mm = weak.lock();
                           return mm ? mm->volume.get() : 0.0;
                         },
                         [weak](double v) {
                           if (auto mm = weak.lock()) mm->setVolume(v);
                         }};
  View controls = HStack(
      VAlign::center, 6,
      {View(NowPlayingTransport{snap.isPlaying, 12, 13,
                                [weak](MediaCommand c) {
                                  // The backend may be absent even while the manager lives; the
                                  // command is then dropped.
                                  if (auto mm = weak.lock(); mm && mm->backend()) mm->backend()->send(c);
                                }}),
       Spacer(8), HStack(VAlign::center, 5, panePills(vm, false, false, reduce)),
       HStack(VAlign::center, 5,
              {icon(kSpeaker, 9, 1.9, kTertiary),
               MusicManager::followingVolume(View(HalvoScrubber{volume, kSecondary, false, nullptr}).frame(88, std::nullopt), weak),
               icon(kSpeakerWaves, 9, 1.9, kTertiary)})
           .padding(EdgeInsets{0, 8, 0, 0})});
  column.push_back(controls);

  // The id "artwork" and the namespace pair this picture with another view that carries the same
  // two, so the art can travel between them; changing either on one side alone breaks the match.
  View art = View(ArtworkView{m->artwork.get(), 9, 24}).frame(110, 110).matchedGeometryEffect("artwork", artworkNamespace);
  return HStack(VAlign::center, 16,
                {art, VStack(HAlign::leading, 6, std::move(column)).frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading()))})
      .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity));
}

}  // namespace halvo
