/*
 * Builds the page as one column from the monitor's state at each drawing, and turns taps into
 * calls back to it. Prompt and session rows get closures that hold the monitor weakly and carry
 * copied ids, so a tap acts on the monitor as it is then. The switch goes through the seams
 * instead, and its outcome lands in two state values that choose the subtitle, the tooltip and the
 * hint in the empty list. The developerpage functions at the end word those texts from the same
 * two presence flags, so the page names the same agents throughout.
 */
#include "notch/agents/DeveloperView.hpp"

#include <chrono>

#include "features/agents/AgentMonitor.hpp"
#include "features/agents/AgentSessionsReading.hpp"
#include "kit/controls/ValueControls.hpp"
#include "kit/controls/Gauges.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/Pills.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/agents/PendingPromptRows.hpp"
#include "notch/modules/DevActs.hpp"
#include "platform/LocaleFormat.hpp"
#include "ui/Controls.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

const ui::Color kFaint = Palette::faintInk;
const Color kRed{0.910, 0.325, 0.290, 1};
// Marks two things in a session row: the text of a waiting agent and an auto button that is
// switched on.
const Color kAmber{0.961, 0.690, 0.255, 1};

View words(const std::string& text, double size, int weight, Color ink) {
  return plainText(text, size, weight, ink);
}

// The button shows only an icon, so the help text also serves as its accessibility label.
View rowButton(std::vector<std::string> paths, Color ink, const std::string& help, std::function<void()> action,
               const std::string& id) {
  return Button(View(LucideIcon{std::move(paths), 11, 2}).foregroundColor(ink).frame(24, 24).contentShape(Shape::roundedRect(7)),
                std::move(action))
      .buttonStyle(CapButtonStyle{7})
      .help(help)
      .accessibilityLabel(help)
      .id(ViewId(id));
}

View line() { return Shape::rect().fill(Palette::wash085).frame(FrameSpec{}.maxWidth(infinity).minHeight(1).maxHeight(1)); }

// The time goes to the platform as milliseconds since the clock's epoch. When the platform gives
// no text back, the result is an empty string and the sentence around it is still built.
std::string formatted(platform::DateStyle date, platform::DateStyle time, QuotaDate at, const std::string& locale,
                      const std::string& timeZone) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  return platform::withPlainSpaces(platform::formatDateStyle(static_cast<double>(ms), date, time, locale, timeZone).value_or(""));
}

// The figure turns red at kHotPercent itself: 84 is drawn in normal ink, 85 in red. The label does
// more than name the chip: it is part of the view's id, and windowSentence picks the window's
// length from it.
View windowChip(const std::string& label, const UsageBridge::Window& w, bool showReset) {
  std::string figure = std::to_string(w.percent);
  figure += "%";
  std::vector<View> items{words(label, 10, Font::regular, kFaint),
                          Text(figure)
                              .font(Font::system(13, Font::light).monospacedDigit())
                              .foregroundColor(w.percent >= developerpage::kHotPercent ? kRed : Palette::normalInk)};
  if (showReset) {
    std::string reset = "resets ";
    reset += developerpage::resetTime(w);
    items.push_back(words(reset, 9.5, Font::regular, kFaint));
  }
  return HStack(VAlign::center, 5, std::move(items))
      .help(developerpage::windowSentence(label, w))
      .id(ViewId("developer.usage." + label));
}

}  // namespace

