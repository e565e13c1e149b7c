// halvo-autofill as a process against a stand-in bridge on its socket: what it checks before
// it asks for a credential, a reader that goes away, the ids it prints, the browsers' files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "passwords/bridge/PasswordsBridgeWire.hpp"
#include "platform/Paths.hpp"
#include "platform/tests/TempDir.hpp"

namespace halvo {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// The running program's bridge, as far as the helper sees it: two logins for example.test,
// a credential for either, unlocked; every request's type kept.
class StandInBridge {
 public:
  // The socket is bound and listening before the thread starts, so a helper launched right after
  // construction can connect at once and wait in the queue. A failure here throws nothing; it
  // shows only in ready(), which the tests assert first.
  explicit StandInBridge(const fs::path& socket) {
    fs::create_directories(socket.parent_path());
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and the copy stops one byte short of the array, so the path stays
    // terminated at any length.
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    ready_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(listener_, 8) == 0;
    thread_ = std::thread([this] { serve(); });
  }
  // The listener is closed only after the join, because serve() still polls and accepts on it
  // until it sees the flag.
  ~StandInBridge() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  bool ready() const { return ready_; }
  // Hands out a copy made under the lock, since the serving thread may append while a test walks
  // the list.
  std::vector<std::string> asked() {
    std::lock_guard l(mutex_);
    return asked_;
  }

 private:
  // Takes one connection at a time and answers one frame on each before closing it, so the
  // recorded types stand in the order the requests were served.
  void serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      // The 50 ms limit bounds how long the destructor waits for this thread. A timeout and a
      // failed poll both go back to the stop check.
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      if (auto frame = PasswordsBridgeWire::readFrame(fd)) {
        const Json request = Json::parse(frame->begin(), frame->end(), nullptr, false);
        const std::string type = request.value("type", "");
        {
          // Recorded before the reply is written, so once a helper has its answer and exits, the
          // test is sure to find the request in asked().
          std::lock_guard l(mutex_);
          asked_.push_back(type);
        }
        // Types without a case below still get a well-formed answer, and are recorded like the
        // others.
        Json reply = {{"type", "none"}};
        if (type == "pageHasLogin")
          reply = {{"type", "logins"},
                   {"locked", false},
                   {"logins",
                    {{{"id", "L-ann"}, {"title", "Example"}, {"website", "example.test"}, {"username", "ann"}},
                     {{"id", "L-bob"}, {"title", "Example"}, {"website", "example.test"}, {"username", "bob"}}}}};
        if (type == "popupState") reply = {{"type", "popup"}, {"lock", "unlocked"}};
        // The id is echoed from the request, but the username and password are the same for either
        // login: asking for L-bob also yields ann and pw.
        if (type == "fill")
          reply = {{"type", "credential"}, {"loginID", request.value("loginID", "")}, {"username", "ann"}, {"password", "pw"}};
        (void)PasswordsBridgeWire::writeFrame(fd, reply.dump());
      }
      ::close(fd);
    }
  }
  int listener_ = -1;
  bool ready_ = false;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> asked_;
  std::thread thread_;
};

// What descriptor 3 of the helper is.
enum class Three { none, pipe, closedPipe, readOnly };

// An exit code of -1 means there was none: a pipe could not be made, the spawn failed, or a signal
// ended the helper. `signalled` tells the last of these apart. `delivered` is what arrived through
// descriptor 3.
struct HelperRun {
  int exitCode = -1;
  bool signalled = false;
  std::string out, err, delivered;
};

