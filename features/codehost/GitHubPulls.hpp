#pragma once
// The GitHub side of the pull-request monitor: the search for the open pull requests that
// involve the user, one pull request's head commit, and that commit's check runs folded
// into one CI state. Nothing here keeps state between calls; the token is passed in.
//
// The bearer token goes only to addresses on the API base (same scheme, host and port),
// owner, name and commit go into paths as single escaped segments, and a hit whose web
// page is not https (http on loopback) is dropped, since a click later opens it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Http.hpp"
#include "platform/Result.hpp"
#include "platform/Task.hpp"

namespace halvo {

enum class PullCIState { none, running, passed, failed };

// Why a request to GitHub failed. `github`: GitHub answered outside 200-299 (code is the
// status, the text its `message` or "HTTP <status>"); the others are this side's.
struct GitHubFailure {
  enum class Kind { github, transport, timedOut, cancelled, decoding, badAddress };
  Kind kind = Kind::transport;
  int code = 0;
  std::string description;
  // "GitHub" for an answer of GitHub's, else the side that failed.
  std::string_view domain() const;
  bool operator==(const GitHubFailure&) const = default;
};

template <class T>
using GitHubResult = platform::Result<T, GitHubFailure>;

// The records read from GitHub's answers (only the fields used).
struct GitHubSearchItem {
  long long id = 0;
  long long number = 0;
  std::string title, htmlURL, repositoryURL;
  std::optional<std::string> login;    // `user.login`
  std::optional<std::string> pullURL;  // `pull_request.url`
  bool operator==(const GitHubSearchItem&) const = default;
};
struct GitHubCheckRun {
  std::string status;
  std::optional<std::string> conclusion;
  bool operator==(const GitHubCheckRun&) const = default;
};

// Each decoder fails the whole answer on a missing required field or a wrong type.
GitHubResult<std::vector<GitHubSearchItem>> decodeSearchResult(std::string_view body);
GitHubResult<std::string> decodePullHeadSha(std::string_view body);
GitHubResult<std::vector<GitHubCheckRun>> decodeCheckRuns(std::string_view body);
// GitHub's error body's `message`, or none when the body is no object with one.
std::optional<std::string> decodeGitHubMessage(std::string_view body);

// The first rule that holds: no runs none; one not "completed" running; a failing
// conclusion failed; else passed.
PullCIState foldCheckRuns(const std::vector<GitHubCheckRun>& runs);

// One entry of the list, with what its CI lookup needs.
struct GitHubPull {
  long long id = 0, number = 0;
  std::string title, author, owner, name, url;
  std::optional<std::string> pullURL;
  bool operator==(const GitHubPull&) const = default;
};
inline constexpr std::size_t kGitHubSearchPerPage = 10;
inline constexpr std::size_t kGitHubPullsShown = 8;
// The first 8 hits, less those without an owner and name or an openable web page.
std::vector<GitHubPull> buildPullList(const std::vector<GitHubSearchItem>& items);

// The text of one path segment: everything but unreserved characters percent-encoded.
std::string escapePathSegment(std::string_view text);
// "scheme://host:port" of an absolute http(s) address, lower-cased, the port always
// written; none for anything else.
std::optional<std::string> addressOrigin(std::string_view url);
// https, or http to a loopback host.
bool isOpenableWebAddress(std::string_view url);

class GitHubClient {
 public:
  static constexpr std::string_view kDefaultBase = "https://api.github.com";
  // `base`: the API's origin ("https://api.github.com"; http only on loopback).
  GitHubClient(platform::Http& http, std::string base);

  const std::string& base() const { return base_; }
  std::string searchURL() const;
  std::optional<std::string> checkRunsURL(const std::string& owner, const std::string& name,
                                          const std::string& sha) const;
  // Whether the token may go to `url`: its scheme, host and port are the base's.
  bool onBase(std::string_view url) const;
  // The GET with the four headers and the 20 s limit.
  platform::HttpRequest request(std::string url, const std::string& token) const;

  // The body of a 2xx answer, or the failure.
  platform::Task<GitHubResult<std::string>> send(std::string url, std::string token) const;
  platform::Task<GitHubResult<std::vector<GitHubSearchItem>>> search(std::string token) const;
  // One pull request's CI; a pull address off the base is `none` without a request.
  platform::Task<GitHubResult<PullCIState>> ciState(GitHubPull pull, std::string token) const;

 private:
  platform::Http& http_;
  std::string base_;
  std::optional<std::string> baseOrigin_;
};

}  // namespace halvo
