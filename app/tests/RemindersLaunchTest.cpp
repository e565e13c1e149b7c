// The to-do page and the notes screen in the launched program from a fresh home (the folder of .ics task lists
// holds no list yet): Home's Reminders widget opens its screen on the empty state; a typed
// "call mum friday 6pm" with Return is refused for want of a list, "Choose a list" and
// "New list" make one, and Return then files the to-do as a VTODO file; the row's right-click
// menu deletes it; filed again, its tick takes the row away after the leave.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/Paths.hpp"
// Xlib's macros last.
#include "app/tests/HalvoLaunch.hpp"
#include "settingkeys/SettingKeys.hpp"

#include <X11/keysym.h>

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

std::string fileText(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class RemindersLaunch : public test::LaunchSuite {
 protected:
  static constexpr int kPageWidth = 530;
  int mid() const { return desk->width() / 2; }
  int panelWidth() const { return panelWidthAt(40); }
  // The screen's content: 580 wide on the panel, inside its plate (14) and padding (18);
  // its top under the band (37), the plate's inset (6) and the padding.
  int left() const { return mid() - 290 + 14 + 18; }
  static constexpr int kTop = 37 + 6 + 18;

  static bool red(unsigned rgb) { return (rgb >> 16 & 0xFF) > 0xC0 && (rgb >> 8 & 0xFF) < 0x70 && (rgb & 0xFF) < 0x70; }
  static bool amber(unsigned rgb) { return (rgb >> 16 & 0xFF) > 0xC0 && (rgb >> 8 & 0xFF) > 0x90 && (rgb & 0xFF) < 0x70; }
  // The tick's filled disc.
  static bool accent(unsigned rgb) { return (rgb >> 16 & 0xFF) < 0x30 && (rgb >> 8 & 0xFF) > 0x70 && (rgb & 0xFF) > 0xE0; }
  // The chosen pill's light blue words.
  static bool blue(unsigned rgb) { return (rgb & 0xFF) > 0xC0 && (rgb & 0xFF) > (rgb >> 16 & 0xFF) + 0x60; }
  static bool bright(unsigned rgb) { return (rgb >> 16 & 0xFF) > 0xD0 && (rgb >> 8 & 0xFF) > 0xD0 && (rgb & 0xFF) > 0xD0; }

  // The screen's column, down to what a picture shows, once nothing in it moves.
  bool screenAtRest(int half = 290, int rows = 400) const { return settled(mid() - half, mid() + half, 0, rows - 1); }
  // How long apart the probes for a shortcut come: each probe grabs the key for a moment,
  // which the program's own grab would lose to.
  static constexpr std::chrono::milliseconds kShortcutProbeGap{250};
  // How long a row that left is watched for not coming back.
  static constexpr std::chrono::milliseconds kGoneSpan{600};

  void typeText(const std::string& text) {
    for (char c : text) desk->chord({c == ' ' ? KeySym(XK_space) : static_cast<KeySym>(c)});
  }

  // Ctrl+Alt+N once the program holds it; false when it never takes it.
  bool pressJotShortcut() {
    const bool held = DesktopDriver::waitFor([&] {
      if (test::shortcutHeld(desk->display(), XK_n, ControlMask | Mod1Mask)) return true;
      std::this_thread::sleep_for(kShortcutProbeGap);
      return false;
    }, kLaunch);
    if (held) desk->chord({XK_Control_L, XK_Alt_L, XK_n});
    return held;
  }

  std::filesystem::path todoFile(const std::string& summary) const {
    const auto root = platform::Paths(home.path).applicationSupport() / "calendars";
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec); !ec && it != std::filesystem::end(it); ++it) {
      if (it->path().extension() != ".ics") continue;
      const auto text = fileText(it->path());
      if (text.find("BEGIN:VTODO") != std::string::npos && text.find("SUMMARY:" + summary) != std::string::npos)
        return it->path();
    }
    return {};
  }
};

