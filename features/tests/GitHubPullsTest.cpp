// The GitHub requests of the pull-request monitor: the answers' decoders, the list built
// from a search, the check-run fold, and the requests through the real client against a
// loopback stand-in (the headers, the query, where the token may go).
#include <gtest/gtest.h>

#include <chrono>

#include "features/codehost/GitHubPulls.hpp"
#include "platform/Http.hpp"
#include "platform/RunLoop.hpp"
#include "features/tests/GitHubAnswers.hpp"
#include "platform/tests/LoopbackHttpServer.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using CI = PullCIState;
using GitHubKind = GitHubFailure::Kind;

// A hit of `repo` without user or pull request, with `extra` fields.
std::string hit(int n, const std::string& repo, const std::string& extra = {}) {
  // The defaults of GitHubHit include a login and a pull_request. Both are switched off so that
  // extra can supply either one without writing the same key twice.
  test::GitHubHit h;
  h.number = n;
  h.repo = repo;
  h.login = std::nullopt;
  h.pull = false;
  h.extra = extra;
  return test::hitJson(h);
}

std::string items(const std::vector<std::string>& hits) { return test::itemsOf(hits); }

// An optional field may be absent or null, but one that is present in the wrong shape, such as a
// user without a login, fails the decode instead of reading as absent.
TEST(GitHubAnswers, SearchHitsDecodeOrFailTheWholeAnswer) {
  struct Case {
    const char* what;
    std::string body;
    bool ok;
  };
  const std::vector<Case> cases{
      {"full hit", items({hit(1, "team/app", R"(,"user":{"login":"dev1"},"pull_request":{"url":"u"})")}), true},
      {"no user, no pull_request", items({hit(1, "team/app")}), true},
      {"null optionals", items({hit(1, "team/app", R"(,"user":null,"pull_request":null)")}), true},
      {"unknown fields", items({hit(1, "team/app", R"(,"labels":[1,2],"draft":true)")}), true},
      {"no items", R"({"total_count":0})", false},
      {"items not a list", R"({"items":{}})", false},
      {"id as text", R"({"items":[{"id":"1","number":1,"title":"t","html_url":"h","repository_url":"r"}]})", false},
      {"no title", R"({"items":[{"id":1,"number":1,"html_url":"h","repository_url":"r"}]})", false},
      {"user without login", items({hit(1, "team/app", R"(,"user":{"id":4})")}), false},
      {"pull_request url a number", items({hit(1, "team/app", R"(,"pull_request":{"url":4})")}), false},
      {"not JSON", "<html>", false},
      {"a list", "[]", false},
  };
  for (const auto& c : cases) {
    auto r = decodeSearchResult(c.body);
    EXPECT_EQ(r.has_value(), c.ok) << c.what;
    if (!r) {
      EXPECT_EQ(r.error().kind, GitHubKind::decoding) << c.what;
    }
  }
  // Relies on the full hit being the first row; keep it there when adding cases.
  auto full = decodeSearchResult(cases[0].body);
  ASSERT_TRUE(full);
  EXPECT_EQ((*full)[0].login, std::optional<std::string>("dev1"));
  EXPECT_EQ((*full)[0].pullURL, std::optional<std::string>("u"));
}

