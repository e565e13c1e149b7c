// The installed desktop entries by id (Name, Icon, StartupWMClass from the main group),
// read from the XDG data folders, and an entry's icon through the icon theme.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "platform/DesktopEntries.hpp"
#include "platform/FileIconTheme.hpp"
#include "platform/Workspace.hpp"
#include "platform/tests/TempDir.hpp"

namespace halvo::platform {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// Sets the variables for the test's life and puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DesktopEntries, ReadsNameAndIconByIdFromTheDataFolders) {
  testing::TempDir dir;
  const auto user = dir / "user", first = dir / "first", second = dir / "second";
  write(user / "applications/org.gnome.Terminal.desktop",
        "[Desktop Entry]\nType=Application\nName=Terminal\nIcon=org.gnome.Terminal\nStartupWMClass=Gnome-terminal\n");
  // A later folder's entry of the same id loses to the user's.
  write(second / "applications/org.gnome.Terminal.desktop", "[Desktop Entry]\nName=Old Terminal\nIcon=old\n");
  write(first / "applications/gimp.desktop",
        "[Desktop Entry]\r\nName=GIMP\r\nIcon=/opt/gimp/gimp.png\r\n\r\n[Desktop Action new]\r\nName=New Window\r\nIcon=other\r\n");
  write(first / "applications/kde/org.kde.dolphin.desktop", "[Desktop Entry]\nName=Dolphin\nIcon=system-file-manager\n");
  write(second / "applications/noname.desktop", "[Desktop Entry]\nExec=noname\n");
  write(second / "applications/readme.txt", "[Desktop Entry]\nName=Not an entry\n");
  ScopedEnv home("XDG_DATA_HOME", user.string());
  ScopedEnv dirs("XDG_DATA_DIRS", first.string() + "::" + second.string());
  const auto entries = DesktopEntries::read();

