#pragma once
// The players' programs as the desktop knows them (their desktop entries, through GIO):
// the known players that are installed and can be started, and a program's icon. Finding
// and starting a program is platform/AppFiles.hpp's. Main thread.
#include <optional>
#include <string>
#include <vector>

#include "music/MediaSnapshot.hpp"

namespace halvo {

struct LaunchablePlayer {
  std::string id;    // the desktop-entry id
  std::string name;  // its display name
  Artwork icon;
  std::string url;   // the desktop entry's file
  bool operator==(const LaunchablePlayer&) const = default;
};

// The installed programs of the fixed list (Music, then Spotify), each under its Linux
// desktop-entry ids.
std::vector<LaunchablePlayer> installedLaunchablePlayers();
// The program's icon: its icon file, or the icon theme's picture of its name (hicolor,
// pixmaps); none when neither is found or decodes.
Artwork appIconFor(const std::string& bundleID);

}  // namespace halvo
