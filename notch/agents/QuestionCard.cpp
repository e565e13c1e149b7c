/*
 * Runs the card that leads through an agent's questions step by step and ends on a review. The
 * answers live in a draft that services_->agents keeps under the approval's id; the model fetches
 * a copy with draft(), changes it and stores it with put(), and body draws from it. Steps 0 to n -
 * 1 are the questions and step n is the review. A single-choice pick or a submitted text arms a
 * delayed advance(), which moves on through goTo() or, on the review, calls send(). After a short
 * delay deliver() hands the answer over and closes the panel if the prompt is settled.
 */
#include "notch/agents/QuestionCard.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

#include "activity/LiveActivityCoordinator.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/layouts/FadingScroll.hpp"
#include "kit/layouts/ShelfLayouts.hpp"
#include "kit/style/HalvoType.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/SharedFlight.hpp"
#include "notch/ShellRootView.hpp"
#include "notch/faces/CompactWings.hpp"
#include "notch/agents/AgentCards.hpp"
#include "notch/agents/AgentOrbFlight.hpp"
#include "notch/agents/AgentPromptHelpers.hpp"
#include "notch/agents/QuestionRows.hpp"
#include "notch/agents/QuestionStage.hpp"
#include "notch/faces/AgentFaces.hpp"
#include "platform/Log.hpp"
#include "ui/Controls.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

using PanelState = NotchViewModel::PanelState;

// No reason means the answer was accepted. The others are matched word for word, so a changed
// wording where they are produced would leave the card open on a prompt that is already done.
bool settledReason(const std::optional<std::string>& reason) {
  return !reason || *reason == "the prompt was already answered or handed back" ||
         *reason == "the answer was already typed into the terminal" || *reason == "the activity already left the notch";
}

}  // namespace

QuestionCardModel::QuestionCardModel(PendingApproval approval, std::shared_ptr<AgentCardServices> services,
                                     std::weak_ptr<NotchViewModel> vm, std::weak_ptr<IslandModel> island)
    : approval_(std::move(approval)), services_(std::move(services)), vm_(std::move(vm)), island_(std::move(island)) {}

// Returns a copy: a change to it has no effect until put() stores it.
AnswerDraft QuestionCardModel::draft() const { return services_->agents->drafts().draft(approval_.id, count()); }
void QuestionCardModel::put(const AnswerDraft& d) { services_->agents->drafts().put(approval_.id, d); }
bool QuestionCardModel::reduceMotion() const { return services_->reduceMotion && services_->reduceMotion(); }

// A scheduled call is not withdrawn, so each one carries its own flag. After two quick picks both
// calls still run, but the first finds its flag cleared and only the second advances. The weak
// pointer lets the model go in the meantime.
void QuestionCardModel::armAdvance(double delay) {
  if (advanceArmed_) *advanceArmed_ = false;
  advanceArmed_ = std::make_shared<bool>(true);
  auto armed = advanceArmed_;
  std::weak_ptr<QuestionCardModel> weak = weak_from_this();
  services_->agents->schedule(delay, [weak, armed] {
    auto self = weak.lock();
    if (self && *armed) self->advance();
  });
}

void QuestionCardModel::pick(int n, bool multiSelect) {
  // Cancels the pending advance, so the delay counts from the latest pick.
  if (advanceArmed_) *advanceArmed_ = false;
  auto d = draft();
  d.toggle(n, multiSelect);
  put(d);
  d = draft();
  // The name must match the row id that body builds: option 2 of the first question is
  // "option-0-2". The serial goes up with each pick, so picking the same row twice gives two
  // different values.
  reveal_ = RowReveal{"option-" + std::to_string(d.step) + "-" + std::to_string(n), reveal_ ? reveal_->serial + 1 : 1};
  // A multi-select waits for Next, as more options may follow.
  if (!multiSelect) armAdvance(pickAdvanceDelay);
}

void QuestionCardModel::openOther() {
  auto d = draft();
  // The review step equals count() and has no entry in picks, so it must be turned away before the
  // lookup below.
  if (d.step < 0 || d.step >= d.count()) return;
  d.picks[static_cast<std::size_t>(d.step)].clear();
  d.typing = true;
  put(d);
}

