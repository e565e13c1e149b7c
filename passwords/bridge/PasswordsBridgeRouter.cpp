/*
 * Turns one JSON request from a connected peer into one JSON answer. Control enters at route,
 * which filters by client kind, origin, browser and pairing key, and then dispatch picks a handler
 * by the type string. The handlers that read the vault take one copy of the services, stop with
 * notReady if the reader is missing, await the reader and build their reply through
 * PasswordsBridgeMessages. The services and the carried logins share one lock, held here only for
 * a short copy or lookup and released before anything is awaited. Until setServices has supplied a
 * reader, pings and pairing work but vault requests are turned away.
 */
#include "passwords/bridge/PasswordsBridgeRouter.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "codes/offer/CodeOfferBrowser.hpp"
#include "passwords/vault/PasswordsSiteMatch.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

using Json = nlohmann::json;
using Envelope = PasswordsBridgeMessages::Envelope;

namespace {

std::string folded(const std::string& text) { return platform::accentsAndCaseFolded(text); }

}  // namespace

// Goes from the enum to a display name and from there to the identifier in CodeOfferBrowser's
// table, so the names here must be spelled as they are there. A browser missing from that table
// gives none, just as other does.
std::optional<std::string> passwordsOfferBundleID(PasswordsBrowser browser) {
  const char* name = nullptr;
  switch (browser) {
    case PasswordsBrowser::chrome: name = "Chrome"; break;
    case PasswordsBrowser::edge: name = "Edge"; break;
    case PasswordsBrowser::brave: name = "Brave"; break;
    case PasswordsBrowser::arc: name = "Arc"; break;
    case PasswordsBrowser::chromium: name = "Chromium"; break;
    case PasswordsBrowser::vivaldi: name = "Vivaldi"; break;
    case PasswordsBrowser::safari: name = "Safari"; break;
    case PasswordsBrowser::other: return std::nullopt;
  }
  for (const auto& b : CodeOfferBrowser::known())
    if (b.name == name) return b.bundleID;
  return std::nullopt;
}

namespace {
// Compares the address with the summaries of the whole vault, since a lookalike by definition has
// no login of its own to be found by. Both parameters are taken by value: the coroutine can
// suspend, and references could dangle by the time it resumes. Without a reader nothing counts as
// a lookalike.
platform::Task<bool> looksLikeASavedSite(std::shared_ptr<PasswordsVaultReading> reader, std::string url) {
  if (!reader) co_return false;
  const auto saved = co_await reader->summaries();
  co_return PasswordsSiteMatch::verdict(url, saved).kind == PasswordsSiteMatch::Verdict::Case::lookalike;
}
}  // namespace

std::function<platform::Task<bool>(std::string url)> PasswordsBridgeRouter::vaultLookalike(
    std::shared_ptr<PasswordsVaultReading> reader) {
  // The lambda is not a coroutine itself. It hands a copy of the reader to one, so a task still
  // running does not depend on the lambda's captures and survives the function object being
  // replaced.
  return [reader = std::move(reader)](std::string url) { return looksLikeASavedSite(reader, std::move(url)); };
}

// Folds both sides, so the order of the arguments matters but their spelling does not. A query
// that folds to nothing is found at position 0 and matches every text; search rejects an empty
// query before it gets here.
bool PasswordsBridgeRouter::looselyContains(const std::string& text, const std::string& query) {
  return folded(text).find(folded(query)) != std::string::npos;
}

PasswordsBridgeRouter::PasswordsBridgeRouter(Config config) : config_(std::move(config)) {
  // carry and carriedLogin call the clock without checking it, so an unset one must be filled in
  // here.
  if (!config_.now) config_.now = [] { return std::chrono::system_clock::now(); };
}

void PasswordsBridgeRouter::setServices(Services services) {
  std::lock_guard l(lock_);
  services_ = std::move(services);
}

// Returns a copy, not a reference. Its shared pointers keep the services alive through a request's
// awaits, and a setServices in the meantime affects later requests only.
PasswordsBridgeRouter::Services PasswordsBridgeRouter::services() const {
  std::lock_guard l(lock_);
  return services_;
}

void PasswordsBridgeRouter::log(const std::string& line) const {
  if (config_.log) config_.log(line);
}

bool PasswordsBridgeRouter::isPinnedOrigin(const std::optional<std::string>& origin) const {
  if (!origin) return false;
  for (const auto& id : config_.pinnedExtensions)
    if (*origin == "chrome-extension://" + id + "/") return true;
  return false;
}

