#include "account/TeamRules.hpp"

#include <algorithm>

#include "account/AccountControls.hpp"
#include "kit/Glyph.hpp"
#include "platform/Log.hpp"
#include "ui/Shape.hpp"

namespace halvo {

using namespace ui;

void TeamConfigStore::write(const std::string& line) const {
  if (log_)
    log_(line);
  else
    platform::Log::line(line);
}

void TeamConfigStore::setRule(const std::string& id, bool on) {
  const auto& c = config.peek();
  auto it = c ? std::find_if(c->rules.begin(), c->rules.end(), [&](const TeamRule& r) { return r.id == id; })
              : std::vector<TeamRule>::const_iterator{};
  if (!c || it == c->rules.end()) {
    write("Halvo team: no rule " + id + " to switch");
    return;
  }
  if (it->action == TeamRule::Action::deny) {
    write("Halvo team: rule " + id + " is a never-allow rule, set by the team; it has no personal switch");
    return;
  }
  auto set = switchedOff.peek();
  if (on)
    set.erase(id);
  else
    set.insert(id);
  switchedOff.set(set);
  if (onSwitchedOffChange) onSwitchedOffChange(set);
  recomputePolicy();
}

void TeamConfigStore::recomputePolicy() {
  const auto& c = config.peek();
  policy.set(TeamPolicy{c ? c->rules : std::vector<TeamRule>{}, switchedOff.peek()});
}

void TeamConfigStore::clearLog(const std::string& reason) {
  if (queue_.empty()) return;
  write("Halvo team log: " + std::to_string(queue_.size()) + " unsent event(s) cleared, not sent: " + reason);
  queue_.clear();
}

void TeamConfigStore::apply(TeamConfig c, std::optional<std::string> account) {
  const auto& now = config.peek();
  if (!now && !c.logEnabled)
    clearLog("your team's approval log is off");
  else if (now && now->orderId != c.orderId)
    clearLog("the team changed");
  else if (now && !c.logEnabled)
    clearLog("your team turned the approval log off");
  // Only ids of the new configuration's allow rules stay switched off.
  std::set<std::string> kept;
  for (const auto& id : switchedOff.peek())
    if (std::any_of(c.rules.begin(), c.rules.end(),
                    [&](const TeamRule& r) { return r.id == id && r.action == TeamRule::Action::allow; }))
      kept.insert(id);
  config.set(std::move(c));
  cachedAccount_ = std::move(account);
  if (kept != switchedOff.peek()) {
    switchedOff.set(kept);
    if (onSwitchedOffChange) onSwitchedOffChange(kept);
  }
  recomputePolicy();
}

void TeamConfigStore::clearTeam() {
  const bool was = config.peek().has_value();
  config.set(std::nullopt);
  cachedAccount_.reset();
  clearLog("there is no team");
  if (was) write("Halvo team: team settings cleared on this Mac");
  recomputePolicy();
}

void TeamConfigStore::record(const ApprovalLogEvent& event) {
  const auto& c = config.peek();
  if (!account_ || !c || !c->logEnabled) return;
  queue_.push_back(event);
  if (queue_.size() <= kLogQueueLimit) return;
  const std::size_t dropped = queue_.size() - kLogQueueLimit;
  queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(dropped));
  write("Halvo team log: the queue passed " + std::to_string(kLogQueueLimit) + " events while unsent; dropped the oldest " +
        std::to_string(dropped));
}

void TeamConfigStore::start(platform::Signal<std::optional<std::string>>& accountEmails,
                            std::optional<std::string> current) {
  if (started_) return;
  started_ = true;
  account_ = std::move(current);
  accountWatch_ = accountEmails.connect([this](const std::optional<std::string>& email) {
    if (email == account_) return;
    account_ = email;
    accountChanged(email);
  });
}

void TeamConfigStore::accountChanged(const std::optional<std::string>& email) {
  if (!email) {
    if (config.peek() || !queue_.empty()) write("Halvo team: signed out, clearing the team settings");
    clearTeam();
    return;
  }
  if (cachedAccount_ && *email != *cachedAccount_) {
    write("Halvo team: the signed-in account changed, clearing the last account's team settings");
    clearTeam();
  }
}

