/*
 * Turns a file, a file name or a desktop entry's icon into a picture, using GIO's icon names and a
 * search of the icon-theme folders. The picture functions gather candidate names,
 * IconTheme::lookup settles on one icon file, and pictureAtSize reads that file at the asked size.
 * Parsed theme indexes sit in one map shared by every IconTheme under indexMutex, so after the
 * first lookup a theme costs only the tests for icon files. A folder without an index is not
 * remembered and is looked at again next time.
 */
#include "platform/FileIconTheme.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/DesktopSettings.hpp"

namespace halvo::platform {

namespace {

namespace fs = std::filesystem;

// What a theme folder's index.theme says of one of its folders.
struct ThemeDir {
  std::string path;
  enum class Type { fixed, scalable, threshold } type = Type::threshold;
  // readIndex sets minSize and maxSize to size when the index leaves them out, so a scalable
  // folder without them fits its own size alone.
  int size = 0, minSize = 0, maxSize = 0, threshold = 2;
  // How far the folder's icons are from `pixels` (0: made for it).
  int distance(int pixels) const {
    // A threshold folder of size 48 with threshold 2 serves 46 to 50 at distance 0. For 32 pixels
    // it is 48 - 2 - 32 = 14 away, and for 64 it is 64 - 48 - 2 = 14 away.
    switch (type) {
      case Type::fixed: return std::abs(size - pixels);
      case Type::scalable:
        if (pixels < minSize) return minSize - pixels;
        if (pixels > maxSize) return pixels - maxSize;
        return 0;
      case Type::threshold:
        if (pixels < size - threshold) return size - threshold - pixels;
        if (pixels > size + threshold) return pixels - size - threshold;
        return 0;
    }
    // Reached only for a value outside the enum. inTheme takes only distances below INT_MAX, so
    // such a folder is never chosen.
    return INT_MAX;
  }
};

struct ThemeIndex {
  std::vector<ThemeDir> dirs;
  std::vector<std::string> inherits;
};

// Empty items are dropped, so "a,,b," gives two names. Spaces around a comma stay part of the
// name.
std::vector<std::string> splitList(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string item; std::getline(in, item, ',');)
    if (!item.empty()) out.push_back(item);
  return out;
}

// Reads leading digits, so "48px" gives 48. No digits, zero, a negative or anything from 100000 up
// gives the fallback, which also keeps the cast within an int.
int number(const std::string& s, int fallback) {
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  return end != s.c_str() && v > 0 && v < 100000 ? static_cast<int>(v) : fallback;
}

// All sections are gathered before any is used, because the "Directories" list names sections that
// come further down the file.
ThemeIndex readIndex(const fs::path& file) {
  std::ifstream in(file);
  std::map<std::string, std::map<std::string, std::string>> sections;
  std::string section;
  for (std::string line; std::getline(in, line);) {
    // getline leaves the CR of a CRLF file, which would keep a "[section]" line from being
    // recognised and would stick to the values.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    sections[section][line.substr(0, eq)] = line.substr(eq + 1);
  }
  ThemeIndex index;
  auto& top = sections["Icon Theme"];
  index.inherits = splitList(top["Inherits"]);
  for (const auto& d : splitList(top["Directories"])) {
    auto& keys = sections[d];
    ThemeDir dir;
    dir.path = d;
    dir.size = number(keys["Size"], 0);
    // Without a usable size no distance can be worked out, so the folder is left out of the
    // search.
    if (dir.size == 0) continue;
    dir.minSize = number(keys["MinSize"], dir.size);
    dir.maxSize = number(keys["MaxSize"], dir.size);
    dir.threshold = number(keys["Threshold"], 2);
    const auto& type = keys["Type"];
    dir.type = type == "Fixed" ? ThemeDir::Type::fixed : type == "Scalable" ? ThemeDir::Type::scalable
                                                                             : ThemeDir::Type::threshold;
    index.dirs.push_back(std::move(dir));
  }
  return index;
}

// Parsed index files, per theme folder, for the life of the process.
std::mutex indexMutex;
// Never destroyed: the icon queue's worker may still be reading a theme as the process exits.
std::map<std::string, ThemeIndex>& indexCache() {
  static auto* cache = new std::map<std::string, ThemeIndex>();
  return *cache;
}

// The pointer outlives the lock because entries are never changed or erased and a std::map does
// not move its nodes on insertion. The lock is held during parsing, so two threads do not parse
// the same index twice.
const ThemeIndex* indexOf(const fs::path& themeDir) {
  std::error_code ec;
  const auto file = themeDir / "index.theme";
  std::lock_guard lock(indexMutex);
  auto& cache = indexCache();
  auto it = cache.find(themeDir.string());
  if (it == cache.end()) {
    if (!fs::is_regular_file(file, ec)) return nullptr;
    it = cache.emplace(themeDir.string(), readIndex(file)).first;
  }
  return &it->second;
}

// These names become parts of paths, so one with a slash, "." or ".." is refused before it can
// lead out of the theme folders. Names ending in "-symbolic" are passed over, and lookup goes on
// to the next candidate.
bool usableName(const std::string& n) {
  return !n.empty() && n.find('/') == std::string::npos && n != "." && n != ".." &&
         !(n.size() > 9 && n.ends_with("-symbolic"));
}

}  // namespace

