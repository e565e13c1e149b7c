/*
 * Keeps the ordered pins of each mode in memory and in user defaults, and turns older stored lists
 * into seats. Stored names become tabs and pass one filter before they are published; changes go
 * through adopt, which touches memory only, or setLoadout, which also saves. The migration
 * functions are static and return their result without storing it.
 */
#include "pager/PinStore.hpp"

#include <algorithm>
#include <set>

#include "platform/UserDefaults.hpp"

namespace halvo {

std::optional<NotchTab> PinStore::storedTab(std::string_view name) {
  if (name == "prompter") return NotchTab::quickAI;
  if (name == "clipboard") return NotchTab::shelf;
  return notchTabFromString(name);
}

PinStore::PinStore(platform::UserDefaults& defaults, const std::vector<HalvoMode>& modes) : defaults_(defaults) {
  std::map<std::string, std::vector<NotchTab>> all;
  for (const auto& m : modes) all[m.id] = loadout(defaults_.stringArrayForKey(key(m.id)), m.id);
  loadouts.set(std::move(all));
}

// Keeps the first of each instrument tab, in order, up to kMaxPins; a thirteenth distinct one ends
// the loop.
std::vector<NotchTab> PinStore::filtered(const std::vector<NotchTab>& tabs) {
  std::vector<NotchTab> out;
  for (NotchTab t : tabs) {
    if (!isInstrument(t) || std::find(out.begin(), out.end(), t) != out.end()) continue;
    if (out.size() == kMaxPins) break;
    out.push_back(t);
  }
  return out;
}

// A missing key gives the default pins, while a stored empty list stays empty, so a mode cleared
// of its pins does not fill up again. Names that match no tab are dropped.
std::vector<NotchTab> PinStore::loadout(const std::optional<std::vector<std::string>>& stored, const std::string& modeID) {
  if (!stored) return defaultLoadout(modeID);
  std::vector<NotchTab> tabs;
  for (const auto& s : *stored)
    if (auto t = storedTab(s)) tabs.push_back(*t);
  return filtered(tabs);
}

std::vector<NotchTab> PinStore::defaultLoadout(const std::string& modeID) {
  std::vector<NotchTab> out;
  for (const Seat& s : SeatGrid::defaultSeats(modeID, true)) out.push_back(s.tab);
  return out;
}

// An equal list returns early, so observers are not told of a change that is none. Nothing is
// written to defaults here.
void PinStore::adopt(const std::vector<NotchTab>& tabs, const HalvoMode& mode) {
  const auto list = filtered(tabs);
  const auto& all = loadouts.peek();
  if (auto it = all.find(mode.id); it != all.end() && it->second == list) return;
  loadouts.modify([&](auto& m) { m[mode.id] = list; });
}

void PinStore::setLoadout(const std::vector<NotchTab>& tabs, const HalvoMode& mode) {
  const auto list = filtered(tabs);
  const auto& all = loadouts.peek();
  if (auto it = all.find(mode.id); it != all.end() && it->second == list) return;
  save(list, mode);
}

void PinStore::save(const std::vector<NotchTab>& tabs, const HalvoMode& mode) {
  loadouts.modify([&](auto& m) { m[mode.id] = tabs; });
  platform::PlistArray names;
  for (NotchTab t : tabs) names.emplace_back(std::string(toString(t)));
  defaults_.set(key(mode.id), std::move(names));
}

// Reads entries of the form name or name:side and puts the side ones last: "prompter:side" then
// "clipboard" gives shelf, quickAI, provided both are instruments. A repeated tab is dropped even
// if it names the other side.
std::vector<NotchTab> PinStore::parseLoadout(const std::vector<std::string>& stored) {
  std::vector<NotchTab> main, side, seen;
  for (const auto& s : stored) {
    std::vector<std::string> pieces;
    const auto colon = s.find(':');
    for (std::string p : {s.substr(0, colon), colon == std::string::npos ? std::string() : s.substr(colon + 1)})
      if (!p.empty()) pieces.push_back(std::move(p));
    if (pieces.empty()) continue;
    const auto t = storedTab(pieces[0]);
    if (!t || !isInstrument(*t) || std::find(seen.begin(), seen.end(), *t) != seen.end()) continue;
    seen.push_back(*t);
    (pieces.size() > 1 && pieces[1] == "side" ? side : main).push_back(*t);
  }
  main.insert(main.end(), side.begin(), side.end());
  return main;
}

std::optional<std::vector<NotchTab>> PinStore::legacyDefaultLoadout(const std::string& modeID) {
  using T = NotchTab;
  if (modeID == "home") return std::vector<T>{T::nowPlaying, T::calendar, T::quickToggles};
  if (modeID == "work") return std::vector<T>{T::calendar, T::todo, T::shelf, T::notes};
  if (modeID == "code") return std::vector<T>{T::developer, T::shelf, T::codeHosting, T::glances};
  return std::nullopt;
}

std::optional<std::vector<Seat>> PinStore::migrateLoadout(const std::optional<std::vector<std::string>>& rackV1,
                                                          const std::optional<std::vector<std::string>>& loadoutV2,
                                                          const std::string& modeID) {
  // Home ignores the rack list; other modes prefer it and fall back to the loadout. With no list
  // to read, the empty result says there is nothing to migrate.
  const auto& chosen = modeID == "home" ? loadoutV2 : (rackV1 ? rackV1 : loadoutV2);
  if (!chosen) return std::nullopt;
  const auto tabs = parseLoadout(*chosen);
  if (const auto legacy = legacyDefaultLoadout(modeID)) {
    // Sets are compared, so a reordered default still counts as the default and gets the default
    // seats. Otherwise the tabs keep their order, with one 1 by 1 seat each.
    const std::set<NotchTab> have(tabs.begin(), tabs.end());
    const auto fresh = defaultLoadout(modeID);
    if (have == std::set<NotchTab>(legacy->begin(), legacy->end()) || have == std::set<NotchTab>(fresh.begin(), fresh.end()))
      return SeatGrid::defaultSeats(modeID, false);
  }
  std::vector<Seat> seats;
  for (NotchTab t : tabs) seats.push_back({t, {1, 1}});
  return SeatGrid::trimmedToThreeRows(seats);
}

}  // namespace halvo
