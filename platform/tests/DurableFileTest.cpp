#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "platform/DurableFile.hpp"
#include "platform/Paths.hpp"
#include "platform/tests/FileSizeLimit.hpp"
#include "platform/tests/TempDir.hpp"

using namespace halvo::platform;
using halvo::platform::testing::FileSizeLimit;
using halvo::platform::testing::TempDir;
namespace fs = std::filesystem;

namespace {
Bytes filled(std::size_t size, std::uint8_t byte) { return Bytes(size, byte); }
unsigned modeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

// Every name in the folder but the target's.
std::vector<std::string> othersIn(const fs::path& folder, const fs::path& target) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path() != target) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(DurableFile, WritesReplacesAndReadsBack) {
  TempDir dir;
  const auto file = dir / "f.json";
  ASSERT_TRUE(writeDurably(file, bytesOf("first")));
  ASSERT_TRUE(writeDurably(file, bytesOf("second")));
  EXPECT_EQ(readFile(file).value(), bytesOf("second"));
  EXPECT_TRUE(othersIn(dir.path(), file).empty()) << "no temporary left behind";
  ASSERT_TRUE(writeDurably(file, {}));
  EXPECT_EQ(readFile(file).value(), Bytes{});
  EXPECT_EQ(readFile(dir / "missing").error(), std::errc::no_such_file_or_directory);
}

// Both replacing writes, the durable one and the one without fsyncs.
using Writer = halvo::platform::Result<void, std::error_code> (*)(const fs::path&, ByteView, unsigned);
const std::pair<const char*, Writer> kWriters[] = {{"durable", &writeDurably}, {"plain", &replaceFile}};

// The temporary is a fresh hidden name of its own: a user's "<name>.tmp", a link planted
// under that name and a folder of it all stay as they were.
TEST(DurableFile, FilesNamedLikeATemporaryAreLeftAlone) {
  for (const auto& [what, write] : kWriters) {
    SCOPED_TRACE(what);
    TempDir dir;
    const auto file = dir / "Plan.md";
    const auto victim = dir / "victim";
    ASSERT_TRUE(write(victim, bytesOf("untouched"), 0644));
    { std::ofstream(dir / "Plan.md.tmp") << "the user's own"; }
    fs::create_symlink(victim, dir / "Plan.md.tmp.tmp");
    fs::create_directory(dir / "Plan.tmp");
    ASSERT_TRUE(write(file, bytesOf("new"), 0600));
    ASSERT_TRUE(write(file, bytesOf("newer"), 0600));
    EXPECT_EQ(slurp(file), "newer");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(slurp(dir / "Plan.md.tmp"), "the user's own");
    EXPECT_EQ(slurp(victim), "untouched");
    EXPECT_EQ(othersIn(dir.path(), file), (std::vector<std::string>{"Plan.md.tmp", "Plan.md.tmp.tmp", "Plan.tmp", "victim"}));
  }
}

TEST(DurableFile, FailedWriteLeavesTheOldContentAndNoTemporary) {
  for (const auto& [what, write] : kWriters) {
    SCOPED_TRACE(what);
    TempDir dir;
    const auto file = dir / "f";
    ASSERT_TRUE(write(file, bytesOf("old"), 0644));
    {
      FileSizeLimit limit(2);  // the new content cannot be written whole
      auto r = write(file, bytesOf("new content"), 0644);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), std::errc::file_too_large);
    }
    EXPECT_EQ(slurp(file), "old");
    EXPECT_TRUE(othersIn(dir.path(), file).empty()) << "the temporary is removed";
    // A target that is a folder: the rename fails, and its temporary goes too.
    fs::create_directories(dir / "folder" / "inside");
    EXPECT_FALSE(write(dir / "folder", bytesOf("x"), 0644));
    EXPECT_EQ(othersIn(dir.path(), file), std::vector<std::string>{"folder"});
    // Into a folder that does not exist: an error, nothing made.
    EXPECT_FALSE(write(dir / "no" / "f", bytesOf("x"), 0644));
  }
}

TEST(DurableFile, MoveAsideKeepsEveryEarlierCopy) {
  TempDir dir;
  const auto file = dir / "defaults.json";
  const auto when = Clock::WallTime(std::chrono::seconds(1767225600));  // 2026-01-01T00:00:00Z
  std::vector<fs::path> moved;
  for (const char* content : {"one", "two", "three"}) {
    ASSERT_TRUE(writeDurably(file, bytesOf(content)));
    auto r = moveAside(file, "unreadable", when);  // the same second each time
    ASSERT_TRUE(r) << r.error().message();
    moved.push_back(*r);
  }
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(moved[0].filename(), "defaults.json.unreadable-20260101T000000Z");
  EXPECT_EQ(moved[1].filename(), "defaults.json.unreadable-20260101T000000Z-2");
  EXPECT_EQ(slurp(moved[0]), "one");
  EXPECT_EQ(slurp(moved[1]), "two");
  EXPECT_EQ(slurp(moved[2]), "three");
  EXPECT_FALSE(moveAside(dir / "missing", "unreadable", when));
}

