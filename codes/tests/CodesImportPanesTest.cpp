// The import and export panes: their words as tables, each pane rendered offscreen into
// $HALVO_ARTIFACT_DIR/codes-import/ with pixel probes and driven through the model over
// the in-memory vault with scripted panels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "codes/parts/CodesLogo.hpp"
#include "codes/screen/CodesImportPanes.hpp"
#include "codes/screen/CodesScreen.hpp"
#include "codes/tests/CodesModelFixture.hpp"
#include "platform/tests/TempDir.hpp"
#include "ui/Harness.hpp"
#include "ui/detail/Impls.hpp"
#include "platform/tests/ArtifactFolder.hpp"

namespace halvo {
namespace {

using namespace ui;
using testing::CodesModelFixture;
using Origin = CodesImportPreview::Origin;
using Entry = CodesImportPreview::Entry;
using Status = CodesImportPreview::Entry::Status;
using Backup = CodesFailure::Backup;
using Stage = CodesStage::Status;
using Step = CodesModel::ImportStep;
using Route = CodesModel::Route;

std::string artifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("codes-import");
  return (base / (name + ".png")).string();
}

// Compares each colour channel on its own, on a scale of 0 to 1, and ignores alpha. The default
// tolerance of 0.06 is about 15 steps of 255, which leaves room for antialiasing and blending.
bool near(Color c, double r, double g, double b, double tol = 0.06) {
  return std::abs(c.r - r) < tol && std::abs(c.g - g) < tol && std::abs(c.b - b) < tol;
}

// The id matters beyond the picture: the vault records the chosen ids as one comma-joined string,
// which tests compare to see what was ticked. Without a status the entry is new, so the review
// ticks it.
Entry entry(std::string id, std::string issuer, Status status = Status::of(Status::Kind::newCode), std::string account = "") {
  Entry e;
  e.id = std::move(id);
  e.issuer = std::move(issuer);
  e.account = std::move(account);
  e.status = std::move(status);
  return e;
}

// Leaving out batch means the preview isn't part of a multi-part export, so the review offers to
// add its entries at once.
CodesImportPreview previewOf(Origin origin, std::vector<Entry> entries,
                             std::optional<CodesImportPreview::Batch> batch = std::nullopt) {
  CodesImportPreview p;
  p.origin = origin;
  p.entries = std::move(entries);
  p.batch = std::move(batch);
  return p;
}

// How the review treats these three: new codes and codes with a different key start ticked and can
// be added, while a duplicate is listed but can't be chosen.
const Status kNew = Status::of(Status::Kind::newCode);
const Status kHere = Status::of(Status::Kind::duplicate);
const Status kOther = Status::of(Status::Kind::differentKey);

// ---- tables

TEST(CodesImportStages, EachStageMarksItsRowsAndOnlyAddingWithATotalHasABar) {
  struct Case {
    CodesImportProgress stage;
    // One mark for each of the four rows, in the order they stand on the pane.
    std::vector<Stage> marks;
    std::string second;
    std::optional<std::string> detail;  // of "Adding codes"
    std::optional<double> bar;
  };
  const std::string checking = "Checking against your codes";
  // The second row's title gives a count just while checking, with a singular form for 1.
  // adding(3, 10) gives a bar of 3 / 10 = 0.3. adding(0, 0) has no fraction to show, so there is
  // no bar, though the detail still reads "0 of 0".
  const std::vector<Case> cases{
      {CodesImportProgress::reading(), {Stage::now, Stage::next, Stage::next, Stage::next}, checking, std::nullopt, std::nullopt},
      {CodesImportProgress::checking(1), {Stage::done, Stage::now, Stage::next, Stage::next}, "Checking 1 code against yours",
       std::nullopt, std::nullopt},
      {CodesImportProgress::checking(40), {Stage::done, Stage::now, Stage::next, Stage::next}, "Checking 40 codes against yours",
       std::nullopt, std::nullopt},
      {CodesImportProgress::adding(3, 10), {Stage::done, Stage::done, Stage::now, Stage::next}, checking, "3 of 10", 0.3},
      {CodesImportProgress::adding(0, 0), {Stage::done, Stage::done, Stage::now, Stage::next}, checking, "0 of 0", std::nullopt},
      {CodesImportProgress::finished(), {Stage::done, Stage::done, Stage::done, Stage::done}, checking, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto rows = CodesImportProgressPane::rows(c.stage);
    // This has to stop the test on a mismatch, because the checks below index rows up to 3.
    ASSERT_EQ(rows.size(), 4u);
    std::vector<Stage> marks;
    for (const auto& r : rows) marks.push_back(r.status);
    EXPECT_EQ(marks, c.marks) << c.second;
    EXPECT_EQ(rows[0].title, "Reading the backup");
    EXPECT_EQ(rows[1].title, c.second);
    EXPECT_EQ(rows[2].title, "Adding codes");
    EXPECT_EQ(rows[2].detail, c.detail);
    EXPECT_EQ(rows[3].title, "Ready");
    EXPECT_EQ(CodesImportProgressPane::bar(c.stage), c.bar) << c.second;
  }
}

TEST(CodesExportPassword, ExportWaitsForTwelveMatchingCharacters) {
  const std::string shortText = "Use at least 12 characters.";
  const std::string differ = "The two passwords are different.";
  struct Case {
    std::string password, again;
    std::optional<std::string> message;
  };
  // Length is judged before equality, so two empty fields give the length message and not a match.
  // With an accent after its letter, ten letters plus "e" and U+0301 are twelve code points but
  // eleven characters, one too few; one letter more makes twelve.
  const std::vector<Case> cases{
      {"", "", shortText},
      {"abcdefghijk", "abcdefghijk", shortText},
      {"abcdefghijkl", "abcdefghijkl", std::nullopt},
      {"abcdefghijkl", "abcdefghijkL", differ},
      {"abcdefghijkl", "", differ},
      // Counted in characters: eleven two-byte letters are still too short, twelve are enough.
      {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
       shortText},
      {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
       "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", std::nullopt},
      // User-perceived characters, not code points: an accent typed after its letter, or a
      // skin tone after its emoji, makes no character of its own.
      {"abcdefghij" "e\u0301", "abcdefghij" "e\u0301", shortText},
      {"abcdefghij" "\U0001F44D\U0001F3FD", "abcdefghij" "\U0001F44D\U0001F3FD", shortText},
      {"abcdefghijk" "e\u0301", "abcdefghijk" "e\u0301", std::nullopt},
      // Blanks count as typed.
      {"            ", "            ", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CodesExportPanes::passwordMessage(c.password, c.again), c.message) << c.password << " / " << c.again;
  // Just 1 takes the singular; 0 reads "codes" like the larger counts.
  EXPECT_EQ(CodesExportPanes::doneTitle(1), "Exported 1 code.");
  EXPECT_EQ(CodesExportPanes::doneTitle(0), "Exported 0 codes.");
  EXPECT_EQ(CodesExportPanes::doneTitle(12), "Exported 12 codes.");
}

// The name is the path's last component, and its bytes need not be valid UTF-8, since a file
// system may hold others. In the literals below, "\xff" is split from "b.json" because a hex
// escape runs on through hex digits and would swallow the b.
TEST(CodesImportFileName, AnyBytesOfAPathReadAsUTF8) {
  EXPECT_EQ(CodesImportPassword::fileName("/home/ann/Backups/2fas-backup.2fas"), "2fas-backup.2fas");
  EXPECT_EQ(CodesImportPassword::fileName("/home/ann/\xc3\xa9t\xc3\xa9.2fas"), "\u00e9t\u00e9.2fas");
  // A stray byte reads as the replacement character; a cut sequence as replacements.
  EXPECT_EQ(CodesImportPassword::fileName(std::string("/tmp/a\xff" "b.json")), "a\ufffdb.json");
  // The bytes E2 82 begin a three-byte character that the dot cuts off. One replacement or two are
  // both accepted, so the checks look at the start and the end of the name and not at the whole.
  const std::string cut = CodesImportPassword::fileName(std::string("/tmp/b\xe2\x82.json"));
  EXPECT_EQ(cut.rfind("b\ufffd", 0), 0u) << cut;
  EXPECT_TRUE(cut.ends_with("\ufffd.json")) << cut;
}

// ---- rendered

class CodesImportRender : public CodesModelFixture {
 protected:
  // Empty until mount() builds it, so the helpers that look, tap or type need a mount() first.
  // Each mount() replaces it.
  std::unique_ptr<test::Harness> h;
  std::vector<std::vector<CodesFileType>> chooserTypes;
  std::vector<std::string> chooserTitles;
  // What the scripted file chooser answers; while it is empty, the chooser acts as if it had been
  // cancelled.
  std::optional<std::filesystem::path> chooserAnswer;
  std::vector<std::filesystem::path> revealed;
  int picks = 0;

  // Replaces the model's ways out to the system with scripted ones that note how they were used.
  // The chooser calls done before it returns, so its answer reaches the model within the same tap.
  // The window picker counts its uses in picks and answers "cancelled", so a test can check that
  // it was asked for without needing a real window.
  CodesImportRender() {
    CodesLogo::logLine() = [](const std::string&) {};
    auto& s = model->seams;
    s.scanner.look = []() -> platform::Task<CodesScreenLook> { co_return CodesScreenLook::of({}); };
    s.system.chooseFile = [this](const std::vector<CodesFileType>& types, const std::string& title, CodesSystem::Chosen done) {
      chooserTypes.push_back(types);
      chooserTitles.push_back(title);
      done(chooserAnswer);
    };
    s.system.reveal = [this](const std::filesystem::path& p) { revealed.push_back(p); };
    s.system.pickWindow = [this]() -> platform::Task<CodesScreenStill::Result> {
      ++picks;
      co_return CodesScreenStill::Result::cancelled();
    };
    unlocked();
  }
  // Sets the route before the page is built, so the harness starts on the pane under test. The
  // page lies on opaque black, which is what lets the pixel probes work out the colour of a
  // see-through wash.
  void mount(Route route, Size size = {540, 430}) {
    model->setRoute(std::move(route));
    View page = View(CodesScreenPage{model, CodesPanel{}}).frame(size.width, size.height, Alignment::topLeading());
    h = std::make_unique<test::Harness>(ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), page}), size);
    settle();
  }
  // Alternates the model's pending work with the view's, because finishing one can give the other
  // something to do. The second added to the clock lets animations end, so frames and pixels are
  // read at rest; one more round then takes up whatever that set off.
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
  // An ASSERT in a helper leaves the helper, not the test. When the text is missing, the tap is
  // skipped, the test is marked as failed and the caller goes on to its next line. The printed
  // tree shows what was on the pane instead.
  void tap(const std::string& text) {
    ASSERT_TRUE(shows(text)) << text << "\n" << h->tree();
    h->tap(test::byText(text));
    settle();
  }
  void shot(const std::string& name) { ASSERT_TRUE(h->writePNG(artifact(name))); }
  Rect frameOf(const std::string& text) const { return h->get(test::byText(text)).frame(); }
  // Looks at points half a point apart, so thin strokes and text edges are hit too, and stops at
  // the first match. An empty rectangle gives false.
  bool anyPixel(Rect r, const std::function<bool(Color)>& is) {
    for (double y = r.minY(); y < r.maxY(); y += 0.5)
      for (double x = r.minX(); x < r.maxX(); x += 0.5)
        if (is(h->pixel(x, y))) return true;
    return false;
  }
  // Returns copies in the order of the calls. A result kept in a variable doesn't grow with later
  // calls, so a test must ask again after the next step.
  std::vector<InMemoryCodesVault::Call> callsOf(const std::string& op) const {
    std::vector<InMemoryCodesVault::Call> out;
    for (const auto& c : vault->calls)
      if (c.op == op) out.push_back(c);
    return out;
  }
};

