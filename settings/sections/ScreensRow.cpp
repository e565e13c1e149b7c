/*
 * Builds the row that picks which screens carry the notch. The stored choice and the connected
 * screens go through three pure steps: the list of entries, the entry to show as selected, and the
 * caption that tells where the notch is meanwhile. A pick is written to the store as text, and the
 * row itself changes when it is drawn again with the new stored value.
 */
#include "settings/sections/ScreensRow.hpp"

#include "kit/controls/Choices.hpp"
#include "kit/controls/PopUpButton.hpp"
#include "kit/controls/Settings.hpp"
#include "settings/SettingsCatalogue.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

using namespace ui;

namespace {

// The result points into `connected`, so it lasts no longer than that vector. The first screen
// that fits wins; null means the chosen screen is away.
const DisplayInfo* matched(const DisplayChoice& choice, const std::vector<DisplayInfo>& connected) {
  for (const auto& d : connected)
    if (choice.isChosen(d, connected)) return &d;
  return nullptr;
}

bool anyBuiltIn(const std::vector<DisplayInfo>& connected) {
  for (const auto& d : connected)
    if (d.isBuiltIn) return true;
  return false;
}

}  // namespace

std::vector<ScreensRow::Choice> ScreensRow::choices(const DisplayChoice& stored, const std::vector<DisplayInfo>& connected,
                                                    bool isLaptop) {
  std::vector<Choice> out;
  const bool builtIn = anyBuiltIn(connected);
  out.push_back({DisplayChoice::builtIn(), builtIn ? (isLaptop ? "This MacBook" : "Built-in screen") : "Main screen"});
  out.push_back({DisplayChoice::allDisplays(), "Every screen"});
  const auto names = DisplayInfo::labels(connected);
  // The labels run parallel to `connected`, hence the index. The label is just the title, while
  // the value keeps the screen's own name. Built-in screens are skipped because the first entry
  // stands for them.
  for (std::size_t i = 0; i < connected.size(); ++i)
    if (!connected[i].isBuiltIn)
      out.push_back({DisplayChoice::specific(connected[i].uuid, connected[i].name), names[i]});
  // A chosen screen that is away gets an entry of its own, so the selection still has something to
  // rest on.
  if (const auto* s = std::get_if<DisplayChoice::Specific>(&stored.value); s && !matched(stored, connected))
    out.push_back({stored, s->name.empty() ? "A display you chose" : s->name + " (not connected)"});
  return out;
}

DisplayChoice ScreensRow::shownSelection(const DisplayChoice& stored, const std::vector<DisplayInfo>& connected) {
  if (!std::holds_alternative<DisplayChoice::Specific>(stored.value)) return stored;
  // Rebuilt from the connected screen so that it equals the value choices() made for it; a choice
  // stored under an older name would otherwise equal no entry.
  if (const auto* d = matched(stored, connected)) return DisplayChoice::specific(d->uuid, d->name);
  return stored;
}

std::string ScreensRow::caption(const DisplayChoice& stored, const std::vector<DisplayInfo>& connected) {
  if (std::holds_alternative<DisplayChoice::AllDisplays>(stored.value)) return "";
  if (std::holds_alternative<DisplayChoice::BuiltIn>(stored.value))
    return anyBuiltIn(connected) ? "" : "This Mac has no built-in screen right now, so Halvo uses the main display";
  if (const auto* d = matched(stored, connected)) return d->positionText(connected);
  // The chosen screen is away from here on, so the caption names the first screen the choice falls
  // back to.
  const auto fallback = stored.resolve(connected).displays;
  if (fallback.empty()) return "Not connected, and no other display is available";
  return "Not connected. Halvo is on " + fallback.front().name + " until it comes back";
}

void ScreensRow::write(SettingsStore& store, const DisplayChoice& picked) {
  store.set(Settings::displayChoiceKey, platform::PlistValue(picked.storedText()));
}

View ScreensRow::body(Ctx&) const {
  const auto& title = SettingsEntry::entry(SettingsEntryID::notchScreens).title;
  const auto list = choices(stored, connected, isLaptop);
  const DisplayChoice shown = shownSelection(stored, connected);
  auto st = store;
  Binding<DisplayChoice> selection([shown] { return shown; }, [st](DisplayChoice picked) {
    if (st) write(*st, picked);
  });
  View control;
  // The two fixed entries alone fit a segmented control. One external screen, or a stored one that
  // is away, makes three and takes the pop-up.
  if (list.size() == 2) {
    std::vector<HalvoSegmented<DisplayChoice>::Segment> segments;
    for (const auto& c : list) segments.push_back({c.value, c.title});
    control = View(HalvoSegmented<DisplayChoice>{std::move(segments), selection, title});
  } else {
    std::vector<PopUpButton<DisplayChoice>::Option> options;
    for (const auto& c : list) options.push_back({c.value, c.title});
    control = View(PopUpButton<DisplayChoice>{std::move(options), selection, title});
  }
  const std::string detail = caption(stored, connected);
  return View(SettingsRow{title, detail.empty() ? std::nullopt : std::optional<std::string>(detail), std::nullopt,
                          std::move(control)});
}

}  // namespace halvo
