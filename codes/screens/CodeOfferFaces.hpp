#pragma once
// The code offer on the closed notch: its text styles, the account mark, the grouped or
// hidden digits, the seconds ring, the two wings and the bubble, the peek with its copy
// button and account picks, and which chip the code drop carries. Stateless values of
// one CodeOffer; every intent leaves as an ActivityAction.
#include <optional>
#include <string>
#include <vector>

#include "activity/LiveActivity.hpp"
#include "codes/offer/CodeOffer.hpp"
#include "codes/offer/CodeTyping.hpp"
#include "kit/FocusIn.hpp"
#include "kit/IslandModel.hpp"
#include "kit/style/HalvoType.hpp"
#include "notch/faces/ActivityWings.hpp"
#include "notch/faces/WingMeasure.hpp"
#include "platform/Observation.hpp"
#include "ui/Views.hpp"

namespace halvo {

namespace CodeType {
extern const HalvoType wingDigits, bubbleDigits, pickDigits, dots, wingNote, bubbleNote, pickNote, peekNote;
extern const HalvoType notchTitle, notchNote, notchBody, notchHeading, notchHint, buttonLabel;
}  // namespace CodeType

namespace CodePalette {
inline constexpr PaletteColor fillFaint = Palette::hairline;
inline constexpr PaletteColor fillSoft = Palette::fill;
inline constexpr PaletteColor fillSoftHover = Palette::fillStrong;
inline constexpr PaletteColor ringTrack = Palette::white18;
inline constexpr PaletteColor redLight = Palette::offerSalmon;
inline constexpr PaletteColor copiedFill = Palette::codeGreen18;
inline constexpr PaletteColor copiedInk = Palette::codeGreenLight;
inline constexpr PaletteColor primaryHover{233 / 255.0, 233 / 255.0, 238 / 255.0, 1};
}  // namespace CodePalette

// The one chip in flight, if any; the drop sets it, the peek hides those digits. Published,
// so a peek that read it redraws when a flight starts or ends. One chip flies at a time,
// whichever notch's peek it left: app/ makes the one record and hands it to the code drop
// and to the offers' rows.
struct CodeDropLoose {
  platform::Published<std::optional<CodeDropOrigin>> origin;
};

// 6 to 8 characters split in two with a thin space (the shorter half first); else unchanged.
std::string groupedCodeDigits(const std::string& digits);
// The digits one by one with spaces, for screen readers.
std::string spokenCodeDigits(const std::string& digits);

struct CodeMark {
  std::string name;
  CodeOfferHue hue = CodeOfferHue::blue;
  double size = 20;
  ui::View body(ui::Ctx& ctx) const;
};

struct CodeDigits {
  std::optional<CodesLookupCode> code;
  HalvoType type;
  HalvoType masked = CodeType::dots;
  std::optional<Date> rollInAt;
  ui::View body(ui::Ctx& ctx) const;
};

// What the ring shows at a moment.
struct CodeBeatFace {
  CodesLookupCode code;
  double size = 16, lineWidth = 2;
  std::optional<double> seconds;
  Date date{};
  double remaining() const;
  double fraction() const;
  double ending() const;  // 0 until 5 s before the end, then to 1 over 0.3 s
  ui::View body(ui::Ctx& ctx) const;
};

struct CodeBeat {
  CodesLookupCode code;
  double size = 16, lineWidth = 2;
  std::optional<double> seconds;
  ui::View body(ui::Ctx& ctx) const;
};

std::vector<ui::View> codeOfferWingLeading(const CodeOffer& offer);
std::vector<ui::View> codeOfferWingTrailing(const CodeOffer& offer);
std::vector<ui::View> codeOfferBubble(const CodeOffer& offer);
std::string codeWidthTemplate(const CodeOffer& offer);
WingMeasure codeOfferWingWidths(const CodeOffer& offer);

// "Halvo needs Accessibility to type the code. ..." and the rest.
std::string_view codeOfferProblemSentence(CodeOfferProblem problem);

// Sets the content's colour to `from` mixed towards `to` by `share`, in premultiplied
// alpha; `share` animates, so a change cross-fades through every colour between.
struct InkBlend {
  PaletteColor from, to;
  double share = 0;
  static PaletteColor mix(const PaletteColor& from, const PaletteColor& to, double share);
  ui::View body(ui::Ctx& ctx, const ui::View& content) const;
  void animatableData(std::vector<double>& out) const { out.push_back(share); }
  void setAnimatableData(const std::vector<double>& in) { share = in.empty() ? share : in[0]; }
  bool operator==(const InkBlend&) const = default;
};

struct CodeCopyButton {
  bool copied = false;
  bool primary = false;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

struct CodePick {
  CodeOffer::Account account;
  bool loose = false;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

struct CodeOfferPeek {
  CodeOffer offer;
  PeekFrame frame;
  // Observed: the body reads its origin, so the peek redraws when a chip leaves or lands.
  const CodeDropLoose* loose = nullptr;
  // The island's height for the peek's layout.
  static double height(const CodeOffer& offer, const IslandHousing& housing);
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
