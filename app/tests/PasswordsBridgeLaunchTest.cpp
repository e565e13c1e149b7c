// The password bridge in the launched program: halvo-autofill, beside it, lists the
// page's login from a running halvo over the group container's socket, and says Halvo
// isn't open once it has quit.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>

#include "app/tests/SeededVault.hpp"
#include "platform/Process.hpp"
#include "app/tests/PasswordsSeeds.hpp"
#include "app/tests/HalvoLaunch.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::LaunchedHalvo;

// One login for example.test in the home's vault.
std::string seedLogin(LiveCodesVault& codes, platform::RunLoop& loop) {
  return test::seedExampleLogin(codes, loop, "correct horse");
}

struct AutoFillRun {
  int exitCode = -1;
  std::string out, err;
};

AutoFillRun autofill(const std::filesystem::path& home, std::vector<std::string> arguments) {
  platform::ProcessOptions p;
  p.executable = HALVO_AUTOFILL_BINARY;
  p.arguments = std::move(arguments);
  p.environment = std::map<std::string, std::string>{{"HALVO_HOME", home.string()}, {"HOME", (home / "user").string()}};
  p.timeLimit = 20s;
  auto r = platform::runProcess(p);
  AutoFillRun out;
  if (!r) return out;
  out.exitCode = r->exitCode;
  out.out.assign(r->standardOutput.begin(), r->standardOutput.end());
  out.err.assign(r->standardError.begin(), r->standardError.end());
  return out;
}

class PasswordsBridgeLaunch : public test::LaunchSuite {};

TEST_F(PasswordsBridgeLaunch, AutoFillListsThePagesLoginAndSaysWhenHalvoIsNotOpen) {
  ASSERT_EQ(test::seedCodes(home.path, {}, seedLogin), "") << "the vault could not be seeded";
  const std::vector<std::string> list{"list", "--url", "https://example.test/login"};
  {
    LaunchedHalvo halvo(LaunchedHalvo::Options{server->display, home.path});
    test::IslandProbe island{*desk};
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << halvo.standardError();
    AutoFillRun run;
    // The bridge listens from the launch on; the vault joins it once the codes vault is made.
    const bool listed = DesktopDriver::waitFor([&] {
      run = autofill(home.path, list);
      if (run.out.find("1 login for example.test.") != std::string::npos) return true;
      std::this_thread::sleep_for(250ms);
      return false;
    }, kLaunch);
    ASSERT_TRUE(listed) << run.out << run.err << halvo.standardError();
    EXPECT_NE(run.out.find("1 login for example.test. Touch ID unlocks and fills."), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("ann@example.test"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("correct horse"), std::string::npos) << "a password reached the terminal";
    EXPECT_EQ(run.exitCode, 1) << "no Return was given, so the list is cancelled";
    // The page the peer reported gets the login offer's wings on the closed notch.
    EXPECT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(island.midX() + 120, 10); }, kChange))
        << halvo.standardError();
    DesktopDriver::waitFor([] { return false; }, 900ms);
    desk->screenshot("passwords-offer-wings");
    {
      // The site's name on the left wing; the lock and "1 login" on the right.
      const auto [l, r] = edges();
      const int wing = (r - l - 200) / 2;
      auto bright = [](unsigned rgb) { return ((rgb >> 16) & 0xFF) > 200 && ((rgb >> 8) & 0xFF) > 200 && (rgb & 0xFF) > 200; };
      auto grey = [](unsigned rgb) { return ((rgb >> 16) & 0xFF) > 120 && ((rgb >> 8) & 0xFF) > 120; };
      EXPECT_GT(countIn(l, l + wing, 6, 26, bright), 20) << "no site name in the left wing";
      EXPECT_GT(countIn(r - wing, r, 6, 26, grey), 20) << "no login count in the right wing";
    }
    // Resting on the island opens the offer's peek: its header, the login's card, Fill in.
    desk->moveTo(desk->width() / 2, 12);
    const int mid = desk->width() / 2;
    // The peek is shorter than the open notch, which a longer rest opens.
    const bool peek = DesktopDriver::waitFor([&] { return desk->darkAt(mid, 120) && !desk->darkAt(mid - 200, 150); }, kChange);
    DesktopDriver::waitFor([] { return false; }, 350ms);
    desk->screenshot("passwords-offer-peek");
    EXPECT_TRUE(peek) << "resting on the island did not open the login offer's peek";
    desk->moveTo(640, 600);
    // A page of another site has nothing to offer.
    const auto other = autofill(home.path, {"list", "--domain", "other.test"});
    EXPECT_NE(other.out.find("No logins saved for other.test yet. Save one from Halvo."), std::string::npos) << other.out;
    ASSERT_TRUE(halvo.endWith(SIGTERM).has_value());
  }
  const auto closed = autofill(home.path, list);
  EXPECT_NE(closed.out.find("Halvo isn't open, so AutoFill can't fill."), std::string::npos) << closed.out << closed.err;
  EXPECT_NE(closed.err.find("Halvo Passwords: AutoFill can't reach Halvo (Halvo is not running)"), std::string::npos);
}

// Native-messaging frames, as a browser writes them to its host.
std::string nativeFrames(const std::vector<std::string>& messages) {
  std::string out;
  for (const auto& m : messages) {
    const std::uint32_t size = std::uint32_t(m.size());
    out.append(reinterpret_cast<const char*>(&size), 4);
    out += m;
  }
  return out;
}

std::vector<std::string> readNativeFrames(const platform::Bytes& bytes) {
  std::vector<std::string> out;
  std::size_t off = 0;
  while (off + 4 <= bytes.size()) {
    std::uint32_t size = 0;
    std::memcpy(&size, bytes.data() + off, 4);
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
  for (char c : std::string(HALVO_CHROMIUM_HOST_BINARY)) escaped += c == '/' ? std::string("\\/") : std::string(1, c);
  EXPECT_NE(text.find("\"path\" : \"" + escaped + "\""), std::string::npos) << text;

  const std::string origin = "chrome-extension://inmcicadnkhoddibdhjideoojknbfpib/";
  platform::ProcessOptions p;
  p.executable = HALVO_CHROMIUM_HOST_BINARY;
  p.arguments = {origin};
  p.environment = std::map<std::string, std::string>{{"HALVO_HOME", home.path.string()}, {"HOME", (home.path / "user").string()}};
  const auto input = nativeFrames({R"({"type":"ping","pairKey":"nope"})",
                                   R"({"type":"pageHasLogin","url":"https://example.test/","origin":"chrome-extension://evil/"})"});
  p.standardInput = platform::Bytes(input.begin(), input.end());
  p.timeLimit = 20s;
  std::vector<std::string> replies;
  ASSERT_TRUE(DesktopDriver::waitFor([&] {
    auto r = platform::runProcess(p);
    replies = r ? readNativeFrames(r->standardOutput) : std::vector<std::string>{};
    if (replies.size() == 2 && replies[0].find("pong") != std::string::npos) return true;
    std::this_thread::sleep_for(250ms);
    return false;
  }, kLaunch)) << (replies.empty() ? std::string("no reply") : replies[0]) << halvo.standardError();
  EXPECT_NE(replies[0].find(R"("paired":false)"), std::string::npos) << replies[0];
  // Started by this test, not by a browser: only its pings are answered.
  EXPECT_EQ(replies[1], R"({"error":"notAllowed"})");
  ASSERT_TRUE(halvo.endWith(SIGTERM).has_value());
  EXPECT_NE(halvo.standardError().find("Halvo Passwords: native host manifest written (Chromium; 1 browser)"), std::string::npos);
}

}  // namespace
}  // namespace halvo
