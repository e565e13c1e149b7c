#pragma once
// The answers a notch's panel model gets from the features around it: music presence,
// album tint and play/pause for the closed face, the urgent tab of live activities, the
// camera check, and the open-time cards, each decided by its own feature's rule from the
// facts gathered here. A feature that is not there answers neutrally (none, false).
// Main thread only; every handler holds the hooks weakly and turns neutral once they go.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "features/system/camera_check/CameraCheck.hpp"
#include "notch/NoticeHolder.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/PerPanel.hpp"
#include "platform/Observation.hpp"
#include "platform/Http.hpp"
#include "quorvokit/QuorvoReviewAsk.hpp"

namespace halvo {

class LiveActivityCoordinator;
class SetupSession;
namespace platform {
class UserDefaults;
}

// What the closed face reads of the music service and asks of it.
struct MusicHookSource {
  std::function<bool()> hasActiveSession;
  std::function<bool()> isPlaying;
  std::function<std::optional<Tint>()> albumTint;
  std::function<void()> togglePlayPause;
};

// Whether the codes card shows on an open; one may be registered per notch.
class CodesCardGate {
 public:
  virtual ~CodesCardGate() = default;
  static void registerFor(const std::shared_ptr<NotchViewModel>& panel, std::shared_ptr<CodesCardGate> gate);
  static std::shared_ptr<CodesCardGate> registered(const NotchViewModel* panel);
  virtual bool decide(const NotchViewModel& panel, bool openedByHover, const std::optional<std::string>& holder) = 0;
  virtual void yield(const std::string& reason) = 0;
};

struct PasswordsFirstRunOpenFacts {
  NoticeHolder holder;
  bool tourOnNotch = false;
  bool firstRunInProgress = false;
  bool shownOnAnotherNotch = false;  // up on another screen's open notch
  bool shownBefore = false;          // "passwords.firstRun.shown.v1"
  bool operator==(const PasswordsFirstRunOpenFacts&) const = default;
};

struct CardVerdict {
  bool show = false;
  std::string reason;  // why not, when it does not show
};

// The passwords first run's gate: its rule (over these facts and its own memory), where it
// last showed, a pending offer, and its log. `decideOn` also gets the panel and whether the
// open was a hover glance, so the gate can prepare its card for that notch.
class PasswordsFirstRunGate {
 public:
  virtual ~PasswordsFirstRunGate() = default;
  virtual CardVerdict rule(const PasswordsFirstRunOpenFacts& facts) = 0;
  virtual CardVerdict decideOn(const PasswordsFirstRunOpenFacts& facts, const std::shared_ptr<NotchViewModel>&, bool) {
    return rule(facts);
  }
  virtual void yield(const std::string& reason) = 0;
  // The open of that notch did not show the card; by default its line is logged each time.
  virtual void skipped(const std::string& reason, const NotchViewModel*) {
    log("Halvo Passwords: first run not offered (" + reason + ")");
  }
  virtual void log(const std::string& line);
  void noteShownOn(const std::shared_ptr<NotchViewModel>& panel) { shownOn_ = panel; }
  std::shared_ptr<NotchViewModel> shownOn() const { return shownOn_.lock(); }
  bool pendingOffer = false;

 private:
  std::weak_ptr<NotchViewModel> shownOn_;
};

struct HowFoundFacts {
  std::optional<std::string> holder;
  bool firstRunInProgress = false;
  bool tourOnNotch = false;
  bool openedByHover = false;
  bool operator==(const HowFoundFacts&) const = default;
};

class HowFoundGate {
 public:
  struct Reply {
    std::optional<std::string> key;  // none: "Not now"
    std::optional<std::string> detail;
  };
  enum class Delivery { sending, heldSignedOut, heldOtherAccount, notKept };
  // The seven answers the card lists, in order: key and label.
  static const std::vector<std::pair<std::string, std::string>>& answers();

  virtual ~HowFoundGate() = default;
  virtual bool decide(const HowFoundFacts& facts) = 0;
  virtual void yield(const std::string& reason) = 0;
  // The question was on screen: it is not asked again on this Mac.
  virtual void shown() = 0;
  virtual Delivery reply(const Reply& reply) = 0;
};

// A review event's answer as the nudge reads it: the status when an answer came, its
// body, and the transport's words when none did.
struct HttpResult {
  std::optional<int> status;
  std::string data;
  std::optional<std::string> error;
};

// Whether the review card shows, the body of a review event and what its answer does.
class ReviewNudger {
 public:
  virtual ~ReviewNudger() = default;
  virtual bool decide(bool signedIn, platform::UserDefaults& defaults, QuorvoReviewAsk& ask) = 0;
  virtual std::optional<std::string> eventBody(QuorvoReviewAsk::Event event, const std::string& installID) = 0;
  virtual void completed(QuorvoReviewAsk::Event event, const HttpResult& result) = 0;
};

// Sends each review event to the reviews service: POST "<address>/review/ask" through
// the HTTP client; the answer reaches the nudge on `back`.
class ReviewEventSender {
 public:
  static constexpr std::chrono::seconds timeLimit{15};

  ReviewEventSender(std::function<std::string()> address, std::function<std::string()> installID,
                    std::shared_ptr<ReviewNudger> nudger, platform::Http& http, platform::Executor& back);
  void operator()(QuorvoReviewAsk::Event event);
  // The request for an event; none when the address cannot be formed.
  std::optional<platform::HttpRequest> request(QuorvoReviewAsk::Event event);

 private:
  std::function<std::string()> address_;
  std::function<std::string()> installID_;
  std::optional<std::string> id_;  // read once
  std::shared_ptr<ReviewNudger> nudger_;
  platform::Http& http_;
  platform::Executor& back_;
};

struct PanelHookServices {
  platform::RunLoop* loop = nullptr;  // the main loop the handlers run on
  MusicHookSource music;
  std::shared_ptr<LiveActivityCoordinator> activities;
  std::shared_ptr<CameraCheck> camera;  // none: never presented
  std::shared_ptr<SetupSession> setup;  // none: one of its own, where no setup runs
  HolderSources holder;
  std::function<bool()> signInBusy;  // a sign-in waits for the browser or shows progress
  std::function<bool()> signedIn;    // the account's e-mail is known
  platform::UserDefaults* defaults = nullptr;
  std::shared_ptr<CodesCardGate> codesGate;  // the shared gate, for notches without their own
  std::shared_ptr<PasswordsFirstRunGate> passwordsFirstRun;
  std::shared_ptr<HowFoundGate> howFound;
  std::shared_ptr<ReviewNudger> reviewNudger;
  std::shared_ptr<QuorvoReviewAsk> reviewAsk;
  // Installed as the review ask's event hook, when both are given.
  std::shared_ptr<ReviewEventSender> reviewEvents;
};

class PanelModelHooks {
 public:
  // Installs the handlers in the panel model.
  PanelModelHooks(const std::shared_ptr<NotchViewModel>& vm, PanelHookServices services);
  ~PanelModelHooks();
  PanelModelHooks(const PanelModelHooks&) = delete;
  PanelModelHooks& operator=(const PanelModelHooks&) = delete;
  // The review ask's events go to the reviews service from now on (when both are given);
  // the controller connects them once its screen-shown handler is in.
  void sendReviewEvents();

  // What holds the notch, for the card rules (an empty reason counts as none).
  NoticeHolder noticeHolder(const std::optional<std::string>& given) const;
  std::optional<std::string> holderReason(const std::optional<std::string>& given) const;
  bool tourOnNotch() const;
  bool firstRunInProgress() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace halvo
