#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <set>

#include "cloud/CloudPartLane.hpp"
#include "cloud/tests/CloudKeepFixture.hpp"
#include "platform/DurableFile.hpp"
#include "platform/WorkerPool.hpp"
#include "vault/VaultBytes.hpp"

namespace halvo::test {
namespace {

using Json = nlohmann::json;

// The journal's text as a JSON tree of it gives it: keys in order, compact, bad UTF-8
// replaced.
std::string journalTree(const CloudKeepJournal& j) {
  Json json = Json::object();
  json["v"] = j.v;
  json["itemId"] = j.itemId;
  json["epoch"] = j.epoch;
  json["name"] = j.name;
  json["isFolder"] = j.isFolder;
  json["original"] = j.original;
  json["source"] = j.source;
  json["snapshot"] = j.snapshot;
  Json list = Json::array();
  for (const auto& e : j.entries)
    list.push_back(Json{{"path", e.path}, {"size", e.size}, {"modified", e.modified}, {"fileId", e.fileId},
                        {"headerNonce", e.headerNonce}, {"partsDone", e.partsDone}});
  json["entries"] = std::move(list);
  json["stage"] = std::string(toString(j.stage));
  json["filesAdded"] = j.filesAdded;
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The journal is written out directly, not through a tree: its text is the tree's to the
// byte, whatever its names hold, and reads back as the same journal.
TEST(CloudKeepJournalText, IsTheTextOfItsJsonTreeAndReadsBack) {
  struct Case {
    const char* what;
    std::string name, path;
    bool validUTF8 = true;
  };
  const Case cases[] = {
      {"plain", "Notes", "week 1/note 1.txt"},
      {"quotes", "say \"hi\"", "\"q\".txt"},
      {"backslashes", "back\\slash", "C:\\dir/x"},
      {"control characters", std::string("tab\there\nline\x01\x1f\0end", 19), "a\rb/\x7f del"},
      {"UTF-8 beyond ASCII", "Fotos 2024 \u2013 Sommer \u2600", "caf\u00e9/\U0001F600.txt"},
      {"bad UTF-8", "bad\xff\xfe name", "half \xe2\x82/x.txt", false},
      {"empty texts", "", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto stage : {CloudKeepJournal::Stage::reserve, CloudKeepJournal::Stage::files, CloudKeepJournal::Stage::parts,
                             CloudKeepJournal::Stage::commit}) {
      CloudKeepJournal j;
      j.itemId = "AAAAAAAAAAAAAAAAAAAAAA";
      j.epoch = 0xFFFFFFFFu;
      j.name = c.name;
      j.isFolder = true;
      j.original = "/home/ada/" + c.name;
      j.snapshot = stage == CloudKeepJournal::Stage::parts;
      j.source = j.snapshot ? "/home/ada/.snapshots/" + c.name : j.original;
      j.stage = stage;
      j.filesAdded = 2;
      j.entries = {{c.path, 9007199254740991, -1'700'000'000'123, "BBBBBBBBBBBBBBBBBBBBBB", "nonce+/=", 1},
                   {"second", 0, 0, "", "", 0}};
      EXPECT_EQ(j.encoded(), journalTree(j));
      if (c.validUTF8) {
        EXPECT_EQ(CloudKeepJournal::decode(j.encoded()), j);
      }
    }
  }
  CloudKeepJournal none;
  none.entries.clear();
  EXPECT_EQ(none.encoded(), journalTree(none));
}

TEST_F(CloudKeepFixture, FolderOfManyFilesIsBatchedCheckedResentAndKept) {
  // 450 files: one empty, one a byte over a part, the rest small.
  std::map<std::string, std::string> wrote;
  for (int i = 0; i < 448; ++i) {
    // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    std::string rel = "d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt";
#pragma GCC diagnostic pop
    wrote[rel] = patterned(static_cast<std::size_t>(i * 3 + 1), static_cast<unsigned>(i));
  }
  wrote["empty"] = "";
  wrote["big.bin"] = patterned(8'388'609, 99);
  for (const auto& [rel, bytes] : wrote) writeFile(files() / "Album" / rel, bytes);
  writeFile(files() / "Album" / ".DS_Store", "x");
  std::filesystem::create_symlink("/etc/hostname", files() / "Album" / "link");

  service.checkingAnswers = 2;
  // The big file's first part goes missing at the first commit: one re-send.
  auto once = std::make_shared<bool>(false);
  service.scripts.push_back([this, once](const CloudStandIn::Seen& s) -> std::optional<SyncTransportResult> {
    if (!s.path.ends_with("/commit") || *once) return std::nullopt;
    *once = true;
    for (const auto& [id, item] : service.items())
      for (const auto& [fileId, f] : item.files)
        if (f.row["realBytes"] == 8'388'609) service.losePart(fileId, 0);
    return std::nullopt;
  });

  CloudKeepOutcome kept = keepNow(files() / "Album");
  ASSERT_TRUE(kept) << kept.error().log;
  EXPECT_EQ(kept->files, 450);
  EXPECT_EQ(kept->parts, 451);
  EXPECT_TRUE(kept->isFolder);
  EXPECT_EQ(service.fileBatchSizes(), (std::vector<std::size_t>{200, 200, 50}));
  EXPECT_TRUE(hasLog("(1 files; sending them again)"));
  EXPECT_EQ(service.count("POST", "/commit"), 4u);  // parts missing, two checking, kept
  EXPECT_TRUE(emptyOrMissing(root / "keeps"));
  EXPECT_TRUE(emptyOrMissing(scratchRoot()));
  const auto held = service.items();
  ASSERT_EQ(held.size(), 1u);
  const auto& [itemId, item] = *held.begin();
  EXPECT_EQ(item.state, "kept");
  EXPECT_EQ(CloudStandIn::digests(service.unseal(itemId, key)), CloudStandIn::digests(wrote));
  EXPECT_EQ(item.reserve["files"], 450);
  EXPECT_EQ(item.reserve["kind"], "folder");
  EXPECT_EQ(cloudOpenName(key, item.reserve["nameCt"].get<std::string>(), itemId), "Album");
  ASSERT_TRUE(progress.back());
  EXPECT_EQ(progress.back()->stage, CloudKeepProgress::Stage::kept);
  EXPECT_TRUE(hasLog("Halvo Cloud: checked folder " + CloudKeep::logTag(itemId) + " (every part arrived, 450 files)"));
  for (const auto& line : logs) EXPECT_EQ(line.find("Album"), std::string::npos) << line;
}

TEST_F(CloudKeepFixture, SingleFileCommitsWithoutAListAndRecordsEmptyPath) {
  writeFile(files() / "a.pdf", patterned(1000, 1));
  snapshots = false;
  CloudKeepOutcome kept = keepNow(files() / "a.pdf");
  ASSERT_TRUE(kept) << kept.error().log;
  EXPECT_FALSE(kept->isFolder);
  const auto held = service.items();
  const auto& item = held.begin()->second;
  EXPECT_FALSE(item.manifestCt);
  for (const auto& s : service.seen)
    if (s.path.ends_with("/commit")) {
      EXPECT_EQ(s.body, "{}");
    }
  EXPECT_TRUE(service.unseal(service.items().begin()->first, key) == (std::map<std::string, std::string>{{"", patterned(1000, 1)}}));
}

// Runs each job as it is posted, counting them: the parts sealed so far.
struct CountingExecutor final : platform::Executor {
  int posted = 0;
  void post(std::function<void()> work) override {
    ++posted;
    work();
  }
};

TEST_F(CloudKeepFixture, PartsAreSealedAWindowAheadOfThoseInFlightAndSentInOrder) {
  const std::int64_t parts = 6;
  const std::string bytes = patterned(static_cast<std::size_t>((parts - 1) * 8'388'608 + 5), 8);
  writeFile(files() / "big.bin", bytes);
  CountingExecutor sealing;
  auto d = deps();
  d.sealing = &sealing;
  d.partsInHand = 3;
  d.uploadsInFlight = 2;
  engine = std::make_unique<CloudKeep>(d);
  std::vector<std::pair<std::int64_t, int>> sealedWhenSent;  // part, parts sealed by then
  service.scripts.push_back([&](const CloudStandIn::Seen& s) -> std::optional<SyncTransportResult> {
    auto at = s.path.find("/parts/");
    if (s.method == "PUT" && at != std::string::npos)
      sealedWhenSent.emplace_back(std::stoll(s.path.substr(at + 7)), sealing.posted);
    return std::nullopt;
  });
  CloudKeepOutcome kept = keepNow(files() / "big.bin");
  ASSERT_TRUE(kept) << kept.error().log;
  ASSERT_EQ(sealedWhenSent.size(), static_cast<std::size_t>(parts));
  // This stand-in answers each part before it sees the next: when part n arrives, n parts
  // are stored, so what was sealed beyond them is what the keep holds.
  int most = 0;
  for (std::int64_t n = 0; n < parts; ++n) {
    const auto [part, sealedBy] = sealedWhenSent[static_cast<std::size_t>(n)];
    EXPECT_EQ(part, n);
    EXPECT_GT(sealedBy, n) << "part " << n;
    EXPECT_LE(sealedBy - n, d.partsInHand) << "part " << n;
    most = std::max(most, static_cast<int>(sealedBy - n));
  }
  EXPECT_EQ(most, static_cast<int>(d.partsInHand));
  EXPECT_EQ(sealing.posted, parts);
  EXPECT_EQ(service.unseal(service.items().begin()->first, key).at(""), bytes);
}

// Parts sealed as they go out, drained here and handed to the stand-in as it takes a
// part held whole (it checks each by its size and X-Sha256); `beforeSending` runs first.
class DrainingLane final : public CloudPartSending {
 public:
  explicit DrainingLane(const CloudAPI& api) : api_(&api) {}
  std::function<void(std::int64_t)> beforeSending;
  platform::Task<CloudCallResult<CloudWire::PartStored>> putStreamedPart(std::string fileId, std::int64_t index,
                                                                         std::shared_ptr<CloudPartStream> body,
                                                                         std::string sha256Hex) const override {
    if (beforeSending) beforeSending(index);
    std::string held(static_cast<std::size_t>(body->size()), '\0');
    for (std::size_t got = 0; got < held.size();) {
      std::optional<std::size_t> n = body->read(held.data() + got, std::min<std::size_t>(held.size() - got, 100'003));
      if (!n || *n == 0) co_return std::unexpected(CloudCallFailure::noAnswer(platform::kCallCodeConnectionLost));
      got += *n;
    }
    platform::Task<CloudCallResult<CloudWire::PartStored>> put =
        api_->putSealedPart(std::move(fileId), index, std::move(held), std::move(sha256Hex));
    CloudCallResult<CloudWire::PartStored> stored = co_await std::move(put);
    co_return stored;
  }

 private:
  const CloudAPI* api_;
};

// Keeps `bytes` read in place and from a snapshot, its parts sent over two clients in
// turn (the road `over` sets them up on the two): every part arrives once, whole, in order
// of sending, and the bytes come back equal.
void keepsOverTwoClients(CloudKeepFixture& f, const std::string& bytes,
                         const std::function<void(CloudKeep::Deps&, const CloudAPI&, const CloudAPI&)>& over) {
  writeFile(f.files() / "big.bin", bytes);
  DropHTTP secondHttp{{{"https", "cloud.example", std::nullopt}, "macos/1.0.0 (1)"},
                      f.service,
                      dropSessionAtHand([] { return std::optional<std::string>("tok2"); }),
                      dropDeviceAtHand([] { return std::optional<std::string>("dev"); })};
  CloudAPI second{secondHttp};
  platform::WorkerPool workers{4};
  for (bool inPlace : {true, false}) {
    SCOPED_TRACE(inPlace ? "read in place" : "snapshot");
    f.snapshots = !inPlace;
    f.service.forgetItems();
    f.service.seen.clear();
    auto d = f.deps();
    d.sealing = &workers;
    d.digesting = &workers;
    d.hashing = &workers;
    d.digestsAhead = 2;
    over(d, f.api, second);
    f.engine = std::make_unique<CloudKeep>(d);
    std::optional<CloudKeepOutcome> kept;
    platform::spawn(f.loop, f.engine->keep(f.files() / "big.bin"), [&kept](CloudKeepOutcome o) { kept = std::move(o); });
    ASSERT_TRUE(f.loop.runUntil([&] { return kept.has_value(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(*kept) << kept->error().log;
    std::vector<std::string> tokens;
    for (const auto& s : f.service.seen)
      if (s.method == "PUT" && s.path.find("/parts/") != std::string::npos) {
        EXPECT_EQ(s.path.substr(s.path.find("/parts/") + 7), std::to_string(tokens.size()));
        EXPECT_EQ(s.headers.at("X-Sha256"), sha256Hex(platform::bytesOf(s.body)));
        tokens.push_back(s.headers.at("Authorization"));
      }
    EXPECT_EQ(tokens, (std::vector<std::string>{"Bearer tok", "Bearer tok2", "Bearer tok", "Bearer tok2", "Bearer tok",
                                                "Bearer tok2"}));
    EXPECT_EQ(f.service.unseal(f.service.items().begin()->first, f.key).at(""), bytes);
  }
}

// Digests taken a window ahead on workers of their own, seals beside their hashes on
// real threads.
TEST_F(CloudKeepFixture, PartsDigestedAheadAndSentOverSeveralClientsArriveWhole) {
  keepsOverTwoClients(*this, patterned(static_cast<std::size_t>(5 * 8'388'608 + 7), 12),
                      [](CloudKeep::Deps& d, const CloudAPI& one, const CloudAPI& two) { d.partApis = {&one, &two}; });
}

// Parts sealed as they go out, over two lanes in turn, hashed on real threads.
TEST_F(CloudKeepFixture, PartsSealedAsTheyGoOutArriveWhole) {
  std::optional<DrainingLane> first, other;
  keepsOverTwoClients(*this, patterned(static_cast<std::size_t>(5 * 8'388'608 + 7), 14),
                      [&](CloudKeep::Deps& d, const CloudAPI& one, const CloudAPI& two) {
                        first.emplace(one);
                        other.emplace(two);
                        d.partStreams = {&*first, &*other};
                        d.streamsInFlight = 3;
                      });
}

// A folder of small files beside a large one, parts sealed as they go out over two lanes:
// the small ones go a few at a time, the large one alone, counted in the journal every so
// many answers (never past what was answered), and every file comes back equal.
TEST_F(CloudKeepFixture, SmallFilesGoAFewAtATimeAndALargeOneAlone) {
  std::map<std::string, std::string> wrote;
  const int small = static_cast<int>(kCloudJournalSmallPartsPerSave) + 30;
  for (int i = 0; i < small; ++i) wrote["note " + std::to_string(100 + i) + ".txt"] = patterned(static_cast<std::size_t>(i * 37 % 4000), i);
  wrote["note 115 big.bin"] = patterned(static_cast<std::size_t>(8'388'608 + 5), 99);
  wrote["empty"] = "";
  for (const auto& [name, bytes] : wrote) writeFile(files() / "Notes" / name, bytes);
  DrainingLane first(api), other(api);
  std::vector<std::int64_t> countedBefore;
  service.scripts.push_back([&](const CloudStandIn::Seen& s) -> std::optional<SyncTransportResult> {
    if (s.method != "PUT" || s.path.find("/parts/") == std::string::npos) return std::nullopt;
    std::int64_t counted = 0;
    for (const auto& j : journals.all())
      for (const auto& e : j.entries) counted += e.partsDone;
    countedBefore.push_back(counted);
    return std::nullopt;
  });
  for (bool inPlace : {true, false}) {
    SCOPED_TRACE(inPlace ? "read in place" : "snapshot");
    snapshots = !inPlace;
    service.forgetItems();
    countedBefore.clear();
    auto d = deps();
    d.partStreams = {&first, &other};
    engine = std::make_unique<CloudKeep>(d);
    CloudKeepOutcome kept = keepNow(files() / "Notes");
    ASSERT_TRUE(kept) << kept.error().log;
    EXPECT_EQ(CloudStandIn::digests(service.unseal(kept->itemId, key)), CloudStandIn::digests(wrote));
    // The large file is of two parts. What the journal counts only ever grows and never
    // passes the parts sent before; a part goes before the one before it is answered, but
    // never more than a journal's write and the few in flight ahead of the count; and the
    // large file's second part goes only once the first is counted.
    ASSERT_EQ(countedBefore.size(), wrote.size() + 1);
    EXPECT_TRUE(std::is_sorted(countedBefore.begin(), countedBefore.end()));
    bool ahead = false;
    for (std::size_t n = 0; n < countedBefore.size(); ++n) {
      ahead = ahead || countedBefore[n] < static_cast<std::int64_t>(n);
      EXPECT_LE(countedBefore[n], static_cast<std::int64_t>(n)) << n;
      EXPECT_GE(countedBefore[n] + kCloudJournalSmallPartsPerSave + static_cast<std::int64_t>(kCloudSmallFilesInFlight),
                static_cast<std::int64_t>(n))
          << n;
    }
    EXPECT_GT(countedBefore.back(), 0) << "the small files were never written down";
    EXPECT_TRUE(ahead) << "the small files went one answer at a time";
    EXPECT_TRUE(emptyOrMissing(root / "keeps"));
  }
}

// A folder of more small files than a batch of headers, read in place, with its headers
// and its small files sealed on the loop or on real threads: every file comes back equal,
// in the batches the loop would make; one rewritten after its header went up (its size
// kept) is seen as changed before it is read, fails the keep, and none of it is sent.
TEST_F(CloudKeepFixture, SmallFilesAndTheirHeadersSealedOnWorkersKeepWhatTheLoopWould) {
  std::map<std::string, std::string> wrote;
  for (int i = 0; i < 230; ++i) wrote["note " + std::to_string(100 + i) + ".txt"] = patterned(static_cast<std::size_t>(1 + i * 11 % 900), i);
  for (const auto& [name, bytes] : wrote) writeFile(files() / "Notes" / name, bytes);
  CountedWorkers workers{loop, 3};
  struct Case {
    const char* what;
    bool onWorkers;
    bool rewrite;
  };
  for (const Case& c : {Case{"on the loop", false, false}, Case{"on workers", true, false},
                        Case{"on the loop, one rewritten", false, true}, Case{"on workers, one rewritten", true, true}}) {
    SCOPED_TRACE(c.what);
    snapshots = false;
    service.forgetItems();
    service.seen.clear();
    service.scripts.clear();
    writeFile(files() / "Notes" / "note 107.txt", wrote["note 107.txt"]);
    if (c.rewrite)
      service.scripts.push_back([this, &wrote](const CloudStandIn::Seen& s) -> std::optional<SyncTransportResult> {
        if (s.method != "POST" || !s.path.ends_with("/files")) return std::nullopt;
        // Of the same size, changed a minute later: only its time tells.
        const auto file = files() / "Notes" / "note 107.txt";
        writeFile(file, std::string(wrote["note 107.txt"].size(), 'x'));
        std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::minutes(1));
        return std::nullopt;
      });
    DrainingLane first(api), other(api);
    auto d = deps();
    d.partStreams = {&first, &other};
    threads = nullptr;
    if (c.onWorkers) {
      d.sealing = &workers;
      d.headers = &workers;
      threads = &workers;
    }
    engine = std::make_unique<CloudKeep>(d);
    CloudKeepOutcome kept = keepNow(files() / "Notes");
    EXPECT_EQ(service.fileBatchSizes(), (std::vector<std::size_t>{200, 30}));
    if (!c.rewrite) {
      ASSERT_TRUE(kept) << kept.error().log;
      EXPECT_EQ(CloudStandIn::digests(service.unseal(kept->itemId, key)), CloudStandIn::digests(wrote));
      continue;
    }
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error().kind, CloudFailure::Kind::changed);
    EXPECT_NE(kept.error().sentence.find("note 107.txt changed while it was being kept"), std::string::npos) << kept.error().sentence;
    std::size_t puts = 0;
    for (const auto& seen : service.seen) puts += seen.method == "PUT" && seen.path.find("/parts/") != std::string::npos;
    EXPECT_EQ(puts, 7u) << "only the seven files before it are sent";
  }
}

// A file rewritten in place after a part was hashed for its X-Sha256 but before that part
// went out, keeping its size and its modification time to the millisecond the keep looks
// at, fails the keep once as changed: the part is never handed over whole.
TEST_F(CloudKeepFixture, AFileRewrittenBetweenAPartsHashAndItsSendingFailsTheKeepOnce) {
  snapshots = false;
  const auto big = files() / "big.bin";
  const std::size_t size = 3 * 8'388'608;
  writeFile(big, patterned(size, 15));
  DrainingLane lane(api);
  lane.beforeSending = [&](std::int64_t index) {
    if (index != 1) return;
    struct stat before{};
    ASSERT_EQ(::stat(big.c_str(), &before), 0);
    std::ofstream(big, std::ios::binary | std::ios::trunc) << patterned(size, 16);
    // A nanosecond off, within the same millisecond.
    struct timespec moved = before.st_mtim;
    moved.tv_nsec += moved.tv_nsec % 1'000'000 < 500'000 ? 1 : -1;
    const struct timespec times[2] = {before.st_atim, moved};
    ASSERT_EQ(::utimensat(AT_FDCWD, big.c_str(), times, 0), 0);
  };
  auto d = deps();
  d.partStreams = {&lane};
  d.streamsInFlight = 2;
  engine = std::make_unique<CloudKeep>(d);
  CloudKeepOutcome outcome = keepNow(big);
  loop.runUntilIdle();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, CloudFailure::Kind::changed);
  EXPECT_EQ(outcome.error().sentence, "big.bin changed while it was being kept, so Halvo kept nothing. Keep it again once it's saved.");
  EXPECT_EQ(std::count_if(logs.begin(), logs.end(), [](const std::string& l) { return l.find("changed during the upload") != std::string::npos; }),
            1);
  EXPECT_EQ(service.count("PUT", "/parts/0"), 1u);
  EXPECT_EQ(service.count("PUT", "/parts/1"), 0u);
  EXPECT_EQ(service.count("POST", "/abort"), 1u);
  EXPECT_TRUE(journals.all().empty());
}

// Sealed as they go out, parts take the same roads past a refusal and a check: a rate
// limit leaves the journal at the parts stored in order, the resumed keep sends the rest,
// and a part the check finds missing is sealed again from the file and sent once more.
TEST_F(CloudKeepFixture, PartsSealedAsTheyGoOutResumeAfterARefusalAndAreSentAgainWhenMissing) {
  const std::string bytes = patterned(3 * 8'388'608 + 5, 17);
  writeFile(files() / "big.bin", bytes);
  const DrainingLane lane(api);
  auto streamedEngine = [&] {
    auto d = deps();
    d.partStreams = {&lane};
    d.streamsInFlight = 2;
    engine = std::make_unique<CloudKeep>(d);
  };
  service.scripts.push_back([](const CloudStandIn::Seen& s) -> std::optional<SyncTransportResult> {
    if (s.path.ends_with("/parts/1")) return CloudStandIn::refusal(429, "rate_limited");
    return std::nullopt;
  });
  auto once = std::make_shared<bool>(false);
  service.scripts.push_back([this, once](const CloudStandIn::Seen& s) -> std::optional<SyncTransportResult> {
    if (!s.path.ends_with("/commit") || *once) return std::nullopt;
    *once = true;
    for (const auto& [id, item] : service.items())
      for (const auto& [fileId, f] : item.files) service.losePart(fileId, 2);
    return std::nullopt;
  });
  streamedEngine();
  ASSERT_FALSE(keepNow(files() / "big.bin"));
  auto left = journals.all();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].entries[0].partsDone, 1);
  streamedEngine();
  auto resumed = finish(engine->resumeAll());
  ASSERT_TRUE(resumed);
  ASSERT_EQ(resumed->size(), 1u);
  ASSERT_TRUE((*resumed)[0]) << (*resumed)[0].error().log;
  EXPECT_TRUE(hasLog("(1 files; sending them again)"));
  EXPECT_EQ(service.count("PUT", "/parts/0"), 1u);
  EXPECT_EQ(service.count("PUT", "/parts/1"), 2u);
  EXPECT_EQ(service.count("PUT", "/parts/2"), 2u);  // resumed, then found missing
  for (const auto& seen : service.seen) {
    if (seen.method == "PUT") {
      EXPECT_EQ(seen.headers.at("X-Sha256"), sha256Hex(platform::bytesOf(seen.body))) << seen.path;
    }
  }
  EXPECT_TRUE(service.unseal(left[0].itemId, key).at("") == bytes);
  EXPECT_TRUE(emptyOrMissing(root / "keeps"));
}

// While a file goes out its journal is written after each stored part, before the next
// goes: what a crash would leave, looked at as each part arrives, counts exactly the parts
// before it.
TEST_F(CloudKeepFixture, TheJournalCountsEachStoredPartBeforeTheNextGoesOut) {
  const std::int64_t parts = 3;
  const std::string bytes = patterned(static_cast<std::size_t>((parts - 1) * 8'388'608 + 1), 13);
  writeFile(files() / "big.bin", bytes);
  std::vector<std::int64_t> onDisk;
  service.scripts.push_back([&](const CloudStandIn::Seen& s) -> std::optional<SyncTransportResult> {
    auto at = s.path.find("/parts/");
    if (s.method != "PUT" || at == std::string::npos) return std::nullopt;
    for (const auto& j : journals.all()) {
      onDisk.push_back(j.entries[0].partsDone);
      EXPECT_EQ(j.entries[0].partsDone, std::stoll(s.path.substr(at + 7))) << s.path;
    }
    return std::nullopt;
  });
  CloudKeepOutcome kept = keepNow(files() / "big.bin");
  ASSERT_TRUE(kept) << kept.error().log;
  EXPECT_EQ(onDisk, (std::vector<std::int64_t>{0, 1, 2}));
  EXPECT_EQ(service.unseal(service.items().begin()->first, key).at(""), bytes);
  EXPECT_TRUE(emptyOrMissing(root / "keeps"));
}

// Each save replaces the whole journal, "<itemId>.json", and nothing else is written beside
// it; a file of another name there is no journal and stays untouched.
TEST_F(CloudKeepFixture, EachSaveReplacesTheWholeJournalAndWritesNoOtherFile) {
  writeFile(files() / "Box" / "a", patterned(8'388'608 + 3, 1));
  writeFile(files() / "Box" / "b", "b");
  auto planned = engine->prepare(files() / "Box", "AAAAAAAAAAAAAAAAAAAAAA", 1);
  ASSERT_TRUE(planned);
  CloudKeepJournal j = *planned;
  ASSERT_TRUE(journals.save(j));
  j.stage = CloudKeepJournal::Stage::parts;
  j.filesAdded = 2;
  j.entries[0].partsDone = 2;
  ASSERT_TRUE(journals.save(j));
  const auto folder = root / "keeps";
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(folder)) names.push_back(item.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"AAAAAAAAAAAAAAAAAAAAAA.json"});
  EXPECT_EQ(CloudKeepJournal::decode(platform::stringOf(*platform::readFile(folder / names[0]))), j);
  std::ofstream(folder / "AAAAAAAAAAAAAAAAAAAAAA.parts") << "p 1 1\n";
  ASSERT_EQ(journals.all().size(), 1u);
  EXPECT_EQ(journals.all()[0], j);
  journals.remove(j.itemId);
  EXPECT_TRUE(journals.all().empty());
  EXPECT_TRUE(std::filesystem::exists(folder / "AAAAAAAAAAAAAAAAAAAAAA.parts"));
}

TEST_F(CloudKeepFixture, StopAbortsOnceAndLeavesNothing) {
  // Parts go one at a time: the one out when Stop comes finishes, no other starts.
  const auto parts = static_cast<std::size_t>(kCloudUploadsInFlight) + 2;
  writeFile(files() / "big.bin", patterned(parts * 8'388'608, 3));
  service.scripts.push_back([this](const CloudStandIn::Seen& s) -> std::optional<SyncTransportResult> {
    if (s.method == "PUT" && s.path.find("/parts/1") != std::string::npos) engine->stopping.insert(engine->progress()->itemId);
    return std::nullopt;
  });
  CloudKeepOutcome stopped = keepNow(files() / "big.bin");
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().sentence, "Stopped. Nothing was kept.");
  EXPECT_EQ(stopped.error().actionTitle, "Keep it again");
  EXPECT_EQ(service.count("POST", "/abort"), 1u);
  EXPECT_EQ(service.count("PUT", "/parts/"), 2u);  // parts 0 and 1
  EXPECT_TRUE(emptyOrMissing(root / "keeps"));
  EXPECT_TRUE(emptyOrMissing(scratchRoot()));
  EXPECT_FALSE(engine->progress());
}

TEST_F(CloudKeepFixture, RefusalsDecideWhatSurvives) {
  struct Row {
    std::string when;  // path ending that is refused once
    SyncTransportResult answer;
    bool journalKept;
    CloudFailure::Kind kind;
    bool aborted;
  };
  std::vector<Row> rows = {
      {"/items", CloudStandIn::refusal(429, "rate_limited", Json{{"retryAfter", 30}}), true, CloudFailure::Kind::paused, false},
      {"/items", CloudStandIn::refusal(507, "quota_full", Json{{"used", 10}, {"max", 8}}), false, CloudFailure::Kind::full, false},
      {"/files", CloudStandIn::offline(), true, CloudFailure::Kind::offline, false},
      {"/files", CloudStandIn::answer(500, "oops"), false, CloudFailure::Kind::server, true},
      {"/parts/0", CloudStandIn::refusal(503, "storage_unavailable"), true, CloudFailure::Kind::server, false},
      {"/parts/0", CloudStandIn::refusal(409, "read_only", Json{{"why", "over"}}), false, CloudFailure::Kind::readOnly, true},
      {"/commit", CloudStandIn::refusal(409, "hold"), false, CloudFailure::Kind::hold, true},
      // A refusal this client does not know abandons the keep like any other that is not for later.
      {"/commit", CloudStandIn::refusal(413, "too_large"), false, CloudFailure::Kind::server, true},
      {"/items", CloudStandIn::refusal(409, "brand_new"), false, CloudFailure::Kind::server, false},
  };
  writeFile(files() / "doc.txt", patterned(5000, 5));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.when + " " + row.answer.body);
    std::filesystem::remove_all(root / "keeps");
    service.forgetItems();
    service.seen.clear();
    service.scripts.push_back([&row](const CloudStandIn::Seen& s) -> std::optional<SyncTransportResult> {
      if (s.path.ends_with(row.when)) return row.answer;
      return std::nullopt;
    });
    CloudKeepOutcome outcome = keepNow(files() / "doc.txt");
    loop.runUntilIdle();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind, row.kind) << outcome.error().log;
    EXPECT_EQ(journals.all().size(), row.journalKept ? 1u : 0u);
    EXPECT_EQ(service.count("POST", "/abort"), row.aborted ? 1u : 0u);
    if (row.kind == CloudFailure::Kind::offline) {
      ASSERT_TRUE(engine->progress());
      EXPECT_TRUE(engine->progress()->paused);
    }
    if (!row.journalKept) {
      EXPECT_TRUE(emptyOrMissing(scratchRoot()));
    }
    for (const auto& j : journals.all()) journals.remove(j.itemId);
    std::filesystem::remove_all(scratchRoot());
  }
}

