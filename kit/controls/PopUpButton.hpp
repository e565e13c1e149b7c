#pragma once
// A pop-up button: the chosen option's title and a chevron on a translucent ground; a
// click asks the window's menu presenter to open the option list under it, the chosen
// entry checked, and a picked entry is written into the caller's binding.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/Glyph.hpp"
#include "kit/controls/SettingsLayout.hpp"
#include "ui/Views.hpp"

namespace halvo {

// Keys that choose a menu entry while the menu is open: a letter with modifiers
// (ui::mod bits), drawn at the entry's end as this desktop names them.
struct PopUpMenuShortcut {
  char letter = 'a';  // lower case
  unsigned modifiers = 0;
  std::string label() const;  // "Shift+Ctrl+O"
  bool matches(const ui::KeyEvent& e) const;
  bool operator==(const PopUpMenuShortcut&) const = default;
};

// What a menu shows and what it reports back.
struct PopUpMenuRequest {
  std::vector<std::string> titles;
  int checked = -1;   // -1: no entry matches the bound value
  ui::Rect anchor;    // the button's frame in the window
  std::function<void(int index)> choose;
  // Where the press that asked for it was (window coordinates): the menu opens with its
  // top-left corner there instead of under `anchor`.
  std::optional<ui::Point> at = std::nullopt;
  // By entry, a small picture before its title (none, or shorter than titles: none).
  std::vector<std::shared_ptr<const ui::ImageBitmap>> images = {};
  // By entry, whether it can be chosen (none, or shorter than titles: it can); an entry
  // that cannot is grey and only tells something.
  std::vector<bool> enabled = {};
  // By entry, a glyph before its title where it has no picture (none, or shorter: none).
  std::vector<std::optional<Glyph>> glyphs = {};
  // By entry, a line under it that parts it from the next (none, or shorter: none).
  std::vector<bool> separatorAfter = {};
  // By entry, the keys that choose it (none, or shorter: none).
  std::vector<std::optional<PopUpMenuShortcut>> shortcuts = {};
  // By entry, whether it destroys something, drawn in red (none, or shorter: it does not).
  std::vector<bool> destructive = {};
  // By entry, whether it shows a check mark too, besides `checked` (none, or shorter: no).
  std::vector<bool> marked = {};
  // The entry those keys choose; -1 when none do.
  int shortcutEntry(const ui::KeyEvent& e) const;
};
// Opens a menu for the window; the host installs it (absent: clicks open nothing).
using PopUpMenuPresenter = std::function<void(PopUpMenuRequest)>;
inline const ui::EnvKey<std::shared_ptr<const PopUpMenuPresenter>> popUpMenuPresenter{"popUpMenuPresenter", nullptr};

// Side insets 10 + 10, spacing 6 and the 11-pt chevron around the title.
inline constexpr double popUpChrome = 37;

struct PopUpLabel {
  std::string title;
  bool operator==(const PopUpLabel&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

struct PopUpFace {
  ui::View makeBody(const ui::ButtonConfiguration& c) const;
  bool operator==(const PopUpFace&) const = default;
};

namespace popup_detail {
ui::View button(const std::vector<std::string>& titles, int checked, const std::string& label,
                std::function<void(int)> choose, ui::Ctx& ctx);
}

template <class Value>
struct PopUpButton {
  struct Option {
    Value value;
    std::string title;
  };
  std::vector<Option> options;
  ui::Binding<Value> selection;
  std::string label;

  int checkedIndex() const {
    const Value v = selection.get();
    for (std::size_t i = 0; i < options.size(); ++i)
      if (options[i].value == v) return static_cast<int>(i);
    return -1;
  }
  std::string currentTitle() const {
    if (options.empty()) return {};
    const int i = checkedIndex();
    return options[static_cast<std::size_t>(i < 0 ? 0 : i)].title;
  }
  ui::View body(ui::Ctx& ctx) const {
    std::vector<std::string> titles;
    std::vector<Value> values;
    for (const auto& o : options) {
      titles.push_back(o.title);
      values.push_back(o.value);
    }
    auto sel = selection;
    return popup_detail::button(titles, checkedIndex(), label, [sel, values](int i) {
      if (i >= 0 && static_cast<std::size_t>(i) < values.size()) sel.set(values[static_cast<std::size_t>(i)]);
    }, ctx);
  }
};

// The open menu's choosing: the highlight starts on the checked entry (else none);
// arrows move it, wrapping at the ends, Return chooses it, Escape closes.
struct PopUpMenuKeys {
  int count = 0;
  int highlight = -1;
  enum class Outcome { none, moved, chosen, closed };
  Outcome key(ui::Key k);
};

// The open menu itself: one entry per title, the checked one marked, the highlighted
// one filled; a click on an entry chooses it.
struct PopUpMenuView {
  std::vector<std::string> titles;
  int checked = -1;
  int highlight = -1;
  std::function<void(int)> choose;
  std::vector<std::shared_ptr<const ui::ImageBitmap>> images = {};  // by entry, drawn 16 points square
  std::vector<bool> enabled = {};                                     // by entry, as in the request
  std::vector<std::optional<Glyph>> glyphs = {};                      // by entry, as in the request
  std::vector<bool> separatorAfter = {};                              // by entry, as in the request
  std::vector<std::string> keyLabels = {};                            // by entry, the shortcut's label
  std::vector<bool> destructive = {};                                 // by entry, as in the request
  std::vector<bool> marked = {};                                      // by entry, as in the request
  ui::View body(ui::Ctx& ctx) const;
};
// The menu's size for its titles, points.
ui::Size popUpMenuSize(const std::vector<std::string>& titles, bool withImages = false);
// The menu's size for a whole request: pictures or glyphs, separators and key labels too.
ui::Size popUpMenuSize(const PopUpMenuRequest& request);
// A separator's height between two entries, points.
inline constexpr double popUpMenuSeparatorHeight = 9;
// Entry height and the menu's inner inset, points.
inline constexpr double popUpMenuRowHeight = 22;
inline constexpr double popUpMenuInset = 5;

}  // namespace halvo
