// The bridge wire on socket pairs, the peer check on stand-in facts, and the server on a
// temp socket: deadlines, refusals, held connections and one honest fill round trip.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "passwords/bridge/PasswordsBridgeRouter.hpp"
#include "passwords/bridge/PasswordsBridgeServer.hpp"
#include "passwords/bridge/PasswordsBridgeWire.hpp"
#include "passwords/vault/FakePasswordsVault.hpp"
#include "platform/RunLoop.hpp"
#include "platform/WorkerPool.hpp"

using namespace halvo;
using namespace std::chrono_literals;
using Json = nlohmann::json;
using Wire = PasswordsBridgeWire;
using WireCase = PasswordsBridgeWireError::Case;

namespace {

struct Pair {
  int a = -1, b = -1;
  Pair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    a = fds[0];
    b = fds[1];
  }
  ~Pair() {
    if (a >= 0) ::close(a);
    if (b >= 0) ::close(b);
  }
};

bool nothingWaiting(int fd) {
  char c;
  return ::recv(fd, &c, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
}

}  // namespace

TEST(PasswordsBridgeWire, FramesAtTheCapAndOverIt) {
  {
    Pair p;
    const std::string payload(Wire::frameCap, 'x');
    auto reader = std::async(std::launch::async, [&] { return Wire::readFrame(p.b); });
    ASSERT_TRUE(Wire::writeFrame(p.a, payload));
    auto got = reader.get();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), Wire::frameCap);
  }
  {
    Pair p;
    auto refused = Wire::writeFrame(p.a, std::string(Wire::frameCap + 1, 'x'));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, WireCase::tooLarge);
    EXPECT_EQ(refused.error().count, 65537);
    EXPECT_TRUE(nothingWaiting(p.b)) << "bytes of an oversized frame reached the socket";
  }
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<WireCase> error;
    std::size_t size;
  };
  const std::vector<Case> reads{
      {"65,536 announced, none sent yet: read waits for it", std::string("\x00\x01\x00\x01", 4), WireCase::tooLarge, 0},
      {"an empty frame", std::string("\x00\x00\x00\x00", 4), std::nullopt, 0},
      {"closed after half the header", std::string("\x00\x00", 2), WireCase::closed, 0},
  };
  for (const auto& c : reads) {
    Pair p;
    ASSERT_EQ(::write(p.a, c.bytes.data(), c.bytes.size()), ssize_t(c.bytes.size()));
    ::shutdown(p.a, SHUT_WR);
    auto got = Wire::readFrame(p.b);
    if (c.error) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().kind, *c.error) << c.name;
    } else {
      ASSERT_TRUE(got) << c.name;
      EXPECT_EQ(got->size(), c.size) << c.name;
    }
  }
}

TEST(PasswordsBridgeWire, AddressesAndUnreachableSockets) {
  EXPECT_TRUE(Wire::makeAddress(std::string(103, 'a')));
  auto tooLong = Wire::makeAddress(std::string(104, 'a'));
  ASSERT_FALSE(tooLong);
  EXPECT_EQ(tooLong.error().description(), "socket path is 104 bytes, over 103");
  const auto dir = std::filesystem::temp_directory_path() / ("bridge-wire-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto missing = Wire::connect((dir / "none").string(), 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().errnum, ENOENT);
  // A socket file nobody listens on.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  auto address = Wire::makeAddress((dir / "dead").string());
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un)), 0);
  ::close(fd);
  auto refused = Wire::connect((dir / "dead").string(), 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().call, "connect");
  EXPECT_EQ(refused.error().errnum, ECONNREFUSED);
  std::filesystem::remove_all(dir);
}

