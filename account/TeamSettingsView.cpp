/*
 * Draws the team section from what the team store holds at that moment and keeps no state of its
 * own. body() gives an empty view without a store or a configuration; otherwise it stacks the
 * team's name and role, the rules, what the log sends and any problem. rows() turns the rules and
 * the switched-off ids into plain values, and ruleRow() draws one value with a padlock or a
 * switch. A flipped switch goes to the store, and the next drawing reads it back from there.
 */
#include "account/TeamSettingsView.hpp"

#include "account/TeamRules.hpp"
#include "kit/controls/ValueControls.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/Pills.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Shape.hpp"

namespace halvo {

using namespace ui;

namespace {
const std::vector<std::string> kPadlock = {"M5 11h14a2 2 0 0 1 2 2v7a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-7a2 2 0 0 1 2-2z",
                                           "M7 11V7a5 5 0 0 1 10 0v4"};

// The ink follows `applies` and the right-hand end follows `locked`, so an allow rule the user
// turned off is faint but still has its switch.
View ruleRow(const TeamSettingsView::Row& row, const std::shared_ptr<TeamConfigStore>& store) {
  View phrase = Text(row.phrase)
                    .font(Font::system(10.5).monospaced())
                    .foregroundColor(row.applies ? Palette::strongInk : Palette::faintInk)
                    .lineLimit(2)
                    .truncationMode(TruncationMode::middle);
  View caption = Text(row.caption).font(Font::system(10, Font::medium)).foregroundColor(Palette::faintInk).lineLimit(1);
  View end = EmptyView();
  if (row.locked) {
    end = View(LucideIcon{kPadlock, 11, 2})
              .foregroundColor(Palette::faintInk)
              .frame(24, 24)
              .help("A never-allow rule always applies. Only a manager can change it.");
  } else {
    // Read from the store at each drawing: the row's own copy would go stale after a flip.
    const std::string id = row.rule.id;
    const bool deny = row.rule.action == TeamRule::Action::deny;
    // The switch is the inverse of the stored set: an id in `switchedOff` reads as off. Both
    // closures hold the store by shared pointer, so it lives as long as the binding does.
    Binding<bool> on([store, id, deny] { return deny || !store->switchedOff.get().contains(id); },
                     [store, id](bool v) { store->setAllowRule(id, v); });
    end = View(HalvoToggle{on})
              .help("Turn off to be asked yourself instead. This only affects you.")
              .accessibilityLabel(row.phrase)
              .accessibilityValue(on.get() ? "On" : "Off");
  }
  // The text gets its width before the other parts, so a long phrase is cut in the middle only
  // once the end control and the gap have their room.
  return HStack(VAlign::center, 8,
                {VStack(HAlign::leading, 1, {phrase, caption}).layoutPriority(1), Spacer(4), end})
      .padding(Edge::horizontal, 2)
      .padding(Edge::vertical, 3)
      .frame(FrameSpec().minHeight(30));
}

// Takes the width it is offered but its full height, so a long sentence runs onto more lines
// instead of being cut.
View wrapping(const std::string& text, double size, PaletteColor ink) {
  return Text(text).font(Font::system(size)).foregroundColor(ink).fixedSize(false, true);
}
}  // namespace

// Given allow A, deny B and allow C with C switched off, the result is B, A, C: B locked and
// applying, A applying, C neither.
std::vector<TeamSettingsView::Row> TeamSettingsView::rows(const std::vector<TeamRule>& rules,
                                                         const std::set<std::string>& switchedOff) {
  std::vector<Row> out;
  // One pass over the list for each action puts the deny rules first without a sort, which keeps
  // the list order inside each group.
  for (auto action : {TeamRule::Action::deny, TeamRule::Action::allow}) {
    for (const auto& r : rules) {
      if (r.action != action) continue;
      Row row;
      row.rule = r;
      row.phrase = r.phrase();
      // Deny is tested before the switched-off set, so an id in that set has no effect on a deny
      // rule.
      if (action == TeamRule::Action::deny) {
        row.caption = "Set by your team";
        row.locked = true;
        row.applies = true;
      } else if (switchedOff.contains(r.id)) {
        // `applies` keeps its default of false here; that is what makes the row faint.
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

View TeamSettingsView::body(Ctx&) const {
  if (!store) return EmptyView();
  const auto& config = store->config.get();
  if (!config) return EmptyView();
  // A role that is neither owner nor manager gets the seat wording.
  const char* role = config->role == TeamConfig::Role::owner     ? "You own this team"
                     : config->role == TeamConfig::Role::manager ? "You manage this team"
                                                                 : "Your seat is on this team";
  std::vector<View> parts;
  parts.push_back(VStack(HAlign::leading, 1,
                         {Text(config->name)
                              .font(Font::system(11, Font::medium))
                              .foregroundColor(Palette::strongInk)
                              .lineLimit(1)
                              .truncationMode(TruncationMode::middle),
                          Text(role).font(Font::system(10, Font::medium)).foregroundColor(Palette::faintInk).lineLimit(1)})
                      .padding(Edge::horizontal, 2)
                      .padding(Edge::vertical, 5));
  // An empty list passes no count rather than a 0, and the sentence below says there are no rules.
  const auto count = config->rules.empty() ? std::nullopt : std::optional<std::int64_t>(config->rules.size());
  parts.push_back(View(SectionLabel{"Your team's rules", count, nullptr}));
  if (config->rules.empty()) {
    parts.push_back(Text("Your team hasn't set any rules for coding agents.")
                        .font(Font::system(10.5))
                        .foregroundColor(Palette::faintInk));
  } else {
    // Rows are worked out again at each drawing, so a flip changes the caption and ink along with
    // the switch. Each view is identified by its rule's id, not its position, so it stays tied to
    // that rule when the list changes.
    for (const auto& row : rows(config->rules, store->switchedOff.get()))
      parts.push_back(ruleRow(row, store).id(ViewId(row.rule.id)));
  }
  parts.push_back(View(Shape::rect().fill(Palette::wash085)).frame(std::nullopt, 1).padding(Edge::vertical, 2));
  parts.push_back(wrapping("Team rules apply while Halvo is running.", 10.5, Palette::normalInk));
  parts.push_back(wrapping(config->logEnabled
                               ? "Halvo tells your team what happened (which agent, which project, allowed or denied), never the command."
                               : "Your team's approval log is off, so Halvo sends your team nothing about your prompts.",
                           10.5, Palette::normalInk));
  // Comes last and in smaller type; the rules above are still drawn from the configuration held
  // when there is a problem.
  if (const auto& problem = store->problem.get()) parts.push_back(wrapping(*problem, 9.5, Palette::faintInk));
  return VStack(HAlign::leading, 6, std::move(parts));
}

}  // namespace halvo
