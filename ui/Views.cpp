/*
 * Lays out and builds the container views (stacks, spacers, custom layouts, grids, fit choosers,
 * size readers, timelines, buttons) and holds the factory functions that wrap them in a View. A
 * container builds its child nodes first; a size proposal then goes down through sizeThatFits, and
 * place receives the final size and gives the children frames relative to the container's own
 * origin. Stacks and grids measure again in place, so both steps go through the same helpers to
 * agree on sizes. What must outlast a pass, such as the chosen child, the last size or a pending
 * timer, lives in named slots on the node. Size readers are the exception to the order: their
 * content is built during place.
 */
#include "ui/Views.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "ui/detail/HostCore.hpp"
#include "ui/detail/Impls.hpp"

namespace halvo::ui {
namespace detail {

// ---- Stacks ------------------------------------------------------------------------

namespace {
// These helpers let one code path serve rows and columns: with h true the main axis is width and
// the cross axis height, otherwise the reverse.
double mainOf(Size s, bool h) { return h ? s.width : s.height; }
double crossOf(Size s, bool h) { return h ? s.height : s.width; }
std::optional<double> mainOf(ProposedSize p, bool h) { return h ? p.width : p.height; }
std::optional<double> crossOf(ProposedSize p, bool h) { return h ? p.height : p.width; }
// Inverse of mainOf and crossOf: puts a main and cross pair back into width and height order. An
// empty optional stays empty and asks for the ideal length on that axis.
ProposedSize make(std::optional<double> main, std::optional<double> cross, bool h) {
  return h ? ProposedSize{main, cross} : ProposedSize{cross, main};
}
// Used as the gap of a stack given no spacing, and also as the least length of a spacer given
// none.
constexpr double defaultSpacing = 8;
// Points: a child that would grow past any screen (a frame up to 1e9) has no bound.
constexpr double kBoundlessPoints = 1e6;
// Infinity and huge finite frames count alike as boundless: 300 is bounded, 1e9 is not.
bool boundedMain(double most) { return std::isfinite(most) && most < kBoundlessPoints; }
}  // namespace

// Shares the main length among the children and returns their sizes in child order, whatever order
// they were served in. sizeThatFits, place and baseline all call it, so a change here moves all
// three together.
std::vector<Size> StackImpl::distribute(Node&, const std::vector<Node*>& kids, ProposedSize p, LayoutCtx& ctx) const {
  bool h = kind == Kind::h;
  std::vector<Size> sizes(kids.size());
  if (kids.empty()) return sizes;
  auto cross = crossOf(p, h);
  auto main = mainOf(p, h);
  // With no main length proposed there is nothing to share, so each child takes its ideal main
  // size and the spacing plays no part.
  if (!main) {
    for (std::size_t i = 0; i < kids.size(); ++i) sizes[i] = sizeOf(*kids[i], make(std::nullopt, cross, h), ctx);
    return sizes;
  }
  // The early return for no children keeps size() - 1 from wrapping around. Three children at the
  // default spacing use 16 for gaps, so a proposal of 100 leaves 84 to share.
  double spacingTotal = spacing.value_or(defaultSpacing) * double(kids.size() - 1);
  double avail = std::max(0.0, *main - spacingTotal);
  // One record a child, in one allocation: a long list is distributed several times a pass.
  struct Kid {
    double minMain = 0, flex = 0, prio = 0, wants = 0;
    // Grows across when squeezed along: a text that wraps keeps all of itself when narrowed,
    // where one held to a line is cut.
    bool wraps = false;
    // A child that measures the same at nothing and at everything keeps that size at any
    // offer: asking it again would only fill its cache with one more proposal per pass.
    bool rigid = false;
    std::size_t index = 0;
  };
  std::vector<Kid> order(kids.size());
  for (std::size_t i = 0; i < kids.size(); ++i) {
    // Probing at zero and at infinity gives the range a child can cover along the main axis. Both
    // probes use the same cross proposal as the final measure.
    const Size least = sizeOf(*kids[i], make(0.0, cross, h), ctx);
    const Size most = sizeOf(*kids[i], make(infinity, cross, h), ctx);
    Kid& k = order[i];
    k.index = i;
    k.minMain = mainOf(least, h);
    k.flex = mainOf(most, h) - k.minMain;
    k.prio = layoutPriorityOf(*kids[i]);
    k.wants = mainOf(most, h);
    // Half a point of slack keeps rounding in the measured cross size from marking a child as
    // wrapping.
    k.wraps = crossOf(least, h) > crossOf(most, h) + 0.5;
    if (least == most) {
      k.rigid = true;
      sizes[i] = least;
    }
  }
  // Higher priority is served first and, within a priority, the least flexible child first, so
  // what it leaves goes to those that can use it. With 100 to share, a rigid child of 20 is
  // offered 50, takes 20, and a spacer after it gets 80. The stable sort keeps child order among
  // equals.
  std::stable_sort(order.begin(), order.end(), [](const Kid& a, const Kid& b) {
    if (a.prio != b.prio) return a.prio > b.prio;
    return a.flex < b.flex;
  });
  double used = 0;
  std::size_t i = 0;
  // Each turn serves one group of equal priority, the range from i up to j, and the next turn
  // starts at j.
  while (i < order.size()) {
    std::size_t j = i;
    while (j < order.size() && order[j].prio == order[i].prio) ++j;
    // The least sizes of all lower priorities are held back before this group shares anything:
    // with 100 available and lower minimums adding up to 30, the group divides 70. The clamp gives
    // it 0 when the minimums alone do not fit.
    double lowerMin = 0;
    for (std::size_t k = j; k < order.size(); ++k) lowerMin += order[k].minMain;
    double remaining = std::max(0.0, avail - used - lowerMin);
    std::size_t count = j - i;
    // What the group's later children want: an equal share would leave their unused room
    // empty (or give it to a spacer) while an earlier, bounded child, a text, is cut short.
    // A child that would take everything (a spacer, a frame without a bound) wants only its
    // ideal size. That takes one more measure, asked only once a bounded child would be cut.
    // laterWants[m - i]: what the group's children from m on want together. laterYield is the
    // same with a child that wraps counted at its least: a child that would be cut takes room
    // from a text that can wrap into more lines instead.
    std::vector<double> laterWants, laterYield;
    // Fills both lists from the back as running sums, with a zero entry past the last child. If
    // the children want 20, 30 and 50, laterWants becomes 100, 80, 50, 0. It overwrites wants for
    // boundless children, which is why the serving loop takes a child's greatest size from minMain
    // + flex instead.
    auto askBoundless = [&] {
      laterWants.assign(j - i + 1, 0.0);
      laterYield.assign(j - i + 1, 0.0);
      for (std::size_t k = j; k-- > i;) {
        Kid& later = order[k];
        if (!boundedMain(later.wants))
          later.wants = std::max(later.minMain, mainOf(sizeOf(*kids[later.index], make(std::nullopt, cross, h), ctx), h));
        laterWants[k - i] = laterWants[k - i + 1] + later.wants;
        laterYield[k - i] = laterYield[k - i + 1] + (later.wraps ? later.minMain : later.wants);
      }
    };
    // count falls as k rises, so it is the number of children still to be served, this one
    // included, and room left by earlier ones is divided afresh.
    for (std::size_t k = i; k < j; ++k, --count) {
      const Kid& kid = order[k];
      const std::size_t idx = kid.index;
      const double most = kid.minMain + kid.flex;
      // A boundless child can take infinity, and infinity minus infinity is not a number; the
      // isfinite test turns that case into an infinite offer too.
      double offer = std::isfinite(remaining) ? remaining / double(count) : infinity;
      // Only a bounded child takes the room the later ones leave; an unbounded one would take
      // all of it and starve them.
      if (std::isfinite(offer) && boundedMain(most) && offer < most) {
        if (laterWants.empty()) askBoundless();
        const auto& later = kid.wraps ? laterWants : laterYield;
        // The offer is raised above the equal share, not lowered. With 100 left for a text of at
        // most 70 and a spacer whose ideal is 8, the share is 50 but 100 - 8 lets the offer be 92;
        // the text takes 70 and the spacer gets the remaining 30.
        if (const double rest = later[k + 1 - i]; std::isfinite(rest)) offer = std::max(offer, remaining - rest);
      }
      // Earlier children may take more than they were offered and drive remaining below zero, so
      // the offer is clamped. A rigid child keeps the size found by the probes.
      if (!kid.rigid) sizes[idx] = sizeOf(*kids[idx], make(std::max(0.0, offer), cross, h), ctx);
      remaining -= mainOf(sizes[idx], h);
      used += mainOf(sizes[idx], h);
    }
    i = j;
  }
  return sizes;
}

// Children are measured with a fresh context, so the axis of an enclosing stack does not reach
// them; a row or column sets its own. An overlay gives each child the whole proposal and reports
// the greatest width and the greatest height, which may come from different children.
Size StackImpl::sizeThatFits(Node& n, ProposedSize p, LayoutCtx&) const {
  std::vector<Node*> kids;
  layoutChildren(n, kids);
  LayoutCtx sub;
  if (kind == Kind::z) {
    Size s{0, 0};
    for (Node* k : kids) {
      Size c = sizeOf(*k, p, sub);
      s.width = std::max(s.width, c.width);
      s.height = std::max(s.height, c.height);
    }
    return s;
  }
  bool h = kind == Kind::h;
  sub.stackAxis = h ? Axis::horizontal : Axis::vertical;
  auto sizes = distribute(n, kids, p, sub);
  double main = 0, cross = 0;
  for (auto& s : sizes) main += mainOf(s, h);
  if (!sizes.empty()) main += spacing.value_or(defaultSpacing) * double(sizes.size() - 1);
  if (h && (alignment.vertical == VAlign::firstTextBaseline || alignment.vertical == VAlign::lastTextBaseline)) {
    bool first = alignment.vertical == VAlign::firstTextBaseline;
    // Children hang from a shared line at the deepest baseline, so the row can be taller than its
    // tallest child. Baselines 12 and 20 with heights 30 and 24 give a line at 20 and extents of 8
    // + 30 = 38 and 24, so the row is 38 high. A child without a baseline uses its bottom edge.
    double ref = 0;
    std::vector<double> b(kids.size());
    for (std::size_t i = 0; i < kids.size(); ++i) {
      b[i] = baselineOf(*kids[i], sizes[i], first).value_or(sizes[i].height);
      ref = std::max(ref, b[i]);
    }
    for (std::size_t i = 0; i < kids.size(); ++i) cross = std::max(cross, ref - b[i] + sizes[i].height);
  } else {
    for (auto& s : sizes) cross = std::max(cross, crossOf(s, h));
  }
  return h ? Size{main, cross} : Size{cross, main};
}

// Shares the final size out again instead of reusing the sizes from sizeThatFits, as the size
// granted may differ from the one proposed.
void StackImpl::place(Node& n, Size size, LayoutCtx& ctx) const {
  std::vector<Node*> kids;
  layoutChildren(n, kids);
  LayoutCtx sub;
  sub.visible = ctx.visible;
  // A child marked as removing is placed at the frame it already has, without being measured.
  for (auto& c : n.children)
    if (c->removing) placeNode(*c, c->frame, sub);
  if (kind == Kind::z) {
    for (Node* k : kids) {
      Size c = sizeOf(*k, ProposedSize::of(size), sub);
      placeNode(*k, rectOf(alignIn(size, c, alignment), c), sub);
    }
    return;
  }
  bool h = kind == Kind::h;
  sub.stackAxis = h ? Axis::horizontal : Axis::vertical;
  auto sizes = distribute(n, kids, ProposedSize::of(size), sub);
  double sp = spacing.value_or(defaultSpacing);
  std::vector<double> crossPos(kids.size());
  if (h && (alignment.vertical == VAlign::firstTextBaseline || alignment.vertical == VAlign::lastTextBaseline)) {
    bool first = alignment.vertical == VAlign::firstTextBaseline;
    // Must match the baseline arithmetic in sizeThatFits, or children would fall outside the
    // height reported there.
    double ref = 0;
    std::vector<double> b(kids.size());
    for (std::size_t i = 0; i < kids.size(); ++i) {
      b[i] = baselineOf(*kids[i], sizes[i], first).value_or(sizes[i].height);
      ref = std::max(ref, b[i]);
    }
    for (std::size_t i = 0; i < kids.size(); ++i) crossPos[i] = ref - b[i];
  } else {
    for (std::size_t i = 0; i < kids.size(); ++i) {
      // Negative when a child is larger than the stack across: a child of 120 in 100 gives -20,
      // and centring puts it at -10 so it spills evenly on both sides.
      double free = crossOf(size, h) - crossOf(sizes[i], h);
      if (h)
        crossPos[i] = alignment.vertical == VAlign::top ? 0 : alignment.vertical == VAlign::bottom ? free : free / 2;
      else
        crossPos[i] = alignment.horizontal == HAlign::leading    ? 0
                      : alignment.horizontal == HAlign::trailing ? free
                                                                 : free / 2;
    }
  }
  // Children are packed from the start edge, so unused main length stays after the last one.
  // Widths 30 and 40 with spacing 8 start at 0 and 38.
  double pos = 0;
  for (std::size_t i = 0; i < kids.size(); ++i) {
    Point o = h ? Point{pos, crossPos[i]} : Point{crossPos[i], pos};
    placeNode(*kids[i], rectOf(o, sizes[i]), sub);
    pos += mainOf(sizes[i], h) + sp;
  }
}

// A column answers with its first or last child, moved down by what lies above it; a row or
// overlay starts from its front child. No children, or no baseline found, gives an empty result.
std::optional<double> StackImpl::baseline(Node& n, Size s, bool first) const {
  std::vector<Node*> kids;
  layoutChildren(n, kids);
  if (kids.empty()) return std::nullopt;
  LayoutCtx sub;
  // Spacers measure by this axis, so it has to match the one set in sizeThatFits and place.
  sub.stackAxis = kind == Kind::h ? std::optional(Axis::horizontal) : kind == Kind::v ? std::optional(Axis::vertical) : std::nullopt;
  if (kind == Kind::v) {
    auto sizes = distribute(n, kids, ProposedSize::of(s), sub);
    double sp = spacing.value_or(defaultSpacing), y = 0;
    std::size_t idx = first ? 0 : kids.size() - 1;
    for (std::size_t i = 0; i < idx; ++i) y += sizes[i].height + sp;
    auto b = baselineOf(*kids[idx], sizes[idx], first);
    return b ? std::optional(*b + y) : std::nullopt;
  }
  Node* k = kids.front();
  Size cs = sizeOf(*k, ProposedSize::of(s), sub);
  auto b = baselineOf(*k, cs, first);
  if (!b && kind == Kind::h && alignment.vertical != VAlign::firstTextBaseline &&
      alignment.vertical != VAlign::lastTextBaseline) {
    // A row led by a glyph reports the first text it holds, so it lines up by that text.
    auto sizes = distribute(n, kids, ProposedSize::of(s), sub);
    // Starts at 1 because the front child has just been asked. The found baseline is shifted by
    // that child's own vertical position in the row, using the same rule as place.
    for (std::size_t i = 1; i < kids.size(); ++i)
      if (auto kb = baselineOf(*kids[i], sizes[i], first)) {
        const double free = s.height - sizes[i].height;
        return *kb + (alignment.vertical == VAlign::top ? 0 : alignment.vertical == VAlign::bottom ? free : free / 2);
      }
  }
  if (!b) return std::nullopt;
  // In a row 40 high, a front child 20 high with its baseline at 15 sits 10 down, so the row
  // reports 25.
  if (kind == Kind::h && alignment.vertical == VAlign::center) return *b + (s.height - cs.height) / 2;
  return b;
}

// Inside a stack it has no cross size, so it cannot make a row taller or a column wider, and it
// keeps its least length however little is offered. With no stack axis it takes whatever is
// proposed on both axes, even less than that length.
Size SpacerImpl::sizeThatFits(Node&, ProposedSize p, LayoutCtx& ctx) const {
  double mn = minLength.value_or(defaultSpacing);
  if (ctx.stackAxis == Axis::horizontal) return {p.width ? std::max(mn, *p.width) : mn, 0};
  if (ctx.stackAxis == Axis::vertical) return {0, p.height ? std::max(mn, *p.height) : mn};
  return {p.width.value_or(mn), p.height.value_or(mn)};
}

// ---- Custom layouts ---------------------------------------------------------------------

Size LayoutImpl::sizeThatFits(Node& n, ProposedSize p, LayoutCtx&) const {
  std::vector<Node*> kids;
  layoutChildren(n, kids);
  // The subviews keep a pointer to this context, so they must not be used after the call returns.
  LayoutCtx sub;
  LayoutSubviews subs;
  for (Node* k : kids) subs.emplace_back(k, &sub);
  return size(p, subs);
}
void LayoutImpl::place(Node& n, Size s, LayoutCtx&) const {
  std::vector<Node*> kids;
  layoutChildren(n, kids);
  std::vector<const Node*> placed;
  LayoutCtx sub;
  // LayoutSubview::place appends to this list, which is how the loop below learns which children
  // the layout handled.
  sub.placedByLayout = &placed;
  LayoutSubviews subs;
  for (Node* k : kids) subs.emplace_back(k, &sub);
  // The bounds start at zero because child frames are relative to this node.
  placeFn({0, 0, s.width, s.height}, ProposedSize::of(s), subs);
  // Subviews the layout does not place sit at the centre at their ideal size. Only those:
  // placed there first and moved at the same size, a reader below would keep the centre.
  for (Node* k : kids) {
    if (std::find(placed.begin(), placed.end(), k) != placed.end()) continue;
    Size is = sizeOf(*k, ProposedSize::of(s), sub);
    placeNode(*k, rectOf(alignIn(s, is, Alignment::center()), is), sub);
  }
}

namespace {

// Fills rows from left to right with columns of equal width; each row is as high as its tallest
// cell.
class GridImpl final : public ViewImpl {
 public:
  int columns;
  double columnSpacing, rowSpacing, minWidth;
  Alignment cellAlignment;
  std::vector<View> cells;
  void build(Node& n, BuildCtx& ctx) const override { buildList(n, cells, ctx); }
  bool isContainer() const override { return true; }
  double columnWidth(std::optional<double> w, const std::vector<Node*>& kids, LayoutCtx& ctx) const {
    // A column count of zero or less is treated as one, here and wherever the count is used, which
    // also keeps the divisions valid.
    int cols = std::max(1, columns);
    // A width of 320 with three columns and gaps of 10 gives (320 - 20) / 3 = 100 a column.
    // minWidth wins when the result is smaller, and the columns may then be wider together than
    // the width given.
    if (w && std::isfinite(*w)) return std::max(minWidth, (*w - columnSpacing * (cols - 1)) / cols);
    // With no finite width to divide, the columns take the widest ideal width among the cells, and
    // at least minWidth.
    double ideal = minWidth;
    for (Node* k : kids) ideal = std::max(ideal, sizeOf(*k, {}, ctx).width);
    return ideal;
  }
  std::vector<double> rowHeights(const std::vector<Node*>& kids, double cw, std::optional<double>, LayoutCtx& ctx) const {
    int cols = std::max(1, columns);
    // Rounds up so a partly filled last row counts: 7 cells in 3 columns give 9 / 3 = 3 rows, and
    // no cells give none.
    std::vector<double> rows((kids.size() + static_cast<std::size_t>(cols) - 1) / static_cast<std::size_t>(cols), 0);
    for (std::size_t i = 0; i < kids.size(); ++i) {
      Size s = sizeOf(*kids[i], {cw, std::nullopt}, ctx);
      auto& r = rows[i / static_cast<std::size_t>(cols)];
      r = std::max(r, s.height);
    }
    return rows;
  }
  Size sizeThatFits(Node& n, ProposedSize p, LayoutCtx&) const override {
    std::vector<Node*> kids;
    layoutChildren(n, kids);
    LayoutCtx sub;
    int cols = std::max(1, columns);
    double cw = columnWidth(p.width, kids, sub);
    auto rows = rowHeights(kids, cw, p.height, sub);
    double h = std::accumulate(rows.begin(), rows.end(), 0.0) + (rows.empty() ? 0 : rowSpacing * double(rows.size() - 1));
    double w = p.width && std::isfinite(*p.width) ? *p.width : cw * cols + columnSpacing * (cols - 1);
    return {w, h};
  }
  void place(Node& n, Size s, LayoutCtx&) const override {
    std::vector<Node*> kids;
    layoutChildren(n, kids);
    LayoutCtx sub;
    int cols = std::max(1, columns);
    double cw = columnWidth(s.width, kids, sub);
    auto rows = rowHeights(kids, cw, s.height, sub);
    double y = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      for (int c = 0; c < cols; ++c) {
        std::size_t i = r * static_cast<std::size_t>(cols) + static_cast<std::size_t>(c);
        // The last row may be short.
        if (i >= kids.size()) break;
        Size cs = sizeOf(*kids[i], {cw, std::nullopt}, sub);
        // A cell keeps its own size and is aligned within its column width and row height, not
        // stretched to them.
        Point o = alignIn({cw, rows[r]}, cs, cellAlignment);
        placeNode(*kids[i], {c * (cw + columnSpacing) + o.x, y + o.y, cs.width, cs.height}, sub);
      }
      y += rows[r] + rowSpacing;
    }
  }
};

// Builds every alternative but shows one: the first whose ideal size fits, in the order given.
class ThatFitsImpl final : public ViewImpl {
 public:
  std::vector<View> children;
  std::optional<Axis> axis;
  void build(Node& n, BuildCtx& ctx) const override { buildList(n, children, ctx); }
  bool isContainer() const override { return true; }
  // An axis under test is measured at its ideal, the other at the proposal; an axis without a
  // proposed length always fits. At a width of 100, ideals of 150, 90 and 40 choose index 1. If
  // nothing fits, the last child is used, and 0 is returned for an empty list, so callers check
  // for that.
  std::size_t choose(Node& n, ProposedSize p, LayoutCtx& ctx) const {
    std::vector<Node*> kids;
    layoutChildren(n, kids);
    for (std::size_t i = 0; i < kids.size(); ++i) {
      bool hx = !axis || axis == Axis::horizontal, vy = !axis || axis == Axis::vertical;
      Size ideal = sizeOf(*kids[i], {hx ? std::nullopt : p.width, vy ? std::nullopt : p.height}, ctx);
      // The small tolerance keeps rounding from rejecting a child that fits exactly.
      bool fits = (!hx || !p.width || ideal.width <= *p.width + 1e-9) && (!vy || !p.height || ideal.height <= *p.height + 1e-9);
      if (fits) return i;
    }
    return kids.empty() ? 0 : kids.size() - 1;
  }
  Size sizeThatFits(Node& n, ProposedSize p, LayoutCtx&) const override {
    std::vector<Node*> kids;
    layoutChildren(n, kids);
    if (kids.empty()) return {};
    LayoutCtx sub;
    return sizeOf(*kids[choose(n, p, sub)], p, sub);
  }
  void place(Node& n, Size s, LayoutCtx&) const override {
    std::vector<Node*> kids;
    layoutChildren(n, kids);
    LayoutCtx sub;
    std::size_t chosen = kids.empty() ? 0 : choose(n, ProposedSize::of(s), sub);
    // Kept for paint, which must draw the same child that was given the real frame. The choice is
    // made from the final size, not from the one proposed earlier.
    n.slot<std::size_t>("chosen") = chosen;
    for (std::size_t i = 0; i < kids.size(); ++i) {
      // The others stay built (their state lives on) but must not take input where their
      // zero-sized placement lets their controls spill over the chosen one.
      kids[i]->unshown = i != chosen;
      if (i == chosen)
        placeNode(*kids[i], {0, 0, s.width, s.height}, sub);
      else
        placeNode(*kids[i], {0, 0, 0, 0}, sub);
    }
  }
  void paint(Node& n, PaintCtx& ctx) const override {
    std::vector<Node*> kids;
    layoutChildren(n, kids);
    std::size_t chosen = n.slot<std::size_t>("chosen");
    // The range check also covers an empty list, where the stored index is 0.
    if (chosen < kids.size()) paintNode(*kids[chosen], ctx);
  }
};

class RootlessImpl;  // (none)

}  // namespace

// ---- Geometry reader, timelines, buttons -------------------------------------------------

void ReaderImpl::build(Node& n, BuildCtx&) const {
  // The content is built in layout, once the size is known.
  n.slot<bool>("stale") = true;
}

// Rebuilds the content when build has marked it stale or the size has changed; otherwise it just
// measures and places what is there.
void ReaderImpl::place(Node& n, Size s, LayoutCtx& ctx) const {
  auto& last = n.slot<std::optional<Size>>("size");
  auto& stale = n.slot<bool>("stale");
  if (stale || !last || !(*last == s)) {
    stale = false;
    last = s;
    Point g{0, 0};
    // Sums the frame origins from this node up to the root: a node at (10, 20) in a parent at (5,
    // 0) gives (15, 20). This runs only on a rebuild, so a move at the same size leaves the
    // content with the earlier origin.
    for (const Node* p = &n; p; p = p->parent) g = {g.x + p->frame.minX(), g.y + p->frame.minY()};
    GeometryProxy proxy{s, {g.x, g.y, s.width, s.height}};
    // Layout carries no build context, so one is put together from what the node keeps.
    BuildCtx bc;
    bc.host = n.host;
    bc.env = n.env;
    bc.txn = n.txn;
    bc.gen = n.host->gen;
    buildBody(n, bc, [&](Ctx&) { return content(proxy); });
  }
  for (auto& c : n.children) {
    if (c->removing) {
      placeNode(*c, c->frame, ctx);
      continue;
    }
    Size cs = sizeOf(*c, ProposedSize::of(s), ctx);
    // The content sits at the top left at its own size, not centred.
    placeNode(*c, {0, 0, cs.width, cs.height}, ctx);
  }
}

// Reads the host's clock, so every timeline on that host counts by the same time.
double wallSeconds(const HostCore& h) {
  return std::chrono::duration<double>(h.clock().wallNow().time_since_epoch()).count();
}

namespace {
// The last firing of an anchored schedule at or before `wall` (its anchor before the first).
double timelineFiring(const TimelineSchedule& s, double wall) {
  // A floor of one millisecond keeps a zero or negative interval from breaking the division.
  // s.from must hold a value; callers check that first.
  const double interval = std::max(s.interval, 1e-3);
  const double since = wall - *s.from;
  if (since <= 0) return *s.from;
  // From 100 every 5, a wall time of 112 gives floor(2.4) = 2 and so 110. The small addition keeps
  // a quotient just under a whole number from falling back one firing.
  return *s.from + std::floor(since / interval + 1e-9) * interval;
}
}  // namespace

void TimelineImpl::build(Node& n, BuildCtx& ctx) const {
  const double wall = wallSeconds(*ctx.host);
  // An anchored periodic schedule hands its content the exact firing time, so a late or unrelated
  // rebuild still shows that instant.
  const double now = schedule.kind == TimelineSchedule::Kind::periodic && schedule.from ? timelineFiring(schedule, wall) : wall;
  // Its content is a body of its own: what it reads rebuilds it.
  buildBody(n, ctx, [&](Ctx&) { return content(now); });
  n.slot<double>("built") = ctx.host->now();
}

// Arms one timer at a time. When it fires it invalidates the node, and the commit that follows
// arms the next, as the flag is false by then.
void TimelineImpl::committed(Node& n, bool) const {
  if (schedule.kind == TimelineSchedule::Kind::animation) {
    n.host->setPerFrame(&n, !schedule.paused);
    return;
  }
  auto& pending = n.slot<std::shared_ptr<bool>>("timer");
  auto& anchor = n.slot<std::optional<double>>("from");
  // A schedule that starts again from a new instant drops the firing of the old one.
  if (pending && *pending && anchor == schedule.from) return;
  // The old callback shares this flag and returns at once when it finds it cleared.
  if (pending) *pending = false;
  anchor = schedule.from;
  double wall = wallSeconds(*n.host);
  double interval = std::max(schedule.interval, 1e-3);
  // Before the anchor it waits for the anchor itself. From 100 every 5, at 112 the wait is 110 + 5
  // - 112 = 3; with no anchor, firings fall on multiples of the interval, here 5 - 2 = 3.
  double delay = schedule.from ? (wall < *schedule.from ? *schedule.from - wall : timelineFiring(schedule, wall) + interval - wall)
                               : interval - std::fmod(wall, interval);
  // A wait this close to zero would fire again for the same instant, so a whole interval is used.
  if (delay < 1e-6) delay = interval;
  auto alive = std::make_shared<bool>(true);
  pending = alive;
  Node* self = &n;
  // The flag is tested before self is touched, so the raw pointer is not followed once unmounted
  // has cleared it.
  n.host->addTimer(delay, 0, [self, alive] {
    if (!*alive) return;
    *alive = false;
    self->host->invalidate(self);
  }, alive);
}

void TimelineImpl::unmounted(Node& n) const {
  if (auto& t = n.slot<std::shared_ptr<bool>>("timer")) *t = false;
}

void ButtonImpl::build(Node& n, BuildCtx& ctx) const {
  bool pressed = n.slot<bool>("pressed");
  // Stands in when the context has no environment, so the lookups below need no null checks.
  static const EnvValues none;
  const EnvValues& e = ctx.env ? *ctx.env : none;
  auto style = e.get(Keys::buttonStyle).style;
  // Without a style the label is its own face, faded to 0.6 while pressed.
  View body = style ? style->makeBody({label, pressed}) : label.opacity(pressed ? 0.6 : 1.0);
  // The flag is set on a copy of the environment, since the original may be shared with other
  // nodes. If it is already set, the copy is skipped.
  if (ctx.host && ctx.host->focused() == &n && !e.get(env::isFocused)) {
    // The focused button's face reads the flag, so the ring the face draws shows.
    auto focusedEnv = std::make_shared<EnvValues>(e);
    focusedEnv->set(env::isFocused, true);
    BuildCtx sub = ctx;
    sub.env = focusedEnv;
    buildSingle(n, body, sub);
    return;
  }
  buildSingle(n, body, ctx);
}

bool ButtonImpl::hitTest(const Node&, Point) const { return false; }

}  // namespace detail

