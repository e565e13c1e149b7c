// The router's answers that hand out or store secrets, and the reports of what a page did.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "passwords/bridge/PasswordsBridgeRouter.hpp"
#include "passwords/vault/PasswordsSiteMatch.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

using Json = nlohmann::json;
using Envelope = PasswordsBridgeMessages::Envelope;

namespace {


// The result points into the list passed in, so that vector must stay alive and unchanged while
// the pointer is used. Callers keep it in a local of the coroutine and treat null as "not one of
// these logins".
const PasswordsLoginSummary* findLogin(const std::vector<PasswordsLoginSummary>& list, const std::string& id) {
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& l) { return l.id == id; });
  return it == list.end() ? nullptr : &*it;
}

// Both sides are folded before comparing, so "Ana" and "ANA" count as one username. An empty name
// equals only a name that folds to empty.
bool sameIgnoringCase(const std::string& a, const std::string& b) {
  return platform::caseFolded(a) == platform::caseFolded(b);
}

Json credentialReply(const PasswordsCredential& c) {
  return PasswordsBridgeMessages::reply("credential",
                                        Json{{"loginID", c.loginID}, {"username", c.username}, {"password", c.password}});
}

// The rules' length when it is a whole number of a 64-bit integer's range, written as an
// integer or not ("12.0" is 12), clamped to what the generator makes.
std::optional<int> bridgeFillsGeneratorLength(const Json& value) {
  // Out-of-range whole numbers are pulled to the nearest end instead of refused: 3 gives 8, 100
  // gives 64 and -5 gives 8.
  constexpr std::int64_t kFewest = 8, kMost = 64;  // characters of a generated password
  // Must come before the integer test, because the JSON library also answers is_number_integer for
  // unsigned values. Read as signed, 2^63 would turn negative and clamp to 8; here it clamps to
  // 64.
  if (value.is_number_unsigned())
    return int(std::clamp<std::uint64_t>(value.get<std::uint64_t>(), std::uint64_t(kFewest), std::uint64_t(kMost)));
  if (value.is_number_integer()) return int(std::clamp<std::int64_t>(value.get<std::int64_t>(), kFewest, kMost));
  if (!value.is_number_float()) return std::nullopt;
  // A fraction such as 12.5 fails the floor comparison and gives no length. The range test has to
  // precede the cast below, since casting a double outside the 64-bit range is undefined.
  const double d = value.get<double>();
  // 2^63 is the first double past the range; NaN and the infinities fail the comparisons.
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || d != std::floor(d)) return std::nullopt;
  return int(std::clamp<std::int64_t>(static_cast<std::int64_t>(d), kFewest, kMost));
}

}  // namespace

