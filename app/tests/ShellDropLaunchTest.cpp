// Another program drags a file over the launched program's closed notch through XDND:
// the drop bay opens as the drag comes, and the file let go on the bay but not on a tile
// is refused (it slides back) with the bay's line; let go on the Shelf tile it is kept;
// a drag that leaves again folds the bay. A file carried across the desktop leans the
// island toward it and opens the bay before it reaches the notch.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/tests/HalvoLaunch.hpp"
#include "app/tests/XdndTestSource.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::LaunchedHalvo;
using test::XdndSource;

class ShellDropLaunch : public test::LaunchSuite {};

// A point inside a bay tile, above its label (the tiles start 34 points down).
constexpr int kTileTop = 52;

TEST_F(ShellDropLaunch, AFileDraggedInOpensTheBayAndLetGoBetweenItsTilesSlidesBack) {
  LaunchedHalvo halvo({server->display, home.path, {{"HALVO_POST_ACTIVITIES", "download"}}});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return r - l > 260; }, kLaunch));
  const Window target = notchWindow();
  ASSERT_NE(target, 0u);
  const int mid = desk->width() / 2;
  const int before = edges(4).second - edges(4).first;
  // Let go at the bay's very top, above the tiles' drop areas (which reach 30 points up).
  XdndSource source(server->display, target, {mid, 10}, {mid, 2});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.statusHeard(); }, kChange)) << "the notch never answered";
  // The bay opens while the file hovers: the island grows wide and deep.
  const bool opened = DesktopDriver::waitFor(
      [&] {
        auto [l, r] = edges(4);
        return r - l > before + 120 && desk->darkAt(mid, 70);
      },
      kChange);
  DesktopDriver::waitFor([] { return false; }, 900ms);  // the tiles settle
  desk->screenshot("shell-drop-bay", 160);
  EXPECT_TRUE(opened) << "the drop bay did not open";
  source.dropNow();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.finished(); }, kChange)) << "the drop never finished";
  EXPECT_FALSE(source.accepted());
  const auto result = halvo.endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_NE(halvo.standardError().find(
                "Halvo drop bay: a file was let go between the tiles (nothing takes it there; it slides back)"),
            std::string::npos)
      << halvo.standardError();
}

// The press, the drag's start and every move come from the desktop's pointer (XTest), so
// the notch follows the drag from afar, as it would another program's.
TEST_F(ShellDropLaunch, AFileCarriedTowardTheNotchLeansTheIslandAndOpensTheBayBeforeReachingIt) {
  LaunchedHalvo halvo({server->display, home.path, {{"HALVO_POST_ACTIVITIES", "download"}}});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return r - l > 260; }, kLaunch));
  DesktopDriver::waitFor([] { return false; }, 600ms);  // the wings settle
  const int mid = desk->width() / 2;
  const auto [left0, right0] = edges(4);
  Display* d = desk->display();
  desk->moveTo(mid + 300, 500);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XSync(d, False);
  desk->moveTo(mid + 290, 480);
  test::HeldDragOwner owner(server->display, {"text/uri-list", "text/plain"});
  ASSERT_TRUE(owner);
  // About 400 points away, to the right: the island leans toward it, no bay yet.
  // A hand never holds quite still: each look moves the pointer a point, as a drag's motion
  // keeps coming, so the program sees the drag whether its motion or the drag pasteboard's
  // change reaches it first.
  int look = 0;
  const bool leaned = DesktopDriver::waitFor(
      [&] {
        desk->moveTo(mid + 260 + look++ % 2, 356);
        return edges(4).second >= right0 + 5;
      },
      kChange);
  desk->screenshot("shell-drag-lean", 160);
  EXPECT_TRUE(leaned) << "the island did not lean toward the file";
  EXPECT_LE(edges(4).first, left0) << "it leans right, its left edge stays or grows a little";
  EXPECT_FALSE(desk->darkAt(mid, 70)) << "the bay opened for a far file";
  // 150 points under the top: near, still well below the closed island.
  desk->moveTo(mid, 150);
  const bool opened = DesktopDriver::waitFor(
      [&] {
        auto [l, r] = edges(4);
        return r - l > right0 - left0 + 120 && desk->darkAt(mid, 70);
      },
      kChange);
  DesktopDriver::waitFor([] { return false; }, 700ms);  // the tiles settle
  desk->screenshot("shell-drag-near", 160);
  EXPECT_TRUE(opened) << "the bay did not open for a near file";
  // Let go there, away from the notch: the bay folds after its grace.
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XSync(d, False);
  const bool folded = DesktopDriver::waitFor([&] { return !desk->darkAt(mid, 70); }, kChange);
  DesktopDriver::waitFor([] { return false; }, 700ms);  // the wings come back
  desk->screenshot("shell-drag-let-go", 160);
  EXPECT_TRUE(folded) << "the bay stayed out after the file was let go elsewhere";
}

