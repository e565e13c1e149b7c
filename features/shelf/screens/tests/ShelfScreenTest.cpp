// The Shelf page, drawn offscreen into $HALVO_ARTIFACT_DIR/shelf/: empty, seven tiles in
// rows of five with the add tile last, a tile picked by a click and hovered, Clear all
// armed and disarmed after 3 s, the picks acting through the desk, and the notice of
// files let go past the 40.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "features/clipboard/ClipboardManager.hpp"
#include "features/shelf/screens/ShelfScreen.hpp"
#include "notch/ModeStore.hpp"
#include "notch/NotchGeometry.hpp"
#include "notch/NotchViewModel.hpp"
#include "pager/HomeGridStore.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Screens.hpp"
#include "platform/FileURL.hpp"
#include "platform/Observation.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/TempDir.hpp"
#include "ui/Harness.hpp"
#include "platform/tests/ArtifactFolder.hpp"

namespace halvo {
namespace {

using namespace ui;

// Exercises the Shelf page by drawing it offscreen and acting on it as a user would. A world holds
// a real shelf, clipboard and desk over a temporary folder, with the desk's outward doors and the
// page's callbacks replaced by recorders. A test fills the shelf, builds a harness on the page,
// taps, drags or types, then advances time so that changes and animations settle before it reads
// texts, frames or pixels. Checks look both at the screen and at what reached the shelf and the
// recorders. Share runs are queued by the test and run by hand, which makes their working state
// visible.
std::string artifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("shelf");
  return (base / name).string();
}

constexpr Size kPage{640, 420};

// The shelf and desk are built from members declared above them, so the order of the fields
// matters. The callbacks capture this world by address: it must outlive each harness drawn from it
// and must not be moved.
struct PageWorld {
  platform::testing::TempDir dir;
  platform::ManualClock clock;
  platform::MemoryPasteboard pasteboard;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<ShelfManager> shelf = std::make_shared<ShelfManager>(dir.path(), clock);
  std::shared_ptr<ClipboardManager> clipboard = std::make_shared<ClipboardManager>(pasteboard, defaults.get(), clock);
  std::shared_ptr<ShelfDesk> desk = std::make_shared<ShelfDesk>(shelf, clipboard);
  std::vector<std::string> said;
  std::vector<std::vector<std::filesystem::path>> revealed;
  int shots = 0;
  int droppedOut = 0;
  std::optional<ShelfMenu> menu;
  std::vector<std::filesystem::path> opened;

