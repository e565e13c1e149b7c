/*
 * Turns the page in front of the user into an offer of saved logins, or of the one-time code that
 * follows a login, and carries out what the user does with it. Pages arrive from a polled address
 * reading or from the extension's reports; both end in decide(), which fills offer_ and shown_
 * together and publishes. Actions come through perform() and run as coroutines on the main
 * executor. Work that waits copies generation_ first and compares it afterwards, because
 * withdraw() and each new offer raise it. A finished fill leaves carry_ behind, and a code page on
 * the same site reads it.
 */
#include "passwords/offer/PasswordsOfferProvider.hpp"

#include <unistd.h>

#include <algorithm>

#include "codes/CodeOfferSite.hpp"
#include "codes/offer/CodeOfferBrowser.hpp"
#include "codes/offer/CodeSiteMatch.hpp"
#include "platform/Task.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

using SK = PasswordsOffer::State::Kind;
using PK = PasswordsOfferProblem::Kind;
using State = PasswordsOffer::State;

// Goes through a duration of double so that a fraction of a second survives: 0.6 becomes 600 ms in
// the clock's own tick. A plain integer conversion would make it 0.
std::chrono::system_clock::duration seconds(double s) {
  return std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(s));
}

// These words go into the log lines alone; what the offer shows is chosen in gateFailed(). The
// text kind passes on its own text unchanged.
std::string failureWords(const PasswordsOfferFailure& f) {
  switch (f.kind) {
    case PasswordsOfferFailure::Kind::cancelled: return "cancelled at the panel";
    case PasswordsOfferFailure::Kind::locked: return "still locked";
    case PasswordsOfferFailure::Kind::gone: return "the login is gone";
    case PasswordsOfferFailure::Kind::touchIDUnavailable: return "Touch ID unavailable";
    case PasswordsOfferFailure::Kind::text: return f.text;
  }
  // Reached only for a kind the switch does not list. With no default case above, compilers can
  // warn when a new kind is added to the enum and forgotten here.
  return {};
}

// The name is for display and for the log. A missing bundle identifier and one that
// CodeOfferBrowser does not know both end as "Safari", so this answer must not be used to tell
// which browser is really there.
std::string browserNameOf(const std::optional<std::string>& bundleID) {
  if (bundleID)
    if (auto b = CodeOfferBrowser::named(bundleID)) return b->name;
  return "Safari";
}

// Judged by dialect, not by name. Without an identifier it answers false, while browserNameOf()
// says "Safari" for the same input: a page with no known browser is called Safari but is never
// marked as having its extension off.
bool isSafari(const std::optional<std::string>& bundleID) {
  if (!bundleID) return false;
  auto b = CodeOfferBrowser::named(bundleID);
  return b && b->dialect == CodeOfferBrowser::Dialect::safari;
}

}  // namespace

// Finds the browser whose program identifier equals the given one, or none. None has consequences:
// fillFromWidget() refuses the fill, and frontPage() reports the browser as "other". A browser
// added to the enum gets no widget fills until it is added to this list too.
std::optional<PasswordsBrowser> passwordsBrowserForProgram(const std::optional<std::string>& program) {
  if (!program) return std::nullopt;
  // Vivaldi and Chromium have no program here: no fill is handed to them.
  for (auto b : {PasswordsBrowser::safari, PasswordsBrowser::chrome, PasswordsBrowser::arc, PasswordsBrowser::brave,
                 PasswordsBrowser::edge})
    if (passwordsOfferBundleID(b) == program) return b;
  return std::nullopt;
}

// The object must be owned by a shared_ptr before it does any work: its methods call
// weak_from_this() and shared_from_this(), and the latter throws on an object that no shared_ptr
// owns.
std::shared_ptr<PasswordsOfferProvider> PasswordsOfferProvider::make(Seams seams) {
  return std::shared_ptr<PasswordsOfferProvider>(new PasswordsOfferProvider(std::move(seams)));
}

// Returns without an answer; the outcome shows in the published state. handle() looks at offer_
// when it runs, so an action that arrives after its offer was withdrawn does nothing.
void PasswordsOfferProvider::perform(PasswordsOfferAction action) {
  track([action](PasswordsOfferProvider& p) { return p.handle(action); });
}

// Starts an operation and keeps its task in work_ under a number of its own until it ends. The
// wrapper holds the provider weakly while the operation runs, so tracking alone does not keep the
// provider alive; an operation that needs that, such as handle(), takes its own strong reference.
void PasswordsOfferProvider::track(Operation operation) {
  if (!s_.main) return;
  const std::uint64_t made = ++lastWork_;
  // A coroutine with parameters and no captures: the parameters are moved into the coroutine's
  // frame, while captures would stay in this local lambda and dangle once track() returns and the
  // task is still suspended.
  auto run = [](std::weak_ptr<PasswordsOfferProvider> weak, std::uint64_t id, Operation op) -> platform::Task<void> {
    std::optional<platform::Task<void>> step;
    // The strong reference lasts just long enough to create the step. It is gone before the
    // co_await below.
    if (auto self = weak.lock()) step.emplace(op(*self));
    if (step) co_await std::move(*step);
    // The finished task takes itself out of work_ by its number. If the provider is gone, so is
    // the map, and there is nothing to remove.
    if (auto self = weak.lock()) self->work_.erase(id);
  };
  work_.emplace(made, platform::spawn(*s_.main, run(weak_from_this(), made, std::move(operation))));
}

// Without a timer the returned Cancel is empty, which is why callers test a Cancel before calling
// it. The timed steps then simply do not happen: a filled offer, for one, does not fold by itself.
PasswordsOfferProvider::Cancel PasswordsOfferProvider::schedule(double secs, std::function<void()> work) {
  if (!s_.schedule) return {};
  return s_.schedule(secs, std::move(work));
}

// An address that makes no page is not quiet. The lookup compares with the present moment and
// changes nothing; entries that have run out are pruned in decide().
bool PasswordsOfferProvider::isQuiet(const std::string& url) const {
  auto page = PasswordsPage::make(url);
  return page && quiet_.isQuiet(*page, now());
}

// Prefers the browser of the offer on show to the one being followed, since an offer can come from
// a page that named no browser. The version is added when the process is known and the lookup
// gives one: with an empty version "Arc" stays "Arc", with no trailing space.
std::string PasswordsOfferProvider::browserLabel() const {
  std::string label = shown_ ? shown_->browserName : browser_ ? browser_->name : "browser";
  const int pid = shown_ ? shown_->pid : pid_;
  if (s_.version && pid > 0) {
    const auto v = s_.version(pid);
    if (!v.empty()) label += " " + v;
  }
  return label;
}

// Three sources in order: the caller's own function, then a stored colour, then a colour worked
// out from the name. Codes without a colour are passed over, so if the first of two matches has
// none, the second one's colour is used.
CodeOfferHue PasswordsOfferProvider::offerHue(const std::string& name, const std::string& site) const {
  if (s_.hue) return s_.hue(name, site);
  // The colour stored with the first of the site's codes that has one: a site shows the
  // same colour in both offers.
  if (s_.codes)
    for (const auto& item : CodeSiteMatch::matches(s_.codes->items(), site))
      if (item.hue) return codeOfferHueForName(name, item.hue);
  return codeOfferHueForName(name, std::nullopt);
}

// The site named to the user when the vault asks to unlock. It takes the website as saved with the
// first login, then the page's site when there are no summaries, as with a code offer, and an
// empty text when there is no offer at all.
std::string PasswordsOfferProvider::loginSite() const {
  if (shown_ && !shown_->summaries.empty()) return shown_->summaries.front().website;
  return offer_ ? offer_->site : std::string();
}

// --- publishing and keys ---------------------------------------------------------------

void PasswordsOfferProvider::publish() {
  // With nothing to show the keys still have to be looked at again: updateKeys() lets go of them
  // when there is no offer.
  if (!offer_) return updateKeys();
  // Worked out again at each publish, so a permission granted or taken away while the offer is up
  // is picked up with the next change. It has to come before show and updateKeys(), which both use
  // the value.
  offer_->returnFills = trusted() && !offer_->logins.empty();
  if (s_.show) s_.show(*offer_);
  updateKeys();
}

// Replaces the outer state and publishes, so the view and the grabbed keys follow each change made
// here. With no offer the call is dropped, which lets late callers use it without a check of their
// own.
void PasswordsOfferProvider::setState(State state) {
  if (!offer_) return;
  offer_->state = std::move(state);
  publish();
}

// Brings the grabbed keys in line with the offer. Keys are taken only while the pointer is over
// it, the state still has something to fill, Accessibility is granted and no earlier attempt was
// refused; otherwise they are let go. It runs after each publish and each pointer change.
void PasswordsOfferProvider::updateKeys() {
  auto stopKeys = [this] {
    if (s_.keys && s_.keys->running()) s_.keys->stop();
  };
  if (!hovering_ || !offer_) return stopKeys();
  const auto& st = offer_->state;
  // Waiting, filling, filled and problem states take no keys. A code offer keeps its real state
  // one level deeper, so there the inner state decides.
  bool takesKeys = st.is(SK::offering) || st.is(SK::locked) || st.is(SK::copied);
  if (st.is(SK::code) && st.code)
    takesKeys = st.code->state.is(CodeOffer::State::Kind::offering) || st.code->state.is(CodeOffer::State::Kind::copied);
  if (!takesKeys || !trusted() || keysRefused_ || !s_.keys) return stopKeys();
  // The key rule gets copies, not the provider: the decision is made while the key press is being
  // handled. The copies go stale with the next change, such as a new selected row, so start() is
  // called again on each publish to replace them.
  const bool isCode = st.is(SK::code);
  const int count = static_cast<int>(offer_->logins.size());
  const int selected = offer_->selected;
  const bool returnFills = offer_->returnFills;
  std::weak_ptr<PasswordsOfferProvider> weak = weak_from_this();
  auto decideKey = [isCode, count, selected, returnFills](int keyCode, std::uint64_t flags, bool isRepeat) {
    return PasswordsOfferKeyRule::decide(keyCode, flags, isRepeat, isCode, count, selected, returnFills);
  };
  // The keys object belongs to the provider's seams and stores this closure, so a strong reference
  // here would be a cycle that keeps both alive.
  auto act = [weak](PasswordsOfferKeyRule::Effect effect) {
    auto self = weak.lock();
    if (!self) return;
    // An effect is either a row to select or a fill; whatever is not a select counts as a fill.
    const auto action = effect.kind == PasswordsOfferKeyRule::Effect::Kind::select
                            ? PasswordsOfferAction::select(effect.index)
                            : PasswordsOfferAction::of(PasswordsOfferAction::Kind::fill);
    self->perform(action);
  };
  // Calling start() while the keys run is intended. The hot-key version keeps the grabs that both
  // claims share and changes the rest.
  if (s_.keys->start(decideKey, act, PasswordsOfferKeyRule::claimedKeys(isCode, count, returnFills))) return;
  // Remembers the refusal so that later publishes of this offer neither try nor log again.
  // withdraw() clears it, and the next offer gets a new attempt.
  keysRefused_ = true;
  log("Halvo Passwords: keys not caught (keyboard event tap refused, " +
      (browser_ ? browser_->bundleID : std::string("no browser")) + ")");
}