using namespace detail;

// ---- Factories ----------------------------------------------------------------------------

View Spacer(std::optional<double> minLength) { return View(std::make_shared<SpacerImpl>(minLength)); }
View EmptyView() { return View(); }
View Group(std::vector<View> children) { return View(std::make_shared<GroupImpl>(std::move(children))); }
// The view is an argument, so the caller constructs it even when the condition is false; it is
// then dropped.
View If(bool condition, View v) { return condition ? std::move(v) : View(); }

View HStack(std::vector<View> c) { return HStack(VAlign::center, std::nullopt, std::move(c)); }
View HStack(double spacing, std::vector<View> c) { return HStack(VAlign::center, spacing, std::move(c)); }
// The other row factories end here. A row reads only the vertical half of the alignment, so the
// horizontal half is just filler; VStack is the mirror case.
View HStack(VAlign a, std::optional<double> spacing, std::vector<View> c) {
  return View(std::make_shared<StackImpl>(StackImpl::Kind::h, Alignment{HAlign::center, a}, spacing, std::move(c)));
}
View VStack(std::vector<View> c) { return VStack(HAlign::center, std::nullopt, std::move(c)); }
View VStack(double spacing, std::vector<View> c) { return VStack(HAlign::center, spacing, std::move(c)); }
View VStack(HAlign a, std::optional<double> spacing, std::vector<View> c) {
  return View(std::make_shared<StackImpl>(StackImpl::Kind::v, Alignment{a, VAlign::center}, spacing, std::move(c)));
}
View ZStack(std::vector<View> c) { return ZStack(Alignment::center(), std::move(c)); }
View ZStack(Alignment a, std::vector<View> c) {
  // An overlay does not read its spacing, so the 0.0 has no effect.
  return View(std::make_shared<StackImpl>(StackImpl::Kind::z, a, 0.0, std::move(c)));
}

