#pragma once
// The question card: an agent's questions answered one step each on the notch, then a
// review step, and the answer typed into the agent's terminal (or the prompt handed back).
// The answer in progress lives in the monitor's drafts; the card keeps only its motion
// and timing. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "features/agents/AgentMonitor.hpp"
#include "kit/KeyRouter.hpp"
#include "platform/Observation.hpp"
#include "ui/View.hpp"

namespace halvo {

struct AgentCardServices;
class IslandModel;
class NotchViewModel;

struct StepMove {
  int from = 0, to = 0, serial = 0;
  bool operator==(const StepMove&) const = default;
};

struct RowReveal {
  std::string row;
  int serial = 0;
  bool operator==(const RowReveal&) const = default;
};

class QuestionCardModel : public std::enable_shared_from_this<QuestionCardModel> {
 public:
  QuestionCardModel(PendingApproval approval, std::shared_ptr<AgentCardServices> services, std::weak_ptr<NotchViewModel> vm,
                    std::weak_ptr<IslandModel> island = {});

  const PendingApproval& approval() const { return approval_; }
  const std::vector<Question>& questions() const { return *approval_.questions(); }
  int count() const { return static_cast<int>(questions().size()); }
  AnswerDraft draft() const;

  // Card state.
  bool sending() const { return sending_.get(); }
  double shake() const { return shake_.get(); }
  int shakes() const { return shakes_; }
  int moves() const { return moves_; }
  std::optional<StepMove> lastMove() const { return lastMove_.get(); }
  // The move whose old step is still on its way out.
  std::optional<StepMove> leaving() const { return leaving_.get(); }
  std::optional<RowReveal> reveal() const { return reveal_; }

  void pick(int n, bool multiSelect);
  void openOther();
  void typeOther(const std::string& text);
  void submitOther();
  void leaveOther();
  void goTo(int step);
  // The old step of `move` has left: the stage lets it go unless a later move replaced it.
  void leaveEnded(const StepMove& move);
  void goBack();
  void advance();
  bool canSend() const;
  void send();
  void deliver(const AgentAnswer& answer);
  std::optional<std::string> performOnPrompt(const AgentAnswer& answer);
  void handBack();
  void shakeNext();
  void recheckAccessibility();
  void stopTyping();
  // `editing`: a text field of the card is being edited.
  bool handleKey(const KeyRouter::Key& key, bool editing);

  static constexpr double pickAdvanceDelay = 0.3;   // seconds
  static constexpr double otherAdvanceDelay = 0.22;  // seconds
  static constexpr double sendDelay = 0.56;          // seconds
  static constexpr double shakeSettleCheck = 1.6;    // seconds
  // Each offset's spring; the next offset starts when it is logically complete (its response).
  static constexpr double shakeResponse = 0.24;     // seconds
  static constexpr double shakeDamping = 0.62;
  static constexpr double shakeStep = shakeResponse;  // seconds
  static constexpr int shownOptions = 9;

 private:
  void put(const AnswerDraft& d);
  void armAdvance(double delay);
  bool reduceMotion() const;
  PendingApproval approval_;
  std::shared_ptr<AgentCardServices> services_;
  std::weak_ptr<NotchViewModel> vm_;
  std::weak_ptr<IslandModel> island_;
  platform::Published<bool> sending_{false};
  platform::Published<double> shake_{0};
  int shakes_ = 0;
  int moves_ = 0;
  platform::Published<std::optional<StepMove>> leaving_{std::nullopt}, lastMove_{std::nullopt};
  std::optional<RowReveal> reveal_;
  std::shared_ptr<bool> advanceArmed_;  // the pending auto-advance; false once cancelled
};

struct QuestionCard {
  std::shared_ptr<AgentCardServices> services;
  std::weak_ptr<NotchViewModel> vm;
  PendingApproval approval;
  bool operator==(const QuestionCard& o) const {
    return services == o.services && !vm.owner_before(o.vm) && !o.vm.owner_before(vm) && approval == o.approval;
  }
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
