/*
 * Checks the plain records and rules behind a Cloud export, with no service, loop or engine
 * running: values go in, and returned values, exact texts or files on disk are compared. Names are
 * cleaned and numbered, room and cost are read, a progress value is turned into steps, and the
 * resume journal is written and read back. That journal spans two files, current.json with the
 * last whole save and current.done with the ids added since, so the order of save, saveDone and
 * remove decides what load returns. Sentences are compared letter by letter, so rewording one
 * means changing it here too.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "cloud/CloudExportNames.hpp"
#include "cloud/CloudExportRecords.hpp"
#include "cloud/CloudFailure.hpp"
#include "platform/DurableFile.hpp"
#include "platform/tests/TempDir.hpp"

namespace halvo::test {
namespace {

using State = DropStep::State;
using Stage = CloudExportProgress::Stage;

TEST(CloudExportNames, CleanNamesAndPaths) {
  // The cut to 120 characters applies only to a name that is too long in bytes: 300 x's come back
  // as 120, while 255 y's, also more than 120 characters, fit and stay whole. The name with a zero
  // byte is built with its length, because a plain literal would end at that byte.
  struct Case {
    std::string name, clean;
  } cases[] = {
      {"a/b", "a-b"},
      {"", "Untitled"},
      {"..", "Untitled"},
      {".", "Untitled"},
      {"...", "..."},
      {std::string("a\0b", 3), "ab"},
      {std::string(300, 'x'), std::string(120, 'x')},
      {std::string(255, 'y'), std::string(255, 'y')},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanExportName(c.name), c.clean) << c.name;
  std::string wide;
  for (int i = 0; i < 86; ++i) wide += "\u20AC";  // 258 bytes
  // 258 bytes would not fit one name: the cut keeps what fits, 85 of the 86.
  EXPECT_EQ(cleanExportName(wide), wide.substr(0, 85 * 3));
  // 120 four-byte characters would pass what one name may hold: the cut stops within it.
  std::string emoji;
  // 130 characters of four bytes are 520 bytes, and the usual cut to 120 would still leave 480, so
  // here the byte limit has to decide.
  for (int i = 0; i < 130; ++i) emoji += "\U0001F600";
  std::string cut = cleanExportName(emoji);
  EXPECT_LE(cut.size(), kCloudNameMaxBytes);
  // A remainder would mean that the cut went through the middle of a four-byte character and left
  // invalid UTF-8.
  EXPECT_EQ(cut.size() % 4, 0u);
  // Dot segments are dropped, not resolved: a/../b keeps both a and b, where resolving would leave
  // only b. A path from a list can therefore never climb out of the folder it is joined to.
  EXPECT_EQ(cleanRelativePath("/Photos//2024/./../x"), (std::vector<std::string>{"Photos", "2024", "x"}));
  EXPECT_EQ(cleanRelativePath("a/../b/c.txt"), (std::vector<std::string>{"a", "b", "c.txt"}));
  EXPECT_TRUE(cleanRelativePath("/../.").empty());
}

TEST(CloudExportNames, FreeAndUniqueNames) {
  platform::testing::TempDir root;
  // freeName only looks at the disk and reserves nothing. The folder takes the plain name and a
  // file takes " 2", so the next answer is " 3"; the kind of entry makes no difference. The number
  // goes after the extension here (Report.pdf 2), unlike in uniqueFileName below.
  EXPECT_EQ(freeName(root.path(), "Halvo Cloud 18 Dec 2026"), "Halvo Cloud 18 Dec 2026");
  std::filesystem::create_directory(root / "Halvo Cloud 18 Dec 2026");
  std::ofstream(root / "Halvo Cloud 18 Dec 2026 2") << "x";
  EXPECT_EQ(freeName(root.path(), "Halvo Cloud 18 Dec 2026"), "Halvo Cloud 18 Dec 2026 3");
  std::filesystem::create_symlink(root / "nowhere", root / "Report.pdf");  // a dangling link still takes the name
  EXPECT_EQ(freeName(root.path(), "Report.pdf"), "Report.pdf 2");
  // Where nothing can be told of any name (a file in place of the folder, a folder that may
  // not be searched), the name comes back as it is: the write then fails with its reason.
  EXPECT_EQ(freeName(root / "Halvo Cloud 18 Dec 2026 2", "Report.pdf"), "Report.pdf");
  std::filesystem::create_directory(root / "shut");
  // Reading without the search right lets the folder be listed but no name in it be looked up. Run
  // as root the mode has no effect, yet the folder is empty, so the plain name is the right answer
  // then as well.
  std::filesystem::permissions(root / "shut", std::filesystem::perms::owner_read);
  EXPECT_EQ(freeName(root / "shut", "Report.pdf"), "Report.pdf");
  std::filesystem::permissions(root / "shut", std::filesystem::perms::owner_all);

  // The set holds lower-case names, and uniqueFileName adds what it hands out. Notes.TXT folds to
  // notes.txt, which is taken, so the number goes in before the extension and notes 2.txt is held;
  // the next notes.txt meets both and gets 3. The caller keeps its own spelling.
  std::set<std::string> used{"notes.txt"};
  EXPECT_EQ(uniqueFileName("Notes.TXT", used), "Notes 2.TXT");
  EXPECT_TRUE(used.contains("notes 2.txt"));
  EXPECT_EQ(uniqueFileName("notes.txt", used), "notes 3.txt");
  EXPECT_EQ(uniqueFileName("README", used), "README");
  EXPECT_EQ(uniqueFileName("readme", used), "readme 2");
  // Letters beyond ASCII lose their case too: on a drive that ignores case these would be
  // one name.
  struct Clash {
    // The last field is the folded form of the numbered name, the one that must be in the set
    // afterwards; the first three are names as a user would see them.
    std::string first, second, numbered, held;
  } clashes[] = {
      {"été.txt", "Été.txt", "Été 2.txt", "été 2.txt"},
      {"ärger", "ÄRGER", "ÄRGER 2", "ärger 2"},
      {"ΣΟΦΙΑ.md", "σοφια.md", "σοφια 2.md", "σοφια 2.md"},
  };
  for (const Clash& c : clashes) {
    std::set<std::string> given;
    EXPECT_EQ(uniqueFileName(c.first, given), c.first);
    EXPECT_EQ(uniqueFileName(c.second, given), c.numbered) << c.second;
    EXPECT_TRUE(given.contains(c.held)) << c.second;
  }
  // The instant is exactly midnight UTC at the start of 18 December, so a zone west of it would
  // give the 17th. Passing the zone keeps the machine's own setting out of the result.
  EXPECT_EQ(exportFolderName(1'797'552'000'000, "UTC"), "Halvo Cloud 18 Dec 2026");
}

TEST(CloudExportNames, RoomSizeAndCost) {
  platform::testing::TempDir root;
  auto room = roomFacts(root.path());
  ASSERT_TRUE(room);
  EXPECT_GT(room->free, 0);
  EXPECT_FALSE(room->volume.empty());
  // A volume other than the startup one, without a label, is named where it is mounted (a
  // RAM disk at /dev/shm is one where there is one), never "this Mac".
  if (auto shm = roomFacts("/dev/shm"); shm && !shm->startup) {
    // The folder asked about lies two levels below the mount, so a name taken from the path
    // instead of the mount would differ from the one for /dev/shm itself.
    std::filesystem::create_directories("/dev/shm/" + root.path().filename().string() + "-deep/a");
    const auto deep = roomFacts("/dev/shm/" + root.path().filename().string() + "-deep/a");
    // This folder is outside the temporary root, so it is removed before the assertions: one that
    // returned early would leave it behind.
    std::filesystem::remove_all("/dev/shm/" + root.path().filename().string() + "-deep");
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->volume, shm->volume);
    EXPECT_NE(deep->volume, "this Mac");
  }
  EXPECT_EQ(roomFacts(root / "missing"), std::nullopt);
  std::ofstream(root / "f") << "12345";
  EXPECT_EQ(fileSizeOnDisk(root / "f"), 5);
  EXPECT_EQ(fileSizeOnDisk(root / "g"), std::nullopt);

  CloudWire::Me me;
  me.usage.keptBytes = 2'500'000'000;
  const std::int64_t now = 1'797'552'000'000;
  // A free export is due from this very millisecond on, so equal times are still free. The date
  // after it is 90 days from 18 December: 13 days to the month's end, 31, 28 and then 18 March.
  me.nextFreeExportAt = now;
  EXPECT_EQ(exportCost(me, now, "UTC"),
            (CloudExportCost{"Free. It doesn't count toward Read this month.",
                             "One is free every 90 days: the next one is from Thu 18 Mar.", false}));
  // One millisecond later the export counts. The free one is then due later the same day, which is
  // why the text names 18 December, today's date.
  me.nextFreeExportAt = now + 1;
  EXPECT_EQ(exportCost(me, now, "UTC"), (CloudExportCost{"This one counts toward Read this month: 2.5 GB.",
                                                         "The next free one is from Fri 18 Dec.", true}));
}

// A baseline of one file and no bytes, from which each use changes only the fields it is about.
// The zero total is what lets the steps be checked for a division by zero.
CloudExportProgress progressAt(Stage stage) {
  CloudExportProgress p;
  p.stage = stage;
  p.folderName = "Halvo Cloud 18 Dec 2026";
  p.place = "Downloads";
  p.volume = "Data";
  p.free = 5'000'000'000;
  p.items = 1;
  p.files = 1;
  p.bytes = 0;
  return p;
}

TEST(CloudExportRecords, StepsFollowTheStage) {
  auto list = progressAt(Stage::list);
  // More items listed than the announced two: the total shown is raised to three, so the step
  // never reads "3 of 2".
  list.listed = 3;
  list.items = 2;
  auto steps = cloudExportSteps(list);
  ASSERT_EQ(steps.size(), 5u);
  EXPECT_EQ(steps[0].title, "Checking room on this Mac");  // Downloads never names its volume
  EXPECT_EQ(steps[0].state, State::done);
  EXPECT_EQ(steps[0].detail, "5.0 GB free");
  EXPECT_EQ(steps[1].state, State::now);
  EXPECT_EQ(steps[1].detail, "3 of 3 items");
  EXPECT_EQ(steps[2].title, "Downloading 0 of 1 files");
  EXPECT_EQ(steps[4].state, State::todo);

  auto down = progressAt(Stage::down);
  // A place other than Downloads is named by its volume in the first step, so the title changes
  // from this Mac to Data.
  down.place = "Backups";
  down.stopped = true;
  down.nowName = "Photos";
  down.nowFiles = 12;
  down.nowDone = 5;
  down.files = 40;
  down.doneBytes = 10;
  steps = cloudExportSteps(down);
  EXPECT_EQ(steps[0].title, "Checking room on Data");
  EXPECT_EQ(steps[1].detail, "1 item, 40 files");
  EXPECT_EQ(steps[2].sub, "Stopped at Photos, 5 of 12 files");
  EXPECT_EQ(steps[2].progress, 0.0);  // no bytes: no division
  EXPECT_TRUE(cloudExportShortText(down).starts_with("Stopped, "));
  // Ten bytes done of five would be 2.0, so the fraction is capped at 1.0.
  down.bytes = 5;
  EXPECT_EQ(cloudExportSteps(down)[2].progress, 1.0);

  auto done = progressAt(Stage::done);
  steps = cloudExportSteps(done);
  for (const auto& s : steps) EXPECT_EQ(s.state, State::done);
  EXPECT_EQ(steps[4].sub, "In Downloads \u203A Halvo Cloud 18 Dec 2026");
  EXPECT_EQ(steps[3].detail, "every file matches");
  EXPECT_EQ(cloudExportShortText(done), "Downloaded");
}

TEST(CloudExportRecords, JournalReadsStrictlyAndSavesAtomically) {
  platform::testing::TempDir root;
  // Neither parent folder exists yet. Loading finds no journal and says so with an empty result,
  // and the first save has to make the folders.
  FileCloudExportJournal store(root / "Halvo" / "CloudExport" / "current.json");
  EXPECT_EQ(store.load(), std::nullopt);
  CloudExportJournal j{1, "AAAAAAAAAAAAAAAAAAAAAA", "/home/a/Downloads/Halvo Cloud 18 Dec 2026", "Downloads", {"f1", "f2"}};
  store.save(j);
  EXPECT_EQ(store.load(), j);
  // Unknown keys and another version number are accepted, but one missing field, one field of the
  // wrong type or one id that is no string refuses the whole journal. A half-read list of done
  // files would otherwise pass for the full one.
  struct Case {
    std::string json;
    bool reads;
  } cases[] = {
      {R"({"v":2,"exportId":"e","folder":"/f","place":"p","done":[],"extra":1})", true},
      {R"({"v":1,"exportId":"e","folder":"/f","place":"p"})", false},
      {R"({"v":"1","exportId":"e","folder":"/f","place":"p","done":[]})", false},
      {R"({"v":1,"exportId":"e","folder":"/f","place":"p","done":[1]})", false},
      {R"([1,2])", false},
      {"not json", false},
  };
  for (const auto& c : cases) EXPECT_EQ(CloudExportJournal::decode(c.json).has_value(), c.reads) << c.json;
  // Encoding writes only the known fields, so the extra key is gone, while the version that was
  // read stays 2.
  EXPECT_EQ(CloudExportJournal::decode(cases[0].json)->encoded(),
            R"({"v":2,"exportId":"e","folder":"/f","place":"p","done":[]})");
  store.remove();
  EXPECT_EQ(store.load(), std::nullopt);
  store.remove();  // a missing file is no failure
}

// Files done after the journal was saved whole are lines beside it: read back with it, a
// line cut short by a crash counts for nothing, and a whole save or a removal ends them.
TEST(CloudExportRecords, FilesDoneSinceTheLastSaveAreLinesReadBackWithTheJournal) {
  platform::testing::TempDir root;
  const auto file = root / "CloudExport" / "current.json";
  FileCloudExportJournal store(file);
  CloudExportJournal j{1, "AAAAAAAAAAAAAAAAAAAAAA", "/home/a/Downloads/Halvo Cloud", "Downloads", {"f1"}};
  store.save(j);
  for (const char* id : {"f2", "f3"}) {
    j.done.push_back(id);
    // saveDone is handed the whole journal with the new id already at its end, and puts only what
    // is new beside current.json.
    store.saveDone(j);
  }
  const std::string whole = platform::stringOf(*platform::readFile(file));
  EXPECT_EQ(store.load(), j);
  EXPECT_EQ(whole.find("f2"), std::string::npos) << "the journal itself is not written again";
  std::ofstream(root / "CloudExport" / "current.done", std::ios::app) << "f2\nf4";  // again, and one cut short
  // The second f2 is a whole line but already known, so it is not added twice. The f4 has no
  // newline after it, so its write counts as cut short and the file as not done.
  EXPECT_EQ(store.load(), j);
  store.save(j);
  // The whole save now contains f2 and f3, so the lines are no longer needed and the file goes.
  EXPECT_FALSE(std::filesystem::exists(root / "CloudExport" / "current.done"));
  EXPECT_EQ(store.load(), j);
  j.done.push_back("f5");
  // This makes the line file anew, so that the removal below has two files to clear. A leftover
  // would hand its ids to the next journal.
  store.saveDone(j);
  store.remove();
  EXPECT_EQ(store.load(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(root / "CloudExport" / "current.done"));
}

// A run of very many files makes a long journal and a long list of lines: both read back
// whole, so the resume is not lost.
TEST(CloudExportRecords, ALongJournalAndLongLinesReadBackWhole) {
  platform::testing::TempDir root;
  const auto file = root / "CloudExport" / "current.json";
  FileCloudExportJournal store(file);
  CloudExportJournal j{1, "AAAAAAAAAAAAAAAAAAAAAA", "/home/a/Downloads/Halvo Cloud", "Downloads", {}};
  constexpr std::size_t kIds = 18'000, kIdChars = 1'000;  // 18 MB of ids in each file
  for (std::size_t i = 0; i < kIds; ++i) j.done.push_back(std::to_string(i) + std::string(kIdChars, 'j'));
  store.save(j);
  ASSERT_GT(std::filesystem::file_size(file), 17'000'000u);
  std::string lines;
  // The letter d keeps these ids apart from the j ids of the journal; equal ones would be merged
  // and the count below would fall short.
  for (std::size_t i = 0; i < kIds; ++i) lines += std::to_string(i) + std::string(kIdChars, 'd') + "\n";
  std::ofstream(root / "CloudExport" / "current.done", std::ios::binary) << lines;
  auto read = store.load();
  ASSERT_TRUE(read);
  // 18,000 ids from the journal come first, then 18,000 from the lines in the order written, so
  // index 17,999 is the last journal id.
  ASSERT_EQ(read->done.size(), 2 * kIds);
  EXPECT_EQ(read->done[kIds - 1], j.done.back());
  EXPECT_EQ(read->done.back(), std::to_string(kIds - 1) + std::string(kIdChars, 'd'));
}

TEST(CloudExportRecords, FailureForACall) {
  // The two byte counts are what is done and what there is in all, shown in one shared unit:
  // 500,000,000 of 2,000,000,000 reads 0.5 of 2.0 GB.
  auto offline = failureForCall(CloudCallFailure::noAnswer(0, true), 500'000'000, 2'000'000'000, "Downloads");
  EXPECT_EQ(offline.sentence,
            "This Mac went offline at 0.5 of 2.0 GB. What's already in Downloads stays there, and Try now picks up where it "
            "left off.");
  EXPECT_EQ(offline.action, CloudExportFailure::Action::tryNow);
  EXPECT_TRUE(offline.resumable);
  CloudRefusal hold;
  hold.status = 403;
  // A hold is told by its code, and it leads to writing to us instead of to another try, since
  // trying again would meet the same answer.
  hold.rawCode = "hold";
  auto held = failureForCall(CloudCallFailure::refused(hold), 0, 0, "x");
  EXPECT_EQ(held.action, CloudExportFailure::Action::writeToUs);
  EXPECT_EQ(held.log, "Halvo Cloud: download everything paused (account on hold; the journal is kept)");
  auto other = failureForCall(CloudCallFailure::noAnswer(503), 0, 0, "x");
  EXPECT_EQ(other.sentence, std::string(kCloudNotAnsweringSentence));
  EXPECT_TRUE(other.log.ends_with("; the journal is kept)"));
}

// Stages and actions are stored by their text: each reads back from its own text only.
TEST(CloudExportRecords, StagesAndActionsReadOnlyFromTheirText) {
  using S = CloudExportProgress::Stage;
  using A = CloudExportFailure::Action;
  EXPECT_EQ(allCloudExportStages(), (std::array<S, 5>{S::room, S::list, S::down, S::check, S::done}));
  // The near misses matter as much as the matches: another case, a leading space, an empty text
  // and an unknown word all give no stage instead of a default one.
  struct StageCase {
    const char* text;
    std::optional<S> stage;
  } stages[] = {{"room", S::room},      {"list", S::list},      {"down", S::down},       {"check", S::check},
                {"done", S::done},      {"Done", std::nullopt}, {" room", std::nullopt}, {"", std::nullopt},
                {"kept", std::nullopt}};
  for (const StageCase& c : stages) EXPECT_EQ(cloudExportStageFromString(c.text), c.stage) << c.text;
  // Going from stage to text and back catches a text that was changed on one side only.
  for (S s : allCloudExportStages()) EXPECT_EQ(cloudExportStageFromString(toString(s)), s);

  struct ActionCase {
    const char* text;
    std::optional<A> action;
  } actions[] = {{"chooseFolder", A::chooseFolder},     {"tryNow", A::tryNow},
                 {"tryAgain", A::tryAgain},             {"useRecoveryKey", A::useRecoveryKey},
                 {"writeToUs", A::writeToUs},           {"freeSpace", A::freeSpace},
                 {"tryagain", std::nullopt},            {"openWiFi", std::nullopt},
                 {"", std::nullopt}};
  for (const ActionCase& c : actions) EXPECT_EQ(cloudExportActionFromString(c.text), c.action) << c.text;
}

}  // namespace
}  // namespace halvo::test
