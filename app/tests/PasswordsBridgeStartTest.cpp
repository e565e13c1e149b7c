// The password bridge as the launch starts it: the launch never waits for the server's
// start, which may have to ask another copy at the socket whether it answers.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/PasswordsBridgeWiring.hpp"
#include "passwords/bridge/PasswordsBridgeWire.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/Paths.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/WorkerPool.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;

class PasswordsBridgeStart : public ::testing::Test {
 protected:
  std::filesystem::path root;
  std::optional<std::string> configHome;
  std::mutex linesLock;
  std::vector<std::string> lines;

  void SetUp() override {
    // Short: the socket's path must fit an address.
    char tmpl[] = "/tmp/bridge-launch-XXXXXX";
    root = ::mkdtemp(tmpl);
    // The launch chores write the browsers' host manifests: into this folder, not the user's.
    if (const char* was = std::getenv("XDG_CONFIG_HOME")) configHome = was;
    ::setenv("XDG_CONFIG_HOME", (root / "xdg").c_str(), 1);
  }
  void TearDown() override {
    if (configHome) ::setenv("XDG_CONFIG_HOME", configHome->c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(root);
  }
  std::vector<std::string> bridgeLines() {
    std::lock_guard g(linesLock);
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.starts_with("Halvo Passwords: bridge")) out.push_back(l);
    return out;
  }
  // Waits on the lines the bridge's thread writes, for a bounded number of looks.
  bool waitForLine(const std::string& line) {
    for (int i = 0; i < 500; ++i) {
      const auto now = bridgeLines();
      if (std::find(now.begin(), now.end(), line) != now.end()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
};

// Another copy is at the socket but slow to answer (its queue of connections is full): the
// launch returns before that copy is asked to the end, and once it answers the bridge
// leaves its socket alone.
TEST_F(PasswordsBridgeStart, TheLaunchDoesNotWaitForACopyAlreadyAtTheSocket) {
  platform::Paths paths(root);
  const auto socket = PasswordsBridgeWire::socketPath(paths.groupContainer());
  const int other = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(other, 0);
  auto address = PasswordsBridgeWire::makeAddress(socket.string());
  ASSERT_TRUE(address);
  ASSERT_EQ(::bind(other, reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un)), 0);
  ASSERT_EQ(::listen(other, 0), 0);
  std::vector<int> queued;
  for (;;) {
    const int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(c, 0);
    if (::connect(c, reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un)) != 0) {
      ::close(c);
      break;
    }
    queued.push_back(c);
    ASSERT_LT(queued.size(), 64u) << "the queue never filled";
  }

  platform::RunLoop loop;
  platform::WorkerPool work(2);
  auto defaults = platform::UserDefaults::inMemory();
  platform::MemoryKeychainStore keychain;
  PasswordsBridgeParts parts;
  parts.loop = &loop;
  parts.work = &work;
  parts.paths = &paths;
  parts.defaults = defaults.get();
  parts.keychain = &keychain;
  parts.helpersFolder = root;
  parts.version = "1 (?)";
  parts.log = [this](const std::string& l) {
    std::lock_guard g(linesLock);
    lines.push_back(l);
  };
  auto bridge = PasswordsBridgeWiring::start(std::move(parts));
  EXPECT_EQ(bridgeLines(), std::vector<std::string>{}) << "the launch waited for the start";

  // The other copy takes a connection off its queue: the waiting probe gets through.
  const int taken = ::accept(other, nullptr, nullptr);
  EXPECT_GE(taken, 0);
  EXPECT_TRUE(waitForLine("Halvo Passwords: bridge not started (another Halvo is already answering the browsers)"));
  EXPECT_TRUE(std::filesystem::exists(socket)) << "the other copy's socket was removed";
  bridge.reset();
  if (taken >= 0) ::close(taken);
  for (int c : queued) ::close(c);
  ::close(other);
}

}  // namespace
}  // namespace halvo
