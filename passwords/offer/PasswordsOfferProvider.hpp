#pragma once
// The one object behind the login offer on the closed notch. A page a browser reports
// is decided by the offer rules; an offer, a look-alike warning or an http warning is
// posted; the faces' actions fill (through the browser's extension, or typed into a
// checked field), copy, dismiss or fix; while the pointer rests on the offer its keys
// drive it. A fill the bridge asks for shows the same gate on the notch. Main thread
// only; every wait re-checks a generation counter, and timers hold the provider weakly.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "codes/CodesLookup.hpp"
#include "codes/offer/CodeOffer.hpp"
#include "codes/offer/CodeOfferBrowser.hpp"
#include "codes/offer/CodeTyping.hpp"
#include "passwords/bridge/PasswordsBridgeRouter.hpp"
#include "platform/Signal.hpp"
#include "passwords/offer/PasswordsOffer.hpp"
#include "passwords/offer/PasswordsOfferRules.hpp"
#include "passwords/offer/SteppedLoginTyper.hpp"
#include "passwords/vault/PasswordsVault.hpp"
#include "passwords/widget/PasswordsWidgetModel.hpp"

namespace halvo {

// The keys of a hovered offer. The X11 form grabs exactly `claimed` (the keys the rule
// takes with no modifier held) and shows each press to `decide`.
class PasswordsOfferKeys {
 public:
  using Decide = std::function<PasswordsOfferKeyRule::Decision(int keyCode, std::uint64_t flags, bool isRepeat)>;
  using Act = std::function<void(PasswordsOfferKeyRule::Effect)>;
  virtual ~PasswordsOfferKeys() = default;
  // Replaces the rule; true while the keys are caught.
  virtual bool start(Decide decide, Act act, std::vector<int> claimed) = 0;
  virtual void stop() = 0;
  virtual bool running() const = 0;
};

// The flight of a fill from the notch to the field: a login's user name and bullets, or
// a code. True when a flight started; then `landed` runs once, on the main loop, when
// the first capsule arrives (or when a newer flight replaces this one before that).
class PasswordsFillPresenting {
 public:
  virtual ~PasswordsFillPresenting() = default;
  // field: screen pixels, top-left origin; none when the field's place is not known.
  virtual bool flyLogin(std::optional<std::string> username, std::optional<platform::Rect> field,
                        std::function<void()> landed) = 0;
  virtual bool flyCode(const std::string& code, const platform::Rect& field, std::function<void()> landed) = 0;
};

// Which sites the login offer looks after, so that the code offer never shows a second
// offer on the same page: sites with a login offer up, and sites whose code pick was
// carried over from a filled login, until the date given. One per process, made in app/.
class PasswordsOfferHandoff {
 public:
  using Date = std::chrono::system_clock::time_point;
  std::set<std::string> claimed;
  std::map<std::string, Date> carried;
  bool holds(const std::string& site, Date now) const {
    if (claimed.contains(site)) return true;
    const auto c = carried.find(site);
    return c != carried.end() && c->second > now;
  }
};

// The browser a program is, among those the offer hands fills to; none for any other.
std::optional<PasswordsBrowser> passwordsBrowserForProgram(const std::optional<std::string>& program);

class PasswordsOfferProvider final : public PasswordsBridgeOfferSink,
                                     public std::enable_shared_from_this<PasswordsOfferProvider> {
 public:
  using Date = PasswordsOffer::Date;
  enum class Source { fromExtension, lookedAt };
  enum class AfterPassword { fill, copy };
  struct Shown {
    PasswordsPage page;
    std::optional<std::string> bundleID;  // the browser's program
    std::string browserName;
    int pid = 0;
    std::optional<FocusedCodeField> field;
    Source source = Source::fromExtension;
    std::vector<PasswordsLoginSummary> summaries;
    std::string siteHash;
  };
  struct Expecting {
    std::string loginID;
    std::uint64_t generation = 0;
    bool handedOut = false;
  };
  // The widget's unlocked login, handed to the extension without a second gate until `until`.
  struct WidgetHandout {
    PasswordsCredential credential;
    std::string site;
    Date until{};
  };
  // The login filled last, carried to the site's next page for its code.
  struct Carry {
    std::string site;
    std::string loginID;
    std::string username;
    std::string name;
    CodeOfferHue hue = CodeOfferHue::blue;
    Date at{};
  };
  using Cancel = std::function<void()>;
  using Repeating = std::function<Cancel(double seconds, std::function<void()> work)>;

  struct Seams {
    std::shared_ptr<PasswordsVaultReading> vault;
    std::function<void(const PasswordsOffer&)> show;  // post or replace "passwords.offer"
    std::function<void()> end;
    // false: the browser's extension is on and takes a fill; true: switched off; none: unknown.
    std::function<std::optional<bool>(const std::optional<std::string>& bundleID)> extensionOff;
    std::function<bool(const std::string& loginID, const std::optional<std::string>& bundleID)> handFill;
    std::function<void(const std::optional<std::string>& bundleID)> openExtensionSettings;
    std::function<Date()> now;
    std::function<Cancel(double seconds, std::function<void()> work)> schedule;
    std::function<PasswordsOfferPrefs()> prefs;
    std::function<PasswordsOfferSurroundings()> surroundings;
    std::function<bool()> trusted;     // the accessibility bus answers
    std::function<bool()> lidClosed;   // Touch ID cannot be used: the login password is asked
    std::function<CodeOfferHue(const std::string& name, const std::string& site)> hue;
    std::function<void(const std::string& url)> openURL;
    std::function<void()> openAccessibility;
    std::function<std::string(int pid)> version;
    std::function<void(const std::string&)> log;
    platform::Executor* main = nullptr;  // where the provider's own tasks run
    // Typing without the extension: the focused field of a process, its focus check, the typer.
    std::shared_ptr<PasswordsLoginTyper> typer;
    std::function<platform::Task<std::optional<FocusedCodeField>>(int pid)> focusedField;
    std::function<bool(const CodeFieldTarget&)> stillFocused;
    // One fresh look at the focus before typing: asked of the accessibility bus off the
    // loop, answered on it (none: the wait does not look).
    std::function<platform::Task<bool>(CodeFieldTarget)> lookFocus;
    std::shared_ptr<PasswordsOfferKeys> keys;
    // A code after the login: the codes, their typer, pasteboard (a copied password goes
    // there too) and per-site picks, and the record the code offer reads (none: a record
    // of the provider's own).
    std::shared_ptr<CodesLookup> codes;
    std::shared_ptr<CodeTyper> codeTyper;
    std::shared_ptr<CodeOfferPasteboard> codePasteboard;
    std::shared_ptr<CodeOfferPicks> picks;
    std::shared_ptr<PasswordsOfferHandoff> handoff;
    // The flight before typing (none: typing starts at once) and a pause on the main
    // loop's clock (false when cut short).
    std::shared_ptr<PasswordsFillPresenting> fillMotion;
    std::function<platform::Task<bool>(double seconds)> pause;
    // Reading the page in front itself, for browsers whose extension does not report:
    // the address reader (its reading also keeps the focused field), a repeating timer,
    // the program in front and a watch on its changes.
    std::shared_ptr<BrowserAddressReader> reader;
    std::function<std::optional<FocusedCodeField>(int pid)> fieldEvidence;
    Repeating repeating;
    std::function<std::pair<std::optional<std::string>, int>()> frontmost;
    std::function<platform::Subscription(std::function<void(std::optional<std::string>, int)>)> watchFront;
  };

  // Rows an offer shows at most; seconds a page stays quiet; seconds the extension has
  // to ask for a handed login; seconds it has to say it filled after the gate; seconds a
  // filled offer stays; the widget's hand-out lifetime and wait.
  static constexpr std::size_t rowLimit = 4;
  static constexpr double quietSeconds = 30;
  static constexpr double extensionAskSeconds = 8;
  static constexpr double extensionFillSeconds = 6;
  static constexpr double foldSeconds = 2.2;
  static constexpr double widgetHandoutSeconds = 8;
  static constexpr double widgetWaitSeconds = 14;
  static constexpr double pollSeconds = 1.5;  // between readings of the page in front
  static constexpr double carrySeconds = 300;  // a filled login's code follows this long
  static constexpr double rolloverMarginSeconds = 0.05;
  // The focus must come back to the field within this long before typing, looked at every step.
  static constexpr double focusWaitSeconds = 0.6;
  static constexpr double focusStepSeconds = 0.1;

  static std::shared_ptr<PasswordsOfferProvider> make(Seams seams);

  // From the bridge.
  platform::Task<void> bridgePageSeen(std::string url, PasswordsPageKind kind,
                                      std::optional<std::string> bundleID) override;
  platform::Task<PasswordsFillAnswer> fillForBridge(std::string url, std::string loginID) override;
  platform::Task<void> bridgeFilled(std::string url, std::string loginID) override;
  platform::Task<void> bridgePicked(std::string url, std::string loginID) override;

  // A page decided: the logins given (none: read from the vault).
  platform::Task<void> decide(PasswordsPage page, PasswordsPageKind kind, std::optional<std::string> bundleID, int pid,
                              std::optional<FocusedCodeField> field, Source source,
                              std::optional<std::vector<PasswordsLoginSummary>> logins);
  // The held page is decided again once the notch is free.
  void retryHeld();
  // Runs an operation as a task on the main loop, started only while the provider still
  // exists, and keeps it in `work` until it ends.
  using Operation = std::function<platform::Task<void>(PasswordsOfferProvider&)>;
  void track(Operation operation);
  // An action from the notch, run as a tracked task while the provider exists.
  void perform(PasswordsOfferAction action);
  std::size_t runningTasks() const { return work_.size(); }

  // From the faces.
  platform::Task<void> handle(PasswordsOfferAction action);
  platform::Task<void> fillLogin(bool macPassword);
  platform::Task<void> copyPassword(bool macPassword);
  void dismissOffer();
  platform::Task<void> fixProblem();
  platform::Task<void> fillCode();
  void copyCode();

  // After a login was filled: remember it for the site's next page and its code's pick.
  void carryPick(const std::string& loginID, const std::string& site);
  // A page asking for a code just after a login of its site was filled.
  void offerCodeAfterLogin(const PasswordsPage& page, std::optional<std::string> bundleID, int pid,
                           std::optional<FocusedCodeField> field, Source source);
  std::optional<std::string> carriedUsername(const std::string& loginID) const;
  // The code to offer for a login on a site, or none.
  std::optional<CodesLookupItem> linkedCode(const std::string& site, const std::optional<std::string>& loginID) const;
  // True once the focus is on the field again, looked at every 0.1 s for 0.6 s; each look
  // reads the program in front and the focus anew.
  platform::Task<bool> waitForFocus(CodeFieldTarget target);

  // The passwords widget's Fill in: its login already unlocked, its page read. True when
  // the extension said it filled or the login was typed.
  platform::Task<bool> fillFromWidget(PasswordsCredential credential, std::string pageURL, PasswordsBrowser pageBrowser,
                                      std::optional<std::string> bundleID, int pid);

  // The https page in front as the widget sees it, read from the browser in front through
  // the address reader; a reading that fails or is refused answers none, never an older page.
  platform::Task<std::optional<PasswordsFrontPage>> frontPage(std::optional<std::string> bundleID, int pid);

  void withdraw(const std::string& why);
  // Follows the program in front and, in a browser whose extension is not on, reads its
  // page every 1.5 seconds.
  void startWatching();
  void stopWatching();
  void frontAppChanged(const std::optional<std::string>& program, int pid);

  const std::optional<PasswordsOffer>& offer() const { return offer_; }
  const std::optional<Shown>& shown() const { return shown_; }
  bool hovering() const { return hovering_; }
  bool isQuiet(const std::string& url) const;
  const std::set<std::string>& claimed() const { return handoff_->claimed; }
  const std::optional<Carry>& carry() const { return carry_; }
  const std::shared_ptr<PasswordsOfferHandoff>& handoff() const { return handoff_; }

 private:
  explicit PasswordsOfferProvider(Seams seams)
      : s_(std::move(seams)),
        handoff_(s_.handoff ? s_.handoff : std::make_shared<PasswordsOfferHandoff>()) {}
  void publish();
  void updateKeys();
  void setState(PasswordsOffer::State state);
  void setCodeState(CodeOffer::State state);
  void scheduleRollover();
  void rollCode();
  void typeLogin(PasswordsCredential credential, FocusedCodeField field, std::uint64_t generation, std::string label);
  void typeCode(std::string digits, CodeFieldTarget target, std::uint64_t generation, std::string label);
  void finishCodeTyping(CodeTypingResult result, std::uint64_t generation, std::string label);
  void finishFill(const PasswordsPage& page);
  void gateFailed(const PasswordsOfferFailure& failure, bool fromFill);
  void finishWidgetWait(bool filled);
  std::string browserLabel() const;
  std::string loginSite() const;  // the site an unlock reason names
  CodeOfferHue offerHue(const std::string& name, const std::string& site) const;
  bool trusted() const { return s_.trusted && s_.trusted(); }
  bool frontChanged(const std::optional<std::string>& bundleID, int pid) const;
  Date now() const { return s_.now ? s_.now() : Date{}; }
  Cancel schedule(double seconds, std::function<void()> work);
  void log(const std::string& line) const {
    if (s_.log) s_.log(line);
  }
  struct UnlockNeed {
    bool asksTouchID = true;
    bool proceeds = true;
  };
  platform::Task<UnlockNeed> unlockNeed(bool macPassword, AfterPassword after);
  void finishTyping(PasswordsTypingResult result, std::uint64_t generation, std::string loginID, std::string label);
  platform::Task<void> watch(CodeOfferBrowser browser, int pid);
  void poll();
  void addressRead(const BrowserAddressReading& reading, const CodeOfferBrowser& browser, int pid);
  void pageRead(const PasswordsPage& page, const CodeOfferBrowser& browser, int pid);

  Seams s_;
  std::optional<PasswordsOffer> offer_;
  std::optional<Shown> shown_;
  PasswordsOfferQuiet quiet_;
  std::uint64_t generation_ = 0;
  // The tracked tasks while they run; nothing cancels them through here.
  std::map<std::uint64_t, std::stop_source> work_;
  std::uint64_t lastWork_ = 0;
  bool hovering_ = false;
  bool keysRefused_ = false;
  std::optional<Expecting> expecting_;
  std::optional<AfterPassword> afterPassword_;
  Cancel cancelWait_, cancelFold_, cancelRollover_;
  std::shared_ptr<PasswordsOfferHandoff> handoff_;
  std::optional<Carry> carry_;
  struct Held {
    PasswordsPage page;
    PasswordsPageKind kind;
    std::optional<std::string> bundleID;
    int pid;
    std::optional<FocusedCodeField> field;
    Source source;
  };
  std::optional<Held> held_;
  std::optional<std::string> loggedWait_;
  std::optional<WidgetHandout> widgetHandout_;
  std::optional<CodeOfferBrowser> browser_;  // the browser in front
  int pid_ = 0;
  bool reading_ = false;
  bool hasLogins_ = false;
  Cancel stopPolling_;
  platform::Subscription frontWatch_;
  struct WidgetWaiter {
    std::string loginID, site;
    std::shared_ptr<std::function<void(bool)>> resume;
  };
  std::optional<WidgetWaiter> widgetWaiter_;
  Cancel cancelWidgetWait_;
};

// Starts and stops the provider after the offers setting; run at launch and on each
// change of the defaults. Logs only when it switches.
class PasswordsOfferSwitch {
 public:
  PasswordsOfferSwitch(std::shared_ptr<PasswordsOfferProvider> provider, std::function<PasswordsOfferPrefs()> prefs,
                       std::function<void(const std::string&)> log)
      : provider_(std::move(provider)), prefs_(std::move(prefs)), log_(std::move(log)) {}
  void apply();
  bool running() const { return running_; }

 private:
  std::shared_ptr<PasswordsOfferProvider> provider_;
  std::function<PasswordsOfferPrefs()> prefs_;
  std::function<void(const std::string&)> log_;
  bool running_ = false;
};

}  // namespace halvo
