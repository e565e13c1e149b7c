// libFuzzer target: a fuzzer-made inbox answer, decoded and applied to one engine that
// lives across runs on a manual clock with no network: never a crash, and the journal's
// handled notices and announced arrivals stay within their bounds.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "drop/engine/DropEngine.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/Random.hpp"
#include "platform/WorkerPool.hpp"

namespace {

using namespace halvo;

class NoNetwork final : public SyncTransport {
 public:
  platform::Task<SyncTransportResult> send(SyncTransportRequest, std::int64_t) override {
    SyncTransportResult result;
    result.kind = SyncTransportResult::Case::failed;
    result.code = platform::kCallCodeNotConnected;
    result.offline = true;
    co_return result;
  }
};

class Online final : public DropNetwork {
 public:
  bool isOnline() const override { return true; }
  bool isConstrained() const override { return false; }
  void setOnChange(std::function<void()>) override {}
};

struct World {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  NoNetwork transport;
  Online network;
  platform::MemoryKeychainStore keychain;
  KeychainDropSecrets secrets{keychain, "fuzz"};
  platform::WorkerPool offLoop{1};
  std::unique_ptr<DropEngine> engine;
  // g++ 12 at -O3 reads the aggregate's strings before they are built (a false -Wmaybe-uninitialized).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  World() {
    DropEngineEnvironment env;
    env.config = {{"https", "drop.example", {}}, "macos/6.7.0 (700)"};
    env.transport = &transport;
    env.session = dropSessionAtHand([] { return std::optional<std::string>("token"); });
    env.secrets = &secrets;
    env.loop = &loop;
    env.offLoop = &offLoop;
    env.log = [](const std::string&) {};
    env.random = [](std::size_t n) { return platform::randomBytes(n); };
    env.macName = "Mac";
    engine = std::make_unique<DropEngine>(std::move(env), network, nullptr, nullptr);
  }
#pragma GCC diagnostic pop
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  auto inbox = DropWire::decode<DropWire::Inbox>(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!inbox) return 0;
  platform::spawn(world.loop, world.engine->applyInbox(std::move(*inbox)));
  world.loop.runUntilIdle();
  world.engine->refreshArrivals();
  if (world.engine->journal().seenNotices.size() > kDropSeenNoticesMost) __builtin_trap();
  if (world.engine->journal().announced.size() > kDropAnnouncedMost) __builtin_trap();
  return 0;
}
