/*
 * Turns the raw pieces of a request into values the routes can use, decides from method and path
 * alone how large a body may be, and builds escaped text and JSON refusals. The limit comes in two
 * steps: first who may send a body there, then, for session routes, which kind of upload it is.
 * The listener asks for it once the headers are in, before it takes any body, so these checks see
 * the path as sent, still percent-encoded.
 */
#include "services/ServiceHttp.hpp"
#include "platform/PercentDecoding.hpp"
#include "platform/UnicodeText.hpp"

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace halvo::services {

namespace {

std::string_view trimmedServiceText(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

// Closes the one descriptor held here; the listener duplicates it for a response, so an answer
// still being sent keeps its own.
ServiceKeptFile::~ServiceKeptFile() {
  if (fd >= 0) ::close(fd);
}

// The lookup is exact and the stored names are lower-cased, so `name` must be given in lower case.
// An absent header and an empty one both come back as empty text.
std::string ServiceRequest::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

std::string percentDecoded(std::string_view text, bool plusIsSpace, bool* ok) {
  // A '+' turns into a blank before the escapes are read, so "%2B" still stands for '+'.
  std::string spaced(text);
  if (plusIsSpace) std::replace(spaced.begin(), spaced.end(), '+', ' ');
  // `ok` is written unconditionally, so it must not be null. Bad escapes give empty text too: only
  // `ok` tells them from a value that is really empty.
  auto decoded = platform::percentDecodedBytes(spaced);
  *ok = decoded.has_value();
  return decoded ? std::move(*decoded) : std::string();
}

std::optional<std::string> ServiceRequest::queryValue(std::string_view name) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    auto eq = pair.find('=');
    // The name is compared as sent, without decoding. In "a=1&b=x%2By+z", asking for b skips the
    // first pair and gives "x+y z".
    if (pair.substr(0, eq) != name) continue;
    // A bare name such as "b" counts as present with an empty value, unlike an absent one.
    if (eq == std::string_view::npos) return std::string();
    bool ok = true;
    auto value = percentDecoded(pair.substr(eq + 1), true, &ok);
    if (!ok) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

std::string ServiceRequest::bearer() const {
  std::string value = header("authorization");
  // Seven characters are "bearer " itself, so a value must be longer to hold a session.
  if (value.size() <= 7 || platform::asciiLowered(value.substr(0, 7)) != "bearer ") return {};
  return std::string(trimmedServiceText(std::string_view(value).substr(7)));
}

namespace {

// Empty segments are dropped, so "/v1//drops/" gives "v1" and "drops". The views point into
// `path`, whose text must outlive them.
std::vector<std::string_view> serviceSegments(std::string_view path) {
  std::vector<std::string_view> out;
  while (!path.empty()) {
    if (path.front() == '/') {
      path.remove_prefix(1);
      continue;
    }
    auto end = path.find('/');
    out.push_back(path.substr(0, end));
    path = end == std::string_view::npos ? std::string_view() : path.substr(end);
  }
  return out;
}

}  // namespace

namespace {

bool isFeedbackPicture(std::string_view method, const std::vector<std::string_view>& p) {
  // PUT /feedback/reports/{id}/picture
  return method == "PUT" && p.size() == 4 && p[0] == "feedback" && p[1] == "reports" && p[3] == "picture";
}

bool isCloudCommit(std::string_view method, const std::vector<std::string_view>& p) {
  // POST /v1/cloud/items/{id}/commit
  return method == "POST" && p.size() == 5 && p[0] == "v1" && p[1] == "cloud" && p[2] == "items" && p[4] == "commit";
}

}  // namespace

bool takesBodyFile(std::string_view method, std::string_view path) {
  if (method != "PUT") return false;
  const auto p = serviceSegments(path);
  // PUT /v1/drops/{id}/chunks/{index}, PUT /v1/cloud/files/{id}/parts/{index} and a report's picture
  return (p.size() == 5 && p[0] == "v1" && p[1] == "drops" && p[3] == "chunks") ||
         (p.size() == 6 && p[0] == "v1" && p[1] == "cloud" && p[2] == "files" && p[4] == "parts") || isFeedbackPicture(method, p);
}

BodyTaker bodyTakerFor(std::string_view method, std::string_view path) {
  const bool writes = method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
  if (!writes) return BodyTaker::none;
  // The forms of a sign-in (either door), its two-step code, a lost code, a new mail, a
  // browser door's handoff, a sign-in alert's lock, and a review: all before any session.
  static constexpr std::string_view kAnyone[] = {
      "/auth/login",       "/auth/twostep",          "/auth/twostep/lost", "/auth/resend-verification", "/auth/oauth/handoff",
      "/auth/oauth/google/start", "/auth/oauth/apple/start", "/auth/app/connect",  "/account/lock-link",        "/reviews",
  };
  // Matched whole and before the prefixes below: "/account/lock-link" would otherwise count as a
  // session route.
  if (method == "POST")
    for (std::string_view route : kAnyone)
      if (path == route) return BodyTaker::anyone;
  if (path.starts_with("/v1/") || path.starts_with("/account/") || path.starts_with("/feedback/") || path == "/app/team/log" ||
      path == "/auth/logout")
    return BodyTaker::session;
  return BodyTaker::none;
}

std::size_t bodyLimitFor(std::string_view method, std::string_view path) {
  switch (bodyTakerFor(method, path)) {
    case BodyTaker::none: return kMaxStrayBodyBytes;
    case BodyTaker::anyone: return path == "/reviews" ? kMaxReviewBodyBytes : kMaxFormBodyBytes;
    case BodyTaker::session: break;
  }
  // A file part may reach 64 MiB, a Cloud commit 32 MiB, any other session route 1 MiB.
  if (takesBodyFile(method, path)) return kMaxUploadBodyBytes;
  if (isCloudCommit(method, serviceSegments(path))) return kMaxCloudCommitBodyBytes;
  return kMaxRequestBodyBytes;
}

// One pass over the input, so added ampersands are not escaped again; text already escaped is,
// "&lt;" becoming "&amp;lt;".
std::string htmlEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Both texts must be valid UTF-8, as dump() throws on anything else.
ServiceReply jsonError(int status, std::string_view code, std::string_view message) {
  nlohmann::json body{{"error", std::string(code)}};
  if (!message.empty()) body["message"] = std::string(message);
  return ServiceReply{status, body.dump(), "application/json", {}};
}

}  // namespace halvo::services
