#pragma once
// Settings › About: the program's tile, name and version (with the newest release's date
// and headline when they are this version's), and every release's notes.
#include <optional>
#include <string>
#include <vector>

#include "desktop/ChangelogEntry.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct AboutBlock {
  std::string version;
  std::optional<ChangelogEntry> latest;  // the newest entry, if any
  bool operator==(const AboutBlock&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

struct ChangelogBlock {
  std::vector<ChangelogEntry> entries;  // newest first
  bool operator==(const ChangelogBlock&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
