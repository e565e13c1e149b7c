/*
 * Checks how a desktop entry's Exec line becomes an argument list, and how installed terminals are
 * found and launched. The lookup test points the environment at a temporary folder, where one
 * shell script serves as both the default terminal and Ghostty. Each launch makes the script write
 * its arguments to a record file, which the test waits for, reads and removes before the next
 * launch.
 */
#include "features/hosts/TerminalApps.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/tests/TempDir.hpp"

namespace halvo {
namespace {

namespace fs = std::filesystem;

// Sets a variable for one scope. Nested guards on the same name unwind in reverse order, so the
// value from before the first one comes back.
struct ScopedEnv {
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv, which may invalidate the pointer from getenv. A
    // variable that was unset stays distinct from an empty one.
    if (const char* v = std::getenv(name)) old_ = v;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  const char* name_;
  std::optional<std::string> old_;
};

TEST(TerminalApps, ExecLinesBecomeArgv) {
  struct Case {
    const char* exec;
    std::vector<std::string> argv;
  };
  // Field codes such as %U are dropped, %% becomes one percent sign, and quotes keep a path with
  // spaces as one word. The extra arguments follow the entry's own.
  const Case cases[] = {
      {"ghostty", {"ghostty", "-e", "ssh", "u@h"}},
      {"/opt/Tabby/tabby %U", {"/opt/Tabby/tabby", "-e", "ssh", "u@h"}},
      {"\"/opt/My Warp/warp\" --flag %f", {"/opt/My Warp/warp", "--flag", "-e", "ssh", "u@h"}},
      {"run 100%%", {"run", "100%", "-e", "ssh", "u@h"}},
  };
  for (const auto& c : cases) EXPECT_EQ(execArgv(c.exec, {"-e", "ssh", "u@h"}), c.argv) << c.exec;
}

// The desktop's own lookups: x-terminal-emulator on PATH, Ghostty, Tabby and Warp by their
// entries in the XDG data folders; iTerm2 never.
TEST(TerminalApps, FoundOnPathAndByDesktopEntry) {
  platform::testing::TempDir dir;
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "share" / "applications");
  const auto record = dir / "argv";
  const auto script = dir / "bin" / "x-terminal-emulator";
  // The rename at the end makes the record appear complete, so a reader waiting for it never sees
  // half the arguments.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record.string() << ".part'\nmv '" << record.string()
                        << ".part' '" << record.string() << "'\n";
  ::chmod(script.c_str(), 0755);
  std::ofstream(dir / "share" / "applications" / "com.mitchellh.ghostty.desktop")
      << "[Desktop Entry]\nName=Ghostty\nExec=" << script.string() << " --gtk-single-instance=true\n";
  // The system folders stay on PATH because the script needs mv.
  ScopedEnv path("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
  ScopedEnv data("XDG_DATA_DIRS", (dir / "share").string());
  // A missing folder here keeps the user's own desktop entries out of the lookup.
  ScopedEnv home("XDG_DATA_HOME", (dir / "none").string());

  LinuxTerminalApps apps(LinuxTerminalApps::systemSeams());
  EXPECT_TRUE(apps.isInstalled(HostTerminal::terminal));
  EXPECT_TRUE(apps.isInstalled(HostTerminal::ghostty));
  EXPECT_FALSE(apps.isInstalled(HostTerminal::tabby));
  EXPECT_FALSE(apps.isInstalled(HostTerminal::iterm));
  EXPECT_FALSE(apps.open(HostTerminal::warp, {}));

  // Waits up to 5 s, 500 turns of 10 ms, and gives an empty text if no record appears. Removing
  // the record makes the next call wait for a new launch.
  const auto read = [&] {
    for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(record);
    std::string text(std::istreambuf_iterator<char>(in), {});
    fs::remove(record);
    return text;
  };
  ASSERT_TRUE(apps.open(HostTerminal::terminal, {"-e", "ssh", "it's h"}));
  EXPECT_EQ(read(), "-e\nssh\nit's h\n") << "no shell in between: the quote stays in its word";
  ASSERT_TRUE(apps.open(HostTerminal::ghostty, {"-e", "ssh", "-i", "/home/a/My Keys/id", "u@h"}));
  EXPECT_EQ(read(), "--gtk-single-instance=true\n-e\nssh\n-i\n/home/a/My Keys/id\nu@h\n");

  fs::remove(script);
  // Without the system folders, a terminal installed on the machine cannot satisfy the lookup.
  ScopedEnv only("PATH", (dir / "bin").string());
  EXPECT_FALSE(apps.isInstalled(HostTerminal::terminal)) << "looked up afresh at every call";
}

}  // namespace
}  // namespace halvo