std::vector<TeamSettingsView::Row> TeamSettingsView::rows(const std::vector<TeamRule>& rules,
                                                         const std::set<std::string>& switchedOff) {
  std::vector<Row> out;
  for (auto action : {TeamRule::Action::deny, TeamRule::Action::allow}) {
    for (const auto& r : rules) {
      if (r.action != action) continue;
      Row row;
      row.rule = r;
      row.phrase = r.phrase();
      if (action == TeamRule::Action::deny) {
        row.caption = "Set by your team";
        row.locked = true;
        row.applies = true;
      } else if (switchedOff.contains(r.id)) {
        row.caption = "Off for you: you're asked instead";
      } else {
        row.caption = "Allowed without asking you";
        row.applies = true;
      }
      out.push_back(std::move(row));
    }
  }
  return out;
}

std::string TeamRulesBlock::footer(const TeamConfig& config, const std::optional<std::string>& problem) {
  std::string text = "Team rules apply while Halvo is running. ";
  text += config.logEnabled
              ? "Halvo tells your team what happened (which agent, which project, allowed or denied), never the command."
              : "Your team's approval log is off, so Halvo sends your team nothing about your prompts.";
  if (problem) text += " " + *problem;
  return text;
}

namespace {
View group(std::optional<std::string> title, std::optional<std::string> footer, std::vector<View> content) {
  std::vector<View> parts;
  if (title)
    parts.push_back(Text(*title).font(Font::system(11.5, Font::semibold)).foregroundColor(Color::white(0.55))
                        .padding(Edge::horizontal, 14)
                        .padding(Edge::bottom, 4));
  parts.push_back(VStack(HAlign::leading, 0, std::move(content))
                      .background(Shape::roundedRect(10).fill(Color::white(0.05))));
  if (footer)
    parts.push_back(Text(*footer).font(Font::system(11)).foregroundColor(Color::white(0.5)).fixedSize(false, true)
                        .padding(Edge::horizontal, 14)
                        .padding(Edge::top, 5));
  return VStack(HAlign::leading, 0, std::move(parts)).padding(Edge::bottom, 12);
}
}  // namespace

View TeamRulesBlock::body(Ctx&) const {
  auto t = team;
  const auto& config = t->config.get();
  if (!config) return group(std::nullopt, std::nullopt, {accountui::row("This Mac isn't on a team any more", std::nullopt)});
  std::string role = config->role == TeamConfig::Role::owner     ? "You own this team"
                     : config->role == TeamConfig::Role::manager ? "You manage this team"
                                                                 : "Your seat is on this team";
  std::vector<View> rules;
  auto rows = TeamSettingsView::rows(config->rules, t->switchedOff.get());
  if (rows.empty()) rules.push_back(accountui::row("Your team hasn't set any rules for coding agents.", std::nullopt));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    if (i) rules.push_back(accountui::rule());
    View end = EmptyView();
    if (r.locked) {
      end = glyphs::view(Glyph::lock, 11.074, Font::medium, 14)
                .foregroundColor(Color::rgb255(235, 235, 245, 0.38))
                .accessibilityHidden()
                .frame(14, 14)
                .help("A never-allow rule always applies. Only a manager can change it.")
                .accessibilityLabel("Set by your team");
    } else {
      bool on = r.rule.action == TeamRule::Action::deny || !t->switchedOff.get().contains(r.rule.id);
      auto id = r.rule.id;
      end = accountui::toggle(on, r.phrase, [t, id](bool now) { t->setRule(id, now); })
                .help("Turn off to be asked yourself instead. This only affects you.");
    }
    rules.push_back(accountui::row(r.phrase, r.caption, std::nullopt, {}, end).id(ViewId(static_cast<int>(i))));
  }
  return VStack(HAlign::leading, 0,
                {group(std::nullopt, std::nullopt,
                       {accountui::row(config->name, role, Glyph::people, kTeamSectionTint)}),
                 group("Your team's rules", footer(*config, t->problem.get()), std::move(rules))});
}

std::string TeamRulesSummaryRow::countText(std::size_t rules) {
  if (rules == 0) return "None set by your team";
  return std::to_string(rules) + " set by your team";
}

View TeamRulesSummaryRow::body(Ctx&) const {
  const auto& config = team->config.get();
  auto count = config ? config->rules.size() : 0;
  return accountui::row(title, detail, std::nullopt, {},
                        Text(countText(count)).font(Font::system(12)).foregroundColor(Color::white(0.55)));
}

}  // namespace halvo