TEST_F(CodesImportRender, TheChoiceGridKeepsItsOrderAndEachTileAsksForItsFiles) {
  mount(Route::importingStep(Step::choose()));
  // The frames describe a grid of two by two: Google and 2FAS on top, Aegis and the setup links
  // below. They are measured once, and the frame of the links is used again after a problem has
  // appeared.
  const auto google = frameOf("Google Authenticator"), twoFAS = frameOf("2FAS"), aegis = frameOf("Aegis"),
             links = frameOf("A file of setup links");
  EXPECT_LT(google.maxX(), twoFAS.minX());
  EXPECT_NEAR(google.minY(), twoFAS.minY(), 1);
  EXPECT_LT(aegis.maxX(), links.minX());
  EXPECT_GT(aegis.minY(), google.maxY());
  EXPECT_NEAR(aegis.minX(), google.minX(), 1);
  EXPECT_TRUE(shows("Authy and Microsoft Authenticator don't export codes. Add those one at a time from each site's "
                    "security page."));
  shot("choose");

  struct Case {
    std::string tile;
    std::vector<CodesFileType> types;
  };
  const std::vector<Case> cases{
      {"2FAS", {CodesFileType::twoFAS, CodesFileType::json, CodesFileType::data}},
      {"Aegis", {CodesFileType::json, CodesFileType::data}},
      {"A file of setup links", {CodesFileType::plainText, CodesFileType::text, CodesFileType::data}},
  };
  // A cancelled chooser leaves the grid as it was.
  for (const auto& c : cases) {
    // Cleared for each tile so that the size check counts this tap alone. The titles are not
    // cleared, so the last one is read.
    chooserTypes.clear();
    tap(c.tile);
    ASSERT_EQ(chooserTypes.size(), 1u) << c.tile;
    EXPECT_EQ(chooserTypes[0], c.types) << c.tile;
    EXPECT_EQ(chooserTitles.back(), "Import");
    EXPECT_EQ(model->route(), Route::importingStep(Step::choose())) << c.tile;
  }
  // No tile so far got a file from the chooser, so nothing may have reached the vault.
  EXPECT_FALSE(vault->called("readImport"));
  tap("Google Authenticator");
  EXPECT_EQ(picks, 1) << "Google's codes are read from a window";

  // A file the readers refuse shows its problem on the grid.
  vault->nextFailures["readImport"] = {CodesFailure::of(CodesFailure::Kind::emptyImport)};
  // From here on the chooser answers with a path. The file needn't exist, because the in-memory
  // vault replies with the failure queued above and not with the file's contents.
  chooserAnswer = "/home/ann/empty.json";
  tap("Aegis");
  const auto problem = CodesFailure::of(CodesFailure::Kind::emptyImport).message();
  ASSERT_TRUE(h->exists(test::byTextContaining(problem))) << h->tree();
  // The links' frame was measured before the problem appeared, so the message has to stand below
  // where the grid was then. The next check puts the note about other apps under the message.
  EXPECT_GT(h->get(test::byTextContaining(problem)).frame().minY(), links.maxY());
  EXPECT_GT(frameOf("Authy and Microsoft Authenticator don't export codes. Add those one at a time from each site's "
                    "security page.")
                .minY(),
            h->get(test::byTextContaining(problem)).frame().maxY());
  shot("choose-problem");
}

