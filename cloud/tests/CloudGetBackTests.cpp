#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "cloud/CloudExport.hpp"
#include "cloud/tests/CloudKeepFixture.hpp"
#include "platform/WorkerPool.hpp"

namespace halvo::test {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Items kept through the keep engine into the stand-in, then got back from it.
struct CloudGetBackTest : CloudKeepFixture {
  platform::WorkerPool pool{3};
  fs::path into() const { return root / "into"; }

  std::unique_ptr<CloudExport> exporter() {
    CloudExport::Deps d;
    d.api = &api;
    d.keys = &keys;
    d.log = [this](const std::string& line) { logs.push_back(line); };
    d.loop = &loop;
    d.pool = &pool;
    return std::make_unique<CloudExport>(d);
  }

  std::string keepOne(const fs::path& source) {
    CloudKeepOutcome kept = keepNow(source);
    EXPECT_TRUE(kept) << (kept ? "" : kept.error().log);
    return kept ? kept->itemId : std::string();
  }

  // Runs the task on the loop with the workers going, until it ends.
  template <class T>
  std::optional<T> run(platform::Task<T> task) {
    std::optional<T> out;
    platform::spawn(loop, std::move(task), [&out](T value) { out = std::move(value); });
    loop.runUntil([&] { return out.has_value(); }, std::chrono::seconds(60));
    return out;
  }

  CloudExportFileResult getBack(const std::string& itemId, bool folder, const std::string& name,
                                std::vector<std::int64_t>* told = nullptr) {
    fs::create_directories(into());
    auto e = exporter();
    auto place = CloudDragOut::place(into(), into(), std::nullopt);
    auto out = run(e->getBack(itemId, folder, name, into(), place, [told](std::int64_t n) {
      if (told) told->push_back(n);
    }));
    EXPECT_TRUE(out) << "the get back did not end";
    return out.value_or(CloudExportFileResult(std::unexpected(CloudExportFailure{})));
  }
};

TEST_F(CloudGetBackTest, AFileComesBackUnderAFreeNameWithItsBytes) {
  const std::string bytes = patterned(2 * 8'388'608 + 77, 21);
  writeFile(files() / "Report.pdf", bytes);
  snapshots = false;
  std::string id = keepOne(files() / "Report.pdf");
  writeFile(into() / "Report.pdf", "mine");
  writeFile(into() / "Report.pdf 2", "mine too");
  std::vector<std::int64_t> told;
  CloudExportFileResult got = getBack(id, false, "Report.pdf", &told);
  ASSERT_TRUE(got) << got.error().log;
  EXPECT_EQ(*got, into() / "Report.pdf 3");
  EXPECT_EQ(readAll(*got), bytes);
  EXPECT_EQ(readAll(into() / "Report.pdf"), "mine");
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back(), static_cast<std::int64_t>(bytes.size()));
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
  EXPECT_EQ(service.count("GET", "purpose=getback"), 3u);
  EXPECT_TRUE(hasLog("Halvo Cloud: got back item ")) << logs.back();
  EXPECT_TRUE(logs.back().ends_with("(1 file, 16.8 MB, to Downloads; every part checked)")) << logs.back();
  for (const auto& entry : fs::directory_iterator(into())) EXPECT_FALSE(entry.path().filename().string().starts_with("."));
}

TEST_F(CloudGetBackTest, AFolderComesBackAtItsManifestPaths) {
  writeFile(files() / "Album" / "a" / "b" / "c.txt", "see");
  writeFile(files() / "Album" / "top.txt", "top");
  writeFile(files() / "Album" / "empty", "");
  std::string id = keepOne(files() / "Album");
  service.filesPageSize = 2;  // the listing takes two pages
  CloudExportFileResult got = getBack(id, true, "Album", nullptr);
  ASSERT_TRUE(got) << got.error().log;
  EXPECT_EQ(*got, into() / "Album");
  EXPECT_EQ(readAll(into() / "Album" / "a" / "b" / "c.txt"), "see");
  EXPECT_EQ(readAll(into() / "Album" / "top.txt"), "top");
  EXPECT_TRUE(fs::exists(into() / "Album" / "empty"));
  EXPECT_EQ(service.count("GET", "cursor="), 1u);
}