// Checks that the login belongs to the page's site before any secret is read, then takes the
// credential from the login offer when there is one, or else straight from the reader. The
// envelope is taken by value so its fields survive each co_await, but its raw pointer still refers
// to the caller's JSON, which has to outlive the task.
platform::Task<Json> PasswordsBridgeRouter::fill(Envelope e, PasswordsBridgePeer peer) {
  Json stopped;
  const auto built = page(e, peer, stopped);
  // When page() gives nothing, stopped holds the finished answer, and it goes back unchanged. The
  // other page-bound requests here follow the same pattern.
  if (!built) co_return stopped;
  const PasswordsBridgePage p = *built;
  const Services s = services();
  if (!s.reader) co_return notReady("fill", peer);
  const auto id = e.string("loginID");
  if (!id) co_return PasswordsBridgeMessages::error("badRequest");
  std::string url = p.url;
  const auto logins = co_await s.reader->summaries(url);
  // The id comes from the request, so it is looked up among the logins listed for this address. An
  // id that exists in the vault but is not in that list gets notFound, and no unlock is asked for.
  if (!findLogin(logins, *id)) {
    log("Halvo Passwords: did not fill (site " + PasswordsSiteMatch::siteHash(p.site) + "; no such login for this site, " + peer.label() + ")");
    co_return PasswordsBridgeMessages::reply("notFound");
  }
  std::string loginID = *id;
  if (s.offer) {
    const auto answer = co_await s.offer->fillForBridge(url, loginID);
    switch (answer.kind) {
      case PasswordsFillAnswer::Case::credential:
        // Remembers the login for this site, so that a later code request without a loginID can
        // find it through carriedLogin. It runs only once a credential is in hand: a locked,
        // cancelled or refused fill carries nothing.
        carry(p.site, loginID);
        co_return credentialReply(answer.credential);
      case PasswordsFillAnswer::Case::locked: co_return PasswordsBridgeMessages::reply("locked");
      case PasswordsFillAnswer::Case::cancelled: co_return PasswordsBridgeMessages::reply("cancelled");
      case PasswordsFillAnswer::Case::notFound: co_return PasswordsBridgeMessages::reply("notFound");
      // A refusal leaves the switch and ends as "failed" below. It does not fall through to the
      // direct read, so the reader cannot hand out what the offer has just declined.
      case PasswordsFillAnswer::Case::refused: break;
    }
    log("Halvo Passwords: did not fill (site " + PasswordsSiteMatch::siteHash(p.site) + "; the login offer refused it, " + peer.label() + ")");
    co_return PasswordsBridgeMessages::reply("failed");
  }
  // Reached only when no offer is wired. The reader gets a reason naming the site, and its error
  // is turned into an answer by refusal().
  auto reason = PasswordsUnlockReason::fill(p.site);
  const auto credential = co_await s.reader->credential(loginID, std::move(reason));
  if (!credential) co_return refusal(credential.error(), "fill", p.site);
  carry(p.site, loginID);
  co_return credentialReply(*credential);
}

// Answers with the current digits for a login and the time they expire. The login is the one named
// in the request or, failing that, the one carried for this site by an earlier fill or offer
// event.
platform::Task<Json> PasswordsBridgeRouter::code(Envelope e, PasswordsBridgePeer peer) {
  Json stopped;
  const auto built = page(e, peer, stopped);
  if (!built) co_return stopped;
  const PasswordsBridgePage p = *built;
  const Services s = services();
  if (!s.reader || !s.codes) co_return notReady("code", peer);
  auto id = e.string("loginID");
  // A carried id gets no special treatment: it goes through the same site lookup and hasCode check
  // below as an id from the request, so a login deleted since the fill ends as notFound.
  if (!id) id = carriedLogin(p.site);
  // Built once because two exits share it: no id at all, and an id whose login is absent from this
  // site or has no code. The page receives the same notFound for both.
  const std::string noCode = "Halvo Passwords: no code to fill (site " + PasswordsSiteMatch::siteHash(p.site) +
                             "; no login with a code picked on this site, " + peer.label() + ")";
  if (!id) {
    log(noCode);
    co_return PasswordsBridgeMessages::reply("notFound");
  }
  std::string url = p.url;
  const auto logins = co_await s.reader->summaries(url);
  // Points into logins, which stays in the coroutine frame. It is used only for the hasCode test,
  // before the next co_await.
  const auto* login = findLogin(logins, *id);
  if (!login || !login->hasCode) {
    log(noCode);
    co_return PasswordsBridgeMessages::reply("notFound");
  }
  std::string loginID = *id, site = p.site;
  const auto got = co_await s.codes->code(loginID, site, false);
  if (!got) co_return refusal(got.error(), "code", p.site);
  co_return PasswordsBridgeMessages::reply(
      "code", Json{{"digits", got->digits}, {"expiresAt", PasswordsBridgeMessages::bridgeTime(got->expiresAt)}});
}

