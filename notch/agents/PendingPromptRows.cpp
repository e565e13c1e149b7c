/*
 * Draws the compact rows for prompts that wait on the user and holds the selection rules of the
 * question row. The permission row keeps no state and just wires its callbacks to buttons. The
 * question row keeps a QuestionPicks value in view state; a tap copies it, changes the copy
 * through chooseOption or toggleOwnWords, and sets it back. An answer reaches onAnswer straight
 * from an option tap when answersAtOnce holds, or else through the send closure, which Send and
 * the text field's submit share.
 */
#include "notch/agents/PendingPromptRows.hpp"

#include <algorithm>

#include "features/agents/AgentSessionsReading.hpp"
#include "kit/controls/Gauges.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/Pills.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "ui/Controls.hpp"
#include "ui/Views.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

using namespace ui;

namespace {

const ui::Color kPendingPromptRowsPrimary = Palette::strongInk;
const ui::Color kPendingPromptRowsSecondary = Palette::normalInk;
const std::vector<std::string> kCheck{"M20 6L9 17l-5-5"};
const std::vector<std::string> kPencil{"M12 20h9", "M16.5 3.5a2.12 2.12 0 0 1 3 3L7 19l-4 1 1-4z"};

View pendingPromptRowsWords(const std::string& text, double size, int weight, Color ink) {
  return plainText(text, size, weight, ink);
}

// "Lead · repo" on one line.
View titleLine(const std::string& lead, const std::string& repo) {
  // The stack has no spacing, so the gap around the dot comes from these spaces. The lead has the
  // higher layout priority, so the repo is shortened first.
  std::string tail = " \u00b7 ";
  tail += repo;
  return HStack(VAlign::firstTextBaseline, 0,
                {pendingPromptRowsWords(lead, 11.5, Font::semibold, kPendingPromptRowsPrimary).lineLimit(1).layoutPriority(1),
                 pendingPromptRowsWords(tail, 11.5, Font::regular, Palette::faintInk).lineLimit(1)});
}

// The height and the rectangular content shape make the area around the small label clickable too;
// inset widens it sideways, and the question footer passes 0.
View inTerminal(const std::string& help, std::function<void()> action, double inset) {
  return Button(pendingPromptRowsWords("In terminal", 10, Font::medium, kPendingPromptRowsSecondary)
                    .padding(Edge::horizontal, inset)
                    .frame(std::nullopt, 24)
                    .contentShape(Shape::rect()),
                std::move(action))
      .buttonStyle(NoPressStyle{})
      .help(help)
      .fixedSize()
      .id(ViewId("prompt.terminal"));
}

View chip(std::optional<std::vector<std::string>> icon, Color iconInk, const std::string& label, bool selected,
          const std::string& help, bool disabled, std::function<void()> action, const std::string& id) {
  std::vector<View> items;
  if (icon) items.push_back(View(LucideIcon{*icon, 9, 2.8}).foregroundColor(iconInk).accessibilityHidden(true));
  items.push_back(pendingPromptRowsWords(label, 10.5, Font::medium, selected ? kPendingPromptRowsPrimary : kPendingPromptRowsSecondary).lineLimit(1));
  return Button(chipBackground(HStack(VAlign::center, 5, std::move(items)).padding(Edge::horizontal, 10).frame(std::nullopt, 24),
                               selected)
                    .contentShape(Shape::capsule()),
                std::move(action))
      .buttonStyle(NoPressStyle{})
      .help(help)
      .disabled(disabled)
      .fixedSize()
      .id(ViewId(id));
}

}  // namespace

View PendingPermissionRow::body(Ctx&) const {
  const auto face = approvalHeadline(approval, 0);
  // A command reads best from its start; a path or address by its two ends.
  const bool cutAtEnd = face.mono && face.lead.ends_with("run");
  Font detailFont = Font::system(10, Font::regular);
  if (face.mono) detailFont = detailFont.monospaced();
  QuietPill deny;
  deny.title = "Deny";
  deny.help = "Deny this from the notch";
  deny.action = onDeny;
  AmberPill allow;
  allow.title = "Allow";
  allow.help = "Allow this from the notch";
  allow.action = onAllow;
  return HStack(VAlign::center, 9,
                {View(StatusDot{StatusDot::Kind::waiting, 7}),
                 VStack(HAlign::leading, 1,
                        {titleLine(face.lead, approval.repo),
                         Text(face.detail)
                             .font(detailFont)
                             .foregroundColor(kPendingPromptRowsSecondary)
                             .lineLimit(1)
                             .truncationMode(cutAtEnd ? TruncationMode::tail : TruncationMode::middle)
                             .id(ViewId("prompt.detail"))}),
                 Spacer(8), inTerminal("Hand this prompt back to the terminal and answer there", onTerminal, 6),
                 View(deny).id(ViewId("prompt.deny")), View(allow).id(ViewId("prompt.allow"))})
      .padding(Edge::vertical, 5);
}

