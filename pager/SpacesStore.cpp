/*
 * Keeps a map of widget lists by mode id in step with the mode store, and turns each edit into a
 * changed copy that is checked before it replaces the old list. An edit asks shownWidgets for the
 * page's current list, builds the next one, mostly through SpacesLayout, and ends in save or
 * refuse, so a refused edit leaves the published maps and the defaults untouched. sync drops
 * vanished modes, loads new ones and then publishes the pages. restore and buildFirstRunHome write
 * without those page checks. The naming functions at the end touch no store state.
 */
#include "pager/SpacesStore.hpp"

#include <algorithm>
#include <memory>

#include "pager/HomeGridStore.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/UserDefaults.hpp"

namespace halvo {

std::string_view toString(SpacesEditResult result) {
  // The enum's value is the index, so this list and the enum must keep the same order: done is the
  // seventh result, value 6, and reads names[6].
  static constexpr std::array<std::string_view, 8> names{"full",        "sizeNotAllowed", "alreadyOnPage", "notOnPage",
                                                         "unknownPage", "unreadableSave", "done",          "unchanged"};
  return names[static_cast<std::size_t>(result)];
}

// Written as "not one of the two good ends", so a result added to the enum counts as a refusal
// until it is named here.
bool isRefusal(SpacesEditResult r) { return r != SpacesEditResult::done && r != SpacesEditResult::unchanged; }

std::string message(SpacesEditResult result, WidgetKind kind) {
  const std::string name(title(kind));
  switch (result) {
    case SpacesEditResult::full: return "This space is full. Remove or shrink one first.";
    case SpacesEditResult::sizeNotAllowed: return name + " does not come in that size.";
    case SpacesEditResult::alreadyOnPage: return name + " is already on this page.";
    case SpacesEditResult::notOnPage: return name + " is not on this page.";
    case SpacesEditResult::unknownPage: return "This page is gone. Pick another one.";
    case SpacesEditResult::unreadableSave:
      return "Halvo could not read all of how this page was saved, so it was left as it is.";
    case SpacesEditResult::done:
    case SpacesEditResult::unchanged: return {};
  }
  // Reached only by a value outside the enum, since the switch returns for all eight results.
  return {};
}

// The defaults and the mode store are held by reference and must outlive this object.
SpacesStore::SpacesStore(platform::UserDefaults& defaults, ModeStore& modes, std::function<void(const std::string&)> log)
    : defaults_(defaults), modes_(modes), log_(std::move(log)) {
  // The first sync is called by hand: the watch set up after it only runs its callback when the
  // modes change later.
  sync(modes_.modes.peek());
  watchModes();
}

// The change callback calls this again, so each reported change puts a fresh watch in modesWatch_
// and the store goes on following the list.
void SpacesStore::watchModes() {
  // The watch ends with the store: its handle holds the only reference to the reader.
  modesWatch_ = platform::track([this] { (void)modes_.modes.get(); },
                                [this] {
                                  sync(modes_.modes.peek());
                                  watchModes();
                                });
}

void SpacesStore::sync(const std::vector<HalvoMode>& modes) {
  auto keep = [&](const std::string& id) {
    return std::any_of(modes.begin(), modes.end(), [&](const HalvoMode& m) { return m.id == id; });
  };
  // Both maps are pruned by the same test, so an id has a layout and a source or neither. Only
  // memory is pruned; the saved bytes of a vanished mode stay in the defaults.
  layouts.modify([&](auto& map) { std::erase_if(map, [&](const auto& e) { return !keep(e.first); }); });
  sources.modify([&](auto& map) { std::erase_if(map, [&](const auto& e) { return !keep(e.first); }); });
  // Only ids without a layout are read, so renaming or reordering modes never reloads a page from
  // the defaults.
  for (const auto& m : modes)
    if (!layouts.peek().contains(m.id)) load(m);
  std::vector<SpacePage> pages;
  for (const auto& m : modes) pages.push_back({m});
  // Published last, so whoever reacts to the new pages already finds a layout for each of them.
  shownPages.set(std::move(pages));
}

// Fills both maps from the defaults but writes nothing back: a page read from an older save keeps
// that source until save() marks it as saved.
void SpacesStore::load(const HalvoMode& page) {
  const auto read = SpacesMigration::read(page.id, SpacesMigration::Saved::read(page.id, defaults_));
  layouts.modify([&](auto& map) { map[page.id] = read.widgets; });
  sources.modify([&](auto& map) { map[page.id] = read.source; });
  const std::string quoted = quotedTitle(page.title);
  if (log_) {
    for (const auto& note : read.notes) log_("Halvo spaces: " + quoted + ": " + note);
    if (read.source == SpacesSource::halvo5 || read.source == SpacesSource::halvo4)
      log_("Halvo spaces: " + quoted + " is read from its " +
           (read.source == SpacesSource::halvo5 ? "5.x" : "4.x") + " save until its first edit: " +
           widgetListText(read.widgets));
  }
}

// The one way an edit reaches the maps and the defaults. It checks nothing itself, so callers must
// have applied the page rules first.
void SpacesStore::save(const std::vector<SpaceWidget>& widgets, const std::string& pageID) {
  layouts.modify([&](auto& map) { map[pageID] = widgets; });
  sources.modify([&](auto& map) { map[pageID] = SpacesSource::saved; });
  defaults_.set(key(pageID), SpacesMigration::encode(widgets));
  // A page has changed, so a refusal already logged may now have a different cause and may be
  // logged again.
  refusalsSaid_.clear();
}

SpacesEditResult SpacesStore::resetWidgets(const HalvoMode& page) {
  const auto shown = shownWidgets(page);
  if (!shown) return refuse(SpacesEditResult::unknownPage, "reset", page, "it is not one of the pages");
  auto start = SpacesLayout::defaults(page.id);
  // Compared before writing, so a page that already shows its starting widgets keeps its source
  // and its save as they are.
  if (*shown == start) return SpacesEditResult::unchanged;
  save(start, page.id);
  return SpacesEditResult::done;
}

std::vector<HalvoMode> SpacesStore::pageModes() const {
  std::vector<HalvoMode> out;
  for (const auto& p : shownPages.get()) out.push_back(p.mode);
  return out;
}

std::vector<SpaceWidget> SpacesStore::widgets(const HalvoMode& mode) const {
  const auto& map = layouts.get();
  if (auto it = map.find(mode.id); it != map.end()) return it->second;
  // A mode without a loaded layout, such as one no longer in the list, is read straight from the
  // defaults. The result is not kept, so asking about it leaves the published maps alone.
  return SpacesMigration::read(mode.id, SpacesMigration::Saved::read(mode.id, defaults_)).widgets;
}

// None means the mode is not a page, while an empty list is a page without widgets; the edits
// depend on that difference. Only the id is compared, so a copy of a mode with an outdated title
// still finds its page.
std::optional<std::vector<SpaceWidget>> SpacesStore::shownWidgets(const HalvoMode& mode) const {
  const auto& pages = shownPages.get();
  if (std::none_of(pages.begin(), pages.end(), [&](const SpacePage& p) { return p.mode.id == mode.id; }))
    return std::nullopt;
  return widgets(mode);
}

bool SpacesStore::contains(WidgetKind kind, const HalvoMode& mode) const {
  const auto list = widgets(mode);
  return std::any_of(list.begin(), list.end(), [kind](const SpaceWidget& w) { return w.kind == kind; });
}

// Reads the defaults again instead of the layout map, because the map holds only the widgets that
// could be read and not whether something was left out.
bool SpacesStore::saveReadsInFull(const std::string& pageID) const {
  return SpacesMigration::readsInFull(SpacesMigration::Saved::read(pageID, defaults_));
}

// Returns the result it was given, so a caller can refuse and return in one statement. Adding to a
// full page five times in a row logs one line; the next save or restore empties the set and the
// line can appear again.
SpacesEditResult SpacesStore::refuse(SpacesEditResult result, const std::string& action, const HalvoMode& page,
                                     const std::string& detail) {
  const std::string line = "Halvo spaces: could not " + action + " " + quotedTitle(page.title) + " (" + detail + ")";
  if (refusalsSaid_.insert(line).second && log_) log_(line);
  return result;
}

namespace {
bool spacesStoreHas(const std::vector<SpaceWidget>& list, WidgetKind kind) {
  return std::any_of(list.begin(), list.end(), [kind](const SpaceWidget& w) { return w.kind == kind; });
}
constexpr std::string_view kFourthRow = "a fourth row would be needed";
}  // namespace

// The first failed check names the reason, so their order matters: a kind that is already on the
// page, asked for in a size it does not have, answers sizeNotAllowed and not alreadyOnPage.
SpacesEditResult SpacesStore::add(WidgetKind kind, std::optional<WidgetSize> maybeSize, const HalvoMode& mode,
                                  bool onlyWhenSaveReadsInFull) {
  const std::string id(toString(kind));
  const WidgetSize size = maybeSize.value_or(smallestSize(kind));
  const std::string sized = "add " + id + " " + std::string(letter(size)) + " to";
  const auto page = shownWidgets(mode);
  if (!page) return refuse(SpacesEditResult::unknownPage, "add " + id + " to", mode, "it is not one of the pages");
  if (!allows(kind, size))
    return refuse(SpacesEditResult::sizeNotAllowed, sized, mode,
                  std::string(title(kind)) + " comes in " + sizeLetters(kind));
  if (spacesStoreHas(*page, kind))
    return refuse(SpacesEditResult::alreadyOnPage, "add " + id + " to", mode, "it is already there; one of each per page");
  // Saving replaces the whole entry, so an edit here would lose the part of the save that could
  // not be read.
  if (onlyWhenSaveReadsInFull && !saveReadsInFull(mode.id))
    return refuse(SpacesEditResult::unreadableSave, sized, mode,
                  "its own save, " + key(mode.id) + ", does not read in full on this build, so it is kept as it is");
  auto next = *page;
  next.push_back({kind, size});
  // Rows are counted on the copy, with the new widget at the end; the stored list is still the old
  // one if this refuses.
  if (SpacesLayout::rows(next) > SpacesLayout::kMaxRows)
    return refuse(SpacesEditResult::full, sized, mode, std::string(kFourthRow));
  save(next, mode.id);
  return SpacesEditResult::done;
}

SpacesEditResult SpacesStore::remove(WidgetKind kind, const HalvoMode& mode) {
  const std::string id(toString(kind));
  const auto page = shownWidgets(mode);
  if (!page) return refuse(SpacesEditResult::unknownPage, "remove " + id + " from", mode, "it is not one of the pages");
  const auto result = SpacesLayout::removing(kind, *page);
  // Removing a kind that is not there counts as unchanged, where move and resize refuse with
  // notOnPage.
  if (!result) return SpacesEditResult::unchanged;
  // The remaining widgets in their old order, built only to see whether the layout had to
  // rearrange them; what gets saved is the layout's own result.
  std::vector<SpaceWidget> plain;
  for (const auto& w : *page)
    if (w.kind != kind) plain.push_back(w);
  if (*result != plain && log_)
    log_("Halvo spaces: " + quotedTitle(mode.title) + ": removed " + id + "; the rest would have taken " +
         std::to_string(SpacesLayout::rows(plain)) + " rows (" + std::to_string(SpacesLayout::rows(*page)) +
         " before), so it is re-seated as " + widgetListText(*result) + " (" +
         std::to_string(SpacesLayout::rows(*result)) + " rows)");
  save(*result, mode.id);
  return SpacesEditResult::done;
}

SpacesEditResult SpacesStore::move(WidgetKind kind, int to, const HalvoMode& mode) {
  const std::string id(toString(kind));
  const auto page = shownWidgets(mode);
  if (!page) return refuse(SpacesEditResult::unknownPage, "move " + id + " in", mode, "it is not one of the pages");
  const auto moved = SpacesLayout::moving(*page, kind, to);
  if (!moved) return refuse(SpacesEditResult::notOnPage, "move " + id + " in", mode, "it is not on the page");
  if (*moved == *page) return SpacesEditResult::unchanged;
  // Order alone can change the row count, because the widgets are packed in list order, so a move
  // needs this check as much as an add does.
  if (SpacesLayout::rows(*moved) > SpacesLayout::kMaxRows)
    return refuse(SpacesEditResult::full, "move " + id + " to seat " + std::to_string(to) + " in", mode,
                  std::string(kFourthRow));
  save(*moved, mode.id);
  return SpacesEditResult::done;
}

SpacesEditResult SpacesStore::resize(WidgetKind kind, WidgetSize size, const HalvoMode& mode) {
  const std::string id(toString(kind));
  const std::string make = "make " + id + " " + std::string(letter(size)) + " in";
  const auto page = shownWidgets(mode);
  if (!page) return refuse(SpacesEditResult::unknownPage, "resize " + id + " in", mode, "it is not one of the pages");
  if (!allows(kind, size))
    return refuse(SpacesEditResult::sizeNotAllowed, make, mode, std::string(title(kind)) + " comes in " + sizeLetters(kind));
  // None here means the kind is not on the page; the size was already checked above, so a bad size
  // is reported first even for an absent widget.
  const auto resized = SpacesLayout::resizing(*page, kind, size);
  if (!resized) return refuse(SpacesEditResult::notOnPage, "resize " + id + " in", mode, "it is not on the page");
  if (*resized == *page) return SpacesEditResult::unchanged;
  if (SpacesLayout::rows(*resized) > SpacesLayout::kMaxRows)
    return refuse(SpacesEditResult::full, make, mode, std::string(kFourthRow));
  save(*resized, mode.id);
  return SpacesEditResult::done;
}

// Adds a widget at a given place instead of at the end. The page may have changed in the meantime,
// so the size, duplicate and row checks all run against the list as it is now.
SpacesEditResult SpacesStore::putBack(const SpaceWidget& widget, int at, const HalvoMode& mode) {
  const std::string id(toString(widget.kind));
  const std::string sized = "put " + id + " " + std::string(letter(widget.size)) + " back on";
  const auto page = shownWidgets(mode);
  if (!page) return refuse(SpacesEditResult::unknownPage, "put " + id + " back on", mode, "it is not one of the pages");
  if (!allows(widget.kind, widget.size))
    return refuse(SpacesEditResult::sizeNotAllowed, sized, mode,
                  std::string(title(widget.kind)) + " comes in " + sizeLetters(widget.kind));
  if (spacesStoreHas(*page, widget.kind))
    return refuse(SpacesEditResult::alreadyOnPage, "put " + id + " back on", mode, "it is there again");
  auto next = *page;
  // The place is pulled into the current list: on a page of three widgets, 5 becomes 3 and
  // appends, and -1 becomes 0 and goes first.
  next.insert(next.begin() + std::clamp(at, 0, static_cast<int>(next.size())), widget);
  if (SpacesLayout::rows(next) > SpacesLayout::kMaxRows)
    return refuse(SpacesEditResult::full, sized, mode, "the page filled since; a fourth row would be needed");
  save(next, mode.id);
  return SpacesEditResult::done;
}

// Replaces the target's whole list rather than merging. Both modes must be shown pages, and the
// copied list is not measured against the row limit again.
SpacesEditResult SpacesStore::copyWidgets(const HalvoMode& from, const HalvoMode& to) {
  if (!shownWidgets(from)) return refuse(SpacesEditResult::unknownPage, "copy the widgets of", from, "it is not one of the pages");
  const auto target = shownWidgets(to);
  if (!target)
    return refuse(SpacesEditResult::unknownPage, "copy " + from.title + "'s widgets to", to, "it is not one of the pages");
  const auto source = widgets(from);
  if (source == *target) return SpacesEditResult::unchanged;
  save(source, to.id);
  if (log_)
    log_("Halvo spaces: " + quotedTitle(to.title) + " starts as a copy of " + quotedTitle(from.title) + ": " +
         widgetListText(source));
  return SpacesEditResult::done;
}

// Takes the raw saved bytes, or none to remove the page's own save so that load falls back to
// whatever the migration finds without it. The result tells whether the widgets differ, so other
// bytes that read as the same widgets give false.
bool SpacesStore::restore(const HalvoMode& mode, const std::optional<platform::Bytes>& bytes) {
  // Must be read before the defaults change, or there would be nothing to compare the restored
  // list with.
  const auto before = widgets(mode);
  if (bytes)
    defaults_.set(key(mode.id), *bytes);
  else
    defaults_.remove(key(mode.id));
  // Called directly because sync skips ids that already have a layout and would keep showing the
  // old widgets.
  load(mode);
  refusalsSaid_.clear();
  const auto after = widgets(mode);
  if (after == before) return false;
  if (log_) log_("Halvo spaces: " + quotedTitle(mode.title) + " put back as it was: " + widgetListText(after));
  return true;
}

// Overwrites whatever Home held, without asking whether Home is among the shown pages.
std::vector<SpaceWidget> SpacesStore::buildFirstRunHome(const std::set<WidgetKind>& picks) {
  HalvoMode home = HalvoMode::home();
  for (const auto& p : shownPages.peek())
    if (p.mode.id == "home") home = p.mode;
  auto list = SpacesLayout::firstRunHome(picks);
  save(list, home.id);
  if (log_)
    log_("Halvo spaces: the first run built Home from " + std::to_string(picks.size()) + " pick(s): " +
         widgetListText(list));
  return list;
}

std::string nextSpaceName(const std::vector<std::string>& existing) {
  std::set<std::string> taken;
  for (const auto& e : existing) taken.insert(platform::lowercased(e));
  // Starts one past the number of names and skips taken ones, ignoring case: for "Home" and "space
  // 3", n begins at 3, finds it taken and gives "Space 4". The list is finite, so a free number is
  // always reached.
  for (std::size_t n = existing.size() + 1;; ++n)
    if (!taken.contains("space " + std::to_string(n))) return "Space " + std::to_string(n);
}

std::vector<std::string> unusedSpaceIdeas(const std::vector<std::string>& existing) {
  std::set<std::string> taken;
  for (const auto& e : existing) taken.insert(platform::lowercased(e));
  std::vector<std::string> out;
  // Compared in lower case, so an existing "focus" hides "Focus"; the ideas left keep this order.
  for (const char* idea : {"Focus", "Meeting", "Study", "Night", "Travel", "Stream"})
    if (!taken.contains(platform::lowercased(idea))) out.push_back(idea);
  return out;
}

// Line breaks are replaced before the cut, so a carriage return with a line feed counts as two
// spaces. Replacing byte by byte cannot split a UTF-8 character, as neither byte occurs inside a
// longer one.
std::string typedName(std::string s) {
  std::replace(s.begin(), s.end(), '\n', ' ');
  std::replace(s.begin(), s.end(), '\r', ' ');
  return platform::withReplacementCharacters(platform::firstCharacters(s, ModeStore::kTitleCharacters));
}

// The first trim keeps leading blanks from using up the character limit; the second removes a
// space left at the end when the cut falls just after a word.
std::string committedName(const std::string& name) {
  return std::string(platform::trimmed(typedName(std::string(platform::trimmed(name)))));
}

// None means there is nothing to save: the name is blank or equals the current one once cleaned.
// The comparison is exact, so a change of case alone still counts as a new name.
std::optional<std::string> cleanSpaceName(const std::string& name, const std::string& current) {
  const std::string s = committedName(name);
  if (s.empty() || s == current) return std::nullopt;
  return s;
}

}  // namespace halvo
