/*
 * Stands in for the network so that a test decides when, and in which order, requests finish.
 * Sending only records the request; answering or refusing takes the oldest match out of the queue
 * and posts its callback to the executor given with it. The callback therefore runs once that
 * executor does, not inside the call, and false means that nothing matched.
 */
#pragma once
// An Http whose requests wait until the test answers or refuses them, in any order.
#include <deque>
#include <string>
#include <vector>

#include "platform/Http.hpp"

namespace halvo::test {

struct HandHttp final : platform::Http {
  struct Pending {
    platform::HttpRequest request;
    // Not owned: the executor must outlive the waiting request.
    platform::Executor* back;
    platform::HttpDone done;
  };
  std::deque<Pending> pending;
  // Every address ever sent, in order; answering does not remove it.
  std::vector<std::string> urls;
  // The stop token is ignored, so a cancelled request stays queued and can still be answered late.
  void send(platform::HttpRequest request, platform::Executor& back, platform::HttpDone done, std::stop_token) override {
    urls.push_back(request.url);
    pending.push_back({std::move(request), &back, std::move(done)});
  }
  // Answers the oldest waiting request whose address holds `part`.
  bool answer(const std::string& part, std::string body) {
    for (auto it = pending.begin(); it != pending.end(); ++it)
      if (it->request.url.find(part) != std::string::npos) {
        // Moved out before the erase, which destroys the queue's element.
        auto p = std::move(*it);
        pending.erase(it);
        platform::HttpResponse r;
        r.status = 200;
        r.body = std::move(body);
        p.back->post([done = p.done, r] { done(platform::HttpResult(r)); });
        return true;
      }
    return false;
  }
  bool refuse(const std::string& part) {
    for (auto it = pending.begin(); it != pending.end(); ++it)
      if (it->request.url.find(part) != std::string::npos) {
        auto p = std::move(*it);
        pending.erase(it);
        p.back->post([done = p.done] {
          done(platform::HttpResult(std::unexpected(platform::HttpFailure{platform::HttpFailureKind::transport, "refused"})));
        });
        return true;
      }
    return false;
  }
};

}  // namespace halvo::test
