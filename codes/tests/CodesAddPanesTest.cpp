// The add-code panes: the other ways' links and the router as tables; each pane rendered
// offscreen into $HALVO_ARTIFACT_DIR/codes-add/ with pixel probes, driven through the
// model with a scripted scanner and guide.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "codes/parts/CodesLogo.hpp"
#include "codes/parts/CodesPaneKit.hpp"
#include "codes/screen/CodesAddPanes.hpp"
#include "codes/screen/CodesScreen.hpp"
#include "codes/tests/CodesModelFixture.hpp"
#include "kit/controls/KitHover.hpp"
#include "ui/Harness.hpp"
#include "platform/Observation.hpp"
#include "platform/tests/ArtifactFolder.hpp"

namespace halvo {
namespace {

using namespace ui;
using testing::CodesModelFixture;
using AddKind = CodesModel::AddStep::Kind;
using Way = CodesOtherWays::Way;
using Status = CodesImportPreview::Entry::Status;

// Takes a bare name and adds ".png" itself. Names must differ between tests, since all pictures go
// into one folder and a repeated name would replace the earlier picture.
std::string artifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("codes-add");
  return (base / (name + ".png")).string();
}

// Compares each channel on its own and ignores alpha. The limit is strict, so a channel that is
// off by exactly `tol` does not count as near.
bool near(Color c, double r, double g, double b, double tol = 0.06) {
  return std::abs(c.r - r) < tol && std::abs(c.g - g) < tol && std::abs(c.b - b) < tol;
}

// A look at the screen that holds nothing, so the scan pane keeps searching until a test changes
// the model itself.
platform::Task<CodesScreenLook> noShots() { co_return CodesScreenLook::of({}); }

// A preview with exactly one entry, as one read QR code gives. The defaults are the usual 6 digits
// and 30 seconds; tests pass 8 and 60 to see the numbers carried through to the words.
CodesImportPreview found(std::string issuer, std::string account, Status status = Status::of(Status::Kind::newCode),
                         std::int64_t digits = 6, std::int64_t period = 30) {
  CodesImportPreview p;
  p.origin = CodesImportPreview::Origin::qrCode;
  CodesImportPreview::Entry e;
  e.id = "e1";
  e.issuer = std::move(issuer);
  e.account = std::move(account);
  e.status = std::move(status);
  e.digits = digits;
  e.period = period;
  p.entries.push_back(std::move(e));
  return p;
}

// ---- tables

TEST(CodesScanWords, EachStepSaysWhatItNeeds) {
  struct Case {
    AddKind step;
    std::optional<CodesImportPreview::Batch> batch;
    std::optional<std::string> advice;
    CodesScanPane::Words words;
  };
  // A batch lists the parts already read and the total, and the words name the ones still missing:
  // parts 1 and 3 of 4 leave 2 and 4. With one part read the title gives its number, with more it
  // gives the count. Advice replaces the text of the denied step only; the allow step ignores it.
  const std::vector<Case> cases{
      {AddKind::scan, std::nullopt, std::nullopt,
       {"Looking for a QR code on your screen",
        "Put the site's QR code on screen. Halvo checks every window and keeps nothing it sees.", false}},
      {AddKind::scan, CodesImportPreview::Batch{{1, 3}, 4}, std::nullopt,
       {"2 of 4 QR codes read", "Now show QR codes 2 and 4 of 4 on screen. Halvo reads it by itself.", true}},
      {AddKind::scan, CodesImportPreview::Batch{{2}, 3}, std::nullopt,
       {"QR code 2 of 3 read", "Now show QR codes 1 and 3 of 3 on screen. Halvo reads it by itself.", true}},
      {AddKind::allow, std::nullopt, "ignored",
       {"Let Halvo look for the QR code",
        "macOS asks before any app can see the screen. Halvo only looks while this is open, and keeps nothing it sees.",
        false}},
      {AddKind::denied, std::nullopt, std::nullopt,
       {"Halvo can't see your screen", "Screen Recording is off for Halvo, so it can't look for the QR code.", false}},
      {AddKind::denied, std::nullopt, "Relaunch, please.", {"Halvo can't see your screen", "Relaunch, please.", false}},
  };
  for (const auto& c : cases) EXPECT_EQ(CodesScanPane::words(c.step, c.batch, c.advice), c.words) << c.words.title;
}

TEST(CodesFoundWords, TheBandAndDetailComeFromTheReadCode) {
  // The name of the app wins over the origin; the origin decides the wording only when no app is
  // known.
  EXPECT_EQ(CodesFoundPane::where("Firefox", CodesImportPreview::Origin::qrCode), "found in Firefox");
  EXPECT_EQ(CodesFoundPane::where(std::nullopt, CodesImportPreview::Origin::qrCode), "found on screen");
  EXPECT_EQ(CodesFoundPane::where(std::nullopt, CodesImportPreview::Origin::link), "found in a setup link");
  EXPECT_EQ(CodesFoundPane::detail(found("Example", "ann", Status::of(Status::Kind::newCode), 8, 60).entries[0]),
            "ann \u00b7 8 digits, a new one every 60 seconds");
  // Without an account the middle dot goes too, and the line starts at the digit count.
  EXPECT_EQ(CodesFoundPane::detail(found("Example", "").entries[0]), "6 digits, a new one every 30 seconds");
}

// `pasteProblem` combines the model's last refusal with a check of the text as typed. Blank text
// and setup links show nothing, web addresses and other text each have their own warning.
TEST(CodesPasteCheck, TheTypedTextIsCheckedBeforeTheModelSeesIt) {
  using N = CodesFailure::NotACode;
  struct Case {
    std::optional<CodesFailure> problem;
    std::string text;
    std::optional<CodesFailure> shown;
  };
  const auto web = CodesFailure::notACode(N::pastedWebPage);
  // White space around the text and the case of the scheme do not matter. Of the model's refusals
  // only one that says "not a code" is shown here; `invalidSetupKey` on a proper link gives no
  // warning.
  const std::vector<Case> cases{
      {std::nullopt, "  \n", std::nullopt},
      {std::nullopt, " otpauth://totp/A?secret=AAAA\n", std::nullopt},
      {std::nullopt, "OTPAUTH-MIGRATION://offline?data=x", std::nullopt},
      {std::nullopt, "HTTPS://EXAMPLE.COM", web},
      {std::nullopt, "www.example.com", web},
      {std::nullopt, "hello", CodesFailure::notACode(N::pastedText)},
      // The model's own refusal of the last add stands for the text.
      {CodesFailure::notACode(N::otherQR), "otpauth://totp/A", CodesFailure::notACode(N::otherQR)},
      {CodesFailure::of(CodesFailure::Kind::invalidSetupKey), "otpauth://totp/A", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(CodesPastePane::pasteProblem(c.problem, c.text), c.shown) << c.text;
}

// Claiming the keys can disturb the focus, and focusing again runs the same handler. The marker
// breaks that circle: the first run sets it and claims, the second finds it set and only clears
// it.
TEST(CodesKeyboardClaim, FocusClaimsTheKeysOnceAndNeverLoops) {
  struct Case {
    bool ready, marker, hasIt;
    bool markerAfter;
    int takes, laters;
  };
  // Columns: the field has just gained focus, the marker before, the panel already holds the keys,
  // the marker after, then how many claims and later refocuses are expected.
  const std::vector<Case> cases{
      {false, true, false, true, 0, 0},   // losing focus leaves the marker
      {true, true, false, false, 0, 0},   // the refocus only clears it
      {true, false, true, false, 0, 0},   // the panel has the keys
      {true, false, false, true, 1, 1},   // claims, then focuses again
  };
  // The refocus waits for a later turn of the main loop: claiming the keys can move the caret first.
  platform::RunLoop loop;
  // The delayed refocus is posted to the main loop, so this local loop has to be registered first,
  // and removed again before it goes out of scope.
  platform::RunLoop::setMain(&loop);
  for (const auto& c : cases) {
    bool marker = c.marker;
    int takes = 0, laters = 0, asked = 0;
    Binding<bool> m([&] { return marker; }, [&](bool v) { marker = v; });
    // The arguments in order: ready, marker, refocus, question whether the keys are held, claim.
    // In the last row the marker turns true and `takes` becomes 1 at once, while `laters` is still
    // 0.
    fireOnceWhenReady(c.ready, m, [&] { ++laters; }, [&] { ++asked; return c.hasIt; }, [&] { ++takes; });
    EXPECT_EQ(marker, c.markerAfter);
    EXPECT_EQ(takes, c.takes);
    EXPECT_EQ(laters, 0) << "not before the next turn";
    // Runs the posted refocus. Only now may `laters` reach 1, and only in the row that claimed the
    // keys.
    loop.runUntilIdle();
    EXPECT_EQ(laters, c.laters);
    if (c.marker) {
      EXPECT_EQ(asked, 0) << "a set marker is only cleared";
    }
  }
  platform::RunLoop::setMain(nullptr);
  // "\r\n" and "\n" are both removed without leaving a space, so a key copied over several lines
  // stays one unbroken key.
  EXPECT_EQ(CodesMonoText::withoutBreaks("ABCD\r\nEFGH\nIJ"), "ABCDEFGHIJ");
  EXPECT_EQ(CodesMonoText::withoutBreaks("\r\n\n"), "");
}

// ---- rendered

class CodesAddRender : public CodesModelFixture {
 protected:
  std::unique_ptr<test::Harness> h;
  // Read by the `screenGuide` seam whenever it is asked, so a test sets it before mounting the
  // pane that should show it.
  PermissionPhase phase = PermissionPhase::fresh;
  std::vector<PermissionFix> fixes;
  std::vector<std::string> opened;
  std::vector<std::filesystem::path> images;
  // How the hosting notch reads a drop's files; unset: as given.
  std::function<std::vector<std::string>(const DropPayload&)> dropped;
  // Counts the claims of the keyboard. It is not reset by `mount`, so a test that mounts more than
  // once has to clear it before counting again.
  int keyTakes = 0;
  // Stands for the panel holding the keys. `requestKey` sets it, so later focus changes claim
  // nothing until a test sets it back to false.
  bool hasKey = false;
  // Starting values for the paste and typed-key panes. They reach the page through the environment
  // in `mount`, so set them before that call.
  CodesSeed seed;

  // Replaces what would reach the real machine with recording or fixed answers. The lambdas
  // capture the fixture and read its fields when they are called, so a test can change `access` or
  // `phase` after construction.
  CodesAddRender() {
    CodesLogo::logLine() = [](const std::string&) {};
    auto& s = model->seams;
    s.scanner.look = [] { return noShots(); };
    // Asking for permission shows no dialog here: the answer is whatever `access` holds at that
    // moment.
    s.scanner.request = [this] { return access == CodesScreenAccess::granted; };
    s.scanner.screenGuide = [this] { return phase; };
    s.scanner.screenFix = [this](const PermissionFix& f) { fixes.push_back(f); };
    s.system.open = [this](const std::string& url) {
      opened.push_back(url);
      return true;
    };
    // Any ".png" path yields the same 4 by 4 white picture, one byte for each of its 16 pixels,
    // and no file is opened. What is "found" in it comes from the previews a test puts in the
    // vault.
    s.system.readImage = [](const std::filesystem::path& p) -> std::optional<GrayImage> {
      if (p.extension() != ".png") return std::nullopt;
      return GrayImage{4, 4, std::vector<std::uint8_t>(16, 255)};
    };
    unlocked();
  }
  // The band the page last handed the shell, while mounted as the shell's page.
  std::optional<CodesPageBand> handed;
  // Must be set before `mount`, which installs the shell's band hook only when it is true.
  bool shell = false;
  // Sets the route first so the page is built on the right step, then puts it in a new harness.
  // State kept by the panes is therefore lost between mounts, while the model, its problem and the
  // vault's records carry over.
  void mount(CodesModel::Route route, Size size = {520, 340}) {
    model->setRoute(std::move(route));
    CodesPanel panel;
    panel.droppedFiles = dropped;
    if (shell)
      panel.shellBand = [this](View page, const std::optional<CodesPageBand>& band) {
        handed = band;
        return page;
      };
    panel.hasKey = [this] { return hasKey; };
    // Grants the keys at once, as well as counting, so a second claim shows up only if a pane asks
    // without checking `hasKey`.
    panel.requestKey = [this] {
      ++keyTakes;
      hasKey = true;
    };
    View page = View(CodesScreenPage{model, panel}).env(codesSeed, seed).frame(size.width, size.height, Alignment::topLeading());
    // The page lies on solid black, which gives the pixel probes a known background for the
    // translucent fills and edges.
    h = std::make_unique<test::Harness>(ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), page}), size);
    settle();
  }
  // Pending work can change the model, which needs a new layout, and the layout can start more
  // work; three rounds let the two catch up with each other. Moving the clock on by one second
  // then lets animations run, and a last round takes in whatever they caused.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      idle();
      h->settle();
    }
    h->advance(1.0);
    idle();
    h->settle();
  }
  bool shows(const std::string& text) const { return h->exists(test::byText(text)); }
  // A failed ASSERT here leaves only this helper, not the test that called it. The settled state
  // after the tap means callers can check the result directly.
  void tap(const std::string& text) {
    ASSERT_TRUE(shows(text)) << text << "\n" << h->tree();
    h->tap(test::byText(text));
    settle();
  }
  void shot(const std::string& name) { ASSERT_TRUE(h->writePNG(artifact(name))); }
  // Samples every half point, so strokes thinner than a point are not stepped over. A 20 by 20
  // area costs up to 1600 reads, so keep the areas small.
  bool anyPixel(Rect r, const std::function<bool(Color)>& is) {
    for (double y = r.minY(); y < r.maxY(); y += 0.5)
      for (double x = r.minX(); x < r.maxX(); x += 0.5)
        if (is(h->pixel(x, y))) return true;
    return false;
  }
  Rect frameOf(const std::string& text) const { return h->get(test::byText(text)).frame(); }
};

