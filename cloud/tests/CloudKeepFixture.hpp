#pragma once
// An engine over the stand-in service, journals and a scratch folder in a fresh folder,
// a fixed Cloud key and the manual clock; `finish` runs a task to its end, moving the
// clock on while it waits for nothing but the clock.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <random>

#include "cloud/CloudKeep.hpp"
#include "cloud/tests/CloudStandIn.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "platform/WorkerPool.hpp"
#include "platform/tests/TempDir.hpp"
#include "vault/VaultBytes.hpp"

namespace halvo::test {

class FixedKeys final : public CloudKeyProviding {
 public:
  CloudKeyAnswer answer;
  int asked = 0;
  explicit FixedKeys(CloudKeyAnswer a) : answer(std::move(a)) {}
  platform::Task<CloudKeyAnswer> key() override {
    ++asked;
    co_return answer;
  }
};

inline std::string patterned(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  std::mt19937 gen(seed);
  for (auto& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

inline void writeFile(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// Real threads for a keep's sealing, their work counted out and back: while any is out, the
// keep's next step comes from them (each end wakes the loop), not from the clock.
struct CountedWorkers final : platform::Executor {
  CountedWorkers(platform::RunLoop& wakes, unsigned threads) : loop(wakes), pool(threads) {}
  void post(std::function<void()> work) override {
    ++out;
    pool.post([this, work = std::move(work)] {
      work();
      --out;
      loop.post([] {});
    });
  }
  platform::RunLoop& loop;
  std::atomic<int> out{0};
  platform::WorkerPool pool;  // last: it ends, and joins, first
};

struct CloudKeepFixture : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::testing::TempDir root;
  CloudStandIn service;
  DropHTTP http{{{"https", "cloud.example", std::nullopt}, "macos/1.0.0 (1)"},
                service,
                dropSessionAtHand([] { return std::optional<std::string>("tok"); }),
                dropDeviceAtHand([] { return std::optional<std::string>("dev"); })};
  CloudAPI api{http};
  CloudKey key{1, randomData(32)};
  FixedKeys keys{key};
  FileCloudKeepJournals journals{root / "keeps"};
  std::vector<std::string> logs;
  std::vector<std::optional<CloudKeepProgress>> progress;
  bool snapshots = true;
  std::unique_ptr<CloudKeep> engine;
  CountedWorkers* threads = nullptr;  // the engine's real threads, when it has some

  std::filesystem::path scratchRoot() const { return root / "scratch"; }
  std::filesystem::path files() const { return root / "files"; }

  CloudKeep::Deps deps() {
    CloudKeep::Deps d;
    d.api = &api;
    d.keys = &keys;
    d.journals = &journals;
    d.random = [](std::size_t n) { return randomData(n); };
    d.nowMs = [] { return std::int64_t{0}; };
    d.log = [this](const std::string& line) { logs.push_back(line); };
    // Tests copy where the volume cannot clone, so both roads of a snapshot run.
    d.clone = [this](const std::filesystem::path& from, const std::filesystem::path& to) {
      if (!snapshots) return false;
      if (cloudCloneTree(from, to)) return true;
      std::error_code ec;
      std::filesystem::remove_all(to, ec);
      std::filesystem::copy(from, to, std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, ec);
      return !ec;
    };
    d.scratch = [this](const std::filesystem::path& source) {
      return cloudScratchFolder(scratchRoot(), source, hexString(randomData(kCloudScratchNameBytes)));
    };
    d.loop = &loop;
    d.scratchRoot = scratchRoot();
    d.homeFolder = "/home/someone";
    return d;
  }

  void SetUp() override { makeEngine(); }
  void makeEngine() {
    engine = std::make_unique<CloudKeep>(deps());
    engine->onProgress = [this](const std::optional<CloudKeepProgress>& p) { progress.push_back(p); };
  }

  template <class T>
  std::optional<T> finish(platform::Task<T> task, int seconds = 100000) {
    std::optional<T> out;
    platform::spawn(loop, std::move(task), [&out](T value) { out = std::move(value); });
    const auto threadsBusy = [this] { return threads != nullptr && threads->out.load() > 0; };
    for (int i = 0; i < seconds && !out; ++i) {
      // What real threads have out comes back by a post, never by the clock.
      if (threadsBusy()) loop.runUntil([&] { return out.has_value() || !threadsBusy(); }, std::chrono::seconds(60));
      loop.runUntilIdle();
      if (!out && !threadsBusy()) clock.advance(std::chrono::seconds(1));
    }
    return out;
  }

  CloudKeepOutcome keepNow(const std::filesystem::path& url) {
    auto out = finish(engine->keep(url));
    EXPECT_TRUE(out) << "the keep did not end";
    return out.value_or(CloudKeepOutcome(std::unexpected(CloudFailure{})));
  }

  bool emptyOrMissing(const std::filesystem::path& folder) const {
    std::error_code ec;
    return !std::filesystem::exists(folder, ec) || std::filesystem::is_empty(folder, ec);
  }
  bool hasLog(const std::string& part) const {
    for (const auto& l : logs)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
};

}  // namespace halvo::test
