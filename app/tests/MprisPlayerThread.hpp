#pragma once
// A stand-in MPRIS player for launch tests, on a private session bus and a loop of its
// own thread, so the launched program finds music playing.
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "music/tests/FakeMprisPlayer.hpp"
#include "platform/DBus.hpp"
#include "platform/RunLoop.hpp"

namespace halvo::test {

// The fake player on a loop of its own thread; work reaches it through post.
class PlayerThread {
 public:
  explicit PlayerThread(std::string address, std::string name = "fakeplayer") {
    std::promise<void> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, address, name, &ready] {
      platform::RunLoop loop;
      loop_ = &loop;
      auto bus = platform::DBus::connectAddress(loop, address);
      if (bus) player_ = std::make_unique<halvo::testing::FakeMprisPlayer>(std::move(*bus), name, name);
      ready.set_value();
      loop.run();
      player_.reset();
    });
    started.wait();
  }
  ~PlayerThread() {
    loop_->quit();
    thread_.join();
  }
  // Runs f on the player's thread and waits for it.
  template <class F>
  auto with(F f) {
    std::packaged_task<decltype(f(*player_))()> task([this, f] { return f(*player_); });
    auto done = task.get_future();
    loop_->post([&task] { task(); });
    return done.get();
  }
  bool ok() const { return player_ != nullptr; }

 private:
  std::thread thread_;
  platform::RunLoop* loop_ = nullptr;
  std::unique_ptr<halvo::testing::FakeMprisPlayer> player_;
};

}  // namespace halvo::test
