/*
 * Draws the account block of the settings window from two sources: the sign-in object, which says
 * who is signed in, and the security store, whose phase, sheet, busy and failure values pick what
 * appears. Signed out, body returns early with the sign-in doors or the e-mail form. Otherwise it
 * shows the identity row and then a loading row, a failure row, the settings rows or a one-time
 * sheet. The security buttons only hand store tasks to the executor; what they change comes back
 * through the store's values at a later drawing.
 */
#include "account/AccountSettingsSection.hpp"

#include <algorithm>

#include "account/AccountControls.hpp"
#include "account/AccountSignInForm.hpp"
#include "account/SignInDoors.hpp"
#include "account/TwoStep.hpp"
#include "kit/style/Palette.hpp"
#include "platform/UnicodeText.hpp"
#include "ui/Controls.hpp"

namespace halvo {

using namespace ui;
using accountui::ButtonKind;

std::string AccountSettingsSection::groupedKey(const std::string& key) {
  // Whole characters: a key pasted with an accent or a wide letter in it is never cut mid-letter.
  std::string out;
  std::size_t count = 0;
  for (std::string_view c : platform::characters(key)) {
    // The space goes in before a character, not after a full group, so none trails: eight
    // characters get one space, nine get two, and an empty key stays empty.
    if (count && count % 4 == 0) out += ' ';
    out += c;
    ++count;
  }
  return out;
}

// The account's own two-step wins over a provider's, and the invitation to turn it on is left for
// accounts with neither.
std::string AccountSettingsSection::twoStepDetail(const AccountSecurityStatus& status) {
  if (status.twostep.on) return "On. Deleting, sharing and billing need a code or a passkey";
  // The provider list is optional: when the status carries none, nothing matches and the text
  // falls through to "Off".
  auto has = [&](const char* p) {
    return status.providers && std::find(status.providers->begin(), status.providers->end(), p) != status.providers->end();
  };
  // The order decides for an account with both providers: Apple is tried first, so only Apple is
  // named.
  for (auto [raw, name] : {std::pair{"apple", "Apple"}, std::pair{"google", "Google"}})
    if (has(raw))
      return std::string("You sign in with ") + name + ", so " + name + "'s two-step already guards the account.";
  return "Off. Turn it on so deleting, sharing and billing need a code too";
}

namespace {

// Redraws the section when the signed-in account changes.
struct EmailWatch {
  // Held as a field so that the connection lasts as long as the watch object does.
  platform::Subscription subscription;
};

}  // namespace

View AccountSettingsSection::body(Ctx& ctx) const {
  // The callbacks below run after this call has returned, so they capture copies such as this
  // store pointer, which also keeps the store alive for them.
  auto s = store;
  auto* executor = loop;
  // With no executor the task is not spawned: the section still draws, but its security buttons
  // start nothing.
  auto run = [executor](platform::Task<void> task) {
    if (executor) platform::spawn(*executor, std::move(task));
  };
  auto load = [s, run] { run(s->load()); };

  auto header = [] {
    return accountui::row(
        "Account",
        "Your account can't read your files. Only your Macs, browsers you approved and your recovery key can. Two-step "
        "sign-in guards what an account can do on its own: delete, share and change billing.",
        Glyph::shieldKey, Palette::gray);
  };
  // Both stay empty without a sign-in object, and then the security block stands alone. They are
  // filled here but placed further down, above the header.
  std::optional<View> identity;
  std::optional<View> notKept;
  if (auto* account = signIn) {
    // Seeded with the e-mail of the moment; later changes arrive through the subscription below.
    auto email = ctx.state("email", account->accountEmail());
    ctx.object<EmailWatch>("emailWatch", [&] {
      auto* w = new EmailWatch;
      // A sign-in by any door reads the account's security again with the new session.
      w->subscription = account->accountEmailValues().connect([email, load](const std::optional<std::string>& e) {
        // Compared before email.set, which overwrites the old value. Only a step from no e-mail to
        // one loads; a sign-out or a changed address just updates what is drawn.
        const bool signedInNow = e && !email.get();
        email.set(e);
        if (signedInNow) load();
      });
      return w;
    });
    // Signed out ends here, so the loading row further down, whose appearance starts the load, is
    // not drawn until there is an account to read.
    if (!email.get()) {
      auto useEmail = ctx.state("useEmail", false);
      auto flow = account->signInFlow();
      std::vector<View> column;
      column.push_back(header());
      column.push_back(accountui::rule());
      // The form needs both the shared flow and the choice of e-mail. Before the sign-in object is
      // configured there is no flow, and the header stands alone.
      if (flow && useEmail.get()) {
        // Both callbacks clear useEmail, so either way out of the form leads back to the doors.
        column.push_back(View(AccountSignInForm{nullptr, flow, [useEmail] { useEmail.set(false); },
                                                [useEmail] { useEmail.set(false); },
                                                account, loop, origins, openURL, std::nullopt, true})
                             .padding(14));
      } else if (flow) {
        column.push_back(View(SettingsSignInDoors{false, {}, flow, [useEmail] { useEmail.set(true); }, {}, loop,
                                                  origins.serviceHost()})
                             .frame(FrameSpec{}.maxWidth(10000).alignment(Alignment::leading()))
                             .padding(14));
        column.push_back(View(SettingsSignInOutcome{std::nullopt, flow}));
      }
      return VStack(HAlign::leading, 0, std::move(column));
    }
    // signOut publishes an empty e-mail, which the watch above turns into the signed-out layout.
    identity = View(AccountIdentityRow{*email.get(), "Sign out", "Signs this Mac out of your Halvo account",
                                       [account] { account->signOut(); }});
    // A session the keychain refused lasts this run only: said for as long as it is the one in use.
    if (account->sessionThisRun())
      notKept = accountui::problemLine(std::string(AccountSignIn::kSessionNotKeptSentence), std::nullopt);
  }
  // These are references into the store's values, meant for this drawing; whatever a callback
  // needs later is copied first.
  const auto& phase = s->phase.get();
  const auto& sheet = s->sheet.get();
  // Handed to the buttons that start a store request. Cancel, Copy codes, Done and Open do not
  // take it, so they do not depend on a running request.
  bool busy = s->busy.get();
  const auto& failure = s->failure.get();

  std::vector<View> column;
  if (identity) {
    column.push_back(std::move(*identity));
    if (notKept) column.push_back(std::move(*notKept));
    column.push_back(accountui::rule());
  }
  column.push_back(header());
  column.push_back(accountui::rule());

  using K = AccountSecurityStore::Phase::Kind;
  // Idle looks the same as loading because the row itself starts the first load when it appears.
  if (phase.kind == K::idle || phase.kind == K::loading) {
    column.push_back(accountui::row("Reading your account's sign-in settings from " + origins.siteDomain(),
                                    std::nullopt)
                         .onAppear(load));
  } else if (phase.kind == K::failed) {
    column.push_back(accountui::problemLine(phase.sentence, std::make_pair(std::string("Try again"),
                                                                          std::function<void()>(load)))
                         .padding(Edge::top, 14)
                         .padding(Edge::bottom, 4));
  } else if (!sheet && phase.status) {
    // An open sheet replaces these rows, so they are drawn only when there is a status and no
    // sheet.
    const auto& st = *phase.status;
    auto open = openURL;
    auto accountPage = origins.siteURL("/account");
    // Unlock shows only for a locked account and the Lock row below only for an unlocked one, so
    // the two never appear together.
    if (st.lockedAt)
      column.push_back(accountui::row(
          "Locked",
          "The account is locked. Files stay where they are, encrypted. Sign in on this Mac, then Unlock after Touch "
          "ID.",
          std::nullopt, {}, accountui::button("Unlock…", ButtonKind::primary, [s, run] { run(s->unlock()); }, busy)));
    // Label, weight and action all follow the same flag, so the button offers the opposite of the
    // present state.
    column.push_back(accountui::row(
        "Two-step sign-in", twoStepDetail(st), std::nullopt, {},
        st.twostep.on ? accountui::button("Turn off…", ButtonKind::secondary, [s, run] { run(s->turnOffTwoStep()); }, busy)
                      : accountui::button("Turn on…", ButtonKind::primary, [s, run] { run(s->startTwoStep()); }, busy)));
    // Present while a turn-off by email is pending; two-step itself can still be on, so this row
    // adds to the one above instead of replacing it.
    if (st.slowPath)
      column.push_back(accountui::row("Two-step turns off by email",
                                      "Two-step sign-in turns off on " +
                                          turnOffDateText(dateFromMillis(static_cast<double>(st.slowPath->offAt)), timeZone) +
                                          ", as asked. Until then the code is still needed."));
    if (st.twostep.on)
      column.push_back(accountui::row(
          "Backup codes", AccountSecurityStore::backupCodesLine(st.backup.left, st.backup.total), std::nullopt, {},
          accountui::button("Make new codes…", ButtonKind::secondary, [s, run] { run(s->makeNewBackupCodes()); }, busy)));
    // The count leads only when there is one: two passkeys read "2 saved. Add or remove passkeys
    // on" and the page, none leaves the invitation alone.
    std::string passkeys = "Add or remove passkeys on " + origins.accountPageText();
    if (!st.passkeys.empty()) passkeys = std::to_string(st.passkeys.size()) + " saved. " + passkeys;
    column.push_back(accountui::row("Passkeys", passkeys, std::nullopt, {},
                                    accountui::button("Open…", ButtonKind::secondary, [open, accountPage] {
                                      // openURL may be unset, and calling an empty std::function
                                      // would throw.
                                      if (open) open(accountPage);
                                    })));
    // The switch shows the status the store holds; flipping it only asks the store for the change.
    column.push_back(accountui::row("Sign-in alerts", "An email after every new sign-in, with a link to lock the account",
                                    std::nullopt, {},
                                    accountui::toggle(st.alerts, "Sign-in alerts",
                                                      [s, run](bool on) { run(s->setAlerts(on)); })));
    if (!st.lockedAt)
      column.push_back(accountui::row("Lock the account", "Signs out everywhere at once. Files stay where they are, encrypted",
                                      std::nullopt, {},
                                      accountui::button("Lock…", ButtonKind::destructive, [s, run] { run(s->lock()); }, busy)));
    column.push_back(accountui::row("Delete account", "Not built yet on the Mac"));
  } else if (sheet) {
    // Reached only once the phase is past idle, loading and failed, so a sheet is not drawn during
    // a load or after a failed one.
    std::vector<View> block;
    if (sheet->kind == AccountSecurityStore::Sheet::Kind::setup) {
      // The typed code lives in the store, not in view state, so redrawing the section does not
      // lose it. The getter and setter hold the store pointer, which keeps the signal passed by
      // address alive.
      Binding<std::string> code([s] { return s->setupCode.get(); }, [s](std::string v) { s->setupCode.set(std::move(v)); },
                                &s->setupCode);
      // Shared by the field's own action and the Continue button, so both take the same path.
      auto enable = [s, run] { run(s->enableTwoStep()); };
      block.push_back(accountui::heading("Turn on two-step sign-in"));
      block.push_back(accountui::body("Add this setup key to an authenticator app, such as Halvo Authenticator, then "
                                      "type the 6-digit code it shows."));
      if (!sheet->setupKey.empty())
        block.push_back(SelectableText(groupedKey(sheet->setupKey))
                            .font(Font::system(14, Font::medium).monospaced())
                            .foregroundColor(accountui::look::text)
                            .id("setup-key"));
      block.push_back(HStack(VAlign::center, 6,
                             {accountui::field("6-digit code", code, 130, enable),
                              accountui::button("Continue", ButtonKind::primary, enable, busy),
                              accountui::button("Cancel", ButtonKind::secondary, [s] { s->closeSheet(); })}));
    } else {
      // Copied because the Copy button's callback may run after the sheet value referred to here
      // has changed.
      auto codes = sheet->codes;
      block.push_back(accountui::heading(sheet->withTurningOn ? "Two-step sign-in is on" : "New backup codes"));
      block.push_back(accountui::body(sheet->withTurningOn
                                          ? "Save these 10 backup codes somewhere safe. Each works once, if you ever lose "
                                            "the authenticator app. They are shown only now."
                                          : "These 10 codes replace the old ones, which no longer work. Save them now: "
                                            "they are shown only once."));
      std::vector<View> rows;
      // Two codes to a row: ten codes give five rows. With five, the last row starts at 4 and the
      // std::min stops it at 5, so it holds a single code.
      for (std::size_t i = 0; i < codes.size(); i += 2) {
        std::vector<View> pair;
        // j counts through the whole list, not within the row, which keeps the ids distinct from
        // row to row.
        for (std::size_t j = i; j < std::min(i + 2, codes.size()); ++j)
          pair.push_back(SelectableText(codes[j])
                             .font(Font::system(13).monospaced())
                             .foregroundColor(accountui::look::text)
                             .frame(FrameSpec{}.minWidth(130).maxWidth(130).alignment(Alignment::leading()))
                             .id("backup-code-" + std::to_string(j)));
        rows.push_back(HStack(VAlign::center, 0, std::move(pair)));
      }
      block.push_back(VStack(HAlign::leading, 6, std::move(rows)));
      block.push_back(HStack(VAlign::center, 6,
                             {accountui::button("Copy codes", ButtonKind::secondary, [s, codes] { s->copyCodes(codes); }),
                              accountui::button("Done", ButtonKind::primary, [s] { s->closeSheet(); })}));
    }
    // Inside a sheet the failure has no "Try again": the sheet's own buttons are still there to
    // repeat the step.
    if (failure) block.push_back(accountui::problemLine(*failure, std::nullopt));
    column.push_back(VStack(HAlign::leading, 10, std::move(block))
                         .frame(FrameSpec{}.maxWidth(10000).alignment(Alignment::leading()))
                         .padding(14));
  }
  // Here "Try again" reads the status afresh; it does not repeat the action that failed.
  if (failure && !sheet)
    column.push_back(accountui::problemLine(*failure, std::make_pair(std::string("Try again"), std::function<void()>(load))));
  return VStack(HAlign::center, 0, std::move(column));
}

}  // namespace halvo
