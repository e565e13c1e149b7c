/*
 * Answers which mode is in force and how each mode's home stage is seated. ModeStore loads its
 * choices from the defaults and writes each change back before announcing it, so listeners find
 * both already updated. HomeGridStore keeps one seat list per mode id and signals after a list is
 * replaced or added.
 */
#include "notch/ModeStore.hpp"

#include <algorithm>

#include "platform/UserDefaults.hpp"

namespace halvo {

ModeStore::ModeStore(platform::UserDefaults& defaults, std::vector<HalvoMode> list)
    : modes(std::move(list)),
      manualID(defaults.stringForKey("mode.manual").value_or("home")),
      autoOn(defaults.boolForKey("mode.auto").value_or(false)),
      defaults_(defaults) {}

std::optional<HalvoMode> ModeStore::mode(const std::string& id) const {
  for (const auto& m : modes.peek())
    if (m.id == id) return m;
  return std::nullopt;
}

HalvoMode ModeStore::current() const {
  // With auto on and no pick yet, the result is home, not the manual choice; an id missing from
  // the list also ends at home.
  const std::optional<std::string> id = autoOn.peek() ? autoPickID.peek() : std::optional(manualID.peek());
  if (id)
    if (auto m = mode(*id)) return *m;
  return HalvoMode::home();
}

void ModeStore::setAuto(bool on) {
  autoOn.set(on);
  defaults_.set("mode.auto", on);
  announce();
}

void ModeStore::setManual(const std::string& id) {
  manualID.set(id);
  defaults_.set("mode.manual", std::string(id));
  announce();
}

std::vector<HomeGridStore::Seat> HomeGridStore::seats(const std::string& modeID) const {
  for (const auto& [id, list] : seats_)
    if (id == modeID) return list;
  return {};
}

void HomeGridStore::setSeats(const std::string& modeID, std::vector<Seat> list) {
  for (auto& [id, existing] : seats_)
    if (id == modeID) {
      existing = std::move(list);
      changed_.emit();
      return;
    }
  seats_.emplace_back(modeID, std::move(list));
  changed_.emit();
}

bool HomeGridStore::hasSeat(const std::string& modeID, NotchTab tab) const {
  const auto list = seats(modeID);
  return std::any_of(list.begin(), list.end(), [tab](const Seat& s) { return s.tab == tab; });
}

int HomeGridStore::rowCount(const std::string& modeID) const {
  // Starting full makes the first seat open a row. Seats are packed in order without filling
  // earlier gaps: in 4 columns, widths 3, 2, 1 take 2 rows.
  int rows = 0, used = columns;
  for (const auto& s : seats(modeID)) {
    const int w = std::clamp(s.width, 1, columns);
    if (used + w > columns) {
      ++rows;
      used = 0;
    }
    used += w;
  }
  return std::max(rows, 1);
}

}  // namespace halvo
