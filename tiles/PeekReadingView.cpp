/*
 * Turns the shared services into a live reading and draws it as a row. The host's body copies the
 * source bundle from the environment, puts its own code-host monitor into it and hands each
 * reading it makes to its content callback, either once per build or on a timeline. A started flag
 * kept in the host's state makes a stop follow only a start, however the view appears, disappears
 * or changes its watching flag. The last view joins the host to the face, which lays out the
 * reading it is given and asks no service for anything.
 */
#include "tiles/PeekReadingView.hpp"

#include <chrono>
#include <cmath>

#include "kit/controls/KitHover.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/views/MediaViews.hpp"
#include "notch/faces/PaneMarks.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "tiles/TileKit.hpp"
#include "ui/Environment.hpp"
#include "ui/Shape.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

// One line at 11.5 points, so a long title cannot wrap and outgrow the face's 38-point height.
View styled(const std::string& text, HalvoType::Weight weight, Color ink) {
  return styledText(text, textStyle(11.5, weight, 1.0, 0, PaletteColor(ink), true)).lineLimit(1);
}

// An ink dot is drawn faint; the other tones keep the tile kit's colours.
Color dotColor(PeekReading::Tone tone) { return tone == PeekReading::Tone::ink ? Color(Palette::faintInk) : TileKit::toneColor(tone); }

}  // namespace

// Weather, code hosting, glances and audio begin lasting work here that stopService must end.
// Toggles and to-do get a single refresh, so they have no case there.
void PeekReadingHost::startService(NotchTab tab, const PeekReading::Sources& s) {
  switch (tab) {
    case NotchTab::weather:
      if (s.weather) s.weather->startWatching();
      break;
    case NotchTab::codeHosting:
      // The hook may be unset; it is tested before the call, and auto refresh then gets false.
      if (s.codeHost) s.codeHost->startAutoRefresh(KitHooks::appIsLive && KitHooks::appIsLive());
      break;
    case NotchTab::glances:
      if (s.system) s.system->startWatching();
      break;
    case NotchTab::audioSwitcher:
      if (s.audio) s.audio->startWatching();
      break;
    case NotchTab::quickToggles:
      if (s.toggles) s.toggles->refresh();
      break;
    case NotchTab::todo:
      // Reloads only with full access; any other status is left to the views that ask for it.
      if (s.reminders && s.reminders->hasFullAccess()) s.reminders->refreshAccess();
      break;
    default: break;
  }
}

void PeekReadingHost::stopService(NotchTab tab, const PeekReading::Sources& s) {
  switch (tab) {
    case NotchTab::weather:
      if (s.weather) s.weather->stopWatching();
      break;
    case NotchTab::codeHosting:
      if (s.codeHost) s.codeHost->stopAutoRefresh();
      break;
    case NotchTab::glances:
      if (s.system) s.system->stopWatching();
      break;
    case NotchTab::audioSwitcher:
      if (s.audio) s.audio->stopWatching();
      break;
    default: break;
  }
}

View PeekReadingHost::body(Ctx& ctx) const {
  auto shared = ctx.envObjectPtr<PeekReading::Sources>();
  // A copy, because codeHost is replaced in it next and the shared bundle must keep its own. With
  // no bundle the services stay null, which startService and stopService skip.
  PeekReading::Sources sources = shared ? *shared : PeekReading::Sources{};
  // A code-host monitor of the host's own, for the host's lifetime.
  sources.codeHost = ctx.object<CodeHostMonitor>("codeHost", [] { return std::make_shared<CodeHostMonitor>(); });
  // Both closures test this flag: appearing and a change of watching can each ask for a start, and
  // disappearing asks for a stop even when nothing was started.
  auto started = ctx.state("started", false);
  const auto watch = ctx.env(stageenv::peekReadingWatch);
  const NotchTab t = tab;
  auto start = [started, watch, t, sources] {
    if (started.get()) return;
    started.set(true);
    if (watch && watch->record) watch->record(t, true);
    startService(t, sources);
  };
  auto stop = [started, watch, t, sources] {
    if (!started.get()) return;
    started.set(false);
    if (watch && watch->record) watch->record(t, false);
    stopService(t, sources);
  };
  // Now: this build's instant, where a timeline starts and from which it counts its intervals.
  const double built = std::chrono::duration<double>(ctx.clock().wallNow().time_since_epoch()).count();
  View shown;
  if (auto interval = PeekReading::refreshInterval(tab, sources)) {
    auto make = content;
    // Each firing reads the services at its own instant.
    shown = TimelineView(TimelineSchedule::periodic(*interval, built),
                         [make, t, sources](double at) { return make(PeekReading::make(t, sources, at)); })
                .id(ViewId(std::to_string(*interval)));  // a new schedule takes a new timeline
  } else {
    shown = content(PeekReading::make(t, sources, built));
  }
  const bool on = watching;
  // Appearing starts the service only if watching is already true; a later change goes through
  // onChange.
  return shown.onAppear([on, start] { if (on) start(); })
      .onDisappear(stop)
      .onChange<bool>(watching, [start, stop](const bool&, const bool& now) { now ? start() : stop(); });
}

View PeekReadingFace::body(Ctx&) const {
  const auto& r = reading;
  std::vector<View> row;
  // The mark holds one alternative at a time, so one branch runs. The amber flag tints the glyph
  // and the value; a ring or dot goes by its own tone.
  if (const auto* g = std::get_if<PeekReading::Glyph>(&r.mark))
    row.push_back(View(LucideIcon{g->paths, glyphSize, 1.9}).foregroundColor(r.amber ? Palette::amber : Palette::normalInk));
  else if (const auto* ring = std::get_if<PeekReading::Ring>(&r.mark))
    row.push_back(View(SweepRing{16, 2, ring->fraction, ring->tone, reduceMotion, true, std::nullopt, std::nullopt}));
  else if (const auto* art = std::get_if<PeekReading::Art>(&r.mark))
    row.push_back(View(ArtworkView{art->image, 4, 8}).frame(18, 18));
  else if (const auto* dot = std::get_if<PeekReading::Dot>(&r.mark))
    row.push_back(dot->pulsing ? View(RecordingActivityLeading{6}).env(env::reduceMotion, reduceMotion)
                               : Shape::circle().fill(dotColor(dot->tone)).frame(6, 6));
  // The priority lets the value keep its width while the key gives way first in a narrow row.
  if (!r.value.empty())
    row.push_back(styled(r.value, HalvoType::Weight::medium, r.amber ? Palette::amber : Palette::strongInk).layoutPriority(1));
  if (r.key && !r.key->empty()) row.push_back(styled(*r.key, HalvoType::Weight::regular, Palette::faintInk));
  if (r.eq) row.push_back(View(TileEQ{r.eq->isPlaying, r.eq->tint, reduceMotion}));
  return HStack(VAlign::center, 6, std::move(row))
      .frame(std::nullopt, 38)
      .accessibilityElement(AccessibilityChildren::combine);
}

View PeekReadingView::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  return View(PeekReadingHost{tab, watching, [reduce](const PeekReading& r) {
                                return View(PeekReadingFace{r, reduce, 13});
                              }});
}

}  // namespace halvo
