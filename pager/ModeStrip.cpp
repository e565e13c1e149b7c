/*
 * Builds the row of mode segments with its Auto button, and turns presses, wheel input and drags
 * into writes to the mode store and to `pan`. Control runs in a circle: body reads the published
 * state and lays out the views, their onFrame callbacks report window frames, and the state turns
 * these into the widths and segment frames that the next body uses. Until the first measurement
 * the widths are 0, so the strip neither scrolls nor shows a bar. `pan` counts points scrolled
 * from the leading end and is drawn as a negative offset.
 */
#include "pager/ModeStrip.hpp"

#include <algorithm>
#include <chrono>

#include "kit/controls/Chips.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {
const std::vector<std::string> kPencil{"M12 20h9", "M16.5 3.5a2.12 2.12 0 0 1 3 3L7 19l-4 1 1-4z"};
const std::vector<std::string> kPlus{"M12 5v14", "M5 12h14"};

// An empty std::function throws when called, so a callback the panel left out is tested first and
// reads as false.
bool ask(const std::function<bool()>& f) { return f && f(); }

platform::Clock::Duration seconds(double s) {
  return std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(s));
}
}  // namespace

// Wheel deltas are divided back into lines: with 10 points per line, 30 points become 3 lines,
// which handleWheel scrolls as 36. A pointsPerLine of zero or less counts as 1, which keeps the
// division valid. Other stages pass through unscaled.
StripWheel stripWheel(const PagerSwipe::Input& input, double pointsPerLine) {
  const bool precise = input.stage != PagerSwipe::Stage::wheel;
  const double unit = precise || pointsPerLine <= 0 ? 1 : pointsPerLine;
  return {input.deltaX / unit, input.deltaY / unit, precise, input.inside};
}

Animation ModeStripState::quick(bool reduce) { return reduce ? Animation::linear(0.12) : Animation::curve(0, 0, 0.58, 1, 0.14); }
Animation ModeStripState::slide(bool reduce) { return reduce ? Animation::linear(0.12) : Animation::curve(0.2, 0.9, 0.2, 1, 0.28); }
Animation ModeStripState::switching(bool reduce) {
  return reduce ? Animation::linear(0.12) : Animation::curve(0.2, 0.9, 0.25, 1, 0.3);
}
Animation ModeStripState::home(bool reduce) { return reduce ? Animation::linear(0.12) : Animation::curve(0.2, 0.9, 0.25, 1, 0.28); }

// The thumb is to the viewport as the viewport is to the content. With a 200 point viewport, 400
// points of content and a pan of 50, the thumb is 100, the track it can travel is 100 and the
// offset is 25.
ModeStripState::Bar ModeStripState::bar() const {
  const double v = viewportWidth.peek(), c = contentWidth.peek(), over = overflow();
  Bar b;
  const double p = std::clamp(over > 0 ? pan.peek() / over : 0.0, 0.0, 1.0);
  b.thumb = std::max(kMinThumb, c > 1 ? v * v / c : v * v);
  // At least 1, because scrub() divides by this value.
  b.track = std::max(1.0, v - b.thumb);
  b.offset = b.track * p;
  return b;
}

// ---- Presses

void ModeStripState::press(const HalvoMode& mode) {
  if (panel_.haptic) panel_.haptic();
  const bool reduce = reduceMotion();
  // Pressing the mode already shown has two meanings of its own, and arranging is asked first.
  // When neither applies the press goes on to pick(), so with Auto on it turns Auto off and keeps
  // this mode.
  if (mode.id == modes_.current().id) {
    if (ask(panel_.arranging)) {
      openCardSoon(mode);
      return;
    }
    if (ask(panel_.moduleSurface)) {
      withAnimation(home(reduce), [&] { goHome(); });
      return;
    }
  }
  withAnimation(switching(reduce), [&] { pick(mode.id); });
}

