#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <map>
#include <random>
#include <thread>
#include <nlohmann/json.hpp>

#include "cloud/CloudCentres.hpp"
#include "cloud/CloudExport.hpp"
#include "cloud/CloudText.hpp"
#include "cloud/tests/CloudKeepFixture.hpp"
#include "platform/WorkerPool.hpp"

namespace halvo::test {
namespace {

namespace fs = std::filesystem;

// A missing file reads as an empty string, the same as an empty one, so where that matters a test
// also asks whether the file exists.
std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Items kept through the keep engine into the stand-in, then got back from it.
struct CloudGetBackTest : CloudKeepFixture {
  // Members of a derived fixture are destroyed before those of its base, so the pool goes before
  // the loop, the api and the keys that its engines share with it.
  platform::WorkerPool pool{3};
  fs::path into() const { return root / "into"; }

  // Getting one item back needs no journal, clock or room answer, so those stay unset;
  // engineForAll fills them in. The engine only borrows the pointers and must not outlive the
  // fixture.
  std::unique_ptr<CloudExport> exporter() {
    CloudExport::Deps d;
    d.api = &api;
    d.keys = &keys;
    d.log = [this](const std::string& line) { logs.push_back(line); };
    d.loop = &loop;
    d.pool = &pool;
    return std::make_unique<CloudExport>(d);
  }

  // A failed keep is recorded but does not end the test: the id comes back empty, and the get back
  // that follows fails on it.
  std::string keepOne(const fs::path& source) {
    CloudKeepOutcome kept = keepNow(source);
    EXPECT_TRUE(kept) << (kept ? "" : kept.error().log);
    return kept ? kept->itemId : std::string();
  }

  // Runs the task on the loop with the workers going, until it ends.
  template <class T>
  std::optional<T> run(platform::Task<T> task) {
    // Empty after the wait means that the task did not end within 60 seconds, not that it failed.
    // The task's own failure is inside T, which is why callers check twice, as in got && *got.
    std::optional<T> out;
    platform::spawn(loop, std::move(task), [&out](T value) { out = std::move(value); });
    loop.runUntil([&] { return out.has_value(); }, std::chrono::seconds(60));
    return out;
  }

