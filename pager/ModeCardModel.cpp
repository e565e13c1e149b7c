/*
 * Keeps the draft of a mode while its card is open and carries it over to the stores on save or
 * delete. The setters change only the draft; save and deleteMode leave the draft alone and act on
 * the stores and the panel. An empty editing id means a new mode, and it decides which path save
 * takes. The rest works out which app chips the card shows, in what order, and how they wrap into
 * rows.
 */
#include "pager/ModeCardModel.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "pager/SpacesStore.hpp"
#include "platform/Log.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {
void modeCardSay(const ModeLog& log, const std::string& line) {
  if (log) log(line);
  else platform::Log::line(line);
}

}  // namespace

// Without a mode the fields keep their defaults, which is the state of a new mode.
ModeCardModel::ModeCardModel(const std::optional<HalvoMode>& mode) {
  if (!mode) return;
  editing = mode->id;
  editingTitle = mode->title;
  isBuiltin = mode->isBuiltin;
  name = mode->title;
  apps = mode->autoBundleIDs;
}

// Any edit disarms the delete, so the next press arms it again instead of confirming.
void ModeCardModel::setName(const std::string& typed) {
  name = typedName(typed);
  deleteArmed = false;
}

void ModeCardModel::setSource(Source s) {
  source = std::move(s);
  deleteArmed = false;
}

// An app already in the list is removed, any other is added at the end.
void ModeCardModel::toggleApp(const std::string& bundle) {
  if (const auto it = std::find(apps.begin(), apps.end(), bundle); it != apps.end())
    apps.erase(it);
  else
    apps.push_back(bundle);
  deleteArmed = false;
}

// The first press arms and the second confirms, which also disarms. Nothing is deleted here: the
// caller goes on to deleteMode once it gets confirmed.
ModeCardModel::DeleteStep ModeCardModel::pressDelete(const ModeLog& log) {
  if (!editing || isBuiltin) {
    modeCardSay(log, "Halvo: the mode card refused a delete: " + editing.value_or("a new mode") + " is not a custom mode");
    return DeleteStep::refused;
  }
  deleteArmed = !deleteArmed;
  return deleteArmed ? DeleteStep::armed : DeleteStep::confirmed;
}

// Counts up from one more than the number of titles, ignoring ASCII case. With "Work" and "mode 3"
// it starts at 3, finds that taken, and returns "Mode 4".
std::string ModeCardModel::defaultName(const std::vector<std::string>& titles) {
  std::set<std::string> taken;
  for (const auto& t : titles) taken.insert(platform::asciiLowered(t));
  std::size_t n = titles.size() + 1;
  while (taken.contains("mode " + std::to_string(n))) ++n;
  return "Mode " + std::to_string(n);
}

ModeCardModel::SaveResult ModeCardModel::save(ModeStore& modes, HomeGridStore& grid, const ModeCardPanel& panel,
                                              const ModeLog& log) const {
  const auto close = [&] {
    if (panel.closeCard) panel.closeCard();
  };
  if (!editing) {
    std::vector<std::string> titles;
    for (const auto& m : modes.modes.peek()) titles.push_back(m.title);
    std::string title = committedName(name);
    // A name that is empty once committed gets a numbered one.
    if (title.empty()) title = defaultName(titles);
    const HalvoMode made = modes.createMode(title, apps);
    // The new mode needs its seats in the map before a copy can replace them.
    grid.ensureSeats(made);
    if (source.copyOf) {
      // The source is looked up only now, since it may have been deleted while the card was open.
      // In that case the new mode is still created and keeps the seats it was given above.
      const auto from = modes.mode(*source.copyOf);
      if (!from)
        modeCardSay(log, "Halvo: " + quotedTitle(made.title) + " starts empty: the mode it was copying (" + *source.copyOf +
                     ") is gone");
      else if (from->id != made.id)
        grid.setSeats(grid.seats(*from), made);
    }
    close();
    // Arranging starts after the card is closed, and only for a new mode.
    if (panel.setArranging) panel.setArranging(true);
    return SaveResult::created(made.id);
  }
  const auto mode = modes.mode(*editing);
  if (!mode) {
    modeCardSay(log, "Halvo: the mode card cannot save " + *editing + ": that mode is gone");
    close();
    return SaveResult::gone();
  }
  // A built-in mode passes no title, so only its apps are updated.
  std::optional<std::string> title;
  if (!mode->isBuiltin) title = committedName(name);
  modes.updateMode(mode->id, title, apps);
  close();
  return SaveResult::edited(mode->id);
}

