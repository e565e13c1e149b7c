#pragma once
// The review request on the open notch: stars, the first name shown on the site, a few
// words, and Send, Later or No thanks. The card is a view over the review card model the
// notice seams make; it decides nothing about content or timing. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "ui/View.hpp"

namespace halvo {

class NotchViewModel;

struct ReviewNotice {
  std::shared_ptr<NotchViewModel> vm;
  ui::View body(ui::Ctx& ctx) const;
};

// Five stars; the picked one and those before it are gold. There is no way back to none.
struct ReviewStars {
  int rating = 0;
  std::function<void(int)> pick;
  bool reduceMotion = false;
  ui::View body(ui::Ctx& ctx) const;
};

// The multi-line words, three lines tall, with its placeholder over it while empty.
struct ReviewWordsField {
  std::string placeholder;
  ui::Binding<std::string> text;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
