// A folder of many small files kept in Cloud and downloaded again through the local services
// (halvo-services in a process of its own, on a fresh state folder), by the program's own
// engines wired as the program wires them: parts sealed as they go out over lanes of their
// own clients, journals on disk, the download's partial-file ledger. Beside it, the same
// folder sealed as `tar | age` and opened again as `age -d | tar x`.
// HALVO_BENCH_DIR picks the folder (default /dev/shm), HALVO_BENCH_FILES the number of files
// (default 10,000, shaped as the launched road's: ten folders of a hundred weeks).
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/cloud_bench.hpp"
#include "cloud/CloudExport.hpp"
#include "cloud/CloudKeep.hpp"
#include "cloud/CloudPartLane.hpp"
#include "platform/CannotHappen.hpp"
#include "platform/Http.hpp"
#include "platform/Random.hpp"
#include "platform/RunLoop.hpp"
#include "platform/WorkerPool.hpp"
#include "vault/sync/SyncTransport.hpp"

namespace {

namespace fs = std::filesystem;
using namespace halvo;
using Json = nlohmann::json;

// The parts' lanes, each over a client of its own, as the program has them.
constexpr std::size_t kBenchLaneClients = 4;

// One request on a connection of its own: the status and the body.
std::pair<int, std::string> folderBenchCall(int port, const std::string& method, const std::string& target, const std::string& body,
                                            const std::string& session = {}) {
  // The request asks for the connection to be closed, so the end of the answer is the end of the
  // stream: the read loop runs until read gives nothing more and never looks at the answer's own
  // length.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) platform::cannotHappen("connect");
  // An empty session leaves out both the authorization and the device header, as the sign-in does,
  // having no token yet.
  const std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: application/json\r\n" +
                              (session.empty() ? std::string() : "Authorization: Bearer " + session + "\r\nHalvo-Device: bench-device\r\n") +
                              "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  // MSG_NOSIGNAL turns a connection closed by the other end into an error here, where SIGPIPE
  // would end the whole benchmark. A partly sent request counts as a failure too.
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) platform::cannotHappen("send");
  std::string answer;
  char buf[16 * 1024];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  const auto headEnd = answer.find("\r\n\r\n");
  // "HTTP/1.1 200" is 12 characters long, and anything shorter holds no status. Status 0 matches
  // no real answer, so callers that compare with 200 take it as a refusal.
  if (answer.size() < 12 || headEnd == std::string::npos) return {0, {}};
  // The status starts at offset 9, just after "HTTP/1.1 ", and atoi stops at the space behind it.
  // The body starts after the four bytes of the blank line.
  return {std::atoi(answer.c_str() + 9), answer.substr(headEnd + 4)};
}

// What the four benchmarks share: the source folder, the running services with their port and
// session, and the age key. The item id passes from the keep to the download, so it outlives any
// one benchmark.
struct FolderSetup {
  fs::path folder, source, state;
  std::size_t files = 0;
  std::int64_t bytes = 0;
  std::string agePublic;
  pid_t services = -1;
  int port = 0;
  std::string session;
  std::optional<std::string> itemId;  // the kept item, once kept

  // The setup is made at the first call and kept for the process. The exit handler is registered
  // after it is built, and exit work runs in reverse order, so the handler still finds it alive.
  static FolderSetup& get() {
    static FolderSetup s = make();
    static const bool cleanedAtExit = std::atexit([] {
      FolderSetup& me = get();
      // The guard matters because services starts at -1, and a kill of -1 signals every process
      // the user may signal. The child is waited for before the folder goes, so it cannot write
      // into it during the removal.
      if (me.services > 0) {
        ::kill(me.services, SIGKILL);
        ::waitpid(me.services, nullptr, 0);
      }
      // The form with an error code does not throw on a failed removal, which in an exit handler
      // would end the program.
      std::error_code ec;
      fs::remove_all(me.folder, ec);
    }) == 0;
    (void)cleanedAtExit;
    return s;
  }

