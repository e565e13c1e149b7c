// A send survives being killed: this test binary, started again as a driver process,
// runs Ada's Mac against the stand-in over loopback HTTP and is SIGKILLed at random
// moments between the send and its completion, then started again. The drop is created
// once (the same stored request each time), no chunk the server received is sent again,
// the file key never reaches engine.json, and Ben's Mac never lists a drop it cannot open.
// HALVO_DROP_SEND_KILL_RUNS=1000 for the long run.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string_view>
#include <thread>

#include "drop/crypto/DropChunks.hpp"
#include "drop/engine/DropEngine.hpp"
#include "drop/tests/DropEngineFixture.hpp"
#include "platform/Http.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/WorkerPool.hpp"

extern char** environ;

namespace halvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kDriverVariable = "HALVO_DROP_SEND_DRIVER";
const std::string kAda = "pidAda0000000000000000";
const std::string kBen = "pidBen0000000000000000";

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The driver: one launch of Ada's Mac. It sends the file once (when its journal holds no
// job yet), lets the job run, and writes how it ended into "result".
TEST(DropSendKill, Driver) {
  const char* folder = std::getenv(kDriverVariable);
  if (!folder) return;  // only as the driver process
  const fs::path home = folder;
  const int port = std::atoi(std::getenv("HALVO_DROP_SEND_PORT"));
  platform::RunLoop loop;
  platform::CurlHttp curl;
  const SyncOrigin origin{"http", "127.0.0.1", port};
  HttpSyncTransport transport{curl, origin, kDropTransportCeilingBytes};
  platform::FileKeychainStore keychain(home / "keychain");
  KeychainDropSecrets secrets(keychain, "halvo-test");
  DropJournalFile journal(DropJournalFile::standardPath(home / "data"), loop.clock());
  droptest::ScriptedNetwork network;
  droptest::ScriptedHints hints;
  droptest::ScriptedClockwork clockwork;
  std::ofstream log(home / "log", std::ios::app);
  DropEngineEnvironment env;
  env.config = {origin, "macos/6.7.0 (700)"};
  env.transport = &transport;
  env.session = dropSessionAtHand([] { return std::optional<std::string>("tokAda"); });
  env.secrets = &secrets;
  env.journal = &journal;
  env.downloads = home / "Downloads";
  env.staging = journal.path().parent_path() / std::string(kDropStagingFolder);
  env.loop = &loop;
  env.log = [&log](const std::string& line) { log << line << "\n" << std::flush; };
  env.random = [](std::size_t n) { return platform::randomBytes(n); };
  env.macName = "MacBook Air";
  env.keychain = &keychain;
  env.keychainService = "halvo-test";
  env.worker = &loop;
  platform::WorkerPool offLoop{2};
  env.offLoop = &offLoop;
  env.mimeType = [](std::string_view) { return std::string(); };
  DropEngine engine(std::move(env), network, &hints, &clockwork);
  engine.start();
  ASSERT_TRUE(loop.runUntil([&] { return engine.registered() && !engine.friends().empty(); }, 20s));
  // A new send when nothing is on its way (unless told to only finish).
  const auto idle = [&] {
    const auto& jobs = engine.journal().jobs;
    return jobs.empty() || (jobs.front().stage != DropJob::Stage::preparing && jobs.front().stage != DropJob::Stage::uploading);
  };
  if (idle() && !std::getenv("HALVO_DROP_SEND_ONLY_FINISH")) {
    bool sent = false;
    platform::spawn(loop, engine.send({home / "film.bin"}, DropRecipient::toFriend(kBen)),
                    [&](DropOutcome<std::string>) { sent = true; });
    ASSERT_TRUE(loop.runUntil([&] { return sent; }, 20s));
  }
  if (engine.journal().jobs.empty()) return;
  const std::string id = engine.journal().jobs.front().dropId;
  ASSERT_TRUE(loop.runUntil([&] { return idle() && !engine.running(id); }, 60s));
}

pid_t startDriver(const fs::path& home, int port, bool onlyFinish = false) {
  std::vector<std::string> vars;
  // Not this run's GoogleTest shard: the driver is one test of its own, whichever shard.
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("GTEST_")) vars.emplace_back(*e);
  if (onlyFinish) vars.push_back("HALVO_DROP_SEND_ONLY_FINISH=1");
  vars.push_back(std::string(kDriverVariable) + "=" + home.string());
  vars.push_back("HALVO_DROP_SEND_PORT=" + std::to_string(port));
  std::vector<char*> envp;
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string exe = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=DropSendKill.Driver";
  std::vector<char*> argv{exe.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int started = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return started == 0 ? pid : -1;
}

