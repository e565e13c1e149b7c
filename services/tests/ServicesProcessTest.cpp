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
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/crypto/Base64.hpp"
#include "platform/crypto/Hash.hpp"
#include "services/CloudRoutes.hpp"
#include "services/tests/ServicesFixture.hpp"
#include "services/tests/ServicesProcess.hpp"

namespace halvo::services {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using testing::ServicesProcess;
using testing::servicesCall;
using testing::servicesSend;

// Gives each test a state folder named after the test. Processes are locals of the test body, so
// their destructors kill and reap them before TearDown removes the folder they write to.
class ServicesProcessTest : public ::testing::Test {
 protected:
  std::filesystem::path state = testing::freshServicesFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
  void TearDown() override { std::filesystem::remove_all(state); }
};

TEST_F(ServicesProcessTest, ItSaysWhereItListensKeepsItsFolderPrivateAndEndsInOrderOnSigterm) {
  // Port 0 leaves the choice of port to the other side, so p.port() has to read it back from the
  // "listening on" line; no fixed number can clash with another run.
  ServicesProcess p({"--state", state.string(), "--port", "0"});
  const int port = p.port();
  // port() gives 0 when the line never came, and every later step needs a real port, hence the
  // assertion with the output so far as its message.
  ASSERT_GT(port, 0) << p.output();
  struct stat st {};
  ASSERT_EQ(::stat(state.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions: 0700 is the owner alone, with
  // nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  auto [status, body] = servicesCall(port, "POST", "/auth/login", R"({"email":"ann@example.com","password":"open-sesame7"})");
  EXPECT_EQ(status, 200) << body;
  // output() holds only what has been read from the pipe, and the reply to the sign-in may
  // overtake the line. The line also shows that a first sign-in with an unknown address makes the
  // account.
  ASSERT_TRUE(p.waitForLine("made the account ann@example.com"));
  // A process that SIGTERM simply cut down would give 128 + 15 = 143, so 0 means it exited by
  // itself. endWith also reads the pipe to its end, which is why the searches below see the whole
  // output.
  EXPECT_EQ(p.endWith(SIGTERM), 0) << p.output();
  EXPECT_NE(p.output().find("ended"), std::string::npos);
  // No secret on the output: neither the password nor the session.
  EXPECT_EQ(p.output().find("open-sesame7"), std::string::npos);
  EXPECT_EQ(p.output().find(json::parse(body)["token"].get<std::string>()), std::string::npos);
}

// The times every thread of a process has gone to sleep of its own accord: an idle process
// whose count does not move is woken by nothing.
std::int64_t servicesWakeUps(pid_t pid) {
  // A thread that ends takes its count with it, so the sum can fall as well as rise; callers
  // compare for equality, not for growth.
  std::int64_t total = 0;
  std::error_code ec;
  // With the error code passed in, a task folder that cannot be opened gives an empty range
  // instead of an exception, and the total stays 0.
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "status");
    // The label is 24 characters long, so substr(24) starts at the number, and stoll skips the
    // blank before it. The nonvoluntary line begins differently and is not counted.
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("voluntary_ctxt_switches:")) total += std::stoll(line.substr(24));
  }
  return total;
}

// Nobody reads its output while a home signs in again and again (a mail each time): every
// request is still answered; then, left alone, no thread of it wakes, and it ends in order.
TEST_F(ServicesProcessTest, AnOutputNobodyReadsHoldsUpNoRequestAndAnIdleProcessSleeps) {
  ServicesProcess p({"--state", state.string()});
  const int port = p.port();
  ASSERT_GT(port, 0) << p.output();
  // After port() nothing reads the pipe until endWith, so whatever a sign-in prints stays there. A
  // Linux pipe holds 64 KiB by default; a server that blocked on a full one would stop answering
  // in this loop.
  for (int i = 0; i < 400; ++i) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(servicesCall(port, "POST", "/auth/login", R"({"email":"ann@example.com","password":"open-sesame7"})").first, 200) << i;
    ASSERT_LT(std::chrono::steady_clock::now() - start, 5s) << "sign-in " << i << " waited on the output";
  }
  // Its last connection's deadline may still wake it once; from then on nothing should.
  std::int64_t before = servicesWakeUps(p.pid());
  // Waits at most 50 rounds of 100 ms, about 5 s, for a round in which the count stands still.
  // With counts 900, 903, 903 the first round moves `before` to 903 and the second one leaves the
  // loop.
  for (int settled = 0; settled < 50; ++settled) {
    // With a count of 0 descriptors poll looks at nothing and is a plain sleep for its timeout.
    pollfd none{-1, 0, 0};
    ::poll(&none, 0, 100);
    const std::int64_t now = servicesWakeUps(p.pid());
    if (now == before) break;
    before = now;
  }
  pollfd none{-1, 0, 0};
  ::poll(&none, 0, 2000);  // the span measured: what an idle process did meanwhile
  // The comparison is exact: a single voluntary switch by any thread in those 2 s fails the test.
  EXPECT_EQ(servicesWakeUps(p.pid()), before) << "an idle process woke";
  // endWith drains the whole backlog of 400 sign-ins, so the message is cut to its first 2000
  // characters.
  EXPECT_EQ(p.endWith(SIGTERM), 0) << p.output().substr(0, 2000);
}

