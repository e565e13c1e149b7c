/*
 * Draws settings rows whose truth lies outside the row: agents' hooks, the keychain and system
 * permissions. The wording and the decisions sit in helpers that take their inputs as arguments,
 * and the bodies feed them the current state. In the prompts and permission rows a press goes
 * through a binding that makes the change first and then has the outside state read again. When
 * something is wrong, those two return the row stacked with a problem line and a button; otherwise
 * they return the row alone.
 */
#include "settings/sections/AgentSettingsRows.hpp"

#include "desktop/Keychain.hpp"
#include "settings/sections/PermissionRows.hpp"
#include "settings/sections/SettingsServices.hpp"
#include "settings/sections/SettingsPanelView.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/Choices.hpp"
#include "kit/controls/Settings.hpp"
#include "kit/controls/SettingsControls.hpp"
#include "onboarding/PermissionGuide.hpp"
#include "platform/Log.hpp"

namespace halvo {

using namespace ui;

// Absence wins over the hook flag: with codexPresent false the line says the agent isn't on this
// Mac and available is false, even if codexHooked is true. The zeruziCode case has no presence
// test, so its switch can be used in every state. Present but not hooked still counts as
// available, with the "Installs when" text.
HookStatusLine hookStatusLine(AgentKind agent, const AgentHookStatus& status, const std::string& copilotDefinition) {
  static const std::string later = "Installs when you answer or allow commands here";
  const auto missing = [agent] {
    std::string text(rawValue(agent));
    text += " isn't on this Mac";
    return HookStatusLine{text, false};
  };
  switch (agent) {
    case AgentKind::zeruziCode:
      return {status.zeruziHooked ? "Installed in ~/.zeruzi/settings.json" : later, true};
    case AgentKind::codex:
      if (!status.codexPresent) return missing();
      return {status.codexHooked ? "Installed in ~/.codex/hooks.json" : later, true};
    case AgentKind::copilot: {
      if (!status.copilotPresent) return missing();
      std::string text = "Installed in ";
      text += copilotDefinition;
      return {status.copilotHooked ? text : later, true};
    }
  }
  // Reached by a value that none of the cases takes; the row stays usable.
  return {later, true};
}

View AgentWatchRow::body(Ctx&) const {
  RowIconSpec icon{Glyph::terminal, PaletteColor{59 / 255.0, 111 / 255.0, 224 / 255.0, 1}};
  if (agent == AgentKind::zeruziCode) icon = RowIconSpec{Glyph::sparkle, PaletteColor{224 / 255.0, 122 / 255.0, 85 / 255.0, 1}};
  if (agent == AgentKind::copilot) icon = RowIconSpec{Glyph::terminal, PaletteColor{139 / 255.0, 92 / 255.0, 246 / 255.0, 1}};
  // Without a model a default status stands in. While the flags are false, Codex and Copilot read
  // as absent and their switches rest, so refresh() has to run before those rows come alive.
  const HookStatusLine line = hookStatusLine(agent, hooks ? hooks->status.get() : AgentHookStatus{}, copilotDefinition);
  // An agent that isn't here can't be watched: its switch rests, dimmed.
  View toggle = View(HalvoSwitch{isOn, title, HalvoSwitch::Look::settings}).disabled(!line.available).opacity(line.available ? 1 : 0.38);
  return View(SettingsRow{title, line.text, icon, toggle});
}

std::string AgentPromptsRow::failureLine(SettingsStore::AgentSwitch which) {
  std::string line = "Halvo settings: turning on ";
  line += which == SettingsStore::AgentSwitch::questions ? "answering questions" : "allowing commands";
  line += " in the notch failed (Halvo's hooks could not be written to ~/.zeruzi/settings.json)";
  return line;
}

View AgentPromptsRow::body(Ctx& ctx) const {
  if (!store) return EmptyView();
  auto failed = ctx.state("failed", false);
  auto* st = store;
  // The switch and "Try again" share this closure, so both take the same path through store, log,
  // failed flag and hook refresh. It runs after body has returned, hence the captures by value;
  // the store is a raw pointer and must outlive the row.
  const auto set = [st, which = which, turn = setAgentPrompts, hooks = hooks, log = log, failed](bool on) {
    // An empty setAgentPrompts answers false, so it counts as a failed switch and not as success.
    const bool ok = st->setAgentInNotch(which, on, [turn](bool wanted) { return turn && turn(wanted); });
    if (!ok) {
      const auto line = failureLine(which);
      if (log) log(line);
      else platform::Log::line(line);
    }
    // Set on success too, which is how a good retry takes the problem line away.
    failed.set(!ok);
    // Comes after the write so the new status can reflect it, and runs after a failure as well.
    if (hooks) hooks->refresh();
  };
  // The getter asks the store and not the last press, so after a refused change the switch shows
  // what the store holds.
  Binding<bool> binding(
      [st, which = which] {
        return which == SettingsStore::AgentSwitch::questions ? st->agentQuestionsInNotch() : st->agentCommandsInNotch();
      },
      set);
  View row = View(SettingsRow{title, detail, std::nullopt, View(HalvoSwitch{binding, title, HalvoSwitch::Look::settings})});
  if (!failed.get()) return row;
  SettingsProblemLine line{"Halvo couldn't write ~/.zeruzi/settings.json, so it can't take prompts here.",
                           SettingsProblemLine::Fix{"Try again", [set] { set(true); }}};
  return VStack(HAlign::leading, 4, {row, View(line).id(ViewId("agents.prompts.problem"))});
}

// False means either an unchanged token or a failed write. Results other than failed count as
// saved. The comparison comes first so that leaving the field untouched doesn't reach the
// keychain.
bool GitHubTokenRow::save(IntegrationsStore& integrations, const Keychain& keychain, const std::string& token) {
  if (token == integrations.cachedGitHubToken) return false;
  return SettingsPanelView::storeGitHubToken(integrations, keychain, token).kind != Keychain::WriteResult::Kind::failed;
}

View GitHubTokenRow::body(Ctx& ctx) const {
  auto token = ctx.state("token", integrations ? integrations->cachedGitHubToken : std::string());
  auto saved = ctx.state("saved", false);
  SettingsField field;
  field.placeholder = "github_pat_\u2026";
  field.text = Binding<std::string>([token] { return token.get(); }, [token](std::string v) { token.set(std::move(v)); });
  field.secure = true;
  field.width = 220;
  // Wired to both onSubmit and onCommit below, so one edit may arrive by either way; save() drops
  // a token equal to the cached one.
  const auto commit = [token, saved, integrations = integrations, keychain = keychain] {
    if (integrations && keychain && save(*integrations, *keychain, token.get())) saved.set(true);
  };
  field.onSubmit = commit;
  field.onCommit = commit;
  return View(SettingsRow{title, saved.get() ? std::optional<std::string>("Saved in your Keychain") : std::optional(detail),
                          std::nullopt, View(field).id(ViewId("agents.githubToken"))});
}

std::optional<std::string> NeedsPermissionToggle::problem(const PermissionState& state, bool isOn) {
  using K = PermissionState::Status::Kind;
  // A denied permission stays silent while the feature is off, as nothing needs it then.
  if (!isOn || state.status.kind == K::granted) return std::nullopt;
  // When the status offers a fix, the guide's words for this permission and phase come first, and
  // the general sentence stands in if it has none. Without a fix the sentence names the permission
  // instead.
  if (state.status.fix()) {
    if (auto words = PermissionGuide::guidance(state.kind, state.status.phase)) return words;
    return std::string("Off: turn it on in System Settings");
  }
  std::string sentence(halvo::title(state.kind));
  sentence += " is off for Halvo, so this can't work yet.";
  return sentence;
}

namespace {
// A holder that exists even when no poll could be made; poll is null then, and body tests for it.
struct PermissionPoll {
  std::shared_ptr<SettingsPoll<PermissionState>> poll;
};
}  // namespace

View NeedsPermissionToggle::body(Ctx& ctx) const {
  auto* s = services;
  const auto kind = permission;
  auto holder = ctx.object<PermissionPoll>("permissionPoll", [&] {
    auto* h = new PermissionPoll;
    // Polling needs a reader and a run loop. The closure copies the reader and the kind, so it
    // doesn't depend on this body call.
    if (s && s->permission && s->loop)
      h->poll = SettingsPoll<PermissionState>::make(*s->loop, [read = s->permission, kind] { return read(kind); });
    return h;
  });
  auto poll = holder->poll;
  // Three sources in order: the poll's value, a direct read when there is a reader but no loop,
  // and a state with an empty status when there is neither.
  const PermissionState state = poll ? poll->value.get() : (s && s->permission ? s->permission(kind) : PermissionState{kind, {}, {}});
  Binding<bool> binding([on = isOn] { return on.get(); },
                        [on = isOn, apply = apply, poll, s, kind](bool v) {
                          // The setting and its effect come first, then the tick, so the
                          // permission is looked at after the change and not before it.
                          on.set(v);
                          if (apply) apply(v);
                          if (poll) poll->tick();
                          const auto now = poll ? poll->value.peek() : PermissionState{kind, {}, {}};
                          // The system is asked only on turning on, for a permission that is not
                          // granted, can be prompted for and has no fix of its own. Where there is
                          // a fix, the problem line below offers it instead.
                          if (v && now.status.kind != PermissionState::Status::Kind::granted && !now.status.fix() &&
                              SettingsPermissionRows::promptable(kind) && s && s->actions.requestPermission)
                            s->actions.requestPermission(kind);
                        });
  View row = View(SettingsRow{title, detail, icon, View(HalvoSwitch{binding, title, HalvoSwitch::Look::settings})});
  const auto sentence = problem(state, isOn.get());
  if (!sentence) return row;
  SettingsProblemLine line{*sentence, std::nullopt};
  // Either way the line gets a button: the status's own fix if it has one, else the privacy pane
  // for this permission. The fix is copied into the closure, since the local optional is gone by
  // the time of a press.
  if (const auto fix = state.status.fix()) {
    line.fix = SettingsProblemLine::Fix{fix->title, [s, fix = *fix, kind] {
                                          if (s && s->actions.performPermissionFix) s->actions.performPermissionFix(fix, kind);
                                        }};
  } else {
    line.fix = SettingsProblemLine::Fix{"Open Privacy Settings", [s, kind] {
                                          if (s && s->actions.openPrivacyPane) s->actions.openPrivacyPane(std::string(settingsAnchor(kind)));
                                        }};
  }
  return VStack(HAlign::leading, 4, {row, View(line).id(ViewId("permission.problem"))});
}

View ReplaceHUDFallbackLine::body(Ctx&) const {
  // Both flags must hold; otherwise the view is empty and the switch above stands alone.
  if (!isOn || !fellBack) return EmptyView();
  return View(SettingsProblemLine{"A volume or brightness key did not show on the notch, so its change stayed without a bubble.",
                                  std::nullopt})
      .id(ViewId("activities.replaceHUD.fellBack"));
}

}  // namespace halvo
