/*
 * Turns picks and typed text into answers for a list of questions, and keeps one such draft per
 * prompt. Callers take a copy with draft(), change it through toggle() or setTyped(), which act on
 * the question at step, and hand it back with put(). A question holds either picks or a typed
 * answer, as each of these methods clears the other kind. The store signals a put only when it
 * alters what is kept.
 */
#include "features/agents/AnswerDrafts.hpp"

#include "platform/HotKeys.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {
// Without white space and line breaks at both ends, the Unicode ones too.
std::string answerDraftsTrimmed(const std::string& s) { return std::string(platform::trimmed(s)); }

bool isLineBreak(char32_t c) {
  return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}  // namespace

// A character whose first scalar is a line break becomes one space (CR LF is one
// character), then the first 120 characters a person sees remain.
std::string AnswerDraft::cleanedText(const std::string& text) {
  std::string out;
  std::size_t kept = 0;
  for (std::string_view character : platform::characters(text)) {
    if (kept == typedAnswerLimitChars) break;
    const std::u32string scalars = platform::decodeUtf8(std::string(character));
    // The whole character gives way to one space, so "a\r\nb" becomes "a b".
    out += !scalars.empty() && isLineBreak(scalars.front()) ? std::string_view(" ") : character;
    ++kept;
  }
  return out;
}

// A negative count gives an empty draft. Both lists get the same length, which the other methods
// rely on, since count() looks at picks alone.
AnswerDraft AnswerDraft::fresh(int questions) {
  AnswerDraft d;
  const int n = std::max(questions, 0);
  d.picks.assign(static_cast<std::size_t>(n), {});
  d.typed.assign(static_cast<std::size_t>(n), {});
  return d;
}

// The kept text stays untrimmed; " yes " reads as "yes", and blanks alone count as no answer.
std::optional<std::string> AnswerDraft::typedAnswer(int i) const {
  if (i < 0 || i >= count()) return std::nullopt;
  auto t = answerDraftsTrimmed(typed[static_cast<std::size_t>(i)]);
  if (t.empty()) return std::nullopt;
  return t;
}

bool AnswerDraft::isAnswered(int i) const {
  if (i < 0 || i >= count()) return false;
  return !picks[static_cast<std::size_t>(i)].empty() || typedAnswer(i).has_value();
}

void AnswerDraft::setTyped(const std::string& text) {
  if (step < 0 || step >= count()) return;
  const auto i = static_cast<std::size_t>(step);
  typed[i] = cleanedText(text);
  // Blank text leaves the picks standing.
  if (!answerDraftsTrimmed(typed[i]).empty()) picks[i].clear();
}

// A single choice replaces the old one, and picking it again keeps it. With several allowed,
// option 3 on {1, 3} leaves {1}, and once more restores it.
void AnswerDraft::toggle(int option, bool multiSelect) {
  if (step < 0 || step >= count() || option < 1) return;
  const auto i = static_cast<std::size_t>(step);
  typed[i].clear();
  typing = false;
  if (!multiSelect) {
    picks[i] = {option};
  } else if (!picks[i].erase(option)) {
    picks[i].insert(option);
  }
}

// Typed text wins over picks. Picks {3, 1} of options A, B, C read "A, C"; numbers beyond the
// options are skipped.
std::string AnswerDraft::answerText(int i, const std::vector<QuestionOption>& options) const {
  if (i < 0 || i >= count()) return "Not answered";
  if (auto t = typedAnswer(i)) return *t;
  std::string out;
  for (int p : picks[static_cast<std::size_t>(i)]) {
    if (p < 1 || p > static_cast<int>(options.size())) continue;
    if (!out.empty()) out += ", ";
    out += options[static_cast<std::size_t>(p - 1)].label;
  }
  return out.empty() ? "Not answered" : out;
}

bool AnswerDraft::allAnswered() const { return !firstUnanswered().has_value(); }

std::optional<int> AnswerDraft::firstUnanswered() const {
  for (int i = 0; i < count(); ++i)
    if (!isAnswered(i)) return i;
  return std::nullopt;
}

// With three questions, answering index 2 leads to 3, which is count(), the step past the last
// question. Coming from the review, it goes to the first gap instead, or to count() when none is
// left.
std::optional<int> AnswerDraft::nextStep(int after) const {
  if (after >= count() || !isAnswered(after)) return std::nullopt;
  if (!fromReview) return after + 1;
  if (allAnswered()) return count();
  return firstUnanswered();
}

AgentAnswer AnswerDraft::answers() const {
  AgentAnswer a;
  for (int i = 0; i < count(); ++i) {
    const auto& p = picks[static_cast<std::size_t>(i)];
    a.indices.emplace_back(p.begin(), p.end());
    a.texts.push_back(typedAnswer(i));
  }
  return a;
}

AnswerDraft AnswerDraftStore::draft(const std::string& promptID, int questions) const {
  auto it = drafts_.find(promptID);
  // A draft made for another number of questions is passed over, so its indices can't miss the
  // current ones.
  if (it != drafts_.end() && it->second.count() == questions) return it->second;
  return AnswerDraft::fresh(questions);
}

void AnswerDraftStore::put(const std::string& promptID, const AnswerDraft& draft) {
  auto it = drafts_.find(promptID);
  if (it != drafts_.end() && it->second == draft) return;
  drafts_[promptID] = draft;
  changed_.emit();
}

void AnswerDraftStore::keepOnly(const std::set<std::string>& pendingIDs) {
  for (auto it = drafts_.begin(); it != drafts_.end();) {
    if (pendingIDs.count(it->first)) {
      ++it;
      continue;
    }
    it = drafts_.erase(it);
    changed_.emit();
  }
}

}  // namespace halvo
