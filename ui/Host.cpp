#include "ui/Host.hpp"

#include <cairo.h>
#include <cxxabi.h>

#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "ui/Controls.hpp"
#include "ui/SidewaysScroller.hpp"
#include "ui/WindowSight.hpp"
#include "ui/detail/HostCore.hpp"
#include "ui/detail/Impls.hpp"

namespace halvo::ui {
namespace detail {

double zIndexOf(const Node& n);
bool keyToField(Node* focus, const KeyEvent& e);
bool textTruncated(const Node& n);
bool scrollBy(Node& n, const ScrollEvent& e);
bool holdsMoreThanShown(const Node& n);
bool scrollsSideways(const Node& n);
Node* editableField(Node* n);
// A text field below `n` that takes typing (not read-only).
bool typesIntoField(Node* n);
// A press in a multi-line editor puts its caret there (Shift: extends the selection).
void pressInEditor(Node* field, Point location, unsigned modifiers);

namespace {
class RootImpl final : public ViewImpl {};

bool enabled(const Node& n) { return !n.env || n.env->get(env::isEnabled); }

std::vector<Node*> chainOf(Node* n) {
  std::vector<Node*> out;
  for (; n; n = n->parent) out.push_back(n);
  return out;
}

template <class F>
void walk(Node& n, F&& f) {
  f(n);
  for (auto& c : n.children) walk(*c, f);
}

bool subtreeAnimating(const Node& n) {
  if (n.animating) return true;
  for (auto& c : n.children)
    if (subtreeAnimating(*c)) return true;
  return false;
}
}  // namespace

HostCore::HostCore(View r, Size s, platform::Clock& clock, platform::Executor* ex, EnvValues e)
    : root(std::move(r)), size(s), env(std::make_shared<const EnvValues>(std::move(e))), executor(ex), clock_(clock),
      start_(clock.now()) {
  top.host = this;
  top.view = std::make_shared<RootImpl>();
  top.env = env;
}

HostCore::~HostCore() {
  *alive = false;
  for (auto& c : top.children) {
    walk(*c, [](Node& n) {
      if (n.reader) n.reader->node = nullptr;
    });
  }
  // Told before anything is unmounted; they get the executor, not the host.
  auto gone = std::move(whenGone);
  for (auto& [ticket, fn] : gone) fn(executor);
  // Unmount hooks may post work; nothing runs after the host is gone.
  auto children = std::move(top.children);
  for (auto& c : children) {
    walk(*c, [](Node& n) { n.view->unmounted(n); });
  }
  afterCommit_.clear();
}

double HostCore::now() const { return std::chrono::duration<double>(clock_.now() - start_).count(); }

void HostCore::invalidate(Node* n) {
  n->dirty = true;
  for (Node* p = n->parent; p; p = p->parent) p->dirtyBelow = true;
  const Transaction* t = currentTransaction();
  n->written = true;
  n->writtenTxn = t ? std::optional<Transaction>(*t) : std::nullopt;
  if (t) pendingTxn = *t;
  requestUpdate();
}

void HostCore::requestUpdate() {
  needsUpdate = true;
  if (updating) return;
  if (executor && !postedUpdate) {
    postedUpdate = true;
    auto a = alive;
    executor->post([this, a] {
      if (*a) update();
    });
  }
  if (onNeedsUpdate && *onNeedsUpdate) (*onNeedsUpdate)();
}

void HostCore::noteAnimating(Node* n) {
  n->animating = true;
  animating_.insert(n);
}

void HostCore::setPerFrame(Node* n, bool on) {
  if (on)
    perFrame_.insert(n);
  else
    perFrame_.erase(n);
}

bool HostCore::contains(const Node* n) const {
  std::function<bool(const Node&)> find = [&](const Node& x) {
    if (&x == n) return true;
    for (auto& c : x.children)
      if (find(*c)) return true;
    return false;
  };
  return find(top);
}

void HostCore::matchedLeft(const std::string& key, Node* n) {
  auto it = matched_.find(key);
  if (it != matched_.end() && it->second.node == n) {
    it->second.node = nullptr;
    it->second.leftGen = gen;
  }
}

void HostCore::forget(Node* n) {
  // What it drew goes with it.
  if (n->mounted) damageCut(*n);
  animating_.erase(n);
  perFrame_.erase(n);
  std::erase(inserts_, n);
  std::erase(removing_, n);
  std::erase(hovered_, n);
  if (focus_ == n) focus_ = nullptr;
  if (dropTarget_ == n) dropTarget_ = nullptr;
  if (press_) {
    std::erase(press_->chain, n);
    std::erase(press_->simultaneous, n);
    if (press_->dragNode == n) press_->dragNode = nullptr;
  }
}

std::shared_ptr<bool> HostCore::addTimer(double delay, double interval, std::function<void()> fn,
                                         std::shared_ptr<bool> a) {
  if (!a) a = std::make_shared<bool>(true);
  timers_.push_back({now() + std::max(0.0, delay), interval, std::move(fn), a, timerOrder_++});
  if (onNeedsUpdate && *onNeedsUpdate) (*onNeedsUpdate)();
  return a;
}

void HostCore::update() {
  postedUpdate = false;
  if (updating) return;
  if (!needsUpdate && !rootChanged && !sizeChanged) return;
  updating = true;
  needsUpdate = false;
  auto txn = std::move(pendingTxn);
  pendingTxn.reset();
  pass(txn);
  // Views inserted this update move from their transition's active state to identity.
  for (int round = 0; round < 4 && !inserts_.empty(); ++round) {
    auto ins = std::move(inserts_);
    inserts_.clear();
    for (Node* t : ins) {
      t->slot<bool>("active") = false;
      t->dirty = true;
      for (Node* p = t->parent; p; p = p->parent) p->dirtyBelow = true;
    }
    pass(txn);
  }
  finishRemovals();
  updating = false;
  needsDisplay = true;
  runAfterCommit();
  // Content that moved under a resting pointer is hovered (or left) as if it moved.
  if (pointerAt_ && !press_) updateHover(*pointerAt_, true);
  if (onNeedsDisplay && *onNeedsDisplay) (*onNeedsDisplay)();
  if (needsUpdate) {
    needsUpdate = false;
    requestUpdate();
  }
}

void HostCore::pass(const std::optional<Transaction>& txn) {
  ++gen;
  BuildCtx ctx;
  ctx.host = this;
  ctx.env = env;
  ctx.txn = txn;
  ctx.gen = gen;
  bool built = false;
  if (rootChanged || sizeChanged) damageAll();
  if (rootChanged) {
    rootChanged = false;
    top.env = env;
    buildSingle(top, root, ctx);
    built = true;
  } else if (top.dirtyBelow || top.dirty) {
    refreshDirty(top, ctx);
    built = true;
  }
  if (built || sizeChanged) {
    sizeChanged = false;
    layout();
  }
  bool anim = false;
  commit(top, txn, {0, 0}, {0, 0}, anim, false);
}

// Layout runs again when a lazy stack measured rows it had assumed heights for.
constexpr int kLayoutPassesAtMost = 4;

void HostCore::layout() {
  top.frame = {0, 0, size.width, size.height};
  for (int pass = 0; pass < kLayoutPassesAtMost; ++pass) {
    relayout = false;
    LayoutCtx lc;
    for (auto& c : top.children) {
      if (c->removing) {
        placeNode(*c, c->frame, lc);
        continue;
      }
      // The root sits at its own size, centred.
      Size s = sizeOf(*c, ProposedSize::of(size), lc);
      placeNode(*c, rectOf(alignIn(size, s, Alignment::center()), s), lc);
    }
    if (!relayout) break;
  }
}

void HostCore::commit(Node& n, const std::optional<Transaction>& inherited, Point parentGlobal, Point parentShown,
                      bool& anyAnim, bool damaged) {
  const Point global{parentGlobal.x + n.frame.minX(), parentGlobal.y + n.frame.minY()};
  const Point shown{parentShown.x + n.ax.value, parentShown.y + n.ay.value};
  // A subtree nothing changed in, laid out and shown where it was, has nothing to commit.
  if (&n != &top && n.mounted && !n.needsCommit && !n.animating && global == n.committedAt && shown == n.committedShown &&
      n.ax.target == n.frame.minX() && n.ay.target == n.frame.minY() && n.aw.target == n.frame.width() &&
      n.ah.target == n.frame.height())
    return;
  n.needsCommit = false;
  // A change that moves, resizes, adds or takes away repaints all inside the nearest view
  // that cuts its children to its frame (whole without one); one that keeps every frame
  // where it was repaints the ink of the node that was built again.
  if (&n != &top && !damagedAll_ &&
      (!n.mounted || global != n.committedAt || shown != n.committedShown || n.ax.target != n.frame.minX() ||
       n.ay.target != n.frame.minY() || n.aw.target != n.frame.width() || n.ah.target != n.frame.height())) {
    damageCut(n);
  }
  n.committedAt = global;
  n.committedShown = shown;
  const std::optional<Transaction>& txn = n.builtGen == gen ? n.txn : inherited;
  bool first = !n.mounted;
  const Animation* anim = (!first && txn && txn->animation && !txn->disablesAnimations) ? &*txn->animation : nullptr;
  double t = now();
  bool active = false;
  auto apply = [&](AnimatedScalar& s, double to) {
    if (first || s.target != to) {
      if (anim && !first)
        s.retarget(to, *anim, t);
      else
        s.jump(to);
    }
    active |= s.active;
  };
  if (&n != &top) {
    apply(n.ax, n.frame.minX());
    apply(n.ay, n.frame.minY());
    apply(n.aw, n.frame.width());
    apply(n.ah, n.frame.height());
    // Where it shows from now on: a jump lands at once.
    n.committedShown = {parentShown.x + n.ax.value, parentShown.y + n.ay.value};
    std::vector<double> vals;
    n.view->animatable(vals);
    // Moving, turning or spreading what is below repaints where it was and where it is;
    // a colour, a cut or an opacity repaints the node's ink.
    bool moved = false;
    std::optional<Rect> before;
    if (!damagedAll_ && n.mounted) {
      const auto* e = implAs<EffectImpl>(n.view.get());
      const bool moves = e && e->kind != EffectImpl::Kind::opacity;
      bool changed = n.values.size() != vals.size();
      for (std::size_t i = 0; moves && !changed && i < vals.size(); ++i) changed = n.values[i].target != vals[i];
      if (changed && n.values.size() != vals.size()) damageCut(n);
      else if (changed) moved = true, before = inkOnScreen(n);
    }
    if (n.values.size() != vals.size()) {
      n.values.assign(vals.size(), AnimatedScalar{});
      for (std::size_t i = 0; i < vals.size(); ++i) n.values[i].jump(vals[i]);
    } else {
      for (std::size_t i = 0; i < vals.size(); ++i) apply(n.values[i], vals[i]);
    }
    if (moved) damageMoved(n, before);
    if (auto* m = implAs<HookImpl>(n.view.get()); m && m->kind == HookImpl::Kind::matched) {
      // Matching goes by what is on screen (offsets included).
      Point g = globalOrigin(n);
      auto it = matched_.find(m->matchKey);
      if (first && it != matched_.end() && it->second.node != &n && txn && txn->animation && !txn->disablesAnimations &&
          (it->second.node || it->second.leftGen == gen)) {
        // Start where the other view with this id was, then fly to our own frame.
        Rect from = it->second.global;
        n.ax.jump(n.frame.minX() + from.minX() - g.x);
        n.ay.jump(n.frame.minY() + from.minY() - g.y);
        n.aw.jump(from.width());
        n.ah.jump(from.height());
        n.ax.retarget(n.frame.minX(), *txn->animation, t);
        n.ay.retarget(n.frame.minY(), *txn->animation, t);
        n.aw.retarget(n.frame.width(), *txn->animation, t);
        n.ah.retarget(n.frame.height(), *txn->animation, t);
        active = true;
      }
      if (!n.removing) matched_[m->matchKey] = {Rect{g.x, g.y, n.frame.width(), n.frame.height()}, &n, 0};
    }
    if (active) {
      noteAnimating(&n);
    } else if (n.animating) {
      n.animating = false;
      animating_.erase(&n);
    }
    n.mounted = true;
    if (first || n.builtGen == gen) n.view->committed(n, first);
    else if (implAs<HookImpl>(n.view.get())) n.view->committed(n, false);
  }
  anyAnim |= active;
  // Built again with its frames in place: its ink is repainted, which covers all below.
  if (&n != &top && !damaged && !damagedAll_ && n.builtGen == gen && n.repaints) {
    damage(n);
    damaged = true;
  }
  const Point o = n.view->contentOffset(n);
  const Point childShown{n.committedShown.x + o.x, n.committedShown.y + o.y};
  for (auto& c : n.children) commit(*c, txn, global, childShown, anyAnim, damaged);
}

void HostCore::finishRemovals() {
  auto list = removing_;
  for (Node* n : list) {
    if (std::find(removing_.begin(), removing_.end(), n) == removing_.end()) continue;
    if (subtreeAnimating(*n)) continue;
    Node* parent = n->parent;
    std::erase(removing_, n);
    auto it = std::find_if(parent->children.begin(), parent->children.end(),
                           [n](const std::unique_ptr<Node>& c) { return c.get() == n; });
    if (it == parent->children.end()) continue;
    auto owned = std::move(*it);
    parent->children.erase(it);
    needsPlaceUp(parent);
    forgetPriorityUp(*parent);
    walk(*owned, [](Node& x) {
      if (x.reader) x.reader->node = nullptr;
    });
    walk(*owned, [this](Node& x) {
      x.view->unmounted(x);
      forget(&x);
    });
    needsDisplay = true;
  }
}

void HostCore::runAfterCommit() {
  for (int round = 0; round < 8 && !afterCommit_.empty(); ++round) {
    auto fns = std::move(afterCommit_);
    afterCommit_.clear();
    for (auto& f : fns) f();
  }
}

void HostCore::tick() {
  double t = now();
  // Timers in deadline order, each seeing the time it was due at.
  for (int guard = 0; guard < 10000; ++guard) {
    auto it = std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
      return a.due < b.due || (a.due == b.due && a.order < b.order);
    });
    if (it == timers_.end() || it->due > t + 1e-6) break;
    Timer tm = std::move(*it);
    timers_.erase(it);
    if (!*tm.alive) continue;
    if (tm.interval > 0) timers_.push_back({tm.due + tm.interval, tm.interval, tm.fn, tm.alive, timerOrder_++});
    tm.fn();
  }
  std::vector<Node*> anims(animating_.begin(), animating_.end());
  for (Node* n : anims) {
    if (!animating_.count(n)) continue;
    bool any = false, moved = false, valuesMoved = false;
    const auto* e = implAs<EffectImpl>(n->view.get());
    const bool movesBelow = e && e->kind != EffectImpl::Kind::opacity;
    const std::optional<Rect> before = movesBelow && !damagedAll_ ? inkOnScreen(*n) : std::nullopt;
    for (auto* s : {&n->ax, &n->ay, &n->aw, &n->ah}) {
      const double was = s->value;
      any |= s->step(t);
      moved |= s->value != was;
    }
    for (auto& s : n->values) {
      const double was = s.value;
      any |= s.step(t);
      valuesMoved |= s.value != was;
    }
    if (moved) {
      damageCut(*n);
    } else if (valuesMoved && !damagedAll_) {
      // Colours, cuts and opacities repaint their ink; what moves the pixels below, where
      // they were and are.
      if (movesBelow)
        damageMoved(*n, before);
      else
        damage(*n);
    }
    if (perFrame_.count(n)) invalidate(n);
    if (!any) {
      n->animating = false;
      animating_.erase(n);
      // Frames reported below it were taken where the move began: commit again at rest.
      for (Node* p = n; p && !p->needsCommit; p = p->parent) p->needsCommit = true;
      needsUpdate = true;
    }
    needsDisplay = true;
  }
  std::vector<Node*> frames(perFrame_.begin(), perFrame_.end());
  for (Node* n : frames) {
    auto* tl = implAs<TimelineImpl>(n->view.get());
    if (!tl) continue;
    double built = n->slot<double>("built");
    if (t - built >= 1.0 / std::max(1.0, tl->schedule.maxFps) - 1e-6) invalidate(n);
  }
  finishRemovals();
  if (needsDisplay && onNeedsDisplay && *onNeedsDisplay) (*onNeedsDisplay)();
  update();
}