// The one way an offer ends, also used to clear the ground before a new one. Timers, keys and
// pending expectations go even when there is no offer. carry_, held_ and the quiet pages stay:
// carry_ must outlive the login's offer, or the code page that follows would have nothing to go
// on.
void PasswordsOfferProvider::withdraw(const std::string& why) {
  // Each slot is emptied before its cancel runs, so no cancel is called twice, and a timer
  // belonging to this offer cannot act on the next one.
  for (Cancel* c : {&cancelFold_, &cancelWait_, &cancelRollover_})
    if (*c) std::exchange(*c, {})();
  // The next offer starts without keys until the pointer is reported over it.
  hovering_ = false;
  if (s_.keys && s_.keys->running()) s_.keys->stop();
  keysRefused_ = false;
  expecting_.reset();
  afterPassword_.reset();
  shown_.reset();
  // Without an offer the rest is skipped: no generation change, no end call, no log line. So
  // callers may withdraw freely, as the poll does each time it finds no page in front.
  if (!offer_) return;
  const auto bundle = browser_ ? std::optional<std::string>(browser_->bundleID) : std::nullopt;
  // Needs the site from offer_, so it comes before the reset. The claim was made when the offer
  // was built.
  handoff_->claimed.erase(offer_->site);
  offer_.reset();
  // Makes stale whatever fill, copy or typing is still waiting: each compares the number it copied
  // with this one when it resumes.
  ++generation_;
  if (s_.end) s_.end();
  log("Halvo Passwords: offer withdrawn (" + bundle.value_or("no browser") + ", " + why + ")");
}

// The common end of a successful fill, typed or done by the extension, for logins and codes. The
// page is made quiet first, so the next poll does not offer it again straight after the fill.
void PasswordsOfferProvider::finishFill(const PasswordsPage& page) {
  quiet_.quiet(page, now() + seconds(quietSeconds));
  // Stops the timer that waits for the extension; left running, it could replace "filled" with a
  // problem or withdraw too early.
  if (cancelWait_) std::exchange(cancelWait_, {})();
  expecting_.reset();
  // A code offer stays in its outer code state and only its inner state changes. Setting the outer
  // state here would throw the code away.
  if (offer_ && offer_->state.is(SK::code))
    setCodeState(CodeOffer::State::of(CodeOffer::State::Kind::filled));
  else
    setState(State::of(SK::filled));
  std::weak_ptr<PasswordsOfferProvider> weak = weak_from_this();
  // The offer stays up as filled for foldSeconds, then goes. If a new offer replaces it sooner,
  // withdraw() cancels this timer, so it cannot fold the newer one.
  cancelFold_ = schedule(foldSeconds, [weak] {
    if (auto self = weak.lock()) self->withdraw("filled");
  });
}

// Puts the offer in the state that fits a refused credential. Unavailable Touch ID becomes a
// problem whose fix asks for the Mac password, a login that is gone ends the offer, and the rest,
// a cancel among them, returns to locked, where fill and copy can be tried again. Callers check
// the generation first.
void PasswordsOfferProvider::gateFailed(const PasswordsOfferFailure& failure, bool) {
  switch (failure.kind) {
    case PasswordsOfferFailure::Kind::touchIDUnavailable:
      if (!afterPassword_) afterPassword_ = AfterPassword::fill;
      setState(State::failed(PasswordsOfferProblem::of(PK::touchIDUnavailable)));
      log("Halvo Passwords: Touch ID unavailable (lid closed; asked for the Mac password)");
      return;
    case PasswordsOfferFailure::Kind::gone: withdraw("the login is gone"); return;
    default:
      // Cleared so that a timer still waiting for the extension finds nothing to turn into a
      // problem.
      expecting_.reset();
      setState(State::of(SK::locked));
      return;
  }
}

// --- pages and decisions ---------------------------------------------------------------

void PasswordsOfferProvider::startWatching() {
  // A second start while the watch is held does nothing. Without a way to watch the front program,
  // the provider acts only on what is reported to it.
  if (frontWatch_ || !s_.watchFront) return;
  std::weak_ptr<PasswordsOfferProvider> weak = weak_from_this();
  frontWatch_ = s_.watchFront([weak](std::optional<std::string> program, int pid) {
    if (auto p = weak.lock()) p->frontAppChanged(program, pid);
  });
  // The program already in front is taken up at once, without waiting for the user to switch
  // programs.
  if (s_.frontmost) {
    const auto [program, pid] = s_.frontmost();
    frontAppChanged(program, pid);
  }
}

// The order counts: polling and the front watch end first, so nothing new comes in, and browser_
// is reset last because withdraw() names it in the log. With browser_ empty, an address reading
// still under way is dropped when it arrives, and a later start sees the same browser as new.
void PasswordsOfferProvider::stopWatching() {
  if (stopPolling_) std::exchange(stopPolling_, {})();
  frontWatch_ = {};
  withdraw("the offer stopped");
  browser_.reset();
}

void PasswordsOfferProvider::frontAppChanged(const std::optional<std::string>& program, int pid) {
  // Halvo's own unlock prompt coming to the front leaves a waiting offer alone.
  if (program && offer_ && offer_->state.is(SK::waiting) && pid == getpid()) return;
  const auto browser = CodeOfferBrowser::named(program);
  // Nothing to do only if the browser and process are the same and polling already runs. If
  // polling was not started, for instance because the vault was empty, this falls through and
  // watch() checks again; the offer on show stays, as the withdrawal below needs a different
  // browser or process.
  if (browser == browser_ && pid == pid_ && stopPolling_) return;
  if (stopPolling_) std::exchange(stopPolling_, {})();
  // Whoever reported the page, its offer goes with the browser.
  if (browser != browser_ || pid != pid_) withdraw("the browser left the front");
  browser_ = browser;
  pid_ = pid;
  // A page held back belongs to the time before this change. The logged reason goes with it, so
  // the next wait is logged again.
  held_.reset();
  loggedWait_.reset();
  if (browser) track([b = *browser, pid](PasswordsOfferProvider& p) { return p.watch(b, pid); });
}

// Decides whether this browser has to be polled. It ends without polling if a seam is missing, the
// front changed while the vault counted, offers are off, no logins are saved, or the extension
// already reports this browser's pages.
platform::Task<void> PasswordsOfferProvider::watch(CodeOfferBrowser browser, int pid) {
  // Held weakly: a provider gone while the vault answers ends the watch.
  std::weak_ptr<PasswordsOfferProvider> weak = weak_from_this();
  if (!s_.vault || !s_.reader || !s_.repeating) co_return;
  const auto counts = co_await s_.vault->counts();
  auto self = weak.lock();
  if (!self) co_return;
  if (browser_ != browser || pid_ != pid) co_return;
  if (s_.prefs && !s_.prefs().offers) co_return;
  // An empty vault has nothing to offer: its browser is watched again at its next activation.
  hasLogins_ = counts.logins > 0;
  if (!hasLogins_) co_return;
  const std::optional<std::string> bundle = browser.bundleID;
  // The answer has three values. Only a definite false, the extension is on, ends the watch; true
  // and "not known" both go on to polling.
  if (s_.extensionOff && s_.extensionOff(bundle) == false) co_return;  // the extension reports its pages
  // Two watches of the same browser can overlap, as each activation starts one while polling is
  // off. The test keeps the second from starting another timer.
  if (!stopPolling_) {
    stopPolling_ = s_.repeating(pollSeconds, [weak] {
      if (auto p = weak.lock()) p->poll();
    });
  }
  // The first look happens now instead of after a full poll interval.
  poll();
}

// Reads the address once. reading_ keeps a slow reading from being overtaken by the next tick, and
// it is cleared only in addressRead(), so the reader has to answer each read for polling to go on.
void PasswordsOfferProvider::poll() {
  if (!browser_ || reading_ || !s_.reader || (s_.prefs && !s_.prefs().offers)) return;
  reading_ = true;
  // Copied for the callback: by the time the address arrives another browser may be in front, and
  // addressRead() compares the two.
  const CodeOfferBrowser browser = *browser_;
  const int pid = pid_;
  std::weak_ptr<PasswordsOfferProvider> weak = weak_from_this();
  s_.reader->read(browser, pid, [weak, browser, pid](BrowserAddressReading reading) {
    if (auto p = weak.lock()) p->addressRead(reading, browser, pid);
  });
}

void PasswordsOfferProvider::addressRead(const BrowserAddressReading& reading, const CodeOfferBrowser& browser, int pid) {
  // Cleared before the stale check. After it, one answer for a browser that has left would block
  // all later polls.
  reading_ = false;
  // An answer for a browser or process no longer in front changes nothing; it must not even
  // withdraw the offer that is up now.
  if (browser_ != browser || pid_ != pid) return;
  switch (reading.kind) {
    case BrowserAddressReading::Kind::address:
      if (auto page = PasswordsPage::make(reading.address))
        pageRead(*page, browser, pid);
      else
        withdraw("the page is not a web page");
      return;
    case BrowserAddressReading::Kind::none: withdraw("no page in front"); return;
    default: return;  // a failed or refused reading: the next poll reads again
  }
}

// Looks at a polled page before anything is asked of the vault. While the same page stays in front
// the offer is left alone, poll after poll. A different page ends the old offer at once, even if
// the new page turns out to have nothing to offer.
void PasswordsOfferProvider::pageRead(const PasswordsPage& page, const CodeOfferBrowser& browser, int pid) {
  if (shown_ && offer_) {
    if (shown_->page.key() == page.key()) return;
    withdraw("the page changed");
  }
  std::optional<FocusedCodeField> field;
  PasswordsPageKind kind = PasswordsPageKind::signin;
  // With Accessibility the focused field tells what the page wants, and no field means no offer
  // yet; the next poll looks again. A code field is tested before a login field. Without
  // Accessibility just the path can be judged, so the kind stays sign-in and no code is offered
  // from here.
  if (trusted()) {
    field = s_.fieldEvidence ? s_.fieldEvidence(pid) : std::nullopt;
    if (!field) return;
    if (field->evidence.isCodeField())
      kind = PasswordsPageKind::code;
    else if (!isLoginField(field->evidence))
      return;
  } else if (!looksLikeLoginPath(page.address.pathKey)) {
    return;
  }
  // All is captured by value because the decision outlives this call. The last argument is empty,
  // which makes decide() ask the vault for the logins itself.
  track([page, kind, bundleID = browser.bundleID, pid, field](PasswordsOfferProvider& p) {
    return p.decide(page, kind, bundleID, pid, field, Source::lookedAt, std::nullopt);
  });
}

