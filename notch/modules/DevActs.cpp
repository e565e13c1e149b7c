/*
 * Builds the bundle of outside effects the developer views call and draws the small views they
 * share. `live` moves the seams into one shared block that the returned closures hold, so the
 * bundle can be copied and can outlive the code that made it; `refusing` is the same bundle with
 * no seams at all. The probe mark writes frames into a map found through the environment and holds
 * it weakly. The shimmer starts from the session line's own style, so a line keeps its size and
 * height when work starts or stops.
 */
#include "notch/modules/DevActs.hpp"

#include "kit/controls/Buttons.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/LoopTimeline.hpp"
#include "kit/style/Palette.hpp"
#include "notch/faces/AgentFaces.hpp"
#include "platform/Log.hpp"
#include "ui/Animation.hpp"
#include "ui/Environment.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

// With no log seam the line goes to the platform log, so even the bundle built from empty seams
// leaves a trace of each refusal.
void devActsSay(const std::function<void(const std::string&)>& log, const std::string& line) {
  if (log) log(line);
  else platform::Log::line(line);
}

void tickNow() {
  // An unset hook counts as enabled; a hook that answers false silences the tick.
  if (KitHooks::hoverHapticsEnabled && !KitHooks::hoverHapticsEnabled()) return;
  Haptics::playCommit();
}

}  // namespace

DevActs DevActs::live(Seams seams) {
  auto s = std::make_shared<Seams>(std::move(seams));
  // An empty `isLive` reads as not live, which is what makes `live({})` refuse.
  auto live = [s] { return s->isLive && s->isLive(); };
  DevActs acts;
  acts.jump = [s, live](const TerminalJumper::Target& target, std::function<void(bool)> completion) {
    // A missing `bringForward` is refused too, so the completion still hears false instead of
    // waiting for an answer.
    if (!live() || !s->bringForward) {
      devActsSay(s->log, "Halvo agents: a jump to a terminal outside the live app was refused");
      if (completion) completion(false);
      return;
    }
    s->bringForward(target, std::move(completion));
  };
  acts.open = [s, live](const std::string& url) {
    if (!live()) {
      // The bare address, so the line can be searched for it.
      devActsSay(s->log, "Halvo pull requests: opening " + url + " outside the live app was refused");
      return;
    }
    if (s->openWithDesktop) (void)s->openWithDesktop(url);
  };
  acts.connect = [s, live](const HostEntry& entry, HostsStore& store, Connected done) {
    if (!live()) {
      devActsSay(s->log, "Halvo hosts: a connect outside the live app was refused");
      // The refusal reaches `done` before `connect` returns, so a caller must be ready for its
      // callback inside its own call.
      if (done) done(HostsStore::ConnectResult::failure("Connecting works only in the running app."));
      return;
    }
    store.connectThen(entry, std::move(done));
  };
  acts.openSSHConfig = [s, live](HostsStore& store) {
    if (!live()) {
      devActsSay(s->log, "Halvo hosts: opening ~/.ssh/config outside the live app was refused");
      return;
    }
    if (s->openWithDesktop) (void)s->openWithDesktop((store.sshDirectory() / "config").string());
  };
  // The tick does not ask `live()`; the haptics hook alone decides.
  acts.tick = tickNow;
  return acts;
}

DevActs DevActs::refusing() { return live({}); }

View DevProbeMark::body(Ctx& ctx, View content) const {
  auto probe = ctx.env(devenv::devProbe);
  if (!probe) return content;
  const auto n = name;
  std::weak_ptr<DevProbe> weak = probe;
  auto last = ctx.state<std::string>("probeName", n);
  if (last.get() != n) {
    // Renamed in place: the frame moves to the new name, as no frame change may come to say it again.
    if (auto old = probe->frames.find(last.get()); old != probe->frames.end()) {
      // The frame is copied out first, because erasing the entry invalidates `old`.
      const auto frame = old->second;
      probe->frames.erase(old);
      probe->frames[n] = frame;
    }
    // Posted so the state read above does not change during this body. If the body runs again
    // before the post, the old name is already gone from the map and the move is skipped.
    ctx.post([last, n] { last.set(n); });
  }
  return content.onFrame([weak, n](Rect global) {
                  if (auto p = weak.lock()) p->frames[n] = global;
                })
      .onDisappear([weak, n] {
        if (auto p = weak.lock()) p->frames.erase(n);
      });
}