bool HostCore::wantsFrame() const {
  if (!animating_.empty() || !removing_.empty()) return true;
  for (Node* n : perFrame_)
    if (implAs<TimelineImpl>(n->view.get())) return true;
  return false;
}

std::optional<double> HostCore::nextDeadline() const {
  std::optional<double> d;
  for (auto& t : timers_)
    if (*t.alive && (!d || t.due < *d)) d = t.due;
  return d;
}

namespace {
// Past this many pieces one repaint of the whole costs less than keeping track.
constexpr std::size_t kDamagePiecesAtMost = 256;
}  // namespace

void HostCore::damage(const Node& n) {
  if (damagedAll_) return;
  const auto ink = inkOnScreen(n);
  // Not known (a node not shown yet, a large subtree): all inside its cut.
  if (!ink) return damageCut(n);
  if (damage_.size() >= kDamagePiecesAtMost) return damageAll();
  if (!ink->isEmpty()) damage_.push_back(*ink);
}

void HostCore::damageMoved(const Node& n, const std::optional<Rect>& before) {
  if (damagedAll_) return;
  const auto after = inkOnScreen(n);
  if (!before || !after) return damageCut(n);
  if (damage_.size() + 2 > kDamagePiecesAtMost) return damageAll();
  if (!before->isEmpty()) damage_.push_back(*before);
  if (!after->isEmpty()) damage_.push_back(*after);
}