// Puts a stored password on the clipboard and tells the requester only whether that worked; the
// password itself is never part of the answer. Unlike fill, it can run without a page.
platform::Task<Json> PasswordsBridgeRouter::copy(Envelope e, PasswordsBridgePeer peer) {
  const Services s = services();
  if (!s.reader || !s.copySecret) co_return notReady("copy", peer);
  const auto id = e.string("loginID");
  if (!id) co_return PasswordsBridgeMessages::error("badRequest");
  // Declared outside the branches because login below points into it and is read after they end.
  std::vector<PasswordsLoginSummary> candidates;
  // With no url in the envelope every login in the vault is a candidate. With one, the page has to
  // be accepted by page() and the candidates shrink to the logins for its address.
  if (!e.url) {
    candidates = co_await s.reader->summaries();
  } else {
    Json stopped;
    const auto built = page(e, peer, stopped);
    if (!built) co_return stopped;
    std::string url = built->url;
    candidates = co_await s.reader->summaries(url);
  }
  const auto* login = findLogin(candidates, *id);
  if (!login) {
    log("Halvo Passwords: did not copy (no such login, " + peer.label() + ")");
    co_return PasswordsBridgeMessages::reply("notFound");
  }
  // Names the login in the unlock reason and the logs. A login whose website yields no site key,
  // for instance an empty one, is named by its title instead.
  const std::string site = PasswordsSiteMatch::siteKey(login->website).value_or(login->title);
  std::string loginID = *id;
  auto reason = PasswordsUnlockReason::copy(site);
  auto credential = co_await s.reader->credential(loginID, std::move(reason));
  if (!credential) co_return refusal(credential.error(), "copy", site);
  // Moves the password out of the credential and then into copySecret, so this function keeps no
  // second copy of its own while the clipboard call is pending.
  std::string secret = std::move(credential->password);
  const bool copied = co_await s.copySecret(std::move(secret));
  if (copied) {
    log("Halvo Passwords: copied a password (site " + PasswordsSiteMatch::siteHash(site) + ", " + peer.label() + "; clears after the Codes setting)");
    co_return PasswordsBridgeMessages::reply("copied");
  }
  log("Halvo Passwords: did not copy (site " + PasswordsSiteMatch::siteHash(site) + "; the clipboard refused it, " + peer.label() + ")");
  co_return PasswordsBridgeMessages::reply("failed");
}

// Copies a password supplied by the request itself, so no page, login or unlock is involved and
// the vault is not read. A missing or empty password is a badRequest, since Envelope::string
// treats both as absent.
platform::Task<Json> PasswordsBridgeRouter::copyGenerated(Envelope e) {
  const Services s = services();
  if (!s.copySecret) {
    log("Halvo Passwords: bridge answered not ready (copyGenerated; the clipboard is not wired)");
    co_return PasswordsBridgeMessages::error("notReady");
  }
  auto password = e.string("password");
  if (!password) co_return PasswordsBridgeMessages::error("badRequest");
  std::string secret = std::move(*password);
  const bool copied = co_await s.copySecret(std::move(secret));
  if (copied) co_return PasswordsBridgeMessages::reply("copied");
  log("Halvo Passwords: did not copy a generated password (the clipboard refused it)");
  co_return PasswordsBridgeMessages::reply("failed");
}

// Runs without suspending, unlike its neighbours, so it can take the envelope by reference. It
// reads e.raw directly, which means the envelope must come from Envelope::of, where that pointer
// is set.
Json PasswordsBridgeRouter::generate(const Envelope& e) {
  const Services s = services();
  if (!s.maker) {
    log("Halvo Passwords: bridge answered not ready (generate; the generator is not wired)");
    return PasswordsBridgeMessages::error("notReady");
  }
  // Rules are optional and read leniently: a missing or non-object "rules", an unusable length or
  // a non-boolean "words" leaves the default instead of failing the request. The maker then
  // receives an empty length and makes its own choice.
  std::optional<int> length;
  bool words = false;
  if (auto r = e.raw->find("rules"); r != e.raw->end() && r->is_object()) {
    if (auto l = r->find("length"); l != r->end()) length = bridgeFillsGeneratorLength(*l);
    if (auto w = r->find("words"); w != r->end() && w->is_boolean()) words = w->get<bool>();
  }
  // Logs the shape of the password, never its text. With words on, the length is left out of the
  // line.
  log("Halvo Passwords: generated a password (" +
      (words ? std::string("words") : std::to_string(length.value_or(20)) + " characters, numbers and symbols") + ")");
  auto made = s.maker->make(length, words);
  if (!made) return PasswordsBridgeMessages::reply("failed");
  return PasswordsBridgeMessages::reply("password", Json{{"password", *made}});
}

