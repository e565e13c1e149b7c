// The Drop journal's file form, its relaunch, the files it sets aside, its bounded lists;
// and this Mac's Drop device identity in the keychain.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "drop/model/DropDeviceKeys.hpp"
#include "drop/model/DropJournal.hpp"
#include "platform/Clock.hpp"
#include "platform/DurableFile.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/RunLoop.hpp"
#include "platform/WorkerPool.hpp"
#include "platform/Task.hpp"
#include "platform/crypto/Base64.hpp"

namespace halvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The twin of the engine.json fixture: the form test compares its encoding with that file byte for
// byte, so a change here needs the same change there. The other tests use it as a journal with its
// fields filled in.
DropJournal sample() {
  DropJournal journal;
  journal.pid = "pidAda";
  DropJob job;
  job.dropId = "AAAAAAAAAAAAAAAAAAAAAA";
  job.kind = DropJob::Kind::friend_;
  job.recipient = "pidBob";
  job.toName = "bob";
  job.toHandle = DropHandle{"bob", 1234};
  job.people = 1;
  job.file = {"Beach.jpg", 3'200'000, DropFileKind::photo};
  job.sourcePath = "/home/ada/Pictures/Beach.jpg";
  job.sourceBytes = 3'200'000;
  // The fractions in the times here are halves and quarters, which a double holds exactly, so they
  // come back equal after being written as text.
  job.sourceModified = 1'700'000'000.5;
  // In standard Base64 these bytes are "+/8B", with both characters that the URL alphabet
  // replaces.
  job.header = platform::Bytes{0xFB, 0xFF, 0x01};
  job.create = SyncStoredRequest{platform::Bytes(16, 0xFE), "POST", "/v1/drops", platform::bytesOf(R"({"a":1})"), true};
  job.stage = DropJob::Stage::uploading;
  job.created = true;
  job.startedAt = dropDateFromReferenceSeconds(725'000'000.25);
  // The journal stores counts as given and does not compare them: 8,388,636 uploaded is more than
  // 3,200,028 encrypted, and both must come back unchanged.
  job.uploadedBytes = 8'388'636;
  job.encryptedBytes = 3'200'028;
  job.receipts = DropReceipts{1, 1, 0, 0, dropDateFromReferenceSeconds(725'000'100.5)};
  journal.jobs.push_back(job);
  journal.saves["BBBBBBBBBBBBBBBBBBBBBB"] = {DropSaveRecord::How::autoSaved, "/home/ada/Downloads/x.pdf",
                                             dropDateFromReferenceSeconds(725'000'200)};
  journal.alwaysSave = {"pidBob", "pidCy"};
  // Set against its default of true, so a reader that ignored the key would be noticed.
  journal.tellMeWhenSaved = false;
  journal.recent = {"f:pidBob", "g:grp1"};
  journal.pins = {{"pidBob", "AQID"}};
  journal.seenNotices = {"n1"};
  journal.announced = {"BBBBBBBBBBBBBBBBBBBBBB"};
  journal.pendingReceipts = {{"BBBBBBBBBBBBBBBBBBBBBB", "delivered"}};
  return journal;
}

