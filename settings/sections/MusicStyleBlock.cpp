/*
 * Draws the music style choice as four tiles with small previews, and a list of switches for the
 * apps that count as music. Both read the settings store in body and write through its setters,
 * keeping no state of their own. MusicStyleBlock gives each StyleTile its style, whether it's the
 * stored one, and the action that stores it; the tile frames a MusicStylePreview, which stacks a
 * backdrop, the notch and the style's extras. The store is used without a null check, so it must
 * be set before body runs.
 */
#include "settings/sections/MusicStyleBlock.hpp"

#include <set>

#include "kit/Equaliser.hpp"
#include "kit/Glyph.hpp"
#include "kit/LoopTimeline.hpp"
#include "kit/NotchSilhouette.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/Choices.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/controls/Settings.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "music/MusicSources.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

using namespace ui;
using Style = MusicSidesPrefs::Style;

namespace {

const Color blue = Palette::blue, lightBlue = Palette::softBlue;
const Color dimLabel = Color::rgb255(235, 235, 245).opacity(0.64);

// Runs the album colours in the reverse order of the preview's backdrop along the same diagonal,
// so the art doesn't blend into it.
View albumArt(double side, double radius) {
  const auto& c = MusicStylePreview::albumColours;
  return Shape::roundedRect(radius, true)
      .fill(LinearGradient{Gradient::of({c[2], c[1], c[0]}), UnitPoint::topLeading(), UnitPoint::bottomTrailing()})
      .frame(side, side);
}

// A bubble beside the notch: its content on a black circle, centred on the notch's height.
View bubble(View content, double dx) {
  // A 13 high bubble beside the 15 high notch needs 1 above it to be centred. dx counts from the
  // preview's middle: at 37.5, less half the 56 wide notch (28) and half the bubble (6.5), a gap
  // of 3 remains.
  return content.frame(13, 13)
      .background(Shape::circle().fill(Palette::black))
      .clipShape(Shape::circle())
      .padding(Edge::top, 1)
      .offset(dx, 0);
}

}  // namespace

// The order here is the order of the tiles, and each name is both the visible label and the
// accessibility label.
const std::array<std::pair<Style, std::string_view>, 4> MusicStyleBlock::styles = {
    {{Style::bubbles, "Bubbles"}, {Style::wings, "Wings"}, {Style::minimal, "Minimal"}, {Style::hidden, "Hidden"}}};

const std::array<PaletteColor, 3> MusicStylePreview::albumColours = Palette::musicBand;

// The legible variant is worked out against black because the preview's bars lie on the black
// notch or a black bubble.
const Tint& MusicStylePreview::albumTint() {
  static const Tint tint{albumColours[2], Palette::legibleTint(albumColours[2], Palette::black)};
  return tint;
}

// Wings puts the art and the bars inside the notch, so it needs the wider shape; the other styles
// leave the notch empty.
double MusicStylePreview::notchWidth(Style style) { return style == Style::wings ? 100 : 56; }

View PreviewEqualiser::body(Ctx&) const {
  const auto metrics = Equaliser::Metrics::of(Equaliser::Size::regular);
  const Tint t = tint;
  LoopTimeline timeline;
  timeline.kind = LoopClock::Kind::decorative;
  timeline.content = [t, metrics](std::optional<double> time) {
    // With no time from the timeline, the bars hold the pose at restingTime, a still picture in
    // place of motion.
    const auto pose = time ? EqualiserMotion::frame(*time, true) : EqualiserMotion::frame(restingTime, true);
    std::vector<View> bars;
    for (int i = 0; i < 4; ++i) {
      // A pose with fewer than four bars leaves the rest at full height, where indexing past its
      // end would be undefined.
      const double scale = i < static_cast<int>(pose.bars.size()) ? pose.bars[static_cast<std::size_t>(i)] : 1.0;
      bars.push_back(Shape::roundedRect(2, true).fill(Color(t)).frame(metrics.bar.width, metrics.bar.height).scaleEffect(1, scale));
    }
    return HStack(VAlign::center, metrics.barGap, std::move(bars));
  };
  // Four bars and the three gaps between them, matching the loop above. Scaling changes the
  // drawing but not the space it takes, so the second frame shrinks that space by the same 0.42;
  // the factors must change together.
  const double width = 4 * metrics.bar.width + 3 * metrics.barGap;
  return View(std::move(timeline))
      .frame(width, metrics.height)
      .scaleEffect(0.42)
      .frame(width * 0.42, metrics.height * 0.42)
      .accessibilityHidden();
}

