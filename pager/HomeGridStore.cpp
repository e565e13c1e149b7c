/*
 * Loads each mode's seats into one published map and applies every edit to it. An edit copies the
 * mode's list, changes the copy, checks it where it could grow the stage, and passes it to
 * setSeats, which updates the map, the saved rack and the pin store before it signals the change.
 * A refused edit leaves the map and the rack as they were. Loading alone writes no rack, so an
 * older save remains the source until an edit.
 */
#include "pager/HomeGridStore.hpp"

#include <algorithm>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "settingkeys/SettingRead.hpp"

namespace halvo {

namespace {
void homeGridSay(const std::string& line) { platform::Log::line(line); }

// A first launch: the recorded flag, else whether the program never launched before.
bool freshInstall(const platform::UserDefaults& defaults) {
  // A stored false is an answer too; only a missing flag leads to the launch check.
  if (auto stored = defaults.boolForKey(Settings::freshInstallKey)) return *stored;
  return !Settings::read(defaults, Settings::hasLaunchedBefore);
}

std::string seatsText(const std::vector<Seat>& seats) {
  std::string out = "[";
  for (const Seat& s : seats) {
    // The text starts as "[", so a length above one means an entry is already there and needs a
    // comma after it.
    if (out.size() > 1) out += ", ";
    // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    out += "\"" + std::string(toString(s.tab)) + " " + s.size.text() + "\"";
#pragma GCC diagnostic pop
  }
  return out + "]";
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, as it would be found without end.
std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
  // g++ 12 at -O3 takes a short string's replace for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
#pragma GCC diagnostic pop
  return s;
}
}  // namespace

// Replacing the inner marks keeps the end of the title clear: a‹b› is logged as ‹a<b>›.
std::string quotedTitle(const std::string& title) {
  return "\u2039" + replaceAll(replaceAll(title, "\u2039", "<"), "\u203A", ">") + "\u203A";
}

// The reference and the pin store are built from ownDefaults_, so that member has to stay declared
// ahead of both: members are initialised in the order of their declaration.
HomeGridStore::HomeGridStore()
    : ownDefaults_(platform::UserDefaults::inMemory()),
      defaults_(*ownDefaults_),
      pins_(std::make_shared<PinStore>(defaults_, ModeStore::builtinModes({}))) {
  start(ModeStore::builtinModes({}));
}

HomeGridStore::~HomeGridStore() = default;

// A pin store handed in is shared with its other holders.
HomeGridStore::HomeGridStore(platform::UserDefaults& defaults, const std::vector<HalvoMode>& modes,
                             std::shared_ptr<PinStore> pins)
    : defaults_(defaults), pins_(pins ? std::move(pins) : std::make_shared<PinStore>(defaults, modes)) {
  start(modes);
}

void HomeGridStore::start(const std::vector<HalvoMode>& modes) {
  std::map<std::string, std::vector<Seat>> all;
  for (const auto& m : modes) {
    // When an id occurs twice, the first mode's load stands and is not repeated.
    if (all.contains(m.id)) continue;
    auto [list, older] = loadSeats(defaults_, m.id);
    if (older) homeGridSay("Halvo: " + quotedTitle(m.title) + "'s stage is read from its 4.x save until the first edit: " + seatsText(list));
    all[m.id] = std::move(list);
  }
  // The map is not moved in, because the loop below still reads it. The pin store then takes over
  // the tabs of each mode.
  seatsByMode.set(all);
  for (const auto& m : modes) {
    std::vector<NotchTab> tabs;
    for (const Seat& s : all[m.id]) tabs.push_back(s.tab);
    pins_->adopt(tabs, m);
  }
}

// Tries the current rack, then the older saves, then the default stage. The flag is true for
// migrated seats, and for the default only if a rack was there but could not be read; a mode with
// nothing saved gets the default and false.
std::pair<std::vector<Seat>, bool> HomeGridStore::loadSeats(const platform::UserDefaults& defaults,
                                                            const std::string& id) {
  const auto rack = defaults.dataForKey(key(id));
  const auto rackV1 = defaults.stringArrayForKey(PinStore::rackV1Key(id));
  const auto loadout = defaults.stringArrayForKey(PinStore::key(id));
  const bool fresh = freshInstall(defaults);
  if (rack) {
    // An empty array decodes to an empty list, not to none, so a stage that was saved empty
    // returns here and does not get the default seats back.
    if (auto seats = decodeRack(*rack)) return {cleanSeats(*seats), false};
    homeGridSay("Halvo: " + key(id) + " did not decode (" + std::to_string(rack->size()) +
        " bytes); reading the 4.x save or the default instead");
  }
  if (auto seats = PinStore::migrateLoadout(rackV1, loadout, id)) return {*seats, true};
  return {SeatGrid::defaultSeats(id, fresh), rack.has_value()};
}

// A malformed entry makes the whole rack unreadable, while an entry with an unknown tab is merely
// left out. Parsing is told not to throw, so broken text comes back as a discarded value.
std::optional<std::vector<Seat>> HomeGridStore::decodeRack(const platform::Bytes& data) {
  const auto json = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
  if (json.is_discarded() || !json.is_array()) return std::nullopt;
  std::vector<Seat> out;
  for (const auto& e : json) {
    if (!e.is_object() || !e.contains("tab") || !e.contains("w") || !e.contains("h")) return std::nullopt;
    // A size written as 2.0 is a floating-point number in JSON and is refused here.
    if (!e["tab"].is_string() || !e["w"].is_number_integer() || !e["h"].is_number_integer()) return std::nullopt;
    const auto t = PinStore::storedTab(e["tab"].get<std::string>());
    // Sizes beyond an int are as unreadable as a missing one.
    const auto w = e["w"].get<std::int64_t>(), h = e["h"].get<std::int64_t>();
    if (w < INT32_MIN || w > INT32_MAX || h < INT32_MIN || h > INT32_MAX) return std::nullopt;
    // This comes after the size checks, so an unknown tab with a bad size still voids the rack.
    if (!t) continue;
    out.push_back({*t, {static_cast<int>(w), static_cast<int>(h)}});
  }
  return out;
}

// The array keeps the seat order, which decodeRack restores by reading it from front to back.
platform::Bytes HomeGridStore::encodeRack(const std::vector<Seat>& seats) {
  nlohmann::json list = nlohmann::json::array();
  for (const Seat& s : seats) list.push_back({{"h", s.size.h}, {"tab", std::string(toString(s.tab))}, {"w", s.size.w}});
  const std::string text = list.dump();
  return platform::Bytes(text.begin(), text.end());
}

// Brings decoded seats into a form the stage can draw. Of several seats for one tab the first is
// kept.
std::vector<Seat> HomeGridStore::cleanSeats(const std::vector<Seat>& seats) {
  std::vector<Seat> out;
  for (const Seat& s : seats) {
    if (!isInstrument(s.tab)) continue;
    if (std::any_of(out.begin(), out.end(), [&](const Seat& o) { return o.tab == s.tab; })) continue;
    // A saved 6x0 becomes 4x1 before its layout is looked up.
    const int w = std::clamp(s.size.w, 1, 4), h = std::clamp(s.size.h, 1, 2);
    if (hasSeatLayout(s.tab, w, h)) {
      out.push_back({s.tab, {w, h}});
      continue;
    }
    // The nearest layout is searched from the clamped size, while the log names the size as it was
    // saved.
    const TileSize to = nearestSeatLayout(s.tab, w, h).value_or(TileSize{1, 1});
    homeGridSay("Halvo: " + std::string(toString(s.tab)) + " was saved at " + s.size.text() +
        ", which it has no layout for; seated at " + to.text());
    out.push_back({s.tab, to});
  }
  // Trimming comes last, since the steps above can change sizes and so the number of rows.
  return SeatGrid::trimmedToThreeRows(out);
}

// A mode that is not in the map is read from the defaults again at each call, and the result is
// not kept; ensureSeats is what puts it into the map.
std::vector<Seat> HomeGridStore::seats(const HalvoMode& mode) const {
  const auto& all = seatsByMode.get();
  if (auto it = all.find(mode.id); it != all.end()) return it->second;
  return loadSeats(defaults_, mode.id).first;
}

// Fills the map only: the rack is not written and the pin store is not told. A mode already loaded
// causes no signal.
void HomeGridStore::ensureSeats(const HalvoMode& mode) {
  if (seatsByMode.peek().contains(mode.id)) return;
  auto list = loadSeats(defaults_, mode.id).first;
  seatsByMode.modify([&](auto& all) { all[mode.id] = std::move(list); });
  changed_.emit();
}

std::optional<Seat> HomeGridStore::seatOfTab(NotchTab tab, const HalvoMode& mode) const {
  for (const Seat& s : seats(mode))
    if (s.tab == tab) return s;
  return std::nullopt;
}

bool HomeGridStore::isSeated(NotchTab tab, const HalvoMode& mode) const { return seatOfTab(tab, mode).has_value(); }

// Adds the tab at the end as a 1x1 seat. False means it is no instrument, is seated already, or
// does not fit.
bool HomeGridStore::seat(NotchTab tab, const HalvoMode& mode) {
  if (!isInstrument(tab)) {
    homeGridSay("Halvo: refused to seat " + std::string(toString(tab)) + " in " + quotedTitle(mode.title) +
        ": it is not an instrument");
    return false;
  }
  auto list = seats(mode);
  if (std::any_of(list.begin(), list.end(), [tab](const Seat& s) { return s.tab == tab; })) return false;
  const std::size_t before = list.size();
  list.push_back({tab, {1, 1}});
  // The whole list is placed again with the new seat in it, as rows follow from the placement and
  // not from the seat count.
  if (SeatGrid::place(list).rows > SeatGrid::kMaxRows) {
    homeGridSay("Halvo: " + quotedTitle(mode.title) + " is full: " + std::string(toString(tab)) + " would need a fourth row (" +
        std::to_string(before) + " seats already)");
    // Even a refusal passes the unchanged seats to the pin store, so that its loadout goes on
    // matching the stage.
    syncPins(mode);
    return false;
  }
  setSeats(std::move(list), mode);
  return true;
}

// If the tab has no seat, nothing is written and no change is signalled.
void HomeGridStore::unseat(NotchTab tab, const HalvoMode& mode) {
  auto list = seats(mode);
  if (std::erase_if(list, [tab](const Seat& s) { return s.tab == tab; }) > 0) setSeats(std::move(list), mode);
}

// The index counts positions in the list after the tab is taken out. With A, B, C, moving A to 1
// gives B, A, C, and moving it to 9 is clamped to the end: B, C, A.
std::optional<std::vector<Seat>> HomeGridStore::moving(const std::vector<Seat>& seats, NotchTab tab, int index) {
  const auto it = std::find_if(seats.begin(), seats.end(), [tab](const Seat& s) { return s.tab == tab; });
  if (it == seats.end()) return std::nullopt;
  const Seat s = *it;
  auto out = seats;
  out.erase(out.begin() + (it - seats.begin()));
  out.insert(out.begin() + std::clamp(index, 0, static_cast<int>(out.size())), s);
  return out;
}

// Sets the size without looking at layouts or rows; resize does both checks around it.
std::optional<std::vector<Seat>> HomeGridStore::resizing(const std::vector<Seat>& seats, NotchTab tab, int w, int h) {
  auto out = seats;
  const auto it = std::find_if(out.begin(), out.end(), [tab](const Seat& s) { return s.tab == tab; });
  if (it == out.end()) return std::nullopt;
  it->size = {w, h};
  return out;
}

bool HomeGridStore::move(NotchTab tab, int index, const HalvoMode& mode) {
  const auto current = seats(mode);
  const auto moved = moving(current, tab, index);
  // An unknown tab or an unchanged order ends quietly, without a log line or a write.
  if (!moved || *moved == current) return false;
  if (SeatGrid::place(*moved).rows < 4) {
    setSeats(*moved, mode);
    return true;
  }
  homeGridSay("Halvo: " + std::string(toString(tab)) + " cannot move to seat " + std::to_string(index) + " in " +
      quotedTitle(mode.title) + ": a fourth row would be needed");
  return false;
}

bool HomeGridStore::resize(NotchTab tab, int w, int h, const HalvoMode& mode) {
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  // The layout is checked before the seat, so a size the tab does not know is logged even when the
  // tab is not seated.
  if (!hasSeatLayout(tab, w, h)) {
    homeGridSay("Halvo: " + std::string(toString(tab)) + " has no " + size + " layout (it knows " + seatLayoutsText(tab) + ")");
    return false;
  }
  const auto current = seats(mode);
  const auto resized = resizing(current, tab, w, h);
  if (!resized || *resized == current) return false;
  if (SeatGrid::place(*resized).rows < 4) {
    setSeats(*resized, mode);
    return true;
  }
  homeGridSay("Halvo: " + std::string(toString(tab)) + " cannot be " + size + " in " + quotedTitle(mode.title) +
      ": a fourth row would be needed");
  return false;
}

// Does not check rows or layouts itself, so callers must pass a list that fits. The bytes are made
// first because the next line moves the list away. syncPins reads the seats back from the map and
// so has to follow the update, and the signal comes last so that listeners find map, rack and pins
// in agreement.
void HomeGridStore::setSeats(std::vector<Seat> list, const HalvoMode& mode) {
  const auto bytes = encodeRack(list);
  seatsByMode.modify([&](auto& all) { all[mode.id] = std::move(list); });
  defaults_.set(key(mode.id), bytes);
  syncPins(mode);
  changed_.emit();
}

// The pin store gets the tabs in seat order, without their sizes.
void HomeGridStore::syncPins(const HalvoMode& mode) {
  std::vector<NotchTab> tabs;
  for (const Seat& s : seats(mode)) tabs.push_back(s.tab);
  pins_->setLoadout(tabs, mode);
}

}  // namespace halvo
