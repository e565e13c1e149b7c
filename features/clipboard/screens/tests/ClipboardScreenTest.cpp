// The clipboard page drawn offscreen into $HALVO_ARTIFACT_DIR/clipboard/: rows of each
// kind, search with and without matches, the history off, the empty page; copying from a
// row and with Ctrl and a digit, the messages of each copy result, pinning, "Clear all but
// pinned", dragging out, and the shortcut's focus request answered when the page shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "features/clipboard/ClipboardManager.hpp"
#include "features/clipboard/screens/ClipboardScreen.hpp"
#include "kit/HoverBus.hpp"
#include "kit/controls/KitHover.hpp"
#include "notch/NotchViewModel.hpp"
#include "pager/HomeGridStore.hpp"
#include "pager/ModeStore.hpp"
#include "platform/Bytes.hpp"
#include "platform/FileURL.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Screens.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/TempDir.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "ui/Harness.hpp"
#include "platform/tests/ArtifactFolder.hpp"

namespace halvo {
namespace {

using namespace ui;
using Kind = ClipboardManager::Kind;

std::string artifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("clipboard");
  return (base / name).string();
}

// Points, the same unit as the frames and pixel reads below. At this height the list is still held
// to its 262-point cap, so six clips do not all fit and the oldest has to be scrolled to.
constexpr Size kPage{560, 400};

// A 4×4 red PNG.
const char* kRedPNG =
    "89504e470d0a1a0a0000000d4948445200000004000000040802000000269309290000001049444154789c63f8cfc000470cc47100ae930ff1d05f239e0000000049454e44ae426082";

// Members are built in the order they are declared, and the manager's initializer uses the
// pasteboard, the defaults, the clock and the folder, so those four must stay above it. The
// closures hold `this`, so a world has to stay where it was made. Each test declares it before the
// harness, so it is destroyed after the harness.
struct PageWorld {
  platform::testing::TempDir dir;
  platform::ManualClock clock;
  platform::MemoryPasteboard pasteboard;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<ClipboardManager> clipboard =
      std::make_shared<ClipboardManager>(pasteboard, defaults.get(), clock, dir.path());
  std::shared_ptr<ClipboardSearchFocus> focus = std::make_shared<ClipboardSearchFocus>();
  std::vector<std::string> said;
  std::optional<ShelfMenu> menu;
  int droppedOut = 0;

