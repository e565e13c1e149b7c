// A vertical stack for long lists: inside a scroll view only the rows near what the scroll
// view shows are built, measured, laid out and drawn.
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/detail/HostCore.hpp"
#include "ui/LazyStack.hpp"
#include "ui/detail/Impls.hpp"

namespace halvo::ui {
namespace detail {

std::unique_ptr<Node> mountInLayout(Node& parent, const View& v);
void unmountInLayout(std::unique_ptr<Node> n);
void dropMeasurementsUp(Node* n);
std::optional<ViewId> explicitIdOfView(const View& v);

namespace {
// Points past each end of the visible range whose rows are built ahead, so a short scroll
// finds its rows ready.
constexpr double kBuiltAheadPoints = 120;
// Passes over a window whose rows came out taller or shorter than assumed.
constexpr int kWindowPassesAtMost = 8;
// A total height off by more than this (points) from what the parent was told asks for
// another layout pass.
constexpr double kStaleHeightPoints = 0.5;
// Rows measured before the height taken for the others stays put: a list's first row alone
// is often a short header.
constexpr std::size_t kGuessFromRows = 8;

struct LazyRows {
  int first = 0;      // index of the first built row
  double width = -1;  // the width the heights were measured at
  std::unordered_map<std::string, double> heights;  // by row key, measured at `width`
  // The height taken for rows not measured yet: the typical height of the first rows
  // measured at this width. It stays put once `kGuessFromRows` (or all) were, so the total
  // moves only by rows measured since.
  double guess = NAN;
  bool guessKept = false;
};

LazyRows& rowsOf(Node& n) {
  if (!n.cache) n.cache = std::make_shared<LazyRows>();
  return *static_cast<LazyRows*>(n.cache.get());
}

std::vector<Node*> liveRows(Node& n) {
  std::vector<Node*> out;
  for (auto& c : n.children)
    if (!c->removing) out.push_back(c.get());
  return out;
}
}  // namespace

class LazyStackImpl final : public ViewImpl {
 public:
  LazyStackImpl(HAlign a, double gap, std::vector<View> r) : alignment(a), spacing(gap) {
    rows.reserve(r.size());
    keys.reserve(r.size());
    for (std::size_t i = 0; i < r.size(); ++i) {
      // Rows without an id of their own are told apart by their place, as a stack does;
      // the id keeps that true while the window moves.
      auto id = explicitIdOfView(r[i]);
      keys.push_back(id ? "id:" + id->value : "at:" + std::to_string(i));
      rows.push_back(id ? std::move(r[i]) : r[i].id(ViewId(static_cast<long long>(i))));
    }
  }

  void build(Node& n, BuildCtx& ctx) const override {
    if (!n.slot<bool>("counted")) {
      n.slot<bool>("counted") = true;
      ++n.host->lazyStacks;
    }
    auto& st = rowsOf(n);
    const int count = static_cast<int>(rows.size());
    const int built = static_cast<int>(liveRows(n).size());
    // The same window as before, held inside the rows there are now; a first build makes
    // only the first row, which gives the others their assumed height.
    int size = std::max(built, count > 0 ? 1 : 0);
    size = std::min(size, count);
    int first = std::clamp(st.first, 0, count - size);
    std::vector<View> window(rows.begin() + first, rows.begin() + first + size);
    buildList(n, window, ctx);
    st.first = first;
  }

  Size sizeThatFits(Node& n, ProposedSize p, LayoutCtx&) const override {
    if (rows.empty()) return {0, 0};
    auto& st = rowsOf(n);
    LayoutCtx sub;
    sub.stackAxis = Axis::vertical;
    const ProposedSize rp{p.width, std::nullopt};
    std::vector<double> h(rows.size(), NAN);
    double widest = 0;
    auto kids = liveRows(n);
    for (std::size_t k = 0; k < kids.size(); ++k) {
      Size s = sizeOf(*kids[k], rp, sub);
      h[static_cast<std::size_t>(st.first) + k] = s.height;
      widest = std::max(widest, s.width);
    }
    const bool measuredHere = p.width && *p.width == st.width;
    if (measuredHere) fillKnown(st, h);
    return {widest, total(h, measuredHere && !std::isnan(st.guess) ? st.guess : assumed(h))};
  }

