// Where a direct-save receiver may have a dragged-out file written: only into a local
// folder that exists and may be written, under the drag's own (safe) name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/DirectSave.hpp"

namespace halvo::platform {
namespace {

namespace fs = std::filesystem;

// Gives each test a scratch folder of its own: the process id and the test's name in its path keep
// parallel runs and neighbouring tests apart. The space in "in here" makes the tests' URIs carry
// an escape, %20, that must be decoded to find the folder.
struct DirectSave : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("direct-save-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
  DirectSave() { fs::create_directories(dir / "in here"); }
  ~DirectSave() override {
    // Only one test makes "shut", so permissions() fails in the others; taking an error_code keeps
    // that from throwing out of the destructor.
    std::error_code ec;
    fs::permissions(dir / "shut", fs::perms::owner_all, ec);
    fs::remove_all(dir, ec);
  }
  std::string uri(const std::string& rest, const std::string& host = "") { return "file://" + host + dir.string() + rest; }
};

TEST_F(DirectSave, TakesALocalWritableFolderAndKeepsTheOfferedName) {
  struct Case {
    const char* what;
    std::string named;
    std::optional<std::string> path;
    std::string refusal;
  };
  const std::string folder = (dir / "in here").string();
  // Accepted rows name other.pdf or x yet expect Report.pdf: the URI supplies just the folder. The
  // "climbing out" path resolves back into "in here" and is still refused, so the ".." itself
  // counts, not where it leads.
  const Case cases[] = {
      {"no host", uri("/in%20here/other.pdf"), folder + "/Report.pdf", ""},
      {"localhost", uri("/in%20here/x", "localhost"), folder + "/Report.pdf", ""},
      {"this computer", uri("/in%20here/x", "this-host"), folder + "/Report.pdf", ""},
      {"another computer", uri("/in%20here/x", "elsewhere"), std::nullopt, "it named a file on another computer"},
      {"not a file URI", "https://example.com/x", std::nullopt, "it named no local file"},
      {"climbing out", uri("/in%20here/../in%20here/x"), std::nullopt, "its path climbs out with \"..\""},
      {"an encoded climb", uri("/in%20here/%2E%2E/x"), std::nullopt, "its path climbs out with \"..\""},
      {"not UTF-8", uri("/in%20here/%FF.pdf"), std::nullopt, "its path is not valid UTF-8"},
      {"a NUL", uri("/in%20here/a%00b"), std::nullopt, "its path is not valid UTF-8"},
      {"a cut escape", uri("/in%20here/a%2"), std::nullopt, "its file URI is malformed"},
      {"a missing folder", uri("/nowhere/x"), std::nullopt, "its folder does not exist"},
      {"too long", uri("/in%20here/" + std::string(5000, 'a')), std::nullopt, "its answer is too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = directSaveTarget(c.named, "Report.pdf", "this-host");
    EXPECT_EQ(got.path, c.path);
    EXPECT_EQ(got.refusal, c.refusal);
  }
}

TEST_F(DirectSave, AClashIsFreedAndAShutFolderRefused) {
  // With "Report.pdf" and "Report 2.pdf" both taken, the first free name is "Report 3.pdf".
  std::ofstream(dir / "in here" / "Report.pdf") << "taken";
  std::ofstream(dir / "in here" / "Report 2.pdf") << "taken";
  EXPECT_EQ(directSaveTarget(uri("/in%20here/Report.pdf"), "Report.pdf", "").path,
            (dir / "in here" / "Report 3.pdf").string());
  // The offered name is made safe: no folders, no control characters.
  EXPECT_EQ(directSaveTarget(uri("/in%20here/x"), "../../etc/pass\nwd", "").path, (dir / "in here" / "passwd").string());
  // Nothing usable is left of "..", so the name falls back to "file".
  EXPECT_EQ(directSaveTarget(uri("/in%20here/x"), "..", "").path, (dir / "in here" / "file").string());
  if (::geteuid() != 0) {  // root writes anywhere
    fs::create_directories(dir / "shut");
    // Read and execute stay on, so the folder can still be found and entered, and the missing
    // write permission alone decides the refusal.
    fs::permissions(dir / "shut", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(directSaveTarget(uri("/shut/x"), "a", "").refusal, "its folder cannot be written");
  }
}

}  // namespace
}  // namespace halvo::platform