// Gives each test its own folder, named by process id and test name, so runs side by side do not
// share files. folder has to be declared before file, which is derived from it. The log collects
// lines in memory, so tests can check both what was reported and that nothing was.
struct DropJournalFileTest : ::testing::Test {
  fs::path folder = fs::temp_directory_path() / ("drop-journal-" + std::to_string(::getpid()) + "-" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path file = DropJournalFile::standardPath(folder);
  platform::ManualClock clock;
  std::vector<std::string> lines;
  DropJournalFile::Log log = [this](const std::string& line) { lines.push_back(line); };
  void TearDown() override { fs::remove_all(folder); }
  // Lists whatever lies beside engine.json, sorted because a directory's own order is unspecified.
  // The folder must exist, or the iterator throws.
  std::vector<std::string> asides() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
      if (entry.path().filename() != "engine.json") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The folder is made first because a stream will not create it. The stream is a temporary,
  // closed at the end of the statement, so the text is on file before a load follows.
  void put(const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
};

TEST(DropJournalForm, WritesTheFixtureByteForByteAndReadsBothSlashForms) {
  std::ifstream in(std::string(HALVO_TEST_DATA_DIR) + "/engine.json", std::ios::binary);
  std::string fixture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!fixture.empty() && fixture.back() == '\n') fixture.pop_back();
  // Equality with the fixture fixes key order, number form and slash escaping together; a
  // harmless-looking change to the encoder shows up here.
  EXPECT_EQ(sample().encode(), fixture);
  EXPECT_EQ(DropJournal::decode(fixture), sample());
  std::string plainSlashes = fixture;
  // Removes only the backslash of each pair, which leaves a plain slash. Each pass shortens the
  // text, so the search from the start comes to an end.
  for (std::size_t at; (at = plainSlashes.find("\\/")) != std::string::npos;) plainSlashes.erase(at, 1);
  EXPECT_EQ(DropJournal::decode(plainSlashes), sample());

  DropJournal fresh;
  // Shows the defaults of a new journal: lists and maps are written even when empty,
  // tellMeWhenSaved is true, and pid, the optional key, is left out altogether.
  EXPECT_EQ(fresh.encode(),
            R"({"alwaysSave":[],"announced":[],"jobs":[],"pendingReceipts":{},"pins":{},"recent":[],"saves":{},"seenNotices":[],"tellMeWhenSaved":true,"version":1})");
  // Every key but pid is required, in the journal and in each job.
  for (std::string key : {"version", "jobs", "saves", "alwaysSave", "tellMeWhenSaved", "recent", "pins", "seenNotices",
                          "announced", "pendingReceipts", "sourceModified", "header", "created"}) {
    std::string cut = fixture;
    std::size_t at = cut.find("\"" + key + "\":");
    ASSERT_NE(at, std::string::npos) << key;
    cut.replace(at, key.size() + 2, "\"x" + key.substr(1) + "\":");
    EXPECT_FALSE(DropJournal::decode(cut)) << key;
  }
  std::string noPid = fixture;
  // The comma goes with the key, so what remains is still well-formed JSON and only the missing
  // pid is tested.
  noPid.erase(noPid.find("\"pid\":\"pidAda\","), std::string("\"pid\":\"pidAda\",").size());
  EXPECT_TRUE(DropJournal::decode(noPid));
}

// The words name the first wrong field, however deep it sits in a job or a save.
TEST(DropJournalForm, AWrongFieldAtAnyDepthIsNamed) {
  // Every row edits a fresh copy of this document, so exactly one thing is wrong at a time and the
  // words can be matched in full.
  const nlohmann::json fixture = nlohmann::json::parse(sample().encode());
  const std::string save = "/saves/BBBBBBBBBBBBBBBBBBBBBB";
  // An empty value removes the key, which is not the same as a JSON null: the toHandle row sets
  // null and still expects "read". That word stands for a decode that succeeds.
  struct Row {
    std::string pointer;
    std::optional<nlohmann::json> value;  // none: the key removed
    std::string words;
  };
  // The words name the field and not the path to it: a number under /pins/pidBob is reported as
  // 'pins', and a wrong entry in alwaysSave by the list's name. The empty pointer in the last row
  // replaces the whole document.
  const Row rows[] = {
      {"/jobs/0/file", nlohmann::json::array({"Beach.jpg"}), "expected an object"},
      {"/jobs/0/file/kind", "movie", "cannot initialize DropFileKind from invalid value movie"},
      {"/jobs/0/file/bytes", std::nullopt, "key 'bytes' not found"},
      {"/jobs/0/toHandle/tag", "1234", "'tag' is not an integer"},
      {"/jobs/0/toHandle", nullptr, "read"},
      {"/jobs/0/receipts/people", std::nullopt, "key 'people' not found"},
      {"/jobs/0/receipts/lastSavedAt", "soon", "'lastSavedAt' is not a date"},
      {"/jobs/0/stage", "paused", "'stage' has no case paused"},
      {"/jobs/0/kind", 1, "'kind' is not a string"},
      {"/jobs/0/create/opId", "!!", "'opId' is not Base64"},
      {"/jobs/0/create", "POST", "expected an object"},
      {"/jobs/0/sourceModified", "now", "'sourceModified' is not a number"},
      {"/jobs/0", 5, "expected an object"},
      {"/jobs", nlohmann::json::object(), "'jobs' is not a list"},
      {"/saves", nlohmann::json::array(), "'saves' is not an object"},
      {save + "/how", "kept", "'how' has no case kept"},
      {save + "/at", std::nullopt, "key 'at' not found"},
      {save, "saved", "expected an object"},
      {"/pins/pidBob", 1, "'pins' is not a string"},
      {"/alwaysSave/0", true, "'alwaysSave' is not a string"},
      {"/version", "1", "'version' is not an integer"},
      {"", nlohmann::json::array({1}), "expected an object"},
  };
  for (const Row& row : rows) {
    nlohmann::json journal = fixture;
    const nlohmann::json::json_pointer pointer(row.pointer);
    if (row.value)
      journal[pointer] = *row.value;
    else
      journal[pointer.parent_pointer()].erase(pointer.back());
    auto read = DropJournal::decode(journal.dump());
    if (!read) {
      // Each of these faults is a wrong field in readable JSON. Text cut off in the middle gets
      // the separate words "not JSON", checked after the loop.
      EXPECT_EQ(read.error().kind, DropTextError::Kind::wrongField) << row.pointer;
    }
    EXPECT_EQ(read ? std::string("read") : read.error().sentence(), row.words) << row.pointer;
  }
  auto cut = DropJournal::decode(R"({"version":)");
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().sentence(), "not JSON");
}