TEST(GitHubAnswers, DetailRunsAndErrorBodies) {
  // A failed decode turns into empty text here, so it shows up as a mismatch with "abc".
  EXPECT_EQ(decodePullHeadSha(R"({"head":{"sha":"abc","ref":"x"}})").value_or(""), "abc");
  EXPECT_FALSE(decodePullHeadSha(R"({"head":{}})"));
  EXPECT_FALSE(decodePullHeadSha(R"({"base":{"sha":"abc"}})"));
  // A null conclusion decodes to the same nullopt as a missing one.
  auto runs = decodeCheckRuns(R"({"total_count":2,"check_runs":[{"status":"completed","conclusion":"success"},{"status":"queued","conclusion":null}]})");
  ASSERT_TRUE(runs);
  EXPECT_EQ(*runs, (std::vector<GitHubCheckRun>{{"completed", "success"}, {"queued", std::nullopt}}));
  EXPECT_FALSE(decodeCheckRuns(R"({"check_runs":[{"conclusion":"success"}]})")) << "status is required";
  EXPECT_FALSE(decodeCheckRuns(R"({"check_runs":[{"status":"completed","conclusion":3}]})"));
  EXPECT_EQ(decodeGitHubMessage(R"({"message":"Bad credentials","documentation_url":"d"})"),
            std::optional<std::string>("Bad credentials"));
  // Without a message to show, the client falls back on the status, as in "HTTP 401" further down.
  EXPECT_EQ(decodeGitHubMessage(R"({"error":"x"})"), std::nullopt);
  EXPECT_EQ(decodeGitHubMessage("Bad gateway"), std::nullopt);
}

// The order of the questions matters: no runs gives none, then an unfinished run gives running,
// then a failing conclusion gives failed, and what is left has passed. A failure therefore stays
// hidden while another run is still going.
TEST(GitHubAnswers, CheckRunsFoldIntoOneState) {
  using R = GitHubCheckRun;
  struct Case {
    const char* what;
    std::vector<R> runs;
    CI ci;
  };
  const std::vector<Case> cases{
      {"no runs", {}, CI::none},
      {"a failure beside a queued run", {{"completed", "failure"}, {"in_progress", std::nullopt}}, CI::running},
      {"any status but completed", {{"waiting", std::nullopt}}, CI::running},
      {"unknown conclusion and none", {{"completed", "neutral"}, {"completed", std::nullopt}}, CI::passed},
      {"cancelled", {{"completed", "success"}, {"completed", "cancelled"}}, CI::failed},
      {"timed out", {{"completed", "timed_out"}}, CI::failed},
      {"action required", {{"completed", "action_required"}}, CI::failed},
      {"status is exact", {{"Completed", "success"}}, CI::running},
      {"skipped", {{"completed", "skipped"}}, CI::passed},
  };
  for (const auto& c : cases) EXPECT_EQ(foldCheckRuns(c.runs), c.ci) << c.what;
}

TEST(GitHubPullList, FirstEightHitsLessTheUnusable) {
  std::vector<std::string> hits;
  for (int n = 1; n <= 12; ++n) hits.push_back(hit(n, "team/app"));
  // Index 2 is the 3rd hit. It has the required fields, so it decodes, but its repository address
  // has no path to take an owner and a name from.
  hits[2] = R"({"id":3,"number":3,"title":"t","html_url":"https://github.com/x","repository_url":"https://api.github.com"})";
  auto decoded = decodeSearchResult(items(hits));
  ASSERT_TRUE(decoded);
  const auto list = buildPullList(*decoded);
  // The cut to eight comes before the filter: of 12 hits 1 to 8 are taken, 3 drops out and 7
  // remain. Filtering first would give eight, ending with number 9.
  ASSERT_EQ(list.size(), 7u) << "the 3rd hit has no owner and name, and the 9th does not take its place";
  EXPECT_EQ(list.back().number, 8);
  EXPECT_EQ(list[0].author, "unknown author");
  EXPECT_EQ(list[0].owner, "team");
  EXPECT_EQ(list[0].name, "app");

  // A web page the row would later open: only https, or http on loopback.
  struct Case {
    const char* html;
    bool kept;
  };
  const std::vector<Case> pages{{"https://github.com/team/app/pull/1", true},
                                {"http://127.0.0.1:8123/team/app/pull/1", true},
                                {"http://github.com/team/app/pull/1", false},
                                {"javascript:alert(1)", false},
                                {"file:///etc/passwd", false},
                                {"ftp://github.com/x", false},
                                {"not a URL", false}};
  for (const auto& c : pages) {
    // The repository address is good in each row, so the page address alone decides whether the
    // item is kept.
    GitHubSearchItem item{1, 1, "t", c.html, "https://api.github.com/repos/team/app", std::nullopt, std::nullopt};
    EXPECT_EQ(buildPullList({item}).size(), c.kept ? 1u : 0u) << c.html;
  }
}