// Eight options still allow own words, nine do not. A single-choice question without options
// passes too, so it can be answered by typing.
bool QuestionPicks::takesOwnWords(const Question& q) { return !q.multiSelect && q.options.size() <= kOwnWordsOptions; }

// Opening the field makes this false, so the row shows Send, and an option tap is then recorded
// instead of sent.
bool QuestionPicks::answersAtOnce(const std::vector<Question>& questions) const {
  return questions.size() == 1 && !questions[0].multiSelect && typing.empty();
}

std::optional<std::string> QuestionPicks::typedAnswer(int i) const {
  // Text stays in texts after its field closes, so the open flag decides whether it counts.
  // Reopening the field shows it again.
  if (!typing.contains(i)) return std::nullopt;
  const auto t = texts.find(i);
  // A field that was opened but not typed in has no entry and counts as blank. "  blue " gives
  // "blue", and spaces alone give no answer.
  std::string said(t == texts.end() ? std::string_view() : platform::trimmed(t->second));
  if (said.empty()) return std::nullopt;
  return said;
}

bool QuestionPicks::canSend(const std::vector<Question>& questions) const {
  for (int i = 0; i < static_cast<int>(questions.size()); ++i) {
    // An entry with an empty set counts as no pick: one remains after the last option of a
    // multi-select is tapped off, or after own words clear a single choice.
    const auto p = picks.find(i);
    if ((p == picks.end() || p->second.empty()) && !typedAnswer(i)) return false;
  }
  return true;
}

std::optional<AgentAnswer> QuestionPicks::chooseOption(int n, int i, const std::vector<Question>& questions) {
  // Checked first, and picks stay unchanged: the answer is built from the tap alone. Option 2
  // gives indices {{2}} and one empty text slot.
  if (answersAtOnce(questions)) return AgentAnswer{{{n}}, {std::nullopt}};
  if (i < 0 || i >= static_cast<int>(questions.size())) return std::nullopt;
  // In a single choice the new option replaces the old one and closes the own-words field, so an
  // option and own words do not count together.
  if (!questions[i].multiSelect) {
    picks[i] = {n};
    typing.erase(i);
  } else if (!picks[i].erase(n)) {
    // erase found nothing, so n is added. Tapping 3, 1 and 3 again leaves {1}.
    picks[i].insert(n);
  }
  return std::nullopt;
}

void QuestionPicks::toggleOwnWords(int i, const std::vector<Question>& questions) {
  // erase returns 0 for a closed field, so this both tests and closes. Picks cleared on opening
  // are not brought back.
  if (typing.erase(i)) return;
  typing.insert(i);
  // Without this, a single choice would be answered with an option and a text at the same time.
  if (i >= 0 && i < static_cast<int>(questions.size()) && !questions[i].multiSelect) picks[i] = {};
}

AgentAnswer QuestionPicks::answer(const std::vector<Question>& questions) const {
  AgentAnswer a;
  for (int i = 0; i < static_cast<int>(questions.size()); ++i) {
    const auto p = picks.find(i);
    // Both lists get an entry per question, even an empty one, so position i means question i in
    // each. Picks 3 and 1 on the first question and "blue" typed on the second give indices {{1,
    // 3}, {}} and texts {none, "blue"}.
    a.indices.push_back(p == picks.end() ? std::vector<int>{} : std::vector<int>(p->second.begin(), p->second.end()));
    a.texts.push_back(typedAnswer(i));
  }
  return a;
}

