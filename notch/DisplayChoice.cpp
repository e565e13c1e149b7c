/*
 * Turns connected screens into DisplayInfo values, and a saved choice into the displays that
 * should show the notch. read() parses the stored text or falls back to the older flag, and
 * resolve() matches that choice against the connected list, giving displays plus a sentence for
 * the user. A missing choice falls to the built-in display, then the main one, so a list with at
 * least one display never resolves to nothing. Functions that return a DisplayInfo pointer point
 * into the caller's vector, which must stay alive and unchanged while the pointer is used.
 */
#include "notch/DisplayChoice.hpp"

#include <cmath>
#include <map>

#include "platform/Log.hpp"
#include "platform/Screens.hpp"
#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

namespace {

// Truncates toward zero, so -1920.5 becomes "-1920"; the value must be finite and fit a long long.
std::string integerText(double v) {
  return std::to_string(static_cast<long long>(std::trunc(v)));
}

bool atOrigin(const DisplayInfo& d) { return d.frame.minX() == 0 && d.frame.minY() == 0; }

// The main display is the one whose frame starts at 0,0; without one the first in the list stands
// in, and null means the list is empty.
const DisplayInfo* mainDisplay(const std::vector<DisplayInfo>& displays) {
  for (const auto& d : displays)
    if (atOrigin(d)) return &d;
  return displays.empty() ? nullptr : &displays.front();
}

const DisplayInfo* fallbackDisplay(const std::vector<DisplayInfo>& displays) {
  for (const auto& d : displays)
    if (d.isBuiltIn) return &d;
  return mainDisplay(displays);
}

DisplayChoice::Resolution fallback(const std::vector<DisplayInfo>& displays, const std::string& reason) {
  const DisplayInfo* f = fallbackDisplay(displays);
  // Null only for an empty list, which resolve() has already turned away.
  if (!f) return {{}, "no displays are connected"};
  return {{*f}, reason + "; showing on " + f->name + " instead"};
}

}  // namespace

std::string DisplayInfo::id() const {
  if (!uuid.empty()) return uuid;
  // A display without a uuid gets a new id when it moves: "Side" at -1920,0 is "Side@-1920,0". Two
  // displays of one name are told apart by position.
  return name + "@" + integerText(frame.minX()) + "," + integerText(frame.minY());
}

DisplayInfo DisplayInfo::fromScreen(const platform::Screen& screen) {
  DisplayInfo info;
  info.name = screen.localizedName;
  info.frame = screen.frame;
  if (screen.displayNumber == 0) {
    platform::Log::line("Halvo display: the screen '" + platform::quotedName(screen.localizedName) +
                        "' has no NSScreenNumber, so it cannot be remembered by identifier");
    // Without a display number the uuid stays empty, and a top safe-area inset is taken as the
    // sign of a built-in screen.
    info.isBuiltIn = screen.safeAreaInsets.top > 0;
    return info;
  }
  info.isBuiltIn = screen.builtIn;
  info.uuid = screen.id;
  if (info.uuid.empty())
    platform::Log::line("Halvo display: Core Graphics gave display " +
                        std::to_string(screen.displayNumber) + " no UUID; falling back to its name");
  return info;
}

const DisplayInfo* DisplayInfo::containing(platform::Point p, const std::vector<DisplayInfo>& displays) {
  for (const auto& d : displays)
    if (d.frame.contains(p)) return &d;
  return nullptr;
}

const DisplayInfo* DisplayInfo::nearest(platform::Point p, const std::vector<DisplayInfo>& displays) {
  if (const auto* c = containing(p, displays)) return c;
  const DisplayInfo* best = nullptr;
  double bestDistance = 0;
  for (const auto& d : displays) {
    // Each axis gives the gap to the frame, zero when the point lies within its span. For a frame
    // of 0 to 1000 by 0 to 800, the point 1030,840 gives 30 and 40, a squared distance of 2500;
    // comparing needs no square root.
    const double dx = p.x < d.frame.minX() ? d.frame.minX() - p.x : std::max(p.x - d.frame.maxX(), 0.0);
    const double dy = p.y < d.frame.minY() ? d.frame.minY() - p.y : std::max(p.y - d.frame.maxY(), 0.0);
    const double distance = dx * dx + dy * dy;
    // Strictly less, so the earlier display wins a tie.
    if (!best || distance < bestDistance) {
      best = &d;
      bestDistance = distance;
    }
  }
  return best;
}

std::optional<platform::Screen> DisplayInfo::screenUnderPointer(const platform::Screens& screens,
                                                               platform::Point pointer) {
  const auto all = screens.screens();
  std::vector<DisplayInfo> displays;
  displays.reserve(all.size());
  for (const auto& s : all) displays.push_back(fromScreen(s));
  const DisplayInfo* under = nearest(pointer, displays);
  if (!under) return std::nullopt;
  const std::string id = under->id();
  // displays was built in the order of all, so an index found in one picks the matching screen in
  // the other.
  for (std::size_t i = 0; i < all.size(); ++i)
    if (displays[i].id() == id) return all[i];
  return std::nullopt;
}

