// Programs by their desktop entries, read in a child run of this test with its own data
// folders (GIO reads them once per process): an entry found by its id, a broken entry that
// counts as no program, the program an entry starts, and starting it with an address.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "platform/AppFiles.hpp"
#include "platform/Process.hpp"
#include "platform/tests/TempDir.hpp"

namespace halvo::platform {
namespace {

// Its presence decides which test does the work: without it ChildAnswers skips, with it the parent
// test skips, so a child never starts another child.
constexpr const char* kChild = "HALVO_APP_FILES_CHILD";

std::string shown(const std::optional<std::string>& v) { return v ? *v : std::string("none"); }

// Runs in the child: prints what it finds, one line per answer.
TEST(AppFiles, ChildAnswers) {
  if (!std::getenv(kChild)) GTEST_SKIP() << "run by AppFiles.EntriesAreFoundReadAndStartedAndABrokenOneIsNone";
  const auto file = appFileFor("halvo-test-browser");
  std::cout << "file " << shown(file) << "\n";
  std::cout << "with suffix " << shown(appFileFor("halvo-test-browser.desktop")) << "\n";
  std::cout << "broken " << shown(appFileFor("halvo-test-broken")) << "\n";
  std::cout << "garbled " << shown(appFileFor("halvo-test-garbled")) << "\n";
  // Joined to the applications folder as a path, this would reach the real entry, so only an id
  // check can make it "none".
  std::cout << "path " << shown(appFileFor("../applications/halvo-test-browser")) << "\n";
  // The answers below need the entry; without it the parent's check of the "file" line fails and
  // shows this output.
  if (!file) return;
  std::cout << "program " << shown(appProgramFor(*file)) << "\n";
  // Here "none" is the good outcome: the optional carries the reason a launch failed. The space in
  // the address would show up as a second argument if anything split it.
  std::cout << "started " << shown(launchAppFile(*file, {"https://example.org/a b"})) << "\n";
  std::cout << "missing " << shown(launchAppFile("/nowhere/halvo-none.desktop")) << "\n";
}

TEST(AppFiles, EntriesAreFoundReadAndStartedAndABrokenOneIsNone) {
  if (std::getenv(kChild)) GTEST_SKIP();
  testing::TempDir dir;
  const auto apps = dir.path() / "share" / "applications";
  std::filesystem::create_directories(apps);
  const auto program = dir.path() / "browser.sh", ran = dir.path() / "ran";
  // The script writes its argument count and first argument to a .part file and then renames it,
  // so once `ran` exists its line is complete.
  std::ofstream(program) << "#!/bin/sh\necho \"$# $1\" > '" << ran.string() << ".part' && mv '" << ran.string() << ".part' '"
                         << ran.string() << "'\n";
  // A newly written file has no execute permission, and the entry's program must be one that can
  // be run.
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  // %U is the desktop entry field that the launched addresses replace.
  std::ofstream(apps / "halvo-test-browser.desktop") << "[Desktop Entry]\nType=Application\nName=Test Browser\nExec="
                                                      << program.string() << " %U\n";
  std::ofstream(apps / "halvo-test-broken.desktop") << "[Desktop Entry]\nType=Application\nName=Broken\n"
                                                     "Exec=/nowhere/halvo-no-program %U\n";
  std::ofstream(apps / "halvo-test-garbled.desktop") << "Exec=no group above this line\n\x01\x02";
  ProcessOptions p;
  // The link is resolved here, in the parent, so the child runs this same test binary.
  p.executable = std::filesystem::read_symlink("/proc/self/exe").string();
  p.arguments = {"--gtest_filter=AppFiles.ChildAnswers"};
  // XDG_DATA_HOME is the parent of the applications folder filled above, while XDG_DATA_DIRS names
  // a folder that is not created, which keeps the machine's installed programs out of the answers.
  // PATH lets the script find mv.
  p.environment = std::map<std::string, std::string>{{kChild, "1"},
                                                     {"HOME", dir.path().string()},
                                                     {"XDG_DATA_HOME", (dir.path() / "share").string()},
                                                     {"XDG_DATA_DIRS", (dir.path() / "none").string()},
                                                     {"XDG_CONFIG_HOME", (dir.path() / "config").string()},
                                                     {"PATH", "/usr/bin:/bin"}};
  p.timeLimit = std::chrono::seconds(60);
  auto result = runProcess(p);
  ASSERT_TRUE(result);
  const std::string out(result->standardOutput.begin(), result->standardOutput.end());
  // A skipped test also exits with 0, so the printed lines below are what prove the answers.
  EXPECT_EQ(result->exitCode, 0) << out;
  const std::string entry = (apps / "halvo-test-browser.desktop").string();
  EXPECT_NE(out.find("file " + entry + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("with suffix " + entry + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("broken none\n"), std::string::npos) << "an entry whose program is missing is no program\n" << out;
  EXPECT_NE(out.find("garbled none\n"), std::string::npos) << out;
  EXPECT_NE(out.find("path none\n"), std::string::npos) << "an id is never a path\n" << out;
  EXPECT_NE(out.find("program " + program.string() + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("started none\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("missing none\n"), std::string::npos) << "a missing entry says why\n" << out;
  // The program runs on its own; its answer is waited for, never slept on blindly.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // A launch returns without waiting for the program, so the file may appear after the child has
  // ended.
  while (!std::filesystem::exists(ran) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // If the wait ran out, the file does not open, args stays empty and the comparison fails.
  std::ifstream in(ran);
  std::string args;
  std::getline(in, args);
  EXPECT_EQ(args, "1 https://example.org/a b") << "the address reaches the program as one argument, no shell between";
}

}  // namespace
}  // namespace halvo::platform