TEST_F(CloudKeepFixture, RateLimitedKeepResumesFromItsParts) {
  writeFile(files() / "big.bin", patterned(3 * 8'388'608 + 5, 7));
  service.scripts.push_back([](const CloudStandIn::Seen& s) -> std::optional<SyncTransportResult> {
    if (s.path.ends_with("/parts/1")) return CloudStandIn::refusal(429, "rate_limited");
    return std::nullopt;
  });
  ASSERT_FALSE(keepNow(files() / "big.bin"));
  auto left = journals.all();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].entries[0].partsDone, 1);
  makeEngine();
  auto resumed = finish(engine->resumeAll());
  ASSERT_TRUE(resumed);
  ASSERT_EQ(resumed->size(), 1u);
  ASSERT_TRUE((*resumed)[0]) << (*resumed)[0].error().log;
  EXPECT_EQ(service.count("PUT", "/parts/0"), 1u);
  EXPECT_EQ(service.count("PUT", "/parts/1"), 2u);
  // Parts go one at a time: part 2 never went out beside the refused part 1, and goes once.
  EXPECT_EQ(service.count("PUT", "/parts/2"), 1u);
  EXPECT_TRUE(service.unseal(left[0].itemId, key).at("") == patterned(3 * 8'388'608 + 5, 7));
  EXPECT_TRUE(emptyOrMissing(root / "keeps"));
}