  static FolderSetup make() {
    FolderSetup s;
    const char* dir = std::getenv("HALVO_BENCH_DIR");
    // mkdtemp writes the real name over the X characters in place, so this has to be a string of
    // our own that can be changed.
    std::string templ = std::string(dir && *dir ? dir : "/dev/shm") + "/halvo-bench-folder-XXXXXX";
    if (!mkdtemp(templ.data())) platform::cannotHappen("mkdtemp");
    s.folder = templ;
    const char* count = std::getenv("HALVO_BENCH_FILES");
    const int files = count && *count ? std::atoi(count) : 10'000;
    s.source = s.folder / "Notes";
    for (int i = 0; i < files; ++i) {
      // Note 1234 lands in the folder ending in 4, under week 34. The week's last digit is always
      // the folder's, so there are 100 week folders, each with 100 notes at the default count.
      const fs::path at = s.source / ("notes of " + std::string(40, 'a') + std::to_string(i % 10)) / ("week " + std::to_string(i % 100)) /
                          ("note " + std::string(40, 'f') + std::to_string(i) + ".txt");
      fs::create_directories(at.parent_path());
      const std::string text = "note " + std::to_string(i) + "\n";
      std::ofstream(at, std::ios::binary) << text;
      s.bytes += static_cast<std::int64_t>(text.size());
    }
    // One file far larger than the notes beside it. It is counted in the files below, making
    // 10,001 by default, the number the download is checked against.
    std::ofstream(s.source / "photo.raw", std::ios::binary) << std::string(300'000, 'p');
    s.bytes += 300'000;
    s.files = static_cast<std::size_t>(files) + 1;

    const fs::path identity = s.folder / "age.key";
    // Without age installed the command fails and the public key stays empty. The two age
    // benchmarks then skip themselves, and the Cloud ones still run.
    if (std::system(("age-keygen -o " + identity.string() + " 2>/dev/null").c_str()) == 0) {
      std::ifstream in(identity);
      // The prefix is 14 characters long, so the key starts at offset 14.
      for (std::string line; std::getline(in, line);)
        if (line.starts_with("# public key: ")) s.agePublic = line.substr(14);
    }

    s.state = s.folder / "services";
    int out[2];
    // Both ends close on exec, while the copies dup2 makes at 1 and 2 stay open. The services
    // therefore keep their output but hold no stray end of the pipe.
    if (::pipe2(out, O_CLOEXEC) != 0) platform::cannotHappen("pipe");
    s.services = ::fork();
    // The child's branch. If the program cannot be started it leaves by _exit, which does not run
    // exit handlers or flush buffers copied from the parent.
    if (s.services == 0) {
      ::dup2(out[1], 1);
      ::dup2(out[1], 2);
      // Port 0 asks for any free port. The services name the one they got in the listening line,
      // which the parent reads below.
      const std::string binary = HALVO_SERVICES_BINARY, state = s.state.string();
      ::execl(binary.c_str(), binary.c_str(), "--state", state.c_str(), "--port", "0", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    std::string output;
    const std::string listening = "listening on http://127.0.0.1:";
    while (output.find(listening) == std::string::npos || output.find('\n', output.find(listening)) == std::string::npos) {
      pollfd p{out[0], POLLIN, 0};
      char buf[4096];
      // The 20 seconds are for each wait, so output that keeps coming starts them afresh.
      if (::poll(&p, 1, 20'000) <= 0) platform::cannotHappen("halvo-services did not start");
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) platform::cannotHappen("halvo-services ended");
      output.append(buf, static_cast<std::size_t>(n));
    }
    s.port = std::atoi(output.c_str() + output.find(listening) + listening.size());
    // Its output is drained on a thread of its own, so it never blocks on a full pipe.
    std::thread([fd = out[0]] {
      // The thread has its own copy of the descriptor and closes it when the services end and the
      // read gives nothing more.
      char buf[4096];
      while (::read(fd, buf, sizeof buf) > 0) {
      }
      ::close(fd);
    }).detach();
    auto [status, login] = folderBenchCall(s.port, "POST", "/auth/login", Json{{"email", "bench@example.com"}, {"password", "correct horse"}}.dump());
    if (status != 200) platform::cannotHappen("the sign-in was refused");
    s.session = Json::parse(login)["token"].get<std::string>();
    return s;
  }
};

// The program's clients to the services: the engines' own, and one for each lane.
struct FolderClients {
  // Members are built in the order they stand here: the config needs the origin, the HTTP client
  // needs the config and the transport, and the api needs that client. The lanes come after their
  // clients, so they are destroyed first.
  SyncOrigin origin;
  DropAPIConfig config;
  platform::CurlHttp curl;
  HttpSyncTransport transport;
  DropHTTP http;
  CloudAPI api;
  std::vector<std::unique_ptr<platform::CurlHttp>> laneClients;
  std::vector<std::unique_ptr<CloudPartLane>> lanes;
  explicit FolderClients(const FolderSetup& s)
      : origin{"http", "127.0.0.1", s.port},
        config{origin, "linux/1.0.0 (1)"},
        transport(curl, origin, kCloudTransportCeilingBytes),
        http(config, transport, dropSessionAtHand([session = s.session] { return std::optional<std::string>(session); }),
             dropDeviceAtHand([] { return std::optional<std::string>("bench-device"); })),
        api{http} {
    // Each client sits behind a pointer of its own, so its address holds when the vector grows and
    // the lane built on it stays valid.
    for (std::size_t n = 0; n < kBenchLaneClients; ++n) {
      laneClients.push_back(std::make_unique<platform::CurlHttp>());
      lanes.push_back(std::make_unique<CloudPartLane>(*laneClients.back(), config,
                                                      dropSessionAtHand([session = s.session] { return std::optional<std::string>(session); })));
    }
  }
};

// Runs one task to its end on the calling thread. The callback stores the result and then quits
// the loop, which is what lets run return; the optional is thus filled by the time it is read, and
// T needs no default constructor.
template <class T>
T folderBenchRun(platform::RunLoop& loop, platform::Task<T> task) {
  std::optional<T> out;
  platform::spawn(loop, std::move(task), [&](T got) {
    out = std::move(got);
    loop.quit();
  });
  loop.run();
  return std::move(*out);
}

// One keep of the folder as the program wires it: the seconds it took, or why it failed.
platform::Result<double, std::string> keepFolderOnce(FolderSetup& s, const std::string& name) {
  // The loop, pool, clients and keys are declared before the engine that holds pointers to them,
  // so they outlive it.
  platform::RunLoop loop;
  platform::WorkerPool pool(std::thread::hardware_concurrency());
  FolderClients clients(s);
  bench::FixedKeys keys;
  // A home of its own gives each keep empty journals and scratch, so it starts from nothing and
  // has no earlier keep to resume.
  const fs::path home = s.folder / name;
  FileCloudKeepJournals journals(home / "keeps");
  CloudKeep::Deps d;
  d.api = &clients.api;
  d.keys = &keys;
  d.journals = &journals;
  d.random = [](std::size_t n) { return platform::randomBytes(n); };
  d.nowMs = [] { return std::int64_t{0}; };
  d.log = [](const std::string&) {};
  d.clone = [](const fs::path& from, const fs::path& to) { return cloudCloneTree(from, to); };
  d.scratch = [&home](const fs::path& from) { return cloudScratchFolder(home / "scratch", from, "s1"); };
  d.loop = &loop;
  // Sealing, digesting and hashing share the one pool, which has as many workers as the machine
  // has hardware threads.
  d.sealing = &pool;
  d.digesting = &pool;
  d.hashing = &pool;
  d.scratchRoot = home / "scratch";
  for (const auto& lane : clients.lanes) d.partStreams.push_back(lane.get());
  CloudKeep keep(d);
  // The clock covers the keep alone. Making the clients and journals comes before it; the trash
  // request and the removal of the home come after.
  const auto start = std::chrono::steady_clock::now();
  CloudKeepOutcome kept = folderBenchRun(loop, keep.keep(s.source));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A failed keep returns before the clean-up, so its home stays until the exit handler removes
  // the whole folder.
  if (!kept) return std::unexpected(kept.error().log);
  // The download wants one item: a later keep goes to the trash.
  if (!s.itemId) s.itemId = kept->itemId;
  else if (folderBenchCall(s.port, "POST", "/v1/cloud/items/" + kept->itemId + "/trash", "{}", s.session).first != 200)
    return std::unexpected(std::string("a second kept item would not go to the trash"));
  std::error_code ec;
  fs::remove_all(home, ec);
  return seconds;
}

void BM_KeepFolderOfSmallFiles(benchmark::State& state) {
  FolderSetup& s = FolderSetup::get();
  int round = 0;
  for (auto _ : state) {
    auto kept = keepFolderOnce(s, "home-keep-" + std::to_string(++round));
    if (!kept) {
      state.SkipWithError(kept.error().c_str());
      return;
    }
    // Reports the seconds measured around the keep itself, in place of the library's own timing of
    // the whole iteration.
    state.SetIterationTime(*kept);
  }
  state.counters["files"] = static_cast<double>(s.files);
}

void BM_DownloadEverythingOfSmallFiles(benchmark::State& state) {
  FolderSetup& s = FolderSetup::get();
  // The download needs an item in Cloud. When no keep has run, as under a filter that picks this
  // benchmark alone, one is made here, before the timed rounds.
  if (!s.itemId)
    if (auto kept = keepFolderOnce(s, "home-keep-first"); !kept) {
      state.SkipWithError(kept.error().c_str());
      return;
    }
  int round = 0;
  for (auto _ : state) {
    platform::RunLoop loop;
    platform::WorkerPool pool(2);
    FolderClients clients(s);
    bench::FixedKeys keys;
    const fs::path home = s.folder / ("home-export-" + std::to_string(++round));
    const fs::path into = home / "Exports";
    fs::create_directories(into);
    FileCloudExportJournal journal(home / "export.json");
    CloudExport::Deps d;
    d.api = &clients.api;
    d.keys = &keys;
    d.log = [](const std::string&) {};
    d.loop = &loop;
    d.pool = &pool;
    d.journal = &journal;
    d.random = [](std::size_t n) { return platform::randomBytes(n); };
    d.nowMs = [] { return std::int64_t{1'700'000'000'000}; };
    d.room = [](const fs::path&) { return std::optional<CloudRoomFacts>(); };
    CloudExport exporter(d);
    // The request for the account facts is inside the measured time, as the run cannot start
    // without them.
    const auto start = std::chrono::steady_clock::now();
    auto me = folderBenchRun(loop, clients.api.me());
    if (!me) {
      state.SkipWithError("no account facts");
      return;
    }
    CloudExport::RunResult ran = folderBenchRun(loop, exporter.run(into, "a folder you chose", *me));
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!ran) {
      state.SkipWithError(ran.error().log.c_str());
      return;
    }
    // Compares the count of files, 10,001 by default, and not their contents. It holds because
    // later keeps go to the trash, leaving one item to download.
    if (ran->doneFiles != static_cast<std::int64_t>(s.files)) {
      state.SkipWithError(("not every file came back (" + std::to_string(ran->doneFiles) + ")").c_str());
      return;
    }
    // Each round writes a full copy of the folder. Removing it after the time is set keeps the
    // copies from piling up, in memory when the folder is under /dev/shm, and costs the result
    // nothing.
    std::error_code ec;
    fs::remove_all(home, ec);
  }
}

void BM_TarAgeSeal(benchmark::State& state) {
  FolderSetup& s = FolderSetup::get();
  if (s.agePublic.empty()) {
    state.SkipWithError("age is not installed");
    return;
  }
  // tar changes into the parent first, so the names in the archive start at Notes and hold no path
  // of this machine.
  const std::string command = "tar -C " + s.folder.string() + " -cf - Notes | age -r " + s.agePublic + " -o " +
                              (s.folder / "Notes.tar.age").string();
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) platform::cannotHappen("tar | age failed");
}

void BM_AgeTarOpen(benchmark::State& state) {
  FolderSetup& s = FolderSetup::get();
  if (s.agePublic.empty()) {
    state.SkipWithError("age is not installed");
    return;
  }
  const fs::path into = s.folder / "opened", sealed = s.folder / "Notes.tar.age";
  // Benchmarks run in the order of their names: the sealed folder is made here when the
  // seal has not run yet.
  if (!fs::exists(sealed) &&
      std::system(("tar -C " + s.folder.string() + " -cf - Notes | age -r " + s.agePublic + " -o " + sealed.string()).c_str()) != 0)
    platform::cannotHappen("tar | age failed");
  for (auto _ : state) {
    // Emptying the target is left out of the timing, and each round starts with an empty folder,
    // so tar creates its files anew and replaces none.
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(into, ec);
    fs::create_directories(into);
    state.ResumeTiming();
    const std::string command = "age -d -i " + (s.folder / "age.key").string() + " " + sealed.string() +
                                " | tar -C " + into.string() + " -xf -";
    if (std::system(command.c_str()) != 0) platform::cannotHappen("age -d | tar failed");
  }
}

// The manual time goes with the SetIterationTime calls above. The fixed number of iterations keeps
// the library from choosing its own, which for rounds this heavy could mean many more.
BENCHMARK(BM_KeepFolderOfSmallFiles)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
BENCHMARK(BM_DownloadEverythingOfSmallFiles)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
// The work is done by child processes, whose processor time is not this process's, so the wall
// clock is what is reported.
BENCHMARK(BM_TarAgeSeal)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_AgeTarOpen)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
