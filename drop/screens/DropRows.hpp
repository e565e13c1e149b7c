#pragma once
// The rows of the Drop home column: a section's head, the row of someone asking to add
// you (or a group inviting you), and the row of one timeline item, full or compact.
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "drop/model/DropActivity.hpp"
#include "drop/model/DropHue.hpp"
#include "ui/View.hpp"

namespace halvo {

class DropNav;
class DropStore;

namespace platform {
class RunLoop;
}

struct DropSectionHead {
  std::string title;
  std::optional<std::string> count;
  std::optional<std::pair<std::string, std::function<void()>>> action;
  ui::View body(ui::Ctx& ctx) const;
};

struct DropAskRow {
  DropHue hue = DropHue::gray;
  std::string name;  // what the disc shows
  bool isGroup = false;
  ui::View title;
  std::string line;
  bool warns = false;  // the sender's name reads like a friend's
  std::function<void()> open;
  ui::View body(ui::Ctx& ctx) const;
};

// One timeline item: its picture, title and line, and at most one control. A saved
// arrival also opens on a double click, through the store (which shows programs instead).
struct DropRow {
  DropRecentItem item;
  bool compact = false;
  DropStore* store = nullptr;
  DropNav* nav = nullptr;
  platform::RunLoop* loop = nullptr;  // where Save and Unsend run
  DropDate now{};
  // Shows a saved file in the file manager.
  std::function<void(const std::string&)> reveal;
  ui::View body(ui::Ctx& ctx) const;
};

// The arrival a double click on this item opens, if any.
std::optional<std::string> dropRowOpens(const DropRecentItem& item);

}  // namespace halvo