View GeometryReader(std::function<View(const GeometryProxy&)> content) {
  return View(std::make_shared<ReaderImpl>(std::move(content)));
}
View Canvas(std::function<void(GraphicsContext&, Size)> draw) { return View(std::make_shared<CanvasImpl>(std::move(draw))); }
View Image(std::shared_ptr<const ImageBitmap> bitmap, bool resizable, ContentMode mode) {
  return View(std::make_shared<ImageImpl>(std::move(bitmap), resizable, mode));
}

View LayoutErased(std::shared_ptr<const void> layout, const std::type_info& type,
                  std::function<Size(ProposedSize, const LayoutSubviews&)> size,
                  std::function<void(Rect, ProposedSize, const LayoutSubviews&)> place, std::vector<View> children) {
  auto l = std::make_shared<LayoutImpl>();
  l->layout = std::move(layout);
  // Keeping the address is sound because type_info objects live until the program ends.
  l->layoutType = &type;
  l->size = std::move(size);
  l->placeFn = std::move(place);
  l->children = std::move(children);
  return View(l);
}

View Grid(int columns, double columnSpacing, double rowSpacing, std::vector<View> cells, double minColumnWidth,
          Alignment cellAlignment) {
  auto g = std::make_shared<GridImpl>();
  g->columns = columns;
  g->columnSpacing = columnSpacing;
  g->rowSpacing = rowSpacing;
  g->minWidth = minColumnWidth;
  g->cellAlignment = cellAlignment;
  g->cells = std::move(cells);
  return View(g);
}