TEST(PasswordsBridgePeerCheck, OnlyOurHelpersOfOurUidAndStillTheSameProcess) {
  using Check = PasswordsBridgePeerCheck;
  const Check::FileIdentity autofillExe{1, 10}, hostExe{1, 11}, testExe{1, 99};
  struct Case {
    const char* name;
    std::uint32_t uid;
    Check::FileIdentity exe;
    double started;
    bool alive;
    std::optional<std::string> refusal;  // none: allowed
  };
  const std::vector<Case> cases{
      {"the built halvo-autofill", 1000, autofillExe, 5, true, std::nullopt},
      {"the test binary", 1000, testExe, 5, true, "halvo_passwords_tests is not a Halvo client"},
      {"another user's helper", 1001, autofillExe, 5, true, "halvo_passwords_tests fails the requirement (uid 1001)"},
      {"a pid given again after the accept", 1000, autofillExe, 50, true, "no code object"},
      {"a peer gone since", 1000, autofillExe, 5, false, "no code object"},
  };
  for (const auto& c : cases) {
    Check::Seams s;
    s.credentials = [&](int) -> platform::Result<Check::Credentials, int> { return Check::Credentials{4242, c.uid}; };
    s.ourUid = [] { return 1000u; };
    s.hold = [&](std::int32_t) -> std::function<bool()> { return [&] { return c.alive; }; };
    s.bootNow = [] { return 10.0; };
    s.startTime = [&](std::int32_t) { return std::optional<double>(c.started); };
    s.executable = [&](std::int32_t) { return std::optional(c.exe); };
    s.executablePath = [](std::int32_t) { return std::optional<std::string>("/build/halvo_passwords_tests"); };
    s.parent = [](std::int32_t) { return std::optional<std::int32_t>(1); };
    s.helper = [&](PasswordsBridgePeer::Client k) {
      return std::optional(k == PasswordsBridgePeer::Client::autofill ? autofillExe : hostExe);
    };
    Check check(s);
    const auto r = check.check(3);
    if (!c.refusal) {
      EXPECT_EQ(r.kind, Check::Result::Case::allowed) << c.name << ": " << r.reason;
      EXPECT_EQ(r.peer.label(), "AutoFill");
    } else {
      EXPECT_EQ(r, Check::Result::refused(4242, *c.refusal)) << c.name;
    }
  }
}

