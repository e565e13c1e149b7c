/*
 * Carries a code offer from the browser in front to a copied or typed code, one offer at a time. A
 * change of front app starts a repeating poll; a poll asks for the page address, and evaluate
 * decides whether that page gets an offer. User actions enter through handle, and withdraw ends
 * the offer. State changes reach the screen through post, which also renews the rollover timer and
 * the catching of Return. Callbacks hold weak pointers, so the engine must be owned by a
 * shared_ptr, as make returns it.
 */
#include "codes/offer/CodeOfferEngine.hpp"

#include <algorithm>
#include <cmath>

namespace halvo {

namespace {
double secondsBetween(CodeOfferEngine::Date from, CodeOfferEngine::Date to) {
  return std::chrono::duration<double>(to - from).count();
}
CodeOfferEngine::Date plusSeconds(CodeOfferEngine::Date at, double s) {
  return at + std::chrono::duration_cast<CodeOfferEngine::Date::duration>(std::chrono::duration<double>(s));
}
// The function is taken out of its slot before it runs, so a call that comes back here finds the
// slot empty and can't run it twice. An empty slot is left alone.
void callAndClear(std::function<void()>& f) {
  if (auto g = std::exchange(f, nullptr)) g();
}
}  // namespace

std::function<CodeOfferEngine::Cancel(double, std::function<void()>)> CodeOfferEngine::liveRepeating(
    platform::RunLoop& loop) {
  // The loop is held by plain pointer and must still exist when the returned function is called.
  // Negative seconds count as zero.
  return [l = &loop](double seconds, std::function<void()> tick) -> Cancel {
    const auto every = std::chrono::duration_cast<platform::Clock::Duration>(
        std::chrono::duration<double>(std::max(seconds, 0.0)));
    auto item = l->every(every, every / 3, std::move(tick));
    return [item]() mutable { item.cancel(); };
  };
}

std::shared_ptr<CodeOfferEngine> CodeOfferEngine::make(Parts parts, Seams seams) {
  return std::shared_ptr<CodeOfferEngine>(new CodeOfferEngine(std::move(parts), std::move(seams)));
}

// Stops timers and key catching without withdrawing: the end seam is not called and nothing is
// logged. Callbacks that arrive later find their weak pointer expired and do nothing.
CodeOfferEngine::~CodeOfferEngine() {
  if (p_.returnKeys) p_.returnKeys->stop();
  callAndClear(stopPolling_);
  callAndClear(cancelRollover_);
  callAndClear(cancelFold_);
  callAndClear(cancelWait_);
  observer_ = {};
}

std::string CodeOfferEngine::bundle() const { return browser_ ? browser_->bundleID : "no browser"; }

void CodeOfferEngine::setStatus(Status status) {
  if (status == status_) return;
  status_ = std::move(status);
}

std::optional<CodesLookupCode> CodeOfferEngine::codeOf(const std::string& id) {
  return p_.lookup ? p_.lookup->code(id, s_.now()) : std::nullopt;
}

// --- watching --------------------------------------------------------------------------

void CodeOfferEngine::start() {
  if (observing_) return;
  observing_ = true;
  if (s_.watchFront) {
    auto w = weak();
    observer_ = s_.watchFront([w](std::optional<std::string> program, int pid) {
      if (auto self = w.lock()) self->frontAppChanged(program, pid);
    });
  }
  // The app already in front is taken up now instead of at the next change.
  const auto [program, pid] = s_.frontmost ? s_.frontmost() : std::pair<std::optional<std::string>, int>{};
  frontAppChanged(program, pid);
}

void CodeOfferEngine::stop() {
  stopPolling();
  observer_ = {};
  observing_ = false;
  // Withdrawn while browser_ is still set, because the log line names the browser.
  withdraw(std::string(CodeOfferReason::stopped));
  browser_.reset();
}

void CodeOfferEngine::stopPolling() { callAndClear(stopPolling_); }

void CodeOfferEngine::frontAppChanged(const std::optional<std::string>& program, int pid) {
  const auto b = CodeOfferBrowser::named(program);
  // The same browser and process need no restart while polling runs. After a refusal has stopped
  // polling, the same report goes on below, which gives the permission another look.
  if (b == browser_ && pid == pid_ && stopPolling_) return;
  stopPolling();
  // Comes before browser_ changes, so the log names the browser that was left.
  withdraw(std::string(CodeOfferReason::browserLeft));
  browser_ = b;
  pid_ = pid;
  if (!b) {
    setStatus({});
    return;
  }
  if (!trusted() && refused_.contains(b->bundleID)) {
    // A refused browser is tried again only on a clear yes. An answer of none, when permission
    // can't be told, keeps it refused.
    if (p_.reader->isAllowed(*b) != true) {
      setStatus({Status::Kind::notAllowed, b->name});
      return;
    }
    refused_.erase(b->bundleID);
    failure_.reset();
  }
  auto w = weak();
  if (s_.repeating)
    stopPolling_ = s_.repeating(kPollSeconds, [w] {
      if (auto self = w.lock()) self->poll();
    });
  // The first poll doesn't wait for the timer. The timer is set up before it, so that a refusal
  // arriving during this poll has something to stop.
  poll();
}

void CodeOfferEngine::poll() {
  // One reading is out at a time; a tick that finds one pending is dropped.
  if (!browser_ || reading_) return;
  const auto prefs = s_.prefs ? s_.prefs() : CodeOfferPrefs{};
  std::optional<Status> blocking;
  if (!prefs.offers)
    blocking = Status{Status::Kind::switchedOff, {}};
  else if (!p_.lookup || p_.lookup->items().empty())
    blocking = Status{Status::Kind::noCodes, {}};
  if (blocking) {
    setStatus(*blocking);
    withdraw(std::string(CodeOfferReason::off));
    return;
  }
  // What Return depends on, such as the Accessibility permission, can change between polls. The
  // offer is posted again when its flag no longer agrees with the rule.
  if (offer_ && offer_->returnFills != returnRule()) post();
  BrowserAddressReader* chosen = nullptr;
  // Without the permission the script reader is asked, unless this browser has refused before.
  // With it, the field reader is prepared for the process and the accessibility reader gives the
  // address.
  if (!trusted()) {
    if (refused_.contains(browser_->bundleID)) {
      stopPolling();
      setStatus({Status::Kind::notAllowed, browser_->name});
      withdraw(std::string(CodeOfferReason::automationRefused));
      return;
    }
    chosen = p_.reader.get();
  } else {
    failure_.reset();
    p_.fields->prepare(pid_, browser_->dialect);
    chosen = p_.axReader.get();
  }
  setStatus({Status::Kind::watching, browser_->bundleID});
  // Set before read, since a reader may answer inside the call. Set afterwards, it would stay true
  // after such an answer and block the polls that follow.
  reading_ = true;
  auto w = weak();
  const CodeOfferBrowser asked = *browser_;
  chosen->read(asked, pid_, [w, asked](BrowserAddressReading reading) {
    if (auto self = w.lock()) self->readingArrived(reading, asked);
  });
}

void CodeOfferEngine::readingArrived(const BrowserAddressReading& reading, const CodeOfferBrowser& asked) {
  // Cleared before the browser is compared. A reading that outlived a switch to another browser is
  // thrown away, yet it must still make room for the next one.
  reading_ = false;
  if (browser_ != asked) return;
  using K = BrowserAddressReading::Kind;
  switch (reading.kind) {
    case K::address: {
      auto page = normalizedSite(reading.address);
      if (!page) {
        withdraw(std::string(CodeOfferReason::notWebPage));
        return;
      }
      evaluate(*page);
      return;
    }
    // A failed reading says nothing about the page, so a standing offer is kept until a later
    // poll. A reading without a page withdraws it.
    case K::failed: return;
    case K::none: withdraw(std::string(CodeOfferReason::noPage)); return;
    case K::notAllowed:
      // Remembered per browser for this engine's lifetime, or until frontAppChanged learns that
      // reading is allowed.
      refused_.insert(asked.bundleID);
      stopPolling();
      failure_ = Failure{"address reading refused", "Automation not allowed for " + asked.bundleID,
                         "Halvo can't read " + asked.name + "'s address, so it can't offer codes there."};
      log("Halvo Codes: address reading refused (Automation not allowed for " + asked.bundleID + ")");
      setStatus({Status::Kind::notAllowed, asked.name});
      withdraw(std::string(CodeOfferReason::automationRefused));
      return;
  }
}

void CodeOfferEngine::evaluate(const PageAddress& address) {
  if (!address.registrableDomain) {
    withdraw(std::string(CodeOfferReason::noSite));
    return;
  }
  const Page page{*address.registrableDomain, address.pathKey, address.host};
  const Date now = s_.now();
  if (s_.loginOfferHolds && s_.loginOfferHolds(page.site, now)) {
    withdraw(std::string(CodeOfferReason::loginOffer));
    return;
  }
  if (offer_ && shownPage_) {
    // Polls keep coming while an offer stands. The same page leaves it alone with its state and
    // timers; another page withdraws it and is then judged on its own.
    if (*shownPage_ == page) return;
    withdraw(std::string(CodeOfferReason::pageChanged));
  }
  // After a dismissal the whole site stays without offers, whatever its path, until a page of
  // another site gets this far.
  if (dismissedSite_) {
    if (*dismissedSite_ != page.site)
      dismissedSite_.reset();
    else
      return;
  }
  // afterTyping builds the same key from host and path; the two must stay alike, or a page just
  // filled would be offered a code again at once.
  const std::string quietKey = page.host + "|" + page.rest;
  if (auto it = quiet_.find(quietKey); it != quiet_.end() && it->second > now) return;
  // Entries past their time are dropped here, so the map doesn't keep every page ever filled.
  std::erase_if(quiet_, [now](const auto& e) { return e.second <= now; });

  const auto matches = CodeSiteMatch::matches(p_.lookup->items(), page.site, &s_.guard);
  if (matches.empty()) return;

  std::optional<FocusedCodeField> field;
  // Without the permission the field can't be asked, so the path has to suggest a code step. With
  // it, the focused field itself must be a code field, whatever the path says.
  if (!trusted()) {
    if (!pathSuggestsCode(page.rest)) return;
  } else {
    field = p_.fields->evidence(pid_);
    if (!field || !field->evidence.isCodeField()) return;
  }

  const bool locked = p_.lookup->isLocked();
  // Putting off a locked offer holds back locked offers on other sites too, until the codes are
  // seen unlocked.
  if (!locked)
    lockDeclined_ = false;
  else if (lockDeclined_)
    return;

  std::optional<std::string> remembered;
  if (matches.size() >= 2 && p_.picks) {
    std::vector<std::string> ids;
    for (const auto& m : matches) ids.push_back(m.id);
    remembered = p_.picks->pick(page.site, ids);
  }
  // These point into matches, which must stay in place until the accounts are built. The
  // remembered account goes first and the rest keep their order: A, B, C with C remembered becomes
  // C, A, B. The cut comes after that, so it can't drop the remembered one.
  std::vector<const CodesLookupItem*> ordered;
  for (const auto& m : matches)
    if (remembered && m.id == *remembered) ordered.push_back(&m);
  for (const auto& m : matches)
    if (!(remembered && m.id == *remembered)) ordered.push_back(&m);
  if (ordered.size() > kMostAccounts) ordered.resize(kMostAccounts);

  std::vector<CodeOffer::Account> accounts;
  bool anyCode = false;
  for (const auto* item : ordered) {
    CodeOffer::Account a;
    a.id = item->id;
    a.name = displayName(*item);
    a.account = item->account;
    a.hue = codeOfferHueForName(a.name, item->hue);
    if (!locked) a.code = p_.lookup->code(item->id, now);
    anyCode = anyCode || a.code.has_value();
    accounts.push_back(std::move(a));
  }
  const std::size_t n = matches.size();
  // A locked offer goes up without codes, since unlocking can still bring them. An unlocked one
  // needs at least one code to be worth showing.
  if (!locked && !anyCode) {
    log("Halvo Codes: offer skipped (no code could be made, " + bundle() + ", " + std::to_string(n) +
        " match(es))");
    return;
  }
  shownPage_ = page;
  shownField_ = field;
  // A new offer may try to catch Return again, even if the last one was refused.
  tapRefused_ = false;
  const auto prefs = s_.prefs ? s_.prefs() : CodeOfferPrefs{};
  CodeOffer offer;
  offer.site = page.site;
  offer.browser = browser_->name;
  offer.accounts = std::move(accounts);
  offer.state = CodeOffer::State::of(locked ? CodeOffer::State::Kind::locked : CodeOffer::State::Kind::offering);
  offer.fills = prefs.fills;
  // Only a starting value: post works it out from returnRule before the offer is shown.
  offer.returnFills = false;
  offer.arrivedAt = now;
  offer.remembered = remembered;
  offer_ = std::move(offer);
  log("Halvo Codes: offer shown (" + bundle() + ", " + std::to_string(n) + (n == 1 ? " match" : " matches") +
      (locked ? ", locked)" : ")"));
  post();
}

// --- posting ---------------------------------------------------------------------------

bool CodeOfferEngine::returnRule() const {
  using K = CodeOffer::State::Kind;
  return offer_ && offer_->fills && offer_->accounts.size() == 1 && trusted() && !tapRefused_ &&
         (offer_->state.is(K::offering) || offer_->state.is(K::copied));
}

void CodeOfferEngine::post() {
  if (!offer_) {
    updateReturnCatch();
    return;
  }
  offer_->returnFills = returnRule();
  if (s_.post) s_.post(*offer_);
  scheduleRollover();
  updateReturnCatch();
}

void CodeOfferEngine::scheduleRollover() {
  callAndClear(cancelRollover_);
  using K = CodeOffer::State::Kind;
  if (!offer_) return;
  const auto& st = offer_->state;
  // In these states no codes are waiting to be renewed, or one is already being filled in, so the
  // old timer is cancelled and no new one is set.
  if (st.is(K::locked) || st.is(K::unlocking) || st.is(K::filling) || st.is(K::filled)) return;
  std::optional<Date> earliest;
  for (const auto& a : offer_->accounts)
    if (a.code && (!earliest || a.code->validUntil < *earliest)) earliest = a.code->validUntil;
  if (!earliest || !s_.schedule) return;
  // Fires just after the earliest code ends, so that the lookup is asked when the next one
  // applies. With 12 seconds left the delay is 12.05; for a code that ended 3 seconds ago it is
  // the least, 0.05.
  const double delay = std::max(0.05, secondsBetween(s_.now(), *earliest) + 0.05);
  auto w = weak();
  cancelRollover_ = s_.schedule(delay, [w] {
    if (auto self = w.lock()) self->rollover();
  });
}

void CodeOfferEngine::rollover() {
  // The timer has fired, so its cancel function is dropped without being called.
  cancelRollover_ = nullptr;
  if (!offer_) return;
  for (auto& a : offer_->accounts) a.code = codeOf(a.id);
  // The digits on the clipboard are from before the rollover, so the offer no longer claims to be
  // copied.
  if (offer_->state.is(CodeOffer::State::Kind::copied))
    offer_->state = CodeOffer::State::of(CodeOffer::State::Kind::offering);
  post();
}

// Can be called with no offer standing: timers and key catching still stop, but the end seam and
// the log are left out. The offer is cleared before the end seam runs, so code called from there
// finds none.
void CodeOfferEngine::withdraw(const std::string& reason) {
  cancelTimers();
  hovering_ = false;
  if (p_.returnKeys) p_.returnKeys->stop();
  if (!offer_) {
    shownPage_.reset();
    shownField_.reset();
    return;
  }
  offer_.reset();
  shownPage_.reset();
  shownField_.reset();
  if (s_.end) s_.end();
  log("Halvo Codes: offer withdrawn (" + bundle() + ", " + reason + ")");
}

void CodeOfferEngine::cancelTimers() {
  callAndClear(cancelRollover_);
  callAndClear(cancelFold_);
  callAndClear(cancelWait_);
}

void CodeOfferEngine::setState(CodeOffer::State state) {
  if (!offer_) return;
  offer_->state = state;
  post();
}

// --- actions ---------------------------------------------------------------------------

std::optional<std::string> CodeOfferEngine::handle(const CodeOfferAction& action, const std::optional<CodeOffer>& on) {
  // The action names the offer it was made on. If that offer has gone, or another site's has taken
  // its place, nothing is done and the reason is returned.
  if (!offer_ || !on || on->site != offer_->site) return "the code offer already left";
  using A = CodeOfferAction::Kind;
  auto find = [this](const std::string& id) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < offer_->accounts.size(); ++i)
      if (offer_->accounts[i].id == id) return i;
    return std::nullopt;
  };
  switch (action.kind) {
    case A::fillCode: {
      const auto at = find(action.itemID);
      if (!at) return "that code is not on offer";
      // Worked out before remember, which erases the other accounts. Picking the third of three
      // gives position 2, but afterwards the list has a single entry at 0.
      const CodeDropOrigin origin = offer_->accounts.size() == 1
                                        ? CodeDropOrigin::peek(offer_->caption(offer_->accounts[*at]))
                                        : CodeDropOrigin::pick(static_cast<int>(*at));
      remember(action.itemID);
      if (offer_->fills) {
        fill(action.itemID, origin);
        return std::nullopt;
      }
      return copy(action.itemID);
    }
    case A::copyCode:
      if (!find(action.itemID)) return "that code is not on offer";
      remember(action.itemID);
      return copy(action.itemID);
    case A::pointerOverPeek:
      hovering_ = action.inside;
      updateReturnCatch();
      return std::nullopt;
    case A::later:
    case A::dismiss:
      // Read from the offer before withdraw clears it.
      dismissedSite_ = offer_->site;
      if (offer_->state.is(CodeOffer::State::Kind::locked) || offer_->state.is(CodeOffer::State::Kind::unlocking))
        lockDeclined_ = true;
      withdraw(std::string(CodeOfferReason::notNow));
      return std::nullopt;
    case A::unlockCodes:
      if (!offer_->state.is(CodeOffer::State::Kind::locked)) return "codes are not locked";
      unlock();
      return std::nullopt;
    case A::openSettings: {
      // Only settings that came up are logged as opened; a desktop without them says why.
      auto why = s_.openAccessibility ? s_.openAccessibility() : std::optional<std::string>("nothing opens them here");
      if (why) {
        log("Halvo Codes: Accessibility settings not opened (" + *why + ")");
        return why;
      }
      log("Halvo Codes: opened Privacy & Security > Accessibility for Halvo");
      return std::nullopt;
    }
    case A::other: break;
  }
  return "a code offer has no " + action.logName;
}

