/*
 * Draws one side circle of the closed notch and handles a tap on it. The bubble takes its side
 * from the layout and turns it into a key; an activity becomes a promoting button, and music is
 * drawn by the shell's own function or, failing that, by plain marks. A new key makes the old
 * content focus out while the new focuses in. A tap asks the shell to promote the activity and
 * falls back to the view model's side tap.
 */
#include "notch/ClosedBubble.hpp"

#include "kit/FocusIn.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/PlayPauseGlyph.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/Palette.hpp"
#include "kit/views/MediaViews.hpp"
#include "notch/ClosedPanes.hpp"
#include "notch/SharedFlight.hpp"
#include "notch/ShellRootView.hpp"
#include "notch/faces/ActivityBubble.hpp"
#include "notch/faces/ActivityWings.hpp"
#include "notch/faces/PaneMarks.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

std::string sideName(IslandSide s) { return s == IslandSide::left ? "left" : "right"; }

// The shell's plain music marks, until the music feature draws its own bubbles.
View plainMusicBubble(const ClosedLayout::Side& side, double radius) {
  // The radius comes from the bubble, so every mark scales with it and fills the same square of
  // one diameter.
  const double d = 2 * radius;
  using K = ClosedLayout::Side::Kind;
  switch (side.kind) {
    case K::musicArt: {
      View art = View(ArtworkView{nullptr, radius, radius * 0.9}).frame(d, d).clipShape(Shape::circle());
      if (side.ring) art = art.overlay(Shape::circle().strokeBorder(Color::white(0.85), 1.5));
      return art;
    }
    case K::musicEqualiser: return View(VisualizerBars{false, 4, radius, Palette::ink, true}).frame(d, d);
    case K::musicPlayPause: return View(PlayPauseGlyph{false, radius * 1.1}).frame(d, d);
    // An activity side gets here only when it carries no activity; one that does is drawn as a
    // promoting button.
    case K::music:
    case K::activity: return glyphMark(Glyph::music, radius * 1.3, Font::semibold, Palette::ink).frame(d, d);
  }
  return EmptyView();
}

}  // namespace

std::string_view kindLabel(ActivityContent::Kind kind) {
  using K = ActivityContent::Kind;
  switch (kind) {
    case K::download: return "Download";
    case K::agentPrompt: return "Agent waiting";
    case K::agentWorking: return "Agent working";
    case K::volume: return "Volume";
    case K::brightness: return "Brightness";
    case K::charging: return "Charging";
    case K::screenshot: return "Screenshot";
    case K::screenRecording: return "Screen recording";
    case K::device: return "Device";
    case K::meeting: return "Meeting";
    case K::taskDue: return "To-do due";
    case K::timer: return "Timer";
    case K::quorvoRecording: return "Quorvo recording";
    case K::parloFiled: return "Parlo filed";
    case K::parloAutoRecord: return "Parlo recording";
    case K::listening: return "Listening";
    case K::zeruziDone: return "Zeruzi finished";
    case K::teamNotice: return "Team notice";
    case K::reviewNudge: return "Review";
    case K::shelf: return "Shelf";
    case K::quota: return "Usage limit";
    case K::codeOffer: return "Code offer";
    case K::passwordsOffer: return "Login offer";
    case K::drop: return "Halvo Drop";
    case K::cloud: return "Halvo Cloud";
  }
  // Reached only by a value outside the list. With no default in the switch, a compiler that warns
  // about unhandled values can point to a new kind.
  return "Activity";
}

// The ring is part of the key, so art that gains one goes from "art" to "art:ring" and enters
// again. Whatever leaves the key the same is redrawn in place. An empty side has the empty key.
std::string ClosedBubble::contentKey(const std::optional<ClosedLayout::Side>& side) {
  if (!side) return "";
  using K = ClosedLayout::Side::Kind;
  switch (side->kind) {
    case K::musicArt: return side->ring ? "art:ring" : "art";
    case K::activity:
      return side->activity ? "activity:" + ClosedPanes::activityKey(*side->activity) : std::string("activity:");
    case K::musicEqualiser: return "eq";
    case K::musicPlayPause: return "pp";
    case K::music: return "music";
  }
  return "";
}

// Asks the view model for its surface now, not the layout a bubble was built with. The depth is
// checked first, since the peek pane matters only while the notch is closed at that depth.
bool ClosedBubble::musicPeekShown(const ShellDirector& director) {
  const auto s = director.vm()->shellSurface();
  return s.isClosedAt(ClosedFace::Depth::peek) &&
         ClosedPanes::pane(s.layout, ClosedFace::Depth::peek).kind == ClosedPanes::Pane::Kind::musicPeek;
}