// A pick by hand ends Auto, then leaves the card and the module surface if either is up. It adds
// no animation itself, so press() wraps it in one.
void ModeStripState::pick(const std::string& id) {
  modes_.setAuto(false);
  modes_.setManual(id);
  if (ask(panel_.cardShown) && panel_.closeCard) panel_.closeCard();
  if (ask(panel_.moduleSurface)) goHome();
}

void ModeStripState::goHome() {
  if (panel_.goHome) panel_.goHome();
}

void ModeStripState::newMode() {
  if (panel_.haptic) panel_.haptic();
  openCardSoon(std::nullopt);
}

void ModeStripState::openCardSoon(std::optional<HalvoMode> mode) {
  // A missing isOpen reads as closed, so the delayed path runs; there the panel opens even without
  // a card callback.
  if (ask(panel_.isOpen)) {
    if (panel_.openCard) panel_.openCard(mode);
    return;
  }
  if (panel_.open) panel_.open();
  // The card waits for the panel to open, and opens even when the strip is gone by then: the
  // work holds the panel's opener and the pressed mode, never the strip.
  if (!panel_.openCard) return;
  (void)loop_.after(seconds(kCardDelay), [openCard = panel_.openCard, mode] { openCard(mode); });  // never cancelled
}

void ModeStripState::pressAuto() {
  if (panel_.haptic) panel_.haptic();
  withAnimation(switching(reduceMotion()), [&] { toggleAuto(); });
}

void ModeStripState::toggleAuto() {
  if (modes_.autoOn.peek()) {
    // Taken before Auto goes off, while current() still answers with the mode on screen. Storing
    // its id as the manual pick makes that mode stay, where an older manual pick might otherwise
    // come back.
    const auto shown = modes_.current();
    modes_.setAuto(false);
    modes_.setManual(shown.id);
  } else {
    modes_.setAuto(true);
  }
}

// ---- Scrolling

void ModeStripState::reveal(const std::string& id) {
  if (contentWidth.peek() <= viewportWidth.peek()) return;
  const auto& frames = segmentFrames.peek();
  const auto it = frames.find(id);
  if (it == frames.end()) return;
  const auto frame = it->second;
  withAnimation(slide(reduceMotion()), [&] { center(frame); });
}

// Puts the segment's middle at the viewport's middle as far as the ends allow. With a 200 point
// viewport and maxPan 200, a middle at 180 gives a pan of 80, one at 60 gives 0 and one at 380
// gives 200.
void ModeStripState::center(const platform::Rect& frame) {
  pan.set(std::min(maxPan(), std::max(0.0, frame.midX() - viewportWidth.peek() * 0.5)));
}

// Pulls the row back when the range shrinks under it: if the limit drops from 200 to 120, a pan of
// 150 becomes 120 and a pan of 50 stays.
void ModeStripState::clampPan(double newMax) { pan.set(std::min(newMax, std::max(0.0, pan.peek()))); }

// The inverse of bar(): the thumb's middle goes under the pointer. With thumb 100, track 100 and
// 200 points of overflow, x = 75 gives q = 0.25 and a pan of 50.
void ModeStripState::scrub(double x, double thumb, double track) {
  const double q = std::clamp((x - thumb * 0.5) / track, 0.0, 1.0);
  pan.set(q * std::max(0.0, contentWidth.peek() - viewportWidth.peek()));
}

bool ModeStripState::handleWheel(const StripWheel& w) {
  if (contentWidth.peek() <= viewportWidth.peek()) return false;
  if (!w.near) return false;
  // Sideways movement wins; a plain vertical wheel scrolls the row when there is none. A positive
  // delta lowers the pan, towards the leading end.
  double d = w.dx != 0 ? w.dx : w.dy;
  if (!w.precise) d *= kLinePoints;
  pan.set(std::min(maxPan(), std::max(0.0, pan.peek() - d)));
  return true;
}

void ModeStripState::rowMeasured(const platform::Rect& global) {
  rowGlobal_ = global;
  contentWidth.set(global.width());
  recomputeFrames();
}

void ModeStripState::segmentMeasured(const std::string& id, const platform::Rect& global) {
  segmentGlobals_[id] = global;
  recomputeFrames();
}

