/*
 * Keeps each page's widgets in the user defaults as a JSON list of kinds and size letters, and
 * tests additions against a grid four columns wide and three rows high. Reading goes through
 * `read`, which falls back to the built-in list and notes whether the save was understood in full.
 * `add` builds on that result, checks the page, duplicates and room, and then writes the whole
 * list back. Refusals go through `refuse`, which logs each distinct line once until an addition
 * succeeds.
 */
#include "notch/SpacesStore.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "platform/UserDefaults.hpp"

namespace halvo {

namespace {
constexpr int kColumns = 4, kMaxRows = 3;

// Columns first, then rows; a wide widget fills a whole row.
std::pair<int, int> footprint(WidgetSize s) {
  switch (s) {
    case WidgetSize::small: return {1, 1};
    case WidgetSize::medium: return {2, 1};
    case WidgetSize::large: return {2, 2};
    case WidgetSize::wide: return {4, 1};
  }
  return {1, 1};
}

// The search resumes after the inserted text, so a replacement is never replaced again. `from`
// must not be empty, or the search would match forever.
std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}
}  // namespace

// Indexed by the enum's value, and the letters are what saves contain: reordering `WidgetSize`
// would change the meaning of stored pages.
std::string_view letter(WidgetSize size) {
  static constexpr std::array<std::string_view, 4> letters{"S", "M", "L", "W"};
  return letters[static_cast<std::size_t>(size)];
}

std::optional<WidgetSize> widgetSizeFromLetter(std::string_view text) {
  for (auto s : {WidgetSize::small, WidgetSize::medium, WidgetSize::large, WidgetSize::wide})
    if (letter(s) == text) return s;
  return std::nullopt;
}

std::string_view toString(SpacesEditResult result) {
  static constexpr std::array<std::string_view, 8> names{"full",     "sizeNotAllowed", "alreadyOnPage", "notOnPage",
                                                         "notAPage", "unreadableSave", "done",          "unchanged"};
  return names[static_cast<std::size_t>(result)];
}

// Angle quotes inside the title become < and >, so the outer pair alone marks where it begins and
// ends.
std::string quotedPageTitle(const std::string& title) {
  return "\u2039" + replaceAll(replaceAll(title, "\u2039", "<"), "\u203A", ">") + "\u203A";
}

SpacesStore::SpacesStore(platform::UserDefaults& defaults, ModeStore& modes, std::function<void(const std::string&)> log)
    : defaults_(defaults), modes_(modes), log_(std::move(log)) {}

std::vector<HalvoMode> SpacesStore::pageModes() const { return modes_.modes.get(); }

// Places each widget, in list order, at the first free spot from the top left, so a later small
// one can fill an earlier hole: small, wide, small takes two rows, not three. An empty page counts
// as one row.
int SpacesStore::rows(const std::vector<SpaceWidget>& widgets) {
  std::vector<std::array<bool, kColumns>> grid;
  // Rows beyond the grid count as free. Since no footprint is wider than four columns, the search
  // below ends at the first new row at the latest.
  auto free = [&](int col, int row, int w, int h) {
    if (col + w > kColumns) return false;
    for (int r = row; r < row + h; ++r)
      for (int c = col; c < col + w; ++c)
        if (r < static_cast<int>(grid.size()) && grid[r][c]) return false;
    return true;
  };
  for (const auto& widget : widgets) {
    const auto [w, h] = footprint(widget.size);
    for (int row = 0;; ++row) {
      int col = 0;
      while (col < kColumns && !free(col, row, w, h)) ++col;
      if (col == kColumns) continue;
      while (static_cast<int>(grid.size()) < row + h) grid.push_back({});
      for (int r = row; r < row + h; ++r)
        for (int c = col; c < col + w; ++c) grid[r][c] = true;
      break;
    }
  }
  return std::max(1, static_cast<int>(grid.size()));
}

// Modes without a list of their own start empty. The three lists here each fill two rows.
std::vector<SpaceWidget> SpacesStore::builtIn(const std::string& modeID) {
  using K = WidgetKind;
  using S = WidgetSize;
  if (modeID == "home")
    return {{K::music, S::medium},    {K::weather, S::small},  {K::calendar, S::small},
            {K::batteries, S::small}, {K::controls, S::small}, {K::reminders, S::medium}};
  if (modeID == "work") return {{K::calendar, S::large}, {K::reminders, S::medium}, {K::focus, S::small}, {K::notes, S::small}};
  if (modeID == "code") return {{K::agents, S::large}, {K::system, S::medium}, {K::controls, S::small}, {K::focus, S::small}};
  return {};
}

