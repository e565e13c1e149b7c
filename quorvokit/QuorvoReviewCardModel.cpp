/*
 * Runs a review card: takes edits to the draft, checks it, hands it to the submit function and
 * publishes the result as a State. The setters emit `changed` only on a real change, so views can
 * redraw on each signal.
 */
#include "quorvokit/QuorvoReviewCardModel.hpp"

namespace halvo {

QuorvoReviewCardModel::QuorvoReviewCardModel(QuorvoApp app, std::shared_ptr<QuorvoReviewAsk> ask, std::string name,
                                             Submit submit, QuorvoReviewSite site)
    : app_(app),
      ask_(std::move(ask)),
      draft_{0, std::move(name), {}},
      submit_(std::move(submit)),
      site_(std::move(site)) {}

std::string QuorvoReviewCardModel::title() const { return "How is " + appName() + " treating you?"; }

std::string QuorvoReviewCardModel::lead() const {
  return "A star rating and a few honest words. It goes on " + site_.name +
         " once we have read it, with your first name, so the next person has something real to go on.";
}

void QuorvoReviewCardModel::setState(State state) {
  if (state_ == state) return;
  state_ = std::move(state);
  changed_.emit();
}

void QuorvoReviewCardModel::setProblem(std::optional<QuorvoReview::Problem> problem) {
  if (problem_ == problem) return;
  problem_ = problem;
  changed_.emit();
}

void QuorvoReviewCardModel::pick(int rating) {
  const bool draftChanged = draft_.rating != rating;
  draft_.rating = rating;
  // Only a rating problem is cleared; a flagged name or text stays flagged. One signal covers both
  // changes.
  if (problem_ == QuorvoReview::Problem::rating) {
    problem_.reset();
    changed_.emit();
  } else if (draftChanged) {
    changed_.emit();
  }
}

void QuorvoReviewCardModel::edit(std::string name, std::string body) {
  if (draft_.name != name || draft_.body != body) {
    draft_.name = std::move(name);
    draft_.body = std::move(body);
    changed_.emit();
  }
  edited();
}

// Clears whichever problem is flagged, even the rating's; the next send() checks again.
void QuorvoReviewCardModel::edited() { setProblem(std::nullopt); }

platform::Task<void> QuorvoReviewCardModel::send() {
  // One request at a time; a failed or sent card sends again (the card offers only "Done"
  // once sent).
  if (state_.kind == State::Kind::sending) co_return;
  // Also clears an old flag when the draft now passes.
  setProblem(QuorvoReview::problem(draft_));
  if (problem_) co_return;
  setState(State::sending());
  // A copy, so edits made while the request runs do not alter what is sent.
  auto draft = draft_;
  SubmitResult result = co_await submit_(std::move(draft));
  if (result) {
    // Recorded before the state changes, so listeners already find the answer stored. A failure
    // records nothing and keeps the draft for another try.
    ask_->sent();
    setState(State::sent());
  } else {
    setState(State::failed(result.error().sentence.value_or(std::string(genericFailure))));
  }
}

}  // namespace halvo
