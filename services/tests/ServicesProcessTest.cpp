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
#include "services/tests/ServicesProcess.hpp"

namespace halvo::services {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using testing::ServicesProcess;
using testing::servicesCall;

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
    const std::string binary = testing::servicesBinary();
    int in[2];
    ASSERT_EQ(::pipe(in), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(in[0], 0);
      ::close(in[1]);
      ::execl(binary.c_str(), binary.c_str(), "--state", state.c_str(), "--add-account", "Cmd@Example.com",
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