platform::Task<void> PasswordsOfferProvider::bridgePageSeen(std::string url, PasswordsPageKind kind,
                                                           std::optional<std::string> bundleID) {
  // A strong reference for the whole coroutine: members are used again after the vault has
  // answered.
  auto self = shared_from_this();
  auto page = PasswordsPage::make(url);
  if (!page) co_return;
  std::vector<PasswordsLoginSummary> logins;
  // A page over http gets an empty list, and it is still passed on as given, so decide() does not
  // look up logins for that address.
  if (page->isEncrypted && s_.vault) logins = co_await s_.vault->summaries(url);
  // Only the browser in front is acted for: a report from another one, or from no known
  // browser at all, changes nothing.
  const auto reporting = CodeOfferBrowser::named(bundleID);
  // Checked after the wait, so it is judged against the browser in front now. The report carries
  // no process number; pid_ can stand in for it below because both name the same browser.
  if (!reporting || !browser_ || *reporting != *browser_) co_return;
  auto deciding = decide(*page, kind, bundleID, pid_, std::nullopt, Source::fromExtension, std::move(logins));
  co_await std::move(deciding);
}

// A preview from the passwords page, or a page from the AutoFill client, names no browser
// and no process: nothing to follow.
bool PasswordsOfferProvider::frontChanged(const std::optional<std::string>& bundleID, int pid) const {
  if (!bundleID && pid == 0) return false;
  // A process without an identifier compares as an empty name, which does not equal the followed
  // browser's, so it counts as changed. Only no identifier together with process 0 is let through
  // above.
  return !browser_ || browser_->bundleID != bundleID.value_or("") || pid_ != pid;
}

// Collects what the rules need, asks them, and builds the offer or problem they choose. It
// suspends at each question to the vault, and after each one the provider may be gone; the front
// program is compared again before anything is shown. Reported pages bring their logins in
// `given`; for others the vault is asked.
platform::Task<void> PasswordsOfferProvider::decide(PasswordsPage page, PasswordsPageKind kind,
                                                   std::optional<std::string> bundleID, int pid,
                                                   std::optional<FocusedCodeField> field, Source source,
                                                   std::optional<std::vector<PasswordsLoginSummary>> given) {
  // Held weakly across every wait: a provider gone meanwhile decides nothing.
  std::weak_ptr<PasswordsOfferProvider> weak = weak_from_this();
  if (s_.prefs && !s_.prefs().offers) co_return;
  const std::string site = page.site();
  if (site.empty() || !s_.vault) co_return;
  // A code page needs no logins from the vault: it is served from carry_, or not at all.
  if (kind == PasswordsPageKind::code) {
    offerCodeAfterLogin(page, bundleID, pid, field, source);
    co_return;
  }
  if (kind != PasswordsPageKind::signin && kind != PasswordsPageKind::change) co_return;
  std::vector<PasswordsLoginSummary> logins;
  if (given) {
    logins = std::move(*given);
  } else if (page.isEncrypted) {
    std::string address = page.url;
    logins = co_await s_.vault->summaries(address);
    if (weak.expired()) co_return;
  }
  // For a page over http the vault is asked about its https address instead. The count lets the
  // rules say that logins exist but the page is not encrypted, without offering any of them here.
  int httpsLogins = 0;
  if (!page.isEncrypted && page.httpsURL) {
    std::string https = *page.httpsURL;
    httpsLogins = static_cast<int>((co_await s_.vault->summaries(https)).size());
    if (weak.expired()) co_return;
  }
  std::optional<PasswordsLookalike::Match> lookalike;
  // A near match is looked for only on an encrypted page with no login of its own, so a site that
  // is saved is never reported as resembling another.
  if (page.isEncrypted && logins.empty()) {
    const auto all = co_await s_.vault->summaries();
    if (weak.expired()) co_return;
    std::vector<std::pair<std::string, std::string>> candidates;
    for (const auto& summary : all) {
      std::string saved = summary.website;
      saved = platform::lowercased(saved);
      if (auto a = normalizedSite(saved.find("://") == std::string::npos ? "https://" + saved : saved))
        saved = a->registrableDomain.value_or(a->host);
      candidates.emplace_back(saved, summary.title);
    }
    lookalike = PasswordsLookalike::match(site, candidates);
  }
  // Kept up to the next wait: what follows publishes, and a subscriber may let go of it.
  auto self = weak.lock();
  if (!self) co_return;
  // The program in front changed meanwhile: its page, read or reported, is stale.
  if (frontChanged(bundleID, pid)) co_return;
  if (shown_ && offer_ && shown_->page.key() == page.key()) co_return;  // this very page is offered
  const Date moment = now();
  quiet_.prune(moment);
  PasswordsOfferRules::Input in{page,
                                true,
                                static_cast<int>(logins.size()),
                                httpsLogins,
                                lookalike,
                                quiet_.isQuiet(page, moment),
                                s_.surroundings ? s_.surroundings() : PasswordsOfferSurroundings{}};
  const auto decision = PasswordsOfferRules::decide(in);
  // Log lines carry this tag in place of the site's name.
  const std::string tag = logins.empty() ? offerLogTag(site) : logins.front().siteHash;
  using DK = PasswordsOfferRules::Decision::Kind;
  // Builds an offer that shows a problem and has no login rows. It captures by reference, so it
  // may be called only before the next co_await, while `self` still holds the provider.
  auto problemOffer = [&](PasswordsOfferProblem problem, std::string name) {
    withdraw("a new offer");
    // Raised here as well because withdraw() leaves the number alone when there was no offer.
    // Either way the new offer gets a number that no earlier work has copied.
    ++generation_;
    shown_ = Shown{page, bundleID, browserNameOf(bundleID), pid, std::nullopt, source, {}, tag};
    PasswordsOffer o;
    o.site = site;
    o.name = name;
    o.hue = offerHue(name, site);
    o.browser = shown_->browserName;
    o.state = State::failed(std::move(problem));
    o.route = PasswordsOffer::Route::byTyping;
    o.arrivedAt = now();
    offer_ = std::move(o);
    publish();
  };
  switch (decision.kind) {
    case DK::lookalike:
      problemOffer(PasswordsOfferProblem::lookalikeOf(decision.match->site, decision.match->name), offerSiteName(site));
      log("Halvo Passwords: no offer (site " + tag + " is not a saved site; nearest saved site differs)");
      co_return;
    case DK::notEncrypted:
      problemOffer(PasswordsOfferProblem::notEncryptedAt(decision.reason), firstDotLabel(site));
      log("Halvo Passwords: did not fill (site " + tag + " served over http)");
      co_return;
    case DK::waits:
      // Kept for retryHeld(). The poll comes back here while the reason lasts and stores the page
      // again, but the log line is written once per reason.
      held_ = Held{page, kind, bundleID, pid, field, source};
      if (loggedWait_ != decision.reason) {
        loggedWait_ = decision.reason;
        log("Halvo Passwords: offer waits (site " + tag + ", " + decision.reason + ")");
      }
      co_return;
    case DK::nothing: co_return;
    case DK::offer: break;
  }
  // Lets go of the provider before the wait, so a suspended decision does not keep it alive.
  self.reset();
  const auto lock = co_await s_.vault->lockState();
  self = weak.lock();
  if (!self) co_return;
  // The vault's answer took time, so the front is compared a second time; the first comparison
  // holds only up to the wait.
  if (frontChanged(bundleID, pid)) co_return;
  // Under the everyFill policy the offer is shown as locked even if the vault is open, because a
  // fill will ask again anyway.
  const bool everyFill = s_.prefs && s_.prefs().policy == PasswordsUnlockPolicy::everyFill;
  const bool locked = everyFill || lock.kind == PasswordsLockState::Case::locked;
  withdraw("a new offer");
  const Date built = now();
  PasswordsOffer o;
  o.site = site;
  // Cut before both the rows and shown_->summaries are made from it, so the two lists have the
  // same logins in the same order.
  if (logins.size() > rowLimit) logins.resize(rowLimit);
  for (const auto& l : logins) {
    const auto used = l.lastUsed ? std::optional<Date>(l.lastUsed->at) : std::nullopt;
    o.logins.push_back({l.id, l.username, PasswordsOffer::usedLine(used, built), l.hasCode});
  }
  const auto off = s_.extensionOff ? s_.extensionOff(bundleID) : std::nullopt;
  ++generation_;
  // Taking the first login needs at least one, so the rules may answer "offer" only when the count
  // they were given is above zero.
  shown_ = Shown{page, bundleID, browserNameOf(bundleID), pid, field, source, logins, logins.front().siteHash};
  o.name = logins.front().title;
  o.hue = offerHue(o.name, site);
  o.browser = shown_->browserName;
  o.state = State::of(locked ? SK::locked : SK::offering);
  // The extension does the filling only if it is known to be on. Not known and off both mean
  // typing.
  o.route = off == false ? PasswordsOffer::Route::viaExtension : PasswordsOffer::Route::byTyping;
  // The hint to switch the extension on needs a definite "off" and Safari; "not known" gives no
  // hint.
  o.extensionOff = isSafari(bundleID) && off == true;
  o.arrivedAt = built;
  offer_ = std::move(o);
  handoff_->claimed.insert(site);
  // Builds the ending from the count and the lock: one login unlocked gives "offered 1 login",
  // three unlocked give "offered 3 logins" and ", last used first", and a locked offer says that
  // only user names show.
  const auto n = offer_->logins.size();
  log("Halvo Passwords: offered " + std::to_string(n) + (n == 1 ? " login" : " logins") + (locked ? ", locked" : "") +
      " (site " + shown_->siteHash + ", " + browserLabel() +
      (locked ? "; usernames only until Touch ID" : n >= 2 ? ", last used first" : "") + ")");
  if (offer_->extensionOff) log("Halvo Passwords: Safari extension off (no message from it since install)");
  publish();
}

