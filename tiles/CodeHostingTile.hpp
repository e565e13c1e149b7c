#pragma once
// The code hosting module's tile: the open pull requests with their CI state, a count and a
// combined dot at 1×1, the first two as rows wider. It owns its monitor, refreshing only
// while it is shown and not behind an open module.
#include <string>
#include <variant>

#include "pager/SeatGrid.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "ui/View.hpp"

namespace halvo {

struct CIDot {
  CodeHostMonitor::CIState ci = CodeHostMonitor::CIState::none;
  static ui::Color colour(CodeHostMonitor::CIState ci);
  ui::View body(ui::Ctx& ctx) const;
};

struct CodeHostingTile {
  struct List {
    int count = 0;
    CodeHostMonitor::CIState ci = CodeHostMonitor::CIState::none;
    bool operator==(const List&) const = default;
  };
  struct NoneOpen {
    bool operator==(const NoneOpen&) const = default;
  };
  struct Checking {
    bool operator==(const Checking&) const = default;
  };
  struct NoToken {
    bool operator==(const NoToken&) const = default;
  };
  struct Unavailable {
    std::string message;
    bool operator==(const Unavailable&) const = default;
  };
  using Summary = std::variant<List, NoneOpen, Checking, NoToken, Unavailable>;

  TileSize size;
  // Tests hand one in; else the tile makes its own on first build.
  std::shared_ptr<CodeHostMonitor> given;
  ui::View body(ui::Ctx& ctx) const;

  static CodeHostMonitor::CIState aggregateCI(const std::vector<CodeHostMonitor::PR>& prs);
  static Summary summary(const CodeHostMonitor::LoadState& state, const std::vector<CodeHostMonitor::PR>& prs);
  static std::string ciWord(CodeHostMonitor::CIState ci);
};

}  // namespace halvo
