#pragma once
// halvo-services started as a process of its own, its output read line by line, and one
// request at a time sent to it over loopback. Include after gtest.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace halvo::services::testing {

using namespace std::chrono_literals;

// The program beside the test's executable (app/), or where the build said.
inline std::string servicesBinary() {
#ifdef HALVO_SERVICES_BINARY
  return HALVO_SERVICES_BINARY;
#else
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "halvo-services").string();
#endif
}

class ServicesProcess {
 public:
  explicit ServicesProcess(std::vector<std::string> args) {
    const std::string binary = servicesBinary();
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::dup2(out[1], 2);
      std::vector<char*> argv{const_cast<char*>(binary.c_str())};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(binary.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
  }
  ~ServicesProcess() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  // Reads output until a line holds `text` (true) or the process ends or 20 s pass.
  bool waitForLine(const std::string& text) {
    auto until = std::chrono::steady_clock::now() + 20s;
    while (output_.find(text) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      char buf[4096];
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return output_.find(text) != std::string::npos;
      output_.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }
  int port() {
    if (!waitForLine("listening on http://127.0.0.1:")) return 0;
    auto at = output_.find("listening on http://127.0.0.1:");
    return std::atoi(output_.c_str() + at + 30);
  }
  // The exit status after the signal (-1: it did not end in 20 s).
  int endWith(int signal) {
    ::kill(pid_, signal);
    return waitEnd();
  }
  // A signal that does not end it (SIGSTOP holds it still, SIGCONT lets it go on).
  void signal(int which) const {
    if (pid_ > 0 && !ended_) ::kill(pid_, which);
  }
  int waitEnd() {
    for (int i = 0; i < 2000; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        waitForLine("\x01");  // the rest of the output
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      pollfd none{-1, 0, 0};
      ::poll(&none, 0, 10);
    }
    return -1;
  }
  const std::string& output() const { return output_; }
  pid_t pid() const { return pid_; }
  // Its resident memory now, bytes (0 once it ended).
  std::int64_t residentBytes() const {
    const std::string status = "/proc/" + std::to_string(pid_) + "/status";
    FILE* f = std::fopen(status.c_str(), "r");
    if (!f) return 0;
    char line[256];
    std::int64_t kb = 0;
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1) break;
    std::fclose(f);
    return kb * 1024;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool ended_ = false;
  std::string output_;
};

// One request with extra headers; the status and the body.
inline std::pair<int, std::string> servicesSend(int port, const std::string& method, const std::string& path, const std::string& body,
                                                const std::vector<std::string>& headers) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return {0, {}};
  }
  std::string bytes = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n";
  for (const auto& h : headers) bytes += h + "\r\n";
  bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  for (std::size_t sent = 0; sent < bytes.size();) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string answer;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  auto at = answer.find("\r\n\r\n");
  if (answer.rfind("HTTP/1.1 ", 0) != 0 || at == std::string::npos) return {0, answer};
  return {std::atoi(answer.c_str() + 9), answer.substr(at + 4)};
}

// One request over loopback: the status and the body.
inline std::pair<int, std::string> servicesCall(int port, const std::string& method, const std::string& path,
                                                const std::string& body = {}, const std::string& session = {}) {
  return servicesSend(port, method, path, body,
                      session.empty() ? std::vector<std::string>{} : std::vector<std::string>{"Authorization: Bearer " + session});
}

}  // namespace halvo::services::testing