// Keeps one login per site; a second carry for the same site replaces the first and starts its
// lifetime again. The clock is called with the lock held, so it must not call back into a method
// that takes this lock.
void PasswordsBridgeRouter::carry(const std::string& site, const std::string& loginID) {
  std::lock_guard l(lock_);
  carried_[site] = Carried{loginID, config_.now()};
}

std::optional<std::string> PasswordsBridgeRouter::carriedLogin(const std::string& site) {
  std::lock_guard l(lock_);
  auto it = carried_.find(site);
  if (it == carried_.end()) return std::nullopt;
  const double age = std::chrono::duration<double>(config_.now() - it->second.at).count();
  // An age of exactly 300 seconds still counts, 300.5 does not.
  if (age > carryLifetimeSeconds) return std::nullopt;
  return it->second.loginID;
}

// A login never used gets the earliest possible date and so sorts last: used at 10:00, never, used
// at 11:00 becomes 11:00, 10:00, never. The sort is stable, so logins with equal dates keep the
// order the vault gave them.
void PasswordsBridgeRouter::recentFirst(std::vector<PasswordsLoginSummary>& summaries) {
  std::stable_sort(summaries.begin(), summaries.end(), [](const auto& a, const auto& b) {
    const auto at = [](const PasswordsLoginSummary& s) {
      return s.lastUsed ? s.lastUsed->at : PasswordsDate::min();
    };
    return at(a) > at(b);
  });
}

// Builds the page a request speaks of, or fills stop with the answer the caller must return as it
// is. An address that is missing or can't be normalized is a badRequest error; a readable one that
// is not https gets the reply insecure, so the extension can tell the two apart.
std::optional<PasswordsBridgePage> PasswordsBridgeRouter::page(const Envelope& e, const PasswordsBridgePeer& peer,
                                                               Json& stop) {
  if (!e.url) {
    stop = PasswordsBridgeMessages::error("badRequest");
    return std::nullopt;
  }
  const auto address = normalizedSite(*e.url);
  if (!address) {
    stop = PasswordsBridgeMessages::error("badRequest");
    return std::nullopt;
  }
  // The site is the registrable domain where there is one, so subdomains of one domain share a
  // site; otherwise the host stands in.
  const std::string site = address->registrableDomain.value_or(address->host);
  if (PasswordsBridgeMessages::scheme(*e.url) != "https") {
    log("Halvo Passwords: did not answer for site " + PasswordsSiteMatch::siteHash(site) + " (served over http, " + peer.label() + ")");
    stop = PasswordsBridgeMessages::reply("insecure");
    return std::nullopt;
  }
  PasswordsBridgePage p;
  p.url = *e.url;
  p.site = site;
  const Json& raw = *e.raw;
  if (auto f = raw.find("fields"); f != raw.end() && f->is_object()) {
    // Only a JSON true sets a flag. With fields {"username": true, "password": 1} the page has a
    // username field and no password field; a wrong type is read as false, not refused.
    auto flag = [&](const char* name) {
      auto it = f->find(name);
      return it != f->end() && it->is_boolean() && it->get<bool>();
    };
    p.usernameField = flag("username");
    p.passwordField = flag("password");
    p.codeField = flag("code");
  }
  // A missing kind and an unknown one both become signin, so a new kind sent by an extension does
  // not fail the request.
  const auto kind = e.string("kind");
  p.kind = kind ? PasswordsBridgePage::kindFromString(*kind).value_or(PasswordsBridgePage::Kind::signin)
                : PasswordsBridgePage::Kind::signin;
  // The browser found by the peer check wins. Without one, only the Safari client implies its
  // browser; the rest become other, for which passwordsOfferBundleID has no identifier.
  p.browser = peer.browser.value_or(peer.client == PasswordsBridgePeer::Client::safari ? PasswordsBrowser::safari
                                                                                        : PasswordsBrowser::other);
  p.browserVersion = peer.browserVersion;
  return p;
}

Json PasswordsBridgeRouter::notReady(const std::string& type, const PasswordsBridgePeer& peer) {
  log("Halvo Passwords: bridge answered not ready (" + type + " from " + peer.label() + "; the vault is not open yet)");
  return PasswordsBridgeMessages::error("notReady");
}