View AgentRow::body(Ctx&) const {
  // Idle is the fallback: a status other than running or waiting keeps it.
  StatusDot::Kind dot = StatusDot::Kind::idle;
  if (session.status == AgentStatus::running) dot = StatusDot::Kind::running;
  if (session.status == AgentStatus::waiting) dot = StatusDot::Kind::waiting;
  const bool waiting = session.status == AgentStatus::waiting;
  std::string repo = " \u00b7 ";
  repo += session.repo;
  // The agent's name keeps its full width, so a long repository name is what gets cut, in its
  // middle. Below it, a waiting note replaces the action whenever there is one, while the amber
  // and the heavier weight follow the status alone.
  std::vector<View> items{
      View(StatusDot{dot, 7}),
      VStack(HAlign::leading, 1,
             {HStack(VAlign::firstTextBaseline, 0,
                     {words(developerpage::agentName(session.agent), 11.5, Font::semibold, Palette::strongInk).fixedSize(),
                      words(repo, 11.5, Font::regular, kFaint).lineLimit(1).truncationMode(TruncationMode::middle)}),
              words(session.waitingNote.value_or(session.action), 10, waiting ? Font::semibold : Font::regular,
                    waiting ? kAmber : Palette::normalInk)
                  .lineLimit(1)
                  .truncationMode(TruncationMode::tail)}),
      Spacer(8)};
  // Two cases leave the count out: fewer than one token, and a number for which tokenCountText
  // gives no text.
  if (const auto tokens = session.tokens >= 1 ? tokenCountText(session.tokens) : std::nullopt)
    items.push_back(Text(*tokens)
                        .font(Font::system(10, Font::regular).monospaced().monospacedDigit())
                        .foregroundColor(kFaint)
                        .id(ViewId("developer.tokens")));
  if (session.termTarget)
    items.push_back(rowButton({"M7 17L17 7", "M7 7h10v10"}, kFaint, "Jump to this session's terminal", onJump,
                              "developer.jump"));
  if (onToggleAuto)
    items.push_back(rowButton({"M13 2L3 14h9l-1 8 10-12h-9l1-8z"}, autoApproved ? kAmber : kFaint,
                              autoApproved ? "Auto-approving this session's prompts; tap to go back to asking"
                                           : "Allow everything from this session without asking (until it ends)",
                              onToggleAuto, "developer.auto"));
  return HStack(VAlign::center, 9, std::move(items)).padding(Edge::vertical, 5);
}

// Either window may be missing. Its chip is then left out, and the "Limits" word stays.
View UsageBand::body(Ctx&) const {
  std::vector<View> items{words("Limits", 9, Font::medium, kFaint)};
  if (limits.fiveHour) items.push_back(windowChip("5h", *limits.fiveHour, true));
  if (limits.sevenDay) items.push_back(windowChip("7d", *limits.sevenDay, false));
  items.push_back(Spacer(0));
  return HStack(VAlign::center, 16, std::move(items)).frame(FrameSpec{}.minHeight(20)).id(ViewId("developer.usage"));
}