// A path is bytes: names that are not UTF-8 are kept exactly, never a reason to stop the
// program; UTF-8 names stay in the file as they are.
TEST_F(DropJournalFileTest, NamesThatAreNotUTF8AreKeptByteForByte) {
  using namespace std::string_literals;
  struct JournalCase {
    const char* what;
    std::string name;
    bool plain;  // written into the file as it is
  };
  // The s suffix keeps a name whole past its NUL, where a plain literal would be cut short. The
  // overlong slash is written as two literals because the b would otherwise be read as another hex
  // digit. A leading NUL is valid UTF-8 and still not plain, while "AAAA", which could pass for
  // Base64, must come back as the same four letters.
  const std::vector<JournalCase> cases = {
      {"a stray byte", "caf\xe9.txt", false},
      {"a sequence cut short", "photo\xc3.jpg", false},
      {"an overlong slash", "a\xc0\xaf" "b", false},
      {"a lone high surrogate", "x\xed\xa0\x80y", false},
      {"a lone low surrogate", "x\xed\xb0\x80y", false},
      {"past U+10FFFF", "\xf4\x90\x80\x80", false},
      {"a four-byte sequence cut short", "\xf0\x9f\x98.png", false},
      {"a NUL inside", "a\0b"s, true},
      {"a NUL first", "\0b"s, false},
      {"a four-byte character", "\xf0\x9f\x98\x80.png", true},
      {"Base64 after no NUL", "AAAA", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DropJournal journal = sample();
    // The name goes into job fields, a list entry and the keys of two maps, because a key has to
    // survive the file just as a value does.
    journal.jobs[0].sourcePath = "/home/ada/" + c.name;
    journal.jobs[0].file.name = c.name;
    journal.jobs[0].toName = c.name;
    journal.saves[c.name] = {DropSaveRecord::How::saved, "/home/ada/Downloads/" + c.name, {}};
    journal.recent.push_back(c.name);
    journal.pins[c.name] = "AQID";
    const std::string text = journal.encode();
    // A plain name with a NUL inside is not found either, since JSON has to escape the NUL and the
    // raw bytes never appear in the text.
    EXPECT_EQ(text.find(c.name) != std::string::npos, c.plain && c.name.find('\0') == std::string::npos);
    EXPECT_EQ(DropJournal::decode(text), journal);
    DropJournalFile store(file, clock);
    ASSERT_EQ(store.save(journal), std::nullopt);
    EXPECT_EQ(store.load(log), journal);
    // No line may have been logged: an odd name is ordinary content, not damage. The lines add up
    // over the cases, and the trace names the first that logged one.
    EXPECT_TRUE(lines.empty());
  }
}

// Notices and announcements are appended and lose their oldest entry at the front, while
// recipients are put in front and lose theirs at the back. The bounds are 500, 1000 and 50, and
// each loop goes one past its bound.
TEST(DropJournalForm, BoundedListsAndLookups) {
  DropJournal journal;
  // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  for (int i = 0; i < 501; ++i) journal.noteSeen("n" + std::to_string(i));
#pragma GCC diagnostic pop
  ASSERT_EQ(journal.seenNotices.size(), 500u);
  // Of n0 to n500 only n0 had to go.
  EXPECT_EQ(journal.seenNotices.front(), "n1");
  EXPECT_EQ(journal.seenNotices.back(), "n500");
  // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  for (int i = 0; i < 1001; ++i) journal.noteAnnounced("a" + std::to_string(i));
#pragma GCC diagnostic pop
  ASSERT_EQ(journal.announced.size(), 1000u);
  EXPECT_EQ(journal.announced.front(), "a1");
  for (int i = 0; i < 51; ++i) journal.noteRecipient("f:" + std::to_string(i));
  ASSERT_EQ(journal.recent.size(), 50u);
  EXPECT_EQ(journal.recent.front(), "f:50");
  EXPECT_EQ(journal.recent.back(), "f:1");
  // Noting a recipient already in the list moves it to the front; a second copy would push out an
  // entry that is still wanted.
  journal.noteRecipient("f:20");
  EXPECT_EQ(journal.recent.size(), 50u);
  EXPECT_EQ(journal.recent.front(), "f:20");
  EXPECT_EQ(std::count(journal.recent.begin(), journal.recent.end(), "f:20"), 1);

  DropJob first, second;
  // Two jobs share an id on purpose: the lookup answers the first in the list, and null for an id
  // it does not hold.
  first.dropId = second.dropId = "D";
  first.toName = "first";
  second.toName = "second";
  journal.jobs = {first, second};
  EXPECT_EQ(journal.job("D")->toName, "first");
  EXPECT_EQ(journal.job("E"), nullptr);

  // Both Base64 alphabets are read, with or without padding: "+/8=" and "-_8" are the same two
  // bytes, FB FF. A pin that does not decode gives the same empty answer as a missing one, so a
  // caller cannot tell them apart.
  journal.pins = {{"std", "+/8="}, {"url", "-_8"}, {"bad", "!!"}};
  EXPECT_EQ(journal.pinnedList("std"), (platform::Bytes{0xFB, 0xFF}));
  EXPECT_EQ(journal.pinnedList("url"), (platform::Bytes{0xFB, 0xFF}));
  EXPECT_EQ(journal.pinnedList("bad"), std::nullopt);
  EXPECT_EQ(journal.pinnedList("none"), std::nullopt);
}

// With no file yet, load answers an empty journal and logs nothing, so a first launch does not
// look like damage. The second object shares nothing with the first but the path, which makes it
// stand in for a relaunch.
TEST_F(DropJournalFileTest, RelaunchKeepsJobsSavesAndPins) {
  DropJournalFile first(file, clock);
  EXPECT_EQ(first.load(log), DropJournal{});
  EXPECT_EQ(first.save(sample()), std::nullopt);
  DropJournalFile again(file, clock);
  EXPECT_EQ(again.load(log), sample());
  EXPECT_TRUE(lines.empty());
  // Other users of the machine must not be able to read the journal, which holds file paths and
  // friends' names.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::others_read, fs::perms::none);
}

TEST_F(DropJournalFileTest, DamagedFilesAreKeptAsideNeverWrittenOver) {
  struct Row {
    std::string name;
    std::function<void()> damage;
    std::string line;  // up to the aside's name
  };
  std::vector<Row> rows = {
      {"undecodable", [&] { put("{\"version\":1"); }, "Halvo Drop: journal not read (it did not decode; kept aside as engine.json.unreadable-"},
      {"a key missing", [&] { put(R"({"version":1})"); }, "Halvo Drop: journal not read (it did not decode; kept aside as engine.json.unreadable-"},
      {"unreadable",
       [&] {
         // Makes engine.json itself a folder, so opening it as a file fails with error 21, "is a
         // directory", whatever rights the test runs with.
         fs::create_directories(file / "inside");
       },
       "Halvo Drop: journal not read (it could not be read: generic 21; kept aside as engine.json.unreadable-"},
      {"another version", [&] {
         std::string two = sample().encode();
         // Everything but the number is a valid journal, so the version alone causes the refusal.
         // 11 is the length of the text being replaced.
         two.replace(two.find("\"version\":1"), 11, "\"version\":2");
         put(two);
       },
       "Halvo Drop: journal not read (version 2; this Halvo reads 1; kept aside as engine.json.version-2-"},
  };
  for (const Row& row : rows) {
    // Starting each row from an empty folder lets the number of files set aside equal the round.
    fs::remove_all(folder);
    lines.clear();
    // The second round repeats the damage with the clock unmoved: the new copy must get a name of
    // its own and not replace the first.
    for (int round = 1; round <= 2; ++round) {
      row.damage();
      DropJournalFile journalFile(file, clock);
      EXPECT_EQ(journalFile.load(log), DropJournal{}) << row.name;
      ASSERT_EQ(lines.size(), static_cast<std::size_t>(round)) << row.name;
      EXPECT_TRUE(lines.back().starts_with(row.line)) << lines.back();
      // The line must name the newest copy. That is the last in sorted order, so the names have to
      // sort in the order they were made.
      EXPECT_NE(lines.back().find(asides().back()), std::string::npos) << lines.back();
      EXPECT_EQ(asides().size(), static_cast<std::size_t>(round)) << row.name;
      // Once the damaged file is out of the way, a save must work at the same path, even where a
      // folder stood there.
      EXPECT_EQ(journalFile.save(DropJournal{}), std::nullopt);
      EXPECT_EQ(platform::stringOf(*platform::readFile(file)), DropJournal{}.encode());
      // Clears the file just saved, because the next round's damage may need to make a folder at
      // that path.
      fs::remove_all(file);
    }
  }
  // The copies set aside keep what was there.
  auto kept = platform::readFile(file.parent_path() / asides().front());
  // The folder still holds the last row's copies, which is why the text looked for is version 2; a
  // row added after it would change that.
  ASSERT_TRUE(kept);
  EXPECT_NE(platform::stringOf(*kept).find("\"version\":2"), std::string::npos);
}

TEST_F(DropJournalFileTest, SavingMakesItsFolderAndReportsFailures) {
  DropJournalFile journalFile(file, clock);
  EXPECT_EQ(journalFile.save(sample()), std::nullopt);
  EXPECT_TRUE(fs::exists(file));
  DropJournalFile blocked(folder / "file-not-folder" / "Drop" / "engine.json", clock);
  // Puts a plain file where the blocked journal needs a folder, so its save fails with error 20,
  // "not a directory". The earlier save has already made the outer folder, which the stream would
  // not create.
  std::ofstream(folder / "file-not-folder") << "x";
  auto error = blocked.save(sample());
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, "generic 20");
}