  PageWorld() {
    shelf->log = [](const std::string&) {};
    desk->log = [](const std::string&) {};
    desk->reveal = [this](const std::vector<std::filesystem::path>& f) { revealed.push_back(f); };
    desk->openFile = [this](const std::filesystem::path& f) {
      opened.push_back(f);
      return true;
    };
    // One made-up program for whatever file is asked about, so "Open With" does not depend on what
    // the machine has installed.
    desk->applicationsFor = [](const std::filesystem::path&) { return std::vector<ShelfDesk::App>{{"viewer.desktop", "Viewer"}}; };
  }
  // Adds the files one by one, so the last made is the newest and stands first: after shelve(3),
  // items[0] is "Note 3.txt". Sizes differ too, 1200 bytes for the first, 2400 for the second.
  void shelve(int n) {
    std::filesystem::create_directories(dir / "in");
    for (int i = 0; i < n; ++i) {
      const auto p = dir / "in" / ("Note " + std::to_string(i + 1) + ".txt");
      std::ofstream(p) << std::string(1200 * (i + 1), 'x');
      shelf->add({p.string()});
    }
  }
  // No view model is put in the environment here; tests that need the panel or the settings build
  // the page themselves. The black ground gives the pixel checks a known zero.
  View page(double margin = 16) {
    ShelfScreen p;
    p.shelf = shelf;
    p.clipboard = clipboard;
    p.desk = desk;
    p.autoScreenshots = [] { return true; };
    // Whole-screen and partial shots are counted alike; the flag is ignored.
    p.screenshot = [this](bool) { ++shots; };
    p.say = [this](const std::string& t) { said.push_back(t); };
    p.droppedOut = [this] { ++droppedOut; };
    p.showMenu = [this](ShelfMenu m) { menu = std::move(m); };
    return View(p).padding(margin).frame(kPage.width, kPage.height).background(Color::black());
  }
};

TEST(ShelfPageWords, CountPicksAndEvictions) {
  EXPECT_EQ(shelfPickLabel(0), "Select files to act on them");
  EXPECT_EQ(shelfPickLabel(3), "3 selected \u00b7 drag them anywhere");
  // A single file is named, while several are only counted.
  EXPECT_EQ(shelfEvictionNotice({"a.png"}), "The Shelf holds 40 files, so a.png made room.");
  EXPECT_EQ(shelfEvictionNotice({"a", "b", "c"}), "The Shelf holds 40 files, so the 3 oldest made room.");
}

TEST(ShelfPage, EmptyItShowsOnlyTheAddTile) {
  PageWorld world;
  test::Harness screen(world.page(), kPage);
  screen.advance(0.5);
  EXPECT_TRUE(screen.exists(test::byText("Drop files on the notch")));
  EXPECT_TRUE(screen.exists(test::byText("Select files to act on them")));
  EXPECT_FALSE(screen.exists(test::byText("Clear all"))) << "nothing to clear";
  // The capture works with no files on the shelf, and one tap asks for one shot.
  screen.tap(test::byLabel("Capture a part of the screen to the Shelf"));
  EXPECT_EQ(world.shots, 1);
  EXPECT_TRUE(screen.writePNG(artifact("shelf-page-empty.png")));
}

TEST(ShelfPage, SevenFilesStandInRowsOfFiveAndAClickPicksOne) {
  PageWorld world;
  world.shelve(7);
  test::Harness screen(world.page(), kPage);
  screen.advance(0.5);
  // A copy, not a live view: the ids and paths stay usable below after a file has been removed
  // from the shelf.
  const auto items = world.shelf->items.peek();
  auto tile = [&](std::size_t i) { return screen.get(test::byId(ViewId("shelf.tile." + items[i].id.toString()))); };
  // Seven files and the add tile make eight: five in the first row, then the sixth, the seventh
  // and the add tile in the second. Indexes count from 0, so tile(5) is the sixth.
  const auto first = tile(0).frame(), second = tile(1).frame(), sixth = tile(5).frame();
  EXPECT_NEAR(first.width(), ShelfScreen::kTileWidth, 0.01);
  EXPECT_NEAR(second.minX() - first.minX(), ShelfScreen::kTileWidth + ShelfScreen::kTileSpacing, 0.01);
  EXPECT_NEAR(sixth.minX(), first.minX(), 0.01) << "the sixth starts the second row";
  EXPECT_GT(sixth.minY(), first.maxY());
  const auto add = screen.get(test::byId(ViewId("shelf.tile.add"))).frame();
  EXPECT_NEAR(add.minY(), sixth.minY(), 0.01) << "the add tile closes the last row";
  // Each row is as tall as its tallest tile: files alone make a shorter row than the add
  // tile's two lines, and a row's tiles all take its height.
  EXPECT_LT(first.height(), add.height() - 8) << "a row of files stands as tall as the add tile's";
  EXPECT_NEAR(sixth.height(), add.height(), 0.01);
  EXPECT_NEAR(sixth.minY() - first.maxY(), ShelfScreen::kTileSpacing, 0.01);
  EXPECT_TRUE(screen.writePNG(artifact("shelf-page-seven.png")));

  screen.tap(test::byId(ViewId("shelf.tile." + items[2].id.toString())));
  screen.advance(0.5);
  EXPECT_TRUE(screen.exists(test::byText("1 selected \u00b7 drag them anywhere")));
  const auto picked = tile(2).frame();
  // The pick ring: the tile accent, inside the tile's edge.
  const auto ring = screen.pixel(picked.minX() + 40, picked.minY() + 0.8);
  EXPECT_LT(ring.r, 0.3);
  EXPECT_GT(ring.b, 0.6) << "the accent ring shows on a picked tile";
  EXPECT_TRUE(screen.writePNG(artifact("shelf-page-picked.png")));
  screen.hover(test::byId(ViewId("shelf.tile." + items[0].id.toString())));
  screen.advance(0.5);
  EXPECT_TRUE(screen.writePNG(artifact("shelf-page-hovered.png")));
  screen.unhover();

  // A drag from the picked tile carries the picks; dropped where it was taken, the page says so.
  screen.tap(test::byId(ViewId("shelf.tile." + items[0].id.toString())));
  screen.drag(test::byId(ViewId("shelf.tile." + items[0].id.toString())), 0, 80);
  ASSERT_TRUE(screen.dragOut());
  EXPECT_EQ(screen.dragOut()->fileURLs,
            (std::vector<std::string>{*platform::fileURLOfPath(items[0].path), *platform::fileURLOfPath(items[2].path)}));
  EXPECT_TRUE(screen.dragOut()->outsideOnly) << "never dropped back into the program's own windows";
  EXPECT_FALSE(screen.dragOut()->copyOnly) << "a receiver may copy, link or move them";
  // Ends the drag as accepted, which must reach the page's droppedOut callback once.
  screen.finishDragOut(true);
  EXPECT_EQ(world.droppedOut, 1);
  // A second click takes tile 0 out of the picks again, so that Reveal and Remove below act on
  // tile 2 alone.
  screen.tap(test::byId(ViewId("shelf.tile." + items[0].id.toString())));
  screen.advance(0.5);

  screen.tap(test::byText("Reveal"));
  ASSERT_EQ(world.revealed.size(), 1u) << "the action row acts on the picks through the desk";
  EXPECT_EQ(world.revealed[0], (std::vector<std::filesystem::path>{items[2].path}));
  EXPECT_EQ(world.said, (std::vector<std::string>{"Shown in Finder: 1 file"}));
  screen.tap(test::byText("Remove"));
  screen.advance(0.5);
  // Seven less the one pick. The label then falls back to its empty wording, since a pick cannot
  // outlive its item.
  EXPECT_EQ(world.shelf->items.peek().size(), 6u);
  EXPECT_TRUE(screen.exists(test::byText("Select files to act on them"))) << "a pick whose item left is dropped";
}

// Lines become "-", so a comparison also fixes where the menu's groups begin and end.
std::vector<std::string> titles(const ShelfMenu& menu) {
  std::vector<std::string> out;
  for (const auto& m : menu) out.push_back(m.isSeparator() ? "-" : m.title);
  return out;
}

// A file tile is one button named by its file, saying when it is picked; the add tile
// reads its two lines as one.
TEST(ShelfPage, TilesReadAsOneButtonEachAndTheAddTileAsItsTwoLines) {
  PageWorld world;
  world.shelve(1);
  test::Harness screen(world.page(), kPage);
  screen.advance(0.5);
  const auto id = test::byId(ViewId("shelf.tile." + world.shelf->items.peek()[0].id.toString()));
  auto tile = screen.get(id);
  EXPECT_EQ(tile.label(), "Note 1.txt");
  EXPECT_TRUE(screen.get(test::byLabel("Note 1.txt")).traits() & AccessibilityTrait::button);
  // The picked state is told through the value; the label stays the bare file name whether or not
  // the tile is picked.
  EXPECT_EQ(tile.value(), "");
  screen.tap(id);
  screen.advance(0.5);
  EXPECT_EQ(screen.get(id).value(), "Selected");
  // Activated by assistive tools, a tile acts as one single click: the pick toggles, no file opens.
  ASSERT_TRUE(screen.get(test::byLabel("Note 1.txt")).performAccessibilityDefaultAction());
  screen.advance(0.5);
  EXPECT_EQ(screen.get(id).value(), "");
  // The same action through the tile's id, to show that it toggles both ways: the first call
  // cleared the pick, this one sets it again.
  ASSERT_TRUE(screen.get(id).performAccessibilityDefaultAction());
  screen.advance(0.5);
  EXPECT_EQ(screen.get(id).value(), "Selected");
  EXPECT_TRUE(world.opened.empty());
  EXPECT_FALSE(screen.get(test::byId(ViewId("shelf.tile.add"))).hasAccessibilityDefaultAction());
  EXPECT_EQ(screen.get(test::byId(ViewId("shelf.tile.add"))).label(), "Drop files on the notch, They wait here");
}

// Without a hover bus the kit's hover region follows the pointer itself: the tile under it
// lights up, and settles back when the pointer leaves.
TEST(ShelfPage, ATileLightsUnderThePointer) {
  PageWorld world;
  world.shelve(1);
  test::Harness screen(world.page(), kPage);
  screen.advance(0.5);
  const auto id = test::byId(ViewId("shelf.tile." + world.shelf->items.peek()[0].id.toString()));
  const auto frame = screen.get(id).frame();
  // Sampled 3 points inside the left edge at half height, clear of the edge itself. It is a lambda
  // because the same point is read before, during and after the hover.
  auto fill = [&] { return screen.pixel(frame.minX() + 3, frame.midY()).r; };
  const double rest = fill();
  screen.hover(id);
  screen.advance(0.5);
  EXPECT_GT(fill(), rest + 0.02) << "hovered";
  screen.unhover();
  screen.advance(0.5);
  EXPECT_NEAR(fill(), rest, 0.01) << "left";
}

TEST(ShelfPage, ATileMenuActsOnThePicksWhenItsTileIsPickedElseOnItsOwnFile) {
  PageWorld world;
  world.shelve(3);
  test::Harness screen(world.page(), kPage);
  screen.advance(0.5);
  const auto items = world.shelf->items.peek();  // newest first
  auto tile = [&](std::size_t i) { return test::byId(ViewId("shelf.tile." + items[i].id.toString())); };
  // Tiles 0 and 2 are picked and tile 1 is left out, so both cases of the menu can be tried on one
  // page.
  screen.tap(tile(0));
  screen.tap(tile(2));
  screen.advance(0.3);

  // A secondary click shows the menu and picks nothing.
  screen.secondaryTap(tile(1));
  EXPECT_TRUE(screen.exists(test::byText("2 selected \u00b7 drag them anywhere")));
  ASSERT_TRUE(world.menu);
  // The whole menu for one text file. AirDrop is missing because no sharing service is set on this
  // desk, and "Convert to" because the file is not a picture.
  const std::vector<std::string> single{"Open", "Open With", "Show in Finder", "Copy", "-", "Prepare to Share", "-",
                                        "Compress", "-", "Move to Folder\u2026", "Copy to Folder\u2026", "-",
                                        "Remove"};
  EXPECT_EQ(titles(*world.menu), single) << "text files: no Convert to";
  // The first entry is "Open". Tile 1 is not picked, so its menu opens its own file and leaves the
  // two picks alone.
  world.menu->front().fire();
  EXPECT_EQ(world.opened, (std::vector<std::filesystem::path>{items[1].path}));

  screen.secondaryTap(tile(2));
  auto several = single;
  // Index 1 is "Open With"; the rest of the menu is the same for one file and for several.
  several.erase(several.begin() + 1);  // no Open With for more than one file
  EXPECT_EQ(titles(*world.menu), several);
  world.menu->front().fire();
  // The record adds up over the test: the first path comes from the menu of tile 1, the other two
  // from this press.
  EXPECT_EQ(world.opened, (std::vector<std::filesystem::path>{items[1].path, items[0].path, items[2].path}))
      << "the picks, in shelf order";
}

// AirDrop is offered only where a sharing service stands behind it: the action row and the
// tile menu leave it out here, and with a service a press hands it the picks.
TEST(ShelfPage, AirDropShowsOnlyWithASharingService) {
  for (const bool service : {false, true}) {
    SCOPED_TRACE(service ? "a sharing service" : "none");
    PageWorld world;
    std::vector<std::vector<std::filesystem::path>> shared;
    // The door is set before the page is drawn; left unset, it means that there is no sharing
    // service.
    if (service)
      world.desk->airDrop = [&shared](const std::vector<std::filesystem::path>& files) {
        shared.push_back(files);
        return true;
      };
    world.shelve(1);
    test::Harness screen(world.page(), kPage);
    screen.advance(0.5);
    const auto item = world.shelf->items.peek().front();
    screen.tap(test::byId(ViewId("shelf.tile." + item.id.toString())));
    screen.advance(0.3);
    // The tile is picked by now, so the row's file actions are on offer and a missing AirDrop is
    // due to the service alone.
    EXPECT_EQ(screen.exists(test::byText("AirDrop")), service);
    screen.secondaryTap(test::byId(ViewId("shelf.tile." + item.id.toString())));
    ASSERT_TRUE(world.menu);
    const auto menuTitles = titles(*world.menu);
    EXPECT_EQ(std::count(menuTitles.begin(), menuTitles.end(), "AirDrop"), service ? 1 : 0);
    if (!service) continue;
    screen.tap(test::byText("AirDrop"));
    screen.advance(0.3);
    EXPECT_EQ(shared, (std::vector<std::vector<std::filesystem::path>>{{item.path}}));
  }
}

TEST(ShelfPage, ConvertToShowsWhenOneChosenFileIsAPictureByItsFactsOrElseItsType) {
  struct Case {
    const char* name;
    std::optional<bool> factsSayPicture;  // none: the store has no facts yet
    bool convert;
  };
  // Facts decide when there are some, and the file type only fills in for missing ones: photo.png
  // with facts saying "no picture" gets no conversion, while notes.txt with facts saying "picture"
  // does.
  const Case cases[] = {{"photo.png", std::nullopt, true}, {"notes.txt", std::nullopt, false},
                        {"photo.png", false, false}, {"notes.txt", true, true}};
  for (const auto& c : cases) {
    PageWorld world;
    const auto p = world.dir / c.name;
    std::ofstream(p) << "x";
    auto added = world.shelf->add({p.string()});
    ASSERT_EQ(added.size(), 1u);
    // Clears whatever facts adding the file may have recorded, so that the cases without facts
    // really start with none.
    world.shelf->facts.set({});
    if (c.factsSayPicture) world.shelf->facts.set({{added[0].id, ShelfManager::FileFacts{1, false, *c.factsSayPicture}}});
    world.desk->isPicture = [](const std::filesystem::path& f) { return f.extension() == ".png"; };
    // The three empty members are enough here, because the test reads the menu's titles and fires
    // nothing.
    ShelfTileMenuContext context{world.shelf, world.desk, {}, {}, {}};
    const auto menu = titles(shelfTileMenu(added, context));
    EXPECT_EQ(std::find(menu.begin(), menu.end(), "Convert to") != menu.end(), c.convert) << c.name;
  }
}

TEST(ShelfPage, ControlAPicksEveryFileControlOOpensThePicksAndControlDeleteRemovesThem) {
  PageWorld world;
  // Drawn while the shelf is still empty. The keys below go to a second harness, made after the
  // files were added.
  test::Harness empty(world.page(), kPage);
  empty.advance(0.3);
  empty.host().key(KeyEvent{Key::character, "a", Modifier::control});
  empty.advance(0.3);
  EXPECT_TRUE(empty.exists(test::byText("Select files to act on them"))) << "an empty shelf has nothing to pick";
  world.shelve(3);
  test::Harness screen(world.page(), kPage);
  screen.advance(0.5);
  auto typed = [&](Key k, const std::string& text) {
    // Keys go to the host rather than to a view, so the page must answer them without a tile
    // having been clicked first.
    screen.host().key(KeyEvent{k, text, Modifier::control});
    screen.advance(0.3);
  };
  typed(Key::character, "o");
  // The shelf has three files at this point; without picks the key must not fall back to opening
  // them all.
  EXPECT_TRUE(world.opened.empty()) << "nothing picked: nothing opens";
  typed(Key::character, "a");
  EXPECT_TRUE(screen.exists(test::byText("3 selected \u00b7 drag them anywhere")));
  typed(Key::character, "o");
  EXPECT_EQ(world.opened.size(), 3u);
  // Works on the picks still standing after the open: opening files does not clear them.
  typed(Key::backspace, "");
  EXPECT_TRUE(world.shelf->items.peek().empty());
  EXPECT_TRUE(screen.exists(test::byText("Select files to act on them")));
}

TEST(ShelfPage, APressedTileShrinksUntilReleasedOrDragged) {
  PageWorld world;
  world.shelve(1);
  test::Harness screen(world.page(), kPage);
  screen.advance(0.5);
  const auto id = test::byId(ViewId("shelf.tile." + world.shelf->items.peek()[0].id.toString()));
  // The tile's edge: its fill at rest, the page behind it while the tile is shrunk to 0.96.
  const auto frame = screen.get(id).frame();
  // The brightest channel is taken because the tile is picked after the release: its ring is blue
  // with little red, so a single channel could miss it. A tile shrunk to 0.96 about its centre
  // leaves this point bare if it is wider than 75 points, as 0.02 * 75 = 1.5.
  auto edge = [&] {
    const auto c = screen.pixel(frame.minX() + 1.5, frame.midY());
    return std::max({c.r, c.g, c.b});
  };
  const double rest = edge();
  EXPECT_GT(rest, 0.03);
  screen.press(id);
  screen.advance(0.5);
  EXPECT_LT(edge(), 0.01) << "pressed";
  EXPECT_TRUE(screen.writePNG(artifact("shelf-page-pressed.png")));
  screen.release();
  screen.advance(0.5);
  EXPECT_GT(edge(), 0.03) << "released (and picked by the click)";
  // A drag of a file that is gone starts nothing and says so; the tile is no longer pressed.
  std::filesystem::remove(world.shelf->items.peek()[0].path);
  screen.drag(id, 0, 60);
  screen.advance(0.5);
  // Either form counts as no drag: none at all, or one that carries no files.
  EXPECT_TRUE(!screen.dragOut() || screen.dragOut()->fileURLs.empty());
  EXPECT_GT(edge(), 0.03);
  EXPECT_EQ(world.said, (std::vector<std::string>{"Note 1.txt is no longer on this Mac."}));
}

TEST(ShelfPage, ADragOverThePageShowsItsBorderOutsideItAndADropTakesTheFile) {
  PageWorld world;
  const auto file = world.dir / "plan.pdf";
  std::ofstream(file) << "plan";
  // The wider margin makes room for the border. At 30 it is sampled at 30 - 18 + 0.75 = 12.75, the
  // middle of its stroke; with the usual 16 the point would be -1.25, outside the picture.
  test::Harness screen(world.page(30), kPage);
  screen.advance(0.5);
  // The border: white at 0.35, 1.5 points inside a frame 18 points outside the page.
  auto border = [&] { return screen.pixel(30 - 18 + 0.75, 200).g; };
  EXPECT_LT(border(), 0.02);
  DropPayload files;
  files.fileURLs = {*platform::fileURLOfPath(file.string())};
  screen.dragFiles(test::byText("Drop files on the notch"), DragEvent::Kind::enter, files);
  screen.advance(0.6);
  // White at 0.35 over black reads as 0.35 in the green channel; the tolerance leaves room for
  // edge smoothing.
  EXPECT_NEAR(border(), 0.35, 0.06);
  EXPECT_TRUE(screen.writePNG(artifact("shelf-page-drop-targeted.png")));
  screen.dragFiles(test::byText("Drop files on the notch"), DragEvent::Kind::drop, files);
  screen.advance(0.6);
  EXPECT_LT(border(), 0.02) << "the border goes with the drop";
  // The drop landed on a text inside the page, not on a marked zone, and the shelf holds the very
  // path that was dropped.
  ASSERT_EQ(world.shelf->items.peek().size(), 1u);
  EXPECT_EQ(world.shelf->items.peek()[0].path, file.string());
}

TEST(ShelfPage, ClearAllWantsASecondPressWithinThreeSeconds) {
  PageWorld world;
  world.shelve(3);
  test::Harness screen(world.page(), kPage);
  screen.advance(0.5);
  screen.tap(test::byText("Clear all"));
  screen.advance(0.2);
  EXPECT_TRUE(screen.exists(test::byText("Clear all?")));
  EXPECT_TRUE(screen.writePNG(artifact("shelf-page-armed-clear.png")));
  // With the 0.2 s before it this makes 3.2 s since the press, just past the limit. The files must
  // still be there: running out of time disarms and clears nothing.
  screen.advance(3.0);
  EXPECT_TRUE(screen.exists(test::byText("Clear all"))) << "disarmed after 3 s";
  EXPECT_EQ(world.shelf->items.peek().size(), 3u);
  screen.tap(test::byText("Clear all"));
  screen.advance(0.2);
  screen.tap(test::byText("Clear all?"));
  screen.advance(0.2);
  EXPECT_TRUE(world.shelf->items.peek().empty());
  EXPECT_EQ(world.said, (std::vector<std::string>{"Shelf cleared"}));

  // No disarm step is cancelled: the step of the arming before the clear also disarms the
  // next arming, 3 s after the first.
  world.shelve(2);
  screen.advance(0.2);
  // Counting the waits from the first press: the second arming came at 3.2 s, so its step is due
  // at 6.2 s. This third one comes at 3.8 s and its own step would be due at 6.8 s. At 5.8 s the
  // button is still armed; at 6.5 s only the earlier step can have disarmed it.
  screen.tap(test::byText("Clear all"));
  screen.advance(2.0);
  EXPECT_TRUE(screen.exists(test::byText("Clear all?")));
  screen.advance(0.7);
  EXPECT_TRUE(screen.exists(test::byText("Clear all"))) << "disarmed by the earlier arming's step";
  EXPECT_EQ(world.shelf->items.peek().size(), 2u);
}

// With screenshots not landing by themselves the page offers to bring them: Settings' Shelf
// section in its window, else the notch's own settings.
TEST(ShelfPage, BringScreenshotsHereOpensTheShelfSettings) {
  PageWorld world;
  platform::RunLoop loop{world.clock};
  // The page finds the view model in its environment; the settings door is a member of that model,
  // so the test can listen there.
  auto vm = NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()),
                                 std::make_shared<HomeGridStore>(), std::make_shared<ModeStore>(*world.defaults), loop);
  std::vector<std::optional<std::string>> sections;
  vm->openSettingsWindow = [&](std::optional<std::string> section) { sections.push_back(section); };
  bool landing = true;
  ShelfScreen p;
  p.shelf = world.shelf;
  p.clipboard = world.clipboard;
  p.desk = world.desk;
  p.autoScreenshots = [&landing] { return landing; };
  test::Harness screen(View(p).environmentObject(vm).frame(kPage.width, kPage.height), kPage);
  screen.advance(0.5);
  EXPECT_FALSE(screen.exists(test::byText("Bring screenshots here"))) << "screenshots land here already";
  landing = false;
  // The flag is a plain bool that tells no view of its change, so a second harness draws the page
  // afresh.
  test::Harness off(View(p).environmentObject(vm).frame(kPage.width, kPage.height), kPage);
  off.advance(0.5);
  ASSERT_TRUE(off.exists(test::byText("Bring screenshots here")));
  off.tap(test::byText("Bring screenshots here"));
  // The window is asked for by section name, so it opens at the Shelf's own settings.
  EXPECT_EQ(sections, (std::vector<std::optional<std::string>>{std::string("shelf")}));
}

