/*
 * Builds two rows of the agents settings: an agent's watch switch with its hook's state as the
 * detail, and the field for the GitHub token. hookStatusLine turns the hook status into a sentence
 * and an availability, and AgentWatchRow draws these as given without seeing the status itself.
 * The token row keeps what is typed in view state and hands it to save on submit or commit.
 */
#include "app/AgentSettingsRows.hpp"

#include "app/Keychain.hpp"
#include "app/SettingsPanelView.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/Choices.hpp"
#include "kit/controls/Settings.hpp"
#include "kit/controls/SettingsControls.hpp"

namespace halvo {

using namespace ui;

// Presence is tested before the hook for Codex and Copilot, so a hook left behind by a removed
// agent does not count: codexPresent false with codexHooked true still gives the missing line and
// available false.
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
  // Reached only by a kind with no case above, which then counts as here to watch.
  return {later, true};
}

View AgentWatchRow::body(Ctx&) const {
  RowIconSpec icon{Glyph::terminal, PaletteColor{59 / 255.0, 111 / 255.0, 224 / 255.0, 1}};
  if (agent == AgentKind::zeruziCode) icon = RowIconSpec{Glyph::sparkle, PaletteColor{224 / 255.0, 122 / 255.0, 85 / 255.0, 1}};
  if (agent == AgentKind::copilot) icon = RowIconSpec{Glyph::terminal, PaletteColor{139 / 255.0, 92 / 255.0, 246 / 255.0, 1}};
  // An agent that isn't here can't be watched: its switch rests, dimmed.
  View toggle = View(HalvoSwitch{isOn, title, HalvoSwitch::Look::settings}).disabled(!line.available).opacity(line.available ? 1 : 0.38);
  return View(SettingsRow{title, line.text, icon, toggle});
}

bool GitHubTokenRow::save(IntegrationsStore& integrations, const Keychain& keychain, const std::string& token) {
  if (token == integrations.cachedGitHubToken) return false;
  return SettingsPanelView::storeGitHubToken(integrations, keychain, token).kind != Keychain::WriteResult::Kind::failed;
}

// The typed text lives in state seeded from the cached token, so typing alone stores nothing.
// Without a store or a keychain the field still shows, but a commit does nothing.
View GitHubTokenRow::body(Ctx& ctx) const {
  auto token = ctx.state("token", integrations ? integrations->cachedGitHubToken : std::string());
  auto saved = ctx.state("saved", false);
  SettingsField field;
  field.placeholder = "github_pat_\u2026";
  field.text = Binding<std::string>([token] { return token.get(); }, [token](std::string v) { token.set(std::move(v)); });
  field.secure = true;
  field.width = 220;
  const auto commit = [token, saved, integrations = integrations, keychain = keychain] {
    if (integrations && keychain && save(*integrations, *keychain, token.get())) saved.set(true);
  };
  // Both events run the same commit; the comparison in save keeps an unchanged token from being
  // written.
  field.onSubmit = commit;
  field.onCommit = commit;
  return View(SettingsRow{title, saved.get() ? std::optional<std::string>("Saved in your Keychain") : std::optional(detail),
                          std::nullopt, View(field).id(ViewId("agents.githubToken"))});
}

}  // namespace halvo