// A keychain over the in-memory store that counts writes and can fail or race.
class ScriptedKeychain final : public platform::KeychainStore {
 public:
  // Tests use this directly to look at or replace the item without touching the count or the
  // scripted failures.
  platform::MemoryKeychainStore inner;
  // Counts attempts through write and compareAndSwap, including swaps that are then refused;
  // remove is not counted.
  int writes = 0;
  std::optional<platform::KeychainStatus> readFailure, swapFailure;
  std::function<void()> beforeSwap;
  std::optional<std::thread::id> readOn;  // the thread of the last read
  platform::Result<platform::Bytes, platform::KeychainStatus> read(std::string_view s, std::string_view a) override {
    // Noted before the scripted failure, so a refused read records its thread as well.
    readOn = std::this_thread::get_id();
    if (readFailure) return std::unexpected(*readFailure);
    return inner.read(s, a);
  }
  platform::KeychainStatus write(std::string_view s, std::string_view a, platform::ByteView v) override {
    ++writes;
    return inner.write(s, a, v);
  }
  platform::KeychainStatus compareAndSwap(std::string_view s, std::string_view a, std::optional<platform::ByteView> e,
                                          platform::ByteView v) override {
    ++writes;
    // The hook is taken out before it is called. It runs a whole load on this same keychain, whose
    // own swap would otherwise call it again without end. Afterwards the outer swap goes on and
    // meets whatever the hook stored.
    if (beforeSwap) std::exchange(beforeSwap, nullptr)();
    if (swapFailure) return *swapFailure;
    return inner.compareAndSwap(s, a, e, v);
  }
  platform::KeychainStatus remove(std::string_view s, std::string_view a) override { return inner.remove(s, a); }
  platform::Result<std::vector<std::string>, platform::KeychainStatus> accounts(std::string_view s) override {
    return inner.accounts(s);
  }
};