TEST_F(RemindersLaunch, AToDoTypedOnTheScreenBecomesAVtodoFileAndItsTickTakesItAway) {
  home.setDefaults({{Settings::openOnHoverKey, false}});
  // A shared task list that takes no to-dos: an empty home would make its first list instead of refusing.
  const auto shared = platform::Paths(home.path).applicationSupport() / "calendars" / "shared";
  std::filesystem::create_directories(shared);
  std::ofstream(shared / "displayname") << "Shared";
  std::ofstream(shared / "components") << "VTODO\n";
  std::filesystem::permissions(shared, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  struct Writable {
    std::filesystem::path folder;
    ~Writable() { std::filesystem::permissions(folder, std::filesystem::perms::owner_all); }
  } giveBack{shared};
  IslandProbe island{*desk};
  LaunchedHalvo halvo({server->display, home.path});
  ASSERT_TRUE(openIslandWithClick(island));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return std::abs(panelWidth() - kPageWidth) <= 3; }, kChange))
      << "not on Home (" << panelWidth() << " wide)";
  // Home's Reminders widget, the third of the second row.
  const int grid = mid() - 265 + 14;
  desk->clickAt(grid + 379, 231);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return panelWidth() > kPageWidth + 30; }, kChange))
      << "the widget opened no screen (" << panelWidth() << " wide)";
  // The empty state's check glyph and words, under the pills.
  const int top = kTop;
  const bool pills = DesktopDriver::waitFor([&] { return anyIn(left(), left() + 200, top, top + 40, blue); }, kChange);
  desk->screenshot("launched-opened", 400, "reminders");
  ASSERT_TRUE(pills || DesktopDriver::waitFor([&] { return anyIn(left(), left() + 200, top, top + 40, blue); }, kChange))
      << "no chosen pill on the screen";
  ASSERT_TRUE(screenAtRest()) << "the empty screen never came to rest";
  desk->screenshot("launched-empty", 400, "reminders");

  // The composer, under the empty state.
  const int composerY = top + 174;
  desk->clickAt(left() + 150, composerY);
  typeText("call mum friday 6pm");
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return anyIn(left() + 150, left() + 516, composerY - 8, composerY + 8, amber); }, kChange))
      << "no due chip came up";
  desk->screenshot("launched-typed", 400, "reminders");
  desk->chord({XK_Return});
  // No list yet: the refusal line and its "Choose a list".
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return anyIn(left(), left() + 300, composerY + 20, composerY + 60, red); }, kChange))
      << "no refusal line under the composer";
  // The refusal line goes after 2.2 s: only its own row is waited on before its button is pressed.
  ASSERT_TRUE(settled(left(), left() + 516, composerY + 20, composerY + 60)) << "the refusal never came to rest";
  desk->screenshot("launched-refused", 400, "reminders");
  EXPECT_TRUE(todoFile("call mum").empty());

  // "Choose a list" opens the sheet; once the refusal has gone, its "New list" pill names one ("family": the typed keys carry no shift).
  desk->clickAt(left() + 457, composerY + 41);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !anyIn(left(), left() + 300, composerY + 20, composerY + 60, red); }, kChange))
      << "the refusal line stayed";
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return anyIn(left(), left() + 200, composerY + 34, composerY + 58, blue); }, kChange))
      << "no sheet with the chosen default list";
  ASSERT_TRUE(settled(left(), left() + 516, composerY + 20, composerY + 70)) << "the sheet never came to rest";
  desk->screenshot("launched-sheet", 400, "reminders");
  desk->clickAt(left() + 198, composerY + 46);
  // The naming face: its "Create" and "Cancel" at the trailing end.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return countIn(left() + 440, left() + 505, composerY + 44, composerY + 60, bright) > 10; },
                                     kChange))
      << "no naming face";
  desk->screenshot("launched-new-list", 400, "reminders");
  typeText("family");
  desk->chord({XK_Return});
  const auto lists = platform::Paths(home.path).applicationSupport() / "calendars";
  auto listMade = [&] {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(lists, ec))
      if (fileText(entry.path() / "displayname").find("family") != std::string::npos) return true;
    return false;
  };
  ASSERT_TRUE(DesktopDriver::waitFor(listMade, kChange)) << "no list was made";
  ASSERT_TRUE(screenAtRest()) << "the made list never came to rest";
  desk->screenshot("launched-list-made", 400, "reminders");

  // Return in the composer files the words into the new list.
  desk->clickAt(left() + 150, composerY);
  desk->chord({XK_Return});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !todoFile("call mum").empty(); }, kChange)) << "no VTODO file";
  auto file = todoFile("call mum");
  EXPECT_NE(fileText(file).find("DUE"), std::string::npos) << fileText(file);
  // The row under its list's heading, its title in white.
  auto titleShows = [&] { return countIn(left() + 38, left() + 200, top + 78, top + 96, bright) > 20; };
  ASSERT_TRUE(DesktopDriver::waitFor(titleShows, kChange)) << "no row for the filed to-do";
  ASSERT_TRUE(screenAtRest()) << "the filed row never came to rest";
  desk->screenshot("launched-filed", 400, "reminders");

  // A right click on the row opens its menu ("Copy", "Move to top", "Delete") in a window of
  // its own that takes the keys; Up reaches "Delete", and Return takes the to-do away while
  // the notch stays open.
  desk->rightClickAt(left() + 120, top + 88);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return windowNamed("Halvo menu"); }, kChange)) << "no menu for the row";
  // Its keys go to the menu once it holds the keyboard; the picture once it stands.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return keyboardOn("Halvo menu"); }, kChange)) << "the menu never took the keys";
  ASSERT_TRUE(screenAtRest()) << "the row's menu never came to rest";
  desk->screenshot("launched-row-menu", 400, "reminders");
  desk->chord({XK_Up});
  desk->chord({XK_Return});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return todoFile("call mum").empty(); }, kChange)) << "Delete left the VTODO file";
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return !titleShows(); }, kChange)) << "the deleted row stayed";
  EXPECT_FALSE(windowNamed("Halvo menu")) << "the menu stayed up after its choice";
  EXPECT_TRUE(island.open()) << "the notch closed under its menu";
  ASSERT_TRUE(screenAtRest()) << "the screen never came to rest after the delete";
  desk->screenshot("launched-row-deleted", 400, "reminders");

  // Filed again, for the tick.
  desk->clickAt(left() + 150, composerY);
  typeText("call mum friday 6pm");
  desk->chord({XK_Return});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !todoFile("call mum").empty(); }, kChange)) << "no VTODO file the second time";
  file = todoFile("call mum");
  ASSERT_TRUE(DesktopDriver::waitFor(titleShows, kChange)) << "no row for the to-do filed again";
  // The tick is pressed once its row stands.
  ASSERT_TRUE(settled(left(), left() + 516, top + 78, top + 110)) << "the filed row never came to rest";

  // The tick is written at once; the row stands ticked, then leaves.
  desk->clickAt(left() + 15, top + 94);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return fileText(file).find("STATUS:COMPLETED") != std::string::npos; }, kChange))
      << fileText(file);
  auto disc = [&] { return countIn(left() + 8, left() + 22, top + 87, top + 101, accent) > 20; };
  ASSERT_TRUE(DesktopDriver::waitFor(disc, kChange)) << "the row never showed its tick";
  desk->screenshot("launched-ticked", 400, "reminders");
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return !disc() && !titleShows(); }, kChange)) << "the ticked row never left";
  EXPECT_TRUE(DesktopDriver::holdsFor([&] { return !disc() && !titleShows(); }, kGoneSpan)) << "the row came back";
  EXPECT_NE(fileText(file).find("STATUS:COMPLETED"), std::string::npos) << "the leave is the page's; the to-do stays done";
  desk->screenshot("launched-left", 400, "reminders");

  ASSERT_TRUE(halvo.running());
  ASSERT_TRUE(halvo.endWith(SIGTERM));
}

