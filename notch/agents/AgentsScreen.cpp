/*
 * Draws the agents' sessions with their actions, then the usage limits and the foot, from what the
 * monitor reports at that moment. The body filters and orders the sessions through listed, pairs
 * them with their waiting prompts and hands every row three callbacks. Those callbacks hold a copy
 * of the screen and lead back to answer, jump and toggleTrust, which ask the monitor again instead
 * of relying on what was drawn. Sections and rows get rising positions for their entrance, so a
 * new section has to take its place in that count.
 */
#include "notch/agents/AgentsScreen.hpp"

#include <algorithm>
#include <cmath>

#include "features/agents/AgentMonitor.hpp"
#include "kit/AgentOrb.hpp"
#include "kit/FocusIn.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/views/SurfaceState.hpp"
#include "notch/agents/AgentPromptHelpers.hpp"
#include "notch/modules/DevActs.hpp"
#include "platform/Log.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "settingkeys/SettingRead.hpp"
#include "ui/Animation.hpp"
#include "ui/Controls.hpp"
#include "ui/Environment.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

constexpr PaletteColor kSecondaryInk = Palette::inkSecondary;
constexpr double kBarWidth = 70;
// Past this many sessions the list scrolls, at this height.
constexpr std::size_t kUnscrolledRows = 8;
constexpr double kScrolledHeight = 428.8;
constexpr double kEmptyMinHeight = 180;

HalvoType titleStyle() { return textStyle(11, HalvoType::Weight::semibold, 1.0, 0, kSecondaryInk); }
HalvoType lineStyle() { return textStyle(11.5, HalvoType::Weight::regular, 1.3, 0, kSecondaryInk); }
HalvoType footStyle() { return textStyle(11.5, HalvoType::Weight::medium, 1.0, 0, kSecondaryInk); }
HalvoType noticeStyle() { return textStyle(12.5, HalvoType::Weight::regular, 1.35, 0, kSecondaryInk); }

View styled(const HalvoType& t, std::string s) { return t.apply(Text(std::move(s))); }
View mark(const View& v, const std::string& name) { return v.modifier(DevProbeMark{name}); }

AgentOrb::Motion motionOf(AgentStatus s) {
  switch (s) {
    case AgentStatus::running: return AgentOrb::Motion::working;
    case AgentStatus::waiting: return AgentOrb::Motion::waiting;
    case AgentStatus::idle: return AgentOrb::Motion::calm;
  }
  // A status outside the enumerators gets the calm orb.
  return AgentOrb::Motion::calm;
}

BoolSetting watchSwitch(AgentKind kind) {
  switch (kind) {
    case AgentKind::zeruziCode: return Settings::watchZeruzi;
    case AgentKind::codex: return Settings::watchCodex;
    case AgentKind::copilot: return Settings::watchCopilot;
  }
  // Every kind has its own switch above; this return covers a value outside the enumerators.
  return Settings::watchZeruzi;
}

// Finds the prompt whose transcript is the session's id; a prompt without a transcript is passed
// over, and the first match wins. The result points into the given vector, so it must not be used
// after that vector is changed or gone.
const PendingApproval* promptOf(const AgentSession& s, const std::vector<PendingApproval>& pending) {
  for (const auto& p : pending)
    if (p.transcript && *p.transcript == s.id) return &p;
  return nullptr;
}

View usageLine(const AgentSessionsReading::UsageLine& line) {
  const PaletteColor fill = line.isHot ? Palette::red : Palette::ink;
  // The share is held between 0 and 1 so the bar stays inside its track, while the text below
  // keeps the reported figure. At 45 percent the fill is 31.5 wide out of 70; at 130 percent it is
  // the full 70.
  const double share = std::clamp(line.percent / 100.0, 0.0, 1.0);
  View bar = ZStack(Alignment::leading(),
                    {View(Shape::capsule().fill(Palette::fill)).frame(kBarWidth, 4),
                     View(Shape::capsule().fill(fill)).frame(share * kBarWidth, 4)})
                 .frame(kBarWidth, 4, Alignment::leading());
  // One line each, at their own width: the row's spacer gives way first.
  std::vector<View> parts{styled(lineStyle(), line.name).lineLimit(1).fixedSize(), bar};
  HalvoType percent = lineStyle();
  // Tabular digits are equally wide, so the text does not shift when one digit replaces another.
  percent.numerals = HalvoType::Numerals::tabular;
  percent.ink = fill;
  parts.push_back(styled(percent, std::to_string(line.percent) + "%").lineLimit(1).fixedSize());
  if (line.resets) parts.push_back(styled(lineStyle(), *line.resets).lineLimit(1).fixedSize());
  return HStack(VAlign::center, 7, std::move(parts)).accessibilityElement(AccessibilityChildren::combine);
}

}  // namespace

