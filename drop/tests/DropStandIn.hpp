#pragma once
// The Drop service for tests: HTTP/1.1 on 127.0.0.1 answered by the local services' own
// Drop routes and database (in a scratch folder of the stand-in's). In front of them each
// test can script faults on a route: an answer of its own, a stall until the server stops,
// a hold until the test lets it go, a connection dropped halfway through the answer's body,
// a corrupted answer body, or answers given in the reverse order of the requests; and the
// members GET /v1/me adds.
// Behind them a test reads and moves what the service holds (accounts with the sessions
// it names, device lists, friend requests, drops) and moves the services' clock, on which
// drops and links end. The hint socket ("/v1/socket") is the services' own, told of each
// change the routes make.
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
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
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
#include "services/HintSocket.hpp"
#include "services/ServiceStore.hpp"
#include "services/Services.hpp"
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
    enum class Kind { answer, stall, hold, dropMidBody, corrupt, reverse, lose };
    Kind kind = Kind::answer;
    Answer answer;   // answer
    int count = 2;   // reverse: how many requests are held and answered last first
    static Fault answerWith(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
      Fault fault;
      fault.answer = {status, std::move(body), std::move(headers), "application/json"};
      return fault;
    }
    static Fault stall() { return {Kind::stall, {}, 0}; }
    // Kept unanswered until letHeldGo(), then served as usual.
    static Fault hold() { return {Kind::hold, {}, 0}; }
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
    std::optional<std::string> linkId;  // a drop made to a link
    std::int64_t size = 0, chunkBytes = 0, chunkCount = 0;
    std::string meta;
    std::map<std::string, std::string> wraps;  // device id -> wrap
    std::map<std::int64_t, std::string> chunks;
    std::string state = "uploading";
    std::vector<std::pair<std::string, std::string>> receipts;  // pid, kind
    std::int64_t createdAt = 0, expiresAt = 0;  // milliseconds since 1970
  };

  DropStandIn() {
    static std::atomic<int> made{0};
    const char* tmp = std::getenv("TMPDIR");
    folder_ = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") /
              ("drop-standin-" + std::to_string(::getpid()) + "-" + std::to_string(made++));
    std::filesystem::remove_all(folder_);
    auto store = services::ServiceStore::open(folder_);
    if (!store) throw std::runtime_error(std::string(services::sentence(store.error())));
    store_ = std::move(*store);
    auto madeServices = services::Services::make(
        *store_, {[this] { return nowMs_; }, [](const std::string&) {}, {},
                  [this](std::int64_t account, const std::string& kind) { hints_.notify(account, kind); }});
    if (!madeServices) throw std::runtime_error("drop stand-in: the services did not start");
    services_ = std::move(*madeServices);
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
    services_->setOrigin(url());
    if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  ~DropStandIn() {
    stop();
    services_.reset();
    store_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  DropStandIn(const DropStandIn&) = delete;
  DropStandIn& operator=(const DropStandIn&) = delete;

  SyncOrigin origin() const { return {"http", "127.0.0.1", port_}; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // An account of the service with its profile (none while its name is empty) and the
  // session that names it. A tag given with no name is held for the name the account picks.
  void addAccount(Account account) {
    std::lock_guard lock(mutex_);
    // Added again: the same account, its profile as given now and a session more.
    if (auto held = one("SELECT account FROM drop_profiles WHERE pid = ?", {account.pid})) {
      run("UPDATE drop_profiles SET name = ?, tag = ? WHERE account = ?", {account.name, account.tag, held->integer(0)});
      run("INSERT OR REPLACE INTO sessions (token_hash, account, created_at) VALUES (?, ?, ?)",
          {platform::sha256(platform::bytesOf(account.token)), held->integer(0), nowMs_});
      return;
    }
    const std::string email = "account" + std::to_string(++ids_) + "@drop.example";
    std::optional<services::DropHandleChoice> handle;
    if (account.tag != 0) handle = services::DropHandleChoice{account.name, account.tag};
    if (!services_->makeAccount(email, "stand-in password", handle))
      throw std::runtime_error("drop stand-in: no account " + account.pid);
    const auto id = one("SELECT id FROM accounts WHERE email = ?", {email})->integer(0);
    // Signed in now on the services' clock: sessions end a span after their sign-in.
    run("INSERT INTO sessions (token_hash, account, created_at) VALUES (?, ?, ?)",
        {platform::sha256(platform::bytesOf(account.token)), id, nowMs_});
    // The pid the test names the account by, in place of the one the services picked.
    if (one("SELECT 1 FROM drop_profiles WHERE account = ?", {id}))
      run("UPDATE drop_profiles SET pid = ? WHERE account = ?", {account.pid, id});
    else
      run("INSERT INTO drop_profiles (account, pid, name, tag) VALUES (?, ?, ?, 0)", {id, account.pid, account.name});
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
    // The id is the sender's; the services' own key names the drop's chunks, wraps and link.
    auto row = one("SELECT d.from_account, d.size, d.chunk_bytes, d.chunk_count, d.meta, d.state, d.created_at, "
                   "(SELECT group_id FROM drop_drop_groups g WHERE g.drop_id = d.id), d.expires_at, "
                   "(SELECT link_id FROM drop_links l WHERE l.drop_id = d.id), d.id FROM drop_drops d WHERE d.public_id = ? "
                   "ORDER BY d.rowid LIMIT 1",
                   {id});
    if (!row) return std::nullopt;
    const std::string key = row->text(10);
    Drop drop;
    drop.dropId = id;
    drop.from = pidOf(row->integer(0));
    drop.size = row->integer(1);
    drop.chunkBytes = row->integer(2);
    drop.chunkCount = row->integer(3);
    drop.meta = row->text(4);
    drop.state = row->text(5);
    drop.createdAt = row->integer(6);
    drop.expiresAt = row->integer(8);
    if (!row->isNull(7)) drop.group = row->text(7);
    if (!row->isNull(9)) drop.linkId = row->text(9);
    for (const auto& r : rows("SELECT account FROM drop_recipients WHERE drop_id = ? ORDER BY account", {key}))
      drop.to.push_back(pidOf(r.integer(0)));
    for (const auto& w : rows("SELECT device_id, wrap FROM drop_wraps WHERE drop_id = ?", {key})) drop.wraps[w.text(0)] = w.text(1);
    for (const auto& c : rows("SELECT idx, file FROM drop_chunks WHERE drop_id = ?", {key}))
      drop.chunks[c.integer(0)] = services::readKeptFile(store_->folder() / "files" / c.text(1)).value_or("");
    for (const auto& r : rows("SELECT account, kind FROM drop_receipts WHERE drop_id = ? ORDER BY rowid", {key}))
      drop.receipts.emplace_back(pidOf(r.integer(0)), r.text(1));
    return drop;
  }
  std::size_t dropCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(one("SELECT count(*) FROM drop_drops")->integer(0));
  }
  std::int64_t deviceListVersion(const std::string& pid) const {
    std::lock_guard lock(mutex_);
    auto row = one("SELECT version FROM drop_lists WHERE account = ?", {accountOf(pid)});
    return row ? row->integer(0) : 0;
  }

  // The answer to one request without the socket (the in-process transport): recorded,
  // an "answer" or "corrupt" fault applied, else served. The other faults need a socket.
  Answer answerInProcess(const Request& request) {
    std::lock_guard lock(mutex_);
    recorded_.push_back(request);
    auto fault = takeFault(request);
    if (fault && fault->kind == Fault::Kind::answer) return fault->answer;
    Answer answer = served(request);
    if (fault && fault->kind == Fault::Kind::corrupt && !answer.body.empty()) answer.body[answer.body.size() / 2] ^= 0x5A;
    if (fault && fault->kind == Fault::Kind::lose) answer.status = -1;
    return answer;
  }
  // An account's device list as the service holds it (blob: unpadded base64url).
  void setDeviceList(const std::string& pid, std::int64_t version, std::string blob, std::vector<Device> devices) {
    std::lock_guard lock(mutex_);
    const auto account = accountOf(pid);
    run("INSERT OR REPLACE INTO drop_lists (account, version, blob) VALUES (?, ?, ?)", {account, version, std::move(blob)});
    run("DELETE FROM drop_devices WHERE account = ?", {account});
    for (const auto& d : devices)
      run("INSERT INTO drop_devices (account, device_id, agree_key, sign_key, family) VALUES (?, ?, ?, ?, ?)",
          {account, d.deviceId, d.agreeKey, d.signKey, d.family});
  }
  // A friend request from one account to another, as if sent; its id.
  std::string addRequest(const std::string& from, const std::string& to) {
    std::lock_guard lock(mutex_);
    const std::string id = newId("req", ++ids_);
    run("INSERT INTO drop_requests (id, from_account, to_account) VALUES (?, ?, ?)", {id, accountOf(from), accountOf(to)});
    return id;
  }
  // The friend requests waiting for an answer: who asked whom, by account id.
  std::vector<std::pair<std::string, std::string>> waitingRequests() const {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& r : rows("SELECT from_account, to_account FROM drop_requests ORDER BY rowid"))
      out.emplace_back(pidOf(r.integer(0)), pidOf(r.integer(1)));
    return out;
  }
  // The request accepted by its receiver: the two are friends.
  void acceptRequest(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto r = one("SELECT from_account, to_account FROM drop_requests WHERE id = ?", {id});
    if (!r) return;
    const auto a = r->integer(0), b = r->integer(1);
    run("DELETE FROM drop_requests WHERE id = ?", {id});
    // Filled one by one: a braced list of these values makes g++ -O3 warn falsely.
    std::vector<services::StoreValue> pair;
    pair.reserve(3);
    for (const std::int64_t v : {std::min(a, b), std::max(a, b), nowMs_}) pair.emplace_back(v);
    run("INSERT OR IGNORE INTO drop_friends (a, b, since) VALUES (?, ?, ?)", pair);
  }
  // The services' clock, milliseconds since 1970: drops and links end on it.
  std::int64_t nowMs() const {
    std::lock_guard lock(mutex_);
    return nowMs_;
  }
  void advanceClock(std::int64_t ms) {
    std::lock_guard lock(mutex_);
    nowMs_ += ms;
  }
  // Members GET /v1/me adds for an account (capabilities, limits, account), over the service's own.
  void setMeExtras(const std::string& pid, json extras) {
    std::lock_guard lock(mutex_);
    meExtras_[pid] = std::move(extras);
  }

  // Requests a hold fault keeps unanswered now.
  std::size_t heldCount() const {
    std::lock_guard lock(mutex_);
    return held_;
  }
  // Every held request, and any one held from now on, is served.
  void letHeldGo() {
    {
      std::lock_guard lock(mutex_);
      heldGoes_ = true;
    }
    changed_.notify_all();
  }

  void stop() {
    if (stopped_.exchange(true)) return;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    hints_.stop();  // every hint socket hears its going-away close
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
    // The hint socket is the services' own: it owns the connection until the home leaves or
    // the stand-in stops.
    if (LoopbackHttpServer::lower(request.header("upgrade")) == "websocket") {
      services::ServiceRequest r;
      r.method = request.method;
      r.target = r.path = request.path.substr(0, request.path.find('?'));
      r.headers = request.headers;
      std::int64_t account = 0;
      {
        std::lock_guard lock(mutex_);
        recorded_.push_back(request);
        account = services_->accountOf(r);
      }
      // The hub answers the handshake; the stand-in writes it, then hands the connection over.
      auto answer = hints_.upgrade(r, account);
      std::string head = "HTTP/1.1 " + std::to_string(answer.reply.status) +
                         (answer.reply.status == 101 ? " Switching Protocols\r\nConnection: Upgrade\r\n" : " Bad Request\r\n");
      for (const auto& [name, value] : answer.reply.headers) head += name + ": " + value + "\r\n";
      if (answer.reply.status != 101) head += "Content-Length: " + std::to_string(answer.reply.body.size()) + "\r\n";
      head += "\r\n" + (answer.reply.status == 101 ? std::string() : answer.reply.body);
      (void)!::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
      if (answer.reply.status == 101 && answer.take) answer.take(fd, {}, [fd] { ::close(fd); });
      else ::close(fd);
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
      else if (!fault || fault->kind != Fault::Kind::hold)
        answer = served(request);
      if (fault && fault->kind == Fault::Kind::reverse) {
        // Held until the whole group is in, then answered last first.
        std::uint64_t arrival = ++arrived_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return stopping_ || (arrived_ == groupSize_ && released_ == groupSize_ - arrival); });
      }
    }
    if (fault && fault->kind == Fault::Kind::hold) {
      std::unique_lock lock(mutex_);
      ++held_;
      changed_.wait(lock, [&] { return stopping_ || heldGoes_; });
      --held_;
      // Served as the service stands when it is let go.
      answer = stopping_ ? refuse(503, "server_error") : served(request);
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

  std::vector<services::StoreRow> rows(const std::string& sql, const std::vector<services::StoreValue>& params = {}) const {
    auto out = store_->run(sql, params);
    if (!out) throw std::runtime_error("drop stand-in: " + std::string(services::sentence(out.error())) + " " + sql);
    return std::move(*out);
  }
  void run(const std::string& sql, const std::vector<services::StoreValue>& params = {}) const { rows(sql, params); }
  std::optional<services::StoreRow> one(const std::string& sql, const std::vector<services::StoreValue>& params = {}) const {
    auto out = rows(sql, params);
    return out.empty() ? std::nullopt : std::optional(std::move(out.front()));
  }
  std::int64_t accountOf(const std::string& pid) const {
    auto row = one("SELECT account FROM drop_profiles WHERE pid = ?", {pid});
    if (!row) throw std::out_of_range("drop stand-in: no account " + pid);
    return row->integer(0);
  }
  std::string pidOf(std::int64_t account) const {
    auto row = one("SELECT pid FROM drop_profiles WHERE account = ?", {account});
    return row ? row->text(0) : std::string();
  }
  static std::string newId(const std::string& kind, std::uint64_t n) {
    std::string id = kind + std::to_string(n);
    return id + std::string(22 - std::min<std::size_t>(22, id.size()), 'x');
  }

  // The service's answer to one request, with the members a test adds to GET /v1/me; the
  // mutex is held.
  Answer served(const Request& request) {
    services::ServiceRequest r;
    r.method = request.method;
    r.target = request.path;
    r.path = request.path.substr(0, request.path.find('?'));
    r.query = request.path.size() > r.path.size() ? request.path.substr(r.path.size() + 1) : std::string();
    r.headers = request.headers;
    r.body = request.body;
    services::ServiceReply reply = services_->handle(r);
    Answer answer{reply.status, std::move(reply.body), std::move(reply.headers), reply.contentType};
    if (answer.status != 200) return answer;
    if (r.method == "GET" && r.path == "/v1/me") {
      const std::string token = r.bearer();
      auto mine = one("SELECT p.pid FROM sessions s JOIN drop_profiles p ON p.account = s.account WHERE s.token_hash = ?",
                      {platform::sha256(platform::bytesOf(token))});
      json me = json::parse(answer.body, nullptr, false);
      if (auto extra = mine ? meExtras_.find(mine->text(0)) : meExtras_.end(); extra != meExtras_.end() && me.is_object()) {
        for (const auto& [key, value] : extra->second.items()) me[key] = value;
        answer.body = me.dump();
      }
    }
    return answer;
  }

  services::HintHub hints_;  // outlives the services that tell it
  std::filesystem::path folder_;
  std::unique_ptr<services::ServiceStore> store_;
  std::unique_ptr<services::Services> services_;
  std::int64_t nowMs_ = 1'798'365'600'000;
  int listen_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> connections_;  // acceptor thread only, until stop()
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  bool heldGoes_ = false;
  std::size_t held_ = 0;
  std::atomic<bool> stopped_{false};
  std::uint64_t arrived_ = 0, groupSize_ = 0, released_ = 0, ids_ = 0;
  std::vector<Scripted> faults_;
  std::vector<Request> recorded_;
};

}  // namespace halvo::test