  // Fixes what would differ between machines: ages come from the manual clock, and the time of day
  // is a constant, so the picture's title is "Preview at 09:41" in any time zone.
  PageWorld() {
    clipboard->log = [](const std::string&) {};
    clipboard->now = [this] { return clock.wallNow(); };
    clipboard->timeOfDay = [](platform::Clock::WallTime) { return std::string("09:41"); };
  }
  ClipboardScreen page() {
    ClipboardScreen p;
    p.clipboard = clipboard;
    p.focus = focus;
    p.keys = {"Ctrl", "Alt", "V"};
    p.say = [this](const std::string& s) { said.push_back(s); };
    // Writing the setting is only half of the switch; syncPolling() then makes the manager take it
    // up. The test of the off state goes the same two steps in the other direction.
    p.turnOn = [this] {
      defaults->set(Settings::clipboardHistory.key, platform::PlistValue(true));
      clipboard->syncPolling();
    };
    p.droppedOut = [this] { ++droppedOut; };
    // Keeps the latest menu instead of showing it, so that a test can read its titles and fire its
    // entries.
    p.showMenu = [this](ShelfMenu m) { menu = std::move(m); };
    p.now = [this] { return clock.wallNow(); };
    return p;
  }
  // The page as the open notch shows it: on black, inset.
  View onPlate() { return View(page()).padding(16).background(Color{0, 0, 0, 1}); }
  // One clip of each kind, oldest first in `texts`; the picture from a real PNG.
  void everyKind() {
    // Makes six clips, recorded as picture, file, code, colour, link, note. Newest first, the page
    // therefore lists note, link, colour, code, file, picture, and the tests below count on that
    // order.
    const auto png = *platform::fromHex(kRedPNG);
    ASSERT_TRUE(clipboard->recordImage(platform::view(png), platform::PasteboardType::png, std::string("Preview")));
    // The temporary stream closes at the end of this statement, so the file is whole on disk
    // before its path is recorded. Tests delete it later to see what a clip does without its file.
    std::ofstream(dir / "Report Final.pdf") << "pdf";
    clipboard->recordFiles({(dir / "Report Final.pdf").string()}, std::string("Files"));
    for (const char* t : {"for (auto& x : list) { sum += x; }", "#ff9f0a", "https://example.com/notes",
                          "Meet at noon\nby the river"}) {
      // The clock moves before each text and not after it, so the last one has age zero and reads
      // "Just now", while the picture and the file end up 12 minutes old.
      clock.advance(std::chrono::minutes(3));
      ASSERT_TRUE(clipboard->recordText(t, std::string("Firefox")));
    }
  }
  // Finds a clip by its exact text; a file's clip is found by its file name. With no match the
  // test is marked as failed but goes on with a default id, so later failures in the same test may
  // only follow from this one.
  platform::Uuid idOf(const std::string& text) const {
    for (const auto& c : clipboard->items.peek())
      if (c.text == text) return c.id;
    ADD_FAILURE() << "no clip " << text;
    return {};
  }
};

TEST(ClipboardPage, RowsOfEachKindWithTheirIconsPinsAndNumbers) {
  PageWorld world;
  world.everyKind();
  // Pinning lifts the colour from third place to first. The numbers then run colour 1, note 2,
  // link 3, code 4, file 5, picture 6, which is why Ctrl+6 has to exist and Ctrl+7 must not.
  world.clipboard->togglePin(world.idOf("#ff9f0a"));
  test::Harness screen(world.onPlate(), kPage);
  screen.advance(0.5);
  EXPECT_TRUE(screen.exists(test::byText("Meet at noon by the river"))) << "line breaks shown as spaces";
  EXPECT_TRUE(screen.exists(test::byText("Preview at 09:41")));
  EXPECT_TRUE(screen.exists(test::byText("Report Final.pdf")));
  // The harness is not handed the world's clock, so advancing the screen does not age the clips.
  EXPECT_TRUE(screen.exists(test::byText("Firefox \u00b7 Just now")));
  EXPECT_TRUE(screen.exists(test::byText("Passwords and private copies are never kept")));
  EXPECT_TRUE(screen.exists(test::byText("Clear all but pinned")));
  // The pinned colour comes first and carries Ctrl+1, the chord the screen answers, whole.
  const auto pinnedRow = screen.get(test::byId(ViewId("clip.row." + world.idOf("#ff9f0a").toString()))).frame();
  const auto badge = screen.get(test::byText("Ctrl+1"));
  EXPECT_NEAR(badge.frame().midY(), pinnedRow.midY(), 2);
  EXPECT_FALSE(badge.isTruncated());
  EXPECT_TRUE(screen.exists(test::byText("Ctrl+6")));
  EXPECT_FALSE(screen.exists(test::byText("Ctrl+7")));
  ASSERT_TRUE(screen.writePNG(artifact("clipboard-rows.png")));
  // The swatch shows the colour itself, the pin of the pinned row is orange.
  const auto swatch = screen.pixel(pinnedRow.minX() + 8 + 13, pinnedRow.midY());
  EXPECT_NEAR(swatch.r, 1, 0.02);
  EXPECT_NEAR(swatch.g, 159 / 255.0, 0.03);
  EXPECT_NEAR(swatch.b, 10 / 255.0, 0.03);
  const auto pin = screen.get(test::byId(ViewId("clip.pin." + world.idOf("#ff9f0a").toString()))).frame();
  bool orange = false;
  // Looks at an 11 by 11 grid of points around the pin's centre and stops at the first orange one,
  // because the glyph need not cover the centre itself.
  for (double dx = -5; dx <= 5 && !orange; dx += 1)
    for (double dy = -5; dy <= 5 && !orange; dy += 1) {
      const auto p = screen.pixel(pin.midX() + dx, pin.midY() + dy);
      orange = p.r > 0.8 && p.g > 0.4 && p.g < 0.75 && p.b < 0.25;
    }
  EXPECT_TRUE(orange) << "the pinned group's mark";
  // Scrolled to its end, the list shows the picture's own small picture.
  screen.scroll(test::byText("Report Final.pdf"), 0, 400);
  screen.advance(0.5);
  const auto shotRow = screen.get(test::byText("Preview at 09:41")).frame();
  // Measured back from the title's left edge: a gap of 12 points, then half of the 26-point icon.
  const auto thumb = screen.pixel(shotRow.minX() - 12 - 13, shotRow.midY() + 4);
  EXPECT_GT(thumb.r, 0.9);
  EXPECT_LT(thumb.g, 0.1) << "the red picture, not the kind's tile";
  ASSERT_TRUE(screen.writePNG(artifact("clipboard-rows-scrolled.png")));
}

// In the notch the pointer is the panel's hover bus: the row under it takes its faint ground
// and its unpinned pin brightens; the row loses both when the pointer leaves.
TEST(ClipboardPage, TheRowUnderTheBusPointerLightsAndItsPinBrightens) {
  PageWorld world;
  world.everyKind();
  auto bus = std::make_shared<HoverBus>();
  EnvValues env;
  // The bus travels in the environment, so the test moves the pointer by writing to the bus and
  // sends the harness no pointer events.
  env.set(kitenv::kitHoverBus, bus);
  test::Harness screen(world.onPlate(), kPage, env);
  screen.advance(0.5);
  const auto id = world.idOf("https://example.com/notes").toString();
  const auto row = screen.get(test::byId(ViewId("clip.row." + id))).frame();
  const auto pin = screen.get(test::byId(ViewId("clip.pin." + id))).frame();
  // A spot of bare ground between the words and the pin, and the brightest of the pin.
  const Point ground{pin.minX() - 30, row.maxY() - 3};
  // Takes the strongest red value in the pin's frame at half-point steps. The link is not pinned
  // here, so its pin lacks the orange mark and red can serve as brightness.
  auto pinLight = [&] {
    double most = 0;
    for (double x = pin.minX(); x < pin.maxX(); x += 0.5)
      for (double y = pin.minY(); y < pin.maxY(); y += 0.5) most = std::max(most, screen.pixel(x, y).r);
    return most;
  };
  // Both values are read before the pointer arrives. The checks below compare against them, so
  // they hold whatever shade the page has at rest.
  const double rest = screen.pixel(ground.x, ground.y).r, pinRest = pinLight();
  // The pointer goes to the middle of the row, not onto the pin: hovering the row alone has to
  // brighten the pin.
  bus->location.set(Point{row.midX(), row.midY()});
  screen.advance(1);
  EXPECT_NEAR(screen.pixel(ground.x, ground.y).r, rest + 0.07, 0.02) << "no ground under the bus pointer";
  EXPECT_GT(pinLight(), pinRest + 0.05) << "the pin stayed dim";
  ASSERT_TRUE(screen.writePNG(artifact("clipboard-row-hover.png")));
  // An empty location means that the pointer has left. The second that follows gives the row time
  // to settle, and the tolerance is tighter than above because the ground must come back to its
  // resting shade.
  bus->location.set(std::nullopt);
  screen.advance(1);
  EXPECT_NEAR(screen.pixel(ground.x, ground.y).r, rest, 0.005);
  EXPECT_NEAR(pinLight(), pinRest, 0.01);
}

// On a notch the page says its words on the notch's toasts, not in the log.
TEST(ClipboardPage, ItsWordsGoToTheNotchsToasts) {
  PageWorld world;
  world.everyKind();
  // Declared before the view model made on it, so the loop is destroyed after the test's own hold
  // on the model is gone.
  platform::RunLoop loop{world.clock};
  auto modes = std::make_shared<ModeStore>(*world.defaults);
  auto grid = std::make_shared<HomeGridStore>();
  auto vm = NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()), grid, modes, loop);
  std::vector<std::string> toasted;
  // Stands in for the notch's toasts. The page still has its own `say`, which fills `world.said`,
  // so the two lists tell which way the words went.
  vm->sayToast = [&](const std::string& t) { toasted.push_back(t); };
  test::Harness screen(world.onPlate().environmentObject(vm), kPage);
  screen.advance(0.5);
  // The tap gives the search field the keyboard. Ctrl+1 must copy a clip from there too, instead
  // of being typed into the field.
  screen.tap(test::byId(ViewId("clip.search")));
  screen.host().key(KeyEvent{Key::character, "1", Modifier::control});
  EXPECT_EQ(toasted, (std::vector<std::string>{"Copied"}));
  EXPECT_TRUE(world.said.empty()) << "said past the notch";
}

