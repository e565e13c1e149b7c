/*
 * Takes one reading of the music manager per draw and lays out as much of it as the seat holds.
 * With no active session it shows a message and, where there is room, buttons that start players.
 * Otherwise a few local builders make the title group, the progress row and the transport, and the
 * layouts combine them. The progress row reads the manager again on each tick, so the meter moves
 * between draws of the tile. Button closures hold the manager weakly, while the ticking row shares
 * ownership of it.
 */
#include "tiles/music/NowPlayingTile.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "kit/controls/KitHover.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/Pills.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/views/MediaViews.hpp"
#include "music/screens/NowPlayingView.hpp"
#include "notch/NotchViewModel.hpp"
#include "tiles/Stage.hpp"
#include "tiles/TileKit.hpp"
#include "ui/Animation.hpp"
#include "ui/Environment.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

using namespace ui;

namespace {

// SVG path data for the speaker outline beside the volume meter.
const std::vector<std::string> kVolume{"M11 5L6 9H2v6h4l5 4V5z"};
constexpr double kNowPlayingTickSeconds = 1;   // the progress row's redraw while playing
constexpr double kNowPlayingRestSeconds = 60;  // and while paused

// Trimmed of white space and line breaks; none when nothing is left.
std::optional<std::string> trimmedText(const std::optional<std::string>& s) {
  if (!s || platform::isBlank(*s)) return std::nullopt;
  return std::string(platform::trimmed(*s));
}

// Turns seconds since the wall clock's epoch into a time point, the reverse of how `built` is made
// in the tile's body. Fractions finer than the clock's own unit are cut off.
platform::Clock::WallTime wallAt(double now) {
  return platform::Clock::WallTime(
      std::chrono::duration_cast<platform::Clock::WallTime::duration>(std::chrono::duration<double>(now)));
}

// The launched program, not a self-test run (the volume is read only there).
bool live() { return KitHooks::appIsLive && KitHooks::appIsLive(); }

}  // namespace

namespace NowPlayingFace {

// A seat 3 wide is compact at any height, and so is one 4 wide and 2 high. The art sizes below
// follow the same splits, so a change here needs a matching one there.
Layout layout(TileSize s) {
  if (s.w <= 1) return s.h <= 1 ? Layout::compact : Layout::tall;
  if (s.w == 2) return s.h <= 1 ? Layout::band : Layout::square;
  if (s.w == 3) return Layout::compact;
  return s.h <= 1 ? Layout::wide : Layout::compact;
}

// Pairs with layout(): 60 goes with tall, 88 with square, and 40 with band and wide. The last line
// serves the compact seats that are 3 or more wide, which get the same 30 as a 1x1.
ArtFrame artFrame(TileSize s) {
  if (s.w <= 1) return s.h <= 1 ? ArtFrame{30, 6} : ArtFrame{60, 9};
  if (s.w == 2) return s.h <= 1 ? ArtFrame{40, 6} : ArtFrame{88, 9};
  if (s.h <= 1 && s.w >= 4) return {40, 6};
  return {30, 6};
}

std::string displayTitle(const std::optional<std::string>& title) { return nowPlayingDisplayTitle(title); }

// Copies just the three fields set here into the player screen's own type, so both places word the
// subtitle through one function. The rest of `reading` keeps its defaults.
std::optional<std::string> subtitle(const Session& s, bool full) {
  NowPlayingSession reading;
  reading.artist = s.artist;
  reading.album = s.album;
  reading.source = s.source;
  return nowPlayingSubtitle(reading, full);
}

// For example, 90 seconds into a track of 200 gives 0.45, and a reading of 210 is held at 1.
std::optional<double> playedFraction(const MusicManager& music, platform::Clock::WallTime at) {
  const auto e = music.elapsed(at);
  const auto d = music.snapshot.get().duration;
  if (!e || !d) return std::nullopt;
  // Rejects zero, negative, infinite and NaN values before the division. clamp would not repair a
  // NaN, which would then reach the meter.
  if (!(*d > 0) || !std::isfinite(*d) || !std::isfinite(*e)) return std::nullopt;
  return std::clamp(*e / *d, 0.0, 1.0);
}

// Finds the next track by its stored position and not by its index, so the list need not be sorted
// or start at the first track. With the current position at 4 it looks for 5 and gives none when
// no item has it. A blank title reads "Untitled", and a blank artist drops the dot and leaves the
// title alone.
std::optional<std::string> upNextLine(const QueueManager::State& state) {
  if (state.kind != QueueManager::State::Kind::loaded || !state.currentPosition) return std::nullopt;
  const int want = *state.currentPosition + 1;
  const auto it = std::find_if(state.items.begin(), state.items.end(), [want](const auto& i) { return i.position == want; });
  if (it == state.items.end()) return std::nullopt;
  const std::string title = trimmedText(it->title).value_or("Untitled");
  const auto artist = trimmedText(it->artist);
  return artist ? title + " \u00b7 " + *artist : title;
}

// Gathers everything a draw needs for one instant, `at`. Missing values stay empty instead of
// turning into zeros, and the layouts use that to leave out the meter or the volume altogether.
Session session(const MusicManager& music, bool panelOpen, bool isLive, platform::Clock::WallTime at) {
  const auto& snap = music.snapshot.get();
  Session s;
  s.active = music.hasActiveSession.get();
  s.title = snap.title;
  s.artist = snap.artist;
  s.album = snap.album;
  s.source = music.sourceAppName.get();
  s.isPlaying = snap.isPlaying;
  s.progress = playedFraction(music, at);
  // The queue pointer may be null, and then there is simply no next track.
  if (music.queue) s.upNext = upNextLine(music.queue->state.get());
  const double v = music.volume.get();
  // The finite test comes before clamp because a NaN would pass through it unchanged.
  if (panelOpen && isLive && std::isfinite(v)) s.volume = std::clamp(v, 0.0, 1.0);
  return s;
}

// A reading that is not finite counts as 0. Otherwise 0.456 becomes 45.6 and rounds to "Volume
// 46%".
std::string volumeHelp(double volume) {
  const double v = std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 0.0;
  return "Volume " + std::to_string(std::llround(v * 100)) + "%";
}

}  // namespace NowPlayingFace