TEST_F(CodesImportRender, ThePasswordPaneSaysWhatItNeedsAndMarksAWrongOne) {
  // Queued failures are used up one per call: choosing the file meets the first, and the try with
  // a password meets the second.
  vault->nextFailures["readImport"] = {CodesFailure::needsPassword(Backup::twoFAS), CodesFailure::wrongPassword(Backup::twoFAS)};
  vault->previews.push_back(previewOf(Origin::twoFAS, {entry("a", "Acme")}));
  chooserAnswer = "/home/ann/Backups/2fas-backup-2026-12-01 with a rather long name that goes on.2fas";
  mount(Route::importingStep(Step::choose()));
  tap("2FAS");
  ASSERT_TRUE(shows("Enter the backup's password")) << h->tree();
  EXPECT_TRUE(shows("This is an encrypted 2FAS backup. Enter its password."));
  const auto hint = h->get(test::byText("2fas-backup-2026-12-01 with a rather long name that goes on.2fas"));
  ASSERT_TRUE(hint);
  // The foot's hint wraps: the whole name shows, on more than one line.
  EXPECT_FALSE(hint.isTruncated());
  // 11.5 * 1.3 is 14.95 points, taken as the height of one line. The limit of one and a half lines
  // is about 22.4, so a single line fails and two lines, about 29.9, pass.
  EXPECT_GT(hint.frame().height(), 11.5 * 1.3 * 1.5);
  EXPECT_LT(hint.frame().maxX(), frameOf("Cancel").minX());
  shot("password-needed");

  // Empty: Open backup does nothing. Blanks are a password, passed untrimmed.
  tap("Open backup");
  // The single read is the one made when the file was chosen; the tap on an empty field added
  // none.
  EXPECT_EQ(callsOf("readImport").size(), 1u);
  // Typed without tapping the field first, so this also needs the pane to have put the focus
  // there.
  h->type("  ");
  settle();
  tap("Open backup");
  const auto reads = callsOf("readImport");
  ASSERT_EQ(reads.size(), 2u);
  // The second read must carry the path chosen at the start: the model has to keep the file while
  // it asks for the password. The argument checked next ends in the two blanks exactly as typed.
  EXPECT_EQ(reads[1].args.at(0), "file:" + chooserAnswer->string());
  EXPECT_EQ(reads[1].args.at(2), "password:  ");

  ASSERT_TRUE(shows("Wrong password for this 2FAS backup.")) << h->tree();
  EXPECT_FALSE(shows("This is an encrypted 2FAS backup. Enter its password."));
  // The field's ring turns red.
  Rect field;
  for (const auto& n : h->findAll(test::byLabel("Password")))
    if (n.frame().height() >= 30) field = n.frame();
  // More than one node can bear the label "Password", so the loop above keeps one at least 30
  // points high, the field itself. With no such node the rectangle stays empty and this check
  // stops the test before any pixels are probed.
  ASSERT_GT(field.width(), 100) << h->tree();
  // The strip lies on the field's top edge, 40 points wide and 2 high, and starts 20 points in,
  // away from the corner.
  EXPECT_TRUE(anyPixel({field.minX() + 20, field.minY(), 40, 2}, [](Color c) { return near(c, 0.77, 0.22, 0.19, 0.1); }))
      << "a red ring above the field";
  shot("password-wrong");

  tap("Cancel");
  EXPECT_EQ(model->route(), Route::importingStep(Step::choose())) << "Cancel goes back to the sources, not the list";
}