// AutoFill names no browser, whoever started it. The Chromium host names its parent when
// that is a browser of the table; plain Chromium has no row, and is said once a parent.
TEST(PasswordsBridgePeerCheck, OnlyTheChromiumHostNamesAKnownParentBrowser) {
  using Check = PasswordsBridgePeerCheck;
  const Check::FileIdentity autofillExe{1, 10}, hostExe{1, 11};
  const std::string unknown =
      "Halvo Passwords: Chromium host started by chromium (team none), not a browser Halvo knows";
  const std::string broken = "Halvo Passwords: Chromium host started by an unsigned or broken parent (pid 77)";
  struct Case {
    Check::FileIdentity client;
    const char* parent;  // none: its executable cannot be read
    std::optional<PasswordsBrowser> browser;
    const char* label;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases{
      {autofillExe, "/opt/google/chrome/chrome", std::nullopt, "AutoFill", {}},
      {autofillExe, "/usr/bin/bash", std::nullopt, "AutoFill", {}},
      {hostExe, "/opt/google/chrome/chrome", PasswordsBrowser::chrome, "Chrome 131", {}},
      {hostExe, "/opt/brave.com/brave/brave", PasswordsBrowser::brave, "Brave 131", {}},
      {hostExe, "/opt/vivaldi/vivaldi-bin", PasswordsBrowser::vivaldi, "Vivaldi 131", {}},
      {hostExe, "/usr/lib/chromium/chromium", std::nullopt, "an unknown browser", {unknown}},
      {hostExe, nullptr, std::nullopt, "an unknown browser", {broken}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parent ? c.parent : "(unreadable)");
    Check::Seams s;
    s.credentials = [](int) -> platform::Result<Check::Credentials, int> { return Check::Credentials{4242, 1000}; };
    s.ourUid = [] { return 1000u; };
    s.hold = [](std::int32_t) -> std::function<bool()> { return [] { return true; }; };
    s.bootNow = [] { return 10.0; };
    s.startTime = [](std::int32_t) { return std::optional<double>(5); };
    s.executable = [&](std::int32_t) { return std::optional(c.client); };
    s.executablePath = [&](std::int32_t pid) -> std::optional<std::string> {
      if (pid == 4242) return "/usr/lib/halvo/halvo-client";
      if (!c.parent) return std::nullopt;
      return c.parent;
    };
    s.parent = [](std::int32_t) { return std::optional<std::int32_t>(77); };
    s.helper = [&](PasswordsBridgePeer::Client k) {
      return std::optional(k == PasswordsBridgePeer::Client::autofill ? autofillExe : hostExe);
    };
    s.packageVersion = [](const std::string&) { return std::optional<std::string>("131.0.6778.85-1"); };
    std::vector<std::string> lines;
    s.log = [&](const std::string& l) { lines.push_back(l); };
    Check check(s);
    // The same parent twice: its line once.
    for (int i = 0; i < 2; ++i) {
      const auto r = check.check(3);
      ASSERT_EQ(r.kind, Check::Result::Case::allowed) << r.reason;
      EXPECT_EQ(r.peer.browser, c.browser);
      EXPECT_EQ(r.peer.label(), c.label);
    }
    EXPECT_EQ(lines, c.lines);
  }
}

// A browser's version is read once and kept; a read that failed is no version for now,
// and is read again at the next connection.
TEST(PasswordsBridgePeerCheck, KeepsOnlyAVersionThatWasRead) {
  using Check = PasswordsBridgePeerCheck;
  Check::Seams s;
  s.parent = [](std::int32_t) { return std::optional<std::int32_t>(77); };
  s.executablePath = [](std::int32_t) { return std::optional<std::string>("/opt/google/chrome/chrome"); };
  std::vector<std::optional<std::string>> answers{std::nullopt, "131.0.6778.85-1", "132.0.1-1"};
  std::size_t asked = 0;
  s.packageVersion = [&](const std::string&) { return answers[std::min(asked++, answers.size() - 1)]; };
  Check check(s);
  const std::optional<std::string> expected[] = {std::nullopt, "131.0.6778.85-1", "131.0.6778.85-1"};
  for (const auto& version : expected) {
    const auto [browser, got] = check.parentBrowser(4242);
    EXPECT_EQ(browser, PasswordsBrowser::chrome);
    EXPECT_EQ(got, version);
  }
  EXPECT_EQ(asked, 2u);
}

// A check finished apart from its accept measures the peer against the time it began: a
// process whose number was given again in between is refused, however late the rest runs.
TEST(PasswordsBridgePeerCheck, TheAcceptTimeIsTheCheckBeginning) {
  using Check = PasswordsBridgePeerCheck;
  const Check::FileIdentity autofillExe{1, 10};
  double now = 10, started = 12;
  Check::Seams s;
  s.credentials = [](int) -> platform::Result<Check::Credentials, int> { return Check::Credentials{4242, 1000}; };
  s.ourUid = [] { return 1000u; };
  s.hold = [](std::int32_t) -> std::function<bool()> { return [] { return true; }; };
  s.bootNow = [&] { return now; };
  s.startTime = [&](std::int32_t) { return std::optional<double>(started); };
  s.executable = [&](std::int32_t) { return std::optional(autofillExe); };
  s.executablePath = [](std::int32_t) { return std::optional<std::string>("/usr/lib/halvo/halvo-autofill"); };
  s.helper = [&](PasswordsBridgePeer::Client k) {
    return k == PasswordsBridgePeer::Client::autofill ? std::optional(autofillExe) : std::nullopt;
  };
  Check check(s);
  const auto begun = check.begin(3);
  now = 20;  // the rest runs later, after the number went to a process started at 12
  EXPECT_EQ(check.finish(begun), Check::Result::refused(4242, "no code object"));
  started = 9;
  EXPECT_EQ(check.finish(begun).kind, Check::Result::Case::allowed);
}

namespace {

struct ServerFixture : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::atomic<std::int64_t> steadyMs{0};
  std::filesystem::path dir;
  std::string path;
  std::shared_ptr<FakePasswordsVault> vault;
  std::shared_ptr<PasswordsBridgeRouter> router;
  std::unique_ptr<PasswordsBridgeServer> server;
  std::mutex linesLock;
  std::vector<std::string> lines;
  std::atomic<bool> refuseAll{false};
  std::atomic<bool> asChromium{false};
  // While set, the peer check of the next connection holds the loop until released.
  std::atomic<bool> holdNextCheck{false}, checkHeld{false}, checkReleased{false};
  std::promise<void> releaseCheck;
  std::shared_future<void> released = releaseCheck.get_future().share();
  // Where the peer checks finish, as the program's pool does.
  platform::WorkerPool checks{3};
  std::string loginID;
  static constexpr const char* kExtension = "abcdefghijklmnopabcdefghijklmnop";

  void SetUp() override {
    char tmpl[] = "/tmp/bridge-XXXXXX";
    dir = ::mkdtemp(tmpl);
    path = (dir / "b").string();
    vault = std::make_shared<FakePasswordsVault>(FakePasswordsVault::Contents{}, [this] { return clock.wallNow(); });
    PasswordsLoginDraft d;
    d.title = "Example";
    d.websites = {"https://example.test"};
    d.username = "ann";
    d.password = "secret";
    std::optional<PasswordsWriteResult<PasswordsLoginSummary>> saved;
    platform::spawn(loop, vault->save(d), [&](auto r) { saved = std::move(r); });
    loop.runUntilIdle();
    loginID = (*saved)->id;
    auto pairing = std::make_shared<PasswordsChromiumPairing>(
        std::make_shared<PasswordsChromiumPairing::MemoryPairs>(), [] { return std::chrono::system_clock::now(); },
        [] { return platform::Bytes(16, 1); }, nullptr);
    router = std::make_shared<PasswordsBridgeRouter>(PasswordsBridgeRouter::Config{pairing, {}, "1", {kExtension}, nullptr});
    PasswordsBridgeRouter::Services s;
    s.reader = vault;
    router->setServices(s);
    server = std::make_unique<PasswordsBridgeServer>(router, seams());
  }
  // `checksApart` false: the checks finish on the bridge thread, which a held one holds.
  PasswordsBridgeServer::Seams seams(bool checksApart = true) {
    PasswordsBridgeServer::Seams s;
    s.peerCheck = [this](int) {
      return std::function<PasswordsBridgePeerCheck::Result()>([this] {
        if (holdNextCheck.exchange(false)) {
          checkHeld = true;
          released.wait();
        }
        if (refuseAll) return PasswordsBridgePeerCheck::Result::refused(7, "stranger is not a Halvo client");
        if (asChromium)
          return PasswordsBridgePeerCheck::Result::allowed(
              {PasswordsBridgePeer::Client::chromium, PasswordsBrowser::chrome, "131.0.6778.86"});
        return PasswordsBridgePeerCheck::Result::allowed({PasswordsBridgePeer::Client::autofill, {}, {}});
      });
    };
    s.checks = checksApart ? &checks : nullptr;
    s.now = [this] { return PasswordsBridgeServer::SteadyTime{} + std::chrono::milliseconds(steadyMs.load()); };
    s.main = &loop;
    s.log = [this](const std::string& l) {
      std::lock_guard g(linesLock);
      lines.push_back(l);
    };
    return s;
  }
  void TearDown() override {
    release();  // a failed test must not leave the loop stuck for the server's stop
    server.reset();
    std::filesystem::remove_all(dir);
  }
  // A round trip on a thread of its own while the loop serves the router.
  // The flag is set before the wake: a future is ready only once its function has returned,
  // after the wake, and the loop would sleep on.
  PasswordsBridgeWire::Result<Json> exchange(const Json& request) {
    std::atomic<bool> done{false};
    auto reply = std::async(std::launch::async, [&] {
      auto r = Wire::roundTrip(request, path, 5);
      done = true;
      loop.post([] {});  // wakes the wait below
      return r;
    });
    loop.runUntil([&] { return done.load(); }, 10s);
    return reply.get();
  }
  // A reply read on a thread of its own while the loop serves the router.
  PasswordsBridgeWire::Result<PasswordsBridgeWire::Bytes> readReply(int fd) {
    std::atomic<bool> done{false};
    auto read = std::async(std::launch::async, [&] {
      auto r = Wire::readFrame(fd);
      done = true;
      loop.post([] {});  // wakes the wait below
      return r;
    });
    loop.runUntil([&] { return done.load(); }, 10s);
    return read.get();
  }
  int connectRaw() {
    auto fd = Wire::connect(path, 5);
    EXPECT_TRUE(fd);
    return fd ? *fd : -1;
  }
  bool closedByServer(int fd) {
    char c;
    // Waits (bounded by the 5 s receive time-out) for the server's close.
    return ::recv(fd, &c, 1, 0) == 0;
  }
  void release() {
    if (!checkReleased.exchange(true)) releaseCheck.set_value();
  }
  // Static: called while a test holds every descriptor, where UBSan's check of a member
  // call's object (it opens a pipe to read the object's type) would fail and stop the run.
  static bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(10ms);
    return done();
  }
};

}  // namespace

