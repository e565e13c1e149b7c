// The local services over loopback, as the program meets them: a password sign-in of an
// existing account (p99 as a counter, in ms), and 10,000 sync rows pulled page by page
// from a fresh cursor; a file sent between two friends in Drop, beside a copy of it on disk.
// The database lies in HALVO_BENCH_DIR (default /dev/shm).
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/CannotHappen.hpp"
#include "platform/crypto/Base64.hpp"
#include "platform/crypto/Hash.hpp"
#include "services/ServiceListener.hpp"
#include "services/ServiceStore.hpp"
#include "services/Services.hpp"

namespace {

using namespace halvo::services;
using Json = nlohmann::json;

// One request on its own connection, as a client that keeps its bytes where they are: the
// body is sent behind the head, not copied after it, and an answer's body is read into
// room of its told length.
std::pair<int, std::string> benchCall(int port, const std::string& method, const std::string& target,
                                      std::string_view body, const std::vector<std::string>& headers = {}) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) halvo::platform::cannotHappen("connect");
  std::string head = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const auto& h : headers) head += h + "\r\n";
  head += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  // send may take only part of the bytes, so the loop goes on from where it stopped. An error ends
  // it quietly and shows up later as a missing or short answer. MSG_NOSIGNAL keeps a closed peer
  // from killing the process with SIGPIPE.
  const auto sendAll = [fd](std::string_view bytes, int more) {
    for (std::size_t sent = 0; sent < bytes.size();) {
      ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | more);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  };
  // MSG_MORE tells the kernel that the body follows, so the head need not leave in a packet of its
  // own. With an empty body nothing would follow, so the flag is left out.
  sendAll(head, body.empty() ? 0 : MSG_MORE);
  sendAll(body, 0);
  std::string answer;
  char buf[16 * 1024];
  std::size_t headEnd = std::string::npos;
  // Reads only until the blank line after the head is in. The request doesn't ask for the
  // connection to be closed, so waiting for end of stream could hang; the body is read by its
  // length instead.
  for (ssize_t n; headEnd == std::string::npos && (n = ::read(fd, buf, sizeof buf)) > 0;) {
    answer.append(buf, static_cast<std::size_t>(n));
    headEnd = answer.find("\r\n\r\n");
  }
  if (headEnd == std::string::npos) {
    ::close(fd);
    return {std::atoi(answer.c_str() + 9), std::string()};
  }
  const int status = std::atoi(answer.c_str() + 9);
  auto at = answer.find("Content-Length: ");
  // A match beyond headEnd lies in the body and is not a header, so it counts as no length, as
  // does a missing one. The 16 skips "Content-Length: " itself.
  const std::size_t length = at == std::string::npos || at > headEnd ? 0 : std::strtoull(answer.c_str() + at + 16, nullptr, 10);
  // Body bytes that came along with the head: with headEnd at 200 and 1,000 bytes read, 796 of
  // them, capped at the told length.
  const std::size_t early = std::min(answer.size() - headEnd - 4, length);
  std::string got;
  // The string gets its full size without being zeroed first, and the rest is read straight into
  // it. The lambda returns how much really arrived, so a connection that ends early gives a
  // shorter string.
  got.resize_and_overwrite(length, [&](char* room, std::size_t size) {
    std::copy_n(answer.data() + headEnd + 4, early, room);
    std::size_t have = early;
    for (ssize_t n; have < size && (n = ::read(fd, room + have, size - have)) > 0;) have += static_cast<std::size_t>(n);
    return have;
  });
  ::close(fd);
  return {status, std::move(got)};
}