// Cloud stops answering mid-upload: the keep pauses, is tried again on the engine's clock at
// growing waits while nothing answers, and the first try after Cloud answers again finishes
// it; once kept, no try is left waiting.
TEST_F(CloudKeepFixture, AKeepPausedForWantOfAnAnswerFinishesAtTheTryAfterCloudAnswersAgain) {
  const std::string bytes = patterned(2 * 8'388'608 + 9, 11);
  writeFile(files() / "big.bin", bytes);
  bool down = false, wentDown = false;
  for (int i = 0; i < 100; ++i) {
    service.scripts.push_back([&down, &wentDown](const CloudStandIn::Seen& s) -> std::optional<SyncTransportResult> {
      if (!wentDown && s.path.ends_with("/parts/1")) down = wentDown = true;
      if (!down) return std::nullopt;
      SyncTransportResult lost;
      lost.kind = SyncTransportResult::Case::failed;
      lost.code = platform::kCallCodeConnectionLost;
      return lost;
    });
  }
  CloudKeepOutcome cut = keepNow(files() / "big.bin");
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, CloudFailure::Kind::offline);
  ASSERT_TRUE(engine->progress());
  EXPECT_TRUE(engine->progress()->paused);
  ASSERT_EQ(journals.all().size(), 1u);
  const std::string itemId = journals.all()[0].itemId;
  ASSERT_TRUE(engine->retryAt());
  EXPECT_EQ(*engine->retryAt(), clock.now() + kCloudRetryFirstWait);

  // Nothing is asked before the try's time; the try at it finds no answer and waits twice as long.
  std::size_t asked = service.seen.size();
  clock.advance(kCloudRetryFirstWait - std::chrono::seconds(1));
  loop.runUntilIdle();
  EXPECT_EQ(service.seen.size(), asked);
  clock.advance(std::chrono::seconds(1));
  loop.runUntilIdle();
  EXPECT_GT(service.seen.size(), asked);
  ASSERT_TRUE(engine->retryAt());
  EXPECT_EQ(*engine->retryAt(), clock.now() + 2 * kCloudRetryFirstWait);
  EXPECT_EQ(journals.all().size(), 1u);

  down = false;
  asked = service.seen.size();
  clock.advance(2 * kCloudRetryFirstWait - std::chrono::seconds(1));
  loop.runUntilIdle();
  EXPECT_EQ(service.seen.size(), asked);
  for (int i = 0; i < 120 && !journals.all().empty(); ++i) {
    clock.advance(std::chrono::seconds(1));
    loop.runUntilIdle();
  }
  ASSERT_TRUE(journals.all().empty()) << ::testing::PrintToString(logs);
  EXPECT_EQ(service.unseal(itemId, key).at(""), bytes);
  EXPECT_FALSE(engine->retryAt());
  ASSERT_TRUE(engine->progress());
  EXPECT_EQ(engine->progress()->stage, CloudKeepProgress::Stage::kept);
  EXPECT_FALSE(engine->progress()->paused);
  EXPECT_TRUE(hasLog("(this Mac is offline; resumes on its own)"));
}