TEST_F(ServicesProcessTest, AnotherAddressOrASecondProcessOnTheFolderIsRefused) {
  // One address stands for every interface, the other for a single private one; both must be
  // turned down, not just the wildcard.
  for (const char* address : {"0.0.0.0", "10.0.0.1"}) {
    ServicesProcess refused({"--state", state.string(), "--address", address});
    EXPECT_EQ(refused.waitEnd(), 2) << address;
    EXPECT_NE(refused.output().find("127.0.0.1 only"), std::string::npos) << refused.output();
  }
  ServicesProcess first({"--state", state.string()});
  // Waiting for the port makes sure the first process is up and has the folder before the second
  // starts; otherwise the two would race and either could be the one refused.
  ASSERT_GT(first.port(), 0);
  ServicesProcess second({"--state", state.string()});
  // The status tells the refusals apart: 2 above for an argument that is not accepted, 1 here for
  // a folder already in use.
  EXPECT_EQ(second.waitEnd(), 1);
  // Refused by the store before it clears the spool the first one is writing to.
  EXPECT_NE(second.output().find(std::string(sentence(StoreError::busy))), std::string::npos) << second.output();
}

TEST_F(ServicesProcessTest, AKilledProcessLosesNothingItAnswered) {
  // Declared outside the block because the session made by the first process is used again on the
  // second one.
  std::string session;
  {
    ServicesProcess p({"--state", state.string()});
    const int port = p.port();
    ASSERT_GT(port, 0) << p.output();
    auto [status, body] = servicesCall(port, "POST", "/auth/login", R"({"email":"ann@example.com","password":"open-sesame7"})");
    ASSERT_EQ(status, 200);
    session = json::parse(body)["token"];
    const std::vector<std::string> signedIn{"Authorization: Bearer " + session};
    // Copies the signed-in headers for each call, so the op name of one request does not stay in
    // the list for the next.
    const auto withOp = [&](const std::string& op) {
      auto h = signedIn;
      h.push_back("Halvo-Op: " + op);
      return h;
    };
    auto challenge = servicesSend(port, "POST", "/v1/challenges", R"({"purpose":"token"})", withOp("challenge"));
    ASSERT_EQ(challenge.first, 200);
    auto made = servicesSend(port, "POST", "/v1/vault",
                             json{{"vaultId", "V"}, {"entry", json::object()}, {"envelopes", json::array()},
                                  {"claim", {{"challengeId", json::parse(challenge.second)["challengeId"]},
                                             {"deviceId", "d"}, {"tokenHash", "AAAA"}}}}.dump(),
                             withOp("create"));
    ASSERT_EQ(made.first, 200) << made.second;
    // 128 + 9 = 137 shows the signal ended it. SIGKILL runs no handler and flushes no buffer of
    // the process, so only what it had already handed to the kernel can be found later. This tests
    // the loss of the process, not of power.
    EXPECT_EQ(p.endWith(SIGKILL), 128 + SIGKILL);
  }
  ServicesProcess again({"--state", state.string()});
  const int port = again.port();
  ASSERT_GT(port, 0) << again.output();
  // Uses the session from before the kill without signing in again, so the session must have
  // outlived the process as well as the vault.
  auto [status, body] = servicesCall(port, "GET", "/v1/vault", {}, session);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(json::parse(body)["vaultId"], "V") << body;
  // A sign-in with an unknown address makes an account, so had the account been lost, this wrong
  // password would have been taken for a new one and answered 200. The 401 shows it is still
  // there.
  EXPECT_EQ(servicesCall(port, "POST", "/auth/login", R"({"email":"ann@example.com","password":"wrong-one"})").first, 401);
}