// A lone account is no choice and is not stored. Otherwise the pick is kept for the site and the
// offer narrows to that account, which makes indexes and pointers into the list stale.
void CodeOfferEngine::remember(const std::string& accountID) {
  if (!offer_ || offer_->accounts.size() < 2) return;
  if (p_.picks) p_.picks->remember(offer_->site, accountID);
  std::erase_if(offer_->accounts, [&](const CodeOffer::Account& a) { return a.id != accountID; });
}

std::optional<std::string> CodeOfferEngine::copy(const std::string& accountID) {
  // Asked for afresh, because the code kept in the offer may have run out since it was posted.
  const auto code = codeOf(accountID);
  if (!code) {
    log("Halvo Codes: copy skipped (no code could be made, " + bundle() + ")");
    setState(CodeOffer::State::failed(CodeOfferProblem::noCode));
    return "no code could be made";
  }
  if (!p_.pasteboard || !p_.pasteboard->copy(code->digits)) {
    log("Halvo Codes: copy failed (pasteboard writeObjects false, " + bundle() + ")");
    setState(CodeOffer::State::failed(CodeOfferProblem::copyFailed));
    return "macOS refused the clipboard";
  }
  log("Halvo Codes: copied the offered code (" + bundle() + ")");
  setState(CodeOffer::State::of(CodeOffer::State::Kind::copied));
  return std::nullopt;
}

