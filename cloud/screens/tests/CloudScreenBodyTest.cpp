// The Cloud screen's body: which face shows, what the kept list lists and says, the
// order of Recently deleted and of the storage pane, the info card's facts, and the
// body's controls (search, selection, the info card, the notice's Undo, the panes, the
// footer's Download everything and the screen-wide drop).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "cloud/screens/CloudScreen.hpp"
#include "cloud/screens/CloudScreenBody.hpp"
#include "cloud/screens/CloudScreenControls.hpp"
#include "cloud/CloudScreenRules.hpp"
#include "cloud/CloudText.hpp"
#include "codes/screen/CodesAddKit.hpp"
#include "kit/controls/PopUpButton.hpp"
#include "cloud/screens/tests/CloudScreenArtifacts.hpp"
#include "kit/style/Palette.hpp"
#include "pager/PlateFlights.hpp"
#include "pager/ScreenIntro.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"
#include "ui/detail/Impls.hpp"

namespace halvo {
namespace {

using namespace ui::test;
// Times in these tests are epoch milliseconds, so whole days are added to or taken from kNow as
// multiples of this: 24 * 3,600,000 = 86,400,000.
constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kNow = 1'798'797'600'000;  // Mon 1 Jan 2027 10:00 UTC

// Gives an item that counts as one file and is no folder unless the test sets that afterwards. No
// name stands for a name this Mac can't read, no keptAt for an item whose keep time isn't known. A
// "trashed" state does not set trashedAt; tests that need the time set it themselves.
CloudShelfItem item(std::string id, std::optional<std::string> name, std::int64_t bytes, std::optional<std::int64_t> keptAt,
                    std::string state = "kept") {
  CloudShelfItem i;
  i.id = std::move(id);
  i.name = std::move(name);
  i.bytes = bytes;
  i.files = 1;
  i.keptAt = keptAt;
  i.state = std::move(state);
  return i;
}

// Turns a result into plain strings so that order and membership are checked in one comparison. An
// item with no name reads as "?" instead of throwing from the optional.
std::vector<std::string> names(const std::vector<CloudShelfItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.name.value_or("?"));
  return out;
}

// The rows fix the order of the rules. Being signed out wins over a record that is still there; a
// record or a failed listing then gives the list; a failed record request matters only when
// neither of those holds, and otherwise the screen is still asking.
TEST(CloudScreenRulesView, TheLookIsTheFirstRuleThatApplies) {
  using L = CloudScreenBody::Look;
  struct Case {
    bool signedIn, hasMe, listFailed, meFailed;
    L look;
  } cases[] = {
      {false, true, false, false, L::signedOut},   // an old record stays unused once signed out
      {true, true, true, true, L::list},
      {true, false, true, true, L::list},          // this Mac's copy with the failure
      {true, false, false, false, L::asking},
      {true, false, false, true, L::unreachable},
  };
  for (const Case& c : cases) {
    // gtest's Message writes a bool as a word, so a failure in the third row is traced as
    // "truefalsetruetrue", in the order of the struct's fields.
    SCOPED_TRACE(::testing::Message() << c.signedIn << c.hasMe << c.listFailed << c.meFailed);
    EXPECT_EQ(CloudScreenBody::lookFor(c.signedIn, c.hasMe, c.listFailed, c.meFailed), c.look);
  }
}

// A failed listing speaks before a selection, as the last two rows hand in both at once. Without a
// failure, a selection or a search takes the place of the plain count. The search rule needs
// something other than spaces in the query, wide ones included.
TEST(CloudScreenRulesView, TheListNoteByTheFirstRuleThatApplies) {
  CloudShelfItem folder = item("AAAA", "Photos", 10, 1);
  folder.isFolder = true;
  // The folder reports no files, yet the count line below expects "2 files" for it and a.txt
  // together: an item with a count of 0 still counts as one file, 1 + 1 and not 0 + 1.
  folder.files = 0;
  const std::vector<CloudShelfItem> two{folder, item("AAAB", "a.txt", 1, 2)};
  // Enough copies to pass a thousand, so that both numbers in the note need their grouping comma.
  std::vector<CloudShelfItem> many(1500, item("AAAC", "x", 1, 1));
  CloudScreenUI plain, searching, picking;
  searching.query = "a";
  // An empty set is not the same as no set: it means that selecting is on with nothing picked yet,
  // while an unset value means that selecting is off.
  picking.picked = std::set<std::string>{};
  const std::int64_t at = kNow - 3 * kDay + 4 * 3'600'000 + 7 * 60'000;  // an earlier day, 14:07
  struct Case {
    const char* name;
    std::vector<CloudShelfItem> shown;
    CloudScreenUI ui;
    bool failed;
    std::optional<std::int64_t> answeredAt;
    std::string note;
  } cases[] = {
      {"count line", two, plain, false, std::nullopt, "2 items \u00B7 2 files"},
      {"one of each", {item("AAAB", "a", 1, 1)}, plain, false, std::nullopt, "1 item \u00B7 1 file"},
      {"grouped", many, plain, false, std::nullopt, "1,500 items \u00B7 1,500 files"},
      {"spaces are no search", two, [] { CloudScreenUI u; u.query = "  \t"; return u; }(), false, std::nullopt, "2 items \u00B7 2 files"},
      {"wide spaces are no search", two, [] { CloudScreenUI u; u.query = "\u00A0\u3000 "; return u; }(), false, std::nullopt,
       "2 items \u00B7 2 files"},
      {"three found", {two[0], two[1], two[1]}, searching, false, std::nullopt, "3 kept items"},
      {"one found", {two[1]}, searching, false, std::nullopt, "1 kept item"},
      {"none found", {}, searching, false, std::nullopt, "Nothing found"},
      {"picking", two, picking, false, std::nullopt, "Pick what to delete or get back"},
      {"failed, never answered", two, picking, true, std::nullopt, "Nothing from Halvo Cloud yet"},
      {"failed, only the clock time", two, picking, true, at, "This Mac's copy from 14:07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The note counts the rows it is handed and does not search again. In "three found" it counts
    // Photos too, though that name has no "a" in it, so the caller has to pass the list already
    // narrowed.
    EXPECT_EQ(CloudScreenBody::listNote(c.shown, c.ui, c.failed, c.answeredAt, "UTC"), c.note);
  }
  EXPECT_EQ(CloudScreenBody::listTitle(searching), "Found on this Mac");
  EXPECT_EQ(CloudScreenBody::listTitle(plain), "Kept");
  CloudScreenUI wide;
  wide.query = "\u3000\u00A0";
  // The title has to judge an empty query as the note does. If one took these two wide spaces for
  // a search and the other did not, the heading and the line beside it would disagree.
  EXPECT_EQ(CloudScreenBody::listTitle(wide), "Kept");
}

// While a keep runs, its progress row stands in for the item, even if the listing already has that
// item. shownItems and cloudVisibleKeep must switch at the same stage, or the file would show
// twice or not at all.
TEST(CloudScreenRulesView, TheKeepInProgressTakesItsItemsPlaceUntilItIsKept) {
  const std::vector<CloudShelfItem> items{item("AAAA", "old.txt", 1, 5), item("AAAB", "new.txt", 1, 9)};
  CloudKeepProgress keeping;
  keeping.itemId = "AAAB";
  keeping.stage = CloudKeepProgress::Stage::upload;
  // AAAB is in the listing but left out here, because its upload is still the keep in progress.
  EXPECT_EQ(names(CloudScreenBody::shownItems(items, keeping, {})), (std::vector<std::string>{"old.txt"}));
  EXPECT_TRUE(cloudVisibleKeep(keeping, items));
  keeping.stage = CloudKeepProgress::Stage::kept;
  // Once kept, the item comes back as an ordinary row, and before old.txt, as the default order is
  // newest first: 9 before 5.
  EXPECT_EQ(names(CloudScreenBody::shownItems(items, keeping, {})), (std::vector<std::string>{"new.txt", "old.txt"}));
  EXPECT_FALSE(cloudVisibleKeep(keeping, items));
  // Search finds Résumé.pdf without its accents and never a locked name.
  CloudScreenUI search;
  search.query = "resume";
  const std::vector<CloudShelfItem> found =
      CloudScreenBody::shownItems({item("AAAC", "R\u00E9sum\u00E9.pdf", 1, 1), item("AAAD", std::nullopt, 1, 1)}, std::nullopt, search);
  EXPECT_EQ(names(found), (std::vector<std::string>{"R\u00E9sum\u00E9.pdf"}));
}

TEST(CloudScreenRulesView, RecentlyDeletedAndTheBiggestKeptAreOrdered) {
  // The four differ only in trashedAt: c has 9, a and d share 5, and b has none.
  CloudShelfItem a = item("AAAA", "a", 1, 1, "trashed"), b = item("AAAB", "b", 1, 1, "trashed"),
                 c = item("AAAC", "c", 1, 1, "trashed"), d = item("AAAD", "d", 1, 1, "trashed");
  a.trashedAt = 5;
  c.trashedAt = 9;
  d.trashedAt = 5;
  // Latest deletion first, with an unknown time last: c (9), then a and d (5 each), then b. The
  // item still in state "kept" is dropped by trashOrder itself, so callers may pass the whole
  // listing.
  EXPECT_EQ(names(CloudScreenBody::trashOrder({a, b, item("AAAE", "kept", 1, 1), c, d})),
            (std::vector<std::string>{"c", "a", "d", "b"}));
  // The largest item, 99 bytes, is trashed and must not take a place. File 10 and File 2 tie at 50
  // bytes and stand in the wrong order on purpose, to show that a tie goes by name.
  const std::vector<CloudShelfItem> five{item("1", "File 10", 50, 1), item("2", "File 2", 50, 1), item("3", "small", 1, 1),
                                         item("4", "big", 90, 1), item("5", "gone", 99, 1, "trashed"), item("6", "mid", 10, 1)};
  // At most three come back, which leaves out "mid" and "small". Numbers inside names compare by
  // value, so File 2 goes before File 10, where a comparison by character would put "10" first.
  EXPECT_EQ(names(CloudScreenBody::biggestKept(five)), (std::vector<std::string>{"big", "File 2", "File 10"}));
  // Fewer items than places gives a shorter list, with no padding.
  EXPECT_EQ(CloudScreenBody::biggestKept({item("1", "only", 1, 1)}).size(), 1u);
}

// The day an item would free its space is 30 days after it was kept: kept 10 days ago gives 20
// days from now, and kept 31 days ago is already past, hence "at once". With no keep time the 30
// days run from now. A freesAt from the server goes before that sum, as the row kept one day ago
// shows.
TEST(CloudScreenRulesView, TheInfoCardsFacts) {
  // Adding 30 days to this value would overflow a signed 64-bit integer, which is undefined
  // behaviour in C++ and in practice often a negative time that reads as long past. The expected
  // text needs the sum to stop at the largest value.
  constexpr std::int64_t kLast = std::numeric_limits<std::int64_t>::max();
  // 55 minutes before 10:00 is 9:05, a time whose hour has one digit and whose minutes need their
  // zero.
  const std::int64_t nineOhFive = kNow - 55 * 60'000;
  struct Case {
    const char* name;
    CloudShelfItem of;
    bool here;
    std::string kept, deleteNow;
  } cases[] = {
      {"kept ten days ago", item("AAAA", "a", 2'000, kNow - 10 * kDay), false, formatDayFromEpochMs(kNow - 10 * kDay, "UTC"),
       "Would free its space " + formatDayFromEpochMs(kNow + 20 * kDay, "UTC")},
      {"kept 31 days ago", item("AAAA", "a", 2'000, kNow - 31 * kDay), true, formatDayFromEpochMs(kNow - 31 * kDay, "UTC"),
       "Would free its space at once"},
      {"today, the hour not zero-filled", item("AAAA", "a", 2'000, nineOhFive), false, "Today at 9:05",
       "Would free its space " + formatDayFromEpochMs(nineOhFive + 30 * kDay, "UTC")},
      {"never kept", item("AAAA", "a", 2'000, std::nullopt), false, "Not known",
       "Would free its space " + formatDayFromEpochMs(kNow + 30 * kDay, "UTC")},
      {"the server's day is past", [] { auto i = item("AAAA", "a", 2'000, kNow - kDay); i.freesAt = kNow - 1; return i; }(), false,
       formatDayFromEpochMs(kNow - kDay, "UTC"), "Would free its space at once"},
      // A server's time at the very end of the 64-bit range frees never, not at once.
      {"kept at the end of time", item("AAAA", "a", 2'000, kLast), false, formatDayFromEpochMs(kLast, "UTC"),
       "Would free its space " + formatDayFromEpochMs(kLast, "UTC")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto facts = CloudScreenBody::infoFacts(c.of, c.here, kNow, "UTC");
    // An ASSERT, as the lines below index into the facts; with fewer than four they would read
    // past the end.
    ASSERT_EQ(facts.size(), 4u);
    EXPECT_EQ(facts[0], (std::pair<std::string, std::string>{"Size", "Counts as " + formatByteCount(2'000) + ", its real size"}));
    EXPECT_EQ(facts[1].second, c.kept);
    EXPECT_EQ(facts[2].second, c.here ? "On this Mac too" : "Only in Cloud");
    EXPECT_EQ(facts[3].second, c.deleteNow);
  }
  // The files count is part of the kind line only for a folder, grouped at a thousand and singular
  // at 1. An item that is no folder reads "File", although it has a count of 1 as well.
  CloudShelfItem folder = item("AAAA", "f", 1, 1);
  folder.isFolder = true;
  folder.files = 1200;
  EXPECT_EQ(CloudScreenBody::infoKindLine(folder), "Folder \u00B7 1,200 items");
  folder.files = 1;
  EXPECT_EQ(CloudScreenBody::infoKindLine(folder), "Folder \u00B7 1 item");
  EXPECT_EQ(CloudScreenBody::infoKindLine(item("AAAA", "f", 1, 1)), "File");
}

// The body as the notch lays it: from the top, on the island's black.
ui::View onDark(CloudScreenBody b) {
  // The pixel and edge checks below rest on this layout. The padding puts the body's left and top
  // edge at 16 and its right edge at the width less 16; the huge maximum size makes the view fill
  // the harness from the top left; the black background makes a drawn plate, ring or capsule stand
  // out from nothing.
  return ui::View(std::move(b))
      .padding(16)
      .frame(ui::FrameSpec{}.maxWidth(1e9).maxHeight(1e9).alignment(ui::Alignment::topLeading()))
      .background(ui::Color::black());
}

std::string artifact(const char* name) { return halvo::testing::cloudScreenArtifact(name); }

// How many points of the rectangle are drawn within `tolerance` of the colour.
int pointsNear(ui::test::Harness& h, ui::Rect r, ui::Color want, double tolerance = 0.08) {
  // Samples the middle of each point, as colours on a boundary may be blended. For a rectangle at
  // 16, 160 that is 548 wide and 120 high, x runs from 16.5 to 563.5 and y from 160.5 to 279.5,
  // which makes 548 * 120 samples.
  int n = 0;
  for (double y = std::floor(r.minY()) + 0.5; y < r.maxY(); y += 1)
    for (double x = std::floor(r.minX()) + 0.5; x < r.maxX(); x += 1) {
      const ui::Color c = h.pixel(x, y);
      // Red, green and blue must each be within the tolerance by themselves, so an error in one
      // can't be made up by another. Alpha isn't compared.
      if (std::abs(c.r - want.r) < tolerance && std::abs(c.g - want.g) < tolerance && std::abs(c.b - want.b) < tolerance) ++n;
    }
  return n;
}

const ui::Color kBlue = Palette::blue;

// Points of the rectangle tinted orange (red well above blue), however faint the stroke.
int orangePoints(ui::test::Harness& h, ui::Rect r) {
  int n = 0;
  for (double y = std::floor(r.minY()) + 0.5; y < r.maxY(); y += 1)
    for (double x = std::floor(r.minX()) + 0.5; x < r.maxX(); x += 1) {
      const ui::Color c = h.pixel(x, y);
      // Ratios, so that a stroke blended into black still counts. With red 0.5, green 0.3 and blue
      // 0.1, 0.5 is above 2 * 0.1 + 0.1 and 0.3 is above 0.15: orange. White fails the blue rule,
      // as 1 is not above 2.1, and a red with green at 0.1 fails the last one.
      if (c.r > 0.25 && c.r > 2 * c.b + 0.1 && c.g > 0.3 * c.r) ++n;
    }
  return n;
}

// The body on a manual loop, its item actions recorded and answered by the test.
struct CloudBodyHarness : ::testing::Test {
  // Declared before the loop, which is built on it: members are made in the order of their
  // declaration and destroyed in reverse.
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::vector<CloudItemAct> acted;
  std::vector<CloudBanner::Act> banners;
  std::vector<std::vector<std::filesystem::path>> kept;
  // What the next item action returns. It is read at the moment of the action, so a test sets it
  // before the tap.
  std::optional<CloudScreenNotice> answer;

  // A body in the list look whose callbacks write into this fixture. They hold this and the loop's
  // address, which is sound because a harness made inside a test is destroyed before the fixture.
  // Tests change the returned copy before they hand it to a harness; later changes to it don't
  // reach the screen already built.
  CloudScreenBody body(std::vector<CloudShelfItem> items) {
    CloudScreenBody b;
    b.look = CloudScreenBody::Look::list;
    CloudWire::Me me;
    me.ent.quotaBytes = 50'000'000'000;
    me.usage.keptBytes = 3'000'000;
    // A quarter of the 50 GB plan above, and the storage pane's sentence is checked for exactly
    // that: 12.5 GB.
    me.usage.readAllowance = 12'500'000'000;
    me.usage.readResetsAt = kNow + 20 * kDay;
    b.me = me;
    b.items = std::move(items);
    b.nowMs = kNow;
    b.zone = "UTC";
    b.loop = &loop;
    // Just AAAC is on this Mac as well, so in three() Notes.txt is the one item with nothing to
    // get back.
    b.here = [](const std::string& id) { return id == "AAAC"; };
    b.act = [this](CloudBanner::Act a) { banners.push_back(a); };
    b.keep = [this](std::vector<std::filesystem::path> files) { kept.push_back(std::move(files)); };
    // Not a coroutine itself: the action is recorded as soon as the body calls this, and the
    // notice comes from the task it returns. The body uses that task on the loop, so tests run the
    // loop before they look at what followed.
    b.itemAct = [this](CloudItemAct a) -> platform::Task<std::optional<CloudScreenNotice>> {
      acted.push_back(a);
      return answerTask(answer);
    };
    return b;
  }
  // Takes the notice by value, so it is copied into the coroutine's frame. A test may then reset
  // answer without touching a task that was already handed out.
  static platform::Task<std::optional<CloudScreenNotice>> answerTask(std::optional<CloudScreenNotice> n) { co_return n; }
  // The chooser's reply. No paths and no whyNotShown is a cancel; no paths with a whyNotShown is a
  // chooser that could not open. By value, as the task may run after the caller's arguments are
  // gone.
  static platform::Task<platform::FileChoice> chosen(std::vector<std::filesystem::path> paths,
                                                     std::optional<std::string> whyNotShown = std::nullopt) {
    platform::FileChoice picked(std::move(paths));
    picked.whyNotShown = std::move(whyNotShown);
    co_return picked;
  }
  // Newest first is Report, Budget, Notes, and biggest first gives the same order, so only
  // ordering by name (Budget, Notes, Report) visibly moves the rows.
  std::vector<CloudShelfItem> three() {
    return {item("AAAA", "Report.pdf", 2'000'000, kNow - kDay), item("AAAB", "Budget.xlsx", 500'000, kNow - 2 * kDay),
            item("AAAC", "Notes.txt", 500, kNow - 3 * kDay)};
  }
};

// The number picked decides the way: one item goes through its row's ask with no action sent yet,
// two or more go out in a single trash action. Both ways leave selecting, which is why Select has
// to be tapped again before the second half.
TEST_F(CloudBodyHarness, SelectingPicksRowsAndDeletesOneByItsAskAndTwoAtOnce) {
  ui::test::Harness h(onDark(body(three())), {580, 620});
  EXPECT_TRUE(h.exists(byText("3 items \u00B7 3 files")));
  h.tap(byText("Select"));
  EXPECT_TRUE(h.exists(byText("Pick what to delete or get back")));
  EXPECT_TRUE(h.exists(byText("Nothing picked yet")));
  h.tap(byLabel("Report.pdf"));
  h.tap(byLabel("Budget.xlsx"));
  h.advance(2.0);  // Select's pill has sprung to Done's width
  h.writePNG(artifact("cloud-body-picking.png"));
  // While selecting, a row carries "Picked" or "Not picked" as a label, so these counts give the
  // selection without looking at pixels: 2 picked here, then 1 picked and 2 not.
  EXPECT_EQ(h.findAll(byLabel("Picked")).size(), 2u);
  h.tap(byLabel("Budget.xlsx"));  // twice: unpicked
  EXPECT_EQ(h.findAll(byLabel("Picked")).size(), 1u);
  EXPECT_EQ(h.findAll(byLabel("Not picked")).size(), 2u);
  EXPECT_TRUE(h.exists(byText("Delete")));
  EXPECT_FALSE(h.exists(byLabel("Close")));  // no info card while selecting
  // One picked: delete opens that row's ask instead.
  h.tap(byText("Delete"));
  // Run before the empty check: an action sent by mistake might still be waiting on the loop, and
  // the check would pass too early.
  loop.runUntilIdle();
  EXPECT_TRUE(acted.empty());
  EXPECT_TRUE(h.exists(byText("Delete Report.pdf?")));
  EXPECT_TRUE(h.exists(byTextContaining("It's only in Cloud, so after that it's gone.")));
  h.tap(byText("Cancel"));
  EXPECT_FALSE(h.exists(byText("Delete Report.pdf?")));
  // Two picked: one delete of both, no ask.
  h.tap(byText("Select"));
  h.tap(byLabel("Report.pdf"));
  h.tap(byLabel("Notes.txt"));
  h.tap(byText("Delete 2 items"));
  loop.runUntilIdle();
  // One action that holds both items, not one for each. Sent apart, they could bring two notices,
  // each with an Undo for half of the deletion.
  ASSERT_EQ(acted.size(), 1u);
  EXPECT_EQ(acted[0].kind, CloudItemAct::Case::trash);
  EXPECT_EQ(names(acted[0].items), (std::vector<std::string>{"Report.pdf", "Notes.txt"}));
  EXPECT_TRUE(h.exists(byText("Select")));
}

// The search box asks the notch's panel for the keyboard when the panel lacks it, once a
// click; a panel that has it is not asked.
TEST_F(CloudBodyHarness, TheSearchAsksThePanelForTheKeyboardItLacks) {
  // The two passes differ only in what hasIt answers. The count is compared with exactly 1, so
  // asking twice for one click fails as well as not asking.
  for (const bool panelHasIt : {false, true}) {
    int takes = 0;
    CodesKeyboard keyboard;
    keyboard.hasIt = [panelHasIt] { return panelHasIt; };
    keyboard.take = [&takes] { ++takes; };
    // The keyboard reaches the search box through the environment, not through a field of the
    // body, so it has to be set on a view around it.
    ui::test::Harness h(onDark(body(three())).env(codesKeyboard, keyboard), {580, 620});
    h.tap(byLabel("Search, on this Mac"));
    h.settle();
    EXPECT_EQ(takes, panelHasIt ? 0 : 1) << panelHasIt;
  }
}

TEST_F(CloudBodyHarness, GetBackOfAPickTakesOnlyWhatIsNotOnThisMac) {
  ui::test::Harness h(onDark(body(three())), {580, 620});
  h.tap(byText("Select"));
  h.tap(byLabel("Notes.txt"));  // already here
  h.tap(byText("Get back"));
  loop.runUntilIdle();
  EXPECT_TRUE(acted.empty()) << "disabled with only a copy that is here";
  h.tap(byLabel("Budget.xlsx"));
  h.tap(byText("Get back"));
  loop.runUntilIdle();
  ASSERT_EQ(acted.size(), 1u);
  EXPECT_EQ(acted[0].kind, CloudItemAct::Case::getBack);
  EXPECT_EQ(names(acted[0].items), (std::vector<std::string>{"Budget.xlsx"}));
}

// The card covers the list without removing it: the rows are still in the tree and can be found,
// but clicks don't reach them. Delete on the card is no deletion; it closes the card and hands
// over to the same ask that the row's own menu opens.
TEST_F(CloudBodyHarness, TheInfoCardDimsTheListAndItsDeleteOpensTheRowsAsk) {
  ui::test::Harness h(onDark(body(three())), {580, 620});
  h.tap(byLabel("Budget.xlsx"));
  h.settle();
  // The card is open if this stands: stop here if not, since the frames below would be looked up
  // on a card that isn't there.
  ASSERT_TRUE(h.exists(byText("Only in Cloud")));
  EXPECT_TRUE(h.exists(byText("Halvo's log names it by this, never by its name")));
  h.writePNG(artifact("cloud-body-info.png"));
  // Header, id row, facts, note, actions.
  EXPECT_LT(h.get(byLabel("Close")).frame().maxY(), h.get(byText("Log id")).frame().minY());
  EXPECT_LT(h.get(byText("Log id")).frame().maxY(), h.get(byText("Size")).frame().minY());
  EXPECT_LT(h.get(byText("Only in Cloud")).frame().maxY(), h.get(byTextContaining("Names and contents are encrypted")).frame().minY());
  EXPECT_LT(h.get(byTextContaining("Names and contents are encrypted")).frame().maxY(), h.get(byText("Get back")).frame().minY());
  // For assistive tools the card is one element named for its item, holding its controls.
  const Query containing{[](const ui::detail::Node& n) {
                           auto* a = ui::detail::implAs<ui::detail::A11yImpl>(n.view.get());
                           return a && a->kind == ui::detail::A11yImpl::Kind::element &&
                                  a->children == ui::AccessibilityChildren::contain;
                         },
                         "containing element"};
  std::optional<ui::Rect> card;
  // More than one element may contain others, so the card is told apart by its label, the item's
  // name.
  for (const auto& n : h.findAll(containing))
    if (n.label() == "Budget.xlsx") card = n.frame();
  ASSERT_TRUE(card) << h.tree();
  // Lying within the card's frame is how the test shows that the controls belong to the card's
  // element and not to the list behind it.
  for (const char* control : {"Close", "Copy the log id"}) {
    EXPECT_TRUE(card->contains(h.get(byLabel(control)).frame())) << control;
  }
  // The list under the card takes no clicks.
  h.tap(byLabel("Get back Report.pdf"));
  // The tap before this is aimed at a row's button under the card. With the loop run dry, nothing
  // recorded means that the click was stopped and isn't just late.
  loop.runUntilIdle();
  EXPECT_TRUE(acted.empty());
  h.tap(byLabel("Copy the log id"));
  loop.runUntilIdle();
  ASSERT_EQ(acted.size(), 1u);
  EXPECT_EQ(acted[0].kind, CloudItemAct::Case::copyId);
  // The tag is made from the id, AAAB, and not from the name, so the copied text gives away no
  // file name.
  EXPECT_EQ(acted[0].logId, cloudItemLogTag("AAAB"));
  h.tap(byText("Delete\u2026"));
  EXPECT_FALSE(h.exists(byLabel("Close")));
  EXPECT_TRUE(h.exists(byText("Delete Budget.xlsx?")));
}

// The body over a listing the test changes, as the host hands it a new one.
struct RelistedBody {
  // Everything but the listing comes from base. The items are read inside body(), so a set() on
  // the published value builds the screen again with the new list while the view's own state, such
  // as the open card, lives on.
  CloudScreenBody base;
  // Shared by the test and the view: the test publishes into the same object that the view reads.
  std::shared_ptr<platform::Published<std::vector<CloudShelfItem>>> items;
  ui::View body(ui::Ctx&) const {
    CloudScreenBody b = base;
    b.items = items->get();
    return onDark(std::move(b));
  }
};

// An open card belongs to an id, and that id can vanish from the listing while the card is up.
// Card, dimming and the block on clicks must then go together; if only the card went, the page
// would stay dimmed and dead with nothing left to close.
TEST_F(CloudBodyHarness, AnInfoCardWhoseItemLeavesTheListLetsThePageGo) {
  auto listed = std::make_shared<platform::Published<std::vector<CloudShelfItem>>>(three());
  ui::test::Harness h(ui::View(RelistedBody{body({}), listed}), {580, 620});
  h.tap(byLabel("Budget.xlsx"));
  h.tap(byLabel("Copy the log id"));
  h.settle();
  ASSERT_TRUE(h.exists(byLabel("Close")));
  // Shows that the list really is dimmed before the item goes, so that the full opacity checked
  // afterwards means something.
  ASSERT_LT(h.get(byText("Report.pdf")).opacity(), 0.5);
  // Deleted on another Mac: the next listing has no Budget.xlsx.
  listed->set({three()[0], three()[2]});
  h.settle();
  EXPECT_FALSE(h.exists(byLabel("Close")));
  EXPECT_DOUBLE_EQ(h.get(byText("Report.pdf")).opacity(), 1.0) << "nothing dimmed";
  // The copy tapped earlier is still to be recorded or already is. Running the loop and then
  // clearing leaves the count below to the Get back alone.
  loop.runUntilIdle();
  acted.clear();
  h.tap(byLabel("Get back Report.pdf"));
  loop.runUntilIdle();
  ASSERT_EQ(acted.size(), 1u) << "the pointer reaches the list again";
  EXPECT_EQ(acted[0].kind, CloudItemAct::Case::getBack);
  // Back in a later listing, it opens no card by itself.
  listed->set(three());
  // The card's id must be forgotten when its item leaves, not just hidden. If it were kept, the
  // return of Budget.xlsx would open the card with no click.
  h.settle();
  EXPECT_FALSE(h.exists(byLabel("Close")));
  h.tap(byLabel("Budget.xlsx"));
  h.settle();
  EXPECT_TRUE(h.exists(byLabel("Close")));
}

TEST_F(CloudBodyHarness, ANoticeWithUndoClearsAtOnceAndPutsTheItemsBack) {
  // The items inside the notice are what Undo sends back, so the screen needs no memory of its own
  // of what was deleted.
  answer = CloudScreenNotice{"Report.pdf is in Recently deleted until Sun 31 Jan.", std::vector<CloudShelfItem>{three()[0]}, false};
  ui::test::Harness h(onDark(body(three())), {580, 620});
  h.tap(byLabel("More for Report.pdf"));
  h.tap(byText("Delete\u2026"));
  h.tap(byText("Delete"));
  loop.runUntilIdle();
  h.settle();
  ASSERT_TRUE(h.exists(byText("Report.pdf is in Recently deleted until Sun 31 Jan.")));
  // The fixture copied the notice when the trash action was made, so this changes only what the
  // coming undo gets. Left set, the same sentence would return after Undo and hide whether the
  // line had been cleared.
  answer.reset();  // Undo's own answer is none: the line stays gone
  h.tap(byText("Undo"));
  // Checked before the loop runs: the line has to go with the tap itself and not wait for the
  // action's answer, or a second tap could undo twice.
  EXPECT_FALSE(h.exists(byText("Report.pdf is in Recently deleted until Sun 31 Jan.")));
  loop.runUntilIdle();
  ASSERT_EQ(acted.size(), 2u);
  EXPECT_EQ(acted[0].kind, CloudItemAct::Case::trash);
  EXPECT_EQ(acted[1].kind, CloudItemAct::Case::undo);
  EXPECT_EQ(names(acted[1].items), (std::vector<std::string>{"Report.pdf"}));
}

TEST_F(CloudBodyHarness, RecentlyDeletedPutsBackAndAsksBeforeDeletingForGood) {
  std::vector<CloudShelfItem> items = three();
  // Kept 40 days ago but deleted one day ago: the pane goes by the deletion, so an old item still
  // has its time there.
  CloudShelfItem gone = item("AAAD", "Old plan.key", 4'000'000, kNow - 40 * kDay, "trashed");
  gone.trashedAt = kNow - kDay;
  items.push_back(gone);
  ui::test::Harness h(onDark(body(items)), {580, 620});
  // The footer sums up Recently deleted by itself, one item and its size, apart from the three
  // kept ones.
  EXPECT_TRUE(h.exists(byText("1 item \u00B7 " + formatByteCount(4'000'000))));
  h.tap(byLabel("Recently deleted"));
  EXPECT_TRUE(h.exists(byText("Old plan.key")));
  EXPECT_TRUE(h.exists(byText(formatByteCount(4'000'000) + ", counted in your storage")));
  // The test's listing doesn't change on an action, so the row is still there after Put back and
  // the same item can go on to Delete now.
  h.tap(byText("Put back"));
  loop.runUntilIdle();
  ASSERT_EQ(acted.size(), 1u);
  EXPECT_EQ(acted[0].kind, CloudItemAct::Case::putBack);
  // The entry with the ellipsis only opens the ask; the action goes out with the plain "Delete
  // now" below. The count of actions goes from 1 to 2 after that second tap.
  h.tap(byText("Delete now\u2026"));
  EXPECT_TRUE(h.exists(byText("Delete Old plan.key for good?")));
  h.tap(byText("Delete now"));
  loop.runUntilIdle();
  ASSERT_EQ(acted.size(), 2u);
  EXPECT_EQ(acted[1].kind, CloudItemAct::Case::deleteNow);
  h.writePNG(artifact("cloud-body-trash.png"));
  h.tap(byText("Everything you keep"));
  EXPECT_TRUE(h.exists(byText("Kept")));
}

// An empty Recently deleted says what waits there in the screen's own ink, not the soft one.
TEST_F(CloudBodyHarness, AnEmptyRecentlyDeletedSaysWhatWaitsThereInTheScreensInk) {
  ui::test::Harness h(onDark(body(three())), {580, 620});
  h.tap(byLabel("Recently deleted"));
  h.settle();
  h.writePNG(artifact("cloud-body-trash-empty.png"));
  ASSERT_TRUE(h.exists(byText("Empty")));
  const ui::Rect line = h.get(byText("What you delete waits here 30 days.")).frame();
  // The brightest point is used and not a mean, because most of a text's frame is black and the
  // edges of its letters are blended. The full ink shows only in the middle of the strokes.
  double brightest = 0;
  for (double y = std::floor(line.minY()) + 0.5; y < line.maxY(); y += 1)
    for (double x = std::floor(line.minX()) + 0.5; x < line.maxX(); x += 1) brightest = std::max(brightest, h.pixel(x, y).g);
  // Soft ink on black tops out near 0.58.
  EXPECT_GT(brightest, 0.75);
}

TEST_F(CloudBodyHarness, TheStorageCardOpensStorageAndTheFooterAsksForDownloadEverything) {
  ui::test::Harness h(onDark(body(three())), {580, 620});
  h.writePNG(artifact("cloud-body-kept.png"));
  h.tap(byText("Download everything"));
  // No loop run is needed here: the footer calls act directly, where an item action goes through a
  // task.
  ASSERT_EQ(banners.size(), 1u);
  EXPECT_EQ(banners[0].kind, CloudBanner::Act::Case::account);
  EXPECT_EQ(banners[0].account, CloudLockedDrop::Action::exportAll);
  h.tap(byLabel("Storage and this month's reading"));
  EXPECT_TRUE(h.exists(byText("Takes the most room")));
  // The number and its unit are joined by a no-break space, so the search text must have the same
  // one; an ordinary space would not match.
  EXPECT_TRUE(h.exists(byTextContaining("Each month you can read a quarter of your plan, 12.5\u00A0GB")));
  h.settle();
  EXPECT_NEAR(h.get(byText("Takes the most room")).frame().minY() - h.get(byId("cloud.storage.used")).frame().maxY(), 8, 1.5)
      << "the pane's parts stand 8 apart";
  h.writePNG(artifact("cloud-body-storage.png"));
  h.tap(byLabel("Cloud"));
  EXPECT_TRUE(h.exists(byText("Kept")));
}

// The card belongs to the pane of kept items: it is away in Recently deleted and back on return,
// as leaving a pane is no answer. Only "Got it" writes the stored value that keeps it closed.
TEST_F(CloudBodyHarness, TheFirstOpenCardStandsAboveTheKeptPaneOnlyUntilAnswered) {
  // The gate gets a bare pointer to these defaults, so they are made before the harness and
  // outlive it.
  auto defaults = platform::UserDefaults::inMemory();
  CloudScreenBody b = body(three());
  b.intro = std::make_shared<ScreenIntroCardState>(ScreenIntro::cloud, ScreenIntroGate{defaults.get(), {}}, nullptr);
  ui::test::Harness h(onDark(b), {580, 720});
  const std::string title = texts(ScreenIntro::cloud).title;
  EXPECT_TRUE(h.exists(byText(title)));
  h.writePNG(artifact("cloud-body-intro.png"));
  h.tap(byLabel("Recently deleted"));
  EXPECT_FALSE(h.exists(byText(title)));
  h.tap(byText("Everything you keep"));
  EXPECT_TRUE(h.exists(byText(title)));
  h.tap(byText("Got it"));
  h.settle();
  EXPECT_FALSE(h.exists(byText(title)));
  EXPECT_EQ(defaults->boolForKey("halvo.screenIntro.cloud.answered"), true);
  // Above an account state too.
  CloudScreenBody asking = body({});
  asking.look = CloudScreenBody::Look::asking;
  // New defaults, because the first ones now hold the answer and would keep this second card from
  // showing.
  auto fresh = platform::UserDefaults::inMemory();
  asking.intro = std::make_shared<ScreenIntroCardState>(ScreenIntro::cloud, ScreenIntroGate{fresh.get(), {}}, nullptr);
  ui::test::Harness h2(onDark(asking), {580, 400});
  EXPECT_TRUE(h2.exists(byText(title)));
  EXPECT_TRUE(h2.exists(byText("Asking Halvo Cloud for your storage and what you keep\u2026")));
}

// Both presses run the same path, and an empty choice is where they part: it keeps nothing and
// leaves one log line, while chosen paths go to keep together in a single call, in the chooser's
// order.
TEST_F(CloudBodyHarness, AddFilesKeepsWhatTheChooserGaveAndLogsACancel) {
  std::vector<std::vector<std::filesystem::path>> answers{{}, {"/home/me/a.txt", "/home/me/b.txt"}};
  std::vector<std::string> lines;
  CloudScreenBody b = body(three());
  // Reads the front at each press, so dropping the first reply further down moves on from the
  // cancel to the two files without building the screen again.
  b.chooseFiles = [&answers]() { return chosen(answers.front()); };
  b.log = [&lines](const std::string& line) { lines.push_back(line); };
  ui::test::Harness h(onDark(b), {580, 620});
  h.tap(byText("Add files"));
  loop.runUntilIdle();
  EXPECT_TRUE(kept.empty());
  EXPECT_EQ(lines, std::vector<std::string>{"Halvo Cloud: Add files closed with nothing chosen"});
  answers.erase(answers.begin());
  h.tap(byText("Add files"));
  loop.runUntilIdle();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0], answers.front());
}

// No chooser on this computer (no portal answers): the press says so on the notice line
// just over the button, where a cancel says nothing.
TEST_F(CloudBodyHarness, AddFilesWithNoChooserSaysSoOverTheButton) {
  // Both cases come back with no paths, so an empty choice alone can't tell them apart. Only
  // whyNotShown may bring up the sentence.
  struct Case {
    const char* what;
    std::optional<std::string> whyNotShown;
    bool said;
  } cases[] = {{"cancelled", std::nullopt, false}, {"no portal", "org.freedesktop.DBus.Error.ServiceUnknown", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CloudScreenBody b = body(three());
    b.chooseFiles = [&c]() { return chosen({}, c.whyNotShown); };
    ui::test::Harness h(onDark(b), {516, 620});
    h.tap(byText("Add files"));
    loop.runUntilIdle();
    h.settle();
    EXPECT_TRUE(kept.empty());
    const auto sentence = byText(CloudScreenBody::kNoChooserSentence);
    ASSERT_EQ(h.exists(sentence), c.said);
    // The silent case ends here, as there is no sentence to measure.
    if (!c.said) continue;
    h.writePNG(artifact("cloud-body-no-chooser.png"));
    const auto line = h.get(sentence).frame();
    const auto button = h.get(byText("Add files")).frame();
    // Above the button and at most 60 points from it, whole even at the narrow width: a message
    // elsewhere or cut short would leave the press looking as if it did nothing.
    EXPECT_LT(line.maxY(), button.minY());
    EXPECT_GT(line.maxY(), button.minY() - 60) << "the sentence is far from the button pressed";
    EXPECT_FALSE(h.get(sentence).isTruncated());
  }
}

TEST_F(CloudBodyHarness, NoRecordAndNothingKeptOffersNoDownloadEverything) {
  CloudScreenBody b = body({});
  // With neither a record nor any item, there is nothing to download, so the footer drops that
  // button. The look is still the list, with its own words for the empty state and for the failed
  // listing.
  b.me.reset();
  b.failed = true;
  ui::test::Harness h(onDark(b), {580, 620});
  EXPECT_TRUE(h.exists(byText("Nothing kept yet")));
  EXPECT_FALSE(h.exists(byText("Download everything")));
  EXPECT_TRUE(h.exists(byText("Nothing from Halvo Cloud yet")));
}

TEST_F(CloudBodyHarness, FilesDraggedOverTheScreenLightItAndGoToTheKeep) {
  ui::test::Harness h(onDark(body(three())), {580, 620});
  ui::DropPayload files;
  // The payload mixes a file with a web address. Only the file may reach keep, and as a path, with
  // its "%20" turned into a space.
  files.fileURLs = {"file:///home/me/Holiday%20plan.txt", "https://example.com/page"};
  h.dragFiles(byText("Kept"), ui::DragEvent::Kind::enter, files);
  h.settle();
  h.writePNG(artifact("cloud-body-drop-hover.png"));
  // Half way across the 580 points and on the body's top edge, just where the 16 of padding ends,
  // which is where the outline runs.
  const ui::Color edge = h.pixel(290, 16);
  EXPECT_GT(edge.b, 0.6) << "no outline while files hover";
  h.dragFiles(byText("Kept"), ui::DragEvent::Kind::drop, files);
  // The drop calls keep directly, so no loop run comes first; one call carries the files of one
  // drop.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0], (std::vector<std::filesystem::path>{"/home/me/Holiday plan.txt"}));
}

// An item in Recently deleted makes the footer's summary longer than "Empty", which is the tight
// case at this width. The summary has to give way, not the buttons: the footer's end must stay
// within 516 - 16 = 500, with half a point for rounding.
TEST_F(CloudBodyHarness, TheFooterKeepsToTheScreensWidthWithSomethingInRecentlyDeleted) {
  std::vector<CloudShelfItem> items = three();
  items.push_back(item("AAAD", "Old plan.key", 4'000'000, kNow - 40 * kDay, "trashed"));
  CloudScreenBody b = body(items);
  b.chooseFiles = [] { return chosen({}); };
  // The notch's Cloud screen: 484 points inside its padding.
  ui::test::Harness h(onDark(b), {516, 620});
  h.writePNG(artifact("cloud-body-footer-narrow.png"));
  const double right = h.get(byText("Download everything")).frame().maxX();
  EXPECT_LE(right, 516 - 16 + 0.5) << "the footer pushed past the screen";
  // The left edge is checked too, since a row too wide for its place can spill out on both sides
  // and pull the list along with it.
  EXPECT_LE(h.get(byText("Kept")).frame().minX(), 16 + 0.5);
  EXPECT_TRUE(h.exists(byText("Add files")));
  EXPECT_TRUE(h.exists(byLabel("Recently deleted")));
  // With room to spare the summary stays whole.
  ui::test::Harness roomy(onDark(body(three())), {516, 620});
  EXPECT_FALSE(roomy.get(byText("Empty")).isTruncated());
}

TEST_F(CloudBodyHarness, TheKeepInProgressShowsItsStageWhatWaitsAndItsStop) {
  CloudKeepProgress keeping;
  // An id that isn't in three(), so the keep gets a row of its own and hides none of the others.
  keeping.itemId = "AAAE";
  keeping.name = "Trip.mov";
  // The two sizes differ on purpose. The running line counts against what is uploaded, 20 of 41
  // MB, while the finished line names the file's real size, 40 MB.
  keeping.realBytes = 40'000'000;
  keeping.uploadBytes = 41'000'000;
  keeping.stage = CloudKeepProgress::Stage::upload;
  keeping.done = 20'000'000;
  CloudScreenBody b = body(three());
  b.keeping = keeping;
  b.waiting = 2;
  int stops = 0;
  b.stop = [&stops] { ++stops; };
  ui::test::Harness h(onDark(b), {580, 620});
  h.settle();
  h.writePNG(artifact("cloud-body-keeping.png"));
  EXPECT_TRUE(h.exists(byText("Uploading 20 of 41 MB \u00B7 2 waiting")));
  // The same left edge as an ordinary row's name, so names stay in one column while a keep runs.
  EXPECT_NEAR(h.get(byText("Trip.mov")).frame().minX(), h.get(byText("Report.pdf")).frame().minX(), 0.5)
      << "the ring lies over the icon, it does not widen the row";
  h.tap(byLabel("Stop keeping Trip.mov"));
  EXPECT_EQ(stops, 1);
  // Kept: the green summary, no stop.
  keeping.stage = CloudKeepProgress::Stage::kept;
  // The first harness holds its own copy of the body, so the new stage needs a second one to be
  // seen.
  b.keeping = keeping;
  ui::test::Harness done(onDark(b), {580, 620});
  EXPECT_TRUE(done.exists(byText("Uploaded and checked, 40 MB in Cloud")));
  EXPECT_FALSE(done.exists(byLabel("Stop keeping Trip.mov")));
}

TEST_F(CloudBodyHarness, TheOnlyRowsMenuOpensWholeOverTheFooter) {
  // One row, and the screen as tall as its content (as the notch sizes it): the list is
  // one row high, and the menu under it lies past the list's end.
  ui::test::Harness h(ui::View(body({three()[1]}))
                          .fixedSize(false, true)
                          .padding(16)
                          .frame(ui::FrameSpec{}.maxWidth(1e9).maxHeight(1e9).alignment(ui::Alignment::topLeading()))
                          .background(ui::Color::black()),
                      {580, 620});
  // Pressed above and left of its centre: the menu opens at the pointer.
  const auto more = h.get(byLabel("More for Budget.xlsx")).frame();
  // Five points off the centre on both axes. The check below allows 1.5, so a menu placed by the
  // button's centre and not by the pointer would miss it.
  const ui::Point pressed{more.midX() - 5, more.midY() - 5};
  h.tapAt(pressed);
  h.settle();
  h.writePNG(artifact("cloud-body-row-menu.png"));
  // Which entry comes first depends on what is offered for the item, so the test takes the first
  // of the three that is there, from the top down.
  const auto first = h.get(byText(h.exists(byText("Show in Finder")) ? "Show in Finder"
                                   : h.exists(byText("Get back"))     ? "Get back"
                                                                       : "Info"))
                         .frame();
  // The middle of the first entry lies one inset and half a row below the menu's top. With the top
  // at the pointer, this sum gives the pointer's y plus those two.
  EXPECT_NEAR(first.midY(), pressed.y + popUpMenuInset + popUpMenuRowHeight / 2, 1.5) << "the menu's top is at the pointer";
  EXPECT_LT(first.minY(), more.maxY());
  const auto entry = h.get(byText("Delete\u2026")).frame();
  // Drawn, not cut off by the list's scrolling: the menu's plate shows behind the entry.
  const ui::Color plate = h.pixel(entry.minX() - 2, entry.midY());
  EXPECT_GT(plate.r + plate.g + plate.b, 0.15) << "the menu is clipped away";
  // Too near the right edge to open rightwards, it moves in and stays whole on the screen.
  EXPECT_LE(entry.maxX(), 580 - 16);
  // The words start left of the pointer, or right at it, only because the menu was moved in;
  // opened rightwards from the pointer, they would start to its right.
  EXPECT_LE(entry.minX(), pressed.x);
  h.tap(byText("Delete\u2026"));
  // Being drawn past the list's end isn't enough. The click must arrive there as well, as a
  // scrolled area can let a child show and still refuse it the pointer.
  EXPECT_TRUE(h.exists(byText("Delete Budget.xlsx?"))) << "the menu's entry took no click";
  h.tap(byText("Cancel"));
  h.tap(byLabel("More for Budget.xlsx"));
  h.tap(byText("Info"));
  EXPECT_TRUE(h.exists(byLabel("Copy the log id")));
}

TEST_F(CloudBodyHarness, SearchNarrowsTheListAndSaysWhenNothingMatches) {
  ui::test::Harness h(onDark(body(three())), {580, 620});
  h.tap(byText("Search, on this Mac"));
  h.type("budg");
  h.settle();
  EXPECT_TRUE(h.exists(byText("Found on this Mac")));
  EXPECT_TRUE(h.exists(byText("1 kept item")));
  EXPECT_FALSE(h.exists(byLabel("Report.pdf")));
  // Typing adds to what is in the field, so the query is now "budgzz" and the line below has to
  // quote all of it.
  h.type("zz");
  h.settle();
  EXPECT_TRUE(h.exists(byText("Nothing called \u201C" + std::string("budgzz") + "\u201D")));
}

TEST_F(CloudBodyHarness, TheNoMatchLineQuotesTheQueryWithoutWideSpaces) {
  ui::test::Harness h(onDark(body(three())), {580, 620});
  h.tap(byText("Search, on this Mac"));
  // A no-break space before and an ideographic one after: both are cut from the quoted query, so
  // the quotation marks stand tight around "zz".
  h.type("\u00A0zz\u3000");
  h.settle();
  EXPECT_TRUE(h.exists(byText("Nothing called \u201Czz\u201D")));
}

// The banner and three items are handed in for each look, so that a look which draws less does so
// by its own choice. Signed out sends its own account action in spite of that banner, asking
// offers no button, and unreachable passes on the banner's act unchanged.
TEST_F(CloudBodyHarness, TheThreeAccountLooksDrawNoListAndOfferTheirOneWayOn) {
  CloudBanner away;
  away.sentence = "Halvo Cloud isn't answering. Trying again at 10:05.";
  away.actionTitle = "Try now";
  away.act = CloudBanner::Act{CloudBanner::Act::Case::retryNow, CloudLockedDrop::Action::writeToUs};
  away.warn = true;
  struct Case {
    CloudScreenBody::Look look;
    const char* picture;
    std::string words;
    std::optional<std::string> button;
    std::optional<CloudBanner::Act> pressed;
  } cases[] = {
      {CloudScreenBody::Look::signedOut, "cloud-look-signed-out.png", "Sign in first", "Open Settings",
       CloudBanner::Act{CloudBanner::Act::Case::account, CloudLockedDrop::Action::openCloudSettings}},
      {CloudScreenBody::Look::asking, "cloud-look-asking.png", "Asking Halvo Cloud for your storage and what you keep\u2026", std::nullopt,
       std::nullopt},
      {CloudScreenBody::Look::unreachable, "cloud-look-unreachable.png", "isn't answering", "Try now", away.act},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    // The fixture is shared by the passes, so without this the count of 1 below would fail on the
    // later ones.
    banners.clear();
    CloudScreenBody b = body(three());
    b.look = c.look;
    b.banner = away;
    ui::test::Harness h(onDark(b), {580, 300});
    h.writePNG(artifact(c.picture));
    EXPECT_TRUE(h.exists(byTextContaining(c.words)));
    EXPECT_FALSE(h.exists(byLabel("Report.pdf"))) << "no list under an account state";
    EXPECT_FALSE(h.exists(byText("Download everything")));
    // Below the one line or banner the screen is the island's black.
    EXPECT_EQ(pointsNear(h, {16, 160, 548, 120}, ui::Color::black(), 0.02), 548 * 120);
    // Asking has nothing to press, so the rest doesn't apply to it.
    if (!c.button) continue;
    h.tap(byText(*c.button));
    ASSERT_EQ(banners.size(), 1u);
    EXPECT_EQ(banners[0], *c.pressed);
  }
}

// Blue has to sit on the matching name and nowhere under it. The query has no accents while the
// name does, so the mark must cover the accented letters that matched and not be placed by the
// typed ones alone.
TEST_F(CloudBodyHarness, SearchMarksWhatMatchesInBlueAndNoMatchSaysSo) {
  std::vector<CloudShelfItem> items = three();
  items.push_back(item("AAAD", "Résumé.pdf", 90'000, kNow - 4 * kDay));
  ui::test::Harness h(onDark(body(items)), {580, 620});
  h.tap(byText("Search, on this Mac"));
  h.type("resume");
  h.settle();
  h.writePNG(artifact("cloud-body-searching.png"));
  EXPECT_TRUE(h.exists(byText("1 kept item")));
  const ui::Rect name = h.get(byLabel("Résumé.pdf")).frame();
  // The whole name but ".pdf" is the hit: blue over most of the name's text.
  EXPECT_GT(pointsNear(h, name, kBlue, 0.12), 20);
  // The rest of the screen has no blue but the focused field's ring.
  const ui::Rect below{16, name.maxY() + 4, 548, 600 - name.maxY()};
  EXPECT_EQ(pointsNear(h, below, kBlue, 0.12), 0);
  h.type("zz");
  h.settle();
  h.writePNG(artifact("cloud-body-no-match.png"));
  EXPECT_TRUE(h.exists(byText("Nothing called \u201Cresumezz\u201D")));
  EXPECT_TRUE(h.exists(byText("Nothing found")));
  EXPECT_FALSE(h.exists(byLabel("Résumé.pdf")));
}

TEST_F(CloudBodyHarness, TheOrderMenuChecksTheOrderAndReordersTheList) {
  ui::test::Harness h(onDark(body(three())), {580, 620});
  h.tap(byLabel("Order: Newest first"));
  h.settle();
  h.writePNG(artifact("cloud-body-order-menu.png"));
  for (const char* order : {"Newest first", "Biggest first", "Name"}) {
    SCOPED_TRACE(order);
    // The current order is on the button as well as in the menu, so its words can be found twice.
    // The last one is the menu's entry, the one that could be cut to the button's width.
    const auto entries = h.findAll(byText(order));
    ASSERT_FALSE(entries.empty());
    EXPECT_FALSE(entries.back().isTruncated()) << "the menu is cut to its button's width";
  }
  const ui::Rect entry = h.get(byText("Name")).frame();
  // Three points left of the words: plate if the menu lies over the list, black if it is hidden
  // behind it.
  const ui::Color plate = h.pixel(entry.minX() - 3, entry.midY());
  EXPECT_GT(plate.r + plate.g + plate.b, 0.15) << "the menu's plate is not drawn over the list";
  h.tap(byText("Name"));
  h.settle();
  // "Biggest first" can now only be an entry of an open menu, as the button reads "Name"; its
  // absence shows that the menu closed.
  EXPECT_FALSE(h.exists(byText("Biggest first"))) << "the menu stays open";
  EXPECT_TRUE(h.exists(byLabel("Order: Name")));
  const double budget = h.get(byLabel("Budget.xlsx")).frame().minY(), notes = h.get(byLabel("Notes.txt")).frame().minY(),
               report = h.get(byLabel("Report.pdf")).frame().minY();
  EXPECT_LT(budget, notes);
  EXPECT_LT(notes, report);
}

// The order menu opens with its top-left at the pointer; pressed from the keyboard, under its button.
TEST_F(CloudBodyHarness, TheOrderMenuOpensAtThePointerOrUnderItsButtonFromTheKeyboard) {
  ui::test::Harness h(onDark(body(three())), {580, 620});
  const ui::Rect button = h.get(byLabel("Order: Newest first")).frame();
  // Near the button's left end and below its middle, so that opening at the pointer can be told
  // from opening at the button's centre or its lower edge.
  const ui::Point pressed{button.minX() + 12, button.midY() + 5};
  h.tapAt(pressed);
  h.settle();
  h.writePNG(artifact("cloud-body-order-menu-at-pointer.png"));
  // The checked entry's text stands right of its check column, so its top is the sure mark.
  const ui::Rect first = h.get(byText("Biggest first")).frame();
  // The second of the entries, so its middle is one inset and one and a half rows below the menu's
  // top.
  EXPECT_NEAR(first.midY(), pressed.y + popUpMenuInset + 1.5 * popUpMenuRowHeight, 1.5) << "the menu's top is at the pointer";
  EXPECT_GE(first.minX(), pressed.x);
  // The left side needs this room of 40 because the words begin after the inset and the check
  // column.
  EXPECT_LT(first.minX(), pressed.x + 40);
  h.tap(byText("Biggest first"));
  h.settle();
  EXPECT_TRUE(h.exists(byLabel("Order: Biggest first")));
  EXPECT_FALSE(h.exists(byText("Newest first")));

  // From the keyboard: the search field's next stop is the order button.
  h.host().setKeyViewLoop(true);
  h.tap(byText("Search, on this Mac"));
  h.key(ui::Key::tab);
  h.key(ui::Key::space);
  h.settle();
  ASSERT_TRUE(h.exists(byText("Newest first"))) << "the keyboard did not open the menu";
  // The button now reads "Biggest first", so "Newest first" is surely the menu's first entry. It
  // must start below the button, and by less than one inset and one row, which puts the menu right
  // under it.
  const ui::Rect under = h.get(byText("Newest first")).frame();
  const ui::Rect now = h.get(byLabel("Order: Biggest first")).frame();
  EXPECT_GT(under.minY(), now.maxY());
  EXPECT_LT(under.minY(), now.maxY() + popUpMenuInset + popUpMenuRowHeight);
}

// A row's menu is no ask: opened over another row, it leaves that row's ask open.
TEST_F(CloudBodyHarness, ARowMenuLeavesAnOpenAskOpen) {
  ui::test::Harness h(onDark(body(three())), {580, 620});
  h.tap(byLabel("More for Report.pdf"));
  h.tap(byText("Delete\u2026"));
  ASSERT_TRUE(h.exists(byText("Delete Report.pdf?")));
  h.tap(byLabel("More for Budget.xlsx"));
  h.settle();
  EXPECT_TRUE(h.exists(byText("Delete Report.pdf?"))) << "the ask closed when the menu opened";
  ASSERT_TRUE(h.exists(byText("Info")));
  h.tap(byText("Info"));
  EXPECT_TRUE(h.exists(byLabel("Copy the log id")));
  EXPECT_FALSE(h.exists(byText("Info"))) << "the menu stays open after its choice";
}

TEST_F(CloudBodyHarness, ARowGettingBackRingsItsIconAndEndsInItsResultLine) {
  CloudScreenBody b = body(three());
  // Two of the place's wordings come back below: the running line uses "Downloads" after "to", and
  // the finished one uses "in Downloads" as it stands.
  b.places = [](const std::string&) { return CloudDragOutPlace{"Downloads", "in Downloads", "downloads"}; };
  // The three rows get one state each: under way at 1 of 2 MB, which draws half the ring, landed,
  // and failed. That way one picture and one tree show them side by side.
  b.gettingBack["AAAA"] = CloudGetBackCenter::State::going(1'000'000, 2'000'000);
  b.gettingBack["AAAB"] = CloudGetBackCenter::State::landed("/home/me/Downloads/Budget.xlsx");
  CloudExportFailure full;
  full.sentence = "Notes.txt needs 500 bytes more than this Mac has free.";
  full.actionTitle = "Try again";
  b.gettingBack["AAAC"] = CloudGetBackCenter::State::failedWith(full);
  ui::test::Harness h(onDark(b), {580, 620});
  h.settle();
  h.writePNG(artifact("cloud-body-getting-back.png"));
  EXPECT_TRUE(h.exists(byText("Downloading 1 of 2 MB to Downloads")));
  // The ring: blue around the icon, half way round.
  const ui::Rect going = h.get(byLabel("Report.pdf")).frame();
  EXPECT_GT(pointsNear(h, {going.minX() - 4, going.minY(), 46, going.height()}, kBlue, 0.15), 15);
  EXPECT_TRUE(h.exists(byText("Budget.xlsx is back on this Mac, in Downloads.")));
  EXPECT_TRUE(h.exists(byText(full.sentence)));
  const ui::Rect failed = h.get(byText(full.sentence)).frame();
  // Looks only between the body's left edge and the start of the sentence, where the glyph stands,
  // so the words themselves can't add to the count.
  EXPECT_GT(orangePoints(h, {16, failed.minY() - 4, failed.minX() - 16, failed.height() + 8}), 4) << "the failure's glyph is orange";
  const ui::Rect back = h.get(byText("Budget.xlsx is back on this Mac, in Downloads.")).frame();
  // The landed line has to be free of orange in the same spot, or a success would look like a
  // failure.
  EXPECT_EQ(orangePoints(h, {16, back.minY() - 4, back.minX() - 16, back.height() + 8}), 0);
  h.tap(byText("Show in Finder"));
  h.tap(byText("Try again"));
  loop.runUntilIdle();
  ASSERT_EQ(acted.size(), 2u);
  EXPECT_EQ(acted[0].kind, CloudItemAct::Case::show);
  EXPECT_EQ(names(acted[0].items), (std::vector<std::string>{"Budget.xlsx"}));
  EXPECT_EQ(acted[1].kind, CloudItemAct::Case::getBackFailure);
  // The failure travels back whole with the action, so the retry knows what went wrong from the
  // value itself and not by looking the row up again.
  EXPECT_EQ(acted[1].failure, full);
}

TEST_F(CloudBodyHarness, ABannerStandsAboveTheListAndItsButtonActs) {
  CloudScreenBody b = body(three());
  b.banner = CloudBanner{"Your storage is full. Delete something or change your plan.", "Open Settings",
                         CloudBanner::Act{CloudBanner::Act::Case::cloudSettings, CloudLockedDrop::Action::writeToUs},
                         "Halvo Cloud: storage full", true};
  std::vector<std::string> lines;
  b.log = [&lines](const std::string& line) { lines.push_back(line); };
  ui::test::Harness h(onDark(b), {580, 700});
  h.writePNG(artifact("cloud-body-banner.png"));
  const ui::Rect sentence = h.get(byTextContaining("Your storage is full")).frame();
  EXPECT_LT(sentence.maxY(), h.get(byLabel("Storage and this month's reading")).frame().minY());
  // Four points are enough: the glyph is a thin stroke, and the test asks whether it is orange,
  // not how large it is.
  EXPECT_GT(orangePoints(h, {16, sentence.minY() - 6, sentence.minX() - 16, sentence.height() + 12}), 4) << "a warning's glyph is orange";
  // Drawing the body again, as for the picture, must not write the line a second time.
  EXPECT_EQ(lines, std::vector<std::string>{"Halvo Cloud: storage full"}) << "the banner's line, once";
  h.tap(byText("Open Settings"));
  ASSERT_EQ(banners.size(), 1u);
  EXPECT_EQ(banners[0].kind, CloudBanner::Act::Case::cloudSettings);
}

// Names decrypted from other Macs may be anything: each stays one line, the long one cut
// in its middle, and no query breaks the search.
// On the notch's Cloud plate, with share links offered, a row kept today reads its whole
// sub-line ("2.4 MB · Kept today at 9:05") beside either chip, clear of it.
TEST_F(CloudBodyHarness, AKeptTodaySubLineIsDrawnWholeBesideItsChip) {
  struct Case {
    const char* id;
    std::int64_t bytes;
    std::int64_t minutesAgo;
  } cases[] = {
      {"AAAA", 2'400'000, 55},  // only in Cloud
      {"AAAB", 999, 5},         // the longest size in words
      {"AAAC", 999'000, 1},     // on this Mac too: the wider chip
  };
  std::vector<CloudShelfItem> items;
  for (const auto& c : cases) items.push_back(item(c.id, std::string("Report ") + c.id + ".pdf", c.bytes, kNow - c.minutesAgo * 60'000));
  CloudScreenBody b = body(items);
  // Offering share links gives the rows one more control, which takes width from the sub-line;
  // this is the tightest case for it.
  b.share = [](const CloudShelfItem&) {};
  // Taken from the plate itself, so the test keeps to the real width if the plate's size changes.
  const double width = PlateFlights::screenPlate(WidgetKind::cloud, 620).width();
  ui::test::Harness h(onDark(b), {width, 620});
  h.writePNG(artifact("cloud-body-kept-today.png"));
  const auto drawn = h.drawnTexts();
  for (const auto& it : items) {
    const std::string line = cloudItemSubLine(it, kNow, "UTC");
    SCOPED_TRACE(line);
    ASSERT_NE(line.find("Kept today at"), std::string::npos);
    // Searches for the full text as composed, then asks how it was drawn: a line may be in the
    // tree with all its words and still be cut on the screen.
    const auto mine = std::ranges::find_if(drawn, [&](const ui::DrawnText& t) { return t.text == line; });
    // Both uses of the iterator below need a text that was found.
    ASSERT_NE(mine, drawn.end()) << h.tree();
    EXPECT_TRUE(mine->whole());
    EXPECT_EQ(mine->lines.size(), 1u);
    for (const auto& t : drawn) {
      // Told apart by address and not by words, so another text with the same words would still be
      // checked for overlap.
      if (&t == &*mine) continue;
      for (const auto& l : t.lines) EXPECT_FALSE(l.intersects(mine->ink())) << t.text;
    }
  }
}

// Words beside a row's spacer read whole where the screen has the room for them: the info
// card's log line and the storage pane's heading line, at the screen's own width.
TEST_F(CloudBodyHarness, WordsBesideARowsSpacerAreDrawnWhole) {
  struct Case {
    const char* opens;  // the label of what is tapped to show them
    std::vector<std::string> words;
    const char* picture;
  };
  const Case cases[] = {
      {"Budget.xlsx", {"Log id", "Halvo's log names it by this, never by its name"}, "cloud-body-info-plate.png"},
      {"Storage and this month's reading", {"Takes the most room", "Recently deleted counts until it leaves"},
       "cloud-body-storage-plate.png"},
  };
  const double width = PlateFlights::screenPlate(WidgetKind::cloud, 620).width();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opens);
    // A new screen for each case, since the info card opened by the first would take the clicks
    // meant for the storage card.
    ui::test::Harness h(onDark(body(three())), {width, 620});
    h.tap(byLabel(c.opens));
    h.settle();
    h.writePNG(artifact(c.picture));
    // Turned into a string first, because comparing two const char* would compare addresses and
    // not letters.
    if (std::string(c.opens) == "Budget.xlsx") {
      EXPECT_LT(h.get(byText("Log id")).frame().maxY(), h.get(byText("Size")).frame().minY()) << "the id row comes before the facts";
    }
    for (const auto& w : c.words) {
      const auto t = h.drawn(w);
      ASSERT_TRUE(t) << w << "\n" << h.tree();
      EXPECT_TRUE(t->whole()) << w;
      EXPECT_EQ(t->lines.size(), 1u) << w;
    }
  }
}

TEST_F(CloudBodyHarness, AnyNameStaysOneLineAndAnyQuerySearches) {
  std::string long1000;
  // 500 plain letters and 500 accented ones in turn, which is 1,500 bytes in UTF-8. Cutting in the
  // middle by bytes could split a letter in two, cutting by characters can't.
  for (int i = 0; i < 1'000; ++i) long1000 += i % 2 ? "\u00E9" : "x";
  std::vector<CloudShelfItem> items{item("AAAA", long1000, 1, kNow - kDay), item("AAAB", "\u202Ecod.exe", 1, kNow - 2 * kDay),
                                    item("AAAC", "", 1, kNow - 3 * kDay), item("AAAD", "two\nlines", 1, kNow - 4 * kDay),
                                    item("AAAE", std::nullopt, 1, kNow - 5 * kDay)};
  ui::test::Harness h(onDark(body(items)), {580, 620});
  h.writePNG(artifact("cloud-body-odd-names.png"));
  // Found by the view's type and not by words, as an empty or a locked name has no text of its own
  // to look for. The count shows that these rows are drawn too.
  const auto names = h.findAll(byTypeName("CloudMarkedName"));
  ASSERT_EQ(names.size(), items.size());
  for (const auto& name : names) {
    SCOPED_TRACE(name.text());
    EXPECT_LE(name.frame().height(), 18) << "a name took more than one line";
    EXPECT_LE(name.frame().maxX(), 580 - 16);
  }
  // The long name is the most recently kept, so it comes first in the list.
  EXPECT_TRUE(names.front().isTruncated());
  // Joins the spans back into the text that is drawn. A query only splits the name to mark its
  // hits, so the joined words must not depend on it.
  auto shown = [](const std::string& name, const std::string& query) {
    std::string out;
    for (const auto& span : CloudMarkedName{name, query, false}.spans()) out += span.text;
    return out;
  };
  EXPECT_EQ(shown("\u202Ecod.exe", ""), "cod.exe") << "drawn reversed as exe.doc";
  // Marks that start or end a run of text direction are dropped wherever they stand, and the
  // letters between them stay.
  EXPECT_EQ(shown("\u2066a\u2069\u202Bb\u202C", ""), "ab");
  // A line break, a return and a tab each become one space, so "\r\t" leaves two.
  EXPECT_EQ(shown("two\nlines\r\tend", "lines"), "two lines  end");
  EXPECT_TRUE(h.exists(byText("Name locked (" + cloudItemLogTag("AAAE") + ")")));
  h.tap(byText("Search, on this Mac"));
  // Characters that mean something in a pattern, an escape or a format, then a lone accent and a
  // direction mark that leave nothing to see. Each must still count as a search, so the heading
  // stays "Found on this Mac".
  for (const char* query : {"(", "*", "\\", "\u0301", "\u202E", "%s%n"}) {
    SCOPED_TRACE(query);
    h.type(query);
    h.settle();
    EXPECT_TRUE(h.exists(byText("Found on this Mac")));
    // Four is the length of the longest query here, "%s%n". On the shorter ones the extra presses
    // find the field already empty.
    for (int i = 0; i < 4; ++i) h.key(ui::Key::backspace);
  }
}

// Both chips stand side by side on black, so that one picture shows them and the same two samples
// are taken for each: one inside the capsule and one above it.
TEST(CloudWhereChips, SayWhereTheItemIsOnAQuietCapsule) {
  ui::test::Harness h(ui::View(ui::HStack(ui::VAlign::center, 12, {ui::View(CloudWhereChip{true}), ui::View(CloudWhereChip{false})}))
                          .padding(12)
                          .background(ui::Color::black()),
                      {260, 44});
  h.writePNG(artifact("cloud-where-chips.png"));
  for (const char* words : {"On this Mac too", "Only in Cloud"}) {
    SCOPED_TRACE(words);
    const ui::Rect text = h.get(byText(words)).frame();
    EXPECT_FALSE(h.get(byText(words)).isTruncated());
    // Beside the words, inside the capsule: its fill, lighter than the black around it.
    const ui::Color fill = h.pixel(text.maxX() + 4, text.midY());
    // The two limits are what "quiet" means here: above 0.04 the capsule is there at all, below
    // 0.3 it does not compete with the words.
    EXPECT_GT(fill.r, 0.04);
    EXPECT_LT(fill.r, 0.3);
    // At y 4, within the 12 points of padding, so this must be plain black. It shows that the fill
    // measured above belongs to the capsule and not to a lighter background.
    const ui::Color outside = h.pixel(text.midX(), 4);
    EXPECT_LT(outside.r, 0.01);
  }
}

}  // namespace
}  // namespace halvo