IconTheme::IconTheme(std::string theme, std::vector<std::string> bases)
    : theme_(std::move(theme)), bases_(std::move(bases)) {}

IconTheme IconTheme::desktop(const DesktopSettings& settings) {
  std::vector<std::string> bases;
  const char* home = std::getenv("HOME");
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  // XDG_DATA_HOME replaces ~/.local/share instead of adding to it. The order of the bases is their
  // precedence: the user's folders come before the system's.
  if (dataHome && *dataHome) bases.push_back(std::string(dataHome) + "/icons");
  else if (home && *home) bases.push_back(std::string(home) + "/.local/share/icons");
  if (home && *home) bases.push_back(std::string(home) + "/.icons");
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  std::string dirs = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
  std::stringstream in(dirs);
  for (std::string d; std::getline(in, d, ':');)
    if (!d.empty()) bases.push_back(d + "/icons");
  auto theme = settings.string("org.gnome.desktop.interface", "icon-theme").value_or("hicolor");
  if (theme.empty() || !usableName(theme)) theme = "hicolor";
  return IconTheme(std::move(theme), std::move(bases));
}

// The first base with an index for the theme decides alone; parents named by an index in a later
// base are not added.
std::vector<std::string> IconTheme::inherits(const std::string& theme) const {
  for (const auto& b : bases_)
    if (const auto* index = indexOf(fs::path(b) / theme)) return index->inherits;
  return {};
}

std::optional<std::string> IconTheme::inTheme(const std::string& theme, const std::string& name, int pixels) const {
  // The first index.theme found names the theme's folders; its icons may sit in those
  // folders under any base folder (the user's own icon folder usually has no index).
  const ThemeIndex* index = nullptr;
  for (const auto& b : bases_)
    if ((index = indexOf(fs::path(b) / theme))) break;
  if (!index) return std::nullopt;
  std::optional<std::string> best;
  int bestDistance = INT_MAX;
  std::error_code ec;
  // Only a smaller distance replaces the best hit, so of two equally near folders the one listed
  // first wins, and folders that cannot win cost no disk access.
  for (const auto& dir : index->dirs) {
    const int d = dir.distance(pixels);
    if (d >= bestDistance) continue;
    for (const auto& b : bases_) {
      bool found = false;
      for (const char* ext : {".png", ".svg"}) {
        const auto file = fs::path(b) / theme / dir.path / (name + ext);
        if (fs::is_regular_file(file, ec)) {
          best = file.string();
          // Lowered only once a file is found, so a near folder that lacks the icon does not hide
          // a farther one that has it.
          bestDistance = d;
          found = true;
          break;
        }
      }
      if (found) break;
    }
  }
  return best;
}

std::optional<std::string> IconTheme::lookup(const std::vector<std::string>& names, int pixels) const {
  // The named theme and what it inherits, then hicolor, each tried for every name.
  std::vector<std::string> order{theme_};
  // The list grows while it is walked, which adds parents level by level. The duplicate test ends
  // circles of themes that inherit each other, and the limit of 12 stops further expansion.
  for (std::size_t i = 0; i < order.size() && order.size() < 12; ++i)
    for (const auto& parent : inherits(order[i]))
      if (usableName(parent) && std::find(order.begin(), order.end(), parent) == order.end()) order.push_back(parent);
  if (std::find(order.begin(), order.end(), "hicolor") == order.end()) order.push_back("hicolor");
  // Names go outside and themes inside: a specific name found only in hicolor beats a generic name
  // that the chosen theme has.
  for (const auto& name : names) {
    if (!usableName(name)) continue;
    for (const auto& theme : order)
      if (auto hit = inTheme(theme, name, pixels)) return hit;
  }
  std::error_code ec;
  // Tried only after every name has failed in every theme. This folder has no sizes, so `pixels`
  // plays no part.
  for (const auto& name : names) {
    if (!usableName(name)) continue;
    for (const char* ext : {".png", ".svg"}) {
      const fs::path pixmap = fs::path("/usr/share/pixmaps") / (name + ext);
      if (fs::is_regular_file(pixmap, ec)) return pixmap.string();
    }
  }
  return std::nullopt;
}

