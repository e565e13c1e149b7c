#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests of code that talks to a service through
// the real client. It answers from a script per method and path (status, body, extra
// headers), records every request, and can stall a route (hold the connection open with
// no answer until the server stops) or drop it (close without an answer). A step whose
// headers say "Transfer-Encoding: chunked" sends its body in chunks, with no length.
//
//   test::LoopbackHttpServer server;
//   server.answer("POST", "/auth/login", 200, R"({"session":"s"})");
//   ... client with origin server.origin() ...
//   server.requests()[0].headers.at("authorization")
//
// A route's answers are given in order, the last one again until another is added; an
// unscripted route answers 404 "{}". Each connection carries one request and is closed,
// unless keepConnectionsFor(n) lets it carry n: answered as kept, then closed unannounced
// (as a server that ends an idle connection does).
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
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include "platform/UnicodeText.hpp"

namespace halvo::test {

class LoopbackHttpServer {
 public:
  struct Request {
    std::string method;
    std::string path;  // with its query
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
    std::string header(const std::string& name) const {
      auto it = headers.find(name);
      return it == headers.end() ? std::string() : it->second;
    }
  };
  enum class Behaviour { answer, stall, drop };
  // A handler's answer: a status, body and headers, or a drop (closed with no answer).
  struct Reply {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool drop = false;
  };
  using Handler = std::function<Reply(const Request&)>;
  // Every request goes to the handler (one at a time, on the server's threads) instead of
  // the script.
  void handleWith(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }

