#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <stdexcept>

#include "platform/Clock.hpp"
#include "platform/DurableFile.hpp"
#include "platform/RunLoop.hpp"
#include "vault/VaultCacheFile.hpp"
#include "vault/VaultCacheWriter.hpp"
#include "vault/tests/FailingQueue.hpp"

namespace halvo {
namespace {

namespace fs = std::filesystem;
using platform::Bytes;

class VaultCacheStorage : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/halvo-cache-XXXXXX";
    root_ = mkdtemp(tmpl);
    folder_ = root_ / "Halvo" / "Codes";
  }
  void TearDown() override { fs::remove_all(root_); }

  static VaultCacheContents contents(std::uint64_t cursor) {
    auto c = VaultCacheContents::fresh(Bytes{0x0a, 0x1b}, 1, Bytes(32, 1));
    c.cursor = cursor;
    return c;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path root_;
  fs::path folder_;
};

TEST_F(VaultCacheStorage, WritesPrivatelyAndReadsBack) {
  VaultCacheFile file(folder_);
  EXPECT_EQ(file.read(Bytes{0x0a, 0x1b}).kind, VaultCacheRead::Kind::missing);
  ASSERT_TRUE(file.write(contents(7)));
  EXPECT_EQ(names(), std::vector<std::string>{"cache-0a1b.bin"});
  EXPECT_EQ(fs::status(folder_).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(folder_.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(folder_ / "cache-0a1b.bin").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // As after a relaunch: a new file object over the same folder.
  auto read = VaultCacheFile(folder_).read(Bytes{0x0a, 0x1b});
  ASSERT_EQ(read.kind, VaultCacheRead::Kind::contents) << read.reason;
  EXPECT_EQ(read.contents, contents(7));
}

TEST_F(VaultCacheStorage, AFailedStepLeavesTheOldFileAndNoTemporaryFile) {
  ASSERT_TRUE(VaultCacheFile(folder_).write(contents(1)));
  for (const char* step : {"write", "fsync", "close", "rename"}) {
    auto calls = VaultCacheFile::Syscalls::system();
    auto failWith = [](int code) {
      errno = code;
      return -1;
    };
    std::string s = step;
    if (s == "write") calls.write = [&](int, const void*, std::size_t) -> long { return failWith(ENOSPC); };
    if (s == "fsync") calls.fsync = [&](int) { return failWith(EIO); };
    if (s == "close") {
      calls.close = [&](int fd) {
        ::close(fd);
        return failWith(EIO);
      };
    }
    if (s == "rename") calls.rename = [&](const char*, const char*) { return failWith(EACCES); };
    VaultCacheFile failing(folder_, calls);
    auto written = failing.write(contents(2));
    ASSERT_FALSE(written) << step;
    EXPECT_EQ(written.error().step, s);
    EXPECT_EQ(names(), std::vector<std::string>{"cache-0a1b.bin"}) << step;
    EXPECT_EQ(VaultCacheFile(folder_).read(Bytes{0x0a, 0x1b}).contents.cursor, 1u) << step;
  }
  VaultCacheWriteError e{"fsync", EIO};
  EXPECT_EQ(e.description(), std::string("fsync failed (errno 5: ") + std::strerror(EIO) + ")");
}

TEST_F(VaultCacheStorage, AFlippedByteIsSetAsideNeverDeleted) {
  VaultCacheFile file(folder_);
  ASSERT_TRUE(file.write(contents(3)));
  fs::path path = folder_ / "cache-0a1b.bin";
  Bytes bytes = *platform::readFile(path);
  bytes[bytes.size() - 2] ^= 0x20;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  auto read = file.read(Bytes{0x0a, 0x1b});
  EXPECT_EQ(read.reason, "checksum mismatch (truncated or changed)");

  auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1767225600));  // 2026-01-01 00:00:00
  auto first = file.setAside(Bytes{0x0a, 0x1b}, at);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "cache-0a1b.unreadable-20260101-000000.bin");
  ASSERT_TRUE(file.write(contents(4)));
  auto second = file.setAside(Bytes{0x0a, 0x1b}, at);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, "cache-0a1b.unreadable-20260101-000000-2.bin");
  EXPECT_EQ(names(), (std::vector<std::string>{"cache-0a1b.unreadable-20260101-000000-2.bin",
                                               "cache-0a1b.unreadable-20260101-000000.bin"}));
  EXPECT_EQ(*platform::readFile(folder_ / *first), bytes);  // the damaged bytes, kept as they were
  auto missing = file.setAside(Bytes{0x0a, 0x1b}, at);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().step, "set aside");
}

