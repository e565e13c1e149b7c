// Prepare to Share: a plain file goes as it is, anything else as one zip named after what
// is in it, under a free name; gone items and links are left out and never followed; the
// room check, the cloud wait, a cancel and an archiver failure each end the run cleanly,
// leaving no working folder behind.
#include <gtest/gtest.h>

#include <fstream>

#include "features/share/PrepareToShare.hpp"
#include "platform/Process.hpp"
#include "platform/tests/ScopedLocale.hpp"
#include "platform/tests/TempDir.hpp"

namespace halvo {
namespace {

namespace fs = std::filesystem;
using namespace PrepareToShare;

// Drives prepare through fake doors in a temporary folder: free space, clock, cloud and archiver
// answer as each case says, while the picks and the finished zip are real files. A case writes
// picks under `in`, replaces the doors it needs, calls run, then checks the result against
// `steps`, `archived` and whatever is left in `out`. The constructor creates `in` but not `out`,
// so a case can tell whether a run wrote anything. Doors not set here stay empty, and calling an
// empty std::function throws. The tests of names and archiver messages need no fixture, and one
// case swaps in the live doors.
struct ShareFixture : ::testing::Test {
  platform::testing::TempDir dir;
  fs::path in = dir / "in";
  fs::path out = dir / "ShelfDrops";
  ShareCancel cancel;
  std::vector<Step> steps;
  Doors doors = fakeDoors();
  std::vector<fs::path> archived;  // what the fake archiver was asked to pack

  ShareFixture() { fs::create_directories(in); }