View PendingQuestionRow::body(Ctx& ctx) const {
  auto state = ctx.state("picks", QuestionPicks{});
  // A snapshot for drawing. The callbacks call state.get() again when they run, since the picks
  // may have changed by then.
  const QuestionPicks picks = state.get();
  const auto qs = questions;
  const bool locked = typed;
  // The text field's submit gets here without passing the Send button, so the conditions that
  // disable the button are checked again.
  const auto send = [state, qs, onAnswer = onAnswer, locked] {
    const auto p = state.get();
    if (locked || !p.canSend(qs)) return;
    if (onAnswer) onAnswer(p.answer(qs));
  };
  std::vector<View> parts;
  parts.push_back(HStack(VAlign::center, 9,
                         {View(StatusDot{StatusDot::Kind::waiting, 7}), titleLine("Needs an answer", repo), Spacer(0)}));
  for (int i = 0; i < static_cast<int>(questions.size()); ++i) {
    const auto& q = questions[i];
    std::vector<View> block;
    if (!q.header.empty()) block.push_back(pendingPromptRowsWords(q.header, 9, Font::medium, Palette::faintInk));
    block.push_back(pendingPromptRowsWords(q.text, 10.5, Font::regular, kPendingPromptRowsSecondary).fixedSize(false, true));
    std::vector<View> choices;
    const auto chosen = picks.picks.find(i);
    for (int n = 1; n <= static_cast<int>(q.options.size()); ++n) {
      const auto& o = q.options[n - 1];
      const bool on = chosen != picks.picks.end() && chosen->second.contains(n);
      choices.push_back(chip(on ? std::optional(kCheck) : std::nullopt, kPendingPromptRowsPrimary, o.label, on,
                             o.description.empty() ? o.label : o.description, locked,
                             [state, qs, n, i, onAnswer = onAnswer] {
                               auto p = state.get();
                               // When the tap answers at once, the changed copy is dropped and the
                               // stored state stays as it was.
                               const auto now = p.chooseOption(n, i, qs);
                               if (now) {
                                 if (onAnswer) onAnswer(*now);
                                 return;
                               }
                               state.set(std::move(p));
                             },
                             "prompt.option." + std::to_string(i) + "." + std::to_string(n)));
    }
    const bool open = picks.typing.contains(i);
    if (QuestionPicks::takesOwnWords(q))
      choices.push_back(chip(open ? kCheck : kPencil, open ? kPendingPromptRowsPrimary : kPendingPromptRowsSecondary, "Type something", open,
                             "Answer in your own words; Halvo types it into the picker", locked,
                             [state, qs, i] {
                               auto p = state.get();
                               p.toggleOwnWords(i, qs);
                               state.set(std::move(p));
                             },
                             "prompt.ownWords." + std::to_string(i)));
    if (open) {
      // The setter starts from the latest state, so an edit keeps the choices made on other
      // questions. Spaces stay as typed; typedAnswer trims them when the answer is read.
      Binding<std::string> text(
          [state, i] {
            const auto& t = state.get().texts;
            const auto it = t.find(i);
            return it == t.end() ? std::string() : it->second;
          },
          [state, i](std::string v) {
            auto p = state.get();
            p.texts[i] = std::move(v);
            state.set(std::move(p));
          });
      // Submitting tries to send the whole row, not this question alone, and does nothing while
      // another question is unanswered.
      choices.push_back(TextField(text, "Your answer")
                            .font(Font::system(10.5))
                            .foregroundColor(kPendingPromptRowsPrimary)
                            .onSubmit(send)
                            .padding(Edge::horizontal, 10)
                            .frame(std::nullopt, 24)
                            .frame(FrameSpec{}.maxWidth(320).alignment(Alignment::leading()))
                            .background(Shape::capsule().fill(Palette::wash055))
                            .disabled(locked)
                            .id(ViewId("prompt.field." + std::to_string(i))));
    }
    block.push_back(VStack(HAlign::leading, 3, std::move(choices)));
    parts.push_back(VStack(HAlign::leading, 5, std::move(block)).padding(Edge::leading, 16).id(ViewId("prompt.question." + std::to_string(i))));
  }
  std::vector<View> foot{inTerminal("Dismiss this and answer in the terminal picker instead", onDefer, 0), Spacer(6)};
  // Once typed is set, the chips and fields are locked and this note takes Send's place, but In
  // terminal stays usable.
  if (typed) {
    foot.push_back(pendingPromptRowsWords("Typed into the terminal. If it is still asking, finish there.", 10, Font::regular, Palette::faintInk).lineLimit(1));
  } else if (!picks.answersAtOnce(questions)) {
    // A lone single-choice question gets no Send until its own-words field opens, because a tap on
    // an option already answers it.
    AmberPill pill;
    pill.title = "Send";
    pill.disabled = !picks.canSend(questions);
    pill.action = send;
    foot.push_back(View(pill).id(ViewId("prompt.send")));
  }
  parts.push_back(HStack(VAlign::center, 8, std::move(foot)).padding(Edge::leading, 16));
  return VStack(HAlign::leading, 7, std::move(parts)).padding(Edge::vertical, 5);
}

}  // namespace halvo