TEST_F(VaultCacheStorage, ANewerFormatIsLeftInPlace) {
  VaultCacheFile file(folder_);
  auto c = contents(1);
  c.format = 3;
  ASSERT_TRUE(file.write(c));
  auto read = file.read(Bytes{0x0a, 0x1b});
  EXPECT_EQ(read.kind, VaultCacheRead::Kind::newerFormat);
  EXPECT_EQ(read.format, 3);
  EXPECT_EQ(names(), std::vector<std::string>{"cache-0a1b.bin"});
}

TEST_F(VaultCacheStorage, ListingRemovingAndUnreadablePaths) {
  fs::create_directories(folder_);
  for (const char* name : {"cache-0a1b.bin", "cache-0A1C.bin", "cache-0a1.bin", "cache-0a1b.unreadable-20260101-000000.bin",
                           ".cache-0a1b.bin.1234.tmp", "cache-.bin", "other.bin"})
    std::ofstream(folder_ / name) << "x";
  VaultCacheFile file(folder_);
  EXPECT_EQ(file.storedVaultIds(), (std::vector<Bytes>{Bytes{}, Bytes{0x0a, 0x1b}, Bytes{0x0a, 0x1c}}));
  EXPECT_TRUE(VaultCacheFile(root_ / "nowhere").storedVaultIds().empty());

  EXPECT_TRUE(file.remove(Bytes{0x0a, 0x1b}));
  EXPECT_TRUE(file.remove(Bytes{0x0a, 0x1b}));  // gone already: still fine
  EXPECT_FALSE(fs::exists(folder_ / "cache-0a1b.bin"));

  fs::create_directories(folder_ / "cache-ee.bin");  // a folder where the file should be
  auto read = file.read(Bytes{0xee});
  EXPECT_EQ(read.kind, VaultCacheRead::Kind::unreadable);
  EXPECT_EQ(read.reason, "could not read the file (errno 21)");

  // A file where the folder should be: the write says which step failed.
  std::ofstream(root_ / "blocked") << "x";
  auto blocked = VaultCacheFile(root_ / "blocked" / "Codes").write(contents(1));
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().step, "create folder");
}

class VaultCacheWriterTest : public VaultCacheStorage {
 protected:
  platform::ManualClock clock_;
  platform::RunLoop loop_{clock_};
};

TEST_F(VaultCacheWriterTest, ABurstOfSavesIsOneWriteOfTheNewest) {
  auto writer = VaultCacheWriter::make(VaultCacheFile(folder_), loop_);
  std::vector<std::optional<VaultCacheWriteError>> answers;
  auto record = [&](std::optional<VaultCacheWriteError> e) { answers.push_back(e); };
  writer->write(contents(5), 5, record);
  writer->write(contents(6), 6, record);
  EXPECT_TRUE(answers.empty());  // callers wait for the pass
  loop_.runUntilIdle();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], std::nullopt);
  EXPECT_EQ(answers[1], std::nullopt);
  EXPECT_EQ(writer->writes(), 1);
  EXPECT_EQ(VaultCacheFile(folder_).read(Bytes{0x0a, 0x1b}).contents.cursor, 6u);

  // A stale version writes nothing and answers with the last outcome.
  writer->write(contents(4), 4, record);
  loop_.runUntilIdle();
  EXPECT_EQ(answers.size(), 3u);
  EXPECT_EQ(writer->writes(), 1);
  EXPECT_EQ(VaultCacheFile(folder_).read(Bytes{0x0a, 0x1b}).contents.cursor, 6u);
  EXPECT_FALSE(writer->isRunning());

  // No version: the newest seen + 1.
  writer->write(contents(9), std::nullopt, record);
  loop_.runUntilIdle();
  EXPECT_EQ(writer->newestSeen(), 7u);
  EXPECT_EQ(writer->writes(), 2);
}

TEST_F(VaultCacheWriterTest, ASaveDuringAWriteJoinsTheSamePass) {
  std::shared_ptr<VaultCacheWriter> writer;
  int answered = 0;
  auto calls = VaultCacheFile::Syscalls::system();
  bool once = false;
  // While the first write is on disk, another save arrives.
  calls.fsync = [&](int fd) {
    if (!once) {
      once = true;
      writer->write(contents(2), 2, [&](auto) { ++answered; });
    }
    return ::fsync(fd);
  };
  writer = VaultCacheWriter::make(VaultCacheFile(folder_, calls), loop_);
  std::optional<std::uint64_t> cursorWhenFirstAnswered;
  writer->write(contents(1), 1, [&](auto e) {
    EXPECT_EQ(e, std::nullopt);
    cursorWhenFirstAnswered = VaultCacheFile(folder_).read(Bytes{0x0a, 0x1b}).contents.cursor;
    ++answered;
  });
  loop_.runUntilIdle();
  EXPECT_EQ(answered, 2);
  EXPECT_EQ(writer->writes(), 2);
  EXPECT_EQ(cursorWhenFirstAnswered, 2u);  // the first caller waited for the second write too
}