// A capture closes the page's panel before it starts, so the shot or the recording does not
// show it; Stop leaves the panel as it is.
TEST(ShelfPage, CapturesCloseThePanelFirstAndStopLeavesItOpen) {
  struct Case {
    const char* name;
    bool recording;
    const char* label;
    bool closes;
  };
  // The record button is found by its label, which depends on whether a recording runs. The same
  // record callback serves start and stop; only the start closes the panel.
  for (const auto& c : {Case{"record", false, "Record the screen to the Shelf", true},
                        Case{"stop", true, "Stop recording", false},
                        Case{"screenshot", false, "Take a screenshot to the Shelf. New screenshots land here too.", true},
                        Case{"area", false, "Capture a part of the screen to the Shelf", true}}) {
    SCOPED_TRACE(c.name);
    PageWorld world;
    platform::RunLoop loop{world.clock};
    auto vm = NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()),
                                   std::make_shared<HomeGridStore>(), std::make_shared<ModeStore>(*world.defaults), loop);
    vm->open(NotchTab::shelf);
    ASSERT_EQ(vm->state(), NotchViewModel::PanelState::open);
    std::vector<NotchViewModel::PanelState> seenAtCapture;
    ShelfScreen p;
    p.shelf = world.shelf;
    p.clipboard = world.clipboard;
    p.desk = world.desk;
    p.autoScreenshots = [] { return true; };
    p.isRecording = [&c] { return c.recording; };
    // The panel's state is noted inside the callback, at the moment the capture is asked for. Read
    // after the tap, it could not tell closing before the capture from closing after it.
    p.record = [&] { seenAtCapture.push_back(vm->state()); };
    p.screenshot = [&](bool) { seenAtCapture.push_back(vm->state()); };
    test::Harness screen(View(p).environmentObject(vm).frame(kPage.width, kPage.height), kPage);
    screen.advance(0.5);
    screen.tap(test::byLabel(c.label));
    ASSERT_EQ(seenAtCapture.size(), 1u);
    // Both sides are booleans: a capture that closes expects the panel not open, and Stop expects
    // it open.
    EXPECT_EQ(seenAtCapture[0] == NotchViewModel::PanelState::open, !c.closes) << "the panel when the capture is asked";
  }
}