std::string DisplayInfo::positionText(const std::vector<DisplayInfo>& among) const {
  const DisplayInfo* main = mainDisplay(among);
  if (!main) return "Not connected";
  if (main->id() == id()) return "Main display";
  // Checked before the offsets, which would both be 0 here and read as right of the main display.
  if (main->frame == frame) return "Mirrors the main display";
  const double dx = frame.midX() - main->frame.midX();
  const double dy = frame.midY() - main->frame.midY();
  // The larger centre offset decides, and a tie goes sideways: dx 1500 with dy 200 reads as right.
  // y grows upward, so a positive dy is above.
  if (std::abs(dy) <= std::abs(dx)) return dx >= 0 ? "Right of the main display" : "Left of the main display";
  return dy >= 0 ? "Above the main display" : "Below the main display";
}

std::vector<std::string> DisplayInfo::labels(const std::vector<DisplayInfo>& displays) {
  std::map<std::string, int> seen;
  std::vector<std::string> out;
  for (const auto& d : displays) {
    // Counts per name, so two displays called "Side" become "Side" and "Side (2)" in list order.
    const int count = ++seen[d.name];
    out.push_back(count == 1 ? d.name : d.name + " (" + std::to_string(count) + ")");
  }
  return out;
}

std::string DisplayChoice::storedText() const {
  if (std::holds_alternative<AllDisplays>(value)) return "all";
  if (std::holds_alternative<BuiltIn>(value)) return "builtIn";
  const auto& s = std::get<Specific>(value);
  return "display:" + s.uuid + "|" + s.name;
}

std::optional<DisplayChoice> DisplayChoice::fromStoredText(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  if (*text == "all") return allDisplays();
  if (*text == "builtIn") return builtIn();
  constexpr std::string_view prefix = "display:";
  if (!text->starts_with(prefix)) return std::nullopt;
  const std::string_view rest = text->substr(prefix.size());
  // Splits at the first bar, so a name may contain bars itself: "display:x|A|B" gives uuid "x" and
  // name "A|B".
  const auto bar = rest.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  const std::string_view uuid = rest.substr(0, bar);
  const std::string_view name = rest.substr(bar + 1);
  // With both parts empty there is nothing to match a display by.
  if (uuid.empty() && name.empty()) return std::nullopt;
  return specific(std::string(uuid), std::string(name));
}

DisplayChoice DisplayChoice::read(const platform::UserDefaults& defaults) {
  const auto text = defaults.stringForKey(Settings::displayChoiceKey);
  // Unreadable text counts as no choice and falls through to the older flag; with that unset as
  // well, the built-in display is chosen.
  if (auto choice = fromStoredText(text ? std::optional<std::string_view>(*text) : std::nullopt))
    return *choice;
  return defaults.boolForKey(Settings::showOnAllDisplaysKey).value_or(false) ? allDisplays() : builtIn();
}

DisplayChoice::Resolution DisplayChoice::resolve(const std::vector<DisplayInfo>& connected) const {
  if (connected.empty()) return {{}, "no displays are connected"};
  if (std::holds_alternative<AllDisplays>(value))
    return {connected, "all displays (" + std::to_string(connected.size()) + " connected)"};
  if (std::holds_alternative<BuiltIn>(value)) {
    for (const auto& d : connected)
      if (d.isBuiltIn) return {{d}, "the built-in display (" + d.name + ")"};
    // Not null here, as the empty list has already returned.
    const DisplayInfo* main = mainDisplay(connected);
    return {{*main}, "no built-in display is available; showing on " + main->name + " instead"};
  }
  const auto& s = std::get<Specific>(value);
  if (!s.uuid.empty()) {
    for (const auto& d : connected)
      if (d.uuid == s.uuid) return {{d}, "the display you chose (" + d.name + ")"};
    // A uuid that matches nothing is not retried by name, so another display of the same name is
    // not mistaken for the chosen one.
    return fallback(connected, "the display you chose (" + (s.name.empty() ? s.uuid : s.name) +
                                   ") is not connected");
  }
  // No uuid was stored, so the name must match exactly one display; with two of that name the
  // choice is ambiguous and falls back.
  std::vector<const DisplayInfo*> named;
  for (const auto& d : connected)
    if (d.name == s.name) named.push_back(&d);
  if (named.size() == 1)
    return {{*named[0]},
            "the display you chose (" + s.name + "), matched by name (it has no stable identifier)"};
  if (named.empty())
    return fallback(connected, "the display you chose (" + (s.name.empty() ? std::string("unnamed") : s.name) +
                                   ") is not connected");
  return fallback(connected, std::to_string(named.size()) + " displays are called " + s.name +
                                 ", so the one you chose cannot be told apart");
}

// False for the all-displays and built-in choices, which name no particular display. A choice
// without a uuid follows the rule of resolve(): the name must occur once in the list.
bool DisplayChoice::isChosen(const DisplayInfo& display, const std::vector<DisplayInfo>& among) const {
  const auto* s = std::get_if<Specific>(&value);
  if (!s) return false;
  if (!s->uuid.empty()) return display.uuid == s->uuid;
  if (s->name.empty() || s->name != display.name) return false;
  int count = 0;
  for (const auto& d : among) count += d.name == s->name ? 1 : 0;
  return count == 1;
}

}  // namespace halvo