TEST_F(CodesImportRender, TheReviewTicksWhatCanBeAddedAndTellsTheRest) {
  // Five entries, three of which can be added: a and b are new, and c has a different key. That is
  // why the title says 3 while the sentence under it counts all 5. The duplicate d and the
  // unsupported e are each explained in a note.
  const auto mixed = previewOf(Origin::twoFAS, {entry("a", "Acme", kNew, "ann@acme.test"), entry("b", "Bank", kNew, "ann"),
                                                 entry("c", "Cloud", kOther, "ann"), entry("d", "Docs", kHere, "ann"),
                                                 entry("e", "Steam", Status::unsupported("Steam"), "ann")});
  mount(Route::importingStep(Step::review(mixed)), {540, 620});
  ASSERT_TRUE(shows("Add 3 codes from 2FAS?")) << h->tree();
  EXPECT_TRUE(shows("The backup has 5 codes. Nothing is added until you say so."));
  EXPECT_TRUE(shows("Docs is already here, so it's left out."));
  EXPECT_TRUE(shows("Cloud has a different key. It goes next to yours, so you can check which one works."));
  EXPECT_TRUE(shows("Steam uses Steam codes, which Halvo can't make yet. It stays in your backup."));
  EXPECT_LT(frameOf("Docs is already here, so it's left out.").minY(),
            frameOf("Cloud has a different key. It goes next to yours, so you can check which one works.").minY());
  shot("review-mixed");

  tap("See all 5");
  ASSERT_TRUE(shows("Hide the list")) << h->tree();
  ASSERT_TRUE(shows("New") && shows("Different key") && shows("Already here") && shows("Can't add"));
  // "New" in green on a green wash at 14 %; "Different key" in amber.
  const Rect tagNew = h->findAll(test::byText("New")).front().frame();
  // Text edges blend with what is behind them, so it is enough that some pixel in the label has
  // the full colour.
  EXPECT_TRUE(anyPixel(tagNew, [](Color c) { return near(c, 91 / 255.0, 217 / 255.0, 138 / 255.0, 0.1); })) << "New's ink";
  // Probed 3 points left of the label, where the tag shows without its text. At 14 % over the
  // black backdrop the green channel is 209 * 0.14 / 255, about 0.115. Plain black would miss that
  // by more than the 0.03 allowed, so a tag without its wash fails.
  EXPECT_TRUE(near(h->pixel(tagNew.minX() - 3, tagNew.midY()), 48 * 0.14 / 255, 209 * 0.14 / 255, 88 * 0.14 / 255, 0.03))
      << "New's wash";
  const Rect tagOther = frameOf("Different key");
  EXPECT_TRUE(anyPixel(tagOther, [](Color c) { return near(c, 1, 179 / 255.0, 64 / 255.0, 0.1); })) << "Different key's ink";
  // Each tag's label is set at 11 points in the regular weight.
  for (const std::string label : {"New", "Different key", "Already here", "Can't add"}) {
    // Reads the font from the node's environment, since a weight would be hard to tell from
    // pixels.
    const Font font = h->findAll(test::byText(label)).front().raw()->env->get(detail::Keys::font);
    EXPECT_EQ(font.size, 11) << label;
    EXPECT_EQ(font.weight, Font::regular) << label;
  }
  shot("review-list");

  // Dimmed rows ignore taps; a choosable row flips its tick and the count follows.
  h->tap(test::byText("Docs"));
  settle();
  EXPECT_TRUE(shows("Add 3 codes from 2FAS?"));
  h->tap(test::byText("Bank"));
  settle();
  ASSERT_TRUE(shows("Add 2 codes from 2FAS?")) << h->tree();
  shot("review-list-unticked");
  tap("Add 2 codes");
  const auto adds = callsOf("addImport");
  ASSERT_EQ(adds.size(), 1u);
  // Bank was unticked, so b is gone, while c stays although its key differs. The ids keep the
  // preview's order.
  EXPECT_EQ(adds[0].args.at(0), "a,c");
}