// Subtracting the row's origin cancels the pan: a segment at 360 in a row at 300 gives 60, and
// after 40 points of scrolling 320 - 260 is 60 again. Walking the store's modes leaves out
// measurements of modes that are gone.
void ModeStripState::recomputeFrames() {
  std::map<std::string, platform::Rect> out;
  for (const auto& m : modes_.modes.peek())
    if (const auto it = segmentGlobals_.find(m.id); it != segmentGlobals_.end())
      out[m.id] = platform::Rect{it->second.minX() - rowGlobal_.minX(), it->second.minY() - rowGlobal_.minY(),
                                 it->second.width(), it->second.height()};
  segmentFrames.set(std::move(out));
}

// ---- Views

namespace {

// A strip button: the label on a rounded ground, hover followed through the shared pointer.
struct StripButton {
  std::string help;
  std::optional<Color> ground;
  std::function<void()> action;
  std::function<View(bool hovering)> label;
  bool reduce = false;
  // The glyph buttons' labels frame themselves; a mode's title is padded to the strip's height.
  ChipStyle chip = ChipStyle{std::nullopt, 0, 0, 7};
  View body(Ctx& ctx) const {
    auto hovering = ctx.state("hovering", false);
    const bool on = hovering.get();
    const Color fill = ground ? *ground : on ? Palette::wash055 : Palette::clear;
    View content = kitChip(label(on), chip, fill).contentShape(Shape::roundedRect(7));
    View button = Button(content, action).buttonStyle(NoPressStyle{}).help(help).accessibilityLabel(help);
    return kitHover(button, true, false, [hovering](bool in) { hovering.set(in); })
        .animation(ModeStripState::quick(reduce), on);
  }
};
}  // namespace

