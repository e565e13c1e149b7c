#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "services/ServiceStore.hpp"
#include "services/tests/ServicesFixture.hpp"

namespace halvo::services {
namespace {

namespace fs = std::filesystem;

void storeTestWrite(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}
mode_t storeTestMode(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

// The services take as their state folder only one they made (it holds their marker), a new
// or empty one, or one with their database from before the marker; a folder of the person's
// own is refused, and nothing in it is touched: no chmod, no cleared spool.
TEST(ServiceStoreTest, TheStateFolderIsOneTheServicesMakeOrOneThatHoldsTheirMarker) {
  const fs::path base = testing::freshServicesFolder("state-folders");
  fs::create_directories(base);
  fs::create_directories(base / "empty");
  ::chmod((base / "empty").c_str(), 0755);
  storeTestWrite(base / "mine" / "notes.txt", "mine");
  storeTestWrite(base / "mine" / "spool" / "draft.txt", "mine too");
  ::chmod((base / "mine").c_str(), 0755);
  storeTestWrite(base / "a-file", "not a folder");
  {
    // A state folder of theirs from before the marker: their database is there.
    auto made = ServiceStore::open(base / "older");
    ASSERT_TRUE(made);
    made->reset();
    fs::remove(base / "older" / ServiceStore::kStateMarkerFile);
  }
  struct Case {
    const char* name;
    fs::path folder;
    bool taken;
  } cases[] = {
      {"a new folder", base / "new" / "state", true},
      {"an empty folder", base / "empty", true},
      {"a folder of the person's files", base / "mine", false},
      {"a file", base / "a-file", false},
      {"a state folder from before the marker", base / "older", true},
  };
  for (const auto& c : cases) {
    auto opened = ServiceStore::open(c.folder);
    EXPECT_EQ(opened.has_value(), c.taken) << c.name;
    if (c.taken) {
      EXPECT_TRUE(fs::exists(c.folder / ServiceStore::kStateMarkerFile)) << c.name;
      EXPECT_EQ(storeTestMode(c.folder), 0700u) << c.name;
      opened->reset();
      EXPECT_TRUE(ServiceStore::open(c.folder)) << c.name << ", opened again";
    } else {
      EXPECT_EQ(opened.error(), StoreError::notOurs) << c.name;
    }
  }
  {
    // A folder another process holds: refused before its spool, where uploads arrive, is cleared.
    auto holder = ServiceStore::open(base / "new" / "state");
    ASSERT_TRUE(holder);
    storeTestWrite((*holder)->spoolFolder() / "arriving", "an upload");
    auto second = ServiceStore::open(base / "new" / "state");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), StoreError::busy);
    EXPECT_TRUE(fs::exists((*holder)->spoolFolder() / "arriving"));
  }
  EXPECT_TRUE(fs::exists(base / "mine" / "notes.txt"));
  EXPECT_TRUE(fs::exists(base / "mine" / "spool" / "draft.txt"));
  EXPECT_EQ(storeTestMode(base / "mine"), 0755u);
  EXPECT_FALSE(fs::exists(base / "mine" / "services.sqlite3"));
  EXPECT_NE(sentence(StoreError::notOurs).find("not theirs"), std::string_view::npos);
  fs::remove_all(base);
}

// A file a transaction stops naming goes only once it commits; one it starts naming goes
// when it rolls back; and a commit is on the disk (FULL) before its answer.
TEST(ServiceStoreTest, FilesGoOnlyWithTheTransactionThatLetsThemGo) {
  const fs::path folder = testing::freshServicesFolder("store-files");
  auto opened = ServiceStore::open(folder);
  ASSERT_TRUE(opened);
  ServiceStore& store = **opened;
  const fs::path old = folder / "files" / "old", fresh = folder / "files" / "fresh";
  fs::create_directories(folder / "files");
  ASSERT_TRUE(writeKeptFile(old, "old bytes"));
  ASSERT_TRUE(writeKeptFile(fresh, "new bytes"));
  EXPECT_FALSE(writeKeptFile(old, "again")) << "a kept file is never written over";

  ASSERT_TRUE(store.begin());
  store.unlinkAfterCommit(old);
  store.unlinkOnRollback(fresh);
  EXPECT_TRUE(fs::exists(old)) << "not before the commit";
  store.rollback();
  EXPECT_TRUE(fs::exists(old));
  EXPECT_FALSE(fs::exists(fresh));

  ASSERT_TRUE(writeKeptFile(fresh, "new bytes"));
  ASSERT_TRUE(store.begin());
  store.unlinkAfterCommit(old);
  store.unlinkOnRollback(fresh);
  ASSERT_TRUE(store.commit());
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(fresh));
  store.rollback();  // nothing open: the committed transaction's files stay as they are
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_EQ(readKeptFile(fresh), "new bytes");