TEST_F(ShellDropLaunch, ADragThatLeavesAgainFoldsTheBay) {
  LaunchedHalvo halvo({server->display, home.path, {{"HALVO_POST_ACTIVITIES", "download"}}});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return r - l > 260; }, kLaunch));
  const Window target = notchWindow();
  ASSERT_NE(target, 0u);
  const int mid = desk->width() / 2;
  {
    XdndSource source(server->display, target, {mid, 10}, {mid, 10});
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(mid, 70); }, kChange)) << "the drop bay did not open";
  }  // the drag leaves without a drop
  const bool folded = DesktopDriver::waitFor([&] { return !desk->darkAt(mid, 70); }, kChange);
  desk->screenshot("shell-drop-left", 120);
  EXPECT_TRUE(folded) << "the bay stayed out after the drag left";
}

TEST_F(ShellDropLaunch, AFileLetGoOnTheShelfTileGoesToTheShelf) {
  const auto file = std::filesystem::path(home.path) / "notes for the shelf.txt";
  { std::ofstream(file) << "kept"; }
  LaunchedHalvo halvo({server->display, home.path, {{"HALVO_POST_ACTIVITIES", "download"}}});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return r - l > 260; }, kLaunch));
  const Window target = notchWindow();
  ASSERT_NE(target, 0u);
  const int mid = desk->width() / 2;
  // The Shelf tile is the first of two tiles that share the bay, 10 apart, under the notch.
  XdndSource source(server->display, target, {mid, 10}, {mid - 42, 76},
                    "file://" + std::string(file.parent_path()) + "/notes%20for%20the%20shelf.txt\r\n");
  // The bay is out once the island's ground reaches the tile's top; the tile's middle
  // holds its white label, which no dark probe can see.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(mid - 42, kTileTop); }, kChange)) << "no bay";
  DesktopDriver::waitFor([] { return false; }, 900ms);
  source.dropNow();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.finished(); }, kChange)) << "the drop never finished";
  EXPECT_TRUE(source.accepted());
  DesktopDriver::waitFor([] { return false; }, 900ms);
  desk->screenshot("shell-shelf-drop", 300);
  const auto result = halvo.endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_NE(halvo.standardError().find("Halvo shelf: 1 file dropped on the notch wait beside it ("), std::string::npos)
      << halvo.standardError();
}

