/*
 * Drives the screen scan, the window picker and image files through the model, with the screen,
 * the vault's answers and the passing of time all scripted. A test fills `screen` with payloads
 * and queues previews or failures on the vault; starting the scan then makes the model look, find,
 * read and change its route. The scan runs on the loop, so a test acts, turns the loop with idle()
 * or advance(seconds), and then checks. Outcomes are read from the route, the model's observable
 * fields, the log lines and the fixture's counters.
 */
#include <gtest/gtest.h>

#include "codes/CodesMath.hpp"
#include "codes/tests/CodesModelFixture.hpp"
#include "platform/tests/LogLines.hpp"

using namespace halvo;
using namespace std::chrono_literals;

namespace {

// The answer is taken by value so that it lives in the coroutine's own frame. A reference
// parameter could dangle, because the seam's temporary may be gone before the task is resumed.
platform::Task<CodesScreenLook> lookAnswer(CodesScreenLook look) { co_return look; }
platform::Task<std::vector<CodesScreenQR>> findAnswer(std::vector<CodesScreenQR> codes) { co_return codes; }
// Holds the result back for `wait` of loop time, which lets a test have two picks pending at once.
// The loop is kept by reference and must outlive the task.
platform::Task<CodesScreenStill::Result> stillAfter(platform::RunLoop& loop, platform::Clock::Duration wait,
                                                    CodesScreenStill::Result result) {
  co_await platform::sleepFor(loop, wait);
  co_return result;
}

// The last pair is the middle of the 80 by 80 box: x = 100 gives (140, 90), x = 900 gives (940,
// 90). The two fall on either side of the 500 limit in appAt. The display number belongs to the
// code itself and need not match its place in `screen`.
CodesScreenQR qr(std::string payload, std::uint32_t display = 1, double x = 100) {
  return {std::move(payload), display, {x, 50, 80, 80}, {x + 40, 90}};
}

// g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
CodesImportPreview preview(CodesImportPreview::Origin origin, std::vector<std::string> issuers,
                           std::optional<CodesImportPreview::Batch> batch = std::nullopt) {
  // The number of issuers sets the number of entries, with ids e0, e1 and so on. An empty list
  // gives a preview without entries, as for one part of an unfinished export.
  CodesImportPreview p;
  p.origin = origin;
  for (std::size_t i = 0; i < issuers.size(); ++i)
    p.entries.push_back({"e" + std::to_string(i), issuers[i], "ann", CodesImportPreview::Entry::Status::of(
                                                                       CodesImportPreview::Entry::Status::Kind::newCode),
                         std::nullopt});
  p.batch = std::move(batch);
  return p;
}
#pragma GCC diagnostic pop

// The screen as a list of displays, each with the QR codes the finder reads on it.
struct ScanFixture : halvo::testing::CodesModelFixture {
  // The outer index serves as the display ID. The start value is one display with no codes on it,
  // which is not the same as no display at all.
  std::vector<std::vector<CodesScreenQR>> screen{{}};
  // While this is set, each look answers with it and `screen` is ignored.
  std::optional<CodesScreenLook> lookOverride;
  int looks = 0, chimes = 0;
  bool granted = true;
  // Answers for the window picker in the order the requests are made. A test must queue one for
  // each request, since the seam takes the front without checking for an empty list.
  std::vector<std::pair<std::chrono::milliseconds, CodesScreenStill::Result>> stills;