void QuestionCardModel::typeOther(const std::string& text) {
  auto d = draft();
  d.setTyped(text);
  put(d);
}

void QuestionCardModel::submitOther() {
  auto d = draft();
  // Without a usable text nothing happens and the field stays open.
  if (d.step < 0 || d.step >= d.count() || !d.typedAnswer(d.step)) return;
  d.typing = false;
  put(d);
  armAdvance(otherAdvanceDelay);
}

void QuestionCardModel::leaveOther() {
  auto d = draft();
  d.typing = false;
  put(d);
}

void QuestionCardModel::goTo(int t) {
  auto d = draft();
  const int n = d.count();
  // t may equal n, the review. Going to the current step is ignored, so no move is recorded.
  if (t == d.step || t < 0 || t > n) return;
  ++moves_;
  // Built before d.step changes, so it still holds the old step. leaving_ is cleared when the
  // leave animation ends, while lastMove_ stays and gives the arriving step its direction. The
  // serial tells repeated moves between the same steps apart.
  const StepMove move{d.step, t, moves_};
  leaving_.set(move);
  lastMove_.set(move);
  // With three questions, going from step 3, the review, to step 1 sets fromReview and returning
  // to step 3 clears it. Moves between questions leave it as it is.
  const bool fromReviewStep = d.step >= n;
  d.step = t;
  d.typing = false;
  if (t == n) d.fromReview = false;
  else if (fromReviewStep) d.fromReview = true;
  put(d);
}

void QuestionCardModel::leaveEnded(const StepMove& move) {
  // The end of an earlier move can be reported after a newer one has begun, and must not remove
  // the step leaving now.
  if (leaving_.peek() == move) leaving_.set(std::nullopt);
}

void QuestionCardModel::goBack() {
  const auto d = draft();
  if (d.step > 0) goTo(d.step - 1);
}

bool QuestionCardModel::canSend() const {
  // An answer the terminal did not take blocks sending again, even when the draft is complete.
  return draft().allAnswered() && !services_->agents->notTaken().count(approval_.id);
}

void QuestionCardModel::advance() {
  // The Next button, the keyboard and the delayed advance all come through here, so this check
  // stops a second send while one is under way.
  if (sending_.peek()) return;
  // A manual step cancels the pending advance, which would otherwise move the card once more.
  if (advanceArmed_) *advanceArmed_ = false;
  const auto d = draft();
  const int n = d.count();
  if (d.step < n) {
    if (auto next = d.nextStep(d.step)) goTo(*next);
    else shakeNext();
    return;
  }
  // On the review an answer that was not taken shakes the button, and an incomplete draft jumps to
  // its first gap: with questions 0 and 2 of three answered, the card goes to step 1.
  if (canSend()) send();
  else if (services_->agents->notTaken().count(approval_.id)) shakeNext();
  else if (auto first = d.firstUnanswered()) goTo(*first);
  else shakeNext();
}

void QuestionCardModel::send() {
  if (!canSend()) return;
  // Set before the delay, so further advances are ignored until deliver() clears it.
  sending_.set(true);
  const AgentAnswer answer = draft().answers();
  // Held strongly, unlike in the advance and shake timers, so the answer still goes out if the
  // card disappears during the delay. The answer was copied above, so later edits do not change
  // it.
  auto self = shared_from_this();
  services_->agents->schedule(sendDelay, [self, answer] { self->deliver(answer); });
}

void QuestionCardModel::deliver(const AgentAnswer& answer) {
  const auto reason = performOnPrompt(answer);
  // Cleared whatever the outcome, so the card can be used again after a refusal that keeps it
  // open.
  sending_.set(false);
  if (settledReason(reason))
    if (auto vm = vm_.lock()) vm->close();
}

std::optional<std::string> QuestionCardModel::performOnPrompt(const AgentAnswer& answer) {
  const auto activity = waitingActivity(approval_, static_cast<int>(services_->agents->pendingNotTyped().size()));
  return services_->activities->perform(ActivityAction(ActivityAction::Answer{answer}), activity).refusal;
}