TEST_F(CloudGetBackTest, AFolderWithoutAReadableListKeepsTheSealedNames) {
  writeFile(files() / "Album" / "deep" / "x.txt", "x");
  std::string id = keepOne(files() / "Album");
  service.items[id].manifestCt = base64URLEncode(platform::Bytes(60, 1));
  CloudExportFileResult got = getBack(id, true, "Album", nullptr);
  ASSERT_TRUE(got) << got.error().log;
  EXPECT_EQ(readAll(into() / "Album" / "x.txt"), "x");
  EXPECT_TRUE(hasLog("Halvo Cloud: get back: folder " + CloudExport::tag(id) +
                     " has no readable list, so its files keep their own names"));
}

TEST_F(CloudGetBackTest, APartThatFailsItsCheckIsFetchedAgainThenGivesUp) {
  writeFile(files() / "one.bin", patterned(1000, 3));
  snapshots = false;
  std::string id = keepOne(files() / "one.bin");
  service.tamperParts = 1;
  CloudExportFileResult once = getBack(id, false, "one.bin", nullptr);
  ASSERT_TRUE(once) << once.error().log;
  EXPECT_EQ(readAll(*once), patterned(1000, 3));
  EXPECT_TRUE(hasLog("failed its check (chunk_tampered; fetching again, try 2 of 3)"));

  logs.clear();
  service.tamperParts = 100;
  CloudExportFileResult never = getBack(id, false, "one.bin", nullptr);
  ASSERT_FALSE(never);
  EXPECT_EQ(never.error().sentence,
            "One part of one.bin didn't match what was kept three times, so Halvo saved nothing wrong. Try again fetches it once "
            "more.");
  EXPECT_TRUE(never.error().log.starts_with("Halvo Cloud: part 1 of 1 of file ")) << never.error().log;
  std::size_t retries = 0;
  for (const auto& l : logs) retries += l.find("fetching again") != std::string::npos;
  EXPECT_EQ(retries, 2u);
  EXPECT_EQ(logs.back(), never.error().log);
  EXPECT_FALSE(fs::exists(into() / "one.bin 3"));
  for (const auto& entry : fs::directory_iterator(into())) EXPECT_FALSE(entry.path().filename().string().starts_with("."));
}

TEST_F(CloudGetBackTest, FailuresSpeakOfTheItem) {
  writeFile(files() / "a.txt", "a");
  snapshots = false;
  std::string id = keepOne(files() / "a.txt");

  CloudExportFileResult bad = getBack("AA+=", false, "a/b", nullptr);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().log, "Halvo Cloud: could not get back item ???? (a bad item id)");
  EXPECT_EQ(bad.error().sentence,
            "Halvo couldn't save a/b in Downloads, so nothing half-done was kept. It stays safe in Cloud.");

  service.scripts.push_back([](const CloudStandIn::Seen& s) -> std::optional<SyncTransportResult> {
    if (s.method == "GET") return CloudStandIn::refusal(403, "hold");
    return std::nullopt;
  });
  CloudExportFileResult held = getBack(id, false, "a.txt", nullptr);
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().action, CloudExportFailure::Action::writeToUs);
  EXPECT_TRUE(held.error().log.starts_with("Halvo Cloud: could not get back item " + CloudExport::tag(id) + " (HTTP 403 hold"))
      << held.error().log;

  service.scripts.push_back([](const CloudStandIn::Seen& s) -> std::optional<SyncTransportResult> {
    if (s.path.find("/parts/") != std::string::npos) return CloudStandIn::offline();
    return std::nullopt;
  });
  CloudExportFileResult offline = getBack(id, false, "a.txt", nullptr);
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error().sentence, "Halvo Cloud isn't answering right now, so a.txt isn't back yet. It stays safe in Cloud.");
  EXPECT_EQ(offline.error().action, CloudExportFailure::Action::tryNow);
  EXPECT_EQ(offline.error().log.find("download everything"), std::string::npos) << offline.error().log;

  keys.answer = std::unexpected(CloudKeyProblem::of(CloudKeyProblem::Case::notHereYet));
  CloudExportFileResult keyless = getBack(id, false, "a.txt", nullptr);
  ASSERT_FALSE(keyless);
  EXPECT_EQ(keyless.error().action, CloudExportFailure::Action::useRecoveryKey);
  EXPECT_EQ(keyless.error().log.find("Halvo Cloud: ", 5), std::string::npos) << keyless.error().log;
}

