/*
 * Builds the faces of the drop bay, their rings and piles, and the send row that arranges them.
 * SendFacesRow takes its targets from the store and the drag's state from the watch, and makes one
 * BayFace per target inside an enlarged drop area. A drop that onFace accepts is kept in the row's
 * state and handed to the matching face, which lays a SinkingFile over itself. The share name set
 * by dropFaceLookOf ties a face in the Send tile's pile to the same face in the row, so it can fly
 * between them.
 */
#include "notch/faces/drop/DropBayFaces.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/faces/drop/DropHueColors.hpp"

#include "drop/store/DropStore.hpp"
#include <algorithm>
#include <cmath>

#include "kit/Glyph.hpp"
#include "kit/Keyframes.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "drop/engine/DropEngine.hpp"
#include "notch/DropFiles.hpp"
#include "notch/SharedFlight.hpp"
#include "ui/Animation.hpp"
#include "notch/DropWatch.hpp"
#include "notch/faces/CompactWings.hpp"
#include "notch/faces/PaneMarks.hpp"
#include "notch/faces/drop/DropNameTag.hpp"
#include "ui/Text.hpp"

namespace halvo {

using namespace ui;

namespace {

// Built on the first call and kept, so band texts share one style object.
const HalvoType& bandType() {
  static const HalvoType t = textStyle(12, HalvoType::Weight::medium, 1.0, 0, Palette::inkSecondary);
  return t;
}

// With a bold part the lead and the bold words are two spans of one Text, so the one-line limit
// applies to them together; the space between them is added here, not expected in band.lead.
View bandLead(const DropStore::Band& band) {
  if (!band.bold) return halvoType(Text(band.lead), bandType()).lineLimit(1);
  TextSpan lead(band.lead + " ");
  lead.color = Palette::inkSecondary;
  TextSpan bold(*band.bold);
  bold.color = Palette::dropWhite;
  bold.weight = Font::semibold;
  return halvoType(Text(std::vector<TextSpan>{lead, bold}), bandType()).lineLimit(1);
}

// A handle wins over quiet words when the band has both, and a band with neither gives an empty
// list.
std::vector<View> bandHandle(const DropStore::Band& band) {
  if (band.handle)
    return {halvoType(dropNameTagText(band.handle->name, band.handle->tag, Font::medium), bandType()).lineLimit(1)};
  if (band.quiet) return {halvoType(Text(*band.quiet), bandType()).lineLimit(1)};
  return {};
}

}  // namespace

// The prefix keeps a friend and a group with the same id apart: id 7 gives fan-friend:7 or
// fan-group:7. When the store no longer knows the id, hue keeps the default of DropFaceLook while
// the name still comes from recipientName.
DropFaceLook dropFaceLookOf(const DropRecipient& recipient, const DropStore& store) {
  DropFaceLook look;
  look.name = store.recipientName(recipient);
  look.isGroup = recipient.kind == DropRecipient::Case::group;
  look.share = (look.isGroup ? "fan-group:" : "fan-friend:") + recipient.id;
  if (look.isGroup) {
    if (const auto g = store.groupWith(recipient.id)) look.hue = g->hue;
  } else if (const auto f = store.friendWith(recipient.id)) {
    look.hue = f->hue;
  }
  return look;
}

View sharedFace(const View& face, const std::string& share) {
  if (share.empty()) return face;
  return sharedElement(face, share, true);
}

namespace {

// Friends are round, groups rounded squares, at this share of their side.
double cornerShare(bool group) { return group ? 0.3 : 0.5; }

// A face's outline: a person's disc, a group's rounded square with continuous corners.
Shape faceShape(double side, bool group) {
  // The corner radius follows the side, so a group looks alike at each size: 52 points give a
  // radius of 15.6. A circle needs no side.
  return group ? Shape::roundedRect(side * cornerShare(true)) : Shape::circle();
}

// The copy-link face: the link mark on a pale disc with a hairline.
View linkTile(double size) {
  // Rounded to whole points: 52 × 0.42 = 21.84 gives a mark of 22.
  const double g = std::round(size * 0.42);
  return ZStack({View(Shape::circle().fill(Palette::fill)),
                 glyphMark(Glyph::link, g, Font::medium, Palette::dropWhite).accessibilityHidden(true)})
      .frame(size, size)
      .overlay(Shape::circle().strokeBorder(Palette::dropWhite12, 0.5));
}

}  // namespace

View DropFaceDisc::body(Ctx&) const {
  if (!look) return linkTile(size);
  const auto tri = dropTriad(look->hue);  // base, light, deep
  const Shape shape = faceShape(size, look->isGroup);
  // The stops run light, base, deep, which is not the order of the triad, hence the indices 1, 0,
  // 2.
  LinearGradient fill{Gradient{{{Color(tri[1]), 0.0}, {Color(tri[0]), 0.55}, {Color(tri[2]), 1.0}}}};
  View initial = halvoType(Text(dropInitial(look->name)),
                           textStyle(size * 0.44, HalvoType::Weight::semibold, 1.0, -0.01, Palette::dropWhite))
                     .shadow(Palette::dropBlack18, 0.5, 0, 1);
  return ZStack({View(shape.fill(fill)), initial})
      .frame(size, size)
      .overlay(shape.strokeBorder(Palette::dropWhite08b, 0.5))
      .accessibilityHidden(true);
}

// Without saved, each disc is shown in full and none is checked. With saved at 2 and three faces,
// the first two are checked and the third is dimmed to 0.55.
View DropFacePile::body(Ctx&) const {
  std::vector<View> row;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    const auto& look = faces[i];
    const bool full = !saved || static_cast<int>(i) < *saved;
    // The black shape behind is 4 points larger than the disc, leaving a 2-point rim that parts it
    // from the neighbour it overlaps. It follows the face's own outline, round or squared.
    View disc = View(DropFaceDisc{look, size})
                    .opacity(full ? 1.0 : 0.55)
                    .background(View(faceShape(size + 4, look.isGroup).fill(Palette::dropBlack)).frame(size + 4, size + 4));
    // The shared identity is put on before the check is overlaid, so the check stays outside the
    // view that flies.
    disc = sharedFace(disc, look.share);
    if (saved && static_cast<int>(i) < *saved)
      disc = disc.overlay(ZStack({View(Shape::circle().fill(Palette::green)),
                                  glyphMark(Glyph::check, 8, Font::bold, Palette::dropWhite)})
                              .frame(11, 11)
                              .offset(3, 3),
                          Alignment::bottomTrailing());
    row.push_back(disc.id(std::to_string(i)));
  }
  // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  if (more >= 1)
    row.push_back(halvoType(Text("+" + std::to_string(more)), textStyle(11, HalvoType::Weight::semibold, 1.0, 0, Palette::inkSecondary))
                      .padding(Edge::leading, 0.3 * size + 4));
#pragma GCC diagnostic pop
  // The negative spacing makes the overlap: 6.6 points at size 22. The count after the discs is
  // padded by that overlap plus 4, so it ends up 4 points clear of the last disc.
  return HStack(VAlign::center, -0.3 * size, std::move(row)).accessibilityHidden(true);
}

