// The program's own Cloud engines over the real HTTP client against the local services: a
// folder of two files (one of several parts) kept by the keep engine, then got back by the
// export engine byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "cloud/CloudExport.hpp"
#include "cloud/CloudKeep.hpp"
#include "cloud/CloudKeepJournal.hpp"
#include "cloud/CloudKeyProvider.hpp"
#include "platform/Random.hpp"
#include "platform/WorkerPool.hpp"
#include "services/tests/LoopbackServicesFixture.hpp"

namespace halvo::services {
namespace {

namespace fs = std::filesystem;

// A key provider that answers every request with the key it was built with. Both engines are
// pointed at the same object, so the export opens the files with the key the keep used.
class CloudEngineKeys final : public CloudKeyProviding {
 public:
  explicit CloudEngineKeys(CloudKey k) : key_(std::move(k)) {}
  platform::Task<CloudKeyAnswer> key() override { co_return key_; }

 private:
  CloudKey key_;
};

// The standard fixes the output of mt19937, so a given size and seed yield the same bytes on every
// run. Each byte is the low eight bits of one draw.
std::string cloudEngineBytes(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  std::mt19937 gen(seed);
  for (auto& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}
// A file that can't be opened reads as an empty string, so a missing file shows up as a failed
// comparison.
std::string cloudEngineRead(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Holds what the engines borrow: the client, the key, the journals and a home folder on disk. The
// tests build the engines themselves and pass raw pointers to these members, which outlive the
// engines because those are locals of the test body.
class CloudEngineTest : public testing::LoopbackServicesFixture {
 protected:
  CloudEngineTest() : LoopbackServicesFixture(kCloudTransportCeilingBytes) {}
  platform::WorkerPool pool{3};
  std::unique_ptr<CloudAPI> api;
  CloudEngineKeys keys{CloudKey{1, platform::randomBytes(32)}};
  // A sibling of the base's folder: for /tmp/s this is /tmp/s-home. The test's files thus stay out
  // of the base's own folder.
  fs::path root = folder.parent_path() / (folder.filename().string() + "-home");
  std::unique_ptr<FileCloudKeepJournals> journals;
  std::vector<std::string> logs;

  void SetUp() override {
    LoopbackServicesFixture::SetUp();
    api = std::make_unique<CloudAPI>(CloudAPI{httpOf(signIn("ana@example.com"), "desk")});
    // Leftovers of an earlier run are cleared before the journals are opened beneath this folder.
    fs::remove_all(root);
    journals = std::make_unique<FileCloudKeepJournals>(root / "keeps");
  }
  void TearDown() override {
    api.reset();
    fs::remove_all(root);
    LoopbackServicesFixture::TearDown();
  }
};

TEST_F(CloudEngineTest, AFolderKeptByTheKeepEngineComesBackByteForByte) {
  // The big file is 2 × 8,388,608 + 77 = 16,777,293 bytes, so it ends in a short tail and not on
  // an 8 MiB boundary.
  const std::string big = cloudEngineBytes(2 * 8'388'608 + 77, 21), small = cloudEngineBytes(900, 22);
  const fs::path source = root / "files" / "Trip";
  fs::create_directories(source / "raw");
  // Each stream is a temporary that closes at the end of its statement, so the bytes are on disk
  // before the keep reads them.
  std::ofstream(source / "film.mov", std::ios::binary) << big;
  std::ofstream(source / "raw" / "notes.txt", std::ios::binary) << small;

  CloudKeep::Deps d;
  d.api = api.get();
  d.keys = &keys;
  d.journals = journals.get();
  d.random = [](std::size_t n) { return platform::randomBytes(n); };
  d.nowMs = [this] { return clockMs; };
  d.log = [this](const std::string& line) { logs.push_back(line); };
  // Reports every clone as not made, so the keep has to manage without one.
  d.clone = [](const fs::path&, const fs::path&) { return false; };
  d.scratch = [this](const fs::path& from) { return cloudScratchFolder(root / "scratch", from, "s1"); };
  d.loop = &loop;
  d.scratchRoot = root / "scratch";
  d.homeFolder = root.string();
  CloudKeep keep(d);
  auto kept = run(keep.keep(source));
  ASSERT_TRUE(kept) << kept.error().log << ::testing::PrintToString(logs);
  const std::string itemId = kept->itemId;
  // Asks the services directly under a fresh sign-in, so the kept state isn't just the engine's
  // own word.
  auto items = parsed(get("/v1/cloud/items", signIn("ana@example.com")))["items"];
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["state"], "kept");

  CloudExport::Deps e;
  e.api = api.get();
  e.keys = &keys;
  e.log = [this](const std::string& line) { logs.push_back(line); };
  e.loop = &loop;
  e.pool = &pool;
  CloudExport exporter(e);
  const fs::path into = root / "into";
  fs::create_directories(into);
  auto got = run(exporter.getBack(itemId, true, "Trip", into, CloudDragOut::place(into, into, std::nullopt), {}));
  ASSERT_TRUE(got) << got.error().log << ::testing::PrintToString(logs);
  // Compared inside EXPECT_TRUE so that a mismatch doesn't print some 16 MB of bytes, as EXPECT_EQ
  // would.
  EXPECT_TRUE(cloudEngineRead(*got / "film.mov") == big);
  EXPECT_EQ(cloudEngineRead(*got / "raw" / "notes.txt"), small);
  // Both engines log into this one list, so the search covers the keep and the export alike.
  for (const auto& line : logs) EXPECT_EQ(line.find("501"), std::string::npos) << line;
}

// A folder of small files under long names: its commit's folder list is past what a JSON
// body of another route may hold, and it is kept, and all of it comes back whole.
TEST_F(CloudEngineTest, AFolderWhoseListIsPastAJsonBodysLimitIsKeptAndComesBackWhole) {
  constexpr int kFiles = 600;
  // Builds a path of six long names, each under the 255 bytes common file systems allow. File 599
  // lies under the "a" folder ending in 2, as 599 % 3 = 2, and its relative path has 1,453
  // characters. Over 600 files that is roughly 870,000 characters of paths.
  const auto place = [](int i) {
    fs::path at = std::string(240, 'a') + std::to_string(i % 3);
    for (char level : {'b', 'c', 'd', 'e'}) at /= std::string(240, level);
    return at / (std::string(240, 'f') + std::to_string(i) + ".txt");
  };
  const fs::path source = root / "files" / "Notes";
  for (int i = 0; i < kFiles; ++i) {
    fs::create_directories((source / place(i)).parent_path());
    // Each note carries its own number, so two files swapped on the way back would be noticed.
    std::ofstream(source / place(i), std::ios::binary) << "note " << i << "\n";
  }
  CloudKeep::Deps d;
  d.api = api.get();
  d.keys = &keys;
  d.journals = journals.get();
  d.random = [](std::size_t n) { return platform::randomBytes(n); };
  d.nowMs = [this] { return clockMs; };
  d.log = [this](const std::string& line) { logs.push_back(line); };
  d.clone = [](const fs::path&, const fs::path&) { return false; };
  d.scratch = [this](const fs::path& from) { return cloudScratchFolder(root / "scratch", from, "s1"); };
  d.loop = &loop;
  d.scratchRoot = root / "scratch";
  d.homeFolder = root.string();
  CloudKeep keep(d);
  auto kept = run(keep.keep(source), std::chrono::minutes(3));
  ASSERT_TRUE(kept) << kept.error().log << ::testing::PrintToString(logs);
  EXPECT_EQ(kept->files, kFiles);
  // A finished keep must leave no journal behind.
  EXPECT_TRUE(journals->all().empty());
  // Fetches the stored folder list to prove it is big enough for this test to mean something. The
  // check below divides before it multiplies, so it rounds down: 10 bytes count as 12 characters,
  // though they need 14.
  const auto list = get("/v1/cloud/items/" + kept->itemId + "?manifest=1", signIn("ana@example.com"));
  ASSERT_EQ(list.status, 200);
  // Sent as base64url text: four characters for each three bytes.
  EXPECT_GT(list.body.size() / 3 * 4, kMaxRequestBodyBytes) << "the folder list fits a JSON body of another route: the road shows nothing";

  CloudExport::Deps e;
  e.api = api.get();
  e.keys = &keys;
  e.log = [this](const std::string& line) { logs.push_back(line); };
  e.loop = &loop;
  e.pool = &pool;
  CloudExport exporter(e);
  const fs::path into = root / "into";
  fs::create_directories(into);
  auto got = run(exporter.getBack(kept->itemId, true, "Notes", into, CloudDragOut::place(into, into, std::nullopt), {}),
                 std::chrono::minutes(3));
  ASSERT_TRUE(got) << got.error().log << ::testing::PrintToString(logs);
  int same = 0;
  // Adds one for each file whose text matches. A missing file reads as empty and adds nothing, so
  // the total reaches 600 only if every note came back under its own path.
  for (int i = 0; i < kFiles; ++i) same += cloudEngineRead(*got / place(i)) == "note " + std::to_string(i) + "\n";
  EXPECT_EQ(same, kFiles);
}

}  // namespace
}  // namespace halvo::services
