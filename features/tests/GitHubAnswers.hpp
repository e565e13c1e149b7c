#pragma once
// GitHub's answers as the tests' stand-ins give them: search hits, one pull request's head
// commit and a commit's check runs, built piece by piece; and a monitor over a scripted client.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "features/codehost/CodeHostMonitor.hpp"

namespace halvo::test {

// A live monitor over a scripted client on `loop` whose token is `*token` at each refresh.
inline std::shared_ptr<CodeHostMonitor> scriptedMonitor(platform::Http& http, platform::RunLoop& loop,
                                                        const std::string* token) {
  auto s = std::make_shared<CodeHostServices>();
  s->http = &http;
  s->loop = &loop;
  s->token = [token] { return *token; };
  s->isLive = [] { return true; };
  s->log = [](const std::string&) {};
  return std::make_shared<CodeHostMonitor>(std::move(s));
}

struct GitHubHit {
  long long number = 1;
  std::string title = "t";
  std::string api = "https://api.github.com";  // the repository's and the pull request's origin
  std::string repo = "team/app";
  std::optional<std::string> login = "dev1";
  bool pull = true;                       // has a pull_request
  std::optional<std::string> pullOrigin;  // none: `api`
  std::string extra;                      // more fields, as written
};

inline std::string hitJson(const GitHubHit& h) {
  const auto n = std::to_string(h.number);
  std::string s = R"({"id":)";
  s += std::to_string(1000 + h.number);
  s += R"(,"number":)";
  s += n;
  s += R"(,"title":")";
  s += h.title;
  s += R"(","html_url":"https://github.com/)";
  s += h.repo;
  s += "/pull/";
  s += n;
  s += R"(","repository_url":")";
  s += h.api;
  s += "/repos/";
  s += h.repo;
  s += "\"";
  if (h.login) {
    s += R"(,"user":{"login":")";
    s += *h.login;
    s += "\"}";
  }
  if (h.pull) {
    s += R"(,"pull_request":{"url":")";
    s += h.pullOrigin.value_or(h.api);
    s += "/repos/";
    s += h.repo;
    s += "/pulls/";
    s += n;
    s += "\"}";
  }
  s += h.extra;
  s += "}";
  return s;
}

inline std::string itemsOf(const std::vector<std::string>& hits) {
  std::string s = R"({"total_count":1,"items":[)";
  for (std::size_t i = 0; i < hits.size(); ++i) {
    if (i) s += ",";
    s += hits[i];
  }
  s += "]}";
  return s;
}

inline std::string searchAnswer(const std::vector<GitHubHit>& hits) {
  std::vector<std::string> json;
  for (const auto& h : hits) json.push_back(hitJson(h));
  return itemsOf(json);
}

inline std::string detailAnswer(const std::string& sha) {
  std::string s = R"({"head":{"sha":")";
  s += sha;
  s += R"("}})";
  return s;
}

// Each run as (status, conclusion); "running" for the status alone reads as in progress.
inline std::string checkRunsAnswer(const std::vector<std::pair<std::string, std::optional<std::string>>>& runs) {
  std::string s = R"({"check_runs":[)";
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (i) s += ",";
    s += R"({"status":")";
    s += runs[i].first;
    s += "\"";
    if (runs[i].second) {
      s += R"(,"conclusion":")";
      s += *runs[i].second;
      s += "\"";
    }
    s += "}";
  }
  s += "]}";
  return s;
}

// "/repos/<repo>/pulls/<n>" and "/repos/<repo>/commits/<sha>/check-runs".
inline std::string pullPath(const std::string& repo, long long number) {
  std::string s = "/repos/";
  s += repo;
  s += "/pulls/";
  s += std::to_string(number);
  return s;
}
inline std::string checkRunsPath(const std::string& repo, const std::string& sha) {
  std::string s = "/repos/";
  s += repo;
  s += "/commits/";
  s += sha;
  s += "/check-runs";
  return s;
}

}  // namespace halvo::test