std::vector<std::string> fileIconNames(const std::string& path) {
  std::vector<std::string> names;
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_ICON, G_FILE_QUERY_INFO_NONE, nullptr, &error);
  if (error) g_error_free(error);
  if (info) {
    // The icon belongs to `info`, so the names are copied out before `info` is released.
    if (GIcon* icon = g_file_info_get_icon(info); icon && G_IS_THEMED_ICON(icon))
      if (const gchar* const* list = g_themed_icon_get_names(G_THEMED_ICON(icon)))
        for (; *list; ++list) names.emplace_back(*list);
    g_object_unref(info);
  }
  g_object_unref(file);
  return names;
}

std::vector<std::string> fileTypeIconNames(const std::string& name) {
  std::vector<std::string> names;
  gboolean uncertain = FALSE;
  // By the name alone (nothing is read): a type the name does not give is plain data.
  gchar* guessed = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
  gchar* type = guessed && !g_content_type_is_unknown(guessed) ? guessed : g_content_type_from_mime_type("application/octet-stream");
  // `type` may be the same pointer as `guessed`; freeing the guess only when it was replaced frees
  // each string once.
  if (type != guessed) g_free(guessed);
  if (!type) return names;
  if (GIcon* icon = g_content_type_get_icon(type)) {
    if (G_IS_THEMED_ICON(icon))
      if (const gchar* const* list = g_themed_icon_get_names(G_THEMED_ICON(icon)))
        for (; *list; ++list) names.emplace_back(*list);
    g_object_unref(icon);
  }
  if (gchar* generic = g_content_type_get_generic_icon_name(type)) {
    if (std::find(names.begin(), names.end(), generic) == names.end()) names.emplace_back(generic);
    g_free(generic);
  }
  g_free(type);
  return names;
}

namespace {
std::optional<RgbaPicture> pictureOfFirstIcon(const std::vector<std::string>& names, int pixels, const IconTheme& theme) {
  if (pixels < 1 || names.empty()) return std::nullopt;
  const auto file = theme.lookup(names, pixels);
  if (!file) return std::nullopt;
  return pictureAtSize(*file, pixels, pixels);
}
}  // namespace

std::optional<RgbaPicture> fileTypeIconPicture(const std::string& name, int pixels, const IconTheme& theme) {
  if (pixels < 1) return std::nullopt;
  return pictureOfFirstIcon(fileTypeIconNames(name), pixels, theme);
}

std::optional<RgbaPicture> fileIconPicture(const std::string& path, int pixels, const IconTheme& theme) {
  if (pixels < 1) return std::nullopt;
  return pictureOfFirstIcon(fileIconNames(path), pixels, theme);
}

std::optional<RgbaPicture> appIconPicture(const std::string& icon, int pixels, const IconTheme& theme) {
  if (pixels < 1) return std::nullopt;
  // An absolute file that gives no picture falls through to the generic icon; its path is not
  // tried as a theme name.
  if (icon.starts_with('/'))
    if (auto picture = pictureAtSize(icon, pixels, pixels)) return picture;
  std::vector<std::string> names;
  if (!icon.empty() && !icon.starts_with('/')) names.push_back(icon);
  names.emplace_back(kGenericAppIconName);
  return pictureOfFirstIcon(names, pixels, theme);
}

}  // namespace halvo::platform

namespace halvo::platform {

bool fileNameIsPicture(const std::string& name) {
  gboolean uncertain = false;
  gchar* type = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
  if (!type) return false;
  gchar* mime = g_content_type_get_mime_type(type);
  // A failed conversion leaves `mime` null, which counts as no picture; g_free accepts null.
  const bool picture = mime && std::string_view(mime).starts_with("image/");
  g_free(mime);
  g_free(type);
  return picture;
}

}  // namespace halvo::platform