void CodeOfferEngine::unlock() {
  // Set before asking, since the answer counts only while the offer is unlocking. An answer that
  // comes after the offer has gone or moved on is ignored.
  setState(CodeOffer::State::of(CodeOffer::State::Kind::unlocking));
  auto w = weak();
  p_.lookup->unlock([w](bool unlocked) {
    auto self = w.lock();
    if (!self || !self->offer_ || !self->offer_->state.is(CodeOffer::State::Kind::unlocking)) return;
    if (!unlocked) {
      self->log("Halvo Codes: unlock cancelled or failed (" + self->bundle() + "); the offer stays locked");
      self->setState(CodeOffer::State::of(CodeOffer::State::Kind::locked));
      return;
    }
    // Codes and state are changed together and posted once, so the offer isn't shown as open with
    // its codes still empty.
    for (auto& a : self->offer_->accounts) a.code = self->codeOf(a.id);
    self->offer_->state = CodeOffer::State::of(CodeOffer::State::Kind::offering);
    self->lockDeclined_ = false;
    self->log("Halvo Codes: codes unlocked for the offer (" + self->bundle() + ")");
    self->post();
  });
}

// Return is caught just while the pointer is over an offer that Return can fill; in other cases a
// running catch is stopped. Called after each change to either condition.
void CodeOfferEngine::updateReturnCatch() {
  if (!p_.returnKeys) return;
  if (hovering_ && offer_ && offer_->returnFills) {
    if (p_.returnKeys->isCatching()) return;
    auto w = weak();
    const bool ok = p_.returnKeys->start([w] {
      if (auto self = w.lock()) self->returnPressed();
    });
    if (!ok) {
      // Set before post, which then works out returnFills as false and comes back here. That
      // second pass takes the stopping branch, so the start is not tried over and over.
      tapRefused_ = true;
      log("Halvo Codes: Return not caught (keyboard event tap refused, " + bundle() + ")");
      post();
    }
    return;
  }
  if (p_.returnKeys->isCatching()) p_.returnKeys->stop();
}