TEST_F(CodesAddRender, TheOtherWaysOfferTheirLinksAndTakeOnlyThose) {
  // The `true` form adds the window picker at the front and leaves the rest in order. The link
  // sentence is built the same way, so both have to change together when a way is added.
  EXPECT_EQ(CodesOtherWays::offered(false), (std::vector<Way>{Way::image, Way::paste, Way::key, Way::import}));
  EXPECT_EQ(CodesOtherWays::offered(true), (std::vector<Way>{Way::window, Way::image, Way::paste, Way::key, Way::import}));
  // The words of one link are joined by non-breaking spaces so that a line never breaks inside a
  // link. Tests that look for a link by its text need the same spaces.
  EXPECT_EQ(CodesOtherWays::sentence(false),
            "Or use\u00a0an\u00a0image, paste\u00a0a\u00a0setup\u00a0link, type\u00a0a\u00a0key or "
            "import\u00a0from\u00a0another\u00a0app.");
  EXPECT_EQ(CodesOtherWays::sentence(true).rfind("Or pick\u00a0its\u00a0window, use", 0), 0u);

  struct Case {
    std::string link;
    bool taken;
    CodesModel::Route after;
  };
  using R = CodesModel::Route;
  // The part after the prefix must match exactly, so "Paste" and an empty name are not taken.
  // Import leaves the adding steps altogether and opens the first step of the import flow.
  const std::vector<Case> cases{
      {"halvo-codes-way:window", true, R::adding(AddKind::pick)},
      {"halvo-codes-way:image", true, R::adding(AddKind::image)},
      {"halvo-codes-way:paste", true, R::adding(AddKind::paste)},
      {"halvo-codes-way:key", true, R::adding(AddKind::typeKey)},
      {"halvo-codes-way:import", true, R::importingStep(CodesModel::ImportStep::choose())},
      {"halvo-codes-way:Paste", false, R::adding(AddKind::scan)},
      {"https://example.com/paste", false, R::adding(AddKind::scan)},
      {"halvo-codes-way:", false, R::adding(AddKind::scan)},
  };
  for (const auto& c : cases) {
    // Back to the scan step before each link, so that a link that is not taken can be seen to
    // leave the route alone.
    model->setRoute(R::adding(AddKind::scan));
    EXPECT_EQ(CodesOtherWays::open(model, c.link), c.taken) << c.link;
    EXPECT_EQ(model->route(), c.after) << c.link;
  }
}