TEST_F(CloudGetBackTest, LivePartialsAreRememberedAndWhatAKillLeftIsSweptAtTheNextStart) {
  writeFile(files() / "big.bin", patterned(2 * 8'388'608, 5));
  snapshots = false;
  std::string id = keepOne(files() / "big.bin");
  CloudPartialLedger ledger(root / "partials.json");
  std::vector<std::vector<fs::path>> seenLive;
  std::vector<bool> partialOnDisk;
  service.scripts.push_back([&](const CloudStandIn::Seen& s) -> std::optional<SyncTransportResult> {
    if (s.method == "GET" && s.path.find("/parts/1") != std::string::npos) {
      seenLive.push_back(ledger.live());
      partialOnDisk.push_back(fs::exists(into() / ".big.bin.halvodrop-partial"));
    }
    return std::nullopt;
  });
  fs::create_directories(into());
  CloudExport::Deps d;
  d.api = &api;
  d.keys = &keys;
  d.loop = &loop;
  d.pool = &pool;
  d.partials = &ledger;
  CloudExport e(d);
  auto got = run(e.getBack(id, false, "big.bin", into(), CloudDragOut::place(into(), into(), std::nullopt), {}));
  ASSERT_TRUE(got && *got);
  ASSERT_EQ(seenLive.size(), 1u);
  EXPECT_EQ(seenLive[0], std::vector<fs::path>{into() / ".big.bin.halvodrop-partial"});
  EXPECT_TRUE(partialOnDisk[0]);
  EXPECT_TRUE(ledger.live().empty());

  // What a killed process leaves: a partial on disk, still in the ledger. A ledger naming
  // anything but a partial never has it removed.
  writeFile(into() / ".x.pdf.halvodrop-partial", "half");
  writeFile(into() / "mine.txt", "keep me");
  ledger.add(into() / ".x.pdf.halvodrop-partial");
  ledger.add(into() / "mine.txt");
  CloudPartialLedger nextStart(root / "partials.json");
  EXPECT_EQ(nextStart.sweep(), 1);
  EXPECT_FALSE(fs::exists(into() / ".x.pdf.halvodrop-partial"));
  EXPECT_TRUE(fs::exists(into() / "mine.txt"));
  EXPECT_TRUE(nextStart.live().empty());
}

TEST(CloudDragOutPlace, WordsForTheFolder) {
  platform::testing::TempDir root;
  fs::path downloads = root / "Downloads";
  fs::path desktop = root / "Desktop";
  fs::create_directories(downloads);
  fs::create_directories(desktop);
  fs::create_directory_symlink(downloads, root / "link");
  using Place = CloudDragOut::Place;
  EXPECT_EQ(CloudDragOut::place(root / "link", downloads, desktop), (Place{"Downloads", "in Downloads", "Downloads"}));
  EXPECT_EQ(CloudDragOut::place(desktop, downloads, desktop), (Place{"the Desktop", "on the Desktop", "the Desktop"}));
  EXPECT_EQ(CloudDragOut::place(root / "Work", downloads, std::nullopt),
            (Place{"Work", "in Work", "a folder a drag chose"}));
  EXPECT_EQ(CloudDragOut::place("/", downloads, desktop),
            (Place{"the folder you chose", "in the folder you chose", "a folder a drag chose"}));
}

}  // namespace
}  // namespace halvo::test