// Maps a vault error to the reply type and a log line. notFound, locked and cancelled have types
// of their own; everything else stays failed. A cancelled unlock, for example, replies cancelled
// and logs "did not unlock (cancelled at Touch ID)". A site is logged only as its hash.
Json PasswordsBridgeRouter::refusal(const PasswordsVaultError& error, const std::string& verb,
                                    const std::optional<std::string>& site) {
  std::string type = "failed", reason;
  if (const auto* w = std::get_if<PasswordsWriteError>(&error)) {
    using C = PasswordsWriteError::Case;
    // The comma joins both assignments into one statement, so type and reason change together
    // under the if without braces.
    if (w->kind == C::notFound) type = "notFound", reason = "the login is gone";
    else if (w->kind == C::locked) type = "locked", reason = "locked";
    else reason = "PasswordsWriteError";
  } else if (const auto* g = std::get_if<PasswordsGateError>(&error)) {
    if (g->kind == PasswordsGateError::Case::cancelled) type = "cancelled", reason = "cancelled at Touch ID";
    else reason = "Touch ID: " + g->text;
  }
  if (site) log("Halvo Passwords: did not " + verb + " (site " + PasswordsSiteMatch::siteHash(*site) + "; " + reason + ")");
  else log("Halvo Passwords: did not " + verb + " (" + reason + ")");
  return PasswordsBridgeMessages::reply(type);
}

// The checks run in a fixed order: envelope, origin, browser, pairing. An unpaired extension
// sending an unknown type therefore hears notPaired, not badRequest. The request is a by-value
// parameter and so lives in this coroutine's frame until the dispatched answer is back.
platform::Task<Json> PasswordsBridgeRouter::route(Json request, PasswordsBridgePeer peer) {
  const auto envelope = Envelope::of(request);
  if (!envelope) {
    log("Halvo Passwords: bridge refused a request (" + peer.label() + "; no type, or not protocol 1)");
    co_return PasswordsBridgeMessages::error("badRequest");
  }
  const std::string& type = envelope->type;
  // These types have to work before a key is paired, so they are exempt from the pairing check
  // below. They make sense for Chromium only, and other clients get badRequest for them.
  const bool pairingType = type == "pair" || type == "pairStatus" || type == "subscribe";
  if (peer.client != PasswordsBridgePeer::Client::chromium) {
    if (pairingType) co_return PasswordsBridgeMessages::error("badRequest");
    if (peer.client == PasswordsBridgePeer::Client::safari && onSafariMessage) onSafariMessage(peer.browserVersion);
  } else {
    if (!isPinnedOrigin(envelope->string("origin"))) {
      log("Halvo Passwords: bridge refused an origin (chromium, not a pinned extension id)");
      co_return PasswordsBridgeMessages::error("notAllowed");
    }
    // A ping is answered even if the host's browser is unknown or the key unpaired, but it still
    // needs a pinned origin.
    if (type != "ping" && !peer.browser) {
      log("Halvo Passwords: bridge refused a Chromium host (started by an app that is not a known browser)");
      co_return PasswordsBridgeMessages::error("notAllowed");
    }
    const bool paired = type == "ping" || pairingType || config_.pairing->isPaired(envelope->string("pairKey"));
    if (!paired) co_return PasswordsBridgeMessages::error("notPaired");
  }
  Envelope e = *envelope;
  auto answer = co_await dispatch(std::move(e), std::move(peer));
  co_return answer;
}

platform::Task<Json> PasswordsBridgeRouter::dispatch(Envelope e, PasswordsBridgePeer peer) {
  // A copy, not a reference into the envelope: popupState receives the moved envelope and the type
  // in one call, and the order in which arguments are initialized is not fixed.
  const std::string type = e.type;
  if (type == "ping") co_return ping(e, peer);
  if (type == "pair") co_return pair(e, peer);
  if (type == "pairStatus") co_return pairStatus(e);
  if (type == "subscribe") co_return subscribe(peer);
  if (type == "generate") co_return generate(e);
  Json answer;
  if (type == "pageHasLogin") answer = co_await pageHasLogin(std::move(e), std::move(peer));
  else if (type == "fill") answer = co_await fill(std::move(e), std::move(peer));
  else if (type == "code") answer = co_await code(std::move(e), std::move(peer));
  else if (type == "save") answer = co_await save(std::move(e), std::move(peer));
  else if (type == "update") answer = co_await update(std::move(e), std::move(peer));
  else if (type == "picked" || type == "filled") answer = co_await offerEvent(std::move(e), std::move(peer));
  else if (type == "popupState") answer = co_await popupState(std::move(e), std::move(peer), type);
  else if (type == "copy") answer = co_await copy(std::move(e), std::move(peer));
  else if (type == "copyGenerated") answer = co_await copyGenerated(std::move(e));
  else if (type == "search") answer = co_await search(std::move(e), std::move(peer));
  else if (type == "lock" || type == "unlock") answer = co_await lockOrUnlock(std::move(e), std::move(peer));
  else {
    log("Halvo Passwords: bridge refused a request (" + peer.label() + "; unknown type)");
    answer = PasswordsBridgeMessages::error("badRequest");
  }
  co_return answer;
}