TEST_F(CodesAddRender, TheScanPaneFollowsTheStepAndTheBatch) {
  mount(CodesModel::Route::adding(AddKind::scan));
  EXPECT_TRUE(shows("Looking for a QR code on your screen")) << h->tree();
  EXPECT_TRUE(shows("Add a code"));
  // While scanning, the window picker is not offered; it appears in the denied step, where the
  // screen cannot be searched.
  EXPECT_FALSE(shows("pick\u00a0its\u00a0window"));
  EXPECT_TRUE(shows("paste\u00a0a\u00a0setup\u00a0link"));
  EXPECT_FALSE(shows("Continue"));
  // The last mark sent to the screen overlay. A sweeping mark belongs to this step only; the end
  // of the test checks that leaving for the paste pane clears it.
  EXPECT_EQ(marks.back(), CodesScanMark::sweeping());
  shot("scan");
  // Parts 1 and 3 of 4: the green check leads the title.
  model->scanBatch = CodesImportPreview::Batch{{1, 3}, 4};
  settle();
  ASSERT_TRUE(shows("2 of 4 QR codes read")) << h->tree();
  EXPECT_TRUE(shows("Now show QR codes 2 and 4 of 4 on screen. Halvo reads it by itself."));
  const Rect title = frameOf("2 of 4 QR codes read");
  // Searches a strip that starts 22 points left of the title and ends 2 points before it. Green
  // has to lead red by 0.3 and blue by 0.2, so white text or a grey edge cannot pass.
  EXPECT_TRUE(anyPixel({title.minX() - 22, title.minY(), 20, title.height()}, [](Color c) { return c.g > c.r + 0.3 && c.g > c.b + 0.2; }))
      << "the green check before the title";
  shot("scan-batch");
  // A link to another way moves the flow; Cancel ends it and clears the overlay.
  tap("paste\u00a0a\u00a0setup\u00a0link");
  EXPECT_EQ(model->route(), CodesModel::Route::adding(AddKind::paste));
  EXPECT_EQ(marks.back(), CodesScanMark::none());
}

TEST_F(CodesAddRender, AllowAsksAndARefusalLeadsToDenied) {
  access = CodesScreenAccess::notAsked;
  mount(CodesModel::Route::adding(AddKind::allow));
  EXPECT_TRUE(shows("Let Halvo look for the QR code")) << h->tree();
  EXPECT_TRUE(shows("Privacy & Security, Screen Recording"));
  EXPECT_FALSE(shows("pick\u00a0its\u00a0window"));
  shot("allow");
  // Changed before the press: Continue calls the `request` seam, which now answers false, and the
  // pane moves on to denied.
  access = CodesScreenAccess::denied;
  tap("Continue");
  EXPECT_EQ(model->route(), CodesModel::Route::adding(AddKind::denied));
  EXPECT_TRUE(shows("Halvo can't see your screen"));
  EXPECT_TRUE(shows("pick\u00a0its\u00a0window"));
  EXPECT_TRUE(shows("Screen Recording is off for Halvo, so it can't look for the QR code."));
  shot("denied");
  tap("Open System Settings");
  // After the first press the button has a new label but still works. Pressing it under that label
  // opens the settings again, so two addresses and two log lines are expected.
  tap("Opened System Settings");
  EXPECT_EQ(opened, (std::vector<std::string>(2, CodesScanPane::settingsURL)));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Halvo Codes: opened Privacy & Security > Screen Recording for Halvo"), 2);
  shot("denied-opened");
  tap("pick\u00a0its\u00a0window");
  EXPECT_EQ(model->route(), CodesModel::Route::adding(AddKind::pick));
}

// Each phase of the permission guide has its own advice and button, and they take the place of the
// plain settings button. The press must hand the guide the fix that belongs to the phase and log
// what was pressed.
TEST_F(CodesAddRender, DeniedWithAGuidedPhaseOffersTheGuidesFix) {
  access = CodesScreenAccess::denied;
  struct Case {
    PermissionPhase phase;
    std::string button;
  };
  for (const auto& c : std::vector<Case>{{PermissionPhase::needsRelaunch, "Relaunch Halvo"},
                                         {PermissionPhase::stale, "Reset and allow again"},
                                         {PermissionPhase::resetting, "Resetting\u2026"},
                                         {PermissionPhase::resetDone, "Open Settings"},
                                         {PermissionPhase::resetFailed, "Open Settings"}}) {
    // Set before mounting, so that the pane is built with this phase's advice and button.
    phase = c.phase;
    mount(CodesModel::Route::adding(AddKind::denied));
    const auto advice = PermissionGuide::guidance(PermissionKind::screenRecording, c.phase);
    ASSERT_TRUE(advice);
    EXPECT_TRUE(shows(*advice)) << toString(c.phase) << "\n" << h->tree();
    EXPECT_TRUE(shows(c.button)) << toString(c.phase);
    EXPECT_FALSE(shows("Open System Settings"));
    shot("denied-" + std::string(toString(c.phase)));
    // A reset in progress shows its button but offers no fix to run, so there is nothing to press
    // or to compare.
    if (c.phase == PermissionPhase::resetting) continue;  // busy
    // Both records outlive a mount. Without clearing them, the count of one fix would include
    // those of earlier phases.
    fixes.clear();
    lines.clear();
    tap(c.button);
    ASSERT_EQ(fixes.size(), 1u);
    EXPECT_EQ(fixes[0], *PermissionFix::buttonTitle(c.phase));
    EXPECT_EQ(lines.back(), "Halvo Codes: " + c.button + " pressed on the Screen Recording refusal (" +
                                std::string(toString(c.phase)) + ")");
  }
}