  auto synchronous = store.one("PRAGMA synchronous");
  ASSERT_TRUE(synchronous && *synchronous);
  EXPECT_EQ((*synchronous)->integer(0), 2) << "FULL";
  opened->reset();
  fs::remove_all(folder);
}

// A statement is prepared once and run again and again: each run sees only its own
// parameters (one bound before and not now is null), a run that fails leaves the next one
// whole, and runs of one text on two threads at once each get their own.
TEST(ServiceStoreTest, AStatementRunAgainSeesOnlyItsOwnParameters) {
  const fs::path folder = testing::freshServicesFolder("statements");
  auto opened = ServiceStore::open(folder);
  ASSERT_TRUE(opened);
  ServiceStore& store = **opened;
  ASSERT_TRUE(store.run("CREATE TABLE kept (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, note TEXT)"));
  const std::string insert = "INSERT INTO kept (name, note) VALUES (?1, ?2)";
  struct Case {
    std::vector<StoreValue> params;
    std::optional<StoreError> error;
  };
  const Case cases[] = {
      {{std::string("a"), std::string("first")}, std::nullopt},
      {{std::string("b")}, std::nullopt},  // no note now: null, not the last one's
      {{std::string("a"), std::string("again")}, StoreError::constraint},
      {{std::string("c"), platform::Bytes{1, 2}}, std::nullopt},
      {{std::string("d"), std::string("x"), std::string("one too many")}, StoreError::statement},
      {{std::string("e"), StoreNull{}}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto ran = store.run(insert, c.params);
    EXPECT_EQ(ran.has_value(), !c.error) << c.params.size();
    if (c.error && !ran) {
      EXPECT_EQ(ran.error(), *c.error);
    }
  }
  auto rows = store.run("SELECT name, note FROM kept ORDER BY name");
  ASSERT_TRUE(rows);
  std::vector<std::string> seen;
  for (const auto& row : *rows) seen.push_back(row.text(0) + "=" + (row.isNull(1) ? "null" : row.text(1)));
  EXPECT_EQ(seen, (std::vector<std::string>{"a=first", "b=null", "c=\x01\x02", "e=null"}));
  EXPECT_FALSE(store.run("SELECT nothing FROM nowhere"));
  EXPECT_FALSE(store.run("SELECT nothing FROM nowhere")) << "a text that does not prepare stays refused";
  const std::string named = "SELECT note FROM kept WHERE name = ?1";
  std::atomic<int> wrong{0};
  const auto reads = [&](const std::string& name, const std::string& note) {
    for (int i = 0; i < 2000; ++i) {
      auto row = store.one(named, {name});
      if (!row || !*row || (*row)->text(0) != note) ++wrong;
    }
  };
  std::thread other(reads, "a", "first");
  reads("c", "\x01\x02");
  other.join();
  EXPECT_EQ(wrong.load(), 0);
  opened->reset();
  fs::remove_all(folder);
}

}  // namespace
}  // namespace halvo::services
