// The Cloud section and the download-everything sheet over an in-memory Cloud store and
// export centre: the words built from the account's record, the two keeping switches in
// the user defaults, and the sheet in each of the centre's phases.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "cloud/screens/CloudScreen.hpp"
#include "settingkeys/SettingRead.hpp"
#include "settings/sections/CloudSettingsSection.hpp"
#include "cloud/CloudCentres.hpp"
#include "cloud/CloudStore.hpp"
#include "cloud/CloudText.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "settings/sections/tests/SectionArtifacts.hpp"
#include "ui/Harness.hpp"
#include "ui/Shape.hpp"

namespace halvo {
namespace {

using namespace ui;
using namespace ui::test;
using P = CloudExportCenter::Phase;

using halvo::test::writeSectionArtifact;

// The centre, the section and the sheet are all handed this one instant as the present, so words
// that depend on the date come out alike on each run. The loop's ManualClock is a separate clock
// and doesn't move it.
constexpr std::int64_t kNow = 1'798'365'600'000;  // 2026-12-28, in ms

// Only a kept size above zero brings a file count, so account(0, 1) has one byte in the trash and
// no files. The hold and nextFreeExportAt keep their defaults; a test that needs them sets them on
// the copy it gets back.
CloudWire::Me account(std::int64_t kept = 0, std::int64_t trash = 0) {
  CloudWire::Me me;
  me.uid = "u1";
  me.usage.keptBytes = kept;
  me.usage.trashBytes = trash;
  me.usage.files = kept > 0 ? 1234 : 0;
  return me;
}

TEST(CloudSettingsWords, TrashExportCostAndTheAccountStateFollowTheRecord) {
  EXPECT_EQ(CloudSettingsWords::of(account(0, 0), kNow, "UTC").trash, "Empty");
  // One byte is the smallest trash that isn't "Empty", so these two lines pin the boundary between
  // the two wordings.
  EXPECT_EQ(CloudSettingsWords::of(account(0, 1), kNow, "UTC").trash,
            formatByteCount(1) + ": counted in your storage until it leaves");
  // This record's nextFreeExportAt is left alone, which reads as a free export now. The date in
  // the sentence is 90 days on: 7'776'000'000 ms / 86'400'000 ms a day = 90.
  const auto free = CloudSettingsWords::of(account(5'000'000), kNow, "UTC");
  EXPECT_EQ(free.exportDetail, "Free now, and it doesn't touch this month's reading. After that, the next free one is " +
                                   formatDayFromEpochMs(kNow + 7'776'000'000, "UTC") + ".");
  auto counted = account(5'000'000);
  // The next free export is 1'000'000 ms ahead, under 17 minutes, and that is enough for an export
  // now to be counted. Only the sentence's start is compared, so its later words may change
  // without failing here.
  counted.nextFreeExportAt = kNow + 1'000'000;
  EXPECT_TRUE(CloudSettingsWords::of(counted, kNow, "UTC").exportDetail.starts_with("This one counts toward Read this month"));
  EXPECT_FALSE(free.state);
  auto held = account();
  // The hold is what brings out the account state: the free record above, with no hold, has none.
  held.hold = true;
  EXPECT_TRUE(CloudSettingsWords::of(held, kNow, "UTC").state);
}

// The members build on each other in the order they are declared: the loop takes the clock, the
// store takes the loop and the defaults, and the centre's functions read the record and the lines.
// Keep a member below whatever it uses, since C++ constructs them downward and destroys them
// upward.
struct CloudSettings : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::vector<std::string> lines;
  // Log lines of any level land here, and the centre's own log function below appends to the same
  // vector, so a test needn't know which way a line came.
  platform::Subscription sink = platform::Log::addSink([this](platform::LogLevel, std::string_view l) { lines.emplace_back(l); });
  CloudStore store{loop, *defaults, [](const std::filesystem::path& p) -> platform::Result<std::filesystem::path, std::error_code> {
                     return p;
                   }};
  int picks = 0;
  // What the centre and the sheet read as the account, through functions that look it up at each
  // call. The section reads store.me instead, so a test that goes from the section into the sheet
  // sets both.
  std::optional<CloudWire::Me> record;
  std::vector<std::string> opened;
  // Deps is filled by position, so the empty braces hold the places of members these tests leave
  // unset; a member added or moved there shifts the ones after it.
  CloudExportCenter centre{CloudExportCenter::Deps{
      &loop,
      [this] { return record; },
      [] { return kNow; },
      "UTC",
      [this](const std::string& l) { lines.push_back(l); },
      {},
      [this](std::filesystem::path) -> platform::Task<std::optional<std::filesystem::path>> {
        // Stands in for the folder chooser: it counts the request and answers with no folder, as
        // if the person had cancelled. The co_return is what makes this lambda a coroutine that
        // can return a Task.
        ++picks;
        co_return std::nullopt;
      },
      {},
      {},
      "/tmp/halvo-none/Downloads"}};

  // The large maximum frame lets the view fill the harness from its top left corner over a dark
  // ground. The view keeps pointers into the fixture, so the harness must go first, as a test's
  // local does.
  std::unique_ptr<Harness> show(View v, Size size = {640, 900}) {
    auto h = std::make_unique<Harness>(v.padding(22)
                                           .frame(FrameSpec{}.maxWidth(10000).maxHeight(10000).alignment(Alignment::topLeading()))
                                           .background(Shape::rect().fill(Color::rgb255(30, 30, 32))),
                                       size);
    h->settle();
    return h;
  }
  // Each call gives a fresh section over the shared store, centre and defaults. Its writeToUs
  // stays unset, so a test that wants that door sets it before moving the section into a View.
  CloudSettingsSection section() {
    CloudSettingsSection s;
    s.store = &store;
    s.exports = &centre;
    s.defaults = defaults.get();
    s.loop = &loop;
    s.nowMs = [] { return kNow; };
    s.host = "api.halvo.app";
    s.openSettings = [this](const std::string& name) { opened.push_back(name); };
    return s;
  }
  CloudExportSheet sheet() {
    return CloudExportSheet{&centre, [this] { return record; }, [] { return kNow; }, "UTC", {}, {}, {}, {}};
  }
  // Matches a whole line, not a part of one, so a changed word in a logged sentence fails the test
  // that looks for it.
  bool said(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

TEST_F(CloudSettings, WithoutARecordOnlyTheReadingRowShows) {
  // The fixture never sets store.me itself, so the section starts without a record here. The host
  // in the row's label is the one section() passes in.
  auto h = show(View(section()));
  EXPECT_TRUE(h->exists(byLabel("Halvo is reading your storage from api.halvo.app. Signed out, sign in under Settings \u203A Account.")));
  EXPECT_TRUE(h->exists(byLabel("Try again")));
  EXPECT_FALSE(h->exists(byText("Keeping")));
}

// Nothing kept and no quota: no Storage group; the switches read a wrong-typed key as on,
// write the standard defaults, and say each change.
TEST_F(CloudSettings, TheKeepingSwitchesLiveInTheDefaultsAndNothingKeptHidesStorage) {
  // A string sits where a boolean belongs. It has to be read as on for the tap below to end at
  // off; read as off, the same tap would store true.
  defaults->set(kCloudKeepInBayKey, platform::PlistValue(std::string("yes")));
  store.me = account();
  auto h = show(View(section()), {640, 1000});
  EXPECT_FALSE(h->exists(byText("Storage")));
  EXPECT_TRUE(h->exists(byText("Keeping")));
  EXPECT_TRUE(h->exists(byText("Security")));
  // With sync off the recovery key row names the section and group its switch is in (no
  // section is called Authenticator), and its button lands on that switch.
  EXPECT_TRUE(h->exists(byLabel("The same key as Authenticator sync, which isn't on for this Mac yet. Turn it on in Settings "
                                "\u203A Passwords and codes \u203A Security.")));
  h->tap(byLabel("Open Passwords and codes\u2026"));
  // The name handed to openSettings is the section, then # and the switch to land on. The Account
  // button further down passes a section alone.
  EXPECT_EQ(opened, std::vector<std::string>{"codes#codesSync"});
  opened.clear();
  // The label may belong to more than one node, so the last one found is taken and the tap goes to
  // the middle of its frame.
  const auto flip = h->findAll(byLabel("Keep in Cloud in the Drop bay")).back().frame();
  h->tapAt({flip.midX(), flip.midY()});
  // Read twice on purpose: the raw key shows that a real boolean has replaced the string, and the
  // typed setting shows that the app's own reader agrees.
  EXPECT_EQ(defaults->boolForKey(kCloudKeepInBayKey), std::optional<bool>(false));
  EXPECT_FALSE(Settings::read(*defaults, Settings::cloudKeepInBay));
  EXPECT_TRUE(said("Halvo Cloud: Keep in Cloud in the Drop bay off (the bay only sends)"));
  h->tap(byLabel("Open Settings \u203A Account"));
  EXPECT_EQ(opened, std::vector<std::string>{"account"});
  h->advance(1);
  writeSectionArtifact(*h, "cloud-section");
}

// A held account's notice writes to us through the door the window hands over; with no
// door yet it opens nothing and says so.
TEST_F(CloudSettings, TheHeldAccountsNoticeUsesTheWriteToUsDoorOrSaysItIsNotWired) {
  auto held = account(5'000'000);
  held.hold = true;
  store.me = held;
  // Each pass builds its own section and harness, because the door has to be in place before the
  // section becomes a View.
  for (const bool wired : {true, false}) {
    SCOPED_TRACE(wired ? "wired" : "not wired");
    // Both passes share the fixture's log, so it is emptied first; a line left from one pass would
    // otherwise answer for the next.
    lines.clear();
    int written = 0;
    auto s = section();
    if (wired) s.writeToUs = [&written] { ++written; };
    auto h = show(View(std::move(s)), {640, 1000});
    h->tap(byLabel("Write to us"));
    EXPECT_EQ(written, wired ? 1 : 0);
    // Comparing with !wired checks both directions: the line must be there without a door and must
    // be missing with one.
    EXPECT_EQ(said("Halvo Cloud: writeToUs was pressed before Halvo wired it (nothing opened)"), !wired);
  }
}

TEST_F(CloudSettings, DownloadEverythingOpensTheSheetOverTheSectionAndCancelClosesIt) {
  store.me = account(5'000'000, 0);
  // The section draws from store.me, while the centre and its sheet ask for record, so the same
  // account goes into both.
  record = store.me.peek();
  auto h = show(View(section()), {640, 1100});
  EXPECT_TRUE(h->exists(byText("Storage")));
  h->tap(byLabel("Download everything\u2026"));
  // Whether the sheet stands is the centre's state and not the section's. The button sets it,
  // Cancel clears it, and the checks look at both the flag and the drawn sheet.
  EXPECT_TRUE(centre.sheetShown.peek());
  EXPECT_TRUE(h->exists(byId("cloud.export.sheet")));
  h->advance(1);
  writeSectionArtifact(*h, "cloud-sheet-over-section");
  h->tap(byLabel("Cancel"));
  EXPECT_FALSE(centre.sheetShown.peek());
  EXPECT_FALSE(h->exists(byId("cloud.export.sheet")));
}

// Signed out, with no record read yet, a sheet the export centre shows still stands over
// the section.
TEST_F(CloudSettings, TheSheetStandsOverTheSectionWithNoRecordToo) {
  store.me = std::nullopt;
  auto h = show(View(section()), {640, 1100});
  ASSERT_FALSE(h->exists(byId("cloud.export.sheet")));
  // Set straight on the centre with no button pressed, so the section has to notice the change by
  // itself. The advance after it gives the sheet time to come in.
  centre.sheetShown.set(true);
  h->advance(0.3);
  EXPECT_TRUE(h->exists(byId("cloud.export.sheet")));
}

TEST_F(CloudSettings, TheSheetFollowsTheCentresPhase) {
  // The first two failures both go into a paused phase below, yet the stopped one changes the
  // sheet's title and offers Resume, while the offline one keeps "Downloading everything" and
  // offers "Try now".
  CloudExportFailure stopped{"Download everything is stopped.", "Resume", CloudExportFailure::Action::tryAgain, "stopped", true, true};
  CloudExportFailure offline{"Halvo Cloud isn't answering.", "Try now", CloudExportFailure::Action::tryNow, "offline", true, false};
  CloudExportFailure folder{"That folder can't be written.", "Choose folder\u2026", CloudExportFailure::Action::chooseFolder,
                            "folder", false, false};
  CloudExportProgress listing;
  listing.stage = CloudExportProgress::Stage::list;
  listing.folderName = "Halvo Cloud 28 Dec 2026";
  listing.place = "Downloads";
  // Copied from the listing progress so that folder and place stay equal, and only the stage and
  // the bytes differ between the two running cases.
  CloudExportProgress down = listing;
  down.stage = CloudExportProgress::Stage::down;
  down.bytes = 5'000'000;
  struct Case {
    const char* name;
    P phase;
    std::optional<CloudExportProgress> progress;
    bool withAccount;
    // The absent words matter as much as the present ones: they are mostly buttons of a
    // neighbouring phase, which would show if two phases were mixed up.
    std::vector<std::string> present, absent;
  };
  // Listing and downloading share the running phase, so only the progress stage tells them apart:
  // Hide shows in both, Stop only once the stage is down.
  const std::vector<Case> cases{
      {"ready, no record", P::of(P::Case::ready), std::nullopt, false, {"Halvo is reading what you keep", "Start"}, {"Stop"}},
      {"failed", P::failed(folder), std::nullopt, true, {"That folder can't be written.", "Start"}, {"Resume"}},
      {"stopped", P::paused(stopped), down, true, {"Download everything is stopped", "Resume", "Close"}, {"Try now"}},
      {"paused", P::paused(offline), down, true, {"Downloading everything", "Halvo Cloud isn't answering.", "Try now"}, {"Resume"}},
      {"listing", P::of(P::Case::running), listing, true, {"Downloading everything", "Hide"}, {"Stop"}},
      {"downloading", P::of(P::Case::running), down, true, {"Stop", "Hide"}, {"Resume"}},
      {"done", P::of(P::Case::done), down, true, {"Everything is in Downloads", "Show in Finder", "Close"}, {"Stop"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Phase, progress and record are put in place directly and no export runs. They are set before
    // the sheet is built, so its first drawing already shows the case.
    centre.phase = c.phase;
    centre.progress = c.progress;
    record = c.withAccount ? std::optional(account(5'000'000)) : std::nullopt;
    auto h = show(View(sheet()), {560, 640});
    for (const auto& t : c.present) EXPECT_TRUE(h->exists(byText(t) | byLabel(t))) << t;
    for (const auto& t : c.absent) EXPECT_FALSE(h->exists(byText(t) | byLabel(t))) << t;
    // Only a sheet with the start card has this row; in the other phases the pixel check is
    // skipped.
    if (h->exists(byText("How much"))) {
      // The start card's three rows stand on its ground with nothing drawn between them.
      const double x = h->get(byText("How much")).frame().minX() + 40;
      // The scan runs down one column, from 16 points below the "Where" text to 2 above "How
      // much", in half-point steps so a hairline isn't stepped over. Each point's red must be
      // within 2 of 42 on the 0 to 255 scale.
      const double from = h->get(byText("Where")).frame().maxY() + 16, to = h->get(byText("How much")).frame().minY() - 2;
      for (double y = from; y < to; y += 0.5) {
        const Color px = h->pixel(x, y);
        EXPECT_NEAR(px.r * 255, 42, 2) << "a line between the rows at y " << y;
      }
    }
    h->advance(1);
    std::string file = "cloud-sheet-";
    // Anything but a letter or digit becomes a dash, so "ready, no record" ends as
    // cloud-sheet-ready--no-record. The cast is needed because isalnum is undefined for a negative
    // char.
    for (const char* ch = c.name; *ch; ++ch) file += std::isalnum(static_cast<unsigned char>(*ch)) ? *ch : '-';
    writeSectionArtifact(*h, file);
  }
}

// A failure's button runs its action; Start waits for the account's record.
TEST_F(CloudSettings, TheSheetsFailureNoticeRunsItsActionAndStartWaitsForTheRecord) {
  CloudExportFailure folder{"That folder can't be written.", "Choose folder\u2026", CloudExportFailure::Action::chooseFolder,
                            "folder", false, false};
  centre.phase = P::failed(folder);
  auto h = show(View(sheet()), {560, 640});
  h->tap(byLabel("Choose folder\u2026"));
  // The button's action is a task on the loop, so the chooser is counted only after the loop has
  // run dry.
  loop.runUntilIdle();
  EXPECT_EQ(picks, 1);
  // A folder that could not be written is no room failure: with the record, Start goes.
  record = account(5'000'000);
  {
    // A second harness over the same centre, still in the folder failure. The inner scope ends it
    // before the first harness is used again.
    auto withRecord = show(View(sheet()), {560, 640});
    withRecord->tap(byLabel("Start"));
    loop.runUntilIdle();
  }
  // Stops the test here if there is no failure, since the next line reads through the optional.
  // The new sentence proves that Start ran and replaced the folder failure.
  ASSERT_TRUE(centre.phase.peek().failure);
  EXPECT_EQ(centre.phase.peek().failure->sentence,
            "Halvo Cloud isn't running on this Mac yet, so nothing was downloaded. Sign in and try again.");
  record.reset();
  centre.phase = P::of(P::Case::ready);
  // The first sheet has to redraw for the ready phase and the missing record before the tap, or
  // the tap would meet the old drawing.
  h->settle();
  h->tap(byLabel("Start"));
  loop.runUntilIdle();
  EXPECT_EQ(centre.phase.peek().kind, P::Case::ready) << "no record: Start is off";
}

}  // namespace
}  // namespace halvo