// Escape in a field of the open notch is the field's first: on the to-do page it takes
// the new list's name back to the sheet's lists, then leaves the empty composer, which
// no longer holds the notch open; the page closes only once no field has the keyboard.
TEST_F(RemindersLaunch, EscapeInAFocusedFieldIsTheFieldsBeforeThePages) {
  home.setDefaults({{Settings::openOnHoverKey, false}});
  IslandProbe island{*desk};
  LaunchedHalvo halvo({server->display, home.path});
  ASSERT_TRUE(openIslandWithClick(island));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return std::abs(panelWidth() - kPageWidth) <= 3; }, kChange))
      << "not on Home (" << panelWidth() << " wide)";
  const int grid = mid() - 265 + 14;
  desk->clickAt(grid + 379, 231);
  auto onScreen = [&] { return panelWidth() > kPageWidth + 30; };
  ASSERT_TRUE(DesktopDriver::waitFor(onScreen, kChange)) << "the widget opened no screen (" << panelWidth() << " wide)";
  ASSERT_TRUE(screenAtRest()) << "the empty screen never came to rest";

  // The composer's list chip stands at its trailing end while the field has the keyboard.
  const int composerY = kTop + 174;
  auto lit = [](unsigned rgb) { return (rgb >> 16 & 0xFF) > 0x50 || (rgb >> 8 & 0xFF) > 0x50 || (rgb & 0xFF) > 0x50; };
  auto chipShows = [&] { return countIn(left() + 420, left() + 516, composerY - 8, composerY + 8, lit) > 20; };
  desk->clickAt(left() + 150, composerY);
  ASSERT_TRUE(DesktopDriver::waitFor(chipShows, kChange)) << "no list chip beside the composer";
  ASSERT_TRUE(screenAtRest()) << "the composer never came to rest";
  desk->screenshot("launched-escape-composing", 400, "reminders");

  // The chip opens the sheet's lists; "New list" its naming face, whose field takes the keys.
  auto listsShow = [&] { return anyIn(left(), left() + 200, composerY + 34, composerY + 58, blue); };
  auto namingShows = [&] { return countIn(left() + 440, left() + 505, composerY + 44, composerY + 60, bright) > 10; };
  desk->clickAt(left() + 470, composerY);
  ASSERT_TRUE(DesktopDriver::waitFor(listsShow, kChange)) << "the list chip opened no sheet";
  ASSERT_TRUE(settled(left(), left() + 516, composerY + 20, composerY + 70)) << "the sheet never came to rest";
  desk->clickAt(left() + 198, composerY + 46);
  ASSERT_TRUE(DesktopDriver::waitFor(namingShows, kChange)) << "no naming face";
  typeText("ab");
  ASSERT_TRUE(settled(left(), left() + 516, composerY + 20, composerY + 70)) << "the naming face never came to rest";
  desk->screenshot("launched-escape-naming", 400, "reminders");
  desk->chord({XK_Escape});
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return !namingShows() && listsShow(); }, kChange))
      << "Escape in the name field did not go back to the lists";
  ASSERT_TRUE(screenAtRest()) << "the lists never came to rest";
  desk->screenshot("launched-escape-named", 400, "reminders");
  EXPECT_TRUE(onScreen()) << "Escape in the name field closed the screen";

  // Escape in the empty composer leaves it: the chip goes, the page stays, and the pointer
  // going away closes the notch, which the composer held open.
  // With the name field gone no field has the keys: Escape is the page's, and closes the sheet.
  desk->chord({XK_Escape});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !listsShow(); }, kChange)) << "Escape left the sheet up";
  ASSERT_TRUE(screenAtRest()) << "the page never came to rest without its sheet";
  desk->clickAt(left() + 150, composerY);
  ASSERT_TRUE(DesktopDriver::waitFor(chipShows, kChange)) << "no list chip once the composer was clicked again";
  ASSERT_TRUE(screenAtRest()) << "the composer never came to rest again";
  desk->chord({XK_Escape});
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return !chipShows(); }, kChange)) << "Escape left the composer's chip up";
  ASSERT_TRUE(screenAtRest()) << "the page never came to rest after Escape";
  desk->screenshot("launched-escape-left-composer", 400, "reminders");
  EXPECT_TRUE(onScreen()) << "Escape in the composer closed the screen (" << panelWidth() << " wide)";
  desk->moveTo(mid(), 600);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return !island.open(); }, kChange)) << "the composer still held the notch open";

  ASSERT_TRUE(halvo.running());
  ASSERT_TRUE(halvo.endWith(SIGTERM));
}

