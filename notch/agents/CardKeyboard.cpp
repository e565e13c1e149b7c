/*
 * Puts an empty, zero-size view behind the card and passes focus changes and outside presses on to
 * the card's functions. Appearing stores the panel's hooks in the view and disappearing clears
 * them, after which neither event has any effect. Both events also ask isLive first, so a card
 * that is no longer live calls nothing.
 */
#include "notch/agents/CardKeyboard.hpp"

#include "kit/style/Palette.hpp"

namespace halvo {

using namespace ui;

bool CardKeyboardProbe::isEditingText() const {
  auto v = view.lock();
  return v && v->window() && v->window()->editing && v->window()->editing();
}

void CardKeyboardView::movedToWindow(std::optional<Window> w) {
  window_ = std::move(w);
  // Presses elsewhere are watched only while in a panel, and only in a live program.
  watchingClicks_ = window_.has_value() && watchesOtherPrograms_;
}

bool CardKeyboardView::fellBack() const {
  if (!window_) return false;
  const bool key = window_->isKey && window_->isKey();
  const bool editing = window_->editing && window_->editing();
  return key && !editing;
}

void CardKeyboardView::focusChanged() {
  if (!fellBack() || !window_->nextTurn) return;
  std::weak_ptr<CardKeyboardView> weak = weak_from_this();
  window_->nextTurn([weak] {
    auto v = weak.lock();
    // Everything is asked again because a turn has passed: a field may have begun editing, or the
    // view may have left the panel, which makes fellBack false.
    if (!v || !v->fellBack() || !v->isLive || !v->isLive()) return;
    if (v->handBack) v->handBack();
  });
}

void CardKeyboardView::clickedElsewhere() {
  if (!watchingClicks_ || !window_ || !isLive || !isLive()) return;
  if (clickedOutside) clickedOutside();
}

View CardKeyboard::body(Ctx& ctx) const {
  const bool watches = watchesOtherPrograms;
  auto view = ctx.object<CardKeyboardView>("view", [watches] { return new CardKeyboardView(watches); });
  // Every update hands the view the card's current functions.
  probe->view = view;
  // A missing isLive becomes one that answers false, which holds back both callbacks.
  view->isLive = isLive ? isLive : [] { return false; };
  view->handBack = handBack ? handBack : [] {};
  view->clickedOutside = clickedOutside ? clickedOutside : [] {};
  const CardKeyboardView::Window w = window;
  std::weak_ptr<CardKeyboardView> weak = view;
  return View(Palette::clear)
      .frame(0, 0)
      .allowsHitTesting(false)
      .accessibilityHidden()
      .onAppear([weak, w] {
        if (auto v = weak.lock()) v->movedToWindow(w);
      })
      .onDisappear([weak] {
        if (auto v = weak.lock()) v->movedToWindow(std::nullopt);
      });
}

}  // namespace halvo