TEST(ClipboardPage, SearchNarrowsAndRenumbersAndSaysWhenNothingMatches) {
  PageWorld world;
  world.everyKind();
  test::Harness screen(world.onPlate(), kPage);
  screen.advance(0.5);
  screen.tap(test::byId(ViewId("clip.search")));
  // Lower case, and cut off in the middle of a word: the search ignores case and matches part of a
  // title.
  screen.type("report fi");
  screen.advance(0.5);
  EXPECT_TRUE(screen.exists(test::byText("Report Final.pdf")));
  EXPECT_FALSE(screen.exists(test::byText("#ff9f0a")));
  EXPECT_TRUE(screen.exists(test::byText("Ctrl+1"))) << "the first match is Ctrl+1";
  ASSERT_TRUE(screen.writePNG(artifact("clipboard-search.png")));
  // Carries Ctrl but no character. The single "Copied" expected below also proves that this key
  // copied nothing.
  screen.key(Key::character, Modifier::control);  // no digit: nothing
  screen.host().key(KeyEvent{Key::character, "1", Modifier::control});
  EXPECT_EQ(world.said, (std::vector<std::string>{"Copied"}));
  EXPECT_TRUE(world.pasteboard.readFileURLs().size() == 1) << "⌃1 copied the match, the file";
  // Added to what the field already holds, since copying with Ctrl+1 left the caret there. The
  // query becomes "report fi café" followed by a space, a no-break space, an ideographic space and
  // a line separator, and the message quotes it without those trailing blanks.
  screen.type(" caf\u00e9 \u00a0\u3000\u2028");
  screen.advance(0.5);
  EXPECT_TRUE(screen.exists(test::byText("Nothing matches \u201creport fi caf\u00e9\u201d.")));
  ASSERT_TRUE(screen.writePNG(artifact("clipboard-search-nothing.png")));
}

