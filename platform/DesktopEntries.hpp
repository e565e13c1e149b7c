#pragma once
// The installed desktop entries (the XDG data folders' applications/), by id: the path
// below applications/ with "/" as "-", without ".desktop"; the first folder wins.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvo::platform {

// What the program's entry says of it.
struct AppEntry {
  std::string id;
  std::string name;  // Name, empty when the entry has none
  std::string icon;  // Icon: a theme icon name or an absolute file; empty when none
  std::string exec;  // Exec: the command line that starts it, field codes kept; empty when none
  bool operator==(const AppEntry&) const = default;
};

struct DesktopEntries {
  std::map<std::string, AppEntry> byID;
  std::map<std::string, std::string> idOfClass;  // StartupWMClass to the entry's id

  // Reads $XDG_DATA_HOME (else ~/.local/share) then $XDG_DATA_DIRS (else
  // /usr/local/share:/usr/share). Touches the disk.
  static DesktopEntries read();
  // The "applications" folders read() walks, first wins.
  static std::vector<std::filesystem::path> folders();
  std::optional<AppEntry> entry(const std::string& id) const;
};

// One argument of an entry's Exec line: in double quotes with ", `, $ and \ escaped, and a
// % (which would start a field code) doubled.
std::string execQuoted(std::string_view argument);

}  // namespace halvo::platform
