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
#include "kit/controls/HalvoButton.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "notch/PanelModelHooks.hpp"
#include "ui/View.hpp"

namespace halvo {

class NotchViewModel;
class IslandModel;
class QuorvoReviewCardModel;
namespace platform {
class Executor;
}

enum class NoticeKind { review, tourOffer, youreSet, whatsNew, codesCard, passwordsFirstRun, howFound };
std::string_view key(NoticeKind kind);
std::optional<NoticeKind> noticeKindFromKey(std::string_view key);
// What the card says about itself to accessibility.
std::string_view accessibilityLabel(NoticeKind kind);

// A panel pinned open on a module screen shows that screen, never a notice.
bool pinnedOnScreen(const NotchViewModel& vm);

inline constexpr PaletteColor kNoticeSecondaryInk = Palette::inkSecondary;

// The outside actions the notice cards reach; the application fills them in. A card whose
// action is missing shows what it can without it (the review card, for one, cannot come).
struct NoticeSeams {
  std::function<std::shared_ptr<QuorvoReviewCardModel>()> reviewModel;
  std::function<void()> howFoundShown;
  std::function<HowFoundGate::Delivery(const HowFoundGate::Reply&)> answerHowFound;
  // The cards whose owners live with the application (the codes card, the passwords
  // first run); none: the empty card.
  std::function<std::optional<ui::View>(NoticeKind, const std::shared_ptr<NotchViewModel>&)> appCard;
  // Where a card's work that waits (the review's send) runs.
  platform::Executor* main = nullptr;
};
inline const ui::EnvKey<std::shared_ptr<const NoticeSeams>> noticeSeams{"noticeSeams", nullptr};

struct NoticeCard {
  struct Owner {
    std::string name;
    std::function<std::optional<NoticeKind>(const NotchViewModel&)> lands;
  };
  // In their priority order: the tour's three, then the review, codes, passwords and
  // how-found cards.
  static const std::vector<Owner>& owners();
  // The first owner's kind, unless the panel is pinned on a screen.
  static std::optional<NoticeKind> landing(const NotchViewModel& vm);

  NoticeKind kind = NoticeKind::tourOffer;
  std::shared_ptr<NotchViewModel> vm;
  std::shared_ptr<IslandModel> island;  // none: the environment's, if any
  std::shared_ptr<const NoticeSeams> seams;  // none: the environment's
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

// The type styles of the notice cards' lines.
HalvoType noticeTitleType();
HalvoType noticeBodyType();
HalvoType noticeNoteType();
// A line of words that wraps and keeps to the leading edge.
ui::View noticeWords(const std::string& text, const HalvoType& type);
HalvoButton noticeButton(std::string title, HalvoButton::Kind kind, HalvoButton::Size size, bool returnHint,
                         std::function<void()> action);
// Buttons pushed to the trailing edge, 8 pt apart.
ui::View noticeButtonRow(std::vector<ui::View> buttons);

// A card takes the panel's keys on appearing and gives them back on leaving, unless
// another surface took them since.
NotchViewModel::SurfaceKeysOwner freshKeysOwner(const char* name);
// Return (and Escape too when `escape` is given) goes to the card; every other key passes.
void takeNoticeKeys(const std::shared_ptr<NotchViewModel>& vm, const NotchViewModel::SurfaceKeysOwner& owner,
                    std::function<bool()> onReturn, std::function<bool()> onEscape = {});

}  // namespace halvo
