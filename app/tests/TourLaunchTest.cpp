// The tour through the launched program: a new install's first run handing over to the
// tour, every step done by real X input (the opening chosen, open and close, a wheel page
// turn, a Home widget held and stretched, the sample file dragged onto the notch, the sample
// question answered) to You're set and Done; taken from the status menu and skipped to
// You're set; a quit in the middle of a new Mac's tour settled at the next launch; and one
// from a home whose name is not UTF-8.
#include "notch/FirstRunSession.hpp"
#include "notch/TourRecord.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

#include "app/tests/SettingsLaunchSupport.hpp"
#include "platform/Paths.hpp"
#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingKeys.hpp"
#undef Status  // Xlib's macro hides the tour record's

namespace halvo {
namespace {

// The autostart entry is where the desktop reads it (the launched program's
// $HOME/.config/autostart, no XDG_CONFIG_HOME being set), never under HALVO_HOME, and it
// starts this home.
::testing::AssertionResult startsThisHomeAtLogin(const std::filesystem::path& home) {
  const auto file = home / "user" / ".config" / "autostart" / "halvo.desktop";
  std::ifstream in(file);
  if (!in) return ::testing::AssertionFailure() << "no autostart entry at " << file;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.find("\nExec=env \"HALVO_HOME=" + home.string() + "\" ") == std::string::npos)
    return ::testing::AssertionFailure() << "the entry does not start this home:\n" << text;
  if (std::filesystem::exists(home / "autostart")) return ::testing::AssertionFailure() << "an entry under HALVO_HOME";
  return ::testing::AssertionSuccess();
}

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;

class TourLaunch : public test::SettingsLaunchSuite {
 protected:
  // The tour as the running program last stored it.
  std::optional<TourRecord> stored() const {
    platform::FileDefaultsStorage file(platform::UserDefaults::fileFor(platform::Paths(home.path)), nullptr);
    const auto dict = file.load();
    auto it = dict.find(std::string(TourRecord::kKey));
    if (it == dict.end()) return std::nullopt;
    return TourRecord::load(it->second, nullptr);
  }
  std::optional<platform::Bytes> storedData(const std::string& key) const {
    platform::FileDefaultsStorage file(platform::UserDefaults::fileFor(platform::Paths(home.path)), nullptr);
    const auto dict = file.load();
    auto it = dict.find(key);
    if (it == dict.end() || !it->second.asData()) return std::nullopt;
    return *it->second.asData();
  }
  bool tourAt(TourRecord::Status status, std::optional<TourStep> step = std::nullopt) const {
    const auto r = stored();
    return r && r->status == status && (!step || r->step == *step);
  }
  bool waitTour(TourRecord::Status status, std::optional<TourStep> step = std::nullopt) const {
    return DesktopDriver::waitFor([&] { return tourAt(status, step); }, kChange);
  }
  // The coach card's window, once it shows.
  Window coach() const {
    const Window w = windowNamed("Halvo tour");
    return mapped(w) ? w : 0;
  }
  // The open panel's lowest dark row, read just inside its right edge.
  int panelBottom(int halfWidth) const {
    const int x = desk->width() / 2 + halfWidth - 12;
    int y = 60;
    while (y < desk->height() - 1 && desk->darkAt(x, y + 1)) ++y;
    return y;
  }
  void wheel(unsigned button, int notches) {
    for (int i = 0; i < notches; ++i) {
      XTestFakeButtonEvent(desk->display(), button, True, CurrentTime);
      XTestFakeButtonEvent(desk->display(), button, False, CurrentTime);
      XSync(desk->display(), False);
      DesktopDriver::waitFor([] { return false; }, 15ms);
    }
  }
  // Away from the island, and a click on the program below when moving away is not enough.
  bool closeByMovingAway(const IslandProbe& island) {
    desk->moveTo(640, 600);
    if (DesktopDriver::waitFor([&] { return !island.open(); }, 4s)) return true;
    desk->clickAt(640, 600);
    return DesktopDriver::waitFor([&] { return !island.open(); }, kChange);
  }
  std::string ended(test::LaunchedHalvo& halvo) {
    (void)halvo.endWith(SIGTERM);
    return halvo.standardError();
  }
  // A Mac that ran Halvo before, launched, takes the tour from the status menu: the first
  // step's coach card shows.
  ::testing::AssertionResult tourFromTheMenu(StatusMenu& menu, const IslandProbe& island,
                                             std::unique_ptr<test::LaunchedHalvo>& halvo) {
    home.setDefaults({{"hasLaunchedBefore", true}, {Settings::openOnHoverKey, false}});
    if (auto watched = watchStatusItem(menu); !watched) return watched;
    halvo = launch();
    if (!DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch))
      return ::testing::AssertionFailure() << "the notch never closed after launch\n" << ended(*halvo);
    if (auto read = readMenu(menu); !read) return read;
    if (!menu.click("Take the tour")) return ::testing::AssertionFailure() << "no Take the tour in the menu";
    if (!waitTour(TourRecord::Status::running, TourStep::openClose))
      return ::testing::AssertionFailure() << "the tour did not start\n" << ended(*halvo);
    if (!DesktopDriver::waitFor([&] { return coach() != 0; }, kChange))
      return ::testing::AssertionFailure() << "no coach card\n" << ended(*halvo);
    return ::testing::AssertionSuccess();
  }
  // Steps 1 and 2 by their gestures: the notch clicked open and left to close, then a wheel
  // on the open notch turns its page. `shot` names the picture taken between them.
  ::testing::AssertionResult openCloseAndTurn(const IslandProbe& island, const std::string& shot) {
    if (auto opened = openIslandWithClick(island); !opened) return opened;
    if (!closeByMovingAway(island)) return ::testing::AssertionFailure() << "the notch did not close";
    if (!waitTour(TourRecord::Status::running, TourStep::pages))
      return ::testing::AssertionFailure() << "opening and closing did not do step 1";
    desk->screenshot(shot, 420, "tour");
    if (auto opened = openIslandWithClick(island); !opened) return opened;
    desk->moveTo(island.midX(), 150);
    for (int round = 0; round < 3; ++round) {
      wheel(7, 12);
      if (waitTour(TourRecord::Status::running, TourStep::editWidget)) return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the wheel turned no page";
  }

  // A new install's first launch, on a machine where Zeruzi Code is installed (a tool on
  // the PATH, outside the program's home): the first run finds it to connect.
  test::LaunchHome machine;
  std::unique_ptr<test::LaunchedHalvo> launchNewInstall() {
    const auto tool = machine.path / "zeruzi";
    std::ofstream(tool) << "#!/bin/sh\nexit 0\n";
    ::chmod(tool.c_str(), 0755);
    test::LaunchedHalvo::Options o{server->display, home.path};
    o.firstLaunch = test::LaunchedHalvo::Options::FirstLaunch::met;
    o.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    const char* path = std::getenv("PATH");
    std::string searched = machine.path.string();
    searched += ":";
    searched += path ? path : "/usr/bin:/bin";
    o.environment["PATH"] = searched;
    o.environment["SHELL"] = "/bin/sh";
    return std::make_unique<test::LaunchedHalvo>(std::move(o));
  }
  std::optional<platform::PlistValue> storedValue(const std::string& key) const {
    platform::FileDefaultsStorage file(platform::UserDefaults::fileFor(platform::Paths(home.path)), nullptr);
    const auto dict = file.load();
    auto it = dict.find(key);
    if (it == dict.end()) return std::nullopt;
    return it->second;
  }
  std::optional<FirstRunRecord> firstRun() const {
    const auto v = storedValue("firstRun.v1");
    const auto* bytes = v ? v->asData() : nullptr;
    if (!bytes) return std::nullopt;
    auto r = decodeFirstRunRecord(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    return r ? std::optional(*r) : std::nullopt;
  }
  bool storedTrue(std::string_view key) const { return storedValue(std::string(key)) == platform::PlistValue(true); }

  // The coach card's ground, and a button's white paper.
  static bool ground(unsigned px) {
    const int r = int((px >> 16) & 0xFF), g = int((px >> 8) & 0xFF), b = int(px & 0xFF);
    return std::abs(r - 20) < 10 && std::abs(g - 20) < 10 && std::abs(b - 22) < 10;
  }
  static bool paper(unsigned px) { return ((px >> 16) & 0xFF) > 0xD8 && ((px >> 8) & 0xFF) > 0xD8 && (px & 0xFF) > 0xD8; }
  // Runs of one screen row whose pixels pass `test`, each at least `least` long.
  std::vector<std::pair<int, int>> runsAt(int y, int x0, int x1, const std::function<bool(unsigned)>& test,
                                          int least) const {
    std::vector<std::pair<int, int>> out;
    int start = -1;
    for (int x = x0; x <= x1 + 1; ++x) {
      const bool on = x <= x1 && test(desk->pixelAt(x, y));
      if (on && start < 0) start = x;
      if (!on && start >= 0) {
        if (x - start >= least) out.emplace_back(start, x - 1);
        start = -1;
      }
    }
    return out;
  }
  // The middles of the buttons in the coach card's highest row of buttons over its footer
  // (the opening's choice; the sample file's row, with Show in Finder beside or under it),
  // left to right, read from their fills. Rows of buttons stand 26 to 32 pt tall; a line
  // of words above them is shorter and ends the search.
  std::vector<std::pair<int, int>> topButtonRow(const std::array<int, 4>& c) const {
    const int x0 = c[0] + 18, x1 = c[0] + c[2] - 18, above = c[1] + 130;
    const auto filled = [&](int y) { return countIn(x0, x1, y, y, [](unsigned px) { return !ground(px); }) > 30; };
    std::optional<std::pair<int, int>> row;  // its top and bottom
    for (int y = c[1] + c[3] - 50; y > above;) {  // from just over the footer's button
      while (y > above && !filled(y)) --y;
      const int bottom = y;
      while (y > above && filled(y)) --y;
      if (bottom - y < 22) break;
      row = std::make_pair(y + 1, bottom);
    }
    std::vector<std::pair<int, int>> out;
    if (!row) return out;
    for (auto [a, b] : runsAt(row->first + 6, x0, x1, [](unsigned px) { return !ground(px); }, 24))
      out.emplace_back((a + b) / 2, (row->first + row->second) / 2);
    return out;
  }
  // The sample question's Allow: the first white button from the card's top, right of the
  // middle (the done beat's white check stands in the middle): its middle.
  std::optional<std::pair<int, int>> allowButton(const std::array<int, 4>& c) const {
    for (int y = c[1] + 18; y < c[1] + c[3] - 60; ++y)
      for (auto [a, b] : runsAt(y, c[0] + 18, c[0] + c[2] - 18, paper, 20))
        if ((a + b) / 2 > c[0] + c[2] / 2 + 60) return std::make_pair((a + b) / 2, y + 12);
    return std::nullopt;
  }
  // The open panel stands still with its white main button drawn: its keys are ready.
  // `looping`: the card is the tour's offer, whose picture of a notch opening plays over and over.
  bool cardReady(int half, bool looping = false) const {
    const int mid = desk->width() / 2;
    const std::array<int, 4> picture = looping ? std::array<int, 4>{mid - half, mid + half, 38, 194} : std::array<int, 4>{1, 0, 1, 0};
    return settled(mid - half, mid + half, 0, 500, picture) && countIn(mid - half, mid + half, 40, 500, paper) > 400;
  }
  // Where You're set's Done takes a click: the middle of its white paper at the open panel's
  // lower right, once three looks in a row find the panel's bottom and the button in the same
  // place. Under load the top of the panel rests while its bottom still grows, and a point
  // worked out from that bottom lands on the row above the button.
  std::optional<std::pair<int, int>> youreSetDone(int half) const {
    const int x = desk->width() / 2 + half - 60;
    auto look = [&]() -> std::optional<std::array<int, 3>> {
      const int bottom = panelBottom(half);
      int lowest = -1, highest = -1;
      for (int y = bottom - 4; y > bottom - 90; --y) {
        const bool onPaper = countIn(x - 20, x + 20, y, y, paper) > 8;
        if (!onPaper && lowest >= 0) break;
        if (!onPaper) continue;
        if (lowest < 0) lowest = y;
        highest = y;
      }
      if (lowest < 0 || lowest - highest < 18) return std::nullopt;
      return std::array<int, 3>{x, (lowest + highest) / 2, bottom};
    };
    std::optional<std::array<int, 3>> last;
    int same = 0;
    const bool still = DesktopDriver::waitFor(
        [&] {
          rest(test::launchCap(150ms));
          auto now = look();
          same = now && now == last ? same + 1 : 0;
          last = now;
          return same >= 2;
        },
        kChange);
    if (!still) return std::nullopt;
    return std::make_pair((*last)[0], (*last)[1]);
  }
  // The card's column, a picture of it: differs once a key changed its face.
  std::size_t cardPrint(int half) const {
    const int mid = desk->width() / 2;
    return printOf(mid - half, mid + half, 0, 500);
  }
  // The card changed from `before`, came to rest and shows its white main button.
  bool cardChangedAndReady(int half, std::size_t before, bool looping = false) const {
    return DesktopDriver::waitFor([&] { return cardPrint(half) != before; }, kChange) && cardReady(half, looping);
  }
  bool coachSettled() const {
    const Window w = coach();
    if (!w) return false;
    const auto c = frameOf(w);
    return settled(c[0], c[0] + c[2] - 1, c[1], c[1] + c[3] - 1, coachPicture(c));
  }
  // The coach card's picture of its step, played over and over.
  static std::array<int, 4> coachPicture(const std::array<int, 4>& card) {
    return {card[0], card[0] + card[2] - 1, card[1] + 14, card[1] + 134};
  }
  void press(bool down) {
    XTestFakeButtonEvent(desk->display(), 1, down ? True : False, CurrentTime);
    XSync(desk->display(), False);
  }
  // The pointer carried from one point to another in small steps with the button held.
  void carry(int x0, int y0, int x1, int y1, int steps = 16) {
    for (int i = 1; i <= steps; ++i) {
      desk->moveTo(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
      rest(30ms);
    }
  }
  // While waiting on `done`, the pointer keeps stirring by a point around (x, y): hover
  // and drag targets hear motion, not a resting pointer.
  bool waitStirring(int x, int y, const std::function<bool()>& done, std::chrono::milliseconds cap = kChange) {
    int n = 0;
    return DesktopDriver::waitFor(
        [&] {
          desk->moveTo(x + (n++ % 2), y);
          rest(25ms);
          return done();
        },
        cap);
  }
  // Home's grid on the open notch: its left and top (the page column is 530 wide).
  int gridLeft() const { return desk->width() / 2 - 265 + 14; }
  static constexpr int kGridTop = 44;
  // The tour's blue ring just outside the left edge of Home's first widget: a thin blue
  // line with the panel's black beside it and the card's dark within (a blue card sliding
  // by during a page turn is blue on both sides).
  bool ringed() const {
    const auto blue = [](unsigned px) {
      return ((px >> 16) & 0xFF) < 70 && ((px >> 8) & 0xFF) > 100 && ((px >> 8) & 0xFF) < 170 && (px & 0xFF) > 200;
    };
    int rows = 0;
    for (int y = kGridTop + 30; y < kGridTop + 90; ++y)
      rows += blue(desk->pixelAt(gridLeft() - 2, y)) && desk->darkAt(gridLeft() - 7, y) && desk->darkAt(gridLeft() + 3, y);
    return rows > 40;
  }
};

// A new install from an empty home, as its person meets it: the first run builds Home and
// connects the agents it found, and its offer's Show me around starts the tour; every step
// is done by the gesture the coach card asks for; Done on You're set turns open at login on,
// takes the sample file away and leaves Home as it was before the tour.
TEST_F(TourLaunch, ANewInstallTakesTheTourByEveryRealGestureToDone) {
  StatusMenu menu;
  ASSERT_TRUE(watchStatusItem(menu));
  IslandProbe island{*desk};
  auto halvo = launchNewInstall();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << "no island was drawn";
  // The first run's card opens on its own; Return builds Home from the picks, Coding
  // agents among them, and the agents step finds Zeruzi Code: Return connects it, and
  // Return again goes on to the tour's offer.
  // The card is open once its black margin reaches down beside the picks: the middle of
  // the panel is a picked tile's grey once the tiles are in, dark only while they enter.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(desk->width() / 2 - 230, 150); }, kChange))
      << "no first-run card\n" << ended(*halvo);
  ASSERT_TRUE(cardReady(235)) << ended(*halvo);
  auto face = cardPrint(235);
  desk->chord({XK_Return});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return firstRun() && firstRun()->step == FirstRunStep::agents; }, kChange))
      << ended(*halvo);
  ASSERT_TRUE(cardChangedAndReady(235, face)) << "the agents step never stood on the card\n" << ended(*halvo);
  desk->screenshot("tour-0-first-run-agents", 520, "tour");
  face = cardPrint(235);
  desk->chord({XK_Return});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return storedTrue(Settings::answerPromptsOnNotch.key); }, kChange))
      << "Connect connected nothing\n" << ended(*halvo);
  ASSERT_TRUE(cardChangedAndReady(235, face)) << "the connected agent never showed on the card\n" << ended(*halvo);
  face = cardPrint(235);
  desk->chord({XK_Return});  // Continue
  ASSERT_TRUE(waitTour(TourRecord::Status::offered)) << ended(*halvo);
  const std::string before = savedHome();
  ASSERT_FALSE(before.empty()) << "the first run built no Home";
  ASSERT_TRUE(cardChangedAndReady(235, face, true)) << "the tour's offer never stood on the card\n" << ended(*halvo);
  desk->screenshot("tour-0-offer", 520, "tour");
  desk->chord({XK_Return});  // Show me around
  ASSERT_TRUE(waitTour(TourRecord::Status::running, TourStep::openClose)) << ended(*halvo);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return coach() != 0; }, kChange)) << "no coach card\n" << ended(*halvo);
  ASSERT_TRUE(coachSettled());
  desk->screenshot("tour-1-coach", 420, "tour");

  // Step 1: opening by clicking is picked on the card; the notch then opens and closes,
  // and in step 2 a wheel turns the page of the open notch.
  const auto choice = topButtonRow(frameOf(coach()));
  ASSERT_EQ(choice.size(), 2u) << "no Hovering and Clicking on the card";
  desk->clickAt(choice[1].first, choice[1].second);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return storedValue(std::string(Settings::openOnHoverKey)) == platform::PlistValue(false); }, kChange))
      << "Clicking chose nothing\n" << ended(*halvo);
  if (island.open()) {
    ASSERT_TRUE(closeByMovingAway(island));
  }
  ASSERT_TRUE(openCloseAndTurn(island, "tour-2-coach")) << ended(*halvo);

  // Step 3: back on Home the coach's blue ring marks the first widget; held, it arranges,
  // and its corner's grip pulled stretches it a size.
  bool onHome = false;
  for (int round = 0; round < 4 && !onHome; ++round) {
    wheel(6, 12);
    onHome = DesktopDriver::waitFor([&] { return ringed(); }, 3s);
  }
  ASSERT_TRUE(onHome) << "no ring on Home's first widget\n" << ended(*halvo);
  ASSERT_TRUE(settled(gridLeft() - 10, gridLeft() + 502, 0, kGridTop + 250));
  ASSERT_TRUE(ringed()) << "the ring went once the page stood";
  desk->screenshot("tour-3-ringed", 420, "tour");
  const std::string first = before.substr(0, before.find('}'));
  const char size = first.find(R"("size":"S")") != std::string::npos   ? 'S'
                    : first.find(R"("size":"L")") != std::string::npos ? 'L'
                                                                       : 'M';
  const int w = size == 'S' ? 118 : 246, h = size == 'L' ? 246 : 118;
  desk->moveTo(gridLeft() + 30, kGridTop + 59);
  rest(100ms);
  press(true);
  // Held until the page arranges: the header's Done shows.
  const int doneX = desk->width() / 2 + 265 - 14 - 30;
  const bool arranging = DesktopDriver::waitFor([&] { return countIn(doneX - 30, doneX + 30, 8, 28, paper) > 300; }, kChange);
  press(false);
  ASSERT_TRUE(arranging) << "the held widget arranged nothing\n" << ended(*halvo);
  // The corner's grip is taken once its white arc has grown in (the arranging cards rock,
  // so they never stand still).
  const auto gripAt = [&](int x, int y) { return countIn(x - 12, x + 12, y - 12, y + 12, paper) > 20; };
  const int gripX = gridLeft() + w - 15, gripY = kGridTop + h - 15;
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return gripAt(gripX, gripY); }, kChange))
      << "no grip on the widget's corner\n" << ended(*halvo);
  desk->moveTo(gripX, gripY);
  rest(100ms);
  press(true);
  // A small widget grows a column, a medium one a row, a large one gives its row back.
  const int middle = desk->width() / 2;
  const int toX = gripX + (size == 'S' ? 128 : 0), toY = gripY + (size == 'S' ? 0 : size == 'M' ? 128 : -128);
  carry(gripX, gripY, toX, toY);
  // The stretched frame shows under the pointer: its grip has come to the new corner.
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return gripAt(toX, toY); }, kChange)) << "the stretch showed no new size";
  // The panel grows with the grid: its foot, right of the rocking cards, stands once it has.
  EXPECT_TRUE(settled(middle + 254, middle + 262, 290, 559)) << "the stretched grid never came to rest";
  desk->screenshot("tour-3-stretching", 560, "tour");
  press(false);
  ASSERT_TRUE(waitTour(TourRecord::Status::running, TourStep::shelfDrop)) << first << "\n" << ended(*halvo);
  EXPECT_NE(savedHome(), before);
  // Done in the header ends the arranging, and Home goes back as it was: pressed once it
  // stands drawn.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return countIn(doneX - 30, doneX + 30, 8, 28, paper) > 300; }, kChange))
      << "the header's Done went\n" << ended(*halvo);
  ASSERT_TRUE(settled(doneX - 30, doneX + 30, 8, 28)) << "the header's Done never stood still";
  desk->clickAt(doneX, 18);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return savedHome() == before; }, kChange)) << savedHome();
  ASSERT_TRUE(closeByMovingAway(island));

  // Step 4: the sample file's row carried from the card onto the notch, let go on the
  // drop bay's Shelf tile.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return stored() && stored()->samplePath; }, kChange)) << ended(*halvo);
  const std::filesystem::path sample = *stored()->samplePath;
  EXPECT_TRUE(std::filesystem::exists(sample)) << sample;
  ASSERT_TRUE(coachSettled());
  desk->screenshot("tour-4-coach", 420, "tour");
  const auto row = topButtonRow(frameOf(coach()));
  ASSERT_FALSE(row.empty()) << "no sample file on the card";
  const int mid = desk->width() / 2;
  const auto [sx, sy] = row.front();
  desk->moveTo(sx, sy);
  rest(150ms);
  press(true);
  rest(150ms);
  carry(sx, sy, mid, 4, 20);
  const bool bay = waitStirring(mid, 4, [&] { return desk->darkAt(mid - 42, 52); });
  carry(mid, 4, mid - 42, 76, 8);
  // The bay's Shelf tile lights under the pointer: its ground turns from near black to grey.
  const auto shelfTileLit = [&] {
    return countIn(mid - 230, mid - 150, 40, 50, [](unsigned px) {
      const int r = int((px >> 16) & 0xFF), g = int((px >> 8) & 0xFF), b = int(px & 0xFF);
      return r > 34 && r < 56 && g > 34 && g < 56 && b > 34 && b < 56;
    }) > 600;
  };
  EXPECT_TRUE(waitStirring(mid - 42, 76, shelfTileLit)) << "the bay's Shelf tile never lit under the file";
  // The bay has stopped growing: its left edge, away from the dragged file, looks the same
  // over six stirs in a row.
  std::size_t bayEdge = 0;
  int sameStirs = 0;
  EXPECT_TRUE(waitStirring(mid - 42, 76, [&] {
    const auto now = printOf(mid - 290, mid - 240, 0, 150);
    sameStirs = now == bayEdge ? sameStirs + 1 : 0;
    bayEdge = now;
    return sameStirs >= 6;
  })) << "the drop bay never came to rest";
  desk->screenshot("tour-4-dropping", 420, "tour");
  press(false);
  ASSERT_TRUE(bay) << "no drop bay opened for the sample file\n" << ended(*halvo);
  ASSERT_TRUE(waitTour(TourRecord::Status::running, TourStep::agentCard)) << ended(*halvo);
  desk->moveTo(640, 600);

  // Step 5: the sample question's Allow.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return coach() && allowButton(frameOf(coach())); }, kChange))
      << "no Allow on the sample question\n" << ended(*halvo);
  ASSERT_TRUE(coachSettled());
  desk->screenshot("tour-5-coach", 420, "tour");
  const auto allow = allowButton(frameOf(coach()));
  ASSERT_TRUE(allow) << "no Allow on the sample question";
  desk->clickAt(allow->first, allow->second);
  ASSERT_TRUE(waitTour(TourRecord::Status::youreSet)) << ended(*halvo);
  EXPECT_EQ(stored()->outcome(TourStep::agentCard), TourOutcome::done);

  // You're set opens the notch; Done, with open at login ticked.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.open() && coach() == 0; }, kChange)) << ended(*halvo);
  ASSERT_TRUE(settled(mid - 290, mid + 290, 0, 300));
  desk->screenshot("tour-6-youre-set", 420, "tour");
  const auto done = youreSetDone(290);
  ASSERT_TRUE(done) << "You're set's Done never stood still\n" << ended(*halvo);
  desk->clickAt(done->first, done->second);
  ASSERT_TRUE(waitTour(TourRecord::Status::finished)) << ended(*halvo);
  EXPECT_EQ(stored()->ending, TourRecord::Ending::done);
  EXPECT_TRUE(startsThisHomeAtLogin(home.path));
  EXPECT_FALSE(std::filesystem::exists(sample)) << "the sample file stayed";
  EXPECT_EQ(savedHome(), before);

  // The status menu's "Take the tour" starts it again.
  ASSERT_TRUE(readMenu(menu));
  ASSERT_TRUE(menu.click("Take the tour"));
  ASSERT_TRUE(waitTour(TourRecord::Status::running, TourStep::openClose)) << ended(*halvo);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return coach() != 0; }, kChange)) << ended(*halvo);
  ASSERT_TRUE(coachSettled());
  desk->screenshot("tour-7-again", 420, "tour");
  const auto log = ended(*halvo);
  for (const char* said : {"Halvo tour: offered after the first run (",
                           "Halvo tour: opens by clicking (asked in step 1)",
                           "Halvo tour: step 1 (openClose) done by the notch opened and closed",
                           "Halvo tour: step 2 (pages) done by a page was turned",
                           "Halvo tour: step 3 (editWidget) done by a widget was stretched",
                           "Halvo tour: step 4 (shelfDrop) done by the sample file was dropped on the Shelf",
                           "Halvo tour: step 5 (agentCard) done by the sample's Allow (nothing reached a terminal)",
                           "Halvo tour: finished (done) with 5 done and 0 skipped in ", ": open at login turned on"})
    EXPECT_NE(log.find(said), std::string::npos) << said << "\n" << log;
}