TEST(ClipboardPage, EmptyAndOffStatesAndTurningItOn) {
  PageWorld world;
  test::Harness screen(world.onPlate(), kPage);
  screen.advance(0.5);
  // Nothing was written to the defaults, so this also shows that the history is on when the
  // setting has no value.
  EXPECT_TRUE(screen.exists(test::byText("Anything you copy shows up here. Click one to copy it again.")));
  EXPECT_TRUE(screen.exists(test::byText("Clear all but pinned")));
  ASSERT_TRUE(screen.writePNG(artifact("clipboard-empty.png")));
  // The page is already on screen when the setting changes, so the notice has to replace the list
  // without a new harness.
  world.defaults->set(Settings::clipboardHistory.key, platform::PlistValue(false));
  world.clipboard->syncPolling();
  screen.advance(0.5);
  EXPECT_TRUE(screen.exists(test::byText("The clipboard history is off.")));
  EXPECT_FALSE(screen.exists(test::byId(ViewId("clip.search"))));
  ASSERT_TRUE(screen.writePNG(artifact("clipboard-off.png")));
  screen.tap(test::byText("Turn it on"));
  screen.advance(0.5);
  EXPECT_TRUE(screen.exists(test::byId(ViewId("clip.search")))) << "on without reopening the page";
}