View ClosedBubble::body(Ctx& ctx) const {
  const auto& slot = side == IslandSide::left ? layout.left : layout.right;
  const std::string key = contentKey(slot);
  const bool reduce = ctx.env(env::reduceMotion);
  View content;
  if (!slot) {
    content = View(Palette::clear);
  } else if (slot->kind == ClosedLayout::Side::Kind::activity && slot->activity) {
    content = View(PromotingBubble{*slot->activity, side, director, shell});
  } else {
    // The shell's function may be unset or return nothing for this side; either way the plain
    // marks stand in.
    std::optional<View> own = shell && shell->musicBubble ? shell->musicBubble(*slot, radius) : std::nullopt;
    content = own ? *own : plainMusicBubble(*slot, radius);
    using K = ClosedLayout::Side::Kind;
    // Under the music peek the art and equaliser are in the peek; they hide at once here.
    if ((slot->kind == K::musicArt || slot->kind == K::musicEqualiser) && musicPeekShown(*director))
      content = content.opacity(0).animation(std::nullopt, true);
  }
  content = ZStack({content}).frame(FrameSpec{}.maxWidth(INFINITY).maxHeight(INFINITY));

  auto arrived = ctx.state<bool>("arrived", false);
  const bool fresh = radius < kFreshRadius;
  // A first bubble at radius 3 waits 0.22 s, so it enters once the circle has grown. After any
  // content has appeared, later ones wait 0.03 s even at a small radius. A radius of exactly 7 is
  // not fresh.
  const double wait = fresh && !arrived.get() ? kFreshDelay : kArrivedDelay;
  const auto leave = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.18, 1.0, 0.05);
  const auto change = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84);
  // The key as id is what makes a change a replacement. Arrival has no transition of its own
  // because focusIn already plays the entrance; a second effect would add to it.
  content = focusIn(content, wait, -3, 0.965, SpringConfig{0.46, 0.84})
                .id(key)
                .transition(Transition::asymmetric(
                    Transition::identity(),
                    Transition::modifier(FocusOutEffect{true, reduce}, FocusOutEffect{false, reduce}).animation(leave)))
                .onAppear([arrived] { arrived.set(true); });
  // This outer stack has no key, so it outlives the swap and can animate it. The flight context
  // names the bubble and lists no origins.
  return ZStack({content})
      .animation(change, key)
      .foregroundColor(Palette::ink)
      .env(shellenv::sharedFlight,
           std::optional<SharedFlight::Context>(SharedFlight::Context{"bubble:" + sideName(side), {}, {0.5, 0.72}}))
      .env(shellenv::closedPaneLeaving, false);
}

// ---- Promoting bubble

std::string PromotingBubble::accessibilityLabel(const LiveActivity& a) {
  return std::string(kindLabel(a.content.kind())) + ", bring it to the front";
}

void PromotingBubble::tap(const LiveActivity& a, IslandSide side, const std::shared_ptr<ShellDirector>& director,
                          const std::shared_ptr<ShellEnvironment>& shell) {
  auto vm = director->vm();
  if (vm->state() != NotchViewModel::PanelState::closed) return;
  const bool promoted = shell && shell->promote && shell->promote(a.id);
  // Without a shell, without a promote function or on its refusal, the tap still acts, as a plain
  // tap on that side.
  if (!promoted) {
    vm->tapClosedSide(side == IslandSide::right);
    return;
  }
  // An activity with no peek size is promoted and left at that.
  if (!ClosedPanes::peekSize(a.content)) return;
  // The peek may run on a later loop turn, when the model could be gone, so it is held weakly and
  // a missing one is passed over.
  std::weak_ptr<NotchViewModel> weak = vm;
  auto peek = [weak] {
    if (auto v = weak.lock()) v->peek();
  };
  if (shell && shell->loop)
    shell->loop->post(peek);
  else
    peek();
}

View PromotingBubble::body(Ctx&) const {
  View face = ActivityBubble{activity, director ? director->faces().get() : nullptr};
  // The button's action runs after this call, so it works from copies. The face fills its frame,
  // but only the circle takes the tap.
  const LiveActivity a = activity;
  const IslandSide s = side;
  auto dir = director;
  auto env = shell;
  return Button(ZStack({face}).frame(FrameSpec{}.maxWidth(INFINITY).maxHeight(INFINITY)).contentShape(Shape::circle()),
                [a, s, dir, env] { tap(a, s, dir, env); })
      .buttonStyle(NoPressStyle{})
      .help("Bring it to the front")
      .accessibilityLabel(accessibilityLabel(activity));
}

}  // namespace halvo
