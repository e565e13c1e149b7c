// The desktop's opener: a link nothing takes (xdg-open ends unsuccessfully at once) is
// no success; one still running after the wait has handed the link on.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "platform/DesktopOpener.hpp"
#include "platform/tests/TempDir.hpp"

using namespace halvo::platform;
using namespace std::chrono_literals;
using halvo::platform::testing::TempDir;

namespace {

std::string read(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(DesktopOpener, AnOpenerThatEndsUnsuccessfullyIsNoOpen) {
  struct Case {
    const char* what;
    std::string script;  // none: no such program
    bool opened;
  } cases[] = {
      {"a program took the link", "exit 0", true},
      {"no method available (xdg-open's 3)", "exit 3", false},
      {"the program it tried failed (xdg-open's 4)", "exit 4", false},
      {"killed before it answered", "kill -9 $$", false},
      {"no opener on this computer", "", false},
  };
  TempDir dir;
  const std::string target = "file:///tmp/a b/$(not run)";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto program = dir / "opener";
    const auto asked = dir / "asked";
    std::filesystem::remove(program);
    std::filesystem::remove(asked);
    if (!c.script.empty()) {
      std::ofstream(program) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << asked.string() << "'\n" << c.script << "\n";
      ::chmod(program.c_str(), 0700);
    }
    EXPECT_EQ(runDesktopOpener(program.string(), target, 20s), c.opened);
    if (!c.script.empty()) {
      EXPECT_EQ(read(asked), target);
    }
  }
}

// A browser started in the opener's place keeps it running: taken as opened once the wait
// is over, without waiting for the browser to close.
TEST(DesktopOpener, AnOpenerStillRunningAfterTheWaitHasHandedTheLinkOn) {
  TempDir dir;
  const auto program = dir / "opener";
  std::ofstream(program) << "#!/bin/sh\nexec sleep 30\n";
  ::chmod(program.c_str(), 0700);
  const auto began = std::chrono::steady_clock::now();
  EXPECT_TRUE(runDesktopOpener(program.string(), "https://example.com/", 50ms));
  EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
}