void QuestionCardModel::handBack() {
  const auto activity = waitingActivity(approval_, static_cast<int>(services_->agents->pendingNotTyped().size()));
  const auto outcome = services_->activities->perform(ActivityAction(ActivityAction::Plain::dismiss), activity);
  auto vm = vm_.lock();
  // The orb and the message depend on the dismissal having been acted on; the panel closes either
  // way.
  if (outcome.isActed()) {
    // The prompt is the terminal's now: its orb does not fly back to the notch.
    if (auto island = island_.lock()) AgentOrbFlight::flight(island)->retire(approval_.id);
    AgentCardSurfaces::say(vm.get(), *services_, "Handed back to the terminal");
  }
  if (vm) vm->close();
}

void QuestionCardModel::shakeNext() {
  if (reduceMotion()) return;
  const int m = ++shakes_;
  // The four offsets, each on the shake spring, the next one started as the last completes.
  // Every shake runs its whole sequence; only the settle check is the latest shake's.
  std::weak_ptr<QuestionCardModel> weak = weak_from_this();
  const double offsets[] = {-5, 4, -2, 0};
  const auto spring = ui::Animation::spring(shakeResponse, shakeDamping);
  ui::withAnimation(spring, [&] { shake_.set(offsets[0]); });
  // Offset k starts after k times shakeStep: 4 after one, -2 after two, and the rest position 0
  // after three. The value is copied, as the array is gone when the timers run.
  for (int k = 1; k < 4; ++k) {
    const double to = offsets[k];
    services_->agents->schedule(shakeStep * k, [weak, to, spring] {
      if (auto self = weak.lock()) ui::withAnimation(spring, [&] { self->shake_.set(to); });
    });
  }
  services_->agents->schedule(shakeSettleCheck, [weak, m] {
    auto self = weak.lock();
    // An older shake's check backs off once a newer shake has started, since the offset is then
    // meant to be moving.
    if (!self || self->shakes_ != m || self->shake_.peek() == 0) return;
    std::ostringstream offset;
    offset << self->shake_.peek();
    std::string text = offset.str();
    // Gives whole numbers a decimal: 4 is logged as 4.0, while -2.5 stays as it is.
    if (text.find('.') == std::string::npos) text += ".0";
    platform::Log::line("Halvo agents: Next's shake had not settled after 1.6 s (at " + text + " pt); put back at rest");
    ui::withoutAnimation([&] { self->shake_.set(0); });
  });
}

void QuestionCardModel::recheckAccessibility() {
  auto& a = *services_->agents;
  // Runs when the card appears and can only clear the flag, which takes the banner away once
  // access is granted. isTrusted may be unset, so it is tested before the call.
  if (a.needsAccessibility() && a.isTrusted && a.isTrusted()) a.setNeedsAccessibility(false);
}

void QuestionCardModel::stopTyping() {
  auto d = draft();
  if (!d.typing) return;
  d.typing = false;
  put(d);
}

bool QuestionCardModel::handleKey(const KeyRouter::Key& key, bool editingField) {
  auto vm = vm_.lock();
  if (!vm || !AgentCardSurfaces::isLive(*vm, approval_.id)) return false;
  auto d = draft();
  const bool editing = d.typing && editingField;
  // While typing, Escape closes just the field. It is caught before the command lookup, so the
  // card stays open.
  if (editing && std::holds_alternative<KeyRouter::Escape>(key)) {
    d.typing = false;
    put(d);
    return true;
  }
  const auto command = cardKeyCommand(key, editing, KeyRouter::Key(KeyRouter::Delete{}));
  if (!command) return false;
  using K = CardKeyCommand::Kind;
  // While an answer is being sent, dismissal is the one command let through.
  if (sending_.peek() && command->kind != K::dismiss) return false;
  const int n = d.count();
  switch (command->kind) {
    case K::option: {
      if (d.step < 0 || d.step >= n) return false;
      const auto& q = questions()[static_cast<std::size_t>(d.step)];
      // Keys reach just the options that are drawn: with four options, a 5 is left unused.
      const int limit = std::min<int>(shownOptions, static_cast<int>(q.options.size()));
      if (command->option < 1 || command->option > limit) return false;
      pick(command->option, q.multiSelect);
      return true;
    }
    case K::next: advance(); return true;
    case K::back:
      if (d.step >= 1) goTo(d.step - 1);
      return true;
    case K::forward:
      // Unlike next, forward does nothing on an unanswered question, yet the key still counts as
      // used.
      if (d.step >= n || d.isAnswered(d.step)) advance();
      return true;
    case K::dismiss:
      // An overlay is dismissed first and the card stays; the panel closes when there was none to
      // dismiss.
      if (vm->dismissOverlay && vm->dismissOverlay()) return true;
      vm->close();
      return true;
  }
  return false;
}