View DeveloperView::body(Ctx& ctx) const {
  // Without a monitor the page is empty; everything below uses the pointer unchecked.
  if (!agents) return EmptyView();
  (void)agents->revision();  // drawn again whenever the monitor changes
  const auto read = seams.readAnswering;
  auto installed = ctx.state("approvalsInstalled", read ? read() : false);
  auto failed = ctx.state("installFailed", false);
  const bool codex = seams.codexPresent && seams.codexPresent();
  const bool copilot = seams.copilotPresent && seams.copilotPresent();
  const bool on = installed.get();

  HalvoToggle toggle;
  // The switch shows what setAnswering reports, not what was asked for. If turning it on ends in
  // failed, installed becomes false and failed true, so the switch stays off and the subtitle
  // turns into the red line. Both values are written on each change, so a later success clears the
  // red line. A missing setAnswering counts as failed.
  toggle.on = Binding<bool>([installed] { return installed.get(); },
                            [installed, failed, set = seams.setAnswering](bool wanted) {
                              const auto outcome = set ? set(wanted) : AgentPromptSwitch::Outcome::failed;
                              installed.set(outcome == AgentPromptSwitch::Outcome::on);
                              failed.set(outcome == AgentPromptSwitch::Outcome::failed);
                            });
  View subtitle = failed.get() ? words("Couldn't update ~/.zeruzi/settings.json, check its permissions.", 9.5, Font::regular, kRed)
                               : words(developerpage::installSummary(codex, copilot), 9.5, Font::regular, kFaint);
  std::vector<View> column;
  column.push_back(HStack(VAlign::center, 9,
                          {VStack(HAlign::leading, 1,
                                  {words("Answer prompts on the notch", 11.5, Font::semibold, Palette::strongInk),
                                   subtitle.lineLimit(1).id(ViewId("developer.subtitle"))})
                               .layoutPriority(1),
                           Spacer(6),
                           View(toggle).help(developerpage::hooksExplainer(on, codex, copilot)).id(ViewId("developer.switch"))})
                       .frame(FrameSpec{}.minHeight(30)));
  column.push_back(line());
  // With no usage known, the band and the line under it are both left out, so two lines never
  // meet.
  if (const auto& usage = agents->usage()) {
    column.push_back(View(UsageBand{*usage}));
    column.push_back(line());
  }
  if (agents->needsAccessibility()) {
    AmberPill open;
    open.title = "Open Settings";
    open.help = "Open Privacy & Security, Accessibility";
    // The request comes before the settings are opened. Both functions are copied into the
    // closure, and either may be missing.
    open.action = [request = seams.requestAccessibility, settings = seams.openAccessibilitySettings] {
      if (request) request();
      if (settings) settings();
    };
    column.push_back(HStack(VAlign::center, 9,
                            {View(StatusDot{StatusDot::Kind::waiting, 7}),
                             VStack(HAlign::leading, 1,
                                    {words("Allow Halvo to type your answer", 11.5, Font::semibold, Palette::strongInk),
                                     words("Turn on Halvo under Accessibility, then tap your choice again.", 9.5, Font::regular,
                                           Palette::normalInk)
                                         .lineLimit(1)})
                                 .layoutPriority(1),
                             Spacer(6), View(open)})
                         .id(ViewId("developer.accessibility")));
  }

  // The closures below hold the monitor weakly, so a row that is still on screen doesn't keep it
  // alive; once it is gone, a tap does nothing.
  std::weak_ptr<AgentMonitor> weak = agents;
  std::vector<View> list;
  const auto& typed = agents->typed();
  // The list belongs to the monitor and may change before a tap, so the closures take a copy of
  // the id and never a reference to p.
  for (const auto& p : agents->pending()) {
    const auto id = p.id;
    // A prompt that carries questions gets the question row; the others get allow, deny and
    // terminal.
    if (const auto* questions = p.questions()) {
      PendingQuestionRow row;
      row.repo = p.repo;
      row.questions = *questions;
      row.typed = typed.contains(id);
      // The questions are copied along with the id, so typeAnswer receives the ones this row
      // showed when the answer was chosen.
      row.onAnswer = [weak, id, questions = row.questions](AgentAnswer answer) {
        if (auto m = weak.lock()) m->typeAnswer(id, questions, answer);
      };
      row.onDefer = [weak, id] {
        if (auto m = weak.lock()) m->dismissQuestion(id);
      };
      list.push_back(View(row).id(ViewId("developer.prompt." + id)));
    } else {
      PendingPermissionRow row;
      row.approval = p;
      // The results of decide and handBack are dropped here; the list is drawn from pending()
      // again when the monitor's revision changes.
      row.onAllow = [weak, id] {
        if (auto m = weak.lock()) (void)m->decide(id, true);
      };
      row.onDeny = [weak, id] {
        if (auto m = weak.lock()) (void)m->decide(id, false);
      };
      row.onTerminal = [weak, id] {
        if (auto m = weak.lock()) (void)m->handBack(id);
      };
      list.push_back(View(row).id(ViewId("developer.prompt." + id)));
    }
  }
  // Both lists must be empty for the placeholder. A prompt whose session isn't listed still shows
  // its row, and the loop over sessions then adds nothing.
  if (agents->sessions().empty() && agents->pending().empty()) {
    list.push_back(
        VStack(HAlign::center, 6,
               {View(LucideIcon{{"M8 9l-3 3 3 3", "M16 9l3 3-3 3", "M13.5 7l-3 10"}, 22, 1.5}).foregroundColor(kFaint),
                words("No active agents", 13, Font::semibold, Palette::normalInk),
                words(on ? "Zeruzi Code, Codex and Copilot CLI sessions appear here while they run."
                         : "Zeruzi Code, Codex and Copilot CLI sessions appear here while they run. Turn on prompt answering "
                           "above to answer without leaving your editor.",
                      10.5, Font::regular, kFaint)
                    .multilineTextAlignment(TextAlignment::center)
                    .fixedSize(false, true)
                    .frame(FrameSpec{}.maxWidth(330))})
            .frame(FrameSpec{}.maxWidth(infinity))
            .padding(Edge::vertical, 26)
            .id(ViewId("developer.empty")));
  } else {
    const DevActs acts = ctx.env(devenv::devActs);
    for (const auto& s : agents->sessions()) {
      AgentRow row;
      row.session = s;
      row.autoApproved = agents->autoApproved().contains(s.id);
      const auto sid = s.id;
      // The set is read again at the tap: another surface may have changed it since.
      row.onToggleAuto = [weak, sid] {
        if (auto m = weak.lock()) m->setSessionTrusted(!m->autoApproved().contains(sid), sid);
      };
      // A jump needs both a terminal target and a jump function in the environment. The target is
      // copied for the later tap, and the answer to the jump is ignored.
      if (s.termTarget && acts.jump) {
        const auto target = *s.termTarget;
        row.onJump = [jump = acts.jump, target] { jump(target, [](bool) {}); };
      }
      list.push_back(View(row).id(ViewId("developer.row." + s.id)));
    }
  }
  // The scroll area takes the height that is left, which keeps the foot line outside it and in
  // view however long the list grows.
  column.push_back(ScrollView(VStack(HAlign::center, 2, std::move(list)), Axis::vertical)
                       .frame(FrameSpec{}.maxWidth(infinity).maxHeight(infinity).alignment(Alignment::top())));
  column.push_back(words("Answers type straight into the terminal. Waiting agents blink on the closed notch.", 9, Font::regular,
                         kFaint)
                       .lineLimit(1)
                       .frame(FrameSpec{}.maxWidth(infinity).alignment(Alignment::leading())));
  // The setting may have changed while the page was away, so the switch is read again each time it
  // appears. The failed mark is left as it was.
  const auto startWatching = [weak, installed, read] {
    if (auto m = weak.lock()) m->startWatching();
    if (read) installed.set(read());
  };
  return VStack(HAlign::leading, 8, std::move(column))
      .frame(FrameSpec{}.maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()))
      .onAppear(startWatching)
      .id(ViewId("developer"));
}

