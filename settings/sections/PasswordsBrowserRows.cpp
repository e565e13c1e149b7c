/*
 * Turns what is known of each browser and of the system's AutoFill into settings rows. One
 * function for each source maps its state to `Words`: a detail with an optional pill, button title
 * or fixed value. These functions touch no model and have no side effects, so the wording can be
 * settled apart from the drawing. `body` reads the model, decides which rows appear, and pairs
 * each set of words with the model call its button makes.
 */
#include "settings/sections/PasswordsBrowserRows.hpp"

#include "kit/controls/CodesPopButton.hpp"
#include "kit/style/Palette.hpp"
#include "passwords/models/PasswordsBrowsersLive.hpp"
#include "kit/controls/Settings.hpp"
#include "kit/controls/StatusChip.hpp"

namespace halvo {

using namespace ui;
using Words = PasswordsBrowserRows::Words;

namespace {

// Shown when AutoFill is on as well as off; only the unavailable case has words of its own.
const std::string kOffDetail = "Apps that use the Mac's AutoFill can list Halvo's logins too";
const std::string kAppleDetail =
    "Turn it off so only Halvo offers your logins. Your Apple passwords stay where they are.";

std::string onForEveryWebsite(const char* browser, const std::string& version) {
  std::string detail = "On for every website \u00b7 ";
  detail += browser;
  detail += " ";
  detail += version;
  return detail;
}

PasswordsStatusPill pill(PasswordsStatusPill::Tone tone, std::string title) { return {tone, std::move(title)}; }

const PaletteColor greyIcon = Palette::grey72;

// A fixed value stands alone: pill, button and action are then ignored. Otherwise the action is
// used only when there is a button title, so callers may pass one for any state.
View trailingOf(const Words& w, std::function<void()> action) {
  // A two-word value stays on one line; the detail beside it wraps instead.
  if (w.value) return View(SettingsValue{*w.value}).fixedSize();
  std::vector<View> parts;
  if (w.pill) parts.push_back(View(*w.pill));
  if (w.button) parts.push_back(View(CodesPopButton{*w.button, std::nullopt, std::nullopt, std::move(action)}));
  // A single part is returned bare; the stack is there to space a pill from the button after it.
  if (parts.size() == 1) return std::move(parts.front());
  return HStack(VAlign::center, 8, std::move(parts));
}

View row(Glyph glyph, const PaletteColor& colour, std::string title, const Words& w, std::function<void()> action) {
  return View(SettingsRow{std::move(title), w.detail, RowIconSpec{glyph, colour}, trailingOf(w, std::move(action))});
}

}  // namespace

Color PasswordsStatusPill::colour(Tone tone) {
  switch (tone) {
    case Tone::ok: return Palette::mintGreen;
    case Tone::wait: return Palette::orangeLight;
    case Tone::off: break;
  }
  // Serves the off tone, and also gives the function a result for a value outside the enum.
  return Palette::windowInkTertiary;
}

View PasswordsStatusPill::body(Ctx&) const {
  return kitStatusChip(Text(title).font(Font::system(12, Font::medium)).foregroundColor(Color{235 / 255.0, 235 / 255.0, 245 / 255.0, 0.86})
                           .lineLimit(1)
                           .fixedSize(),
                       colour(tone), StatusChipStyle{7, 6})
      .fixedSize();
}

// `Words` is filled in the order detail, pill, button, value, here and in the functions below.
Words PasswordsBrowserRows::safari(const std::optional<PasswordsBrowsersStatus>& browsers) {
  using C = PasswordsBrowsersStatus::Safari::Case;
  if (browsers && browsers->safari.kind == C::on)
    return {onForEveryWebsite("Safari", browsers->safari.version), pill(PasswordsStatusPill::Tone::ok, "On"), std::nullopt,
            std::nullopt};
  if (browsers && browsers->safari.kind == C::off)
    return {"Tick Halvo in Safari Settings \u203a Extensions, then allow it on every website", std::nullopt,
            "Open Safari Settings\u2026", std::nullopt};
  // Reached both when no status has arrived and when its kind is neither on nor off, so the text
  // claims neither.
  return {"Halvo couldn't read Safari's extension settings. Open them to check.", std::nullopt, "Open Safari Settings\u2026",
          std::nullopt};
}

Words PasswordsBrowserRows::chrome(const std::optional<PasswordsBrowsersStatus>& browsers, bool storeOpened) {
  using C = PasswordsBrowsersStatus::Chrome::Case;
  // No status counts as not added. The `on` case can therefore read the version through
  // `browsers`, because that kind can only have come from a status that is there.
  const C kind = browsers ? browsers->chrome.kind : C::notAdded;
  switch (kind) {
    case C::on:
      return {onForEveryWebsite("Chrome", browsers->chrome.version), pill(PasswordsStatusPill::Tone::ok, "On"), std::nullopt,
              std::nullopt};
    case C::waiting:
      return {"Waiting for you to click Add to Chrome in the tab that opened", pill(PasswordsStatusPill::Tone::wait, "Waiting"),
              "Open again", std::nullopt};
    case C::unknown:
      return {"Halvo hasn't heard from Chrome since Halvo opened. Open Chrome to check.", std::nullopt, "Open Chrome",
              std::nullopt};
    case C::notInstalled:
      return {"Not on this Mac. The notch types logins into any browser through Accessibility.", std::nullopt, std::nullopt,
              "Notch only"};
    case C::notAdded: break;
  }
  // `storeOpened` changes just the button's title, and only in this case; the detail stays until
  // the browser's own status changes.
  return {"Not added yet. Until it is, the notch types logins in and Chrome won't offer to save new ones.", std::nullopt,
          storeOpened ? "Store tab opened" : "Add to Chrome\u2026", std::nullopt};
}

Words PasswordsBrowserRows::autoFill(const std::optional<PasswordsBrowsersStatus>& browsers, bool opened) {
  using A = PasswordsBrowsersStatus::AutoFill;
  // No status counts as off, so the row offers to turn it on rather than claiming it is
  // unavailable.
  const A kind = browsers ? browsers->autoFill : A::off;
  if (kind == A::on) return {kOffDetail, pill(PasswordsStatusPill::Tone::ok, "On"), std::nullopt, std::nullopt};
  if (kind == A::unavailable)
    return {"Not in this version of Halvo yet. The notch and the extensions fill in the meantime.",
            pill(PasswordsStatusPill::Tone::off, "Off"), std::nullopt, std::nullopt};
  // Having opened the settings does not mean it was turned on, so the pill stays "Off" and only
  // the button's title changes.
  return {kOffDetail, pill(PasswordsStatusPill::Tone::off, "Off"), opened ? "Opened" : "Turn on\u2026", std::nullopt};
}

Words PasswordsBrowserRows::appleAutoFill(std::optional<PasswordsAppleAutoFillOpen> opened) {
  using O = PasswordsAppleAutoFillOpen;
  // An empty value means nobody has pressed yet, unlike `nothing` below, which means a press was
  // made and no settings opened.
  if (!opened) return {kAppleDetail, std::nullopt, "Open AutoFill settings", std::nullopt};
  switch (*opened) {
    case O::pane: return {kAppleDetail, std::nullopt, "Opened", std::nullopt};
    case O::settingsOnly:
      return {"System Settings opened, but not at AutoFill. Go to General \u203a AutoFill & Passwords there.", std::nullopt,
              "Open again", std::nullopt};
    case O::nothing: break;
  }
  return {"Halvo couldn't open System Settings. Open it from the Apple menu, then General \u203a AutoFill & Passwords.",
          std::nullopt, "Try again", std::nullopt};
}

// Chrome is named here only when it has no row of its own, so it is neither listed twice nor left
// out.
std::string PasswordsBrowserRows::otherBrowsersDetail(bool chromeRow) {
  return chromeRow ? "Arc, Brave, Edge and Vivaldi: the notch types logins in through Accessibility"
                   : "Chrome, Arc, Brave, Edge and Vivaldi: the notch types logins in through Accessibility";
}

View PasswordsBrowserRows::body(Ctx&) const {
  // The actions capture `m` instead of this struct, so a later press does not depend on the struct
  // still being there.
  auto m = model;
  const auto& browsers = m->browsers.get();
  const bool chromeRow = m->showsChromeRow();
  std::vector<View> rows;
  // The rule goes in before each row but the first, so there is no stray line at the top or bottom
  // whichever rows are left out. If both Safari and Chrome are absent, the AutoFill row comes
  // first with no rule above it.
  auto add = [&rows](View v) {
    if (!rows.empty()) rows.push_back(View(SettingsRule{}));
    rows.push_back(std::move(v));
  };
  if (m->seams.safariHere) add(row(Glyph::safari, Palette::blue, "Safari", safari(browsers), [m] { m->openSafariSettings(); }));
  if (chromeRow) {
    // Unknown asks Chrome itself; every other case goes to the store listing.
    const bool unknown = browsers && browsers->chrome.kind == PasswordsBrowsersStatus::Chrome::Case::unknown;
    // Chosen in the same drawing as the words, so the action fits the title shown. When Chrome is
    // not installed, the words hold a fixed value and `trailingOf` drops this action.
    std::function<void()> act = unknown ? std::function<void()>([m] { m->openChrome(); })
                                        : std::function<void()>([m] { m->openChromeStore(); });
    add(row(Glyph::globe, greyIcon, "Chrome", chrome(browsers, m->chromeStoreOpened.get()), std::move(act)));
  }
  add(row(Glyph::key, greyIcon, "AutoFill in other apps", autoFill(browsers, m->autoFillOpened.get()),
          [m] { m->openAutoFillSettings(); }));
  if (m->seams.appleAutoFillHere)
    add(row(Glyph::key, greyIcon, "Apple's AutoFill", appleAutoFill(m->appleAutoFillOpened.get()),
            [m] { m->openAppleAutoFill(); }));
  // Built without `row`, since it has no state to word and no button to act on.
  add(View(SettingsRow{"Other browsers", otherBrowsersDetail(chromeRow), RowIconSpec{Glyph::notch, greyIcon},
                       View(SettingsValue{"Notch only"}).fixedSize()}));
  return VStack(HAlign::leading, 0, std::move(rows));
}

}  // namespace halvo