TEST_F(ServerFixture, AnHonestFillAndTheRefusals) {
  ASSERT_EQ(server->start(path).kind, PasswordsBridgeServer::State::Case::listening);
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto filled = exchange(Json{{"type", "fill"}, {"v", 1}, {"url", "https://example.test/"}, {"loginID", loginID}});
  ASSERT_TRUE(filled) << filled.error().description();
  EXPECT_EQ((*filled)["password"], "secret");

  {  // 65,537 announced: tooLarge before any payload byte is read.
    const int fd = connectRaw();
    const unsigned char header[4] = {0, 1, 0, 1};
    ASSERT_EQ(::write(fd, header, 4), 4);
    auto reply = Wire::readFrame(fd);
    ASSERT_TRUE(reply);
    EXPECT_EQ(std::string(reply->begin(), reply->end()), R"({"error":"tooLarge"})");
    ::close(fd);
  }
  for (const std::string body : {"", "[1,2]", "not json"}) {
    const int fd = connectRaw();
    ASSERT_TRUE(Wire::writeFrame(fd, body));
    auto reply = Wire::readFrame(fd);
    ASSERT_TRUE(reply) << body;
    EXPECT_EQ(std::string(reply->begin(), reply->end()), R"({"error":"badRequest"})") << body;
    ::close(fd);
  }
  refuseAll = true;
  const int fd = connectRaw();
  EXPECT_TRUE(closedByServer(fd)) << "a refused peer got bytes";
  ::close(fd);
}