// The icon is first drawn at the let-go point, as an offset from the disc's centre, and ends 4
// points above that centre at a quarter of its size and fully transparent. Position and fade have
// separate flags because they run on different curves.
View SinkingFile::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  auto moved = ctx.state<bool>("moved", false);
  auto faded = ctx.state<bool>("faded", false);
  const bool m = moved.get(), f = faded.get();
  return View(FileIcon{drop.file, 40})
      .accessibilityHidden(true)
      .scaleEffect(f ? 0.25 : 1)
      .opacity(f ? 0 : 1)
      .offset(m ? 0 : drop.from.width, m ? -4 : drop.from.height)
      .allowsHitTesting(false)
      .onAppear([moved, faded, reduce] {
        // Both flags are set only on appearing: the view has to be drawn once at its start for the
        // animations to have somewhere to come from.
        withAnimation(reduce ? Animation::spring(0.16, 1) : Animation::spring(0.3, 0.84), [&] { moved.set(true); });
        withAnimation(reduce ? Animation::spring(0.16, 1) : Animation::curve(0.4, 0.0, 0.8, 0.4, 0.3),
                      [&] { faded.set(true); });
      });
}

View BayFace::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  auto squashed = ctx.state<bool>("squashed", false);
  const bool group = look && look->isGroup;
  View content = View(DropFaceDisc{look, size});
  // The halo is 10 points larger than the face, so 62 around a 52-point disc. It stays for a face
  // that has just taken a file, but the glow needs a hovering drag and a look, so the link face
  // gets a white ring without one.
  if (hot || took) {
    const double halo = size + 10;
    const Color base = look ? Color(dropTriad(look->hue)[0]) : Color(Palette::dropWhite);
    const Color glow = hot && look ? Color{base.r, base.g, base.b, 0.45} : Color(Palette::clear);
    content = content.background(View(faceShape(halo, group).strokeBorder(base, 2.5))
                                     .frame(halo, halo)
                                     .shadow(glow, 12));
  }
  // The squash wins over the hover, so a face that takes a file while still hot shrinks to 0.88
  // instead of staying at 1.12.
  const double scale = squashed.get() ? kSquashedScale : hot ? kHotScale : 1.0;
  const Animation hotMotion =
      reduce ? Animation::spring(0.16, 1) : hot ? Animation::spring(0.28, 0.66) : Animation::spring(0.3, 0.84);
  // This animation is tied to hot alone; the squash gets its motion from the withAnimation calls
  // in the task below. A link face passes an empty share and so takes no part in a flight.
  View face = sharedFace(content.frame(size, size), look ? look->share : std::string())
                  .scaleEffect(scale)
                  .animation(hotMotion, hot);
  // Laid over after the scale is applied, so the file's path is not stretched by the hover or
  // squash. Under reduced motion no file is shown sinking.
  if (sink && !reduce) face = face.overlay(View(SinkingFile{*sink}).id("sink").allowsHitTesting(false));
  const std::string name = look ? look->name : std::string("Copy link");
  View caption = halvoType(Text(name), textStyle(12, HalvoType::Weight::medium, 1.15, 0, hot ? Palette::dropWhite : Palette::inkSecondary))
                     .lineLimit(1)
                     .truncationMode(TruncationMode::tail);
  // Copied to a local because the task gets its own values and must not reach back into this
  // object.
  const bool tookNow = took;
  return VStack(HAlign::center, 6, {face, caption})
      .accessibilityElement(AccessibilityChildren::ignore)
      .accessibilityLabel(look ? "Send to " + look->name : std::string("Copy a link"))
      .task(took, [squashed, reduce, tookNow](TaskScope& t) {
        auto back = [squashed, reduce] {
          withAnimation(reduce ? Animation::spring(0.16, 1) : Animation::spring(0.46, 0.56), [&] { squashed.set(false); });
        };
        // A squash cut short by a change of `took` springs back here: the face never stays squashed.
        if (!tookNow) {
          if (squashed.get()) back();
          return;
        }
        withAnimation(reduce ? Animation::spring(0.16, 1) : Animation::spring(0.24, 0.62), [&] { squashed.set(true); });
        // The hold starts with the squash, not after it: at 0.12 seconds the spring back is
        // already asked for. Under reduced motion the hold is 0.
        t.after(reduce ? 0 : kSquashHoldSeconds, back);
      });
}

