#pragma once
// Half-made answers to an agent's questions, one per prompt, kept in memory while the
// prompt waits, so a question card that closes and opens again finds its answers; the
// permission sheet keeps its "Allow the rest of this session" choice here too.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "features/agents/AgentTypes.hpp"
#include "platform/Signal.hpp"

namespace halvo {

struct AnswerDraft {
  int step = 0;
  std::vector<std::set<int>> picks{};  // option numbers, counted from 1
  std::vector<std::string> typed{};
  bool typing = false;
  bool fromReview = false;
  bool trustSession = false;

  static AnswerDraft fresh(int questions);
  int count() const { return static_cast<int>(picks.size()); }
  std::optional<std::string> typedAnswer(int i) const;
  bool isAnswered(int i) const;
  void setTyped(const std::string& text);
  // A typed answer as it is kept and typed: each line break one space, the first 120 characters.
  static std::string cleanedText(const std::string& text);
  void toggle(int option, bool multiSelect);
  std::string answerText(int step, const std::vector<QuestionOption>& options) const;
  bool allAnswered() const;
  std::optional<int> firstUnanswered() const;
  std::optional<int> nextStep(int after) const;
  // Per question the picks in ascending order, and the trimmed typed text or none.
  AgentAnswer answers() const;
  bool operator==(const AnswerDraft&) const = default;
};

inline constexpr std::size_t typedAnswerLimitChars = 120;

class AnswerDraftStore {
 public:
  AnswerDraft draft(const std::string& promptID, int questions) const;
  void put(const std::string& promptID, const AnswerDraft& draft);
  // Removes the drafts of prompts no longer pending, one notice per removal.
  void keepOnly(const std::set<std::string>& pendingIDs);
  const std::map<std::string, AnswerDraft>& drafts() const { return drafts_; }
  platform::Signal<>& changed() { return changed_; }

 private:
  std::map<std::string, AnswerDraft> drafts_;
  platform::Signal<> changed_;
};

}  // namespace halvo
