#include "settings/sections/PasswordsSettingsPane.hpp"

#include "kit/style/Palette.hpp"
#include "settings/SettingsOpenOrigin.hpp"
#include "settings/sections/CodesSettingsRows.hpp"
#include "settings/sections/CodesSyncSettingsRows.hpp"
#include "settings/sections/PasswordsBrowserRows.hpp"
#include "settings/store/SettingsStore.hpp"
#include "desktop/ShortcutCenter.hpp"
#include "settings/sections/ShortcutRows.hpp"
#include "codes/CodesModel.hpp"
#include "codes/CodesSyncScreenModel.hpp"
#include "codes/screen/CodesSyncScreens.hpp"
#include "kit/KeyNames.hpp"
#include "kit/ProgressRing.hpp"
#include "kit/controls/Choices.hpp"
#include "kit/controls/CodesPopButton.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/controls/Settings.hpp"
#include "passwords/widget/PasswordsWidgetTexts.hpp"
#include "platform/EnumText.hpp"
#include "platform/RunLoop.hpp"
#include "settings/SettingsWindowFocus.hpp"

namespace halvo {

using namespace ui;
using Door = PasswordsSettingsModel::Door;

namespace {

std::string counted(std::int64_t n, std::string_view one, std::string_view many) {
  std::string text = PasswordsWidgetTexts::groupedCount(n);
  text += " ";
  text += n == 1 ? one : many;
  return text;
}

std::function<void()> door(const std::shared_ptr<PasswordsSettingsModel>& model, Door d) {
  return [model, d] {
    if (model->seams.open) model->seams.open(d);
  };
}

std::function<void(const std::string&)> logOf(const std::shared_ptr<PasswordsSettingsModel>& model) {
  return [model](const std::string& line) {
    if (model->seams.log) model->seams.log(line);
  };
}

View pop(std::string title, std::function<void()> action, std::optional<Glyph> trailing = std::nullopt) {
  return View(CodesPopButton{std::move(title), std::nullopt, trailing, std::move(action)});
}

View switchRow(std::string title, std::optional<std::string> detail, Binding<bool> binding) {
  const std::string label = title;
  return View(SettingsRow{std::move(title), std::move(detail), std::nullopt,
                          View(HalvoSwitch{std::move(binding), label, HalvoSwitch::Look::settings})});
}

View withRules(std::vector<View> rows) {
  std::vector<View> out;
  for (auto& r : rows) {
    if (!out.empty()) out.push_back(View(SettingsRule{}));
    out.push_back(std::move(r));
  }
  return VStack(HAlign::leading, 0, std::move(out));
}

// The refreshes the pane starts: on showing, and each time the window takes the keyboard.
struct Refresher {
  platform::Subscription focus;
};

void refresh(platform::RunLoop* loop, const std::shared_ptr<PasswordsSettingsModel>& model) {
  if (loop && model) platform::spawn(*loop, model->refresh());
}

}  // namespace

std::string PasswordsSettingsHeader::title(const std::optional<PasswordsCounts>& counts) {
  if (!counts) return "Passwords and codes";
  return counted(counts->items, "login and code", "logins and codes");
}

View PasswordsSettingsHeader::body(Ctx&) const {
  View icon = glyphs::view(Glyph::shieldKey, 14, Font::medium, 20)
                  .foregroundColor(Palette::ink)
                  .frame(20, 20)
                  .accessibilityHidden()
                  .frame(40, 40)
                  .background(Shape::roundedRect(10).fill(Palette::green));
  View lines = VStack(HAlign::leading, 3,
                      {Text(title(model->counts.get())).font(Font::system(15, Font::semibold)).foregroundColor(Palette::ink),
                       View(CodesSyncHeaderLine{"On this Mac, encrypted in its keychain", sync})});
  return HStack(VAlign::center, 12, {icon, lines.layoutPriority(1), Spacer(8), pop("Open Passwords", door(model, Door::passwords))})
      .padding(EdgeInsets{14, 16, 14, 14})
      .background(Shape::roundedRect(14).fill(Color::white(0.045)))
      .padding(EdgeInsets{4, 0, 0, 0});
}

View PasswordsBreachRow::body(Ctx&) const {
  auto p = prefs;
  Binding<bool> on([p] { return p->breachCheck(); }, [p](bool v) { p->setBreachCheck(v); });
  auto act = howItWorks;
  View link = Button(Text("How it works")
                         .font(Font::system(11.5, Font::medium))
                         .foregroundColor(Palette::blue)
                         .padding(EdgeInsets{0, 14, 10, 14})
                         .contentShape(Shape::rect()),
                     [act] {
                       if (act) act();
                     })
                  .buttonStyle(PressStyle{0.94})
                  .accessibilityLabel("How the breach check works");
  return VStack(HAlign::leading, 0,
                {switchRow("Check for breached passwords",
                           std::string("Only the first 5 characters of each password's SHA-1 hash leave this Mac, never the "
                                       "password."),
                           std::move(on)),
                 link});
}

std::string PasswordsSettingsPane::neverOfferedTitle(std::size_t sites) {
  return counted(static_cast<std::int64_t>(sites), "site", "sites");
}

std::string PasswordsSettingsPane::recentlyDeletedTitle(std::int64_t codes, std::int64_t logins) {
  if (codes > 0 && logins > 0) return counted(codes + logins, "item", "items");
  if (codes > 0) return counted(codes, "code", "codes");
  return counted(logins, "login", "logins");
}

bool PasswordsSettingsPane::exportEnabled(const std::optional<PasswordsCounts>& counts) {
  return !counts || counts->items != 0;
}

std::optional<std::string> PasswordsSettingsPane::securityFooter(const CodesSyncModel* sync) {
  if (!sync || !sync->sync() || !codesSyncActive(sync->sync()->state())) return std::nullopt;
  return "Removing a device signs it out and changes your keys, so it can't read passwords or codes added later.";
}

std::string PasswordsSettingsPane::touchIDDetail(const SettingsStore& store) {
  std::string detail = "Once, then again after a lock, sleep or 30 minutes away. On a Mac without Touch ID, your password does.";
  if (!store.value(Settings::codesAskTouchID))
    detail += " Codes show without Touch ID on this Mac, as you chose before. Passwords always ask.";
  return detail;
}

std::vector<std::string> PasswordsSettingsPane::fixedKeys(std::uint32_t keyCode) {
  auto keys = KeyNames::modifierSymbols(shortcut_masks::controlOption);
  if (auto name = KeyNames::name(keyCode)) keys.push_back(std::move(*name));
  else keys.push_back("Key " + std::to_string(keyCode));
  return keys;
}

void PasswordsSettingsPane::setOfferSwitch(SettingsStore& store, const BoolSetting& setting, bool on, std::string_view label,
                                           const std::function<void(const std::string&)>& log) {
  if (store.value(setting) == on) return;
  store.set(setting, on);
  std::string line = "Halvo Passwords: ";
  line += label;
  line += on ? " on (Settings)" : " off (Settings)";
  if (log) log(line);
}

void PasswordsSettingsPane::pickClearAfter(SettingsStore& store, ClearAfter after,
                                           const std::function<void(const std::string&)>& log) {
  if (store.clipboardClearAfter() == after) return;
  store.setClipboardClearAfter(after);
  std::string line = "Halvo Passwords: ";
  switch (after) {
    case ClearAfter::never: line += "copied passwords never cleared"; break;
    case ClearAfter::thirty: line += "copied passwords clear after 30 s, only if unchanged"; break;
    case ClearAfter::minute: line += "copied passwords clear after 1 min, only if unchanged"; break;
    case ClearAfter::twoMinutes: line += "copied passwords clear after 2 min, only if unchanged"; break;
  }
  line += " (Settings)";
  if (log) log(line);
}

View PasswordsSettingsPane::body(Ctx& ctx) const {
  if (!model || !store || !prefs) return EmptyView();
  auto m = model;
  auto st = store;
  auto p = prefs;
  auto log = logOf(m);

  // Redraws on every change notice of the settings store, as the window's pages do.
  auto tick = ctx.state("storeTick", 0);
  auto* l = loop;
  auto focus = ctx.envObjectPtr<SettingsWindowFocus>();
  ctx.object<Refresher>("refresher", [&] {
    auto* r = new Refresher;
    if (focus) r->focus = focus->becameKey.connect([l, m] { refresh(l, m); });
    return r;
  });
  ctx.object<platform::Subscription>("storeWatch", [&] {
    return new platform::Subscription(st->objectWillChange().connect([tick] { tick.modify([](int& n) { ++n; }); }));
  });
  (void)tick.get();

  // When a page asks you to sign in.
  auto offer = [st, log](BoolSetting setting, std::string_view label) {
    const std::string lb(label);
    return Binding<bool>([st, setting] { return st->value(setting); },
                         [st, setting, lb, log](bool on) { setOfferSwitch(*st, setting, on, lb, log); });
  };
  const std::size_t sites = p->neverSites().size();
  View signIn = View(SettingsGroup{
      "When a page asks you to sign in",
      "Halvo only offers a login on the site it was saved for, so a look-alike page gets nothing.",
      false,
      {withRules({
          switchRow("Offer logins and codes in the notch", "Halvo reads only the address of the page in front, on this Mac",
                    offer(Settings::codesOfferEnabled, "logins and codes offered in the notch")),
          switchRow("Fill it in for you",
                    "Types it into the page through Accessibility, like window snapping. With an extension on, it fills "
                    "without typing.",
                    offer(Settings::codesOfferFill, "filling through Accessibility")),
          switchRow("Offer the code next", "When the next page asks for a code, the notch offers the one from the same login",
                    Binding<bool>([p] { return p->offerCodeNext(); }, [p](bool on) { p->setOfferCodeNext(on); })),
          switchRow("Offer to save new logins", "When you sign up or change a password in Safari or Chrome",
                    Binding<bool>([p] { return p->offerToSave(); }, [p](bool on) { p->setOfferToSave(on); })),
          View(SettingsRow{"Never offered on", std::string("Sites you picked Never for when Halvo offered to save"),
                           std::nullopt,
                           pop(neverOfferedTitle(sites), door(m, Door::neverList), Glyph::chevronRight).disabled(sites == 0)}),
      })}});

  View browsers = View(SettingsGroup{"Browsers", "Passkeys stay in Apple Passwords for now. Halvo fills passwords and codes.",
                                     false, {View(PasswordsBrowserRows{m})}});

  // Security.
  std::vector<View> security{
      View(SettingsRow{"Ask for Touch ID", touchIDDetail(*st), std::nullopt,
                       View(HalvoSegmented<PasswordsUnlockPolicy>{
                           {{PasswordsUnlockPolicy::once, "Once"}, {PasswordsUnlockPolicy::everyFill, "Every fill"}},
                           Binding<PasswordsUnlockPolicy>([p] { return p->unlockPolicy(); },
                                                          [p](PasswordsUnlockPolicy v) { p->setUnlockPolicy(v); }),
                           "Ask for Touch ID"})}),
      View(SettingsRule{}),
      View(SettingsRow{"Clear a copied password or code", std::string("Only if it is still on the clipboard"), std::nullopt,
                       View(HalvoSegmented<ClearAfter>{{{ClearAfter::never, "Never"},
                                                        {ClearAfter::thirty, "30 s"},
                                                        {ClearAfter::minute, "1 min"},
                                                        {ClearAfter::twoMinutes, "2 min"}},
                                                       Binding<ClearAfter>([st] { return st->clipboardClearAfter(); },
                                                                           [st, log](ClearAfter a) { pickClearAfter(*st, a, log); }),
                                                       "Clear a copied password or code"})}),
      View(SettingsRule{}),
      View(PasswordsBreachRow{p, door(m, Door::privacy)}),
  };
  if (sync) {
    CodesSyncSettingsWording wording{
        "Sync passwords and codes", "Across your Macs and iPhone, end-to-end encrypted. We can't see them.",
        "It signs out of sync and your keys change, so it can't read anything added after now. What it already has stays "
        "on it until it's erased.",
        "Removing a device signs it out and changes your keys, so it can't read passwords or codes added later.",
        std::string("Approved when you turned on sync")};
    // Where the Cloud's "Open Passwords and codes…" lands.
    security.push_back(View(CodesSyncSettingsRows{sync, std::move(wording), true}).id(ViewId(std::string(kCodesSyncRow))));
  }
  View securityGroup = View(SettingsGroup{"Security", securityFooter(sync.get()), false,
                                          {VStack(HAlign::leading, 0, std::move(security))}});

  // Your passwords and codes.
  auto keysRow = [this](std::string title, std::optional<std::string> detail, Hotkey hotkey, std::uint32_t keyCode) {
    if (shortcuts) return View(ShortcutKeysRow{std::move(title), hotkey, shortcuts});
    return View(SettingsRow{std::move(title), std::move(detail), std::nullopt, View(KeyCaps{fixedKeys(keyCode)})});
  };
  const auto& counts = m->counts.get();
  std::int64_t trashedCodes = 0;
  if (codes) {
    (void)codes->phase();  // follows the vault's changes
    if (codes->vault) trashedCodes = static_cast<std::int64_t>(codes->vault->trashedItems().size());
  }
  const std::string removeDetail = "Your account keeps them. This Mac forgets them until you sign in again.";
  View remove = codes ? View(CodesSettingsRemoveBody{codes, removeDetail})
                      : View(SettingsRow{"Remove from this Mac", removeDetail, std::nullopt, EmptyView()});
  std::vector<View> dataRows{
      keysRow("Open Passwords from anywhere", std::nullopt, Hotkey::passwords, kPasswordsKeyCode),
      keysRow("Open codes from anywhere", std::string("The Authenticator: the Codes filter of the same vault"),
              Hotkey::codes, kCodesKeyCode),
      View(SettingsRow{"Import", std::string("From Apple Passwords, 1Password, Bitwarden or a CSV"), std::nullopt,
                       pop("Import\u2026", door(m, Door::importPick))}),
      View(SettingsRow{"Export", std::string("An encrypted file, or a plain CSV after a warning"), std::nullopt,
                       pop("Export\u2026", door(m, Door::export_)).disabled(!exportEnabled(counts))})};
  // The codes' own export (a backup or plain setup links) and import, beyond the rows above:
  // this pane takes the codes section's place, whose row is the only way to start the codes'
  // export, so without it here that export could not be reached at all.
  if (codes) dataRows.push_back(View(CodesSettingsExportRow{codes}));
  dataRows.push_back(View(SettingsRow{"Recently deleted", std::string("Kept for 30 days, then gone for good"), std::nullopt,
                                      pop(recentlyDeletedTitle(trashedCodes, counts ? counts->recentlyDeleted : 0),
                                          door(m, Door::recentlyDeleted), Glyph::chevronRight)}));
  dataRows.push_back(std::move(remove));
  View data = View(SettingsGroup{"Your passwords and codes", std::nullopt, false, {withRules(std::move(dataRows))}});

  return VStack(HAlign::leading, 0,
                {View(PasswordsSettingsHeader{m, sync}), signIn.id(ViewId(std::string(toString(Group::signIn)))),
                 browsers.id(ViewId(std::string(toString(Group::browsers)))),
                 securityGroup.id(ViewId(std::string(toString(Group::security)))),
                 data.id(ViewId(std::string(toString(Group::data))))})
      .task([l, m](TaskScope& scope) {
        // This refresh belongs to the showing: leaving the section cancels it.
        if (!l || !m) return;
        auto stop = platform::spawn(*l, m->refresh());
        scope.onCancel([stop]() mutable { stop.request_stop(); });
      });
}

std::string_view toString(PasswordsSettingsPane::Group group) {
  using G = PasswordsSettingsPane::Group;
  switch (group) {
    case G::signIn: return "signIn";
    case G::browsers: return "browsers";
    case G::security: return "security";
    case G::data: break;
  }
  return "data";
}

std::optional<PasswordsSettingsPane::Group> passwordsGroupFromRawValue(std::string_view raw) {
  return platform::enumFromText(raw, PasswordsSettingsPane::allGroups,
                                [](PasswordsSettingsPane::Group group) { return toString(group); });
}

}  // namespace halvo
