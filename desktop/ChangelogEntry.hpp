#pragma once
// The built-in release history, newest first; an entry is known by its version.
#include <string>
#include <vector>

namespace halvo {

struct ChangelogEntry {
  std::string version;  // "6.6.0"
  std::string date;     // "Oct 22, 2026"
  std::string headline;
  std::vector<std::string> points;
  bool operator==(const ChangelogEntry&) const = default;

  static const std::vector<ChangelogEntry>& all();
};

}  // namespace halvo