SpacesStore::Read SpacesStore::read(const std::string& modeID) const {
  const auto stored = defaults_.object(key(modeID));
  if (!stored) return {builtIn(modeID), true, false};
  Read out{{}, true, true};
  const platform::Bytes* data = stored->asData();
  nlohmann::json list;
  // With exceptions turned off, malformed text gives a discarded value, which is not an array and
  // so takes the fallback below.
  if (data) list = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
  if (!data || !list.is_array()) {
    out.inFull = false;
    out.widgets = builtIn(modeID);
    return out;
  }
  for (const auto& entry : list) {
    std::optional<WidgetKind> kind;
    std::optional<WidgetSize> size;
    // Exactly these two string fields are accepted; an entry with a third one counts as unread.
    if (entry.is_object() && entry.size() == 2 && entry.contains("kind") && entry.contains("size") &&
        entry["kind"].is_string() && entry["size"].is_string()) {
      kind = widgetKindFromString(entry["kind"].get<std::string>());
      size = widgetSizeFromLetter(entry["size"].get<std::string>());
    }
    const bool repeated = kind && std::any_of(out.widgets.begin(), out.widgets.end(),
                                              [&](const SpaceWidget& w) { return w.kind == *kind; });
    // A bad entry is skipped while the rest are kept, and of two entries with the same kind the
    // first wins. `inFull` records that the list no longer equals the save.
    if (!kind || !size || repeated) {
      out.inFull = false;
      continue;
    }
    out.widgets.push_back({*kind, *size});
  }
  // A page that is too tall keeps all its widgets here; only the flag changes.
  if (rows(out.widgets) > kMaxRows) out.inFull = false;
  return out;
}

std::vector<SpaceWidget> SpacesStore::widgets(const std::string& modeID) const { return read(modeID).widgets; }

bool SpacesStore::contains(WidgetKind kind, const std::string& modeID) const {
  const auto list = widgets(modeID);
  return std::any_of(list.begin(), list.end(), [kind](const SpaceWidget& w) { return w.kind == kind; });
}

bool SpacesStore::saveReadsInFull(const std::string& modeID) const { return read(modeID).inFull; }

// The whole line is compared, title and detail included, so a renamed page or another reason is
// logged again.
SpacesEditResult SpacesStore::refuse(SpacesEditResult result, const std::string& action, const HalvoMode& mode,
                                     const std::string& detail) {
  const std::string line = "Halvo spaces: could not " + action + " " + quotedPageTitle(mode.title) + " (" + detail + ")";
  if (std::find(refusalsSaid_.begin(), refusalsSaid_.end(), line) == refusalsSaid_.end()) {
    refusalsSaid_.push_back(line);
    if (log_) log_(line);
  }
  return result;
}

// The checks run in a fixed order, and the first that fails names the result. On a page without a
// save, the built-in widgets are written along with the new one, so the page no longer follows
// `builtIn`. Without `onlyWhenSaveReadsInFull`, the save is rewritten from the entries that could
// be read.
SpacesEditResult SpacesStore::add(WidgetKind kind, WidgetSize size, const HalvoMode& mode, bool onlyWhenSaveReadsInFull) {
  const std::string id(toString(kind));
  const auto pages = pageModes();
  if (std::none_of(pages.begin(), pages.end(), [&](const HalvoMode& m) { return m.id == mode.id; }))
    return refuse(SpacesEditResult::notAPage, "add " + id + " to", mode, "it is not one of the pages");
  const Read page = read(mode.id);
  if (std::any_of(page.widgets.begin(), page.widgets.end(), [kind](const SpaceWidget& w) { return w.kind == kind; }))
    return refuse(SpacesEditResult::alreadyOnPage, "add " + id + " to", mode, "it is already there; one of each per page");
  const std::string sized = "add " + id + " " + std::string(letter(size)) + " to";
  if (onlyWhenSaveReadsInFull && !page.inFull)
    return refuse(SpacesEditResult::unreadableSave, sized, mode,
                  "its own save, " + key(mode.id) + ", does not read in full on this build, so it is kept as it is");
  auto next = page.widgets;
  next.push_back({kind, size});
  // The built-in home page fills two rows: a wide widget still fits as the third, after which even
  // a small one is refused.
  if (rows(next) > kMaxRows) return refuse(SpacesEditResult::full, sized, mode, "a fourth row would be needed");
  nlohmann::json list = nlohmann::json::array();
  // Must match what `read` accepts, two string fields and no more. The JSON library turns a list
  // of pairs that each begin with a string into an object.
  for (const auto& w : next) list.push_back({{"kind", std::string(toString(w.kind))}, {"size", std::string(letter(w.size))}});
  const std::string text = list.dump();
  defaults_.set(key(mode.id), platform::Bytes(text.begin(), text.end()));
  // The page has changed, so a refusal logged before may be news again.
  refusalsSaid_.clear();
  return SpacesEditResult::done;
}

}  // namespace halvo