TEST_F(CodesImportRender, NothingChoosableOpensAtNoCodesWithAddHeld) {
  // Four duplicates are one more than the note needs to shorten its list: it names the first two
  // and counts the others as "2 more".
  const auto here = previewOf(Origin::aegis, {entry("a", "Acme", kHere), entry("b", "Bank", kHere), entry("c", "Cloud", kHere),
                                               entry("d", "Docs", kHere)});
  mount(Route::importingStep(Step::review(here)));
  ASSERT_TRUE(shows("Add 0 codes from Aegis?")) << h->tree();
  EXPECT_TRUE(shows("Acme, Bank and 2 more are already here, so they're left out."));
  // The empty marks strip keeps its 14 points above the notes' own 14.
  const std::string body = "The backup has 4 codes. Nothing is added until you say so.";
  ASSERT_TRUE(shows(body)) << h->tree();
  // The empty strip's 14 points and the notes' 14 make 28. The check asks for 27.5, which leaves
  // half a point for rounding; a strip that collapsed would leave about 14.
  const double gap = h->get(test::byText("Acme, Bank and 2 more are already here, so they're left out.")).frame().minY() -
                     h->get(test::byText(body)).frame().maxY();
  EXPECT_GE(gap, 27.5) << "the empty strip took no room";
  // The button is shown but held: with nothing ticked, the tap must not reach the vault.
  tap("Add 0 codes");
  EXPECT_FALSE(vault->called("addImport"));
  shot("review-all-here");
}

TEST_F(CodesImportRender, AHugeBackupShowsEighteenMarksAndAListThatScrolls) {
  std::vector<Entry> many;
  // The first three entries are the awkward ones: an empty issuer, which gets "?" as its mark, a
  // name written from right to left, and a 200-letter name with an even longer account. The others
  // have plain numbered names, so a test can ask for a certain row.
  for (int i = 0; i < 300; ++i) {
    std::string issuer = i == 0   ? std::string("")
                         : i == 1 ? std::string("\u05d1\u05e0\u05e7 \u05d4\u05e4\u05d5\u05e2\u05dc\u05d9\u05dd \u05d4\u05d2\u05d3\u05d5\u05dc")
                         : i == 2 ? std::string(200, 'W')
                                  : "Service " + std::to_string(i);
    many.push_back(entry("id" + std::to_string(i), issuer, kNew, i == 2 ? std::string(300, 'a') + "@example.test" : "ann"));
  }
  mount(Route::importingStep(Step::review(previewOf(Origin::links, many))), {640, 620});
  ASSERT_TRUE(shows("Add 300 codes from a file of setup links?")) << h->tree();
  ASSERT_TRUE(shows("?")) << "an empty issuer's mark";
  // The strip: 26-point marks 6 apart from 4 points in; the 18th is drawn, a 19th is not.
  const Rect first = frameOf("?");
  // With a spacing of 6 the step is 32 points. Counted from the middle of the first mark, the 18th
  // lies 17 * 32 = 544 points to the right and a 19th would lie at 576.
  const double step = 26 + CodesImportReview::markSpacing;
  // n counts from 1. The probe is a narrow strip around the mark's middle, and anything clearly
  // brighter than the black backdrop counts as a mark.
  auto markAt = [&](int n) {
    const Rect r{first.midX() + (n - 1) * step - 8, first.minY() + 2, 16, 2};
    return anyPixel(r, [](Color c) { return c.r + c.g + c.b > 0.08; });
  };
  EXPECT_TRUE(markAt(18));
  EXPECT_FALSE(markAt(19));
  shot("review-300");

  tap("See all 300");
  ASSERT_TRUE(shows("Hide the list"));
  // The list stops at its cap and scrolls; long names are cut, never wider than the pane.
  const Rect hide = frameOf("Hide the list");
  // "Hide the list" stands below the list, so its distance from the marks bounds the list's
  // height. Without a cap, 300 rows would push it far past this.
  EXPECT_LE(hide.minY() - first.maxY(), 236 + 120) << "the list is capped";
  const auto wide = h->get(test::byText(std::string(200, 'W')));
  ASSERT_TRUE(wide);
  EXPECT_TRUE(wide.isTruncated());
  // The row has to end 22 points before the pane's right edge, at 618 of 640, however long the
  // name is.
  EXPECT_LE(wide.frame().maxX(), 640 - 22);
  EXPECT_FALSE(h->exists(test::byText("Service 299"))) << "rows far below the fold are not built";
  shot("review-300-list");
}