void HostCore::damageCut(const Node& n) {
  if (damagedAll_) return;
  const auto cut = cutOnScreen(n);
  if (!cut || damage_.size() >= kDamagePiecesAtMost) return damageAll();
  if (cut->isEmpty()) return;
  // Every row of a list that moves names the same cut.
  for (const Rect& r : damage_)
    if (r.minX() <= cut->minX() && r.minY() <= cut->minY() && r.maxX() >= cut->maxX() && r.maxY() >= cut->maxY()) return;
  damage_.push_back(*cut);
}

namespace {
struct PixelBox {
  int x0, y0, x1, y1;
  double area() const { return double(x1 - x0) * (y1 - y0); }
  PixelBox joined(const PixelBox& o) const {
    return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
  }
};

// Gathers the changed boxes into a few, each repainted at once: boxes join while the box
// around them is not much larger than they are.
std::vector<PixelBox> gathered(std::vector<PixelBox> boxes) {
  constexpr double kEmptyShareAtMost = 0.5;
  for (bool joined = true; joined;) {
    joined = false;
    for (std::size_t i = 0; i < boxes.size() && !joined; ++i)
      for (std::size_t k = i + 1; k < boxes.size() && !joined; ++k) {
        const PixelBox both = boxes[i].joined(boxes[k]);
        if (both.area() * (1 - kEmptyShareAtMost) <= boxes[i].area() + boxes[k].area()) {
          boxes[i] = both;
          boxes.erase(boxes.begin() + static_cast<long>(k));
          joined = true;
        }
      }
  }
  return boxes;
}
}  // namespace

void HostCore::renderChanged(cairo_t* cr, double scale) {
  cairo_matrix_t at;
  cairo_get_matrix(cr, &at);
  const bool plain = at.xx == 1 && at.yy == 1 && at.xy == 0 && at.yx == 0 && at.x0 == 0 && at.y0 == 0;
  if (damagedAll_ || scale != renderedScale_ || !plain) return render(cr, scale);
  if (damage_.empty()) {
    needsDisplay = false;
    return;
  }
  // Whole pixels inside the target.
  double cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
  cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
  std::vector<PixelBox> boxes;
  for (const Rect& r : damage_) {
    const double x0 = std::max(cx0, std::floor(r.minX() * scale)), y0 = std::max(cy0, std::floor(r.minY() * scale));
    const double x1 = std::min(cx1, std::ceil(r.maxX() * scale)), y1 = std::min(cy1, std::ceil(r.maxY() * scale));
    if (x1 > x0 && y1 > y0)
      boxes.push_back({static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1)});
  }
  boxes = gathered(std::move(boxes));
  double area = 0;
  for (const auto& b : boxes) area += b.area();
  // Most of the picture changed, or in many places: painting it whole costs less.
  constexpr std::size_t kRepaintsAtMost = 4;
  if (area > 0.5 * (cx1 - cx0) * (cy1 - cy0) || boxes.size() > kRepaintsAtMost) return render(cr, scale);
  damage_.clear();
  needsDisplay = false;
  // Each box is painted on a scratch surface larger than it and copied back: cairo draws a
  // curve's pixels within a few pixels of a surface's or clip's edge a shade differently, so
  // a box painted to its own edge (or 4 px past it, for a ring's stroke at the box's edge)
  // would not give the pixels a whole repaint gives.
  constexpr int kScratchEdgePx = 16;
  for (const auto& b : boxes) {
    const int ox = b.x0 - kScratchEdgePx, oy = b.y0 - kScratchEdgePx;
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, b.x1 - b.x0 + 2 * kScratchEdgePx,
                                                          b.y1 - b.y0 + 2 * kScratchEdgePx);
    cairo_t* sc = cairo_create(scratch);
    cairo_translate(sc, -ox, -oy);
    cairo_scale(sc, scale, scale);
    PaintCtx pc;
    pc.cr = sc;
    paintChildren(top, pc);
    cairo_destroy(sc);
    cairo_surface_flush(scratch);
    cairo_save(cr);
    cairo_rectangle(cr, b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
    cairo_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, scratch, ox, oy);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(scratch);
  }
}

void HostCore::render(cairo_t* cr, double scale) {
  damagedAll_ = false;
  damage_.clear();
  renderedScale_ = scale;
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_scale(cr, scale, scale);
  PaintCtx pc;
  pc.cr = cr;
  paintChildren(top, pc);
  cairo_restore(cr);
  needsDisplay = false;
}

// ---- Input ---------------------------------------------------------------------------------

Point HostCore::globalOrigin(const Node& n) const {
  Point g{n.ax.value, n.ay.value};
  for (const Node* p = n.parent; p; p = p->parent) {
    Point o = p->view->contentOffset(*p);
    g = {g.x + p->ax.value + o.x, g.y + p->ay.value + o.y};
  }
  return g;
}