TEST_F(CodesAddRender, AFoundCodeIsNamedWhereItWasFoundAndAddedOnReturn) {
  model->foundIn = std::string("Firefox");
  model->foundMark = CodesScanMark::found(1, {100, 50, 80, 80});
  // The step carries its own preview, so the page can name the code without anything waiting in
  // the vault.
  vault->previews.clear();
  mount(CodesModel::Route::adding(CodesModel::AddStep::found(found("Example", "ann@example.com", Status::of(Status::Kind::newCode), 8, 60))));
  EXPECT_TRUE(shows("Add the Example code?")) << h->tree();
  EXPECT_TRUE(shows("found in Firefox"));
  EXPECT_TRUE(shows("ann@example.com \u00b7 8 digits, a new one every 60 seconds"));
  EXPECT_TRUE(shows("Marked on your screen."));
  // The pane passes on the very mark stored in the model, position included, and this mark is also
  // what brings up the "Marked on your screen." line.
  EXPECT_EQ(marks.back(), model->foundMark);
  // There is no text field in this pane, so it claims the keys itself; otherwise the Return
  // pressed below would not reach it.
  EXPECT_EQ(keyTakes, 1) << "the panel claims the keys for Return";
  shot("found-app");
  h->key(Key::returnKey);
  settle();
  EXPECT_TRUE(vault->called("addImport")) << "Return adds the code";
}

TEST_F(CodesAddRender, AFoundCodeWithoutAnAppOrAlreadyAddedSaysSo) {
  // Neither `foundIn` nor a mark is set, so the band falls back to the origin of the preview and
  // the pane says the code came from a picked window.
  mount(CodesModel::Route::adding(CodesModel::AddStep::found(found("Example", "", Status::of(Status::Kind::duplicate)))));
  EXPECT_TRUE(shows("found on screen")) << h->tree();
  EXPECT_TRUE(shows("6 digits, a new one every 30 seconds"));
  EXPECT_TRUE(shows("Read from the window you picked."));
  shot("found-origin");
  tap("Add code");
  // A duplicate is refused before the vault is asked: the failure shows in the pane and
  // `addImport` is never called.
  EXPECT_EQ(model->problem.peek(), CodesFailure::alreadyAdded("Example"));
  EXPECT_TRUE(h->exists(test::byTextContaining(CodesFailure::alreadyAdded("Example").message())));
  EXPECT_FALSE(vault->called("addImport"));
  shot("found-already-added");
  tap("Not this one");
  EXPECT_EQ(model->route(), CodesModel::Route::adding(AddKind::scan));
}

TEST_F(CodesAddRender, ThePickPaneIsBusyWhileReading) {
  mount(CodesModel::Route::adding(AddKind::pick));
  EXPECT_TRUE(shows("Pick the window with the QR code")) << h->tree();
  EXPECT_TRUE(shows("No permission needed: you pick the window."));
  EXPECT_FALSE(shows("pick\u00a0its\u00a0window"));
  shot("pick");
  mount(CodesModel::Route::adding(AddKind::reading));
  EXPECT_TRUE(shows("Reading the QR code"));
  shot("reading");
  // Cancel while reading ends the whole flow and shows the list; in the paste pane it only goes
  // back to the scan step.
  tap("Cancel");
  EXPECT_EQ(model->route(), CodesModel::Route::list());
}

TEST_F(CodesAddRender, TheImagePaneReadsOnlyTheFirstDroppedItem) {
  // As the notch reads a drop: file:// URLs of this host are files, others none.
  dropped = [](const DropPayload& p) {
    std::vector<std::string> files;
    for (const auto& u : p.fileURLs)
      if (u.starts_with("file:///")) files.push_back(u.substr(7));
    return files;
  };
  std::vector<std::filesystem::path> read;
  // Answers like the fixture's own reader but also records each path, which is how the test sees
  // that the second file is not touched.
  model->seams.system.readImage = [&read](const std::filesystem::path& p) -> std::optional<GrayImage> {
    read.push_back(p);
    if (p.extension() != ".png") return std::nullopt;
    return GrayImage{4, 4, std::vector<std::uint8_t>(16, 255)};
  };
  mount(CodesModel::Route::adding(AddKind::image));
  EXPECT_TRUE(shows("Drop a picture of the QR code")) << h->tree();
  shot("image");
  const auto zone = test::byText("Drop a picture of the QR code");
  DropPayload notes;
  // The unreadable file stands first and a good picture second. The pane must not go looking for
  // the good one: it reads the first and reports the failure.
  notes.fileURLs = {"file:///tmp/notes.txt", "file:///tmp/code.png"};
  h->dragFiles(zone, DragEvent::Kind::enter, notes);
  h->settle();
  ASSERT_TRUE(shows("Drop to read the QR code")) << h->tree();
  // The zone's edge turns white at 35 % while a drag hovers.
  const Rect r = frameOf("Drop to read the QR code");
  // The point lies on the left edge of the zone, halfway down the text. White at 35 % over black
  // gives about 0.35, so 0.25 leaves room for smoothing.
  const Color edge = h->pixel(23, r.midY());
  EXPECT_GT(edge.r, 0.25) << "hot edge";
  shot("image-hot");
  // The zone now has another text, so the target is looked up by that one. The drop counts as
  // taken even though the file turns out to be unreadable.
  EXPECT_TRUE(h->dragFiles(test::byText("Drop to read the QR code"), DragEvent::Kind::drop, notes));
  settle();
  EXPECT_EQ(read, (std::vector<std::filesystem::path>{"/tmp/notes.txt"})) << "only the first is read";
  EXPECT_EQ(model->problem.peek(), CodesFailure::fileUnreadable("not an image this Mac can read"));
  EXPECT_TRUE(h->exists(test::byText(CodesFailure::fileUnreadable("not an image this Mac can read").message()))) << h->tree();
  shot("image-unreadable");

  const auto unreadable = CodesFailure::fileUnreadable("not an image this Mac can read");
  DropPayload picture;
  picture.imagePNG = {0x89, 'P', 'N', 'G'};
  // Carries both the picture's data and its file. The file is what gets read; data alone is
  // accepted but leads to no reading, no problem and no found code.
  DropPayload pictureAndFile = picture;
  pictureAndFile.fileURLs = {"file:///tmp/shot.png"};
  struct Case {
    std::string name;
    DropPayload payload;
    bool taken;
    std::vector<std::filesystem::path> read;
    std::optional<CodesFailure> problem;
    bool found;
  };
  // In the second row the filter above returns the local picture only, so a pane that simply took
  // the first file left would read it. The expected result is a failure with nothing read, because
  // the first dropped item decides.
  const std::vector<Case> cases{
      {"a picture file, then another", [] {
         DropPayload p;
         p.fileURLs = {"file:///tmp/shot.png", "file:///tmp/notes.txt"};
         return p;
       }(), true, {"/tmp/shot.png"}, std::nullopt, true},
      // The first item names a file of another host: no image this host reads, though a
      // local picture follows.
      {"another host's file first", [] {
         DropPayload p;
         p.fileURLs = {"file://elsewhere/tmp/shot.png", "file:///tmp/shot.png"};
         return p;
       }(), true, {}, unreadable, false},
      {"a picture's data alone", picture, true, {}, std::nullopt, false},
      {"a picture's data with its file", pictureAndFile, true, {"/tmp/shot.png"}, std::nullopt, true},
      {"nothing at all", DropPayload{}, false, {}, std::nullopt, false},
  };
  for (const auto& c : cases) {
    vault->previews = {found("Pictured", "")};
    // The model outlives each mount, so the failure of one row would otherwise still be there in
    // the next. The vault's answer is renewed for the same reason.
    model->problem = std::nullopt;
    mount(CodesModel::Route::adding(AddKind::image));
    // Cleared after mounting, so that the list holds only what the drop itself causes to be read.
    read.clear();
    // Offered as a file, so the zone is the target even of a drop that brought no data.
    const Rect z = frameOf("Drop a picture of the QR code");
    // Sent straight to the host with its types given by hand, since the last row has an empty
    // payload that names no type itself. Only that drop is not taken.
    const bool taken = h->host().drag({DragEvent::Kind::drop, {z.midX(), z.midY()}, c.payload, {DropType::fileURL}});
    settle();
    EXPECT_EQ(taken, c.taken) << c.name;
    EXPECT_EQ(read, c.read) << c.name;
    EXPECT_EQ(model->problem.peek(), c.problem) << c.name;
    EXPECT_EQ(shows("Add the Pictured code?"), c.found) << c.name << "\n" << h->tree();
  }
}