// Draws the next track and also keeps the queue read up to date, which is why it returns a view
// even when there is no line to show.
View NowPlayingUpNext::body(Ctx&) const {
  auto q = queue;
  const auto line = q ? NowPlayingFace::upNextLine(q->state.get()) : std::nullopt;
  // With no line yet, a clear view of zero size stands in. The handlers below need a view to hang
  // on, and the refresh they start is what can bring the first line.
  View row = line ? View(MetricRow{std::string("Up next"), *line, std::nullopt, {}}) : View(Palette::clear).frame(0, 0);
  const auto id = bundleID;
  const bool held = paused;
  // `held` is this build's copy of `paused`, so appearing or changing track while the stage is in
  // the background asks the queue for nothing.
  auto refresh = [q, id, held] {
    if (q && !held) q->refresh(id);
  };
  // Player and title are compared as one value, so a change of both at once leads to one refresh.
  const std::pair<std::optional<std::string>, std::optional<std::string>> track{bundleID, title};
  return row.onAppear(refresh)
      .onChange(track, std::function<void(const decltype(track)&, const decltype(track)&)>(
                           [refresh](const auto&, const auto&) { refresh(); }))
      .onChange(paused, std::function<void(const bool&, const bool&)>([q, id](const bool&, const bool& now) {
                  if (q && !now) q->refresh(id);
                }));
}

