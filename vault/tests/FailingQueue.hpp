#pragma once
// A queue in front of another that cannot take the next `failing` tasks: each of those
// posts throws std::bad_alloc, as a post with no memory left for the task does.
#include <functional>
#include <new>

#include "platform/RunLoop.hpp"

namespace halvo::testing {

class FailingQueue final : public platform::Executor {
 public:
  explicit FailingQueue(platform::Executor& inner) : inner_(inner) {}
  void post(std::function<void()> work) override {
    if (failing > 0) {
      --failing;
      throw std::bad_alloc();
    }
    inner_.post(std::move(work));
  }
  int failing = 0;

 private:
  platform::Executor& inner_;
};

}  // namespace halvo::testing