namespace {
// `wheel`: a scroll view counts as hit anywhere inside it where none of its children is.
Node* hit(Node& n, Point local, bool wheel = false) {
  if (n.removing || n.unshown || n.view->isEmpty() || n.view->passesHits(n)) return nullptr;
  Point q{local.x - n.ax.value, local.y - n.ay.value};
  if (n.view->clipsHits() && !Rect{0, 0, n.aw.value, n.ah.value}.contains(q)) return nullptr;
  Point co = n.view->contentOffset(n);
  Point qc{q.x - co.x, q.y - co.y};
  std::vector<Node*> order;
  // A mask only shapes what shows through it: hits go to the content, not to the mask.
  const auto* e = implAs<EffectImpl>(n.view.get());
  if (e && e->kind == EffectImpl::Kind::mask) {
    if (Node* c = liveChild(n, 0)) order.push_back(c);
  } else {
    for (auto& c : n.children) order.push_back(c.get());
  }
  std::stable_sort(order.begin(), order.end(), [](Node* a, Node* b) { return zIndexOf(*a) < zIndexOf(*b); });
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    if (Node* h = hit(**it, qc, wheel)) return h;
  if (n.view->hitTest(n, q)) return &n;
  if (wheel && n.view->takesWheelAnywhere() && Rect{0, 0, n.aw.value, n.ah.value}.contains(q)) return &n;
  return nullptr;
}

template <class T>
std::pair<Node*, const T*> firstIn(const std::vector<Node*>& chain, const std::function<bool(const T&, Node&)>& ok) {
  for (Node* n : chain)
    if (auto* t = implAs<T>(n->view.get()); t && ok(*t, *n)) return {n, t};
  return {nullptr, nullptr};
}
}  // namespace

Node* HostCore::hitTest(Point p) const {
  auto& self = const_cast<HostCore&>(*this);
  std::vector<Node*> order;
  for (auto& c : self.top.children) order.push_back(c.get());
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    if (Node* h = hit(**it, p)) return h;
  return nullptr;
}

void HostCore::updateHover(Point p, bool inside) {
  std::vector<Node*> now;
  if (inside)
    for (Node* n : chainOf(hitTest(p)))
      if (auto* g = implAs<GestureImpl>(n->view.get()); g && g->kind == GestureImpl::Kind::hover) now.push_back(n);
  auto old = hovered_;
  hovered_ = now;
  for (Node* n : old)
    if (std::find(now.begin(), now.end(), n) == now.end()) {
      n->slot<bool>("inside") = false;
      static_cast<const GestureImpl*>(n->view.get())->hover(false);
    }
  for (auto it = now.rbegin(); it != now.rend(); ++it)
    if (std::find(old.begin(), old.end(), *it) == old.end()) {
      (*it)->slot<bool>("inside") = true;
      static_cast<const GestureImpl*>((*it)->view.get())->hover(true);
    }
}

namespace {
bool inside(const HostCore& h, const Node& n, Point p) {
  Point g = h.globalOrigin(n);
  return Rect{g.x, g.y, n.aw.value, n.ah.value}.contains(p);
}
DragValue dragValue(const HostCore& h, const Node& n, const DragGesture& g, Point start, Point at) {
  Point o = g.global ? Point{0, 0} : h.globalOrigin(n);
  return {{start.x - o.x, start.y - o.y}, {at.x - o.x, at.y - o.y}, {at.x - start.x, at.y - start.y}};
}
void setPressed(Node* b, bool on) {
  if (!b) return;
  auto& p = b->slot<bool>("pressed");
  if (p == on) return;
  p = on;
  b->host->invalidate(b);
}
}  // namespace

bool HostCore::controlAt(Point p) const {
  for (Node* n : chainOf(hitTest(p))) {
    if (!enabled(*n)) continue;
    if (implAs<ButtonImpl>(n->view.get())) return true;
    if (auto* g = implAs<GestureImpl>(n->view.get()); g && g->kind == GestureImpl::Kind::dragSource)
      return true;
  }
  return false;
}

bool HostCore::tapAt(Point p) const {
  for (Node* n : chainOf(hitTest(p)))
    if (auto* g = implAs<GestureImpl>(n->view.get()); g && g->kind == GestureImpl::Kind::tap && enabled(*n))
      return true;
  return false;
}

void HostCore::dropPress() {
  if (!press_) return;
  Press p = std::move(*press_);
  press_.reset();
  if (p.longPressTimer) *p.longPressTimer = false;
  // Copies first: a callback may take its own view (and the others) away.
  std::vector<std::function<void()>> cancels;
  auto add = [&cancels](const Node* n) {
    if (auto* g = static_cast<const GestureImpl*>(n->view.get()); g->dragGesture.onCancelled)
      cancels.push_back(g->dragGesture.onCancelled);
  };
  for (Node* n : p.simultaneous) add(n);
  if (p.dragging && p.dragNode) add(p.dragNode);
  for (Node* n : p.chain)
    if (implAs<ButtonImpl>(n->view.get())) setPressed(n, false);
  for (auto& c : cancels) c();
}