// --- The session row ---

View AgentScreenRow::body(Ctx&) const {
  // The waiting status decides three things in this row: whether Answer or the jump button is
  // shown, how the orb moves and whether the ground is tinted.
  const bool waiting = session.status == AgentStatus::waiting;
  const Tint tint = agentTint(session.agent);
  std::vector<View> items;
  items.push_back(View(AgentOrb{paletteAgent(session.agent), 26, motionOf(session.status), true}).frame(26, 26));
  // The title column takes the width that is left, which pushes the token count and the buttons to
  // the trailing edge.
  items.push_back(VStack(HAlign::leading, 2,
                         {View(AgentSessionTitle{session}),
                          View(AgentSessionLine{line, kSecondaryInk, session.status == AgentStatus::running})})
                      .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading())));
  if (auto count = tokenCountText(session.tokens)) {
    // The italic goes on the run itself: a style's run already carries its upright font.
    Font italic = textStyle(13, HalvoType::Weight::medium).font();
    italic.italic = true;
    items.push_back(View(Text(*count).font(italic)).lineLimit(1).fixedSize());
  }
  if (waiting) {
    HalvoButton answer;
    answer.title = "Answer";
    answer.kind = HalvoButton::Kind::tinted(tint);
    answer.size = HalvoButton::Size::small;
    answer.action = onAnswer;
    // A session can be waiting without a prompt the notch can show; the help text then points to
    // the terminal, which is also where AgentsScreen::answer goes in that case.
    items.push_back(mark(View(answer).help(prompt ? "Answer on the notch" : "Answer in its terminal"), "agents.answer." + session.id));
  } else {
    // The terminal is known once the session carries a target. Until then the help text gives the
    // reason, and AgentsScreen::jump says much the same if it is called anyway.
    const bool known = session.termTarget.has_value();
    items.push_back(mark(View(DevRowButton{Glyph::jump,
                                           known ? "Jump to its terminal"
                                                 : "Halvo learns this session's terminal the first time it asks you something",
                                           false, known, onJump}),
                         "agents.jump." + session.id));
  }
  // The trust button stands in both cases, so a session can be trusted while it waits as well as
  // while it runs.
  items.push_back(mark(View(DevRowButton{Glyph::zap,
                                         trusted ? "Allowing this session's prompts; tap to go back to asking"
                                                 : "Allow the rest of this session",
                                         trusted, true, onTrust}),
                       "agents.zap." + session.id));
  // A session that does not wait gets the same ground at zero opacity, so the row's structure
  // stays the same when its status changes.
  const Color ground = Palette::swatch(paletteAgent(session.agent)).opacity(waiting ? 0.14 : 0);
  return mark(HStack(VAlign::center, 12, std::move(items))
                  .padding(EdgeInsets{9, 10, 9, 10})
                  .background(View(Shape::roundedRect(14).fill(ground)))
                  .accessibilityElement(AccessibilityChildren::contain),
              "agents.row." + session.id);
}

// --- Usage, foot, empty state, Accessibility ---

double AgentsUsageRow::titleColumnWidth() {
  // Measured once, on the first call, and kept for the life of the program. Rounded up so the
  // wider title is not cut by a fraction. The two texts must match the titles AgentsScreen::body
  // passes in; a further title has to be measured here too.
  static const double width =
      std::ceil(std::max(titleStyle().width("Zeruzi limits"), titleStyle().width("Codex limits")));
  return width;
}

View AgentsUsageRow::body(Ctx&) const {
  // Equal minimum and maximum fix the column's width, so the bars of both rows start at the same
  // place.
  std::vector<View> parts{styled(titleStyle(), title).lineLimit(1).frame(FrameSpec{}.minWidth(titleColumnWidth()).maxWidth(titleColumnWidth()).alignment(Alignment::leading()))};
  for (const auto& line : lines) parts.push_back(usageLine(line));
  parts.push_back(Spacer(0));
  return mark(HStack(VAlign::center, 18, std::move(parts)).padding(EdgeInsets{4, 6, 0, 6}), probe);
}

View AgentsFoot::body(Ctx&) const {
  std::vector<View> parts{glyphs::view(Glyph::keyboard, 9.1, Font::medium, 13).frame(13, 13).accessibilityHidden(),
                          styled(footStyle(), "Answers type straight into the terminal").lineLimit(1).fixedSize(), Spacer(12)};
  // No value leaves the words out, whereas a value of zero would still read "Team rules: 0 on".
  if (rulesOn) parts.push_back(styled(footStyle(), "Team rules: " + std::to_string(*rulesOn) + " on").lineLimit(1).fixedSize());
  return HStack(VAlign::center, 6, std::move(parts)).foregroundColor(kSecondaryInk).padding(EdgeInsets{0, 6, 0, 6});
}