  LoopbackHttpServer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_ < 0) throw std::runtime_error("socket");
    int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_, 64) != 0)
      throw std::runtime_error("bind/listen");
    socklen_t len = sizeof addr;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  ~LoopbackHttpServer() { stop(); }
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

  // Every answer's body from now on is sent only this far (its stated length kept), and
  // the connection then closed; none: sent whole.
  void cutBodiesAfter(std::optional<std::size_t> bytes) {
    std::lock_guard lock(mutex_);
    cutAfter_ = bytes;
  }

  void keepConnectionsFor(int requests) {
    std::lock_guard lock(mutex_);
    keepFor_ = requests;
  }
  // The connections taken so far.
  std::size_t connectionCount() const {
    std::lock_guard lock(mutex_);
    return accepted_;
  }

  void answer(const std::string& method, const std::string& path, int status, std::string body,
              std::vector<std::pair<std::string, std::string>> headers = {}) {
    std::lock_guard lock(mutex_);
    script_[{method, path}].push_back({Behaviour::answer, status, std::move(body), std::move(headers), false});
  }
  void stall(const std::string& method, const std::string& path) {
    std::lock_guard lock(mutex_);
    script_[{method, path}].push_back({Behaviour::stall, 0, {}, {}, false});
  }
  void drop(const std::string& method, const std::string& path) {
    std::lock_guard lock(mutex_);
    script_[{method, path}].push_back({Behaviour::drop, 0, {}, {}, false});
  }

  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return recorded_;
  }
  std::size_t requestCount() const {
    std::lock_guard lock(mutex_);
    return recorded_.size();
  }
  // The recorded requests of one method and path (without query).
  std::vector<Request> requestsTo(const std::string& method, const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::vector<Request> out;
    for (const auto& r : recorded_)
      if (r.method == method && r.path.substr(0, r.path.find('?')) == path) out.push_back(r);
    return out;
  }

  static std::string lower(std::string s) {
    s = platform::asciiLowered(s);
    return s;
  }

  // One request read from a connection (its body too, by Content-Length); false when the
  // peer went away first or sent no request line. A client waiting on "Expect:
  // 100-continue" is told to go on.
  static bool readRequest(int fd, Request& out) {
    std::string data;
    char buf[4096];
    std::size_t headerEnd;
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) return false;
      data.append(buf, static_cast<std::size_t>(n));
      // Not a request line (a TLS hello, say): hang up at once rather than wait for one.
      if (!std::isupper(static_cast<unsigned char>(data.front()))) return false;
    }
    std::string head = data.substr(0, headerEnd);
    std::string rest = data.substr(headerEnd + 4);
    auto lineEnd = head.find("\r\n");
    std::string requestLine = head.substr(0, lineEnd);
    auto sp1 = requestLine.find(' ');
    auto sp2 = requestLine.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) return false;
    out.method = requestLine.substr(0, sp1);
    out.path = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
      auto end = head.find("\r\n", pos);
      if (end == std::string::npos) end = head.size();
      std::string line = head.substr(pos, end - pos);
      auto colon = line.find(':');
      if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(value.begin());
        out.headers[lower(line.substr(0, colon))] = value;
      }
      pos = end + 2;
    }
    std::size_t length = 0;
    if (auto it = out.headers.find("content-length"); it != out.headers.end()) length = std::stoul(it->second);
    if (out.headers.count("expect") && rest.size() < length) {
      const char proceed[] = "HTTP/1.1 100 Continue\r\n\r\n";
      (void)!::send(fd, proceed, sizeof proceed - 1, MSG_NOSIGNAL);
    }
    while (rest.size() < length) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) return false;
      rest.append(buf, static_cast<std::size_t>(n));
    }
    out.body = rest.substr(0, length);
    return true;
  }

  // The reason phrase sent with a status.
  static const char* reason(int status) {
    switch (status) {
      case 200: return "OK";
      case 204: return "No Content";
      case 302: return "Found";
      case 400: return "Bad Request";
      case 401: return "Unauthorized";
      case 403: return "Forbidden";
      case 404: return "Not Found";
      case 409: return "Conflict";
      case 429: return "Too Many Requests";
      case 500: return "Internal Server Error";
      default: return "Status";
    }
  }

  void stop() {
    if (stopped_.exchange(true)) return;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stallEnded_.notify_all();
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
  struct Step {
    Behaviour behaviour;
    int status;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool served = false;
  };

  void acceptLoop() {
    for (;;) {
      pollfd fds[2] = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
      int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      {
        std::lock_guard lock(mutex_);
        ++accepted_;
      }
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  }

  // Whether a kept connection has more to read before the server stops.
  bool moreComes(int fd) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0) {
    }
    return !fds[1].revents;
  }

  void serve(int fd) {
    int keepFor = 1;
    {
      std::lock_guard lock(mutex_);
      keepFor = keepFor_;
    }
    for (int served = 0; served < keepFor; ++served)
      if ((served > 0 && !moreComes(fd)) || !serveOne(fd, keepFor > 1)) break;
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }

  // One request and its answer; false when the connection can carry no other.
  bool serveOne(int fd, bool kept) {
    Request request;
    if (!readRequest(fd, request)) return false;
    Step step{Behaviour::answer, 404, "{}", {}, false};
    std::optional<std::size_t> cutAfter;
    {
      std::unique_lock lock(mutex_);
      recorded_.push_back(request);
      cutAfter = cutAfter_;
      if (handler_) {
        auto handler = handler_;
        lock.unlock();
        std::lock_guard one(handlerMutex_);
        Reply reply = handler(request);
        step = {reply.drop ? Behaviour::drop : Behaviour::answer, reply.status, std::move(reply.body),
                std::move(reply.headers), true};
      } else if (auto it = script_.find({request.method, request.path.substr(0, request.path.find('?'))});
          it != script_.end() && !it->second.empty()) {
        auto& steps = it->second;
        while (steps.size() > 1 && steps.front().served) steps.pop_front();
        steps.front().served = true;
        step = steps.front();
      }
    }
    if (step.behaviour == Behaviour::stall) {
      std::unique_lock lock(mutex_);
      stallEnded_.wait(lock, [&] { return stopping_; });
      return false;
    }
    if (step.behaviour == Behaviour::drop) return false;
    std::string out = "HTTP/1.1 " + std::to_string(step.status) + " " + reason(step.status) + "\r\n";
    bool hasType = false;
    bool chunked = false;
    for (const auto& [name, value] : step.headers) {
      out += name + ": " + value + "\r\n";
      hasType = hasType || lower(name) == "content-type";
      chunked = chunked || (lower(name) == "transfer-encoding" && lower(value) == "chunked");
    }
    if (!hasType) out += "Content-Type: application/json\r\n";
    if (chunked) {
      // No declared length: the body comes in chunks of at most 4 KiB.
      out += "Connection: close\r\n\r\n";
      for (std::size_t at = 0; at < step.body.size(); at += 4096) {
        std::string piece = step.body.substr(at, 4096);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        out += size + piece + "\r\n";
      }
      out += "0\r\n\r\n";
    } else {
      out += "Content-Length: " + std::to_string(step.body.size()) + (kept ? "\r\n\r\n" : "\r\nConnection: close\r\n\r\n");
      out += cutAfter ? step.body.substr(0, *cutAfter) : step.body;
    }
    std::size_t sent = 0;
    while (sent < out.size()) {
      ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return kept && !chunked && !cutAfter;
  }

  int listen_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> connections_;  // acceptor thread only, until stop()
  mutable std::mutex mutex_;
  std::condition_variable stallEnded_;
  bool stopping_ = false;
  std::atomic<bool> stopped_{false};
  std::map<std::pair<std::string, std::string>, std::deque<Step>> script_;
  Handler handler_;
  std::mutex handlerMutex_;
  std::vector<Request> recorded_;
  int keepFor_ = 1;  // requests one connection carries
  std::optional<std::size_t> cutAfter_;  // the bytes of each body sent before the cut
  std::size_t accepted_ = 0;
};

}  // namespace halvo::test