  Doors fakeDoors() {
    Doors d;
    // None means the free space is unknown. Cases that keep this door still expect a finished zip,
    // so an unknown amount must not stop a run.
    d.freeSpace = [](const fs::path&) { return std::optional<std::int64_t>(); };
    // Lists just the top level of the working folder. It has to write a file at the zip path,
    // because cases look for the finished zip on disk; returning no reason means success.
    d.archive = [this](const fs::path& folder, const fs::path& zip, ShareCancel&) -> std::optional<std::string> {
      for (const auto& e : fs::directory_iterator(folder)) archived.push_back(e.path().filename());
      std::ofstream(zip) << "zip";
      return std::nullopt;
    };
    return d;
  }
  // Four bytes unless told otherwise; the full-disk case relies on this for its total of 8.
  fs::path file(const std::string& name, std::size_t bytes = 4) {
    std::ofstream(in / name) << std::string(bytes, 'x');
    return in / name;
  }
  platform::Result<Made, Failure> run(const std::vector<fs::path>& picks) {
    return prepare(picks, out, doors, cancel, [this](const Step& s) { steps.push_back(s); });
  }
  std::vector<std::string> leftInDestination() const {
    std::vector<std::string> names;
    // With an error code, a destination that was never created reads as an empty list instead of
    // throwing. Hidden entries are listed too, so a leftover working folder shows whatever its
    // name.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(out, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static Failure::Case failureOf(const platform::Result<Made, Failure>& r) { return r.error().kind; }
};

TEST(PrepareToShareNames, ZipAndCopyNamesFollowWhatIsInside) {
  const struct {
    const char* name;
    bool keepsExtension;
    std::size_t count;
    const char* base;
  } cases[] = {
      {"Notes.txt", false, 3, "Notes and 2 more"}, {".hidden", false, 1, "hidden"},
      {"...", false, 1, "Shared files"},          {"Photos.2024", true, 1, "Photos.2024"},
      {"a\tb.txt", false, 1, "a b"},               {"a/b", true, 1, "a-b"},
      // Unicode's white space at either end: a figure space, a narrow no-break space.
      {"\u2007Notes\u202F.txt", false, 1, "Notes"}, {"\u202F.\u2007hidden", true, 1, "hidden"},
  };
  // The count includes the first pick: 3 gives "and 2 more", and 1 adds nothing. A name with
  // nothing usable left, such as "...", falls back to "Shared files".
  for (const auto& c : cases) EXPECT_EQ(zipBaseName(c.name, c.keepsExtension, c.count), c.base) << c.name;

  // Accented letters count with their decomposed bytes: "é" is 3 bytes decomposed.
  std::string many;
  // 100 of these take 200 bytes composed, which would fit below 248 even with the suffix, but 300
  // decomposed. The cut below therefore happens only if the decomposed form is measured.
  for (int i = 0; i < 100; ++i) many += "\u00e9";
  const auto cut = zipBaseName(many + ".txt", false, 4);
  // The cut falls in the first name, never in the suffix, so the number of other picks stays
  // readable.
  EXPECT_TRUE(cut.ends_with("\u2026 and 3 more")) << cut;
  EXPECT_TRUE(nameFits(cut, ""));
  EXPECT_FALSE(nameFits(cut + "\u00e9", ""));

  // A long name is cut between whole characters: no half flag, no letter without its
  // accent, no broken joined emoji; and as late as still fits.
  for (const std::string unit : {"\U0001F1EB\U0001F1F7", "e\u0301", "\U0001F469\u200D\U0001F4BB"}) {
    SCOPED_TRACE(unit);
    std::string name;
    for (int i = 0; i < 100; ++i) name += unit;
    const auto base = zipBaseName(name, true, 1);
    ASSERT_TRUE(base.ends_with("\u2026")) << base;
    const auto kept = base.substr(0, base.size() - std::string("\u2026").size());
    ASSERT_FALSE(kept.empty());
    // Rebuilds the kept text from whole units until it is at least as long. A cut inside a unit
    // leaves `whole` longer than `kept`, and the comparison fails.
    std::string whole;
    while (whole.size() < kept.size()) whole += unit;
    EXPECT_EQ(kept, whole) << "cut inside a character";
    EXPECT_TRUE(nameFits(base, ""));
    // One more unit must overflow. With flags, 30 units and the three-byte ellipsis make 243
    // bytes, which fits; 31 units make 251, which does not.
    EXPECT_FALSE(nameFits(kept + unit + "\u2026", ""));
  }

  // The set carries over from call to call, so every expectation down to "strasse 2.pdf" depends
  // on the names handed out before it.
  std::set<std::string> used;
  EXPECT_EQ(copyName("Report.pdf", false, used), "Report.pdf");
  EXPECT_EQ(copyName("report.pdf", false, used), "report 2.pdf");
  // Number 2 is already taken by "report 2.pdf", whose key ignores case, so the search moves on to
  // 3.
  EXPECT_EQ(copyName("Report.pdf", false, used), "Report 3.pdf");
  EXPECT_EQ(copyName("Build.12", true, used), "Build.12");
  // With the extension kept, ".12" is part of the name and the number goes after it, not before it
  // as with "report 2.pdf".
  EXPECT_EQ(copyName("Build.12", true, used), "Build.12 2");
  EXPECT_EQ(copyName("Caf\u00e9", true, used), "Caf\u00e9");
  EXPECT_EQ(copyName("CAFE\u0301", true, used), "CAFE\u0301 2") << "composed and decomposed forms are one name";
  // Names are one when they lower-case alike, not when they only fold alike.
  EXPECT_EQ(copyName("Stra\u00DFe.pdf", false, used), "Stra\u00DFe.pdf");
  EXPECT_EQ(copyName("STRASSE.pdf", false, used), "STRASSE.pdf");
  EXPECT_EQ(copyName("strasse.pdf", false, used), "strasse 2.pdf");

  // One name whatever the user's language: Turkish lowers "I" to a dotless "ı".
  for (const char* language : {"en_US", "tr_TR", "az_AZ", "lt_LT"}) {
    platform::testing::ScopedLocale user(language);
    // A new set for each language, or the names from the previous pass would already be taken.
    std::set<std::string> names;
    EXPECT_EQ(copyName("INVOICE.pdf", false, names), "INVOICE.pdf") << language;
    EXPECT_EQ(copyName("invoice.pdf", false, names), "invoice 2.pdf") << language;
    // Lithuanian rules lower "Ì" to an i that keeps its dot under the accent. A key built by the
    // user's language would then differ from that of "ì", and the second name would pass without a
    // number.
    EXPECT_EQ(copyName("\u00CCNDICE", true, names), "\u00CCNDICE") << language;
    EXPECT_EQ(copyName("\u00ECndice", true, names), "\u00ECndice 2") << language;
  }

  EXPECT_EQ(countText(0, false), "0 files");
  EXPECT_EQ(countText(1, true), "1 item");
  // Sizes use decimal units, so 12,345 bytes read as 12 KB.
  EXPECT_EQ((Step{Step::Kind::zipping, 3, false, 12'345}.line()), "Zipping 3 files, 12 KB");
  EXPECT_EQ((Step{Step::Kind::downloading, 1, false, 0}.line()), "Downloading 1 file from iCloud");
}

TEST_F(ShareFixture, OnePlainFileGoesAsItIsAndNothingIsWritten) {
  const auto notes = file("Notes.txt");
  const auto gone = in / "gone.txt";
  // The second path is another spelling of the first, so the two must count as one pick; counted
  // as two, they would become a zip. The missing file does not force a zip either, it is just
  // reported as left out.
  auto made = run({notes, in / "." / "Notes.txt", gone});
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, (Made{Made::AsIs{notes, LeftOut{{"gone.txt"}, {}}}}));
  EXPECT_FALSE(fs::exists(out));
  EXPECT_TRUE(archived.empty());
}

TEST_F(ShareFixture, SeveralPicksBecomeOneZipNamedAfterTheFirstUnderAFreeName) {
  auto made = run({file("Notes.txt", 10), file("b.txt", 20), file("c.txt", 30)});
  ASSERT_TRUE(made) << made.error().logReason();
  const auto& zip = std::get<Made::Zip>(made->made);
  EXPECT_EQ(zip.url, out / "Notes and 2 more.zip");
  EXPECT_EQ(zip.count, 3u);
  EXPECT_FALSE(zip.items);
  EXPECT_EQ(zip.bytes, 60);
  // The gathering step carries no size; the zipping step has the total of the picks, 10 + 20 + 30
  // = 60. Only these two steps appear, since nothing had to be downloaded.
  EXPECT_EQ(steps, (std::vector<Step>{{Step::Kind::gathering, 3, false, 0}, {Step::Kind::zipping, 3, false, 60}}));
  EXPECT_EQ(leftInDestination(), (std::vector<std::string>{"Notes and 2 more.zip"})) << "no working folder stays";

  fs::create_directories(in / "Notes");
  std::ofstream(in / "Notes" / "a") << "a";
  // Takes both the plain name and number 2, so the finished zip must go to 3 and leave the older
  // files alone.
  std::ofstream(out / "Notes.zip") << "old";
  std::ofstream(out / "Notes 2.zip") << "old";
  made = run({in / "Notes"});
  ASSERT_TRUE(made);
  EXPECT_EQ(std::get<Made::Zip>(made->made).url, out / "Notes 3.zip") << "one folder is zipped too";
  EXPECT_TRUE(std::get<Made::Zip>(made->made).items);
}

TEST_F(ShareFixture, LinksAreLeftOutAndNeverFollowed) {
  const auto secret = file("secret.txt");
  fs::create_symlink(secret, in / "picked-link");
  fs::create_directories(in / "Folder");
  std::ofstream(in / "Folder" / "own.txt") << "own";
  // A relative target that stays within the folder, so it still works in the copy. The next two
  // point outside the folder, one at a real file and one at nothing.
  fs::create_symlink("own.txt", in / "Folder" / "inside");
  fs::create_symlink(secret, in / "Folder" / "outside");
  fs::create_symlink(in / "nowhere", in / "Folder" / "dangling");
  fs::path packed;
  // The checks run inside the archiver because the working folder exists only during the run; once
  // prepare returns there is nothing left to look at.
  doors.archive = [&](const fs::path& folder, const fs::path& zip, ShareCancel&) -> std::optional<std::string> {
    std::error_code ec;
    EXPECT_TRUE(fs::is_symlink(folder / "Folder" / "inside")) << "a link inside the folder stays a link";
    // symlink_status looks at the link itself. Plain exists follows it, and would call the
    // dangling link absent even if it had been copied.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "Folder" / "outside", ec)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "Folder" / "dangling", ec)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "picked-link", ec)));
    std::ofstream(zip) << "zip";
    return std::nullopt;
  };
  auto made = run({in / "picked-link", in / "Folder"});
  ASSERT_TRUE(made) << made.error().logReason();
  // The picked link comes first, then the links cut from the copy, named by their path from the
  // picked folder. "dangling" precedes "outside" although it was created later.
  EXPECT_EQ(std::get<Made::Zip>(made->made).leftOut,
            (LeftOut{{}, {"picked-link", "Folder/dangling", "Folder/outside"}}));
  EXPECT_TRUE(fs::exists(secret));

  // One link among gone items is enough for onlyLinks; allGone is for picks where nothing at all
  // was found.
  const auto only = run({in / "picked-link", in / "gone"});
  ASSERT_FALSE(only);
  EXPECT_EQ(only.error().kind, Failure::Case::onlyLinks);
  EXPECT_EQ(only.error().url, in / "picked-link");
  EXPECT_EQ(only.error().logReason(), "only links were picked, and links are never followed: \u2039picked-link\u203a");
  EXPECT_EQ(failureOf(run({in / "gone"})), Failure::Case::allGone);
}

TEST_F(ShareFixture, TheRoomCheckKeepsAReserveBeforeAnythingIsCopied) {
  const std::vector<fs::path> picks{file("a", 100), file("b", 200)};
  // The picks total 300 bytes, so 52,429,100 free bytes are just enough and one byte less is
  // refused.
  for (const auto& [free, fits] : std::vector<std::pair<std::int64_t, bool>>{
           {300 + kRoomReserveBytes - 1, false}, {300 + kRoomReserveBytes, true}}) {
    doors.freeSpace = [free = free](const fs::path&) { return std::optional<std::int64_t>(free); };
    archived.clear();
    // Clears the destination so that finding it absent afterwards says something about this run.
    fs::remove_all(out);
    auto made = run(picks);
    EXPECT_EQ(bool(made), fits) << free;
    if (!fits) {
      // `needs` is the estimate alone, 300, without the reserve; `free` is what the door reported.
      EXPECT_EQ(made.error(), (Failure{Failure::Case::diskFull, {}, "checked before zipping", 300, free, {}}));
      EXPECT_TRUE(archived.empty());
      EXPECT_FALSE(fs::exists(out)) << "nothing was written";
      EXPECT_EQ(made.error().logReason(), "no room for the zip: needs about 300 bytes, 52.4 MB free; checked before zipping");
    }
  }
}

TEST_F(ShareFixture, ACancelOrAnArchiverFailureEndsTheRunAndLeavesNoWorkingFolder) {
  const std::vector<fs::path> picks{file("a"), file("b")};
  const struct {
    const char* name;
    bool cancels;
    // What the archiver returns: a reason, or none for success. In the first case the cancel
    // outranks the reason "killed", and in the last it outranks a finished archive.
    std::optional<std::string> why;
    Failure::Case kind;
    // Empty means the log text is not compared.
    const char* logged;
  } cases[] = {
      {"a cancel during the archive", true, "killed", Failure::Case::cancelled, "cancelled by the person"},
      {"a full disk, in any case", false, "zip I/O error: No Space Left on device", Failure::Case::diskFull, ""},
      {"another failure", false, "zip error: Nothing to do!", Failure::Case::zipFailed, "zip failed: zip error: Nothing to do!"},
      {"a cancel noticed after the archive", true, std::nullopt, Failure::Case::cancelled, "cancelled by the person"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A cancel flag has no way back, so each case gets its own; the fixture's would stay set for
    // the cases after it.
    ShareCancel fresh;
    doors.archive = [&](const fs::path&, const fs::path& zip, ShareCancel& cx) {
      // Written before the door fails or cancels, so there is a partial zip for the run to clear
      // away.
      std::ofstream(zip) << "half";
      if (c.cancels) cx.cancel();
      return c.why;
    };
    auto made = prepare(picks, out, doors, fresh);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().kind, c.kind);
    if (*c.logged) {
      EXPECT_EQ(made.error().logReason(), c.logged);
    }
    if (c.kind == Failure::Case::diskFull) {
      // Two picks of four bytes each: the estimate is reported even when the archiver, not the
      // room check, found the disk full.
      EXPECT_EQ(made.error().needs, 8);
    }
    EXPECT_TRUE(leftInDestination().empty()) << "neither the partial zip nor the working folder stays";
  }
}

TEST_F(ShareFixture, TheCloudWaitGivesUpOnlyAfterItsPatienceWithoutProgress) {
  const std::vector<fs::path> picks{file("a"), file("b"), file("c")};
  auto clock = std::chrono::system_clock::time_point{};
  std::set<fs::path> downloaded;
  std::map<fs::path, int> finishesAt;  // pause count at which each file arrives
  int pauses = 0;
  doors.iCloud.placeholders = [&](const std::vector<fs::path>&) { return std::vector<fs::path>{picks[0], picks[1]}; };
  doors.iCloud.startDownload = [](const fs::path&) { return std::optional<std::string>(); };
  doors.iCloud.isDownloaded = [&](const fs::path& p) { return finishesAt.contains(p) && pauses >= finishesAt[p]; };
  doors.iCloud.downloadError = [](const fs::path&) { return std::optional<std::string>(); };
  doors.now = [&] { return clock; };
  doors.iCloudPatience = 120;
  doors.iCloudPoll = 0.5;
  // Time moves only here, half a second a pause, so minutes of waiting take no real time and the
  // number of pauses is exact.
  doors.pause = [&](double s) {
    ++pauses;
    clock += std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(s));
  };
  // The first arrives after 100 s, the second 100 s later: each arrival restarts the wait.
  finishesAt = {{picks[0], 200}, {picks[1], 400}};
  ASSERT_TRUE(run(picks));
  EXPECT_EQ(steps.front(), (Step{Step::Kind::downloading, 2, false, 0}));
  // The second step already shows one file left: a step is sent when the number changes, not at
  // every poll.
  EXPECT_EQ(steps[1], (Step{Step::Kind::downloading, 1, false, 0}));

  // The first file is far out of reach, and the second has no entry, so it never arrives.
  finishesAt = {{picks[0], 1'000'000}};
  pauses = 0;
  auto stuck = run(picks);
  ASSERT_FALSE(stuck);
  EXPECT_EQ(stuck.error().kind, Failure::Case::stillInICloud);
  EXPECT_EQ(stuck.error().names, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(stuck.error().why, "no file finished downloading in 120 s");
  // 240 pauses make exactly 120 s, which is not yet past the patience; the 241st makes 120.5 s and
  // ends the wait.
  EXPECT_EQ(pauses, 241) << "just past the patience";

  // This pause does not move the clock, so the patience cannot run out and only the cancel can end
  // the wait. It comes last because the fixture's flag stays set.
  doors.pause = [&](double) { cancel.cancel(); };
  EXPECT_EQ(failureOf(run(picks)), Failure::Case::cancelled) << "a cancel is noticed after the pause";
}

TEST_F(ShareFixture, TheLiveArchiverZipsTheFolderContentsAndStopsOnCancel) {
  // Runs the real `zip`, and `unzip` below, so both must be installed.
  doors = liveDoors();
  fs::create_directories(in / "Folder");
  std::ofstream(in / "Folder" / "inner.txt") << "inner";
  auto made = run({file("Notes.txt"), in / "Folder"});
  ASSERT_TRUE(made) << made.error().logReason();
  const auto zip = std::get<Made::Zip>(made->made).url;
  EXPECT_EQ(zip, out / "Notes and 1 more.zip");
  platform::ProcessOptions list;
  list.executable = "unzip";
  // -Z1 prints bare entry names, one a line, which is why the searches below end in a line break.
  list.arguments = {"-Z1", zip.string()};
  auto listed = platform::runProcess(list);
  ASSERT_TRUE(listed);
  const std::string names(listed->standardOutput.begin(), listed->standardOutput.end());
  EXPECT_NE(names.find("Notes.txt\n"), std::string::npos) << names;
  EXPECT_NE(names.find("Folder/inner.txt\n"), std::string::npos) << "the working folder is not a level: " << names;

  ShareCancel early;
  early.cancel();
  // Calls the door directly, so the archiver itself has to notice the flag, with no check in
  // prepare to catch it first.
  auto stopped = doors.archive(in, out / "x.zip", early);
  EXPECT_TRUE(stopped.has_value()) << "a cancel made before the archiver started still stops it";
}

TEST(ShareArchiverFailure, TheReasonIsTheLastNonEmptyLineOfStandardError) {
  struct Case {
    const char* what;
    std::string standardError;
    std::string reason;
  };
  // Lines are not trimmed: one holding two spaces is a reason like any other. The status is used
  // only when no line has any characters.
  const std::vector<Case> cases = {
      {"several lines give the last", "zip warning: one\nzip error: Nothing to do!\n", "zip error: Nothing to do!"},
      {"a trailing empty line is ignored", "first\nlast\n\n", "last"},
      {"CR LF ends one line", "first\r\nlast\r\n", "last"},
      {"a line of spaces is not empty", "reason\n  \n", "  "},
      {"a Unicode line separator splits", "first\xe2\x80\xa8second\xc2\x85", "second"},
      {"a form feed splits", "first\fsecond", "second"},
      {"bad bytes become replacement characters", "bad \xff byte\n", "bad \xef\xbf\xbd byte"},
      {"nothing written gives the status", "", "zip stopped with status 12"},
      {"only line breaks give the status", "\n\r\n\xe2\x80\xa9", "zip stopped with status 12"},
  };
  for (const auto& c : cases) {
    // Copied byte for byte, so the lone 0xFF reaches the decoder as it is.
    const platform::Bytes bytes(c.standardError.begin(), c.standardError.end());
    EXPECT_EQ(archiverFailure(bytes, 12), c.reason) << c.what;
  }
}

}  // namespace
}  // namespace halvo