TEST_F(ServicesProcessTest, ADropUploadKilledHalfwayFinishesAfterTheRestartWithNothingAcknowledgedLost) {
  const auto sha = [](const std::string& s) {
    return "Halvo-Chunk-Sha256: " +
           platform::toHex(platform::sha256(platform::ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size())));
  };
  std::vector<std::string> ada, bo;  // each home's headers
  // Shared by both homes and kept across the restart, so each call of withOp gives a name not used
  // before: op-1, op-2 and so on.
  int op = 0;
  const auto withOp = [&](std::vector<std::string> h) {
    h.push_back("Halvo-Op: op-" + std::to_string(++op));
    return h;
  };
  std::string boPid;
  {
    ServicesProcess p({"--state", state.string()});
    const int port = p.port();
    ASSERT_GT(port, 0) << p.output();
    // The pairs hold pointers so that the headers filled in here outlive the loop. Ada must come
    // first: bo's turn sends the friend request with her headers.
    for (auto [who, headers] : {std::pair{"ada", &ada}, {"bo", &bo}}) {
      auto [status, body] = servicesCall(port, "POST", "/auth/login",
                                         json{{"email", std::string(who) + "@example.com"}, {"password", "open-sesame7"}}.dump());
      ASSERT_EQ(status, 200);
      *headers = {"Authorization: Bearer " + json::parse(body)["token"].get<std::string>(), std::string("Halvo-Device: dev-") + who};
      ASSERT_EQ(servicesSend(port, "POST", "/v1/devices",
                             json{{"deviceId", std::string("dev-") + who}, {"agreeKey", "A"}, {"signKey", "S"},
                                  {"list", {{"version", 1}}}}.dump(),
                             withOp(*headers)).first,
                200);
      auto named = servicesSend(port, "POST", "/v1/me/name", json{{"name", who}}.dump(), withOp(*headers));
      ASSERT_EQ(named.first, 200) << named.second;
      // By now both have a name. Ada asks for bo by name and tag, and bo accepts the first
      // incoming request, the only one in a fresh folder; the drop below is addressed to him as a
      // friend.
      if (std::string(who) == "bo") {
        boPid = json::parse(named.second)["profile"]["pid"];
        const auto tag = json::parse(named.second)["profile"]["tag"].get<int>();
        ASSERT_EQ(servicesSend(port, "POST", "/v1/friends/requests", json{{"to", "bo#" + std::to_string(tag)}}.dump(), withOp(ada)).first, 200);
        auto friends = json::parse(servicesSend(port, "GET", "/v1/friends", "", bo).second);
        ASSERT_EQ(servicesSend(port, "POST", "/v1/friends/requests/" + friends["incoming"][0]["requestId"].get<std::string>() + "/accept",
                               "{}", withOp(bo)).first,
                  200);
      }
    }
    // 7 bytes in chunks of 4 make 2 chunks, "abcd" and a short last one, "efg".
    auto made = servicesSend(port, "POST", "/v1/drops",
                             json{{"dropId", "killed"}, {"size", 7}, {"chunkBytes", 4}, {"chunkCount", 2}, {"meta", "m"},
                                  {"to", {{"friends", {boPid}}}}}.dump(),
                             withOp(ada));
    ASSERT_EQ(made.first, 200) << made.second;
    // A copy again, since the hash belongs to this chunk only. Chunk uploads carry their hash and
    // no op name.
    auto first = ada;
    first.push_back(sha("abcd"));
    ASSERT_EQ(servicesSend(port, "PUT", "/v1/drops/killed/chunks/0", "abcd", first).first, 200);
    EXPECT_EQ(p.endWith(SIGKILL), 128 + SIGKILL);
  }
  ServicesProcess again({"--state", state.string()});
  const int port = again.port();
  ASSERT_GT(port, 0) << again.output();
  // The acknowledged chunk is there; the upload goes on from the next one.
  auto upload = json::parse(servicesSend(port, "GET", "/v1/drops/killed/upload", "", ada).second);
  // The whole list is compared: chunk 0 was answered before the kill and must be listed, chunk 1
  // was never sent and must not be.
  EXPECT_EQ(upload["chunksReady"], json::array({0}));
  auto second = ada;
  second.push_back(sha("efg"));
  ASSERT_EQ(servicesSend(port, "PUT", "/v1/drops/killed/chunks/1", "efg", second).first, 200);
  ASSERT_EQ(servicesSend(port, "POST", "/v1/drops/killed/complete", "{}", withOp(ada)).first, 200);
  // Bo, not the sender, fetches the chunks. The two requests may run in either order, but the
  // operands fix the order in which the bodies are joined.
  EXPECT_EQ(servicesSend(port, "GET", "/v1/drops/killed/chunks/0", "", bo).second + servicesSend(port, "GET", "/v1/drops/killed/chunks/1", "", bo).second,
            "abcdefg");
}