View DevRowButton::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  const PaletteColor amber = Palette::yellow;
  auto act = action;
  const bool enabled = isEnabled;
  IconButton button{glyph, label, IconButton::Size::regular, 14, Font::medium, isOn ? amber : Palette::inkSecondary,
                    [act, enabled] {
                      if (enabled && act) act();
                    }};
  button.diameter = 28;
  // The disc stays, clear, while off, so the spring carries its colour both ways.
  button.restFill = amber.opacity(isOn ? 0.14 : 0);
  button.washInk = Palette::hairline;
  return View(std::move(button))
      .disabled(!isEnabled)
      .opacity(isEnabled ? 1 : 0.32)
      .animation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84), isOn)
      .accessibilityAddTraits(isOn ? AccessibilityTrait::selected : 0);
}

View FaceLabelLine::body(Ctx&) const {
  return View(label).padding(Edge::top, 1.5).frame(FrameSpec().maxHeight(16.9).minHeight(16.9).alignment(Alignment::top()));
}

namespace {
}  // namespace

HalvoType AgentSessionTitle::style() {
  HalvoType t;
  t.size = 12;
  t.weight = HalvoType::Weight::semibold;
  t.lineHeight = 1.2;
  return t;
}

View AgentSessionTitle::body(Ctx&) const {
  std::string name(shortName(session.agent));
  std::string repo = " \u00b7 ";
  repo += session.repo;
  return halvoType(Text(name).font(Font::system(12, Font::semibold)) +
                       Text(repo).font(Font::system(12, Font::regular)).foregroundColor(Palette::inkSecondary),
                   style())
      .lineLimit(1)
      .truncationMode(TruncationMode::tail);
}

HalvoType AgentSessionLine::style() {
  HalvoType t;
  t.size = 11;
  t.weight = HalvoType::Weight::medium;
  t.ink = Palette::inkSecondary;
  t.lineHeight = 1.2;
  return t;
}

View AgentSessionLine::body(Ctx&) const {
  // The shimmer takes the text alone: `ink` has no effect while working.
  if (working) return View(AgentLineShimmer{text});
  HalvoType t = style();
  t.ink = ink;
  return halvoType(Text(text), t).lineLimit(1).truncationMode(TruncationMode::tail);
}

View AgentLineShimmer::body(Ctx&) const {
  return View(LoopTimeline{LoopClock::Kind::decorative, true, true,
                           [line = text](std::optional<double> t) {
                             const double p = ShimmerText::position(t);
                             HalvoType style = AgentSessionLine::style();
                             style.ink = Palette::inkMuted42;
                             View letters = halvoType(Text(line), style).lineLimit(1).truncationMode(TruncationMode::tail);
                             Gradient g{{{Palette::inkMuted42, 0}, {Palette::ink, 0.5}, {Palette::inkMuted42, 1}}};
                             // The gradient is as wide as the line and is shifted by `p` widths:
                             // at 200 points wide, p = 0.5 moves it 100 points right. The mask
                             // comes after the offset, so the letters stay still while the light
                             // moves.
                             View sweep = GeometryReader([g, p](const GeometryProxy& proxy) {
                                            return View(Shape::rect().fill(
                                                       LinearGradient{g, UnitPoint::leading(), UnitPoint::trailing()}))
                                                .frame(proxy.size.width, proxy.size.height)
                                                .offset(proxy.size.width * p, 0);
                                          }).mask(letters);
                             // The letters are drawn twice, as base and as mask, so the children
                             // are hidden from accessibility and the text is given once as the
                             // label.
                             return letters.overlay(sweep.id("shimmer-sweep"));
                           }})
      .accessibilityElement(AccessibilityChildren::ignore)
      .accessibilityLabel(text);
}

}  // namespace halvo