// Looks the mode up again, so one that is gone is refused like a built-in one. The card stays open
// after a refusal; after a delete it closes and arranging ends.
bool ModeCardModel::deleteMode(ModeStore& modes, const ModeCardPanel& panel, const ModeLog& log) const {
  const auto mode = editing ? modes.mode(*editing) : std::nullopt;
  if (!mode || mode->isBuiltin) {
    modeCardSay(log, "Halvo: the mode card cannot delete " + editing.value_or("a new mode") + ": built-in modes stay");
    return false;
  }
  modes.deleteMode(mode->id);
  if (panel.closeCard) panel.closeCard();
  if (panel.setArranging) panel.setArranging(false);
  return true;
}

namespace {
// Collects one chip per app, keyed by bundle, and then puts them in order. Running apps go in
// first, so a chosen app that is also running keeps its running chip.
std::vector<ModeCardModel::AppChip> chipsWith(const std::vector<ModeApps::Entry>& running,
                                              const std::vector<std::string>& chosen,
                                              const ModeCardModel::Lookup& find) {
  std::map<std::string, ModeCardModel::AppChip> byBundle;
  std::vector<std::string> runningIDs;
  // A found app has an icon ("" is the generic one); an app found nowhere has none.
  const auto iconOf = [](const std::optional<ModeApps::Entry>& found) {
    return found ? std::optional<std::string>(found->icon) : std::nullopt;
  };
  for (const auto& e : running) {
    runningIDs.push_back(e.bundle);
    // Repeated entries of one bundle, such as several running copies, share the first one's chip.
    if (byBundle.contains(e.bundle)) continue;
    // A running app always shows one, the generic icon at least.
    const auto icon = !e.icon.empty() ? e.icon : iconOf(find ? find(e.bundle) : std::nullopt).value_or("");
    byBundle[e.bundle] = {e.bundle, e.name, icon, true};
  }
  const auto cleaned = ModeStore::normalizedApps(chosen);
  for (const auto& id : cleaned) {
    if (byBundle.contains(id)) continue;
    const auto found = find ? find(id) : std::nullopt;
    // An app without a known name shows its bundle id.
    byBundle[id] = {id, found && !found->name.empty() ? found->name : id, iconOf(found), false};
  }
  std::vector<ModeCardModel::AppChip> out;
  // An id that the ordering returns but that has no chip is passed over.
  for (const auto& id : ModeCardModel::chipOrder(cleaned, runningIDs, [&](const std::string& b) {
         const auto it = byBundle.find(b);
         return it == byBundle.end() ? b : it->second.name;
       }))
    if (const auto it = byBundle.find(id); it != byBundle.end()) out.push_back(it->second);
  return out;
}
}  // namespace

std::vector<ModeCardModel::AppChip> ModeCardModel::chips(const std::vector<ModeApps::Entry>& running,
                                                         const std::vector<std::string>& chosen, const Lookup& installed) {
  return chipsWith(running, chosen, installed);
}

