#pragma once
// The code offer: while a known browser is in front it reads the page's address every
// 1.5 s and the focused field, matches the saved codes to the page's site and, when the
// field asks for a one-time code, offers the code on the closed notch; it answers the
// offer's controls, types the code into the field (after the drop) or copies it, and
// withdraws the offer when the page, the browser or the settings change. Main loop only;
// every timer and callback holds the engine weakly.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "codes/CodeOfferProvider.hpp"
#include "codes/CodesLookup.hpp"
#include "codes/offer/CodeField.hpp"
#include "codes/offer/CodeOffer.hpp"
#include "codes/offer/CodeOfferBrowser.hpp"
#include "codes/offer/CodeSiteMatch.hpp"
#include "codes/offer/CodeTyping.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Signal.hpp"

namespace halvo {

// What the offer's controls send, as the engine sees them.
struct CodeOfferAction {
  enum class Kind { fillCode, copyCode, pointerOverPeek, later, dismiss, unlockCodes, openSettings, other };
  Kind kind = Kind::other;
  std::string itemID{};   // fillCode, copyCode
  bool inside = false;    // pointerOverPeek
  std::string logName{};  // other
};

class CodeOfferEngine final : public CodeOfferProvider, public std::enable_shared_from_this<CodeOfferEngine> {
 public:
  using Date = std::chrono::system_clock::time_point;
  using Cancel = std::function<void()>;

  // Poll interval, code life and the waits of a fill, each in seconds.
  static constexpr double kPollSeconds = 1.5;
  static constexpr double kLeastCodeLifeSeconds = 1.0;
  static constexpr double kWaitMarginSeconds = 0.05;
  static constexpr double kPauseAfterDropSeconds = 0.404;
  static constexpr double kFilledHoldSeconds = 2.2;
  static constexpr double kQuietAfterFillSeconds = 30;
  static constexpr std::size_t kMostAccounts = 4;
  static constexpr int kPriority = 86;

  struct Status {
    enum class Kind { watching, notAllowed, switchedOff, noCodes, idle };
    Kind kind = Kind::idle;
    std::string detail{};  // watching: the browser's id; notAllowed: its name
    bool operator==(const Status&) const = default;
  };

  struct Failure {
    std::string what, why, sentence;
    bool operator==(const Failure&) const = default;
  };

  struct Parts {
    std::shared_ptr<CodesLookup> lookup;
    std::shared_ptr<BrowserAddressReader> reader;    // the script reader (none here)
    std::shared_ptr<BrowserAddressReader> axReader;  // the accessibility bus
    std::shared_ptr<ReturnKeyCatcher> returnKeys;
    std::shared_ptr<FocusedFieldReader> fields;
    std::shared_ptr<CodeTyper> typer;
    std::shared_ptr<CodeOfferPasteboard> pasteboard;
    std::shared_ptr<CodeDropPresenting> drop;  // may be none
    std::shared_ptr<CodeOfferPicks> picks;
  };

  struct Seams {
    // Shows the offer as the live activity "codes.offer" (pinned, priority 86), replacing it.
    std::function<void(const CodeOffer&)> post;
    std::function<void()> end;
    std::function<CodeOfferPrefs()> prefs;
    std::function<Date()> now;
    std::function<void(const std::string&)> log;
    // Opens the desktop's Accessibility settings: none once they came up, else why not.
    std::function<std::optional<std::string>()> openAccessibility;
    std::function<Cancel(double seconds, std::function<void()>)> schedule;
    std::function<Cancel(double seconds, std::function<void()>)> repeating;
    std::function<bool(const std::string& site, Date)> loginOfferHolds;
    // Whether the accessibility bus answers.
    std::function<bool()> trusted;
    // The front program (its path) and pid now, and its later changes.
    std::function<std::pair<std::optional<std::string>, int>()> frontmost;
    std::function<platform::Subscription(std::function<void(std::optional<std::string>, int)>)> watchFront;
    CodeSiteGuard guard;
  };