  void place(Node& n, Size size, LayoutCtx& ctx) const override {
    auto& st = rowsOf(n);
    if (st.width != size.width) {
      st.heights.clear();
      st.width = size.width;
      st.guess = NAN;
      st.guessKept = false;
    }
    LayoutCtx sub;
    sub.stackAxis = Axis::vertical;
    sub.visible = ctx.visible;
    for (auto& c : n.children)
      if (c->removing) placeNode(*c, c->frame, sub);
    const int count = static_cast<int>(rows.size());
    if (count == 0) return;
    const double top = ctx.visible ? ctx.visible->minY() - kBuiltAheadPoints : -INFINITY;
    const double bottom = ctx.visible ? ctx.visible->maxY() + kBuiltAheadPoints : INFINITY;
    const ProposedSize rp{size.width, std::nullopt};
    std::vector<double> h, y;
    for (int pass = 0;; ++pass) {
      // Shown rows count with their own heights; the rest as measured before or assumed.
      auto kids = liveRows(n);
      for (std::size_t k = 0; k < kids.size(); ++k)
        st.heights[keys[static_cast<std::size_t>(st.first) + k]] = sizeOf(*kids[k], rp, sub).height;
      h.assign(rows.size(), NAN);
      fillKnown(st, h);
      if (!st.guessKept) {
        st.guess = typical(h);
        st.guessKept = st.heights.size() >= std::min(kGuessFromRows, rows.size());
      }
      const double guess = st.guess;
      for (auto& v : h)
        if (std::isnan(v)) v = guess;
      y.assign(rows.size() + 1, 0);
      for (int i = 0; i < count; ++i) y[i + 1] = y[i] + h[i] + spacing;
      int a = 0;
      while (a < count - 1 && y[a] + h[a] < top) ++a;
      int b = a + 1;
      while (b < count && y[b] <= bottom) ++b;
      if ((a == st.first && b == st.first + static_cast<int>(kids.size())) || pass >= kWindowPassesAtMost) break;
      setWindow(n, a, b);
    }
    auto kids = liveRows(n);
    for (std::size_t k = 0; k < kids.size(); ++k) {
      const std::size_t i = static_cast<std::size_t>(st.first) + k;
      Size s = sizeOf(*kids[k], rp, sub);
      const double free = size.width - s.width;
      const double x = alignment == HAlign::leading ? 0 : alignment == HAlign::trailing ? free : free / 2;
      placeNode(*kids[k], {x, y[i], s.width, s.height}, sub);
    }
    // Rows measured now for the first time change the height the parent was given: the
    // layout runs again with it.
    const double height = y[rows.size()] - spacing;
    if (std::abs(height - size.height) > kStaleHeightPoints) {
      dropMeasurementsUp(&n);
      needsPlaceUp(&n);
      n.host->relayout = true;
    }
  }

  std::optional<double> baseline(Node& n, Size, bool first) const override {
    auto kids = liveRows(n);
    if (kids.empty()) return std::nullopt;
    Node* k = first ? kids.front() : kids.back();
    auto b = baselineOf(*k, k->frame.size, first);
    return b ? std::optional(*b + k->frame.minY()) : std::nullopt;
  }

  bool isContainer() const override { return true; }
  void unmounted(Node& n) const override {
    if (n.slot<bool>("counted")) --n.host->lazyStacks;
  }

  // Where the row with `id` is, or would be once built, in the stack's own space.
  std::optional<Rect> rowFrame(Node& n, const ViewId& id) const {
    auto& st = rowsOf(n);
    const std::string key = "id:" + id.value;
    auto at = std::find(keys.begin(), keys.end(), key);
    if (at == keys.end()) return std::nullopt;
    std::vector<double> h(rows.size(), NAN);
    fillKnown(st, h);
    const double guess = std::isnan(st.guess) ? assumed(h) : st.guess;
    double top = 0;
    const auto index = static_cast<std::size_t>(at - keys.begin());
    for (std::size_t i = 0; i < index; ++i) top += (std::isnan(h[i]) ? guess : h[i]) + spacing;
    return Rect{0, top, n.frame.width(), std::isnan(h[index]) ? guess : h[index]};
  }