std::vector<ModeCardModel::AppChip> ModeCardModel::chips(const std::vector<ModeApps::Entry>& running,
                                                         const std::vector<std::string>& chosen,
                                                         const std::map<std::string, ModeApps::Entry>& known) {
  // The map is captured by reference, which holds because the lookup is used only until chipsWith
  // returns.
  return chipsWith(running, chosen, [&known](const std::string& b) -> std::optional<ModeApps::Entry> {
    const auto it = known.find(b);
    if (it == known.end()) return std::nullopt;
    return it->second;
  });
}

// Chosen apps come first, then the other running ones, each group sorted by name. Both loops share
// one set, so a running app that is chosen stays in the first group.
std::vector<std::string> ModeCardModel::chipOrder(const std::vector<std::string>& chosen,
                                                  const std::vector<std::string>& running,
                                                  const std::function<std::string(const std::string&)>& nameOf) {
  std::set<std::string> seen;
  std::vector<std::string> first, second;
  for (const auto& id : ModeStore::normalizedApps(chosen))
    if (seen.insert(id).second) first.push_back(id);
  for (const auto& id : ModeStore::normalizedApps(running))
    if (seen.insert(id).second) second.push_back(id);
  const auto before = [&](const std::string& a, const std::string& b) {
    const int c = platform::nameCompare(nameOf(a), nameOf(b));
    // Equal names fall back to the id, which keeps the order the same from one call to the next.
    return c != 0 ? c < 0 : a < b;
  };
  std::sort(first.begin(), first.end(), before);
  std::sort(second.begin(), second.end(), before);
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

int ModeCardModel::chipRowCount(const std::vector<AppChip>& chips, const std::function<double(const std::string&)>& nameWidth,
                                double width) {
  if (chips.empty()) return 0;
  std::vector<double> widths;
  // An empty icon text still counts as an icon. A name 40.2 wide takes 41 + 33 = 74 with one and
  // 41 + 16 = 57 without.
  for (const auto& c : chips) widths.push_back(std::ceil(nameWidth ? nameWidth(c.name) : 0) + (c.icon ? 33 : 16));
  return static_cast<int>(ChipFlow::rows(widths, width, kChipSpacing).size());
}

// Returns the indices of the items in each row. Widths 50, 40 and 30 with a limit of 100 and
// spacing 6: the second ends at 96 and fits, the third would end at 132, so the rows are {0, 1}
// and {2}.
std::vector<std::vector<std::size_t>> ChipFlow::rows(const std::vector<double>& widths, double maxWidth, double spacing) {
  std::vector<std::vector<std::size_t>> out;
  std::vector<std::size_t> row;
  double x = 0;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    const double w = widths[i];
    // The first item of a row is taken without a width check, so one wider than the limit gets a
    // row to itself and no empty row arises.
    if (row.empty()) {
      row.push_back(i);
      x = w;
      continue;
    }
    const double end = x + spacing + w;
    if (maxWidth < end) {
      out.push_back(std::move(row));
      // The row was moved out just above and must be assigned afresh before it is used again.
      row = {i};
      x = w;
    } else {
      row.push_back(i);
      x = end;
    }
  }
  if (!row.empty()) out.push_back(std::move(row));
  return out;
}

// Gives positions instead of indices, with each row as high as its tallest item. For sizes 50, 40
// and 30 by 20, limit 100 and spacing 6, the third lands at x 0, y 26.
std::vector<platform::Rect> SettingsChipFlow::frames(const std::vector<platform::Size>& sizes, double maxWidth,
                                                     double spacing) {
  std::vector<platform::Rect> out;
  double x = 0, y = 0, rowHeight = 0;
  for (const auto& s : sizes) {
    // Here x already includes the spacing after the previous item. The test for x above 0 keeps an
    // overwide first item from opening another row.
    if (x > 0 && x + s.width > maxWidth) {
      y += rowHeight + spacing;
      x = 0;
      rowHeight = 0;
    }
    out.push_back({x, y, s.width, s.height});
    x += s.width + spacing;
    rowHeight = std::max(rowHeight, s.height);
  }
  return out;
}

}  // namespace halvo
