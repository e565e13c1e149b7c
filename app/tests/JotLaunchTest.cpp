// The jot panel in the launched program from a fresh home, over the calendars folder: the
// to-do shortcut opens it under the notch; three list lines with no task list are kept
// with "Open Reminders"; a list "Inbox" another program makes meanwhile takes them as
// three VTODO files; Super-Z takes them back; the note shortcut files into notes.json.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/tests/HalvoLaunch.hpp"
#include "platform/Paths.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

std::string fileText(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> todoFiles(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.path().extension() == ".ics" && fileText(entry.path()).find("BEGIN:VTODO") != std::string::npos)
      out.push_back(fileText(entry.path()));
  return out;
}

class JotLaunch : public test::LaunchSuite {
 protected:
  // The pace of a person's typing, key after key.
  static constexpr std::chrono::milliseconds kKeystrokeGap{30};
  // The top of the screen, where the field and the receipt show, stands still.
  bool topAtRest() const { return settled(desk->width() / 2 - 300, desk->width() / 2 + 300, 0, 239); }
  // The field takes typed keys: the jot window holds the keyboard, and it stands still.
  bool fieldReady() const {
    const auto focused = [&] {
      const Window w = windowNamed("Halvo jot");
      Window focus = 0;
      int revert = 0;
      XGetInputFocus(desk->display(), &focus, &revert);
      return w && focus == w;
    };
    return DesktopDriver::waitFor(focused, kChange) && topAtRest();
  }
  void typeText(const std::string& text) {
    for (char c : text) {
      desk->chord({static_cast<KeySym>(c == ' ' ? XK_space : c == '-' ? XK_minus : c)});
      rest(kKeystrokeGap);
    }
  }
  void typeLines(const std::vector<std::string>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i) desk->chord({XK_Shift_L, XK_Return});
      typeText(lines[i]);
    }
  }
  // The writing field: the island's body 520 points wide below the notch's height.
  bool fieldOpen() const {
    const int mid = desk->width() / 2;
    return desk->darkAt(mid - 240, 50) && desk->darkAt(mid + 240, 50);
  }
  // Folded into the notch: neither the field nor the receipt pill (at least 104 points
  // each side of the notch) shows.
  bool panelGone() const {
    const int mid = desk->width() / 2;
    return !desk->darkAt(mid - 240, 50) && !desk->darkAt(mid - 150, 10) && !desk->darkAt(mid + 150, 10);
  }
};