// Layers run from back to front and are aligned to the top, so the notch hangs from the preview's
// upper edge and the extras are drawn over it.
View MusicStylePreview::body(Ctx&) const {
  const auto& c = albumColours;
  std::vector<View> layers;
  layers.push_back(
      Shape::rect().fill(LinearGradient{Gradient::of({c[0], c[1], c[2]}), UnitPoint::topLeading(), UnitPoint::bottomTrailing()}));
  layers.push_back(notchSilhouette(6).fill(Palette::black).frame(notchWidth(style), 15));
  switch (style) {
    case Style::bubbles:
      layers.push_back(bubble(albumArt(11, 5.5), -37.5));
      layers.push_back(bubble(View(PreviewEqualiser{albumTint()}), 37.5));
      break;
    case Style::wings:
      layers.push_back(HStack(VAlign::center, 0, {albumArt(9, 3), Spacer(0), View(PreviewEqualiser{albumTint()})})
                           .padding(Edge::horizontal, 5)
                           .frame(notchWidth(style), 15));
      break;
    case Style::minimal: layers.push_back(bubble(View(PreviewEqualiser{albumTint()}), 37.5)); break;
    case Style::hidden:
      // The huge maximum height lets the frame fill the preview, so its bottom alignment can bring
      // the text down although the stack aligns to the top.
      layers.push_back(halvoType(Text("Shows when you hover"), HalvoType::settingsTag)
                           .frame(FrameSpec{}.maxHeight(1e9).alignment(Alignment::bottom()))
                           .padding(Edge::bottom, 9));
      break;
  }
  return ZStack(Alignment::top(), std::move(layers)).accessibilityHidden();
}

View StyleTile::body(Ctx&) const {
  const Shape preview = Shape::roundedRect(12, true);
  View picture = View(MusicStylePreview{style})
                     .frame(FrameSpec{}.maxWidth(1e9).minHeight(66).maxHeight(66))
                     .clipShape(preview)
                     .overlay(preview.strokeBorder(Palette::wash08, 1));
  // The negative padding puts the 2.5 wide ring just outside the picture, and its radius is the
  // picture's 12 plus 2.5, which keeps the two corners parallel. As an overlay it doesn't shift
  // the label.
  if (isChosen) picture = picture.overlay(Shape::roundedRect(14.5, true).strokeBorder(blue, 2.5).padding(-2.5));
  View label = VStack(HAlign::center, 7,
                      {picture, halvoType(Text(name), HalvoType::settingsLabel).foregroundColor(isChosen ? Palette::ink : dimLabel)});
  // The rectangular content shape lets a press in the gap between picture and label count too.
  View button = Button(label.contentShape(Shape::rect()), action).buttonStyle(PressStyle{0.96}).accessibilityLabel(name);
  return isChosen ? button.accessibilityAddTraits(AccessibilityTrait::selected) : button;
}

View MusicStyleBlock::body(Ctx&) const {
  auto st = store;
  const Style current = st->musicSettings().sides.style;
  View noteLine = kitChip(HStack(VAlign::center, 7,
                                 {glyphs::view(Glyph::sparkle, 8.4, Font::medium, 12).frame(12, 12).accessibilityHidden(),
                                  halvoType(Text(std::string(note)), HalvoType::settingsAccent)})
                              .foregroundColor(lightBlue),
                          ChipStyle{std::nullopt, 10, 10, std::nullopt, 0, 6}, blue.opacity(0.14))
                      .padding(Edge::top, 4);
  std::vector<View> tiles;
  for (const auto& [style, name] : styles) {
    const Style s = style;
    tiles.push_back(View(StyleTile{s, std::string(name), s == current, [st, s] { st->setMusicStyle(s); }}));
  }
  return VStack(HAlign::leading, 0, {noteLine, HStack(VAlign::top, 10, std::move(tiles)).padding(Edge::top, 12)})
      .accessibilityElement(AccessibilityChildren::contain)
      .accessibilityLabel("Music on the closed notch");
}

// Walks the seen list backwards, so its last entry comes first. With a, b, c seen and b ignored,
// the result is c on, b off, a on. An ignored app that isn't in the seen list gets no row. Names
// come from the given function, or from appDisplayName if it's empty.
std::vector<MusicSourceAppRows::App> MusicSourceAppRows::apps(SettingsStore& store,
                                                              const std::function<std::string(const std::string&)>& name) {
  const auto seen = store.readBundleIDList(Settings::musicSourcesSeenKey);
  const auto ignoredList = store.readBundleIDList(Settings::musicSourcesIgnoredKey);
  const std::set<std::string> ignored(ignoredList.begin(), ignoredList.end());
  std::vector<App> out;
  for (auto it = seen.rbegin(); it != seen.rend(); ++it)
    out.push_back({*it, name ? name(*it) : appDisplayName(*it), !ignored.contains(*it)});
  return out;
}

View MusicSourceAppRows::body(Ctx&) const {
  auto st = store;
  const auto list = apps(*st, displayName);
  if (list.empty()) return View(SettingsRow{title, std::string(emptyDetail), std::nullopt, EmptyView()});
  std::vector<View> rows;
  for (const auto& app : list) {
    // Adding the rule before each row but the first puts rules only between rows, with none at
    // either end.
    if (!rows.empty()) rows.push_back(View(SettingsRule{}));
    const std::string id = app.bundleID;
    const bool counts = app.counts;
    // The getter returns the value read for this body, not a live one, so a flipped switch shows
    // its new position once body has read the store again.
    Binding<bool> on([counts] { return counts; }, [st, id](bool v) { st->setMusicSourceEnabled(id, v); });
    rows.push_back(View(SettingsRow{app.name, app.bundleID, std::nullopt,
                                    View(HalvoSwitch{on, app.name + " counts as music", HalvoSwitch::Look::settings})})
                       .id(ViewId(id)));
  }
  return VStack(HAlign::leading, 0, std::move(rows));
}

}  // namespace halvo
