/*
 * Works out which widgets a page holds, in what order and at what size, on a grid four columns
 * wide. The functions keep no state: they take lists and hand back new ones, and they judge a
 * candidate page by calling rows, which packs it and returns its height. The edit steps return
 * nullopt when the kind is not on the page. Moving and resizing do not check the height, so their
 * result can be taller than three rows until fit or reordered has dealt with it.
 */
#include "pager/SpacesLayout.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace halvo {

std::string widgetListText(const std::vector<SpaceWidget>& widgets) {
  if (widgets.empty()) return "(empty)";
  std::string out;
  for (const auto& w : widgets) {
    if (!out.empty()) out += ", ";
    out += w.text();
  }
  return out;
}

namespace SpacesLayout {

std::string Shrink::text() const {
  return std::string(toString(kind)) + " " + std::string(letter(from)) + " -> " + std::string(letter(to));
}

// The row count is raised to at least 1, so an empty page still measures one row.
Packed pack(const std::vector<SpaceWidget>& widgets) {
  std::vector<std::pair<int, int>> sizes;
  for (const auto& w : widgets) sizes.emplace_back(columns(w.size), halvo::rows(w.size));
  const auto packed = SeatGrid::pack(sizes, 4);
  return {packed.origins, std::max(packed.rows, 1)};
}

int rows(const std::vector<SpaceWidget>& widgets) { return pack(widgets).rows; }

namespace {
bool has(const std::vector<SpaceWidget>& list, WidgetKind kind) {
  return std::any_of(list.begin(), list.end(), [kind](const SpaceWidget& w) { return w.kind == kind; });
}
}  // namespace

// Works in four passes: correct the sizes, choose who gets in, shrink from the end while the page
// is too tall, then grow shrunken widgets back from the front. The order of the input is kept
// throughout, so earlier widgets have priority both for a place and for their size.
Fitted fit(const std::vector<SpaceWidget>& input) {
  Fitted out;
  std::vector<SpaceWidget> normal;
  for (SpaceWidget w : input) {
    if (!allows(w.kind, w.size))
      if (auto n = nearest(width(w.size), height(w.size), allowedSizes(w.kind))) w.size = *n;
    normal.push_back(w);
  }
  std::vector<SpaceWidget> accepted, smallest;
  for (const auto& w : normal) {
    // Admission is tested with the widgets at their smallest, so one is left out only if shrinking
    // the others could not make room either. A failure does not end the loop: a later, smaller
    // widget may still fit.
    auto trial = smallest;
    trial.push_back({w.kind, smallestSize(w.kind)});
    if (rows(trial) < 4) {
      smallest = std::move(trial);
      accepted.push_back(w);
    } else {
      out.leftOut.push_back(w);
    }
  }
  std::map<WidgetKind, WidgetSize> record;
  if (rows(accepted) >= 4) {
    while (rows(accepted) > kMaxRows) {
      int pick = -1;
      // Finds the last widget that can still go down a size. One step is taken per round and the
      // page is packed again, so no more is shrunk than this order needs.
      for (int i = static_cast<int>(accepted.size()) - 1; i >= 0; --i)
        if (nextSmaller(accepted[i].size, allowedSizes(accepted[i].kind))) {
          pick = i;
          break;
        }
      if (pick < 0) break;
      auto& w = accepted[pick];
      // emplace keeps an existing entry, so after several steps the record still holds the size
      // from before the first one.
      record.emplace(w.kind, w.size);
      w.size = *nextSmaller(w.size, allowedSizes(w.kind));
    }
  }
  // Shrinking from the end can take space that turns out not to be needed once an earlier widget
  // has shrunk too, so the leftover room is handed back here.
  if (!record.empty()) {
    for (auto& w : accepted) {
      const auto r = record.find(w.kind);
      if (r == record.end()) continue;
      // The recorded size, then each next smaller one still larger than the current size.
      std::vector<WidgetSize> tries;
      // The candidates are collected first because the loop below changes w.size, which this
      // condition compares against.
      for (std::optional<WidgetSize> s = r->second; s && area(*s) > area(w.size);
           s = nextSmaller(*s, allowedSizes(w.kind)))
        tries.push_back(*s);
      for (WidgetSize s : tries) {
        const WidgetSize was = w.size;
        w.size = s;
        if (rows(accepted) <= kMaxRows) break;
        // Undo the failed try; if no candidate fits, the widget keeps its shrunken size.
        w.size = was;
      }
    }
  }
  for (const auto& w : accepted) {
    const auto r = record.find(w.kind);
    // A widget that grew all the way back is not reported as shrunk.
    if (r != record.end() && r->second != w.size) out.shrinks.push_back({w.kind, r->second, w.size});
  }
  out.widgets = std::move(accepted);
  return out;
}

std::vector<std::string> notes(const std::vector<Shrink>& shrinks, const std::vector<SpaceWidget>& leftOut) {
  std::vector<std::string> out;
  if (!shrinks.empty()) {
    std::string list;
    for (const auto& s : shrinks) list += (list.empty() ? "" : ", ") + s.text();
    out.push_back("shrank " + list + " to fit three rows");
  }
  if (!leftOut.empty())
    out.push_back("dropped " + widgetListText(leftOut) +
                  " (three rows could not hold them even with every widget at its smallest)");
  return out;
}

// The target index counts positions in the list after the widget has been taken out, and is
// clamped to it. With three widgets, moving the first to 2 puts it last, and so does moving it to
// 9.
std::optional<std::vector<SpaceWidget>> moving(const std::vector<SpaceWidget>& list, WidgetKind kind, int to) {
  auto it = std::find_if(list.begin(), list.end(), [kind](const SpaceWidget& w) { return w.kind == kind; });
  if (it == list.end()) return std::nullopt;
  const SpaceWidget w = *it;
  auto out = list;
  out.erase(out.begin() + (it - list.begin()));
  const int at = std::clamp(to, 0, static_cast<int>(out.size()));
  out.insert(out.begin() + at, w);
  return out;
}

std::optional<std::vector<SpaceWidget>> resizing(const std::vector<SpaceWidget>& list, WidgetKind kind, WidgetSize to) {
  if (!has(list, kind)) return std::nullopt;
  auto out = list;
  for (auto& w : out)
    if (w.kind == kind) w.size = to;
  return out;
}

// Looks for a single move that brings the page within rowLimit without changing a size. A list
// that already fits comes back unchanged; nullopt means no one move is enough.
std::optional<std::vector<SpaceWidget>> reordered(const std::vector<SpaceWidget>& list, int rowLimit) {
  if (rows(list) <= rowLimit) return list;
  const int n = static_cast<int>(list.size());
  if (n < 2) return std::nullopt;
  auto moved = [&](int from, int to) {
    auto out = list;
    const SpaceWidget w = out[from];
    out.erase(out.begin() + from);
    out.insert(out.begin() + to, w);
    return out;
  };
  // Short moves are tried before long ones, and for each distance the pairs nearest the end come
  // first, so the page changes as little as possible and late in its order. With four widgets, the
  // first try swaps the last two.
  for (int d = 1; d <= n - 1; ++d)
    for (int i = n - 1 - d; i >= 0; --i) {
      auto a = moved(i + d, i);
      if (rows(a) <= rowLimit) return a;
      // At distance 1 both directions give the same swap, so the second is skipped.
      if (d > 1) {
        auto b = moved(i, i + d);
        if (rows(b) <= rowLimit) return b;
      }
    }
  return std::nullopt;
}

std::optional<std::vector<SpaceWidget>> removing(WidgetKind kind, const std::vector<SpaceWidget>& list) {
  if (!has(list, kind)) return std::nullopt;
  std::vector<SpaceWidget> rest;
  for (const auto& w : list)
    if (w.kind != kind) rest.push_back(w);
  // The page may not become taller than it was, nor pass three rows. When no order manages that,
  // fit takes over, which holds to three rows but not to the old height.
  const int limit = std::min(kMaxRows, rows(list));
  if (auto r = reordered(rest, limit)) return r;
  return fit(rest).widgets;
}

platform::Rect frame(WidgetSize size, int column, int row) {
  return {column * kPitch, row * kPitch, width(size), height(size)};
}

platform::Size stretch(double w, double h) {
  auto damp = [](double v, double lo, double hi) {
    // Turns an overshoot into a give that keeps its sign and stays below 40. An overshoot of 40
    // gives 40 * (1 - 1 / 1.55), about 14.2, so a width of 542 becomes about 516.2.
    auto band = [](double e) { return (e < 0 ? -1.0 : 1.0) * 40 * (1 - 1 / (1 + std::abs(e) * 0.55 / 40)); };
    if (v > hi) return hi + band(v - hi);
    if (v < lo) return lo + band(v - lo);
    return v;
  };
  // The limits are one cell of 118 plus whole steps of 128: 118 + 3 * 128 = 502 across, 118 + 128
  // = 246 down.
  return {damp(w, 118, 502), damp(h, 118, 246)};
}

std::vector<SpaceWidget> defaults(const std::string& modeID) {
  using K = WidgetKind;
  using S = WidgetSize;
  if (modeID == "home")
    return {{K::music, S::medium},    {K::weather, S::small},  {K::calendar, S::small},
            {K::batteries, S::small}, {K::controls, S::small}, {K::reminders, S::medium}};
  if (modeID == "work") return {{K::calendar, S::large}, {K::reminders, S::medium}, {K::focus, S::small}, {K::notes, S::small}};
  if (modeID == "code") return {{K::agents, S::large}, {K::system, S::medium}, {K::controls, S::small}, {K::focus, S::small}};
  return {};
}

std::vector<SpaceWidget> starter(bool withCodes) {
  using K = WidgetKind;
  using S = WidgetSize;
  std::vector<SpaceWidget> out{{K::music, S::medium}, {K::weather, S::small}, {K::calendar, S::small},
                               {K::agents, S::medium}};
  if (withCodes) out.push_back({K::codes, S::small});
  for (SpaceWidget w : {SpaceWidget{K::reminders, S::medium}, SpaceWidget{K::notes, S::small},
                        SpaceWidget{K::shelf, S::small}, SpaceWidget{K::clipboard, S::small},
                        SpaceWidget{K::system, S::small}, SpaceWidget{K::focus, S::small}})
    out.push_back(w);
  return out;
}

// Fills two rows greedily in the order of starter, so that order decides who wins when there are
// too many picks. Picks that starter does not list have no effect here.
std::vector<SpaceWidget> firstRunHome(const std::set<WidgetKind>& picks) {
  std::vector<SpaceWidget> page;
  for (const auto& w : starter(picks.contains(WidgetKind::codes))) {
    if (!picks.contains(w.kind)) continue;
    auto trial = page;
    trial.push_back(w);
    if (rows(trial) <= 2) {
      page = std::move(trial);
      continue;
    }
    // Second chance at the smallest size; if that is too tall as well, the pick is skipped and the
    // next one is tried.
    trial.back().size = smallestSize(w.kind);
    if (rows(trial) <= 2) page = std::move(trial);
  }
  if (page.empty()) page.push_back({WidgetKind::weather, WidgetSize::small});
  for (WidgetKind filler : {WidgetKind::controls, WidgetKind::batteries, WidgetKind::focus}) {
    int sum = 0;
    for (const auto& w : page) sum += area(w.size);
    const int r = rows(page);
    // Fillers go in whether picked or not, but only into free cells: an area of 6 on two rows
    // leaves 2 of 8. The height check below is still needed, since a free cell does not prove that
    // the packing can use it.
    if (sum >= 4 * r || has(page, filler)) continue;
    auto trial = page;
    trial.push_back({filler, WidgetSize::small});
    if (rows(trial) <= r) page = std::move(trial);
  }
  return page;
}

}  // namespace SpacesLayout
}  // namespace halvo
