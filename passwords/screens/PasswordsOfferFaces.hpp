#pragma once
// The login offer on the closed notch: its two wings, the bubble, the site mark, the
// widths the closed face lays the wings out by, and the peek with its rows, used lines,
// row marks, the waiting pill and the problem card. Stateless values of one
// PasswordsOffer (only a row keeps whether the pointer is over it); every intent leaves
// as a PasswordsOfferAction.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "activity/LiveActivity.hpp"
#include "kit/FocusIn.hpp"
#include "kit/Glyph.hpp"
#include "kit/IslandModel.hpp"
#include "kit/style/HalvoType.hpp"
#include "notch/faces/ActivityWings.hpp"
#include "notch/faces/WingMeasure.hpp"
#include "passwords/offer/PasswordsOffer.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct CodeDropLoose;

namespace LoginOfferType {
extern const HalvoType wingWord, wingDetail, siteName, status, problem, cardUser, note, rowNumber, rowUser, used,
    dots, pill, failSentence, failDetail;
}  // namespace LoginOfferType

// The status word of the wings and the peek's header: "not encrypted", "not a saved
// site", "Fill in", or the number of logins ("1 login", "3 logins").
std::string loginOfferStatusWord(const PasswordsOffer& offer);

struct PasswordsOfferSiteMark {
  PasswordsOffer offer;
  ui::View body(ui::Ctx& ctx) const;
};

std::vector<ui::View> loginOfferWingLeading(const PasswordsOffer& offer);
std::vector<ui::View> loginOfferWingTrailing(const PasswordsOffer& offer);
std::vector<ui::View> loginOfferBubble(const PasswordsOffer& offer);
WingMeasure loginOfferWingWidths(const PasswordsOffer& offer);

struct PasswordsRowRight {
  enum class Kind { touchID, dots };
  Kind kind = Kind::dots;
  bool animating = false;  // touchID
  static PasswordsRowRight dotsMark() { return {Kind::dots, false}; }
  static PasswordsRowRight touch(bool animating) { return {Kind::touchID, animating}; }
  bool operator==(const PasswordsRowRight& o) const {
    return kind == o.kind && (kind != Kind::touchID || animating == o.animating);
  }
};

struct PasswordsUsedLine {
  std::string text;
  bool copied = false;
  ui::View body(ui::Ctx& ctx) const;
};

struct PasswordsRowMark {
  PasswordsRowRight right;
  ui::View body(ui::Ctx& ctx) const;
};

struct PasswordsLoginRow {
  int index = 0;
  PasswordsOffer::Login login;
  CodeOfferHue hue = CodeOfferHue::blue;
  bool picked = false, copied = false;
  PasswordsRowRight right;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

struct PasswordsWaitingButton {
  ui::View body(ui::Ctx& ctx) const;
};

struct PasswordsFailLine {
  Glyph glyph = Glyph::warning;
  PaletteColor tone = Palette::orange;
  std::string sentence;
  std::optional<std::string> detail, bold;
  std::string action;
  std::function<void()> perform;
  ui::View body(ui::Ctx& ctx) const;
};

struct PasswordsOfferPeek {
  PasswordsOffer offer;
  PeekFrame frame;  // its fire sends ActivityAction::Passwords
  // Observed by a code step's peek: its digits go while their chip flies.
  const CodeDropLoose* loose = nullptr;
  // The island's height for the peek's layout.
  static double height(const PasswordsOffer& offer, const IslandHousing& housing);
  ui::View body(ui::Ctx& ctx) const;
};

// The code offer's actions as the login offer's, for a code step's peek; refused for others.
std::optional<PasswordsOfferAction> loginOfferActionForCode(const ActivityAction& action);

}  // namespace halvo