// The threads of this process named `name` now.
int bridgeServerThreadsNamed(const std::string& name) {
  int n = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string got;
    std::getline(comm, got);
    n += got == name;
  }
  return n;
}

// Listening costs one thread, the loop's; the closer's comes with the first socket dropped.
TEST_F(ServerFixture, TheCloserThreadIsMadeWithTheFirstDroppedSocket) {
  ASSERT_EQ(server->start(path).kind, PasswordsBridgeServer::State::Case::listening);
  EXPECT_TRUE(waitFor([] { return bridgeServerThreadsNamed("Halvo bridge") == 1; }));
  EXPECT_EQ(bridgeServerThreadsNamed("Halvo closer"), 0);
  refuseAll = true;
  const int fd = connectRaw();
  EXPECT_TRUE(closedByServer(fd));
  ::close(fd);
  EXPECT_TRUE(waitFor([] { return bridgeServerThreadsNamed("Halvo closer") == 1; }));
}

// Two seconds from the accept for the whole frame, however much of it has come.
TEST_F(ServerFixture, APeerHasTwoSecondsForItsWholeFrame) {
  ASSERT_EQ(server->start(path).kind, PasswordsBridgeServer::State::Case::listening);
  const std::int64_t frame = std::chrono::milliseconds(PasswordsBridgeServer::frameDeadline).count();
  struct Case {
    const char* what;
    std::string sent;
    std::int64_t deadlineMs;
  };
  const Case cases[] = {
      {"nothing", "", frame},
      {"half its length", std::string("\0\0", 2), frame},
      {"its length and part of its frame", std::string("\0\0\0\x0a{\"ty", 8), frame},
  };
  for (const auto& c : cases) {
    const int fd = connectRaw();
    if (!c.sent.empty()) {
      ASSERT_EQ(::write(fd, c.sent.data(), c.sent.size()), ssize_t(c.sent.size())) << c.what;
    }
    ASSERT_TRUE(waitFor([&] { return server->counts().pending == 1; })) << c.what;
    steadyMs += c.deadlineMs - 1;
    server->wake();
    // A whole exchange after the wake: the loop has looked at its deadlines by its end.
    ASSERT_TRUE(exchange(Json{{"type", "ping"}})) << c.what;
    EXPECT_EQ(server->counts().pending, 1u) << c.what << ": dropped before its deadline";
    steadyMs += 1;
    server->wake();
    EXPECT_TRUE(closedByServer(fd)) << c.what << ": kept past its deadline";
    ::close(fd);
    ASSERT_TRUE(waitFor([&] { return server->counts().pending == 0; })) << c.what;
  }
}

