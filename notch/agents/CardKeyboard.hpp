#pragma once
// What stands behind a prompt card for the keyboard: it notices the keyboard falling back
// to the notch panel itself (a field of the card stopped editing, or the panel got the
// keyboard back with no field editing) so the notch takes the keys again, and presses in
// other programs so the card can close the notch. It takes no keys and no clicks itself.
#include <functional>
#include <memory>
#include <optional>

#include "ui/View.hpp"

namespace halvo {

class NotchViewModel;
class CardKeyboardView;

// The card's handle on its keyboard view; answers false once the view is gone.
class CardKeyboardProbe {
 public:
  std::weak_ptr<CardKeyboardView> view;
  // A text field of the card is being edited.
  bool isEditingText() const;
};

class CardKeyboardView : public std::enable_shared_from_this<CardKeyboardView> {
 public:
  // The panel the card is shown in, while the view is in it.
  struct Window {
    std::function<bool()> isKey;    // the panel holds the keyboard
    std::function<bool()> editing;  // a text field in it is being edited
    std::function<void(std::function<void()>)> nextTurn;  // runs work on the main queue's next turn
  };

  explicit CardKeyboardView(bool watchesOtherPrograms) : watchesOtherPrograms_(watchesOtherPrograms) {}

  std::function<bool()> isLive = [] { return false; };
  std::function<void()> handBack = [] {};
  std::function<void()> clickedOutside = [] {};

  // Into a panel (a window) or out of it (none).
  void movedToWindow(std::optional<Window> w);
  const std::optional<Window>& window() const { return window_; }
  bool watchesClicks() const { return watchingClicks_; }

  // The keyboard focus in the panel changed: when it fell back to the panel itself, the
  // notch takes the keys again on the next turn, unless focus moved on meanwhile.
  void focusChanged();
  // A press went to another program.
  void clickedElsewhere();

 private:
  bool fellBack() const;
  std::optional<Window> window_;
  bool watchesOtherPrograms_ = false;
  bool watchingClicks_ = false;
};

// The view behind the card, made once per card and kept up to date with its functions.
struct CardKeyboard {
  std::shared_ptr<CardKeyboardProbe> probe;
  std::function<bool()> isLive;
  std::function<void()> handBack;
  std::function<void()> clickedOutside;
  bool watchesOtherPrograms = false;  // a live program, not a test
  CardKeyboardView::Window window;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