View ModeStrip::body(Ctx&) const {
  auto s = state;
  s->maxWidth = maxWidth;
  auto& modes = s->modes();
  const bool reduce = s->reduceMotion();
  // manualID and autoPickID are read and dropped: the reads alone subscribe this view, so a change
  // of either rebuilds it.
  const bool autoOn = modes.autoOn.get();
  (void)modes.manualID.get();
  (void)modes.autoPickID.get();
  const auto current = modes.current();
  const bool arranging = ask(s->panel().arranging);
  const bool cardShown = ask(s->panel().cardShown);
  // showsBar(), bar() and maxPan() only peek at the widths and the pan, so the reads here are what
  // ties the view to them.
  const double contentWidth = s->contentWidth.get();
  const double viewportWidth = s->viewportWidth.get();
  const double pan = s->pan.get();
  const auto frames = s->segmentFrames.get();

  std::vector<View> items;
  for (const auto& m : modes.modes.get()) {
    const bool isCurrent = m.id == current.id;
    const bool editable = isCurrent && arranging;
    const std::string id = m.id;
    const HalvoMode mode = m;
    auto label = [title = m.title, isCurrent, editable](bool hovering) {
      const Color ink = isCurrent ? Palette::strongInk : hovering ? Palette::normalInk : Palette::faintInk;
      std::vector<View> row{textStyle(12.5, HalvoType::Weight::medium).apply(Text(title)).lineLimit(1).fixedSize()};
      if (editable)
        row.push_back(View(LucideIcon{kPencil, 10, 2}).frame(10, 10).opacity(0.75).transition(Transition::opacity()));
      return HStack(VAlign::center, 5, std::move(row)).foregroundColor(ink);
    };
    View segment = View(StripButton{(editable ? "Edit " : "Switch to ") + m.title, std::nullopt,
                                    [s, mode] { s->press(mode); }, label, reduce, ChipStyle{28, 10, 10, 7}})
                       .animation(ModeStripState::quick(reduce), editable)
                       .onFrame([s, id](Rect global) { s->segmentMeasured(id, global); });
    // The prefix keeps a mode's id apart from the fixed ids of the buttons.
    items.push_back(segment.id(ViewId("segment-" + id)));
  }
  items.push_back(View(StripButton{"New mode", std::nullopt, [s] { s->newMode(); },
                                   [cardShown](bool hovering) {
                                     return View(LucideIcon{kPlus, 13, 2.2})
                                         .foregroundColor(cardShown || hovering ? Palette::strongInk : Palette::faintInk)
                                         .frame(13, 13)
                                         .frame(26, 28);
                                   },
                                   reduce})
                      .id(ViewId(std::string("new-mode"))));

  View row = HStack(VAlign::center, 2, std::move(items)).fixedSize();
  if (const auto it = frames.find(current.id); it != frames.end()) {
    const auto f = it->second;
    row = row.overlay(Shape::roundedRect(1)
                          .fill(Palette::amber)
                          .frame(std::max(0.0, f.width() - 16), 2)
                          .offset(f.minX() + 8, 0)
                          .animation(ModeStripState::slide(reduce), f)
                          .allowsHitTesting(false),
                      Alignment::bottomLeading());
  }
  row = row.onFrame([s](Rect global) { s->rowMeasured(global); });

  std::optional<double> width;
  // Room is what remains beside Auto: a maxWidth of 300 leaves 268, so 400 points of content are
  // cut to 268 and 200 points keep their 200.
  if (contentWidth > 0) width = std::min(s->room(), contentWidth);
  View viewport = ZStack(Alignment::topLeading(), {row.offset(-pan, 0)})
                      .frame(width, std::nullopt, Alignment::leading())
                      .clipped()
                      .onFrame([s](Rect global) { s->viewportWidth.set(global.width()); });
  if (s->showsBar()) {
    const auto b = s->bar();
    DragGesture drag;
    drag.minimumDistance = 0;
    drag.onChanged = [s](const DragValue& v) {
      const auto now = s->bar();
      s->scrub(v.location.x, now.thumb, now.track);
    };
    View band = ZStack(Alignment::leading(),
                       {Shape::capsule().fill(Palette::wash05).frame(viewportWidth, 3),
                        Shape::capsule().fill(Palette::fillSoft).frame(b.thumb, 3).offset(b.offset, 0)})
                    .frame(viewportWidth, 10, Alignment::leading())
                    .contentShape(Shape::rect())
                    .onDrag(drag)
                    .help("Drag to scroll your modes")
                    .accessibilityLabel("Drag to scroll your modes");
    // Added after clipped(), so the part below the viewport still shows.
    viewport = viewport.overlay(band.offset(0, 8), Alignment::bottomLeading());
  }
  if (wheelMonitor)
    viewport = viewport.background(
        wheelMonitor([s](const StripWheel& w) { return s->handleWheel(w); })
            .frame(std::nullopt, 28 + 2 * ModeStripState::kWheelReach));

  const auto reason = modes.autoReason.get();
  View autoButton = View(StripButton{autoOn ? reason.value_or("Auto is on") : "Auto: pick the mode from what is in front",
                                     autoOn ? std::optional(Palette::amber) : std::nullopt, [s] { s->pressAuto(); },
                                     [autoOn](bool hovering) {
                                       return textStyle(11, HalvoType::Weight::bold)
                                           .apply(Text("A"))
                                           .foregroundColor(autoOn     ? Color(Palette::amberInk)
                                                            : hovering ? Color(Palette::normalInk)
                                                                       : Color(Palette::faintInk))
                                           .frame(28, 28);
                                     },
                                     reduce})
                        .id(ViewId(std::string("auto")));
  const double maxPan = s->maxPan();
  // Watching the current id covers picks by hand and by Auto alike; watching the limit catches a
  // changed mode list or width.
  return HStack(VAlign::center, ModeStripState::kAutoGap, {viewport, autoButton})
      .animation(ModeStripState::quick(reduce), autoOn)
      .onChange(current.id, std::function<void(const std::string&, const std::string&)>(
                                [s](const std::string&, const std::string& now) { s->reveal(now); }))
      .onChange(maxPan, std::function<void(const double&, const double&)>(
                            [s](const double&, const double& now) { s->clampPan(now); }));
}

}  // namespace halvo