TEST(ShelfPage, FilesLetGoPastTheLimitAreToldOnce) {
  PageWorld world;
  // One file over the limit of 40: the first one added, Note 1, is the oldest and has to go. This
  // happens before the page exists, so the page must also report losses it finds on appearing.
  world.shelve(41);
  test::Harness screen(world.page(), {640, 900});
  screen.advance(0.5);
  EXPECT_EQ(world.said, (std::vector<std::string>{"The Shelf holds 40 files, so Note 1.txt made room."}));
  // Telling the user empties the list, which keeps a later redraw from repeating the notice.
  EXPECT_TRUE(world.shelf->lastEvicted.peek().empty());
}

TEST(ShelfPage, PrepareToShareShowsItsLineAndEndsInTheZipTile) {
  PageWorld world;
  world.shelve(3);
  std::vector<std::function<void()>> background;
  // Background work is kept instead of run, so the page can be examined while the run is still
  // working; backOnMain runs at once, so results arrive in the same call.
  world.desk->offMain = [&](std::function<void()> work) { background.push_back(std::move(work)); };
  world.desk->backOnMain = [](std::function<void()> work) { work(); };
  // An empty optional means success; a string would be the failure's message. The zip is really
  // written, as the run's result is a file that joins the shelf.
  world.desk->shareDoors.archive = [](const std::filesystem::path&, const std::filesystem::path& zip, ShareCancel&) {
    std::ofstream(zip) << "zip";
    return std::optional<std::string>();
  };
  test::Harness screen(world.page(), kPage);
  screen.advance(0.5);
  const auto items = world.shelf->items.peek();
  for (const auto& item : items) screen.tap(test::byId(ViewId("shelf.tile." + item.id.toString())));
  screen.advance(0.3);
  screen.tap(test::byText("Prepare to Share"));
  screen.advance(0.3);
  EXPECT_TRUE(screen.exists(test::byText("Gathering 3 files")));
  EXPECT_TRUE(screen.exists(test::byText("Cancel"))) << "a working run offers only Cancel";
  EXPECT_FALSE(screen.exists(test::byText("Reveal")));
  EXPECT_TRUE(screen.writePNG(artifact("shelf-page-share-working.png")));
  ASSERT_EQ(background.size(), 1u);
  // The exchange empties the queue before the work is called, so work queued meanwhile would be
  // kept, and the next size check starts from zero.
  std::exchange(background, {}).front()();
  screen.advance(0.5);
  ASSERT_EQ(world.shelf->items.peek().size(), 4u) << "the zip joins the shelf";
  const auto zip = world.shelf->items.peek().front();
  // Named after the first of the picks in shelf order: three files give "Note 3" and two more.
  EXPECT_EQ(std::filesystem::path(zip.path).filename(), "Note 3 and 2 more.zip");
  EXPECT_TRUE(world.shelf->owns(zip.path));
  EXPECT_TRUE(screen.exists(test::byTextContaining("3 files in one zip, ")));
  EXPECT_TRUE(screen.exists(test::byText("Show in Finder")));
  EXPECT_TRUE(screen.exists(test::byText("Select files to act on them"))) << "the picks are cleared";
  EXPECT_TRUE(screen.writePNG(artifact("shelf-page-share-made.png")));
  screen.tap(test::byText("Show in Finder"));
  ASSERT_EQ(world.revealed.size(), 1u);
  EXPECT_EQ(world.revealed[0], (std::vector<std::filesystem::path>{zip.path}));

  // A run cancelled while it works: no zip, and the action buttons come back.
  for (std::size_t i = 1; i < 3; ++i)
    screen.tap(test::byId(ViewId("shelf.tile." + world.shelf->items.peek()[i].id.toString())));
  // Index 0 is now the new zip, so the loop starts at 1 and picks Note 3 and Note 2.
  screen.advance(0.3);
  EXPECT_FALSE(screen.exists(test::byText("Show in Finder"))) << "new picks send a finished bar away";
  screen.tap(test::byText("Prepare to Share"));
  screen.advance(0.3);
  screen.tap(test::byText("Cancel"));
  // Cancel was pressed while the work still waited in the queue. It has to run all the same, for
  // the run to notice the cancel and end.
  std::exchange(background, {}).front()();
  screen.advance(0.5);
  EXPECT_TRUE(screen.exists(test::byText("Stopped. Nothing was zipped.")));
  EXPECT_TRUE(screen.exists(test::byText("Reveal")));
  // Still the three notes and the first zip: the cancelled run added nothing.
  EXPECT_EQ(world.shelf->items.peek().size(), 4u);
  EXPECT_TRUE(screen.writePNG(artifact("shelf-page-share-stopped.png")));
}