// A whole service stack in this process on a fresh folder. The listener's handler captures this,
// so the object must stay where it is; its unique_ptr members and declared destructor rule out
// copies and moves.
struct BenchServices {
  std::filesystem::path folder;
  std::unique_ptr<ServiceStore> store;
  std::unique_ptr<Services> services;
  std::unique_ptr<ServiceListener> listener;
  BenchServices() {
    const char* dir = std::getenv("HALVO_BENCH_DIR");
    // The process id keeps runs at the same time apart; the removal clears what an earlier process
    // with the same id may have left.
    folder = std::filesystem::path(dir && *dir ? dir : "/dev/shm") / ("halvo-services-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    auto s = ServiceStore::open(folder);
    if (!s) halvo::platform::cannotHappen("store");
    store = std::move(*s);
    auto made = Services::make(*store, {[] {
                                          return std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     std::chrono::system_clock::now().time_since_epoch())
                                              .count();
                                        },
                                        [](const std::string&) {}, ""});
    if (!made) halvo::platform::cannotHappen("services");
    services = std::move(*made);
    // Port 0 lets the system pick a free port, which port() then reads back from the listener.
    auto l = ServiceListener::listen("127.0.0.1", 0, [this](const ServiceRequest& r) { return services->handle(r); }, {},
                                     store->spoolFolder());
    if (!l) halvo::platform::cannotHappen("listen");
    listener = std::move(*l);
  }
  // Takes the stack down from the top: the listener's handler calls services, and services was
  // made on the store. The folder goes last, once nothing here holds the store.
  ~BenchServices() {
    listener.reset();
    services.reset();
    store.reset();
    std::filesystem::remove_all(folder);
  }
  int port() const { return listener->port(); }
};

void BM_PasswordSignIn(benchmark::State& state) {
  BenchServices s;
  const std::string body = R"({"email":"bench@example.com","password":"correct horse"})";
  // The first sign-in makes the account outside the timed loop, so the loop measures an existing
  // one.
  benchCall(s.port(), "POST", "/auth/login", body);
  std::vector<double> ms;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto [status, answer] = benchCall(s.port(), "POST", "/auth/login", body);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (status != 200) state.SkipWithError("the sign-in was refused");
  }
  std::sort(ms.begin(), ms.end());
  // Needs the sorted order. With 2,000 samples the index is 1,980, which leaves 19 slower ones
  // above it; the min keeps the index within the list.
  state.counters["p99_ms"] = ms.empty() ? 0 : ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}
BENCHMARK(BM_PasswordSignIn)->Unit(benchmark::kMillisecond)->Iterations(2000);

