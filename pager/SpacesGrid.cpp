/*
 * Turns a page's widget list into seats and runs the gestures that rearrange it. Free functions
 * pack the list and pick or describe layouts; the state class turns pointer reports into phases
 * and frames for drawing. A press enters through pressChanged, which tells tap, hold and drag
 * apart and calls the matching callbacks. Order and size are written to the spaces store while the
 * gesture is still going, so drop and stretchEnd only settle the picture. The list is read from
 * the store when needed and not kept here.
 */
#include "pager/SpacesGrid.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "pager/HomeGridStore.hpp"
#include "platform/Log.hpp"
#include "ui/Animation.hpp"

namespace halvo {

namespace G = SpacesGridGeometry;

namespace SpacesGrid {

platform::Size seatSize(WidgetSize size) { return {width(size), height(size)}; }

// Gaps lie only between rows: three rows give 3 * 118 + 2 * 10 = 374. Without the guard, zero rows
// would come out as -10.
double height(int rows) { return rows <= 0 ? 0 : rows * G::kSeat + (rows - 1) * G::kGap; }

std::optional<platform::Rect> seatFrame(WidgetKind kind, const std::vector<SpaceWidget>& widgets, bool bandAbove) {
  const auto packed = SpacesLayout::pack(widgets);
  for (std::size_t i = 0; i < widgets.size() && i < packed.cells.size(); ++i) {
    if (widgets[i].kind != kind) continue;
    auto f = SpacesLayout::frame(widgets[i].size, packed.cells[i].col, packed.cells[i].row);
    // Packing counts from the grid's own corner; this moves the frame to the page surface. A seat
    // at the grid's (0, 0) ends up at (-251, 44), or (-251, 98) below a band.
    f.origin.x -= G::kHalfWidth;
    f.origin.y += bandAbove ? G::kTopBelowBand : G::kTop;
    return f;
  }
  return std::nullopt;
}

// Tries the dragged widget at each position among the others, whose own order stays as it was, and
// packs each trial afresh. Nothing is stored; move() writes the winner.
std::optional<std::vector<SpaceWidget>> bestArrangement(WidgetKind kind, const std::vector<SpaceWidget>& widgets,
                                                        platform::Point toward) {
  const auto it = std::find_if(widgets.begin(), widgets.end(), [kind](const SpaceWidget& w) { return w.kind == kind; });
  if (it == widgets.end()) return std::nullopt;
  const SpaceWidget moving = *it;
  std::vector<std::pair<int, int>> spans;
  spans.reserve(widgets.size());
  std::vector<SpaceWidget> others;
  others.reserve(widgets.size());
  for (const auto& w : widgets)
    if (w.kind != kind) others.push_back(w);
  std::optional<std::vector<SpaceWidget>> best;
  double bestDistance = std::numeric_limits<double>::infinity();
  std::vector<SpaceWidget> candidate;
  // The bound is inclusive so that the last trial puts the widget after all the others. Three
  // others give four trials.
  for (std::size_t i = 0; i <= others.size(); ++i) {
    candidate = others;
    candidate.insert(candidate.begin() + static_cast<std::ptrdiff_t>(i), moving);
    spans.clear();
    for (const auto& w : candidate) spans.emplace_back(columns(w.size), rows(w.size));
    const auto placed = SeatGrid::pack(spans, G::kColumns);
    if (placed.rows > G::kMaxRows) continue;
    // Origins come back in the order of the spans, so index i is the dragged widget's own cell in
    // this trial.
    const auto cell = placed.origins[i];
    // Centres are in grid coordinates, and the point must be too. A card 118 wide in column 1 has
    // its centre at 128 + 59 = 187.
    const double cx = cell.col * G::kPitch + width(moving.size) / 2;
    const double cy = cell.row * G::kPitch + halvo::height(moving.size) / 2;
    const double d = std::hypot(cx - toward.x, cy - toward.y);
    // The strict comparison keeps the earlier trial on a tie. An undefined distance never passes
    // it, so a point that is not a number yields no arrangement.
    if (d < bestDistance) {
      bestDistance = d;
      best = candidate;
    }
  }
  return best;
}

}  // namespace SpacesGrid

platform::Rect interpolatedRect(const platform::Rect& from, const platform::Rect& to, double progress) {
  // Clamping alone would let an undefined progress through. Infinity also fails the finite test,
  // so it gives the starting rectangle, not the end one.
  const double t = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
  auto mix = [t](double a, double b) { return a + (b - a) * t; };
  return {mix(from.minX(), to.minX()), mix(from.minY(), to.minY()), std::max(1.0, mix(from.width(), to.width())),
          std::max(1.0, mix(from.height(), to.height()))};
}

std::string stretchBadgeText(WidgetSize size, bool fits) {
  // The size's numeric value is the index, so the names must stay in the enumerators' order, and a
  // new size needs a name here and in resizeHelp.
  static constexpr std::array<std::string_view, 4> names{"Small", "Medium", "Large", "Wide"};
  std::string text(names[static_cast<std::size_t>(size)]);
  if (!fits) text += " \u00B7 no room";
  return text;
}

std::string resizeHelp(WidgetKind kind) {
  static constexpr std::array<std::string_view, 4> names{"small", "medium", "large", "wide"};
  const auto& sizes = allowedSizes(kind);
  if (sizes.empty()) return "Drag to resize";
  std::string list;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    // The last joint is "or" and the earlier ones are commas: three sizes read "small, medium or
    // large", two "small or medium", and a single one gets no joint.
    if (i > 0) list += i + 1 == sizes.size() ? " or " : ", ";
    list += names[static_cast<std::size_t>(sizes[i])];
  }
  return "Drag to resize. " + std::string(title(kind)) + " comes " + list + ".";
}