// `input` is what the person types; `helper` another copy of the helper.
HelperRun runHelper(const fs::path& home, const std::vector<std::string>& arguments, Three three,
                    const std::string& input = {}, const std::string& helper = HALVO_AUTOFILL_BINARY) {
  // Spawns the helper with its descriptors arranged, drains its output until each pipe ends or 20
  // seconds pass, and then reaps it. Reading while it runs matters: a helper that filled a pipe
  // nobody read would block and never exit.
  HelperRun run;
  // -1 marks an end that was never opened, or is already closed; the closes and the poll further
  // down rely on it.
  int out[2], err[2], credential[2] = {-1, -1}, in[2] = {-1, -1};
  // Close-on-exec keeps the parent's pipe ends out of the helper; just the dup2 copies at 0 to 3
  // survive. Otherwise the helper would hold the writing end of its own input and never see that
  // input end.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With nothing to type, a read of standard input ends at once, so a prompt cannot hang the test
  // or reach the terminal it runs in.
  if (input.empty()) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  } else if (::pipe2(in, O_CLOEXEC) == 0) {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // Three::none adds no action for descriptor 3, and its credential ends stay -1.
  if (three == Three::pipe || three == Three::closedPipe) {
    if (::pipe2(credential, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_adddup2(&actions, credential[1], 3);
    // The reading end goes before the spawn, so there is no race: the helper's first write already
    // finds no reader. The -1 also keeps it out of the poll and the final close.
    if (three == Three::closedPipe) {
      ::close(credential[0]);  // the reader went away before anything was written
      credential[0] = -1;
    }
  } else if (three == Three::readOnly) {
    posix_spawn_file_actions_addopen(&actions, 3, "/dev/null", O_RDONLY, 0);
  }
  // argv holds pointers into these strings, so `words` must be complete before argv is filled and
  // must outlive the spawn. The same goes for `env` and `envp`.
  std::vector<std::string> words{helper};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // This is the helper's whole environment; nothing is inherited from the test run. Both the home
  // and the configuration folder lie under the temporary directory, so the helper does not pick up
  // the real user's through these variables.
  std::vector<std::string> env{"HALVO_HOME=" + home.string(), "HOME=" + (home / "user").string(),
                               "XDG_CONFIG_HOME=" + (home / "user" / ".config").string()};
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns its error number rather than setting errno, and pid counts only when that
  // is 0. On failure the reading and waiting are skipped and exitCode stays -1.
  const int rc = posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (in[0] >= 0) {
    ::close(in[0]);
    (void)!::write(in[1], input.data(), input.size());  // small: the pipe holds it all
    ::close(in[1]);
  }
  ::close(out[1]);
  ::close(err[1]);
  // By now the parent has let go of its writing ends. One left open would keep the reads below
  // from ever returning 0, and the loop would run to its time limit.
  if (credential[1] >= 0) ::close(credential[1]);
  if (rc == 0) {
    // Entry i fills into[i]. Without a credential pipe the third descriptor is -1, which poll
    // skips, and `open` starts at 2 instead of 3.
    std::vector<pollfd> fds{{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {credential[0], POLLIN, 0}};
    std::string* into[] = {&run.out, &run.err, &run.delivered};
    int open = credential[0] >= 0 ? 3 : 2;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (open > 0 && std::chrono::steady_clock::now() < until) {
      // Waking every 100 ms lets the loop notice its deadline even when the helper prints nothing.
      if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
      for (std::size_t i = 0; i < fds.size(); ++i) {
        // POLLHUP has to count too: a pipe whose writer is gone and whose data is used up may
        // report that alone, and only the read that returns 0 marks it finished.
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
        char buffer[512];
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          into[i]->append(buffer, std::size_t(n));
        } else {
          // A negative descriptor takes the entry out of later polls, so a finished pipe is
          // counted down once and does not spin the loop.
          fds[i].fd = -1;
          --open;
        }
      }
    }
    // Without the kill, waitpid could block for good on a helper that hangs. A helper killed here
    // comes back as signalled.
    if (open > 0) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.signalled = WIFSIGNALED(status);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ::close(out[0]);
  ::close(err[0]);
  if (credential[0] >= 0) ::close(credential[0]);
  return run;
}

// The bridge is declared after `home` because its socket path comes from it. Members are destroyed
// in reverse, so the serving thread has ended before the directory object goes. Each test gets a
// new pair, and its count of requests starts at zero.
struct AutoFillHelper : ::testing::Test {
  platform::testing::TempDir home;
  StandInBridge bridge{PasswordsBridgeWire::socketPath(platform::Paths(home.path()).groupContainer())};
  // Counts over the whole test, not the last run.
  int fills() {
    int n = 0;
    for (const auto& type : bridge.asked()) n += type == "fill";
    return n;
  }
};

// A descriptor that cannot take the credential is found before any credential is asked for.
TEST_F(AutoFillHelper, ABadDescriptorIsRefusedBeforeACredentialIsAskedFor) {
  // Without a listening bridge the zero counts below would hold for the wrong reason.
  ASSERT_TRUE(bridge.ready());
  // `descriptor` is appended to each command. A null `why` leaves the message unchecked, but the
  // run must still fail without asking for a credential.
  struct Case {
    const char* what;
    std::vector<std::string> descriptor;
    Three three;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"none given", {}, Three::none, "give --output-fd"},
      {"a standard stream", {"--output-fd", "1"}, Three::none, "descriptor 1 is a standard stream"},
      {"not open", {"--output-fd", "9"}, Three::none, "descriptor 9 is not open"},
      {"open for reading only", {"--output-fd", "3"}, Three::readOnly, "descriptor 3 is not open for writing"},
      {"not a number", {"--output-fd", "three"}, Three::none, nullptr},
  };
  const std::vector<std::vector<std::string>> commands = {
      {"fill", "--url", "https://example.test/login", "--login", "L-ann"},
      {"quick", "--record", "L-ann", "--url", "https://example.test/login"},
      {"list", "--url", "https://example.test/login", "--pick", "1"},
  };
  // Three commands against five descriptors make 15 runs, all on one bridge, so a single early
  // request would fail each check after it as well.
  for (const auto& command : commands)
    for (const auto& c : cases) {
      SCOPED_TRACE(command[0] + std::string(": ") + c.what);
      auto arguments = command;
      arguments.insert(arguments.end(), c.descriptor.begin(), c.descriptor.end());
      const HelperRun run = runHelper(home.path(), arguments, c.three);
      EXPECT_NE(run.exitCode, 0);
      EXPECT_FALSE(run.signalled);
      if (c.why) {
        EXPECT_NE(run.err.find(std::string("AutoFill has nowhere to put the credential (") + c.why + ")"), std::string::npos)
            << run.err;
      }
      EXPECT_EQ(fills(), 0) << "a credential was asked for before its descriptor was checked";
      // Matters most for "--output-fd 1", where the credential would land in the output itself.
      EXPECT_EQ(run.out.find("pw"), std::string::npos);
    }
  // A descriptor that can take it gets the credential, and only it does.
  const HelperRun good = runHelper(home.path(), {"fill", "--url", "https://example.test/login", "--login", "L-ann", "--output-fd", "3"},
                             Three::pipe);
  EXPECT_EQ(good.exitCode, 0) << good.err;
  // The whole text is compared: username and password alone, ended by a newline, without the type
  // or loginID that the bridge also sent.
  EXPECT_EQ(good.delivered, "{\"password\":\"pw\",\"username\":\"ann\"}\n");
  // Going from 0 to 1 also shows that the earlier zeros came from a bridge that was really
  // counting.
  EXPECT_EQ(fills(), 1);
}

// A reader that closed its end: reported, with the helper's own error status, not a signal.
TEST_F(AutoFillHelper, AClosedPipeIsReportedNotASignal) {
  ASSERT_TRUE(bridge.ready());
  for (const auto& command : std::vector<std::vector<std::string>>{
           {"fill", "--url", "https://example.test/login", "--login", "L-ann", "--output-fd", "3"},
           {"quick", "--record", "L-ann", "--url", "https://example.test/login", "--output-fd", "3"}}) {
    SCOPED_TRACE(command[0]);
    const HelperRun run = runHelper(home.path(), command, Three::closedPipe);
    EXPECT_FALSE(run.signalled) << "the helper died of SIGPIPE";
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.err.find("AutoFill could not hand over the credential (its reader closed the pipe)"), std::string::npos)
        << run.err;
    // The credential was fetched but never arrived, so the helper must not claim success as well.
    EXPECT_EQ(run.err.find("AutoFill filled"), std::string::npos);
  }
}

// Without an id, fill and quick say which ids the page has.
TEST_F(AutoFillHelper, FillAndQuickWithoutAnIdPrintTheIds) {
  ASSERT_TRUE(bridge.ready());
  for (const auto& [command, option] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"fill", "--url", "https://example.test/login", "--output-fd", "3"}, "--login"},
           {{"code", "--url", "https://example.test/login", "--output-fd", "3"}, "--login"},
           {{"quick", "--url", "https://example.test/login", "--output-fd", "3"}, "--record"}}) {
    SCOPED_TRACE(command[0]);
    const HelperRun run = runHelper(home.path(), command, Three::pipe);
    EXPECT_NE(run.exitCode, 0);
    // For the first command the text looked for is "needs --login ID"; for quick it is "needs
    // --record ID".
    EXPECT_NE(run.out.find("needs " + option + " ID"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  L-ann  ann  example.test"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  L-bob  bob  example.test"), std::string::npos) << run.out;
    // Descriptor 3 is a good pipe here, so it stays empty because of the missing id and not
    // because of a refused descriptor.
    EXPECT_TRUE(run.delivered.empty());
  }
  EXPECT_EQ(fills(), 0);
}