// The waits between tries double up to their cap, and a keep that Cloud answers in full lets
// a paused one go at once rather than at its try.
TEST_F(CloudKeepFixture, TriesWaitLongerUpToTheirCapAndAnAnsweredKeepStartsThePausedOnes) {
  writeFile(files() / "a.txt", patterned(4000, 3));
  writeFile(files() / "b.txt", patterned(5000, 4));
  service.scripts.push_back([](const CloudStandIn::Seen&) -> std::optional<SyncTransportResult> { return CloudStandIn::offline(); });
  ASSERT_FALSE(keepNow(files() / "a.txt"));
  std::vector<std::chrono::seconds> waits;
  for (int i = 0; i < 9 && engine->retryAt(); ++i) {
    const auto wait = std::chrono::duration_cast<std::chrono::seconds>(*engine->retryAt() - clock.now());
    waits.push_back(wait);
    service.scripts.push_back([](const CloudStandIn::Seen&) -> std::optional<SyncTransportResult> { return CloudStandIn::offline(); });
    clock.advance(wait);
    loop.runUntilIdle();
  }
  const std::vector<std::chrono::seconds> expected = {kCloudRetryFirstWait,      2 * kCloudRetryFirstWait, 4 * kCloudRetryFirstWait,
                                                      8 * kCloudRetryFirstWait,  16 * kCloudRetryFirstWait, 32 * kCloudRetryFirstWait,
                                                      kCloudRetryLongestWait,    kCloudRetryLongestWait,   kCloudRetryLongestWait};
  EXPECT_EQ(waits, expected);
  ASSERT_TRUE(engine->retryAt());
  ASSERT_EQ(journals.all().size(), 1u);

  service.scripts.clear();
  ASSERT_TRUE(keepNow(files() / "b.txt"));
  for (int i = 0; i < 30 && !journals.all().empty(); ++i) {
    clock.advance(std::chrono::seconds(1));
    loop.runUntilIdle();
  }
  EXPECT_TRUE(journals.all().empty());
  EXPECT_EQ(service.items().size(), 2u);
  EXPECT_FALSE(engine->retryAt());
}

