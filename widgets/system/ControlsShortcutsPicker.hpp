#pragma once
// The Controls screen's Shortcuts picker, laid over the screen while its flag is true: a
// dimmed backdrop and a card with a search field and the user's Shortcuts, read off the
// loop once per showing; a click pins or unpins one name and the picker stays open. While
// it shows it holds the notch open (only when nobody else did) and owns the panel's keys
// (Escape closes it), and hands both back when it goes.
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "features/controls/Shortcuts.hpp"
#include "ui/View.hpp"

namespace halvo {

struct ControlsSeams;

struct ControlsShortcutsPicker {
  // What the list area shows: the names, a sentence instead of them, or still reading.
  struct Reading {
    bool operator==(const Reading&) const = default;
  };
  using Listing = std::variant<Reading, std::vector<std::string>, std::string>;

  std::shared_ptr<controls::ShortcutsStore> shortcuts;
  ui::Binding<bool> isShowing;
  std::shared_ptr<const ControlsSeams> seams;

  static constexpr double width = 300;       // points, the card
  static constexpr double listHeight = 210;  // points, at most

  // The lister's answer: its sentence wins over any names.
  static Listing listingOf(std::vector<std::string> names, std::optional<std::string> sentence);
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