// ---- The frame

namespace {

HalvoType captionType() {
  HalvoType t = HalvoType::caption;
  t.weight = HalvoType::Weight::medium;
  t.lineHeight = 1.0;
  t.ink = Palette::inkTertiary;
  return t;
}
// The note under the ninth option.
HalvoType moreOptionsType() {
  HalvoType t = HalvoType::caption;
  t.ink = Palette::inkTertiary;
  return t;
}
HalvoType questionType() {
  HalvoType t;
  t.size = 18;
  t.weight = HalvoType::Weight::semibold;
  t.lineHeight = 1.28;
  t.tracking = -0.012;
  t.ink = Palette::ink;
  return t;
}
}  // namespace

View QuestionCard::body(Ctx& ctx) const {
  // The model calls weak_from_this() and shared_from_this(), so it must be owned by a shared_ptr,
  // as it is here.
  auto model = ctx.object<QuestionCardModel>(
      "model", [&] { return new QuestionCardModel(approval, services, vm, ctx.env(shellenv::islandModel)); });
  // Keyboard focus of the "Something else" field; it follows the saved answer's typing flag.
  auto typingFocused = ctx.state<bool>("typingFocused", false);
  (void)services->agents->revision();
  const auto d = model->draft();
  const int n = model->count();
  const Tint tint = agentTint(approval.agent);
  const std::string agentName(shortName(approval.agent));
  const bool notTaken = services->agents->notTaken().count(approval.id) > 0;

  const auto change = ctx.env(shellenv::surfaceChange);
  const bool reduce = ctx.env(env::reduceMotion);
  auto enter = [change](const View& v, int index) { return entering(v, index, change); };
  std::vector<View> column;
  {
    std::set<int> answered;
    for (int i = 0; i < n; ++i)
      if (d.isAnswered(i)) answered.insert(i);
    column.push_back(View(AgentBand{approval.agent, approval.repo, AgentOrb::Motion::waiting, 16, 580.0, approval.id,
                                    enter(View(StepDots{n, d.step, tint, std::move(answered)}), 1).id("step-dots"), change}));
  }
  // At most one banner shows, and missing access comes before an answer that was not taken.
  if (services->agents->needsAccessibility())
    column.push_back(enter(View(CardBanner{"Halvo needs Accessibility access to type your answer into the terminal.", Glyph::permission,
                                           "Open Privacy Settings",
                                           [monitor = services->agents] { openAccessibilitySettings(monitor.get()); }})
                               .id("banner"),
                           1));
  else if (notTaken)
    column.push_back(enter(View(CardBanner{"The terminal didn't take the answer Halvo typed, so finish it in the terminal.",
                                           Glyph::warning, "Answer in Terminal", [model] { model->handBack(); }})
                               .id("banner"),
                           1));

  // One step's content, built live for the current step and for the one leaving.
  auto stepContent = [&](int index) -> View {
    // index, not d.step, decides what is built, because the leaving step is drawn from the same
    // draft. An index of n gives the review.
    std::vector<View> stage;
    if (index < n) {
      const auto& q = model->questions()[static_cast<std::size_t>(index)];
      stage.push_back(HStack(VAlign::center, 10,
                             {View(TagChip{q.header, tint}).fixedSize(),
                              halvoType(Text(questionStepLabel(index, n, q.multiSelect)), captionType()).lineLimit(1).id("step-caption")}));
      stage.push_back(halvoType(Text(q.text), questionType())
                          .fixedSize(false, true)
                          .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))
                          .padding(EdgeInsets{10, 0, 12, 0}));
      std::vector<View> options;
      const auto& picks = d.picks[static_cast<std::size_t>(index)];
      const int shown = std::min<int>(QuestionCardModel::shownOptions, static_cast<int>(q.options.size()));
      for (int k = 1; k <= shown; ++k) {
        const auto& o = q.options[static_cast<std::size_t>(k - 1)];
        const bool multi = q.multiSelect;
        options.push_back(View(OptionRow{k, o.label, o.description, multi, tint, picks.count(k) > 0,
                                         [model, k, multi] { model->pick(k, multi); }})
                              .id("option-" + std::to_string(index) + "-" + std::to_string(k)));
      }
      // The same rule as QuestionPicks::takesOwnWords(), with its limit of 8 written out, so the
      // two need to change together.
      if (q.options.size() <= 8 && !q.multiSelect) {
        const auto typed = d.typedAnswer(index);
        OtherRow other;
        other.tint = tint;
        // The leaving and the current step can be on screen together. The index check gives the
        // open field and its focus binding to the current one.
        other.isTyping = d.typing && index == d.step;
        other.isPicked = typed.has_value();
        other.typed = d.typed[static_cast<std::size_t>(index)];
        other.onOpen = [model] { model->openOther(); };
        other.onType = [model](const std::string& t) { model->typeOther(t); };
        other.onSubmit = [model] { model->submitOther(); };
        other.onEscape = [model] { model->leaveOther(); };
        if (other.isTyping) other.focus = typingFocused.binding();
        options.push_back(View(std::move(other)).id("other"));
      }
      if (q.options.size() >= 10) {
        // Twelve options give "3 more options" and ten give "1 more option". The 9 has to agree
        // with shownOptions, which limits the rows above.
        const auto more = q.options.size() - 9;
        options.push_back(halvoType(Text(std::to_string(more) + " more " + (more == 1 ? "option" : "options") + " in the terminal"),
                                    moreOptionsType())
                              .lineLimit(1)
                              .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))
                              .padding(EdgeInsets{6, 10, 0, 10})
                              .id("more-options"));
      }
      stage.push_back(VStack(HAlign::leading, 2, std::move(options)).padding(EdgeInsets{0, -8, 0, -8}));
    } else {
      stage.push_back(halvoType(Text("Send these to " + agentName + "?"), questionType()).padding(EdgeInsets{8, 0, 12, 0}).id("review-title"));
      std::vector<View> rows;
      for (int i = 0; i < n; ++i) {
        const auto& q = model->questions()[static_cast<std::size_t>(i)];
        rows.push_back(View(ReviewRow{q.header, tint, d.answerText(i, q.options), [model, i] { model->goTo(i); }})
                           .id("review-" + std::to_string(i)));
      }
      stage.push_back(VStack(HAlign::leading, 6, std::move(rows)));
    }
    return VStack(HAlign::leading, 0, std::move(stage));
  };
  std::vector<View> steps;
  std::weak_ptr<QuestionCardModel> leaver = model;
  // The range includes n, the review. A negative step would index the questions out of bounds.
  if (const auto gone = model->leaving(); gone && gone->from >= 0 && gone->from <= n) {
    const StepMove move = *gone;
    // The direction is 1 for a forward move and -1 for a backward one: 0 to 1 gives 1, 3 to 1
    // gives -1.
    steps.push_back(stepContent(move.from)
                        .modifier(StepLeaving{move.from < move.to ? 1.0 : -1.0,
                                              [leaver, move] {
                                                if (auto m = leaver.lock()) m->leaveEnded(move);
                                              }})
                        .layoutValue(StepGeneration, 0)
                        .id("leaving-" + std::to_string(move.serial)));
  }
  const auto last = model->lastMove();
  // Before the first move there is no last one, so the step gets direction 1 and a false flag:
  // opening the card is not a move.
  steps.push_back(stepContent(d.step)
                      .modifier(StepArriving{last && last->from >= last->to ? -1.0 : 1.0, last.has_value()})
                      .layoutValue(StepGeneration, 1)
                      .id("step-" + std::to_string(d.step)));
  auto scroller = ctx.object<ScrollProxy>("stageScroll", [] { return new ScrollProxy(); });
  column.push_back(View(FadingScroll{questionStage(std::move(steps)), scroller}).layoutValue(ScrollsUnderCeiling, true));

  HalvoButton back;
  back.title = "Back";
  back.action = [model] { model->goBack(); };
  const bool review = d.step >= n;
  HalvoButton next;
  next.title = review ? "Send to " + agentName : std::string("Next");
  next.kind = review ? HalvoButton::Kind::tinted(tint) : HalvoButton::Kind::primary();
  next.keyHint = "\u23CE";
  next.isBusy = model->sending();
  next.action = [model] { model->advance(); };
  // This holds back the button, not the keyboard: keys still reach advance(), which makes its own
  // checks.
  const bool enabled = review ? model->canSend() : d.isAnswered(d.step);
  // On the first step Back stays in the row, invisible and not clickable, so its space is kept.
  column.push_back(enter(HStack(VAlign::center, 8,
                          {View(LinkButton{"Answer in Terminal", Glyph::terminal, [model] { model->handBack(); }}).fixedSize(), Spacer(8),
                           View(back).opacity(d.step == 0 ? 0 : 1).allowsHitTesting(d.step != 0).accessibilityHidden(d.step == 0).id("back"),
                           View(next).disabled(!enabled).offset(model->shake(), 0).id("next")})
                       .padding(EdgeInsets{14, 20, 16, 20})
                       .animation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84), d.step == 0),
                   2));
  auto weakModel = std::weak_ptr<QuestionCardModel>(model);
  auto weakVm = vm;
  return ceilingLayout(openPanelCeiling(), std::move(column))
      .frame(FrameSpec{}.maxWidth(INFINITY))
      .onAppear([model] { model->recheckAccessibility(); })
      .onChange<int>(d.step,
                     [scroller](const int&, const int&) {
                       // A new step starts at the top, whatever was scrolled in the last one. No
                       // transaction of its own: the host keeps one per update, and a disabling one
                       // would stop the arriving step's springs started beside it.
                       scroller->scrollTo("stage-top", UnitPoint::top());
                     })
      .onChange<std::optional<RowReveal>>(model->reveal(),
                                          [scroller, reduce](const std::optional<RowReveal>&, const std::optional<RowReveal>& now) {
                                            if (!now) return;
                                            withAnimation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84),
                                                          [&] { scroller->scrollIntoView(now->row); });
                                          })
      .onChange<bool>(d.typing, [weakVm, typingFocused](const bool&, const bool& typing) {
        auto m = weakVm.lock();
        if (!m) return;
        // Asked for before the field is focused, since a field in a window without the keyboard
        // gets no typing.
        if (typing && m->requestKey) m->requestKey();
        typingFocused.set(typing);
        // The field left: the keyboard falls back to the panel, which the card's keyboard view notices.
        if (!typing && m->surfaceFocusChanged) {
          // Called through a copy, so the function stays alive even if the call replaces the
          // member.
          auto handler = m->surfaceFocusChanged;
          handler();
        }
      })
      .onDisappear([weakModel] {
        // The draft outlives the card, so an open field is closed here; otherwise the card would
        // come back in typing mode.
        if (auto m = weakModel.lock()) m->stopTyping();
      })
      .modifier(AgentCardHold{services, vm, approval.id, tint, [weakModel](const KeyRouter::Key& k, const CardKeyboardProbe& probe) {
                                auto m = weakModel.lock();
                                return m && m->handleKey(k, probe.isEditingText());
                              }});
}

}  // namespace halvo