TEST_F(JotLaunch, ToDosFromAHomeWithNoListsLandInANewListThenUndoAndANoteIsSaved) {
  IslandProbe island{*desk};
  LaunchedHalvo halvo({server->display, home.path});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch));
  const auto support = platform::Paths(home.path).applicationSupport();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return std::filesystem::is_directory(support / "calendars"); }, kChange))
      << "the fresh home got no calendars folder";
  // The task list folder named Reminders, once one is there.
  const auto madeList = [&]() -> std::filesystem::path {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(support / "calendars", ec))
      if (entry.is_directory() && fileText(entry.path() / "displayname").starts_with("Reminders")) return entry.path();
    return {};
  };
  ASSERT_TRUE(madeList().empty()) << "the fresh home already had a task list";
  // Pressed until the field opens rather than probed with a grab of our own: a probe that
  // holds the key at the moment the program grabs it makes the program's grab fail.
  ASSERT_TRUE(DesktopDriver::waitFor([&] {
    desk->chord({XK_Control_L, XK_Alt_L, XK_t});
    return DesktopDriver::waitFor([&] { return fieldOpen(); }, std::chrono::seconds(2));
  }, kLaunch)) << "the to-do shortcut opened no field";
  ASSERT_TRUE(fieldReady()) << "the field never took the keyboard";
  desk->screenshot("jot-launched-field", 240, "notes");

  // No list yet: the filing makes one, Reminders, and the three land in it.
  typeLines({"- milk", "- eggs", "- bread"});
  desk->chord({XK_Return});
  const int mid = desk->width() / 2;
  std::filesystem::path inbox;
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !(inbox = madeList()).empty() && todoFiles(inbox).size() == 3; }, kChange))
      << "the three to-dos were not filed into a new list\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  // The field narrows into the receipt pill about the notch.
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return !desk->darkAt(mid - 240, 50) && desk->darkAt(mid - 150, 10); }, kChange))
      << "no receipt pill";
  desk->screenshot("jot-launched-receipt", 120, "notes");
  for (const auto& title : {"SUMMARY:milk", "SUMMARY:eggs", "SUMMARY:bread"}) {
    bool found = false;
    for (const auto& text : todoFiles(inbox)) found = found || text.find(title) != std::string::npos;
    EXPECT_TRUE(found) << title;
  }
  // Super-Z while the receipt shows takes all three back.
  desk->chord({XK_Super_L, XK_z});
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return todoFiles(inbox).empty(); }, kChange)) << "the undo left files";
  desk->screenshot("jot-launched-undone", 120, "notes");
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return panelGone(); }, kChange)) << "the panel never folded";

  // Filed again and left to fold, the to-dos stay for the stage's to-do tile. The hand
  // rests over where the panel opens this time: it still gets the keyboard.
  desk->moveTo(desk->width() / 2, 100);
  ASSERT_TRUE(topAtRest()) << "the folded notch never came to rest";
  desk->chord({XK_Control_L, XK_Alt_L, XK_t});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return fieldOpen(); }, kChange));
  ASSERT_TRUE(fieldReady()) << "the field never took the keyboard";
  typeLines({"- milk", "- eggs", "- bread"});
  desk->chord({XK_Return});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return todoFiles(inbox).size() == 3; }, kChange));
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return panelGone(); }, kChange)) << "the receipt never folded";

  // A note: the note shortcut, words and Return; notes.json has them a moment later.
  desk->chord({XK_Control_L, XK_Alt_L, XK_n});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return fieldOpen(); }, kChange)) << "the note shortcut opened no field";
  ASSERT_TRUE(fieldReady()) << "the note's field never took the keyboard";
  typeText("call the plumber");
  desk->chord({XK_Return});
  EXPECT_TRUE(DesktopDriver::waitFor(
      [&] { return fileText(support / "notes.json").find("call the plumber") != std::string::npos; }, kChange))
      << "the note never reached notes.json";
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return panelGone(); }, kChange));

  // The stage lists the filed to-dos on its to-do tile: three rows, each a check circle
  // and its words, and no fourth.
  ASSERT_TRUE(openIslandWithClick(island));
  desk->clickAt(410, 18);
  const auto ring = [](unsigned rgb) { return ((rgb >> 16) & 0xFF) > 110 && ((rgb >> 8) & 0xFF) > 110 && (rgb & 0xFF) > 110; };
  const auto words = [](unsigned rgb) { return ((rgb >> 16) & 0xFF) > 180 && ((rgb >> 8) & 0xFF) > 180 && (rgb & 0xFF) > 180; };
  const auto rowAt = [&](int y) { return countIn(mid + 15, mid + 33, y, y + 17, ring) > 8 && countIn(mid + 38, mid + 120, y, y + 17, words) > 20; };
  const bool listed = DesktopDriver::waitFor(
      [&] { return rowAt(208) && rowAt(230) && rowAt(252) && !anyIn(mid + 15, mid + 120, 274, 290, ring); }, kChange);
  desk->screenshot("jot-launched-stage", 420, "notes");
  EXPECT_TRUE(listed) << "the to-do tile does not list the three to-dos";

  EXPECT_TRUE(halvo.running());
  ASSERT_TRUE(halvo.endWith(SIGTERM));
  const std::string log = halvo.standardError();
  EXPECT_NE(log.find("Halvo reminders: no list yet; making \"Reminders\" for the to-do"), std::string::npos) << log;
  EXPECT_EQ(log.find("the quick to-do was not filed"), std::string::npos) << log;
}

}  // namespace
}  // namespace halvo