// configure writes each installed browser's files, and says so when it could not.
TEST_F(AutoFillHelper, ConfigureReportsBrowsersItCouldNotSetUp) {
  // The same folder that runHelper passes as XDG_CONFIG_HOME, with chromium inside it; its
  // presence is what makes the browser count as installed.
  const fs::path chromium = home.path() / "user" / ".config" / "chromium";
  fs::create_directories(chromium);
  const fs::path manifest = chromium / "NativeMessagingHosts" / "com.pelk27w.halvo.passwords.json";
  const HelperRun written = runHelper(home.path(), {"configure"}, Three::none);
  EXPECT_EQ(written.exitCode, 0) << written.err;
  EXPECT_TRUE(fs::exists(manifest)) << written.err;

  // A file where the browser's folder for host manifests belongs: nothing can be written there.
  fs::remove_all(chromium / "NativeMessagingHosts");
  // The unnamed stream closes at the end of the statement, so the file is complete before the
  // helper starts.
  std::ofstream(chromium / "NativeMessagingHosts") << "not a folder";
  const HelperRun refused = runHelper(home.path(), {"configure"}, Three::none);
  EXPECT_EQ(refused.exitCode, 3) << refused.err;
  EXPECT_NE(refused.err.find("AutoFill could not set up Chromium ("), std::string::npos) << refused.err;
  EXPECT_NE(refused.out.find("Halvo couldn't write the browsers' files, so AutoFill isn't set up."), std::string::npos)
      << refused.out;
  EXPECT_EQ(refused.err.find("AutoFill turned on"), std::string::npos);
}