// A try whose Cloud key cannot be had because Cloud does not answer waits for the next try,
// as a keep cut by no answer does; a key refused for another reason leaves the journal to
// the next start.
TEST_F(CloudKeepFixture, ATryThatGetsNoKeyForWantOfAnAnswerIsTriedAgain) {
  writeFile(files() / "doc.txt", patterned(3000, 6));
  service.scripts.push_back([](const CloudStandIn::Seen&) -> std::optional<SyncTransportResult> { return CloudStandIn::offline(); });
  ASSERT_FALSE(keepNow(files() / "doc.txt"));
  keys.answer = std::unexpected(CloudKeyProblem::server(CloudCallFailure::noAnswer(platform::kCallCodeConnectionLost)));
  clock.advance(kCloudRetryFirstWait);
  loop.runUntilIdle();
  ASSERT_TRUE(engine->retryAt());
  EXPECT_EQ(*engine->retryAt(), clock.now() + 2 * kCloudRetryFirstWait);
  EXPECT_EQ(journals.all().size(), 1u);

  keys.answer = std::unexpected(CloudKeyProblem::of(CloudKeyProblem::Case::notHereYet));
  clock.advance(2 * kCloudRetryFirstWait);
  loop.runUntilIdle();
  EXPECT_FALSE(engine->retryAt());
  EXPECT_EQ(journals.all().size(), 1u);
}