// Tries a held page again once the surroundings are clear. The page is taken out of held_ first;
// if a new reason to wait turns up, decide() puts it back. The logins are asked for again, and
// decide() drops the page if another program has come to the front.
void PasswordsOfferProvider::retryHeld() {
  if (!held_) return;
  if (s_.surroundings && !s_.surroundings().clear()) return;
  auto h = std::move(*held_);
  held_.reset();
  loggedWait_.reset();
  track([h](PasswordsOfferProvider& p) { return p.decide(h.page, h.kind, h.bundleID, h.pid, h.field, h.source, std::nullopt); });
}

// --- actions ---------------------------------------------------------------------------

platform::Task<void> PasswordsOfferProvider::handle(PasswordsOfferAction action) {
  // Keeps the provider alive until the action has ended, even if its owner lets go while the user
  // is at the unlock prompt.
  auto self = shared_from_this();
  if (!offer_) co_return;
  using AK = PasswordsOfferAction::Kind;
  switch (action.kind) {
    case AK::select:
      // The sign is tested before the cast, since -1 would turn into a huge unsigned number. No
      // other row can be chosen while waiting, because the prompt on screen is for the row already
      // picked.
      if (action.row < 0 || std::size_t(action.row) >= offer_->logins.size() || offer_->state.is(SK::waiting)) co_return;
      offer_->selected = action.row;
      // "Copied" spoke of the row chosen before, so a new choice goes back to offering.
      if (offer_->state.is(SK::copied)) offer_->state = State::of(SK::offering);
      publish();
      co_return;
    case AK::pointerOverPeek:
      // Moving the pointer changes nothing that is drawn from here, so only the keys are brought
      // up to date and nothing is published.
      hovering_ = action.inside;
      updateKeys();
      co_return;
    case AK::fill:
      if (offer_->state.is(SK::code))
        co_await fillCode();
      else
        co_await fillLogin(false);
      co_return;
    case AK::copy:
      if (offer_->state.is(SK::code))
        copyCode();
      else
        co_await copyPassword(false);
      co_return;
    case AK::dismiss: dismissOffer(); co_return;
    case AK::fix: co_await fixProblem(); co_return;
  }
}

// Tells the caller whether the vault will ask the user, and whether to go on at all. With the lid
// closed it shows the problem itself and remembers in afterPassword_ what was wanted, so the fix
// can resume a fill or a copy. Callers must have checked s_.vault.
platform::Task<PasswordsOfferProvider::UnlockNeed> PasswordsOfferProvider::unlockNeed(bool macPassword,
                                                                                    AfterPassword after) {
  const auto lock = co_await s_.vault->lockState();
  const auto policy = s_.prefs ? s_.prefs().policy : PasswordsUnlockPolicy::once;
  // The first value says that Touch ID will be asked for, the second that the caller goes on. Here
  // there is nothing to ask, so the caller goes on.
  if (policy == PasswordsUnlockPolicy::once && lock.kind != PasswordsLockState::Case::locked) co_return UnlockNeed{false, true};
  // macPassword is true when the user has already agreed to use the Mac password. Without that
  // exception the fix would end in the same problem again.
  if (!macPassword && s_.lidClosed && s_.lidClosed()) {
    afterPassword_ = after;
    setState(State::failed(PasswordsOfferProblem::of(PK::touchIDUnavailable)));
    log("Halvo Passwords: Touch ID unavailable (lid closed; asked for the Mac password)");
    co_return UnlockNeed{true, false};
  }
  co_return UnlockNeed{true, true};
}

// Fills the selected login, through the extension if the route allows it, otherwise by typing into
// the focused field. Each wait is followed by a check that the same offer is still up, so a
// password fetched for one page is not typed into another.
platform::Task<void> PasswordsOfferProvider::fillLogin(bool macPassword) {
  auto self = shared_from_this();
  if (!offer_ || !shown_ || !s_.vault) co_return;
  const auto* login = offer_->selectedLogin();
  if (!login) co_return;
  const auto& st = offer_->state;
  // Waiting and filling are missing on purpose: a second click or key press during a fill does not
  // start another one. "No password field" is missing too; its fix copies the password instead.
  if (!(st.is(SK::offering) || st.is(SK::locked) || st.is(SK::copied) || st.isProblem(PK::touchIDUnavailable) ||
        st.isProblem(PK::focusMoved)))
    co_return;
  // Copied before the first wait, since the login it points to goes with the offer.
  const std::string loginID = login->id;
  const auto generation = generation_;
  const std::string label = browserLabel();
  const std::string tag = shown_->siteHash;
  const auto need = co_await unlockNeed(macPassword, AfterPassword::fill);
  if (!need.proceeds || generation != generation_ || !offer_ || !shown_) co_return;

  // If handFill answers false the extension did not take the job, and the fill goes on below by
  // typing.
  if (offer_->route == PasswordsOffer::Route::viaExtension && s_.handFill && s_.handFill(loginID, shown_->bundleID)) {
    expecting_ = Expecting{loginID, generation_, false};
    setState(State::of(need.asksTouchID ? SK::waiting : SK::filling));
    if (need.asksTouchID) log("Halvo Passwords: asked for Touch ID to fill (site " + tag + ", " + label + ")");
    std::weak_ptr<PasswordsOfferProvider> weak = weak_from_this();
    // The extension should answer by asking for the login in fillForBridge(), which marks the
    // expectation as handed out. If that has not happened in time, the page is taken to have no
    // field. The generation check keeps this timer off a later offer.
    cancelWait_ = schedule(extensionAskSeconds, [weak, tag, label] {
      auto p = weak.lock();
      if (!p || !p->expecting_ || p->expecting_->handedOut || p->expecting_->generation != p->generation_) return;
      p->expecting_.reset();
      p->setState(State::failed(PasswordsOfferProblem::of(PK::noPasswordField)));
      p->log("Halvo Passwords: fill found no password field (site " + tag + ", " + label +
             "; the extension did not ask for the login)");
    });
    co_return;
  }
  if (!trusted()) {
    setState(State::failed(PasswordsOfferProblem::of(PK::needsAccessibility)));
    log("Halvo Passwords: fill skipped (site " + tag + ", " + label + "; Accessibility not granted)");
    co_return;
  }
  std::optional<FocusedCodeField> field = shown_->field;
  // The field seen when the offer was made is reused if it still has the focus. Otherwise the
  // focus is read again, which is a wait, so the offer is checked once more.
  if (!(field && s_.stillFocused && s_.stillFocused(field->target))) {
    field.reset();
    if (s_.focusedField) field = co_await s_.focusedField(shown_->pid);
    if (generation != generation_ || !offer_ || !shown_) co_return;
  }
  // Comes before the credential is asked for, so the user is not asked for Touch ID when there is
  // no field to fill.
  if (!field || !isLoginField(field->evidence) || (s_.stillFocused && !s_.stillFocused(field->target))) {
    setState(State::failed(PasswordsOfferProblem::of(PK::noPasswordField)));
    log("Halvo Passwords: fill found no password field (site " + tag + ", " + label + "; the page changed after the offer)");
    co_return;
  }
  if (need.asksTouchID) {
    setState(State::of(SK::waiting));
    log("Halvo Passwords: asked for Touch ID to fill (site " + tag + ", " + label + ")");
  }
  auto reason = PasswordsUnlockReason::fill(loginSite());
  auto got = co_await s_.vault->credential(loginID, std::move(reason));
  if (!got) {
    const auto failure = PasswordsOfferFailure::of(got.error());
    log("Halvo Passwords: did not fill (site " + tag + ", " + label + "; " + failureWords(failure) + ")");
    // The failure is logged in any case, but the state changes only if the offer that asked is
    // still there.
    if (generation == generation_ && offer_) gateFailed(failure, true);
    co_return;
  }
  // The user approved, but the offer left meanwhile. The credential is dropped here without being
  // typed.
  if (generation != generation_ || !offer_ || !shown_) {
    log("Halvo Passwords: did not fill (site " + tag + ", " + label + "; the offer left while macOS asked)");
    co_return;
  }
  const CodeFieldTarget target = field->target;
  // The unlock prompt may have taken the focus, and keys typed before it returns would go to
  // another field.
  auto waiting = waitForFocus(target);
  const bool back = co_await std::move(waiting);
  if (generation != generation_ || !offer_ || !shown_) co_return;
  if (!back) {
    setState(State::failed(PasswordsOfferProblem::of(PK::focusMoved)));
    log("Halvo Passwords: fill stopped (site " + tag + ", " + label + "; focus moved before typing)");
    co_return;
  }
  setState(State::of(SK::filling));
  // A password field shows only the bullets; any other field gets the user name first.
  std::string autocomplete = field->evidence.autocomplete;
  // Lower-cased first, so "Current-Password" is found by the search for "password" as well.
  autocomplete = platform::asciiLowered(autocomplete);
  const bool passwordOnly =
      field->evidence.subrole == "AXSecureTextField" || autocomplete.find("password") != std::string::npos;
  const std::optional<std::string> username = passwordOnly ? std::nullopt : std::optional<std::string>(got->username);
  const auto typingGeneration = generation_;
  if (field->frame && s_.fillMotion) {
    std::weak_ptr<PasswordsOfferProvider> weak = weak_from_this();
    // Shared because either side may need it: the landing callback moves it into typeLogin(), or,
    // if no flight starts, it is taken back below. That relies on flyLogin not running the
    // callback when it answers false.
    auto credential = std::make_shared<PasswordsCredential>(std::move(*got));
    const FocusedCodeField typed = *field;
    if (s_.fillMotion->flyLogin(username, field->frame, [weak, credential, typed, typingGeneration, label] {
          if (auto p = weak.lock()) p->typeLogin(std::move(*credential), typed, typingGeneration, label);
        }))
      co_return;
    got = std::move(*credential);
  }
  typeLogin(std::move(*got), *field, typingGeneration, label);
}

void PasswordsOfferProvider::typeLogin(PasswordsCredential credential, FocusedCodeField field, std::uint64_t generation,
                                       std::string label) {
  // The flight takes time, so the offer is compared again before the first key is sent.
  if (generation != generation_ || !offer_ || !s_.typer) return;
  std::weak_ptr<PasswordsOfferProvider> weak = weak_from_this();
  const std::string loginID = credential.loginID;
  s_.typer->type(credential, field, [weak, generation, loginID, label](PasswordsTypingResult r) {
    if (auto p = weak.lock()) p->finishTyping(r, generation, loginID, label);
  });
}