// In the body of a note, Escape says the typing is done: the body lets the keyboard go
// and the notes screen stays; the next Escape is the panel's, back to Home.
TEST_F(RemindersLaunch, EscapeInANotesBodyFinishesTheTypingAndTheNextLeavesTheScreen) {
  home.setDefaults({{Settings::openOnHoverKey, false}});
  IslandProbe island{*desk};
  LaunchedHalvo halvo({server->display, home.path});
  ASSERT_TRUE(openIslandWithClick(island));
  desk->moveTo(island.midX(), 120);
  ASSERT_TRUE(pressJotShortcut()) << "Ctrl+Alt+N was never taken";
  auto onNotes = [&] { return panelWidth() > kPageWidth + 60; };
  ASSERT_TRUE(DesktopDriver::waitFor(onNotes, kChange)) << "the jot shortcut opened no notes screen (" << panelWidth() << " wide)";
  ASSERT_TRUE(screenAtRest(330)) << "the notes screen never came to rest";
  const int notesLeft = mid() - 330 + 14 + 18;
  desk->clickAt(notesLeft + 260, kTop + 17);  // the new note's title
  const auto file = platform::Paths(home.path).applicationSupport() / "notes.json";
  typeText("groceries");
  desk->chord({XK_Return});
  typeText("milk");
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return fileText(file).find("milk") != std::string::npos; }, kChange))
      << "the body took no keys; notes.json: " << fileText(file);
  desk->chord({XK_Escape});
  // Keys the body no longer holds reach no note.
  typeText("z");
  desk->chord({XK_Escape});
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return std::abs(panelWidth() - kPageWidth) <= 3; }, kChange))
      << "the second Escape left the notes screen up (" << panelWidth() << " wide)";
  ASSERT_TRUE(screenAtRest()) << "Home never came to rest";
  desk->screenshot("launched-notes-escaped", 400, "notes");
  EXPECT_TRUE(island.open()) << "the two Escapes closed the notch: the body's Escape was the panel's";
  EXPECT_EQ(fileText(file).find("milkz"), std::string::npos) << "the body still took keys after Escape: " << fileText(file);
  ASSERT_TRUE(halvo.running());
  ASSERT_TRUE(halvo.endWith(SIGTERM));
}

