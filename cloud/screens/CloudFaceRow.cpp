/*
 * Supplies the functions by which the notch draws and measures a Cloud activity. cloudFaceRow()
 * bundles them, and the notch's table calls them with content that must hold a CloudActivity,
 * since they read through as<CloudActivity>() at once. cloudWingWords() gives both the drawing and
 * the measuring function their words and kind, so the two stay in step. The peek and its height
 * likewise go through the activity's cases in the same order.
 */
#include "cloud/screens/CloudFaceRow.hpp"

#include "cloud/CloudStore.hpp"
#include "cloud/CloudWings.hpp"
#include "cloud/screens/CloudPeeks.hpp"
#include "kit/Glyph.hpp"
#include "kit/style/Palette.hpp"
#include "notch/faces/ActivityPeek.hpp"
#include "notch/faces/ActivityWings.hpp"
#include "notch/faces/PaneMarks.hpp"
#include "notch/faces/WingMeasure.hpp"

namespace halvo {

using namespace ui;

namespace {

// The kind picks the view, and std::get then takes the matching value. It throws if they disagree,
// so cloudWingWords() may answer approval only for a CloudApprovalAsk and exportRun only for a
// CloudExportProgress.
std::vector<View> cloudWingLeading(Ctx&, const ActivityWings& wings) {
  const auto& c = wings.activity.content;
  const CloudWingWords words = cloudWingWords(*c.as<CloudActivity>());
  using W = CloudWingWords::Kind;
  const auto& cloud = *c.as<CloudActivity>();
  switch (words.kind) {
    case W::keep: return {leftWord(words.leading)};
    case W::approval: return {CloudApprovalFace{std::get<CloudApprovalAsk>(cloud.value)}};
    case W::failed:
      return {HStack(VAlign::center, 6,
                     {glyphMark(Glyph::cloudWarn, 15, Font::semibold, Palette::orange), leftWord(words.leading)})};
    case W::exportRun: return {CloudExportWingLeading{std::get<CloudExportProgress>(cloud.value)}};
    case W::locked: return {CloudLockedWingLeading{}};
  }
  return {leftWord(words.leading)};
}

// Approvals and exports have trailing views of their own and are taken first. Of the rest, a note
// wins over done, so a note never gets the check disc.
std::vector<View> cloudWingTrailing(Ctx&, const ActivityWings& wings) {
  const auto& cloud = *wings.activity.content.as<CloudActivity>();
  if (const auto* ask = std::get_if<CloudApprovalAsk>(&cloud.value)) return {CloudApprovalWingTrailing{*ask}};
  if (const auto* run = std::get_if<CloudExportProgress>(&cloud.value)) return {CloudExportWingTrailing{*run}};
  const CloudWingWords words = cloudWingWords(cloud);
  if (words.trailingIsNote) return {rightWord(words.trailing, WingType::wingNote, Palette::inkSecondary)};
  if (words.done) return {rightWord(words.trailing), CheckDisc{18}};
  // A keep's progress reads in the secondary ink.
  if (words.kind == CloudWingWords::Kind::keep) return {rightWord(words.trailing, WingType::wingLabel, Palette::inkSecondary)};
  return {rightWord(words.trailing)};
}

// The second and third numbers are the widths of the leading and trailing wings and must cover
// what the two functions above draw. An approval adds 20 for its 13-point globe and 6-point gap,
// an export 27 for its 20-point ring and the same gap. A larger mark needs a larger number here,
// or the word is cut.
WingMeasure cloudWingMeasure(const ActivityContent& content) {
  using namespace WingType;
  auto w = [](std::string_view text, const HalvoType& type) { return measuredTextWidth(text, type); };
  const CloudWingWords words = cloudWingWords(*content.as<CloudActivity>());
  using W = CloudWingWords::Kind;
  switch (words.kind) {
    case W::keep: return {140, w(words.leading, wingName), w(words.trailing, wingLabel)};
    case W::approval: return {96, w(words.leading, wingName) + 20, w(words.trailing, wingNote)};
    case W::failed: return {96, w(words.leading, wingName) + 22, w(words.trailing, wingNote)};
    case W::exportRun:
      return {152, w(words.leading, wingName) + 27,
              measuredTextWidth(words.trailing, wingLabel, kCloudExportStatusLimit) + (words.done ? 25 : 0)};
    case W::locked: return {96, CloudLockedWingLeading::width(), w(words.trailing, wingNote)};
  }
  return {140, w(words.leading, wingName), w(words.trailing, wingLabel)};
}

// The last line takes whatever is left as an export, and std::get throws if it is not one. A new
// kind of activity needs its own branch before it, here and in cloudPeekHeight().
View cloudPeek(const ActivityPeek& peek) {
  const auto& frame = peek.frame;
  const auto& payload = *peek.activity.content.as<CloudActivity>();
  if (const auto* ask = std::get_if<CloudApprovalAsk>(&payload.value)) return CloudApprovalPeek{*ask, frame};
  if (const auto* keep = payload.keep()) return CloudKeepPeek{*keep, frame, CloudKeepPlace::of(peek.cloud, keep->itemId)};
  if (const auto* failed = payload.failed()) return CloudKeepFailPeek{*failed, frame};
  if (const auto* pane = payload.locked()) return CloudLockedPeek{*pane, frame};
  return CloudExportPeek{std::get<CloudExportProgress>(payload.value), frame};
}

// Must choose the same case as cloudPeek(), or the notch opens to the height of another peek. The
// approval's height is told its width, 452; the others reckon with a constant of their own.
double cloudPeekHeight(const ActivityContent& content, const IslandHousing& housing) {
  const auto* cloud = content.as<CloudActivity>();
  if (const auto* ask = std::get_if<CloudApprovalAsk>(&cloud->value)) return CloudApprovalPeek::height(*ask, housing, 452);
  if (const auto* keep = cloud->keep()) return CloudKeepPeek::height(*keep, housing);
  if (const auto* failed = cloud->failed()) return CloudKeepFailPeek::height(*failed, housing);
  if (const auto* pane = cloud->locked()) return CloudLockedPeek::height(*pane, housing);
  return CloudExportPeek::height(std::get<CloudExportProgress>(cloud->value), housing);
}

}  // namespace

// The designated initializers must stay in the order in which ActivityFaceRow declares its fields,
// or this does not compile.
ActivityFaceRow cloudFaceRow() {
  return {.leading = cloudWingLeading,
          .trailing = cloudWingTrailing,
          .measure = cloudWingMeasure,
          .bubble = [](Ctx&, const ActivityContent& c) -> View { return CloudBubble{*c.as<CloudActivity>()}; },
          .peek = cloudPeek,
          .peekHeight = cloudPeekHeight};
}

}  // namespace halvo