// Makes predictable bytes in place of random ones: start 1 gives 1, 2, 3 and so on, the next call
// carries on from there, and 0 follows 255. The counter is shared, so copies of the function
// continue one sequence. Different starts show which call made an identity.
DropRandom counting(std::uint8_t start) {
  auto next = std::make_shared<std::uint8_t>(start);
  return [next](std::size_t n) {
    platform::Bytes out(n);
    for (auto& b : out) b = (*next)++;
    return out;
  };
}

constexpr std::string_view kService = "com.pelk27w.halvo.unbundled";

TEST(DropDeviceKeys, ItemsLoadOrAreReplacedByTheirShape) {
  ScriptedKeychain keychain;
  auto made = DropDeviceKeys::loadOrCreate(keychain, kService, counting(1));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->id, (platform::Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
  // 16 bytes are 128 bits, and at 6 bits a character that takes 22 characters without padding.
  EXPECT_EQ(made->idText().size(), 22u);
  EXPECT_EQ(keychain.writes, 1);
  std::string item = platform::stringOf(*keychain.inner.read(kService, kDropDeviceAccount));
  EXPECT_EQ(platform::base64Decode(item)->size(), 80u);
  // A start of 100 would show in the id if a new identity were made; the same id, the same keys
  // and a write count still at 1 mean the stored item was used.
  auto again = DropDeviceKeys::loadOrCreate(keychain, kService, counting(100));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, made->id);
  EXPECT_TRUE(std::ranges::equal(again->keys.agreement.raw(), made->keys.agreement.raw()));
  EXPECT_TRUE(std::ranges::equal(again->keys.signing.seed(), made->keys.signing.seed()));
  EXPECT_EQ(keychain.writes, 1);

  // One byte short and one byte over the 80 an item must have. Either is treated as no identity at
  // all and replaced, as the id beginning with 50 shows.
  for (std::size_t size : {79u, 81u}) {
    platform::Bytes bytes = *platform::base64Decode(item);
    bytes.resize(size, 7);
    ASSERT_EQ(keychain.inner.write(kService, kDropDeviceAccount, platform::bytesOf(platform::base64Encode(bytes))),
              platform::KeychainStatus::success);
    auto replaced = DropDeviceKeys::loadOrCreate(keychain, kService, counting(50));
    ASSERT_TRUE(replaced) << size;
    EXPECT_EQ(replaced->id.front(), 50);
    EXPECT_EQ(dropDeviceFromItem(platform::stringOf(*keychain.inner.read(kService, kDropDeviceAccount)))->id, replaced->id);
  }
  // The item's text is read strictly: neither a trailing space nor a missing last character is
  // forgiven. The untouched item is read last, so the refusals come from the change alone.
  EXPECT_FALSE(dropDeviceFromItem(item + " "));
  EXPECT_FALSE(dropDeviceFromItem(item.substr(0, item.size() - 1)));
  EXPECT_TRUE(dropDeviceFromItem(item));
}

