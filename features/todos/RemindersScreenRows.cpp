/*
 * Turns the stored reminders and the page's passing state into one flat item list. build() reopens
 * ticked to-dos in a copy, has the store order them, puts just-filed ones in front, groups them
 * under headings for the "all" list, appends completed rows and last lets putBack() insert the
 * leaving items. count() works on a copy too, but reopens only rows still standing ticked. Nothing
 * is kept between calls, and Item::id() ties a leaving item to its neighbour.
 */
#include "features/todos/RemindersScreenRows.hpp"

#include <algorithm>
#include <set>

namespace halvo::RemindersScreenRows {

using Reminder = RemindersStore::Reminder;

Item Item::heading(std::string name, std::optional<PaletteColor> colour, int open) {
  Item i;
  i.kind = Kind::heading;
  i.name = std::move(name);
  i.colour = colour;
  i.open = open;
  return i;
}

Item Item::row(Reminder reminder, bool done) {
  Item i;
  i.kind = Kind::row;
  i.reminder = std::move(reminder);
  i.done = done;
  return i;
}

// The list key gives "Work" and "work " one heading id.
std::string Item::id() const {
  std::string out = kind == Kind::heading ? "heading:" : "row:";
  out += kind == Kind::heading ? RemindersStore::listKey(name) : reminder.id;
  return out;
}

namespace {

std::optional<PaletteColor> colourOf(const std::map<std::string, platform::CalendarColor>& colours, const std::string& list) {
  const auto it = colours.find(RemindersStore::listKey(list));
  if (it == colours.end()) return std::nullopt;
  return PaletteColor(it->second.red, it->second.green, it->second.blue, 1);
}

void putBack(std::vector<Item>& items, const std::vector<Leaving>& leaving) {
  // Entries go in one by one, so one may anchor on another put back just before it: with d, a in
  // the list, y after a and then z after y give d, a, y, z. An id already present is skipped, or
  // it would be drawn twice.
  for (const auto& l : leaving) {
    const std::string id = l.item.id();
    if (std::ranges::any_of(items, [&](const Item& i) { return i.id() == id; })) continue;
    if (!l.after) {
      items.insert(items.begin(), l.item);
      continue;
    }
    const auto after = std::ranges::find_if(items, [&](const Item& i) { return i.id() == *l.after; });
    if (after != items.end()) {
      items.insert(after + 1, l.item);
      continue;
    }
    // No neighbour to follow, so the old index is held within 0 and the size: 40 in a list of 6
    // lands at the end.
    const auto at = std::min<std::size_t>(std::size_t(std::max(l.index, 0)), items.size());
    items.insert(items.begin() + std::ptrdiff_t(at), l.item);
  }
}

}  // namespace

std::vector<Item> build(const Inputs& in) {
  std::set<std::string> ticked;
  // Both phases are taken, so a collapsing row stays too; count() differs here.
  for (const auto& [id, phase] : in.ticked) ticked.insert(id);
  // Ticked to-dos are completed in the store already; they keep their place while shown.
  std::vector<Reminder> working = in.reminders;
  for (auto& r : working)
    if (ticked.contains(r.id)) r.completed = false;
  const auto shown = RemindersStore::orderedTodos(working, in.list, in.now, in.calendar, in.manualOrder);
  std::vector<Reminder> filed;
  for (const auto& id : in.justFiled) {
    // Searched in working, not in shown, so an undated to-do just filed stands on top even under
    // today. Unknown, completed and repeated ids drop out.
    const auto it = std::ranges::find_if(working, [&](const Reminder& r) { return r.id == id && !r.completed; });
    if (it != working.end() && std::ranges::none_of(filed, [&](const Reminder& r) { return r.id == id; }))
      filed.push_back(*it);
  }
  auto isFiled = [&](const Reminder& r) { return std::ranges::any_of(filed, [&](const Reminder& f) { return f.id == r.id; }); };
  std::vector<Reminder> all = filed;
  for (const auto& r : shown)
    if (!isFiled(r)) all.push_back(r);

  std::vector<Item> items;
  if (in.list == RemindersStore::SmartList::all) {
    std::vector<std::string> keys;
    std::vector<std::vector<Reminder>> groups;
    for (const auto& r : all) {
      const auto key = RemindersStore::listKey(r.listName);
      auto it = std::ranges::find(keys, key);
      if (it == keys.end()) {
        keys.push_back(key);
        groups.emplace_back();
        it = keys.end() - 1;
      }
      groups[std::size_t(it - keys.begin())].push_back(r);
    }
    for (auto& g : groups) {
      // Taken before the sort, which may bring a to-do with another spelling of the list to the
      // front.
      const std::string name = g.front().listName;
      g = RemindersStore::sortedByManualOrder(std::move(g), in.manualOrder);
      const int open = int(std::ranges::count_if(g, [&](const Reminder& r) { return !ticked.contains(r.id); }));
      items.push_back(Item::heading(name, colourOf(in.listColours, name), open));
      for (const auto& r : g)
        if (isFiled(r)) items.push_back(Item::row(r, ticked.contains(r.id)));
      for (const auto& r : g)
        if (!isFiled(r)) items.push_back(Item::row(r, ticked.contains(r.id)));
    }
  } else {
    for (const auto& r : all) items.push_back(Item::row(r, ticked.contains(r.id)));
  }
  // Reads the unaltered reminders, where a ticked to-do may already be completed; it has its row
  // above, so a second one with the same id is skipped.
  if (in.showCompleted)
    for (const auto& r : RemindersStore::completedTodos(in.reminders, in.list, in.now, in.calendar))
      if (!ticked.contains(r.id)) items.push_back(Item::row(r, true));
  putBack(items, in.leaving);
  return items;
}

int count(const std::vector<Reminder>& reminders, RemindersStore::SmartList list, const std::map<std::string, TickPhase>& ticked,
          double now, const DueParser::Calendar& calendar) {
  // With two to-dos due today, one of them ticked, this gives 2 while that one is done and 1 once
  // it is leaving.
  std::vector<Reminder> working = reminders;
  for (auto& r : working)
    if (const auto it = ticked.find(r.id); it != ticked.end() && it->second == TickPhase::done) r.completed = false;
  return int(RemindersStore::orderedTodos(working, list, now, calendar, {}).size());
}

}  // namespace halvo::RemindersScreenRows