void CodeOfferEngine::returnPressed() {
  // Checked again at the key press, as the offer may have changed since the catch began.
  if (!hovering_ || !offer_ || !offer_->returnFills || offer_->accounts.empty()) return;
  log("Halvo Codes: Return pressed over the offer (" + bundle() + ")");
  fill(offer_->accounts.front().id, CodeDropOrigin::peek(""));
}

// --- filling ---------------------------------------------------------------------------

void CodeOfferEngine::fill(const std::string& accountID, const CodeDropOrigin& origin) {
  const std::string b = bundle();
  if (!trusted()) {
    log("Halvo Codes: fill skipped (Accessibility not granted, " + b + ")");
    setState(CodeOffer::State::failed(CodeOfferProblem::needsAccessibility));
    return;
  }
  std::optional<CodeFieldTarget> target;
  // The field seen when the offer went up is preferred. An offer made from the path alone has
  // none, so the field focused now is used.
  if (shownField_)
    target = shownField_->target;
  else if (auto f = p_.fields->evidence(pid_))
    target = f->target;
  if (!target || !p_.fields->isStillFocused(*target)) {
    log("Halvo Codes: fill stopped (focus moved before typing, " + b + ")");
    setState(CodeOffer::State::failed(CodeOfferProblem::focusMoved));
    return;
  }
  const auto code = codeOf(accountID);
  if (!code) {
    log("Halvo Codes: fill skipped (no code could be made, " + b + ")");
    setState(CodeOffer::State::failed(CodeOfferProblem::noCode));
    return;
  }
  const double left = secondsBetween(s_.now(), code->validUntil);
  // A code about to run out could expire before the site takes it, so the next one is awaited.
  // Time already past counts as zero, leaving just the margin to wait.
  if (left >= kLeastCodeLifeSeconds) {
    typeWithDrop(code->digits, *target, origin);
    return;
  }
  // Also ends the rollover timer and the catching of Return through post, so neither acts on the
  // offer during the wait.
  setState(CodeOffer::State::of(CodeOffer::State::Kind::filling));
  callAndClear(cancelWait_);
  auto w = weak();
  // The target is the one checked before the wait; focus is checked again while typing. The code
  // is fetched anew when the timer fires.
  cancelWait_ = s_.schedule(std::max(left, 0.0) + kWaitMarginSeconds, [w, accountID, b, t = *target, origin] {
    auto self = w.lock();
    if (!self) return;
    self->cancelWait_ = nullptr;
    if (auto next = self->codeOf(accountID)) {
      self->typeWithDrop(next->digits, t, origin);
      return;
    }
    self->log("Halvo Codes: fill skipped (no code could be made, " + b + ")");
    self->setState(CodeOffer::State::failed(CodeOfferProblem::noCode));
  });
}

