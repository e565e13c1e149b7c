// The Downloads folder: below $HALVO_HOME's root, and the DOWNLOAD entry of user-dirs.dirs.
#include <gtest/gtest.h>

#include "platform/Paths.hpp"

namespace halvo::platform {
namespace {

TEST(PathsDownloads, BelowTheRoot) { EXPECT_EQ(Paths("/h/t").downloads(), "/h/t/Downloads"); }

TEST(PathsDownloads, TheUserDirsEntry) {
  const std::filesystem::path home = "/home/ada";
  struct Case {
    const char* text;
    std::optional<std::filesystem::path> found;
  };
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

}  // namespace
}  // namespace halvo::platform