TEST_F(CodesImportRender, AnIncompleteExportOffersScanNextAndAnotherPartReplacesTheTicks) {
  // The batch holds the parts read so far and the total. With {1} of 3, parts 2 and 3 are missing,
  // which is what the sentence below must name.
  const auto part1 = previewOf(Origin::google, {entry("g1", "Acme"), entry("g2", "Bank")}, CodesImportPreview::Batch{{1}, 3});
  mount(Route::importingStep(Step::review(part1)));
  ASSERT_TRUE(shows("Part 1 of 3 read")) << h->tree();
  EXPECT_TRUE(shows(CodesFailure::batchIncomplete(3, {2, 3}, "ui").message()));
  // While parts are missing there is no button or title that offers to add; the trailing blank
  // keeps the search to that wording.
  EXPECT_FALSE(h->exists(test::byTextContaining("Add ")));
  tap("See all 2");
  // Acme is unticked on purpose: the end of the test checks that a later preview ticks it again.
  h->tap(test::byText("Acme"));
  settle();
  // Screen Recording granted: the screen is searched for the next part, the parts read so far kept.
  tap("Scan next");
  EXPECT_EQ(picks, 0);
  EXPECT_EQ(model->route(), Route::adding(CodesModel::AddStep::Kind::scan));
  // The batch has to survive the change of route, or the scan wouldn't know which parts have been
  // read.
  EXPECT_EQ(model->scanBatch.peek(), part1.batch);
  // Without it, the window picker reads the next part instead.
  access = CodesScreenAccess::denied;
  // The first "Scan next" left the review, so the same preview is put back before the other way is
  // tried.
  model->setRoute(Route::importingStep(Step::review(part1)));
  settle();
  tap("Scan next");
  EXPECT_EQ(picks, 1) << "Scan next reads the next part from a window";

  // The new preview repeats the entries of the first part and adds those of the second, because a
  // route's preview replaces the old one and isn't merged with it.
  auto part2 = previewOf(Origin::google, {entry("g1", "Acme"), entry("g2", "Bank"), entry("g3", "Cloud")},
                         CodesImportPreview::Batch{{1, 2}, 3});
  model->setRoute(Route::importingStep(Step::review(part2)));
  settle();
  ASSERT_TRUE(shows("Part 2 of 3 read")) << h->tree();
  EXPECT_TRUE(shows("Scan next"));
  shot("review-batch");
  // Complete: every choosable entry of the new preview is ticked again, Acme too.
  auto whole = part2;
  whole.entries.push_back(entry("g4", "Docs"));
  whole.batch = CodesImportPreview::Batch{{1, 2, 3}, 3};
  model->setRoute(Route::importingStep(Step::review(whole)));
  settle();
  ASSERT_TRUE(shows("Add 4 codes from Google Authenticator?")) << h->tree();
  tap("Add 4 codes");
  ASSERT_EQ(callsOf("addImport").size(), 1u);
  // g1 is back in the list although Acme was unticked at part 1, so the ticks come from the new
  // preview.
  EXPECT_EQ(callsOf("addImport")[0].args.at(0), "g1,g2,g3,g4");
}

TEST_F(CodesImportRender, TheProgressPaneShowsEachStageAndTheBarWhileAdding) {
  struct Case {
    CodesImportProgress stage;
    std::string name;
  };
  const std::vector<Case> cases{{CodesImportProgress::reading(), "reading"},
                                {CodesImportProgress::checking(10), "checking"},
                                {CodesImportProgress::adding(3, 10), "adding"},
                                {CodesImportProgress::finished(), "finished"}};
  for (const auto& c : cases) {
    mount(Route::importingStep(Step::inProgress(c.stage)));
    ASSERT_TRUE(shows("Importing")) << h->tree();
    EXPECT_TRUE(shows("You can close the notch, it keeps going."));
    shot("progress-" + c.name);
    // Each stage's title stands on one line, whole, beside the free room of its row.
    for (const auto& row : CodesImportProgressPane::rows(c.stage)) {
      // Asks for the text as it was drawn, which tells whether it was cut and how many lines it
      // took; a frame alone wouldn't show a cut title.
      const auto t = h->drawn(row.title);
      ASSERT_TRUE(t) << row.title;
      EXPECT_TRUE(t->whole()) << row.title;
      EXPECT_EQ(t->lines.size(), 1u) << row.title << " wraps";
    }
    // Only while adding: a white bar between Adding codes and Ready, 30 % of its track at 3 of 10.
    const Rect adding = frameOf("Adding codes"), ready = frameOf("Ready");
    // -1 stands for "no bar found". The loop goes down the column at x = 80 in steps of half a
    // point and keeps the first white row between the two titles.
    double barY = -1;
    for (double y = adding.maxY(); y < ready.minY() && barY < 0; y += 0.5)
      if (near(h->pixel(80, y), 1, 1, 1, 0.1)) barY = y;
    // The other stages must have found nothing; the rest of the loop measures the bar and makes
    // sense just while adding.
    if (c.stage.kind != CodesImportProgress::Kind::adding) {
      EXPECT_LT(barY, 0) << c.name;
      continue;
    }
    ASSERT_TRUE(shows("3 of 10"));
    ASSERT_GT(barY, 0) << "a white bar between Adding codes and Ready";
    // Starts inside the filled part and walks right a point at a time until the white ends.
    double end = 80;
    while (end < 540 && near(h->pixel(end + 1, barY), 1, 1, 1, 0.2)) ++end;
    // The track starts at 22 + 34 = 56 and ends 22 points before the edge of 540, so it is 462
    // long. At 3 of 10 the white should end near 56 + 138.6 = 194.6, which also shows that x = 80
    // lies inside the fill. The tolerance of 0.05 is about 23 points.
    const double track = 540 - 22 - (22 + 34);
    EXPECT_NEAR((end - (22 + 34)) / track, 0.3, 0.05);
  }
}