void CodeOfferEngine::typeWithDrop(const std::string& digits, const CodeFieldTarget& target,
                                   const CodeDropOrigin& origin) {
  // Shared because the typing step is built before it is known whether the drop plays. It is read
  // when typing has ended.
  auto dropShown = std::make_shared<bool>(false);
  auto w = weak();
  const std::string b = bundle();
  auto typing = [w, digits, target, dropShown, b] {
    auto self = w.lock();
    if (!self) return;
    auto fields = self->p_.fields;
    // The check runs off the main loop, so it holds its own copies of the field reader and the
    // target and doesn't touch the engine.
    self->p_.typer->type(
        digits, [fields, target] { return fields->isStillFocused(target); },
        [w, dropShown, b](CodeTypingResult r) {
          if (auto me = w.lock()) me->afterTyping(r, *dropShown, b);
        });
  };
  auto toFilling = [w] {
    auto self = w.lock();
    // fill may already have set this state before a wait; posting it again is skipped.
    if (self && self->offer_ && !self->offer_->state.is(CodeOffer::State::Kind::filling))
      self->setState(CodeOffer::State::of(CodeOffer::State::Kind::filling));
  };
  if (p_.drop && shownField_ && shownField_->frame) {
    // When play returns true the drop has taken over both steps and they must not run here as
    // well. Without a drop, a frame or a yes from play, they run directly below.
    if (p_.drop->play(digits, origin, *shownField_->frame, toFilling, typing)) {
      *dropShown = true;
      return;
    }
  }
  toFilling();
  typing();
}

