/*
 * Walks the applications folders in order of precedence and parses each .desktop file into an
 * entry, held in memory by id and by window class. The disk is touched only by read(), so later
 * lookups see the state at that time. execQuoted stands apart and prepares an argument for an Exec
 * line.
 */
#include "platform/DesktopEntries.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace halvo::platform {

std::vector<std::filesystem::path> DesktopEntries::folders() {
  std::vector<std::filesystem::path> dirs;
  const char* home = std::getenv("XDG_DATA_HOME");
  const char* user = std::getenv("HOME");
  if (home && *home) dirs.emplace_back(home);
  else if (user && *user) dirs.emplace_back(std::filesystem::path(user) / ".local/share");
  const char* data = std::getenv("XDG_DATA_DIRS");
  std::string list = data && *data ? data : "/usr/local/share:/usr/share";
  // Empty parts are skipped: "/a::/b" gives /a and /b. After the last part, at becomes size + 1,
  // which ends the loop.
  for (std::size_t at = 0; at <= list.size();) {
    const auto end = std::min(list.find(':', at), list.size());
    if (end > at) dirs.emplace_back(list.substr(at, end - at));
    at = end + 1;
  }
  for (auto& dir : dirs) dir /= "applications";
  return dirs;
}

DesktopEntries DesktopEntries::read() {
  DesktopEntries out;
  for (const auto& apps : folders()) {
    std::error_code ec;
    // A folder that is missing or cannot be opened sets ec, so its walk is skipped and the next
    // folder still gets its turn.
    for (std::filesystem::recursive_directory_iterator it(apps, ec), last; !ec && it != last; it.increment(ec)) {
      if (it->path().extension() != ".desktop") continue;
      auto rel = std::filesystem::relative(it->path(), apps, ec).string();
      if (ec) break;
      std::replace(rel.begin(), rel.end(), '/', '-');
      AppEntry e;
      // Drops the 8 characters of ".desktop": kde/viewer.desktop has become kde-viewer.desktop and
      // ends as kde-viewer.
      e.id = rel.substr(0, rel.size() - 8);
      if (out.byID.contains(e.id)) continue;
      std::ifstream in(it->path());
      std::string line, wmClass;
      bool main = false;
      while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Any other group header switches main off, so the Name and Exec of an action group do not
        // overwrite the entry's own.
        if (!line.empty() && line.front() == '[') main = line == "[Desktop Entry]";
        else if (main && line.starts_with("Name=")) e.name = line.substr(5);
        else if (main && line.starts_with("Icon=")) e.icon = line.substr(5);
        else if (main && line.starts_with("Exec=")) e.exec = line.substr(5);
        else if (main && line.starts_with("StartupWMClass=")) wmClass = line.substr(15);
      }
      if (!wmClass.empty()) out.idOfClass.emplace(wmClass, e.id);
      out.byID.emplace(e.id, std::move(e));
    }
  }
  return out;
}

std::optional<AppEntry> DesktopEntries::entry(const std::string& id) const {
  const auto it = byID.find(id);
  if (it == byID.end()) return std::nullopt;
  return it->second;
}

std::string execQuoted(std::string_view argument) {
  std::string out = "\"";
  for (char c : argument) {
    // For example, 5% $x comes out as "5%% \$x", quotes included.
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

}  // namespace halvo::platform