namespace developerpage {

// The separator is chosen by the item about to be added. With three items, i = 1 gives ", " and i
// = 2, the last, gives " and ".
std::string spoken(const std::vector<std::string>& items) {
  if (items.empty()) return {};
  std::string out = items.front();
  for (std::size_t i = 1; i < items.size(); ++i) {
    out += i + 1 == items.size() ? " and " : ", ";
    out += items[i];
  }
  return out;
}

// The first name is there whatever the flags say, so the list is never empty.
std::vector<std::string> agentNames(bool codex, bool copilot) {
  std::vector<std::string> names{"Zeruzi Code"};
  if (codex) names.push_back("Codex");
  if (copilot) names.push_back("Copilot CLI");
  return names;
}

// One name gives "hook", two or three give "hooks".
std::string installSummary(bool codex, bool copilot) {
  const auto names = agentNames(codex, copilot);
  std::string out = "Installs the ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += " + ";
    out += names[i];
  }
  out += names.size() > 1 ? " hooks" : " hook";
  out += ", turn off any time";
  return out;
}

// The text tells what the next tap would do, so the switched-on case speaks of removal. Its files
// follow the order of agentNames and the same flags; an agent added there needs its file here too.
std::string hooksExplainer(bool on, bool codex, bool copilot) {
  if (on) {
    std::vector<std::string> files{"~/.zeruzi/settings.json"};
    if (codex) files.push_back("~/.codex/hooks.json");
    if (copilot) files.push_back("~/.copilot/hooks/halvo.json");
    std::string out = "Removes Halvo's hooks (";
    out += spoken(files);
    out += "). New sessions fall back to the terminal prompt.";
    return out;
  }
  // With a single agent the file can be named outright; with more, only the agents are listed.
  if (!codex && !copilot)
    return "Adds Zeruzi Code hooks to ~/.zeruzi/settings.json (a backup is kept). Falls back to the terminal prompt whenever "
           "Halvo is closed.";
  std::string out = "Adds hooks for ";
  out += spoken(agentNames(codex, copilot));
  out += " (backups kept).";
  if (codex) out += " Codex asks you to trust the hook once at its next start.";
  if (copilot) out += " Copilot CLI picks the hook up at its next start.";
  out += " Falls back to the terminal prompt whenever Halvo is closed.";
  return out;
}

// The raw value is shown as it is, so changing it changes the label in the session row.
std::string agentName(AgentKind kind) { return std::string(rawValue(kind)); }

// Only the time is given, without a day.
std::string resetTime(const UsageBridge::Window& w, const std::string& locale, const std::string& timeZone) {
  return formatted(platform::DateStyle::none, platform::DateStyle::shortStyle, w.resetsAt, locale, timeZone);
}

// Every label other than "5h" reads as the 7-day window, so a new kind of window needs its own
// case here. The date is included because a weekly reset can be days away.
std::string windowSentence(const std::string& label, const UsageBridge::Window& w, const std::string& locale,
                           const std::string& timeZone) {
  std::string out = "Your Zeruzi account has used ";
  out += std::to_string(w.percent);
  out += "% of its ";
  out += label == "5h" ? "5-hour" : "7-day";
  out += " window. Resets ";
  out += formatted(platform::DateStyle::mediumStyle, platform::DateStyle::shortStyle, w.resetsAt, locale, timeZone);
  out += ".";
  return out;
}

}  // namespace developerpage
}  // namespace halvo
