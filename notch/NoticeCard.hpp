#pragma once
// The notice desk: the kinds of notice the open notch can land on, the ordered owners
// that pick one, and the router view that shows the card of a kind with the band every
// notice card wears. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Glyph.hpp"
#include "kit/style/Palette.hpp"
#include "ui/View.hpp"

namespace halvo {

class NotchViewModel;
class IslandModel;

enum class NoticeKind { review, tourOffer, youreSet, whatsNew, codesCard, passwordsFirstRun, howFound };
std::string_view key(NoticeKind kind);
std::optional<NoticeKind> noticeKindFromKey(std::string_view key);
// What the card says about itself to accessibility.
std::string_view accessibilityLabel(NoticeKind kind);

// A panel pinned open on a module screen shows that screen, never a notice.
bool pinnedOnScreen(const NotchViewModel& vm);

inline const PaletteColor kNoticeSecondaryInk = PaletteColor(235 / 255.0, 235 / 255.0, 245 / 255.0, 0.62);

struct NoticeCard {
  struct Owner {
    std::string name;
    std::function<std::optional<NoticeKind>(const NotchViewModel&)> lands;
  };
  // In their priority order. The tour's three come first; the review, codes, passwords
  // and how-found cards still land through their own older paths.
  static const std::vector<Owner>& owners();
  // The first owner's kind, unless the panel is pinned on a screen.
  static std::optional<NoticeKind> landing(const NotchViewModel& vm);

  NoticeKind kind = NoticeKind::tourOffer;
  std::shared_ptr<NotchViewModel> vm;
  std::shared_ptr<IslandModel> island;  // none: no light sweep
  ui::View body(ui::Ctx& ctx) const;
};

// The header band of every notice card: a glyph and a short title, 37 pt tall.
struct NoticeBand {
  static constexpr double kHeight = 37;
  Glyph glyph = Glyph::bell;
  std::string title;
  PaletteColor ink = kNoticeSecondaryInk;
  ui::View body(ui::Ctx& ctx) const;
};

// The card of a notice with nothing behind it.
struct NoticeGone {
  ui::View body(ui::Ctx& ctx) const;
};

// The body inset every notice card shares under its band.
ui::View noticeBody(const ui::View& content);

}  // namespace halvo
