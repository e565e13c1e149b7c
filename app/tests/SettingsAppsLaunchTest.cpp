// The desktop's applications in the launched settings window, from an empty home: with a
// kitty entry and its icon in the XDG data folder, the Code space's row names kitty and its
// editor shows kitty's own icon, read through the icon theme.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/tests/SpacesLaunchSupport.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::kSpacesPageX;
using test::kSpacesPageY;
using test::SpacesProbe;

void writeAppsFixtureText(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// A magenta square no theme ships, so its pixels on screen can only be this icon's.
void writeAppsFixtureMagentaPng(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 48, 48);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 0, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png(s, file.c_str());
  cairo_surface_destroy(s);
}

bool isAppsFixtureMagenta(unsigned rgb) { return ((rgb >> 16) & 0xFF) > 200 && ((rgb >> 8) & 0xFF) < 90 && (rgb & 0xFF) > 200; }

class SettingsAppsLaunch : public test::SpacesLaunchSuite {
 protected:
  std::filesystem::path dataHome() const { return home.path / "data"; }
  std::filesystem::path systemData() const { return home.path / "system-data"; }
  void installKitty() {
    writeAppsFixtureText(dataHome() / "applications/kitty.desktop",
              "[Desktop Entry]\nType=Application\nName=kitty\nExec=kitty\nIcon=kitty\n");
    // As installed programs leave it: the icon in the user's own folder, which has no
    // index.theme; the theme's index is the system's.
    writeAppsFixtureText(systemData() / "icons/hicolor/index.theme",
              "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Fixed\n");
    writeAppsFixtureMagentaPng(dataHome() / "icons/hicolor/48x48/apps/kitty.png");
  }
  std::unique_ptr<test::LaunchedHalvo> launchWithData() {
    test::LaunchedHalvo::Options o{server->display, home.path};
    o.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    o.environment["XDG_DATA_HOME"] = dataHome().string();
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    o.environment["XDG_DATA_DIRS"] = systemData().string() + ":" + (dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
    return std::make_unique<test::LaunchedHalvo>(std::move(o));
  }
  // Where the ink of a line begins, left to right, between two page x's over its height.
  int inkStart(Window w, ui::Rect line, double fromX, double toX) {
    auto f = frameOf(w);
    const int y0 = f[1] + kSpacesPageY + static_cast<int>(line.minY()), y1 = f[1] + kSpacesPageY + static_cast<int>(line.maxY());
    const int x0 = f[0] + kSpacesPageX + static_cast<int>(fromX), x1 = f[0] + kSpacesPageX + static_cast<int>(toX);
    const unsigned ground = desk->pixelAt(x0, (y0 + y1) / 2);
    auto differs = [ground](unsigned rgb) {
      for (int shift : {16, 8, 0})
        if (std::abs(int((rgb >> shift) & 0xFF) - int((ground >> shift) & 0xFF)) > 40) return true;
      return false;
    };
    for (int x = x0; x < x1; ++x)
      for (int y = y0; y <= y1; ++y)
        if (differs(desk->pixelAt(x, y))) return x - f[0] - kSpacesPageX;
    return -1;
  }
};

TEST_F(SettingsAppsLaunch, WithKittyInstalledTheCodeSpaceNamesItAndItsEditorShowsItsIcon) {
  installKitty();
  StatusMenu menu;
  ASSERT_TRUE(watchStatusItem(menu));
  auto halvo = launchWithData();
  ASSERT_TRUE(readMenu(menu));
  const Window w = openSettings(menu);
  ASSERT_TRUE(w) << "no settings window: " << logOf(*halvo);
  ASSERT_TRUE(openSpacesPage(w)) << "not at Spaces";
  rest(600ms);
  desk->screenshot("settings-apps-spaces-kitty", desk->height());

  // The same page offscreen, once with kitty installed and once without: the Code row's
  // line, set against the row's trailing end, begins where the line naming kitty begins.
  const auto kitty = [](const std::string& id) -> std::optional<ModeAppEntry> {
    if (id == "kitty") return ModeAppEntry{"kitty", "kitty", "kitty"};
    return std::nullopt;
  };
  SpacesProbe named({}, kitty), bare;
  const auto row = named.h->get(ui::test::byId(ui::ViewId("row-code"))).frame();
  ASSERT_EQ(row, bare.h->get(ui::test::byId(ui::ViewId("row-code"))).frame()) << "the Code row moved between the pages";
  auto firstWordIn = [&row](const SpacesProbe& probe, const std::string& word) {
    for (const auto& node : probe.h->findAll(ui::test::byText(word)))
      if (row.contains({node.frame().midX(), node.frame().midY()})) return node.frame();
    return ui::Rect{};
  };
  const auto namedWord = firstWordIn(named, "When"), bareWord = firstWordIn(bare, "No");
  ASSERT_FALSE(namedWord.isEmpty()) << "no \"When kitty is in front\" offscreen";
  ASSERT_FALSE(bareWord.isEmpty()) << "no \"No app switches to it yet\" offscreen";
  // From past the row's title to the line's end.
  const int start = inkStart(w, namedWord, bareWord.minX() - 30, namedWord.maxX());
  ASSERT_GT(start, 0) << "no line drawn at the Code row";
  EXPECT_LT(std::abs(start - namedWord.minX()), std::abs(start - bareWord.minX()))
      << "the Code row's line begins at " << start << ", kitty's at " << namedWord.minX() << ", the bare one's at "
      << bareWord.minX();
  EXPECT_NEAR(start, namedWord.minX(), 4);

  // Its editor: kitty's chip with kitty's own icon.
  clickInWindow(w, named.at(ui::test::byId(ui::ViewId("row-code"))));
  auto f = frameOf(w);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return countIn(f[0] + kSpacesPageX, f[0] + f[2], f[1] + kSpacesPageY,
                                                          f[1] + f[3], isAppsFixtureMagenta) > 30; },
                                     kChange))
      << "kitty's icon never showed in the Code space's editor: " << logOf(*halvo);
  desk->screenshot("settings-apps-code-editor-kitty", desk->height());
  logOf(*halvo);
}

}  // namespace
}  // namespace halvo
