// Keeping and getting back as whole processes, to be timed from outside against `age`
// (/usr/bin/time -v gives peak memory), over loopback HTTP to a stand-in Cloud service
// in a process of its own:
//   cloud_run serve DIR [--discard]   (prints its port; parts kept as files in DIR, or
//                                      thrown away with --discard)
//   cloud_run keep PORT FILE          (prints the kept item's id)
//   cloud_run getback PORT ITEMID DIR (the item comes back into DIR under a free name)
// The Cloud key is fixed: this measures speed, never secrecy. HALVO_BENCH_THREADS sets
// the workers (all cores by default). Parts are sealed as they go out, over a client each.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "cloud/CloudExport.hpp"
#include "bench/cloud_bench.hpp"
#include "cloud/CloudKeep.hpp"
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

// ---- the stand-in service ----------------------------------------------------------

struct Service {
  fs::path dir;
  // When set, PUT bodies are dropped while being read and no part files are written, so a later
  // getback has no parts to fetch.
  bool discard = false;
  // Guards rows. The part GET in answer() goes without it because it touches just dir and the
  // file.
  std::mutex lock;
  // The rows live in memory while parts lie on disk, so getback has to reach the same running
  // serve process that took the keep.
  std::map<std::string, std::vector<Json>> rows;  // item id → its file rows

  // Parts lie flat in dir: part 2 of file f1 is f1.2. The item id is not in the name, so file ids
  // must differ between items.
  fs::path partFile(const std::string& fileId, const std::string& index) const { return dir / (fileId + "." + index); }

  // The answer's content type and body.
  std::pair<std::string, std::string> answer(const std::string& method, const std::string& target, std::string& body) {
    // The query is cut off first, so it cannot end up in the last path segment, where a part's
    // index is read.
    const std::string path = target.substr(0, target.find('?'));
    std::vector<std::string> p;
    // Starting at 1 skips the leading slash. /v1/cloud/items/abc/files gives v1, cloud, items,
    // abc, files, so p[3] is the id and p[4] the action. A trailing slash adds an empty last
    // segment, which changes the size the routes test.
    for (std::size_t at = 1; at <= path.size();) {
      auto next = path.find('/', at);
      if (next == std::string::npos) next = path.size();
      p.push_back(path.substr(at, next - at));
      at = next + 1;
    }
    auto json = [](const Json& j) { return std::pair<std::string, std::string>{"application/json", j.dump()}; };
    // A part is read whole, outside the lock: the table is not touched, and the client's
    // parallel gets are what is measured.
    if (method == "GET" && p.size() == 6 && p[4] == "parts") {
      // Opening at the end lets tellg give the size; the seek back to 0 is needed before reading.
      // A missing file gives an empty part.
      std::ifstream in(partFile(p[3], p[5]), std::ios::binary | std::ios::ate);
      std::string part(in ? static_cast<std::size_t>(in.tellg()) : 0, '\0');
      in.seekg(0);
      in.read(part.data(), static_cast<std::streamsize>(part.size()));
      return {"application/octet-stream", std::move(part)};
    }
    // From here to the end the lock is held, part writes included. The request body was already
    // read by serveConnection, so a slow sender does not hold the others up here.
    std::lock_guard guard(lock);
    if (method == "POST" && p.size() == 3 && p[2] == "items") {
      Json reserve = Json::parse(body, nullptr, false);
      return json({{"itemId", reserve.value("itemId", "")}, {"state", "uploading"}, {"again", false}});
    }
    if (method == "POST" && p.size() == 5 && p[2] == "items" && p[4] == "files") {
      Json batch = Json::parse(body, nullptr, false);
      // The first batch for an item creates its list and later ones append. Two batches of 100
      // rows answer added 100, files 100 and then added 100, files 200.
      auto& list = rows[p[3]];
      for (const auto& row : batch["files"]) list.push_back(row);
      return json({{"added", batch["files"].size()}, {"files", list.size()}, {"realBytes", 0}});
    }
    if (method == "PUT" && p.size() == 6 && p[4] == "parts") {
      // The temporary stream is closed at the end of this statement, so the file is written out
      // before the answer goes back. Sending the same part again replaces the file.
      if (!discard) std::ofstream(partFile(p[3], p[5]), std::ios::binary) << body;
      // As no count is kept, partsStored is the index plus one: part 4 answers 5, whatever came
      // before it.
      return json({{"index", std::stoll(p[5])}, {"partsStored", std::stoll(p[5]) + 1}, {"bytesStored", 0}});
    }
    if (method == "POST" && p.size() == 5 && p[4] == "commit")
      return json({{"itemId", p[3]}, {"keptAt", 1000}, {"checked", {{"files", rows[p[3]].size()}}}});
    if (method == "GET" && p.size() == 4 && p[2] == "items") {
      // The rows go back as the client sent them, less the header blob, which the header route
      // below hands out by itself.
      Json files = Json::array();
      for (const auto& row : rows[p[3]])
        files.push_back({{"fileId", row["fileId"]}, {"wrap", row["wrap"]}, {"realBytes", row["realBytes"]},
                         {"storedBytes", row["storedBytes"]}, {"parts", row["parts"]}, {"packing", row["packing"]}});
      return json({{"itemId", p[3]}, {"kind", "file"}, {"state", "kept"}, {"keyEpoch", 1}, {"files", files}});
    }
    if (method == "GET" && p.size() == 5 && p[4] == "header") {
      // The header's path names a file and no item, so the lists of the items are searched in turn
      // and the first row with that file id wins. The blob was stored as base64url text and goes
      // out as raw bytes.
      for (const auto& [id, list] : rows)
        for (const auto& row : list)
          if (row["fileId"] == p[3])
            return {"application/octet-stream", platform::stringOf(*base64URLDecode(row["headerBlob"].get<std::string>()))};
    }
    return json({{"error", "not_found"}});
  }
};

