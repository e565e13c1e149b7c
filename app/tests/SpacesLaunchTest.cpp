// Settings › Spaces and widgets in the launched program from an empty home: New space and
// Create with the field empty make "Space 4" and open the notch on it for arranging; its
// editor renames it and its two-step delete removes it.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <limits>

#include "app/SettingsPane.hpp"
#include "app/tests/SettingsLaunchSupport.hpp"
#include "pager/SpacesStore.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/Controls.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

constexpr int rowY(int i) { return 81 + 31 * i + 15; }
constexpr int kSpacesRow = 3;  // General, Notch, Music, Spaces and widgets
constexpr int kPageX = 224, kPageY = 52, kPageWidth = 780 - 224;

ui::View topLeading(ui::View page) {
  const double inf = std::numeric_limits<double>::infinity();
  return ui::ScrollView(page.padding(ui::EdgeInsets{0, 22, 26, 22})
                            .frame(ui::FrameSpec().maxWidth(inf).alignment(ui::Alignment::topLeading())))
      .frame(ui::FrameSpec().maxWidth(inf).maxHeight(inf));
}

// The spaces page laid out offscreen as the window lays it, over stores like a fresh
// home's, so that a click in the window lands on the same control.
struct SpacesProbe {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  ModeStore modes{*defaults, [](const std::string&) {}};
  SpacesStore spaces{*defaults, modes, [](const std::string&) {}};
  SettingsServices services;
  std::unique_ptr<ui::test::Harness> h;
  SpacesProbe() {
    services.store = SettingsStore::make(*defaults, loop, [](const std::string&) {});
    services.modes = &modes;
    services.spaces = &spaces;
    h = std::make_unique<ui::test::Harness>(topLeading(ui::View(SettingsPane{SettingsSection::spaces, &services})),
                                            ui::Size{kPageWidth, 434});
    h->settle();
  }
  ui::Point at(const ui::test::Query& q) const {
    const auto f = h->get(q).frame();
    return {kPageX + f.midX(), kPageY + f.midY()};
  }
};

class SpacesLaunch : public test::SettingsLaunchSuite {
 protected:
  std::optional<std::vector<HalvoMode>> customModes() {
    platform::RunLoop loop;
    auto defaults = platform::UserDefaults::standard(platform::Paths(home.path), loop);
    const auto stored = defaults->object("modes.custom.v1");
    if (!stored || !stored->asData()) return std::nullopt;
    return decodeModes(std::string(stored->asData()->begin(), stored->asData()->end()));
  }
  bool holdsTitle(const std::string& title) {
    const auto list = customModes();
    return list && std::any_of(list->begin(), list->end(), [&](const HalvoMode& m) { return m.title == title; });
  }
  Window openSettings(StatusMenu& menu) {
    if (!menu.click("Settings\u2026")) return 0;
    if (!DesktopDriver::waitFor([&] { return mapped(settingsWindow()); }, kChange)) return 0;
    const Window w = settingsWindow();
    DesktopDriver::waitFor([&] { return rowSelected(w, test::kMusicRowY); }, kChange);
    return w;
  }
  void clickInWindow(Window w, ui::Point p) {
    auto f = frameOf(w);
    desk->clickAt(f[0] + static_cast<int>(p.x), f[1] + static_cast<int>(p.y));
    rest(400ms);
  }
  void typeText(const std::string& text) {
    for (char c : text) {
      desk->chord({static_cast<KeySym>(c)});
      rest(30ms);
    }
    rest(200ms);
  }
  std::string logOf(LaunchedHalvo& halvo) {
    halvo.endWith(SIGTERM);
    return halvo.standardError();
  }
};

TEST_F(SpacesLaunch, NewSpaceFromAnEmptyFieldOpensTheNotchOnItAndItsEditorRenamesAndDeletesIt) {
  StatusMenu menu;
  ASSERT_TRUE(watchStatusItem(menu));
  IslandProbe island{*desk};
  auto halvo = launch();
  ASSERT_TRUE(readMenu(menu));
  const Window w = openSettings(menu);
  ASSERT_TRUE(w) << "no settings window: " << logOf(*halvo);
  clickInWindow(w, {static_cast<double>(test::kRowX), static_cast<double>(rowY(kSpacesRow))});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return rowSelected(w, rowY(kSpacesRow)); }, kChange)) << "not at Spaces";
  desk->screenshot("spaces-settings-list", desk->height());

  SpacesProbe probe;
  clickInWindow(w, probe.at(ui::test::byId(ui::ViewId("row-new"))));
  probe.h->tap(ui::test::byId(ui::ViewId("row-new")));
  desk->screenshot("spaces-new-space-editor", desk->height());
  clickInWindow(w, probe.at(ui::test::byText("Create")));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return holdsTitle("Space 4"); }, kChange)) << logOf(*halvo);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.open(); }, kChange)) << "the notch did not open: " << logOf(*halvo);
  rest(1200ms);
  desk->screenshot("spaces-new-space-on-the-notch", desk->height());
  // Arranging: the page header's white Done pill right of the notch.
  auto donePill = [&] {
    int white = 0;
    for (int x = island.midX() + 120; x < island.midX() + 270; ++x) {
      const unsigned rgb = desk->pixelAt(x, 18);
      if (((rgb >> 16) & 0xFF) > 0xE0 && ((rgb >> 8) & 0xFF) > 0xE0 && (rgb & 0xFF) > 0xE0) ++white;
    }
    return white > 20;
  };
  EXPECT_TRUE(DesktopDriver::waitFor(donePill, kChange)) << "the new space is not being arranged";
  // The notch stays up for arranging beside the window, where the space's editor is open.

  // Its editor under its row: a new name, then the two-step delete.
  probe.h->tap(ui::test::byText("Create"));
  const auto made = probe.modes.modes.peek().back();
  ASSERT_EQ(made.title, "Space 4");
  const auto nameField = probe.h->findAll(ui::test::byTypeName("SettingsField"));
  ASSERT_FALSE(nameField.empty());
  const auto f = nameField.back().frame();
  clickInWindow(w, {kPageX + f.midX(), kPageY + f.midY()});
  desk->screenshot("spaces-name-field", desk->height());
  desk->chord({XK_End});
  for (int i = 0; i < 10; ++i) desk->chord({XK_BackSpace});
  typeText("gym");
  desk->screenshot("spaces-renaming", desk->height());
  desk->chord({XK_Return});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return holdsTitle("gym"); }, kChange)) << logOf(*halvo);
  desk->screenshot("spaces-renamed", desk->height());
  const auto remove = probe.at(ui::test::byText("Delete space"));
  clickInWindow(w, remove);
  desk->screenshot("spaces-delete-armed", desk->height());
  clickInWindow(w, remove);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !holdsTitle("gym"); }, kChange)) << logOf(*halvo);
  desk->screenshot("spaces-deleted", desk->height());
  logOf(*halvo);
}

}  // namespace
}  // namespace halvo