// Leaving the page stops a working run: nothing lands on the shelf, and the page comes
// back without a bar. A run that cannot start leaves no bar behind either.
TEST(ShelfPage, LeavingThePageCancelsItsRunAndARunThatCannotStartLeavesNoBar) {
  PageWorld world;
  world.shelve(3);
  std::vector<std::function<void()>> background;
  world.desk->offMain = [&](std::function<void()> work) { background.push_back(std::move(work)); };
  world.desk->backOnMain = [](std::function<void()> work) { work(); };
  // Counts calls of the archive door, to tell a run that stopped before zipping from one that
  // zipped and threw the result away.
  int archived = 0;
  world.desk->shareDoors.archive = [&archived](const std::filesystem::path&, const std::filesystem::path& zip, ShareCancel&) {
    ++archived;
    std::ofstream(zip) << "zip";
    return std::optional<std::string>();
  };
  // Reading the published flag in body ties the view to it, so setting it to false takes the page
  // out of the tree, as leaving the tab would, while the harness and the shelf live on.
  struct Shown {
    std::shared_ptr<platform::Published<bool>> on;
    View page;
    View body(Ctx&) const { return on->get() ? page : View(Color::black()); }
  };
  auto on = std::make_shared<platform::Published<bool>>(true);
  test::Harness screen(View(Shown{on, world.page()}), kPage);
  screen.advance(0.5);
  for (const auto& item : world.shelf->items.peek()) screen.tap(test::byId(ViewId("shelf.tile." + item.id.toString())));
  screen.advance(0.3);
  screen.tap(test::byText("Prepare to Share"));
  screen.advance(0.3);
  ASSERT_TRUE(screen.exists(test::byText("Cancel")));
  on->set(false);
  screen.advance(0.3);
  ASSERT_EQ(background.size(), 1u);
  // The work was queued before the page left and runs now, after it: it must see the cancel before
  // it reaches the archive door.
  std::exchange(background, {}).front()();
  screen.advance(0.3);
  EXPECT_EQ(archived, 0) << "the run went on after its page left";
  EXPECT_EQ(world.shelf->items.peek().size(), 3u) << "a zip landed on the shelf for a page no one sees";
  on->set(true);
  screen.advance(0.5);
  EXPECT_FALSE(screen.exists(test::byText("Stopped. Nothing was zipped."))) << "the page came back with a bar";
  EXPECT_FALSE(screen.exists(test::byText("Cancel")));

  // A desk whose shelf store is gone ends the run before it starts, without an outcome.
  PageWorld other;
  other.shelve(2);
  // The page still gets the world's own shelf, so tiles and picks work; only the desk has lost its
  // store. The run therefore fails at its start and not for want of files.
  auto orphan = std::make_shared<ShelfDesk>(std::make_shared<ShelfManager>(other.dir / "gone", other.clock), other.clipboard);
  orphan->offMain = [&](std::function<void()> work) { background.push_back(std::move(work)); };
  other.desk = orphan;  // its store dies with this line's temporary
  test::Harness lone(other.page(), kPage);
  lone.advance(0.5);
  for (const auto& item : other.shelf->items.peek()) lone.tap(test::byId(ViewId("shelf.tile." + item.id.toString())));
  lone.advance(0.3);
  // Kept for comparison: a bar without text would escape a search by words but would still move
  // the row.
  const auto rowBefore = lone.get(test::byText("Reveal")).frame();
  lone.tap(test::byText("Prepare to Share"));
  lone.advance(0.3);
  EXPECT_TRUE(background.empty());
  EXPECT_FALSE(lone.exists(test::byText("Cancel")));
  EXPECT_EQ(lone.get(test::byText("Reveal")).frame(), rowBefore) << "an empty bar pushed the action row down";
}

