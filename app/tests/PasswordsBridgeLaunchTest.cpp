// The password bridge in the launched program: halvo-autofill, beside it, lists the
// page's login from a running halvo over the group container's socket, and says Halvo
// isn't open once it has quit.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "app/tests/SeededVault.hpp"
#include "platform/Process.hpp"
#include "app/tests/PasswordsSeeds.hpp"
#include "app/tests/HalvoLaunch.hpp"
#include "app/tests/ChromiumPairing.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::LaunchedHalvo;
using test::ChromiumRun;
using test::kTestExtensionID;
using test::writeTestExtension;

// One login for example.test in the home's vault.
std::string seedLogin(LiveCodesVault& codes, platform::RunLoop& loop) {
  // The tests search the terminal output, the log and the credential pipe for this exact password,
  // so a change here has to be made in each of those checks too.
  return test::seedExampleLogin(codes, loop, "correct horse");
}

// What one finished run left behind. The exit code stays -1 and both texts stay empty when
// runProcess gives no result.
struct AutoFillRun {
  int exitCode = -1;
  std::string out, err;
};

// Runs halvo-autofill to its end with both home variables pointing into the test's own home, so
// that it looks for the socket of the halvo under test.
AutoFillRun autofill(const std::filesystem::path& home, std::vector<std::string> arguments) {
  platform::ProcessOptions p;
  p.executable = HALVO_AUTOFILL_BINARY;
  p.arguments = std::move(arguments);
  p.environment = std::map<std::string, std::string>{{"HALVO_HOME", home.string()}, {"HOME", (home / "user").string()}};
  p.timeLimit = 20s;
  auto r = platform::runProcess(p);
  AutoFillRun out;
  // An empty output passes a check that some word is absent, so such a check means something only
  // beside one for text that must be there.
  if (!r) return out;
  out.exitCode = r->exitCode;
  out.out.assign(r->standardOutput.begin(), r->standardOutput.end());
  out.err.assign(r->standardError.begin(), r->standardError.end());
  return out;
}

// Between two runs of a helper program in a wait on what it answers: each look starts a
// process, so the looks are spaced rather than made every few milliseconds.
constexpr std::chrono::milliseconds kBridgeRunSpacing{250};

// The vault joins the bridge once the codes vault is read: halvo-autofill then lists the
// seeded login.
bool vaultServed(const std::filesystem::path& home, std::chrono::seconds limit) {
  return DesktopDriver::waitFor([&] {
    // The exit code isn't looked at: a list with nothing picked ends with 1 even when the login
    // was found, so only the printed line tells.
    if (autofill(home, {"list", "--url", "https://example.test/login"}).out.find("1 login for example.test.") !=
        std::string::npos)
      return true;
    std::this_thread::sleep_for(kBridgeRunSpacing);
    return false;
  }, limit);
}

// halvo-autofill with a pipe at descriptor 3 for the credential, as AutoFill's host
// gives it one; what it printed and what came through the pipe.
struct DeliveredRun {
  // Stays -1 when a pipe or the spawn fails, and is -1 as well when the program was ended by a
  // signal, as it is on running past the limit.
  int exitCode = -1;
  std::string out, delivered;
};

