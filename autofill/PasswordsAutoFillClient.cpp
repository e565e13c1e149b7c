/*
 * Builds a page address and a JSON request, hands the request to the caller's Exchange and reduces
 * what comes back to a result whose kind names the case. Nothing is kept between calls, and
 * because the transport is a parameter, the same reading of replies works over the socket from
 * wire or over a canned answer. commonFailure looks at each reply first, and the code after it
 * relies on the string type it has checked. fill and code share gated, while codesOnly narrows a
 * finished list without a new request.
 */
#include "autofill/PasswordsAutoFillClient.hpp"

#include <cerrno>

#include <nlohmann/json.hpp>

#include "codes/UrlComponents.hpp"
#include "passwords/bridge/PasswordsBridgeMessages.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

using Json = nlohmann::json;
using Client = PasswordsAutoFillClient;

namespace {

// Numeric characters of any script, as the digits of a code may come.
bool allNumeric(const std::string& text) {
  // The loop below would pass an empty string, so a code reply without usable digits has to be
  // turned away here.
  if (text.empty()) return false;
  for (char32_t c : platform::codePoints(text))
    if (!platform::hasNumericType(c)) return false;
  return true;
}

bool holdsWhiteSpace(const std::string& text) {
  for (char32_t c : platform::codePoints(text))
    if (platform::isUnicodeWhiteSpace(c)) return true;
  return false;
}

// nullopt lets the caller go on: a reply arrived, it has no string error, and its type is a
// string. R can be ListResult, FillResult or Lock, since each has a kind, a reason and the failed
// and unreachable cases used here.
template <class R>
std::optional<R> commonFailure(const PasswordsBridgeWire::Result<Json>& reply) {
  R r;
  if (!reply) {
    if (Client::isUnreachable(reply.error())) r.kind = R::Case::unreachable;
    else r.kind = R::Case::failed, r.reason = Client::errorClass(reply.error());
    return r;
  }
  // Read before the type, so a reply with both counts as an error. The word unreachable gives the
  // same case as a failed connect, and any other text becomes the reason.
  if (auto e = reply->find("error"); e != reply->end() && e->is_string()) {
    if (*e == "unreachable") r.kind = R::Case::unreachable;
    else r.kind = R::Case::failed, r.reason = e->get<std::string>();
    return r;
  }
  // find gives end() on JSON that is not an object, so an array or a bare number stops here too.
  // Callers then read the type with operator[] on a const value, which requires the key to exist.
  if (auto t = reply->find("type"); t == reply->end() || !t->is_string()) {
    r.kind = R::Case::failed;
    r.reason = "unexpected reply";
    return r;
  }
  return std::nullopt;
}

// A member that is absent or of another type reads as an empty string, so callers test for empty
// and no type exception is thrown.
std::string text(const Json& o, const char* member) {
  auto it = o.find(member);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Client::FillResult unexpected() {
  Client::FillResult r;
  r.kind = Client::FillResult::Case::failed;
  r.reason = "unexpected reply";
  return r;
}

Client::FillResult gated(const Json& request, const std::string& loginID, bool wantsCode,
                         const Client::Exchange& roundTrip) {
  const auto reply = roundTrip(request, Client::fillTimeoutSeconds);
  if (auto failed = commonFailure<Client::FillResult>(reply)) return *failed;
  const std::string type = (*reply)["type"];
  Client::FillResult r;
  if (!wantsCode && type == "credential") {
    auto u = reply->find("username"), p = reply->find("password");
    // The reply must name the login that was asked for, or another login's password could be
    // filled. The username and password must be strings but may be empty, which text() could not
    // tell from missing.
    if (text(*reply, "loginID") == loginID && u != reply->end() && u->is_string() && p != reply->end() &&
        p->is_string()) {
      r.kind = Client::FillResult::Case::credential;
      r.username = u->get<std::string>();
      r.password = p->get<std::string>();
      return r;
    }
    return unexpected();
  }
  if (wantsCode && type == "code") {
    const std::string digits = text(*reply, "digits");
    if (!allNumeric(digits)) return unexpected();
    r.kind = Client::FillResult::Case::code;
    r.digits = digits;
    return r;
  }
  // These answers carry no secret and are read alike for both requests. A code sent in answer to a
  // fill, or a credential in answer to a code request, matches nothing here and ends as
  // unexpected.
  if (type == "locked") r.kind = Client::FillResult::Case::locked;
  else if (type == "cancelled") r.kind = Client::FillResult::Case::cancelled;
  else if (type == "notFound") r.kind = Client::FillResult::Case::notFound;
  else if (type == "insecure") r.kind = Client::FillResult::Case::insecure;
  else return unexpected();
  return r;
}

}  // namespace

Client::Exchange Client::wire(std::string path) {
  // The closure owns its copy of the path, so the Exchange can outlive the caller's string.
  return [path = std::move(path)](const Json& request, int timeoutSeconds) {
    return PasswordsBridgeWire::roundTrip(request, path, timeoutSeconds);
  };
}

Client::PageAddress Client::pageURL(const std::string& identifier, bool isURL) {
  const std::string t(platform::trimmed(identifier));
  if (t.empty()) return {};
  // A bare domain needs an inner dot and no slash or white space: " Shop.Example " becomes the
  // https address of shop.example with a closing slash, while "localhost" and "shop.example/login"
  // give none. A domain that contains "://" is read as a URL below instead.
  if (!isURL && t.find("://") == std::string::npos) {
    const std::string d = platform::lowercased(t);
    if (holdsWhiteSpace(d) || d.find('/') != std::string::npos) return {};
    if (d.find('.') == std::string::npos || d.front() == '.' || d.back() == '.') return {};
    return {PageAddress::Case::https, "https://" + d + "/"};
  }
  const auto parts = UrlComponents::parse(t);
  if (!parts || !parts->scheme || !parts->host || parts->host->empty()) return {};
  const std::string scheme = platform::asciiLowered(*parts->scheme);
  // The address stays empty for http, so a caller has only the kind to act on and no page to send.
  if (scheme == "http") return {PageAddress::Case::http, {}};
  if (scheme == "https") return {PageAddress::Case::https, t};
  return {};
}

Client::PageAddress Client::firstPage(const std::vector<std::pair<std::string, bool>>& identifiers) {
  // An http page is only remembered, because a later https one still wins. With an http URL first
  // and the domain shop.example second, the result is https; http is reported only when no https
  // page turns up.
  bool http = false;
  for (const auto& [id, isURL] : identifiers) {
    const auto p = pageURL(id, isURL);
    if (p.kind == PageAddress::Case::https) return p;
    if (p.kind == PageAddress::Case::http) http = true;
  }
  return {http ? PageAddress::Case::http : PageAddress::Case::none, {}};
}

Json Client::listRequest(const std::string& page) {
  return Json{{"type", "pageHasLogin"}, {"v", 1}, {"from", "autofill"}, {"url", page}, {"kind", "signin"},
              {"fields", {{"username", true}, {"password", true}, {"code", false}}}};
}

Json Client::lockRequest(const std::string& page) {
  return Json{{"type", "popupState"}, {"v", 1}, {"from", "autofill"}, {"url", page}};
}

Json Client::fillRequest(const std::string& page, const std::string& loginID) {
  return Json{{"type", "fill"}, {"v", 1}, {"from", "autofill"}, {"url", page}, {"loginID", loginID}};
}

Json Client::codeRequest(const std::string& page, const std::string& loginID) {
  return Json{{"type", "code"}, {"v", 1}, {"from", "autofill"}, {"url", page}, {"loginID", loginID}};
}

Client::ListResult Client::list(const std::string& page, const Exchange& roundTrip) {
  const auto reply = roundTrip(listRequest(page), listTimeoutSeconds);
  if (auto failed = commonFailure<ListResult>(reply)) return *failed;
  const std::string type = (*reply)["type"];
  ListResult r;
  if (type == "logins") {
    if (auto l = reply->find("logins"); l != reply->end() && l->is_array())
      for (const auto& o : *l) {
        // The id is what a later fill names, so a row without one could not be filled and is
        // dropped. The other members may be empty.
        if (!o.is_object() || text(o, "id").empty()) continue;
        auto c = o.find("hasCode");
        r.rows.push_back({text(o, "id"), text(o, "title"), text(o, "website"), text(o, "username"),
                          c != o.end() && c->is_boolean() && c->get<bool>()});
      }
    auto locked = reply->find("locked");
    // Only an explicit false counts as unlocked; a missing or non-boolean member leaves the list
    // locked.
    r.locked = locked == reply->end() || !locked->is_boolean() || locked->get<bool>();
    r.kind = r.rows.empty() ? ListResult::Case::none : ListResult::Case::logins;
    if (r.rows.empty()) r.locked = true;
    return r;
  }
  if (type == "none") r.kind = ListResult::Case::none;
  else if (type == "lookalike") r.kind = ListResult::Case::lookalike;
  else if (type == "insecure") r.kind = ListResult::Case::insecure;
  else r.kind = ListResult::Case::failed, r.reason = "unexpected reply";
  return r;
}

Client::Lock Client::lockState(const std::string& page, const Exchange& roundTrip) {
  const auto reply = roundTrip(lockRequest(page), listTimeoutSeconds);
  if (auto failed = commonFailure<Lock>(reply)) return *failed;
  if ((*reply)["type"] != "popup") return {Lock::Case::failed, "unexpected reply"};
  // Anything but the exact word unlocked, a missing member included, reads as locked.
  return {text(*reply, "lock") == "unlocked" ? Lock::Case::unlocked : Lock::Case::locked, {}};
}

Client::FillResult Client::fill(const std::string& page, const std::string& loginID, const Exchange& roundTrip) {
  return gated(fillRequest(page, loginID), loginID, false, roundTrip);
}

Client::FillResult Client::code(const std::string& page, const std::string& loginID, const Exchange& roundTrip) {
  return gated(codeRequest(page, loginID), loginID, true, roundTrip);
}

Client::ListResult Client::codesOnly(ListResult result) {
  if (result.kind != ListResult::Case::logins) return result;
  std::vector<Row> kept;
  for (auto& r : result.rows)
    if (r.hasCode) kept.push_back(std::move(r));
  result.rows = std::move(kept);
  // Keeps the rule that the logins case has at least one row, which the command line relies on
  // when it takes the first.
  if (result.rows.empty()) result.kind = ListResult::Case::none;
  return result;
}

bool Client::isUnreachable(const PasswordsBridgeWireError& e) {
  // ENOENT means there is no socket file, ECONNREFUSED that nothing listens on it. Other connect
  // errors, such as EACCES, stay failures and keep their number in the reason.
  return e.kind == PasswordsBridgeWireError::Case::socket && e.call == "connect" &&
         (e.errnum == ENOENT || e.errnum == ECONNREFUSED);
}

std::string Client::errorClass(const PasswordsBridgeWireError& e) {
  switch (e.kind) {
    case PasswordsBridgeWireError::Case::pathTooLong: return "socket path too long";
    case PasswordsBridgeWireError::Case::socket: return e.call + " errno " + std::to_string(e.errnum);
    case PasswordsBridgeWireError::Case::tooLarge: return "reply over 64 KB";
    case PasswordsBridgeWireError::Case::closed: return "Halvo closed the connection";
    case PasswordsBridgeWireError::Case::timedOut: return "no answer in time";
    // The error's domain and its number.
    case PasswordsBridgeWireError::Case::json: return "json " + std::to_string(e.code);
  }
  return "unknown";
}

}  // namespace halvo