View NowPlayingTile::body(Ctx& ctx) const {
  auto m = music;
  if (!m) return EmptyView();
  const bool reduce = ctx.env(env::reduceMotion);
  const bool backgrounded = ctx.env(stageenv::backgrounded);
  // An expired panel counts as closed, which keeps the volume out of the session.
  const auto panel = vm.lock();
  const bool open = panel && panel->state() == NotchViewModel::PanelState::open;
  const auto s = NowPlayingFace::session(*m, open, live(), m->loop().clock().wallNow());
  const bool active = s.active;

  if (!active) {
    std::vector<View> column{View(TileEmpty{"Nothing playing", std::string("Spotify, Music and the rest show up here.")})};
    // Seats of 1x1 and 2x1 have room for the message alone. From 1x2 or 3x1 on, the player buttons
    // join it when there are any players to launch.
    if (size.h > 1 || size.w >= 3) {
      const auto& players = m->launchablePlayers();
      if (!players.empty()) {
        std::vector<View> pills;
        // The pills keep no ownership of the manager, so a press after it is gone does nothing.
        // Each closure has its own copy of the player, because the loop's reference does not
        // outlast this function.
        std::weak_ptr<MusicManager> weak = m;
        for (const auto& p : players)
          pills.push_back(View(QuietPill{"Open " + p.name, std::nullopt, false, [weak, p] {
                                           if (auto mm = weak.lock()) mm->launch(p);
                                         }})
                              .id(ViewId(p.id)));
        column.push_back(HStack(VAlign::center, 5, std::move(pills)));
      }
    }
    return VStack(HAlign::leading, 6, std::move(column)).frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading()));
  }

  const auto& snap = m->snapshot.get();
  const Color accent = m->albumAccentColor.get();
  const auto layout = NowPlayingFace::layout(size);
  const auto art = NowPlayingFace::artFrame(size);
  const View artwork = View(ArtworkView{m->artwork.get(), art.radius, art.side * 0.4}).frame(art.side, art.side);

  // Captures by reference, which holds because it is called within this draw only. Without a
  // subtitle the equaliser has the second line to itself. `full` is passed on to the subtitle
  // rule, and just the square layout sets it.
  auto titleGroup = [&](HAlign align, double fontSize, bool full) {
    std::vector<View> sub;
    if (auto line = NowPlayingFace::subtitle(s, full))
      sub.push_back(textStyle(10.5, HalvoType::Weight::regular, 1.0, 0, Palette::normalInk).apply(Text(*line)).lineLimit(1));
    sub.push_back(View(TileEQ{snap.isPlaying, accent, reduce}));
    return VStack(align, 1,
                  {textStyle(fontSize, HalvoType::Weight::semibold, 1.0, 0, Palette::strongInk).apply(Text(NowPlayingFace::displayTitle(snap.title))).lineLimit(1),
                   HStack(VAlign::center, 5, std::move(sub))});
  };

  const bool playing = snap.isPlaying;
  // The row ticks from this build on, not on the wall's whole seconds; each tick reads its
  // firing's instant as now.
  const double built = std::chrono::duration<double>(ctx.clock().wallNow().time_since_epoch()).count();
  // Unlike titleGroup, this captures copies: the inner closure runs on later ticks, after body has
  // returned and its locals are gone. It ticks once a second while playing and once a minute while
  // paused.
  auto progressRow = [m, accent, reduce, playing, built](bool showsTimes) {
    return TimelineView(TimelineSchedule::periodic(playing ? kNowPlayingTickSeconds : kNowPlayingRestSeconds, built),
                        [m, accent, reduce, showsTimes](double now) -> View {
      const auto at = wallAt(now);
      // The session can lose its time or duration between the draw and a tick. The meter then
      // reads 0, and the times are left out.
      const double f = NowPlayingFace::playedFraction(*m, at).value_or(0);
      std::vector<View> rows{View(TileMeter{f, accent, true, reduce, std::nullopt})};
      const auto e = m->elapsed(at);
      const auto d = m->snapshot.get().duration;
      if (showsTimes && e && d) {
        auto clock = [](double v) { return musicClock(v); };
        rows.push_back(HStack(VAlign::center, 0,
                              {View(CountUp{*e, clock, 10.5, Palette::faintInk, reduce, true, std::nullopt, TileKit::Weight::regular}), Spacer(4),
                               View(CountUp{*d, clock, 10.5, Palette::faintInk, reduce, true, std::nullopt, TileKit::Weight::regular})}));
      }
      return VStack(HAlign::center, 4, std::move(rows));
    });
  };

  // The transport sends through whatever backend the manager has at the moment of the press. A
  // command is dropped when the manager is gone or has no backend.
  std::weak_ptr<MusicManager> weak = m;
  const View transport = View(NowPlayingTransport{playing, 11, 12, [weak](MediaCommand c) {
                                                        auto mm = weak.lock();
                                                        if (mm && mm->backend()) mm->backend()->send(c);
                                                      }});
  const auto fill = FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading());

  switch (layout) {
    case NowPlayingFace::Layout::compact:
      return HStack(VAlign::center, 8, {artwork, titleGroup(HAlign::leading, 12, false)});
    case NowPlayingFace::Layout::band: {
      std::vector<View> middle{titleGroup(HAlign::leading, 12, false)};
      // No known progress, as with a source that reports no duration, means no meter at all
      // instead of an empty one. The band has no room for the times, hence false.
      if (s.progress) middle.push_back(progressRow(false).padding(EdgeInsets{5, 0, 0, 0}));
      return HStack(VAlign::center, 8, {artwork, VStack(HAlign::leading, 1, std::move(middle)).frame(fill), transport});
    }
    case NowPlayingFace::Layout::wide: {
      std::vector<View> row{artwork, titleGroup(HAlign::leading, 12, false).frame(fill)};
      if (s.progress) row.push_back(progressRow(true).frame(FrameSpec().maxWidth(INFINITY)).padding(Edge::horizontal, 10));
      row.push_back(transport);
      // The session's volume is empty unless the panel is open in the live program, so this test
      // has to guard the dereferences below.
      if (s.volume)
        row.push_back(MusicManager::followingVolume(HStack(VAlign::center, 5,
                             {View(LucideIcon{kVolume, 9, 1.9}).foregroundColor(Palette::faintInk).frame(9, 9),
                              View(TileMeter{*s.volume, Palette::normalInk, true, reduce, std::nullopt}).frame(80, std::nullopt)})
                          .help(NowPlayingFace::volumeHelp(*s.volume)), m));
      return HStack(VAlign::center, 8, std::move(row));
    }
    // The spacers at both ends centre the column in the seat's height. This layout leaves out the
    // meter and the volume.
    case NowPlayingFace::Layout::tall:
      return VStack(HAlign::center, 6,
                    {Spacer(), artwork, titleGroup(HAlign::center, 12, false).frame(FrameSpec().maxWidth(INFINITY)), transport, Spacer()})
          .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY));
    // The one layout with the full subtitle and the next track. The background flag is handed on
    // as `paused`, so the queue is not asked to refresh behind another screen.
    case NowPlayingFace::Layout::square: {
      std::vector<View> side{titleGroup(HAlign::leading, 14, true)};
      if (s.progress) side.push_back(progressRow(true).padding(EdgeInsets{2, 0, 0, 0}));
      side.push_back(transport);
      return VStack(HAlign::leading, 6,
                    {HStack(VAlign::top, 8, {artwork, VStack(HAlign::leading, 5, std::move(side)).frame(fill)}),
                     View(NowPlayingUpNext{m->queue, snap.bundleID, snap.title, backgrounded})})
          .frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::topLeading()));
    }
  }
  // Reached by no named layout, since each case above returns.
  return EmptyView();
}

}  // namespace halvo
