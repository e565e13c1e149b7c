#pragma once
// The dashboard's hosts widget: how many SSH hosts there are and the first one's name when
// small, else the first three with their addresses and a connect arrow each; a connect's
// reply shows in its row for 4 seconds. Connects go through the developer actions, so
// outside the launched application they are refused.
#include <functional>
#include <memory>
#include <string>

#include "features/hosts/HostsStore.hpp"
#include "pager/WidgetKind.hpp"
#include "ui/View.hpp"

namespace halvo {

struct HostConnectArrow {
  std::string help;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

struct HostsWidget {
  static constexpr double kReplySeconds = 4;
  static constexpr std::size_t kRows = 3;
  WidgetSize size = WidgetSize::small;
  ui::View body(ui::Ctx& ctx) const;

  // "Hosts, 1 host" / "Hosts, 5 hosts".
  static std::string spoken(std::size_t count);
};

}  // namespace halvo
