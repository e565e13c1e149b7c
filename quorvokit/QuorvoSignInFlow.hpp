#pragma once
// The family's browser and provider sign-in, from the button to the signed-in account:
// it remembers each waiting sign-in's verifier in the pending store, sends the browser to
// the door page, takes the code back by callback link or paste, exchanges it once
// against the waiting verifiers (one code operation at a time, in arrival order), and
// publishes what is waiting, a progress line and the outcome. Main loop only.
//
// The URL router asks accepts(url) for every URL it is asked to open and hands it to
// handleCallback(url); only a code for a sign-in that waits here is ever exchanged.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/RunLoop.hpp"
#include "platform/Signal.hpp"
#include "platform/Task.hpp"
#include "quorvokit/QuorvoSignIn.hpp"
#include "quorvokit/QuorvoSignInStore.hpp"
#include "platform/Observation.hpp"

namespace halvo::quorvo {

class QuorvoSignInFlow : public platform::Observable, public std::enable_shared_from_this<QuorvoSignInFlow> {
 public:
  using Wall = platform::Clock::WallTime;
  static constexpr std::chrono::seconds pasteAfter{90};

  struct Waiting {
    std::optional<signin::Provider> provider;
    Wall since;
    Wall startedAt;
    bool operator==(const Waiting&) const = default;
  };
  struct Outcome {
    enum class Kind { signedIn, failed };
    static constexpr std::chrono::seconds freshFor{900};
    Kind kind = Kind::failed;
    std::string sentence;
    Wall at;
    bool isFresh(Wall now) const;
    bool operator==(const Outcome&) const = default;
  };
  struct Finish {
    enum class Kind { signedIn, failed };
    Kind kind = Kind::failed;
    std::string sentence;
    bool operator==(const Finish&) const = default;
  };
  struct Handled {
    enum class Kind { finished, ignored, duplicate };
    Kind kind = Kind::ignored;
    std::optional<Outcome> outcome;  // finished
    bool operator==(const Handled&) const = default;
  };
  using FinishStep = std::function<platform::Task<Finish>(std::string token, std::string email)>;

  struct Config {
    std::string app = "halvo";
    std::string api;          // the account service origin
    std::string accountPage;  // the vendor's account page, host and path, for the no-browser sentence
    std::string siteDomain;   // the vendor's web site, for the confirming line
    std::vector<std::string> capabilities{"paste"};
    std::function<bool(const std::string&)> open;
    signin::ExchangeStep exchange;
    std::function<void(const std::string&)> log;
    bool autoExpire = true;
    FinishStep finish;
  };

  // Reads the store once, so sign-ins left waiting before a relaunch show at once.
  static std::shared_ptr<QuorvoSignInFlow> make(Config config, signin::PendingStore& store, platform::RunLoop& loop);

  const std::optional<Waiting>& waiting() const { return waiting_.get(); }
  const std::optional<Outcome>& outcome() const { return outcome_.get(); }
  const std::optional<std::string>& progress() const { return progress_.get(); }
  // A sign-in is under way: one waits for the browser, or one is being confirmed (a
  // progress line is set, even an empty one).
  bool isBusy() const { return waiting().has_value() || progress().has_value(); }
  // The door of the newest waiting sign-in; none when nothing waits.
  std::optional<std::string> waitingStartURL() const;
  // Each new outcome, as it is set.
  platform::Signal<std::optional<Outcome>>& outcomeValues() { return outcomeValues_; }
  const std::string& app() const { return config_.app; }
  std::string appName() const { return signin::appName(config_.app); }
  Wall now() const { return loop_.clock().wallNow(); }

  std::optional<signin::Failure> begin(signin::Provider provider);
  std::optional<signin::Failure> beginInBrowser();
  std::optional<signin::Failure> openAgain();
  void startOver();
  void forgetWaiting();
  Outcome publish(const Finish& finish);
  bool accepts(const std::string& url);
  platform::Task<Handled> handleCallback(std::string url);
  platform::Task<Handled> submitPasted(std::string text);
  bool offersPaste(Wall at) const;
  void setProgress(std::optional<std::string> line) { progress_.set(std::move(line)); }
  void clearOutcome() { setOutcome(std::nullopt); }
  void refresh();

  QuorvoSignInFlow(Config config, signin::PendingStore& store, platform::RunLoop& loop);

 private:
  std::optional<signin::Failure> start(std::optional<signin::Provider> provider);
  std::optional<signin::Failure> reopen(const signin::StoredFlow& flow);
  std::string doorURL(const signin::StoredFlow& flow) const;
  signin::Failure fail(signin::Failure failure);
  Outcome failed(std::string sentence);
  void setOutcome(std::optional<Outcome> outcome);
  void scheduleExpiry(const std::vector<signin::StoredFlow>& flows);
  std::string sentenceOf(const signin::Failure& failure) const;
  void log(const std::string& line) const {
    if (config_.log) config_.log(line);
  }

  platform::Task<Handled> redeem(std::string code);
  // Runs reportNoCode (exchange false) or exchangeWaiting (exchange true) in the chain.
  platform::Task<Handled> serially(bool exchange, std::string word);
  platform::Task<Handled> reportNoCode(std::string word);
  platform::Task<Handled> exchangeWaiting(std::string code);

  Config config_;
  signin::PendingStore& store_;
  platform::RunLoop& loop_;
  platform::Published<std::optional<Waiting>> waiting_;
  platform::Published<std::optional<Outcome>> outcome_;
  platform::Published<std::optional<std::string>> progress_;
  platform::Signal<std::optional<Outcome>> outcomeValues_;
  std::set<std::string> inFlight_;
  std::set<std::string> spent_;
  bool chainBusy_ = false;
  std::deque<platform::Completion<void>> turnWaiters_;
  platform::WorkItem expiry_;
};

}  // namespace halvo::quorvo