bool HostCore::pointer(const PointerEvent& e) {
  using K = PointerEvent::Kind;
  switch (e.kind) {
    case K::leave:
      pointerAt_.reset();
      updateHover({}, false);
      return false;
    case K::move: {
      pointerAt_ = e.location;
      updateHover(e.location, true);
      if (!press_) return false;
      press_->last = e.location;
      // A press that travels too far is no longer a hold.
      if (press_->longPressTimer && !press_->longPressFired &&
          std::hypot(e.location.x - press_->start.x, e.location.y - press_->start.y) > press_->longPressReach) {
        *press_->longPressTimer = false;
        press_->longPressTimer.reset();
      }
      // A press that became a hold stays one: it never turns into a drag out.
      if (!press_->dragging && !press_->longPressFired) {
        auto [sn, sg] = firstIn<GestureImpl>(press_->chain, [](const GestureImpl& g, Node& n) {
          return g.kind == GestureImpl::Kind::dragSource && enabled(n);
        });
        const double dist = std::hypot(e.location.x - press_->start.x, e.location.y - press_->start.y);
        if (sn && (sg->dragStartsBeyond ? dist > *sg->dragStartsBeyond : dist >= kDragSourceStart)) {
          for (Node* n : press_->chain)
            if (implAs<ButtonImpl>(n->view.get())) setPressed(n, false);
          // Read before the payload's maker runs: what it changes may rebuild the source.
          const Point origin = globalOrigin(*sn), pressed = press_->start;
          const Size bounds{sn->aw.value, sn->ah.value};
          dropPress();
          auto ended = sg->ended;
          DropPayload payload = sg->payload ? sg->payload() : DropPayload{};
          payload.sourceSize = bounds;
          payload.pressedAt = {pressed.x - origin.x, pressed.y - origin.y};
          if (onDragOut && *onDragOut)
            (*onDragOut)(std::move(payload), [ended](bool accepted) {
              if (ended) ended(accepted);
            });
          else if (ended)
            ended(false);
          return true;
        }
      }
      // Simultaneous drags run alongside whatever else takes the press.
      double moved = std::hypot(e.location.x - press_->start.x, e.location.y - press_->start.y);
      for (Node* n : press_->chain) {
        auto* g = implAs<GestureImpl>(n->view.get());
        if (!g || g->kind != GestureImpl::Kind::drag || !g->dragGesture.simultaneous || !enabled(*n)) continue;
        auto& active = press_->simultaneous;
        bool on = std::find(active.begin(), active.end(), n) != active.end();
        if (!on && moved >= g->dragGesture.minimumDistance) {
          active.push_back(n);
          on = true;
        }
        if (on && g->dragGesture.onChanged) g->dragGesture.onChanged(dragValue(*this, *n, g->dragGesture, press_->start, e.location));
      }
      auto [dn, dg] = firstIn<GestureImpl>(press_->chain, [](const GestureImpl& g, Node& n) {
        return g.kind == GestureImpl::Kind::drag && !g.dragGesture.simultaneous && enabled(n);
      });
      if (dn && !press_->dragging &&
          std::hypot(e.location.x - press_->start.x, e.location.y - press_->start.y) >= dg->dragGesture.minimumDistance) {
        press_->dragging = true;
        press_->dragNode = dn;
        for (Node* n : press_->chain)
          if (implAs<ButtonImpl>(n->view.get())) setPressed(n, false);
      }
      if (press_->dragging && press_->dragNode) {
        auto* g = static_cast<const GestureImpl*>(press_->dragNode->view.get());
        if (g->dragGesture.onChanged)
          g->dragGesture.onChanged(dragValue(*this, *press_->dragNode, g->dragGesture, press_->start, e.location));
        return true;
      }
      auto [bn, bi] = firstIn<ButtonImpl>(press_->chain, [](const ButtonImpl&, Node& n) { return enabled(n); });
      if (bn) setPressed(bn, inside(*this, *bn, e.location));
      return true;
    }
    case K::down: {
      Node* h = hitTest(e.location);
      if (!h) return false;
      if (e.button == 3) {
        auto [sn, sg] = firstIn<GestureImpl>(chainOf(h), [](const GestureImpl& g, Node& n) {
          return g.kind == GestureImpl::Kind::secondaryClick && enabled(n);
        });
        if (!sn) return false;
        dropPress();
        // Copies, as a button runs its action: the gesture may take its own view away.
        if (sg->pressedAt) {
          const Point o = globalOrigin(*sn);
          const auto pressed = sg->pressedAt;
          pressed(PressLocation{e.location, Point{e.location.x - o.x, e.location.y - o.y}});
        } else if (sg->action) {
          const auto act = sg->action;
          act();
        }
        return true;
      }
      dropPress();
      Press p;
      p.start = p.last = e.location;
      p.chain = chainOf(h);
      p.clickCount = e.clickCount;
      press_ = std::move(p);
      auto [bn, bi] = firstIn<ButtonImpl>(press_->chain, [](const ButtonImpl&, Node& n) { return enabled(n); });
      if (bn) setPressed(bn, true);
      auto [ln, lg] = firstIn<GestureImpl>(press_->chain, [](const GestureImpl& g, Node& n) {
        return g.kind == GestureImpl::Kind::longPress && enabled(n);
      });
      if (ln) {
        auto a = std::make_shared<bool>(true);
        press_->longPressTimer = a;
        press_->longPressReach = lg->maximumDistance;
        auto action = lg->action;
        addTimer(lg->duration, 0, [this, action] {
          if (!press_ || press_->dragging) return;
          press_->longPressFired = true;
          for (Node* n : press_->chain)
            if (implAs<ButtonImpl>(n->view.get())) setPressed(n, false);
          action();
        }, a);
      }
      // Simultaneous drags that need no distance start with the press too, beside
      // whatever else takes it.
      for (Node* n : press_->chain) {
        auto* g = implAs<GestureImpl>(n->view.get());
        if (!g || g->kind != GestureImpl::Kind::drag || !g->dragGesture.simultaneous ||
            g->dragGesture.minimumDistance > 0 || !enabled(*n))
          continue;
        press_->simultaneous.push_back(n);
        if (g->dragGesture.onChanged) g->dragGesture.onChanged(dragValue(*this, *n, g->dragGesture, press_->start, press_->start));
      }
      // A drag that needs no distance starts with the press, so a plain click counts as a
      // drag of no length.
      if (auto [dn, dg] = firstIn<GestureImpl>(press_->chain, [](const GestureImpl& g, Node& n) {
            return g.kind == GestureImpl::Kind::drag && !g.dragGesture.simultaneous && enabled(n);
          });
          dn && dg->dragGesture.minimumDistance <= 0) {
        press_->dragging = true;
        press_->dragNode = dn;
        if (bn) setPressed(bn, false);
        if (dg->dragGesture.onChanged) dg->dragGesture.onChanged(dragValue(*this, *dn, dg->dragGesture, press_->start, press_->start));
        return true;
      }
      // A click on an editable field focuses it, unless a control drawn inside the field
      // took the click (a checklist box ticks and leaves the keyboard where it was) or the
      // field is disabled.
      for (Node* n : press_->chain) {
        if (auto* g = implAs<GestureImpl>(n->view.get()); g && g->kind == GestureImpl::Kind::tap && enabled(*n)) break;
        if (implAs<ButtonImpl>(n->view.get()) && enabled(*n)) break;
        if (editableField(n) == n) {
          if (enabled(*n)) {
            setFocus(n);
            pressInEditor(n, e.location, e.modifiers);
          }
          break;
        }
      }
      return true;
    }
    case K::up: {
      if (!press_) return false;
      Press p = std::move(*press_);
      press_.reset();
      if (p.longPressTimer) *p.longPressTimer = false;
      for (Node* n : p.simultaneous) {
        auto* g = static_cast<const GestureImpl*>(n->view.get());
        if (g->dragGesture.onEnded) g->dragGesture.onEnded(dragValue(*this, *n, g->dragGesture, p.start, e.location));
      }
      if (p.dragging) {
        if (p.dragNode) {
          auto* g = static_cast<const GestureImpl*>(p.dragNode->view.get());
          if (g->dragGesture.onEnded) g->dragGesture.onEnded(dragValue(*this, *p.dragNode, g->dragGesture, p.start, e.location));
        }
        return true;
      }
      if (p.longPressFired) return true;
      for (Node* n : p.chain) {
        if (implAs<ButtonImpl>(n->view.get())) {
          if (!enabled(*n)) continue;
          bool wasPressed = n->slot<bool>("pressed");
          setPressed(n, false);
          if (wasPressed && inside(*this, *n, e.location)) {
            const Point o = globalOrigin(*n);
            const PressLocation press{e.location, Point{e.location.x - o.x, e.location.y - o.y}};
            static_cast<const ButtonImpl*>(n->view.get())->run(press);
          }
          return true;
        }
        if (auto* g = implAs<GestureImpl>(n->view.get()); g && g->kind == GestureImpl::Kind::tap) {
          if (!enabled(*n)) continue;
          // A gesture of n clicks takes every click from the nth on: a triple click is a
          // double click too, not a single one.
          if (std::max(1, e.clickCount) >= g->count) {
            if (inside(*this, *n, e.location)) {
              const auto act = g->action;
              act();
            }
            return true;
          }
        }
      }
      return true;
    }
  }
  return false;
}

namespace {
// The deepest node whose bounds hold the point, whatever it draws (wheels go by area).
Node* deepestContaining(Node& n, Point local) {
  if (n.removing || n.unshown || n.view->passesHits(n)) return nullptr;
  Point q{local.x - n.ax.value, local.y - n.ay.value};
  Point co = n.view->contentOffset(n);
  for (auto it = n.children.rbegin(); it != n.children.rend(); ++it)
    if (Node* d = deepestContaining(**it, {q.x - co.x, q.y - co.y})) return d;
  return Rect{0, 0, n.aw.value, n.ah.value}.contains(q) ? &n : nullptr;
}
}  // namespace

