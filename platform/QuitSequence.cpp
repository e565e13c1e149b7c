/*
 * Drives the tear-down as a chain on the loop: advance starts a step, and that step's done lets
 * the next one begin. Steps that finish before returning are handled in one while loop, later ones
 * resume through a post. The cap is a timer on the same loop, so a step that has to wait must
 * return and call done later. The last step and the cap both end in finish, which acts once.
 */
#include "platform/QuitSequence.hpp"

#include <memory>

#include "platform/RunLoop.hpp"

namespace halvo {

// Indexed by the enum's value, so the names must stay in the order of QuitStep.
std::string_view toString(QuitStep step) {
  static constexpr std::string_view names[kQuitStepCount] = {
      "keep-awake release", "music shut-down", "screen recording stop", "global shortcuts", "clipboard history save",
      "shelf save", "meeting refresh stop", "meeting auto-record stop", "downloads watcher stop",
      "device batteries stop", "agent monitor stop", "due alerts stop", "HUD stop", "media keys stop",
      "tour coach window close", "notification mirror stop", "Cloud shut-down", "Drop pause", "display resume",
  };
  return names[static_cast<int>(step)];
}

QuitSequence::Step QuitSequence::now(std::function<void()> work) {
  return [work = std::move(work)](Done done) {
    if (work) work();
    done();
  };
}

namespace {
struct Run {
  platform::RunLoop& loop;
  std::map<QuitStep, QuitSequence::Step> steps;
  std::function<void(const std::string&)> log;
  QuitSequence::Done finished;
  int next = 0;
  int current = -1;   // the step under way, -1 between steps
  bool over = false;
  platform::WorkItem cap;

  Run(platform::RunLoop& l) : loop(l) {}

  void finish() {
    if (over) return;
    // Set before the callback runs, so a call back into finish or a late done finds the run over.
    over = true;
    cap.cancel();
    auto done = std::move(finished);
    if (done) done();
  }
  // Runs the steps from `next` on; a step that finishes later calls advance again.
  static void advance(const std::shared_ptr<Run>& self) {
    while (!self->over) {
      if (self->next >= kQuitStepCount) return self->finish();
      const int index = self->next++;
      auto it = self->steps.find(static_cast<QuitStep>(index));
      if (it == self->steps.end() || !it->second) continue;
      self->current = index;
      // Shared with the step's done: a step that finishes later calls it after this
      // frame is gone.
      struct Call {
        bool returned = false, doneEarly = false;
      };
      auto call = std::make_shared<Call>();
      // Weak, so a step that keeps its done for good does not keep the run alive; the cap timer's
      // work holds it until finish.
      std::weak_ptr<Run> weak = self;
      auto step = it->second;
      step([weak, index, call] {
        auto run = weak.lock();
        // A second call of the same done is ignored, as current is by then -1 or another step's
        // index.
        if (!run || run->over || run->current != index) return;
        run->current = -1;
        // Called from inside the step: just note it and let the while loop go on, so immediate
        // steps do not nest deeper and deeper.
        if (!call->returned) {
          call->doneEarly = true;
          return;
        }
        // Finished later: go on from the loop, not from inside the step's callback.
        run->loop.post([weak] {
          if (auto r = weak.lock()) advance(r);
        });
      });
      call->returned = true;
      if (!call->doneEarly) return;  // waits for its done
    }
  }
};
}  // namespace

void QuitSequence::run(platform::RunLoop& loop, std::map<QuitStep, Step> steps,
                       std::function<void(const std::string&)> log, Done finished) {
  auto self = std::make_shared<Run>(loop);
  self->steps = std::move(steps);
  self->log = std::move(log);
  self->finished = std::move(finished);
  // Scheduled before the first step, so that finish has a timer to cancel even when all steps end
  // at once.
  self->cap = loop.after(kCap, [self] {
    if (self->over) return;
    const int unfinished = self->current >= 0 ? self->current : self->next;
    if (self->log)
      self->log("Halvo: quitting before the tear-down finished (" + std::to_string(kCap.count()) +
                " s passed during the " + std::string(toString(static_cast<QuitStep>(unfinished))) + ")");
    self->finish();
  });
  Run::advance(self);
}

}  // namespace halvo