TEST_F(VaultCacheWriterTest, EveryWaiterHearsTheFailure) {
  auto calls = VaultCacheFile::Syscalls::system();
  calls.fsync = [](int) {
    errno = EIO;
    return -1;
  };
  auto writer = VaultCacheWriter::make(VaultCacheFile(folder_, calls), loop_);
  std::vector<std::optional<VaultCacheWriteError>> answers;
  for (std::uint64_t v : {1, 2, 3}) writer->write(contents(v), v, [&](auto e) { answers.push_back(e); });
  loop_.runUntilIdle();
  ASSERT_EQ(answers.size(), 3u);
  for (const auto& a : answers) EXPECT_EQ(a, (VaultCacheWriteError{"fsync", EIO}));
  EXPECT_EQ(writer->writes(), 0);
  EXPECT_FALSE(fs::exists(folder_ / "cache-0a1b.bin"));
  EXPECT_EQ(names().size(), 0u);  // no temporary file left behind
}

// A write that throws instead of failing with the file's own error (memory running out, or
// anything else) is told as step "write", errno 5, and the writer goes on to the next save.
TEST_F(VaultCacheWriterTest, AWriteThatThrowsIsToldAsAFailedWriteAndTheNextSaveIsWritten) {
  struct Case {
    const char* name;
    std::function<void()> raise;
  } cases[] = {
      {"out of memory", [] { throw std::bad_alloc(); }},
      {"another error", [] { throw std::runtime_error("no"); }},
  };
  std::uint64_t cursor = 0;
  for (const auto& c : cases) {
    cursor += 2;
    auto calls = VaultCacheFile::Syscalls::system();
    bool raising = true;
    auto fsync = calls.fsync;
    calls.fsync = [&raising, &c, fsync](int fd) {
      if (raising) c.raise();
      return fsync(fd);
    };
    auto writer = VaultCacheWriter::make(VaultCacheFile(folder_, calls), loop_);
    std::vector<std::optional<VaultCacheWriteError>> answers;
    writer->write(contents(cursor - 1), 1, [&](auto e) { answers.push_back(e); });
    loop_.runUntilIdle();
    ASSERT_EQ(answers.size(), 1u) << c.name;
    EXPECT_EQ(answers[0], (VaultCacheWriteError{"write", 5})) << c.name;
    for (const auto& name : names()) EXPECT_FALSE(name.ends_with(".tmp")) << c.name << ": " << name << " left behind";
    raising = false;
    writer->write(contents(cursor), 2, [&](auto e) { answers.push_back(e); });
    loop_.runUntilIdle();
    ASSERT_EQ(answers.size(), 2u) << c.name;
    EXPECT_EQ(answers[1], std::nullopt) << c.name;
    EXPECT_EQ(VaultCacheFile(folder_).read(Bytes{0x0a, 0x1b}).contents.cursor, cursor) << c.name;
  }
}

// A pass whose next step cannot be queued (no memory for the task) goes on in place rather
// than stay marked running: the save is written and answered, and so is the next one.
TEST_F(VaultCacheWriterTest, AStepThatCannotBeQueuedRunsInPlace) {
  testing::FailingQueue queue(loop_);
  auto writer = VaultCacheWriter::make(VaultCacheFile(folder_), queue);
  std::vector<std::optional<VaultCacheWriteError>> answers;
  auto record = [&](std::optional<VaultCacheWriteError> e) { answers.push_back(e); };
  for (std::uint64_t v : {1, 2}) {
    writer->write(contents(v), v, record);
    queue.failing = 1;  // the step the accepted save posts next
    loop_.runUntilIdle();
    ASSERT_EQ(answers.size(), v);
    EXPECT_EQ(answers.back(), std::nullopt) << "save " << v;
    EXPECT_FALSE(writer->isRunning()) << "save " << v;
    EXPECT_EQ(VaultCacheFile(folder_).read(Bytes{0x0a, 0x1b}).contents.cursor, v);
  }
  EXPECT_EQ(writer->writes(), 2);
}

}  // namespace
}  // namespace halvo
