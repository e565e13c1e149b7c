#pragma once
// The panel the quick toggles page lays over itself to pin Shortcuts: a search field, the
// user's Shortcuts read once each time it shows, and a row per match that pins or unpins
// its name with one click (pinned rows carry a check mark). It stays open while pinning.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/controls/Shortcuts.hpp"
#include "ui/View.hpp"

namespace halvo {

struct ShortcutsPicker {
  // Reads the user's Shortcuts and hands the names and a sentence (none when the list is
  // fine) to `done` on the main loop.
  using Lister = std::function<void(std::function<void(std::vector<std::string>, std::optional<std::string>)> done)>;
  std::shared_ptr<controls::ShortcutsStore> store;
  std::function<void()> onClose;
  Lister lister;

  // The names containing the trimmed query, case and accents aside, in their order.
  // By the case rules of `locale` (empty: no language's); the Controls picker passes none.
  static std::vector<std::string> matches(const std::vector<std::string>& names, const std::string& query,
                                          std::string_view locale = {});
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
