// The downloads watcher over a real folder with its inotify watch, on a manual clock: a
// growing download on the notch with its speed, paused and gone with their lines, the
// done notice, Hide kept across a relaunch, a moved folder watched again, the polls only
// while something is followed, and the face's actions.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "features/downloads/DownloadManager.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/TempDir.hpp"

namespace halvo {
namespace {

namespace fs = std::filesystem;
using Content = DownloadManager::Content;
using State = DownloadManager::State;
using Action = DownloadManager::Action;

// Opening in append mode creates a missing file and keeps what an existing one holds, so a count
// of 0 makes an empty file. The stream closes on return, so the bytes can be read as soon as the
// call is over.
void append(const fs::path& p, std::size_t n) {
  std::ofstream out(p, std::ios::binary | std::ios::app);
  out << std::string(n, 'x');
}

// What the notch holds of the watcher's activities.
struct Notch {
  // Keyed by activity id: a later post with the same id replaces the earlier one, and an end
  // erases it. The posts list below only grows, so it still counts repeated posts and ones whose
  // activity has since ended.
  std::map<std::string, DownloadManager::Activity> shown;
  std::vector<DownloadManager::Activity> posts;
  std::optional<Content> content(const std::string& id) const {
    auto it = shown.find(id);
    return it == shown.end() ? std::nullopt : std::optional<Content>(it->second.content);
  }
  int postsOf(const std::string& id) const {
    return static_cast<int>(std::count_if(posts.begin(), posts.end(), [&](const auto& a) { return a.id == id; }));
  }
};

// Member order matters. The folder is built from home and the loop from the clock, so each must
// follow what it uses. The manager comes last and is released first, while the loop, defaults, log
// and notch that its seams refer to still exist.
struct DownloadsWatch : ::testing::Test {
  platform::testing::TempDir home;
  fs::path folder = home / "Downloads";
  // The clock starts at the system's current time cut to a whole second, and from then on it moves
  // when pass() advances it.
  platform::ManualClock clock{std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::vector<std::string> log;
  Notch notch;
  bool fresh = false;
  bool opens = true;
  std::vector<fs::path> opened, revealed;
  std::shared_ptr<DownloadManager> manager;

  DownloadsWatch() { fs::create_directories(folder); }
  ~DownloadsWatch() override {
    // The pointer stays null if a test fails before it makes a manager.
    if (manager) manager->stop();
  }

  // Starts from the loop-driven seams and replaces those a test has to observe or steer. The
  // lambdas capture the fixture and read its flags when called, so changing fresh or opens takes
  // effect on a manager that already exists.
  DownloadManager::Seams seams() {
    auto s = DownloadManager::loopSeams(loop, loop);
    s.log = [this](const std::string& l) { log.push_back(l); };
    s.isFreshInstall = [this] { return fresh; };
    s.openFile = [this](const fs::path& f) {
      opened.push_back(f);
      // Tests set this flag to false to play an open that failed; the path is recorded either way.
      return opens;
    };
    s.revealFile = [this](const fs::path& f) { revealed.push_back(f); };
    s.post = [this](const DownloadManager::Activity& a) {
      notch.shown[a.id] = a;
      notch.posts.push_back(a);
    };
    s.end = [this](const std::string& id) { notch.shown.erase(id); };
    // Reads the same map that post fills and end erases. A test can therefore write into
    // notch.shown directly, and the manager sees that entry as what is on the notch.
    s.shown = [this](const std::string& id) { return notch.content(id); };
    return s;
  }
  // Builds a new manager over the same folder and defaults, so a second call acts as a relaunch
  // that keeps just what was saved. Running the loop to idle lets the first read finish before the
  // test looks.
  void launch() {
    manager = DownloadManager::make(folder, *defaults, seams());
    manager->start();
    loop.runUntilIdle();
  }
  void pass(double seconds) {
    // The step is given in fractional seconds, so it is cast to the clock's own ticks. The loop
    // must run afterwards, because advancing the clock alone delivers nothing to the test.
    clock.advance(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)));
    loop.runUntilIdle();
  }
  bool logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
  std::optional<Content> face() const { return notch.content("download"); }
};

TEST_F(DownloadsWatch, AGrowingDownloadShowsWithItsSpeedPausesAt20SecondsAndLeavesAt2Minutes) {
  const fs::path file = folder / "big.iso.crdownload";
  // Written before the launch, so the first read already finds 1000 bytes. With no earlier read to
  // compare against, there is no speed yet.
  append(file, 1000);
  launch();
  ASSERT_TRUE(face());
  // The two empty fields are the total, which a .crdownload does not give, and the speed. The name
  // loses its partial extension while the file keeps the full path.
  EXPECT_EQ(*face(), (Content{"big.iso", State::running, 1000, std::nullopt, std::nullopt, file}));
  EXPECT_TRUE(manager->isWatching());
  EXPECT_EQ(manager->pollInterval(), 0.6) << "a growing file makes no folder event: it is polled";
  EXPECT_EQ(loop.nextTimerDeadline(), clock.now() + std::chrono::milliseconds(600));
  // The deadline is 600 ms away and the allowed lateness is a tenth of that, 60 ms, so the wake is
  // at 660 ms.
  EXPECT_EQ(loop.nextTimerWake(), clock.now() + std::chrono::milliseconds(660)) << "a poll may come a tenth of its interval late";
  ASSERT_TRUE(manager->active());
  EXPECT_EQ(manager->active()->name, "big.iso");

  append(file, 1'000'000);
  // Stops 0.1 s short of the 0.6 s poll, so the old size must still show; the next step of 0.1 s
  // reaches the poll.
  pass(0.5);
  EXPECT_EQ(face()->bytesSoFar, 1000) << "the chunks written make no folder event: the poll reads them";
  pass(0.1);
  ASSERT_TRUE(face());
  EXPECT_EQ(face()->bytesSoFar, 1'001'000);
  ASSERT_TRUE(face()->bytesPerSecond);
  // The growth between the two reads is 1,001,000 - 1000 bytes over 0.6 s, about 1,666,667 bytes
  // per second.
  EXPECT_NEAR(*face()->bytesPerSecond, 1'000'000 / 0.6, 1);

  // It stops growing: the rate stays through the first 5 s, then the face has none.
  pass(4.9);
  ASSERT_TRUE(face()->bytesPerSecond);
  EXPECT_NEAR(*face()->bytesPerSecond, 1'000'000 / 0.6, 1);
  // Brings the time since the growth to 4.9 + 1.0 = 5.9 s, past the 5 s for which the last rate is
  // kept.
  pass(1.0);
  EXPECT_EQ(face()->bytesPerSecond, std::nullopt);
  // Counted after the speed went away, because removing it from the face takes a post of its own.
  // From here until the pause the content stays equal, so the count must not move.
  const int postsWhileStill = notch.postsOf("download");
  pass(13.4);  // 19.3 s without growth
  EXPECT_EQ(face()->state, State::running);
  EXPECT_EQ(notch.postsOf("download"), postsWhileStill) << "an unchanged read posts nothing";
  pass(1.4);  // the 0.6 s poll reads again 20.4 s after the growth
  EXPECT_EQ(face()->state, State::paused);
  EXPECT_EQ(face()->bytesPerSecond, std::nullopt);
  EXPECT_TRUE(logged("Halvo downloads: a .crdownload stopped growing and shows as paused (no growth for 20 s)"));
  // Pausing also slows the poll from 0.6 s to 5 s, so later steps must be at least 5 s long to be
  // sure of a new read.
  EXPECT_EQ(manager->pollInterval(), 5.0);

  pass(98);  // 118.7 s
  EXPECT_TRUE(face());
  // 118.7 s is still under the 2 min limit; 5 s more makes 123.7 s and gives the slow poll time to
  // run.
  pass(5);
  EXPECT_FALSE(face()) << "gone after 2 min without growth";
  EXPECT_FALSE(manager->active());
  EXPECT_TRUE(logged("Halvo downloads: a .crdownload left the notch (no growth for 2 min; the file is untouched)"));
  EXPECT_EQ(manager->pollInterval(), 5.0) << "a followed file is still polled, slowly";

  // Leaving the notch does not end the following: ten more bytes, found by the slow poll, are
  // enough to bring the download back.
  append(file, 10);
  pass(5);
  EXPECT_TRUE(face());
  EXPECT_TRUE(logged("Halvo downloads: a .crdownload grew again and is back on the notch"));
  // Log lines may give the partial's extension but not the name of what is being downloaded.
  for (const auto& l : log) EXPECT_EQ(l.find("big.iso"), std::string::npos) << "a log line names the file: " << l;
}

TEST_F(DownloadsWatch, AFinishedDownloadIsToldWithItsFileAndThePollsStop) {
  const fs::path part = folder / "a.zip.crdownload";
  append(part, 100);
  launch();
  append(part, 900);
  // Shorter than the 0.6 s poll, so the 900 new bytes have not been polled when the rename comes.
  // The 1000 bytes expected in the notice are the size of the finished file, 100 + 900.
  pass(0.5);
  ASSERT_TRUE(manager->active());
  int told = 0;
  // The first function reads the active download so that the tracking knows what to observe; the
  // second counts the change.
  const auto watch = platform::track([&] { (void)manager->active.get(); }, [&] { ++told; });
  // A rename is a folder event, so running the loop is enough and the clock need not move.
  fs::rename(part, folder / "a.zip");
  loop.runUntilIdle();
  EXPECT_FALSE(face());
  EXPECT_FALSE(manager->active());
  EXPECT_EQ(told, 1) << "a screen showing the active download is told it ended";
  ASSERT_TRUE(notch.shown.contains("download.done"));
  const auto& done = notch.shown.at("download.done");
  EXPECT_EQ(done.priority, 92);
  EXPECT_EQ(done.hold, 9.0);
  // A finished download carries its size twice, as the bytes so far and as the total, and has no
  // speed.
  EXPECT_EQ(done.content, (Content{"a.zip", State::finished, 1000, 1000, std::nullopt, folder / "a.zip"}));
  EXPECT_EQ(notch.postsOf("download.done"), 1);
  EXPECT_EQ(manager->pollInterval(), std::nullopt) << "nothing followed and a watch: no timer";
}

TEST_F(DownloadsWatch, FirefoxsPartialIsNotFinishedWhileItSitsBesideItsPlaceholder) {
  const fs::path part = folder / "b.pdf.part", placeholder = folder / "b.pdf";
  // The empty file under the final name is there from the start, so the existence of that name
  // cannot by itself mean the download is done. The partial must have gone as well.
  append(placeholder, 0);
  append(part, 10);
  launch();
  append(part, 10);
  pass(1);
  EXPECT_FALSE(notch.shown.contains("download.done"));
  // The final file is filled before the partial is removed, so the read that the removal sets off
  // finds all 20 bytes.
  append(placeholder, 20);
  fs::remove(part);
  loop.runUntilIdle();
  ASSERT_TRUE(notch.shown.contains("download.done"));
  EXPECT_EQ(notch.shown.at("download.done").content.bytesSoFar, 20);
}

TEST_F(DownloadsWatch, HideTakesTheDownloadOffAtOnceAndTheListSurvivesARelaunch) {
  const fs::path a = folder / "a.part", b = folder / "b.part";
  append(a, 1);
  append(b, 1);
  launch();
  ASSERT_TRUE(face());
  // Which of the two downloads shows first is left open. The test remembers the one it got and
  // expects the next face to name the other.
  const fs::path first = *face()->file;
  // An empty result means the action was carried out; a refusal would return its reason as text.
  EXPECT_EQ(manager->handle({Action::Kind::hide, ""}, *face()), std::nullopt);
  ASSERT_TRUE(face()) << "the other download shows in its place";
  EXPECT_NE(*face()->file, first);
  EXPECT_EQ(manager->handle({Action::Kind::hide, ""}, *face()), std::nullopt);
  EXPECT_FALSE(face()) << "cleared without waiting for a read";
  EXPECT_EQ(manager->pollInterval(), 5.0) << "hidden downloads keep no fast poll";
  const auto saved = defaults->dataForKey("downloads.hidden.v1");
  ASSERT_TRUE(saved);
  // The saved form is compact JSON keyed by full path. Both files were hidden before any pause, so
  // each entry holds the arriving state. A change to this form would make lists that are already
  // saved unreadable.
  EXPECT_EQ(std::string(saved->begin(), saved->end()),
            "{\"" + a.string() + "\":{\"arriving\":{}},\"" + b.string() + "\":{\"arriving\":{}}}");

  manager->stop();
  launch();  // the relaunch: a new manager over the same defaults
  pass(1);
  EXPECT_FALSE(face());
  EXPECT_TRUE(manager->tracker().hidden.contains(a.string()));
  // Hidden while arriving, it comes back only when it grows after a pause.
  pass(25);
  append(a, 1);
  pass(5);  // a file's growth makes no folder event: the next slow poll reads it
  ASSERT_TRUE(face());
  EXPECT_EQ(*face()->file, a);
  EXPECT_TRUE(logged("Halvo downloads: a hidden .part grew again and is back on the notch"));
}

TEST_F(DownloadsWatch, AnUnreadableHideListIsLoggedAndKeptUntilHideIsPressed) {
  // A plain string where saved data is expected, so the list cannot be read at all.
  defaults->set("downloads.hidden.v1", platform::PlistValue("by hand"));
  append(folder / "a.part", 1);
  launch();
  EXPECT_TRUE(logged("Halvo downloads: could not read what Hide took off (downloads.hidden.v1: not the saved form: a "
                     "value of another type); nothing stays hidden from before, and the saved value is kept until "
                     "Hide is pressed"));
  EXPECT_TRUE(face());
  pass(1);
  // Neither the launch nor a poll has written over the value. The Hide below replaces it with the
  // data form, which is why dataForKey finds something afterwards.
  EXPECT_EQ(defaults->object("downloads.hidden.v1"), platform::PlistValue("by hand"));
  EXPECT_EQ(manager->handle({Action::Kind::hide, ""}, *face()), std::nullopt);
  EXPECT_TRUE(defaults->dataForKey("downloads.hidden.v1"));
}

TEST_F(DownloadsWatch, AMovedFolderIsReadEvery2SecondsAndWatchedAgainWhenItIsBack) {
  launch();
  EXPECT_EQ(manager->pollInterval(), std::nullopt) << "an empty watched folder runs no timer";
  const fs::path away = home / "Elsewhere";
  // Renames the watched folder itself, not an entry in it, so the watch is lost and nothing
  // remains at the expected path.
  fs::rename(folder, away);
  loop.runUntilIdle();
  EXPECT_FALSE(manager->isWatching());
  EXPECT_TRUE(logged("Halvo downloads: the Downloads folder was moved or deleted (its watcher lost it); reading it "
                     "every 2 s until it is back"));
  EXPECT_TRUE(logged("Halvo downloads: could not read the Downloads folder (No such file or directory); no download "
                     "shows until it can"));
  EXPECT_EQ(manager->pollInterval(), 2.0);
  // The 4 s below cover two failed reads at the 2 s interval, and neither may add a line.
  const auto lines = log.size();
  pass(4);
  EXPECT_EQ(log.size(), lines) << "a failure is told once";

  fs::rename(away, folder);
  // No watch is left to report the folder's return, so it takes the next 2 s poll to find it. That
  // poll sets up the watch again, and the timer can then stop.
  pass(2);
  EXPECT_TRUE(manager->isWatching());
  EXPECT_TRUE(logged("Halvo downloads: watching the Downloads folder again"));
  EXPECT_TRUE(logged("Halvo downloads: can read the Downloads folder again"));
  EXPECT_EQ(manager->pollInterval(), std::nullopt);
  // The new watch sees what arrives.
  append(folder / "c.part", 3);
  // The clock does not move here, so the file can be noticed only through a folder event from the
  // new watch.
  loop.runUntilIdle();
  EXPECT_TRUE(face());
}

TEST_F(DownloadsWatch, AFreshInstallWhoseFolderCannotBeWatchedReadsNothingUntilTheNextStart) {
  fs::remove(folder);
  fresh = true;
  launch();
  EXPECT_TRUE(logged("Halvo downloads: could not watch the Downloads folder (No such file or directory), and it has "
                     "never been listed on this computer; download progress is off until the next start"));
  fs::create_directories(folder);
  append(folder / "a.part", 1);
  // The folder exists again and holds a partial, yet no timer runs to try again, so even 10 s
  // change nothing.
  pass(10);
  EXPECT_FALSE(face());
  EXPECT_EQ(manager->pollInterval(), std::nullopt);
  EXPECT_FALSE(defaults->boolForKey("downloads.listingAllowed.v1"));

  manager->stop();
  // No longer a fresh install, so this start may list the folder, and a listing that succeeds sets
  // the listingAllowed flag. The flag was still false after the refused start above.
  fresh = false;
  manager->start();
  loop.runUntilIdle();
  EXPECT_TRUE(face());
  EXPECT_EQ(defaults->boolForKey("downloads.listingAllowed.v1"), true);
  // Once listed, a fresh install's start reads even without a watch.
  manager->stop();
  fresh = true;
  manager->start();
  loop.runUntilIdle();
  EXPECT_TRUE(face());
}

TEST_F(DownloadsWatch, ReadsNeverOverlapAndOneFromBeforeAStopIsDropped) {
  std::vector<std::function<void()>> reads;
  auto s = seams();
  // Queues each read instead of running it, so the test decides when it takes place. The manager
  // is made by hand here because launch() would use the unchanged seams.
  s.readOffMain = [&](std::function<void()> work) { reads.push_back(std::move(work)); };
  manager = DownloadManager::make(folder, *defaults, s);
  manager->start();
  ASSERT_EQ(reads.size(), 1u);
  append(folder / "a.part", 1);
  append(folder / "b.part", 1);
  loop.runUntilIdle();
  EXPECT_EQ(reads.size(), 1u) << "changes during a read wait for it";
  // Runs the read itself; its result reaches the manager when the loop runs. The two files added
  // meanwhile then lead to one more read, not two.
  reads[0]();
  loop.runUntilIdle();
  EXPECT_EQ(reads.size(), 2u) << "exactly one more read follows";
  EXPECT_TRUE(face());

  manager->stop();
  manager->start();
  ASSERT_EQ(reads.size(), 3u);
  // Asked for before the stop but run after the new start, so its result belongs to the earlier
  // start and must be dropped although the files it finds are really there.
  reads[1]();  // the read from before the stop
  loop.runUntilIdle();
  EXPECT_FALSE(face()) << "a read of an earlier start shows nothing";
  reads[2]();
  loop.runUntilIdle();
  EXPECT_TRUE(face());
  manager->start();
  EXPECT_EQ(reads.size(), 3u) << "a second start changes nothing";
}

TEST_F(DownloadsWatch, TheFacesActionsAreCarriedOutOrRefusedWithTheirReason) {
  const fs::path file = folder / "a.zip";
  const Content running{"a.zip", State::running, 1, std::nullopt, std::nullopt, folder / "a.zip.part"};
  const Content finished{"a.zip", State::finished, 1, 1, std::nullopt, file};
  Content noFile = finished;
  noFile.file.reset();
  Content runningNoFile = running;
  runningNoFile.file.reset();
  launch();
  struct Case {
    Action::Kind kind;
    const char* logName;
    Content content;
    std::optional<std::string> reason;
  };
  // Each row pairs an action and a face with the expected refusal, or with no reason when the
  // action is carried out. Hide needs a download in progress, open a finished one, and both need a
  // file. An action of another kind is named in its refusal by its log name.
  const std::vector<Case> cases{
      {Action::Kind::dismiss, "", running, "a download still in progress is hidden, never dismissed"},
      {Action::Kind::hide, "", finished, "a finished download folds on its own"},
      {Action::Kind::hide, "", runningNoFile, "the face names no file"},
      {Action::Kind::openFile, "", running, "a download still in progress is never opened"},
      {Action::Kind::openFile, "", noFile, "the face names no file"},
      {Action::Kind::revealFile, "", noFile, "the face names no file"},
      {Action::Kind::other, "snooze", running, "a download has no snooze"},
      {Action::Kind::openFile, "", finished, std::nullopt},
      {Action::Kind::revealFile, "", running, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(manager->handle(Action{c.kind, c.logName}, c.content), c.reason) << c.reason.value_or("acted");
  // Exactly one path in each list shows that the refused rows above did not reach the open and
  // reveal seams.
  EXPECT_EQ(opened, std::vector<fs::path>{file});
  EXPECT_EQ(revealed, std::vector<fs::path>{folder / "a.zip.part"});
  // With the seam now reporting failure, the same accepted action returns a reason instead of
  // nothing.
  opens = false;
  EXPECT_EQ(manager->handle({Action::Kind::openFile, ""}, finished), "macOS could not open the file");
}

TEST_F(DownloadsWatch, DismissEndsTheDoneNoticeUnlessANewerOneTookItsPlace) {
  launch();
  const Content a{"a.zip", State::finished, 1, 1, std::nullopt, folder / "a.zip"};
  Content b = a;
  b.name = "b.zip";
  b.file = folder / "b.zip";
  // Put on the notch by hand, without a finished download behind it: dismiss goes by what the
  // notch shows for this id.
  notch.shown["download.done"] = {"download.done", 92, 9.0, a};
  EXPECT_EQ(manager->handle({Action::Kind::dismiss, ""}, a), std::nullopt);
  EXPECT_TRUE(notch.shown.contains("download.done")) << "it folds after 0.3 s";
  pass(0.3);
  EXPECT_FALSE(notch.shown.contains("download.done"));

  notch.shown["download.done"] = {"download.done", 92, 9.0, a};
  EXPECT_EQ(manager->handle({Action::Kind::dismiss, ""}, a), std::nullopt);
  // The newer notice arrives within the 0.3 s delay under the same id. When the delay is over the
  // content no longer equals the dismissed one, so it must stay.
  notch.shown["download.done"] = {"download.done", 92, 9.0, b};
  pass(0.3);
  EXPECT_EQ(notch.content("download.done"), b);
}

TEST_F(DownloadsWatch, StopEndsBothActivitiesAndKeepsTheHideList) {
  append(folder / "a.part", 1);
  append(folder / "b.part", 1);
  launch();
  // Hides one of the two, so the stop below meets a hidden download and one still on the notch.
  ASSERT_EQ(manager->handle({Action::Kind::hide, ""}, *face()), std::nullopt);
  notch.shown["download.done"] = {"download.done", 92, 9.0, {}};
  manager->stop();
  EXPECT_TRUE(notch.shown.empty());
  EXPECT_FALSE(manager->active());
  EXPECT_EQ(manager->pollInterval(), std::nullopt);
  // Stopping clears what is being followed but keeps the user's choices: one hidden entry stays
  // and no tracks do.
  EXPECT_EQ(manager->tracker().hidden.size(), 1u);
  EXPECT_TRUE(manager->tracker().tracks.empty());
}

}  // namespace
}  // namespace halvo