// The browser's name is handed in from when typing began, because another one may be in front by
// now.
void CodeOfferEngine::afterTyping(CodeTypingResult r, bool dropShown, const std::string& b) {
  using K = CodeTypingResult::Kind;
  if (r.kind == K::focusMoved) {
    log("Halvo Codes: fill stopped (focus moved while typing, " + b + ")");
    setState(CodeOffer::State::failed(CodeOfferProblem::focusMoved));
    return;
  }
  if (r.kind == K::refused) {
    log("Halvo Codes: fill refused (key events not allowed, " + b + ")");
    setState(CodeOffer::State::failed(CodeOfferProblem::needsAccessibility));
    return;
  }
  log("Halvo Codes: filled the offered code (" + b + ", typed through Accessibility)");
  // Puts this page on hold for evaluate, so the filled field doesn't bring up a new offer once
  // this one folds.
  if (shownPage_) quiet_[shownPage_->host + "|" + shownPage_->rest] = plusSeconds(s_.now(), kQuietAfterFillSeconds);
  auto w = weak();
  auto showFilled = [w] {
    auto self = w.lock();
    if (!self) return;
    self->setState(CodeOffer::State::of(CodeOffer::State::Kind::filled));
    if (!self->offer_) return;
    self->cancelFold_ = self->s_.schedule(kFilledHoldSeconds, [w] {
      if (auto me = w.lock()) {
        // Cleared first, so that withdraw doesn't cancel the timer it is running from.
        me->cancelFold_ = nullptr;
        me->withdraw(std::string(CodeOfferReason::filled));
      }
    });
  };
  if (dropShown) {
    // After a drop the filled state waits a moment. The pause uses the wait slot, so a withdrawal
    // cancels it.
    cancelWait_ = s_.schedule(kPauseAfterDropSeconds, [w, showFilled] {
      if (auto self = w.lock()) self->cancelWait_ = nullptr;
      showFilled();
    });
  } else {
    showFilled();
  }
}

