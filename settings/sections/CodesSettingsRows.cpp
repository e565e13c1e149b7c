/*
 * Shows the Authenticator's state in settings and sends its actions to the codes page. The header,
 * import and export, and trash buttons go through onCodesPage, which opens the page and then runs
 * the follow-up; if the page can't open, a notice is left on the model for the header to draw.
 * Removal works from the settings page itself, behind an inline question. The header, trash and
 * remove bodies dereference their model, so it must be set, while the model's vault may be null.
 */
#include "settings/sections/CodesSettingsRows.hpp"

#include "kit/controls/CodesPopButton.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/Settings.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "settings/SettingsCatalogue.hpp"

namespace halvo {

using namespace ui;
using E = SettingsEntryID;

namespace {


View smallButton(std::string title, HalvoButton::Kind kind, std::function<void()> action, bool busy = false) {
  HalvoButton b;
  b.title = std::move(title);
  b.kind = kind;
  b.size = HalvoButton::Size::small;
  b.isBusy = busy;
  b.action = std::move(action);
  return View(std::move(b)).fixedSize();
}

// Made signed here because size() is unsigned and codesCountText takes a signed number.
std::int64_t count(const std::vector<CodesItem>& items) { return static_cast<std::int64_t>(items.size()); }

// The codes page opens first; the follow-up runs only when it did.
std::function<void()> onCodesPage(std::shared_ptr<CodesModel> model, std::function<void(CodesModel&)> then) {
  // The closure shares ownership of the model, so it is still alive at the press. An empty
  // follow-up is allowed: the header passes nullptr and just opens the page.
  return [model, then] {
    if (model && openCodesPageFromSettings(*model) && then) then(*model);
  };
}

}  // namespace

// The busy flag goes to the confirming button alone, so Cancel is not marked busy with it. The top
// inset comes from the caller, which passes 0 when the stack above already leaves a gap.
View SettingsInlineConfirm::body(Ctx&) const {
  auto red = Palette::red;
  return VStack(HAlign::leading, 8,
                {plainText(title, 13, Font::regular, Palette::ink).fixedSize(false, true),
                 Text(message)
                     .font(Font::system(11.5).withLineSpacing(1.4))
                     .foregroundColor(settingsInk::secondary)
                     .fixedSize(false, true),
                 HStack(VAlign::center, 8,
                        {smallButton("Cancel", HalvoButton::Kind::secondary(), cancel),
                         smallButton(confirm, HalvoButton::Kind::tinted(Tint::of(red)), act, busy)})})
      .padding(EdgeInsets{top, 14, 12, 14});
}

// The singular is for exactly 1, so an empty list reads "0 codes".
std::string codesCountText(std::int64_t n) { return n == 1 ? "1 code" : std::to_string(n) + " codes"; }

// Returns true only when the page is open, and on that answer the caller may act on it. Success
// clears an earlier notice; failure sets one and runs nothing.
bool openCodesPageFromSettings(CodesModel& model) {
  const std::optional<bool> opened = model.seams.surface ? model.seams.surface() : std::nullopt;
  // Compared with a full optional on purpose: a plain test of opened would also pass when it holds
  // false.
  if (opened == std::optional<bool>(true)) {
    model.notice = std::nullopt;
    return true;
  }
  model.notice = std::string("Open the notch first, then try again.");
  // The user sees one notice for both failures, and the log tells them apart: a held false means
  // no notch on a screen, while an empty answer, or no surface seam at all, means no notch yet.
  const std::string reason = opened ? "no notch on a screen" : "no notch yet";
  if (model.seams.log) model.seams.log("Halvo Codes: the codes screen could not open (" + reason + "); nothing ran");
  return false;
}

// The count is the title only for the codes and hidden phases; in the others the name stands
// there, so a vault that can't be read isn't announced as "0 codes".
std::pair<std::string, std::string> CodesSettingsHeaderBody::words(const CodesModel& model) {
  using K = CodesModel::Phase::Kind;
  const auto phase = model.phase();
  const std::string n = codesCountText(model.vault ? count(model.vault->items()) : 0);
  switch (phase.kind) {
    case K::codes: return {n, "On this Mac, encrypted"};
    case K::hidden: return {n, "Hidden until Touch ID"};
    case K::opening: return {"Authenticator", "Reading your codes from the keychain"};
    case K::notSetUp: return {"Authenticator", "Not set up on this Mac yet"};
    case K::noVault: return {"Authenticator", CodesFailure::of(CodesFailure::Kind::noVault).message()};
    // The failure is optional even in this phase; without one the subtitle is empty.
    case K::unavailable:
      return {"Authenticator", phase.failure ? phase.failure->message() : std::string()};
  }
  return {"Authenticator", ""};
}

View CodesSettingsHeaderBody::body(Ctx&) const {
  const auto [title, subtitle] = words(*model);
  std::vector<View> lines{plainText(title, 15, Font::semibold, Palette::ink).fixedSize(false, true), plainText(subtitle, 12, Font::regular, settingsInk::secondary).fixedSize(false, true)};
  // This is where the notice from openCodesPageFromSettings appears, including one caused by
  // another row that holds the same model.
  if (const auto& notice = model->notice.get()) lines.push_back(plainText(*notice, 12, Font::regular, settingsInk::secondary).fixedSize(false, true));
  const Shape tile = Shape::roundedRect(10, true);
  // The plain key: the glyph set's key is drawn mirrored.
  View icon = View(GlyphDrawing{glyphs::symbolName(Glyph::key), 14, Font::medium})
                  .foregroundColor(Palette::ink)
                  .frame(20, 20)
                  .accessibilityHidden()
                  .frame(40, 40)
                  .background(tile.fill(Palette::mint));
  return HStack(VAlign::center, 12,
                {icon, VStack(HAlign::leading, 3, std::move(lines)).layoutPriority(1), Spacer(8),
                 View(CodesPopButton{"Open codes", std::nullopt, std::nullopt, onCodesPage(model, nullptr)})})
      .padding(EdgeInsets{14, 16, 14, 14})
      .background(Shape::roundedRect(14).fill(Color::white(0.045)))
      .padding(EdgeInsets{4, 0, 0, 0});
}

View CodesSettingsExportRow::body(Ctx&) const {
  const auto& e = SettingsEntry::entry(E::codesExport);
  auto importing = onCodesPage(model, [](CodesModel& m) { m.startImport(); });
  auto exporting = onCodesPage(model, [](CodesModel& m) { m.startExport(); });
  return View(SettingsRow{e.title, e.detail, std::nullopt,
                          HStack(VAlign::center, 6,
                                 {View(CodesPopButton{"Import\u2026", std::nullopt, std::nullopt, importing}),
                                  View(CodesPopButton{"Export\u2026", std::nullopt, std::nullopt, exporting})})});
}

View CodesSettingsTrashBody::body(Ctx&) const {
  const auto& e = SettingsEntry::entry(E::codesTrash);
  (void)model->phase();  // follows the vault's changes
  // Without a vault the button reads "0 codes" and can still be pressed.
  const std::int64_t n = model->vault ? count(model->vault->trashedItems()) : 0;
  auto show = onCodesPage(model, [](CodesModel& m) { m.setRoute(CodesModel::Route::trash()); });
  return View(SettingsRow{e.title, e.detail, std::nullopt,
                          View(CodesPopButton{codesCountText(n), std::nullopt, Glyph::chevronRight, show})});
}

// Decides whether Remove can be pressed. No vault or one not set up means there is nothing to
// remove; other states allow it, apart from the silent keychain below.
bool CodesSettingsRemoveBody::removeEnabled(const CodesModel& model) {
  using K = CodesVaultState::Kind;
  using F = CodesFailure::Kind;
  if (!model.vault) return false;
  const CodesVaultState state = model.vault->state();
  if (state.kind == K::notSetUp) return false;
  if (state.kind == K::unavailable && state.failure) {
    // The keychain could not answer: only codes already on disk make removal meaningful.
    const F kind = state.failure->kind;
    // For example, keychainLocked with no stored codes gives false, while the same failure with
    // codes on disk gives true. Failures outside these three leave removal enabled without looking
    // at the disk.
    const bool keychainSilent = kind == F::keychainLocked || kind == F::notSignedForKeychain || kind == F::unexpected;
    if (keychainSilent && !model.vault->hasStoredCodes()) return false;
  }
  return true;
}

View CodesSettingsRemoveBody::body(Ctx& ctx) const {
  const auto& e = SettingsEntry::entry(E::codesRemove);
  auto asking = ctx.state("asking", false);
  (void)model->phase();
  const bool enabled = removeEnabled(*model);
  std::vector<View> stack{View(SettingsRow{
      e.title, detail ? detail : e.detail, std::nullopt,
      View(CodesPopButton{"Remove\u2026", std::nullopt, std::nullopt, [asking] { asking.set(true); }}).disabled(!enabled)})};
  // The first press only sets asking; nothing is deleted until the question drawn here is
  // confirmed.
  if (asking.get()) {
    // A local copy of the shared pointer for the closure to capture, which keeps the model alive
    // until the press.
    auto m = model;
    stack.push_back(View(SettingsInlineConfirm{
                             "Remove Authenticator from this Mac?",
                             "Every code and key on this Mac is deleted. Export your codes first if this is the only place "
                             "they are.",
                             "Remove", model->busy.get(), 0, [asking] { asking.set(false); },
                             [asking, m] {
                               // The question closes before the removal starts, so a refused
                               // unlock is reported under the row without the question still
                               // standing.
                               asking.set(false);
                               m->removeFromThisMac();
                             }}));
  }
  // Only a refused unlock is told here; problems of other kinds are not drawn under this row.
  if (const auto& problem = model->problem.get(); problem && problem->kind == CodesFailure::Kind::unlockRefused)
    stack.push_back(plainText(problem->message(), 11.5, Font::regular, settingsInk::orange).fixedSize(false, true).padding(EdgeInsets{0, 14, 10, 14}));
  return VStack(HAlign::leading, 8, std::move(stack));
}

}  // namespace halvo