// Drag after drag in one run: a file let go between the tiles, then three let go on the
// Shelf tile one after another. Each lands, the program lives through them all, and the
// shelf keeps the three.
TEST_F(ShellDropLaunch, DragAfterDragInOneRunEachFileLandsOnTheShelf) {
  const auto dir = std::filesystem::path(home.path);
  const std::vector<std::string> names{"first.txt", "second.txt", "third.txt"};
  for (const auto& name : names) std::ofstream(dir / name) << "the contents of " << name;
  LaunchedHalvo halvo({server->display, home.path, {{"HALVO_POST_ACTIVITIES", "download"}}});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return r - l > 260; }, kLaunch));
  const Window target = notchWindow();
  ASSERT_NE(target, 0u);
  const int mid = desk->width() / 2;
  const auto said = [&] { return (halvo.endWith(SIGTERM), halvo.standardError()); };
  // One drag from the island's top to `at`, let go once the bay is out; whether it was taken.
  const auto letGo = [&](std::pair<int, int> at, const std::string& list) {
    XdndSource source(server->display, target, {mid, 10}, at, list);
    const bool bay = DesktopDriver::waitFor([&] { return source.statusHeard() && desk->darkAt(mid - 42, kTileTop); }, kChange);
    EXPECT_TRUE(bay) << "no bay for the drag to " << at.first << "," << at.second;
    rest(600ms);  // the tiles settle
    source.dropNow();
    EXPECT_TRUE(DesktopDriver::waitFor([&] { return source.finished(); }, kChange)) << "the drop never finished";
    return source.accepted();
  };
  // The bay folds again after each drop (and its landing) before the next drag comes.
  const auto folded = [&] { return DesktopDriver::waitFor([&] { return !desk->darkAt(mid - 42, kTileTop); }, kChange); };
  // The shelf's own list on disk, which it writes shortly after each change.
  const auto kept = [&] {
    std::ifstream in(dir / "data" / "shelf.json");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const auto keeps = [&](std::size_t n) {
    const auto list = kept();
    return std::all_of(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(n),
                       [&](const std::string& name) { return list.find(name) != std::string::npos; });
  };
  EXPECT_FALSE(letGo({mid, 2}, "file://" + (dir / names[0]).string() + "\r\n")) << "a drop between the tiles was taken";
  ASSERT_TRUE(folded()) << said();
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_TRUE(letGo({mid - 42, 76}, "file://" + (dir / names[i]).string() + "\r\n")) << "drop " << i + 1 << " refused";
    ASSERT_TRUE(halvo.running()) << "the program ended on drop " << i + 1 << "\n" << halvo.standardError();
    EXPECT_TRUE(DesktopDriver::waitFor([&] { return keeps(i + 1); }, kChange))
        << "drop " << i + 1 << " did not reach the shelf: " << kept();
    ASSERT_TRUE(folded()) << said();
  }
  desk->screenshot("shell-drop-three", 160);
  const auto result = halvo.endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo.standardError();
  EXPECT_TRUE(keeps(names.size())) << kept();
}

// The Zeruzi tile, right of the Shelf tile: a picture is refused at once with its line; a
// Markdown file is read, joins the assistant's context and the notch opens on Zeruzi.
TEST_F(ShellDropLaunch, TheZeruziTileRefusesAPictureAndOpensTheAssistantOnAReadableFile) {
  const auto dir = std::filesystem::path(home.path);
  { std::ofstream(dir / "plan.md") << "# Plan\nShip the notch."; }
  { std::ofstream(dir / "shot.png") << "\x89PNG"; }
  LaunchedHalvo halvo({server->display, home.path, {{"HALVO_POST_ACTIVITIES", "download"}}});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return r - l > 260; }, kLaunch));
  const Window target = notchWindow();
  ASSERT_NE(target, 0u);
  const int mid = desk->width() / 2;
  auto letGo = [&](const std::string& name, const char* shot) {
    XdndSource source(server->display, target, {mid, 10}, {mid + 42, 76}, "file://" + dir.string() + "/" + name + "\r\n");
    EXPECT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(mid + 42, kTileTop); }, kChange)) << "no bay for " << name;
    DesktopDriver::waitFor([] { return false; }, 900ms);
    desk->screenshot(shot, 160);
    source.dropNow();
    EXPECT_TRUE(DesktopDriver::waitFor([&] { return source.finished(); }, kChange)) << "the drop never finished";
    return source.accepted();
  };
  EXPECT_FALSE(letGo("shot.png", "shell-zeruzi-tile"));
  DesktopDriver::waitFor([&] { return !desk->darkAt(mid + 42, kTileTop); }, kChange);
  DesktopDriver::waitFor([] { return false; }, 600ms);
  EXPECT_TRUE(letGo("plan.md", "shell-zeruzi-tile-md"));
  // The notch opens, wider than the bay, once the tile's landing is over (measured above the
  // screen's plate, whose buttons would cut the row).
  const bool opened = DesktopDriver::waitFor([&] { auto [l, r] = edges(40); return r - l > 500; }, kChange);
  DesktopDriver::waitFor([] { return false; }, 600ms);
  desk->screenshot("shell-zeruzi-opened", 300);
  EXPECT_TRUE(opened) << "the notch did not open after the file was read";
  const auto result = halvo.endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_NE(halvo.standardError().find("Halvo drop bay: Ask Zeruzi refused 1 file(s) (none is text, a PDF or a document)"),
            std::string::npos)
      << halvo.standardError();
}

}  // namespace
}  // namespace halvo