platform::Task<bool> PasswordsOfferProvider::waitForFocus(CodeFieldTarget target) {
  auto self = shared_from_this();
  // With no way to look, the focus is taken as being there and typing may start.
  if (!s_.lookFocus) co_return true;
  for (double waited = 0;; waited += focusStepSeconds) {
    // Another program in front fails the look without asking the bus about its field.
    if (trusted() && (!s_.frontmost || s_.frontmost().second == target.pid)) {
      auto looking = s_.lookFocus(target);
      if (co_await std::move(looking)) co_return true;
    }
    // The last look comes at 0.6 s; the steps add up in tenths.
    if (waited + focusStepSeconds / 2 >= focusWaitSeconds || !s_.pause) co_return false;
    auto pausing = s_.pause(focusStepSeconds);
    (void)co_await std::move(pausing);
  }
}

// Turns the typer's result into a state and a log line. A result for an offer that has been
// replaced or withdrawn is ignored.
void PasswordsOfferProvider::finishTyping(PasswordsTypingResult result, std::uint64_t generation, std::string loginID,
                                          std::string label) {
  if (generation != generation_ || !offer_ || !shown_) return;
  const std::string tag = shown_->siteHash;
  switch (result) {
    case PasswordsTypingResult::typed: {
      log("Halvo Passwords: filled a login (site " + tag + ", " + label + ", typed through Accessibility)");
      // A copy, because finishFill() publishes, and what listens may withdraw the offer and shown_
      // with it.
      const PasswordsPage page = shown_->page;
      // Has to come before finishFill(): it takes the user name, title and colour from shown_ and
      // offer_ while they are still there.
      if (!page.site().empty()) carryPick(loginID, page.site());
      finishFill(page);
      return;
    }
    case PasswordsTypingResult::focusMoved:
      setState(State::failed(PasswordsOfferProblem::of(PK::focusMoved)));
      log("Halvo Passwords: fill stopped (site " + tag + ", " + label + "; focus moved while typing)");
      return;
    case PasswordsTypingResult::noPasswordField:
      setState(State::failed(PasswordsOfferProblem::of(PK::noPasswordField)));
      log("Halvo Passwords: fill found no password field (site " + tag + ", " + label + "; the page changed after the offer)");
      return;
    case PasswordsTypingResult::refused:
      setState(State::failed(PasswordsOfferProblem::of(PK::needsAccessibility)));
      log("Halvo Passwords: fill refused (site " + tag + ", " + label + "; key events not allowed)");
      return;
  }
}

// Puts the selected login's password on the pasteboard after the same unlock step as a fill. It
// needs no field and no Accessibility, which is why it also serves as the way out of most
// problems.
platform::Task<void> PasswordsOfferProvider::copyPassword(bool macPassword) {
  auto self = shared_from_this();
  if (!offer_ || !shown_ || !s_.vault) co_return;
  const auto* login = offer_->selectedLogin();
  if (!login) co_return;
  const auto& st = offer_->state;
  // Two problems rule out a copy: a page without encryption and a site that merely resembles a
  // saved one. For the others the page itself is not in doubt.
  const bool allowed = st.is(SK::offering) || st.is(SK::locked) || st.is(SK::copied) ||
                       (st.is(SK::problem) && st.problem && st.problem->kind != PK::notEncrypted &&
                        st.problem->kind != PK::lookalike);
  if (!allowed) co_return;
  const std::string loginID = login->id;
  const std::string tag = shown_->siteHash;
  const auto generation = generation_;
  const auto need = co_await unlockNeed(macPassword, AfterPassword::copy);
  if (!need.proceeds || generation != generation_ || !offer_) co_return;
  // Taken before the waiting state replaces it. If the user cancels a copy started from a problem,
  // that problem and its fix come back instead of a plain locked offer.
  const State previous = offer_->state;
  if (need.asksTouchID) setState(State::of(SK::waiting));
  auto reason = PasswordsUnlockReason::copy(loginSite());
  auto got = co_await s_.vault->credential(loginID, std::move(reason));
  if (!got) {
    const auto failure = PasswordsOfferFailure::of(got.error());
    log("Halvo Passwords: did not copy (site " + tag + "; " + failureWords(failure) + ")");
    if (generation != generation_ || !offer_) co_return;
    if (previous.is(SK::problem) && failure.kind == PasswordsOfferFailure::Kind::cancelled)
      setState(previous);
    else
      gateFailed(failure, false);
    co_return;
  }
  if (generation != generation_ || !offer_) co_return;  // the offer left: the password is dropped
  // The same pasteboard as a code's: concealed, cleared after the clipboard setting's time.
  std::string secret = std::move(got->password);
  // No pasteboard counts as a failed copy, so the user is told and not left waiting.
  const bool copied = s_.codePasteboard && s_.codePasteboard->copy(secret);
  std::fill(secret.begin(), secret.end(), '\0');
  if (!copied) {
    setState(State::failed(PasswordsOfferProblem::of(PK::copyFailed)));
    log("Halvo Passwords: copy failed (site " + tag + "; pasteboard writeObjects false)");
    co_return;
  }
  log("Halvo Passwords: copied a password (site " + tag + ", concealed, clears in 1 min if unchanged)");
  setState(State::of(SK::copied));
}

void PasswordsOfferProvider::dismissOffer() {
  if (!shown_ || !offer_) return;
  // Done while shown_ still holds the page, as withdraw() drops it. Without the quiet time the
  // next poll would bring the same offer straight back.
  quiet_.quiet(shown_->page, now() + seconds(quietSeconds));
  // Dismissing a code also gives up the carried login, so the code does not return once the quiet
  // time is over. Dismissing a login offer leaves carry_ alone.
  if (offer_->state.is(SK::code)) carry_.reset();
  log("Halvo Passwords: offer dismissed (site " + shown_->siteHash + "; this page stays quiet for 30 s)");
  withdraw("Not now");
}

// Does what the offer's fix button stands for, which depends on the state: Safari's extension
// settings for a normal offer with the extension off, otherwise the remedy for the problem shown.
platform::Task<void> PasswordsOfferProvider::fixProblem() {
  auto self = shared_from_this();
  if (!offer_) co_return;
  // The state and the problem are copied because several branches withdraw the offer and then
  // still use the problem's address.
  const auto st = offer_->state;
  if (st.is(SK::offering) || st.is(SK::locked)) {
    if (offer_->extensionOff && shown_) {
      if (s_.openExtensionSettings) s_.openExtensionSettings(shown_->bundleID);
      log("Halvo Passwords: opened Safari Settings > Extensions for Halvo");
    }
    co_return;
  }
  if (!st.is(SK::problem) || !st.problem) co_return;
  const auto problem = *st.problem;
  switch (problem.kind) {
    case PK::notEncrypted: {
      // Logged before the withdrawal, which would take the site tag and the browser's name with
      // it.
      log("Halvo Passwords: opened the https page (site " + (shown_ ? shown_->siteHash : std::string("----")) + ", " +
          browserLabel() + ")");
      withdraw("Open https");
      if (s_.openURL) s_.openURL(problem.https);
      co_return;
    }
    case PK::lookalike: {
      log("Halvo Passwords: opened the saved site instead (site " + offerLogTag(problem.savedSite) + ", " +
          browserLabel() + ")");
      withdraw("opened the saved site");
      const std::string address = "https://" + problem.savedSite;
      // The address is put together from a saved site, so it is opened only if it parses as a
      // proper site.
      if (s_.openURL && normalizedSite(address)) s_.openURL(address);
      co_return;
    }
    // Both lead to the password on the pasteboard: the first because there is no field to type
    // into, the second as another try.
    case PK::noPasswordField:
    case PK::copyFailed: co_await copyPassword(false); co_return;
    case PK::touchIDUnavailable: {
      // Read and cleared before going on, as the new attempt may set it again. True tells
      // unlockNeed() to pass over the closed lid.
      const auto after = afterPassword_;
      afterPassword_.reset();
      if (after == AfterPassword::copy)
        co_await copyPassword(true);
      else
        co_await fillLogin(true);
      co_return;
    }
    case PK::needsAccessibility:
      if (s_.openAccessibility) s_.openAccessibility();
      log("Halvo Passwords: opened Privacy & Security > Accessibility for Halvo");
      co_return;
    case PK::focusMoved: co_await fillLogin(false); co_return;
  }
}

// --- the bridge's side -----------------------------------------------------------------

