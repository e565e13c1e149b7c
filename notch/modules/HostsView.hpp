#pragma once
// The hosts page of the open notch: every host the store knows (saved, from ~/.ssh/config,
// the team's), a Connect pill per row with its feedback line for five seconds, the default
// terminal's chips at the foot, and, while the store holds a draft, the host editor.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/hosts/HostsStore.hpp"
#include "ui/View.hpp"

namespace halvo {

// One connect's line under a row and when its five seconds end (host seconds).
struct HostLine {
  std::string id;
  HostsReading::Feedback words;
  double until = 0;
  bool operator==(const HostLine&) const = default;
};

// The feedback of a list of host rows: at most one row shows a line; each connect that
// gave one clears it after kSeconds unless a later connect put another there. `sameWords`:
// a wait clears only its own words (the screen); otherwise any line of its row (the page).
struct HostFeedback {
  static constexpr double kSeconds = 5;
  ui::State<std::optional<HostLine>> shown;
  ui::State<std::vector<HostLine>> waits;
  bool sameWords = false;
  double seconds = kSeconds;  // how long a line shows

  static HostFeedback of(ui::Ctx& ctx, bool sameWords, double seconds = kSeconds);
  // A connect's result reached the list at `now`.
  void took(const std::string& id, const std::optional<HostsReading::Feedback>& line, double now) const;
  // The line of a row, if it shows one.
  std::optional<HostsReading::Feedback> lineOf(const std::string& id) const;
  // Ends the waits due by `now`.
  void lapse(double now) const;
  // Runs the earliest wait on the view's clock.
  ui::View timing(const ui::View& content, ui::Ctx& ctx) const;
};

// Starts a connect for the entry and hands its result to `done` on the loop.
using HostConnector = std::function<void(const HostEntry&, std::function<void(const HostsStore::ConnectResult&)>)>;

struct TerminalPicker {
  ui::Binding<std::string> selectedID;  // "" is Default
  bool allowDefault = false;
  std::function<bool(HostTerminal)> installed;
  ui::View body(ui::Ctx& ctx) const;
};

struct HostRow {
  HostEntry entry;
  HostTerminal terminal = HostTerminal::terminal;
  std::optional<std::string> feedback;
  std::function<void()> onConnect;
  struct Accessory {
    std::vector<std::string> icon;
    std::string help;
  };
  std::optional<Accessory> accessory;
  std::function<void()> onAccessory;
  ui::View body(ui::Ctx& ctx) const;
};

// The small caption in front of an editor field.
struct MicroCaption {
  std::string text;
  ui::View body(ui::Ctx& ctx) const;
};

struct HostEditView {
  std::shared_ptr<HostsStore> store;
  ui::View body(ui::Ctx& ctx) const;
};

struct HostsView {
  std::shared_ptr<HostsStore> store;
  std::function<void(const std::filesystem::path&)> openFile;  // the ssh configuration
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