bool sidewaysScrollerIn(Host& host, Point p) {
  auto& top = host.core().top;
  Node* at = nullptr;
  for (auto it = top.children.rbegin(); it != top.children.rend() && !at; ++it) at = deepestContaining(**it, p);
  for (Node* n : chainOf(at))
    if (scrollsSideways(*n)) return true;
  return false;
}

bool HostCore::scroll(const ScrollEvent& given) {
  if (scrollMonitor && scrollMonitor(given)) return true;
  Node* at = nullptr;
  for (auto it = top.children.rbegin(); it != top.children.rend() && !at; ++it) at = deepestContaining(**it, given.location);
  ScrollEvent e = given;
  auto offer = [&](Node* from) {
    for (Node* n : chainOf(from)) {
      if (auto* g = implAs<GestureImpl>(n->view.get()); g && g->kind == GestureImpl::Kind::scrollWheel)
        if (g->wheel(e)) return true;
      if (scrollBy(*n, e)) return true;
    }
    return false;
  };
  // A clear layer over the content (bubbles, overlays) holds the point by area; what the
  // pointer would click under it gets its turn, a scroll view's gap between its rows
  // being the scroll view's.
  Node* under = nullptr;
  for (auto it = top.children.rbegin(); it != top.children.rend() && !under; ++it) under = hit(**it, e.location, true);
  for (Node* from : {at, under})
    for (Node* n : chainOf(from))
      if (holdsMoreThanShown(*n)) e.overScrollableList = true;
  // A scroll view under such a layer scrolls before a wheel handler the layer shares with
  // it further up (the notch's root turns the volume) takes the turn.
  if (under && under != at)
    for (Node* n : chainOf(under)) {
      if (auto* g = implAs<GestureImpl>(n->view.get()); g && g->kind == GestureImpl::Kind::scrollWheel) break;
      if (scrollBy(*n, e)) return true;
    }
  if (offer(at)) return true;
  return under && under != at && offer(under);
}

void HostCore::setFocus(Node* target) {
  Node* old = focus_;
  if (old == target) return;
  focus_ = target;
  auto setBinding = [](Node* n, bool v) {
    for (Node* c : chainOf(n))
      if (auto* g = implAs<GestureImpl>(c->view.get()); g && g->kind == GestureImpl::Kind::focus) {
        if (g->binding && g->binding.get() != v) g->binding.set(v);
        return;
      }
  };
  if (old) setBinding(old, false);
  if (target) setBinding(target, true);
  damageAll();
  for (Node* n : {old, target}) {
    if (Node* f = n ? editableField(n) : nullptr) invalidate(f);
    // A button rebuilds its face with or without the focus flag.
    if (n && implAs<ButtonImpl>(n->view.get())) invalidate(n);
  }
  needsDisplay = true;
  requestUpdate();
}


bool HostCore::key(const KeyEvent& e) {
  // The window's own key watchers, in tree order, before the focus has the key.
  std::vector<ImplPtr> watchers;
  std::function<void(Node&)> watching = [&](Node& n) {
    if (n.removing || n.unshown) return;
    if (auto* g = implAs<GestureImpl>(n.view.get()); g && g->kind == GestureImpl::Kind::keyPressInWindow && g->keyPress)
      watchers.push_back(n.view);
    for (auto& c : n.children) watching(*c);
  };
  for (auto& c : top.children) watching(*c);
  for (const auto& held : watchers)  // held: a watcher may rebuild the tree
    if (static_cast<const GestureImpl*>(held.get())->keyPress(e)) return true;
  if (focus_) {
    for (Node* n : chainOf(focus_))
      if (auto* g = implAs<GestureImpl>(n->view.get());
          g && g->kind == GestureImpl::Kind::keyPressFirst && g->keyPress && g->keyPress(e))
        return true;
    if (keyToField(focus_, e)) return true;
    // Space and Return press the focused button.
    if (auto* b = implAs<ButtonImpl>(focus_->view.get());
        b && enabled(*focus_) && e.modifiers == 0 && (e.key == Key::space || e.key == Key::returnKey)) {
      b->run(PressLocation{});
      return true;
    }
    for (Node* n : chainOf(focus_)) {
      auto* g = implAs<GestureImpl>(n->view.get());
      if (!g) continue;
      if (g->kind == GestureImpl::Kind::keyPress && g->keyPress(e)) return true;
      if (g->kind == GestureImpl::Kind::submit && e.key == Key::returnKey && g->action) {
        const auto act = g->action;
        act();
        return true;
      }
    }
  }
  if (keyViewLoop && e.key == Key::tab && (e.modifiers & ~Modifier::shift) == 0) {
    focusNext((e.modifiers & Modifier::shift) ? -1 : 1);
    return true;
  }
  return keyFallback ? keyFallback(e) : false;
}

void HostCore::focusNext(int direction) {
  // Focusable: a mounted, enabled view that tracks its focus; the tree's order is the
  // reading order.
  // A button is a stop of its own unless a view above it already tracks the focus.
  std::vector<Node*> ring;
  std::function<void(Node&, bool)> walk = [&](Node& n, bool inFocusable) {
    if (n.removing || n.unshown) return;
    if (auto* g = implAs<GestureImpl>(n.view.get()); g && g->kind == GestureImpl::Kind::focus && enabled(n)) {
      ring.push_back(&n);
      inFocusable = true;
    } else if (!inFocusable && implAs<ButtonImpl>(n.view.get()) && enabled(n)) {
      ring.push_back(&n);
      inFocusable = true;
    }
    for (auto& c : n.children) walk(*c, inFocusable);
  };
  walk(top, false);
  if (ring.empty()) return;
  // The focused node is the focus gesture's node or a descendant of it.
  int at = -1;
  for (Node* n = focus_; n && at < 0; n = n->parent)
    for (std::size_t i = 0; i < ring.size(); ++i)
      if (ring[i] == n) at = static_cast<int>(i);
  const int count = static_cast<int>(ring.size());
  int next = at < 0 ? (direction > 0 ? 0 : count - 1) : ((at + direction) % count + count) % count;
  Node* target = ring[static_cast<std::size_t>(next)];
  // A text field takes the focus itself, below its focus gesture.
  std::function<Node*(Node&)> field = [&](Node& n) -> Node* {
    if (editableField(&n) == &n) return &n;
    for (auto& c : n.children)
      if (Node* f = field(*c)) return f;
    return nullptr;
  };
  Node* f = field(*target);
  setFocus(f ? f : target);
}

bool HostCore::drag(const DragEvent& e) {
  Node* target = nullptr;
  if (e.kind != DragEvent::Kind::leave) {
    for (Node* n : chainOf(hitTest(e.location)))
      if (auto* g = implAs<GestureImpl>(n->view.get()); g && g->kind == GestureImpl::Kind::drop && enabled(*n)) {
        bool ok = std::any_of(g->dropTypes.begin(), g->dropTypes.end(), [&](DropType t) {
          return e.payload.has(t) || std::find(e.offered.begin(), e.offered.end(), t) != e.offered.end();
        });
        if (ok) {
          target = n;
          break;
        }
      }
  }
  auto targeted = [](Node* n, bool v) {
    if (!n) return;
    auto* g = static_cast<const GestureImpl*>(n->view.get());
    if (g->binding && g->binding.get() != v) g->binding.set(v);
  };
  if (target != dropTarget_) {
    targeted(dropTarget_, false);
    dropTarget_ = target;
    targeted(target, true);
  }
  if (target && e.kind != DragEvent::Kind::drop) {
    const ImplPtr held = target->view;  // the handler may rebuild the tree
    if (auto* g = static_cast<const GestureImpl*>(held.get()); g->dropHovering) g->dropHovering(e.payload);
  }
  if (e.kind == DragEvent::Kind::drop) {
    bool taken = false;
    if (target) {
      // Held for the call: a handler that has the tree rebuilt at once (a window drawn now
      // for its new input region) replaces this very view, and with it the handler.
      const ImplPtr held = target->view;
      auto* g = static_cast<const GestureImpl*>(held.get());
      Point o = globalOrigin(*target);
      taken = g->perform && g->perform(e.payload, {e.location.x - o.x, e.location.y - o.y});
    }
    targeted(dropTarget_, false);
    dropTarget_ = nullptr;
    return taken;
  }
  return target != nullptr;
}