// ---- The page's state -------------------------------------------------------------------

std::shared_ptr<SpacesGridState> SpacesGridState::make(PagerHost& host, platform::RunLoop& loop, HalvoMode page,
                                                       platform::Published<std::map<WidgetKind, WidgetArrival>>* arrivals,
                                                       std::function<void(WidgetKind)> onArrive) {
  return std::make_shared<SpacesGridState>(host, loop, std::move(page), arrivals, std::move(onArrive));
}

SpacesGridState::SpacesGridState(PagerHost& host, platform::RunLoop& loop, HalvoMode page,
                                 platform::Published<std::map<WidgetKind, WidgetArrival>>* arrivals,
                                 std::function<void(WidgetKind)> onArrive)
    : host_(host), loop_(loop), page_(std::move(page)), arrivals_(arrivals), onArrive_(std::move(onArrive)) {}

// Without a host hook the page counts as not arranging.
bool SpacesGridState::editing() const { return host_.arranging && host_.arranging(); }

std::vector<SpaceWidget> SpacesGridState::widgets() const {
  return host_.spaces ? host_.spaces->widgets(page_) : std::vector<SpaceWidget>{};
}

// The timer holds only a weak reference, so it does not keep a closed page alive and its work is
// skipped once the state is gone. This needs an instance owned by a shared pointer, which make()
// provides.
void SpacesGridState::after(double seconds, std::function<void(SpacesGridState&)> work) {
  std::weak_ptr<SpacesGridState> weak = weak_from_this();
  (void)loop_.after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)),
                    [weak, work = std::move(work)] {
                      if (auto s = weak.lock()) work(*s);
                    });
}

// Callers pass closures over their own locals and read the result right afterwards, so the change
// has to run before this returns.
void SpacesGridState::edit(const std::function<void()>& change) const {
  const bool reduce = host_.reduceMotion && host_.reduceMotion();
  ui::withAnimation(reduce ? ui::Animation::spring(0.16, 1.0) : ui::Animation::spring(0.46, 0.84), change);
}

void SpacesGridState::say(const std::string& text) const { sayOnToasts(text, host_.toast); }

// Narrower than the arriving phase: the arrival must also carry a starting frame. Without one the
// widget is arriving but is drawn at its seat.
bool SpacesGridState::atTile(WidgetKind kind) const {
  if (!arrivals_) return false;
  const auto& m = arrivals_->get();
  const auto it = m.find(kind);
  return it != m.end() && it->second.pageID == page_.id && it->second.from.has_value();
}

