#pragma once
// A stand-in Drop service for tests: HTTP/1.1 on 127.0.0.1 that plays the Drop API with
// state (accounts and their sessions, versioned device lists, friends and requests,
// groups, drops whose chunks are checked against their digest, the inbox, receipts) and
// replays a repeated operation id with "halvo-replayed: 1". Each test can script faults
// on a route: an answer of its own, a stall until the server stops, a connection dropped
// halfway through the answer's body, a corrupted answer body, or answers given in the
// reverse order of the requests.
//
//   test::DropStandIn service;
//   service.addAccount({"pidAda", "Ada", 1234, "tokAda"});
//   DropHTTP http{{service.origin(), "macos/1.4.2 (812)"}, transport, ...};
//   service.script("GET", "/v1/inbox", test::DropStandIn::Fault::stall());
//   service.requests()  // every request as received
//
// One request per connection (each answer closes it). Routes of a fault are exact paths,
// or a prefix ending in "*". A fault is used once, in the order scripted.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Bytes.hpp"
#include "platform/crypto/Hash.hpp"
#include "platform/tests/LoopbackHttpServer.hpp"
#include "vault/sync/SyncOrigin.hpp"

namespace halvo::test {

class DropStandIn {
 public:
  using json = nlohmann::json;

  using Request = LoopbackHttpServer::Request;

  struct Answer {
    int status = 200;
    std::string body = "{}";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string contentType = "application/json";
  };

  struct Fault {
    enum class Kind { answer, stall, dropMidBody, corrupt, reverse , lose };
    Kind kind = Kind::answer;
    Answer answer;   // answer
    int count = 2;   // reverse: how many requests are held and answered last first
    static Fault answerWith(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
      Fault fault;
      fault.answer = {status, std::move(body), std::move(headers), "application/json"};
      return fault;
    }
    static Fault stall() { return {Kind::stall, {}, 0}; }
    static Fault dropMidBody() { return {Kind::dropMidBody, {}, 0}; }
    static Fault corrupt() { return {Kind::corrupt, {}, 0}; }
    static Fault reverse(int count) { return {Kind::reverse, {}, count}; }
    // Served, then its answer lost on the way back (in-process only).
    static Fault lose() { return {Kind::lose, {}, 0}; }
  };

  struct Account {
    std::string pid, name;
    std::int64_t tag = 0;
    std::string token;
  };

  struct Device {
    std::string deviceId, agreeKey, signKey, family;
  };

  struct Drop {
    std::string dropId, from, op;
    std::vector<std::string> to;
    std::optional<std::string> group;
    bool link = false;
    std::int64_t size = 0, chunkBytes = 0, chunkCount = 0;
    std::string meta;
    std::map<std::string, std::string> wraps;  // device id -> wrap
    std::map<std::int64_t, std::string> chunks;
    std::string state = "uploading";
    std::vector<std::pair<std::string, std::string>> receipts;  // pid, kind
    std::int64_t createdAt = 0, expiresAt = 0;  // milliseconds since 1970
  };