  struct Case {
    const char* id;
    std::optional<AppEntry> want;
  };
  const Case cases[] = {
      {"org.gnome.Terminal", AppEntry{"org.gnome.Terminal", "Terminal", "org.gnome.Terminal", ""}},
      {"gimp", AppEntry{"gimp", "GIMP", "/opt/gimp/gimp.png", ""}},  // an action's Name and Icon are not the app's
      {"kde-org.kde.dolphin", AppEntry{"kde-org.kde.dolphin", "Dolphin", "system-file-manager", ""}},
      {"noname", AppEntry{"noname", "", "", "noname"}},
      {"org.kde.dolphin", std::nullopt},  // a nested entry's id carries its folder
      {"readme", std::nullopt},
      {"org.example.Gone", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(entries.entry(c.id), c.want) << c.id;
  EXPECT_EQ(entries.idOfClass.at("Gnome-terminal"), "org.gnome.Terminal");

  // The in-memory desktop answers from the entries it is given.
  MemoryWorkspace workspace;
  EXPECT_EQ(workspace.appEntry("gimp"), std::nullopt);
  workspace.setEntries(entries);
  EXPECT_EQ(workspace.appEntry("gimp")->name, "GIMP");
}

const char* kSquare =
    "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><rect width='16' height='16' fill='%s'/></svg>";
std::string square(const char* fill) {
  // Built by appending: g++ 12 at -O3 takes a replace inside a short string for an overlapping copy.
  const std::string_view shape(kSquare);
  const auto at = shape.find("%s");
  std::string s(shape.substr(0, at));
  s += fill;
  s += shape.substr(at + 2);
  return s;
}

TEST(DesktopEntries, AnEntrysIconIsItsThemeNameOrItsFileElseTheGenericOne) {
  testing::TempDir dir;
  const auto base = dir / "icons";
  write(base / "Mine/index.theme", "[Icon Theme]\nName=Mine\nDirectories=scalable/apps\n\n"
                                   "[scalable/apps]\nSize=48\nMinSize=8\nMaxSize=512\nType=Scalable\n");
  write(base / "Mine/scalable/apps/org.gnome.Terminal.svg", square("#ff0000"));
  write(base / "Mine/scalable/apps/application-x-executable.svg", square("#0000ff"));
  write(dir / "own/gimp.svg", square("#00ff00"));
  const IconTheme theme("Mine", {base.string()});

  struct Case {
    std::string icon;
    int r, g, b;  // the middle pixel
  };
  const Case cases[] = {
      {"org.gnome.Terminal", 255, 0, 0},
      {(dir / "own/gimp.svg").string(), 0, 255, 0},
      {"", 0, 0, 255},                                   // no Icon
      {"no-such-icon", 0, 0, 255},                       // a name no theme has
      {(dir / "own/missing.svg").string(), 0, 0, 255},  // a file that is gone
  };
  for (const auto& c : cases) {
    const auto picture = appIconPicture(c.icon, 24, theme);
    ASSERT_TRUE(picture) << c.icon;
    EXPECT_EQ(picture->width, 24) << c.icon;
    const auto at = (std::size_t(12) * 24 + 12) * 4;
    EXPECT_EQ(picture->rgba[at], c.r) << c.icon;
    EXPECT_EQ(picture->rgba[at + 1], c.g) << c.icon;
    EXPECT_EQ(picture->rgba[at + 2], c.b) << c.icon;
  }
  // A theme without even the generic icon gives none.
  EXPECT_FALSE(appIconPicture("no-such-icon", 24, IconTheme("Empty", {(dir / "nothing").string()})));
}

// The XDG rule: the first index.theme of a theme names its folders, and an icon in one of
// those folders counts under any base folder. A user's own icon folder seldom has an index.
TEST(DesktopEntries, AnIconInTheUsersFolderIsFoundWithOrWithoutItsOwnIndex) {
  const std::string index = "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps,scalable/apps\n\n"
                            "[48x48/apps]\nSize=48\nType=Fixed\n\n"
                            "[scalable/apps]\nSize=48\nMinSize=8\nMaxSize=512\nType=Scalable\n";
  struct Case {
    const char* what;
    bool userIndex, systemIndex;
    bool found;
  } cases[] = {
      {"the user's folder has its own index", true, false, true},
      {"only the system's folder has the index", false, true, true},
      {"both have it", true, true, true},
      {"no folder says which folders the theme has", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const auto user = dir / "user/icons", system = dir / "system/icons";
    if (c.userIndex) write(user / "hicolor/index.theme", index);
    if (c.systemIndex) write(system / "hicolor/index.theme", index);
    write(user / "hicolor/scalable/apps/kitty.svg", square("#ff00ff"));
    write(system / "hicolor/scalable/apps/application-x-executable.svg", square("#0000ff"));
    const IconTheme theme("Adwaita", {user.string(), system.string()});
    const auto file = theme.lookup({"kitty"}, 48);
    EXPECT_EQ(file.has_value(), c.found);
    if (file) {
      EXPECT_EQ(*file, (user / "hicolor/scalable/apps/kitty.svg").string());
    }
  }
}

// Where a theme's folder of an icon's exact size is under another base, the nearer size wins
// over the first base's scalable one.
TEST(DesktopEntries, TheIconNearestInSizeWinsAcrossBaseFolders) {
  testing::TempDir dir;
  const auto user = dir / "user/icons", system = dir / "system/icons";
  write(system / "hicolor/index.theme",
        "[Icon Theme]\nName=Hicolor\nDirectories=16x16/apps,48x48/apps\n\n"
        "[16x16/apps]\nSize=16\nType=Fixed\n\n[48x48/apps]\nSize=48\nType=Fixed\n");
  write(user / "hicolor/16x16/apps/kitty.svg", square("#ff0000"));
  write(system / "hicolor/48x48/apps/kitty.svg", square("#00ff00"));
  const IconTheme theme("hicolor", {user.string(), system.string()});
  EXPECT_EQ(theme.lookup({"kitty"}, 48), (system / "hicolor/48x48/apps/kitty.svg").string());
  EXPECT_EQ(theme.lookup({"kitty"}, 16), (user / "hicolor/16x16/apps/kitty.svg").string());
}

}  // namespace
}  // namespace halvo::platform
