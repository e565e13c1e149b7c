// Says which test is still running once one runs far past any test's time. ctest's timeout
// kills the whole shard and shows only what it printed, and a brief run prints nothing of a
// test that hangs, so without this a stuck test leaves no name behind.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Far beyond the slowest launched road, well inside ctest's per-shard timeout.
constexpr auto kStuckAfter = 90s;

class Watchdog final : public testing::EmptyTestEventListener {
 public:
  void OnTestProgramStart(const testing::UnitTest&) override {
    thread_ = std::thread([this] { watch(); });
  }
  void OnTestProgramEnd(const testing::UnitTest&) override {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  void OnTestStart(const testing::TestInfo& info) override {
    std::lock_guard lock(mutex_);
    name_ = std::string(info.test_suite_name()) + "." + info.name();
    started_ = std::chrono::steady_clock::now();
    running_ = true;
    told_ = false;
  }
  void OnTestEnd(const testing::TestInfo&) override {
    std::lock_guard lock(mutex_);
    running_ = false;
  }

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    while (!ended_) {
      changed_.wait_for(lock, 1s);
      if (running_ && !told_ && std::chrono::steady_clock::now() - started_ > kStuckAfter) {
        told_ = true;
        std::fprintf(stderr, "[ STILL RUNNING ] %s after %lld s\n", name_.c_str(),
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kStuckAfter).count()));
        std::fflush(stderr);
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
  std::string name_;
  std::chrono::steady_clock::time_point started_{};
  bool running_ = false;
  bool told_ = false;
  bool ended_ = false;
};

// Appended before gtest_main's InitGoogleTest; gtest owns and deletes it.
const bool installed = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new Watchdog);
  return true;
}();

}  // namespace