// The order of the tests is the priority: the pointer's gestures come before landing, and landing
// before an arrival. An arrival meant for another page is ignored.
WidgetPhase SpacesGridState::phase(WidgetKind kind) const {
  if (const auto& m = moving.get(); m && m->kind == kind) return WidgetPhase::lifted;
  if (const auto& s = stretching.get(); s && s->stretch.kind == kind) return WidgetPhase::stretching;
  if (landing.get() == kind) return WidgetPhase::landing;
  if (arrivals_) {
    const auto& m = arrivals_->get();
    if (const auto it = m.find(kind); it != m.end() && it->second.pageID == page_.id) return WidgetPhase::arriving;
  }
  return WidgetPhase::resting;
}

// Precedence follows phase(). A lifted card keeps its seat's size and follows the pointer; a
// stretched one keeps its origin and changes only its sides.
platform::Rect SpacesGridState::shownFrame(const SpaceWidget& widget, const platform::Rect& seat) const {
  if (const auto& m = moving.get(); m && m->kind == widget.kind)
    return {m->origin.x + m->travel.width, m->origin.y + m->travel.height, seat.width(), seat.height()};
  if (const auto& s = stretching.get(); s && s->stretch.kind == widget.kind) {
    // Travel is counted from the start of the pull, so it is added to the size at that time. The
    // stored size may already have changed during the pull, and adding to it would count the same
    // distance twice.
    const auto start = SpacesGrid::seatSize(s->stretch.start);
    const auto band = SpacesLayout::stretch(start.width + s->stretch.travel.width, start.height + s->stretch.travel.height);
    return {s->origin.x, s->origin.y, band.width, band.height};
  }
  if (arrivals_) {
    const auto& m = arrivals_->get();
    if (const auto it = m.find(widget.kind); it != m.end() && it->second.pageID == page_.id && it->second.from)
      return *it->second.from;
  }
  return seat;
}

// Uses the same stretched box as shownFrame, so the size chosen matches what is drawn under the
// pointer.
std::optional<WidgetSize> SpacesGridState::stretchTarget(const WidgetStretch& s) const {
  const auto start = SpacesGrid::seatSize(s.start);
  const auto band = SpacesLayout::stretch(start.width + s.travel.width, start.height + s.travel.height);
  return nearest(band.width, band.height, allowedSizes(s.kind));
}

std::optional<platform::Rect> SpacesGridState::outline() const {
  const auto& s = stretching.get();
  if (!s) return std::nullopt;
  const auto list = widgets();
  const auto packed = SpacesLayout::pack(list);
  // The frame stays in grid coordinates, without the shift to the page surface that seatFrame
  // makes.
  for (std::size_t i = 0; i < list.size() && i < packed.cells.size(); ++i)
    if (list[i].kind == s->stretch.kind)
      return SpacesLayout::frame(list[i].size, packed.cells[i].col, packed.cells[i].row);
  return std::nullopt;
}

std::optional<std::string> SpacesGridState::badgeText() const {
  const auto& s = stretching.get();
  if (!s || !outline()) return std::nullopt;
  const auto list = widgets();
  const auto it = std::find_if(list.begin(), list.end(), [&](const SpaceWidget& w) { return w.kind == s->stretch.kind; });
  if (it == list.end()) return std::nullopt;
  const WidgetSize current = it->size;
  // stretch() stores a new size as soon as the store accepts it, so a target that still differs
  // from the stored size is usually one that was turned down.
  const WidgetSize target = stretchTarget(s->stretch).value_or(current);
  bool fits = target == current;
  // A trial on the local copy; the store is not touched. If no resized list comes back, or it
  // needs a fourth row, the badge says there is no room.
  if (!fits)
    if (const auto resized = SpacesLayout::resizing(list, s->stretch.kind, target))
      fits = SpacesLayout::rows(*resized) < 4;
  return stretchBadgeText(target, fits);
}

