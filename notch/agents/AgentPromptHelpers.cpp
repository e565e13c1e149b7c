/*
 * Turns an agent's waiting request into what the notch needs to show it and to react to keys:
 * wording, widths, colours, glow and key commands. The functions keep no state; applyWaitGlow and
 * openAccessibilitySettings act on the objects they are handed, and the others return a value.
 * waitingActivity packs a prompt and its waiting count into an activity, and agentFaceWidth reads
 * that same pair back to size the closed face.
 */
#include "notch/agents/AgentPromptHelpers.hpp"

#include <vector>

#include "features/agents/AgentMonitor.hpp"
#include "features/agents/AgentSessionsReading.hpp"
#include "features/controls/SettingsPanels.hpp"
#include "kit/IslandModel.hpp"
#include "notch/ClosedLayout.hpp"
#include "notch/faces/ActivityWords.hpp"
#include "platform/Log.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "settingkeys/SettingRead.hpp"

namespace halvo {

double openPanelCeiling() { return DS::Layout::tallestPanel(); }

void applyWaitGlow(IslandModel* island, const Tint& tint,
                   const std::function<std::optional<bool>(const std::string& key)>& storedBool) {
  if (!Settings::read(storedBool, Settings::glow)) {
    if (island) island->setGlow(0, false, std::nullopt);
    return;
  }
  // The null check comes after the glow setting, so both branches tolerate a missing island.
  if (!island) return;
  const double level = Settings::read(storedBool, Settings::waitGlow) ? waitGlowStrong : waitGlowFaint;
  island->setGlow(level, true, PaletteColor(tint.value));
}

std::string bandHeadline(const PendingApproval& approval) {
  const auto face = approvalHeadline(approval);
  std::string headline = face.lead;
  // A question shows its lead alone; for other requests the detail follows after a space.
  if (!face.detail.empty() && !face.isQuestion) headline += " " + face.detail;
  // The trailing space keeps the cut to a whole word: a headline that merely begins with the same
  // letters stays as it is.
  const std::string prefix = std::string(shortName(approval.agent)) + " ";
  if (headline.starts_with(prefix)) return headline.substr(prefix.size());
  return headline;
}

std::string questionStepLabel(int step, int count, bool multiSelect) {
  // The step counts from zero, so step 0 of 3 reads "1 of 3".
  std::string out = std::to_string(step + 1) + " of " + std::to_string(count);
  if (multiSelect) out += " \u00B7 pick any";
  return out;
}

CardKeyDecision cardKeyDecision(const KeyRouter::Key& key, std::optional<KeyRouter::Key> extra1,
                                std::optional<KeyRouter::Key> extra2) {
  // Return and Escape are tested before the extras, so an extra set to either of them still
  // reports returnKey or escape.
  if (std::holds_alternative<KeyRouter::Return>(key)) return CardKeyDecision::returnKey;
  if (std::holds_alternative<KeyRouter::Escape>(key)) return CardKeyDecision::escape;
  if (extra1 && *extra1 == key) return CardKeyDecision::extraKey;
  if (!extra2) return CardKeyDecision::noMatch;
  return *extra2 == key ? CardKeyDecision::extraKey : CardKeyDecision::noMatch;
}

std::optional<CardKeyCommand> cardKeyCommand(const KeyRouter::Key& key, bool editing,
                                             std::optional<KeyRouter::Key> backKey) {
  using K = CardKeyCommand::Kind;
  // While text is being edited no key is a command, not even Escape or a digit, so typing stays
  // with the field.
  if (editing) return std::nullopt;
  if (const auto* d = std::get_if<KeyRouter::Digit>(&key)) return CardKeyCommand{K::option, d->value};
  if (std::holds_alternative<KeyRouter::Escape>(key)) return CardKeyCommand{K::dismiss};
  if (std::holds_alternative<KeyRouter::Left>(key)) return CardKeyCommand{K::back};
  if (std::holds_alternative<KeyRouter::Right>(key)) return CardKeyCommand{K::forward};
  if (std::holds_alternative<KeyRouter::Return>(key)) return CardKeyCommand{K::next};
  // Tested last, so a back key that equals one of the fixed keys does not change what that key
  // does.
  if (backKey && *backKey == key) return CardKeyCommand{K::back};
  return std::nullopt;
}

std::optional<double> agentFaceWidth(const ActivityContent& content) {
  if (content.as<ActivityContent::AgentWorking>()) return 92;
  const auto* p = content.as<ActivityContent::AgentPrompt>();
  if (!p) return std::nullopt;
  const double base = p->prompt.isQuestion() ? 98 : 112;
  // Up to two waiting prompts fit the base width. With 12 waiting, more is 10, which has two
  // digits, so a request gets 112 + 8 * 3 + 12 + 7 = 155.
  const int more = p->waiting - 2;
  if (more < 1) return base;
  const double digits = static_cast<double>(std::to_string(more).size());
  return base + 8 * (digits + 1) + 12 + 7;
}

std::string shortPlace(const std::string& path) {
  if (path.starts_with("~")) return path;
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '/') {
      // Leading and doubled slashes yield no part. "/srv/code/web/app" has four parts and becomes
      // "…/web/app", while "/srv/code/web" has three and is returned untouched.
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  if (parts.size() <= 3) return path;
  return "\u2026/" + parts[parts.size() - 2] + "/" + parts.back();
}

std::string askedLineText(const std::optional<std::string>& place, Date asked, Date now) {
  const std::string words = "asked " + agoWords(asked, now);
  if (!place || place->empty()) return words;
  return "in " + shortPlace(*place) + " \u00B7 " + words;
}

void openAccessibilitySettings(const AgentMonitor* agents) {
  using controls::SettingsPanels;
  const SettingsPanels panels(SettingsPanels::onPath, SettingsPanels::startDetached,
                              [](const std::string& line) { platform::Log::line(line); });
  openAccessibilitySettings(agents, panels);
}

void openAccessibilitySettings(const AgentMonitor* agents, const controls::SettingsPanels& panels) {
  // The monitor hears of it before the panel is tried, so it is told even when no panel opens.
  if (agents && agents->accessibilityAsked) agents->accessibilityAsked();
  (void)panels.open(controls::SettingsPanel::accessibility, "Accessibility", "Halvo agents");  // a miss is logged
}

Palette::Agent paletteAgent(AgentKind kind) {
  switch (kind) {
    case AgentKind::codex: return Palette::Agent::codex;
    case AgentKind::copilot: return Palette::Agent::copilot;
    case AgentKind::zeruziCode: break;
  }
  // Reached by zeruziCode and by a value outside the enumerators, so the function returns a colour
  // in every case.
  return Palette::Agent::zeruzi;
}

Tint agentTint(AgentKind kind) {
  PaletteColor source = Palette::swatch(paletteAgent(kind));
  // Made opaque first, so the legible form is worked out from the full colour.
  source = source.opacity(1);
  return Tint{source, Palette::legibleTint(source, Palette::black)};
}

LiveActivity waitingActivity(const PendingApproval& prompt, int waitingNotTyped) {
  LiveActivity out;
  out.id = "agent-waiting";
  out.priority = 85;
  // The prompt itself counts as waiting, so a count of zero or less is raised to 1.
  out.content = ActivityContent(AgentPrompt{prompt, std::max(waitingNotTyped, 1)});
  out.onTap = ActivityAction(ActivityAction::Plain::openTarget);
  out.urgentTab = NotchTab::developer;
  out.pinned = true;
  out.hoverOpens = false;
  return out;
}

}  // namespace halvo
