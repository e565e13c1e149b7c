/*
 * Finds a MIME type by turning the globs2 files of several folders into one extension table and
 * trying a name's extensions against it. Folder order is precedence, so the personal folder is
 * listed before the system ones. dropMimeType builds its table once and keeps it for the process,
 * while dropMimeTypeIn reads the given folders again on every call. A name that ends in a slash or
 * has no dot gives an empty string.
 */
#include "drop/engine/DropMime.hpp"
#include "platform/UnicodeText.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace halvo {

namespace fs = std::filesystem;

namespace {

struct Glob {
  int weight = 0;
  std::string type;
  bool caseSensitive = false;
};

// "*.ext" globs only, keyed by the text after "*." (lower-cased unless case-sensitive);
// the first folder that names an extension wins, within it the highest weight.
struct GlobTable {
  std::map<std::string, Glob> byExtension;
  void read(const fs::path& folder, std::map<std::string, bool>& named) {
    // A folder without the file yields no lines and so adds nothing.
    std::ifstream in(folder / "mime" / "globs2");
    std::string line;
    std::map<std::string, Glob> here;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::vector<std::string> parts;
      std::stringstream fields(line);
      for (std::string part; std::getline(fields, part, ':');) parts.push_back(part);
      // A line such as 50:text/plain:*.txt splits into weight, type and glob, with optional flags
      // in fourth place; a glob of another shape is skipped.
      if (parts.size() < 3 || !parts[2].starts_with("*.")) continue;
      const std::string ext = parts[2].substr(2);
      if (ext.empty() || ext.find_first_of("*?[") != std::string::npos) continue;
      Glob glob{std::atoi(parts[0].c_str()), parts[1], parts.size() > 3 && parts[3].find("cs") != std::string::npos};
      const std::string key = glob.caseSensitive ? ext : platform::asciiLowered(ext);
      auto it = here.find(key);
      // On equal weights the earlier line stays.
      if (it == here.end() || glob.weight > it->second.weight) here[key] = glob;
    }
    for (auto& [key, glob] : here)
      if (!named.count(key)) {
        named[key] = true;
        byExtension[key] = glob;
      }
  }
  std::string lookup(std::string_view name) const {
    // The longest matching extension: "a.tar.gz" tries "tar.gz" first.
    for (std::size_t dot = name.find('.'); dot != std::string_view::npos; dot = name.find('.', dot + 1)) {
      const std::string_view ext = name.substr(dot + 1);
      if (ext.empty()) break;
      // Case-sensitive entries are tried first, with the name's own spelling: given a
      // case-sensitive C and a plain c in the table, x.C takes the first and x.c the second.
      if (auto it = byExtension.find(std::string(ext)); it != byExtension.end() && it->second.caseSensitive)
        return it->second.type;
      if (auto it = byExtension.find(platform::asciiLowered(ext)); it != byExtension.end() && !it->second.caseSensitive)
        return it->second.type;
    }
    return {};
  }
};

GlobTable tableOf(const std::vector<fs::path>& folders) {
  GlobTable table;
  std::map<std::string, bool> named;
  for (const auto& folder : folders) table.read(folder, named);
  return table;
}

}  // namespace

std::vector<fs::path> dropMimeDataFolders() {
  std::vector<fs::path> folders;
  // A variable set to nothing counts as unset; with neither variable there is no personal folder.
  if (const char* home = std::getenv("XDG_DATA_HOME"); home && *home) folders.emplace_back(home);
  else if (const char* user = std::getenv("HOME"); user && *user) folders.push_back(fs::path(user) / ".local" / "share");
  std::string dirs = "/usr/local/share:/usr/share";
  if (const char* set = std::getenv("XDG_DATA_DIRS"); set && *set) dirs = set;
  std::stringstream list(dirs);
  for (std::string dir; std::getline(list, dir, ':');)
    if (!dir.empty()) folders.emplace_back(dir);
  return folders;
}

std::string dropMimeTypeIn(std::string_view name, const std::vector<fs::path>& folders) {
  const std::string_view base = name.substr(name.rfind('/') == std::string_view::npos ? 0 : name.rfind('/') + 1);
  return tableOf(folders).lookup(base);
}

std::string dropMimeType(std::string_view name) {
  static std::once_flag once;
  static GlobTable table;
  // Concurrent first callers wait here until the table is built; afterwards it is only read, so
  // later changes to the folders or variables go unseen.
  std::call_once(once, [] { table = tableOf(dropMimeDataFolders()); });
  const std::string_view base = name.substr(name.rfind('/') == std::string_view::npos ? 0 : name.rfind('/') + 1);
  return table.lookup(base);
}

}  // namespace halvo