// An error while reading is not the same as finding nothing. If it were taken for an empty
// keychain, a new identity would be written over the one this Mac already has.
TEST(DropDeviceKeys, AReadErrorWritesNothing) {
  ScriptedKeychain keychain;
  auto made = DropDeviceKeys::loadOrCreate(keychain, kService, counting(1));
  // Creating the identity has counted as a write, so the count restarts before the failures.
  keychain.writes = 0;
  std::vector<std::string> lines;
  for (auto status : {platform::KeychainStatus::ioError, platform::KeychainStatus::badPermissions,
                      platform::KeychainStatus::unavailable}) {
    keychain.readFailure = status;
    EXPECT_FALSE(DropDeviceKeys::loadOrCreate(keychain, kService, counting(9), [&](const std::string& l) { lines.push_back(l); }));
  }
  EXPECT_EQ(keychain.writes, 0);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Halvo: Keychain read failed for halvoDrop.device: " +
                          platform::describeStatusCode(platform::statusCode(platform::KeychainStatus::ioError)));
  EXPECT_NE(lines[0].find("(status "), std::string::npos) << "the keychain's own words, with the code";
  keychain.readFailure.reset();
  // With reads working again, the first identity is still there, so the failed loads cost nothing.
  EXPECT_EQ(DropDeviceKeys::loadOrCreate(keychain, kService, counting(9))->id, made->id);
}