TEST(ShelfPage, AFailedRunOffersOpenStorageOrTryAgain) {
  PageWorld world;
  world.shelve(3);
  std::vector<std::function<void()>> background;
  world.desk->offMain = [&](std::function<void()> work) { background.push_back(std::move(work)); };
  world.desk->backOnMain = [](std::function<void()> work) { work(); };
  int storageOpened = 0;
  world.desk->openStorage = [&] { ++storageOpened; };
  // Read by reference at each check, so resetting it later switches the test from a full disk to
  // unknown space.
  std::optional<std::int64_t> free = 10;  // bytes: short of any zip
  world.desk->shareDoors.freeSpace = [&](const std::filesystem::path&) { return free; };
  world.desk->shareDoors.archive = [](const std::filesystem::path&, const std::filesystem::path&, ShareCancel&) {
    return std::optional<std::string>("zip stopped with status 9");
  };
  test::Harness screen(world.page(), kPage);
  screen.advance(0.5);
  auto pickAll = [&] {
    for (const auto& item : world.shelf->items.peek()) screen.tap(test::byId(ViewId("shelf.tile." + item.id.toString())));
    screen.advance(0.3);
  };
  pickAll();
  screen.tap(test::byText("Prepare to Share"));
  // The space check belongs to the queued work, so the failure shows up after this call and not at
  // the press.
  std::exchange(background, {}).front()();
  screen.advance(0.5);
  ASSERT_TRUE(screen.exists(test::byText("Open Storage")));
  EXPECT_TRUE(screen.writePNG(artifact("shelf-page-share-disk-full.png")));
  screen.tap(test::byText("Open Storage"));
  EXPECT_EQ(storageOpened, 1);
  EXPECT_TRUE(screen.exists(test::byText("Open Storage"))) << "the bar stays";

  free.reset();  // the volume's space unknown: the zip is tried, and fails
  const auto first = ViewId("shelf.tile." + world.shelf->items.peek().front().id.toString());
  // A failed run keeps its picks. The first tap unpicks the tile, which counts as a change and
  // removes the bar; the second picks it again, so the next run has the same three files.
  screen.tap(test::byId(first));  // new picks send the finished bar away
  screen.tap(test::byId(first));
  screen.advance(0.3);
  screen.tap(test::byText("Prepare to Share"));
  std::exchange(background, {}).front()();
  screen.advance(0.5);
  EXPECT_TRUE(screen.writePNG(artifact("shelf-page-share-failed.png")));
  ASSERT_TRUE(screen.exists(test::byText("Try again")));
  EXPECT_EQ(world.shelf->items.peek().size(), 3u) << "a failed zip adds nothing";
  screen.tap(test::byText("Try again"));
  screen.advance(0.3);
  EXPECT_TRUE(screen.exists(test::byText("Gathering 3 files")));
  // The earlier work was taken out by the exchange, so the one entry is the retry's own. It is
  // left unrun, which keeps the page in its working state.
  EXPECT_EQ(background.size(), 1u) << "the same files run again";
}

}  // namespace
}  // namespace halvo
