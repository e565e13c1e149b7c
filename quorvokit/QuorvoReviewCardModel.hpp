#pragma once
// The state behind a review card: the draft, the field to flag, and sending. Main thread
// only; `changed` is emitted after a published value (draft, state, problem) changed.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Result.hpp"
#include "platform/Signal.hpp"
#include "platform/Task.hpp"
#include "quorvokit/QuorvoReview.hpp"
#include "quorvokit/QuorvoReviewAsk.hpp"

namespace halvo {

class QuorvoReviewCardModel {
 public:
  struct State {
    enum class Kind { editing, sending, sent, failed };
    Kind kind = Kind::editing;
    std::string message;  // failed: the sentence to show
    static State editing() { return {}; }
    static State sending() { return {Kind::sending, {}}; }
    static State sent() { return {Kind::sent, {}}; }
    static State failed(std::string message) { return {Kind::failed, std::move(message)}; }
    bool operator==(const State&) const = default;
  };
  // A failed submit step, with its sentence when it has one.
  struct SubmitFailure {
    std::optional<std::string> sentence;
  };
  using SubmitResult = platform::Result<void, SubmitFailure>;
  using Submit = std::function<platform::Task<SubmitResult>(QuorvoReview::Draft)>;

  static constexpr std::string_view genericFailure = "The site did not take it just now. Try again in a minute.";

  QuorvoReviewCardModel(QuorvoApp app, std::shared_ptr<QuorvoReviewAsk> ask, std::string name, Submit submit,
                        QuorvoReviewSite site);

  QuorvoApp app() const { return app_; }
  QuorvoReviewAsk& ask() const { return *ask_; }
  const QuorvoReview::Draft& draft() const { return draft_; }
  const State& state() const { return state_; }
  const std::optional<QuorvoReview::Problem>& problem() const { return problem_; }
  const QuorvoReviewSite& site() const { return site_; }
  platform::Signal<>& changed() { return changed_; }

  std::string appName() const { return QuorvoReview::displayName(app_); }
  std::string title() const;
  std::string lead() const;
  static std::string_view thanks() { return "Thank you. It is in the queue and goes up once it has been read."; }

  void pick(int rating);
  // The user changed the name or the text.
  void edit(std::string name, std::string body);
  void edited();
  // Checks the draft; a valid one goes to the submit step. Run it on the main loop; the
  // model must outlive it.
  platform::Task<void> send();
  void later() { ask_->later(); }
  void never() { ask_->never(); }

 private:
  void setState(State state);
  void setProblem(std::optional<QuorvoReview::Problem> problem);

  QuorvoApp app_;
  std::shared_ptr<QuorvoReviewAsk> ask_;
  QuorvoReview::Draft draft_;
  State state_;
  std::optional<QuorvoReview::Problem> problem_;
  Submit submit_;
  QuorvoReviewSite site_;
  platform::Signal<> changed_;
};

}  // namespace halvo