// Maps a failed write to an answer the page can act on. Errors that are not a PasswordsWriteError
// go to the general refusal(), so save and update can pass whatever the vault returned.
Json PasswordsBridgeRouter::writeRefusal(const PasswordsVaultError& error, const std::string& verb,
                                         const PasswordsBridgePage& p) {
  const auto* w = std::get_if<PasswordsWriteError>(&error);
  if (!w) return refusal(error, verb, p.site);
  Json answer;
  using C = PasswordsWriteError::Case;
  // Each case has to set answer through reply(), because the log line below reads its "type" as a
  // string. A new case without an arm would leave answer null, and that read would throw.
  switch (w->kind) {
    case C::tooLarge: answer = PasswordsBridgeMessages::reply("tooLarge"); break;
    case C::overLimit: answer = PasswordsBridgeMessages::reply("overLimit", Json{{"limit", w->limit}}); break;
    case C::storeFailed: answer = PasswordsBridgeMessages::reply("failed"); break;
    case C::locked: answer = PasswordsBridgeMessages::reply("locked"); break;
    case C::notFound: answer = PasswordsBridgeMessages::reply("notFound"); break;
  }
  log("Halvo Passwords: not saved yet (site " + PasswordsSiteMatch::siteHash(p.site) + "; " + verb + ": " + answer["type"].get<std::string>() + ")");
  return answer;
}

// Adds a login for the page's site unless one with the same username is already there. It never
// overwrites: a match is answered with "exists" and the stored login's summary, and changing its
// password is the job of update().
platform::Task<Json> PasswordsBridgeRouter::save(Envelope e, PasswordsBridgePeer peer) {
  Json stopped;
  const auto built = page(e, peer, stopped);
  if (!built) co_return stopped;
  const PasswordsBridgePage p = *built;
  const Services s = services();
  if (!s.reader || !s.writer) co_return notReady("save", peer);
  const auto password = e.string("password");
  if (!password) co_return PasswordsBridgeMessages::error("badRequest");
  std::string username;
  // A missing or non-text username stays empty and the save goes on, so a page without a username
  // field can still store a password.
  if (auto u = e.raw->find("username"); u != e.raw->end() && u->is_string()) username = std::string(platform::trimmed(u->get<std::string>()));
  std::string url = p.url;
  const auto logins = co_await s.reader->summaries(url);
  // Compares the trimmed name, so " Ana " is found to exist when "ana" is stored. An empty name
  // likewise matches a stored login that has no username.
  for (const auto& l : logins)
    if (sameIgnoringCase(l.username, username))
      co_return PasswordsBridgeMessages::reply("exists", Json{{"login", PasswordsBridgeMessages::loginObject(l)}});
  PasswordsLoginDraft draft;
  // Reads the request's JSON again after a co_await, one reason it must live until the task ends.
  // An absent or empty title falls back to the site.
  draft.title = e.string("title").value_or(p.site);
  // Stores the site, not the full address of the page, so paths and queries do not end up in the
  // vault.
  draft.websites = {p.site};
  draft.username = username;
  draft.password = *password;
  draft.source = PasswordsSource::savedInBrowser(p.browser);
  const auto saved = co_await s.writer->save(std::move(draft));
  if (!saved) co_return writeRefusal(PasswordsVaultError(saved.error()), "save", p);
  log("Halvo Passwords: saved a new login (site " + PasswordsSiteMatch::siteHash(p.site) + ", " + peer.label() + ")");
  co_return PasswordsBridgeMessages::reply("saved", Json{{"login", PasswordsBridgeMessages::loginObject(*saved)}});
}

