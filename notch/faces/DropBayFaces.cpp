/*
 * Draws recipients and the link target as round faces, alone, ringed by progress, piled up or as a
 * row that accepts dropped files. A recipient first becomes a look, with name and hue taken from
 * the store, and the discs draw only from that. In SendFacesRow the store gives the targets and
 * the band's words while the watch says which face is hot; each cell reports hovering back to the
 * watch and hands a drop to onFace.
 */
#include "notch/faces/DropBayFaces.hpp"

#include "drop/store/DropStore.hpp"
#include <cmath>

#include "kit/Glyph.hpp"
#include "kit/ProgressRing.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "notch/DropWatch.hpp"
#include "notch/faces/CompactWings.hpp"
#include "notch/faces/PaneMarks.hpp"
#include "ui/Text.hpp"

namespace halvo {

using namespace ui;

namespace {

const HalvoType& bandType() {
  static const HalvoType t = faceStyle(12, HalvoType::Weight::medium, 1.0, 0, Palette::inkSecondary);
  return t;
}

// The first letter of a name, upper-cased when it is ASCII; a UTF-8 lead keeps its bytes.
std::string initialOf(const std::string& name) {
  // An empty name still gets a mark, and the index below needs at least one byte.
  if (name.empty()) return "?";
  const auto lead = static_cast<unsigned char>(name[0]);
  // The lead byte tells how long the character is: 0xC3 means 2 bytes, 0xE3 means 3, 0xF0 means 4.
  // Cutting after one byte would leave broken text; the next line covers a name that ends too
  // early.
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  length = std::min(length, name.size());
  std::string out = name.substr(0, length);
  if (length == 1 && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

// Both parts go into one text as spans, so the one-line limit covers them together; the spans' own
// colours set the bold part apart from the lead.
View bandLead(const DropStore::Band& band) {
  if (!band.bold) return halvoType(Text(band.lead), bandType()).lineLimit(1);
  TextSpan lead(band.lead + " ");
  lead.color = Palette::inkSecondary;
  TextSpan bold(*band.bold);
  bold.color = Color::white(1);
  bold.weight = Font::semibold;
  return halvoType(Text(std::vector<TextSpan>{lead, bold}), bandType()).lineLimit(1);
}

// A handle takes precedence over the quiet words; with neither, the band's right side stays empty.
std::vector<View> bandHandle(const DropStore::Band& band) {
  if (band.handle) return {halvoType(Text(band.handle->description()), bandType()).lineLimit(1)};
  if (band.quiet) return {halvoType(Text(*band.quiet), bandType()).lineLimit(1)};
  return {};
}

}  // namespace

DropFaceLook dropFaceLookOf(const DropRecipient& recipient, const DropStore& store) {
  DropFaceLook look;
  look.name = store.recipientName(recipient);
  look.isGroup = recipient.kind == DropRecipient::Case::group;
  // The prefix keeps a group and a friend with the same id apart: id 7 gives fan-group:7 or
  // fan-friend:7.
  look.share = (look.isGroup ? "fan-group:" : "fan-friend:") + recipient.id;
  if (look.isGroup) {
    // A recipient the store does not find keeps the look's default hue.
    if (const auto g = store.groupWith(recipient.id)) look.hue = g->hue;
  } else if (const auto f = store.friendWith(recipient.id)) {
    look.hue = f->hue;
  }
  return look;
}

// No look means the link target: a faint white disc with the link glyph in place of an initial.
View DropFaceDisc::body(Ctx&) const {
  const Color fill = look ? Color(Palette::triad(look->hue)[0]) : Color::white(0.14);
  View mark = look ? halvoType(Text(initialOf(look->name)), faceStyle(size * 0.42, HalvoType::Weight::semibold, 1.0, 0,
                                                                      PaletteColor(Color::white(1))))
                   : glyphMark(Glyph::link, size * 0.42, Font::semibold, Color::white(1));
  return ZStack({View(Shape::circle().fill(fill)), mark})
      .frame(size, size)
      .overlay(Shape::circle().strokeBorder(Color::white(hot ? 0.95 : 0.16), hot ? 2.5 : 1));
}

View RingedFace::body(Ctx&) const {
  const PaletteColor green = PaletteColor::hex(0x30D158);
  // A fill that is not finite becomes -1 and so counts as no progress, like a negative one. That
  // draws a plain circle, while values above 1 are capped to a full ring.
  const double f = std::isfinite(fill) ? fill : -1;
  std::vector<View> layers{View(DropFaceDisc{look, size, false})};
  if (f >= 0)
    layers.push_back(View(ProgressRing{std::min(f, 1.0), size + 8, 2.2, done ? green : Palette::whiteSolid,
                                       PaletteColor(Color::white(0.18))}));
  else
    layers.push_back(View(Shape::circle().stroke(Color::white(0.18), 2.2)));
  return ZStack(std::move(layers)).frame(size + 8, size + 8);
}

View dropBubble(const DropActivity& activity) {
  const auto look = activity.face();
  if (!look) return glyphMark(Glyph::link, 12, Font::medium, Color::white(1));
  // A 16-point face plus the ring's 8 makes 24, the size of the plain disc below, so the bubble
  // keeps its size when progress starts or ends.
  if (const auto progress = activity.progress()) return View(RingedFace{*look, *progress, *progress >= 1.0, 16});
  return View(DropFaceDisc{*look, 24, false});
}

std::optional<View> dropFacePile(const DropStore& store, double size) {
  auto recent = store.bayRecipients();
  if (recent.empty()) return std::nullopt;
  // The list is cut from the end, so the store's order decides who is shown.
  if (recent.size() > kDropPileMostFaces) recent.resize(kDropPileMostFaces);
  std::vector<View> faces;
  for (const auto& r : recent)
    faces.push_back(View(DropFaceDisc{dropFaceLookOf(r, store), size, false})
                        .overlay(Shape::circle().strokeBorder(Color::black(), 1.5)));
  // Negative spacing makes the faces overlap, by 6 points at size 20; the black rims keep them
  // distinguishable.
  return HStack(VAlign::center, -size * 0.3, std::move(faces));
}

View SendFacesRow::body(Ctx&) const {
  if (!store || !watch) return EmptyView();
  const auto faces = store->bayTargets();
  // The hot face is looked up among the targets drawn in this pass, and the band's words follow
  // it.
  const auto hot = watch->hotFace(faces);
  const auto landed = watch->landedFace.get();
  const auto band = store->band(hot);
  std::vector<View> cells;
  for (const auto& face : faces) {
    std::optional<DropFaceLook> look;
    if (face.kind == DropFaceTarget::Case::recipient && face.recipient) look = dropFaceLookOf(*face.recipient, *store);
    // The face that took a drop stays highlighted like a hovered one, though the band follows only
    // the hot face.
    const bool isHot = hot == face || landed == face;
    const std::string name = look ? look->name : std::string("Copy link");
    // The handlers run after this call has returned, so they capture copies, not references to
    // locals.
    auto w = watch;
    auto take = onFace;
    cells.push_back(VStack(HAlign::center, 6,
                           {View(DropFaceDisc{look, kFaceSize, isHot}),
                            halvoType(Text(name), faceStyle(11, HalvoType::Weight::medium, 1.0, 0,
                                                            isHot ? PaletteColor(Color::white(1)) : Palette::inkSecondary))
                                .lineLimit(1)})
                        .frame(kCellWidth, std::nullopt, Alignment::top())
                        .contentShape(Shape::rect())
                        .onDrop({DropType::fileURL},
                                Binding<bool>([w, face] {
                                  // Each cell looks for itself in the whole hot list, since more
                                  // than one face can be in it at a time. Without an onFace the
                                  // drop is refused.
                                  const auto& now = w->hotFaces.get();
                                  return std::find(now.begin(), now.end(), face) != now.end();
                                },
                                              [w, face](bool on) { w->setFaceHot(face, on); }),
                                [take, face](const DropPayload& p, Point) { return take && take(face, p); }));
  }
  // Both sides of the band enter together at place 0; the cells have no entrance of their own
  // here.
  return VStack(HAlign::center, 0,
                {View(PeekBand{width, housing, arrival, 0, 0, {bandLead(band)}, bandHandle(band)}),
                 HStack(VAlign::top, kSpacing, std::move(cells))
                     .padding(EdgeInsets{6, 14, 16, 14})
                     .frame(std::nullopt, kRowHeight, Alignment::top())});
}

}  // namespace halvo