TEST_F(CloudKeepFixture, ExpiredUploadStartsAgainOnceUnderANewItem) {
  writeFile(files() / "doc.txt", patterned(100, 9));
  service.scripts.push_back([](const CloudStandIn::Seen& s) -> std::optional<SyncTransportResult> {
    if (s.path.ends_with("/parts/0")) return CloudStandIn::refusal(410, "upload_expired");
    return std::nullopt;
  });
  CloudKeepOutcome kept = keepNow(files() / "doc.txt");
  ASSERT_TRUE(kept) << kept.error().log;
  EXPECT_EQ(service.count("POST", "/files"), 2u);
  EXPECT_EQ(service.items().size(), 2u);
  EXPECT_TRUE(hasLog("started again (its 48 hours passed; a new reservation)"));
  EXPECT_EQ(service.count("POST", "/abort"), 0u);

  // A second expiry in the started-again run gives up.
  service.forgetItems();
  service.seen.clear();
  for (int i = 0; i < 2; ++i) {
    service.scripts.push_back([](const CloudStandIn::Seen& s) -> std::optional<SyncTransportResult> {
      if (s.path.ends_with("/parts/0")) return CloudStandIn::refusal(410, "upload_expired");
      return std::nullopt;
    });
  }
  CloudKeepOutcome gaveUp = keepNow(files() / "doc.txt");
  loop.runUntilIdle();
  ASSERT_FALSE(gaveUp);
  EXPECT_EQ(service.count("POST", "/abort"), 1u);
  EXPECT_TRUE(journals.all().empty());
}