// Changes the password of one login of this site. The stored login is read in full first, because
// the writer takes a whole draft and the request brings only the id and the new password.
platform::Task<Json> PasswordsBridgeRouter::update(Envelope e, PasswordsBridgePeer peer) {
  Json stopped;
  const auto built = page(e, peer, stopped);
  if (!built) co_return stopped;
  const PasswordsBridgePage p = *built;
  const Services s = services();
  if (!s.reader || !s.writer) co_return notReady("update", peer);
  const auto id = e.string("loginID");
  const auto password = e.string("password");
  if (!id || !password) co_return PasswordsBridgeMessages::error("badRequest");
  std::string url = p.url;
  const auto logins = co_await s.reader->summaries(url);
  // Checked before the full read, so an id from another site never leads to an unlock request.
  if (!findLogin(logins, *id)) co_return PasswordsBridgeMessages::reply("notFound");
  std::string loginID = *id;
  auto reason = PasswordsUnlockReason::fill(p.site);
  const auto login = co_await s.reader->login(loginID, std::move(reason));
  if (!login) {
    if (std::holds_alternative<PasswordsWriteError>(login.error())) co_return writeRefusal(login.error(), "update", p);
    co_return refusal(login.error(), "update", p.site);
  }
  // Everything except the password is copied from the stored login, notes and codeID included. A
  // field added to the draft later needs copying here too, or an update would submit it with its
  // default value.
  PasswordsLoginDraft draft;
  draft.title = login->title;
  draft.websites = login->websites;
  draft.username = login->username;
  draft.password = *password;
  draft.notes = login->notes;
  draft.codeID = login->codeID;
  draft.source = login->source;
  const auto updated = co_await s.writer->update(loginID, std::move(draft));
  if (!updated) co_return writeRefusal(PasswordsVaultError(updated.error()), "update", p);
  log("Halvo Passwords: updated a password (site " + PasswordsSiteMatch::siteHash(p.site) + "; the old one kept in History)");
  // Lists again so the answer shows the login as it stands after the write. If it is no longer
  // listed for this address, the write still counts and a plain "saved" goes back.
  const auto again = co_await s.reader->summaries(url);
  if (const auto* found = findLogin(again, loginID))
    co_return PasswordsBridgeMessages::reply("saved", Json{{"login", PasswordsBridgeMessages::loginObject(*found)}});
  co_return PasswordsBridgeMessages::reply("saved");
}

// Records what a page did with a login: "filled" means it was put into the page, and any other
// type routed here is treated as a pick. No secret is read or returned.
platform::Task<Json> PasswordsBridgeRouter::offerEvent(Envelope e, PasswordsBridgePeer peer) {
  Json stopped;
  const auto built = page(e, peer, stopped);
  if (!built) co_return stopped;
  const PasswordsBridgePage p = *built;
  const auto id = e.string("loginID");
  if (!id) co_return PasswordsBridgeMessages::error("badRequest");
  const Services s = services();
  if (!s.reader) co_return notReady(e.type, peer);
  std::string url = p.url;
  const auto logins = co_await s.reader->summaries(url);
  if (!findLogin(logins, *id)) co_return PasswordsBridgeMessages::reply("notFound");
  // Carried for both kinds of event, so a code request that follows on the same site can leave out
  // the loginID.
  carry(p.site, *id);
  std::string loginID = *id;
  if (e.type == "filled") {
    // The writer and the offer are both optional here. Without them the event is still carried and
    // answered "ok"; only the usage mark or the notice to the offer is skipped.
    if (s.writer) co_await s.writer->markUsed(loginID, p.browser);
    log("Halvo Passwords: filled a login (site " + PasswordsSiteMatch::siteHash(p.site) + ", " + peer.label() + ", through the extension)");
    if (s.offer) co_await s.offer->bridgeFilled(url, loginID);
  } else if (s.offer) {
    co_await s.offer->bridgePicked(url, loginID);
  }
  co_return PasswordsBridgeMessages::reply("ok");
}

}  // namespace halvo