// ---- Callbacks --------------------------------------------------------------------------

void SpacesGridState::tap(WidgetKind kind) {
  if (!host_.openWidget) return;
  if (host_.openWidget(kind) == WidgetOpened::nothingPlaying) say("Nothing is playing right now.");
}

void SpacesGridState::hold(WidgetKind) {
  if (!editing() && host_.setArranging) host_.setArranging(true);
}

void SpacesGridState::moveBegan(WidgetKind kind, platform::Size t) {
  // One gesture at a time: a second card cannot be lifted while another is dragged or stretched.
  if (moving.peek() || stretching.peek()) return;
  const auto list = widgets();
  const auto packed = SpacesLayout::pack(list);
  for (std::size_t i = 0; i < list.size() && i < packed.cells.size(); ++i) {
    if (list[i].kind != kind) continue;
    const auto seat = SpacesLayout::frame(list[i].size, packed.cells[i].col, packed.cells[i].row);
    landing.set(std::nullopt);
    // The travel so far is taken off the seat, so the card does not jump when lifted. With the
    // seat at x 128 and a travel of 5, the origin is 123 and the card shows at 123 + 5 = 128; at a
    // travel of 20 it shows at 143.
    moving.set(MovingWidget{kind, {seat.minX() - t.width, seat.minY() - t.height}, t});
    return;
  }
}

void SpacesGridState::move(WidgetKind kind, platform::Size t) {
  auto m = moving.peek();
  if (!m || m->kind != kind) return;
  m->travel = t;
  moving.set(*m);
  const auto list = widgets();
  const auto it = std::find_if(list.begin(), list.end(), [kind](const SpaceWidget& w) { return w.kind == kind; });
  if (it == list.end()) return;
  const auto seat = SpacesGrid::seatSize(it->size);
  // The centre of the card as drawn, not the pointer, decides the new order, so it does not matter
  // where the card was gripped.
  const platform::Point centre{m->origin.x + t.width + seat.width / 2, m->origin.y + t.height + seat.height / 2};
  const auto best = SpacesGrid::bestArrangement(kind, list, centre);
  // Pointer changes come in quick succession; when the order would stay the same, there is no
  // store edit and no new animation.
  if (!best || *best == list) return;
  const auto at = std::find_if(best->begin(), best->end(), [kind](const SpaceWidget& w) { return w.kind == kind; });
  if (at == best->end() || !host_.spaces) return;
  // The position is taken from the complete new order, with the dragged widget counted in.
  const int index = static_cast<int>(at - best->begin());
  edit([&] { (void)host_.spaces->move(kind, index, page_); });
}

void SpacesGridState::drop(WidgetKind kind) {
  const auto& m = moving.peek();
  if (!m || m->kind != kind) return;
  // The last move() has already stored the order, so dropping writes nothing and the card goes
  // from the pointer to its seat.
  moving.set(std::nullopt);
  landing.set(kind);
  after(G::kLanding, [kind](SpacesGridState& s) {
    // Another widget may have landed meanwhile, and its state must survive this timer.
    if (s.landing.peek() == kind) s.landing.set(std::nullopt);
  });
}

void SpacesGridState::stretch(WidgetKind kind, platform::Size t) {
  if (moving.peek()) return;
  const auto list = widgets();
  const auto it = std::find_if(list.begin(), list.end(), [kind](const SpaceWidget& w) { return w.kind == kind; });
  if (it == list.end()) return;
  WidgetSize start = it->size;
  platform::Point origin;
  // Later changes of the same pull keep the first size and origin. The stored size and the packing
  // can change on the way, and reading them again would shift the base under the pointer.
  if (const auto& s = stretching.peek(); s && s->stretch.kind == kind) {
    start = s->stretch.start;
    origin = s->origin;
  } else {
    const auto packed = SpacesLayout::pack(list);
    const auto i = static_cast<std::size_t>(it - list.begin());
    if (i < packed.cells.size()) origin = SpacesLayout::frame(it->size, packed.cells[i].col, packed.cells[i].row).origin;
  }
  landing.set(std::nullopt);
  // Set before any edit and kept even if the resize is refused, so the card goes on following the
  // pointer and the badge can show the refusal.
  stretching.set(StretchingWidget{{kind, start, t}, origin});
  const auto target = stretchTarget({kind, start, t});
  // Only a step to another allowed size reaches the store; movement within the same step ends
  // here.
  if (!target || *target == it->size || !host_.spaces) return;
  SpacesEditResult result = SpacesEditResult::unchanged;
  edit([&] { result = host_.spaces->resize(kind, *target, page_); });
  // The haptic and the tick belong to a size that was really stored, not to a refused one.
  if (result != SpacesEditResult::done) return;
  if (host_.haptic) host_.haptic();
  ticking.set(kind);
  after(G::kTick, [kind](SpacesGridState& s) {
    if (s.ticking.peek() == kind) s.ticking.set(std::nullopt);
  });
}