View ViewThatFits(std::vector<View> children, std::optional<Axis> axis) {
  auto t = std::make_shared<ThatFitsImpl>();
  t->children = std::move(children);
  t->axis = axis;
  return View(t);
}

View Button(View label, std::function<void()> action) {
  return View(std::make_shared<ButtonImpl>(std::move(label), std::move(action)));
}
View Button(std::string title, std::function<void()> action) {
  return Button(Text(std::move(title)), std::move(action));
}
View Button(View label, std::function<void(const PressLocation&)> action) {
  return View(std::make_shared<ButtonImpl>(std::move(label), std::move(action)));
}

View TimelineView(TimelineSchedule schedule, std::function<View(double)> content) {
  return View(std::make_shared<TimelineImpl>(schedule, std::move(content)));
}

// ---- Layout subviews ------------------------------------------------------------------------

Size LayoutSubview::sizeThatFits(ProposedSize p) const { return sizeOf(*node_, p, *ctx_); }
// The anchor is the fraction of the child that lands on the point: a child of 20 by 10 placed at
// (50, 50) by its centre gets its origin at (40, 45).
void LayoutSubview::place(Point at, UnitPoint anchor, ProposedSize p) const {
  Size s = sizeOf(*node_, p, *ctx_);
  // The list is set only while a custom layout is placing; during measuring the pointer is left
  // unset.
  if (ctx_->placedByLayout) ctx_->placedByLayout->push_back(node_);
  placeNode(*node_, {at.x - anchor.x * s.width, at.y - anchor.y * s.height, s.width, s.height}, *ctx_);
}
double LayoutSubview::priority() const { return layoutPriorityOf(*node_); }
const void* LayoutSubview::layoutValue(const void* key) const { return layoutValueOf(*node_, key); }
std::optional<double> LayoutSubview::firstBaseline(Size s) const { return baselineOf(*node_, s, true); }

}  // namespace halvo::ui