Json PasswordsBridgeRouter::ping(const Envelope& e, const PasswordsBridgePeer& peer) {
  log("Halvo Passwords: bridge ping from " + peer.label());
  Json fields{{"protocol", 1}, {"halvo", config_.halvoVersion}};
  // Only Chromium clients pair, so for the others the field is left out instead of being sent as
  // false.
  if (peer.client == PasswordsBridgePeer::Client::chromium) fields["paired"] = config_.pairing->isPaired(e.string("pairKey"));
  return PasswordsBridgeMessages::reply("pong", std::move(fields));
}

// Asking again with a paired key answers paired and opens no new request. Otherwise the answer is
// pairing with the words to show, which is not yet a yes; the extension learns the outcome through
// pairStatus. route has already refused a Chromium host without a known browser, so what normally
// leads to the refusal below is a key that request did not accept.
Json PasswordsBridgeRouter::pair(const Envelope& e, const PasswordsBridgePeer& peer) {
  const auto key = e.string("pairKey");
  if (config_.pairing->isPaired(key)) return PasswordsBridgeMessages::reply("paired");
  if (peer.browser) {
    if (auto r = config_.pairing->request(key, *peer.browser, peer.browserVersion)) {
      log("Halvo Passwords: " + PasswordsChromiumPairing::browserName(*peer.browser) + " extension asked to pair (" +
          peer.label() + "; four words in the notch)");
      return PasswordsBridgeMessages::reply("pairing", Json{{"words", r->words}});
    }
  }
  log("Halvo Passwords: bridge refused a pairing (" + peer.label() + "; the key is not 32 bytes of base64url)");
  return PasswordsBridgeMessages::error("badRequest");
}

Json PasswordsBridgeRouter::pairStatus(const Envelope& e) {
  const auto s = config_.pairing->state(e.string("pairKey"));
  switch (s.kind) {
    case PasswordsChromiumPairing::KeyState::Case::paired: return PasswordsBridgeMessages::reply("paired");
    case PasswordsChromiumPairing::KeyState::Case::pending:
      return PasswordsBridgeMessages::reply("pairing", Json{{"words", s.words}});
    case PasswordsChromiumPairing::KeyState::Case::notPaired: break;
  }
  return PasswordsBridgeMessages::reply("notPaired");
}

// The callback runs before the answer is returned. The peer has passed the origin and browser
// checks, but its key need not be paired yet.
Json PasswordsBridgeRouter::subscribe(const PasswordsBridgePeer& peer) {
  if (onChromiumConnected) onChromiumConnected(peer);
  return PasswordsBridgeMessages::reply("subscribed");
}

// Answers whether the vault has logins for a page and tells the notch's offer about the page on
// the way. The reply is logins, lookalike or none. Logins are listed even when the vault is
// locked, with locked set to true beside them.
platform::Task<Json> PasswordsBridgeRouter::pageHasLogin(Envelope e, PasswordsBridgePeer peer) {
  Json stopped;
  const auto built = page(e, peer, stopped);
  if (!built) co_return stopped;
  const PasswordsBridgePage p = *built;
  const Services s = services();
  if (!s.reader) co_return notReady(e.type, peer);
  std::string url = p.url;
  const auto logins = co_await s.reader->summaries(url);
  const auto lockState = co_await s.reader->lockState();
  bool lookalike = false;
  // Asked only when the site has no login of its own, so a saved site is never reported as a
  // lookalike and the scan of the whole vault is spared.
  if (logins.empty() && s.isLookalike) lookalike = co_await s.isLookalike(url);
  // The offer hears of each page that gets this far, with or without saved logins, and the reply
  // waits until it has taken the news.
  if (s.offer) {
    const auto kind = p.kind == PasswordsBridgePage::Kind::change   ? PasswordsPageKind::change
                      : p.kind == PasswordsBridgePage::Kind::signup ? PasswordsPageKind::signup
                      : p.kind == PasswordsBridgePage::Kind::code   ? PasswordsPageKind::code
                                                                    : PasswordsPageKind::signin;
    auto bundle = passwordsOfferBundleID(p.browser);
    co_await s.offer->bridgePageSeen(url, kind, std::move(bundle));
  }
  if (!logins.empty()) {
    Json list = Json::array();
    for (const auto& l : logins) list.push_back(PasswordsBridgeMessages::loginObject(l));
    co_return PasswordsBridgeMessages::reply(
        "logins", Json{{"logins", std::move(list)}, {"locked", lockState.kind == PasswordsLockState::Case::locked}});
  }
  if (lookalike) {
    log("Halvo Passwords: no offer (site " + PasswordsSiteMatch::siteHash(p.site) + " is not a saved site; nearest saved site differs)");
    co_return PasswordsBridgeMessages::reply("lookalike");
  }
  co_return PasswordsBridgeMessages::reply("none");
}

