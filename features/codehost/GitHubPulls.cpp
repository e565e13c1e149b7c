/*
 * Reads GitHub's REST answers and reduces them to pull-request entries and one CI state per entry.
 * The client's search yields hits, buildPullList turns hits into entries, and ciState takes one
 * entry through two more requests: the pull's detail for its head commit, then that commit's check
 * runs for foldCheckRuns. Both kinds of request pass through send, which compares origins before
 * the token goes into a header. Origins, openable pages and repository paths all rest on the same
 * splitAddress. Failures come back as GitHubFailure values, and a caller stops at the first one.
 */
#include "features/codehost/GitHubPulls.hpp"
#include "platform/UnicodeText.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace halvo {

using json = nlohmann::json;

namespace {

// The code stays 0 because no HTTP status explains a body that will not decode. `what` names the
// part that stopped the decoding: "items" gives "GitHub's answer could not be read (items)".
GitHubFailure undecodable(std::string what) {
  std::string text = "GitHub's answer could not be read (";
  text += what;
  text += ")";
  return {GitHubFailure::Kind::decoding, 0, std::move(text)};
}

// The last argument turns off the parser's exceptions, so malformed text comes back as a discarded
// value. An array or a bare number at the top level is refused too, which lets callers use find
// with a key.
std::optional<json> parseObject(std::string_view body) {
  auto value = json::parse(body.begin(), body.end(), nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

// A required text field; none when missing or of another type.
const std::string* text(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  // Points into `object`, so it is valid only while that JSON value lives; the decoders copy the
  // string before they return.
  return it->get_ptr<const std::string*>();
}

std::optional<long long> integer(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  // The parser keeps non-negative numbers as unsigned. One above the largest long long would turn
  // negative in the conversion below, so it counts as missing.
  if (it->is_number_unsigned() && it->get<unsigned long long>() > 0x7fffffffffffffffULL) return std::nullopt;
  return it->get<long long>();
}

// An optional field is absent or null; present, it must decode.
bool absent(const json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() || it->is_null();
}

// An address taken apart for comparison: scheme and host in lower case, an IPv6 host still in its
// brackets, the port always filled in, the path still percent-encoded and without query or
// fragment.
struct AddressParts {
  std::string scheme, host, port, path;
};

std::optional<AddressParts> splitAddress(std::string_view url) {
  const auto colon = url.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  AddressParts p;
  p.scheme += platform::asciiLowered(url.substr(0, colon));
  if (p.scheme != "https" && p.scheme != "http") return std::nullopt;
  auto rest = url.substr(colon + 3);
  const auto end = rest.find_first_of("/?#");
  auto authority = rest.substr(0, end);
  if (authority.empty() || authority.find_first_of("@ \\") != std::string_view::npos) return std::nullopt;
  std::string_view host = authority, port;
  // A bracketed IPv6 host contains colons of its own, so the port is looked for only after the
  // "]": "[::1]:8080" gives host "[::1]" and port "8080".
  if (authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else if (const auto c = authority.find(':'); c != std::string_view::npos) {
    host = authority.substr(0, c);
    port = authority.substr(c + 1);
  }
  if (host.empty()) return std::nullopt;
  // At most five digits are let through, which also keeps std::stoi below from throwing on a
  // non-number or an overflow.
  if (!port.empty() && (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })))
    return std::nullopt;
  p.host += platform::asciiLowered(host);
  if (port.empty()) p.port = p.scheme == "https" ? "443" : "80";
  else p.port = std::to_string(std::stoi(std::string(port)));
  if (end != std::string_view::npos) {
    auto tail = rest.substr(end);
    p.path = std::string(tail.substr(0, tail.find_first_of("?#")));
  }
  return p;
}

// The path's components as a URL reader gives them: the leading "/" counts as one.
std::vector<std::string> pathComponents(const std::string& path) {
  std::vector<std::string> parts;
  if (path.empty()) return parts;
  std::size_t i = 0;
  if (path.front() == '/') {
    parts.push_back("/");
    i = 1;
  }
  while (i < path.size()) {
    const auto next = path.find('/', i);
    const auto piece = path.substr(i, next == std::string::npos ? std::string::npos : next - i);
    // Empty pieces are dropped, so doubled and trailing slashes change nothing:
    // "/repos//octo/hello/" gives "/", "repos", "octo", "hello".
    if (!piece.empty()) parts.push_back(piece);
    if (next == std::string::npos) break;
    i = next + 1;
  }
  return parts;
}

// Decodes in a single pass, so "%2541" becomes "%41" and is not decoded again. A "%" without two
// hex digits after it is kept as it stands.
std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Every byte but the unreserved ones and those of `plain` as %XX.
std::string percentEncoded(std::string_view text, std::string_view plain) {
  std::string out;
  // Taken as unsigned char, so bytes above 0x7F are valid for isalnum and print as two hex digits;
  // a UTF-8 "é" becomes "%C3%A9".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || plain.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      // Room for "%", two digits and the terminating zero.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace

// The kinds that end without an answer from GitHub share the name "Transport"; a new kind added
// without a case would get it as well.
std::string_view GitHubFailure::domain() const {
  switch (kind) {
    case Kind::github: return "GitHub";
    case Kind::decoding: return "Decoding";
    case Kind::badAddress: return "Address";
    case Kind::transport:
    case Kind::timedOut:
    case Kind::cancelled: break;
  }
  return "Transport";
}

// One bad hit fails the whole answer instead of shortening the list unnoticed. An empty `items`
// array is a success with no hits.
GitHubResult<std::vector<GitHubSearchItem>> decodeSearchResult(std::string_view body) {
  auto object = parseObject(body);
  if (!object) return std::unexpected(undecodable("no JSON object"));
  auto items = object->find("items");
  if (items == object->end() || !items->is_array()) return std::unexpected(undecodable("items"));
  std::vector<GitHubSearchItem> out;
  for (const auto& hit : *items) {
    if (!hit.is_object()) return std::unexpected(undecodable("items"));
    GitHubSearchItem item;
    auto id = integer(hit, "id"), number = integer(hit, "number");
    const auto *title = text(hit, "title"), *html = text(hit, "html_url"), *repo = text(hit, "repository_url");
    if (!id || !number || !title || !html || !repo) return std::unexpected(undecodable("a search hit"));
    item.id = *id;
    item.number = *number;
    item.title = *title;
    item.htmlURL = *html;
    item.repositoryURL = *repo;
    if (!absent(hit, "user")) {
      // On a const JSON object, operator[] with a missing key is undefined behaviour; the absent()
      // check above is what makes this lookup valid.
      const auto& user = hit["user"];
      const auto* login = user.is_object() ? text(user, "login") : nullptr;
      if (!login) return std::unexpected(undecodable("user"));
      item.login = *login;
    }
    if (!absent(hit, "pull_request")) {
      const auto& pull = hit["pull_request"];
      const auto* url = pull.is_object() ? text(pull, "url") : nullptr;
      if (!url) return std::unexpected(undecodable("pull_request"));
      item.pullURL = *url;
    }
    out.push_back(std::move(item));
  }
  return out;
}

GitHubResult<std::string> decodePullHeadSha(std::string_view body) {
  auto object = parseObject(body);
  if (!object) return std::unexpected(undecodable("no JSON object"));
  auto head = object->find("head");
  // A missing `head`, one that is not an object and one without a text `sha` all end as a null
  // pointer, hence one failure for the three.
  const auto* sha = head != object->end() && head->is_object() ? text(*head, "sha") : nullptr;
  if (!sha) return std::unexpected(undecodable("head"));
  return *sha;
}

GitHubResult<std::vector<GitHubCheckRun>> decodeCheckRuns(std::string_view body) {
  auto object = parseObject(body);
  if (!object) return std::unexpected(undecodable("no JSON object"));
  auto runs = object->find("check_runs");
  if (runs == object->end() || !runs->is_array()) return std::unexpected(undecodable("check_runs"));
  std::vector<GitHubCheckRun> out;
  for (const auto& run : *runs) {
    const auto* status = run.is_object() ? text(run, "status") : nullptr;
    if (!status) return std::unexpected(undecodable("a check run"));
    GitHubCheckRun r{*status, std::nullopt};
    // GitHub sends a null conclusion for a run that has not finished, so null must stay an empty
    // optional and not fail the answer.
    if (!absent(run, "conclusion")) {
      const auto* conclusion = text(run, "conclusion");
      if (!conclusion) return std::unexpected(undecodable("a check run"));
      r.conclusion = *conclusion;
    }
    out.push_back(std::move(r));
  }
  return out;
}

std::optional<std::string> decodeGitHubMessage(std::string_view body) {
  auto object = parseObject(body);
  if (!object) return std::nullopt;
  const auto* message = text(*object, "message");
  if (!message) return std::nullopt;
  return *message;
}

PullCIState foldCheckRuns(const std::vector<GitHubCheckRun>& runs) {
  if (runs.empty()) return PullCIState::none;
  // Tested before the conclusions, so one failed run beside one still queued reads as running; the
  // failure shows once no run is left unfinished.
  if (std::any_of(runs.begin(), runs.end(), [](const auto& r) { return r.status != "completed"; }))
    return PullCIState::running;
  static const std::vector<std::string> failing{"failure", "timed_out", "cancelled", "action_required"};
  // A conclusion outside the list, such as "neutral" or "skipped", or none at all, does not count
  // as a failure.
  for (const auto& r : runs)
    if (std::find(failing.begin(), failing.end(), r.conclusion.value_or("")) != failing.end()) return PullCIState::failed;
  return PullCIState::passed;
}

std::vector<GitHubPull> buildPullList(const std::vector<GitHubSearchItem>& items) {
  std::vector<GitHubPull> out;
  // The limit applies to hits, not to entries kept. With 10 hits of which the second is dropped,
  // the list has 7 entries and the ninth hit does not move up.
  for (std::size_t i = 0; i < std::min(items.size(), kGitHubPullsShown); ++i) {
    const auto& hit = items[i];
    auto repo = splitAddress(hit.repositoryURL);
    if (!repo) continue;
    auto parts = pathComponents(repo->path);
    if (parts.size() < 2) continue;
    // For ".../repos/octo/hello" the last two components give owner "octo" and name "hello". They
    // are decoded here because checkRunsURL encodes them again; otherwise a "%2D" would go out as
    // "%252D".
    const auto owner = unescape(parts[parts.size() - 2]), name = unescape(parts.back());
    // A path of one component, such as "/hello", leaves the leading "/" in the owner's place,
    // which means there is no owner.
    if (owner == "/" || !isOpenableWebAddress(hit.htmlURL)) continue;
    GitHubPull p;
    p.id = hit.id;
    p.number = hit.number;
    p.title = hit.title;
    p.author = hit.login.value_or("unknown author");
    p.owner = owner;
    p.name = name;
    p.url = hit.htmlURL;
    p.pullURL = hit.pullURL;
    out.push_back(std::move(p));
  }
  return out;
}

// An empty `plain` means that "/" is encoded too, so "a/b" becomes "a%2Fb" and cannot add a level
// to the path.
std::string escapePathSegment(std::string_view text) {
  const std::string out = percentEncoded(text, "");
  // "." and ".." would climb the path even escaped as they are.
  if (out == ".") return "%2E";
  if (out == "..") return "%2E%2E";
  return out;
}

std::optional<std::string> addressOrigin(std::string_view url) {
  auto p = splitAddress(url);
  if (!p) return std::nullopt;
  std::string origin = p->scheme;
  origin += "://";
  origin += p->host;
  origin += ":";
  origin += p->port;
  return origin;
}

bool isOpenableWebAddress(std::string_view url) {
  auto origin = addressOrigin(url);
  return origin && platform::isAllowedHttpOrigin(*origin);
}

// ---- The client

GitHubClient::GitHubClient(platform::Http& http, std::string base)
    : http_(http), base_(std::move(base)), baseOrigin_(addressOrigin(base_)) {
  while (!base_.empty() && base_.back() == '/') base_.pop_back();
}

std::string GitHubClient::searchURL() const {
  std::string url = platform::joinUrl(base_, "search/issues");
  url += "?q=";
  // Blanks become "%20", while ":" and "@" stay readable: "is:pr%20is:open" and so on up to
  // "involves:@me".
  url += percentEncoded("is:pr is:open archived:false involves:@me", ":@");
  url += "&per_page=";
  url += std::to_string(kGitHubSearchPerPage);
  return url;
}

std::optional<std::string> GitHubClient::checkRunsURL(const std::string& owner, const std::string& name,
                                                      const std::string& sha) const {
  // An empty part would leave "//" in the path and address something else, so it gives no URL,
  // which ciState reports as `none`.
  if (!baseOrigin_ || owner.empty() || name.empty() || sha.empty()) return std::nullopt;
  std::string url = base_;
  url += "/repos/";
  url += escapePathSegment(owner);
  url += "/";
  url += escapePathSegment(name);
  url += "/commits/";
  url += escapePathSegment(sha);
  url += "/check-runs";
  return url;
}

// Compares whole origins, not text prefixes, so a longer host that merely begins like the base
// does not match. A base that could not be parsed has no origin and matches nothing, so send
// refuses each request.
bool GitHubClient::onBase(std::string_view url) const {
  auto origin = addressOrigin(url);
  return origin && baseOrigin_ && *origin == *baseOrigin_;
}

platform::HttpRequest GitHubClient::request(std::string url, const std::string& token) const {
  platform::HttpRequest r;
  r.method = "GET";
  r.url = std::move(url);
  std::string bearer = "Bearer ";
  bearer += token;
  // GitHub rejects API requests without a User-Agent; the version header pins the shape of the
  // answers that the decoders expect.
  r.headers = {{"Authorization", std::move(bearer)},
               {"Accept", "application/vnd.github+json"},
               {"X-GitHub-Api-Version", "2022-11-28"},
               {"User-Agent", "Halvo"}};
  r.timeLimit = platform::kHttpDefaultTimeLimit;
  return r;
}

platform::Task<GitHubResult<std::string>> GitHubClient::send(std::string url, std::string token) const {
  // Must come before request(), which puts the token into a header for whatever address it is
  // given.
  if (!onBase(url)) co_return std::unexpected(GitHubFailure{GitHubFailure::Kind::badAddress, 0, "the address is not GitHub's API"});
  auto req = request(std::move(url), token);
  platform::HttpResult answer = co_await platform::fetch(http_, std::move(req));
  if (!answer) {
    using K = platform::HttpFailureKind;
    const auto& f = answer.error();
    // For failures on this side, `code` carries the transport's own kind as a number, not an HTTP
    // status.
    GitHubFailure failure{GitHubFailure::Kind::transport, static_cast<int>(f.kind), f.sentence()};
    if (f.kind == K::timedOut) failure.kind = GitHubFailure::Kind::timedOut;
    if (f.kind == K::cancelled) failure = {GitHubFailure::Kind::cancelled, static_cast<int>(f.kind), "cancelled"};
    co_return std::unexpected(failure);
  }
  if (answer->status >= 200 && answer->status <= 299) {
    if (answer->bodyOverCap) co_return std::unexpected(undecodable("the answer is too large"));
    co_return std::move(answer->body);
  }
  // An oversized error body is not parsed. Without a readable `message` the text falls back to the
  // status, for example "HTTP 502".
  auto message = answer->bodyOverCap ? std::nullopt : decodeGitHubMessage(answer->body);
  std::string text = "HTTP ";
  text += std::to_string(answer->status);
  co_return std::unexpected(GitHubFailure{GitHubFailure::Kind::github, answer->status, message.value_or(text)});
}

platform::Task<GitHubResult<std::vector<GitHubSearchItem>>> GitHubClient::search(std::string token) const {
  GitHubResult<std::string> body = co_await send(searchURL(), std::move(token));
  if (!body) co_return std::unexpected(body.error());
  co_return decodeSearchResult(*body);
}

// The pull and the token are taken by value so that they live in the coroutine across its awaits,
// whatever happens to the caller's copies.
platform::Task<GitHubResult<PullCIState>> GitHubClient::ciState(GitHubPull pull, std::string token) const {
  if (!pull.pullURL || !addressOrigin(*pull.pullURL)) co_return PullCIState::none;
  if (!onBase(*pull.pullURL)) co_return PullCIState::none;
  // The token is copied here because the check-runs request below needs it again; only that last
  // use moves it.
  GitHubResult<std::string> detail = co_await send(*pull.pullURL, token);
  if (!detail) co_return std::unexpected(detail.error());
  auto sha = decodePullHeadSha(*detail);
  if (!sha) co_return std::unexpected(sha.error());
  auto runsURL = checkRunsURL(pull.owner, pull.name, *sha);
  if (!runsURL) co_return PullCIState::none;
  GitHubResult<std::string> runsBody = co_await send(*runsURL, std::move(token));
  if (!runsBody) co_return std::unexpected(runsBody.error());
  auto runs = decodeCheckRuns(*runsBody);
  if (!runs) co_return std::unexpected(runs.error());
  co_return foldCheckRuns(*runs);
}

}  // namespace halvo