TEST(ClipboardPage, EachCopyResultSaysItsMessage) {
  PageWorld world;
  world.everyKind();
  test::Harness screen(world.onPlate(), kPage);
  // Runs on the harness's clock, so advancing the screen also brings the manager's delayed work
  // due. That work runs when the loop is asked to run, further down.
  platform::RunLoop loop{screen.clock()};
  world.clipboard->later = [&](double seconds, std::function<void()> work) {
    // The delay comes as fractional seconds; the cast turns it into the clock's own duration type,
    // which does not take a floating-point value implicitly.
    return loop.after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)),
                      std::move(work));
  };
  screen.advance(0.5);
  const auto link = world.idOf("https://example.com/notes");
  screen.tap(test::byText("https://example.com/notes"));
  EXPECT_EQ(world.pasteboard.string(), "https://example.com/notes");
  // 0.35 seconds here and 0.25 further down make 0.6 on the shared clock before the loop runs. The
  // link starts in second place behind the note, and only the delayed work moves it to the top.
  screen.advance(0.35);
  ASSERT_TRUE(screen.writePNG(artifact("clipboard-copied.png")));
  EXPECT_NE(world.clipboard->items.peek()[0].id, link) << "in place while it shows as copied";
  screen.advance(0.25);
  loop.runUntilIdle();
  screen.advance(0.1);
  EXPECT_EQ(world.clipboard->items.peek()[0].id, link) << "up after its beat";

  // Only the files on disk go; the clips stay in the history. Tapping them next has to discover
  // the loss, say so and drop the clip.
  std::filesystem::remove(world.dir / "Report Final.pdf");
  for (const auto& c : world.clipboard->items.peek())
    if (c.kind == Kind::image) std::filesystem::remove(world.dir / "ClipboardImages" / *c.imageFile);
  // The pasteboard refuses for this one tap. It has to accept again before the next two, so that
  // their messages come from the deleted files and not from a refused write.
  world.pasteboard.setRefusesWrites(true);
  screen.tap(test::byText("#ff9f0a"));
  world.pasteboard.setRefusesWrites(false);
  screen.tap(test::byText("Report Final.pdf"));
  screen.tap(test::byText("Preview at 09:41"));
  screen.advance(0.5);
  // One message for each tap, in tap order, beginning with the link's "Copied" from above.
  EXPECT_EQ(world.said, (std::vector<std::string>{"Copied", "The clipboard didn't take it. Try again.",
                                                  "Those files are gone from this Mac, so the clip left the history.",
                                                  "That picture is gone from this Mac, so it left the history."}));
  EXPECT_FALSE(screen.exists(test::byText("Report Final.pdf")));
  // The last two results are not reached by tapping here, so the function is asked directly: a
  // text with nothing left has its own words, and a clip no longer in the history gets none.
  EXPECT_EQ(copyAgainMessage(ClipboardManager::CopyAgainResult::contentGone, Kind::text),
            "That clip had nothing left to copy, so it left the history.");
  EXPECT_EQ(copyAgainMessage(ClipboardManager::CopyAgainResult::notInHistory, Kind::text), std::nullopt);
}

TEST(ClipboardPage, TheMenuPinsAndDeletesAndClearAllButPinnedKeepsThePins) {
  PageWorld world;
  world.everyKind();
  test::Harness screen(world.onPlate(), kPage);
  screen.advance(0.5);
  screen.secondaryTap(test::byText("https://example.com/notes"));
  ASSERT_TRUE(world.menu);
  // The entries are reached by position below: 1 pins or unpins, 3 deletes. Adding or reordering
  // entries in the row's menu means changing these indices too.
  ASSERT_EQ(world.menu->size(), 4u);
  EXPECT_EQ((*world.menu)[1].title, "Pin");
  (*world.menu)[1].fire();
  screen.advance(0.5);
  // A menu is built when it is asked for, so the row needs a second click before the title can
  // read "Unpin".
  screen.secondaryTap(test::byText("https://example.com/notes"));
  EXPECT_EQ((*world.menu)[1].title, "Unpin");
  screen.secondaryTap(test::byText("#ff9f0a"));
  (*world.menu)[3].fire();
  screen.advance(0.5);
  EXPECT_FALSE(screen.exists(test::byText("#ff9f0a")));
  screen.tap(test::byText("Clear all but pinned"));
  screen.advance(0.5);
  EXPECT_EQ(world.said.back(), "Cleared. Pinned ones stay.");
  // Of six clips the colour was deleted by its menu and four unpinned ones were cleared, which
  // leaves the pinned link.
  ASSERT_EQ(world.clipboard->items.peek().size(), 1u);
  EXPECT_TRUE(screen.exists(test::byText("https://example.com/notes")));
  // Passes when the picture folder is empty, or when it holds no picture named after the link that
  // stayed.
  EXPECT_TRUE(std::filesystem::is_empty(world.dir / "ClipboardImages") ||
              !std::filesystem::exists(world.dir / "ClipboardImages" /
                                       (world.clipboard->items.peek()[0].id.toString() + ".png")));
  // For assistive tools a row is a button whose default action copies it again.
  world.pasteboard.clearContents();
  // The pasteboard was emptied just above, so the link found there afterwards can only come from
  // the accessibility action.
  const auto row = screen.get(test::byId(ViewId("clip.row." + world.clipboard->items.peek()[0].id.toString())));
  EXPECT_TRUE(row.traits() & AccessibilityTrait::button);
  ASSERT_TRUE(row.performAccessibilityDefaultAction());
  EXPECT_EQ(world.pasteboard.string(), "https://example.com/notes");
}

