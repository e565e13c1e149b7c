#pragma once
// The in-memory Http for tests: answers come from a script per method and path, every
// request is recorded, and a route can be held (no answer until released or failed) to
// stand for a slow or silent service.
//
//   ScriptedHttp http;
//   http.answer("POST", "/auth/login", 200, R"({"session":"s"})");
//   http.answer("POST", "/auth/login", 403, R"({"error":"twostep_needed"})");  // queued after
//   model.signIn(...);  loop.runUntilIdle();
//   http.requests()[0].body ...
//
// Answers are posted to the caller's executor, never given inside send(). A route's
// answers are given in order, the last one again until another is added. An unscripted
// route answers 404 with "{}".
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Http.hpp"

namespace halvo::platform {

class ScriptedHttp final : public Http {
 public:
  struct Recorded {
    HttpRequest request;
    std::string path;  // the URL's path and query, after the origin
  };

  void answer(std::string method, std::string path, int status, std::string body,
              std::vector<HttpHeader> headers = {});
  void fail(std::string method, std::string path, HttpFailure failure);
  // The route's next requests are held without an answer until release() or failHeld(),
  // or until the request's stop token fires: that one then ends as `cancelled`.
  void hold(std::string method, std::string path);
  // Answers every held request from the script (and stops holding).
  void release();
  // Ends every held request with `failure` (and stops holding).
  void failHeld(HttpFailure failure = {HttpFailureKind::timedOut, "held"});

  std::vector<Recorded> requests() const;
  std::size_t requestCount() const;
  std::size_t heldCount() const;

  void send(HttpRequest request, Executor& back, HttpDone done, std::stop_token stop = {}) override;

  // "https://host:1/a/b?c" → "/a/b?c"; text without a scheme is kept whole.
  static std::string pathOf(const std::string& url);

 private:
  using Route = std::pair<std::string, std::string>;
  struct Step {
    HttpResult result;
    bool served = false;
  };
  using StopCallback = std::stop_callback<std::function<void()>>;
  struct Held {
    std::uint64_t id = 0;
    Route route;
    Executor* back = nullptr;
    HttpDone done;
    std::unique_ptr<StopCallback> onStop;  // dropped outside mutex_: it may be waiting on it
  };
  HttpResult next(const Route& route);  // with mutex_ held
  void cancelHeld(std::uint64_t id);

  mutable std::mutex mutex_;
  std::map<Route, std::deque<Step>> script_;
  std::map<Route, bool> holding_;
  std::vector<Held> held_;
  std::uint64_t nextHeldId_ = 1;
  std::vector<std::unique_ptr<StopCallback>> spent_;  // callbacks that have cancelled theirs
  std::vector<Recorded> recorded_;
};

}  // namespace halvo::platform
