/*
 * Draws the team settings from a shared TeamConfigStore: a block with the team, the user's role
 * and its rules, and a summary row with the rule count. Both bodies read the store's published
 * values when they run and keep no state of their own. Changes go back through the toggles, which
 * call setAllowRule with a rule's id; the switched-off set in the store then decides where each
 * toggle stands when the body runs again.
 */
#include "account/TeamRules.hpp"

#include <algorithm>

#include "account/AccountControls.hpp"
#include "account/TeamSettingsView.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/Settings.hpp"
#include "kit/style/Palette.hpp"
#include "platform/Log.hpp"

namespace halvo {

using namespace ui;

// The problem, if there is one, follows the log sentence after a space, so it never replaces what
// the user is told about the log.
std::string TeamRulesBlock::footer(const TeamConfig& config, const std::optional<std::string>& problem) {
  std::string text = "Team rules apply while Halvo is running. ";
  text += config.logEnabled
              ? "Halvo tells your team what happened (which agent, which project, allowed or denied), never the command."
              : "Your team's approval log is off, so Halvo sends your team nothing about your prompts.";
  if (problem) text += " " + *problem;
  return text;
}

namespace {
View teamRulesGroup(std::optional<std::string> title, std::optional<std::string> footer, std::vector<View> content) {
  return View(SettingsGroup{std::move(title), std::move(footer), false, std::move(content)});
}
}  // namespace

View TeamRulesBlock::body(Ctx&) const {
  // The toggle callbacks capture this shared pointer by value, so the store outlives them even if
  // this block is gone.
  auto t = team;
  const auto& config = t->config.get();
  // Without a configuration there is no name, role or rule to show, so this return must come
  // before the dereferences below.
  if (!config) return teamRulesGroup(std::nullopt, std::nullopt, {accountui::row("This Mac isn't on a team any more", std::nullopt)});
  std::string role = config->role == TeamConfig::Role::owner     ? "You own this team"
                     : config->role == TeamConfig::Role::manager ? "You manage this team"
                                                                 : "Your seat is on this team";
  std::vector<View> rules;
  auto rows = TeamSettingsView::rows(config->rules, t->switchedOff.get());
  if (rows.empty()) rules.push_back(accountui::row("Your team hasn't set any rules for coding agents.", std::nullopt));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    // Separators go before every row but the first: three rows get two.
    if (i) rules.push_back(accountui::rule());
    View end = EmptyView();
    if (r.locked) {
      end = glyphs::view(Glyph::lock, 11.074, Font::medium, 14)
                .foregroundColor(Palette::windowInkTertiary)
                .accessibilityHidden()
                .frame(14, 14)
                .help("A never-allow rule always applies. Only a manager can change it.")
                .accessibilityLabel("Set by your team");
    } else {
      // A deny rule shows as on whatever the set holds. Another rule is on unless its id is in the
      // set: with "a" switched off, rule "a" gives false and "b" true.
      bool on = r.rule.action == TeamRule::Action::deny || !t->switchedOff.get().contains(r.rule.id);
      // Copied because rows is local and gone by the time the user flips the toggle.
      auto id = r.rule.id;
      end = accountui::toggle(on, r.phrase, [t, id](bool now) { t->setAllowRule(id, now); })
                .help("Turn off to be asked yourself instead. This only affects you.");
    }
    // The view id is the row's position, not the rule's id, so it shifts when an earlier rule
    // goes.
    rules.push_back(accountui::row(r.phrase, r.caption, std::nullopt, {}, end).id(ViewId(static_cast<int>(i))));
  }
  return VStack(HAlign::leading, 0,
                {teamRulesGroup(std::nullopt, std::nullopt,
                       {accountui::row(config->name, role, Glyph::people, kTeamSectionTint)}),
                 teamRulesGroup("Your team's rules", footer(*config, t->problem.get()), std::move(rules))});
}

std::string TeamRulesSummaryRow::countText(std::size_t rules) {
  if (rules == 0) return "None set by your team";
  return std::to_string(rules) + " set by your team";
}

View TeamRulesSummaryRow::body(Ctx&) const {
  const auto& config = team->config.get();
  // No team counts as zero, so it reads the same as a team without rules.
  auto count = config ? config->rules.size() : 0;
  return accountui::row(title, detail, std::nullopt, {}, View(SettingsValue{countText(count)}));
}

}  // namespace halvo