void serveConnection(Service& service, int fd) {
  // Whatever readLine took in beyond a line waits here, first for the body and then for the next
  // request on the same connection.
  std::string buffer, line;
  while (readLine(fd, buffer, line)) {
    std::string method = line.substr(0, line.find(' '));
    std::string target = line.substr(method.size() + 1);
    target = target.substr(0, target.find(' '));
    std::int64_t length = 0;
    while (readLine(fd, buffer, line) && !line.empty()) {
      const std::string lower = platform::asciiLowered(line);
      // 15 is the length of "content-length:"; atoll passes over the space that follows. The
      // length is reset to 0 for each request, so a GET does not inherit the one before.
      if (lower.starts_with("content-length:")) length = std::atoll(lower.c_str() + 15);
    }
    // The part of the body that came with the headers is taken first, capped at its length so that
    // a following request stays in the buffer.
    std::string body = buffer.substr(0, static_cast<std::size_t>(std::min<std::int64_t>(length, buffer.size())));
    buffer.erase(0, body.size());
    // Only PUT bodies can be thrown away; the JSON of the other requests is needed to build the
    // rows and answers.
    if (service.discard && method == "PUT") {
      if (!bench::discardBody(fd, length - static_cast<std::int64_t>(body.size()))) return;
      body.clear();
    } else {
      std::vector<char> chunk(1 << 20);
      // The loop is passed over when the body is empty or was buffered whole. With length 5 MiB
      // and 1 MiB in hand, it asks for at most 1 MiB at a time until the other 4 are in.
      while (static_cast<std::int64_t>(body.size()) < length) {
        ssize_t n = ::read(fd, chunk.data(), std::min<std::size_t>(chunk.size(), static_cast<std::size_t>(length) - body.size()));
        if (n <= 0) return;
        body.append(chunk.data(), static_cast<std::size_t>(n));
      }
    }
    auto [type, answer] = service.answer(method, target, body);
    // The head is sent apart from the body, which spares copying a whole part into a second
    // string.
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(answer.size()) +
                       "\r\n\r\n";
    if (::write(fd, head.data(), head.size()) != static_cast<ssize_t>(head.size())) return;
    // A socket may take just some of a large answer per write, so sending resumes at the first
    // byte not yet taken.
    for (std::size_t at = 0; at < answer.size();) {
      ssize_t n = ::write(fd, answer.data() + at, answer.size() - at);
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
  }
}

int serve(const fs::path& dir, bool discard) {
  // Being static, the service can be used by the lambda below without a capture.
  static Service service;
  service.dir = dir;
  service.discard = discard;
  fs::create_directories(dir);
  int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A zero port asks the system for a free one, which getsockname fills in below; that is the
  // number the caller must pass to keep and getback.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listening < 0 || ::bind(listening, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listening, 16) != 0 ||
      ::getsockname(listening, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return 1;
  std::printf("%d\n", ntohs(addr.sin_port));
  // Output to a pipe is held in a buffer and the process goes on serving, so without this flush a
  // script waiting for the port would not see it.
  std::fflush(stdout);
  bench::acceptForever(listening, [](int fd) { serveConnection(service, fd); });
}

// ---- the client ------------------------------------------------------------------

struct Client {
  // Members are built in the order declared, whatever the initializer list says. The transport
  // uses curl and origin, http uses the transport and api uses http, so moving one above what it
  // needs would hand over something not yet built.
  platform::RunLoop loop;
  platform::CurlHttp curl;
  SyncOrigin origin;
  HttpSyncTransport transport;
  DropHTTP http;
  CloudAPI api;
  FixedKeys keys;
  platform::WorkerPool pool;

  // The session and device are fixed words, enough for a service that does not look at them.
  explicit Client(int port)
      : origin{"http", "127.0.0.1", port},
        transport(curl, origin, kCloudTransportCeilingBytes),
        http(DropAPIConfig{origin, "linux/1.0.0 (1)"}, transport, dropSessionAtHand([] { return std::optional<std::string>("bench"); }),
             dropDeviceAtHand([] { return std::optional<std::string>("bench-device"); })),
        api{http},
        pool(std::getenv("HALVO_BENCH_THREADS") ? static_cast<unsigned>(std::atoi(std::getenv("HALVO_BENCH_THREADS")))
                                                : std::thread::hardware_concurrency()) {}
};

// Returns 0 with the item's id on stdout, or 1 if there is no kept item.
int keep(int port, const fs::path& file) {
  Client c(port);
  // The process id keeps runs side by side from sharing journals.
  const fs::path journals = fs::temp_directory_path() / ("halvo-bench-keeps-" + std::to_string(::getpid()));
  FileCloudKeepJournals store(journals);
  CloudKeep::Deps d;
  d.api = &c.api;
  d.keys = &c.keys;
  d.journals = &store;
  d.random = [](std::size_t n) { return randomData(n); };
  d.nowMs = [] { return std::int64_t{0}; };
  // Log lines go to stderr so that stdout holds nothing but the id, ready for a script to pass to
  // getback.
  d.log = [](const std::string& l) { std::fprintf(stderr, "%s\n", l.c_str()); };
  d.clone = [](const fs::path&, const fs::path&) { return false; };  // read in place
  d.scratch = [](const fs::path&) { return std::optional<fs::path>(); };
  d.loop = &c.loop;
  d.sealing = &c.pool;
  d.scratchRoot = journals / "scratch";
  // HALVO_BENCH_UPLOADS and HALVO_BENCH_IN_HAND try other windows than the engine's own.
  if (const char* uploads = std::getenv("HALVO_BENCH_UPLOADS")) d.uploadsInFlight = static_cast<std::size_t>(std::atoi(uploads));
  if (const char* inHand = std::getenv("HALVO_BENCH_IN_HAND")) d.partsInHand = static_cast<std::size_t>(std::atoi(inHand));
  // HALVO_BENCH_DIGESTS=0: each part's digest is taken as it is read into its buffer.
  const char* digests = std::getenv("HALVO_BENCH_DIGESTS");
  // Only the exact text 0 leaves digesting null; unset or anything else uses the pool.
  d.digesting = digests && std::string(digests) == "0" ? nullptr : &c.pool;
  d.hashing = &c.pool;
  // HALVO_BENCH_STREAM=0: each part sealed whole into a buffer, then sent.
  const char* streamed = std::getenv("HALVO_BENCH_STREAM");
  const bool streaming = !(streamed && std::string(streamed) == "0");
  if (const char* streams = std::getenv("HALVO_BENCH_STREAMS")) d.streamsInFlight = static_cast<std::size_t>(std::atoi(streams));
  // This must follow the overrides above, as the lane count is read here: streams in flight when
  // streaming, uploads in flight when parts are buffered. The lanes are declared before the engine
  // so that they outlive it.
  bench::UploadLanes lanes(c.origin, c.api, streaming ? d.streamsInFlight : d.uploadsInFlight, streaming);
  d.partApis = lanes.apis;
  d.partStreams = lanes.streams;
  CloudKeep engine(d);
  std::optional<CloudKeepOutcome> outcome;
  // Nothing here asks for a stop, so the keep runs to its own end.
  std::stop_source stop;
  platform::spawn(
      c.loop, engine.keep(file),
      [&](CloudKeepOutcome o) {
        // The outcome is stored before the loop is told to quit, because it is read as soon as
        // run() returns.
        outcome = std::move(o);
        c.loop.quit();
      },
      stop);
  c.loop.run();
  std::error_code ec;
  // The journals go before the outcome is looked at, so a failed keep clears up too.
  fs::remove_all(journals, ec);
  // The first test covers a callback that did not run, the second a keep that ended in an error.
  if (!outcome || !*outcome) return 1;
  std::printf("%s\n", (*outcome)->itemId.c_str());
  return 0;
}

// The reverse of keep, with the same client but no journals or upload lanes. It needs the id that
// keep printed.
int getBack(int port, const std::string& itemId, const fs::path& into) {
  Client c(port);
  CloudExport::Deps d;
  d.api = &c.api;
  d.keys = &c.keys;
  d.log = [](const std::string& l) { std::fprintf(stderr, "%s\n", l.c_str()); };
  d.loop = &c.loop;
  d.pool = &c.pool;
  CloudExport engine(d);
  // The folder may already exist; that is no error.
  fs::create_directories(into);
  std::optional<CloudExportFileResult> result;
  std::stop_source stop;
  const auto place = CloudDragOut::place(into, into, std::nullopt);
  platform::spawn(
      c.loop, engine.getBack(itemId, false, "back.bin", into, place, {}),
      [&](CloudExportFileResult r) {
        result = std::move(r);
        c.loop.quit();
      },
      stop);
  c.loop.run();
  if (!result || !*result) return 1;
  // The path comes from the engine's result and is not put together from "back.bin", since the
  // file may land under another name.
  std::printf("%s\n", (*result)->c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // With no arguments the mode is empty, matches nothing and falls through to the usage text.
  const std::string mode = argc > 1 ? argv[1] : "";
  // A word other than --discard after DIR is ignored, and parts are then kept.
  if (mode == "serve" && argc >= 3) return serve(argv[2], argc > 3 && std::string(argv[3]) == "--discard");
  if (mode == "keep" && argc == 4) return keep(std::atoi(argv[2]), argv[3]);
  if (mode == "getback" && argc == 5) return getBack(std::atoi(argv[2]), argv[3], argv[4]);
  std::fprintf(stderr, "usage: cloud_run serve DIR [--discard] | keep PORT FILE | getback PORT ITEMID DIR\n");
  // Exit code 2 marks a wrong command line, apart from the 1 of a run that failed.
  return 2;
}