TEST_F(CodesAddRender, ChooseAnImageReadsTheChosenPictureAndACancelChangesNothing) {
  // Stays empty for the first press, which is how the chooser reports a cancel, and gets a path
  // before the second.
  std::optional<std::filesystem::path> chosen;
  std::vector<std::string> titles;
  model->seams.system.chooseFile = [&](const std::vector<CodesFileType>& types, const std::string& title,
                                       CodesSystem::Chosen done) {
    EXPECT_EQ(types, std::vector<CodesFileType>{CodesFileType::image});
    titles.push_back(title);
    // Calls back at once, before `chooseFile` returns, so the pane must be ready for an answer
    // within the press itself.
    done(chosen);
  };
  vault->previews = {found("Pictured", "")};
  mount(CodesModel::Route::adding(AddKind::image));
  tap("Choose an image\u2026");
  EXPECT_EQ(model->route(), CodesModel::Route::adding(AddKind::image)) << "a cancelled chooser does nothing";
  // After a cancel nothing may be handed to the vault, not even an empty import.
  EXPECT_FALSE(vault->called("readImport"));
  chosen = "/tmp/shot.png";
  tap("Choose an image\u2026");
  EXPECT_EQ(titles, (std::vector<std::string>(2, "Choose an image\u2026")));
  EXPECT_TRUE(shows("Add the Pictured code?")) << h->tree();
  EXPECT_TRUE(shows("Read from the window you picked.")) << "nothing is marked on screen";
}

TEST_F(CodesAddRender, AFoundPreviewWithoutEntriesAddsNothing) {
  CodesImportPreview empty;
  empty.origin = CodesImportPreview::Origin::qrCode;
  mount(CodesModel::Route::adding(CodesModel::AddStep::found(empty)));
  // The name is taken from the first entry. With none it is empty, which leaves two spaces in the
  // title; the press on "Add code" must then do nothing and keep the step.
  EXPECT_TRUE(shows("Add the  code?")) << h->tree();
  tap("Add code");
  EXPECT_FALSE(vault->called("addImport"));
  EXPECT_EQ(model->route(), CodesModel::Route::adding(CodesModel::AddStep::found(empty)));
}

TEST_F(CodesAddRender, ThePastePaneChecksPreviewsAndAdds) {
  mount(CodesModel::Route::adding(AddKind::paste));
  EXPECT_TRUE(shows("Paste a setup link")) << h->tree();
  EXPECT_EQ(keyTakes, 1) << "the link field claims the keyboard when shown";
  shot("paste-empty");
  h->type("https://example.com");
  settle();
  const auto web = CodesFailure::notACode(CodesFailure::NotACode::pastedWebPage).message();
  ASSERT_TRUE(shows(web)) << h->tree();
  EXPECT_TRUE(shows("Press Super+V to paste another."));
  const Rect warn = frameOf(web);
  // Looks only at the first 60 points of the warning, enough for a few letters. The wider
  // tolerance of 0.12 allows for the smoothed edges of the glyphs.
  EXPECT_TRUE(anyPixel({warn.minX(), warn.minY(), 60, warn.height()},
                       [](Color c) { return near(c, 1, 138 / 255.0, 130 / 255.0, 0.12); }))
      << "the warning in coral";
  shot("paste-web");
  // The button is drawn but switched off, so the tap lands without effect. The vault's record is
  // the proof, as the text on screen would look the same.
  h->tap(test::byText("Add code"));
  settle();
  EXPECT_FALSE(vault->called("add")) << "Add code stays off for a web address";
  for (int i = 0; i < 19; ++i) h->key(Key::backspace);
  h->type("otpauth://totp/Example:ann?secret=JBFHX9CSUMMI2IFV&digits=8&period=60");
  settle();
  // The card shows what was read from the link, 8 digits and 60 seconds, before anything is
  // stored. The vault sees the link only after the press below.
  EXPECT_TRUE(shows("8 digits\nevery 60 s")) << h->tree();
  EXPECT_TRUE(shows("Halvo checked the link. Nothing is added until you say so."));
  shot("paste-preview");
  tap("Add code");
  EXPECT_TRUE(vault->called("add"));
}