std::vector<Rect> HostCore::inputRegion() const {
  std::vector<Rect> out;
  std::function<void(const Node&, Point)> visit = [&](const Node& n, Point parent) {
    if (n.removing || n.unshown || n.view->isEmpty() || n.view->passesHits(n)) return;
    Point g{parent.x + n.ax.value, parent.y + n.ay.value};
    if (n.view->hitTest(n, {n.aw.value / 2, n.ah.value / 2}) || implAs<TextImpl>(n.view.get()))
      out.push_back({g.x, g.y, n.aw.value, n.ah.value});
    Point co = n.view->contentOffset(n);
    for (auto& c : n.children) visit(*c, {g.x + co.x, g.y + co.y});
  };
  for (auto& c : top.children) visit(*c, {0, 0});
  return out;
}

std::string textBelow(const Node& n) {
  if (auto* t = implAs<TextImpl>(n.view.get())) return t->string();
  for (auto& c : n.children)
    if (!c->removing) {
      auto s = textBelow(*c);
      if (!s.empty()) return s;
    }
  return {};
}

}  // namespace detail

bool sidewaysScrollerAt(Host& host, Point p) { return detail::sidewaysScrollerIn(host, p); }

bool DropPayload::has(DropType t) const {
  switch (t) {
    case DropType::fileURL:
      return !fileURLs.empty();
    case DropType::url:
      return !urls.empty();
    case DropType::plainText:
      return text.has_value();
    case DropType::image:
      return !imagePNG.empty() || !imageJPEG.empty() || !imageOther.empty();
  }
  return false;
}

// ---- Host --------------------------------------------------------------------------------

using namespace detail;

namespace {
EnvValues withSight(EnvValues environment, const std::shared_ptr<WindowSight>& sight) {
  environment.setObject(sight);
  return environment;
}
}  // namespace

Host::Host(View root, Size size, platform::Clock& clock, platform::Executor* executor, EnvValues environment)
    : sight_(std::make_shared<WindowSight>()),
      core_(std::make_unique<HostCore>(std::move(root), size, clock, executor, withSight(std::move(environment), sight_))) {
  core_->onNeedsDisplay = &onNeedsDisplay;
  core_->onNeedsUpdate = &onNeedsUpdate;
  core_->onDragOut = &onDragOut;
  core_->requestUpdate();
}
Host::~Host() = default;

void Host::setRoot(View root) {
  core_->root = std::move(root);
  core_->rootChanged = true;
  core_->requestUpdate();
}
void Host::setSize(Size size) {
  if (core_->size == size) return;
  core_->size = size;
  core_->sizeChanged = true;
  core_->requestUpdate();
}
Size Host::size() const { return core_->size; }
void Host::setEnvironment(EnvValues environment) {
  core_->env = std::make_shared<const EnvValues>(withSight(std::move(environment), sight_));
  core_->rootChanged = true;
  core_->requestUpdate();
}
platform::Clock& Host::clock() const { return core_->clock(); }
void Host::setWindowSeen(bool seen) { sight_->canBeSeen.set(seen); }
bool Host::windowSeen() const { return sight_->canBeSeen.peek(); }
void Host::update() { core_->update(); }
bool Host::needsUpdate() const { return core_->needsUpdate || core_->rootChanged || core_->sizeChanged; }
void Host::tick() { core_->tick(); }
bool Host::wantsFrame() const { return core_->wantsFrame(); }
std::optional<platform::Clock::MonoTime> Host::nextDeadline() const {
  auto d = core_->nextDeadline();
  if (!d) return std::nullopt;
  double wait = *d - core_->now();
  return core_->clock().now() + std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(std::max(0.0, wait)));
}
void Host::render(cairo_t* cr, double scale) { core_->render(cr, scale); }
void Host::renderChanged(cairo_t* cr, double scale) { core_->renderChanged(cr, scale); }
bool Host::needsDisplay() const { return core_->needsDisplay; }
bool Host::pointer(const PointerEvent& e) { return core_->pointer(e); }
bool Host::scroll(const ScrollEvent& e) { return core_->scroll(e); }
bool Host::key(const KeyEvent& e) { return core_->key(e); }

void Host::clearFocus() { core_->setFocus(nullptr); }
void Host::setKeyViewLoop(bool on) { core_->keyViewLoop = on; }
bool Host::hasFocus() const { return core_->focused() != nullptr; }

bool Host::editingText() const {
  detail::Node* focus = core_->focused();
  detail::Node* field = focus ? detail::editableField(focus) : nullptr;
  return field && !EditorAccess(field).text().empty();
}
bool Host::fieldHasFocus() const {
  detail::Node* focus = core_->focused();
  return focus && detail::typesIntoField(focus);
}
bool Host::drag(const DragEvent& e) { return core_->drag(e); }
void Host::setScrollMonitor(std::function<bool(const ScrollEvent&)> m) { core_->scrollMonitor = std::move(m); }
void Host::setKeyFallback(std::function<bool(const KeyEvent&)> f) { core_->keyFallback = std::move(f); }
std::vector<Rect> Host::inputRegion() const { return core_->inputRegion(); }
PointerCursor Host::cursorAt(Point p) const {
  for (Node* n : chainOf(core_->hitTest(p)))
    if (auto* a = implAs<A11yImpl>(n->view.get()); a && a->kind == A11yImpl::Kind::cursor) return a->cursor;
  return PointerCursor::arrow;
}
NodeRef Host::root() const { return NodeRef(liveChild(core_->top)); }
std::vector<NodeRef> Host::allNodes() const {
  std::vector<NodeRef> out;
  std::function<void(Node&)> visit = [&](Node& n) {
    out.emplace_back(&n);
    for (auto& c : n.children) visit(*c);
  };
  for (auto& c : core_->top.children) visit(*c);
  return out;
}
std::uint64_t Host::bodyRuns() const { return core_->bodyRuns; }

namespace {
std::string shortType(const Node& n) {
  int status = 0;
  char* d = abi::__cxa_demangle(n.view->type().name(), nullptr, nullptr, &status);
  std::string s = status == 0 && d ? d : n.view->type().name();
  std::free(d);
  for (const char* prefix : {"halvo::ui::detail::", "halvo::ui::", "halvo::"})
    for (auto p = s.find(prefix); p != std::string::npos; p = s.find(prefix)) s.erase(p, std::strlen(prefix));
  return s;
}
}  // namespace

std::string Host::dump() const {
  std::ostringstream out;
  std::function<void(Node&, int)> visit = [&](Node& n, int depth) {
    Rect f = NodeRef(&n).frame();
    out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << NodeRef(&n).typeName();
    if (n.id) out << " id=" << n.id->value;
    if (auto* t = implAs<TextImpl>(n.view.get())) out << " \"" << t->string() << "\"";
    if (n.removing) out << " (leaving)";
    out << " [" << f.minX() << "," << f.minY() << " " << f.width() << "x" << f.height() << "]\n";
    for (auto& c : n.children) visit(*c, depth + 1);
  };
  for (auto& c : core_->top.children) visit(*c, 0);
  return out.str();
}