// The notes widget's screen from a fresh home (no notes.json yet): the jot shortcut on the
// open notch brings it with a new note under the keyboard, a typed checklist line shows
// its box, and a click on the box writes "[x]" into notes.json.
TEST_F(RemindersLaunch, ABoxClickOnTheNotesScreenWritesItsDoneMarkIntoTheNotesFile) {
  home.setDefaults({{Settings::openOnHoverKey, false}});
  IslandProbe island{*desk};
  LaunchedHalvo halvo({server->display, home.path});
  ASSERT_TRUE(openIslandWithClick(island));
  desk->moveTo(island.midX(), 120);
  ASSERT_TRUE(pressJotShortcut()) << "Ctrl+Alt+N was never taken";
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return panelWidth() > kPageWidth + 60; }, kChange))
      << "the jot shortcut opened no notes screen (" << panelWidth() << " wide)";
  ASSERT_TRUE(screenAtRest(330)) << "the notes screen never came to rest";
  desk->screenshot("launched-notes-new", 400, "notes");

  // "New note" at the top of the list column keeps the new note; a click in its title (the
  // panel's claim on the keyboard let it go, and it comes back only a beat later) gives it
  // the keys, Return goes on to the body.
  const int notesLeft = mid() - 330 + 14 + 18;
  desk->clickAt(notesLeft + 82, kTop + 9);
  desk->clickAt(notesLeft + 260, kTop + 17);
  const auto file = platform::Paths(home.path).applicationSupport() / "notes.json";
  typeText("groceries");
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return fileText(file).find("groceries") != std::string::npos; }, kChange))
      << "the title took no keys; notes.json: " << fileText(file);
  desk->chord({XK_Return});
  typeText("- [ ] milk");
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return fileText(file).find("- [ ] milk") != std::string::npos; }, kChange))
      << "notes.json: " << fileText(file);
  // The box stands where the marker was, at the body's leading edge under the meta line.
  const int boxX = notesLeft + 218, boxY = kTop + 68;
  const bool boxShows = DesktopDriver::waitFor([&] { return !desk->darkAt(boxX - 7, boxY); }, kChange);
  const bool boxStands = boxShows && screenAtRest(330);
  desk->screenshot("launched-notes-box", 400, "notes");
  ASSERT_TRUE(boxShows) << "no box drawn";
  ASSERT_TRUE(boxStands) << "the note with its box never came to rest";
  const auto unticked = printOf(boxX - 10, boxX + 10, boxY - 10, boxY + 10);
  desk->clickAt(boxX, boxY);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return fileText(file).find("- [x] milk") != std::string::npos; }, kChange))
      << "notes.json: " << fileText(file);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return printOf(boxX - 10, boxX + 10, boxY - 10, boxY + 10) != unticked; }, kChange))
      << "the box showed no tick";
  ASSERT_TRUE(screenAtRest(330)) << "the ticked note never came to rest";
  desk->screenshot("launched-notes-ticked", 400, "notes");

  // The file button's category menu opens at the pointer: its top-left corner where the
  // click was, off the button's middle.
  const int pressX = notesLeft + 524, pressY = kTop + 20;
  desk->clickAt(pressX, pressY);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return windowNamed("Halvo menu"); }, kChange)) << "the file button opened no menu";
  auto menuCorner = [&] {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(desk->display(), windowNamed("Halvo menu"), DefaultRootWindow(desk->display()), 0, 0, &x, &y,
                          &child);
    return std::pair{x, y};
  };
  EXPECT_TRUE(DesktopDriver::waitFor([&] {
    const auto [x, y] = menuCorner();
    return std::abs(x - pressX) <= 1 && std::abs(y - pressY) <= 1;
  }, kChange)) << "the menu's corner stands at " << menuCorner().first << ", " << menuCorner().second;
  ASSERT_TRUE(screenAtRest(330)) << "the menu never came to rest";
  desk->screenshot("launched-notes-file-menu", 400, "notes");
  desk->chord({XK_Escape});
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return !windowNamed("Halvo menu"); }, kChange)) << "Escape left the menu up";
  ASSERT_TRUE(halvo.running());
  ASSERT_TRUE(halvo.endWith(SIGTERM));
}