TEST_F(ServerFixture, AFrameLongerThanOneTurnsReadBudgetIsReadOverSeveralTurns) {
  ASSERT_EQ(server->start(path).kind, PasswordsBridgeServer::State::Case::listening);
  // Sent in one write, so all of it waits in the socket when the loop first reads it.
  const std::string pad(3 * PasswordsBridgeServer::readBudget + 17, 'x');
  auto filled = exchange(
      Json{{"type", "fill"}, {"v", 1}, {"url", "https://example.test/"}, {"loginID", loginID}, {"pad", pad}});
  ASSERT_TRUE(filled) << filled.error().description();
  EXPECT_EQ((*filled)["password"], "secret");
}

TEST_F(ServerFixture, ManyWaitingPeersAreAllKeptUntilTheirFramesCome) {
  ASSERT_EQ(server->start(path).kind, PasswordsBridgeServer::State::Case::listening);
  // More than a thousand at once: only the frame's deadline, never their number, drops one.
  constexpr std::size_t kWaiting = 1100;
  std::vector<int> fds;
  for (std::size_t i = 0; i < kWaiting; ++i) fds.push_back(connectRaw());
  ASSERT_TRUE(waitFor([&] { return server->counts().pending == kWaiting; }));
  // The oldest, which has sent nothing until now, is answered when its frame comes.
  ASSERT_TRUE(Wire::writeFrame(fds.front(), Json{{"type", "ping"}, {"v", 1}}.dump()));
  auto answer = readReply(fds.front());
  ASSERT_TRUE(answer) << "the oldest waiting peer was dropped: " << answer.error().description();
  EXPECT_EQ(Json::parse(answer->begin(), answer->end())["type"], "pong");
  EXPECT_EQ(server->counts().pending, kWaiting - 1);
  for (int fd : fds) ::close(fd);
  EXPECT_TRUE(waitFor([&] { return server->counts().open == 0; }));
}