// Spawns the program by hand so that descriptor 3 can be the write end of a second pipe. One poll
// loop empties both pipes together: reading them one after the other could leave the program
// blocked on a full pipe while the test waits on the other.
DeliveredRun autofillDelivering(const std::filesystem::path& home, const std::vector<std::string>& arguments,
                                std::chrono::milliseconds limit) {
  DeliveredRun run;
  int credential[2], output[2];
  // With close-on-exec the program doesn't inherit these four descriptors under their own numbers.
  // It gets only the copies made by the spawn actions below, which don't carry that flag.
  if (::pipe2(credential, O_CLOEXEC) != 0) return run;
  if (::pipe2(output, O_CLOEXEC) != 0) {
    ::close(credential[0]);
    ::close(credential[1]);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, credential[1], 3);
  // Standard error is not redirected, so what the program writes there goes where the test's own
  // does and isn't part of the result.
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  // A read from standard input meets end of file at once, so the program can't wait for a key from
  // whoever runs the tests.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<std::string> words{HALVO_AUTOFILL_BINARY};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of words, so words must not grow or go away before the
  // spawn. The same holds for env and envp below.
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // These two variables are the program's whole environment; nothing is passed on from the test's
  // own, not even PATH.
  std::vector<std::string> env{"HALVO_HOME=" + home.string(), "HOME=" + (home / "user").string()};
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns the error number itself, 0 for success. On failure there is no process to
  // wait for, so the block below is skipped and only the pipes are closed.
  const int rc = posix_spawn(&pid, HALVO_AUTOFILL_BINARY, &actions, nullptr, argv.data(), envp.data());
  // The test closes its own write ends next, whether or not the spawn worked. While it held them,
  // the read ends would never come to end of file and the loop would run to its limit.
  posix_spawn_file_actions_destroy(&actions);
  ::close(credential[1]);
  ::close(output[1]);
  if (rc == 0) {
    const auto until = std::chrono::steady_clock::now() + limit;
    pollfd fds[2] = {{credential[0], POLLIN, 0}, {output[0], POLLIN, 0}};
    // Counts the pipes not yet at end of file. The loop is done when both have ended, which
    // normally comes with the program's exit.
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < until) {
      // Waits at most 100 ms at a time so that the limit is looked at again even when nothing
      // arrives. An interrupted poll returns -1 and is simply tried again.
      if (::poll(fds, 2, 100) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        // POLLHUP has to count too: once the writer is gone and the pipe is empty, it can come
        // without POLLIN, and only the read that returns 0 then ends this pipe.
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
        char buffer[512];
        // One read for each wake is enough: poll reports the pipe again while bytes are left, so
        // 1200 bytes come as 512, 512 and 176.
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          (i == 0 ? run.delivered : run.out).append(buffer, std::size_t(n));
        } else {
          // End of file and a read error both finish this pipe. poll skips a negative descriptor,
          // so the other pipe can go on alone.
          fds[i].fd = -1;
          --open;
        }
      }
    }
    // A pipe still open here means the limit ran out. The kill keeps the waitpid below from
    // blocking for good, and the pid can't belong to another process yet because it hasn't been
    // waited for.
    if (open > 0) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ::close(credential[0]);
  ::close(output[0]);
  return run;
}

class PasswordsBridgeLaunch : public test::LaunchSuite {};