// Collects the popup's content: logins for the open site, recently used ones, the lock state and
// the login count. Lock and unlock requests end here too, so type names the request that came in,
// for the notReady log line.
platform::Task<Json> PasswordsBridgeRouter::popupState(Envelope e, PasswordsBridgePeer peer, std::string type) {
  const Services s = services();
  if (!s.reader) co_return notReady(type, peer);
  std::vector<PasswordsLoginSummary> siteLogins;
  // Unlike page, an address that is missing, unreadable or not https is no reason to refuse; the
  // popup then simply has an empty siteLogins list.
  if (e.url && PasswordsBridgeMessages::scheme(*e.url) == "https" && normalizedSite(*e.url)) {
    std::string url = *e.url;
    siteLogins = co_await s.reader->summaries(url);
  }
  auto all = co_await s.reader->summaries();
  std::vector<PasswordsLoginSummary> recent;
  for (auto& l : all)
    if (l.lastUsed) recent.push_back(l);
  // Sort before cutting: with eight used logins the five latest stay, while cutting first would
  // keep whichever five the vault listed first.
  recentFirst(recent);
  if (recent.size() > recentLimit) recent.resize(recentLimit);
  const auto lockState = co_await s.reader->lockState();
  const bool locked = lockState.kind == PasswordsLockState::Case::locked;
  Json site = Json::array(), used = Json::array();
  for (const auto& l : siteLogins) site.push_back(PasswordsBridgeMessages::loginObject(l));
  for (const auto& l : recent) used.push_back(PasswordsBridgeMessages::loginObject(l));
  Json fields{{"lock", locked ? "locked" : "unlocked"}, {"siteLogins", std::move(site)}, {"recent", std::move(used)}};
  // The field is sent only when the vault is unlocked and a time is known, so the reader of the
  // reply must cope with its absence.
  if (!locked && s.unlockedSince) {
    const auto since = co_await s.unlockedSince();
    if (since) fields["unlockedSince"] = PasswordsBridgeMessages::bridgeTime(*since);
  }
  const auto counts = co_await s.reader->counts();
  // Here logins is a number, the count for the whole vault, whereas in the logins reply the same
  // key holds an array.
  fields["logins"] = counts.logins;
  co_return PasswordsBridgeMessages::reply("popup", std::move(fields));
}

// Matches title, website or username. Results keep the vault's order and are not ranked, so with
// more than 50 matches the first 50 are sent and nothing marks the cut. A query of spaces alone is
// trimmed to nothing and refused.
platform::Task<Json> PasswordsBridgeRouter::search(Envelope e, PasswordsBridgePeer peer) {
  const Services s = services();
  if (!s.reader) co_return notReady(e.type, peer);
  const std::string q(platform::trimmed(e.string("q").value_or("")));
  if (q.empty()) co_return PasswordsBridgeMessages::error("badRequest");
  const auto all = co_await s.reader->summaries();
  Json list = Json::array();
  for (const auto& l : all) {
    if (list.size() >= searchLimit) break;
    if (looselyContains(l.title, q) || looselyContains(l.website, q) || looselyContains(l.username, q))
      list.push_back(PasswordsBridgeMessages::loginObject(l));
  }
  co_return PasswordsBridgeMessages::reply("logins", Json{{"logins", std::move(list)}});
}

// Needs the gate as well as the reader. A failed or cancelled unlock ends with the refusal;
// success goes on to popupState, which reads the lock state afresh, so one answer both confirms
// the change and refreshes the popup.
platform::Task<Json> PasswordsBridgeRouter::lockOrUnlock(Envelope e, PasswordsBridgePeer peer) {
  const Services s = services();
  if (!s.reader || !s.gate) co_return notReady(e.type, peer);
  const std::string type = e.type;
  if (type == "lock") {
    co_await s.gate->lock();
    log("Halvo Passwords: locked from the " + peer.label() + " popup");
  } else {
    const auto opened = co_await s.gate->unlock(PasswordsUnlockReason::unlockFromWidget());
    if (!opened) co_return refusal(PasswordsVaultError(opened.error()), "unlock", std::nullopt);
    log("Halvo Passwords: unlocked from the " + peer.label() + " popup");
  }
  auto answer = co_await popupState(std::move(e), std::move(peer), type);
  co_return answer;
}

}  // namespace halvo