namespace halvo::test {
namespace {

// Download everything of what the keep engine put in the stand-in.
struct CloudDownloadAllTest : CloudGetBackTest {
  std::unique_ptr<FileCloudExportJournal> journalStore;
  std::optional<CloudRoomFacts> roomAnswer = CloudRoomFacts{100'000'000'000, "Data", true};
  std::vector<CloudExportProgress> published;

  std::unique_ptr<CloudExport> engineForAll() {
    journalStore = std::make_unique<FileCloudExportJournal>(root / "CloudExport" / "current.json");
    CloudExport::Deps d;
    d.api = &api;
    d.keys = &keys;
    d.log = [this](const std::string& line) { logs.push_back(line); };
    d.loop = &loop;
    d.pool = &pool;
    d.journal = journalStore.get();
    d.random = [](std::size_t n) { return randomData(n); };
    d.nowMs = [] { return std::int64_t{1'797'552'000'000}; };  // 18 Dec 2026
    d.room = [this](const fs::path&) { return roomAnswer; };
    d.timeZone = "UTC";
    auto e = std::make_unique<CloudExport>(d);
    e->onProgress = [this](const std::optional<CloudExportProgress>& p) {
      if (p) published.push_back(*p);
    };
    return e;
  }
  CloudWire::Me account(std::int64_t kept) {
    CloudWire::Me me;
    me.usage.keptBytes = kept;
    return me;
  }
};

TEST_F(CloudDownloadAllTest, EverythingComesBackIntoADatedFolderAndAStoppedRunResumes) {
  writeFile(files() / "Report.pdf", patterned(3000, 1));
  writeFile(files() / "report.PDF", patterned(10, 2));  // differs only in case: becomes "report 2.PDF"
  writeFile(files() / "Album" / "in" / "a.txt", "a");
  writeFile(files() / "Album" / "b.txt", "bb");
  snapshots = false;
  keepOne(files() / "Report.pdf");
  keepOne(files() / "report.PDF");
  keepOne(files() / "Album");
  fs::create_directories(into());
  fs::create_directories(into() / "Halvo Cloud 18 Dec 2026");  // taken today: the run gets " 2"

  // Stop once the second file is about to come.
  auto first = engineForAll();
  int parts = 0;
  service.scripts.push_back([&](const CloudStandIn::Seen& s) -> std::optional<SyncTransportResult> {
    if (s.method == "GET" && s.path.find("/parts/") != std::string::npos && ++parts == 1) first->stop();
    return std::nullopt;
  });
  auto stopped = run(first->run(into(), "Downloads", account(3013)));
  ASSERT_TRUE(stopped);
  ASSERT_FALSE(*stopped);
  EXPECT_TRUE(stopped->error().stopped);
  EXPECT_EQ(stopped->error().actionTitle, "Resume");
  EXPECT_FALSE(first->running);
  auto journal = journalStore->load();
  ASSERT_TRUE(journal);
  EXPECT_EQ(journal->done.size(), 1u);
  EXPECT_EQ(fs::path(journal->folder).filename(), "Halvo Cloud 18 Dec 2026 2");
  EXPECT_EQ(journal->exportId.size(), 22u);
  for (const auto& s : service.seen)
    if (s.method == "GET" && s.path.find("/parts/") != std::string::npos) {
      EXPECT_NE(s.path.find("exportId=" + journal->exportId), std::string::npos);
    }

  // A relaunch resumes into the same folder and export, skipping the written file.
  service.scripts.clear();
  const std::size_t before = service.count("GET", "/parts/");
  auto again = engineForAll();
  auto done = run(again->run(into(), "Downloads", account(3013)));
  ASSERT_TRUE(done);
  ASSERT_TRUE(*done) << done->error().log;
  EXPECT_EQ((*done)->stage, CloudExportProgress::Stage::done);
  EXPECT_EQ((*done)->files, 4);
  EXPECT_EQ((*done)->checked, 4);
  EXPECT_EQ((*done)->doneBytes, 3013);
  EXPECT_EQ(service.count("GET", "/parts/") - before, 3u);
  EXPECT_FALSE(journalStore->load());
  const fs::path out = into() / "Halvo Cloud 18 Dec 2026 2";
  // The two names that differ only in case: whichever is listed second takes " 2".
  std::map<std::string, std::string> loose;
  for (const auto& entry : fs::directory_iterator(out))
    if (entry.is_regular_file()) loose[entry.path().filename().string()] = readAll(entry.path());
  ASSERT_EQ(loose.size(), 2u);
  const bool reportFirst = loose.contains("Report.pdf");
  EXPECT_EQ(loose[reportFirst ? "Report.pdf" : "Report 2.pdf"], patterned(3000, 1));
  EXPECT_EQ(loose[reportFirst ? "report 2.PDF" : "report.PDF"], patterned(10, 2));
  EXPECT_EQ(readAll(out / "Album" / "in" / "a.txt"), "a");
  EXPECT_EQ(readAll(out / "Album" / "b.txt"), "bb");
  EXPECT_TRUE(hasLog("Halvo Cloud: download everything done (4 of 4 files decrypted and checked; free, nothing counted)"));
  EXPECT_TRUE(hasLog("Halvo Cloud: download everything: downloaded 4 files (3013 bytes to Downloads)"));
  for (std::size_t i = 1; i < published.size(); ++i) EXPECT_NE(published[i], published[i - 1]);
}

TEST_F(CloudDownloadAllTest, RoomIsCheckedBeforeAnythingAndASecondStartIsRefused) {
  writeFile(files() / "a.txt", "abc");
  snapshots = false;
  keepOne(files() / "a.txt");
  fs::create_directories(into());
  journalStore = std::make_unique<FileCloudExportJournal>(root / "CloudExport" / "current.json");
  journalStore->save(CloudExportJournal{1, "old", (root / "elsewhere" / "Halvo Cloud 1 Dec 2026").string(), "x", {}});
  roomAnswer = CloudRoomFacts{999, "Backup", false};
  auto e = engineForAll();
  journalStore->save(CloudExportJournal{1, "old", (root / "elsewhere" / "Halvo Cloud 1 Dec 2026").string(), "x", {}});
  auto full = run(e->run(into(), "Backup", account(1000)));
  ASSERT_TRUE(full && !*full);
  EXPECT_EQ(full->error().sentence, "Everything needs 1 KB and Backup has 999 bytes free. Pick a drive with room.");
  EXPECT_EQ(full->error().action, CloudExportFailure::Action::chooseFolder);
  EXPECT_FALSE(journalStore->load());  // one journal: the other folder's goes with it
  EXPECT_TRUE(fs::is_empty(into()));
  EXPECT_EQ(service.count("POST", "/exports"), 0u);

  roomAnswer = CloudRoomFacts{1000, "Backup", false};  // exactly enough
  e->running = true;
  auto refused = run(e->run(into(), "Backup", account(1000)));
  ASSERT_TRUE(refused && !*refused);
  EXPECT_EQ(refused->error().log, "Halvo Cloud: download everything not started (one is already running)");
  EXPECT_TRUE(e->running);
  e->running = false;
  auto ok = run(e->run(into(), "Backup", account(1000)));
  ASSERT_TRUE(ok && *ok) << (ok && !*ok ? ok->error().log : "");
  EXPECT_TRUE(hasLog("room checked (needs 1000 bytes, 1 KB free on an external drive)"));
}

}  // namespace
}  // namespace halvo::test