namespace {

// Draws the ring at the presented fill, frame by frame.
struct SpringRingArc {
  // The one animated value. The animation system reads it through animatableData and writes values
  // in between through setAnimatableData, and body draws whichever value is present then.
  double fill = 0;
  bool operator==(const SpringRingArc&) const = default;
  void animatableData(std::vector<double>& out) const { out.push_back(fill); }
  void setAnimatableData(const std::vector<double>& in) {
    if (!in.empty()) fill = in[0];
  }
  View body(Ctx&, const View&) const {
    StrokeStyle round;
    round.lineWidth = 2;
    round.cap = LineCap::round;
    // A value in between may leave 0…1, and trim needs a share of the circle, so it is clamped;
    // NaN or infinity draws an empty ring.
    const double f = std::isfinite(fill) ? std::clamp(fill, 0.0, 1.0) : 0;
    // The quarter turn back moves the start of the arc to the top. The stroke is centred on the
    // circle's edge, so 1 point of its 2 lies outside, and the padding keeps that inside the
    // 16-point frame.
    return ZStack({View(Shape::circle().stroke(Palette::dropWhite18b, 2)),
                   View(Shape::circle().trim(0, f).stroke(Palette::dropWhite, round)).rotationEffect(Angle{-M_PI / 2})})
        .padding(1)
        .frame(16, 16)
        .accessibilityHidden(true);
  }
};

}  // namespace