TEST(ClipboardPage, ARowDragsOutItsTextOrFilesAndNothingWhenTheyAreGone) {
  PageWorld world;
  world.everyKind();
  test::Harness screen(world.onPlate(), kPage);
  screen.advance(0.5);
  // A drag of 60 points down that begins on the title; the payload is read while the drag is still
  // open.
  screen.drag(test::byText("https://example.com/notes"), 0, 60);
  ASSERT_TRUE(screen.dragOut());
  EXPECT_EQ(screen.dragOut()->text, "https://example.com/notes");
  // True means that a destination took the drop, which is what makes the page call `droppedOut`.
  screen.finishDragOut(true);
  EXPECT_EQ(world.droppedOut, 1);
  // The clip outlives its file in the history, so the payload is asked for directly and must leave
  // out a path that no longer exists.
  std::filesystem::remove(world.dir / "Report Final.pdf");
  Clip files = *world.clipboard->history.item(world.idOf("Report Final.pdf"));
  EXPECT_TRUE(clipDragPayload(files, *world.clipboard).fileURLs.empty());
}

TEST(ClipboardPage, TheShortcutsRequestPutsTheCaretInTheSearchField) {
  PageWorld world;
  world.everyKind();
  // Asked before there is a page, so the request has to wait in the shared focus object until the
  // page shows and takes it.
  world.focus->request();
  world.focus->request();  // two before the page shows: one focus
  test::Harness screen(world.onPlate(), kPage);
  screen.advance(0.5);
  EXPECT_FALSE(world.focus->pending());
  // No tap comes first: the text reaches the field only if the request has put the caret there.
  screen.type("noon");
  screen.advance(0.5);
  EXPECT_TRUE(screen.exists(test::byText("Meet at noon by the river")));
  EXPECT_FALSE(screen.exists(test::byText("#ff9f0a"))) << "typing went to the search field";
}

TEST(ClipboardTitleLine, JoinsLinesAndTrims) {
  // CR LF counts as one break and gives one space, not two. The final LF also becomes a space,
  // which the trim then removes.
  EXPECT_EQ(clipTitleLine("a\r\nb\nc\n"), "a b c");
  EXPECT_EQ(clipTitleLine(" \tx \t"), "x");
  EXPECT_EQ(clipTitleLine("\u00a0\u3000x\u2002"), "x") << "blanks of any width";
  EXPECT_EQ(clipTitleLine("\n\n"), "");
}

// A long history builds only the clips near its view; the oldest comes when scrolled to, and
// the digits still copy the first nine shown.
TEST(ClipboardPage, ALongHistoryBuildsOnlyTheClipsInView) {
  PageWorld world;
  constexpr int kClips = 400;
  // More than any "Keep up to" limit records: laid in directly, newest first.
  for (int i = 0; i < kClips; ++i) {
    ClipboardManager::Item clip;
    clip.id = platform::Uuid::random();
    clip.text = "clip ";
    clip.text->append(std::to_string(i));
    // Each clip goes in at the front, so "clip 399" ends up first and "clip 0" last.
    world.clipboard->history.recency.insert(world.clipboard->history.recency.begin(), clip);
  }
  // The clips went straight into the history and past the recording calls, so they have to be
  // published before `items`, and with it the page, shows them.
  world.clipboard->publish();
  test::Harness screen(world.onPlate(), kPage);
  screen.advance(0.5);
  EXPECT_TRUE(screen.exists(test::byText("clip 399")));
  EXPECT_FALSE(screen.exists(test::byText("clip 0")));
  // Far fewer than the 400 clips, with room for rows built just outside the view.
  EXPECT_LT(screen.findAll(test::byTextContaining("clip ")).size(), 40u);
  // Kept as a fixed point inside the list, because this row may no longer exist once the list has
  // moved. The limit of 100 turns ends the test even if the last clip does not come.
  const Rect newest = screen.get(test::byText("clip 399")).frame();
  for (int i = 0; i < 100 && !screen.exists(test::byText("clip 0")); ++i) {
    screen.host().scroll({Point{newest.midX(), newest.midY()}, 0, 2000, 0});
    screen.settle();
  }
  ASSERT_TRUE(screen.exists(test::byText("clip 0")));
  ASSERT_TRUE(screen.writePNG(artifact("clipboard-long-end.png")));
  screen.tap(test::byId(ViewId("clip.search")));
  // The list stands at its far end, yet the digit counts from the top: 399, 398, 397. The copy
  // goes by the order of the clips and not by the rows in view.
  screen.host().key(KeyEvent{Key::character, "3", Modifier::control});
  EXPECT_EQ(world.pasteboard.string(), "clip 397");
}

}  // namespace
}  // namespace halvo