// Escaping works on one path segment at a time, so a slash inside a name cannot start a new
// segment. onBase compares scheme, host and port instead of looking for the base as a text prefix.
TEST(GitHubAddresses, SegmentsAreEscapedAndTheTokenStaysOnTheBase) {
  EXPECT_EQ(escapePathSegment("team"), "team");
  EXPECT_EQ(escapePathSegment("a/b"), "a%2Fb");
  EXPECT_EQ(escapePathSegment("x?y#z"), "x%3Fy%23z");
  // Dots normally need no escape, but a segment that is just ".." would be resolved as a step up
  // the path.
  EXPECT_EQ(escapePathSegment(".."), "%2E%2E");
  platform::CurlHttp http;
  GitHubClient client(http, "https://api.github.com");
  // The owner is one segment, so its two slashes become %2F. Its dots stay, since the segment as a
  // whole is not "..".
  EXPECT_EQ(client.checkRunsURL("o/../..", "n m", "abc").value_or(""),
            "https://api.github.com/repos/o%2F..%2F../n%20m/commits/abc/check-runs");
  struct Case {
    const char* url;
    bool onBase;
  };
  // Host names ignore case and 443 is the default port of https, so the second row is still the
  // base. A longer host name, another port, plain http, a user part or the base inside a query is
  // not.
  const std::vector<Case> cases{{"https://api.github.com/repos/a/b/pulls/1", true},
                                {"https://API.github.com:443/x", true},
                                {"https://api.github.com.evil.example/x", false},
                                {"https://api.github.com:8443/x", false},
                                {"http://api.github.com/x", false},
                                {"https://user@api.github.com/x", false},
                                {"https://evil.example/?https://api.github.com", false}};
  for (const auto& c : cases) EXPECT_EQ(client.onBase(c.url), c.onBase) << c.url;
}

// ---- Through the real client

struct StandIn {
  // Members are built in the order declared, and client is made from http and server.origin(), so
  // it has to come after both.
  test::LoopbackHttpServer server;
  platform::RunLoop loop;
  platform::CurlHttp http;
  GitHubClient client{http, server.origin()};

  // Runs one client task to its end and returns its value. The optional lets T be a type without a
  // default constructor.
  template <class T>
  T run(platform::Task<T> task) {
    std::optional<T> out;
    // The callback writes into a local of this function, which is why the loop is turned here and
    // not left to the caller.
    platform::spawn(loop, std::move(task), [&out](T value) { out.emplace(std::move(value)); });
    EXPECT_TRUE(loop.runUntil([&] { return out.has_value(); }, 20s));
    return std::move(*out);
  }
};

TEST(GitHubStandIn, TheSearchCarriesTheFourHeadersAndTheQuery) {
  StandIn s;
  // The answer is registered without a query, while the recorded path includes it; that is how the
  // query can be compared below.
  s.server.answer("GET", "/search/issues", 200, items({hit(1, "team/app")}));
  auto found = s.run(s.client.search("github_pat_T"));
  ASSERT_TRUE(found) << found.error().description;
  const auto asked = s.server.requestsTo("GET", "/search/issues");
  ASSERT_EQ(asked.size(), 1u);
  // Spaces travel as %20, while the colons and the @ stay as written. Ten hits are asked for
  // although a list is built from the first eight.
  EXPECT_EQ(asked[0].path, "/search/issues?q=is:pr%20is:open%20archived:false%20involves:@me&per_page=10");
  EXPECT_EQ(asked[0].header("authorization"), "Bearer github_pat_T");
  EXPECT_EQ(asked[0].header("accept"), "application/vnd.github+json");
  EXPECT_EQ(asked[0].header("x-github-api-version"), "2022-11-28");
  EXPECT_EQ(asked[0].header("user-agent"), "Halvo");
}