  static std::shared_ptr<CodeOfferEngine> make(Parts parts, Seams seams);
  // The launched program's repeating timer: a third of its interval late is fine for the
  // poll, so it rides on other wake-ups.
  static std::function<Cancel(double seconds, std::function<void()>)> liveRepeating(platform::RunLoop& loop);
  ~CodeOfferEngine() override;

  // CodeOfferProvider
  void start() override;
  void stop() override;
  void fillFromCodesScreen(const std::string& itemID, std::optional<std::string> bundleID, int pid,
                           FillDone completion) override;

  // The coordinator's handler: none when acted, else why not.
  std::optional<std::string> handle(const CodeOfferAction& action, const std::optional<CodeOffer>& on);

  const Status& status() const { return status_; }
  const std::optional<Failure>& failure() const { return failure_; }
  const std::optional<CodeOffer>& offer() const { return offer_; }
  bool hovering() const { return hovering_; }

  // Exposed for the tests and the login offer.
  void frontAppChanged(const std::optional<std::string>& program, int pid);
  void poll();

 private:
  struct Page {
    std::string site, rest, host;
    bool operator==(const Page&) const = default;
  };

  CodeOfferEngine(Parts parts, Seams seams) : p_(std::move(parts)), s_(std::move(seams)) {}
  std::weak_ptr<CodeOfferEngine> weak() { return weak_from_this(); }
  void setStatus(Status status);
  void stopPolling();
  void readingArrived(const BrowserAddressReading& reading, const CodeOfferBrowser& asked);
  void evaluate(const PageAddress& page);
  void withdraw(const std::string& reason);
  void post();
  void setState(CodeOffer::State state);
  void cancelTimers();
  void scheduleRollover();
  void rollover();
  bool returnRule() const;
  std::string bundle() const;
  bool trusted() const { return s_.trusted && s_.trusted(); }
  void log(const std::string& line) const {
    if (s_.log) s_.log(line);
  }
  std::optional<CodesLookupCode> codeOf(const std::string& id);

  // actions
  void remember(const std::string& accountID);
  std::optional<std::string> copy(const std::string& accountID);
  void unlock();
  void updateReturnCatch();
  void returnPressed();

  // fill
  void fill(const std::string& accountID, const CodeDropOrigin& origin);
  void typeWithDrop(const std::string& digits, const CodeFieldTarget& target, const CodeDropOrigin& origin);
  void afterTyping(CodeTypingResult result, bool dropShown, const std::string& bundle);
  void fillFromScreenField(const std::string& itemID, const std::string& app, int pid, FillDone done);
  void typeFromScreen(const std::string& digits, const CodeFieldTarget& target, const std::string& app,
                      FillDone done);

  Parts p_;
  Seams s_;
  Status status_{};
  std::optional<Failure> failure_;
  std::optional<CodeOffer> offer_;
  platform::Subscription observer_;
  bool observing_ = false;
  std::optional<CodeOfferBrowser> browser_;
  int pid_ = 0;
  Cancel stopPolling_;
  bool reading_ = false;
  std::set<std::string> refused_;
  std::optional<Page> shownPage_;
  std::optional<FocusedCodeField> shownField_;
  std::optional<std::string> dismissedSite_;
  std::map<std::string, Date> quiet_;
  bool lockDeclined_ = false;
  Cancel cancelRollover_, cancelFold_, cancelWait_;
  bool hovering_ = false;
  bool tapRefused_ = false;
};

// The offer's withdraw reasons, for the tests.
namespace CodeOfferReason {
inline constexpr std::string_view stopped = "the offer stopped";
inline constexpr std::string_view browserLeft = "the browser left the front";
inline constexpr std::string_view off = "the offer is off";
inline constexpr std::string_view automationRefused = "Automation was refused";
inline constexpr std::string_view notWebPage = "the page is not a web page";
inline constexpr std::string_view noPage = "no page in front";
inline constexpr std::string_view noSite = "the page has no site";
inline constexpr std::string_view loginOffer = "a login offer has this page";
inline constexpr std::string_view pageChanged = "the page changed";
inline constexpr std::string_view notNow = "Not now";
inline constexpr std::string_view filled = "filled";
}  // namespace CodeOfferReason

}  // namespace halvo
