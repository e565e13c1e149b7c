#include "platform/ScriptedHttp.hpp"

#include <algorithm>
#include <memory>
#include <utility>

namespace halvo::platform {

namespace {
void deliver(Executor& back, HttpDone done, HttpResult result) {
  auto shared = std::make_shared<HttpResult>(std::move(result));
  back.post([done = std::move(done), shared]() mutable { done(std::move(*shared)); });
}
}  // namespace

std::string ScriptedHttp::pathOf(const std::string& url) {
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  auto slash = url.find_first_of("/?#", scheme + 3);
  if (slash == std::string::npos) return "/";
  std::string out = url.substr(slash);
  if (out.front() != '/') out.insert(out.begin(), '/');
  return out;
}

void ScriptedHttp::answer(std::string method, std::string path, int status, std::string body,
                          std::vector<HttpHeader> headers) {
  HttpResponse response;
  response.status = status;
  response.body = std::move(body);
  response.headers = std::move(headers);
  std::lock_guard lock(mutex_);
  script_[{std::move(method), std::move(path)}].push_back(Step{std::move(response), false});
}

void ScriptedHttp::fail(std::string method, std::string path, HttpFailure failure) {
  std::lock_guard lock(mutex_);
  script_[{std::move(method), std::move(path)}].push_back(Step{std::unexpected(std::move(failure)), false});
}

void ScriptedHttp::hold(std::string method, std::string path) {
  std::lock_guard lock(mutex_);
  holding_[{std::move(method), std::move(path)}] = true;
}

HttpResult ScriptedHttp::next(const Route& route) {
  auto it = script_.find(route);
  if (it == script_.end() || it->second.empty()) {
    HttpResponse missing;
    missing.status = 404;
    missing.body = "{}";
    return missing;
  }
  auto& steps = it->second;
  while (steps.size() > 1 && steps.front().served) steps.pop_front();
  steps.front().served = true;
  return steps.front().result;
}

void ScriptedHttp::release() {
  std::vector<std::pair<Held, HttpResult>> answers;
  {
    std::lock_guard lock(mutex_);
    holding_.clear();
    for (auto& h : held_) {
      auto result = next(h.route);
      answers.emplace_back(std::move(h), std::move(result));
    }
    held_.clear();
  }
  for (auto& [h, result] : answers) {
    h.onStop.reset();  // a stop running now finds nothing held and gives no second answer
    deliver(*h.back, std::move(h.done), std::move(result));
  }
}

void ScriptedHttp::failHeld(HttpFailure failure) {
  std::vector<Held> held;
  {
    std::lock_guard lock(mutex_);
    holding_.clear();
    held.swap(held_);
  }
  for (auto& h : held) {
    h.onStop.reset();
    deliver(*h.back, std::move(h.done), std::unexpected(failure));
  }
}

void ScriptedHttp::cancelHeld(std::uint64_t id) {
  Held held;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return h.id == id; });
    if (it == held_.end()) return;  // answered already
    held = std::move(*it);
    held_.erase(it);
    // This runs inside that callback: keep it until the client goes.
    if (held.onStop) spent_.push_back(std::move(held.onStop));
  }
  deliver(*held.back, std::move(held.done),
          std::unexpected(HttpFailure{HttpFailureKind::cancelled, "cancelled"}));
}

std::vector<ScriptedHttp::Recorded> ScriptedHttp::requests() const {
  std::lock_guard lock(mutex_);
  return recorded_;
}

std::size_t ScriptedHttp::requestCount() const {
  std::lock_guard lock(mutex_);
  return recorded_.size();
}

std::size_t ScriptedHttp::heldCount() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

void ScriptedHttp::send(HttpRequest request, Executor& back, HttpDone done, std::stop_token stop) {
  // A body made as it is sent is drained here and recorded whole; one that fails ends
  // the request as the real client's does.
  if (request.bodySource) {
    std::shared_ptr<HttpBodySource> source = std::exchange(request.bodySource, nullptr);
    request.body.resize(static_cast<std::size_t>(source->size()));
    std::size_t got = 0;
    while (got < request.body.size()) {
      std::optional<std::size_t> n = source->read(request.body.data() + got, request.body.size() - got);
      if (!n || *n == 0) {
        deliver(back, std::move(done), std::unexpected(HttpFailure{HttpFailureKind::transport, "the request body could not be made"}));
        return;
      }
      got += *n;
    }
  }
  std::string path = pathOf(request.url);
  auto query = path.find('?');
  Route route{request.method, query == std::string::npos ? path : path.substr(0, query)};
  std::optional<HttpResult> result;
  std::uint64_t heldId = 0;
  {
    std::lock_guard lock(mutex_);
    recorded_.push_back({request, path});
    if (stop.stop_requested()) {
      result = std::unexpected(HttpFailure{HttpFailureKind::cancelled, "cancelled"});
    } else if (auto h = holding_.find(route); h != holding_.end() && h->second) {
      heldId = nextHeldId_++;
      held_.push_back({heldId, route, &back, std::move(done), nullptr});
      if (!stop.stop_possible()) return;
    } else {
      result = next(route);
    }
  }
  if (!heldId) {
    deliver(back, std::move(done), std::move(*result));
    return;
  }
  // Made outside the lock: a stop already requested runs the callback right here.
  auto onStop = std::make_unique<StopCallback>(stop, std::function<void()>([this, heldId] { cancelHeld(heldId); }));
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return h.id == heldId; });
    if (it != held_.end()) {
      it->onStop = std::move(onStop);
      return;
    }
  }
  // Answered or cancelled meanwhile: drop the callback here, outside the lock.
}

}  // namespace halvo::platform