  CloudExportFileResult getBack(const std::string& itemId, bool folder, const std::string& name,
                                std::vector<std::int64_t>* told = nullptr) {
    fs::create_directories(into());
    auto e = exporter();
    // The target is passed as the Downloads folder too, so sentences and log lines speak of
    // Downloads although the folder is called into.
    auto place = CloudDragOut::place(into(), into(), std::nullopt);
    auto out = run(e->getBack(itemId, folder, name, into(), place, [told](std::int64_t n) {
      if (told) told->push_back(n);
    }));
    EXPECT_TRUE(out) << "the get back did not end";
    // A get back that timed out turns into a plain failure here, so callers meet a failed
    // assertion instead of reading an empty optional.
    return out.value_or(CloudExportFileResult(std::unexpected(CloudExportFailure{})));
  }
};

TEST_F(CloudGetBackTest, AFileComesBackUnderAFreeNameWithItsBytes) {
  // Two whole parts of 8,388,608 bytes and a third of 77, 16,777,293 bytes in all. That gives the
  // three requests counted below and the 16.8 MB in the log line.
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
  // The callback is told running totals, not the size of each part, so the values never fall and
  // the last one is the size of the file.
  EXPECT_EQ(told.back(), static_cast<std::int64_t>(bytes.size()));
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
  EXPECT_EQ(service.count("GET", "purpose=getback"), 3u);
  EXPECT_TRUE(hasLog("Halvo Cloud: got back item ")) << logs.back();
  EXPECT_TRUE(logs.back().ends_with("(1 file, 16.8 MB, to Downloads; every part checked)")) << logs.back();
  // The hidden partial must be gone, and hidden names are the ones that start with a dot.
  for (const auto& entry : fs::directory_iterator(into())) EXPECT_FALSE(entry.path().filename().string().starts_with("."));
}

TEST_F(CloudGetBackTest, AFolderComesBackAtItsManifestPaths) {
  writeFile(files() / "Album" / "a" / "b" / "c.txt", "see");
  writeFile(files() / "Album" / "top.txt", "top");
  writeFile(files() / "Album" / "empty", "");
  std::string id = keepOne(files() / "Album");
  // Three files at two to a page need one further page, and only that second request carries a
  // cursor.
  service.filesPageSize = 2;  // the listing takes two pages
  CloudExportFileResult got = getBack(id, true, "Album", nullptr);
  ASSERT_TRUE(got) << got.error().log;
  EXPECT_EQ(*got, into() / "Album");
  EXPECT_EQ(readAll(into() / "Album" / "a" / "b" / "c.txt"), "see");
  EXPECT_EQ(readAll(into() / "Album" / "top.txt"), "top");
  // Reading would give an empty string for a missing file as well, so only this check shows that
  // the empty file was made.
  EXPECT_TRUE(fs::exists(into() / "Album" / "empty"));
  EXPECT_EQ(service.count("GET", "cursor="), 1u);
}

TEST_F(CloudGetBackTest, AFolderWithoutAReadableListKeepsTheSealedNames) {
  writeFile(files() / "Album" / "deep" / "x.txt", "x");
  std::string id = keepOne(files() / "Album");
  // These 60 bytes are well-formed base64url but do not open as a sealed list. Without the list
  // the path deep/x.txt is unknown, and the file lands straight in Album under its own name.
  service.setManifest(id, base64URLEncode(platform::Bytes(60, 1)));
  CloudExportFileResult got = getBack(id, true, "Album", nullptr);
  ASSERT_TRUE(got) << got.error().log;
  EXPECT_EQ(readAll(into() / "Album" / "x.txt"), "x");
  EXPECT_TRUE(hasLog("Halvo Cloud: get back: folder " + CloudExport::tag(id) +
                     " has no readable list, so its files keep their own names"));
}

// A folder's list is read whole or not at all: one entry that is no object makes the
// list unreadable, while an object that lacks its fields only loses its own path.
TEST(CloudExportManifest, AListWithAnEntryThatIsNoObjectIsUnreadable) {
  using Paths = std::map<std::string, std::vector<std::string>>;
  struct Case {
    const char* plain;
    // No value means that the list could not be read, while an empty map means that it was read
    // and names no paths. The two must stay apart: {"files":[]} is a good list, and {"files":{}}
    // is none.
    std::optional<Paths> paths;
  } cases[] = {
      {R"({"files":[{"fileId":"f","path":"a/b"}]})", Paths{{"f", {"a", "b"}}}},
      {R"({"files":[1,{"fileId":"f","path":"a/b"}]})", std::nullopt},
      {R"({"files":[{"fileId":"f","path":"a/b"},"g"]})", std::nullopt},
      {R"({"files":[{"fileId":"f","path":"a/b"},null]})", std::nullopt},
      {R"({"files":[{"fileId":"f","path":"a/b"},{"fileId":"g"},{"fileId":3,"path":"c"},{}]})", Paths{{"f", {"a", "b"}}}},
      {R"({"files":[]})", Paths{}},
      {R"({"files":{}})", std::nullopt},
      {R"({})", std::nullopt},
      {R"([])", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(cloudManifestPaths(c.plain), c.paths) << c.plain;
}

TEST_F(CloudGetBackTest, APartThatFailsItsCheckIsFetchedAgainThenGivesUp) {
  writeFile(files() / "one.bin", patterned(1000, 3));
  snapshots = false;
  std::string id = keepOne(files() / "one.bin");
  // One spoiled answer: the first try fails its check, the second gets good bytes, and the caller
  // sees only success.
  service.tamperParts = 1;
  CloudExportFileResult once = getBack(id, false, "one.bin", nullptr);
  ASSERT_TRUE(once) << once.error().log;
  EXPECT_EQ(readAll(*once), patterned(1000, 3));
  EXPECT_TRUE(hasLog("failed its check (chunk_tampered; fetching again, try 2 of 3)"));

  logs.clear();
  // More spoiled answers than three tries can use up, so the file fails for good.
  service.tamperParts = 100;
  CloudExportFileResult never = getBack(id, false, "one.bin", nullptr);
  ASSERT_FALSE(never);
  EXPECT_EQ(never.error().sentence,
            "One part of one.bin didn't match what was kept three times, so Halvo saved nothing wrong. Try again fetches it once "
            "more.");
  EXPECT_TRUE(never.error().log.starts_with("Halvo Cloud: part 1 of 1 of file ")) << never.error().log;
  std::size_t retries = 0;
  // The comparison adds 0 or 1. Three tries log two retries, because after the third there is
  // nothing left to announce: the failure itself is the last line.
  for (const auto& l : logs) retries += l.find("fetching again") != std::string::npos;
  EXPECT_EQ(retries, 2u);
  EXPECT_EQ(logs.back(), never.error().log);
  EXPECT_FALSE(fs::exists(into() / "one.bin 3"));
  for (const auto& entry : fs::directory_iterator(into())) EXPECT_FALSE(entry.path().filename().string().starts_with("."));
}

// The part named is the one whose check failed; parts come one at a time, each only once
// the one before is written, so nothing past a failed part is asked for.
TEST_F(CloudGetBackTest, APartThatFailsItsCheckIsTheOneNamed) {
  const std::string bytes = patterned(2 * 8'388'608 + 77, 9);  // three parts
  writeFile(files() / "big.bin", bytes);
  snapshots = false;
  const std::string id = keepOne(files() / "big.bin");
  // Parts are counted from 0 in requests and from 1 in log lines, so a flip of part 1 shows up as
  // 2 in the retried list.
  struct Case {
    const char* what;
    std::map<std::int64_t, int> flipped;  // part index → answers flipped
    std::vector<std::int64_t> retried;    // parts named in the "fetching again" lines
    std::int64_t named;                   // the part of the failure, from 1
    std::vector<std::int64_t> asked;      // the parts requested, in order, over the three tries
  };
  // A failed check starts the whole file again from part 0, which is why a bad middle part asks
  // for 0, 1 three times. The three tries belong to the file, not to the part. In the last case
  // part 0 uses up the first try, and part 2 needs to fail only twice, in the second and third, to
  // end it.
  const std::vector<Case> cases = {
      {"the first", {{0, 3}}, {1, 1}, 1, {0, 0, 0}},
      {"the middle", {{1, 3}}, {2, 2}, 2, {0, 1, 0, 1, 0, 1}},
      {"the last", {{2, 3}}, {3, 3}, 3, {0, 1, 2, 0, 1, 2, 0, 1, 2}},
      {"the last, after the first mended on a second try", {{0, 1}, {2, 2}}, {1, 3}, 3, {0, 0, 1, 2, 0, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    logs.clear();
    // Requests from the keep and from the earlier cases are dropped, so that the order compared
    // below is this case's alone.
    service.seen.clear();
    service.tamperPart = c.flipped;
    CloudExportFileResult got = getBack(id, false, "big.bin", nullptr);
    ASSERT_FALSE(got);
    const std::string ofThree = " of 3 of file ";
    EXPECT_TRUE(got.error().log.starts_with("Halvo Cloud: part " + std::to_string(c.named) + ofThree)) << got.error().log;
    // The part number stands right after the fixed opening words, and stoll stops at the first
    // character that is no digit.
    std::vector<std::int64_t> retried;
    for (const auto& l : logs)
      if (l.find("fetching again") != std::string::npos)
        retried.push_back(std::stoll(l.substr(std::string("Halvo Cloud: part ").size())));
    EXPECT_EQ(retried, c.retried);
    // The index is what follows "/parts/", seven characters on; a query after the number is
    // ignored in the same way.
    std::vector<std::int64_t> asked;
    for (const auto& seen : service.seen)
      if (const auto at = seen.path.find("/parts/"); at != std::string::npos)
        asked.push_back(std::stoll(seen.path.substr(at + 7)));
    EXPECT_EQ(asked, c.asked);
    // Nothing was saved under the real name, so each case starts with big.bin free again.
    EXPECT_FALSE(fs::exists(into() / "big.bin"));
    for (const auto& entry : fs::directory_iterator(into())) EXPECT_FALSE(entry.path().filename().string().starts_with("."));
  }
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
    // Only the part requests go unanswered, so the failure comes after the item was looked up. Its
    // sentence still speaks of this one file.
    if (s.path.find("/parts/") != std::string::npos) return CloudStandIn::offline();
    return std::nullopt;
  });
  CloudExportFileResult offline = getBack(id, false, "a.txt", nullptr);
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error().sentence, "Halvo Cloud isn't answering right now, so a.txt isn't back yet. It stays safe in Cloud.");
  EXPECT_EQ(offline.error().action, CloudExportFailure::Action::tryNow);
  // The wording for failed calls also serves the run that downloads everything, so a get back must
  // not carry that run's name into its log.
  EXPECT_EQ(offline.error().log.find("download everything"), std::string::npos) << offline.error().log;

  keys.answer = std::unexpected(CloudKeyProblem::of(CloudKeyProblem::Case::notHereYet));
  CloudExportFileResult keyless = getBack(id, false, "a.txt", nullptr);
  ASSERT_FALSE(keyless);
  EXPECT_EQ(keyless.error().action, CloudExportFailure::Action::useRecoveryKey);
  // The search starts at the sixth character, past the line's own opening, and so finds only a
  // second one, as would be left if one finished log line were put inside another.
  EXPECT_EQ(keyless.error().log.find("Halvo Cloud: ", 5), std::string::npos) << keyless.error().log;
}

// The file is written under a hidden partial name and appears under its own only whole.
TEST_F(CloudGetBackTest, AFileIsWrittenUnderAHiddenPartialNameUntilItIsWhole) {
  writeFile(files() / "big.bin", patterned(2 * 8'388'608, 5));
  snapshots = false;
  std::string id = keepOne(files() / "big.bin");
  std::vector<std::pair<bool, bool>> seen;  // partial, finished file: on disk as part 1 is asked
  // The script serves as a probe: it looks at the disk at the moment part 1 is requested, and
  // returns nothing so that the request goes on. Part 0 is written by then, since parts come one
  // after another.
  service.scripts.push_back([&](const CloudStandIn::Seen& s) -> std::optional<SyncTransportResult> {
    if (s.method == "GET" && s.path.find("/parts/1") != std::string::npos)
      seen.emplace_back(fs::exists(into() / ".big.bin.halvodrop-partial"), fs::exists(into() / "big.bin"));
    return std::nullopt;
  });
  fs::create_directories(into());
  // No log is set here, and the byte callback below is empty too: the engine must work without
  // either.
  CloudExport::Deps d;
  d.api = &api;
  d.keys = &keys;
  d.loop = &loop;
  d.pool = &pool;
  CloudExport e(d);
  auto got = run(e.getBack(id, false, "big.bin", into(), CloudDragOut::place(into(), into(), std::nullopt), {}));
  ASSERT_TRUE(got && *got);
  // Two parts mean one request for index 1. A second would come from a retry and make the look at
  // the disk ambiguous.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], std::pair(true, false));
  EXPECT_FALSE(fs::exists(into() / ".big.bin.halvodrop-partial"));
  EXPECT_TRUE(readAll(into() / "big.bin") == patterned(2 * 8'388'608, 5));
}

TEST(CloudDragOutPlace, WordsForTheFolder) {
  platform::testing::TempDir root;
  fs::path downloads = root / "Downloads";
  fs::path desktop = root / "Desktop";
  fs::create_directories(downloads);
  fs::create_directories(desktop);
  fs::create_directory_symlink(downloads, root / "link");
  using Place = CloudDragOut::Place;
  // A place is the folder's name, the same with its preposition, and the words for log lines. The
  // link counts as Downloads because folders are compared by where they lead.
  EXPECT_EQ(CloudDragOut::place(root / "link", downloads, desktop), (Place{"Downloads", "in Downloads", "Downloads"}));
  EXPECT_EQ(CloudDragOut::place(desktop, downloads, desktop), (Place{"the Desktop", "on the Desktop", "the Desktop"}));
  // An ordinary folder is named to the user, but the log words leave its name out. A missing
  // Desktop is allowed.
  EXPECT_EQ(CloudDragOut::place(root / "Work", downloads, std::nullopt),
            (Place{"Work", "in Work", "a folder a drag chose"}));
  // The root has no last component to take a name from, so general words stand in for it.
  EXPECT_EQ(CloudDragOut::place("/", downloads, desktop),
            (Place{"the folder you chose", "in the folder you chose", "a folder a drag chose"}));
}

}  // namespace
}  // namespace halvo::test

namespace halvo::test {
namespace {

// Download everything of what the keep engine put in the stand-in.
struct CloudDownloadAllTest : CloudGetBackTest {
  // Engines hold a bare pointer to this store, and each engineForAll replaces it. An engine made
  // earlier must therefore not be run again once another has been made.
  std::unique_ptr<FileCloudExportJournal> journalStore;
  // Read at the time of each room check, so a test can change the answer between two runs of the
  // same engine.
  std::optional<CloudRoomFacts> roomAnswer = CloudRoomFacts{100'000'000'000, "Data", true};
  std::vector<CloudExportProgress> published;

  // With one file in flight the order of requests is fixed, which tests that stop or fail at a
  // certain file rely on. The default fetches several small files side by side.
  std::unique_ptr<CloudExport> engineForAll(std::size_t smallFilesInFlight = kCloudExportSmallFilesInFlight) {
    journalStore = std::make_unique<FileCloudExportJournal>(root / "CloudExport" / "current.json");
    CloudExport::Deps d;
    d.api = &api;
    d.keys = &keys;
    d.log = [this](const std::string& line) { logs.push_back(line); };
    d.loop = &loop;
    d.pool = &pool;
    d.journal = journalStore.get();
    d.random = [](std::size_t n) { return randomData(n); };
    // A fixed clock fixes the name of the dated folder, which the paths in these tests are built
    // on.
    d.nowMs = [] { return std::int64_t{1'797'552'000'000}; };  // 18 Dec 2026
    d.room = [this](const fs::path&) { return roomAnswer; };
    d.timeZone = "UTC";
    d.smallFilesInFlight = smallFilesInFlight;
    auto e = std::make_unique<CloudExport>(d);
    e->onProgress = [this](const std::optional<CloudExportProgress>& p) {
      // An empty progress is skipped, so the list holds only real values to compare with one
      // another.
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

  // Stop once the second file is about to come: one file at a time, so no other file is
  // on its way beside the first when the stop comes.
  auto first = engineForAll(1);
  int parts = 0;
  service.scripts.push_back([&](const CloudStandIn::Seen& s) -> std::optional<SyncTransportResult> {
    // The stop comes while the first part is being requested. That file is still finished and
    // journaled, and the run ends before the next one, which is why one id is in the journal
    // below.
    if (s.method == "GET" && s.path.find("/parts/") != std::string::npos && ++parts == 1) first->stop();
    return std::nullopt;
  });
  auto stopped = run(first->run(into(), "Downloads", account(3013)));
  // Two layers: the first check is that the run ended at all, the second that it ended in a
  // failure.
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
  // The part requests must carry the id that the journal keeps; the resumed run goes on with the
  // same one.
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
  // The totals cover the file from before the stop too: 3000 + 10 + 1 + 2 bytes make 3013, not
  // only what this run fetched.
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
  // Each number comes with the spelling of the file it was given to, so the pair is either
  // Report.pdf with report 2.PDF or report.PDF with Report 2.pdf. A name missing from the map
  // would read as an empty string and fail the comparison.
  EXPECT_EQ(loose[reportFirst ? "Report.pdf" : "Report 2.pdf"], patterned(3000, 1));
  EXPECT_EQ(loose[reportFirst ? "report 2.PDF" : "report.PDF"], patterned(10, 2));
  EXPECT_EQ(readAll(out / "Album" / "in" / "a.txt"), "a");
  EXPECT_EQ(readAll(out / "Album" / "b.txt"), "bb");
  EXPECT_TRUE(hasLog("Halvo Cloud: download everything done (4 of 4 files decrypted and checked; free, nothing counted)"));
  EXPECT_TRUE(hasLog("Halvo Cloud: download everything: downloaded 4 files (3013 bytes to Downloads)"));
  // The values of both runs are in this list. Neighbours must differ, so a step that changes
  // nothing is not published again.
  for (std::size_t i = 1; i < published.size(); ++i) EXPECT_NE(published[i], published[i - 1]);
}

// Small files fetched a few at a time end as they would one at a time: the same progress,
// bytes told included, the same journal, and nothing on disk after the file that failed.
TEST_F(CloudDownloadAllTest, FilesFetchedAheadEndAsOneAtATimeWould) {
  // The sizes run from 100 to 600 bytes, 2100 in all, and all differ, so a file put in another's
  // place would show in the sizes on disk.
  for (int i = 0; i < 6; ++i) writeFile(files() / "Album" / ("f" + std::to_string(i) + ".txt"), patterned(100 * (i + 1), i));
  snapshots = false;
  keepOne(files() / "Album");
  // The files as a run lists them, in order: the order their headers are asked for one at a time.
  fs::create_directories(into());
  // A full run made only to learn the ids in listing order. The order need not be that of the file
  // names, so the file to refuse later is picked by its place in this list.
  auto lister = engineForAll(1);
  ASSERT_TRUE(run(lister->run(into(), "Downloads", account(2100))));
  std::vector<std::string> fileIds;
  for (const auto& seen : service.seen)
    if (seen.method == "GET" && seen.path.ends_with("/header")) {
      // The path ends in the id and then /header: with that tail cut off, the id is what follows
      // the last slash.
      const std::string tail = seen.path.substr(0, seen.path.size() - std::string("/header").size());
      fileIds.push_back(tail.substr(tail.rfind('/') + 1));
    }
  ASSERT_EQ(fileIds.size(), 6u);

  struct Outcome {
    std::vector<CloudExportProgress> published;
    std::vector<std::string> journaled;
    std::map<std::string, std::uintmax_t> onDisk;  // path under the folder, size
    std::string log;
  };
  // Each run starts from nothing: the target folder, the journal and the published values are
  // cleared and the script is replaced. A journal left by the run before would turn this one into
  // a resume.
  auto runWith = [&](std::size_t inFlight) {
    std::error_code ec;
    fs::remove_all(into(), ec);
    fs::create_directories(into());
    fs::remove(root / "CloudExport" / "current.json", ec);
    published.clear();
    // The third file is refused; the ones after it may already be on their way.
    service.scripts = {[&](const CloudStandIn::Seen& seen) -> std::optional<SyncTransportResult> {
      if (seen.method == "GET" && seen.path.find("/files/" + fileIds[2] + "/") != std::string::npos)
        return CloudStandIn::refusal(403, "hold");
      return std::nullopt;
    }};
    auto e = engineForAll(inFlight);
    auto failed = run(e->run(into(), "Downloads", account(2100)));
    Outcome out;
    EXPECT_TRUE(failed && !*failed);
    if (failed && !*failed) out.log = failed->error().log;
    out.published = published;
    if (auto journal = journalStore->load()) {
      out.journaled = journal->done;
      // Files fetched side by side may be journaled in another order, so only the set of ids is
      // compared.
      std::ranges::sort(out.journaled);
    }
    for (const auto& entry : fs::recursive_directory_iterator(into()))
      if (entry.is_regular_file()) out.onDisk[fs::relative(entry.path(), into()).string()] = entry.file_size();
    return out;
  };
  const Outcome alone = runWith(1);
  const Outcome ahead = runWith(kCloudExportSmallFilesInFlight);
  // The third file is refused, so the two listed before it are the only ones that may be kept,
  // whatever else had already arrived.
  EXPECT_EQ(alone.journaled.size(), 2u);
  EXPECT_EQ(alone.onDisk.size(), 2u);
  EXPECT_EQ(ahead.journaled, alone.journaled);
  EXPECT_EQ(ahead.onDisk, alone.onDisk) << "a file fetched after the failed one stayed";
  EXPECT_EQ(ahead.log, alone.log);
  EXPECT_EQ(ahead.published, alone.published);
  ASSERT_FALSE(ahead.published.empty());
  // The expected total is read from the disk, because which two files come first, and so their
  // sizes, depends on the listing.
  std::int64_t written = 0;
  for (const auto& [path, size] : alone.onDisk) written += static_cast<std::int64_t>(size);
  EXPECT_EQ(ahead.published.back().doneBytes, written) << "the failed file's bytes no longer count";
  // Each file written told its bytes before it counted as done.
  int toldAhead = 0;
  for (std::size_t n = 1; n < alone.published.size(); ++n) {
    const auto& before = alone.published[n - 1];
    const auto& now = alone.published[n];
    // Adds 1 for a step in which the bytes grew while the number of done files stood still, that
    // is, bytes told before their file counted. Two files were written, so two such steps are
    // expected.
    toldAhead += now.stage == CloudExportProgress::Stage::down && now.doneFiles == before.doneFiles && now.doneBytes > before.doneBytes;
  }
  EXPECT_EQ(toldAhead, 2);
}

// A download killed (SIGKILL) at random moments, each next start resuming it: every
// file that can be seen is whole, and what a kill left half-written is only a hidden partial.
// HALVO_CLOUD_KILLS sets how many kills (a short run by default).
TEST_F(CloudDownloadAllTest, AKillAtAnyMomentLeavesOnlyWholeFilesInSight) {
  // Paths here are relative to the export folder. The first file is one part and 4321 bytes long,
  // so a kill can also fall between its two parts.
  std::map<std::string, std::string> expected{{"Two parts.bin", patterned(kDropChunkBytes + 4321, 5)},
                                              {"Small.txt", patterned(700, 6)},
                                              {"Album/in/a.bin", patterned(kDropChunkBytes / 2, 7)},
                                              {"Album/b.txt", "bb"}};
  for (const auto& [path, bytes] : expected) writeFile(files() / path, bytes);
  snapshots = false;
  keepOne(files() / "Two parts.bin");
  keepOne(files() / "Small.txt");
  keepOne(files() / "Album");
  fs::create_directories(into());
  const auto journalOwner = engineForAll();  // the journal store the children share
  const char* asked = std::getenv("HALVO_CLOUD_KILLS");
  // A text that is no number gives 0. The loop then never runs and the last check, that at least
  // one kill happened, fails, so the variable needs a positive number.
  const int kills = asked ? std::atoi(asked) : 60;

  // One download in a child; it kills itself after `delay` unless it ends first.
  auto child = [&](std::chrono::microseconds delay) -> int {
    pid_t pid = ::fork();
    if (pid == 0) {
      // Only the calling thread lives on after a fork, so the workers of the fixture's pool do not
      // exist in the child. Work handed to that pool would never be done.
      platform::WorkerPool childPool{2};
      auto e = engineForAll();
      // The settings are taken from a ready engine and changed, so that the child's engine differs
      // from the usual one only in its pool and its silent log.
      auto d = e->deps();
      d.pool = &childPool;
      d.log = [](const std::string&) {};
      CloudExport downloader(d);
      if (delay.count() > 0) {
        // SIGKILL cannot be caught and ends the whole process, not only this thread: no destructor
        // runs and no buffer is flushed, as in a real crash. If the download ends first, the
        // thread goes with the process.
        std::thread([delay] {
          std::this_thread::sleep_for(delay);
          ::raise(SIGKILL);
        }).detach();
      }
      // The child then leaves through _exit, so that no destructor of the copied fixture runs in
      // it and touches the folder that the parent still has to look at. The codes are 0 for a
      // finished download and 3 for any other end.
      auto done = run(downloader.run(into(), "Downloads", account(1)));
      ::_exit(done && *done ? 0 : 3);
    }
    // This is the raw wait status, from which the macros below read either an exit code or a
    // signal. It is 0 only for a normal exit with code 0.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  };
  auto timed = [&] {
    // A delay of 0 starts no killing thread, so this measures one whole download and shows at the
    // same time that it works undisturbed.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(child(std::chrono::microseconds(0)), 0) << "an uninterrupted download failed";
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  };
  const auto whole = timed();
  {
    std::error_code ec;
    fs::remove_all(into(), ec);
    fs::create_directories(into());
  }
  // The seed is fixed, but the moments still vary with the machine, as they are scaled to the
  // measured time. A whole run of 40,000 us gives delays from 1 to 20,000 us. They begin at 1
  // because 0 would mean no kill, and the lower limit of 2 keeps the remainder's divisor from
  // being 0.
  std::mt19937 random(11);
  int killed = 0, finished = 0;
  // The path inside its export folder ("Halvo Cloud 18 Dec 2026", or " 2" when a kill
  // left the first one made but not yet in a journal).
  auto inside = [&](const fs::path& p) {
    // The first component is left out: Halvo Cloud 18 Dec 2026 2/Album/b.txt becomes Album/b.txt,
    // which is how the expected files are keyed.
    fs::path rel = fs::relative(p, into());
    fs::path out;
    for (auto it = std::next(rel.begin()); it != rel.end(); ++it) out /= *it;
    return out.string();
  };
  for (int i = 0; i < kills; ++i) {
    // Resumed runs are shorter than a whole one: most moments fall inside the first half.
    const auto delay = std::chrono::microseconds(1 + random() % static_cast<unsigned>(std::max<long long>(2, whole.count() / 2)));
    const int status = child(delay);
    // A child may end in two ways only, finished with code 0 or killed by its own signal; code 3
    // or another signal fails the test.
    const bool ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
      ++killed;
    } else {
      ASSERT_TRUE(ended) << "the download failed on its own at kill " << i;
    }
    // What a user can see is whole.
    for (const auto& entry : fs::recursive_directory_iterator(into())) {
      const std::string name = entry.path().filename().string();
      // Folders and hidden names are passed over here; the second loop deals with the hidden ones.
      if (!entry.is_regular_file() || name.starts_with(".")) continue;
      const std::string rel = inside(entry.path());
      ASSERT_TRUE(expected.contains(rel)) << "an unknown file " << rel << " at kill " << i;
      ASSERT_TRUE(readAll(entry.path()) == expected[rel]) << rel << " is not whole at kill " << i;
    }
    // What the kill left half-written is hidden and named as a partial of a file it expects.
    for (const auto& entry : fs::recursive_directory_iterator(into())) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_regular_file() || !name.starts_with(".")) continue;
      ASSERT_TRUE(name.ends_with(".halvodrop-partial")) << entry.path() << " at kill " << i;
      // Takes off the leading dot and the 18 characters of the suffix: .b.txt.halvodrop-partial
      // has 24, and 24 - 1 - 18 leaves the five of b.txt. The parent folder is kept, so a partial
      // has to lie where its file would.
      const fs::path named = entry.path().parent_path() / name.substr(1, name.size() - 1 - std::string_view(".halvodrop-partial").size());
      ASSERT_TRUE(expected.contains(inside(named))) << entry.path() << " at kill " << i;
    }
    if (ended) {
      // That run ended: everything is there, and its journal is gone. Start over.
      EXPECT_FALSE(fs::exists(journalStore->url));
      std::size_t seen = 0;
      for (const auto& entry : fs::recursive_directory_iterator(into()))
        if (entry.is_regular_file() && !entry.path().filename().string().starts_with(".")) ++seen;
      EXPECT_GE(seen, expected.size()) << "kill " << i;
      ++finished;
      std::error_code ec;
      // Clearing the folder makes the next child start a whole download again; otherwise later
      // kills would fall into runs of another kind than the first.
      fs::remove_all(into(), ec);
      fs::create_directories(into());
    }
  }
  // The last start after the last kill finishes the download.
  ASSERT_EQ(child(std::chrono::microseconds(0)), 0);
  EXPECT_FALSE(fs::exists(journalStore->url));
  std::size_t landed = 0;
  for (const auto& entry : fs::recursive_directory_iterator(into()))
    if (entry.is_regular_file() && expected.contains(inside(entry.path())) &&
        readAll(entry.path()) == expected[inside(entry.path())])
      ++landed;
  EXPECT_GE(landed, expected.size());
  // Without a single kill the loop would have shown nothing about interruption, so that is a
  // failure too.
  EXPECT_GT(killed, 0);
  std::printf("%d kills, %d downloads ended whole between them (a whole one takes %lld us)\n", killed, finished,
              static_cast<long long>(whole.count()));
}

TEST_F(CloudDownloadAllTest, RoomIsCheckedBeforeAnythingAndASecondStartIsRefused) {
  writeFile(files() / "a.txt", "abc");
  snapshots = false;
  keepOne(files() / "a.txt");
  fs::create_directories(into());
  journalStore = std::make_unique<FileCloudExportJournal>(root / "CloudExport" / "current.json");
  journalStore->save(CloudExportJournal{1, "old", (root / "elsewhere" / "Halvo Cloud 1 Dec 2026").string(), "x", {}});
  // One byte short of the 1000 that the account holds, to test the limit from below; the equal
  // amount further down passes.
  roomAnswer = CloudRoomFacts{999, "Backup", false};
  auto e = engineForAll();
  journalStore->save(CloudExportJournal{1, "old", (root / "elsewhere" / "Halvo Cloud 1 Dec 2026").string(), "x", {}});
  // The journal belongs to a folder under another parent, so it does not excuse this run from the
  // room check. One for the chosen folder would, as the launch test of the centre shows.
  auto full = run(e->run(into(), "Backup", account(1000)));
  ASSERT_TRUE(full && !*full);
  EXPECT_EQ(full->error().sentence, "Everything needs 1 KB and Backup has 999 bytes free. Pick a drive with room.");
  EXPECT_EQ(full->error().action, CloudExportFailure::Action::chooseFolder);
  EXPECT_FALSE(journalStore->load());  // one journal: the other folder's goes with it
  // The check comes before any effect: no dated folder was made, and the service was not asked to
  // open an export.
  EXPECT_TRUE(fs::is_empty(into()));
  EXPECT_EQ(service.count("POST", "/exports"), 0u);

  roomAnswer = CloudRoomFacts{1000, "Backup", false};  // exactly enough
  // Set by hand to play a run in progress. The refused start must leave the flag set, because it
  // belongs to the other run; clearing it would let a third start in.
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

// The export centre over the same engine: a journal at launch, starts refused and
// accepted, the folder choice and the sheet.
struct CloudExportCenterTest : CloudDownloadAllTest {
  // Read through a callback at each use, so a test can take the account away or change its size
  // while the centre exists.
  std::optional<CloudWire::Me> me = account(3013);
  std::unique_ptr<CloudExport> engine;
  std::unique_ptr<CloudExportCenter> center;
  std::vector<fs::path> revealed;
  std::optional<fs::path> picked;
  std::vector<std::optional<CloudExportProgress>> posted;
  int refreshed = 0;
  int settingsOpened = 0;

  // The centre is built without an engine, and attach adds it, so that a start before there is an
  // engine can be tested too. Creating the engine only in attach also lets a test put a journal on
  // disk first.
  void makeCenter() {
    CloudExportCenter::Deps d;
    d.loop = &loop;
    d.me = [this] { return me; };
    d.nowMs = [] { return std::int64_t{1'797'552'000'000}; };
    d.timeZone = "UTC";
    d.log = [this](const std::string& line) { logs.push_back(line); };
    d.reveal = [this](const fs::path& p) { revealed.push_back(p); };
    // The choice is a coroutine, so chooseFolder has not taken effect when it returns: the loop
    // has to run before the place or the phase is read.
    d.pick = [this](fs::path) -> platform::Task<std::optional<fs::path>> { co_return picked; };
    d.room = [this](const fs::path&) { return roomAnswer; };
    d.refreshMe = [this] { ++refreshed; };
    d.downloads = into();
    d.openCloudSettings = [this] { ++settingsOpened; };
    center = std::make_unique<CloudExportCenter>(d);
  }
  void attach() {
    engine = engineForAll();
    // The centre hears of progress through the engine's onProgress, which the test below calls
    // directly; what it passes on lands in posted.
    center->attach(engine.get(), [this](const std::optional<CloudExportProgress>& p) { posted.push_back(p); });
  }
  void settle() {
    // Waits for the phase to leave running, whichever way the run ends, so the tests check the
    // phase themselves afterwards.
    loop.runUntil([&] { return center->phase.peek().kind != CloudExportCenter::Phase::Case::running; }, std::chrono::seconds(60));
  }
};

// A run that only moves its counts is shown at most every so often, the last count held
// until then; a new stage or the end is shown at once, and nothing held shows after it.
TEST_F(CloudExportCenterTest, CountsAreShownAtMostEverySoOftenAndAStageAtOnce) {
  makeCenter();
  attach();
  auto at = [](CloudExportProgress::Stage stage, std::int64_t files) {
    CloudExportProgress p;
    p.stage = stage;
    p.nowName = "Notes";
    p.doneFiles = files;
    return std::optional<CloudExportProgress>(p);
  };
  // The first count is shown at once and opens the waiting time. The second is held and then
  // replaced by the third, so 2 is never shown.
  engine->onProgress(at(Stage::down, 1));
  engine->onProgress(at(Stage::down, 2));
  engine->onProgress(at(Stage::down, 3));
  loop.runUntilIdle();
  EXPECT_EQ(posted, (std::vector<std::optional<CloudExportProgress>>{at(Stage::down, 1)}));
  EXPECT_EQ(center->progress.peek(), at(Stage::down, 1));
  // The clock moves only when it is told to. One millisecond before the time is up nothing more
  // may have been shown, and the next millisecond releases the held 3.
  clock.advance(kCloudExportProgressEvery - std::chrono::milliseconds(1));
  loop.runUntilIdle();
  EXPECT_EQ(posted.size(), 1u);
  clock.advance(std::chrono::milliseconds(1));
  loop.runUntilIdle();
  EXPECT_EQ(posted.back(), at(Stage::down, 3));
  EXPECT_EQ(center->progress.peek(), at(Stage::down, 3));
  // Held, since the count 3 has only just been shown. The new stage that follows takes its place
  // at once.
  engine->onProgress(at(Stage::down, 4));
  engine->onProgress(at(Stage::check, 4));
  EXPECT_EQ(posted.back(), at(Stage::check, 4));
  clock.advance(kCloudExportProgressEvery * 2);
  loop.runUntilIdle();
  // Shown in all were 1, 3 and the check stage. Had the held 4 survived the change of stage, it
  // would come out now and put the display back to the stage before.
  EXPECT_EQ(posted.size(), 3u);
  EXPECT_EQ(center->progress.peek(), at(Stage::check, 4));
}

TEST_F(CloudExportCenterTest, AJournalAtLaunchWaitsForResumeThenTheRunEnds) {
  writeFile(files() / "Report.pdf", patterned(3000, 1));
  snapshots = false;
  keepOne(files() / "Report.pdf");
  // The folder carries yesterday's date, so a resume that made up a new name instead of using the
  // journal's would land in another folder.
  const fs::path folder = into() / "Halvo Cloud 17 Dec 2026";
  fs::create_directories(folder);
  std::vector<std::string> done;
  // Twelve ids that match no real file: they give the count in the log line, and the report is
  // still fetched because its own id is not among them.
  for (int i = 0; i < 12; ++i) done.push_back("file-" + std::to_string(i));
  FileCloudExportJournal(root / "CloudExport" / "current.json").save(CloudExportJournal{1, "export-id", folder.string(), "Projects", done});

  makeCenter();
  attach();
  const auto& phase = center->phase.peek();
  ASSERT_EQ(phase.kind, CloudExportCenter::Phase::Case::paused);
  EXPECT_EQ(phase.failure->actionTitle, "Resume");
  EXPECT_EQ(phase.failure->sentence, "Download everything stopped when Halvo quit. What's already in Projects stays there.");
  EXPECT_TRUE(phase.failure->resumable);
  // The parent comes from the folder's path, the place from the journal's text. The two do not
  // match here, which shows that the text is not worked out anew.
  EXPECT_EQ(center->parent.peek(), into());
  EXPECT_EQ(center->place.peek(), "Projects");
  EXPECT_EQ(logs.back(), "Halvo Cloud: download everything found halfway after a relaunch (12 files in; waits for Resume)");

  roomAnswer = CloudRoomFacts{10, "Data", true};  // too little, but a journal lets the run go on
  center->startDownloadEverything();
  EXPECT_EQ(center->phase.peek().kind, CloudExportCenter::Phase::Case::running);
  EXPECT_TRUE(hasLog("Halvo Cloud: download everything started (3013 bytes to a folder you chose; free)")) << logs.back();
  settle();
  roomAnswer = CloudRoomFacts{100'000'000'000, "Data", true};
  EXPECT_EQ(center->phase.peek().kind, CloudExportCenter::Phase::Case::done) << logs.back();
  EXPECT_EQ(readAll(folder / "Report.pdf"), patterned(3000, 1));
  EXPECT_FALSE(journalStore->load());
  EXPECT_EQ(refreshed, 1);
  ASSERT_FALSE(posted.empty());
  EXPECT_EQ(posted.back()->stage, CloudExportProgress::Stage::done);
  EXPECT_EQ(center->progress.peek(), posted.back());

  // The folder opened is the journal's, as the finished progress names it.
  center->revealInFinder();
  EXPECT_EQ(revealed.back(), into() / center->progress.peek()->folderName);
  center->presentSheet();
  // Opening the sheet after the end clears the finished run. With no progress left there is no
  // folder name to use, so revealing now opens the parent.
  EXPECT_EQ(center->phase.peek().kind, CloudExportCenter::Phase::Case::ready);
  EXPECT_FALSE(center->progress.peek());
  EXPECT_TRUE(center->sheetShown.peek());
  center->revealInFinder();
  EXPECT_EQ(revealed.back(), into());
}

// The export peek's buttons: Open shows the sheet while a run is ready or going, and the
// folder in the file manager once it has stopped, failed or finished.
TEST_F(CloudExportCenterTest, ExportPeekButtonsByPhase) {
  using P = CloudPeekPress::Case;
  // Turns an answer into one comparable text: the reason of a refusal, or the word acted.
  auto refusal = [](const CloudPeekAnswer& a) { return a ? std::string("acted") : a.error().reason(); };
  writeFile(files() / "Report.pdf", patterned(3000, 1));
  snapshots = false;
  keepOne(files() / "Report.pdf");
  makeCenter();
  attach();
  ASSERT_EQ(center->phase.peek().kind, CloudExportCenter::Phase::Case::ready);
  EXPECT_EQ(refusal(center->answerExportPeek(CloudPeekPress::of(P::cancel))), "Download everything has no cancel");
  EXPECT_EQ(refusal(center->answerExportPeek({P::other, "snooze"})), "Download everything has no snooze");
  // Nothing runs: Stop has nothing to stop and still answers.
  EXPECT_EQ(refusal(center->answerExportPeek(CloudPeekPress::of(P::stop))), "acted");
  // A stop with no run must not leave the engine marked as stopping, since the resume further down
  // starts a run that has to finish.
  EXPECT_FALSE(engine->stopping);
  EXPECT_EQ(refusal(center->answerExportPeek(CloudPeekPress::of(P::openTarget))), "acted");
  EXPECT_TRUE(center->sheetShown.peek());
  // Open raises the sheet and opens the Cloud settings as well, which this counter shows. It rises
  // once more during the run and then stays at 2, because after the end the folder is revealed
  // instead.
  EXPECT_EQ(settingsOpened, 1);
  EXPECT_TRUE(revealed.empty());

  // There is no journal to go on from, so Resume starts a new run from the ready phase.
  EXPECT_EQ(refusal(center->answerExportPeek(CloudPeekPress::of(P::resume))), "acted");
  ASSERT_EQ(center->phase.peek().kind, CloudExportCenter::Phase::Case::running);
  EXPECT_EQ(refusal(center->answerExportPeek(CloudPeekPress::of(P::openTarget))), "acted");
  EXPECT_EQ(settingsOpened, 2);
  settle();
  ASSERT_EQ(center->phase.peek().kind, CloudExportCenter::Phase::Case::done);
  EXPECT_EQ(refusal(center->answerExportPeek(CloudPeekPress::of(P::openTarget))), "acted");
  ASSERT_EQ(revealed.size(), 1u);
  EXPECT_EQ(revealed.back(), into() / center->progress.peek()->folderName);
  EXPECT_EQ(settingsOpened, 2);
}

TEST_F(CloudExportCenterTest, StartsThatCannotGo) {
  makeCenter();
  // No engine is attached yet. The start fails with a log line of its own, and the phase tells the
  // user.
  center->startDownloadEverything();
  EXPECT_EQ(center->phase.peek().failure->log, "Halvo Cloud: download everything not started (the engine is not running)");
  EXPECT_EQ(center->phase.peek().kind, CloudExportCenter::Phase::Case::failed);
  attach();
  me.reset();
  center->startDownloadEverything();
  EXPECT_EQ(center->phase.peek().failure->sentence,
            "Halvo doesn't know this account's Cloud yet, so nothing was downloaded. Try again in a moment.");
  // An account that is not known yet may pass by itself, so it does not stand as a problem before
  // the next start.
  EXPECT_FALSE(center->pendingProblem());
  me = account(5'000);
  // One byte less than the 5,000 needed. Unlike the missing account, this one stays pending, with
  // the same failure that the phase shows.
  roomAnswer = CloudRoomFacts{4'999, "Data", true};
  center->startDownloadEverything();
  ASSERT_EQ(center->phase.peek().kind, CloudExportCenter::Phase::Case::failed);
  EXPECT_EQ(center->phase.peek().failure->action, CloudExportFailure::Action::chooseFolder);
  EXPECT_EQ(center->pendingProblem(), center->phase.peek().failure);
  center->presentSheet();
  EXPECT_EQ(center->phase.peek().kind, CloudExportCenter::Phase::Case::ready);

  // A start while the engine runs is dropped without a trace: no log line and no change of phase,
  // so a double press does no harm to what is shown.
  engine->running = true;
  const auto logsThen = logs.size();
  center->startDownloadEverything();
  EXPECT_EQ(logs.size(), logsThen);
  EXPECT_EQ(center->phase.peek().kind, CloudExportCenter::Phase::Case::ready);
  engine->running = false;
}

// A folder that could not be written is the problem before a start until another is
// chosen; it is no room failure. Other failures leave the problem to the room check.
TEST_F(CloudExportCenterTest, AFolderThatCouldNotBeWrittenIsThePendingProblemUntilAnotherIsChosen) {
  makeCenter();
  center->startDownloadEverything();
  ASSERT_EQ(center->phase.peek().kind, CloudExportCenter::Phase::Case::failed);
  EXPECT_EQ(center->phase.peek().failure->action, CloudExportFailure::Action::tryAgain);
  EXPECT_FALSE(center->pendingProblem());

  attach();
  // A plain file at the chosen path, so no dated folder can be made below it, whatever the user's
  // rights are. The failure comes out only when the run tries, hence the wait with settle.
  writeFile(root / "plain", "a file where the folder should be");
  picked = root / "plain";
  center->chooseFolder();
  loop.runUntilIdle();
  center->startDownloadEverything();
  settle();
  const auto& failed = center->phase.peek();
  ASSERT_EQ(failed.kind, CloudExportCenter::Phase::Case::failed);
  EXPECT_EQ(failed.failure->sentence, "Halvo can't write to that folder, so nothing was downloaded. Pick another one.");
  EXPECT_EQ(center->pendingProblem(), failed.failure);
  // The failure is kept apart from a lack of room, although picking another folder is the remedy
  // for both.
  EXPECT_FALSE(center->roomFailure());

  fs::create_directories(root / "Projects");
  picked = root / "Projects";
  center->chooseFolder();
  loop.runUntilIdle();
  EXPECT_EQ(center->phase.peek().kind, CloudExportCenter::Phase::Case::ready);
  EXPECT_FALSE(center->pendingProblem());
}

TEST_F(CloudExportCenterTest, ChoosingAFolder) {
  makeCenter();
  attach();
  // Nothing is picked yet, so the panel's answer is empty: that counts as cancelled and changes
  // only the log.
  center->chooseFolder();
  loop.runUntilIdle();
  EXPECT_EQ(logs.back(), "Halvo Cloud: download everything: folder not changed (the panel was cancelled)");
  fs::create_directories(into() / "sub");
  picked = into() / "sub" / "..";  // Downloads by another road
  center->chooseFolder();
  loop.runUntilIdle();
  EXPECT_EQ(center->place.peek(), "Downloads");
  // The startup volume is named in the log line, while the drive chosen below appears only as an
  // external drive.
  EXPECT_EQ(logs.back(), "Halvo Cloud: download everything: destination changed (Data, " + formatByteCount(100'000'000'000) +
                             " free; needs " + cloudBytesText(3013) + ")");
  // The journal belongs to a folder in Downloads. Choosing another parent gives that run up: the
  // journal goes, and the files already written stay.
  journalStore->save(CloudExportJournal{1, "e", (into() / "Halvo Cloud 1 Dec 2026").string(), "Downloads", {}});
  fs::create_directories(root / "Projects");
  picked = root / "Projects";
  // Less than the 3013 bytes needed, and still the choice is accepted and the phase is ready.
  roomAnswer = CloudRoomFacts{1000, "Backup", false};
  center->chooseFolder();
  loop.runUntilIdle();
  EXPECT_EQ(center->place.peek(), "Projects");
  EXPECT_FALSE(journalStore->load());
  EXPECT_TRUE(hasLog("Halvo Cloud: download everything ended without finishing (what is already in the folder stays)"));
  EXPECT_TRUE(logs.back().starts_with("Halvo Cloud: download everything: destination changed (an external drive, ")) << logs.back();
  EXPECT_EQ(center->phase.peek().kind, CloudExportCenter::Phase::Case::ready);
  EXPECT_EQ(center->nextFolderName(), "Halvo Cloud 18 Dec 2026");
  // A link to a folder is named as it was chosen, not after the folder it leads to.
  fs::create_directory_symlink(root / "Projects", root / "Exports");
  // The second form ends in a slash, so its last path component is empty; the name has to be taken
  // from the one before it.
  for (const fs::path& chosen : {root / "Exports", root / "Exports" / ""}) {
    picked = chosen;
    center->chooseFolder();
    loop.runUntilIdle();
    EXPECT_EQ(center->place.peek(), "Exports") << chosen;
  }
}

// The get-back centre and the promise a dragged item carries.
struct CloudGetBackCenterTest : CloudGetBackTest {
  // Empty means that the room is unknown, and then a get back is not refused for lack of it. The
  // tests that leave it unset rely on that.
  std::optional<CloudRoomFacts> room;
  bool started = true;
  std::vector<std::pair<std::string, fs::path>> heres;
  std::vector<CloudGetBackCenter::Door> doors;
  std::unique_ptr<CloudGetBackCenter> center;
  fs::path downloads() const { return root / "Downloads"; }

  void SetUp() override {
    CloudGetBackTest::SetUp();
    fs::create_directories(downloads());
    CloudGetBackCenter::Deps d;
    d.loop = &loop;
    // Called for an engine when one is needed; a null result stands for a Cloud that is not
    // started.
    d.engine = [this]() -> std::unique_ptr<CloudExport> { return started ? exporter() : nullptr; };
    d.folder = [this] { return downloads(); };
    d.desktop = [this] { return std::optional<fs::path>(root / "Desktop"); };
    d.room = [this](const fs::path&) { return room; };
    d.log = [this](const std::string& line) { logs.push_back(line); };
    d.here = [this](const std::string& id, const fs::path& p) { heres.emplace_back(id, p); };
    d.openDoor = [this](CloudGetBackCenter::Door door) { doors.push_back(door); };
    center = std::make_unique<CloudGetBackCenter>(d);
  }
  CloudShelfItem item(std::string id, std::optional<std::string> name, std::int64_t bytes, bool folder = false) {
    CloudShelfItem i;
    i.id = std::move(id);
    i.name = std::move(name);
    i.bytes = bytes;
    i.isFolder = folder;
    return i;
  }
  // Tells an item the centre has no state for, which gives an empty result, from one with a state
  // of its own.
  std::optional<CloudGetBackCenter::State> state(const std::string& id) const {
    auto it = center->states.peek().find(id);
    return it == center->states.peek().end() ? std::nullopt : std::optional(it->second);
  }
};

TEST_F(CloudGetBackCenterTest, TheRoomCountsWhatOthersStillHaveToWrite) {
  const std::int64_t GB = 1'000'000'000;
  started = false;  // an item that fits goes on to the engine check
  // Item a still has 4 - 1 = 3 GB to write and b has 2, while the landed c counts for nothing: 5
  // GB are spoken for. Of 10 GB free 5 remain, so 6 are refused and 5 fit exactly. Of 4 GB nothing
  // remains, and the shortfall is shown as 0, not as a negative number; an item of 0 bytes still
  // passes.
  struct Case {
    std::int64_t free, bytes;
    bool fits;
    std::int64_t shownFree;
  };
  for (const auto& c : std::vector<Case>{{10 * GB, 6 * GB, false, 5 * GB}, {10 * GB, 5 * GB, true, 0},
                                         {4 * GB, 0, true, 0}, {4 * GB, 1, false, 0}}) {
    room = CloudRoomFacts{c.free, "Data", true};
    center->states.set({{"a", CloudGetBackCenter::State::going(1 * GB, 4 * GB)},
                        {"b", CloudGetBackCenter::State::going(0, 2 * GB)},
                        {"c", CloudGetBackCenter::State::landed("/x")}});
    auto back = run(center->getBack(item("AAAA", "Big.iso", c.bytes), std::nullopt));
    ASSERT_TRUE(back);
    // The answer is false in both cases, since no engine is started. Only the failure's text tells
    // whether the item got past the room check.
    EXPECT_FALSE(*back);
    const auto failure = *state("AAAA")->failure;
    SCOPED_TRACE(c.bytes);
    if (c.fits) {
      EXPECT_EQ(failure.log, "Halvo Cloud: could not get back item 0000 (Halvo Cloud is not started on this Mac)");
      EXPECT_EQ(failure.sentence, "Halvo Cloud isn't answering right now, so Big.iso isn't back yet. It stays safe in Cloud.");
    } else {
      EXPECT_EQ(failure.sentence, "Big.iso needs " + formatByteCount(c.bytes) + " and this Mac has " + formatByteCount(c.shownFree) +
                                      " free. It stays safe in Cloud.");
      EXPECT_EQ(failure.action, CloudExportFailure::Action::freeSpace);
    }
  }
  // A going item is left alone; an unreadable name and a bad id are refused in words.
  center->states.set({{"AAAA", CloudGetBackCenter::State::going(0, 9)}});
  // The answer is false here as well, but the state stays as it was: a second get back must not
  // reset the progress of the first.
  EXPECT_EQ(run(center->getBack(item("AAAA", "Big.iso", 1), std::nullopt)), false);
  EXPECT_EQ(state("AAAA"), CloudGetBackCenter::State::going(0, 9));
  room.reset();
  (void)run(center->getBack(item("not base64!", std::nullopt, 1), std::nullopt));
  EXPECT_EQ(state("not base64!")->failure->log, "Halvo Cloud: could not get back item ???? (its name would not open under this Cloud key)");
  EXPECT_EQ(state("not base64!")->failure->actionTitle, "Open Settings");
  center->perform(*state("not base64!")->failure, item("not base64!", std::nullopt, 1));
  EXPECT_EQ(doors, std::vector<CloudGetBackCenter::Door>{CloudGetBackCenter::Door::cloudSettings});
  EXPECT_EQ(logs.back(), "Halvo Cloud: useRecoveryKey pressed on a get back");
}

TEST_F(CloudGetBackCenterTest, DragOutDeliveriesAnswerByTheItemsState) {
  const std::string bytes = patterned(5000, 8);
  writeFile(files() / "Report.pdf", bytes);
  snapshots = false;
  const std::string id = keepOne(files() / "Report.pdf");
  const auto report = item(id, "Report.pdf", 5000);
  EXPECT_EQ(CloudDragOut::contentType(report), "application/pdf");
  fs::create_directories(root / "Projects");
  // The name is taken in the target folder, so the drop has to land beside it under the next free
  // name and leave this file alone.
  writeFile(root / "Projects" / "Report.pdf", "mine");

  CloudPromiseTable table;
  const auto first = table.add(report);
  EXPECT_EQ(table.find(first)->fileName(), "Report.pdf");
  // The promise gives a full path, but in this mode only its folder is binding: the file takes a
  // free name there, and the centre is told the path really used.
  auto delivered = run(table.deliver(first, *center, root / "Projects" / "Report.pdf"));
  ASSERT_TRUE(delivered);
  EXPECT_EQ(*delivered, std::nullopt) << (*delivered)->description;
  EXPECT_EQ(readAll(root / "Projects" / "Report.pdf 2"), bytes);
  EXPECT_EQ(heres.back(), std::make_pair(id, root / "Projects" / "Report.pdf 2"));
  // A promise is used up by its delivery and leaves the table.
  EXPECT_EQ(table.size(), 0u);
  EXPECT_TRUE(hasLog("Halvo Cloud: drag out of item " + CloudExport::tag(id) + " let go (to a folder a drag chose)"));

  // A second drop while the first is going: code 2 at once, the first goes on.
  service.tamperParts = 100;
  // Two promises for the same item. The first started marks the item as going, so the order of the
  // two spawns decides which one is turned away.
  const auto second = table.add(report), third = table.add(report);
  // The outer optional tells that the delivery ended; the inner one is empty when it ended without
  // an error.
  std::optional<std::optional<CloudPromiseError>> a, b;
  platform::spawn(loop, table.deliver(second, *center, root / "Projects" / "x"), [&](std::optional<CloudPromiseError> e) { a = e; });
  platform::spawn(loop, table.deliver(third, *center, root / "Desktop" / "x"), [&](std::optional<CloudPromiseError> e) { b = e; });
  loop.runUntil([&] { return a && b; }, std::chrono::seconds(60));
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(*b);
  EXPECT_EQ((*b)->code, 2);
  EXPECT_EQ((*b)->description, "Halvo is still getting this item back. Let it finish, then try again.");
  ASSERT_TRUE(*a);
  // Code 1 is a get back that ran and failed, with the sentence that the item's row shows; code 2
  // is one that never began because the item was busy.
  EXPECT_EQ((*a)->code, 1);
  EXPECT_EQ((*a)->domain, "Halvo Cloud");
  EXPECT_EQ((*a)->description, state(id)->failure->sentence);

  // Try again goes into the same folder the drag chose.
  service.tamperParts = 0;
  // The folder is remembered with the item, so trying again does not fall back to Downloads. Two
  // names are taken there by now, which gives the 3.
  center->perform(*state(id)->failure, report);
  loop.runUntil([&] { return state(id) && state(id)->kind == CloudGetBackCenter::State::Case::done; }, std::chrono::seconds(60));
  EXPECT_EQ(state(id)->url, root / "Projects" / "Report.pdf 3");
  // A new get back from the screen goes into Downloads.
  bool eachDone = false;
  platform::spawn(loop, center->getBackEach({report}), [&] { eachDone = true; });
  loop.runUntil([&] { return eachDone; }, std::chrono::seconds(60));
  // The name has no number, because Downloads is still empty: the drags wrote into Projects only.
  EXPECT_EQ(state(id)->url, downloads() / "Report.pdf");
}

// A receiver that takes the file's URI: the file is fetched to the very cache path the
// URI names, even over what an earlier run left there, and it becomes neither the item's
// place nor its copy on this computer.
TEST_F(CloudGetBackCenterTest, ADeliveryIntoTheCachesLandsAtItsPathAndIsNotRemembered) {
  const std::string bytes = patterned(3000, 5);
  writeFile(files() / "Résumé.pdf", bytes);
  snapshots = false;
  const std::string id = keepOne(files() / "Résumé.pdf");
  const auto resume = item(id, "Résumé.pdf", 3000);
  const fs::path cache = root / "caches" / "Dragged out" / "cloud-1-x";
  fs::create_directories(cache);
  writeFile(cache / "Résumé.pdf", "left by an earlier run");

  CloudPromiseTable table;
  const auto promise = table.add(resume);
  // The last argument says that the receiver was given the file's URI. The exact path is then
  // binding, so the file there is replaced where the drop above took a numbered name.
  auto delivered = run(table.deliver(promise, *center, cache / "Résumé.pdf", true));
  ASSERT_TRUE(delivered);
  EXPECT_EQ(*delivered, std::nullopt) << (*delivered)->description;
  EXPECT_EQ(readAll(cache / "Résumé.pdf"), bytes);
  EXPECT_EQ(std::distance(fs::directory_iterator(cache), fs::directory_iterator()), 1) << "no numbered copy beside it";
  EXPECT_TRUE(heres.empty()) << "a cache copy is no copy on this computer";
  EXPECT_FALSE(center->places.peek().contains(id)) << "the next get back still goes to Downloads";
  EXPECT_EQ(state(id), std::nullopt) << "the row shows no landing in the caches";
  EXPECT_TRUE(hasLog("Halvo Cloud: drag out of item " + CloudExport::tag(id) +
                     " let go on a receiver that takes its URI (fetched into the caches)"));
}

TEST(CloudDragOutTest, ContentTypesAndTheLivePromises) {
  CloudShelfItem folder;
  folder.id = "id";
  folder.name = "Album";
  folder.isFolder = true;
  EXPECT_EQ(CloudDragOut::contentType(folder), "inode/directory");
  CloudShelfItem unnamed;
  unnamed.id = "id";
  // An item without a name still needs one to show and a type to offer: Untitled, and the general
  // type for plain bytes.
  EXPECT_EQ(CloudDragOut::shownName(unnamed), "Untitled");
  EXPECT_EQ(CloudDragOut::contentType(unnamed), "application/octet-stream");
  EXPECT_EQ(CloudDragOut::promiseError(CloudGetBackCenter::State::landed("/a")), std::nullopt);
  // An item without a state gets the same code as one still under way; only a landed item gives no
  // error.
  EXPECT_EQ(CloudDragOut::promiseError(std::nullopt)->code, 2);
  EXPECT_EQ(CloudDragOut::promiseError(CloudGetBackCenter::State::going(1, 2))->code, 2);

  // Ten drags that ended without a drop: the tenth finds the nine gone.
  CloudPromiseTable table;
  std::vector<std::uint64_t> ids;
  for (int i = 0; i < 9; ++i) {
    ids.push_back(table.add(folder));
    // Ending a drag does not take the promise away at once. It only becomes one that may be
    // cleared when a later promise is added.
    table.dragEnded(ids.back());
  }
  const auto tenth = table.add(folder);
  EXPECT_EQ(table.size(), 1u);
  EXPECT_TRUE(table.find(tenth));
  // One still dragged when the table fills stays.
  for (int i = 0; i < 8; ++i) table.dragEnded(table.add(folder));
  (void)table.add(folder);
  // The tenth has not ended, and the eight after it have. Adding one more clears those eight and
  // leaves two, the tenth and the newest.
  EXPECT_TRUE(table.find(tenth)) << "a promise still being dragged was dropped";
  EXPECT_EQ(table.size(), 2u);
}

}  // namespace
}  // namespace halvo::test