// The clear view only carries the modifier and the size; SpringRingArc ignores the content it is
// given and draws the ring itself.
View SpringRing::body(Ctx&) const { return View(Palette::clear).frame(16, 16).modifier(SpringRingArc{fill}); }

View SendTileRing::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  auto fill = ctx.state<double>("springFill", 0.0);
  const Animation shown = TimedCurves::preset(21).animation(reduce);
  return View(SpringRing{fill.get()})
      .opacity(hot ? 1 : 0)
      .animation(shown, hot)
      .onChange<bool>(hot, true, [fill, reduce](const bool&, const bool& now) {
        // The reset must come without animation and before the fill, or a second hover would start
        // from where the last one ended. Under reduced motion the arc stays empty and only the
        // pale track shows.
        withoutAnimation([&] { fill.set(0.0); });
        // The fill lasts the drag watch's Send spring, so it completes as the row opens.
        if (now && !reduce) withAnimation(Animation::linear(DropWatch::kSendSpring), [&] { fill.set(1.0); });
      });
}

// The ring's stroke is centred on the box's edge, 4 points out from the face; the fill
// follows the send as it is told, without a motion of its own.
View RingedFace::body(Ctx&) const {
  constexpr double kRingWidth = 2.2;
  // Anything not finite becomes -1, which fails the test below, so only the track is drawn. Zero
  // fails it too, which leaves out the round-capped arc before there is progress.
  const double f = std::isfinite(fill) ? fill : -1;
  std::vector<View> layers{View(DropFaceDisc{look, size}),
                           View(Shape::circle().stroke(Palette::dropWhite18b,
                                                       StrokeStyle{kRingWidth, LineCap::butt, LineJoin::miter, 10, {}, 0}))};
  if (f > 0)
    layers.push_back(View(Shape::circle()
                              .trim(0, std::min(f, 1.0))
                              .stroke(done ? Color(Palette::green) : Color(Palette::dropWhite),
                                      StrokeStyle{kRingWidth, LineCap::round, LineJoin::miter, 10, {}, 0}))
                         .rotationEffect(Angle::degrees(-90)));
  return ZStack(std::move(layers)).frame(size + 8, size + 8).accessibilityHidden(true);
}

View dropBubble(const DropActivity& activity) {
  const auto look = activity.face();
  if (!look) return glyphMark(Glyph::link, 12, Font::medium, Palette::dropWhite);
  // The ring adds 8 points to the face, so 16 makes a 24-point bubble, the same size as the plain
  // disc below. A progress of 1.0 or more counts as done and turns the ring green.
  if (const auto progress = activity.progress()) return View(RingedFace{*look, *progress, *progress >= 1.0, 16});
  return View(DropFaceDisc{*look, 24});
}

std::vector<DropFaceLook> dropPileLooks(const DropStore& store) {
  auto recent = store.bayRecipients();
  // Only the front of the list is kept, in the store's order: five recipients give the first
  // three.
  if (recent.size() > kDropPileMostFaces) recent.resize(kDropPileMostFaces);
  std::vector<DropFaceLook> looks;
  for (const auto& r : recent) looks.push_back(dropFaceLookOf(r, store));
  return looks;
}

// The numbers restate kDropSide + kCellWidth / 2 and kDropTop + kFaceSize / 2, so they have to
// change along with those constants. A file let go at (70, 40) starts 20 points right of the
// centre and 16 above it.
Size SendFacesRow::sinkOffset(Point inDropArea) {
  // The area's padding plus the centre of the face: 18 + 32 across, 30 + 26 down.
  return {inDropArea.x - 50, inDropArea.y - 56};
}

