/*
 * Draws what the notch shows of a Cloud activity: pieces of the wings, the bubble, and the opened
 * peeks. Each peek comes as a pair, a body that builds the views and a static height that adds up
 * the same blocks as numbers without drawing them, so a change to a block, gap or line limit
 * belongs in both. The keep, failure, export and locked peeks are put together by peek(), while
 * the approval peek builds its own band and body with smaller gaps. Buttons change nothing here:
 * they send an ActivityAction through the frame's fire callback.
 */
#include "cloud/screens/CloudPeeks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "cloud/CloudKeepSteps.hpp"
#include "cloud/CloudStore.hpp"
#include "cloud/CloudText.hpp"
#include "cloud/CloudWings.hpp"
#include "kit/Glyph.hpp"
#include "kit/ProgressRing.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/layouts/ShelfLayouts.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/faces/CompactWings.hpp"
#include "notch/faces/PaneMarks.hpp"
#include "notch/faces/WingMeasure.hpp"
#include "notch/faces/drop/DropBayPane.hpp"
#include "drop/screens/DropPeeks.hpp"
#include "ui/Text.hpp"

namespace halvo {

using namespace ui;

namespace {

using W = HalvoType::Weight;

// The third number is the line height as a multiple of the size. The height functions use size and
// line height, and sentenceHeight() repeats 14.5 and 1.3 from kSentence as plain numbers, so a
// change there must be made twice.
const HalvoType kTitle = textStyle(13, W::semibold, 1, 0, Palette::ink);
const HalvoType kNote = textStyle(12, W::medium, 1, 0, Palette::inkSecondary);
const HalvoType kSmall = textStyle(12.5, W::regular, 1.35, 0, Palette::inkSecondary);
const HalvoType kName = textStyle(15, W::semibold, 1.25, -0.005, Palette::ink);
const HalvoType kSentence = textStyle(14.5, W::regular, 1.3, 0, Palette::ink);

// The peek's body: its spacing and margins, which the heights below reckon with.
constexpr double kBodyGap = 10;
constexpr double kBodyTop = 2;
constexpr double kBodyBottom = 16;
constexpr double kButtonRow = 30;    // a small button's row
// kStageRow and kStageBar stand for what DropStageRow draws, which is not told these numbers, so
// they have to follow it. kStageSpacing is used both to draw the list and to reckon it.
constexpr double kStageRow = 31;     // one row of the stage list
constexpr double kStageSpacing = 2;
constexpr double kStageBar = 10;     // a current step's bar under its row
// Caps the drawn sentence and the reckoned one alike; if only one changed, the peek would be too
// short or leave a gap.
constexpr int kSentenceLines = 3;
// The width the closed notch gives a Cloud peek, which the heights reckon with.
constexpr double kCloudPeekWidth = 452;
// The first body block's place in the entrance order; the band's pieces come before.
constexpr int kFirstBlock = 2;

// Digits of equal width keep a running count from shifting the text beside it at each update.
HalvoType tabular(HalvoType t) {
  t.numerals = HalvoType::Numerals::tabular;
  return t;
}

// Hidden from accessibility, so whatever the mark says must also stand in words nearby if it is to
// be read out.
View symbol(Glyph g, double points, int weight, double box, Color ink) {
  return glyphs::view(g, points, weight, box).foregroundColor(ink).frame(box, box).accessibilityHidden(true);
}

View button(std::string title, HalvoButton::Kind kind, HalvoButton::Size size, const ActivityFire& fire,
            ActivityAction action) {
  HalvoButton b;
  b.title = std::move(title);
  b.kind = kind;
  b.size = size;
  // Holds copies of the callback and the action, because the press comes after this function has
  // returned. With an empty fire the button still draws but does nothing.
  b.action = [fire, action] {
    // The coordinator logs a refusal; the peek shows nothing of it.
    if (fire) (void)fire(action);
  };
  return View(b).fixedSize();
}

constexpr double kBandSpacing = 8;  // the band's own, between its pieces
constexpr double kMarkBox = 20;     // the widest mark before a title

// Whether the title fits beside the housing with its mark; else it heads the body.
bool titleFits(const std::string& title, bool marked, double width, const IslandHousing& housing) {
  // A mark costs its 20-point box and the 8-point gap: a title 100 points wide needs 128 with a
  // mark and 100 without. A title that fills the side exactly still fits.
  const double need = measuredTextWidth(title, kTitle, 1000) + (marked ? kMarkBox + kBandSpacing : 0);
  return need <= PeekBand::sideWidth(width, housing.width);
}

// Shared frame of the keep, failure, export and locked peeks: mark and title to the left of the
// housing, status to the right, blocks below. The mark stays in the band even when the title moves
// into the body.
View peek(double width, const IslandHousing& housing, FocusIn::Change arrival, std::optional<View> mark, std::string title,
          std::string status, std::vector<View> blocks) {
  // The blocks get their entrance steps before the title may be put in front of them, so they
  // enter at 2, 3 and on wherever the title stands. A title in the body takes step 1.
  for (std::size_t i = 0; i < blocks.size(); ++i)
    blocks[i] = entering(blocks[i], kFirstBlock + static_cast<int>(i), arrival);
  std::vector<View> left;
  if (mark) left.push_back(*mark);
  if (titleFits(title, mark.has_value(), width, housing)) {
    left.push_back(styledText(std::move(title), kTitle).lineLimit(1));
  } else {
    blocks.insert(blocks.begin(), entering(styledText(std::move(title), kTitle).lineLimit(1), kFirstBlock - 1, arrival));
  }
  std::vector<View> right;
  if (!status.empty()) right.push_back(styledText(std::move(status), kNote).lineLimit(1));
  return VStack(HAlign::center, 0,
                {View(PeekBand{width, housing, arrival, std::nullopt, std::nullopt, std::move(left), std::move(right)}),
                 View(PeekBody{kBodyGap, kBodyTop, kBodyBottom, std::move(blocks)})});
}

// The title's row in the body when it does not fit beside the housing.
double titleRow(const std::string& title, bool marked, const IslandHousing& housing) {
  // Adds 13 * 1.25 + 10 = 26.25 points when the title heads the body, otherwise nothing. The
  // height functions must pass the same title and the same mark or no mark as the body does, since
  // both decide whether the row exists.
  return titleFits(title, marked, kCloudPeekWidth, housing) ? 0 : kTitle.size * 1.25 + kBodyGap;
}

// At most three lines of a sentence at 14.5 points, reckoned from its length.
double sentenceHeight(const std::string& sentence, double width) {
  // Takes a character as half the type size wide, within the body's 36 points of margin. At 452
  // that is 416 / 7.25, about 57 to a line, so 120 bytes come to 3 lines and 56.55 points. The
  // size is in bytes, so accented text counts as longer than it looks. The floor of 1 keeps a very
  // small width from dividing by zero or less, and an empty sentence still counts one line.
  const double perLine = std::max(1.0, (width - 36) / (14.5 * 0.5));
  const double lines = std::clamp(std::ceil(static_cast<double>(sentence.size()) / perLine), 1.0,
                                  static_cast<double>(kSentenceLines));
  return lines * 14.5 * 1.3;
}

// Each step counts its row, a bar if it has progress, and a sub-line of 12 points plus the 3 below
// it that CloudStageList pads. Two steps, one with a bar and one with a sub-line, give 41 + 46 + 2
// = 89.
double stageListHeight(const std::vector<CloudExportStep>& steps) {
  double h = 0;
  for (const auto& step : steps) {
    h += kStageRow;
    if (step.progress) h += kStageBar;
    if (step.sub) h += kNote.size + 3;
  }
  // The size is unsigned, so without the check an empty list would wrap round to a huge number of
  // gaps.
  if (!steps.empty()) h += kStageSpacing * static_cast<double>(steps.size() - 1);
  return h;
}

// Adds the margins once and a gap between neighbours only: blocks of 38, 20 and 30 give 18 + 88 +
// 20 = 126.
double bodyHeight(const std::vector<double>& blocks) {
  double h = kBodyTop + kBodyBottom;
  for (double b : blocks) h += b;
  if (!blocks.empty()) h += kBodyGap * static_cast<double>(blocks.size() - 1);
  return h;
}

}  // namespace

namespace {

const HalvoType kApprovalTitle = textStyle(13, W::semibold);
// These chip numbers serve the drawn chips, the row count and the height, so the three change
// together.
constexpr double kChipSpacing = 8;
constexpr double kChipPadX = 8, kChipPadY = 3;
constexpr double kBodySides = 36;  // the peek body's two margins
// The lines the asking browser's name and place may take; the rest is cut.
constexpr int kAskLines = 2;
// The answers' row: a regular button's height, which the line beside them stays within.
constexpr double kAnswersRowHeight = 36;
// The tail and the prompt are named because both the body and the height use them; the height is
// measured from the very words that are drawn.
constexpr const char* kAskTail = " wants to open your Halvo Cloud";
constexpr const char* kAskPrompt = "The page shows four words. Approve it only if they're these:";

// Used both to measure a chip's word and to draw it. The 13 and 1.55 stand again in the chip row's
// height in CloudApprovalPeek::height().
HalvoType approvalCode() {
  HalvoType t = textStyle(13, W::regular, 1.55);
  t.face = HalvoType::Face::mono;
  return t;
}

View globeMark() { return symbol(Glyph::globe, 9.737, Font::medium, 13, Palette::ink); }

// Only the sent stage reads as approved; while confirming, and after a failure, the wing still
// says what the browser wants.
std::string trailingWord(const CloudApprovalAsk& ask) {
  return ask.stage.kind == CloudApprovalAsk::Stage::Case::sent ? "approved" : "wants to open Cloud";
}

// The floor of 40 keeps a chip's limit positive even if the width is smaller than the margins. At
// 452 the limit is 416.
double chipLimit(double width) { return std::max(40.0, width - kBodySides); }

// The least share of its size the trailing word takes to stand whole beside the housing.
constexpr double kTrailingLeastScale = 0.85;

// The trailing word's type, set smaller (never below its least share) when it would be cut
// in `room` points; a point is kept for rounding.
HalvoType trailingType(const std::string& word, const HalvoType& type, double room) {
  // Measured without a cap, because the scale needs the word's whole width and not what is left
  // after cutting.
  const double need = measuredTextWidth(word, type, std::numeric_limits<double>::infinity());
  HalvoType t = type;
  // A word 120 points wide in a room of 111 gets 110 / 120 of its size, so 12 points become 11. In
  // a room of 81 the share would be 0.67, is held at 0.85, and the word is cut after all. The
  // upper bound of 1 keeps a short word from growing.
  if (need > 0 && room > 0) t.size *= std::clamp((room - 1) / need, kTrailingLeastScale, 1.0);
  return t;
}

}  // namespace

View CloudApprovalFace::body(Ctx&) const {
  return HStack(VAlign::center, 6,
                {globeMark(), View(WingWord{cloudBrowserWord(ask), WingType::wingName, Palette::ink,
                                            Alignment::leading()})});
}

View CloudApprovalWingTrailing::body(Ctx&) const {
  const std::string word = trailingWord(ask);
  return WingWord{word, trailingType(word, WingType::wingNote, kWingWordLimit), Palette::inkSecondary, Alignment::trailing()};
}

// Runs the same row-breaking as the drawn chips, with the same spacing, and counts the rows. At
// 452, four chips of 96 points take 384 + 24 = 408 and fit the limit of 416; four of 100 take 424
// and wrap to a second row.
std::size_t CloudApprovalPeek::chipRows(const std::vector<std::string>& words, double width) {
  if (words.empty()) return 0;
  const double limit = chipLimit(width);
  std::vector<Size> sizes;
  // A chip is its word plus 8 points on each side, cut to the limit as in the body. The height of
  // 1 is only a filler, since the number of rows is all that is used.
  for (const auto& w : words)
    sizes.push_back({std::min(limit, measuredTextWidth(w, approvalCode(), limit) + 2 * kChipPadX), 1});
  return FlowRows{kChipSpacing}.rows(limit, sizes).size();
}

// Shows one of three bodies: the confirmation once sent, the failure's sentence, or the question
// with its words and answers. The question also stays up while confirming, with its buttons
// disabled. The entrance steps start at 0 here, not at kFirstBlock as in peek().
View CloudApprovalPeek::body(Ctx&) const {
  using Stage = CloudApprovalAsk::Stage::Case;
  std::vector<View> rows;
  if (ask.stage.kind == Stage::sent) {
    rows.push_back(entering(HStack(VAlign::top, 10,
                                   {CheckDisc{18}, VStack(HAlign::leading, 2, {styledText("Approved", kName),
                                                                               styledText("Your Cloud key is on its way to that tab, "
                                                                                      "sealed for it alone.",
                                                                                      kSmall)
                                                                                   .fixedSize(false, true)})}),
                            0, frame.arrival));
  } else if (ask.stage.kind == Stage::failed) {
    rows.push_back(entering(styledText(ask.stage.sentence, kSmall).fixedSize(false, true), 0, frame.arrival));
  } else {
    std::string who = ask.browser;
    who += kAskTail;
    rows.push_back(entering(VStack(HAlign::leading, 2,
                                   {styledText(std::move(who), kName).lineLimit(kAskLines).fixedSize(false, true),
                                    styledText(ask.whereNote(), kSmall).lineLimit(kAskLines).fixedSize(false, true)}),
                            0, frame.arrival));
    // Each chip is cut to the body's width; the row wraps, so none goes past the peek.
    const double limit = chipLimit(frame.width);
    std::vector<View> chips;
    // A word too long for its chip loses its middle, so its start and end stay readable.
    for (const std::string& word : ask.words)
      chips.push_back(hugUpTo(limit, {kitChip(styledText(word, approvalCode()).lineLimit(1).truncationMode(TruncationMode::middle),
                                              ChipStyle{std::nullopt, kChipPadX, kChipPadX, 7, 0, kChipPadY}, Palette::hairline)}));
    rows.push_back(entering(VStack(HAlign::leading, 6,
                                   {styledText(kAskPrompt, kSmall)
                                        .fixedSize(false, true),
                                    flowRows(kChipSpacing, std::move(chips))}),
                            1, frame.arrival));
    if (ask.note) rows.push_back(entering(styledText(*ask.note, kSmall).fixedSize(false, true), 2, frame.arrival));
    // Both answers are disabled while one is being confirmed, so a second press cannot send
    // another. The buttons fire deny and allow; the stage changes only when a new ask is drawn.
    View answers = ActionRow{{button("They don't match", HalvoButton::Kind::secondary(), HalvoButton::Size::regular, frame.fire,
                                     ActivityAction::Plain::deny),
                              button("They match", HalvoButton::Kind::primary(), HalvoButton::Size::regular, frame.fire,
                                     ActivityAction::Plain::allow)}};
    // The line beside the answers wraps in the room they leave it.
    rows.push_back(entering(HStack(VAlign::center, 0,
                                   {styledText("It can read your files until its tab closes.", kNote).fixedSize(false, true),
                                    Spacer(8), answers.disabled(ask.stage.kind == Stage::confirming)}),
                            3, frame.arrival));  // its step holds whether or not a note stands above
  }
  // The body's gap of 7 and margins of 2 and 16 appear again as plain numbers in height() and must
  // match them.
  return VStack(HAlign::center, 0,
                {View(PeekBand{frame.width, frame.housing, frame.arrival, std::nullopt, std::nullopt,
                               {globeMark(), styledText(cloudBrowserWord(ask), kApprovalTitle).lineLimit(1)},
                               {styledText(trailingWord(ask), trailingType(trailingWord(ask), kNote, PeekBand::sideWidth(frame.width, frame.housing.width)))
                                    .lineLimit(1)}}),
                 View(PeekBody{7, 2, 16, std::move(rows)})});
}

namespace {

// The height of `text` in `type` wrapped to the peek body's width, at most `limit` lines.
double approvalTextHeight(const std::string& text, const HalvoType& type, double width, std::optional<int> limit = std::nullopt) {
  // Finds the number of lines by dividing the wrapped height by the height of one line, then
  // multiplies by the type's own line height. Text measured at 45 with lines of 15 is 3 lines,
  // which in kSmall makes 3 * 12.5 * 1.35 = 50.625. Text that measures no height counts as one
  // line.
  const Font f = type.font();
  const double one = TextMeasure::size(text, f).height;
  double lines = 1;
  if (one > 0) lines = std::max(1.0, std::round(TextMeasure::size(text, f, std::max(1.0, width - kBodySides), limit).height / one));
  return lines * type.size * type.lineHeight;
}

}  // namespace

// Adds the parts from top to bottom in the order the body stacks them, so each term can be checked
// against a view there.
double CloudApprovalPeek::height(const CloudApprovalAsk& ask, const IslandHousing& housing, double width) {
  using Stage = CloudApprovalAsk::Stage::Case;
  const double small = kSmall.size * kSmall.lineHeight;
  const double name = kName.size * kName.lineHeight;
  // Reckons the text under "Approved" as two lines: 2 + 18.75 + 2 + 33.75 + 16 = 72.5 points below
  // the housing. A longer text there needs more lines here.
  if (ask.stage.kind == Stage::sent) return housing.height + 2 + name + 2 + 2 * small + 16;
  if (ask.stage.kind == Stage::failed) return housing.height + 2 + approvalTextHeight(ask.stage.sentence, kSmall, width) + 16;
  // One chip row is 13 * 1.55 + 6 = 26.15 points, so two rows with the gap of 8 take 60.3.
  const double chipRow = 13 * 1.55 + 2 * kChipPadY;
  const auto rows = static_cast<double>(chipRows(ask.words, width));
  // A browser's long name and a far place wrap to their second line.
  const double who = approvalTextHeight(ask.browser + kAskTail, kName, width, kAskLines);
  const double where = approvalTextHeight(ask.whereNote(), kSmall, width, kAskLines);
  const double prompt = approvalTextHeight(kAskPrompt, kSmall, width);
  // The max keeps an ask without words, which has zero rows, from taking a gap off the height.
  double body = 2 + who + 2 + where + 7 + prompt + 6 + rows * chipRow + std::max(0.0, rows - 1) * kChipSpacing + 7 +
                kAnswersRowHeight + 16;
  // The note is a block of its own in the body, so it brings one more gap of 7 with it.
  if (ask.note) body += approvalTextHeight(*ask.note, kSmall, width) + 7;
  return housing.height + body;
}

// Exports, locked drops and failures have marks of their own; a keep and an approval both fall
// through to the plain cloud.
View CloudBubble::body(Ctx&) const {
  const Color white = Palette::ink;
  if (const auto* run = std::get_if<CloudExportProgress>(&cloud.value))
    return CloudExportRing{cloudExportFraction(*run), run->stage == CloudExportProgress::Stage::done};
  if (std::holds_alternative<CloudLockedDrop>(cloud.value)) return symbol(Glyph::lock, 10.283, Font::semibold, 13, white);
  if (std::holds_alternative<CloudKeepFailed>(cloud.value))
    return symbol(Glyph::cloudWarn, 9.8, Font::semibold, 14, Palette::orange);
  return symbol(Glyph::cloudUp, 9.8, Font::semibold, 14, white);
}

View CloudExportRing::body(Ctx&) const {
  ProgressRing ring;
  // A finished run fills the ring whatever fraction was passed, so it cannot stop just short of
  // full beside a check.
  ring.value = done ? 1 : ProgressRing::fraction(fraction);
  ring.size = 20;
  ring.lineWidth = 2.2;
  ring.ink = done ? Palette::green : Palette::ink;
  ring.track = Palette::white18;
  const Glyph g = done ? Glyph::check : Glyph::save;
  return ZStack({View(ring).frame(20, 20), symbol(g, 6.3 * glyphs::sizeFactor(g), Font::bold, 9, Palette::ink)})
      .frame(20, 20)
      .accessibilityHidden(true);
}

// Each entry's id is its position, so a row keeps its identity from one draw to the next as long
// as steps are not inserted or reordered.
View CloudStageList::body(Ctx&) const {
  std::vector<View> entries;
  int at = 0;
  for (const auto& step : steps) {
    std::vector<View> lines{View(DropStageRow{DropStep{step.title, step.state, step.detail, step.progress}})};
    // The sub-line is indented by 34 points and has 3 points below it, which stageListHeight()
    // counts.
    if (step.sub)
      lines.push_back(styledText(*step.sub, kNote).lineLimit(1).padding(EdgeInsets{0, 34, 3, 0}));
    entries.push_back(VStack(HAlign::leading, 0, std::move(lines)).id(std::to_string(at++)));
  }
  return VStack(HAlign::leading, kStageSpacing, std::move(entries));
}

View CloudExportWingLeading::body(Ctx&) const {
  return HStack(VAlign::center, 6,
                {View(CloudExportRing{cloudExportFraction(progress), progress.stage == CloudExportProgress::Stage::done}),
                 View(WingWord{"Everything", WingType::wingName, Palette::ink, Alignment::leading()})});
}

View CloudExportWingTrailing::body(Ctx&) const {
  // Not a plain wing word: the status is framed to its own wider limit, which the wing's
  // measure gives it too.
  HalvoType style = WingType::wingLabel;
  // Only the ink differs from wingLabel, so the width measured below with the plain type holds for
  // the text that is drawn.
  style.ink = progress.stopped ? Palette::orange : Palette::inkSecondary;
  const std::string words = cloudExportWingWords(progress);
  const double width = measuredTextWidth(words, WingType::wingLabel, kCloudExportStatusLimit);
  return HStack(VAlign::center, 5,
                {halvoType(Text(words), style)
                     .lineLimit(1)
                     .truncationMode(TruncationMode::tail)
                     .frame(width, std::nullopt, Alignment::trailing())});
}

// Adds up what the body lays out, mark, gap and words, from the same constants, so the wing's
// measure follows a change to them.
double CloudLockedWingLeading::width() {
  return CloudLockedMark::kSize + kSpacing + measuredTextWidth(kWords, WingType::wingName);
}

View CloudLockedWingLeading::body(Ctx&) const {
  return HStack(VAlign::center, kSpacing,
                {View(CloudLockedMark{}), View(WingWord{std::string(kWords), WingType::wingName, Palette::ink,
                                                         Alignment::leading()})});
}

// The badge is moved past the corner by 4 and 2 points, but the outer frame stays kSize, so the
// overhang takes no room and width() may leave it out.
View CloudLockedMark::body(Ctx&) const {
  return ZStack(Alignment::bottomTrailing(),
                {symbol(Glyph::cloudUp, 10.5, Font::semibold, 15, Palette::inkSecondary).frame(kSize, kSize),
                 View(KeepLockBadge{11, 1.5, 6}).offset(4, 2)})
      .frame(kSize, kSize)
      .accessibilityHidden(true);
}

// Without a store the place has its default values, so a peek can be drawn before Cloud is there.
CloudKeepPlace CloudKeepPlace::of(const CloudStore* store, const std::string& itemId) {
  if (!store) return {};
  // Read so the peek that shows the place is drawn again when the original moves.
  (void)store->trashed.get();
  (void)store->originals.get();
  // Given by position: removed, here, offersRemove. The body of CloudKeepPeek reads them under
  // those names, so the order must hold.
  return {store->isTrashed(itemId), store->originalExists(itemId), store->canOfferRemove(itemId)};
}

// Has two shapes behind one item row: while keeping, the step list and Stop; once kept, the check
// lines and what can be done with the original. The mark shows only while keeping, which height()
// repeats when it asks for the title's row.
View CloudKeepPeek::body(Ctx&) const {
  const bool kept = keep.stage == CloudKeepProgress::Stage::kept;
  std::optional<View> mark;
  if (!kept) mark = symbol(Glyph::cloudUp, 10.5, Font::semibold, 15, Palette::ink);
  const std::string status = kept ? "just now" : CloudKeepSteps::stageWord(keep, false);

  View item = HStack(VAlign::center, 10,
                     {symbol(keep.isFolder ? Glyph::finder : Glyph::doc, 22 * 0.7, Font::regular, 22, Palette::ink)
                          .frame(38, 38),
                      VStack(HAlign::leading, 2,
                             {styledText(keep.name, kName).lineLimit(1).truncationMode(TruncationMode::middle),
                              styledText(kept ? keep.countsLine() : CloudKeepSteps::sizeText(keep), tabular(kSmall)).lineLimit(1)})
                          .layoutPriority(1),
                      Spacer(0)});
  std::vector<View> blocks{item};
  if (!kept) {
    blocks.push_back(CloudStageList{CloudKeepSteps::steps(keep)});
    blocks.push_back(HStack(VAlign::center, 8,
                            {styledText("Names and contents are encrypted on this Mac.", kNote).lineLimit(1).layoutPriority(1),
                             Spacer(0),
                             button("Stop", HalvoButton::Kind::secondary(), HalvoButton::Size::small, frame.fire,
                                    ActivityAction::Plain::stop)}));
  } else {
    std::vector<View> lines;
    const HalvoType checked = textStyle(12.5, W::regular, 1.35, 0, Palette::ink);
    if (place.removed) {
      lines.push_back(styledText("Removed from this Mac: it's only in Cloud now", checked).lineLimit(1));
    } else {
      lines.push_back(styledText("Checked: every part arrived", checked).lineLimit(1));
      // Both numbers are keep.parts, because this branch is reached only in the kept stage: a file
      // of 12 parts reads "12 of 12 parts".
      std::string parts = formatCount(keep.parts);
      parts += " of ";
      parts += formatCount(keep.parts);
      parts += " parts";
      lines.push_back(styledText(std::move(parts), tabular(kNote)).lineLimit(1));
    }
    blocks.push_back(VStack(HAlign::leading, 2, std::move(lines)));
    // An original that is gone for another reason also reads "Only in Cloud", but without Undo,
    // which is for a file removed to the Trash.
    const std::string where = place.removed ? "Only in Cloud" : place.here ? "On this Mac too" : "Only in Cloud";
    std::vector<View> row{styledText(where, kNote).lineLimit(1).layoutPriority(1), Spacer(0)};
    if (place.removed)
      row.push_back(button("Undo", HalvoButton::Kind::secondary(), HalvoButton::Size::small, frame.fire, ActivityAction::Plain::resume));
    // Open in Cloud gives up its primary look when Remove is offered, so the row has one primary
    // button at a time.
    row.push_back(button("Open in Cloud", place.offersRemove ? HalvoButton::Kind::secondary() : HalvoButton::Kind::primary(),
                         HalvoButton::Size::small, frame.fire, ActivityAction::Plain::openTarget));
    // The actions are general ones with a meaning of their own in this peek: cancel asks to remove
    // the original from this Mac, and resume, on Undo, to bring it back. Whoever handles them must
    // know the keep is finished.
    if (place.offersRemove)
      row.push_back(button("Remove from this Mac", HalvoButton::Kind::primary(), HalvoButton::Size::small, frame.fire,
                           ActivityAction::Plain::cancel));
    blocks.push_back(HStack(VAlign::center, 8, std::move(row)));
  }
  return peek(frame.width, frame.housing, frame.arrival, mark, kept ? "Kept in Cloud" : "Keeping", status, std::move(blocks));
}

// The 38 is the item row's icon box. Once kept, the middle block is its two lines with the 2
// points between them, 16.875 + 2 + 12 = 30.875. While keeping, it is the step list, so the peek
// grows and shrinks as steps gain a bar or a sub-line.
double CloudKeepPeek::height(const CloudKeepProgress& keep, const IslandHousing& housing) {
  if (keep.stage == CloudKeepProgress::Stage::kept)
    return housing.height + titleRow("Kept in Cloud", false, housing) + bodyHeight({38, kSmall.size * kSmall.lineHeight + 2 + kNote.size, kButtonRow});
  return housing.height + titleRow("Keeping", true, housing) +
         bodyHeight({38, stageListHeight(CloudKeepSteps::steps(keep)), kButtonRow});
}

View CloudKeepFailPeek::body(Ctx&) const {
  const CloudFailure& f = failed.failure;
  std::vector<View> row{Spacer(0), button("Not now", HalvoButton::Kind::secondary(), HalvoButton::Size::small, frame.fire,
                                          ActivityAction::Plain::dismiss)};
  // Needs both an action and a title, so a failure with only one of them leaves just "Not now" and
  // never a blank button.
  if (f.action && !f.actionTitle.empty())
    row.push_back(button(f.actionTitle, HalvoButton::Kind::primary(), HalvoButton::Size::small, frame.fire,
                         ActivityAction::Plain::openTarget));
  // Being offline is worded as a pause and not as a failure. Without a byte count the status is
  // empty and the band's right side stays bare.
  return peek(frame.width, frame.housing, frame.arrival, symbol(Glyph::cloudWarn, 10.5, Font::semibold, 15, Palette::orange),
              f.kind == CloudFailure::Kind::offline ? "Paused" : "Not kept", failed.bytes ? formatByteCount(*failed.bytes) : std::string(),
              {styledText(f.sentence, kSentence).lineLimit(kSentenceLines).fixedSize(false, true)
                   .frame(FrameSpec().maxWidth(std::numeric_limits<double>::infinity()).alignment(Alignment::leading())),
               HStack(VAlign::center, 8, std::move(row))});
}

double CloudKeepFailPeek::height(const CloudKeepFailed& failed, const IslandHousing& housing) {
  // Must choose the same title as the body, since its width decides whether a title row is added.
  const char* title = failed.failure.kind == CloudFailure::Kind::offline ? "Paused" : "Not kept";
  return housing.height + titleRow(title, true, housing) +
         bodyHeight({sentenceHeight(failed.failure.sentence, kCloudPeekWidth), kButtonRow});
}

View CloudExportPeek::body(Ctx&) const {
  const bool done = progress.stage == CloudExportProgress::Stage::done;
  // Done is tested first, so a finished run never reads as stopped.
  const std::string status = done ? "done" : progress.stopped ? "stopped" : "on its way";
  std::string where = progress.place;
  where += " \u203A ";
  where += progress.folderName;
  // Both buttons send openTarget; only the title and the weight change when the run is done.
  View open = done ? button("Show in Finder", HalvoButton::Kind::primary(), HalvoButton::Size::small, frame.fire,
                            ActivityAction::Plain::openTarget)
                   : button("Open", HalvoButton::Kind::secondary(), HalvoButton::Size::small, frame.fire,
                            ActivityAction::Plain::openTarget);
  return peek(frame.width, frame.housing, frame.arrival, View(CloudExportRing{cloudExportFraction(progress), done}), "Download everything", status,
              {View(CloudStageList{cloudExportSteps(progress)}),
               HStack(VAlign::center, 8,
                      {styledText(std::move(where), kNote).lineLimit(1).truncationMode(TruncationMode::middle).layoutPriority(1),
                       Spacer(0), std::move(open)})});
}

// Only the step list varies in height here; the row with the folder and the button counts as one
// small button's row.
double CloudExportPeek::height(const CloudExportProgress& progress, const IslandHousing& housing) {
  return housing.height + titleRow("Download everything", true, housing) +
         bodyHeight({stageListHeight(cloudExportSteps(progress)), kButtonRow});
}

// The sentence is held to three lines and the hint to two, while the further text is drawn in
// full. The action button appears only if the pane brings both an action and a title.
View CloudLockedPeek::body(Ctx&) const {
  std::vector<View> said{styledText(pane.sentence, kSentence).lineLimit(kSentenceLines).fixedSize(false, true)};
  if (!pane.more.empty()) said.push_back(styledText(pane.more, kSmall).fixedSize(false, true));
  std::vector<View> row{styledText(pane.hint, kNote).lineLimit(2).fixedSize(false, true).layoutPriority(1), Spacer(0),
                        button("Not now", HalvoButton::Kind::secondary(), HalvoButton::Size::regular, frame.fire,
                               ActivityAction::Plain::dismiss)};
  if (pane.action && !pane.actionTitle.empty())
    row.push_back(button(pane.actionTitle, HalvoButton::Kind::primary(), HalvoButton::Size::regular, frame.fire,
                         ActivityAction::Plain::openTarget));
  return peek(frame.width, frame.housing, frame.arrival, View(CloudLockedMark{}), "Keep in Cloud", pane.state,
              {VStack(HAlign::leading, 4, std::move(said))
                   .frame(FrameSpec().maxWidth(std::numeric_limits<double>::infinity()).alignment(Alignment::leading())),
               HStack(VAlign::center, 8, std::move(row))});
}

double CloudLockedPeek::height(const CloudLockedDrop& pane, const IslandHousing& housing) {
  double said = sentenceHeight(pane.sentence, kCloudPeekWidth);
  // The 4 is the gap between the two texts. sentenceHeight() reckons in 14.5-point type, so its
  // result is scaled to the 12.5 of kSmall: one line gives 18.85 * 12.5 / 14.5 = 16.25. The number
  // of lines is still that of the larger type, so it tends to come out high.
  if (!pane.more.empty()) said += 4 + sentenceHeight(pane.more, kCloudPeekWidth) * 12.5 / 14.5;
  // The buttons here are of the regular size, hence 36 and not kButtonRow.
  return housing.height + titleRow("Keep in Cloud", true, housing) + bodyHeight({said, 36});
}

}  // namespace halvo