TEST_F(CodesAddRender, SuperVPastesTheLinkWithoutItsLineBreaks) {
  mount(CodesModel::Route::adding(AddKind::paste));
  // One break sits in the middle of the link and one at its end. Both must vanish, or "&digits=8"
  // would be cut off and the card would not say 8 digits.
  h->pasteboard().setString("otpauth://totp/Example:ann?secret=JBFHX9CSUMMI2IFV\r\n&digits=8\n");
  KeyEvent v;
  v.key = Key::character;
  v.text = "v";
  v.modifiers = Modifier::super;
  h->host().key(v);
  settle();
  EXPECT_TRUE(shows("otpauth://totp/Example:ann?secret=JBFHX9CSUMMI2IFV&digits=8")) << h->tree();
  // The link gives no period, so the card falls back to 30 seconds.
  EXPECT_TRUE(shows("8 digits\nevery 30 s"));
}

TEST_F(CodesAddRender, AMigrationLinkPassesWithoutACard) {
  seed.link = "otpauth-migration://offline?data=CgA";
  mount(CodesModel::Route::adding(AddKind::paste));
  EXPECT_TRUE(shows(seed.link)) << h->tree();
  // Such a link is accepted without a warning, but there are no digits or period of a single code
  // to preview, so no card is drawn.
  EXPECT_FALSE(h->exists(test::byTextContaining("digits")));
  shot("paste-migration");
  tap("Cancel");
  EXPECT_EQ(model->route(), CodesModel::Route::adding(AddKind::scan));
}

// The pane works on its own copy of the seed. Edits go into the draft handed to the vault, the
// seed keeps its values, and coming back to the pane starts from them again.
TEST_F(CodesAddRender, TheTypeKeyPaneStartsFromTheSeedAndNeverWritesItBack) {
  seed.key.issuer = "Seeded";
  seed.key.secret = "JBFHX9CSUMMI2IFV";
  mount(CodesModel::Route::adding(AddKind::typeKey));
  EXPECT_TRUE(shows("Seeded")) << h->tree();
  EXPECT_TRUE(shows("6 digits, a new code every 30 seconds"));
  shot("type-key");
  // A click into another field moves the typing there.
  h->tap(test::byLabel("Account (optional)"));
  settle();
  h->type("ann");
  settle();
  EXPECT_TRUE(shows("ann")) << h->tree();
  EXPECT_TRUE(shows("JBFHX9CSUMMI2IFV"));
  // A click into the key entry while the panel has lost the keys claims them again.
  hasKey = false;
  keyTakes = 0;
  h->tap(test::byLabel("Setup key"));
  settle();
  EXPECT_EQ(keyTakes, 1);
  tap("Change");
  tap("8");
  tap("60 s");
  tap("SHA-256");
  // Once the options are open, the link that opened them is gone.
  EXPECT_FALSE(shows("Change"));
  shot("type-key-options");
  // The failure keeps the pane on screen after "Add code", so the refused state can be drawn. The
  // vault still records the draft, which is what the checks below read.
  vault->failures["add"] = CodesFailure::of(CodesFailure::Kind::invalidSetupKey);
  tap("Add code");
  ASSERT_EQ(vault->addedDrafts.size(), 1u);
  // The draft is a variant. `get_if` gives null for another kind, and the ASSERT stops the test
  // before the pointer is used.
  const auto* typed = std::get_if<CodesManualEntry>(&vault->addedDrafts[0].value);
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->issuer, "Seeded");
  EXPECT_EQ(typed->digits, 8);
  EXPECT_EQ(typed->period, 60);
  EXPECT_EQ(typed->algorithm, CodesManualEntry::Algorithm::sha256);
  EXPECT_EQ(seed.key.digits, 6) << "the seed is not written back";
  shot("type-key-bad");
  // Leaving and coming back starts again from the seed.
  tap("Scan a QR code instead");
  EXPECT_EQ(model->route(), CodesModel::Route::adding(AddKind::scan));
  // Changes the route without mounting again, so the same page is still alive. The 6 digits and 30
  // seconds that follow therefore show that the pane itself forgot the 8 and 60 chosen before.
  model->setRoute(CodesModel::Route::adding(AddKind::typeKey));
  settle();
  EXPECT_TRUE(shows("6 digits, a new code every 30 seconds")) << h->tree();
}

TEST_F(CodesAddRender, TheRouterShowsOnePanePerStep) {
  struct Case {
    CodesModel::Route route;
    std::string text;
  };
  using R = CodesModel::Route;
  access = CodesScreenAccess::denied;
  const std::vector<Case> cases{
      {R::adding(AddKind::scan), "Looking for a QR code on your screen"},
      {R::adding(AddKind::allow), "Let Halvo look for the QR code"},
      {R::adding(AddKind::denied), "Halvo can't see your screen"},
      {R::adding(AddKind::pick), "Pick the window with the QR code"},
      {R::adding(AddKind::reading), "Reading the QR code"},
      {R::adding(AddKind::image), "Use an image"},
      {R::adding(AddKind::paste), "Paste a setup link"},
      {R::adding(AddKind::typeKey), "Type a setup key"},
      {R::adding(CodesModel::AddStep::found(found("Acme", ""))), "Add the Acme code?"},
  };
  // Every step is mounted afresh, so a text left over from the pane before cannot satisfy the
  // check.
  for (const auto& c : cases) {
    mount(c.route);
    EXPECT_TRUE(shows(c.text)) << c.text << "\n" << h->tree();
  }
}

// The first steps ask the shell for a bare plate of their width and corners; the steps with
// a back link draw their own band and hand the shell none.
TEST_F(CodesAddRender, TheBareStepsHandTheShellTheirPlate) {
  struct Case {
    CodesModel::Route route;
    std::optional<CodesPageBand::Shape> shape;
  };
  using R = CodesModel::Route;
  using Shape = CodesPageBand::Shape;
  // The shape holds the width and the corner radius of the plate. The found step is wider, 480
  // against 452. A row without a shape expects a band with a title, not the absence of a band.
  const std::vector<Case> cases{
      {R::adding(AddKind::scan), Shape{452, 28}},
      {R::adding(AddKind::allow), Shape{452, 28}},
      {R::adding(AddKind::pick), Shape{452, 28}},
      {R::adding(AddKind::reading), Shape{452, 28}},
      {R::adding(CodesModel::AddStep::found(found("Acme", ""))), Shape{480, 28}},
      {R::adding(AddKind::paste), std::nullopt},
      {R::adding(AddKind::typeKey), std::nullopt},
  };
  shell = true;
  for (const auto& c : cases) {
    // Cleared for each row, so the ASSERT proves that this mount handed over a band and not an
    // earlier one.
    handed.reset();
    mount(c.route);
    SCOPED_TRACE(codesAddStepKey(c.route.add.kind));
    if (!c.shape) {
      // A titled band is the shell's to draw too; the page draws none of its own.
      ASSERT_TRUE(handed);
      EXPECT_FALSE(handed->bare);
      EXPECT_EQ(handed->back, std::optional<std::string>("Back"));
      EXPECT_EQ(handed->title, std::optional<std::string>("Add a code"));
      // The fixture's shell returns the page without drawing the band. A "Back" on screen could
      // therefore only come from the page drawing it a second time.
      EXPECT_FALSE(shows("Back"));
      continue;
    }
    ASSERT_TRUE(handed);
    EXPECT_TRUE(handed->bare);
    EXPECT_EQ(handed->shape, c.shape);
    EXPECT_FALSE(handed->title);
  }
  mount(R::adding(AddKind::scan));
  shot("scan-bare");
}