// Without a store or a watch there is nothing to show or to track, so the row is empty.
View SendFacesRow::body(Ctx& ctx) const {
  if (!store || !watch) return EmptyView();
  auto sink = ctx.state<std::optional<SinkingFileDrop>>("sink", std::nullopt);
  const auto faces = store->bayTargets();
  const auto hot = watch->hotFace(faces);
  const auto landed = watch->landedFace.get();
  const auto band = store->band(hot);
  // The faces the Send tile piled fly here from the pile; the rest come in by order.
  std::vector<std::string> piled;
  // Built by the same function as the pile, so both sides agree on which faces fly.
  for (const auto& look : dropPileLooks(*store))
    if (!look.share.empty()) piled.push_back(look.share);
  std::vector<View> cells;
  int at = 0;
  for (const auto& face : faces) {
    const int i = at++;
    std::optional<DropFaceLook> look;
    if (face.kind == DropFaceTarget::Case::recipient && face.recipient) look = dropFaceLookOf(*face.recipient, *store);
    std::optional<SinkingFileDrop> mine;
    // The row holds one drop at a time, so a later one replaces it and only the face that took it
    // gets the file.
    if (sink.get() && sink.get()->face == face) mine = sink.get();
    // A flying face enters without an order so that a second entrance does not compete with its
    // flight. The link face has no look and comes in by order; as the fourth cell it has i = 3 and
    // order 4.
    const bool flies = look && !look->share.empty() && std::find(piled.begin(), piled.end(), look->share) != piled.end();
    // The handlers below may run after this row value is gone, so they hold their own copies of
    // the watch pointer and the action.
    auto w = watch;
    auto take = onFace;
    View cell = View(BayFace{face, look, hot == face, landed == face, kFaceSize, mine}).frame(kCellWidth, std::nullopt);
    // The padding enlarges the drop area before onDrop, and the equal negative padding afterwards
    // gives the space back, so the layout keeps 64-point cells. Each area is 64 + 36 = 100 wide at
    // a pitch of 64 + 26 = 90, so neighbours overlap by 10 points; the row lights just the one
    // face that hotFace answers.
    cells.push_back(entering(cell, flies ? std::nullopt : std::optional<int>(i + 1), arrival)
                        .padding(EdgeInsets{kDropTop, kDropSide, kDropBottom, kDropSide})
                        .contentShape(Shape::rect())
                        .onDrop({DropType::fileURL},
                                Binding<bool>([w, face] {
                                  // Reads the watch's list, not the single hot face, so each area
                                  // gets back the state it reported itself.
                                  const auto& now = w->hotFaces.get();
                                  return std::find(now.begin(), now.end(), face) != now.end();
                                },
                                              [w, face](bool on) { w->setFaceHot(face, on); }),
                                [take, face, sink](const DropPayload& p, Point where) {
                                  // A missing action or a refusal leaves the row's state alone, so
                                  // no file sinks into a face that did not take it.
                                  if (!take || !take(face, p)) return false;
                                  std::optional<std::string> file;
                                  const std::string host = localHostName();
                                  // Stops at the first URL that yields a path; with none, the file
                                  // still sinks but has no path for its icon.
                                  for (const auto& url : p.fileURLs)
                                    if (auto path = fileURLPath(url, host).path) {
                                      file = std::move(path);
                                      break;
                                    }
                                  // The point is measured in the enlarged area, which is what
                                  // sinkOffset expects; moving onDrop before the padding would
                                  // shift the start.
                                  sink.set(SinkingFileDrop{face, sinkOffset(where), file});
                                  return true;
                                })
                        .padding(EdgeInsets{-kDropTop, -kDropSide, -kDropBottom, -kDropSide})
                        .id(std::to_string(i)));
  }
  // The faces' flights start from this same pane (the pile), on their own spring.
  auto flight = ctx.env(shellenv::sharedFlight);
  // The flight's origin and spring are set before the row is built and passed to the cells alone,
  // so the band above does not receive them from here.
  if (flight) {
    flight->from = {SharedFlight::Origin::samePane()};
    flight->spring = {0.5, 0.72};
  }
  // The band stands above the faces. The row's height is fixed at 112 with its content held to the
  // top, so a caption's height does not move the faces.
  return VStack(HAlign::center, 0,
                {View(PeekBand{width, housing, arrival, 0, 0, {bandLead(band)}, bandHandle(band)}),
                 HStack(VAlign::top, kSpacing, std::move(cells))
                     .env(shellenv::sharedFlight, flight)
                     .padding(EdgeInsets{6, 14, 16, 14})
                     .frame(std::nullopt, kRowHeight, Alignment::top())});
}

}  // namespace halvo
