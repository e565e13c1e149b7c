// halvo-services as a person runs it: a process of its own on a state folder, its output
// read line by line, ended by SIGTERM in order or killed outright.
#include <fcntl.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "services/tests/ServicesFixture.hpp"

namespace halvo::services {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class ServicesProcess {
 public:
  explicit ServicesProcess(std::vector<std::string> args) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::dup2(out[1], 2);
      std::vector<char*> argv{const_cast<char*>(HALVO_SERVICES_BINARY)};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(HALVO_SERVICES_BINARY, argv.data());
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

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool ended_ = false;
  std::string output_;
};

// One request over loopback: the status and the body.
std::pair<int, std::string> servicesCall(int port, const std::string& method, const std::string& path,
                                         const std::string& body = {}, const std::string& session = {}) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return {0, {}};
  }
  std::string bytes = method + " " + path + " HTTP/1.1\r\nHost: x\r\n" +
                      (session.empty() ? std::string() : "Authorization: Bearer " + session + "\r\n") +
                      "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string answer;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  if (answer.rfind("HTTP/1.1 ", 0) != 0) return {0, answer};
  auto at = answer.find("\r\n\r\n");
  return {std::atoi(answer.c_str() + 9), at == std::string::npos ? std::string() : answer.substr(at + 4)};
}

class ServicesProcessTest : public ::testing::Test {
 protected:
  std::filesystem::path state = testing::freshServicesFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
  void TearDown() override { std::filesystem::remove_all(state); }
};

TEST_F(ServicesProcessTest, ItSaysWhereItListensKeepsItsFolderPrivateAndEndsInOrderOnSigterm) {
  ServicesProcess p({"--state", state.string(), "--port", "0"});
  const int port = p.port();
  ASSERT_GT(port, 0) << p.output();
  struct stat st {};
  ASSERT_EQ(::stat(state.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  auto [status, body] = servicesCall(port, "POST", "/auth/login", R"({"email":"ann@example.com","password":"open-sesame7"})");
  EXPECT_EQ(status, 200) << body;
  ASSERT_TRUE(p.waitForLine("made the account ann@example.com"));
  EXPECT_EQ(p.endWith(SIGTERM), 0) << p.output();
  EXPECT_NE(p.output().find("ended"), std::string::npos);
  // No secret on the output: neither the password nor the session.
  EXPECT_EQ(p.output().find("open-sesame7"), std::string::npos);
  EXPECT_EQ(p.output().find(json::parse(body)["token"].get<std::string>()), std::string::npos);
}

TEST_F(ServicesProcessTest, AnotherAddressOrASecondProcessOnTheFolderIsRefused) {
  for (const char* address : {"0.0.0.0", "10.0.0.1"}) {
    ServicesProcess refused({"--state", state.string(), "--address", address});
    EXPECT_EQ(refused.waitEnd(), 2) << address;
    EXPECT_NE(refused.output().find("127.0.0.1 only"), std::string::npos) << refused.output();
  }
  ServicesProcess first({"--state", state.string()});
  ASSERT_GT(first.port(), 0);
  ServicesProcess second({"--state", state.string()});
  EXPECT_EQ(second.waitEnd(), 1);
  EXPECT_NE(second.output().find("another halvo-services uses the state folder"), std::string::npos) << second.output();
}

TEST_F(ServicesProcessTest, AKilledProcessLosesNothingItAnswered) {
  std::string session;
  {
    ServicesProcess p({"--state", state.string()});
    const int port = p.port();
    ASSERT_GT(port, 0) << p.output();
    auto [status, body] = servicesCall(port, "POST", "/auth/login", R"({"email":"ann@example.com","password":"open-sesame7"})");
    ASSERT_EQ(status, 200);
    session = json::parse(body)["token"];
    auto challenge = servicesCall(port, "POST", "/v1/challenges", R"({"purpose":"token"})", session);
    ASSERT_EQ(challenge.first, 200);
    auto made = servicesCall(port, "POST", "/v1/vault",
                             json{{"vaultId", "V"}, {"entry", json::object()}, {"envelopes", json::array()},
                                  {"claim", {{"challengeId", json::parse(challenge.second)["challengeId"]},
                                             {"deviceId", "d"}, {"tokenHash", "AAAA"}}}}.dump(),
                             session);
    ASSERT_EQ(made.first, 200) << made.second;
    EXPECT_EQ(p.endWith(SIGKILL), 128 + SIGKILL);
  }
  ServicesProcess again({"--state", state.string()});
  const int port = again.port();
  ASSERT_GT(port, 0) << again.output();
  auto [status, body] = servicesCall(port, "GET", "/v1/vault", {}, session);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(json::parse(body)["vaultId"], "V") << body;
  EXPECT_EQ(servicesCall(port, "POST", "/auth/login", R"({"email":"ann@example.com","password":"wrong-one"})").first, 401);
}

TEST_F(ServicesProcessTest, AnAccountMadeByCommandSignsIn) {
  {
    int in[2];
    ASSERT_EQ(::pipe(in), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(in[0], 0);
      ::close(in[1]);
      ::execl(HALVO_SERVICES_BINARY, HALVO_SERVICES_BINARY, "--state", state.c_str(), "--add-account", "Cmd@Example.com",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    const std::string password = "typed-on-stdin\n";
    ASSERT_EQ(::write(in[1], password.data(), password.size()), static_cast<ssize_t>(password.size()));
    ::close(in[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  ServicesProcess p({"--state", state.string()});
  const int port = p.port();
  ASSERT_GT(port, 0);
  EXPECT_EQ(servicesCall(port, "POST", "/auth/login", R"({"email":"cmd@example.com","password":"typed-on-stdin"})").first, 200);
  EXPECT_EQ(servicesCall(port, "POST", "/auth/login", R"({"email":"cmd@example.com","password":"another-one"})").first, 401);
}

}  // namespace
}  // namespace halvo::services