// "Open Halvo" starts Halvo once; when it still cannot be reached the helper says so and stops.
TEST(AutoFillHelperAlone, OpensHalvoOnceThenSaysItDidNotOpen) {
  // No bridge is built in this test, so nothing listens under this home and the helper cannot
  // reach Halvo.
  platform::testing::TempDir home;
  // A copy of the helper beside a "halvo" that only notes it was started and never comes up.
  const fs::path folder = home.path() / "bin";
  fs::create_directories(folder);
  fs::copy_file(HALVO_AUTOFILL_BINARY, folder / "halvo-autofill");
  const fs::path starts = home.path() / "starts";
  // Each start appends a line, so the file counts the starts: the comparison below fails for none
  // as well as for two.
  std::ofstream(folder / "halvo") << "#!/bin/sh\necho started >> '" << starts.string() << "'\n";
  // A file made through a stream is not executable, and the helper could not start it without
  // this.
  fs::permissions(folder / "halvo", fs::perms::owner_all);
  for (const auto& command : std::vector<std::vector<std::string>>{
           {"list", "--url", "https://example.test/login"},
           {"fill", "--url", "https://example.test/login", "--login", "L-ann", "--output-fd", "3"}}) {
    SCOPED_TRACE(command[0]);
    // Clears the first command's note, so each command is held to one start of its own.
    fs::remove(starts);
    // Return pressed again and again: every press would have started Halvo once more.
    const HelperRun run = runHelper(home.path(), command, Three::pipe, std::string(8, '\n'), (folder / "halvo-autofill").string());
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    std::ifstream in(starts);
    const std::string noted((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(noted, "started\n");
    EXPECT_NE(run.out.find("Halvo didn't open. Open Halvo from your apps, then try again."), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("AutoFill opened Halvo once and it did not come up; not opening it again"), std::string::npos)
        << run.err;
  }
}

}  // namespace
}  // namespace halvo