// A refusal carries the HTTP status as its code and the body's message as its text, or "HTTP 401"
// where the body has none. A 200 whose body does not decode is a different kind, with code 0.
TEST(GitHubStandIn, RefusalsTakeTheGitHubDomain) {
  struct Case {
    int status;
    std::string body;
    GitHubKind kind;
    int code;
    std::string text;
  };
  const std::vector<Case> cases{
      {401, R"({"message":"Bad credentials"})", GitHubKind::github, 401, "Bad credentials"},
      {401, "nope", GitHubKind::github, 401, "HTTP 401"},
      {403, R"({"message":"API rate limit exceeded"})", GitHubKind::github, 403, "API rate limit exceeded"},
      {302, "", GitHubKind::github, 302, "HTTP 302"},
      {200, R"({"total_count":0})", GitHubKind::decoding, 0, ""},
  };
  for (const auto& c : cases) {
    StandIn s;
    s.server.answer("GET", "/search/issues", c.status, c.body);
    auto found = s.run(s.client.search("t"));
    ASSERT_FALSE(found) << c.status;
    EXPECT_EQ(found.error().kind, c.kind) << c.status;
    EXPECT_EQ(found.error().code, c.code) << c.status;
    if (c.kind == GitHubKind::github) {
      EXPECT_EQ(found.error().description, c.text);
      EXPECT_EQ(found.error().domain(), "GitHub");
    } else {
      // The wording of a decoding failure is not pinned, so that row leaves its text empty and is
      // compared by kind, code and domain.
      EXPECT_NE(found.error().domain(), "GitHub");
    }
  }
}

// ciState asks twice: pullURL gives the head commit, then the check-runs address is built from
// owner, name and that commit.
TEST(GitHubStandIn, ChecksOfAPullOnTheBaseAndNotElsewhere) {
  StandIn s;
  test::LoopbackHttpServer elsewhere;
  s.server.answer("GET", "/repos/o%20wn/a%3Fpp/pulls/4", 200, R"({"head":{"sha":"abc123"}})");
  s.server.answer("GET", "/repos/o%20wn/a%3Fpp/commits/abc123/check-runs", 200,
                  R"({"check_runs":[{"status":"completed","conclusion":"failure"}]})");
  // This server has an answer ready, so a request sent here would succeed and be counted rather
  // than fail unnoticed.
  elsewhere.answer("GET", "/pulls/4", 200, R"({"head":{"sha":"abc123"}})");
  GitHubPull pull;
  // Names that need escaping: "o wn" has to become o%20wn and "a?pp" a%3Fpp. Left as it is, the
  // question mark would start a query and the second path would not match.
  pull.owner = "o wn";
  pull.name = "a?pp";
  pull.pullURL = s.server.origin() + "/repos/o%20wn/a%3Fpp/pulls/4";
  auto ci = s.run(s.client.ciState(pull, "t"));
  ASSERT_TRUE(ci) << ci.error().description;
  EXPECT_EQ(*ci, CI::failed);
  ASSERT_EQ(s.server.requestsTo("GET", "/repos/o%20wn/a%3Fpp/commits/abc123/check-runs").size(), 1u);

  // Same host, other port. That is enough to be off the base, and the result is none, not an
  // error.
  pull.pullURL = elsewhere.origin() + "/pulls/4";
  auto off = s.run(s.client.ciState(pull, "t"));
  ASSERT_TRUE(off);
  EXPECT_EQ(*off, CI::none);
  EXPECT_EQ(elsewhere.requestCount(), 0u) << "the token never goes to another port";

  // A detail that answers 404: the lookup fails, which the monitor reads as none.
  pull.pullURL = s.server.origin() + "/repos/o/n/pulls/9";
  // No answer was registered for this path, and the 404 comes from that.
  auto missing = s.run(s.client.ciState(pull, "t"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, 404);
}

}  // namespace
}  // namespace halvo