// The jot shortcut with no notch open: the jot panel's writing pane under the notch takes
// the keys, and Return saves the note and shows the saved wings either side of the notch.
TEST_F(RemindersLaunch, TheJotShortcutAndReturnShowTheSavedWings) {
  home.setDefaults({{Settings::openOnHoverKey, false}});
  IslandProbe island{*desk};
  LaunchedHalvo halvo({server->display, home.path});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << "no island";
  desk->moveTo(mid(), 300);
  ASSERT_TRUE(pressJotShortcut()) << "Ctrl+Alt+N was never taken";
  // The writing pane: the island grown to 520 wide, down past the notch band.
  auto paneShows = [&] { return desk->darkAt(mid() - 240, 60) && desk->darkAt(mid() + 240, 60); };
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return windowNamed("Halvo jot") && paneShows(); }, kChange))
      << "the jot shortcut opened no writing pane";
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return keyboardOn("Halvo jot"); }, kChange)) << "the writing pane never took the keys";
  ASSERT_TRUE(screenAtRest(300, 200)) << "the writing pane never came to rest";
  desk->screenshot("launched-jot-pane", 200, "notes");
  typeText("call the bank");
  desk->chord({XK_Return});
  const auto file = platform::Paths(home.path).applicationSupport() / "notes.json";
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return fileText(file).find("call the bank") != std::string::npos; }, kChange))
      << "notes.json: " << fileText(file);
  // The saved wings: the band wider than the notch, the pane below it gone. The wings'
  // glow shows solid without a compositor, down to 48 below their bottom edge (32) and 30
  // past its ellipse: the pane is looked for at its sides and, in its middle, below that.
  auto paneGone = [&] { return !desk->darkAt(mid() - 240, 60) && !desk->darkAt(mid() + 240, 60) && !desk->darkAt(mid(), 106); };
  auto wingsShow = [&] { return paneGone() && desk->darkAt(mid() - 170, 12) && desk->darkAt(mid() + 170, 12); };
  ASSERT_TRUE(DesktopDriver::waitFor(wingsShow, kChange)) << "no saved wings";
  EXPECT_TRUE(screenAtRest(300, 200)) << "the saved wings never came to rest";
  desk->screenshot("launched-jot-saved", 200, "notes");
  // Then the panel folds back into the notch by itself.
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return !windowNamed("Halvo jot"); }, kChange)) << "the panel never folded";
  ASSERT_TRUE(halvo.running());
  ASSERT_TRUE(halvo.endWith(SIGTERM));
}

}  // namespace
}  // namespace halvo