std::string AgentsEmptyScreen::sentence(bool answering) {
  return answering ? "No agents running. Zeruzi Code, Codex and Copilot CLI sessions show up here while they run."
                   : "No agents running. Turn on answering to reply to Zeruzi Code, Codex and Copilot CLI from the notch.";
}

View AgentsEmptyScreen::body(Ctx&) const {
  SurfaceState state{SurfaceState::Kind::empty, Glyph::sparkle, sentence(answering), std::nullopt};
  // The button is offered only while answering is off, in step with the sentence that suggests
  // turning it on.
  if (!answering) state.action = SurfaceState::Action{"Turn on answering", turnOnAnswering};
  return View(SurfaceStateView{state, SurfaceStateView::Layout::regular, std::nullopt})
      .frame(FrameSpec{}.maxWidth(INFINITY).minHeight(kEmptyMinHeight));
}

View AgentsAccessibilityRow::body(Ctx&) const {
  HalvoButton open;
  open.title = "Open Privacy Settings";
  open.size = HalvoButton::Size::small;
  // This is the row's own callback field, which hides the free function of the same name inside
  // this method.
  open.action = openAccessibilitySettings;
  return HStack(VAlign::center, 12,
                {glyphs::view(Glyph::permission, 15.4, Font::regular, 22).frame(22, 22).foregroundColor(Palette::inkTertiary).accessibilityHidden(),
                 styled(noticeStyle(), "Halvo needs Accessibility to type your answers into the terminal.")
                     .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading())),
                 View(open)})
      .padding(EdgeInsets{9, 10, 9, 10})
      .background(View(Shape::roundedRect(14).fill(Palette::hairline)));
}

// --- The screen ---

std::vector<AgentSession> AgentsScreen::listed(const std::vector<AgentSession>& sessions,
                                               const std::function<std::optional<bool>(const std::string&)>& storedBool) {
  // Filtering comes before ordering, so sessions of an unwatched agent take no place in the list
  // or in the count that sets positions and scrolling.
  std::vector<AgentSession> kept;
  for (const auto& s : sessions)
    if (Settings::read(storedBool, watchSwitch(s.agent))) kept.push_back(s);
  return AgentSessionsReading::waitingFirst(kept);
}

// Each of the two keys is settled by itself and one that is on is enough. With questions stored as
// off, commands not stored and the fallback on, the result is true; with both stored as off it is
// false whatever the fallback says.
bool AgentsScreen::answering(const std::function<std::optional<bool>(const std::string&)>& storedBool,
                             const std::function<bool()>& answerPromptsOnNotch) {
  auto read = [&](std::string_view key) { return storedBool ? storedBool(std::string(key)) : std::nullopt; };
  // Without the callback the setting's built-in default stands in.
  const bool fallback = answerPromptsOnNotch ? answerPromptsOnNotch() : Settings::answerPromptsOnNotch.fallback;
  return read(Settings::agentQuestionsInNotchKey).value_or(fallback) || read(Settings::agentCommandsInNotchKey).value_or(fallback);
}

void AgentsScreen::answer(const AgentSession& session, const DevActs& acts) const {
  // Looked up again at the tap, because the prompt may have been answered or have arrived since
  // the row was drawn.
  const auto waiting = agents ? agents->pendingNotTyped() : std::vector<PendingApproval>{};
  if (promptOf(session, waiting)) {
    // Leaving the screen is the whole action here; the prompt is then answered on the notch
    // itself.
    if (seams.closeScreen) seams.closeScreen();
    return;
  }
  jump(session, acts);
}

void AgentsScreen::jump(const AgentSession& session, const DevActs& acts) const {
  // Messages go to the log when no toast callback was given, so say can be called below without a
  // check.
  auto say = seams.say ? seams.say : [](const std::string& line) { platform::Log::line(line); };
  if (!session.termTarget) {
    say("Halvo learns this session's terminal the first time it asks you something.");
    return;
  }
  if (!acts.jump) return;
  // The result callback holds its own copy of say, as it may run after this method has returned.
  acts.jump(*session.termTarget, [say](bool reached) {
    if (!reached) say("Couldn't reach that terminal. Is it still open?");
  });
}

void AgentsScreen::toggleTrust(const AgentSession& session) const {
  if (!agents) return;
  // Flips what the monitor holds now, not the trusted flag the row was drawn with. A session
  // missing from the set counts 0 and so becomes trusted.
  agents->setSessionTrusted(!agents->autoApproved().count(session.id), session.id);
}