// Works without an offer and leaves the offer's state alone; the outcome goes to done, and a
// refusal at these first checks is reported as needsAccessibility.
void CodeOfferEngine::fillFromCodesScreen(const std::string& itemID, std::optional<std::string> bundleID, int pid,
                                          FillDone done) {
  const std::string app = bundleID.value_or("no app");
  // The reason opens a bracket that the end of the log line closes, so a new reason must be
  // written the same way. Nothing is copied here.
  auto copyInstead = [&](const std::string& why) {
    log("Halvo Codes: fill " + why + ", " + app + ", from the codes screen)");
    if (done) done(CodeOfferProblem::needsAccessibility);
  };
  const auto prefs = s_.prefs ? s_.prefs() : CodeOfferPrefs{};
  if (!prefs.fills) return copyInstead("skipped (Fill in is switched off in Settings");
  if (!trusted()) return copyInstead("skipped (Accessibility not granted");
  // Prepares known browsers only; other apps go on to the same field reading.
  if (auto b = CodeOfferBrowser::named(bundleID)) p_.fields->prepare(pid, b->dialect);
  if (pid < 1) return copyInstead("stopped (no text field focused in the app in front");
  // The field is read afresh off the main loop, then the fill goes on here.
  auto w = weak();
  p_.fields->refresh(pid, [w, itemID, app, pid, done] {
    if (auto self = w.lock()) self->fillFromScreenField(itemID, app, pid, done);
  });
}