platform::Task<PasswordsFillAnswer> PasswordsOfferProvider::fillForBridge(std::string url, std::string loginID) {
  auto self = shared_from_this();
  PasswordsFillAnswer answer;  // refused
  auto page = PasswordsPage::make(url);
  if (!page || page->site().empty() || !s_.vault) co_return answer;
  const std::string site = page->site();
  const std::string label = browserLabel();
  if (!page->isEncrypted) {
    log("Halvo Passwords: did not fill (site " + offerLogTag(site) + " served over http)");
    co_return answer;
  }
  auto logins = co_await s_.vault->summaries(url);
  // Searched among this address's logins, not the whole vault, so the identifier of a login saved
  // for another site ends as notFound.
  auto found = std::find_if(logins.begin(), logins.end(), [&](const auto& l) { return l.id == loginID; });
  if (found == logins.end()) {
    log("Halvo Passwords: did not fill (site " + offerLogTag(site) + ", " + label + "; that login is not saved for this site)");
    answer.kind = PasswordsFillAnswer::Case::notFound;
    co_return answer;
  }
  // A copy, because `logins` may be shortened further down, and `found` could then point past its
  // end.
  const PasswordsLoginSummary login = *found;
  // The widget's fill stored this credential shortly before asking the extension. It serves one
  // request for the same login and site within its time, and is then removed, so a second request
  // goes through the vault.
  if (widgetHandout_ && widgetHandout_->credential.loginID == loginID && widgetHandout_->site == site &&
      !(now() > widgetHandout_->until)) {
    answer.kind = PasswordsFillAnswer::Case::credential;
    answer.credential = widgetHandout_->credential;
    widgetHandout_.reset();
    log("Halvo Passwords: handed a login to the extension (site " + login.siteHash + ", " + label +
        ", the widget's Fill in)");
    co_return answer;
  }
  // The extension has asked, so the timer that waited for that question is no longer needed.
  if (cancelWait_) std::exchange(cancelWait_, {})();
  const auto lock = co_await s_.vault->lockState();
  const auto policy = s_.prefs ? s_.prefs().policy : PasswordsUnlockPolicy::once;
  const bool gateShown = !(policy == PasswordsUnlockPolicy::once && lock.kind != PasswordsLockState::Case::locked);
  if (gateShown) {
    // The prompt needs an offer that shows what it is for. If there is none, or it is for another
    // site, a locked one is built from this page; an offer for the same site is kept and just gets
    // the right row selected.
    if (!(offer_ && shown_ && offer_->site == site)) {
      withdraw("a new offer");
      if (logins.size() > rowLimit) logins.resize(rowLimit);
      ++generation_;
      // The browser in front, as the provider follows it (none: named Safari).
      const auto bundle = browser_ ? std::optional<std::string>(browser_->bundleID) : std::nullopt;
      shown_ = Shown{*page, bundle, browserNameOf(bundle), pid_, std::nullopt, Source::fromExtension, logins,
                     logins.front().siteHash};
      PasswordsOffer o;
      o.site = site;
      o.name = logins.front().title;
      o.hue = offerHue(o.name, site);
      o.browser = shown_->browserName;
      const Date built = now();
      for (const auto& l : logins) {
        const auto used = l.lastUsed ? std::optional<Date>(l.lastUsed->at) : std::nullopt;
        o.logins.push_back({l.id, l.username, PasswordsOffer::usedLine(used, built), l.hasCode});
      }
      o.state = State::of(SK::locked);
      const auto off = s_.extensionOff ? s_.extensionOff(bundle) : std::nullopt;
      o.route = off == false ? PasswordsOffer::Route::viaExtension : PasswordsOffer::Route::byTyping;
      o.extensionOff = isSafari(bundle) && off == true;
      o.arrivedAt = built;
      offer_ = std::move(o);
      handoff_->claimed.insert(site);
      publish();
    }
    for (std::size_t i = 0; i < offer_->logins.size(); ++i)
      if (offer_->logins[i].id == loginID) offer_->selected = static_cast<int>(i);
    if (!offer_->state.is(SK::waiting)) {
      setState(State::of(SK::waiting));
      log("Halvo Passwords: asked for Touch ID to fill (site " + login.siteHash + ", " + label + ")");
    }
  }
  // Copied after the block above, which may have raised it by building a new offer.
  const auto generation = generation_;
  // Tells the timer set in fillLogin() that the extension did ask for the login.
  if (expecting_ && expecting_->loginID == loginID) expecting_->handedOut = true;
  auto reason = PasswordsUnlockReason::fill(login.website);
  auto got = co_await s_.vault->credential(loginID, std::move(reason));
  if (got) {
    // The state, the flight and the timer concern the offer that asked, so they are skipped if it
    // has been replaced.
    if (generation == generation_ && offer_) {
      setState(State::of(SK::filling));
      // The capsule leaves the notch; the extension fills the field, so nothing waits for it.
      if (s_.fillMotion) s_.fillMotion->flyLogin(login.username, std::nullopt, [] {});
      expecting_ = Expecting{loginID, generation_, true};
      std::weak_ptr<PasswordsOfferProvider> weak = weak_from_this();
      // From here the extension is expected to report through bridgeFilled(). If it does not, the
      // offer would stay at "filling", so it is withdrawn after extensionFillSeconds.
      cancelWait_ = schedule(extensionFillSeconds, [weak] {
        if (auto p = weak.lock()) p->withdraw("the extension did not say it filled");
      });
    }
    log("Halvo Passwords: handed a login to the extension (site " + login.siteHash + ", " + label + ", after the gate)");
    answer.kind = PasswordsFillAnswer::Case::credential;
    answer.credential = std::move(*got);
    co_return answer;
  }
  const auto failure = PasswordsOfferFailure::of(got.error());
  log("Halvo Passwords: did not fill (site " + login.siteHash + ", " + label + "; " + failureWords(failure) + ")");
  if (generation == generation_ && offer_) gateFailed(failure, true);
  // The extension learns of three outcomes: a missing login, a vault still locked, and cancelled,
  // which also covers unavailable Touch ID and failures that carry a text.
  answer.kind = failure.kind == PasswordsOfferFailure::Kind::gone     ? PasswordsFillAnswer::Case::notFound
                : failure.kind == PasswordsOfferFailure::Kind::locked ? PasswordsFillAnswer::Case::locked
                                                                      : PasswordsFillAnswer::Case::cancelled;
  co_return answer;
}

// The extension's word that it has filled. It may end a widget's wait, a code offer or a login
// offer. A filled code uses up carry_, while a filled login creates it for the code page that may
// follow.
platform::Task<void> PasswordsOfferProvider::bridgeFilled(std::string url, std::string loginID) {
  auto page = PasswordsPage::make(url);
  if (!page || page->site().empty()) co_return;
  const std::string site = page->site();
  if (widgetWaiter_ && widgetWaiter_->loginID == loginID && widgetWaiter_->site == site) finishWidgetWait(true);
  const std::string label = browserLabel();
  std::string tag = offerLogTag(site);
  if (shown_)
    for (const auto& s : shown_->summaries)
      if (s.id == loginID) tag = s.siteHash;
  if (offer_ && offer_->site == site && offer_->state.is(SK::code)) {
    log("Halvo Passwords: filled a code (site " + (shown_ ? shown_->siteHash : tag) + ", " + label +
        "; the pick carried over from the login)");
    carry_.reset();
    finishFill(*page);
    co_return;
  }
  log("Halvo Passwords: filled a login (site " + tag + ", " + label + ", through the extension)");
  carryPick(loginID, site);
  expecting_.reset();
  // The extension may fill a site whose offer is gone or was never shown. Then no offer is touched
  // and the page is just made quiet.
  if (offer_ && offer_->site == site)
    finishFill(*page);
  else
    quiet_.quiet(*page, now() + seconds(quietSeconds));
}

// The user chose a login in the page itself. A locked or waiting offer stays and shows that row,
// since the unlock still has to take place there; in other states the page has taken over and the
// offer goes. Reports for another site are ignored.
platform::Task<void> PasswordsOfferProvider::bridgePicked(std::string url, std::string loginID) {
  auto page = PasswordsPage::make(url);
  if (!page || !offer_ || page->site().empty() || page->site() != offer_->site) co_return;
  for (std::size_t i = 0; i < offer_->logins.size(); ++i)
    if (offer_->logins[i].id == loginID) offer_->selected = static_cast<int>(i);
  const auto& st = offer_->state;
  if (st.is(SK::locked) || st.is(SK::waiting) || st.isProblem(PK::touchIDUnavailable)) {
    publish();
    co_return;
  }
  log("Halvo Passwords: offer folded (site " + (shown_ ? shown_->siteHash : std::string("----")) + "; picked in the page)");
  withdraw("picked in the page");
}

// --- the widget's Fill in --------------------------------------------------------------

platform::Task<std::optional<PasswordsFrontPage>> PasswordsOfferProvider::frontPage(std::optional<std::string> bundleID, int pid) {
  auto self = shared_from_this();
  const auto browser = CodeOfferBrowser::named(bundleID);
  if (!bundleID || !browser || pid <= 0) co_return std::nullopt;
  if (!s_.reader) co_return std::nullopt;
  // The read holds its own copy of the reader, so it does not depend on the provider's members
  // while it runs.
  auto reader = s_.reader;
  const CodeOfferBrowser record = *browser;
  // Wraps the callback reader so that it can be awaited: the coroutine resumes when the callback
  // calls `done`.
  auto read = [reader, record, pid](platform::Completion<BrowserAddressReading> done, const std::stop_token&) {
    reader->read(record, pid, [done](BrowserAddressReading r) mutable { done(std::move(r)); });
  };
  const auto reading = co_await platform::awaitCompletion<BrowserAddressReading>(std::move(read));
  using RK = BrowserAddressReading::Kind;
  if (reading.kind != RK::address) co_return std::nullopt;  // failed, refused or no page
  const auto page = PasswordsPage::make(reading.address);
  if (!page || !page->isEncrypted) co_return std::nullopt;
  PasswordsFrontPage out;
  out.url = page->url;
  // A known browser that passwordsBrowserForProgram() does not list is reported as "other"; its
  // page is still returned.
  out.browser = passwordsBrowserForProgram(record.bundleID).value_or(PasswordsBrowser::other);
  out.browserName = record.name;
  if (s_.version) out.browserVersion = s_.version(pid);
  co_return out;
}

// Ends a widget's wait, from the report, the timer or a newer widget fill. The waiter is taken out
// before it is resumed, because resuming may run code that sets up a new one, and its function is
// emptied first so it cannot resume twice.
void PasswordsOfferProvider::finishWidgetWait(bool filled) {
  if (cancelWidgetWait_) std::exchange(cancelWidgetWait_, {})();
  auto waiter = std::move(widgetWaiter_);
  widgetWaiter_.reset();
  if (waiter && waiter->resume && *waiter->resume) {
    auto resume = std::exchange(*waiter->resume, {});
    resume(filled);
  }
}

