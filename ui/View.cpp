#include "ui/View.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "ui/detail/HostCore.hpp"
#include "ui/detail/Impls.hpp"

namespace halvo::ui {
namespace detail {

const EnvKey<Font> Keys::font{"font", Font{}};
const EnvKey<Color> Keys::foreground{"foreground", Color::white()};
const EnvKey<std::optional<int>> Keys::lineLimit{"lineLimit", std::nullopt};
const EnvKey<TruncationMode> Keys::truncation{"truncationMode", TruncationMode::tail};
const EnvKey<double> Keys::minimumScale{"minimumScaleFactor", 1.0};
const EnvKey<TextAlignment> Keys::textAlignment{"multilineTextAlignment", TextAlignment::leading};
const EnvKey<TextCase> Keys::textCase{"textCase", TextCase::none};
const EnvKey<StyleRef> Keys::buttonStyle{"buttonStyle", StyleRef{}};

void NodeReader::invalidated() {
  if (node) node->host->invalidate(node);
}

// ---- Building ----------------------------------------------------------------------

// Whether a lazy stack is at or below `n` (LazyStack.cpp).
bool lazyStackIn(const Node& n);

namespace {

std::optional<ViewId> explicitIdOf(const ImplPtr& impl) {
  const ViewImpl* v = impl.get();
  for (int i = 0; i < 8 && v; ++i) {
    if (auto* id = implAs<IdImpl>(v)) return id->id;
    if (auto* t = implAs<TransitionImpl>(v))
      v = t->content.impl().get();
    else
      break;
  }
  return std::nullopt;
}

bool sameIdentity(const Node& n, const View& v) {
  return n.view && n.view->type() == v.impl()->type() && n.view->variant() == v.impl()->variant() &&
         n.id == explicitIdOf(v.impl());
}

// Measurements a node keeps, one per proposal, oldest let go first.
constexpr std::size_t kSizesKept = 6;

// The nearest node being rebuilt that measures itself again once built: changes below
// it clear measurements only up to it, and it decides whether they go further.
Node* sizesCheckedAt = nullptr;
// Whether that node compares its whole subtree's measurements with those from before (a
// small subtree): the nodes rebuilt inside it need no check of their own.
bool sizesComparedWhole = false;

void clearSizesUp(Node* n) {
  for (; n; n = n->parent) {
    n->sizes.clear();
    if (n == sizesCheckedAt) return;
  }
}

namespace {
// Whether a node's size can be measured on its own, as its parent would measure it: the
// layout context a parent hands down only matters to spacers, and groups, traits and
// unknown containers shape the parent's layout in ways a size does not show. So the chain
// of single children must end in a stack or a leaf, with none of those on the way.
// Small subtrees only: measuring a large one twice costs more than its ancestors' layout.
constexpr int kRemeasuredNodesAtMost = 32;

int countUpTo(const Node& n, int limit) {
  int count = 1;
  for (const auto& c : n.children) {
    if (count > limit) break;
    count += countUpTo(*c, limit - count);
  }
  return count;
}

bool measuresAlone(const Node& n) {
  if (countUpTo(n, kRemeasuredNodesAtMost) > kRemeasuredNodesAtMost) return false;
  const Node* cur = &n;
  for (int depth = 0; depth < 64; ++depth) {
    const ViewImpl* v = cur->view.get();
    if (!v || v->isGroup() || v->isEmpty() || implAs<TraitImpl>(v) || implAs<SpacerImpl>(v))
      return false;
    if (implAs<StackImpl>(v)) return true;
    if (cur->children.empty()) return true;
    if (cur->children.size() != 1 || v->isContainer() || cur->children[0]->removing) return false;
    cur = cur->children[0].get();
  }
  return false;
}

struct MeasuredAs {
  ProposedSize p;
  Size s;
  std::optional<double> first, last;
};
}  // namespace

// Whether a node built again as `next` may draw differently itself. Most values only lay
// out, label, listen or wrap a body; what they draw changes only where their children are
// built again, and those say so for themselves.
bool repaintsAs(Node& n, const ViewImpl& next) {
  const ViewImpl* was = n.view.get();
  if (!was) return true;
  const std::type_info& type = typeid(next);
  if (type == typeid(ShapeImpl)) {
    // A thinner or rounder stroke would leave the old one's edge outside the new ink.
    if (typeid(*was) != type || !(static_cast<const ShapeImpl*>(was)->style == static_cast<const ShapeImpl&>(next).style))
      n.host->damageAll();
    return true;
  }
  if (type == typeid(ColorImpl) || type == typeid(CanvasImpl) || type == typeid(ImageImpl)) return true;
  switch (next.tag()) {
    case ViewImpl::Tag::text:
    case ViewImpl::Tag::effect:
      return true;
    case ViewImpl::Tag::hook:
      return static_cast<const HookImpl&>(next).kind == HookImpl::Kind::matched;
    case ViewImpl::Tag::trait: {
      // The order siblings are drawn in.
      const auto& t = static_cast<const TraitImpl&>(next);
      const auto* old = implAs<TraitImpl>(was);
      return t.kind == TraitImpl::Kind::zIndex && (!old || old->kind != t.kind || old->number != t.number);
    }
    default:
      return false;
  }
}

bool groupLike(const Node& n);

// Whether a value sizes, places and aligns its one child as itself and nothing else:
// labels, listeners, identities, animations, environments, buttons and bodies.
bool passesLayout(const ViewImpl& v) {
  switch (v.tag()) {
    case ViewImpl::Tag::a11y:
    case ViewImpl::Tag::hook:
    case ViewImpl::Tag::gesture:
    case ViewImpl::Tag::button:
    case ViewImpl::Tag::id:
      return true;
    default:
      break;
  }
  const std::type_info& t = typeid(v);
  if (t == typeid(AnimationImpl) || t == typeid(TxnImpl) || t == typeid(EnvImpl) || t == typeid(ModifierImpl)) return true;
  // Components name their own type; so do custom layouts, which place their children.
  return v.type() != t && t != typeid(LayoutImpl);
}

// Whether a wrapper's one child still holds every measurement the wrapper was taken from:
// a change below that measured differently would have cleared them on its way up.
bool keptThrough(const Node& n, const std::vector<Node::SizeEntry>& was) {
  if (n.children.size() != 1 || n.children[0]->removing || groupLike(*n.children[0])) return false;
  const auto& held = n.children[0]->sizes;
  return std::all_of(was.begin(), was.end(), [&](const Node::SizeEntry& e) {
    return std::any_of(held.begin(), held.end(), [&](const Node::SizeEntry& c) { return c.p == e.p && c.s == e.s; });
  });
}

// The node takes its new view and environment, its measurements gone until it builds.
void takeView(Node& n, const View& v, BuildCtx& ctx) {
  n.repaints = repaintsAs(n, *v.impl());
  n.view = v.impl();
  n.env = ctx.env;
  n.dirty = false;
  n.written = false;
  n.writtenTxn.reset();
  n.builtGen = ctx.gen;
  n.txn = ctx.txn;
  n.sizes.clear();
  forgetPriorityUp(n);
}


void rebuild(Node& n, const View& v, BuildCtx& ctx) {
  // Inside a subtree that compares itself whole once built, a node's measurements simply
  // go: the compare says whether they changed.
  if (sizesComparedWhole && n.view && n.parent) {
    takeView(n, v, ctx);
    n.view->build(n, ctx);
    n.dirtyBelow = false;
    clearSizesUp(&n);
    needsPlaceUp(&n, sizesCheckedAt);
    return;
  }
  // A rebuilt node whose sizes and baselines come out as before leaves its ancestors'
  // measurements standing: a ring that sweeps inside a fixed frame does not re-measure
  // the list around it.
  std::vector<MeasuredAs> before;
  // A wrapper (a label, a listener, a body) measures as its child, which checks itself: a
  // row whose label follows the second is not measured again, nor is the list around it.
  const bool wraps = n.view && n.parent && !n.sizes.empty() && passesLayout(*n.view) && passesLayout(*v.impl());
  std::vector<Node::SizeEntry> wrapped;
  if (wraps) wrapped = n.sizes;
  // A full cache may have let go of a proposal an ancestor was measured with.
  if (n.view && n.parent && !n.sizes.empty() && n.sizes.size() < kSizesKept && measuresAlone(n)) {
    for (const auto& e : n.sizes) before.push_back({e.p, e.s, baselineOf(n, e.s, true), baselineOf(n, e.s, false)});
  }
  takeView(n, v, ctx);
  Node* const outerCheck = sizesCheckedAt;
  const bool outerWhole = sizesComparedWhole;
  if (!before.empty() || wraps) {
    sizesCheckedAt = &n;
    sizesComparedWhole = !before.empty();
  }
  n.view->build(n, ctx);
  sizesCheckedAt = outerCheck;
  sizesComparedWhole = outerWhole;
  n.dirtyBelow = false;
  bool same = wraps && keptThrough(n, wrapped);
  if (same) {
    n.sizes = std::move(wrapped);
  } else if ((same = !before.empty() && measuresAlone(n))) {
    LayoutCtx lc;
    for (const auto& b : before) {
      if (sizeOf(n, b.p, lc) != b.s || baselineOf(n, b.s, true) != b.first || baselineOf(n, b.s, false) != b.last) {
        same = false;
        break;
      }
    }
  }
  if (!same) clearSizesUp(&n);
  // Marks go up to the node being rebuilt around this one, which measures itself again and
  // marks on from there. A lazy stack below needs what its scroll view shows, which only a
  // placement from the top hands down.
  if (same && !(n.host->lazyStacks > 0 && lazyStackIn(n)))
    placeInPlaceUp(&n, sizesCheckedAt);
  else
    needsPlaceUp(&n, sizesCheckedAt);
}


void buildNode(Node& n, const View& v, BuildCtx& ctx) {
  if (n.view && !n.dirty) {
    bool envSame = n.env == ctx.env || (n.env && ctx.env && *n.env == *ctx.env);
    bool same = v.impl() == n.view || v.impl()->sameAs(*n.view);
    if (envSame && same) {
      if (n.dirtyBelow) {
        BuildCtx sub = ctx;
        refreshDirty(n, sub);
      }
      return;
    }
  }
  rebuild(n, v, ctx);
}

std::unique_ptr<Node> mount(Node& parent, const View& v, BuildCtx& ctx) {
  auto n = std::make_unique<Node>();
  n->host = ctx.host;
  n->parent = &parent;
  n->id = explicitIdOf(v.impl());
  rebuild(*n, v, ctx);
  return n;
}

void teardown(Node& n) {
  for (auto& c : n.children) teardown(*c);
  if (n.reader) n.reader->node = nullptr;
  n.view->unmounted(n);
  n.host->forget(&n);
}

// The transition that takes this subtree out, if any: the first on its single-child
// chain from the top.
Node* transitionNode(Node& n) {
  Node* cur = &n;
  for (int depth = 0; cur && depth < 32; ++depth) {
    if (implAs<TransitionImpl>(cur->view.get())) return cur;
    if (cur->view->isContainer() || cur->children.size() != 1) return nullptr;
    cur = cur->children[0].get();
  }
  return nullptr;
}

// Takes a node out of the tree: with a removal transition it stays (drawn, outside
// layout) until the transition ends; otherwise it is freed now.
std::unique_ptr<Node> retire(std::unique_ptr<Node> n, BuildCtx& ctx) {
  if (n->mounted) {
    if (Node* t = transitionNode(*n)) {
      auto* impl = static_cast<const TransitionImpl*>(t->view.get());
      if (impl->transition.hasRemoval()) {
        n->removing = true;
        t->slot<bool>("removing") = true;
        t->slot<bool>("active") = true;
        t->builtGen = 0;
        BuildCtx sub = ctx;
        sub.env = t->env;
        rebuild(*t, View(t->view), sub);
        ctx.host->noteRemoving(n.get());
        return n;
      }
    }
  }
  teardown(*n);
  return nullptr;
}

}  // namespace

// The priority is read down single-child chains: every wrapper above that sees this one.
void forgetPriorityUp(Node& n) {
  for (Node* p = &n;;) {
    p->priority.reset();
    Node* up = p->parent;
    if (!up || !up->view || up->view->isContainer() || up->children.size() > 2) break;
    p = up;
  }
}

void buildSingle(Node& parent, const View& v, BuildCtx& ctx) {
  std::size_t liveIdx = parent.children.size();
  for (std::size_t i = 0; i < parent.children.size(); ++i)
    if (!parent.children[i]->removing) liveIdx = i;
  if (liveIdx < parent.children.size() && sameIdentity(*parent.children[liveIdx], v)) {
    buildNode(*parent.children[liveIdx], v, ctx);
    return;
  }
  if (liveIdx < parent.children.size()) {
    auto old = std::move(parent.children[liveIdx]);
    parent.children.erase(parent.children.begin() + static_cast<long>(liveIdx));
    if (auto kept = retire(std::move(old), ctx))
      parent.children.insert(parent.children.begin() + static_cast<long>(liveIdx), std::move(kept));
  }
  parent.children.push_back(mount(parent, v, ctx));
}

void buildList(Node& parent, const std::vector<View>& views, BuildCtx& ctx) {
  auto old = std::move(parent.children);
  parent.children.clear();
  std::unordered_map<std::string, std::size_t> byId;
  std::vector<std::size_t> positional;
  for (std::size_t i = 0; i < old.size(); ++i) {
    if (old[i]->removing) continue;
    if (old[i]->id)
      byId.emplace(old[i]->id->value, i);
    else
      positional.push_back(i);
  }
  std::vector<bool> used(old.size(), false);
  std::vector<long> origin;
  std::vector<std::unique_ptr<Node>> fresh;
  std::size_t pos = 0;
  for (const View& v : views) {
    auto vid = explicitIdOf(v.impl());
    long match = -1;
    if (vid) {
      auto it = byId.find(vid->value);
      if (it != byId.end() && !used[it->second] && sameIdentity(*old[it->second], v)) match = static_cast<long>(it->second);
    } else {
      if (pos < positional.size() && sameIdentity(*old[positional[pos]], v)) match = static_cast<long>(positional[pos]);
      ++pos;
    }
    if (match >= 0) {
      used[static_cast<std::size_t>(match)] = true;
      auto n = std::move(old[static_cast<std::size_t>(match)]);
      buildNode(*n, v, ctx);
      fresh.push_back(std::move(n));
    } else {
      fresh.push_back(mount(parent, v, ctx));
    }
    origin.push_back(match);
  }
  // Leftovers (removed now, or still leaving) keep their place after the survivor
  // that preceded them.
  struct Item {
    double key;
    std::unique_ptr<Node> node;
  };
  std::vector<Item> items;
  for (std::size_t k = 0; k < fresh.size(); ++k) items.push_back({double(k), std::move(fresh[k])});
  for (std::size_t i = 0; i < old.size(); ++i) {
    if (!old[i]) continue;
    std::unique_ptr<Node> keep = old[i]->removing ? std::move(old[i]) : retire(std::move(old[i]), ctx);
    if (!keep) continue;
    long before = -1;
    for (std::size_t k = 0; k < origin.size(); ++k)
      if (origin[k] >= 0 && origin[k] < static_cast<long>(i)) before = std::max(before, static_cast<long>(k));
    items.push_back({double(before) + 0.5 + double(i) * 1e-6, std::move(keep)});
  }
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
  for (auto& it : items) parent.children.push_back(std::move(it.node));
}

void refreshDirty(Node& n, BuildCtx& ctx) {
  for (auto& c : n.children) {
    if (c->removing) continue;
    if (c->dirty) {
      BuildCtx sub = ctx;
      sub.env = c->env;
      if (c->written) sub.txn = c->writtenTxn;
      rebuild(*c, View(c->view), sub);
    } else if (c->dirtyBelow) {
      refreshDirty(*c, ctx);
    }
  }
  n.dirtyBelow = false;
}

std::optional<ViewId> explicitIdOfView(const View& v) { return explicitIdOf(v.impl()); }

std::unique_ptr<Node> mountInLayout(Node& parent, const View& v) {
  BuildCtx ctx;
  ctx.host = parent.host;
  ctx.env = parent.env;
  ctx.gen = parent.host->gen;
  ctx.alreadyListed = true;
  // The nodes above are being placed right now: they keep their placement, and the
  // measurements the new node drops stop at its parent, which measures it itself.
  std::vector<std::pair<Node*, bool>> placing;
  for (Node* p = &parent; p; p = p->parent) placing.push_back({p, p->needsPlace});
  Node* const outerCheck = sizesCheckedAt;
  const bool outerWhole = sizesComparedWhole;
  sizesCheckedAt = &parent;
  sizesComparedWhole = false;
  auto n = mount(parent, v, ctx);
  sizesCheckedAt = outerCheck;
  sizesComparedWhole = outerWhole;
  for (auto& [p, was] : placing) p->needsPlace = was;
  return n;
}

void unmountInLayout(std::unique_ptr<Node> n) { teardown(*n); }

void dropMeasurementsUp(Node* n) {
  for (; n; n = n->parent) n->sizes.clear();
}

void buildBody(Node& node, BuildCtx& ctx, const std::function<View(Ctx&)>& body) {
  ++ctx.host->bodyRuns;
  auto reader = std::make_shared<NodeReader>();
  reader->node = &node;
  if (node.reader) node.reader->node = nullptr;
  node.reader = reader;
  View child;
  {
    platform::detail::TrackingScope scope(reader);
    Ctx cx(node, ctx);
    child = body(cx);
  }
  buildSingle(node, child, ctx);
}

void ViewImpl::build(Node&, BuildCtx&) const {}

// ---- Layout ------------------------------------------------------------------------

Node* liveChild(const Node& n, std::size_t index) {
  for (auto& c : n.children)
    if (!c->removing && index-- == 0) return c.get();
  return nullptr;
}

Size sizeOf(Node& n, ProposedSize p, LayoutCtx& ctx) {
  for (auto& e : n.sizes)
    if (e.p == p) return e.s;
  Size s = n.view->sizeThatFits(n, p, ctx);
  if (n.sizes.size() >= kSizesKept) n.sizes.erase(n.sizes.begin());
  n.sizes.push_back({p, s});
  return s;
}

void needsPlaceUp(Node* n, const Node* last) {
  for (; n; n = n->parent) {
    n->needsPlace = n->needsCommit = true;
    if (n == last) return;
  }
}

void placeInPlaceUp(Node* n, const Node* last) {
  n->needsPlace = n->needsCommit = n->placeInPlace = true;
  for (Node* p = n; p != last && p->parent;) {
    p = p->parent;
    p->needsCommit = true;
    if (!p->needsPlace) p->placeBelow = true;
  }
}

namespace {
// Places the nodes marked below `n` where they are; nothing else moves.
void placeMarkedBelow(Node& n) {
  n.placeBelow = false;
  LayoutCtx none;
  for (auto& c : n.children) {
    if (c->placeInPlace) {
      c->needsPlace = true;
      placeNode(*c, c->frame, none);
    } else if (c->placeBelow) {
      placeMarkedBelow(*c);
    }
  }
}
}  // namespace

void placeNode(Node& n, Rect frame, LayoutCtx& ctx) {
  const bool sameSize = n.frame.size == frame.size;
  n.frame = frame;
  // Children of an unchanged subtree at an unchanged size land where they are; those
  // that changed but measure as before are placed again where they are.
  if (sameSize && !n.needsPlace) {
    if (n.placeBelow) placeMarkedBelow(n);
    return;
  }
  n.needsPlace = false;
  n.placeBelow = false;
  n.placeInPlace = false;
  LayoutCtx sub;
  if (ctx.visible)
    sub.visible = Rect{ctx.visible->minX() - frame.minX(), ctx.visible->minY() - frame.minY(), ctx.visible->width(),
                       ctx.visible->height()};
  n.view->place(n, frame.size, sub);
}

namespace {
bool groupLike(const Node& n) {
  if (n.view->isGroup()) return true;
  if (n.view->isContainer() || n.children.size() != 1) return false;
  // Components and modifiers whose content is a group spread into the parent.
  return !n.view->wrapsOne() && groupLike(*n.children[0]);
}
void collect(Node& n, std::vector<Node*>& out) {
  for (auto& c : n.children) {
    if (c->removing) continue;
    if (c->view->isEmpty()) continue;
    if (groupLike(*c)) {
      c->frame = {0, 0, n.frame.width(), n.frame.height()};
      collect(*c, out);
    } else {
      out.push_back(c.get());
    }
  }
}
}  // namespace

void layoutChildren(Node& n, std::vector<Node*>& out) {
  out.clear();
  out.reserve(n.children.size());
  collect(n, out);
}

void replaceRemoving(Node& n, LayoutCtx& ctx) {
  for (auto& c : n.children)
    if (c->removing) placeNode(*c, c->frame, ctx);
}

Size childSize(Node& node, ProposedSize p, LayoutCtx& ctx) {
  Node* c = liveChild(node);
  return c ? sizeOf(*c, p, ctx) : Size{0, 0};
}

void placeChild(Node& node, Size size, LayoutCtx& ctx) {
  for (auto& c : node.children) {
    if (c->removing)
      placeNode(*c, c->frame, ctx);
    else
      placeNode(*c, {0, 0, size.width, size.height}, ctx);
  }
}

std::optional<double> childBaseline(Node& node, Size size, bool first) {
  Node* c = liveChild(node);
  return c ? baselineOf(*c, size, first) : std::nullopt;
}

std::optional<double> baselineOf(Node& n, Size s, bool first) { return n.view->baseline(n, s, first); }

double layoutPriorityOf(const Node& n) {
  if (n.priority) return *n.priority;
  double found = 0;
  const Node* cur = &n;
  for (int d = 0; cur && d < 64; ++d) {
    if (auto* t = implAs<TraitImpl>(cur->view.get()); t && t->kind == TraitImpl::Kind::priority) {
      found = t->number;
      break;
    }
    if (cur->view->isContainer() || cur->children.size() != 1) break;
    cur = cur->children[0].get();
  }
  n.priority = found;
  return found;
}

const void* layoutValueOf(const Node& n, const void* key) {
  const Node* cur = &n;
  for (int d = 0; cur && d < 64; ++d) {
    if (auto* t = implAs<TraitImpl>(cur->view.get());
        t && t->kind == TraitImpl::Kind::layoutValue && t->key == key)
      return t->value.get();
    if (cur->view->isContainer() || cur->children.size() != 1) break;
    cur = cur->children[0].get();
  }
  return nullptr;
}

double zIndexOf(const Node& n) {
  const Node* cur = &n;
  for (int d = 0; cur && d < 64; ++d) {
    if (auto* t = implAs<TraitImpl>(cur->view.get()); t && t->kind == TraitImpl::Kind::zIndex)
      return t->number;
    if (cur->view->isContainer() || cur->children.size() != 1) break;
    cur = cur->children[0].get();
  }
  return 0;
}

Point alignIn(Size outer, Size inner, Alignment a) {
  double x = a.horizontal == HAlign::leading ? 0
             : a.horizontal == HAlign::center ? (outer.width - inner.width) / 2
                                              : outer.width - inner.width;
  double y = a.vertical == VAlign::center   ? (outer.height - inner.height) / 2
             : a.vertical == VAlign::bottom ? outer.height - inner.height
                                            : 0;
  return {x, y};
}

Size ViewImpl::sizeThatFits(Node& node, ProposedSize p, LayoutCtx& ctx) const { return childSize(node, p, ctx); }
void ViewImpl::place(Node& node, Size size, LayoutCtx& ctx) const { placeChild(node, size, ctx); }
std::optional<double> ViewImpl::baseline(Node& node, Size size, bool first) const {
  Node* c = liveChild(node);
  if (!c) return std::nullopt;
  return childBaseline(node, size, first);
}
bool ViewImpl::hitTest(const Node&, Point) const { return false; }

// Padding
Size PaddingImpl::sizeThatFits(Node& n, ProposedSize p, LayoutCtx& ctx) const {
  double h = insets.left + insets.right, v = insets.top + insets.bottom;
  ProposedSize cp{p.width ? std::optional(std::max(0.0, *p.width - h)) : std::nullopt,
                  p.height ? std::optional(std::max(0.0, *p.height - v)) : std::nullopt};
  Size cs = childSize(n, cp, ctx);
  return {std::max(0.0, cs.width + h), std::max(0.0, cs.height + v)};
}
void PaddingImpl::place(Node& n, Size s, LayoutCtx& ctx) const {
  Rect inner{insets.left, insets.top, std::max(0.0, s.width - insets.left - insets.right),
             std::max(0.0, s.height - insets.top - insets.bottom)};
  for (auto& c : n.children) placeNode(*c, c->removing ? c->frame : inner, ctx);
}
std::optional<double> PaddingImpl::baseline(Node& n, Size s, bool first) const {
  auto b = childBaseline(n, {s.width - insets.left - insets.right, s.height - insets.top - insets.bottom}, first);
  return b ? std::optional(*b + insets.top) : std::nullopt;
}

// Frames
ProposedSize FrameImpl::childProposal(ProposedSize p) const {
  if (fixed) return {width ? width : p.width, height ? height : p.height};
  auto axis = [](std::optional<double> prop, std::optional<double> mn, std::optional<double> ideal,
                 std::optional<double> mx) -> std::optional<double> {
    if (!prop) return ideal;
    double v = *prop;
    if (mx) v = std::min(v, *mx);
    if (mn) v = std::max(v, *mn);
    return v;
  };
  return {axis(p.width, spec.minW, spec.idealW, spec.maxW),
          axis(p.height, spec.minH, spec.idealH, spec.maxH)};
}
Size FrameImpl::sizeThatFits(Node& n, ProposedSize p, LayoutCtx& ctx) const {
  ProposedSize cp = childProposal(p);
  Size cs = childSize(n, cp, ctx);
  if (fixed) return {width.value_or(cs.width), height.value_or(cs.height)};
  auto axis = [](double child, std::optional<double> prop, std::optional<double> mn, std::optional<double> ideal,
                 std::optional<double> mx) {
    double r = child;
    std::optional<double> pr = prop ? prop : ideal;
    if (mn) r = std::max(*mn, std::min(r, pr.value_or(r)));
    if (mx) r = std::min(*mx, std::max(r, pr.value_or(r)));
    if (mn && mx && *mx < *mn) r = *mn;
    return r;
  };
  return {axis(cs.width, p.width, spec.minW, spec.idealW, spec.maxW),
          axis(cs.height, p.height, spec.minH, spec.idealH, spec.maxH)};
}
void FrameImpl::place(Node& n, Size s, LayoutCtx& ctx) const {
  Node* c = liveChild(n);
  replaceRemoving(n, ctx);
  if (!c) return;
  ProposedSize cp = childProposal(ProposedSize::of(s));
  Size cs = sizeOf(*c, cp, ctx);
  Alignment a = spec.align;
  Point o = alignIn(s, cs, a);
  if (a.vertical == VAlign::firstTextBaseline || a.vertical == VAlign::lastTextBaseline) o.y = 0;
  placeNode(*c, rectOf(o, cs), ctx);
}
std::optional<double> FrameImpl::baseline(Node& n, Size s, bool first) const {
  Node* c = liveChild(n);
  if (!c) return std::nullopt;
  LayoutCtx lc;
  Size cs = sizeOf(*c, childProposal(ProposedSize::of(s)), lc);
  auto b = baselineOf(*c, cs, first);
  if (!b) return std::nullopt;
  return *b + alignIn(s, cs, spec.align).y;
}

void FixedSizeImpl::place(Node& n, Size s, LayoutCtx& ctx) const {
  replaceRemoving(n, ctx);
  if (Node* c = liveChild(n)) {
    Size cs = sizeOf(*c, {h ? std::nullopt : std::optional(s.width), v ? std::nullopt : std::optional(s.height)}, ctx);
    placeNode(*c, rectOf(alignIn(s, cs, Alignment::center()), cs), ctx);
  }
}

// Background and overlay
void LayerImpl::build(Node& n, BuildCtx& ctx) const {
  if (overlay)
    buildList(n, {content, layer}, ctx);
  else
    buildList(n, {layer, content}, ctx);
}
Node* LayerImpl::contentNode(const Node& n) const { return liveChild(n, overlay ? 0 : 1); }
Size LayerImpl::sizeThatFits(Node& n, ProposedSize p, LayoutCtx& ctx) const {
  Node* c = contentNode(n);
  return c ? sizeOf(*c, p, ctx) : Size{};
}
void LayerImpl::place(Node& n, Size s, LayoutCtx& ctx) const {
  replaceRemoving(n, ctx);
  Node* c = contentNode(n);
  Node* l = liveChild(n, overlay ? 1 : 0);
  if (c) placeNode(*c, {0, 0, s.width, s.height}, ctx);
  if (l) {
    Size ls = sizeOf(*l, ProposedSize::of(s), ctx);
    placeNode(*l, rectOf(alignIn(s, ls, alignment), ls), ctx);
  }
}
std::optional<double> LayerImpl::baseline(Node& n, Size s, bool first) const {
  Node* c = contentNode(n);
  return c ? baselineOf(*c, s, first) : std::nullopt;
}

// Effects
void EffectImpl::build(Node& n, BuildCtx& ctx) const {
  // Counted, so that painting a group asks whether anything below blends only when
  // something on the host does.
  const bool blends = kind == Kind::blend && blend != BlendMode::normal;
  if (blends || !n.slots.empty()) {
    bool& counted = n.slot<bool>("blends");
    if (blends != counted) n.host->blendingNodes += blends ? 1 : -1;
    counted = blends;
  }
  if (kind == Kind::mask)
    buildList(n, {content, maskView}, ctx);
  else
    buildSingle(n, content, ctx);
}
Size EffectImpl::sizeThatFits(Node& n, ProposedSize p, LayoutCtx& ctx) const { return childSize(n, p, ctx); }
void EffectImpl::unmounted(Node& n) const {
  if (auto it = n.slots.find("blends"); it != n.slots.end() && std::any_cast<bool>(it->second)) --n.host->blendingNodes;
}
void EffectImpl::place(Node& n, Size s, LayoutCtx& ctx) const {
  for (auto& child : n.children)
    placeNode(*child, child->removing ? child->frame : Rect{0, 0, s.width, s.height}, ctx);
}
void EffectImpl::animatable(std::vector<double>& out) const {
  switch (kind) {
    case Kind::offset:
    case Kind::scale:
      out.insert(out.end(), {a, b});
      break;
    case Kind::rotation:
    case Kind::opacity:
    case Kind::blur:
    case Kind::brightness:
      out.push_back(a);
      break;
    case Kind::shadow:
      out.insert(out.end(), {a, b, c, color.r, color.g, color.b, color.a});
      break;
    default:
      break;
  }
}
Point EffectImpl::contentOffset(const Node& n) const {
  if (kind == Kind::offset) return {n.value(0, a), n.value(1, b)};
  return {0, 0};
}

// Environment
void EnvImpl::build(Node& n, BuildCtx& ctx) const {
  auto e = std::make_shared<EnvValues>(ctx.env ? *ctx.env : EnvValues{});
  apply(*e);
  BuildCtx sub = ctx;
  sub.env = e;
  // Keep the previous environment object when nothing changed, so children skip.
  if (auto* prev = n.cache ? static_cast<std::shared_ptr<const EnvValues>*>(n.cache.get()) : nullptr;
      prev && *prev && **prev == *e)
    sub.env = *prev;
  else
    n.cache = std::make_shared<std::shared_ptr<const EnvValues>>(sub.env);
  buildSingle(n, content, sub);
}

// Watchers, appear, tasks
namespace {
class HostTaskScope final : public TaskScope {
 public:
  explicit HostTaskScope(HostCore* h) : host(h) {}
  void after(double s, std::function<void()> fn) override {
    if (!cancelled) host->addTimer(s, 0, std::move(fn), alive);
  }
  void every(double s, std::function<void()> fn) override {
    if (!cancelled) host->addTimer(s, s, std::move(fn), alive);
  }
  bool isCancelled() const override { return cancelled; }
  void onCancel(std::function<void()> fn) override { cancels.push_back(std::move(fn)); }
  void cancel() {
    if (cancelled) return;
    cancelled = true;
    *alive = false;
    for (auto& f : cancels) f();
    cancels.clear();
  }
  HostCore* host;
  bool cancelled = false;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  std::vector<std::function<void()>> cancels;
};
struct TaskSlot {
  std::shared_ptr<HostTaskScope> scope;
  ErasedValue key;
  bool restart = false;
};
struct ChangeSlot {
  ErasedValue last;
  bool seen = false;
};
}  // namespace

void HookImpl::build(Node& n, BuildCtx& ctx) const {
  if (kind == Kind::change) {
    auto& s = n.slot<ChangeSlot>("change");
    if (!s.seen) {
      s.seen = true;
      s.last = value;
      if (initial) {
        auto f = change;
        auto v = value;
        ctx.host->afterCommit([f, v] { f(v, v); });
      }
    } else if (!s.last.equals(value)) {
      auto f = change;
      auto o = s.last, v = value;
      s.last = value;
      ctx.host->afterCommit([f, o, v] { f(o, v); });
    }
  } else if (kind == Kind::task) {
    auto& s = n.slot<TaskSlot>("task");
    if (s.scope && !s.key.equals(value)) {
      s.scope->cancel();
      s.scope.reset();
      s.restart = true;
    }
    s.key = value;
  }
  buildSingle(n, content, ctx);
}

void HookImpl::committed(Node& n, bool first) const {
  HostCore* host = n.host;
  switch (kind) {
    case Kind::appear:
      if (first && action) host->afterCommit(action);
      break;
    case Kind::task: {
      auto& s = n.slot<TaskSlot>("task");
      if ((first || s.restart) && !s.scope) {
        s.restart = false;
        auto scope = std::make_shared<HostTaskScope>(host);
        s.scope = scope;
        auto f = task;
        host->afterCommit([scope, f] {
          if (!scope->cancelled) f(*scope);
        });
      }
      break;
    }
    case Kind::preferenceObserver: {
      // Values reported below, folded in tree order.
      ErasedValue acc = value;
      std::function<void(const Node&)> gather = [&](const Node& x) {
        if (x.removing) return;
        if (auto* h = implAs<HookImpl>(x.view.get()); h && h->kind == Kind::preference && h->key == key)
          acc = reduce(acc, h->value);
        for (auto& c : x.children) gather(*c);
      };
      for (auto& c : n.children) gather(*c);
      auto& last = n.slot<ErasedValue>("last");
      if (!last.value || !last.equals(acc)) {
        last = acc;
        auto f = preferenceChanged;
        host->afterCommit([f, acc] { f(acc); });
      }
      break;
    }
    case Kind::frame: {
      Point g = host->globalOrigin(n);
      Rect r{g.x, g.y, n.frame.width(), n.frame.height()};
      auto& last = n.slot<std::optional<Rect>>("frame");
      if (!last || !(*last == r)) {
        last = r;
        auto f = frame;
        host->afterCommit([f, r] { f(r); });
      }
      break;
    }
    default:
      break;
  }
}

void HookImpl::unmounted(Node& n) const {
  if (kind == Kind::matched) n.host->matchedLeft(matchKey, &n);
  if (kind == Kind::disappear && action) n.host->afterCommit(action);
  if (kind == Kind::task) {
    auto& s = n.slot<TaskSlot>("task");
    if (s.scope) s.scope->cancel();
  }
}

// Animation scopes
void AnimationImpl::build(Node& n, BuildCtx& ctx) const {
  auto& last = n.slot<ErasedValue>("value");
  bool changed = last.value && !last.equals(value);
  last = value;
  BuildCtx sub = ctx;
  if (changed && !(ctx.txn && ctx.txn->disablesAnimations)) sub.txn = Transaction{animation, !animation.has_value()};
  n.txn = sub.txn;
  buildSingle(n, content, sub);
}

void TxnImpl::build(Node& n, BuildCtx& ctx) const {
  BuildCtx sub = ctx;
  if (txn) sub.txn = *txn;
  if (change) {
    Transaction t = sub.txn.value_or(Transaction{});
    change(t);
    sub.txn = t;
  }
  n.txn = sub.txn;
  buildSingle(n, content, sub);
}

// Transitions: the node applies its effects for the phase it is in — active while
// being inserted (before the first flip) and while being removed.
void TransitionImpl::build(Node& n, BuildCtx& ctx) const {
  bool removing = n.slot<bool>("removing");
  auto& phaseSeen = n.slot<bool>("seen");
  auto& active = n.slot<bool>("active");
  if (!phaseSeen) {
    phaseSeen = true;
    // A view that comes with the first build of the tree shows at once.
    bool animateIn = ctx.gen > 1 && !ctx.alreadyListed && transition.hasInsertion();
    active = animateIn;
    if (animateIn) ctx.host->noteInserted(&n);
  }
  // Every part is always applied, so the tree keeps its shape between phases: the
  // insertion parts are active while coming in, the removal parts while going.
  auto outer = std::make_shared<std::optional<Transaction>>(ctx.txn);
  View v = View(std::make_shared<TxnImpl>(content, outer));
  for (const auto& part : transition.parts()) {
    bool on = active && (removing ? part.onRemove : part.onInsert);
    View applied = part.apply(v, on);
    if (part.hasAnimation) {
      // The effect moves with its own animation; the content inside keeps the outer one.
      auto own = std::make_shared<std::optional<Transaction>>(Transaction{part.animation, !part.animation.has_value()});
      v = View(std::make_shared<TxnImpl>(applied, own));
    } else {
      v = applied;
    }
  }
  buildSingle(n, v, ctx);
}

void ModifierImpl::build(Node& n, BuildCtx& ctx) const {
  const std::vector<double>* presented = nullptr;
  std::vector<double> values;
  if (anim && n.animating) {
    for (auto& s : n.values) values.push_back(s.value);
    presented = &values;
  }
  buildBody(n, ctx, [&](Ctx& cx) { return body(cx, content, presented); });
  n.host->setPerFrame(&n, static_cast<bool>(anim));
}

// Gestures keep their state (focus) here.
void GestureImpl::build(Node& n, BuildCtx& ctx) const {
  if (kind == Kind::focus && binding) {
    // The binding asks for focus: give it to the first field below. The read is tracked
    // here, so a write moves focus even when no body reads the value.
    auto reader = std::make_shared<NodeReader>();
    reader->node = &n;
    if (n.reader) n.reader->node = nullptr;
    n.reader = reader;
    bool want;
    {
      platform::detail::TrackingScope scope(reader);
      want = binding.get();
    }
    auto& last = n.slot<std::optional<bool>>("want");
    if (!last || *last != want) {
      last = want;
      HostCore* host = ctx.host;
      Node* self = &n;
      auto alive = host->alive;
      host->afterCommit([host, self, want, alive] {
        if (!*alive || !host->contains(self)) return;
        // The value may have moved on since this build read it (a pane moving the focus as
        // its fields are made anew): acting on the old one would take the focus back. The
        // write marked this node, whose next build reads the value again.
        const auto* now = implAs<GestureImpl>(self->view.get());
        if (!now || now->kind != Kind::focus || !now->binding || now->binding.get() != want) return;
        if (want)
          host->setFocus(self);
        else if (host->focused() == self)
          host->setFocus(nullptr);
      });
    }
  }
  buildSingle(n, content, ctx);
}

bool GestureImpl::hitTest(const Node& n, Point p) const {
  if (kind != Kind::contentShape || !shape) return false;
  return shape->path({0, 0, n.aw.value, n.ah.value}).contains(p);
}

void GestureImpl::unmounted(Node& n) const {
  if (kind == Kind::drop && binding) {
    auto b = binding;
    if (b.get()) n.host->afterCommit([b] { b.set(false); });
  }
  if (kind == Kind::hover && n.slot<bool>("inside")) {
    auto f = hover;
    n.host->afterCommit([f] { f(false); });
  }
}

}  // namespace detail

// ---- View and modifiers -------------------------------------------------------------

using namespace detail;

namespace {
const ImplPtr& emptyImpl() {
  static const ImplPtr e = std::make_shared<EmptyImpl>();
  return e;
}
}  // namespace

View::View() : impl_(emptyImpl()) {}
View::View(const Color& c) : impl_(std::make_shared<ColorImpl>(c)) {}
View::View(const Shape& s)
    : impl_(std::make_shared<ShapeImpl>(s, std::nullopt, ShapeImpl::Mode::fill, StrokeStyle{})) {}
bool View::isEmpty() const { return impl_->isEmpty(); }

View Shape::fill(Paint p) const {
  return View(std::make_shared<ShapeImpl>(*this, std::move(p), ShapeImpl::Mode::fill, StrokeStyle{}));
}
View Shape::stroke(Paint p, StrokeStyle style) const {
  return View(std::make_shared<ShapeImpl>(*this, std::move(p), ShapeImpl::Mode::stroke, std::move(style)));
}
View Shape::stroke(Paint p, double w) const {
  StrokeStyle s;
  s.lineWidth = w;
  return stroke(std::move(p), s);
}
View Shape::strokeBorder(Paint p, double w) const {
  StrokeStyle s;
  s.lineWidth = w;
  return strokeBorder(std::move(p), s);
}
View Shape::strokeBorder(Paint p, StrokeStyle style) const {
  return View(std::make_shared<ShapeImpl>(*this, std::move(p), ShapeImpl::Mode::strokeBorder, std::move(style)));
}

View View::padding(double all) const { return padding(EdgeInsets{all, all, all, all}); }
View View::padding(Edge edges, double v) const {
  auto e = static_cast<unsigned>(edges);
  return padding(EdgeInsets{e & 1 ? v : 0, e & 2 ? v : 0, e & 4 ? v : 0, e & 8 ? v : 0});
}
View View::padding(EdgeInsets insets) const { return View(std::make_shared<PaddingImpl>(*this, insets)); }
View View::frame(std::optional<double> w, std::optional<double> h, Alignment a) const {
  return View(std::make_shared<FrameImpl>(*this, FrameSpec().alignment(a), true, w, h));
}
View View::frame(const FrameSpec& spec) const {
  return View(std::make_shared<FrameImpl>(*this, spec, false, std::nullopt, std::nullopt));
}
View View::fixedSize(bool h, bool v) const { return View(std::make_shared<FixedSizeImpl>(*this, h, v)); }
View View::layoutPriority(double p) const {
  return View(std::make_shared<TraitImpl>(*this, TraitImpl::Kind::priority, p));
}
View View::layoutValueErased(const void* key, std::shared_ptr<const void> value) const {
  return View(std::make_shared<TraitImpl>(*this, TraitImpl::Kind::layoutValue, 0, key, std::move(value)));
}
View View::zIndex(double z) const { return View(std::make_shared<TraitImpl>(*this, TraitImpl::Kind::zIndex, z)); }
View View::background(View v, Alignment a) const { return View(std::make_shared<LayerImpl>(*this, std::move(v), a, false)); }
View View::overlay(View v, Alignment a) const { return View(std::make_shared<LayerImpl>(*this, std::move(v), a, true)); }
View View::id(ViewId id) const { return View(std::make_shared<IdImpl>(*this, std::move(id))); }

namespace {
View effect(const View& v, EffectImpl::Kind k, const std::function<void(EffectImpl&)>& set) {
  auto e = std::make_shared<EffectImpl>(v, k);
  set(*e);
  return View(e);
}
}  // namespace

View View::offset(double x, double y) const {
  return effect(*this, EffectImpl::Kind::offset, [&](EffectImpl& e) { e.a = x, e.b = y; });
}
View View::scaleEffect(double s, UnitPoint anchor) const { return scaleEffect(s, s, anchor); }
View View::scaleEffect(double sx, double sy, UnitPoint anchor) const {
  return effect(*this, EffectImpl::Kind::scale, [&](EffectImpl& e) { e.a = sx, e.b = sy, e.anchor = anchor; });
}
View View::rotationEffect(Angle a, UnitPoint anchor) const {
  return effect(*this, EffectImpl::Kind::rotation, [&](EffectImpl& e) { e.a = a.radians, e.anchor = anchor; });
}
View View::opacity(double o) const {
  return effect(*this, EffectImpl::Kind::opacity, [&](EffectImpl& e) { e.a = o; });
}
View View::brightness(double amount) const {
  return effect(*this, EffectImpl::Kind::brightness, [&](EffectImpl& e) { e.a = amount; });
}
View View::blur(double r, bool opaque) const {
  return effect(*this, EffectImpl::Kind::blur, [&](EffectImpl& e) { e.a = r, e.flag = opaque; });
}
View View::shadow(Color c, double r, double x, double y) const {
  return effect(*this, EffectImpl::Kind::shadow, [&](EffectImpl& e) { e.a = r, e.b = x, e.c = y, e.color = c; });
}
View View::clipShape(Shape s) const {
  return effect(*this, EffectImpl::Kind::clip, [&](EffectImpl& e) { e.shape = s; });
}
View View::clipped() const { return clipShape(Shape::rect()); }
View View::mask(View m) const {
  return effect(*this, EffectImpl::Kind::mask, [&](EffectImpl& e) { e.maskView = m; });
}
View View::compositingGroup() const { return effect(*this, EffectImpl::Kind::group, [](EffectImpl&) {}); }
View View::blendMode(BlendMode m) const {
  return effect(*this, EffectImpl::Kind::blend, [&](EffectImpl& e) { e.blend = m; });
}

View View::envModify(std::function<void(EnvValues&)> f, ErasedValue, const void*) const {
  return View(std::make_shared<EnvImpl>(*this, std::move(f)));
}
View View::transformEnvironment(std::function<void(EnvValues&)> f) const {
  return View(std::make_shared<EnvImpl>(*this, std::move(f)));
}
View View::foregroundColor(Color c) const { return env(Keys::foreground, c); }
View View::font(Font f) const { return env(Keys::font, f); }
View View::lineLimit(std::optional<int> n) const { return env(Keys::lineLimit, n); }
View View::truncationMode(TruncationMode m) const { return env(Keys::truncation, m); }
View View::minimumScaleFactor(double factor) const { return env(Keys::minimumScale, std::clamp(factor, 0.01, 1.0)); }
View View::multilineTextAlignment(TextAlignment a) const { return env(Keys::textAlignment, a); }
View View::textCase(TextCase c) const { return env(Keys::textCase, c); }
View View::disabled(bool d) const {
  if (!d) return *this;
  return transformEnvironment([](EnvValues& e) { e.set(env::isEnabled, false); });
}
View View::buttonStyle(std::shared_ptr<const ButtonStyle> style) const {
  return env(Keys::buttonStyle, StyleRef{std::move(style)});
}

View View::onAppear(std::function<void()> f) const {
  auto h = std::make_shared<HookImpl>(*this, HookImpl::Kind::appear);
  h->action = std::move(f);
  return View(h);
}
View View::onDisappear(std::function<void()> f) const {
  auto h = std::make_shared<HookImpl>(*this, HookImpl::Kind::disappear);
  h->action = std::move(f);
  return View(h);
}
View View::onChangeErased(ErasedValue v, bool initial,
                          std::function<void(const ErasedValue&, const ErasedValue&)> f) const {
  auto h = std::make_shared<HookImpl>(*this, HookImpl::Kind::change);
  h->value = std::move(v);
  h->initial = initial;
  h->change = std::move(f);
  return View(h);
}
View View::taskErased(ErasedValue key, std::function<void(TaskScope&)> f) const {
  auto h = std::make_shared<HookImpl>(*this, HookImpl::Kind::task);
  h->value = std::move(key);
  h->task = std::move(f);
  return View(h);
}
View View::onFrame(std::function<void(Rect)> f) const {
  auto h = std::make_shared<HookImpl>(*this, HookImpl::Kind::frame);
  h->frame = std::move(f);
  return View(h);
}
View View::preferenceErased(const void* key, ErasedValue v) const {
  auto h = std::make_shared<HookImpl>(*this, HookImpl::Kind::preference);
  h->key = key;
  h->value = std::move(v);
  return View(h);
}
View View::onPreferenceErased(const void* key, ErasedValue initial,
                              std::function<ErasedValue(const ErasedValue&, const ErasedValue&)> reduce,
                              std::function<void(const ErasedValue&)> f) const {
  auto h = std::make_shared<HookImpl>(*this, HookImpl::Kind::preferenceObserver);
  h->key = key;
  h->value = std::move(initial);
  h->reduce = std::move(reduce);
  h->preferenceChanged = std::move(f);
  return View(h);
}
View View::matchedGeometryEffect(ViewId id, Namespace ns) const {
  auto h = std::make_shared<HookImpl>(*this, HookImpl::Kind::matched);
  h->matchKey = ns.id + "/" + id.value;
  return View(h);
}
View View::onDragSource(std::function<DropPayload()> payload, std::function<void(bool)> ended) const {
  auto g = std::make_shared<GestureImpl>(*this, GestureImpl::Kind::dragSource);
  g->payload = std::move(payload);
  g->ended = std::move(ended);
  return View(g);
}
View View::onDragSource(std::function<DropPayload()> payload, std::function<void(bool)> ended, double beyond) const {
  auto g = std::make_shared<GestureImpl>(*this, GestureImpl::Kind::dragSource);
  g->payload = std::move(payload);
  g->ended = std::move(ended);
  g->dragStartsBeyond = beyond;
  return View(g);
}

View View::animationErased(std::optional<Animation> a, ErasedValue v) const {
  return View(std::make_shared<AnimationImpl>(*this, a, std::move(v)));
}
View View::transaction(std::function<void(Transaction&)> change) const {
  auto t = std::make_shared<TxnImpl>(*this, nullptr);
  t->change = std::move(change);
  return View(t);
}
View View::transition(Transition t) const { return View(std::make_shared<TransitionImpl>(*this, std::move(t))); }

namespace {
View gesture(const View& v, GestureImpl::Kind k, const std::function<void(GestureImpl&)>& set) {
  auto g = std::make_shared<GestureImpl>(v, k);
  set(*g);
  return View(g);
}
}  // namespace

View View::onTapGesture(int count, std::function<void()> f) const {
  return gesture(*this, GestureImpl::Kind::tap, [&](GestureImpl& g) { g.count = count, g.action = std::move(f); });
}
View View::onHover(std::function<void(bool)> f) const {
  return gesture(*this, GestureImpl::Kind::hover, [&](GestureImpl& g) { g.hover = std::move(f); });
}
View View::onDrag(DragGesture d) const {
  return gesture(*this, GestureImpl::Kind::drag, [&](GestureImpl& g) { g.dragGesture = std::move(d); });
}
View View::onLongPress(double minimumDuration, std::function<void()> f, double maximumDistance) const {
  return gesture(*this, GestureImpl::Kind::longPress, [&](GestureImpl& g) {
    g.duration = minimumDuration, g.action = std::move(f), g.maximumDistance = maximumDistance;
  });
}
View View::onSecondaryClick(std::function<void()> f) const {
  return gesture(*this, GestureImpl::Kind::secondaryClick, [&](GestureImpl& g) { g.action = std::move(f); });
}
View View::onSecondaryClick(std::function<void(const PressLocation&)> f) const {
  return gesture(*this, GestureImpl::Kind::secondaryClick, [&](GestureImpl& g) { g.pressedAt = std::move(f); });
}
View View::onScrollWheel(std::function<bool(const ScrollEvent&)> f) const {
  return gesture(*this, GestureImpl::Kind::scrollWheel, [&](GestureImpl& g) { g.wheel = std::move(f); });
}
View View::allowsHitTesting(bool on) const {
  return gesture(*this, GestureImpl::Kind::hitTesting, [&](GestureImpl& g) { g.enabled = on; });
}
View View::contentShape(Shape s) const {
  return gesture(*this, GestureImpl::Kind::contentShape, [&](GestureImpl& g) { g.shape = s; });
}
View View::onKeyPress(std::function<bool(const KeyEvent&)> f) const {
  return gesture(*this, GestureImpl::Kind::keyPress, [&](GestureImpl& g) { g.keyPress = std::move(f); });
}
View View::onKeyPressFirst(std::function<bool(const KeyEvent&)> f) const {
  return gesture(*this, GestureImpl::Kind::keyPressFirst, [&](GestureImpl& g) { g.keyPress = std::move(f); });
}
View View::onKeyPressInWindow(std::function<bool(const KeyEvent&)> f) const {
  return gesture(*this, GestureImpl::Kind::keyPressInWindow, [&](GestureImpl& g) { g.keyPress = std::move(f); });
}
View View::focused(Binding<bool> b) const {
  return gesture(*this, GestureImpl::Kind::focus, [&](GestureImpl& g) { g.binding = std::move(b); });
}
View View::onSubmit(std::function<void()> f) const {
  return gesture(*this, GestureImpl::Kind::submit, [&](GestureImpl& g) { g.action = std::move(f); });
}
View View::onDrop(std::vector<DropType> types, Binding<bool> targeted,
                  std::function<bool(const DropPayload&, Point)> perform) const {
  return gesture(*this, GestureImpl::Kind::drop, [&](GestureImpl& g) {
    g.dropTypes = std::move(types), g.binding = std::move(targeted), g.perform = std::move(perform);
  });
}
View View::onDrop(std::vector<DropType> types, Binding<bool> targeted, std::function<bool(const DropPayload&, Point)> perform,
                  std::function<void(const DropPayload&)> hovering) const {
  return gesture(*this, GestureImpl::Kind::drop, [&](GestureImpl& g) {
    g.dropTypes = std::move(types), g.binding = std::move(targeted), g.perform = std::move(perform);
    g.dropHovering = std::move(hovering);
  });
}

namespace {
View a11y(const View& v, A11yImpl::Kind k, const std::function<void(A11yImpl&)>& set) {
  auto a = std::make_shared<A11yImpl>(v, k);
  set(*a);
  return View(a);
}
}  // namespace
View View::accessibilityLabel(std::string s) const {
  return a11y(*this, A11yImpl::Kind::label, [&](A11yImpl& a) { a.text = std::move(s); });
}
View View::accessibilityValue(std::string s) const {
  return a11y(*this, A11yImpl::Kind::value, [&](A11yImpl& a) { a.text = std::move(s); });
}
View View::accessibilityHint(std::string s) const {
  return a11y(*this, A11yImpl::Kind::hint, [&](A11yImpl& a) { a.text = std::move(s); });
}
View View::accessibilityAddTraits(unsigned t) const {
  return a11y(*this, A11yImpl::Kind::traits, [&](A11yImpl& a) { a.traits = t; });
}
View View::accessibilityAction(std::string name, std::function<void()> action) const {
  return a11y(*this, A11yImpl::Kind::action, [&](A11yImpl& a) {
    a.text = std::move(name);
    a.perform = std::move(action);
  });
}
View View::accessibilityHidden(bool h) const {
  return a11y(*this, A11yImpl::Kind::hidden, [&](A11yImpl& a) { a.hidden = h; });
}
View View::accessibilityElement(AccessibilityChildren c) const {
  return a11y(*this, A11yImpl::Kind::element, [&](A11yImpl& a) { a.children = c; });
}
View View::accessibilityDefaultAction(std::function<void()> action) const {
  return a11y(*this, A11yImpl::Kind::defaultAction, [&](A11yImpl& a) { a.perform = std::move(action); });
}
View View::help(std::string s) const {
  return a11y(*this, A11yImpl::Kind::help, [&](A11yImpl& a) { a.text = std::move(s); });
}
View View::pointerCursor(PointerCursor c) const {
  return a11y(*this, A11yImpl::Kind::cursor, [&](A11yImpl& a) { a.cursor = c; });
}

ImplPtr detail::makeModifierImpl(std::shared_ptr<const void> modifier, const std::type_info& type,
                                 std::function<View(Ctx&, const View&, const std::vector<double>*)> body,
                                 std::function<bool(const void*)> same,
                                 std::function<void(std::vector<double>&)> animatable, View content) {
  auto m = std::make_shared<ModifierImpl>();
  m->modifier = std::move(modifier);
  m->modifierType = &type;
  m->body = std::move(body);
  m->same = std::move(same);
  m->anim = std::move(animatable);
  m->content = std::move(content);
  return m;
}

// ---- Ctx -----------------------------------------------------------------------------

const EnvValues& Ctx::environment() const {
  static const EnvValues empty;
  return build_.env ? *build_.env : empty;
}
platform::Clock& Ctx::clock() const { return build_.host->clock(); }
double Ctx::now() const { return build_.host->now(); }
void Ctx::post(std::function<void()> fn) const { build_.host->afterCommit(std::move(fn)); }
HostLink Ctx::hostLink() const { return HostLink(build_.host, build_.host->alive); }
void HostLink::post(std::function<void()> fn) const {
  if (!*alive_) return;
  if (!host_->executor) {
    host_->afterCommit(std::move(fn));
    host_->requestUpdate();
    return;
  }
  host_->executor->post([alive = alive_, fn = std::move(fn)] {
    if (*alive) fn();
  });
}
bool HostLink::keyboardHeld() const { return *alive_ && host_->focused() != nullptr; }
std::uint64_t HostLink::whenGone(std::function<void(platform::Executor*)> fn) const {
  if (!*alive_) return 0;
  const std::uint64_t ticket = host_->nextGoneTicket++;
  host_->whenGone.emplace(ticket, std::move(fn));
  return ticket;
}
void HostLink::forgetGone(std::uint64_t ticket) const {
  if (*alive_) host_->whenGone.erase(ticket);
}
const std::optional<Transaction>& Ctx::transaction() const { return build_.txn; }
Namespace Ctx::ns(std::string_view name) {
  auto& slot = slot_(std::string("ns:") + std::string(name));
  if (!slot.has_value()) slot = std::string(name) + "#" + std::to_string(build_.host->nextNamespace++);
  return Namespace{std::any_cast<std::string>(slot)};
}
std::any& Ctx::slot_(std::string_view name) {
  auto it = node_.slots.find(name);
  if (it == node_.slots.end()) it = node_.slots.emplace(std::string(name), std::any()).first;
  return it->second;
}

// ---- Transitions ---------------------------------------------------------------------

Transition Transition::opacity() {
  return Transition([](const View& c, bool active) { return c.opacity(active ? 0 : 1); });
}
Transition Transition::scale(double from, UnitPoint anchor) {
  return Transition([from, anchor](const View& c, bool active) { return c.scaleEffect(active ? from : 1, anchor); });
}
Transition Transition::offset(double x, double y) {
  return Transition([x, y](const View& c, bool active) { return c.offset(active ? x : 0, active ? y : 0); });
}
Transition Transition::asymmetric(Transition in, Transition out) {
  Transition t;
  for (auto p : in.parts_)
    if (p.onInsert) {
      p.onRemove = false;
      t.parts_.push_back(std::move(p));
    }
  for (auto p : out.parts_)
    if (p.onRemove) {
      p.onInsert = false;
      t.parts_.push_back(std::move(p));
    }
  return t;
}
Transition Transition::combined(Transition other) const {
  Transition t = *this;
  t.parts_.insert(t.parts_.end(), other.parts_.begin(), other.parts_.end());
  return t;
}
Transition Transition::animation(std::optional<Animation> a) const {
  Transition t = *this;
  for (auto& p : t.parts_) {
    p.animation = a;
    p.hasAnimation = true;
  }
  return t;
}
bool Transition::hasInsertion() const {
  return std::any_of(parts_.begin(), parts_.end(), [](const Part& p) { return p.onInsert; });
}
bool Transition::hasRemoval() const {
  return std::any_of(parts_.begin(), parts_.end(), [](const Part& p) { return p.onRemove; });
}

Color foregroundColor(const Ctx& ctx) { return ctx.env(detail::Keys::foreground); }

}  // namespace halvo::ui