TEST_F(TourLaunch, ATourFromTheMenuIsWalkedByRealGesturesToYoureSetAndDone) {
  StatusMenu menu;
  IslandProbe island{*desk};
  std::unique_ptr<test::LaunchedHalvo> halvo;
  ASSERT_TRUE(tourFromTheMenu(menu, island, halvo));
  const auto card = frameOf(coach());
  EXPECT_EQ(card[2], 320);
  EXPECT_EQ(card[1], 8);  // under the top of the screen
  // The card's own ground in its top padding.
  ASSERT_TRUE(DesktopDriver::waitFor(
      [&] {
        const unsigned px = desk->pixelAt(card[0] + 160, card[1] + 9);
        return ((px >> 16) & 0xFF) < 30 && ((px >> 16) & 0xFF) > 12 && (px & 0xFF) > 14 && (px & 0xFF) < 32;
      },
      kChange));
  desk->screenshot("tour-step-1", 420, "tour");

  // Step 1: the notch opens and closes; step 2: a wheel turns the page of the open notch.
  ASSERT_TRUE(openCloseAndTurn(island, "tour-step-2")) << ended(*halvo);
  EXPECT_EQ(stored()->outcome(TourStep::pages), TourOutcome::done);
  ASSERT_TRUE(closeByMovingAway(island));
  desk->screenshot("tour-step-3", 420, "tour");

  // Next on the coach card skips steps 3 and 4; Finish ends step 5, whose card had no
  // sample question to answer, and You're set opens the notch.
  for (TourStep next : {TourStep::shelfDrop, TourStep::agentCard}) {
    ASSERT_NE(coach(), 0u);
    ASSERT_TRUE(settled(frameOf(coach())[0], frameOf(coach())[0] + 319, 8, 200, coachPicture(frameOf(coach()))));
    const auto at = frameOf(coach());
    desk->clickAt(at[0] + 320 - 18 - 30, at[1] + at[3] - 34);
    ASSERT_TRUE(waitTour(TourRecord::Status::running, next)) << ended(*halvo);
    desk->screenshot(std::string("tour-step-") + std::to_string(number(next)), 420, "tour");
  }
  ASSERT_TRUE(settled(frameOf(coach())[0], frameOf(coach())[0] + 319, 8, 200, coachPicture(frameOf(coach()))));
  const auto at = frameOf(coach());
  desk->clickAt(at[0] + 320 - 18 - 30, at[1] + at[3] - 34);
  ASSERT_TRUE(waitTour(TourRecord::Status::youreSet)) << ended(*halvo);
  EXPECT_EQ(stored()->outcome(TourStep::editWidget), TourOutcome::skipped);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.open() && coach() == 0; }, kChange)) << ended(*halvo);
  ASSERT_TRUE(settled(desk->width() / 2 - 290, desk->width() / 2 + 290, 0, 300));
  desk->screenshot("tour-youre-set", 420, "tour");

  // Done, bottom right of the card.
  const auto done = youreSetDone(290);
  ASSERT_TRUE(done) << "You're set's Done never stood still\n" << ended(*halvo);
  desk->clickAt(done->first, done->second);
  ASSERT_TRUE(waitTour(TourRecord::Status::finished)) << "Done at " << done->second << "\n" << ended(*halvo);
  EXPECT_EQ(stored()->ending, TourRecord::Ending::done);

  // The menu takes it again, and ends it from there.
  ASSERT_TRUE(menu.click("Take the tour"));
  ASSERT_TRUE(waitTour(TourRecord::Status::running, TourStep::openClose)) << ended(*halvo);
  ASSERT_TRUE(menu.click("Take the tour"));  // now "End the tour", the same item
  ASSERT_TRUE(waitTour(TourRecord::Status::finished)) << ended(*halvo);
  const auto log = ended(*halvo);
  EXPECT_NE(log.find("Halvo tour: step 1 (openClose) done by the notch opened and closed"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo tour: step 2 (pages) done by a page was turned"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo tour: step 3 (editWidget) skipped by Next"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo tour: finished (done) with "), std::string::npos) << log;
  EXPECT_NE(log.find("left from the menu bar at step 1"), std::string::npos) << log;
}

TEST_F(TourLaunch, AQuitMidTourIsSettledAtTheNextLaunchAndDoneTurnsLoginOn) {
  const std::string before = R"([{"kind":"music","size":"M"},{"kind":"weather","size":"S"}])";
  const std::string stretched = R"([{"kind":"music","size":"L"},{"kind":"weather","size":"S"}])";
  const auto sample = platform::Paths(home.path).applicationSupport() / "Tour" / "Halvo sample.txt";
  std::filesystem::create_directories(sample.parent_path());
  std::ofstream(sample) << "A sample file from the Halvo tour.\n";
  auto r = TourRecord::at(TourRecord::Status::running, TourRecord::Kind::newMac, TourStep::shelfDrop, 8e8);
  r.outcomes = {{"openClose", TourOutcome::done}, {"pages", TourOutcome::done}, {"editWidget", TourOutcome::done}};
  r.homeBefore = TourRecord::HomeBefore{"home", platform::Bytes(before.begin(), before.end())};
  r.samplePath = sample.string();
  home.setDefaults({{"hasLaunchedBefore", true},
                    {Settings::openOnHoverKey, false},
                    {"spaces.v1.home", platform::PlistValue(platform::Bytes(stretched.begin(), stretched.end()))},
                    {std::string(TourRecord::kKey), platform::PlistValue(r.encode())}});
  IslandProbe island{*desk};
  auto halvo = launch();
  ASSERT_TRUE(waitTour(TourRecord::Status::youreSet)) << ended(*halvo);
  EXPECT_EQ(storedData("spaces.v1.home"), platform::Bytes(before.begin(), before.end()));
  EXPECT_FALSE(std::filesystem::exists(sample));
  EXPECT_EQ(stored()->outcome(TourStep::shelfDrop), TourOutcome::skipped);
  EXPECT_FALSE(stored()->homeBefore || stored()->samplePath);
  // You're set opens the notch on its own.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.open(); }, kChange)) << ended(*halvo);
  ASSERT_TRUE(settled(desk->width() / 2 - 290, desk->width() / 2 + 290, 0, 360));
  desk->screenshot("tour-youre-set-after-relaunch", 420, "tour");
  const auto done = youreSetDone(290);
  ASSERT_TRUE(done) << "You're set's Done never stood still\n" << ended(*halvo);
  desk->clickAt(done->first, done->second);
  ASSERT_TRUE(waitTour(TourRecord::Status::finished)) << "Done at " << done->second << "\n" << ended(*halvo);
  EXPECT_EQ(stored()->ending, TourRecord::Ending::done);
  EXPECT_TRUE(startsThisHomeAtLogin(home.path));
  const auto log = ended(*halvo);
  EXPECT_NE(log.find("Halvo tour: Home put back exactly as it was before the edit step (Halvo quit during the tour)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("; the tour ended there and You're set is owed"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo tour: finished (done) with 3 done and 2 skipped in "), std::string::npos) << log;
  EXPECT_NE(log.find(": open at login turned on"), std::string::npos) << log;
}

// A stored record edited by hand to name a file of the user's: the launch that settles the
// record forgets the path but deletes nothing, whether the tour had finished or was running.
TEST_F(TourLaunch, ARecordNamingAFileOfTheUsersNeverDeletesIt) {
  const auto documents = home.path / "Documents";
  std::filesystem::create_directories(documents);
  struct Case {
    const char* what;
    TourRecord record;
  };
  const std::vector<Case> cases{
      {"a finished tour", TourRecord::at(TourRecord::Status::finished, TourRecord::Kind::onRequest, TourStep::shelfDrop, 8e8)},
      {"a tour Halvo quit in", TourRecord::at(TourRecord::Status::running, TourRecord::Kind::newMac, TourStep::shelfDrop, 8e8)},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    const auto mine = documents / (std::string(c.what) + " report.txt");
    std::ofstream(mine) << "the user's own words";
    c.record.samplePath = mine.string();
    home.setDefaults({{"hasLaunchedBefore", true},
                      {Settings::openOnHoverKey, false},
                      {std::string(TourRecord::kKey), platform::PlistValue(c.record.encode())}});
    auto halvo = launch();
    const bool settled = DesktopDriver::waitFor([&] { return stored() && !stored()->samplePath; }, kLaunch);
    const auto log = ended(*halvo);
    EXPECT_TRUE(settled) << "the launch kept the record's path\n" << log;
    EXPECT_TRUE(std::filesystem::exists(mine)) << "the launch deleted " << mine << "\n" << log;
    const std::string line =
        "Halvo tour: the stored sample path " + mine.string() + " is not the tour's own sample; nothing was deleted";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line), log.rfind(line)) << "said more than once\n" << log;
    EXPECT_EQ(log.find("the sample file was taken off the Shelf and deleted"), std::string::npos) << log;
  }
}

// A home folder named in Latin-1 ("J\xF6rg", not UTF-8): the Shelf step makes its sample
// under it and stores where; quit there, the next launch still finds the sample to take away.
TEST_F(TourLaunch, AHomeWhoseNameIsNotUTF8StillHasItsSampleTakenAwayAfterAQuit) {
  struct Renamed {
    test::LaunchHome& home;
    std::filesystem::path was;
    ~Renamed() { home.path = was; }
  } renamed{home, home.path};
  home.path = renamed.was / "J\xF6rg";
  std::filesystem::create_directories(home.path);
  StatusMenu menu;
  IslandProbe island{*desk};
  std::unique_ptr<test::LaunchedHalvo> halvo;
  ASSERT_TRUE(tourFromTheMenu(menu, island, halvo));
  ASSERT_TRUE(openCloseAndTurn(island, "tour-latin-home-step-2")) << ended(*halvo);
  ASSERT_TRUE(closeByMovingAway(island));

  // Next skips the edit step; the Shelf step makes the sample.
  ASSERT_NE(coach(), 0u);
  ASSERT_TRUE(settled(frameOf(coach())[0], frameOf(coach())[0] + 319, 8, 200, coachPicture(frameOf(coach()))));
  const auto at = frameOf(coach());
  desk->clickAt(at[0] + 320 - 18 - 30, at[1] + at[3] - 34);
  ASSERT_TRUE(waitTour(TourRecord::Status::running, TourStep::shelfDrop)) << ended(*halvo);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return stored() && stored()->samplePath; }, kChange)) << ended(*halvo);
  const auto sample = platform::Paths(home.path).applicationSupport() / "Tour" / "Halvo sample.txt";
  EXPECT_EQ(*stored()->samplePath, sample.string());
  EXPECT_TRUE(std::filesystem::exists(sample)) << sample;
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return coachSettled(); }, kChange));
  desk->screenshot("tour-latin-home-shelf-step", 420, "tour");
  const auto first = ended(*halvo);

  // The tour left at the Shelf step ends at the next launch, and the sample goes with it.
  auto again = launch();
  ASSERT_TRUE(waitTour(TourRecord::Status::finished)) << first << "\n" << ended(*again);
  EXPECT_EQ(stored()->ending, TourRecord::Ending::left);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return !std::filesystem::exists(sample); }, kChange)) << sample;
  EXPECT_FALSE(stored()->samplePath);
  const auto log = ended(*again);
  EXPECT_EQ(log.find("terminate called"), std::string::npos) << log;
}

}  // namespace
}  // namespace halvo
