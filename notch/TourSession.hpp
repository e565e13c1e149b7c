#pragma once
// The guided tour's state as the notch sees it: whether it runs, is offered or shows its
// closing "you're set" step, which step it is at, and whether it was started in this run
// of the program. The tour's own screens and steps build on it. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "notch/PerPanel.hpp"
#include "platform/Signal.hpp"

namespace halvo {

enum class TourStep { openClose, pages, editWidget, shelfDrop, agentCard };
std::string_view toString(TourStep step);
std::optional<TourStep> tourStepFromString(std::string_view text);

struct TourRecord {
  enum class Status { offered, running, youreSet, ended };
  Status status = Status::offered;
  TourStep step = TourStep::openClose;
  bool operator==(const TourRecord&) const = default;
};

class TourSession {
 public:
  virtual ~TourSession() = default;

  // The process's tour, made on first use. Process-wide on purpose: one tour at a time
  // across the notches.
  static const std::shared_ptr<TourSession>& shared();
  // The tour of one notch, when one was registered for it; otherwise the shared one.
  static void registerFor(const std::shared_ptr<NotchViewModel>& panel, std::shared_ptr<TourSession> session);
  static std::shared_ptr<TourSession> of(const NotchViewModel* panel);

  // Fires before any published value changes.
  platform::Signal<>& objectWillChange() { return willChange_; }

  const std::optional<TourRecord>& record() const { return record_; }
  void setRecord(std::optional<TourRecord> record);
  bool startedThisRun() const { return startedThisRun_; }
  // Starts the tour at its first step in this run of the program.
  void start();

  bool isRunning() const { return record_ && record_->status == TourRecord::Status::running; }
  bool isYoureSet() const { return record_ && record_->status == TourRecord::Status::youreSet; }
  bool isOffered() const { return record_ && record_->status == TourRecord::Status::offered; }
  // Running, at "you're set" or offered: the tour has the notch.
  bool isOnNotch() const { return isRunning() || isYoureSet() || isOffered(); }

  // Whether the What's new card is due on this open. The tour's own rule decides; there
  // is none yet, so it never is.
  virtual bool whatsNewDue(bool firstRunInProgress) const;

  // The coach card could not be shown whole: a running tour ends there, with one line.
  void coachCannotShow(const std::string& report);

 private:
  std::optional<TourRecord> record_;
  bool startedThisRun_ = false;
  platform::Signal<> willChange_;
};

}  // namespace halvo
