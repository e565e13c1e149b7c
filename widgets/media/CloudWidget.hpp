#pragma once
// The dashboard's Cloud widget: the free space and a usage bar, this month's reading at the
// large size, the keep in progress and the newest kept items. A click opens the Cloud
// screen; files dropped on it are kept, and a keep that cannot start says why.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cloud/CloudActivity.hpp"
#include "cloud/CloudItemActs.hpp"
#include "cloud/CloudWire.hpp"
#include "pager/WidgetKind.hpp"
#include "ui/View.hpp"

namespace halvo {

struct CloudWidgetFace {
  struct State {
    enum class Kind { account, signedOut, asking };
    Kind kind = Kind::signedOut;
    std::optional<CloudWire::Me> me;  // account
    bool failed = false;              // account: the list's last load failed
    bool operator==(const State&) const = default;
  };
  // The keep in progress, or a kept item.
  struct Row {
    std::variant<CloudKeepProgress, CloudShelfItem> value;
    std::string id() const;
    bool operator==(const Row&) const = default;
  };
  struct Headline {
    std::string big, small;
    bool warn = false;
    bool operator==(const Headline&) const = default;
  };
  using Keep = std::function<void(std::vector<std::filesystem::path>)>;

  WidgetSize size = WidgetSize::small;
  State state;
  std::vector<CloudShelfItem> items;
  std::optional<CloudKeepProgress> keeping;
  std::optional<std::int64_t> retryAt;  // epoch milliseconds
  std::int64_t nowMs = 0;
  std::string zone;  // empty: this computer's
  std::function<void()> open;
  Keep keep;  // none while the page is being arranged

  static State stateOf(bool signedIn, const std::optional<CloudWire::Me>& me, bool listFailed);
  static Headline headlineOf(const State& state);
  // The keep first, then the kept items newest first without the one being kept.
  static std::vector<Row> rowsOf(const std::vector<CloudShelfItem>& items, const std::optional<CloudKeepProgress>& keeping);
  // What an empty list says: nothing kept yet, or when the list is asked again.
  static std::string emptyText(bool failed, std::optional<std::int64_t> retryAt, std::string_view zone);

  ui::View body(ui::Ctx& ctx) const;
};

// The rows that fit the height the area is given, and one line counting the rest; two
// rows until the area is measured.
struct CloudWidgetRows {
  static constexpr long long kFallbackRows = 2;
  std::vector<CloudWidgetFace::Row> rows;
  double rowHeight = 30;  // points
  std::function<ui::View(const CloudWidgetFace::Row&)> row;
  ui::View body(ui::Ctx& ctx) const;
};

struct CloudWidget {
  WidgetSize size = WidgetSize::small;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
