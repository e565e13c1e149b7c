// Settings › Spaces and widgets in the launched program from an empty home: New space and
// Create with the field empty make "Space 4" and open the notch on its card, arranging; its
// editor renames it and its two-step delete removes it.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "app/tests/SpacesLaunchSupport.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;
using test::SpacesProbe;
using test::kSpacesPageX;
using test::kSpacesPageY;

class SpacesLaunch : public test::SpacesLaunchSuite {};

TEST_F(SpacesLaunch, NewSpaceFromAnEmptyFieldOpensTheNotchOnItAndItsEditorRenamesAndDeletesIt) {
  StatusMenu menu;
  ASSERT_TRUE(watchStatusItem(menu));
  IslandProbe island{*desk};
  auto halvo = launch();
  ASSERT_TRUE(readMenu(menu));
  const Window w = openSettings(menu);
  ASSERT_TRUE(w) << "no settings window: " << logOf(*halvo);
  ASSERT_TRUE(openSpacesPage(w)) << "not at Spaces";
  desk->screenshot("spaces-settings-list", desk->height());

  SpacesProbe probe;
  createSpace(w, probe, "spaces-new-space-editor");
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return holdsTitle("Space 4"); }, kChange)) << logOf(*halvo);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.open(); }, kChange)) << "the notch did not open: " << logOf(*halvo);
  rest(1200ms);
  desk->screenshot("spaces-new-space-on-the-notch", desk->height());
  // The new space's page, arranging with the gallery: the pages' header has its white Done pill.
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return test::whiteDonePill(*desk, island); }, kChange))
      << "the new space is not being arranged";
  // The notch stays up for arranging beside the window, where the space's editor is open.

  // Its editor under its row: a new name, then the two-step delete.
  const auto made = probe.modes.modes.peek().back();
  ASSERT_EQ(made.title, "Space 4");
  const auto nameField = probe.h->findAll(ui::test::byTypeName("SettingsField"));
  ASSERT_FALSE(nameField.empty());
  const auto f = nameField.back().frame();
  clickInWindow(w, {kSpacesPageX + f.midX(), kSpacesPageY + f.midY()});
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