  HAlign alignment;
  double spacing;
  std::vector<View> rows;
  std::vector<std::string> keys;

 private:
  void fillKnown(const LazyRows& st, std::vector<double>& h) const {
    for (std::size_t i = 0; i < h.size(); ++i) {
      if (!std::isnan(h[i])) continue;
      auto it = st.heights.find(keys[i]);
      if (it != st.heights.end()) h[i] = it->second;
    }
  }
  // The height of a row not measured yet: the mean of those that were.
  static double assumed(const std::vector<double>& h) {
    double sum = 0;
    int known = 0;
    for (double v : h)
      if (!std::isnan(v)) {
        sum += v;
        ++known;
      }
    return known ? sum / known : 0;
  }
  // The height most rows measured have: the lower median, one row's own height, so even
  // rows give theirs exactly and a short header among them does not pull it down.
  static double typical(const std::vector<double>& h) {
    std::vector<double> known;
    for (double v : h)
      if (!std::isnan(v)) known.push_back(v);
    if (known.empty()) return 0;
    auto mid = known.begin() + static_cast<std::ptrdiff_t>((known.size() - 1) / 2);
    std::nth_element(known.begin(), mid, known.end());
    return *mid;
  }
  double total(const std::vector<double>& h, double guess) const {
    double sum = 0;
    for (double v : h) sum += std::isnan(v) ? guess : v;
    return sum + spacing * static_cast<double>(h.size() - 1);
  }
  // Builds the rows [a, b) and lets the others go.
  void setWindow(Node& n, int a, int b) const {
    auto& st = rowsOf(n);
    std::vector<std::unique_ptr<Node>> kept(static_cast<std::size_t>(b - a));
    std::vector<std::unique_ptr<Node>> leaving;
    int index = st.first;
    for (auto& c : n.children) {
      if (c->removing) {
        leaving.push_back(std::move(c));
        continue;
      }
      if (index >= a && index < b)
        kept[static_cast<std::size_t>(index - a)] = std::move(c);
      else
        unmountInLayout(std::move(c));
      ++index;
    }
    n.children.clear();
    for (int i = a; i < b; ++i) {
      auto& slot = kept[static_cast<std::size_t>(i - a)];
      if (!slot) slot = mountInLayout(n, rows[static_cast<std::size_t>(i)]);
      n.children.push_back(std::move(slot));
    }
    for (auto& c : leaving) n.children.push_back(std::move(c));
    st.first = a;
  }
};

bool lazyStackIn(const Node& n) {
  if (n.view && dynamic_cast<const LazyStackImpl*>(n.view.get())) return true;
  for (auto& c : n.children)
    if (lazyStackIn(*c)) return true;
  return false;
}

// Marks the way down to every lazy stack below, so each places its rows again for what
// its scroll view shows now.
bool lazyStacksToPlace(Node& n) {
  bool found = n.view && dynamic_cast<const LazyStackImpl*>(n.view.get());
  for (auto& c : n.children) found |= lazyStacksToPlace(*c);
  if (found) n.needsPlace = true;
  return found;
}

// Where a lazy stack below `content` has (or would have) the row with `id`, in the
// content's space.
std::optional<Rect> lazyRowFrame(Node& content, const ViewId& id) {
  if (auto* lazy = implAs<LazyStackImpl>(content.view.get())) return lazy->rowFrame(content, id);
  for (auto& c : content.children) {
    if (c->removing) continue;
    if (auto r = lazyRowFrame(*c, id)) return Rect{r->minX() + c->frame.minX(), r->minY() + c->frame.minY(), r->width(), r->height()};
  }
  return std::nullopt;
}

}  // namespace detail

View LazyVStack(HAlign alignment, double spacing, std::vector<View> rows) {
  return View(std::make_shared<detail::LazyStackImpl>(alignment, spacing, std::move(rows)));
}

View ListRows(HAlign alignment, double spacing, std::vector<View> rows) {
  if (listRowsAreLazy(rows.size())) return LazyVStack(alignment, spacing, std::move(rows));
  return VStack(alignment, spacing, std::move(rows));
}

}  // namespace halvo::ui