TEST_F(CodesImportRender, TheDonePaneSaysWhatCameInAndRemindsOfTheFile) {
  struct Case {
    std::string name;
    CodesImportOutcome outcome;
    std::optional<std::filesystem::path> file;
    Origin origin;
    std::vector<std::string> differentKey;
    std::string title, sentence;
    std::optional<std::string> reminder;
  };
  // The outcome's fields are, in order, codes added, codes already here, codes added with a
  // different key, and the types of the codes left out. Equal types are summed up: Steam twice and
  // HOTP once read as "2 Steam codes were" and "1 HOTP code was". With none of these to tell, the
  // sentence just says where the codes are now.
  const std::vector<Case> cases{
      {"done-file", {2, 1, 0, {}}, "/home/ann/2fas-backup.2fas", Origin::twoFAS, {}, "2 codes added",
       "1 was already in Halvo.", "Now delete the 2FAS backup file."},
      {"done-screen", {1, 0, 0, {}}, std::nullopt, Origin::google, {}, "1 code added", "They're with your other codes now.",
       std::nullopt},
      {"done-different-key", {3, 0, 2, {}}, "/home/ann/links.txt", Origin::links, {"Acme", "Bank"}, "3 codes added",
       "Acme and Bank sit next to the ones you had. When you know which works, delete the other.",
       "Now delete the file of setup links."},
      {"done-skipped", {0, 2, 0, {"Steam", "Steam", "HOTP"}}, "/home/ann/aegis.json", Origin::aegis, {}, "0 codes added",
       "2 were already in Halvo. 2 Steam codes were skipped (not supported). 1 HOTP code was skipped (not supported).",
       "Now delete the Aegis backup file."},
  };
  for (const auto& c : cases) {
    mount(Route::importingStep(Step::done(c.outcome, c.file, c.origin, c.differentKey)));
    ASSERT_TRUE(shows(c.title)) << c.name << "\n" << h->tree();
    EXPECT_TRUE(shows(c.sentence)) << c.name << "\n" << h->tree();
    // The reminder to delete and the Finder button both hang on there being a file; codes read
    // from the screen leave nothing behind to delete.
    EXPECT_EQ(h->exists(test::byTextContaining("Now delete")), c.reminder.has_value()) << c.name;
    if (c.reminder) {
      EXPECT_TRUE(h->exists(test::byTextContaining(*c.reminder))) << c.name;
    }
    EXPECT_EQ(shows("Show in Finder"), c.file.has_value()) << c.name;
    shot(c.name);
    if (c.file) {
      tap("Show in Finder");
      // Stops before back(), which must not be called on an empty vector.
      ASSERT_FALSE(revealed.empty());
      EXPECT_EQ(revealed.back(), *c.file);
    }
  }
  // The loop leaves the last case mounted, so this "Done" belongs to that pane.
  tap("Done");
  EXPECT_EQ(model->route(), Route::list());
}

TEST_F(CodesImportRender, AChosenFileIsReadAddedAndSummed) {
  vault->previews.push_back(previewOf(Origin::twoFAS, {entry("a", "Acme"), entry("b", "Bank"), entry("c", "Cloud", kHere)}));
  // Holds the vault's answers until release(), once for the read and once for the add. Without
  // this the import would be over within the tap, and the "Importing" pane couldn't be checked.
  vault->holdAsync = true;
  chooserAnswer = "/home/ann/2fas-backup.2fas";
  mount(Route::importingStep(Step::choose()));
  tap("2FAS");
  vault->release();
  settle();
  // Three entries came in, but the duplicate c can't be added, so the title counts 2.
  ASSERT_TRUE(shows("Add 2 codes from 2FAS?")) << h->tree();
  tap("Add 2 codes");
  ASSERT_TRUE(shows("Importing")) << h->tree();
  shot("progress-held");
  vault->release();
  settle();
  ASSERT_TRUE(shows("2 codes added")) << h->tree();
  EXPECT_TRUE(h->exists(test::byTextContaining("Now delete the 2FAS backup file.")));
  tap("Show in Finder");
  // Compares the whole list, so there must be exactly one reveal. Its path is the one chosen at
  // the start, kept through the read, the review and the add.
  EXPECT_EQ(revealed, std::vector<std::filesystem::path>{"/home/ann/2fas-backup.2fas"});
}