TEST_F(ServerFixture, StaleSocketsAnotherHalvoAndAFolderOthersMayRead) {
  {  // A socket file of a run that ended is replaced.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    auto address = Wire::makeAddress(path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un)), 0);
    ::close(fd);
  }
  ASSERT_EQ(server->start(path).kind, PasswordsBridgeServer::State::Case::listening);
  PasswordsBridgeServer second(router, seams());
  EXPECT_EQ(second.start(path).kind, PasswordsBridgeServer::State::Case::anotherHalvoListening);
  EXPECT_TRUE(std::filesystem::exists(path)) << "the second copy removed the first one's socket";
  const auto open = dir / "open";
  std::filesystem::create_directories(open);
  ::chmod(open.c_str(), 0755);
  // The folder's mode is not what guards the bridge (the peer check is): it listens, and
  // its socket is still ours alone.
  PasswordsBridgeServer third(router, seams());
  const auto state = third.start(open / "b");
  EXPECT_EQ(state.kind, PasswordsBridgeServer::State::Case::listening);
  struct stat st{};
  ASSERT_EQ(::stat((open / "b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ServerFixture, AReplyDoesNotWaitForTheLoopBusyWithAnotherPeer) {
  server = std::make_unique<PasswordsBridgeServer>(router, seams(false));
  ASSERT_EQ(server->start(path).kind, PasswordsBridgeServer::State::Case::listening);
  std::atomic<bool> done{false};
  auto reply = std::async(std::launch::async, [&] {
    auto r = Wire::roundTrip(Json{{"type", "fill"}, {"v", 1}, {"url", "https://example.test/"}, {"loginID", loginID}},
                             path, 5);
    done = true;
    loop.post([] {});
    return r;
  });
  // The request is with the router (the main loop has not run yet)...
  ASSERT_TRUE(waitFor([&] {
    const auto c = server->counts();
    return c.open == 1 && c.pending == 0;
  }));
  // ...when the loop gets stuck in the next peer's check.
  holdNextCheck = true;
  const int other = connectRaw();
  ASSERT_TRUE(waitFor([&] { return checkHeld.load(); }));
  loop.runUntil([&] { return done.load(); }, 10s);
  ASSERT_TRUE(done) << "the reply waited for the loop";
  auto filled = reply.get();
  ASSERT_TRUE(filled) << filled.error().description();
  EXPECT_EQ((*filled)["password"], "secret");
  release();
  ::close(other);
}

// A peer check that waits (a browser's version from the package database) holds up no
// one else: the next connection is accepted and answered meanwhile, and the waiting one
// is served once its check is done.
TEST_F(ServerFixture, ASlowPeerCheckHoldsUpNeitherAcceptingNorOtherRequests) {
  ASSERT_EQ(server->start(path).kind, PasswordsBridgeServer::State::Case::listening);
  holdNextCheck = true;
  const int slow = connectRaw();
  ASSERT_TRUE(waitFor([&] { return checkHeld.load(); }));
  ASSERT_TRUE(Wire::writeFrame(slow, Json{{"type", "ping"}, {"v", 1}}.dump()));
  auto other = exchange(Json{{"type", "ping"}, {"v", 1}});
  ASSERT_TRUE(other) << "the next peer waited for the held check: " << other.error().description();
  EXPECT_EQ((*other)["type"], "pong");
  release();
  auto answer = readReply(slow);
  ASSERT_TRUE(answer) << answer.error().description();
  EXPECT_EQ(Json::parse(answer->begin(), answer->end())["type"], "pong");
  ::close(slow);
}

// Launched, the server starts on its own thread, once however often it is launched.
TEST_F(ServerFixture, LaunchedTwiceItListensOnce) {
  server->launch(path);
  server->launch(path);
  ASSERT_TRUE(waitFor([&] { return server->state().kind == PasswordsBridgeServer::State::Case::listening; }));
  auto pong = exchange(Json{{"type", "ping"}, {"v", 1}});
  ASSERT_TRUE(pong) << pong.error().description();
  EXPECT_EQ(server->start(path).kind, PasswordsBridgeServer::State::Case::listening);
  std::lock_guard g(linesLock);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Halvo Passwords: bridge listening (protocol 1)"), 1);
  EXPECT_EQ(bridgeServerThreadsNamed("Halvo bridge"), 1);
}

TEST_F(ServerFixture, EverySubscriberOfOneBrowserStaysOpenForItsPushes) {
  ASSERT_EQ(server->start(path).kind, PasswordsBridgeServer::State::Case::listening);
  asChromium = true;
  auto keyText = [](std::size_t i) { return std::string(1, char('A' + i)) + std::string(42, 'A'); };
  // Seventeen ports of one browser (as many tabs): each lives until its peer closes it.
  constexpr std::size_t kPorts = 17;
  std::vector<int> fds;
  for (std::size_t i = 0; i < kPorts; ++i) {
    const int fd = connectRaw();
    const Json subscribe{{"type", "subscribe"}, {"v", 1}, {"origin", std::string("chrome-extension://") + kExtension + "/"},
                         {"pairKey", keyText(i)}};
    ASSERT_TRUE(Wire::writeFrame(fd, subscribe.dump()));
    std::atomic<bool> done{false};
    auto read = std::async(std::launch::async, [&] {
      auto r = Wire::readFrame(fd);
      done = true;
      loop.post([] {});
      return r;
    });
    loop.runUntil([&] { return done.load(); }, 10s);
    auto frame = read.get();
    ASSERT_TRUE(frame) << i << ": " << frame.error().description();
    EXPECT_EQ(Json::parse(frame->begin(), frame->end())["type"], "subscribed") << i;
    fds.push_back(fd);
  }
  EXPECT_TRUE(waitFor([&] { return server->counts().subscribers == kPorts; })) << "a subscriber was dropped";
  // A push reaches the subscriber whose key was paired, and only it: the oldest and the newest.
  for (const std::size_t to : {std::size_t{0}, kPorts - 1}) {
    const auto key = PasswordsChromiumPairing::decodeExtensionKey(keyText(to));
    ASSERT_TRUE(key);
    server->broadcast(PasswordsBridgePush::paired(PasswordsChromiumPairing::keyHash(*key)));
    auto pushed = Wire::readFrame(fds[to]);
    ASSERT_TRUE(pushed) << to << ": " << pushed.error().description();
    EXPECT_EQ(std::string(pushed->begin(), pushed->end()), R"({"type":"paired"})");
    char c;
    EXPECT_EQ(::recv(fds[1], &c, 1, MSG_DONTWAIT), -1) << "a push went to another key's subscriber";
    EXPECT_EQ(errno, EAGAIN);
  }
  for (int fd : fds) ::close(fd);
  EXPECT_TRUE(waitFor([&] { return server->counts().open == 0; }));
}

TEST_F(ServerFixture, OutOfDescriptorsTheListeningSocketRestsAndThenAcceptsAgain) {
  ASSERT_EQ(server->start(path).kind, PasswordsBridgeServer::State::Case::listening);
  const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  auto address = Wire::makeAddress(path);
  ASSERT_TRUE(address);
  // Every descriptor number below the limit taken: the server's accept has none to give.
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  const int lowest = ::fcntl(client, F_DUPFD_CLOEXEC, 0);
  ASSERT_GE(lowest, 0);
  ::close(lowest);
  rlimit tight = old;
  tight.rlim_cur = rlim_t(lowest);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  const int connected = ::connect(client, reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un));
  const bool rested = connected == 0 && waitFor([&] { return server->counts().acceptResting; });
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
  ASSERT_EQ(connected, 0) << std::strerror(errno);
  ASSERT_TRUE(rested) << "the loop went on accepting with no descriptor to accept into";
  // Still resting while its time has not passed, with room again.
  server->wake();
  ASSERT_TRUE(Wire::writeFrame(client, Json{{"type", "ping"}, {"v", 1}}.dump()));
  EXPECT_TRUE(server->counts().acceptResting);
  EXPECT_EQ(server->counts().open, 0u);
  steadyMs += PasswordsBridgeServer::acceptPause.count();
  server->wake();
  auto answer = readReply(client);
  ASSERT_TRUE(answer) << answer.error().description();
  EXPECT_EQ(Json::parse(answer->begin(), answer->end())["type"], "pong");
  EXPECT_FALSE(server->counts().acceptResting);
  ::close(client);
  std::lock_guard g(linesLock);
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "Halvo Passwords: bridge cannot accept (Too many open files; trying again in 100 ms)"),
            1);
}
