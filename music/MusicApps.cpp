/*
 * Turns desktop-entry ids into display names, entry files and decoded icons through GIO. The
 * listing tries a player's ids in turn until one has an entry, then asks for the icon by that same
 * id, which looks the entry up a second time. Icons come from a file the entry names or from a
 * search of the data directories, and both ways end in one decoder whose null means no icon.
 */
#include "music/MusicApps.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <array>
#include <filesystem>

#include "music/ArtworkDecode.hpp"
#include "music/MprisReader.hpp"

namespace halvo {

namespace {

// The caller owns the reference returned and must unref it. "spotify" and "spotify.desktop" find
// the same entry; an id with a slash gives null, so a path never passes as an id.
GDesktopAppInfo* desktopInfo(const std::string& id) {
  if (id.empty() || id.find('/') != std::string::npos) return nullptr;
  const std::string desktop = id.ends_with(".desktop") ? id : id + ".desktop";
  return g_desktop_app_info_new(desktop.c_str());
}

Artwork decodeFile(const std::string& path) {
  auto bytes = readLocalArt(path);
  return bytes ? decodeArtwork(*bytes) : nullptr;
}

std::vector<std::string> iconRoots() {
  std::vector<std::string> roots;
  if (const char* home = g_get_user_data_dir()) roots.emplace_back(home);
  for (const char* const* d = g_get_system_data_dirs(); d && *d; ++d) roots.emplace_back(*d);
  return roots;
}

// The order of the roots outweighs size: a 48x48 icon in the user's data directory is taken before
// a 256x256 one in a system directory. A file that does not decode is passed over and the search
// goes on.
Artwork themedIcon(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return nullptr;
  static constexpr std::array sizes{"256x256", "128x128", "96x96", "64x64", "48x48", "scalable"};
  for (const auto& root : iconRoots()) {
    for (const char* size : sizes)
      for (const char* ext : {".png", ".svg"}) {
        const auto path = root + "/icons/hicolor/" + size + "/apps/" + name + ext;
        if (std::filesystem::is_regular_file(path))
          if (auto art = decodeFile(path)) return art;
      }
    const auto pixmap = root + "/pixmaps/" + name + ".png";
    if (std::filesystem::is_regular_file(pixmap))
      if (auto art = decodeFile(pixmap)) return art;
  }
  return nullptr;
}

}  // namespace

Artwork appIconFor(const std::string& bundleID) {
  GDesktopAppInfo* info = desktopInfo(bundleID);
  if (!info) return nullptr;
  Artwork out;
  // The icon is borrowed from `info`, so `info` is released only after the last use of it.
  if (GIcon* icon = g_app_info_get_icon(G_APP_INFO(info))) {
    if (G_IS_FILE_ICON(icon)) {
      if (char* path = g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon)))) {
        out = decodeFile(path);
        g_free(path);
      }
    } else if (G_IS_THEMED_ICON(icon)) {
      for (const char* const* n = g_themed_icon_get_names(G_THEMED_ICON(icon)); n && *n && !out; ++n) {
        const std::string name = *n;
        out = name.starts_with("/") ? decodeFile(name) : themedIcon(name);
      }
    }
  }
  g_object_unref(info);
  return out;
}

std::vector<LaunchablePlayer> installedLaunchablePlayers() {
  struct Known {
    const char* fallbackName;
    std::vector<std::string> ids;  // Music has no program here
  };
  const std::vector<Known> known{{"Music", {}}, {"Spotify", {"spotify", "com.spotify.Client", "spotify-client"}}};
  std::vector<LaunchablePlayer> out;
  for (const auto& k : known)
    for (const auto& id : k.ids) {
      GDesktopAppInfo* info = desktopInfo(id);
      if (!info) continue;
      LaunchablePlayer p;
      p.id = id;
      if (const char* n = g_app_info_get_display_name(G_APP_INFO(info))) p.name = n;
      // Runs until no ".app" is left; a name made of nothing else ends empty and takes the
      // fallback name.
      for (auto at = p.name.find(".app"); at != std::string::npos; at = p.name.find(".app")) p.name.erase(at, 4);
      if (p.name.empty()) p.name = k.fallbackName;
      if (const char* f = g_desktop_app_info_get_filename(info)) p.url = f;
      g_object_unref(info);
      p.icon = appIconFor(id);
      out.push_back(std::move(p));
      break;
    }
  return out;
}

}  // namespace halvo