// ---- export

class CodesExportRender : public CodesImportRender {
 protected:
  // Finds the field by its label, taking a match at least 30 points high as the password test
  // does. It taps the middle to move the focus there and then types, since typing goes to the
  // field that has the focus.
  void typeInto(const std::string& label, const std::string& text) {
    NodeRef target;
    for (const auto& n : h->findAll(test::byLabel(label)))
      if (n.frame().height() >= 30) target = n;
    ASSERT_TRUE(target) << label << "\n" << h->tree();
    h->tapAt({target.frame().midX(), target.frame().midY()});
    settle();
    h->type(text);
    settle();
  }
};

TEST_F(CodesExportRender, TheBackupWaitsForTwelveMatchingCharactersAndPassesThem) {
  platform::testing::TempDir dir;
  // The place the scripted save panel answers with. It lies in a temporary folder, so an export
  // written there stays out of the user's own files.
  savePlace = dir.path() / "Halvo Authenticator 2026-12-29.halvocodes";
  vault->exported = platform::Bytes{'x'};
  mount(Route::exportingStep(CodesModel::ExportStep::choose()));
  ASSERT_TRUE(shows("Export your codes")) << h->tree();
  EXPECT_FALSE(shows("Use at least 12 characters.")) << "no message before anything is typed";
  tap("Export\u2026");
  // With both fields empty the button is held, so the save panel must not have been opened.
  EXPECT_TRUE(saveAsked.empty());
  shot("export-backup");
  h->type("abcdefghijk");
  settle();
  ASSERT_TRUE(shows("Use at least 12 characters.")) << h->tree();
  const Rect msg = frameOf("Use at least 12 characters.");
  EXPECT_TRUE(anyPixel(msg, [](Color c) { return near(c, 1, 138 / 255.0, 130 / 255.0, 0.1); })) << "in soft red";
  shot("export-short");
  // The twelfth character settles the length, and the empty second field now counts as a
  // difference. The message changes from one to the other without a tap in between.
  h->type("l");
  settle();
  ASSERT_TRUE(shows("The two passwords are different.")) << h->tree();
  tap("Export\u2026");
  EXPECT_TRUE(saveAsked.empty()) << "held while the two differ";
  shot("export-different");
  typeInto("Again", "abcdefghijkl");
  EXPECT_FALSE(shows("The two passwords are different.")) << h->tree();
  tap("Export\u2026");
  // One request in all: the two held taps before left no trace. Each request holds the suggested
  // name first and the file's extension second.
  ASSERT_EQ(saveAsked.size(), 1u);
  EXPECT_EQ(saveAsked[0].second, "halvocodes");
  EXPECT_EQ(saveAsked[0].first.rfind("Halvo Authenticator ", 0), 0u);
  const auto exports = callsOf("exportCodes");
  ASSERT_EQ(exports.size(), 1u);
  // The first argument tells which kind of export the vault was asked for: "passphrase" here,
  // "plain" for the setup links.
  EXPECT_EQ(exports[0].args.at(0), "passphrase");
  // No item was added in this test, so the count is 0 although the vault handed back a byte to
  // save. The number comes from the codes, not from the size of the file.
  ASSERT_TRUE(shows("Exported 0 codes.")) << h->tree();
  EXPECT_TRUE(shows("Halvo Authenticator 2026-12-29.halvocodes"));
  EXPECT_FALSE(shows("Delete this file when you're done.")) << "a locked backup needs no warning";
  shot("export-done-backup");
  tap("Show in Finder");
  EXPECT_EQ(revealed.back(), *savePlace);
}

TEST_F(CodesExportRender, PlainLinksWarnPassNoPasswordAndEndWithTheWarning) {
  platform::testing::TempDir dir;
  savePlace = dir.path() / "Halvo Authenticator 2026-12-29.txt";
  vault->exported = platform::Bytes{'x'};
  // One item, so that the done pane has to use the singular: "Exported 1 code."
  addItem("a", "Acme");
  mount(Route::exportingStep(CodesModel::ExportStep::choose()));
  tap("Plain setup links");
  ASSERT_TRUE(shows("Anyone who opens this file can make every one of your codes. Keep it somewhere safe and delete it "
                    "when you're done."))
      << h->tree();
  // Plain links take no password, so the fields have to go when this kind is chosen; the tap on
  // the export button below then works with nothing typed.
  EXPECT_FALSE(shows("Backup password"));
  shot("export-plain");
  tap("Export\u2026");
  ASSERT_EQ(saveAsked.size(), 1u);
  EXPECT_EQ(saveAsked[0].second, "txt");
  const auto exports = callsOf("exportCodes");
  ASSERT_EQ(exports.size(), 1u);
  EXPECT_EQ(exports[0].args.at(0), "plain");
  ASSERT_TRUE(shows("Exported 1 code.")) << h->tree();
  // Unlike the locked backup, this file can be read by whoever opens it, so the done pane repeats
  // the advice to delete it.
  EXPECT_TRUE(h->exists(test::byTextContaining("Delete this file when you're done.")));
  shot("export-done-plain");
  tap("Done");
  EXPECT_EQ(model->route(), Route::list());
}

}  // namespace
}  // namespace halvo