// The sign-in, the vault and the pushed rows are set up before the loop; only the pull and the
// parsing of its pages are timed.
void BM_PullTenThousandRows(benchmark::State& state) {
  BenchServices s;
  auto [loginStatus, login] = benchCall(s.port(), "POST", "/auth/login", R"({"email":"rows@example.com","password":"correct horse"})");
  if (loginStatus != 200) halvo::platform::cannotHappen("sign-in");
  const std::string session = Json::parse(login)["token"];
  const std::string bearer = "Authorization: Bearer " + session;
  auto [challengeStatus, challenge] = benchCall(s.port(), "POST", "/v1/challenges", R"({"purpose":"token"})", {bearer});
  if (challengeStatus != 200) halvo::platform::cannotHappen("challenge");
  const std::string token = "bench-token";
  // The claim carries the SHA-256 of the token, while the Halvo-Device header below carries the
  // token itself. Both must name the same device and come from the same token string.
  const Json claim{{"challengeId", Json::parse(challenge)["challengeId"]},
                   {"deviceId", "ZGV2aWNl"},
                   {"tokenHash", halvo::platform::base64URLEncode(halvo::platform::sha256(halvo::platform::Bytes(token.begin(), token.end())))}};
  benchCall(s.port(), "POST", "/v1/vault",
            Json{{"vaultId", "V"}, {"entry", Json::object()}, {"envelopes", Json::array()}, {"claim", claim}}.dump(), {bearer});
  const std::string device = "Halvo-Device: ZGV2aWNl." + halvo::platform::base64URLEncode(halvo::platform::Bytes(token.begin(), token.end()));
  // 10,000 rows of about a code's size, pushed 500 at a time.
  const std::string blob = halvo::platform::base64URLEncode(halvo::platform::Bytes(300, 0x01));
  // 20 pages of 500 make the 10,000 rows checked below. Each item id hashes the page and both
  // bytes of i (300 becomes 1 and 44), so no two rows share an id.
  for (int page = 0; page < 20; ++page) {
    Json ops = Json::array();
    for (int i = 0; i < 500; ++i)
      ops.push_back({{"itemId", halvo::platform::base64URLEncode(halvo::platform::sha256(halvo::platform::Bytes{
                                    std::uint8_t(page), std::uint8_t(i >> 8), std::uint8_t(i)}))},
                     {"baseRevision", 0},
                     {"blob", blob},
                     {"state", "live"}});
    auto [status, answer] = benchCall(s.port(), "POST", "/v1/items", Json{{"ops", ops}}.dump(), {bearer, device});
    if (status != 200) halvo::platform::cannotHappen("push");
  }
  for (auto _ : state) {
    std::size_t rows = 0;
    std::uint64_t cursor = 0;
    // The cursor starts at 0 in every pass, so each pulls the full set again. Every answer gives
    // the cursor for the next request, until more is false.
    for (bool more = true; more;) {
      auto [status, body] = benchCall(s.port(), "GET", "/v1/items?since=" + std::to_string(cursor) + "&limit=500", "", {bearer});
      auto page = Json::parse(body);
      rows += page["items"].size();
      cursor = page["cursor"];
      more = page["more"];
    }
    if (rows != 10'000) state.SkipWithError("not every row came back");
  }
}
BENCHMARK(BM_PullTenThousandRows)->Unit(benchmark::kMillisecond)->Iterations(20);

// A file of HALVO_BENCH_DROP_MIB (default 1024) sent in sealed-size chunks from one friend to
// the other: every chunk put with its digest, the drop completed, every chunk read back.
// The counter vs_copy is the time a copy of the same bytes takes on the same disk over the
// time through the services (at least 0.5 is the aim).
void BM_DropFileThroughTheServices(benchmark::State& state) {
  BenchServices s;
  const char* mibText = std::getenv("HALVO_BENCH_DROP_MIB");
  // The value is widened before the shift, so 2,048 MiB and above don't overflow an int. The
  // default gives 1,073,741,824 bytes.
  const std::int64_t size = std::int64_t{mibText && *mibText ? std::atoi(mibText) : 1024} << 20;
  const std::int64_t chunkBytes = 8'388'636;  // the client's sealed chunk
  // Rounds up, so a remainder gets a chunk of its own. The default size gives 128 chunks: 127 full
  // ones and a last one of 8,385,052 bytes.
  const std::int64_t chunks = (size + chunkBytes - 1) / chunkBytes;
  std::vector<std::string> homes[2];
  std::string pids[2], tags[2];
  int op = 0;
  // Works on a copy of the headers, so the stored list doesn't gather old Halvo-Op lines. The
  // shared counter gives each call a new value.
  const auto withOp = [&op](std::vector<std::string> h) {
    h.push_back("Halvo-Op: bench-" + std::to_string(++op));
    return h;
  };
  // Signs in both homes, registers a device for each and sets a name; the answered pid and tag
  // address them later.
  for (int i = 0; i < 2; ++i) {
    const std::string who = i == 0 ? "ada" : "bo";
    auto [status, login] = benchCall(s.port(), "POST", "/auth/login", Json{{"email", who + "@example.com"}, {"password", "correct horse"}}.dump());
    if (status != 200) halvo::platform::cannotHappen("sign-in");
    homes[i] = {"Authorization: Bearer " + Json::parse(login)["token"].get<std::string>(), "Halvo-Device: dev-" + who};
    benchCall(s.port(), "POST", "/v1/devices",
              Json{{"deviceId", "dev-" + who}, {"agreeKey", "A"}, {"signKey", "S"}, {"list", {{"version", 1}}}}.dump(), withOp(homes[i]));
    auto profile = Json::parse(benchCall(s.port(), "POST", "/v1/me/name", Json{{"name", who}}.dump(), withOp(homes[i])).second)["profile"];
    pids[i] = profile["pid"];
    tags[i] = std::to_string(profile["tag"].get<int>());
  }
  // Home 0 asks by name and tag, home 1 finds the request in its list and accepts it. The store is
  // fresh, so the first incoming entry is this one.
  benchCall(s.port(), "POST", "/v1/friends/requests", Json{{"to", "bo#" + tags[1]}}.dump(), withOp(homes[0]));
  const auto request = Json::parse(benchCall(s.port(), "GET", "/v1/friends", "", homes[1]).second)["incoming"][0]["requestId"];
  benchCall(s.port(), "POST", "/v1/friends/requests/" + request.get<std::string>() + "/accept", "{}", withOp(homes[1]));

  // One buffer serves all chunks, so the file is never held in memory as a whole. Its bytes are
  // all alike, so a prefix serves as the shorter last chunk, and the digest of a full chunk is
  // worked out just once.
  std::string chunk(static_cast<std::size_t>(chunkBytes), '\x5a');
  const std::string fullDigest =
      "Halvo-Chunk-Sha256: " + halvo::platform::toHex(halvo::platform::sha256(halvo::platform::ByteView(
                                   reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size())));
  // The copy beside it: the same bytes written to a file on the same disk, then copied.
  const auto original = s.folder / "original", copy = s.folder / "copy";
  {
    std::ofstream out(original, std::ios::binary);
    for (std::int64_t left = size; left > 0; left -= chunkBytes) out.write(chunk.data(), std::min(left, chunkBytes));
  }
  double copySeconds = 0, servicesSeconds = 0;
  int round = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    std::filesystem::copy_file(original, copy, std::filesystem::copy_options::overwrite_existing);
    copySeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Removed outside the measured stretch, so each round's copy starts without an existing
    // target.
    std::filesystem::remove(copy);

    // A new id for each round, as the drops of earlier rounds were made in the same store.
    const std::string id = "bench-drop-" + std::to_string(++round);
    // From here the services' time runs: creating the drop, putting the chunks, completing it and
    // reading them back.
    start = std::chrono::steady_clock::now();
    auto made = benchCall(s.port(), "POST", "/v1/drops",
                          Json{{"dropId", id}, {"size", size}, {"chunkBytes", chunkBytes}, {"chunkCount", chunks}, {"meta", "m"},
                               {"to", {{"friends", {pids[1]}}}}}.dump(),
                          withOp(homes[0]));
    if (made.first != 200) state.SkipWithError("the drop was refused");
    for (std::int64_t i = 0; i < chunks; ++i) {
      const std::int64_t bytes = std::min(chunkBytes, size - i * chunkBytes);
      auto headers = homes[0];
      // Only a short last chunk is hashed here, within the measured time.
      headers.push_back(bytes == chunkBytes ? fullDigest
                                            : "Halvo-Chunk-Sha256: " + halvo::platform::toHex(halvo::platform::sha256(halvo::platform::ByteView(
                                                                           reinterpret_cast<const std::uint8_t*>(chunk.data()),
                                                                           static_cast<std::size_t>(bytes)))));
      if (benchCall(s.port(), "PUT", "/v1/drops/" + id + "/chunks/" + std::to_string(i),
                    std::string_view(chunk).substr(0, static_cast<std::size_t>(bytes)),
                    headers).first != 200)
        state.SkipWithError("a chunk was refused");
    }
    if (benchCall(s.port(), "POST", "/v1/drops/" + id + "/complete", "{}", withOp(homes[0])).first != 200)
      state.SkipWithError("the drop did not complete");
    std::int64_t got = 0;
    for (std::int64_t i = 0; i < chunks; ++i)
      got += static_cast<std::int64_t>(benchCall(s.port(), "GET", "/v1/drops/" + id + "/chunks/" + std::to_string(i), "", homes[1]).second.size());
    servicesSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (got != size) state.SkipWithError("not every byte came back");
  }
  // Both times are summed over the rounds: 1 s of copying against 2 s through the services gives
  // 0.5.
  state.counters["vs_copy"] = servicesSeconds > 0 ? copySeconds / servicesSeconds : 0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_DropFileThroughTheServices)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