void CodeOfferEngine::fillFromScreenField(const std::string& itemID, const std::string& app, int pid, FillDone done) {
  auto copyInstead = [&](const std::string& why) {
    log("Halvo Codes: fill " + why + ", " + app + ", from the codes screen)");
    if (done) done(CodeOfferProblem::needsAccessibility);
  };
  // Any focused field the reader reports will do: isCodeField is not asked, since the user chose
  // this code by hand.
  std::optional<FocusedCodeField> field = p_.fields->evidence(pid);
  if (!field || !p_.fields->isStillFocused(field->target))
    return copyInstead("stopped (no text field focused in the app in front");
  const auto code = p_.lookup ? p_.lookup->code(itemID, s_.now()) : std::nullopt;
  if (!code) return copyInstead("skipped (no code could be made");
  const double left = secondsBetween(s_.now(), code->validUntil);
  if (left >= kLeastCodeLifeSeconds) {
    typeFromScreen(code->digits, field->target, app, std::move(done));
    return;
  }
  // A newer request replaces one still waiting. The delay follows the rule in fill: a code already
  // past its end waits for the margin alone.
  callAndClear(cancelWait_);
  auto w = weak();
  cancelWait_ = s_.schedule(left < 0 ? kWaitMarginSeconds : left + kWaitMarginSeconds,
                            [w, itemID, target = field->target, app, done] {
                              auto self = w.lock();
                              if (!self) return;
                              self->cancelWait_ = nullptr;
                              if (auto next = self->p_.lookup->code(itemID, self->s_.now())) {
                                self->typeFromScreen(next->digits, target, app, done);
                                return;
                              }
                              self->log("Halvo Codes: fill skipped (no code could be made, " + app +
                                        ", from the codes screen)");
                              if (done) done(CodeOfferProblem::noCode);
                            });
}

void CodeOfferEngine::typeFromScreen(const std::string& digits, const CodeFieldTarget& target, const std::string& app,
                                     FillDone done) {
  auto fields = p_.fields;
  auto w = weak();
  // done runs even if the engine has gone by then, in which case only the log line is lost. It
  // gets no problem when the digits were typed, and otherwise the one that stopped them.
  p_.typer->type(
      digits, [fields, target] { return fields->isStillFocused(target); },
      [w, app, done](CodeTypingResult r) {
        auto self = w.lock();
        using K = CodeTypingResult::Kind;
        std::optional<CodeOfferProblem> problem;
        std::string line;
        if (r.kind == K::typed) {
          line = "Halvo Codes: filled a code from the codes screen (" + app + ", typed through Accessibility)";
        } else if (r.kind == K::refused) {
          line = "Halvo Codes: fill refused (key events not allowed, " + app + ", from the codes screen)";
          problem = CodeOfferProblem::needsAccessibility;
        } else {
          line = "Halvo Codes: fill stopped (focus moved while typing, " + app + ", from the codes screen)";
          problem = CodeOfferProblem::focusMoved;
        }
        if (self) self->log(line);
        if (done) done(problem);
      });
}

}  // namespace halvo