TEST(DropSendKill, ASendKilledAtRandomMomentsResumesAndEndsOnce) {
  int runs = 24;
  if (const char* text = std::getenv("HALVO_DROP_SEND_KILL_RUNS")) runs = std::max(1, std::atoi(text));
  test::DropStandIn service;
  platform::ManualClock clock{DropDate{} + std::chrono::seconds(1'798'365'600)};
  platform::RunLoop loop{clock};
  service.addAccount({kAda, "ada", 1234, "tokAda"});
  service.addAccount({kBen, "ben", 5678, "tokBen"});
  service.acceptRequest(service.addRequest(kAda, kBen));
  for (const auto& pid : {kAda, kBen}) service.setMeExtras(pid, {{"capabilities", {{"friends", true}}}});
  droptest::DropMacUnderTest benMac(loop, service, "tokBen");
  ASSERT_TRUE(droptest::finish(loop, clock, benMac.engine->refresh(), 5));

  platform::testing::TempDir home;
  std::string content(static_cast<std::size_t>(2 * kDropChunkBytes + 1000), '\0');
  std::mt19937 random(17);
  for (char& c : content) c = static_cast<char>(random());
  std::ofstream(home.path() / "film.bin", std::ios::binary) << content;

  // A moment among the job's own calls (create, upload query, chunks, complete), then a
  // random stretch of work.
  std::uniform_int_distribution<std::size_t> after(0, 3);
  std::uniform_int_distribution<int> spin(0, 20'000'000);
  int killed = 0, launches = 0;
  const auto check = [&](int run) {
    // No file key in the journal at any moment.
    platform::FileKeychainStore keychain(home.path() / "keychain");
    const std::string journal = readText(DropJournalFile::standardPath(home.path() / "data"));
    for (const auto& account : keychain.accounts("halvo-test").value_or(std::vector<std::string>{}))
      if (account.starts_with(kDropFileKeyPrefix)) {
        auto key = keychain.read("halvo-test", account);
        ASSERT_TRUE(key);
        EXPECT_EQ(journal.find(std::string(key->begin(), key->end())), std::string::npos) << "run " << run;
      }
    // Ben's Mac lists only what it can open.
    ASSERT_TRUE(droptest::finish(loop, clock, benMac.engine->refresh(), 5));
    for (const auto& a : benMac.engine->arrivals()) EXPECT_TRUE(benMac.engine->isOpened(a.id)) << "run " << run;
  };
  while (killed < runs) {
    ++launches;
    const std::size_t target = service.requestCount("/v1/drops") + after(random);
    const pid_t child = startDriver(home.path(), static_cast<int>(service.origin().port.value_or(0)));
    ASSERT_GT(child, 0);
    int status = 0;
    bool exited = false;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (service.requestCount("/v1/drops") < target && std::chrono::steady_clock::now() < until) {
      if (::waitpid(child, &status, WNOHANG) == child) {
        exited = true;
        break;
      }
      std::this_thread::yield();
    }
    if (!exited) {
      volatile int sink = 0;
      for (int k = spin(random); k > 0; --k) sink = sink + 1;
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      if (WIFSIGNALED(status)) ++killed;
    }
    check(launches);
  }
  // One last launch without a kill finishes what is on its way.
  const pid_t last = startDriver(home.path(), static_cast<int>(service.origin().port.value_or(0)), true);
  int lastStatus = 0;
  ::waitpid(last, &lastStatus, 0);
  check(launches + 1);

  // Every send ended uploaded; each drop was created from one stored request.
  DropJournalFile journalFile(DropJournalFile::standardPath(home.path() / "data"), clock);
  const DropJournal journal = journalFile.load([](const std::string&) {});
  ASSERT_FALSE(journal.jobs.empty()) << readText(home.path() / "log");
  for (const auto& job : journal.jobs)
    EXPECT_EQ(job.stage, DropJob::Stage::uploaded) << job.dropId << " " << job.failure.value_or("") << "\n"
                                                   << readText(home.path() / "log");
  std::map<std::string, std::vector<test::DropStandIn::Request>> creates;
  std::map<std::string, int> puts;
  for (const auto& r : service.requests()) {
    if (r.method == "POST" && r.path == "/v1/drops") creates[nlohmann::json::parse(r.body)["dropId"]].push_back(r);
    if (r.method == "PUT") ++puts[r.path];
  }
  EXPECT_EQ(service.dropCount(), creates.size());
  for (const auto& [id, tries] : creates)
    for (const auto& c : tries) {
      EXPECT_EQ(c.body, tries[0].body) << id;
      EXPECT_EQ(c.header("halvo-op"), tries[0].header("halvo-op")) << id;
    }
  EXPECT_EQ(creates.size(), journal.jobs.size()) << readText(home.path() / "log");
  EXPECT_EQ(puts.size(), 3 * journal.jobs.size());
  for (const auto& [path, count] : puts) EXPECT_EQ(count, 1) << path << " was sent again after the server had it";
  std::cout << "killed " << killed << " of " << launches << " launches over " << journal.jobs.size() << " sends\n";

  // Ben saves the same bytes.
  const std::string id = journal.jobs.front().dropId;
  ASSERT_TRUE(droptest::finish(loop, clock, benMac.engine->refresh(), 5));
  std::optional<DropOutcome<fs::path>> saved;
  platform::spawn(loop, benMac.engine->save(id), [&](DropOutcome<fs::path> r) { saved = std::move(r); });
  loop.runUntil([&] { return saved.has_value(); }, 30s);
  ASSERT_TRUE(saved && *saved);
  EXPECT_TRUE(readText(**saved) == content);
}

}  // namespace
}  // namespace halvo