// ---- NodeRef -------------------------------------------------------------------------------

Rect NodeRef::frame() const {
  if (!node_) return {};
  Point g = node_->host->globalOrigin(*node_);
  return {g.x, g.y, node_->aw.value, node_->ah.value};
}
double NodeRef::opacity() const {
  double o = 1;
  auto of = [](const Node* n) {
    auto* e = implAs<EffectImpl>(n->view.get());
    return e && e->kind == EffectImpl::Kind::opacity ? std::clamp(n->value(0, e->a), 0.0, 1.0) : 1.0;
  };
  for (const Node* n = node_; n; n = n->parent) o *= of(n);
  // And the modifiers directly on it (an id or a label wraps them).
  const Node* cur = node_;
  while (cur && cur->children.size() == 1 && !cur->view->isContainer()) {
    cur = cur->children[0].get();
    o *= of(cur);
  }
  return o;
}
double NodeRef::blur() const {
  double r = 0;
  auto of = [](const Node* n) {
    auto* e = implAs<EffectImpl>(n->view.get());
    return e && e->kind == EffectImpl::Kind::blur ? n->value(0, e->a) : 0.0;
  };
  for (const Node* n = node_; n; n = n->parent) r = std::max(r, of(n));
  const Node* cur = node_;
  while (cur && cur->children.size() == 1 && !cur->view->isContainer()) {
    cur = cur->children[0].get();
    r = std::max(r, of(cur));
  }
  return r;
}
double NodeRef::scale() const {
  double k = 1;
  auto of = [](const Node* n) {
    auto* e = implAs<EffectImpl>(n->view.get());
    return e && e->kind == EffectImpl::Kind::scale ? n->value(0, e->a) : 1.0;
  };
  for (const Node* n = node_; n; n = n->parent) k *= of(n);
  const Node* cur = node_;
  while (cur && cur->children.size() == 1 && !cur->view->isContainer()) {
    cur = cur->children[0].get();
    k *= of(cur);
  }
  return k;
}

bool NodeRef::isTruncated() const {
  std::function<const Node*(const Node&)> text = [&](const Node& n) -> const Node* {
    if (implAs<TextImpl>(n.view.get())) return &n;
    for (auto& c : n.children)
      if (auto* t = text(*c)) return t;
    return nullptr;
  };
  const Node* t = node_ ? text(*node_) : nullptr;
  return t && textTruncated(*t);
}

std::string NodeRef::text() const { return node_ ? textBelow(*node_) : std::string(); }

namespace {
// The accessibility modifier of a kind nearest to a node: on its single-child chain
// below, else on the modifiers above it.
const A11yImpl* a11yOf(const Node* node, A11yImpl::Kind kind) {
  const Node* cur = node;
  for (int d = 0; cur && d < 64; ++d) {
    if (auto* a = implAs<A11yImpl>(cur->view.get()); a && a->kind == kind) return a;
    if (cur->view->isContainer() || cur->children.size() != 1) break;
    cur = cur->children[0].get();
  }
  for (const Node* p = node ? node->parent : nullptr; p; p = p->parent) {
    if (p->view->isContainer() || p->children.size() != 1) break;
    if (auto* a = implAs<A11yImpl>(p->view.get()); a && a->kind == kind) return a;
  }
  return nullptr;
}
}  // namespace

namespace {
// Every named action on a node's single-child chain below it and on the modifiers above.
std::vector<const A11yImpl*> actionsOf(const Node* node) {
  std::vector<const A11yImpl*> out;
  const Node* cur = node;
  for (int d = 0; cur && d < 64; ++d) {
    if (auto* a = implAs<A11yImpl>(cur->view.get()); a && a->kind == A11yImpl::Kind::action) out.insert(out.begin(), a);
    if (cur->view->isContainer() || cur->children.size() != 1) break;
    cur = cur->children[0].get();
  }
  for (const Node* p = node ? node->parent : nullptr; p; p = p->parent) {
    if (p->view->isContainer() || p->children.size() != 1) break;
    if (auto* a = implAs<A11yImpl>(p->view.get()); a && a->kind == A11yImpl::Kind::action) out.push_back(a);
  }
  return out;
}
}  // namespace

std::vector<std::string> NodeRef::accessibilityActions() const {
  std::vector<std::string> names;
  for (const auto* a : actionsOf(node_)) names.push_back(a->text);
  return names;
}

bool NodeRef::performAccessibilityAction(const std::string& name) const {
  for (const auto* a : actionsOf(node_))
    if (a->text == name && a->perform) {
      a->perform();
      return true;
    }
  return false;
}

bool NodeRef::hasAccessibilityDefaultAction() const {
  auto* a = a11yOf(node_, A11yImpl::Kind::defaultAction);
  return a && a->perform;
}

bool NodeRef::performAccessibilityDefaultAction() const {
  auto* a = a11yOf(node_, A11yImpl::Kind::defaultAction);
  if (!a || !a->perform) return false;
  a->perform();
  return true;
}

std::string NodeRef::label() const {
  if (!node_) return {};
  if (auto* a = a11yOf(node_, A11yImpl::Kind::label)) return a->text;
  // A combined element reads as its visible texts joined; a labelled child reads as its
  // label, so a text drawn shorter can still be read whole.
  auto* el = a11yOf(node_, A11yImpl::Kind::element);
  if (el && el->children == AccessibilityChildren::combine) {
    std::string out;
    auto add = [&](const std::string& s) {
      if (!out.empty()) out += ", ";
      out += s;
    };
    std::function<void(const Node&)> visit = [&](const Node& n) {
      if (n.removing) return;
      if (auto* a = implAs<A11yImpl>(n.view.get())) {
        if (a->kind == A11yImpl::Kind::hidden && a->hidden) return;
        if (a->kind == A11yImpl::Kind::label) return add(a->text);
      }
      if (auto* t = implAs<TextImpl>(n.view.get())) add(t->string());
      for (auto& c : n.children) visit(*c);
    };
    visit(*node_);
    return out;
  }
  return textBelow(*node_);
}
std::string NodeRef::value() const {
  auto* a = a11yOf(node_, A11yImpl::Kind::value);
  return a ? a->text : std::string();
}
std::string NodeRef::hint() const {
  auto* a = a11yOf(node_, A11yImpl::Kind::hint);
  return a ? a->text : std::string();
}
std::string NodeRef::helpText() const {
  auto* a = a11yOf(node_, A11yImpl::Kind::help);
  return a ? a->text : std::string();
}
unsigned NodeRef::traits() const {
  unsigned t = 0;
  for (const Node* n = node_; n; n = n->parent) {
    if (auto* a = implAs<A11yImpl>(n->view.get()); a && a->kind == A11yImpl::Kind::traits) t |= a->traits;
    if (n != node_ && (n->view->isContainer() || n->children.size() != 1)) break;
  }
  return t;
}
bool NodeRef::isHidden() const {
  for (const Node* n = node_; n; n = n->parent)
    if (auto* a = implAs<A11yImpl>(n->view.get()); a && a->kind == A11yImpl::Kind::hidden && a->hidden)
      return true;
  return false;
}
std::string NodeRef::typeName() const {
  if (!node_) return {};
  std::string s = shortType(*node_);
  return s;
}

}  // namespace halvo::ui