// Fills a login picked in the widget, whose credential is already in hand. It checks that the
// login belongs to the page and that the browser still shows that site, then tries the extension
// and falls back to typing. It needs no offer, and true means the fill was reported as done.
platform::Task<bool> PasswordsOfferProvider::fillFromWidget(PasswordsCredential credential, std::string pageURL,
                                                          PasswordsBrowser pageBrowser,
                                                          std::optional<std::string> bundleID, int pid) {
  auto self = shared_from_this();
  auto page = PasswordsPage::make(pageURL);
  if (!page || !page->isEncrypted || page->site().empty() || !s_.vault) {
    log("Halvo Passwords: widget fill refused (not a page over https)");
    co_return false;
  }
  const std::string site = page->site();
  const auto logins = co_await s_.vault->summaries(pageURL);
  // The credential was fetched elsewhere, so this checks that its login is saved for this very
  // page.
  auto found = std::find_if(logins.begin(), logins.end(), [&](const auto& l) { return l.id == credential.loginID; });
  if (found == logins.end()) {
    log("Halvo Passwords: widget fill refused (site " + offerLogTag(site) + "; that login is not saved for this site)");
    co_return false;
  }
  const std::string tag = found->siteHash;
  const auto browser = CodeOfferBrowser::named(bundleID);
  const auto frontBrowser = browser ? passwordsBrowserForProgram(browser->bundleID) : std::nullopt;
  if (!browser || pid <= 0 || !frontBrowser || *frontBrowser != pageBrowser) {
    log("Halvo Passwords: widget fill stopped (site " + tag + "; the browser left the front)");
    co_return false;
  }
  // The page in front now, read from the browser itself.
  auto reading = frontPage(bundleID, pid);
  const auto front = co_await std::move(reading);
  auto frontAddress = front ? PasswordsPage::make(front->url) : std::nullopt;
  // Sites are compared, not whole addresses: moving to another path of the same site does not stop
  // the fill.
  if (!frontAddress || frontAddress->site() != site) {
    log("Halvo Passwords: widget fill stopped (site " + tag + "; the page in front changed)");
    co_return false;
  }
  const auto off = s_.extensionOff ? s_.extensionOff(bundleID) : std::nullopt;
  if (off == false) {
    // Stored before the extension is told, because its request may arrive at once and must find
    // the credential waiting in fillForBridge().
    widgetHandout_ = WidgetHandout{credential, site, now() + seconds(widgetHandoutSeconds)};
    if (s_.handFill && s_.handFill(credential.loginID, bundleID)) {
      // There is room for one waiter. An earlier fill still waiting is answered with false before
      // its place is taken.
      finishWidgetWait(false);
      auto resume = std::make_shared<std::function<void(bool)>>();
      std::weak_ptr<PasswordsOfferProvider> weak = weak_from_this();
      // Capturing `this` holds here because `self` lives in the coroutine that awaits the wrapper.
      auto start = [this, resume, weak, tag, credential, site](platform::Completion<bool> done, std::stop_token) {
        *resume = [done](bool filled) { done(filled); };
        widgetWaiter_ = WidgetWaiter{credential.loginID, site, resume};
        cancelWidgetWait_ = schedule(widgetWaitSeconds, [weak, tag] {
          auto p = weak.lock();
          if (!p || !p->widgetWaiter_) return;
          p->log("Halvo Passwords: widget fill found no password field (site " + tag +
                 "; the extension did not say it filled)");
          p->finishWidgetWait(false);
        });
      };
      auto waiting = platform::awaitCompletion<bool>(std::move(start));
      const bool filled = co_await waiting;
      // Removes a handout the extension never asked for, so the credential is not kept past this
      // attempt.
      widgetHandout_.reset();
      co_return filled;
    }
    // The extension did not take the job, so the handout has no taker and the fill goes on by
    // typing.
    widgetHandout_.reset();
  }
  if (!trusted()) {
    log("Halvo Passwords: widget fill skipped (site " + tag + "; Accessibility not granted)");
    co_return false;
  }
  std::optional<FocusedCodeField> field;
  if (s_.focusedField) field = co_await s_.focusedField(pid);
  if (!field || !isLoginField(field->evidence)) {
    log("Halvo Passwords: widget fill found no password field (site " + tag + "; no login field has the focus)");
    co_return false;
  }
  if (!s_.typer) co_return false;
  auto typer = s_.typer;
  const FocusedCodeField target = *field;
  // The capsule flies to the field first; typing starts once it has landed.
  if (target.frame && s_.fillMotion) {
    std::string autocomplete = target.evidence.autocomplete;
    autocomplete = platform::asciiLowered(autocomplete);
    const bool passwordOnly =
        target.evidence.subrole == "AXSecureTextField" || autocomplete.find("password") != std::string::npos;
    const std::optional<std::string> shown = passwordOnly ? std::nullopt : std::optional<std::string>(credential.username);
    auto motion = s_.fillMotion;
    // The wait must end on both paths. If flyLogin answers false its callback is not expected, and
    // without the direct call to done() the coroutine would stay suspended.
    auto flight = [motion, shown, target](platform::Completion<void> done, std::stop_token) {
      // No flight (reduced motion, no screen): the wait ends at once.
      if (!motion->flyLogin(shown, target.frame, [done] { done(); })) done();
    };
    auto landing = platform::awaitCompletion<void>(std::move(flight));
    co_await landing;
  }
  auto typing = platform::awaitCompletion<PasswordsTypingResult>(
      [typer, credential, target](platform::Completion<PasswordsTypingResult> done, std::stop_token) {
        typer->type(credential, target, [done](PasswordsTypingResult r) { done(r); });
      });
  const auto result = co_await typing;
  if (result != PasswordsTypingResult::typed) {
    log("Halvo Passwords: widget fill stopped (site " + tag + "; " + std::string(toString(result)) + ")");
    co_return false;
  }
  // No offer has to be involved, so the two after-effects of a fill are applied directly: the page
  // stays quiet and the login is carried to a code page.
  quiet_.quiet(*page, now() + seconds(quietSeconds));
  carryPick(credential.loginID, site);
  co_return true;
}

// --- the code after the login ---------------------------------------------------------

void PasswordsOfferProvider::setCodeState(CodeOffer::State state) {
  // Changes the inner state of a code offer and publishes. On any other offer it does nothing, so
  // a late callback cannot disturb a login offer.
  if (!offer_ || !offer_->state.is(SK::code) || !offer_->state.code) return;
  offer_->state.code->state = state;
  publish();
}

// Answers only for the very login that was carried; the name of another login on the same site is
// not given out in its place.
std::optional<std::string> PasswordsOfferProvider::carriedUsername(const std::string& loginID) const {
  if (carry_ && carry_->loginID == loginID) return carry_->username;
  return std::nullopt;
}

// Picks the one code that goes with a login, trying the surest sign first: an account equal to the
// carried user name, then the code remembered for the site, then a sole match. With codes for
// "ann" and "bob" and "Ann" carried, it is ann's. With two codes and no sign, the answer is none,
// not a guess.
std::optional<CodesLookupItem> PasswordsOfferProvider::linkedCode(const std::string& site,
                                                                  const std::optional<std::string>& loginID) const {
  if (!s_.codes) return std::nullopt;
  const auto matches = CodeSiteMatch::matches(s_.codes->items(), site);
  if (matches.empty()) return std::nullopt;
  std::optional<std::string> username;
  if (loginID) username = carriedUsername(*loginID);
  if (!username && carry_ && carry_->site == site) username = carry_->username;
  // Lower-cased in every script: "Émile" is "émile".
  auto lower = [](const std::string& text) { return platform::lowercased(text); };
  if (username) {
    const std::string wanted = lower(*username);
    for (const auto& m : matches)
      if (lower(m.account) == wanted) return m;
  }
  if (s_.picks) {
    std::vector<std::string> ids;
    for (const auto& m : matches) ids.push_back(m.id);
    if (const auto picked = s_.picks->pick(site, ids))
      for (const auto& m : matches)
        if (m.id == *picked) return m;
  }
  if (matches.size() == 1) return matches.front();
  return std::nullopt;
}

// Remembers which login was just filled, so that the next page can offer its code. The names come
// from the summaries if the login is there, else from the offer's rows, else from the site. Call
// it before the offer is withdrawn, or the better sources are lost.
void PasswordsOfferProvider::carryPick(const std::string& loginID, const std::string& site) {
  Carry c;
  c.site = site;
  c.loginID = loginID;
  const PasswordsLoginSummary* summary = nullptr;
  if (shown_)
    for (const auto& s : shown_->summaries)
      if (s.id == loginID) {
        summary = &s;
        break;
      }
  if (summary) {
    c.username = summary->username;
    c.name = summary->title;
  } else {
    if (offer_)
      for (const auto& l : offer_->logins)
        if (l.id == loginID) {
          c.username = l.username;
          break;
        }
    c.name = offer_ ? offer_->name : firstDotLabel(site);
  }
  c.hue = offer_ ? offer_->hue : codeOfferHueForName(c.name, std::nullopt);
  c.at = now();
  // Has to be set before linkedCode(), which looks for the user name in carry_.
  carry_ = std::move(c);
  const auto code = linkedCode(site, loginID);
  // carry_ stays even if no code is found now; offerCodeAfterLogin() looks again when the code
  // page comes.
  if (!code) return;
  if (s_.picks) s_.picks->remember(site, code->id);
  handoff_->carried[site] = now() + seconds(carrySeconds);
}

// Offers the code for the login filled a moment ago. It needs a carried login for the same site
// that is younger than carrySeconds, a page that is not quiet and clear surroundings. If those are
// not clear the page is held for retryHeld(), as with logins.
void PasswordsOfferProvider::offerCodeAfterLogin(const PasswordsPage& page, std::optional<std::string> bundleID, int pid,
                                                 std::optional<FocusedCodeField> field, Source source) {
  const std::string site = page.site();
  if (site.empty() || !carry_ || carry_->site != site) return;
  const Date moment = now();
  if (moment - carry_->at >= seconds(carrySeconds)) return;
  if (quiet_.isQuiet(page, moment)) return;
  const auto around = s_.surroundings ? s_.surroundings() : PasswordsOfferSurroundings{};
  if (!around.clear()) {
    const std::string reason = around.onCall ? "on a call"
                               : around.hud  ? "while the volume or brightness shows"
                                             : "while a file is dragged";
    held_ = Held{page, PasswordsPageKind::code, bundleID, pid, field, source};
    if (loggedWait_ != reason) {
      loggedWait_ = reason;
      log("Halvo Passwords: offer waits (site " + offerLogTag(site) + ", " + reason + ")");
    }
    return;
  }
  const auto item = linkedCode(site, carry_->loginID);
  if (!item) {
    // No code fits, so the marks shared through handoff_ are taken back and the site is no longer
    // claimed for this offer.
    handoff_->claimed.erase(site);
    handoff_->carried.erase(site);
    return;
  }
  // s_.codes needs no check here: linkedCode() finds an item only when it is there.
  const bool locked = s_.codes->isLocked();
  CodeOffer::Account account;
  account.id = item->id;
  account.name = carry_->name;
  account.account = carry_->username;
  account.hue = codeOfferHueForName(carry_->name, item->hue);
  if (!locked) {
    account.code = s_.codes->code(item->id, moment);
    if (!account.code) return;  // nothing is offered while the vault cannot make the code
  }
  // Comes after the last test that can fail, so an offer already on show is not lost for a code
  // that cannot be made.
  withdraw("a new offer");
  ++generation_;
  shown_ = Shown{page, bundleID, browserNameOf(bundleID), pid, field, source, {}, offerLogTag(site)};
  CodeOffer code;
  code.site = site;
  code.browser = shown_->browserName;
  code.accounts = {account};
  code.state = CodeOffer::State::of(locked ? CodeOffer::State::Kind::locked : CodeOffer::State::Kind::offering);
  code.fills = true;
  code.returnFills = trusted();
  code.arrivedAt = moment;
  PasswordsOffer o;
  o.site = site;
  o.name = carry_->name;
  o.hue = carry_->hue;
  o.browser = shown_->browserName;
  // A single row for the carried login. fillCode() hands its identifier to the extension, and the
  // true marks it as having a code.
  o.logins = {PasswordsOffer::Login{carry_->loginID, carry_->username, "", true}};
  o.selected = 0;
  o.state = State::forCode(std::move(code));
  const auto off = s_.extensionOff ? s_.extensionOff(bundleID) : std::nullopt;
  o.route = off == false ? PasswordsOffer::Route::viaExtension : PasswordsOffer::Route::byTyping;
  o.extensionOff = false;
  o.returnFills = trusted();
  o.arrivedAt = moment;
  offer_ = std::move(o);
  handoff_->claimed.insert(site);
  log("Halvo Passwords: offered a code (site " + shown_->siteHash + ", " + browserLabel() +
      "; the login picked on the last page)");
  publish();
  scheduleRollover();
}