// A new identity the keychain will not keep is no device, and the keychain's line says so.
TEST(DropDeviceKeys, AWriteTheKeychainRefusesIsToldAndGivesNoDevice) {
  ScriptedKeychain keychain;
  // The read succeeds and finds nothing, so an identity is made and only storing it fails. Handing
  // it out would give a device that the next launch could not load again.
  keychain.swapFailure = platform::KeychainStatus::ioError;
  std::vector<std::string> lines;
  EXPECT_FALSE(DropDeviceKeys::loadOrCreate(keychain, kService, counting(1), [&](const std::string& l) { lines.push_back(l); }));
  EXPECT_EQ(lines, std::vector<std::string>{"Halvo: Keychain write failed for halvoDrop.device: " +
                                            platform::describeStatusCode(platform::statusCode(platform::KeychainStatus::ioError)) +
                                            ". The previous value, if any, is kept."});
}

TEST(DropDeviceKeys, TwoFirstLoadsKeepOneIdentity) {
  ScriptedKeychain keychain;
  std::optional<DropDevice> other;
  // The other load writes its identity between this one's read and its write.
  keychain.beforeSwap = [&] { other = DropDeviceKeys::loadOrCreate(keychain, kService, counting(200)); };
  // This load finds nothing and makes an identity starting with 1. Its swap then sets off the
  // hook, which stores one starting with 200, so the swap no longer finds the empty place it
  // expects, and the load answers the stored identity instead of its own.
  auto mine = DropDeviceKeys::loadOrCreate(keychain, kService, counting(1));
  ASSERT_TRUE(mine && other);
  EXPECT_EQ(mine->id, other->id);
  EXPECT_EQ(mine->id.front(), 200);

  platform::MemoryKeychainStore shared;
  // The same race with real threads. Either may win, so only agreement is checked, and the item is
  // removed before each round so that both are first loads again.
  for (int round = 0; round < 20; ++round) {
    (void)shared.remove(kService, kDropDeviceAccount);
    std::optional<DropDevice> a, b;
    std::thread first([&] { a = DropDeviceKeys::loadOrCreate(shared, kService, counting(1)); });
    std::thread second([&] { b = DropDeviceKeys::loadOrCreate(shared, kService, counting(100)); });
    first.join();
    second.join();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->id, b->id);
  }
}