void SpacesGridState::stretchEnd(WidgetKind kind) {
  const auto& s = stretching.peek();
  if (!s || s->stretch.kind != kind) return;
  stretching.set(std::nullopt);
  landing.set(kind);
  after(G::kLanding, [kind](SpacesGridState& g) {
    if (g.landing.peek() == kind) g.landing.set(std::nullopt);
  });
}

void SpacesGridState::remove(WidgetKind kind) {
  if (!host_.spaces) return;
  // Taken before the edit, since Undo needs the widget's size and position and the store no longer
  // lists it afterwards.
  const auto before = widgets();
  const auto it = std::find_if(before.begin(), before.end(), [kind](const SpaceWidget& w) { return w.kind == kind; });
  SpacesEditResult result = SpacesEditResult::unchanged;
  edit([&] { result = host_.spaces->remove(kind, page_); });
  if (it == before.end() || result != SpacesEditResult::done) return;
  const SpaceWidget widget = *it;
  const int index = static_cast<int>(it - before.begin());
  const std::string name(title(kind));
  auto undo = host_.undo ? host_.undo() : nullptr;
  if (!undo) {
    platform::Log::line("Halvo pages: " + name + " was removed from " + quotedTitle(page_.title) +
                        " with no shell to offer Undo");
    return;
  }
  // Read at removal and kept for the Undo closure, which runs later and uses the same choice of
  // spring.
  const bool reduce = host_.reduceMotion && host_.reduceMotion();
  // The offer can outlast the page, and Undo then does nothing.
  std::weak_ptr<SpacesGridState> weak = weak_from_this();
  undo->offer(name + " removed from " + page_.title, "Undo", [weak, widget, index, reduce] {
    auto self = weak.lock();
    if (!self) return;
    auto& s = *self;
    // Marked before the widget is put back, so the mark is already there when the list changes.
    if (s.host_.restoringWidget) s.host_.restoringWidget->set(widget.kind);
    SpacesEditResult r = SpacesEditResult::unchanged;
    ui::withAnimation(reduce ? ui::Animation::spring(0.16, 1.0) : ui::Animation::spring(0.46, 0.84),
                      [&] { r = s.host_.spaces->putBack(widget, index, s.page_); });
    // Scheduled whatever the result, so a refused Undo does not leave the mark set. It is cleared
    // only if it still names this widget.
    s.after(G::kRestore, [kind = widget.kind](SpacesGridState& g) {
      if (g.host_.restoringWidget && g.host_.restoringWidget->peek() == kind) g.host_.restoringWidget->set(std::nullopt);
    });
    if (!isRefusal(r)) return;
    const std::string t(title(widget.kind));
    platform::Log::line("Halvo pages: Undo could not put " + t + " back on " + quotedTitle(s.page_.title) + " (" +
                        std::string(toString(r)) + ")");
    // A full page gets its own wording because the user can make room and needs to know how; other
    // refusals use the shared message.
    s.say(r == SpacesEditResult::full ? t + " can't go back: this space is full. Remove or shrink one first."
                                      : message(r, widget.kind));
  });
}

void SpacesGridState::arrive(WidgetKind kind) {
  if (onArrive_) onArrive_(kind);
}