TEST_F(PasswordsBridgeLaunch, AutoFillListsThePagesLoginAndSaysWhenHalvoIsNotOpen) {
  // Seeding comes before the launch, so the login is in the vault when halvo reads it. An empty
  // string means it worked; otherwise the text is the reason.
  ASSERT_EQ(test::seededVault(home, {}, seedLogin), "") << "the vault could not be seeded";
  const std::vector<std::string> list{"list", "--url", "https://example.test/login"};
  {
    LaunchedHalvo halvo(LaunchedHalvo::Options{server->display, home.path});
    test::IslandProbe island{*desk};
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << halvo.standardError();
    // Kept outside the lambda so that the last look's output is still there for the checks and the
    // failure message.
    AutoFillRun run;
    // The bridge listens from the launch on; the vault joins it once the codes vault is made.
    const bool listed = DesktopDriver::waitFor([&] {
      run = autofill(home.path, list);
      if (run.out.find("1 login for example.test.") != std::string::npos) return true;
      std::this_thread::sleep_for(kBridgeRunSpacing);
      return false;
    }, kLaunch);
    ASSERT_TRUE(listed) << run.out << run.err << halvo.standardError();
    EXPECT_NE(run.out.find("1 login for example.test. Touch ID unlocks and fills."), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("ann@example.test"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("correct horse"), std::string::npos) << "a password reached the terminal";
    EXPECT_EQ(run.exitCode, 1) << "no Return was given, so the list is cancelled";
    // AutoFill names no browser, so its page report is no browser in front: the closed
    // notch grows no offer's wings for it.
    const bool wings = DesktopDriver::waitFor([&] { return desk->darkAt(island.midX() + 120, 10); }, 2s);
    // When no wings come, this is reached only after the full two seconds, since nothing short of
    // a wait that runs out can show they stayed away. The spot watched is 120 pixels right of the
    // notch's middle, 10 down.
    desk->screenshot("passwords-autofill-no-offer");
    EXPECT_FALSE(wings) << "AutoFill's page report decided an offer\n" << halvo.standardError();
    // A page of another site has nothing to offer.
    const auto other = autofill(home.path, {"list", "--domain", "other.test"});
    EXPECT_NE(other.out.find("No logins saved for other.test yet. Save one from Halvo."), std::string::npos) << other.out;
    // The next run needs halvo gone, so its end is asserted here rather than merely asked for.
    ASSERT_TRUE(halvo.endWith(SIGTERM).has_value());
  }
  // The same arguments as the listing above, so that only halvo's absence can account for the
  // different answer.
  const auto closed = autofill(home.path, list);
  EXPECT_NE(closed.out.find("Halvo isn't open, so AutoFill can't fill."), std::string::npos) << closed.out << closed.err;
  EXPECT_NE(closed.err.find("Halvo Passwords: AutoFill can't reach Halvo (Halvo is not running)"), std::string::npos);
}

TEST_F(PasswordsBridgeLaunch, AutoFillFillsAfterTheLoginPasswordAndHandsTheCredentialOnlyToItsDescriptor) {
  // The scripted owner check needs this PAM module. The path names the 64-bit x86 library folder,
  // so a system that keeps it elsewhere skips the test.
  if (!std::filesystem::exists("/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so"))
    GTEST_SKIP() << "libpam-wrapper is not installed (scripts/packages.txt)";
  ASSERT_EQ(test::seededVault(home, {}, seedLogin), "") << "the vault could not be seeded";
  home.setDefaults({{"hasLaunchedBefore", platform::PlistValue(true)},
                    {"passwords.firstRun.shown.v1", platform::PlistValue(true)},
                    {Settings::codesAskTouchID.key, platform::PlistValue(false)}});
  LaunchedHalvo halvo(LaunchedHalvo::Options{server->display, home.path, test::scriptedOwnerCheck(home.path)});
  test::IslandProbe island{*desk};
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << halvo.standardError();
  // The fill below is tried once, with no retry, so the vault has to be served first.
  ASSERT_TRUE(vaultServed(home.path, kLaunch)) << halvo.standardError();
  // The 3 after --output-fd has to match the descriptor autofillDelivering sets up for the
  // credential pipe.
  const auto run = autofillDelivering(
      home.path, {"list", "--url", "https://example.test/login", "--pick", "1", "--output-fd", "3"}, 20s);
  EXPECT_EQ(run.exitCode, 0) << run.out << halvo.standardError();
  // Compared whole, not searched: one JSON object and a line end, with nothing before or after it.
  EXPECT_EQ(run.delivered, "{\"password\":\"correct horse\",\"username\":\"ann@example.test\"}\n");
  EXPECT_EQ(run.out.find("correct horse"), std::string::npos) << "the password reached the terminal";
  // Without a descriptor to take it, nothing is handed out, and the exit says so.
  const auto nowhere = autofill(home.path, {"list", "--url", "https://example.test/login", "--pick", "1"});
  // A run that gave no result would pass this with -1, so the message on standard error is what
  // proves the refusal.
  EXPECT_NE(nowhere.exitCode, 0);
  EXPECT_NE(nowhere.err.find("Halvo Passwords: AutoFill has nowhere to put the credential"), std::string::npos)
      << nowhere.err;
  EXPECT_EQ(nowhere.out.find("correct horse"), std::string::npos);
  // The log is read after halvo has ended, so a password written on the way out would be found as
  // well.
  ASSERT_TRUE(halvo.endWith(SIGTERM).has_value());
  const std::string log = halvo.standardError();
  EXPECT_EQ(log.find("correct horse"), std::string::npos) << "the password reached the log";
  // The fill was let through by the login password, asked once through PAM.
  EXPECT_NE(log.find("Halvo Passwords: unlocked with Touch ID (passwords open until a lock"), std::string::npos) << log;
}

TEST_F(PasswordsBridgeLaunch, ChromiumsExtensionAsksToPairAndTheNotchShowsTheFourWordsToApprove) {
  // The reason is empty when Chromium can be run here; otherwise it becomes the skip message.
  if (const auto why = test::chromeRunUnavailable(); !why.empty()) GTEST_SKIP() << why << ", so no extension can ask to pair";
  if (!std::filesystem::exists("/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so"))
    GTEST_SKIP() << "libpam-wrapper is not installed (scripts/packages.txt)";
  ASSERT_EQ(test::seededVault(home, {}, seedLogin), "") << "the vault could not be seeded";
  home.setDefaults({{Settings::openOnHoverKey, platform::PlistValue(false)},
                    {"hasLaunchedBefore", platform::PlistValue(true)},
                    {"passwords.firstRun.shown.v1", platform::PlistValue(true)},
                    {Settings::codesAskTouchID.key, platform::PlistValue(false)},
                    {"passwords.chromium.extensionID", platform::PlistValue(std::string(kTestExtensionID))}});
  const auto user = home.path / "user";
  std::filesystem::create_directories(user / ".config/chromium");
  LaunchedHalvo halvo(LaunchedHalvo::Options{server->display, home.path, test::scriptedOwnerCheck(home.path)});
  test::IslandProbe island{*desk};
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << halvo.standardError();
  const auto manifest = user / ".config/chromium/NativeMessagingHosts/com.pelk27w.halvo.passwords.json";
  // Chromium finds a native messaging host through this manifest, so it has to be on disk before
  // the browser starts and the extension asks.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return std::filesystem::exists(manifest); }, kLaunch)) << halvo.standardError();
  ASSERT_TRUE(vaultServed(home.path, kLaunch)) << halvo.standardError();

  writeTestExtension(home.path / "extension");
  const auto console = home.path / "chromium.log";
  ChromiumRun chromium(server->display, home.path, user, home.path / "extension", console);
  // Opens the file anew at each call, so lines Chromium has added since are seen. A file that
  // isn't there yet reads as empty, and the answer is false.
  auto consoleSays = [&](const std::string& words) {
    std::ifstream in(console);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.find(words) != std::string::npos;
  };
  ASSERT_GT(chromium.pid, 0) << "chromium did not start";
  // The request opens the passwords page on the notch, the pairing pane filling it.
  const int mid = desk->width() / 2;
  // Two dark points 150 pixels down, at the middle and 200 to its left, stand for the open panel.
  const bool opened = DesktopDriver::waitFor([&] { return desk->darkAt(mid, 150) && desk->darkAt(mid - 200, 150); }, 30s);
  // The condition never holds, so this is a plain pause that lets the drawing settle before the
  // screenshot.
  DesktopDriver::waitFor([] { return false; }, 1500ms);
  desk->screenshot("passwords-pairing-live-card");
  // The comma ends halvo first and then reads its log. Both happen only when the assertion fails,
  // so a passing run keeps halvo alive for the steps below.
  ASSERT_TRUE(opened) << (halvo.endWith(SIGTERM), halvo.standardError());
  // The extension got the four words the card shows, through the host Chromium started.
  EXPECT_TRUE(consoleSays(R"(halvo answered {"type":"pairing","words":[)"));
  EXPECT_TRUE(consoleSays(R"(halvo says {"type":"pairing","words":[)"));
  // Checked before the click, so that the wait after it can only be met by the approval.
  EXPECT_FALSE(consoleSays(R"(halvo says {"type":"paired"})"));
  // Approve asks the login password (scripted PAM), then the extension is paired.
  desk->clickAt(mid + 183, 319);  // Approve, right in the pane's foot
  // The outcome is kept and checked after the screenshot, so a failed pairing leaves a picture
  // too.
  const bool paired = DesktopDriver::waitFor([&] { return consoleSays(R"(halvo says {"type":"paired"})"); }, 20s);
  DesktopDriver::waitFor([] { return false; }, 800ms);
  desk->screenshot("passwords-pairing-live-approved");
  EXPECT_TRUE(paired) << "the extension never heard it was paired";
  // The paired extension's page of a saved site: its login is listed to the extension, and
  // the closed notch offers it with the offer's wings.
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return consoleSays(R"(page answered {"locked":)"); }, 10s));
  // Home by the band's button (the passwords' search keeps Escape for itself), then Escape
  // closes the notch.
  ASSERT_TRUE(clickBandBack());
  // Widths from 518 to 542 pass. Escape is pressed only once this shows that the passwords screen,
  // which would keep the key, has gone.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return std::abs(panelWidthAt(40) - 530) <= 12; }, kChange))
      << "the band's back left the passwords screen up";
  desk->moveTo(640, 700);
  desk->chord({XK_Escape});
  const bool wings = DesktopDriver::waitFor([&] { return island.peeking(); }, 10s);
  DesktopDriver::waitFor([] { return false; }, 600ms);
  desk->screenshot("passwords-pairing-live-offer");
  EXPECT_TRUE(wings) << "the closed notch did not offer the reported page's login";
  ASSERT_TRUE(halvo.endWith(SIGTERM).has_value());
  const std::string log = halvo.standardError();
  EXPECT_NE(log.find("Halvo Passwords: Chrome extension asked to pair (Chrome; four words in the notch)"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Halvo Passwords: Chrome asked to pair (the four words are on the notch)"), std::string::npos);
  EXPECT_NE(log.find("Halvo Passwords: Chrome extension paired ("), std::string::npos) << log;
  EXPECT_EQ(log.find("AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA"), std::string::npos) << "the pairing key reached the log";
}

// Native-messaging frames, as a browser writes them to its host.
std::string nativeFrames(const std::vector<std::string>& messages) {
  std::string out;
  for (const auto& m : messages) {
    // Each frame is a 32-bit length in the machine's byte order, then the message with no
    // separator. The 32-byte ping sent below becomes 36 bytes, its length counting only the
    // message.
    const std::uint32_t size = std::uint32_t(m.size());
    out.append(reinterpret_cast<const char*>(&size), 4);
    out += m;
  }
  return out;
}

// The reverse of nativeFrames. A reply of 22 bytes takes 26, so the next one is looked for 26
// bytes further on.
std::vector<std::string> readNativeFrames(const platform::Bytes& bytes) {
  std::vector<std::string> out;
  std::size_t off = 0;
  while (off + 4 <= bytes.size()) {
    std::uint32_t size = 0;
    // Copied rather than read through a pointer, because a frame can start at an offset that isn't
    // aligned for a 32-bit number.
    std::memcpy(&size, bytes.data() + off, 4);
    // An answer cut off in the middle is dropped, so the result holds whole messages only and the
    // caller's count of two means two complete replies.
    if (off + 4 + size > bytes.size()) break;
    out.emplace_back(bytes.begin() + long(off + 4), bytes.begin() + long(off + 4 + size));
    off += 4 + size;
  }
  return out;
}

TEST_F(PasswordsBridgeLaunch, TheChromiumHostsManifestIsWrittenAndTheHostRelays) {
  std::filesystem::create_directories(home.path / "user/.config/chromium");
  LaunchedHalvo halvo(LaunchedHalvo::Options{server->display, home.path});
  test::IslandProbe island{*desk};
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << halvo.standardError();
  const auto manifest = home.path / "user/.config/chromium/NativeMessagingHosts/com.pelk27w.halvo.passwords.json";
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return std::filesystem::exists(manifest); }, kLaunch)) << halvo.standardError();
  std::ifstream in(manifest);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string escaped;
  // The manifest's JSON writes each slash as \/, so a host at /opt/host is looked for as
  // \/opt\/host.
  for (char c : std::string(HALVO_CHROMIUM_HOST_BINARY)) escaped += c == '/' ? std::string("\\/") : std::string(1, c);
  EXPECT_NE(text.find("\"path\" : \"" + escaped + "\""), std::string::npos) << text;

  // A browser gives the host its extension's origin as an argument, and this run does the same.
  const std::string origin = "chrome-extension://inmcicadnkhoddibdhjideoojknbfpib/";
  platform::ProcessOptions p;
  p.executable = HALVO_CHROMIUM_HOST_BINARY;
  p.arguments = {origin};
  p.environment = std::map<std::string, std::string>{{"HALVO_HOME", home.path.string()}, {"HOME", (home.path / "user").string()}};
  // The second message carries an origin of its own, different from the one in the argument.
  const auto input = nativeFrames({R"({"type":"ping","pairKey":"nope"})",
                                   R"({"type":"pageHasLogin","url":"https://example.test/","origin":"chrome-extension://evil/"})"});
  p.standardInput = platform::Bytes(input.begin(), input.end());
  p.timeLimit = 20s;
  std::vector<std::string> replies;
  // The host is run afresh until halvo answers through it. Both replies must be there and the
  // first must be the pong, which also makes the indexes below valid.
  ASSERT_TRUE(DesktopDriver::waitFor([&] {
    auto r = platform::runProcess(p);
    replies = r ? readNativeFrames(r->standardOutput) : std::vector<std::string>{};
    if (replies.size() == 2 && replies[0].find("pong") != std::string::npos) return true;
    std::this_thread::sleep_for(kBridgeRunSpacing);
    return false;
  }, kLaunch)) << (replies.empty() ? std::string("no reply") : replies[0]) << halvo.standardError();
  // The key sent with the ping belongs to no pairing, and the ping is answered all the same, as
  // not paired.
  EXPECT_NE(replies[0].find(R"("paired":false)"), std::string::npos) << replies[0];
  // Started by this test, not by a browser: only its pings are answered.
  EXPECT_EQ(replies[1], R"({"error":"notAllowed"})");
  ASSERT_TRUE(halvo.endWith(SIGTERM).has_value());
  EXPECT_NE(halvo.standardError().find("Halvo Passwords: native host manifest written (Chromium; 1 browser)"), std::string::npos);
}

}  // namespace
}  // namespace halvo
