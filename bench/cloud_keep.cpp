// Keeping 1 GiB in Cloud: sealed on all cores and uploaded over loopback HTTP to a
// stand-in service in another process that checks nothing and throws the bodies away,
// side by side with `age` encrypting the same file to one X25519 recipient into
// /dev/null. Each keep runs in a fresh child, which reports its time and its own peak
// resident memory. HALVO_BENCH_DIR picks the folder (default /dev/shm), HALVO_BENCH_MIB
// the size.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>

#include "bench/cloud_bench.hpp"
#include "cloud/CloudKeep.hpp"
#include "platform/CannotHappen.hpp"
#include "platform/Http.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/WorkerPool.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/sync/SyncTransport.hpp"

namespace {

namespace fs = std::filesystem;
using namespace halvo;
using Json = nlohmann::json;
using bench::FixedKeys;
using bench::readLine;

// ---- the stand-in service, in its own process -------------------------------------

std::string answerFor(const std::string& method, const std::string& path, const std::string& body) {
  // Routes are tried from the top and nothing is remembered between calls, so the answers are
  // built from the request alone. The parse is told not to throw on bad JSON.
  if (method == "POST" && path == "/v1/cloud/items") {
    Json reserve = Json::parse(body, nullptr, false);
    return Json{{"itemId", reserve.value("itemId", "")}, {"state", "uploading"}, {"again", false}}.dump();
  }
  if (method == "POST" && path.ends_with("/files")) {
    Json rows = Json::parse(body, nullptr, false);
    // A body that is not an object with "files" counts as 0 rows; a batch of three rows gives
    // added 3 and files 3, with no running total across batches.
    std::size_t added = rows.is_object() && rows.contains("files") ? rows["files"].size() : 0;
    return Json{{"added", added}, {"files", added}, {"realBytes", 0}}.dump();
  }
  // A path ending in /parts/7 gives index 7 and partsStored 8. The count is worked out from the
  // index, not from parts seen, so it is right only for parts arriving in order.
  if (method == "PUT" && path.find("/parts/") != std::string::npos) {
    std::int64_t index = std::stoll(path.substr(path.rfind('/') + 1));
    return Json{{"index", index}, {"partsStored", index + 1}, {"bytesStored", 0}}.dump();
  }
  if (method == "POST" && path.ends_with("/commit")) {
    // Cutting the fixed prefix from /v1/cloud/items/abc/commit leaves abc/commit, and cutting at
    // the next slash leaves abc.
    std::string id = path.substr(std::string("/v1/cloud/items/").size());
    id = id.substr(0, id.find('/'));
    return Json{{"itemId", id}, {"keptAt", 1000}, {"checked", {{"files", 1}}}}.dump();
  }
  return Json{{"error", "not_found"}}.dump();
}

// One connection: requests one after another (keep-alive), part bodies read and dropped.
void serveConnection(int fd) {
  // The buffer outlives a single request: bytes read past the current line stay in it and may be
  // the start of the body or of the next request.
  std::string buffer, line;
  while (readLine(fd, buffer, line)) {
    std::string method = line.substr(0, line.find(' '));
    // From "PUT /a/b HTTP/1.1" the method is PUT; skipping its three letters and the space, then
    // cutting at the next space, leaves /a/b.
    std::string path = line.substr(method.size() + 1);
    path = path.substr(0, path.find(' '));
    std::int64_t length = 0;
    while (readLine(fd, buffer, line) && !line.empty()) {
      std::string lower = line;
      lower = platform::asciiLowered(lower);
      // The name is matched in lower case because HTTP header names ignore case. The prefix is 15
      // characters long, and atoll skips the space after it. Without this header the length stays
      // 0 and no body is read.
      if (lower.starts_with("content-length:")) length = std::atoll(lower.c_str() + 15);
    }
    // Part bodies are dropped unread by answerFor, which needs just their path; other bodies are
    // JSON it may parse, so they are gathered whole.
    const bool keepBody = path.find("/parts/") == std::string::npos;
    std::string body;
    // Part of the body may have come in with the headers. With length 100 and 30 bytes buffered,
    // 30 are taken and 70 are still to be read; with 130 buffered, 100 are taken and 30 stay for
    // the next request.
    std::int64_t have = std::min<std::int64_t>(length, static_cast<std::int64_t>(buffer.size()));
    if (keepBody) body = buffer.substr(0, static_cast<std::size_t>(have));
    buffer.erase(0, static_cast<std::size_t>(have));
    if (!keepBody) {
      if (!bench::discardBody(fd, length - have)) return;
    } else {
      std::vector<char> chunk(1 << 20);
      while (have < length) {
        // Asking for no more than the rest of this body keeps the next request's bytes out of it.
        ssize_t n = ::read(fd, chunk.data(), std::min<std::size_t>(chunk.size(), static_cast<std::size_t>(length - have)));
        if (n <= 0) return;
        body.append(chunk.data(), static_cast<std::size_t>(n));
        have += n;
      }
    }
    std::string answer = answerFor(method, path, body);
    // On a kept-alive connection Content-Length is what tells the client where this answer ends,
    // so it must match the body exactly.
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                        std::to_string(answer.size()) + "\r\n\r\n" + answer;
    if (::write(fd, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) return;
  }
}

// Not returning matters: the forked child in Setup::make calls this and would otherwise carry on
// into the benchmarks.
[[noreturn]] void serve(int listening) { bench::acceptForever(listening, serveConnection); }

// ---- the keep, in a fresh child ----------------------------------------------------

struct Figures {
  // The struct crosses a pipe as raw bytes between a process and its fork, so its fields must stay
  // plain values; a string or pointer member would arrive meaningless.
  double seconds = 0;
  long peakKiB = 0;
  bool kept = false;
};

// The engine works through pointers to locals of this function. They are declared before it and so
// destroyed after it; keep that order when adding to them.
Figures keepOnce(const fs::path& source, const fs::path& folder, int port) {
  platform::RunLoop loop;
  platform::CurlHttp curl;
  SyncOrigin origin{"http", "127.0.0.1", port};
  HttpSyncTransport transport(curl, origin, kCloudTransportCeilingBytes);
  DropHTTP http(DropAPIConfig{origin, "linux/1.0.0 (1)"}, transport, dropSessionAtHand([] { return std::optional<std::string>("bench"); }),
                dropDeviceAtHand([] { return std::optional<std::string>("bench-device"); }));
  CloudAPI api{http};
  FixedKeys keys;
  // The process id in the name gives concurrent or repeated children separate journals, so a keep
  // starts with none left by another.
  fs::path journalsFolder = folder / ("keeps-" + std::to_string(::getpid()));
  FileCloudKeepJournals journals(journalsFolder);
  const char* threads = std::getenv("HALVO_BENCH_THREADS");
  platform::WorkerPool pool(threads ? static_cast<unsigned>(std::atoi(threads)) : std::thread::hardware_concurrency());
  CloudKeep::Deps d;
  d.api = &api;
  d.keys = &keys;
  d.journals = &journals;
  d.random = [](std::size_t n) { return randomData(n); };
  d.nowMs = [] { return std::int64_t{0}; };
  d.log = [](const std::string&) {};
  d.clone = [](const fs::path&, const fs::path&) { return false; };  // read in place
  d.scratch = [](const fs::path&) { return std::optional<fs::path>(); };
  d.loop = &loop;
  // Sealing, digesting and hashing share one pool, so HALVO_BENCH_THREADS bounds the workers for
  // the three together.
  d.sealing = &pool;
  d.digesting = &pool;
  d.hashing = &pool;
  d.scratchRoot = folder / "scratch";
  // The lane count is the engine's own default for streams in flight, as nothing above changes it.
  bench::UploadLanes lanes(origin, api, d.streamsInFlight, true);
  d.partStreams = lanes.streams;
  CloudKeep engine(d);
  std::optional<CloudKeepOutcome> outcome;
  // The clock starts once the pool, the lanes and the engine exist, so building them is not part
  // of the figure.
  const auto start = std::chrono::steady_clock::now();
  // The callback stores the outcome before it quits the loop, since run() returning is the signal
  // that the outcome may be read. It holds references to locals, which stay alive because this
  // function waits in run().
  platform::spawn(loop, engine.keep(source), [&](CloudKeepOutcome o) {
    outcome = std::move(o);
    loop.quit();
  });
  loop.run();
  Figures f;
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // There are two layers: the optional is empty if the callback did not run, and the outcome
  // inside it holds either a kept item or an error.
  f.kept = outcome && outcome->has_value();
  if (outcome && !*outcome) std::fprintf(stderr, "keep failed: %s\n", (*outcome).error().log.c_str());
  struct rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // Linux reports ru_maxrss in KiB, and as a high-water mark that does not fall again.
  f.peakKiB = usage.ru_maxrss;
  std::error_code ec;
  // With an error_code a failed removal does not throw, so leftover files cannot spoil a finished
  // measurement.
  fs::remove_all(journalsFolder, ec);
  return f;
}

// What the two benchmarks share: the source file, the age key and the running service, made once
// on the first get() and taken down at exit.
struct Setup {
  fs::path folder, source;
  std::int64_t size = 0;
  std::string agePublic;
  int port = 0;
  pid_t server = -1;

  static Setup& get() {
    static Setup s = make();
    // Registered once `s` is whole, so it runs before `s` is destroyed at exit.
    static const bool cleanedAtExit = std::atexit([] {
      // By now `s` is built, so get() just returns it. The service is killed and reaped before its
      // folder goes.
      Setup& me = get();
      ::kill(me.server, SIGKILL);
      ::waitpid(me.server, nullptr, 0);
      std::error_code ec;
      fs::remove_all(me.folder, ec);
    }) == 0;
    (void)cleanedAtExit;
    return s;
  }
  static Setup make() {
    Setup s;
    const char* dir = std::getenv("HALVO_BENCH_DIR");
    // mkdtemp writes the chosen letters over the X's in place, so it needs this writable string
    // and not a literal.
    std::string templ = std::string(dir ? dir : "/dev/shm") + "/halvo-bench-XXXXXX";
    s.folder = mkdtemp(templ.data());
    const char* mib = std::getenv("HALVO_BENCH_MIB");
    // The variable counts MiB: the default 1024 gives 1024 * 1024 * 1024 = 1,073,741,824 bytes.
    s.size = (mib ? std::atoll(mib) : 1024) * 1024LL * 1024LL;
    s.source = s.folder / "source.bin";
    {
      std::ofstream out(s.source, std::ios::binary);
      // The fixed seed makes the same bytes on each run, so runs can be compared.
      std::mt19937_64 random(1);
      // 1 << 17 words of 8 bytes are 1 << 20 bytes, the same 1 MiB the loop below steps by and
      // writes. The two numbers must change together.
      std::vector<std::uint64_t> block(1 << 17);
      for (std::int64_t written = 0; written < s.size; written += 1 << 20) {
        for (auto& word : block) word = random();
        out.write(reinterpret_cast<const char*>(block.data()), 1 << 20);
      }
    }
    fs::path identity = s.folder / "age.key";
    std::string keygen = "age-keygen -o " + identity.string() + " 2>/dev/null";
    // If the key cannot be made, agePublic stays empty and BM_AgeEncrypt skips itself, while the
    // Cloud benchmark still runs.
    if (std::system(keygen.c_str()) == 0) {
      std::ifstream in(identity);
      std::string line;
      while (std::getline(in, line))
        if (line.starts_with("# public key: ")) s.agePublic = line.substr(14);
    }
    int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port is left 0, so the system picks a free one, and getsockname then writes it back into
    // this struct.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listening < 0 || ::bind(listening, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listening, 16) != 0 || ::getsockname(listening, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      platform::cannotHappen("the stand-in service could not listen");
    s.port = ntohs(addr.sin_port);
    // The fork comes after listen, so a client that connects before the child first accepts waits
    // in the queue and is not refused. The port is already known to both sides.
    s.server = ::fork();
    if (s.server == 0) serve(listening);
    ::close(listening);
    return s;
  }
};

void BM_CloudKeep(benchmark::State& state) {
  Setup& s = Setup::get();
  long peakKiB = 0;
  for (auto _ : state) {
    // A new child per iteration is needed because peak memory is a high-water mark for a whole
    // process; a reused one would carry the earlier peak along.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) platform::cannotHappen("pipe");
    pid_t child = ::fork();
    if (child == 0) {
      ::close(pipeFds[0]);
      Figures f = keepOnce(s.source, s.folder, s.port);
      // The child leaves by _exit because it inherited the parent's exit handler, which would kill
      // the service and delete the source file under the iterations still to come.
      if (::write(pipeFds[1], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) ::_exit(2);
      ::_exit(0);
    }
    ::close(pipeFds[1]);
    Figures f;
    // The parent has closed its own write end, so a child that dies without reporting makes this
    // read return 0 instead of blocking.
    ssize_t got = ::read(pipeFds[0], &f, sizeof f);
    ::close(pipeFds[0]);
    ::waitpid(child, nullptr, 0);
    if (got != static_cast<ssize_t>(sizeof f) || !f.kept) {
      state.SkipWithError("the keep failed");
      return;
    }
    // The child's own time is used, which leaves out the fork, its setup and its cleanup.
    state.SetIterationTime(f.seconds);
    // The worst of the iterations is reported, not their mean.
    peakKiB = std::max(peakKiB, f.peakKiB);
  }
  state.SetBytesProcessed(state.iterations() * s.size);
  // ru_maxrss counts what the child shares with this process too (the benchmark itself is small).
  state.counters["peak_MB"] = static_cast<double>(peakKiB) / 1024.0;
}

void BM_AgeEncrypt(benchmark::State& state) {
  Setup& s = Setup::get();
  if (s.agePublic.empty()) {
    state.SkipWithError("age is not installed");
    return;
  }
  // The command runs through the shell unquoted, so the folder path must hold no spaces or shell
  // characters.
  std::string command = "age -r " + s.agePublic + " -o /dev/null " + s.source.string();
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) platform::cannotHappen("age failed");
  state.SetBytesProcessed(state.iterations() * s.size);
}

// Manual time takes the seconds passed to SetIterationTime.
BENCHMARK(BM_CloudKeep)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
// Real time is needed here because age works in another process, whose CPU time would not show in
// this one's.
BENCHMARK(BM_AgeEncrypt)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
