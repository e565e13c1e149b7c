/*
 * Remembers a shape for each screen under a string key and works out which shape a connected
 * screen should take. Text goes through decode into the entries map and back out through encoded.
 * The two-argument shape decides without changing the book; reconcile calls it for each connected
 * external screen without an entry and moves an entry to a new key when the name settles it. The
 * one-argument shape looks only under the screen's own key, so a screen back under a new key needs
 * reconcile first.
 */
#include "notch/ScreenShapeBook.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/Log.hpp"
#include "platform/JsonText.hpp"

namespace halvo {

namespace {

std::string shapeWord(ScreenShape s) { return s == ScreenShape::island ? "Island" : "Notch"; }

}  // namespace

std::string ScreenShapeBook::screenKey(const DisplayInfo& display) { return display.isBuiltIn ? "builtIn" : display.id(); }

// Reading is all or nothing: one bad entry drops the entries already read and gives an empty book.
// Absent or empty text also gives an empty book, but logs nothing.
ScreenShapeBook ScreenShapeBook::decode(std::optional<std::string_view> text,
                                        const std::function<void(const std::string&)>& log) {
  ScreenShapeBook book;
  if (!text || text->empty()) return book;
  auto fail = [&](const std::string& why) {
    if (log)
      log("Halvo Island: the saved screen shapes could not be read, so every screen uses Notch (" + why + ")");
    return ScreenShapeBook{};
  };
  nlohmann::json json;
  try {
    json = nlohmann::json::parse(*text);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  if (!json.is_object()) return fail("the saved value is not an object");
  for (const auto& [k, v] : json.items()) {
    if (!v.is_object()) return fail("the entry for " + k + " is not an object");
    // The contains test comes first, so the brackets only ever look up a key that exists.
    if (!v.contains("name") || !v["name"].is_string()) return fail("the entry for " + k + " has no name");
    if (!v.contains("shape") || !v["shape"].is_string()) return fail("the entry for " + k + " has no shape");
    auto shape = screenShapeFromString(v["shape"].get<std::string>());
    if (!shape) return fail("the entry for " + k + " has the unknown shape " + v["shape"].get<std::string>());
    book.entries[k] = {v["name"].get<std::string>(), *shape};
  }
  return book;
}

// Starts from an object because a default json value is null: an empty book must be written as an
// object, or decode would refuse it.
std::string ScreenShapeBook::encoded() const {
  nlohmann::json json = nlohmann::json::object();
  for (const auto& [k, e] : entries) json[k] = {{"name", e.name}, {"shape", std::string(toString(e.shape))}};
  return platform::jsonText(json);
}

// Tries the screen's own key, then a name match, and otherwise answers Notch. The match kind tells
// callers whether that Notch is a plain default (fresh) or may stand in for a lost choice
// (unrecognised).
std::pair<ScreenShape, ScreenShapeBook::Match> ScreenShapeBook::shape(const DisplayInfo& display,
                                                                      const std::vector<DisplayInfo>& connected) const {
  const std::string k = screenKey(display);
  if (auto it = entries.find(k); it != entries.end()) return {it->second.shape, {Match::Kind::saved, {}}};
  if (display.isBuiltIn) return {ScreenShape::notch, {Match::Kind::fresh, {}}};
  std::set<std::string> connectedKeys;
  for (const auto& d : connected) connectedKeys.insert(screenKey(d));
  // These hold pointers into entries, so the map must not change while they are in use.
  std::vector<std::pair<std::string, const ScreenShapeEntry*>> away, sameName;
  // Only absent external screens can hand their shape on. An entry whose screen is still connected
  // keeps it, and so does the built-in display, even when it is away.
  for (const auto& [ek, e] : entries)
    if (!connectedKeys.contains(ek) && ek != "builtIn") away.emplace_back(ek, &e);
  if (!display.name.empty())
    for (const auto& a : away)
      if (a.second->name == display.name) sameName.push_back(a);
  // The count includes the display itself when it is in the list, so 1 means that no other
  // external screen shares its name.
  const auto namesakes = std::count_if(connected.begin(), connected.end(), [&](const DisplayInfo& d) {
    return !d.isBuiltIn && d.name == display.name;
  });
  // With "Desk" saved under key A as an island, A absent and one connected "Desk" under key B,
  // both counts are 1 and B gets the island with A as the old key. A second connected "Desk" makes
  // namesakes 2 and falls through to Notch.
  if (sameName.size() == 1 && namesakes == 1)
    return {sameName.front().second->shape, {Match::Kind::byName, sameName.front().first}};
  if (!sameName.empty()) return {ScreenShape::notch, {Match::Kind::unrecognised, {}}};
  // An absent island under another name is enough to report the screen as unrecognised; absent
  // entries that are all Notch lose nothing, so the answer stays fresh.
  const bool awayIsland =
      std::any_of(away.begin(), away.end(), [](const auto& a) { return a.second->shape == ScreenShape::island; });
  if (awayIsland) return {ScreenShape::notch, {Match::Kind::unrecognised, {}}};
  return {ScreenShape::notch, {Match::Kind::fresh, {}}};
}

ScreenShape ScreenShapeBook::shape(const DisplayInfo& display) const {
  auto it = entries.find(screenKey(display));
  return it == entries.end() ? ScreenShape::notch : it->second.shape;
}

// Returns the log line for a change, or nothing when the entry already matches. The name is
// compared too, so a renamed screen is saved again even if its shape is the same.
std::optional<std::string> ScreenShapeBook::set(ScreenShape shape, const DisplayInfo& display) {
  const std::string k = screenKey(display);
  if (auto it = entries.find(k); it != entries.end() && it->second == ScreenShapeEntry{display.name, shape})
    return std::nullopt;
  entries[k] = {display.name, shape};
  return "Halvo Island: " + platform::quotedName(display.name) + " (ID " + k + ") now uses " + shapeWord(shape) + ".";
}

// Moved entries are found by key on the next call, so they are reported once. Unrecognised screens
// are not saved here and are reported again until they get an entry.
std::vector<std::string> ScreenShapeBook::reconcile(const std::vector<DisplayInfo>& connected) {
  std::vector<std::string> lines;
  for (const auto& d : connected) {
    if (d.isBuiltIn) continue;
    const std::string k = screenKey(d);
    if (entries.contains(k)) continue;
    const auto [shape, match] = this->shape(d, connected);
    if (match.kind == Match::Kind::unrecognised) {
      lines.push_back("Halvo Island: a new screen \"" + platform::quotedName(d.name) + "\" (ID " + k +
                      ") matches no saved screen by ID or name, so it uses Notch (a saved screen is away, or two "
                      "screens share the name).");
    } else if (match.kind == Match::Kind::byName) {
      // The old entry goes before the new one is added, so a later screen in this loop cannot
      // claim it as well. The match is a copy, so its old key outlives the erase.
      entries.erase(match.oldKey);
      entries[k] = {d.name, shape};
      lines.push_back("Halvo Island: " + platform::quotedName(d.name) + " came back with a new ID (" + k +
                      "). Matched it by its name, the only one connected, so it keeps " + shapeWord(shape) + ".");
    }
  }
  return lines;
}

std::vector<std::pair<std::string, ScreenShapeEntry>> ScreenShapeBook::rememberedIslands(
    const std::vector<DisplayInfo>& connected) const {
  std::set<std::string> connectedKeys;
  for (const auto& d : connected) connectedKeys.insert(screenKey(d));
  std::vector<std::pair<std::string, ScreenShapeEntry>> out;
  for (const auto& [k, e] : entries)
    if (e.shape == ScreenShape::island && !connectedKeys.contains(k)) out.emplace_back(k, e);
  // Equal names fall back to the key, which is unique in the map, so the order is the same on each
  // call.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return a.second.name != b.second.name ? a.second.name < b.second.name : a.first < b.first;
  });
  return out;
}

// The unrecognised text wins over any display kind. The views point at string literals, so they
// stay valid after the call.
std::string_view ScreenShapeBook::caption(ScreenShape shape, const Match& match, DisplayKind kind) {
  const bool island = shape == ScreenShape::island;
  if (match.kind == Match::Kind::unrecognised)
    return "Halvo didn't recognise this screen when it came back, so it's on Notch again.";
  switch (kind) {
    case DisplayKind::notched:
      return island ? "Halvo grows from the notch here. Island comes back when a resolution hides it."
                    : "Halvo grows from the notch on this screen.";
    case DisplayKind::builtInNotchHidden:
      return island ? "Floats just below the top edge, under the black band."
                    : "Its resolution hides the notch, so it can float too.";
    case DisplayKind::builtInNoNotch:
    case DisplayKind::external:
      return island ? "Floats just below the top edge. A click above it still reaches the menu bar."
                    : "Hangs from the top edge, like a notch.";
  }
  return "";
}

}  // namespace halvo