View AgentsScreen::body(Ctx& ctx) const {
  // Everything below uses the monitor without a further check, so this has to come first.
  if (!agents) return EmptyView();
  (void)agents->revision();  // drawn again whenever the monitor changes
  const auto change = ctx.env(kitenv::surfaceChange);
  const bool reduce = ctx.env(ui::env::reduceMotion);
  const auto sessions = listed(agents->sessions(), seams.storedBool);
  // Kept in a local for the whole drawing, since promptOf returns pointers into it.
  const auto waiting = agents->pendingNotTyped();
  const auto now = std::chrono::time_point_cast<platform::Clock::WallTime::duration>(agents->now());
  const int n = static_cast<int>(sessions.size());
  std::vector<View> sections;
  auto enter = [&](View v, int position) { sections.push_back(focusIn(v, position, change)); };
  if (agents->needsAccessibility()) {
    auto request = seams.requestAccessibility;
    // The callback is copied out and the shared pointer is captured too, so the button works after
    // this drawing has ended and the monitor lives as long as the button may call it.
    enter(View(AgentsAccessibilityRow{[request, monitor = agents] {
            if (request) request();
            openAccessibilitySettings(monitor.get());
          }}),
          1);
  }
  // The list is the filtered one, so this also shows when agents run but their watch switches are
  // off.
  if (sessions.empty()) {
    auto open = seams.openAgentSettings;
    enter(View(AgentsEmptyScreen{answering(seams.storedBool, seams.answerPromptsOnNotch), [open] {
            if (open) open();
          }}),
          1);
  } else {
    // The row callbacks outlive this call, so they capture a copy of the screen, which shares
    // ownership of the monitor, instead of this.
    const AgentsScreen self = *this;
    const DevActs acts = ctx.env(devenv::devActs);
    std::vector<View> rows;
    for (int i = 0; i < n; ++i) {
      const auto& s = sessions[static_cast<std::size_t>(i)];
      const PendingApproval* prompt = promptOf(s, waiting);
      // The status words draw on all pending prompts, while the row's prompt comes from the
      // narrower pendingNotTyped list. The prompt is copied into the row, so no pointer into the
      // local vector escapes.
      AgentScreenRow row{s,
                         s.statusWords(agents->pending(), now),
                         prompt ? std::optional<PendingApproval>(*prompt) : std::nullopt,
                         agents->autoApproved().count(s.id) > 0,
                         [self, s, acts] { self.answer(s, acts); },
                         [self, s, acts] { self.jump(s, acts); },
                         [self, s] { self.toggleTrust(s); }};
      // Insertion has an identity transition because focusIn already handles the entrance; removal
      // plays the focus-out effect. The session's id gives the row its identity, so it moves with
      // its session when the order changes instead of being rebuilt.
      rows.push_back(focusIn(View(row), i + 1, change)
                         .transition(Transition::asymmetric(
                             Transition::identity(),
                             Transition::modifier(FocusOutEffect{true, reduce}, FocusOutEffect{false, reduce})
                                 .animation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.18, 1.0, 0.05))))
                         .id(s.id));
    }
    // The ids in their order are the value the list's animation watches: rows added, removed or
    // reordered set it off, a changed status line alone does not. The line break keeps
    // neighbouring ids from running together, as "a", "bc" and "ab", "c" would.
    std::string ids;
    for (const auto& s : sessions) ids += s.id + "\n";
    View list = VStack(HAlign::center, 6, std::move(rows))
                    .animation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.46, 0.84), ids);
    // Eight rows still stand at their natural height; the ninth brings the scroll view.
    if (sessions.size() > kUnscrolledRows) list = ScrollView(list).frame(std::nullopt, kScrolledHeight);
    // Added without enter, because the rows inside already have their own entrance.
    sections.push_back(list);
  }
  // Continues after the last row: four rows take 1 to 4 and the next section gets 5. The empty
  // screen holds position 1, hence the minimum. The counter rises only where a section is really
  // added, so a missing usage row leaves no gap.
  int position = std::max(n, 1);
  const auto zeruzi = AgentSessionsReading::usageLines(agents->usage());
  if (!zeruzi.empty()) enter(View(AgentsUsageRow{"Zeruzi limits", zeruzi, "agents.zeruziLimits"}), ++position);
  const auto codex = AgentSessionsReading::usageLines(agents->codexUsage());
  // The Codex limits follow the Codex watch switch; the Zeruzi limits above depend on having lines
  // alone.
  const bool codexWatched = Settings::read(seams.storedBool, Settings::watchCodex);
  if (codexWatched && !codex.empty()) enter(View(AgentsUsageRow{"Codex limits", codex, "agents.codexLimits"}), ++position);
  enter(View(AgentsFoot{AgentSessionsReading::rulesInForce(agents->teamPolicy)}).padding(Edge::top, 6), ++position);
  return VStack(HAlign::leading, 6, std::move(sections))
      .frame(FrameSpec{}.maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()));
}

}  // namespace halvo