// ---- the kit

TEST(CodesPaneKitPieces, SegmentsTilesAndBarDrawTheirState) {
  int chosen = 8;
  // The binding writes to a local, so the tap on "6" can be checked directly in `chosen`, which
  // starts at 8.
  Binding<int> sel([&] { return chosen; }, [&](int v) { chosen = v; });
  bool tapped = false;
  View kit = VStack(HAlign::leading, 12,
                    {View(CodesSegments{{{6, "6"}, {8, "8"}}, sel}),
                     HStack(VAlign::top, 10,
                            {View(CodesTile{"Screen", "Looks at every window", Glyph::qrScan, true, [&] { tapped = true; }})
                                 .frame(160, 110),
                             View(CodesTile{"File", "A backup", std::nullopt, false, [] {}}).frame(160, 110)}),
                     View(CodesBar{-0.5}).frame(300, 8), View(CodesBar{1.7}).frame(300, 8), View(CodesDoneMark{})});
  test::Harness h(ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), kit.padding(10)}), {400, 260});
  h.settle();
  ASSERT_TRUE(h.writePNG(artifact("kit")));
  h.tap(test::byText("6"));
  h.settle();
  EXPECT_EQ(chosen, 6);
  h.tap(test::byText("Screen"));
  EXPECT_TRUE(tapped);
  // Values outside 0 to 1 are limited before drawing, so the two bars above, at -0.5 and 1.7, are
  // drawn as empty and full.
  EXPECT_EQ(CodesBar::clamped(-0.5), 0);
  EXPECT_EQ(CodesBar::clamped(1.7), 1);
  // The flags are chosen and hovered. An unchosen tile goes from 0.07 to 0.11 under the pointer, a
  // small step that the hover test at the end of the file has to be able to see.
  EXPECT_DOUBLE_EQ(CodesTile::fillOpacity(false, true), 0.11);
  EXPECT_DOUBLE_EQ(CodesTile::fillOpacity(false, false), 0.07);
}

// A long title (another Mac's name is any text) wraps over as many lines as it needs.
TEST(CodesPaneKitPieces, ATileTitleIsNeverCut) {
  const std::string title = "Approve from Anna's MacBook Pro in the upstairs study by the window";
  // The width is fixed and the height left open, so the tile has to grow downwards to make room
  // for the title.
  View tile = View(CodesTile{title, "The request shows on its notch", Glyph::laptop, false, [] {}})
                  .frame(160, std::nullopt, Alignment::topLeading());
  test::Harness h(ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), tile}), {200, 400});
  h.settle();
  ASSERT_TRUE(h.writePNG(artifact("kit-long-tile")));
  const auto drawn = h.drawn(title);
  ASSERT_TRUE(drawn);
  // `whole` shows that no text was cut off; the line count then shows that the title really
  // wrapped and did not just fit.
  EXPECT_TRUE(drawn->whole());
  EXPECT_GT(drawn->lines.size(), 2u);
}

// Shown first, the field claims the keys at once and takes the caret a turn later, once
// claiming the keys can no longer move it.
TEST(CodesInputFocus, AFocusFirstFieldTakesTheCaretOnTheNextTurn) {
  platform::RunLoop loop;
  platform::RunLoop::setMain(&loop);
  bool has = false;
  int takes = 0;
  EnvValues env;
  env.set(codesKeyboard, CodesKeyboard{[&] { return has; }, [&] {
                                         ++takes;
                                         has = true;
                                       }});
  std::string typed;
  Binding<std::string> text([&] { return typed; }, [&](std::string v) { typed = std::move(v); });
  View field = View(CodesInput{"Password", text, false, false, true, true}).frame(240, 36).padding(10);
  test::Harness h(ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), field}), {260, 56}, env);
  // Settling the harness does not run the main loop, so this is the state before the next turn:
  // the keys are claimed, the caret is not yet there.
  h.settle();
  // The ring lies just inside the field's edge: white at 35 % while the field holds the caret.
  const double before = h.pixel(10.75, 28).r;
  EXPECT_EQ(takes, 1) << "the keys are claimed when the field is shown";
  EXPECT_LT(before, 0.2) << "focused before the next turn";
  loop.runUntilIdle();
  h.settle();
  // Compared with the reading before the turn, not with a fixed value, so the field's own fill
  // does not matter.
  EXPECT_GT(h.pixel(10.75, 28).r, before + 0.15) << "no caret after the next turn";
  // Taking the caret must not claim the keys again, since the panel already holds them.
  EXPECT_EQ(takes, 1);
  platform::RunLoop::setMain(nullptr);
}

// An entry with just its text and focus wish set; tests that need to watch the keyboard claims add
// their own `keyboard`.
CodesMonoText monoEntry(Binding<std::string> text, bool focusFirst = false) {
  CodesMonoText m;
  m.text = std::move(text);
  m.focusFirst = focusFirst;
  return m;
}

// The mono entry's own measure: the offered width or 300 when none is offered, and the
// text's height rounded up to a half point, one line (18.125) at least.
TEST(CodesMonoTextEntry, MeasuresTheOfferedWidthAndHalfPointHeights) {
  // 44 letters do not fit on one line at 240 points. The height of 36.5 for two lines is again a
  // multiple of a half.
  const std::string longKey(44, 'J');  // two lines of mono at 240 points
  struct Case {
    std::string text;
    std::optional<double> width;  // none: the entry sizes itself
    Size size;
  };
  // Empty text gets the least height of 18.125 as it is, while one line of real text is rounded up
  // to 18.5. The entry is thus slightly taller once something has been typed.
  const std::vector<Case> cases{
      {"", std::nullopt, {300, 18.125}},
      {"JBSWY3DP", std::nullopt, {300, 18.5}},
      {"", 240.0, {240, 18.125}},
      {"JBSWY3DP", 240.0, {240, 18.5}},
      {longKey, 240.0, {240, 36.5}},
  };
  for (const auto& c : cases) {
    std::string typed = c.text;
    Binding<std::string> text([&] { return typed; }, [&](std::string v) { typed = std::move(v); });
    View entry = View(monoEntry(text)).accessibilityLabel("entry");
    entry = c.width ? entry.frame(*c.width, std::nullopt, Alignment::topLeading()) : entry.fixedSize();
    // The spacer takes up the rest of the 120 points; without it the entry could be stretched and
    // the measured height would say nothing.
    test::Harness h(VStack(HAlign::leading, 0, {entry, Spacer()}), {400, 120});
    h.settle();
    const Rect r = h.get(test::byLabel("entry")).frame();
    EXPECT_DOUBLE_EQ(r.width(), c.size.width) << c.text.size() << " " << c.width.value_or(0);
    EXPECT_DOUBLE_EQ(r.height(), c.size.height) << c.text.size() << " " << c.width.value_or(0);
  }
}