// A header that will not seal (its nonce damaged on disk) ends the run as Cloud not
// answering, with the journal kept where the last accepted batch left it and nothing aborted.
TEST_F(CloudKeepFixture, AHeaderThatWillNotSealKeepsTheJournalAtTheLastAcceptedBatch) {
  const int count = static_cast<int>(kCloudHeaderBatchFiles) + 2;
  for (int i = 0; i < count; ++i) writeFile(files() / "Box" / ("f" + std::to_string(1000 + i)), "x");
  auto cut = std::make_shared<bool>(false);
  service.scripts.push_back([cut](const CloudStandIn::Seen& s) -> std::optional<SyncTransportResult> {
    if (!s.path.ends_with("/files") || *cut) return std::nullopt;
    *cut = true;
    return CloudStandIn::offline();
  });
  ASSERT_FALSE(keepNow(files() / "Box"));
  auto left = journals.all();
  ASSERT_EQ(left.size(), 1u);
  ASSERT_EQ(left[0].stage, CloudKeepJournal::Stage::files);
  left[0].entries[static_cast<std::size_t>(kCloudHeaderBatchFiles) + 1].headerNonce = "*";
  ASSERT_TRUE(journals.save(left[0]));
  makeEngine();
  auto resumed = finish(engine->resumeAll());
  ASSERT_TRUE(resumed);
  ASSERT_EQ(resumed->size(), 1u);
  ASSERT_FALSE((*resumed)[0]);
  EXPECT_EQ((*resumed)[0].error().log, "Halvo Cloud: server did not answer (a file's header would not seal)");
  EXPECT_EQ((*resumed)[0].error().sentence, "Halvo Cloud isn't answering right now. Your files are safe, and Halvo tries again soon.");
  EXPECT_EQ(service.count("POST", "/files"), 2u);
  EXPECT_EQ(service.count("POST", "/abort"), 0u);
  auto kept = journals.all();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].stage, CloudKeepJournal::Stage::files);
  EXPECT_EQ(kept[0].filesAdded, kCloudHeaderBatchFiles);
}

TEST_F(CloudKeepFixture, ResumeDropsAJournalOfAnotherEpochAndStopsWithoutAKey) {
  writeFile(files() / "doc.txt", patterned(10, 1));
  service.scripts.push_back([](const CloudStandIn::Seen& s) -> std::optional<SyncTransportResult> {
    if (s.path.ends_with("/items")) return CloudStandIn::offline();
    return std::nullopt;
  });
  ASSERT_FALSE(keepNow(files() / "doc.txt"));
  ASSERT_EQ(journals.all().size(), 1u);

  keys.answer = std::unexpected(CloudKeyProblem::of(CloudKeyProblem::Case::notHereYet));
  makeEngine();
  auto none = finish(engine->resumeAll());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(journals.all().size(), 1u);

  keys.answer = CloudKey{2, key.raw};
  auto dropped = finish(engine->resumeAll());
  ASSERT_TRUE(dropped);
  EXPECT_TRUE(dropped->empty());
  EXPECT_TRUE(journals.all().empty());
  EXPECT_TRUE(hasLog("Halvo Cloud: a keep from Cloud key epoch 1 was dropped (the key is epoch 2 now; nothing kept)"));
  EXPECT_TRUE(emptyOrMissing(scratchRoot()));
}