// The "Halvo-Device" header's source reads (or makes) the identity on the worker, never on
// the thread that asks (the loop), and answers the id's text; none when there is no device.
TEST(DropDeviceKeys, TheHeaderSourceReadsOffTheLoop) {
  ScriptedKeychain keychain;
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::WorkerPool worker{1};
  DropDeviceSource source = DropDeviceKeys::idTextOffLoop(worker, keychain, std::string(kService), counting(1));
  const auto ask = [&] {
    // The outer optional says whether an answer has come, the inner one whether there is a device;
    // with one level, "no device" would look like still waiting.
    std::optional<std::optional<std::string>> out;
    platform::spawn(loop, source(), [&out](std::optional<std::string> id) { out = std::move(id); });
    EXPECT_TRUE(loop.runUntil([&] { return out.has_value(); }, 10s));
    // If the wait runs out, the check above has already failed, and the missing answer is passed
    // on as no device.
    return out.value_or(std::nullopt);
  };
  auto id = ask();
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, dropDeviceFromItem(platform::stringOf(*keychain.inner.read(kService, kDropDeviceAccount)))->idText());
  // The worker stored this before its answer reached the loop, so it can be read here once ask has
  // returned.
  ASSERT_TRUE(keychain.readOn);
  EXPECT_NE(*keychain.readOn, std::this_thread::get_id()) << "the keychain is read on the worker";
  // The byte counter has moved on since the first ask, so a newly made identity would have a
  // different id.
  EXPECT_EQ(ask(), id) << "the same identity at the next ask";
  keychain.readFailure = platform::KeychainStatus::unavailable;
  // The earlier answers do not cover for this read: when the keychain cannot be read, the source
  // says there is no device.
  EXPECT_EQ(ask(), std::nullopt);
}

// A family counts only when white space or the end of the name follows it, and the longest match
// wins: "MacBook Airy" is not a MacBook Air and falls back to "MacBook", while "MacBookPro18,3"
// has no break after "MacBook" and becomes plain "Mac". "Mac" is also the answer for an empty or
// unknown name, so there is always something to show.
TEST(DropDeviceKeys, MacFamilies) {
  struct Row {
    std::string name, family;
  };
  for (const Row& row : {Row{"  Mac mini (2023)\n", "Mac mini"}, Row{"MacBook Pro (14-inch, 2023)", "MacBook Pro"},
                         Row{"MacBook Airy", "MacBook"}, Row{"MacBookPro18,3", "Mac"}, Row{"", "Mac"}, Row{"iMac Pro", "iMac Pro"},
                         Row{"iMac", "iMac"}, Row{"ThinkPad X1", "Mac"},
                         // White space by Unicode, inside and around.
                         Row{"Mac mini\u00A0(2023)", "Mac mini"}, Row{"\u2003iMac\u3000", "iMac"},
                         Row{"MacBook Pro\u2009(14-inch)", "MacBook Pro"}}) {
    EXPECT_EQ(macFamilyName(row.name), row.family) << row.name;
  }
}

}  // namespace
}  // namespace halvo