// The first focus waits for a later turn of the main loop: then the keys are claimed once
// and the caret stands at the end of the text already there.
TEST(CodesMonoTextEntry, AFocusFirstEntryTakesTheCaretOnALaterTurn) {
  platform::RunLoop loop;
  platform::RunLoop::setMain(&loop);
  bool has = false;
  int takes = 0;
  std::string typed = "ABC";
  Binding<std::string> text([&] { return typed; }, [&](std::string v) { typed = std::move(v); });
  CodesMonoText m = monoEntry(text, true);
  m.keyboard = CodesKeyboard{[&] { return has; }, [&] {
                               ++takes;
                               has = true;
                             }};
  test::Harness h(View(m).frame(240, 40), {260, 60});
  h.settle();
  EXPECT_EQ(takes, 0) << "claimed on the turn it appeared";
  // There is no focus yet, so the character goes nowhere. Had the entry focused on the turn it
  // appeared, the text would now contain "?".
  h.type("?");
  EXPECT_EQ(typed, "ABC") << "focused on the turn it appeared";
  loop.runUntilIdle();
  h.settle();
  EXPECT_EQ(takes, 1);
  // "!" lands after the existing text, which shows that the caret was placed at the end and not at
  // the start.
  h.type("!");
  EXPECT_EQ(typed, "ABC!");
  platform::RunLoop::setMain(nullptr);
}

// What the owner sets puts the caret at its end (an emptied entry at its start); the
// entry's own edits keep the caret where they leave it.
TEST(CodesMonoTextEntry, AnOwnersNewTextPutsTheCaretAtItsEnd) {
  // An owner that keeps the text outside the entry. Reading it with `get` in the binding ties the
  // view to the value, so a change made by the test reaches the entry at the next settle.
  struct Owned {
    std::shared_ptr<platform::Published<std::string>> text;
    View body(Ctx&) const {
      auto t = text;
      Binding<std::string> b([t] { return t->get(); }, [t](std::string v) { t->set(std::move(v)); });
      return View(monoEntry(b, true)).frame(240, 40);
    }
  };
  struct Case {
    std::string typed;
    std::optional<std::string> owner;
    int lefts;
    std::string after;
  };
  // In the third row three steps left put the caret after "A"; if it stayed there the result would
  // be "A!BCDEF". In the last row the owner sets nothing, so two steps left do count and give
  // "AB!CD".
  const std::vector<Case> cases{
      {"", "ABC", 0, "ABC!"},
      {"AB", "XYZ123", 0, "XYZ123!"},
      {"ABCD", "ABCDEF", 3, "ABCDEF!"},
      {"ABCD", "", 0, "!"},
      {"ABCD", std::nullopt, 2, "AB!CD"},
  };
  for (const auto& c : cases) {
    auto text = std::make_shared<platform::Published<std::string>>(std::string());
    test::Harness h(Owned{text}, {260, 60});
    h.settle();
    h.type(c.typed);
    for (int i = 0; i < c.lefts; ++i) h.key(Key::left);
    // No value means the owner leaves the text alone; an empty string means the owner clears it.
    // The two must stay apart, as the last two rows differ in just that.
    if (c.owner) {
      text->set(*c.owner);
      h.settle();
    }
    h.type("!");
    EXPECT_EQ(text->peek(), c.after) << c.typed << " / " << c.owner.value_or("(none)");
  }
}

// A key copied over two lines goes in joined at the caret, with the caret after it, by
// either paste key; only line breaks change nothing.
TEST(CodesMonoTextEntry, APasteOverLinesGoesInJoinedAtTheCaret) {
  struct Case {
    std::string copied;
    unsigned modifier;
    std::string after;
  };
  // The caret stands between "12" and "34". The pasted letters go in there and "!" follows them,
  // which shows where the caret ended up. A copy made of breaks alone leaves both text and caret
  // as they were.
  const std::vector<Case> cases{
      {"ABCD\nEFGH", Modifier::control, "12ABCDEFGH!34"},
      {"ABCD\r\nEFGH", Modifier::control, "12ABCDEFGH!34"},
      {"ABCD\r\nEFGH", Modifier::super, "12ABCDEFGH!34"},
      {"\r\n\n", Modifier::control, "12!34"},
  };
  for (const auto& c : cases) {
    std::string typed;
    Binding<std::string> text([&] { return typed; }, [&](std::string v) { typed = std::move(v); });
    test::Harness h(View(monoEntry(text, true)).frame(240, 40), {260, 60});
    h.settle();
    h.type("1234");
    // Two steps left from the end of "1234", so that a paste appended at the end or put at the
    // start would give another result.
    h.key(Key::left);
    h.key(Key::left);
    h.pasteboard().setString(c.copied);
    KeyEvent v;
    v.key = Key::character;
    v.text = "v";
    v.modifiers = c.modifier;
    h.key(v);
    h.settle();
    h.type("!");
    EXPECT_EQ(typed, c.after) << c.copied << " " << c.modifier;
  }
}

// Tab moves on to the next control, inserting nothing, in a window that does not cycle its
// key views itself; Return is swallowed.
TEST(CodesMonoTextEntry, TabMovesOnAndReturnIsSwallowed) {
  std::string first, second;
  Binding<std::string> a([&] { return first; }, [&](std::string v) { first = std::move(v); });
  Binding<std::string> b([&] { return second; }, [&](std::string v) { second = std::move(v); });
  test::Harness h(VStack(HAlign::leading, 8, {View(monoEntry(a, true)).frame(240, 30), View(monoEntry(b)).frame(240, 30)}),
                  {260, 80});
  h.settle();
  h.type("KEY");
  // Sent before Tab on purpose: a line break let through would show up as part of `first`.
  h.key(Key::returnKey);
  // If Tab were typed as a character or ignored, "NEXT" would end up in `first` and `second` would
  // stay empty.
  h.key(Key::tab);
  h.type("NEXT");
  EXPECT_EQ(first, "KEY");
  EXPECT_EQ(second, "NEXT");
}

// In the notch the pointer is the panel's hover bus, not the platform's hover.
TEST(CodesPaneKitPieces, AnUnchosenTileBrightensUnderTheBusPointer) {
  auto bus = std::make_shared<HoverBus>();
  EnvValues env;
  env.set(kitenv::kitHoverBus, bus);
  View tile = View(CodesTile{"File", "A backup", std::nullopt, false, [] {}}).frame(160, 110);
  test::Harness h(ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), tile}), {200, 130}, env);
  h.settle();
  // The point lies near the bottom of the tile, away from the title and the line under it, so the
  // reading is the fill alone.
  const double before = h.pixel(80, 100).r;
  // Only the bus is told about the pointer; the harness sends no hover of its own, so a tile that
  // listened to the platform instead would not brighten.
  bus->location.set(Point{80, 55});
  h.settle();
  const double under = h.pixel(80, 100).r;
  EXPECT_GT(under, before + 0.02);
  // Outside the tile, which ends at 160 by 110, but still within the window. The fill has to
  // return to its first value.
  bus->location.set(Point{190, 125});
  h.settle();
  EXPECT_NEAR(h.pixel(80, 100).r, before, 0.005);
}

}  // namespace
}  // namespace halvo