// Sets a timer to renew the code shown just after it runs out. Each call cancels the one before,
// so at most one is pending. Locked, filling and filled codes get none.
void PasswordsOfferProvider::scheduleRollover() {
  if (cancelRollover_) std::exchange(cancelRollover_, {})();
  if (!offer_ || !offer_->state.is(SK::code) || !offer_->state.code) return;
  const auto& code = *offer_->state.code;
  if (!(code.state.is(CodeOffer::State::Kind::offering) || code.state.is(CodeOffer::State::Kind::copied))) return;
  if (code.accounts.empty() || !code.accounts.front().code) return;
  // Time left plus the margin. With 12 s left it fires 12 s and a margin from now; for a code that
  // ran out 5 s ago the sum may be negative, and the max below still waits one margin, so the
  // renewal cannot spin without pause.
  const double left =
      std::chrono::duration<double>(code.accounts.front().code->validUntil - now()).count() + rolloverMarginSeconds;
  std::weak_ptr<PasswordsOfferProvider> weak = weak_from_this();
  cancelRollover_ = schedule(std::max(left, rolloverMarginSeconds), [weak] {
    if (auto p = weak.lock()) p->rollCode();
  });
}

// Replaces the code and sets the next timer. If the vault cannot make a code now, the account is
// left without one and scheduleRollover() sets no further timer.
void PasswordsOfferProvider::rollCode() {
  if (!offer_ || !offer_->state.is(SK::code) || !offer_->state.code || offer_->state.code->accounts.empty()) return;
  auto code = *offer_->state.code;
  auto& account = code.accounts.front();
  account.code = s_.codes ? s_.codes->code(account.id, now()) : std::nullopt;
  // What was copied is the old code, so the offer no longer says "copied" once a new one shows.
  if (code.state.is(CodeOffer::State::Kind::copied)) code.state = CodeOffer::State::of(CodeOffer::State::Kind::offering);
  offer_->state.code = std::move(code);
  publish();
  scheduleRollover();
}

// Fills the offered code. A locked one is first unlocked and shown, which ends the call; otherwise
// the extension is tried, then typing. The work is done only from offering or copied, so a second
// press while filling has no effect.
platform::Task<void> PasswordsOfferProvider::fillCode() {
  auto self = shared_from_this();
  using CK = CodeOffer::State::Kind;
  if (!offer_ || !offer_->state.is(SK::code) || !offer_->state.code || offer_->state.code->accounts.empty() || !shown_)
    co_return;
  const CodeOffer::Account account = offer_->state.code->accounts.front();
  const std::string label = browserLabel();
  const std::string tag = shown_->siteHash;
  if (offer_->state.code->state.is(CK::locked)) {
    setCodeState(CodeOffer::State::of(CK::unlocking));
    // Copied before the wait for the unlock; if the offer is replaced meanwhile, the answer is
    // dropped.
    const auto generation = generation_;
    bool unlocked = false;
    if (s_.codes) {
      auto codes = s_.codes;
      auto asking = platform::awaitCompletion<bool>([codes](platform::Completion<bool> done, std::stop_token) {
        codes->unlock([done](bool ok) { done(ok); });
      });
      unlocked = co_await std::move(asking);
    }
    if (generation != generation_) co_return;
    const auto code = unlocked && s_.codes ? s_.codes->code(account.id, now()) : std::nullopt;
    if (code) {
      if (offer_ && offer_->state.is(SK::code) && offer_->state.code && !offer_->state.code->accounts.empty()) {
        offer_->state.code->accounts.front().code = code;
        offer_->state.code->state = CodeOffer::State::of(CK::offering);
        publish();
        scheduleRollover();
      }
      co_return;  // shown, not filled: a second Fill fills it
    }
    setCodeState(CodeOffer::State::of(CK::locked));
    log("Halvo Passwords: unlock cancelled (site " + tag + "; the code stays hidden)");
    co_return;
  }
  const auto inner = offer_->state.code->state;
  if (!(inner.is(CK::offering) || inner.is(CK::copied))) co_return;
  if (offer_->route == PasswordsOffer::Route::viaExtension && s_.handFill) {
    const std::string loginID = offer_->logins.empty() ? std::string() : offer_->logins.front().id;
    if (s_.handFill(loginID, shown_->bundleID)) {
      setCodeState(CodeOffer::State::of(CK::filling));
      std::weak_ptr<PasswordsOfferProvider> weak = weak_from_this();
      // Nothing else ends the filling state if the extension stays silent. The timer acts only on
      // a code still filling, so one that was filled in time is left alone.
      cancelWait_ = schedule(extensionAskSeconds, [weak, tag, label] {
        auto p = weak.lock();
        if (!p || !p->offer_ || !p->offer_->state.is(SK::code) || !p->offer_->state.code ||
            !p->offer_->state.code->state.is(CK::filling))
          return;
        p->setCodeState(CodeOffer::State::failed(CodeOfferProblem::focusMoved));
        p->log("Halvo Passwords: code not filled (site " + tag + ", " + label + "; the extension did not ask for it)");
      });
      co_return;
    }
  }
  if (!trusted()) {
    setCodeState(CodeOffer::State::failed(CodeOfferProblem::needsAccessibility));
    log("Halvo Passwords: code fill skipped (site " + tag + ", " + label + "; Accessibility not granted)");
    co_return;
  }
  std::optional<FocusedCodeField> field = shown_->field;
  if (!field && s_.focusedField) {
    const int pid = shown_->pid;
    auto reading = s_.focusedField(pid);
    field = co_await std::move(reading);
    if (!offer_ || !shown_) co_return;
  }
  // Asked for after the waits above, so what is typed is the code valid now and not the one that
  // was on show when the user pressed.
  const auto code = s_.codes ? s_.codes->code(account.id, now()) : std::nullopt;
  // The focus has to be confirmed: without a way to check it, the code is not typed. One shared
  // problem covers no field, lost focus and no code.
  if (!field || !(s_.stillFocused && s_.stillFocused(field->target)) || !code) {
    setCodeState(CodeOffer::State::failed(CodeOfferProblem::focusMoved));
    log("Halvo Passwords: code fill stopped (site " + tag + ", " + label + "; focus moved before typing)");
    co_return;
  }
  setCodeState(CodeOffer::State::of(CK::filling));
  const auto generation = generation_;
  const CodeFieldTarget target = field->target;
  const std::string digits = code->digits;
  if (field->frame && s_.fillMotion) {
    std::weak_ptr<PasswordsOfferProvider> weak = weak_from_this();
    // If a flight starts, typing begins when it lands, and typeCode() checks the generation again.
    // If none starts, the code is typed at once below.
    if (s_.fillMotion->flyCode(digits, *field->frame, [weak, digits, target, generation, label] {
          if (auto p = weak.lock()) p->typeCode(digits, target, generation, label);
        }))
      co_return;
  }
  typeCode(digits, target, generation, label);
}

void PasswordsOfferProvider::typeCode(std::string digits, CodeFieldTarget target, std::uint64_t generation,
                                      std::string label) {
  if (generation != generation_ || !s_.codeTyper) return;
  auto focused = s_.stillFocused;
  std::weak_ptr<PasswordsOfferProvider> weak = weak_from_this();
  s_.codeTyper->type(
      digits, [focused, target] { return focused && focused(target); },
      [weak, generation, label](CodeTypingResult r) {
        if (auto p = weak.lock()) p->finishCodeTyping(r, generation, label);
      });
}

// Reports how typing the code ended, unless another offer has come since. Problems keep the code
// offer on show with its inner state changed.
void PasswordsOfferProvider::finishCodeTyping(CodeTypingResult result, std::uint64_t generation, std::string label) {
  if (generation != generation_ || !shown_) return;
  const std::string tag = shown_->siteHash;
  switch (result.kind) {
    case CodeTypingResult::Kind::focusMoved:
      setCodeState(CodeOffer::State::failed(CodeOfferProblem::focusMoved));
      log("Halvo Passwords: code fill stopped (site " + tag + ", " + label + "; focus moved while typing)");
      return;
    case CodeTypingResult::Kind::refused:
      setCodeState(CodeOffer::State::failed(CodeOfferProblem::needsAccessibility));
      log("Halvo Passwords: code fill refused (site " + tag + ", " + label + "; key events not allowed)");
      return;
    case CodeTypingResult::Kind::typed: {
      log("Halvo Passwords: filled a code (site " + tag + ", " + label + "; the pick carried over from the login)");
      // The carried login has served its purpose; left in place, it would offer a code again on
      // the site's next code page.
      carry_.reset();
      const PasswordsPage page = shown_->page;
      finishFill(page);
      return;
    }
  }
}

void PasswordsOfferProvider::copyCode() {
  if (!offer_ || !offer_->state.is(SK::code) || !offer_->state.code || offer_->state.code->accounts.empty() || !shown_)
    return;
  // Makes the code afresh instead of taking the one on show. If none can be made, the call ends
  // without a change of state.
  const auto code = s_.codes ? s_.codes->code(offer_->state.code->accounts.front().id, now()) : std::nullopt;
  if (!code) return;
  const std::string tag = shown_->siteHash;
  if (!s_.codePasteboard || !s_.codePasteboard->copy(code->digits)) {
    setCodeState(CodeOffer::State::failed(CodeOfferProblem::copyFailed));
    log("Halvo Passwords: copy failed (site " + tag + "; pasteboard writeObjects false)");
    return;
  }
  log("Halvo Passwords: copied a code (site " + tag + ", concealed, clears in 1 min if unchanged)");
  // The rollover timer goes on running, and rollCode() turns "copied" back into offering when the
  // next code comes.
  setCodeState(CodeOffer::State::of(CodeOffer::State::Kind::copied));
}

// Brings the watching in line with the setting. It compares the wish with running_, so it may be
// called on any settings change: a second call with the setting still on starts nothing twice.
// Without preferences the offer counts as on.
void PasswordsOfferSwitch::apply() {
  const bool on = !prefs_ || prefs_().offers;
  if (on && !running_) {
    running_ = true;
    provider_->startWatching();
    if (log_) log_("Halvo Passwords: login offer started");
  } else if (!on && running_) {
    running_ = false;
    provider_->stopWatching();
    if (log_) log_("Halvo Passwords: login offer stopped (switched off in Settings)");
  }
}

}  // namespace halvo
