// The Downloads folder: below $HALVO_HOME's root, and the DOWNLOAD entry of user-dirs.dirs;
// the Pictures folder likewise, from its own entry.
#include <gtest/gtest.h>

#include "platform/Paths.hpp"

namespace halvo::platform {
namespace {

TEST(PathsDownloads, BelowTheRoot) { EXPECT_EQ(Paths("/h/t").downloads(), "/h/t/Downloads"); }

// The parser takes the file's text and the home folder as arguments, so the cases need no real
// user-dirs.dirs.
TEST(PathsDownloads, TheUserDirsEntry) {
  const std::filesystem::path home = "/home/ada";
  struct Case {
    const char* text;
    // Unset means the text gives no usable folder, whether the entry is absent, commented out,
    // malformed or the home folder itself.
    std::optional<std::filesystem::path> found;
  };
  // A leading $HOME becomes the given home, so "$HOME/Downloads" gives /home/ada/Downloads, while
  // an absolute path stands as written. Blanks before the name and a missing last newline are
  // accepted.
  const std::vector<Case> cases = {
      {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/ada/Downloads"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"", "/home/ada/Téléchargements"},
      {"XDG_DOWNLOAD_DIR=\"/srv/in\"\n", "/srv/in"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", std::nullopt},  // turned off
      {"XDG_DOWNLOAD_DIR=relative\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"elsewhere\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"$HOME/unclosed\n", std::nullopt},
      {"#XDG_DOWNLOAD_DIR=\"/no\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"/a\"\nXDG_DOWNLOAD_DIR=\"/b\"\n", "/b"},  // the last one counts
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Paths::userDownloadsEntry(c.text, home), c.found) << c.text;
}

TEST(PathsPictures, ItsOwnEntryAndBelowTheTestsHome) {
  const std::filesystem::path home = "/home/ada";
  const std::string text = "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
  // The third argument is the middle of the entry's name: PICTURES selects XDG_PICTURES_DIR, even
  // though the DOWNLOAD entry comes first in the text.
  EXPECT_EQ(Paths::userDirectoryEntry(text, home, "PICTURES"), "/home/ada/Bilder");
  EXPECT_EQ(Paths::userDirectoryEntry(text, home, "DOWNLOAD"), "/home/ada/Downloads");
  EXPECT_EQ(Paths::userDirectoryEntry(text, home, "MUSIC"), std::nullopt);
  const auto root = Paths::halvoHome();
  // Must be an ASSERT: root is dereferenced below, which is undefined when it is empty.
  ASSERT_TRUE(root) << "tests run with $HALVO_HOME set";
  EXPECT_EQ(Paths::userPictures(), *root / "Pictures");
}

}  // namespace
}  // namespace halvo::platform