  ScanFixture() {
    auto& s = model->seams;
    // The index travels as the shot's display ID, and find uses it to get back to the same list of
    // codes. `screen` is read again at that point, so it must still have that many displays.
    s.scanner.look = [this] {
      ++looks;
      if (lookOverride) return lookAnswer(*lookOverride);
      std::vector<CodesScreenShot> shots;
      for (std::size_t i = 0; i < screen.size(); ++i) shots.push_back({static_cast<std::uint32_t>(i), {}, {}, 1});
      return lookAnswer(CodesScreenLook::of(std::move(shots)));
    };
    s.scanner.find = [this](const CodesScreenShot& shot) { return findAnswer(screen[shot.displayID]); };
    s.scanner.appAt = [](platform::Point p) -> std::optional<std::string> {
      return p.x < 500 ? std::optional<std::string>("Firefox") : std::nullopt;
    };
    s.scanner.request = [this] { return granted; };
    s.scanner.screenGuide = [] { return PermissionPhase::stale; };
    s.chime = [this] { ++chimes; };
    s.system.pickWindow = [this] {
      // The entry leaves the queue before its wait begins, so a second request made meanwhile gets
      // the next entry and not the same one.
      auto [wait, result] = stills.front();
      stills.erase(stills.begin());
      return stillAfter(loop, wait, result);
    };
    unlocked();
  }
  int reads() const {
    return static_cast<int>(std::count_if(vault->calls.begin(), vault->calls.end(),
                                          [](const auto& c) { return c.op == "readImport"; }));
  }
  // Searches from the newest call backwards and joins the two recorded arguments, as in
  // "text:weird none". With no read so far the result is empty.
  std::string lastRead() const {
    for (auto it = vault->calls.rbegin(); it != vault->calls.rend(); ++it)
      if (it->op == "readImport") return it->args.at(0) + " " + it->args.at(1);
    return {};
  }
  // Compares whole lines, so a changed word anywhere in the message fails the test.
  bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

// Both displays are visible in the first look, yet the model stops at A. A stays on screen after
// scanNext(), so reaching B shows that A was skipped by its hash and not because it had gone.
TEST_F(ScanFixture, AFoundLinkShowsTheFoundScreenAndScanNextPassesItOver) {
  screen = {{qr("otpauth://totp/A?secret=AAAA")}, {qr("otpauth://totp/B?secret=BBBB", 2, 900)}};
  // The previews are used in order, one for each successful read: A for the first display's code,
  // B after scanNext().
  vault->previews = {preview(CodesImportPreview::Origin::qrCode, {"A"}),
                     preview(CodesImportPreview::Origin::qrCode, {"B"})};
  model->startScan();
  idle();
  ASSERT_TRUE(model->route().isAdd(AddStep::Kind::found));
  EXPECT_EQ(model->route().add.preview.entries.at(0).issuer, "A");
  EXPECT_EQ(model->foundIn.peek(), "Firefox");
  // The 1 is the display number that qr() gives by default. The shot it was found on has ID 0, so
  // the mark follows the code and not the shot.
  EXPECT_EQ(model->foundMark, CodesScanMark::found(1, {100, 50, 80, 80}));
  EXPECT_EQ(marks.back(), model->foundMark) << "the overlay marks the code on the found screen";
  EXPECT_EQ(chimes, 1);
  EXPECT_TRUE(logged("Halvo Codes: found a QR code on screen (1 code)"));
  EXPECT_EQ(model->lastFoundHash, CodesMath::shortHash("otpauth://totp/A?secret=AAAA"));
  EXPECT_EQ(surfaceAsks, 1);

  model->scanNext();
  idle();
  EXPECT_EQ(lastRead(), "text:otpauth://totp/B?secret=BBBB none");
  ASSERT_TRUE(model->route().isAdd(AddStep::Kind::found));
  EXPECT_EQ(model->foundIn.peek(), std::nullopt) << "no app under the second code";
  EXPECT_TRUE(model->passedOver.contains(CodesMath::shortHash("otpauth://totp/A?secret=AAAA")));
}

TEST_F(ScanFixture, APayloadThatFailsStaysPassedOverAndTheScanGoesOn) {
  screen = {{qr("otpauth://totp/A?secret=!!")}};
  // The first read fails as a bad setup key, the second as some other QR code. The first kind is
  // shown to the person, the second is only written to the log.
  vault->nextFailures["readImport"] = {CodesFailure::of(CodesFailure::Kind::invalidSetupKey),
                                       CodesFailure::notACode(CodesFailure::NotACode::otherQR)};
  model->startScan();
  idle();
  EXPECT_EQ(model->problem.peek(), CodesFailure::of(CodesFailure::Kind::invalidSetupKey));
  EXPECT_TRUE(logged(CodesFailure::of(CodesFailure::Kind::invalidSetupKey).logLine()));
  EXPECT_TRUE(logged("Halvo Codes: a QR code on screen holds a code link Halvo could not read; passed over, scan goes on"));
  EXPECT_EQ(surfaceAsks, 1);
  EXPECT_TRUE(model->route().isAdd(AddStep::Kind::scan));
  // The screen changes and back: the failed payload is still passed over.
  screen = {{}};
  advance(1);
  screen = {{qr("otpauth://totp/A?secret=!!"), qr("weird")}};
  advance(1);
  // The first look reads the bad link, the second sees an empty screen, and the third skips the
  // link and reads "weird": three looks, two reads.
  EXPECT_EQ(reads(), 2);
  EXPECT_EQ(lastRead(), "text:weird none");
  // A payload that is no code is only logged: no problem replaces the shown one, no ask.
  EXPECT_EQ(surfaceAsks, 1);
  EXPECT_EQ(looks, 3);
  advance(1);
  EXPECT_EQ(looks, 4) << "the scan goes on once a second";
  // The fourth look sees both payloads again and reads neither, so "weird" is passed over as well.
  EXPECT_EQ(reads(), 2);
}

TEST_F(ScanFixture, AGoogleExportIsCollectedPartByPart) {
  using Batch = CodesImportPreview::Batch;
  // Builds the vault's answer for an unfinished export: the part numbers received so far, out of
  // three, and no entries.
  auto part = [](std::vector<std::int64_t> received) {
    return preview(CodesImportPreview::Origin::google, {}, Batch{std::move(received), 3});
  };
  // The vault does the adding up: its second answer already lists parts 1 and 2, and the model's
  // batch ends up equal to the latest answer.
  vault->previews = {part({1}), part({1, 2})};
  screen = {{qr("otpauth-migration://offline?data=P1")}};
  model->startScan();
  idle();
  EXPECT_TRUE(model->route().isAdd(AddStep::Kind::scan));
  EXPECT_EQ(model->scanBatch.peek(), (Batch{{1}, 3}));
  EXPECT_EQ(chimes, 1);
  EXPECT_TRUE(logged("Halvo Codes: read a part of a Google export on screen (parts 1 of 3 in); looking for the rest"));
  advance(1);
  EXPECT_EQ(reads(), 1) << "a part already read is skipped";
  screen = {{qr("otpauth-migration://offline?data=P1"), qr("otpauth-migration://offline?data=P2")}};
  advance(1);
  EXPECT_EQ(model->scanBatch.peek(), (Batch{{1, 2}, 3}));
  EXPECT_EQ(chimes, 2);
  EXPECT_TRUE(logged("Halvo Codes: read a part of a Google export on screen (parts 1, 2 of 3 in); looking for the rest"));

  // Leaving the add screens drops the parts; a later scan starts from an empty batch.
  model->setRoute(Route::list());
  EXPECT_TRUE(vault->called("forgetImport"));
  EXPECT_EQ(model->scanBatch.peek(), std::nullopt);
  EXPECT_TRUE(model->batchParts.empty());

  // P1 was read before the list was opened. It can complete this second export only if leaving the
  // add screens also forgot its hash; otherwise it would be skipped as already read. Whether the
  // export is complete comes from the preview's batch, here 1, 2 and 3 of 3, and not from how many
  // codes this run has seen.
  vault->previews = {part({3}), preview(CodesImportPreview::Origin::google, {"A", "B", "C"}, Batch{{1, 2, 3}, 3})};
  screen = {{qr("otpauth-migration://offline?data=P3")}};
  model->startScan();
  idle();
  EXPECT_EQ(model->scanBatch.peek(), (Batch{{3}, 3}));
  screen = {{qr("otpauth-migration://offline?data=P1")}};
  advance(1);
  ASSERT_TRUE(model->route().isImporting(ImportStep::Kind::review)) << "the last part opens the review";
  EXPECT_EQ(model->route().importing.preview.batch, (Batch{{1, 2, 3}, 3}));
  EXPECT_EQ(model->scanBatch.peek(), std::nullopt);
  EXPECT_TRUE(model->batchParts.empty());
}

// A failed look and a refused one differ in what follows: after a failure the scan looks again a
// second later, after a refusal it ends on the denied step. The count shows it: one look at the
// start, one after the failure, one that is refused, and none in the five seconds after that.
TEST_F(ScanFixture, RefusedAndFailedLooks) {
  lookOverride = CodesScreenLook::failed("the X server refused the root window's image");
  model->startScan();
  idle();
  const auto failed = CodesFailure::captureFailed("the X server refused the root window's image");
  EXPECT_EQ(model->problem.peek(), failed);
  EXPECT_TRUE(logged(failed.logLine()));
  advance(1);
  EXPECT_EQ(looks, 2) << "the scan goes on while the failure shows";
  lookOverride = CodesScreenLook::refused();
  advance(1);
  EXPECT_TRUE(model->route().isAdd(AddStep::Kind::denied));
  EXPECT_TRUE(logged(CodesFailure::of(CodesFailure::Kind::screenRecordingOff).logLine()));
  advance(5);
  EXPECT_EQ(looks, 3) << "no retry once refused";

  // `granted` is the answer to the permission request. A refusal leaves the person on the denied
  // step, a grant leads on to the scan.
  granted = false;
  model->allowScreenRecording();
  EXPECT_TRUE(model->route().isAdd(AddStep::Kind::denied));
  granted = true;
  model->setRoute(Route::adding(AddStep::Kind::allow));
  model->allowScreenRecording();
  EXPECT_TRUE(model->route().isAdd(AddStep::Kind::scan));

  lines.clear();
  // The word in brackets comes from the screenGuide seam, which answers stale here. The log was
  // emptied just before, so the comparison covers this press alone.
  model->screenFixPressed({"Relaunch Halvo", PermissionFix::Act::relaunch, false});
  EXPECT_EQ(lines, std::vector<std::string>{"Halvo Codes: Relaunch Halvo pressed on the Screen Recording refusal (stale)"});
}

TEST_F(ScanFixture, AFoundCodeWithoutAVaultStopsTheScan) {
  auto bare = makeModel(nullptr);
  // The copied seams still point at this fixture, so looks made by the second model count in the
  // same `looks`.
  bare->seams = model->seams;
  screen = {{qr("otpauth://totp/A?secret=AAAA")}};
  // Entering the scan step is enough to start the looks; startScan() is not needed.
  bare->setRoute(Route::adding(AddStep::Kind::scan));
  idle();
  EXPECT_TRUE(logged("Halvo Codes: a QR code was found on screen but the vault is not open; the scan stops here"));
  advance(3);
  EXPECT_EQ(looks, 1);
}

// Two picks are pending from the same moment: the first comes back cancelled after 1 s, the second
// with an image after 5 s. The review on screen holds part 1 of 2, and the image brings the rest.
TEST_F(ScanFixture, TheWindowPickerAskedTwiceAndAStillThatContinuesABatch) {
  using Batch = CodesImportPreview::Batch;
  const auto underReview = preview(CodesImportPreview::Origin::google, {"A"}, Batch{{1}, 2});
  model->setRoute(Route::importingStep(ImportStep::review(underReview)));
  stills = {{1000ms, CodesScreenStill::Result::cancelled()}, {5000ms, CodesScreenStill::Result::still({2, 2, {0, 0, 0, 0}})}};
  vault->previews = {preview(CodesImportPreview::Origin::google, {"A", "B"}, Batch{{1, 2}, 2})};
  model->pickWindow();
  model->pickWindow();
  EXPECT_TRUE(logged("Halvo Codes: the window picker was asked for again while it was up; showing it again"));
  advance(1);
  EXPECT_TRUE(model->picking.peek()) << "the replaced request leaves picking alone";
  // Keeps the vault's read open until release(), so that the route can be checked in the middle of
  // it.
  vault->holdAsync = true;
  advance(4);
  // The scans above record "none" in this place. Here the unfinished review goes along with the
  // read, so the new parts can join it.
  EXPECT_EQ(lastRead(), "image pending");
  EXPECT_TRUE(model->route().isImporting(ImportStep::Kind::review)) << "the review stays while reading";
  vault->release();
  idle();
  EXPECT_FALSE(model->picking.peek());
  ASSERT_TRUE(model->route().isImporting(ImportStep::Kind::review));
  EXPECT_EQ(model->route().importing.preview.batch, (Batch{{1, 2}, 2}));
}

// A failed pick leaves its failure in `problem` but not in this log, which gets the line about the
// notch instead. A failed image read does write its own line here.
TEST_F(ScanFixture, AFailedPickAndAFailedStill) {
  stills = {{0ms, CodesScreenStill::Result::failed(CodesFailure::captureFailed("no window"))}};
  surfaceAnswer = false;
  model->pickWindow();
  idle();
  EXPECT_EQ(model->problem.peek(), CodesFailure::captureFailed("no window"));
  EXPECT_TRUE(logged("Halvo Codes: a scan finished but the notch could not open to show it"));
  EXPECT_FALSE(logged(CodesFailure::captureFailed("no window").logLine()));
  EXPECT_FALSE(model->picking.peek());

  model->setRoute(Route::adding(AddStep::Kind::image));
  vault->failures["readImport"] = CodesFailure::qrNotFound(CodesFailure::Picture::image);
  platform::spawn(loop, model->readImage({1, 1, {0}}, std::nullopt));
  idle();
  EXPECT_TRUE(model->route().isAdd(AddStep::Kind::image)) << "back to where it was";
  EXPECT_EQ(model->problem.peek(), CodesFailure::qrNotFound(CodesFailure::Picture::image));
  EXPECT_TRUE(logged(CodesFailure::qrNotFound(CodesFailure::Picture::image).logLine()));
}

TEST_F(ScanFixture, ImageFiles) {
  std::vector<std::vector<CodesFileType>> asked;
  std::vector<std::string> titles;
  model->seams.system.chooseFile = [&](const std::vector<CodesFileType>& types, const std::string& title,
                                       CodesSystem::Chosen done) {
    asked.push_back(types);
    titles.push_back(title);
    // The fake panel answers before chooseFile returns, so the checks after chooseImage() need no
    // turn of the loop.
    done(std::filesystem::path("/home/ann/notes.txt"));
  };
  model->seams.system.readImage = [](const std::filesystem::path&) { return std::optional<GrayImage>(); };
  stepAsideAnswer = true;
  surfaceAnswer = false;
  // Must exist before chooseImage() runs, or the line it has to catch would already be gone.
  platform::testing::LogLines platformLog;
  model->chooseImage();
  EXPECT_EQ(asked, std::vector<std::vector<CodesFileType>>{{CodesFileType::image}});
  EXPECT_EQ(titles, std::vector<std::string>{"Choose an image\u2026"});
  EXPECT_TRUE(logged("Halvo Codes: a system panel finished but the notch could not open to show it"));
  const auto unreadable = CodesFailure::fileUnreadable("not an image this Mac can read");
  EXPECT_EQ(model->problem.peek(), unreadable);
  EXPECT_TRUE(platformLog.mention(unreadable.logLine()));
  EXPECT_FALSE(logged(unreadable.logLine())) << "through the platform log, not the seam";

  model->seams.system.readImage = [](const std::filesystem::path&) { return std::optional<GrayImage>(GrayImage{1, 1, {9}}); };
  // Two entries lead to the review, where the single entry of the first test led to the found
  // screen.
  vault->previews = {preview(CodesImportPreview::Origin::links, {"A", "B"})};
  model->readImageFile("/home/ann/codes.png");
  idle();
  EXPECT_TRUE(model->route().isImporting(ImportStep::Kind::review)) << "two codes: the review";
}

// An unfinished step holds the notch open; a finished one and the plain list do not. Being busy
// holds it open on the list and in the trash too.
TEST_F(ScanFixture, WhetherAStepHoldsTheNotchOpen) {
  struct Row {
    Route route;
    bool busy;
    bool holds;
  };
  const std::vector<Row> rows = {
      {Route::edit("a"), false, true},
      {Route::adding(AddStep::Kind::scan), false, true},
      {Route::adding(AddStep::added("a")), false, false},
      {Route::importingStep(ImportStep::choose()), false, true},
      {Route::importingStep(ImportStep::done({}, std::nullopt, CodesImportPreview::Origin::links, {})), false, false},
      {Route::settingUp(SetupStep::Kind::intro), false, true},
      {Route::exportingStep(CodesModel::ExportStep::choose()), false, true},
      {Route::exportingStep(CodesModel::ExportStep::done(2, "/tmp/x")), false, false},
      {Route::list(), false, false},
      {Route::list(), true, true},
      {Route::trash(), true, true},
  };
  for (const auto& r : rows) {
    model->setRoute(r.route);
    model->busy = r.busy;
    EXPECT_EQ(model->holdsNotchOpen(), r.holds) << static_cast<int>(r.route.kind);
  }
  // The last row left the model busy in the trash, which did hold the notch open. Only the vault's
  // state changes here, so that alone turns the answer to false.
  vault->vaultState = {CodesVaultState::Kind::loading, std::nullopt};
  EXPECT_FALSE(model->holdsNotchOpen()) << "only while the codes or their set-up show";
}

}  // namespace