void SpacesGridState::resized(WidgetKind kind) { pop(kind, WidgetPop::snap); }

// Resizes and reorders already stored during the gesture stay. A drag whose press is still down
// finds no moving state, so its later move and drop calls return early.
void SpacesGridState::arrangingChanged(bool on) {
  if (on) return;
  moving.set(std::nullopt);
  stretching.set(std::nullopt);
}

// ---- The hosts' presses -----------------------------------------------------------------

void SpacesGridState::pop(WidgetKind kind, WidgetPop which) {
  popping.modify([&](auto& m) { m[kind] = which; });
  after(G::kPop, [kind, which](SpacesGridState& s) {
    const auto& m = s.popping.peek();
    // The kind of pop is compared too: a snap that replaces a hold pop is not cut short by the
    // hold's timer.
    if (const auto it = m.find(kind); it != m.end() && it->second == which)
      s.popping.modify([&](auto& map) { map.erase(kind); });
  });
}

// The first report opens a press, and its translation is not looked at. Later ones either leave it
// a still press or make it a drag, and a drag stays one even if the pointer comes back.
void SpacesGridState::pressChanged(WidgetKind kind, platform::Size t) {
  if (!std::isfinite(t.width) || !std::isfinite(t.height)) return;
  auto it = presses_.find(kind);
  if (it == presses_.end()) {
    // The pointer went down: a new press and its hold timer.
    const std::uint64_t serial = ++pressSerial_;
    // A claim that came before the press is used up here, so it silences one click and not the
    // next.
    presses_[kind] = Press{{0, 0}, false, false, serial, claims_.erase(kind) > 0};
    after(G::kHold, [kind, serial](SpacesGridState& s) {
      auto p = s.presses_.find(kind);
      // The serial tells presses on the same card apart: if one ends and another begins within 0.5
      // s, the first timer finds a different number and does nothing.
      if (p == s.presses_.end() || p->second.serial != serial || p->second.moved || p->second.held) return;
      p->second.held = true;
      s.hold(kind);
      // The pop shows only if the page is arranging after the hold, whether it was already or the
      // host has just switched it on.
      if (s.editing()) s.pop(kind, WidgetPop::hold);
    });
    return;
  }
  Press& p = it->second;
  const bool wasMoved = p.moved;
  p.travel = t;
  // Straight-line distance: (3, 4) is 5 points and starts a drag, (2, 3) is about 3.6 and does
  // not, and exactly 4 is still a press.
  if (!wasMoved && std::hypot(t.width, t.height) > G::kMoveThreshold) {
    p.moved = true;
    p.serial = ++pressSerial_;  // the hold timer no longer names this press
    // Outside arranging and before the hold, the press is only marked as moved. No card is lifted,
    // and the release is neither a tap nor a drop.
    if (p.held || editing()) moveBegan(kind, t);
    return;
  }
  if (p.moved && (p.held || editing())) move(kind, t);
}

void SpacesGridState::pressEnded(WidgetKind kind) {
  const auto it = presses_.find(kind);
  if (it == presses_.end()) return;
  // Copied before the entry is erased, since the decisions below still need it.
  const Press p = it->second;
  presses_.erase(it);
  if (p.moved) {
    if (p.held || editing()) drop(kind);
    return;
  }
  // Only a short, still press outside arranging opens the widget, and only if no control of the
  // face has claimed it.
  if (!p.held && !editing() && !p.claimed) tap(kind);
}

void SpacesGridState::pressCancelled(WidgetKind kind) {
  presses_.erase(kind);
  // A claim still waiting for its press goes too, or it would swallow the next tap on this card.
  claims_.erase(kind);
}

// Works in either order: an open press is marked directly, otherwise the claim waits for the next
// pressChanged of this kind.
void SpacesGridState::pressClaimed(WidgetKind kind) {
  // The face's controls see the press before the card does.
  if (auto it = presses_.find(kind); it != presses_.end())
    it->second.claimed = true;
  else
    claims_.insert(kind);
}

}  // namespace halvo