  DropStandIn() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_ < 0) throw std::runtime_error("socket");
    int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_, 64) != 0)
      throw std::runtime_error("bind/listen");
    socklen_t len = sizeof addr;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  ~DropStandIn() { stop(); }
  DropStandIn(const DropStandIn&) = delete;
  DropStandIn& operator=(const DropStandIn&) = delete;

  SyncOrigin origin() const { return {"http", "127.0.0.1", port_}; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void addAccount(Account account) {
    std::lock_guard lock(mutex_);
    accounts_[account.pid] = account;
  }
  void script(std::string method, std::string route, Fault fault) {
    std::lock_guard lock(mutex_);
    faults_.push_back({std::move(method), std::move(route), std::move(fault)});
  }
  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return recorded_;
  }
  // Requests whose path starts with `prefix`.
  std::size_t requestCount(std::string_view prefix) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(recorded_.begin(), recorded_.end(), [&](const Request& r) { return r.path.starts_with(prefix); }));
  }
  std::size_t requestCount() const {
    std::lock_guard lock(mutex_);
    return recorded_.size();
  }
  std::optional<Drop> drop(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto it = drops_.find(id);
    if (it == drops_.end()) return std::nullopt;
    return it->second;
  }
  std::size_t dropCount() const {
    std::lock_guard lock(mutex_);
    return drops_.size();
  }
  std::int64_t deviceListVersion(const std::string& pid) const {
    std::lock_guard lock(mutex_);
    auto it = lists_.find(pid);
    return it == lists_.end() ? 0 : it->second.version;
  }

  // The answer to one request without the socket (the in-process transport): recorded,
  // an "answer" or "corrupt" fault applied, else served. The other faults need a socket.
  Answer answerInProcess(const Request& request) {
    std::lock_guard lock(mutex_);
    recorded_.push_back(request);
    auto fault = takeFault(request);
    if (fault && fault->kind == Fault::Kind::answer) return fault->answer;
    Answer answer = handle(request);
    if (fault && fault->kind == Fault::Kind::corrupt && !answer.body.empty()) answer.body[answer.body.size() / 2] ^= 0x5A;
    if (fault && fault->kind == Fault::Kind::lose) answer.status = -1;
    return answer;
  }
  // An account's device list as the service holds it (blob: unpadded base64url).
  void setDeviceList(const std::string& pid, std::int64_t version, std::string blob, std::vector<Device> devices) {
    std::lock_guard lock(mutex_);
    lists_[pid] = {version, std::move(blob), std::move(devices)};
  }
  // A friend request from one account to another, as if sent; its id.
  std::string addRequest(const std::string& from, const std::string& to) {
    std::lock_guard lock(mutex_);
    requests_.push_back({newId("req", ++ids_), from, to});
    return requests_.back().id;
  }
  // The friend requests waiting for an answer: who asked whom, by account id.
  std::vector<std::pair<std::string, std::string>> waitingRequests() const {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& r : requests_) out.emplace_back(r.from, r.to);
    return out;
  }
  // The request accepted by its receiver: the two are friends.
  void acceptRequest(const std::string& id) {
    std::lock_guard lock(mutex_);
    for (auto it = requests_.begin(); it != requests_.end(); ++it)
      if (it->id == id) {
        friendships_[{std::min(it->from, it->to), std::max(it->from, it->to)}] = 1;
        requests_.erase(it);
        return;
      }
  }
  // A drop's state as the service keeps it ("expired" with its end).
  void setDropState(const std::string& id, std::string state, std::int64_t expiresAt = 0) {
    std::lock_guard lock(mutex_);
    drops_.at(id).state = std::move(state);
    drops_.at(id).expiresAt = expiresAt;
  }
  // Members GET /v1/me adds for an account (capabilities, limits, account).
  void setMeExtras(const std::string& pid, json extras) {
    std::lock_guard lock(mutex_);
    meExtras_[pid] = std::move(extras);
  }

  void stop() {
    if (stopped_.exchange(true)) return;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    char c = 0;
    (void)!::write(wake_[1], &c, 1);
    if (acceptor_.joinable()) acceptor_.join();
    for (auto& t : connections_)
      if (t.joinable()) t.join();
    ::close(listen_);
    ::close(wake_[0]);
    ::close(wake_[1]);
  }

 private:
  std::map<std::string, json> meExtras_;
  struct Scripted {
    std::string method, route;
    Fault fault;
  };
  struct List {
    std::int64_t version = 0;
    std::string blob;
    std::vector<Device> devices;
  };
  struct FriendRequest {
    std::string id, from, to;
  };
  struct Group {
    std::string id, name, owner;
    std::vector<std::pair<std::string, std::string>> members;  // pid, state
  };
  struct Replay {
    std::string method, path, body;
    Answer answer;
  };

  static std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> pieces;
    std::size_t at = 1;
    while (at <= path.size()) {
      std::size_t slash = path.find('/', at);
      if (slash == std::string::npos) slash = path.size();
      pieces.push_back(path.substr(at, slash - at));
      at = slash + 1;
    }
    return pieces;
  }
  static Answer ok(json body) { return {200, body.dump(), {}, "application/json"}; }
  static Answer refuse(int status, const std::string& code, json extra = json::object()) {
    extra["error"] = code;
    return {status, extra.dump(), {}, "application/json"};
  }

  void acceptLoop() {
    for (;;) {
      pollfd fds[2] = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
      int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  }

  static void sendAll(int fd, const std::string& out) {
    std::size_t sent = 0;
    while (sent < out.size()) {
      ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

  static std::string head(const Answer& answer, std::size_t length) {
    std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + LoopbackHttpServer::reason(answer.status) + "\r\n";
    for (const auto& [name, value] : answer.headers) out += name + ": " + value + "\r\n";
    out += "Content-Type: " + answer.contentType + "\r\n";
    out += "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
    return out;
  }

  std::optional<Fault> takeFault(const Request& request) {
    std::string path = request.path.substr(0, request.path.find('?'));
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
      bool routeMatches = it->route.ends_with("*") ? path.starts_with(it->route.substr(0, it->route.size() - 1))
                                                   : path == it->route;
      if (it->method == request.method && routeMatches) {
        Fault fault = it->fault;
        if (fault.kind == Fault::Kind::reverse) {
          if (groupSize_ == 0) groupSize_ = static_cast<std::uint64_t>(fault.count);
          if (--it->fault.count <= 0) faults_.erase(it);
          return fault;
        }
        faults_.erase(it);
        return fault;
      }
    }
    return std::nullopt;
  }

  void serve(int fd) {
    Request request;
    if (!LoopbackHttpServer::readRequest(fd, request)) {
      ::close(fd);
      return;
    }
    std::optional<Fault> fault;
    Answer answer;
    {
      std::unique_lock lock(mutex_);
      recorded_.push_back(request);
      fault = takeFault(request);
      if (fault && fault->kind == Fault::Kind::answer)
        answer = fault->answer;
      else
        answer = handle(request);
      if (fault && fault->kind == Fault::Kind::reverse) {
        // Held until the whole group is in, then answered last first.
        std::uint64_t arrival = ++arrived_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return stopping_ || (arrived_ == groupSize_ && released_ == groupSize_ - arrival); });
      }
    }
    if (fault && fault->kind == Fault::Kind::stall) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_; });
    } else if (fault && fault->kind == Fault::Kind::dropMidBody) {
      sendAll(fd, head(answer, answer.body.size() + 16) + answer.body.substr(0, answer.body.size() / 2));
    } else {
      if (fault && fault->kind == Fault::Kind::corrupt && !answer.body.empty()) answer.body[answer.body.size() / 2] ^= 0x5A;
      sendAll(fd, head(answer, answer.body.size()) + answer.body);
    }
    if (fault && fault->kind == Fault::Kind::reverse) {
      std::lock_guard lock(mutex_);
      if (++released_ == groupSize_) arrived_ = groupSize_ = released_ = 0;
      changed_.notify_all();
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }

  const Account* accountOf(const Request& request) const {
    std::string auth = request.header("authorization");
    if (!auth.starts_with("Bearer ")) return nullptr;
    std::string token = auth.substr(7);
    for (const auto& [pid, account] : accounts_)
      if (!token.empty() && account.token == token) return &account;
    return nullptr;
  }
  bool knownDevice(const std::string& pid, const std::string& deviceId) const {
    auto it = lists_.find(pid);
    if (it == lists_.end()) return false;
    return std::ranges::any_of(it->second.devices, [&](const Device& d) { return d.deviceId == deviceId; });
  }
  bool friends(const std::string& a, const std::string& b) const {
    return friendships_.count({std::min(a, b), std::max(a, b)}) > 0;
  }
  json person(const std::string& pid) const {
    const Account& account = accounts_.at(pid);
    return {{"pid", account.pid}, {"name", account.name}, {"tag", account.tag}};
  }
  json outDrop(const Drop& drop) const {
    json recipients = json::array();
    for (const auto& pid : drop.to) {
      json r = person(pid);
      r["state"] = drop.state == "ready" ? "waiting" : drop.state;
      // A recipient's own latest word on it, once it said one.
      for (const auto& [who, kind] : drop.receipts)
        if (who == pid) r["state"] = kind;
      if (r["state"] == "saved") r["at"] = drop.createdAt + 60'000;
      recipients.push_back(r);
    }
    json out = {{"dropId", drop.dropId},
                {"state", drop.state},
                {"size", drop.size},
                {"chunksReady", static_cast<std::int64_t>(drop.chunks.size())},
                {"uploadedBytes", uploadedBytes(drop)},
                {"recipients", recipients}};
    if (drop.link) out["link"] = {{"linkId", "L" + drop.dropId}, {"url", "https://halvo.link/d/" + drop.dropId}};
    return out;
  }
  static std::int64_t uploadedBytes(const Drop& drop) {
    std::int64_t total = 0;
    for (const auto& [index, bytes] : drop.chunks) total += static_cast<std::int64_t>(bytes.size());
    return total;
  }
  static std::int64_t expectedChunkBytes(const Drop& drop, std::int64_t index) {
    if (index < drop.chunkCount - 1) return drop.chunkBytes;
    return drop.size - drop.chunkBytes * (drop.chunkCount - 1);
  }
  static std::string newId(const std::string& kind, std::uint64_t n) {
    std::string id = kind + std::to_string(n);
    return id + std::string(22 - std::min<std::size_t>(22, id.size()), 'x');
  }

  // Every answer of the service; the mutex is held.
  Answer handle(const Request& request) {
    std::string path = request.path.substr(0, request.path.find('?'));
    const Account* me = accountOf(request);
    if (!me) return refuse(401, "unauthorized");
    std::string pid = me->pid;
    if (request.method == "POST") {
      std::string op = request.header("halvo-op");
      if (op.empty()) return refuse(400, "op_missing");
      auto seen = replays_.find({pid, op});
      if (seen != replays_.end()) {
        if (seen->second.path != path || seen->second.body != request.body) return refuse(409, "op_reused");
        Answer again = seen->second.answer;
        again.headers.push_back({"Halvo-Replayed", "1"});
        return again;
      }
      Answer answer = post(request, path, pid);
      if (answer.status / 100 == 2) replays_[{pid, op}] = {request.method, path, request.body, answer};
      return answer;
    }
    if (request.method == "GET") return get(request, path, pid);
    if (request.method == "PUT") return put(request, path, pid);
    return refuse(405, "method_not_allowed");
  }

  Answer get(const Request& request, const std::string& path, const std::string& pid) {
    auto p = split(path);
    if (path == "/v1/me") {
      // An account that has not picked its name yet has no profile.
      json me = {{"serverTime", 1'700'000'000}};
      if (!accounts_.at(pid).name.empty()) me["profile"] = person(pid);
      if (auto extra = meExtras_.find(pid); extra != meExtras_.end())
        for (const auto& [key, value] : extra->second.items()) me[key] = value;
      return ok(me);
    }
    if (path == "/v1/friends") {
      json out = {{"friends", json::array()}, {"incoming", json::array()}, {"outgoing", json::array()}, {"blocked", json::array()}};
      for (const auto& [key, since] : friendships_)
        if (key.first == pid || key.second == pid) out["friends"].push_back(person(key.first == pid ? key.second : key.first));
      for (const auto& r : requests_) {
        if (r.to == pid) out["incoming"].push_back({{"requestId", r.id}, {"from", person(r.from)}});
        if (r.from == pid)
          out["outgoing"].push_back(
              {{"requestId", r.id}, {"to", accounts_.at(r.to).name + "#" + std::to_string(accounts_.at(r.to).tag)}});
      }
      return ok(out);
    }
    if (path == "/v1/groups") {
      json groups = json::array();
      for (const auto& [id, g] : groups_) {
        bool mine = std::ranges::any_of(g.members, [&](const auto& m) { return m.first == pid; });
        if (!mine) continue;
        json members = json::array();
        for (const auto& [member, state] : g.members) {
          json m = person(member);
          m["state"] = state;
          members.push_back(m);
        }
        std::string myState;
        for (const auto& [member, state] : g.members)
          if (member == pid) myState = state;
        groups.push_back({{"groupId", g.id}, {"name", g.name}, {"owner", g.owner}, {"me", myState}, {"members", members}});
      }
      return ok({{"groups", groups}});
    }
    if (p.size() == 3 && p[1] == "devices") {
      if (!accounts_.count(p[2])) return refuse(404, "not_found");
      const List& list = lists_[p[2]];
      json devices = json::array();
      for (const auto& d : list.devices)
        devices.push_back({{"deviceId", d.deviceId}, {"agreeKey", d.agreeKey}, {"signKey", d.signKey}, {"family", d.family}});
      json answer = {{"pid", p[2]}, {"version", list.version}, {"devices", devices}};
      if (!list.blob.empty()) answer["list"] = list.blob;  // no list yet: none sent
      return ok(answer);
    }
    if (path == "/v1/inbox") {
      std::string device = request.header("halvo-device");
      if (!knownDevice(pid, device)) return refuse(409, "device_unknown");
      json incoming = json::array(), outgoing = json::array();
      for (const auto& [id, drop] : drops_) {
        if (drop.from == pid) outgoing.push_back(outDrop(drop));
        if (std::ranges::find(drop.to, pid) != drop.to.end() && drop.state != "cancelled") {
          json in = {{"dropId", id},          {"from", person(drop.from)}, {"size", drop.size},
                     {"chunkBytes", drop.chunkBytes}, {"chunkCount", drop.chunkCount}, {"meta", drop.meta},
                     {"state", drop.state},   {"chunksReady", static_cast<std::int64_t>(drop.chunks.size())}};
          if (auto wrap = drop.wraps.find(device); wrap != drop.wraps.end()) in["wrap"] = wrap->second;
          // This account's own word on it: saved once one of its Macs said so.
          bool saved = std::ranges::any_of(drop.receipts, [&](const auto& r) { return r.first == pid && r.second == "saved"; });
          in["mine"] = saved ? "saved" : "pending";
          in["createdAt"] = drop.createdAt;
          if (drop.expiresAt) in["expiresAt"] = drop.expiresAt;
          incoming.push_back(in);
        }
      }
      return ok({{"incoming", incoming}, {"outgoing", outgoing}, {"notices", json::array()}, {"serverTime", 1'700'000'000}});
    }
    if (p.size() == 4 && p[1] == "drops" && p[3] == "upload") {
      auto it = drops_.find(p[2]);
      if (it == drops_.end() || it->second.from != pid) return refuse(404, "not_found");
      json ready = json::array();
      for (const auto& [index, bytes] : it->second.chunks) ready.push_back(index);
      return ok({{"state", it->second.state}, {"chunksReady", ready}, {"uploadedBytes", uploadedBytes(it->second)},
                 {"size", it->second.size}, {"chunkCount", it->second.chunkCount}});
    }
    if (p.size() == 5 && p[1] == "drops" && p[3] == "chunks") {
      if (!knownDevice(pid, request.header("halvo-device"))) return refuse(409, "device_unknown");
      auto it = drops_.find(p[2]);
      if (it == drops_.end() || std::ranges::find(it->second.to, pid) == it->second.to.end()) return refuse(404, "not_found");
      auto chunk = it->second.chunks.find(std::stoll(p[4]));
      if (it->second.state == "expired") return refuse(410, "gone", {{"endedAt", it->second.expiresAt}});
      if (chunk == it->second.chunks.end()) return refuse(404, "not_found", {{"detail", "not_uploaded"}});
      return {200, chunk->second, {}, "application/octet-stream"};
    }
    return refuse(404, "not_found");
  }

  Answer put(const Request& request, const std::string& path, const std::string& pid) {
    auto p = split(path);
    if (p.size() != 5 || p[1] != "drops" || p[3] != "chunks") return refuse(404, "not_found");
    auto it = drops_.find(p[2]);
    if (it == drops_.end() || it->second.from != pid) return refuse(404, "not_found");
    Drop& drop = it->second;
    std::int64_t index = std::stoll(p[4]);
    if (index < 0 || index >= drop.chunkCount) return refuse(409, "chunk_index", {{"index", index}});
    if (static_cast<std::int64_t>(request.body.size()) != expectedChunkBytes(drop, index))
      return refuse(409, "chunk_size", {{"index", index}, {"expected", expectedChunkBytes(drop, index)}});
    std::string digest = platform::toHex(platform::sha256(platform::bytesOf(request.body)));
    if (request.header("halvo-chunk-sha256") != digest) return refuse(409, "checksum_mismatch", {{"index", index}});
    bool replayed = false;
    if (auto held = drop.chunks.find(index); held != drop.chunks.end()) {
      if (held->second != request.body) return refuse(409, "chunk_conflict", {{"index", index}});
      replayed = true;
    }
    drop.chunks[index] = request.body;
    return ok({{"index", index},
               {"chunksReady", static_cast<std::int64_t>(drop.chunks.size())},
               {"uploadedBytes", uploadedBytes(drop)},
               {"replayed", replayed}});
  }

  Answer post(const Request& request, const std::string& path, const std::string& pid) {
    json body = json::parse(request.body, nullptr, false);
    if (!body.is_object()) return refuse(400, "invalid");
    auto p = split(path);
    auto text = [&](const char* key) { return body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : std::string(); };
    if (path == "/v1/devices") {
      List& list = lists_[pid];
      const json& listBody = body.value("list", json::object());
      std::int64_t version = listBody.value("version", std::int64_t{0});
      if (version != list.version + 1) return refuse(409, "device_list_stale", {{"version", list.version}});
      list.version = version;
      list.blob = listBody.value("blob", std::string());
      std::erase_if(list.devices, [&](const Device& d) { return d.deviceId == text("deviceId"); });
      list.devices.push_back({text("deviceId"), text("agreeKey"), text("signKey"), text("family")});
      return ok({{"result", "registered"}});
    }
    if (path == "/v1/me/receiving") return knownDevice(pid, text("deviceId")) ? ok(json::object()) : refuse(409, "device_unknown");
    if (path == "/v1/me/name") {
      std::string name = text("name");
      if (name.empty() || name.size() > 32) return refuse(400, "name_invalid");
      accounts_[pid].name = name;
      return ok({{"profile", person(pid)}});
    }
    if (path == "/v1/friends/requests") {
      std::string to = text("to");
      auto hash = to.rfind('#');
      if (hash == std::string::npos) return refuse(400, "tag_invalid");
      for (const auto& [other, account] : accounts_) {
        if (account.name + "#" + std::to_string(account.tag) != to) continue;
        if (other == pid) return refuse(409, "self");
        requests_.push_back({newId("req", ++ids_), pid, other});
        return ok(json::object());
      }
      return refuse(404, "not_found");
    }
    if (p.size() == 5 && p[1] == "friends" && p[2] == "requests") {
      auto it = std::ranges::find_if(requests_, [&](const FriendRequest& r) { return r.id == p[3]; });
      if (it == requests_.end()) return refuse(404, "not_found");
      FriendRequest r = *it;
      bool incoming = r.to == pid, outgoing = r.from == pid;
      if (p[4] == "accept" && incoming) {
        requests_.erase(it);
        friendships_[{std::min(r.from, r.to), std::max(r.from, r.to)}] = 1;
        return ok({{"friend", person(r.from)}});
      }
      if ((p[4] == "ignore" || p[4] == "block") && incoming) {
        requests_.erase(it);
        return ok(json::object());
      }
      if (p[4] == "cancel" && outgoing) {
        requests_.erase(it);
        return ok(json::object());
      }
      return refuse(404, "not_found");
    }
    if (p.size() == 4 && p[1] == "friends" && (p[3] == "remove" || p[3] == "block")) {
      if (!friends(pid, p[2])) return refuse(409, "not_friends");
      friendships_.erase({std::min(pid, p[2]), std::max(pid, p[2])});
      return ok(json::object());
    }
    if (p.size() == 4 && p[1] == "blocks" && p[3] == "unblock") return ok(json::object());
    if (path == "/v1/groups") {
      Group group{newId("grp", ++ids_), text("name"), pid, {{pid, "member"}}};
      groups_[group.id] = group;
      return ok({{"group", {{"groupId", group.id}, {"name", group.name}, {"owner", pid}, {"members", json::array({person(pid)})}}}});
    }
    if (p.size() >= 4 && p[1] == "groups") {
      auto it = groups_.find(p[2]);
      if (it == groups_.end()) return refuse(404, "not_found");
      Group& group = it->second;
      auto member = [&](const std::string& who) {
        return std::ranges::find_if(group.members, [&](const auto& m) { return m.first == who; });
      };
      if (member(pid) == group.members.end()) return refuse(403, "not_member");
      if (p.size() == 4 && p[3] == "members") {
        std::string who = text("pid");
        if (!friends(pid, who)) return refuse(409, "not_friends");
        if (member(who) == group.members.end()) group.members.push_back({who, "invited"});
        return ok(json::object());
      }
      if (p.size() == 6 && p[3] == "members" && p[5] == "remove") {
        if (auto m = member(p[4]); m != group.members.end()) group.members.erase(m);
        return ok(json::object());
      }
      if (p.size() == 4 && p[3] == "accept") {
        member(pid)->second = "member";
        return ok(json::object());
      }
      if (p.size() == 4 && (p[3] == "decline" || p[3] == "leave")) {
        group.members.erase(member(pid));
        return ok(json::object());
      }
      return refuse(404, "not_found");
    }
    if (path == "/v1/drops") {
      if (!knownDevice(pid, request.header("halvo-device"))) return refuse(409, "device_unknown");
      std::string id = text("dropId");
      if (drops_.count(id)) return refuse(409, "drop_id_reused");
      Drop drop;
      drop.dropId = id;
      drop.from = pid;
      drop.size = body.value("size", std::int64_t{0});
      drop.chunkBytes = body.value("chunkBytes", std::int64_t{0});
      drop.chunkCount = body.value("chunkCount", std::int64_t{0});
      drop.meta = text("meta");
      if (drop.chunkCount < 1 || drop.chunkBytes < 1) return refuse(400, "invalid");
      const json& to = body.value("to", json::object());
      if (to.contains("friends"))
        for (const auto& f : to["friends"]) {
          if (!f.is_string() || !friends(pid, f.get<std::string>())) return refuse(409, "not_friends");
          drop.to.push_back(f.get<std::string>());
        }
      if (to.contains("group")) {
        auto group = groups_.find(to["group"].get<std::string>());
        if (group == groups_.end()) return refuse(404, "not_found");
        drop.group = group->first;
        for (const auto& [member, state] : group->second.members)
          if (member != pid && state == "member") drop.to.push_back(member);
      }
      drop.link = to.value("link", false);
      if (body.contains("wraps"))
        for (const auto& w : body["wraps"]) drop.wraps[w.value("deviceId", std::string())] = w.value("wrap", std::string());
      drop.createdAt = 1'798'365'600'000 + static_cast<std::int64_t>(drops_.size()) * 1000;
      drops_[id] = drop;
      json answer = {{"drop", outDrop(drop)}, {"upload", {{"chunksReady", json::array()}, {"uploadedBytes", 0}}}};
      if (drop.link) answer["link"] = outDrop(drop)["link"];
      return ok(answer);
    }
    if (p.size() == 4 && p[1] == "drops") {
      auto it = drops_.find(p[2]);
      if (it == drops_.end()) return refuse(404, "not_found");
      Drop& drop = it->second;
      if (p[3] == "receipts") {
        if (std::ranges::find(drop.to, pid) == drop.to.end()) return refuse(404, "not_found");
        drop.receipts.push_back({pid, text("kind")});
        return ok(json::object());
      }
      if (drop.from != pid) return refuse(404, "not_found");
      if (p[3] == "complete") {
        json missing = json::array();
        for (std::int64_t i = 0; i < drop.chunkCount; ++i)
          if (!drop.chunks.count(i)) missing.push_back(i);
        if (!missing.empty()) return refuse(409, "chunks_missing", {{"missing", missing}});
        drop.state = "ready";
        return ok({{"drop", outDrop(drop)}});
      }
      if (p[3] == "pause" || p[3] == "cancel") {
        if (drop.state == "cancelled") return refuse(409, "drop_state", {{"state", drop.state}});
        drop.state = p[3] == "pause" ? "paused" : "cancelled";
        return ok(json::object());
      }
      if (p[3] == "unsend") {
        auto count = static_cast<std::int64_t>(drop.to.size());
        drop.state = "unsent";
        return ok({{"removedFor", count}, {"alreadySaved", 0}});
      }
      if (p[3] == "ask-again") return ok({{"asked", true}});
    }
    return refuse(404, "not_found");
  }

  int listen_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> connections_;  // acceptor thread only, until stop()
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::atomic<bool> stopped_{false};
  std::uint64_t arrived_ = 0, groupSize_ = 0, released_ = 0, ids_ = 0;
  std::vector<Scripted> faults_;
  std::vector<Request> recorded_;
  std::map<std::string, Account> accounts_;
  std::map<std::string, List> lists_;
  std::vector<FriendRequest> requests_;
  std::map<std::pair<std::string, std::string>, int> friendships_;
  std::map<std::string, Group> groups_;
  std::map<std::string, Drop> drops_;
  std::map<std::pair<std::string, std::string>, Replay> replays_;
};

}  // namespace halvo::test