TEST_F(ServicesProcessTest, ACloudKeepKilledHalfwayFinishesAfterTheRestartWithNothingAcknowledgedLost) {
  const auto b64 = [](const std::string& s) {
    return platform::base64URLEncode(platform::ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
  };
  // The hash covers the sealed bytes as they are sent, not the plain ones.
  const auto part = [](const std::string& sealed) {
    return "X-Sha256: " +
           platform::toHex(platform::sha256(platform::ByteView(reinterpret_cast<const std::uint8_t*>(sealed.data()), sealed.size())));
  };
  // Two files of one part each; a sealed part is its plain bytes and 28 of nonce and tag.
  const std::string fa = std::string(3 + kCloudPartSealBytes, 'a'), fb = std::string(5 + kCloudPartSealBytes, 'b');
  // `real` is the plain length and storedBytes the sealed one: 3 and 31 for FA, 5 and 33 for FB.
  // Different lengths and letters make a mix-up of the two files show.
  const auto row = [&](const char* id, std::int64_t real, const std::string& sealed) {
    return json{{"fileId", id}, {"wrap", b64("w")}, {"headerBlob", b64(std::string("header-") + id)}, {"realBytes", real},
                {"parts", 1},   {"storedBytes", static_cast<std::int64_t>(sealed.size())}, {"packing", "plain"}};
  };
  std::vector<std::string> ana;
  int op = 0;
  const auto withOp = [&](std::vector<std::string> h) {
    h.push_back("Halvo-Op: op-" + std::to_string(++op));
    return h;
  };
  {
    ServicesProcess p({"--state", state.string()});
    const int port = p.port();
    ASSERT_GT(port, 0) << p.output();
    auto [status, body] = servicesCall(port, "POST", "/auth/login", R"({"email":"ana@example.com","password":"open-sesame7"})");
    ASSERT_EQ(status, 200);
    ana = {"Authorization: Bearer " + json::parse(body)["token"].get<std::string>()};
    // Each step names what an earlier one made: the item KEEP, then the file rows under it, then
    // the part of FA. Only the POSTs after the sign-in take an op name; the PUTs go without.
    ASSERT_EQ(servicesSend(port, "PUT", "/v1/cloud/key", json{{"epoch", 1}, {"keyCheck", "KC"}}.dump(), ana).first, 200);
    ASSERT_EQ(servicesSend(port, "POST", "/v1/cloud/items", json{{"itemId", "KEEP"}, {"kind", "folder"}, {"nameCt", b64("n")}}.dump(),
                           withOp(ana)).first,
              200);
    auto rows = servicesSend(port, "POST", "/v1/cloud/items/KEEP/files",
                             json{{"files", json::array({row("FA", 3, fa), row("FB", 5, fb)})}}.dump(), withOp(ana));
    ASSERT_EQ(rows.first, 200) << rows.second;
    auto first = ana;
    first.push_back(part(fa));
    ASSERT_EQ(servicesSend(port, "PUT", "/v1/cloud/files/FA/parts/0", fa, first).first, 200);
    EXPECT_EQ(p.endWith(SIGKILL), 128 + SIGKILL);
  }
  ServicesProcess again({"--state", state.string()});
  const int port = again.port();
  ASSERT_GT(port, 0) << again.output();
  // The acknowledged part is there: the commit asks only for the other file's.
  auto early = servicesSend(port, "POST", "/v1/cloud/items/KEEP/commit", json{{"manifestCt", b64("m")}}.dump(), withOp(ana));
  ASSERT_EQ(early.first, 409) << early.second;
  // Parts count from 0, so index 0 is FB's single part. FA must be absent, or its acknowledged
  // part was lost.
  EXPECT_EQ(json::parse(early.second)["files"], json::parse(R"([{"fileId":"FB","indexes":[0]}])"));
  auto second = ana;
  second.push_back(part(fb));
  ASSERT_EQ(servicesSend(port, "PUT", "/v1/cloud/files/FB/parts/0", fb, second).first, 200);
  // The same commit as before, but under a new op name: op-4 after the refused op-3.
  auto kept = servicesSend(port, "POST", "/v1/cloud/items/KEEP/commit", json{{"manifestCt", b64("m")}}.dump(), withOp(ana));
  ASSERT_EQ(kept.first, 200) << kept.second;
  // What comes back is the sealed part byte for byte, with its 28 extra bytes.
  EXPECT_EQ(servicesSend(port, "GET", "/v1/cloud/files/FA/parts/0?purpose=getback", "", ana).second, fa);
  EXPECT_EQ(servicesSend(port, "GET", "/v1/cloud/files/FB/parts/0?purpose=getback", "", ana).second, fb);
}

// The one command that makes an account, with a Drop tag held for the name it picks later.
TEST_F(ServicesProcessTest, AnAccountMadeByCommandSignsInWithTheDropTagItWasGiven) {
  // Runs the program once to its end with the password on its standard input, which
  // ServicesProcess does not connect, and returns the exit status, or -1 if a signal ended it.
  const auto command = [&](std::vector<std::string> args) {
    const std::string binary = testing::servicesBinary();
    args.insert(args.begin(), {binary, "--state", state.string(), "--add-account", "Cmd@Example.com"});
    int in[2];
    EXPECT_EQ(::pipe(in), 0);
    pid_t pid = ::fork();
    // The child has to close its copy of the write end, because this pipe stays open across execv:
    // holding it, the program would never see the end of its own input.
    if (pid == 0) {
      ::dup2(in[0], 0);
      ::close(in[1]);
      // The pointers lead into the strings of `args`, which live until execv replaces the process;
      // the null pointer ends the list.
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(binary.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    // The newline only ends the typed line: the sign-in below succeeds with the password without
    // it.
    const std::string password = "typed-on-stdin\n";
    EXPECT_EQ(::write(in[1], password.data(), password.size()), static_cast<ssize_t>(password.size()));
    ::close(in[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // In turn: no tag, an empty tag, zero, seven digits, and two marks.
  for (const char* bad : {"kite", "kite#", "kite#0", "kite#1234567", "a#b#12"}) EXPECT_EQ(command({"--drop-handle", bad}), 2) << bad;
  // A bare tag, with no name before it, is accepted. Status 0 also shows that none of the refused
  // runs left an account behind, since a second one for the same address gives 1, as the next line
  // checks.
  ASSERT_EQ(command({"--drop-handle", "#4242"}), 0);
  EXPECT_EQ(command({}), 1) << "the address has its account";
  ServicesProcess p({"--state", state.string()});
  const int port = p.port();
  ASSERT_GT(port, 0);
  auto signedIn = servicesCall(port, "POST", "/auth/login", R"({"email":"cmd@example.com","password":"typed-on-stdin"})");
  ASSERT_EQ(signedIn.first, 200);
  EXPECT_EQ(servicesCall(port, "POST", "/auth/login", R"({"email":"cmd@example.com","password":"another-one"})").first, 401);
  const std::string session = json::parse(signedIn.second)["token"];
  auto named = servicesSend(port, "POST", "/v1/me/name", R"({"name":"kite.flyer"})",
                            {"Authorization: Bearer " + session, "Halvo-Op: name-1"});
  ASSERT_EQ(named.first, 200) << named.second;
  // The tag held since the command was run goes to the name picked only now.
  EXPECT_EQ(json::parse(named.second)["profile"]["tag"], 4242);
}

}  // namespace
}  // namespace halvo::services
