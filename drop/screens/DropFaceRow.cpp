#include "drop/screens/DropFaceRow.hpp"

#include "drop/model/DropActivity.hpp"
#include "drop/screens/DropPeeks.hpp"
#include "kit/Glyph.hpp"
#include "kit/style/Palette.hpp"
#include "notch/faces/ActivityPeek.hpp"
#include "notch/faces/ActivityWings.hpp"
#include "notch/faces/PaneMarks.hpp"
#include "notch/faces/WingMeasure.hpp"
#include "notch/faces/drop/DropBayFaces.hpp"

namespace halvo {

using namespace ui;

namespace {

std::vector<View> dropWingLeading(Ctx&, const ActivityWings& wings) {
  const auto& c = wings.activity.content;
  // Who the file goes to or came from, by face; a link has nobody, only its mark.
  const auto face = c.as<DropActivity>()->face();
  if (!face)
    return {glyphMark(Glyph::link, 12, Font::medium, Palette::ink).frame(22, 22).background(Shape::circle().fill(Palette::fill)),
            leftWord("Link")};
  // The face flies to and from the bay and the peek under the person's share.
  if (const auto progress = c.as<DropActivity>()->progress())
    return {sharedFace(View(RingedFace{*face, *progress, *progress >= 1.0, 20}), face->share).id("dropface"),
            leftWord(face->name)};
  return {sharedFace(View(DropFaceDisc{*face, 20}), face->share).id("dropface"), leftWord(face->name)};
}

std::vector<View> dropWingTrailing(Ctx&, const ActivityWings& wings) {
  const auto& d = *wings.activity.content.as<DropActivity>();
  if (dropIsSettled(d)) return {CheckDisc{18}, rightWord(d.line(), WingType::wingLabel, dropStatusInk(d))};
  return {rightWord(d.line(), WingType::wingLabel, dropStatusInk(d))};
}

WingMeasure dropWingMeasure(const ActivityContent& content) {
  using namespace WingType;
  auto w = [](std::string_view text, const HalvoType& type) { return measuredTextWidth(text, type); };
  const auto& d = *content.as<DropActivity>();
  const auto face = d.face();
  const bool check = dropIsSettled(d);
  // A person's avatar and its ring take 35 points, the link's mark 29.
  const double mark = face ? 35 : 29;
  return {check && d.arrival() ? 96.0 : 112.0, mark + w(face ? face->name : std::string("Link"), wingName),
          (check ? 25 : 0) + w(d.line(), wingLabel)};
}

// A send and an arrival peek as themselves; a link peeks as its wings.
View dropPeek(const ActivityPeek& peek) {
  const auto& frame = peek.frame;
  const auto& d = *peek.activity.content.as<DropActivity>();
  if (const auto* t = d.sending()) return DropSendPeek{*t, frame};
  if (const auto* a = d.arrival()) return DropArrivalPeek{*a, frame, peek.drop};
  return ActivityWings{peek.activity, frame.housing, frame.arrival, frame.fire, peek.faces};
}

double dropPeekHeight(const ActivityContent& content, const IslandHousing& housing) {
  const auto& d = *content.as<DropActivity>();
  if (const auto* t = d.sending()) return DropSendPeek::height(*t, housing);
  if (const auto* a = d.arrival()) return DropArrivalPeek::height(*a, housing);
  return housing.height;
}

}  // namespace

ActivityFaceRow dropFaceRow() {
  return {.leading = dropWingLeading,
          .trailing = dropWingTrailing,
          .measure = dropWingMeasure,
          .bubble = [](Ctx&, const ActivityContent& c) -> View { return dropBubble(*c.as<DropActivity>()); },
          .peek = dropPeek,
          .peekHeight = dropPeekHeight};
}

}  // namespace halvo
