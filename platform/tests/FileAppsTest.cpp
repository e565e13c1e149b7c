// The programs GIO's MIME associations give a file, read in a child run of this test with
// its own data folders (GIO reads them once per process), and opening a file with one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "platform/FileApps.hpp"
#include "platform/Process.hpp"
#include "platform/tests/TempDir.hpp"

namespace halvo::platform {
namespace {

constexpr const char* kChild = "HALVO_FILE_APPS_CHILD";

// Runs in the child: prints what it finds, one line per answer.
TEST(FileApps, ChildAnswers) {
  const char* file = std::getenv(kChild);
  if (!file) GTEST_SKIP() << "run by FileApps.TheProgramsOfAFilesTypeOpenItAndAMissingOneSaysWhy";
  for (const auto& app : applicationsForFile(file)) std::cout << "app " << app.id << "=" << app.name << "\n";
  const auto opened = openFileWith(file, "halvo-test-viewer.desktop");
  std::cout << "opened " << (opened ? *opened : std::string("yes")) << "\n";
  const auto missing = openFileWith(file, "halvo-nowhere.desktop");
  std::cout << "missing " << (missing ? *missing : std::string("yes")) << "\n";
}

TEST(FileApps, TheProgramsOfAFilesTypeOpenItAndAMissingOneSaysWhy) {
  if (std::getenv(kChild)) GTEST_SKIP();
  testing::TempDir dir;
  const auto apps = dir.path() / "share" / "applications";
  std::filesystem::create_directories(apps);
  std::ofstream(apps / "halvo-test-viewer.desktop") << "[Desktop Entry]\nType=Application\nName=Test Viewer\n"
                                                       "Exec=/bin/true %f\nMimeType=text/plain;\n";
  std::ofstream(apps / "halvo-test-images.desktop") << "[Desktop Entry]\nType=Application\nName=Test Images\n"
                                                       "Exec=/bin/true %f\nMimeType=image/png;\n";
  // What update-desktop-database writes: GIO reads the types of a folder's programs here.
  std::ofstream(apps / "mimeinfo.cache") << "[MIME Cache]\ntext/plain=halvo-test-viewer.desktop;\n"
                                            "image/png=halvo-test-images.desktop;\n";
  const auto notes = dir.path() / "notes.txt";
  std::ofstream(notes) << "plain words";
  ProcessOptions p;
  p.executable = std::filesystem::read_symlink("/proc/self/exe").string();
  p.arguments = {"--gtest_filter=FileApps.ChildAnswers"};
  p.environment = std::map<std::string, std::string>{{kChild, notes.string()},
                                                     {"HOME", dir.path().string()},
                                                     {"XDG_DATA_HOME", (dir.path() / "share").string()},
                                                     {"XDG_DATA_DIRS", "/usr/local/share:/usr/share"},  // the MIME database
                                                     {"XDG_CONFIG_HOME", (dir.path() / "config").string()},
                                                     {"PATH", "/usr/bin:/bin"}};
  p.timeLimit = std::chrono::seconds(60);
  auto result = runProcess(p);
  ASSERT_TRUE(result);
  const std::string out(result->standardOutput.begin(), result->standardOutput.end());
  EXPECT_EQ(result->exitCode, 0) << out;
  EXPECT_NE(out.find("app halvo-test-viewer.desktop=Test Viewer\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("halvo-test-images"), std::string::npos) << "a picture program was offered for text\n" << out;
  EXPECT_NE(out.find("opened yes\n"), std::string::npos) << out;
  EXPECT_NE(out.find("missing no program halvo-nowhere.desktop is installed\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace halvo::platform
