#pragma once
// The rows of the prompts agents wait on, as the developer page lists them: a permission
// request with In terminal, Deny and Allow; a question with its options as chips, own
// words where the picker takes them, Send, and In terminal. The question row only
// collects the answer: the monitor types it into the terminal's picker.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "features/agents/AgentTypes.hpp"
#include "ui/View.hpp"

namespace halvo {

struct PendingPermissionRow {
  PendingApproval approval;
  std::function<void()> onAllow, onDeny, onTerminal;
  ui::View body(ui::Ctx& ctx) const;
};

// What a question row has collected: chosen option numbers (from 1) and own words per
// question, and which questions have their answer field open.
struct QuestionPicks {
  std::map<int, std::set<int>> picks;
  std::map<int, std::string> texts;
  std::set<int> typing;
  bool operator==(const QuestionPicks&) const = default;

  // A picker that takes own words: single choice with at most kOwnWordsOptions options.
  static constexpr std::size_t kOwnWordsOptions = 8;
  static bool takesOwnWords(const Question& q);
  // One single-choice question and no field open: a tap on an option is the answer.
  bool answersAtOnce(const std::vector<Question>& questions) const;
  // Question i's own words, trimmed; none unless its field is open and they say something.
  std::optional<std::string> typedAnswer(int i) const;
  bool canSend(const std::vector<Question>& questions) const;
  // A tap on option n of question i; the answer when that tap answers at once.
  std::optional<AgentAnswer> chooseOption(int n, int i, const std::vector<Question>& questions);
  void toggleOwnWords(int i, const std::vector<Question>& questions);
  // Per question in order: the options ascending and the own words.
  AgentAnswer answer(const std::vector<Question>& questions) const;
};

struct PendingQuestionRow {
  std::string repo;
  std::vector<Question> questions;
  bool typed = false;
  std::function<void(AgentAnswer)> onAnswer;
  std::function<void()> onDefer;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