// A writer killed at any moment leaves one whole version, never a mix or a cut.
TEST(DurableFile, KilledWriterLeavesOneWholeVersion) {
  TempDir dir;
  const auto file = dir / "state";
  // Sizes differ and exceed one write call, so a torn or mixed file shows.
  const Bytes a = filled(3 << 20, 'a');
  const Bytes b = filled(1 << 20, 'b');
  ASSERT_TRUE(writeDurably(file, a));
  std::mt19937 random(std::random_device{}());
  for (int round = 0; round < 8; ++round) {
    int progress[2];
    ASSERT_EQ(::pipe(progress), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(progress[0]);
      for (unsigned i = 0;; ++i) {
        if (!writeDurably(file, (i % 2) ? a : b)) ::_exit(2);
        const char tick = 1;
        if (::write(progress[1], &tick, 1) != 1) ::_exit(3);
      }
    }
    ::close(progress[1]);
    // Let it finish a random number of writes, then kill it somewhere inside the next.
    const int writes = 1 + static_cast<int>(random() % 3);
    char tick;
    for (int i = 0; i < writes; ++i) ASSERT_EQ(::read(progress[0], &tick, 1), 1);
    const unsigned spins = random() % 200000;
    volatile unsigned sink = 0;
    for (unsigned s = 0; s < spins; ++s) sink = s;
    (void)sink;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(progress[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own: " << status;

    auto content = readFile(file);
    ASSERT_TRUE(content);
    EXPECT_TRUE(*content == a || *content == b) << "round " << round << ": " << content->size() << " bytes";
  }
  // A write after the crash works despite a leftover temporary.
  ASSERT_TRUE(writeDurably(file, bytesOf("after")));
  EXPECT_EQ(slurp(file), "after");
}

TEST(Paths, RootedFoldersAreMadePrivateOnFirstUse) {
  TempDir dir;
  Paths paths(dir.path() / "home");
  const auto group = paths.groupContainer();
  EXPECT_TRUE(fs::is_directory(group));
  EXPECT_EQ(modeOf(group), 0700u);
  for (const auto& p : {paths.applicationSupport(), paths.caches(), paths.config()}) {
    EXPECT_TRUE(fs::is_directory(p));
    EXPECT_TRUE(p.string().starts_with((dir.path() / "home").string()));
  }
  EXPECT_NE(paths.applicationSupport(), paths.caches());
  EXPECT_NE(paths.config(), paths.groupContainer());
}

TEST(Paths, EnvironmentChoosesTheRoots) {
  TempDir dir;
  struct Saved {
    const char* name;
    std::optional<std::string> value;
  };
  std::vector<Saved> saved;
  for (const char* n : {"HALVO_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "HOME"}) {
    const char* v = std::getenv(n);
    saved.push_back({n, v ? std::optional<std::string>(v) : std::nullopt});
  }
  const auto d = dir.path().string();

  ::setenv("HALVO_HOME", (d + "/hh").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (d + "/data").c_str(), 1);
  EXPECT_TRUE(Paths::fromEnvironment().applicationSupport().string().starts_with(d + "/hh/"));

  // A relative HALVO_HOME stands on the working folder; it is never ignored, and once
  // settled every later reader sees the absolute folder.
  {
    const auto before = fs::current_path();
    fs::current_path(dir.path());
    ::setenv("HALVO_HOME", "./rel/../home", 1);
    EXPECT_EQ(Paths::halvoHome(), fs::path(d + "/home"));
    EXPECT_TRUE(Paths::fromEnvironment().applicationSupport().string().starts_with(d + "/home/"));
    EXPECT_TRUE(Paths::settleHalvoHome());
    EXPECT_STREQ(std::getenv("HALVO_HOME"), (d + "/home").c_str());
    fs::current_path(before);
    EXPECT_TRUE(Paths::fromEnvironment().applicationSupport().string().starts_with(d + "/home/"));

    // Standing on a folder that is gone, a relative one cannot be made absolute: refused.
    fs::create_directory(dir.path() / "gone");
    fs::current_path(dir.path() / "gone");
    fs::remove(dir.path() / "gone");
    ::setenv("HALVO_HOME", "rel", 1);
    EXPECT_EQ(Paths::halvoHome(), fs::path());
    const auto settled = Paths::settleHalvoHome();
    ASSERT_FALSE(settled);
    EXPECT_EQ(settled.error().kind, Paths::SettleError::Kind::workingFolderUnreadable);
    EXPECT_NE(settled.error().sentence().find("‹rel›"), std::string::npos) << settled.error().sentence();
    fs::current_path(before);
  }

  ::unsetenv("HALVO_HOME");
  ::setenv("XDG_CACHE_HOME", (d + "/cache").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);  // relative values do not count
  ::setenv("XDG_RUNTIME_DIR", (d + "/run").c_str(), 1);
  ::setenv("HOME", (d + "/home").c_str(), 1);
  const Paths xdg = Paths::fromEnvironment();
  EXPECT_EQ(xdg.applicationSupport(), fs::path(d + "/data/Halvo"));
  EXPECT_EQ(xdg.caches(), fs::path(d + "/cache/Halvo"));
  EXPECT_EQ(xdg.config(), fs::path(d + "/home/.config/Halvo"));
  EXPECT_EQ(xdg.groupContainer(), fs::path(d + "/run/halvo"));

  ::unsetenv("XDG_RUNTIME_DIR");  // never a shared /tmp folder
  EXPECT_EQ(Paths::fromEnvironment().groupContainer(), fs::path(d + "/cache/Halvo/group"));

  for (const auto& s : saved)
    if (s.value)
      ::setenv(s.name, s.value->c_str(), 1);
    else
      ::unsetenv(s.name);
}