// At resume only snapshot folders a crash left behind go: the one a journal names stays, and
// whatever else stands below the scratch root (a file, another folder, a link out) is not touched.
TEST_F(CloudKeepFixture, ResumeRemovesOnlyOrphanedSnapshotFolders) {
  writeFile(files() / "doc.txt", patterned(10, 1));
  service.scripts.push_back([](const CloudStandIn::Seen& s) -> std::optional<SyncTransportResult> {
    if (s.path.ends_with("/items")) return CloudStandIn::offline();
    return std::nullopt;
  });
  ASSERT_FALSE(keepNow(files() / "doc.txt"));
  ASSERT_EQ(journals.all().size(), 1u);
  ASSERT_TRUE(journals.all()[0].snapshot);
  const std::filesystem::path named = std::filesystem::path(journals.all()[0].source).parent_path();
  const std::filesystem::path orphan = scratchRoot() / "00112233445566ff";
  writeFile(orphan / "doc.txt", "left by a crash");
  writeFile(scratchRoot() / "notes.txt", "mine");
  writeFile(scratchRoot() / "Mine" / "a.txt", "mine");
  writeFile(scratchRoot() / "00112233445566FF" / "a.txt", "not a name a keep gives");
  writeFile(files() / "outside" / "a.txt", "mine");
  std::filesystem::create_directory_symlink(files() / "outside", scratchRoot() / "8899aabbccddeeff");

  keys.answer = std::unexpected(CloudKeyProblem::of(CloudKeyProblem::Case::notHereYet));
  makeEngine();
  ASSERT_TRUE(finish(engine->resumeAll()));
  EXPECT_FALSE(std::filesystem::exists(orphan));
  EXPECT_TRUE(std::filesystem::exists(named / "doc.txt"));
  for (const char* kept : {"notes.txt", "Mine/a.txt", "00112233445566FF/a.txt"})
    EXPECT_TRUE(std::filesystem::exists(scratchRoot() / kept)) << kept;
  EXPECT_TRUE(std::filesystem::is_symlink(scratchRoot() / "8899aabbccddeeff"));
  EXPECT_TRUE(std::filesystem::exists(files() / "outside" / "a.txt"));
}

TEST_F(CloudKeepFixture, CommitWaitsBetweenCheckingAnswersAndGivesUpAtItsCap) {
  writeFile(files() / "doc.txt", "x");
  service.checkingAnswers = 1'000;
  auto d = deps();
  d.commitCalls = 5;
  engine = std::make_unique<CloudKeep>(d);
  auto start = clock.now();
  CloudKeepOutcome outcome = keepNow(files() / "doc.txt");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().log, "Halvo Cloud: server did not answer (the commit kept answering checking)");
  EXPECT_EQ(service.count("POST", "/commit"), 5u);
  EXPECT_GE(clock.now() - start, std::chrono::seconds(2 + 4 + 8 + 16));
  EXPECT_EQ(journals.all().size(), 1u);
}

TEST_F(CloudKeepFixture, AFileChangedInPlaceFailsTheKeep) {
  snapshots = false;
  writeFile(files() / "big.bin", patterned(2 * 8'388'608, 4));
  service.scripts.push_back([this](const CloudStandIn::Seen& s) -> std::optional<SyncTransportResult> {
    if (s.path.ends_with("/parts/0")) {
      std::ofstream(files() / "big.bin", std::ios::app) << "more";
    }
    return std::nullopt;
  });
  CloudKeepOutcome outcome = keepNow(files() / "big.bin");
  loop.runUntilIdle();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, CloudFailure::Kind::changed);
  EXPECT_EQ(outcome.error().sentence, "big.bin changed while it was being kept, so Halvo kept nothing. Keep it again once it's saved.");
  EXPECT_EQ(service.count("POST", "/abort"), 1u);
  EXPECT_TRUE(journals.all().empty());
}

TEST_F(CloudKeepFixture, ReadDenialNamesThePlace) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads everything";
  writeFile(files() / "Work" / "a.pdf", "x");
  std::filesystem::permissions(files() / "Work" / "a.pdf", std::filesystem::perms::none);
  CloudKeepOutcome outcome = keepNow(files() / "Work" / "a.pdf");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, CloudFailure::Kind::read);
  EXPECT_EQ(outcome.error().sentence, "Halvo can't read a.pdf, because macOS hasn't let Halvo into your Work folder.");
  EXPECT_TRUE(emptyOrMissing(scratchRoot()));
  EXPECT_TRUE(service.seen.empty());
}

TEST_F(CloudKeepFixture, EveryKillEndsKeptWithEqualBytesOrCleanly) {
  // A crash at a random request: the request goes unanswered, then ends with no answer as
  // the killed process's connection does, and the engine is dropped; a fresh engine then
  // resumes from the journal.
  std::map<std::string, std::string> wrote = {{"a", patterned(8'388'608 + 3, 1)}, {"b/c", ""}, {"d", patterned(700, 2)}};
  for (const auto& [rel, bytes] : wrote) writeFile(files() / "Box" / rel, bytes);
  std::mt19937 gen(46);
  for (int run = 0; run < 25; ++run) {
    SCOPED_TRACE(run);
    service.forgetItems();
    service.seen.clear();
    int killAt = static_cast<int>(gen() % 12);
    int requests = 0;
    service.hangWhen = [&](const CloudStandIn::Seen&) { return requests++ == killAt; };
    makeEngine();
    std::optional<CloudKeepOutcome> first;
    platform::spawn(loop, engine->keep(files() / "Box"), [&first](CloudKeepOutcome o) { first = std::move(o); });
    for (int second = 0; second < 3 && !first; ++second) {
      loop.runUntilIdle();
      if (!first) clock.advance(std::chrono::seconds(1));
    }
    service.hangWhen = nullptr;
    service.endHung();
    loop.runUntilIdle();
    ASSERT_TRUE(first) << "the keep did not end once its request had";
    engine.reset();
    makeEngine();
    auto resumed = finish(engine->resumeAll());
    ASSERT_TRUE(resumed);
    std::vector<CloudKeepOutcome> outcomes = *resumed;
    if (first) outcomes.push_back(*first);
    int keptCount = 0;
    for (const auto& o : outcomes) {
      if (!o) continue;
      ++keptCount;
      EXPECT_EQ(CloudStandIn::digests(service.unseal(o->itemId, key)), CloudStandIn::digests(wrote));
    }
    EXPECT_LE(keptCount, 1);
    EXPECT_TRUE(emptyOrMissing(root / "keeps"));
    EXPECT_TRUE(emptyOrMissing(scratchRoot()));
  }
}

}  // namespace
}  // namespace halvo::test
