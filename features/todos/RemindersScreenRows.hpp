#pragma once
// The to-do page's list as items: the store's to-dos with the page's passing state (just
// filed, ticked, leaving) folded in, grouped under list headings in "All". Pure.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "features/notes/RemindersStore.hpp"
#include "kit/style/Palette.hpp"

namespace halvo {

// Where a ticked to-do stands: still ticked in place, or collapsing out.
enum class TickPhase { done, leaving };

namespace RemindersScreenRows {

struct Item {
  enum class Kind { heading, row };
  Kind kind = Kind::row;
  // heading
  std::string name;
  std::optional<PaletteColor> colour;
  int open = 0;
  // row
  RemindersStore::Reminder reminder;
  bool done = false;

  static Item heading(std::string name, std::optional<PaletteColor> colour, int open);
  static Item row(RemindersStore::Reminder reminder, bool done);
  // "heading:<list key>" or "row:<to-do id>".
  std::string id() const;
  bool operator==(const Item&) const = default;
};

// An item gone from the list that still collapses out where it stood.
struct Leaving {
  Item item;
  std::optional<std::string> after;  // the id of the item just before it; none: it was first
  int index = 0;
  bool operator==(const Leaving&) const = default;
};

struct Inputs {
  const std::vector<RemindersStore::Reminder>& reminders;
  RemindersStore::SmartList list;
  const std::vector<std::string>& justFiled;  // newest first
  const std::map<std::string, TickPhase>& ticked;
  bool showCompleted = false;
  double now = 0;
  const DueParser::Calendar& calendar;
  const std::vector<std::string>& manualOrder;
  const std::map<std::string, platform::CalendarColor>& listColours;  // by list key
  const std::vector<Leaving>& leaving;
};

std::vector<Item> build(const Inputs& in);

// The open to-dos the chosen list counts: a ticked row that still stands counts, one
// leaving does not.
int count(const std::vector<RemindersStore::Reminder>& reminders, RemindersStore::SmartList list,
          const std::map<std::string, TickPhase>& ticked, double now, const DueParser::Calendar& calendar);

}  // namespace RemindersScreenRows
}  // namespace halvo
