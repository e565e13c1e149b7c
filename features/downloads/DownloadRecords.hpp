#pragma once
// The records of one read of the Downloads folder and the small helpers around them:
// what a partial file measures, how it is named on the notch, the finished file it left
// behind, and the words the watcher's log lines are made of. Plain values; no I/O here
// except in the reading functions of DownloadScan.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Clock.hpp"

namespace halvo::downloads {

using Date = platform::Clock::WallTime;

// A file's state on disk at one moment; also part of the saved hide list.
struct Mark {
  std::int64_t bytes = 0;
  std::optional<Date> modified{};
  bool operator==(const Mark&) const = default;
};

// What the notch shows of a download.
struct Download {
  std::string name{};
  std::int64_t bytesSoFar = 0;
  std::optional<std::int64_t> totalBytes{};
  std::optional<std::filesystem::path> file{};
  bool operator==(const Download&) const = default;
};

struct Partial {
  std::filesystem::path url{};
  Download download{};
  Mark mark{};
  bool operator==(const Partial&) const = default;
};

// The final file of a partial that has left.
struct Finished {
  std::filesystem::path file{};
  std::int64_t bytes = 0;
  std::optional<Date> modified{};
  bool operator==(const Finished&) const = default;
};

// The activity state of the face.
enum class State { running, paused, finished };

// The lower-cased last extension without its dot ("crdownload"); empty when none.
std::string lowerExtension(const std::filesystem::path& url);
// True for "download", "crdownload", "part" and "partial" (any case).
bool isPartialExtension(const std::filesystem::path& url);
// The last path component without its last extension; "Chrome download" for a
// ".crdownload" named "<unconfirmed word> <digits>".
std::string displayName(const std::filesystem::path& url);
// Each partial by its path; the first of a path wins.
std::map<std::string, Partial> partialsByPath(const std::vector<Partial>& partials);

// "2 s", "20 s", "2.5 s", "2 min".
std::string durationWords(double seconds);
// The system's text for an errno.
std::string errnoWords(int error);

// Seconds between 1970 and 1 January 2001, the saved dates' origin.
inline constexpr double kReferenceDateOffsetSeconds = 978'307'200;

}  // namespace halvo::downloads
