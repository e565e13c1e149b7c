#pragma once
// The Hosts screen of the hosts widget: the store's hosts as rows with a Connect button
// and their last result, notices for an unreadable hosts.json or ~/.ssh/config, the
// default terminal's chips, and in place of the list while the store holds a draft, the
// host form. Everything outside the notch goes through the environment's DevActs.
#include <memory>
#include <optional>
#include <string>

#include "features/hosts/HostsStore.hpp"
#include "kit/FocusIn.hpp"
#include "notch/modules/DevActs.hpp"
#include "ui/View.hpp"

namespace halvo {

class NotchViewModel;

struct HostsNotice {
  std::string sentence;
  ui::View body(ui::Ctx& ctx) const;
};

struct TerminalChips {
  ui::Binding<std::string> selection;  // "" is Default
  bool allowsDefault = false;
  std::function<bool(HostTerminal)> installed;
  ui::View body(ui::Ctx& ctx) const;
};

struct HostScreenRow {
  HostEntry entry;
  HostTerminal terminal = HostTerminal::terminal;
  std::optional<HostsReading::Feedback> feedback;
  std::function<void()> onEdit, onOpenConfig, onConnect;
  ui::View body(ui::Ctx& ctx) const;
};

struct HostForm {
  enum class Field { name, host, user, port, key, password };
  std::shared_ptr<HostsStore> store;
  FocusIn::Change change = FocusIn::Change::growing;
  // Whether this form pinned the panel open; none: a flag of its own.
  std::optional<ui::State<bool>> holds = std::nullopt;
  ui::View body(ui::Ctx& ctx) const;
};

struct HostsList {
  std::shared_ptr<HostsStore> store;
  ui::View body(ui::Ctx& ctx) const;
};

struct HostsScreenBody {
  std::shared_ptr<HostsStore> store;
  ui::View body(ui::Ctx& ctx) const;
};

// Over the environment's store; without one, over a scratch store of its own that never
// touches the user's hosts.
struct HostsScreen {
  ui::View body(ui::Ctx& ctx) const;
};

// A store over a folder of its own in the temp folder, for a view shown outside the
// launched application with no store handed to it; one for the process, so every such view
// shares its list, and it never reads or writes the user's own hosts.
std::shared_ptr<HostsStore> scratchHostsStore();

}  // namespace halvo
