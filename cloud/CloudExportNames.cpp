#include "cloud/CloudExportNames.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "cloud/CloudText.hpp"
#include "platform/LocaleFormat.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

// Something is there. A path whose existence cannot be told (a folder without search
// permission, a file where a folder should be, a name too long) is the same for every
// candidate: counted as taken, the search for a free name never ended. It is free here, and
// the write into it fails with its own reason.
bool taken(const std::filesystem::path& path) {
  struct stat info{};
  return ::lstat(path.c_str(), &info) == 0 || errno == EOVERFLOW;
}

// The volume's label from the system's list of labelled devices.
std::optional<std::string> volumeLabel(const std::filesystem::path& folder) {
  struct stat of{};
  if (::stat(folder.c_str(), &of) != 0) return std::nullopt;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/disk/by-label", error)) {
    struct stat device{};
    if (::stat(entry.path().c_str(), &device) == 0 && S_ISBLK(device.st_mode) && device.st_rdev == of.st_dev) {
      // Labels are written with \x20-style escapes.
      std::string name = entry.path().filename().string(), out;
      for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
          out += static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16));
          i += 3;
        } else {
          out += name[i];
        }
      }
      return out;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string exportFolderName(std::int64_t nowMs, std::string_view timeZone) {
  return "Halvo Cloud " + platform::formatDatePattern(static_cast<double>(nowMs), "d MMM yyyy", "en_GB", timeZone).value_or("");
}

std::string cleanExportName(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '/') out += '-';
    else if (c != '\0') out += c;
  }
  // The cut also stays within what one path component may hold, on a character boundary.
  if (out.size() >= kCloudNameCutFromBytes) out = cloudGraphemePrefix(out, kCloudNameCutCharacters, kCloudNameMaxBytes);
  if (out.empty() || out == "." || out == "..") return "Untitled";
  return out;
}

std::vector<std::string> cleanRelativePath(std::string_view path) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t slash = path.find('/', at);
    std::string_view piece = path.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
    if (!piece.empty() && piece != "." && piece != "..") out.push_back(cleanExportName(piece));
    if (slash == std::string_view::npos) break;
    at = slash + 1;
  }
  return out;
}

std::string freeName(const std::filesystem::path& folder, std::string_view name) {
  std::string candidate(name);
  for (int n = 2; taken(folder / candidate); ++n) candidate = std::string(name) + " " + std::to_string(n);
  return candidate;
}

std::string uniqueFileName(std::string_view name, std::set<std::string>& used) {
  std::string candidate(name);
  if (used.contains(platform::lowercased(candidate))) {
    std::filesystem::path asPath{std::string(name)};
    std::string stem = asPath.stem().string();
    std::string extension = asPath.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    for (int n = 2;; ++n) {
      candidate = stem.empty() || extension.empty() ? std::string(name) + " " + std::to_string(n)
                                                    : stem + " " + std::to_string(n) + "." + extension;
      if (!used.contains(platform::lowercased(candidate))) break;
    }
  }
  used.insert(platform::lowercased(candidate));
  return candidate;
}

std::optional<CloudRoomFacts> roomFacts(const std::filesystem::path& folder) {
  struct statvfs room{};
  if (::statvfs(folder.c_str(), &room) != 0) return std::nullopt;
  CloudRoomFacts facts;
  facts.free = static_cast<std::int64_t>(room.f_bavail) * static_cast<std::int64_t>(room.f_frsize);
  struct stat of{}, root{};
  if (::stat(folder.c_str(), &of) == 0 && ::stat("/", &root) == 0) facts.startup = of.st_dev == root.st_dev;
  // A volume without a label is named by where it is mounted: the highest folder above the
  // chosen one that is still on its device.
  std::optional<std::string> name = volumeLabel(folder);
  if (!name && !facts.startup) {
    std::error_code error;
    std::filesystem::path at = std::filesystem::absolute(folder, error).lexically_normal();
    for (struct stat up{}; at.has_relative_path() && ::stat(at.parent_path().c_str(), &up) == 0 && up.st_dev == of.st_dev;)
      at = at.parent_path();
    if (!at.filename().empty()) name = at.filename().string();
  }
  facts.volume = name.value_or("this Mac");
  return facts;
}

std::optional<std::int64_t> fileSizeOnDisk(const std::filesystem::path& file) {
  struct stat info{};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::int64_t>(info.st_size);
}

CloudExportCost exportCost(const CloudWire::Me& me, std::int64_t nowMs, std::string_view timeZone) {
  if (!me.nextFreeExportAt || *me.nextFreeExportAt <= nowMs) {
    return {"Free. It doesn't count toward Read this month.",
            "One is free every 90 days: the next one is from " +
                formatDayFromEpochMs(nowMs + kCloudFreeExportEveryMilliseconds, timeZone) + ".",
            false};
  }
  return {"This one counts toward Read this month: " + formatByteCount(me.usage.keptBytes) + ".",
          "The next free one is from " + formatDayFromEpochMs(*me.nextFreeExportAt, timeZone) + ".", true};
}

}  // namespace halvo
