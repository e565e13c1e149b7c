/*
 * Draws a settings row for each connected screen, with a small picture of its shape and a choice
 * of Notch or Island, then a plain row for each remembered island whose screen is away. The body
 * reads the shape book from the store, the screen's kind decides whether the choice is open, and a
 * pick goes back through the book into the store. The view keeps no shape of its own, so what it
 * shows follows the book at the next drawing.
 */
#include "settings/sections/ScreenShapesRow.hpp"

#include "kit/IslandFrame.hpp"
#include "kit/controls/Choices.hpp"
#include "kit/controls/Settings.hpp"
#include "kit/style/Palette.hpp"

namespace halvo {

using namespace ui;

Path ScreenShapePreview::outline(ScreenShape shape) {
  Path p;
  if (shape == ScreenShape::notch) {
    p.move({-24.5, 0});
    p.cubic({-23.533475, 0}, {-22.75, 0.783475}, {-22.75, 1.75});
    p.line({-22.75, 4.75});
    p.cubic({-22.75, 7.155}, {-21.905, 8}, {-19.5, 8});
    p.line({19.5, 8});
    p.cubic({21.905, 8}, {22.75, 7.155}, {22.75, 4.75});
    p.line({22.75, 1.75});
    p.cubic({22.75, 0.783475}, {23.533475, 0}, {24.5, 0});
    p.close();
    return p;
  }
  // The island is a rounded box 49 wide and 8 high that floats 1.5 below the edge, from y = 1.5 to
  // 9.5. The bottom corner is offered just the height the top one leaves of those 8, so that the
  // two don't overlap along a side.
  const auto top = IslandGeometry::corner(5.5, 4);
  const auto bottom = IslandGeometry::corner(4, std::min(8 - top.extent, 24.5));
  const double r1 = top.extent, h1 = top.handle, r2 = bottom.extent, h2 = bottom.handle;
  p.move({-24.5 + r1, 1.5});
  p.cubic({-24.5 + h1, 1.5}, {-24.5, 1.5 + h1}, {-24.5, 1.5 + r1});
  p.line({-24.5, 9.5 - r2});
  p.cubic({-24.5, 9.5 - h2}, {-24.5 + h2, 9.5}, {-24.5 + r2, 9.5});
  p.line({24.5 - r2, 9.5});
  p.cubic({24.5 - h2, 9.5}, {24.5, 9.5 - h2}, {24.5, 9.5 - r2});
  p.line({24.5, 1.5 + r1});
  p.cubic({24.5, 1.5 + h1}, {24.5 - h1, 1.5}, {24.5 - r1, 1.5});
  p.close();
  return p;
}

View ScreenShapePreview::body(Ctx&) const {
  const ScreenShape s = shape;
  return Canvas([s](GraphicsContext& g, Size size) {
           Path ground;
           ground.addRoundedRect({0, 0, size.width, size.height}, 5);
           g.fill(ground, Palette::settingsWhite10);
           g.save();
           // The outline is centred on x = 0, so the origin moves to the middle first: at a width
           // of 84 the shape spans 17.5 to 66.5.
           g.translate(size.width / 2, 0);
           g.fill(outline(s), Palette::black);
           g.restore();
         })
      .frame(width, height)
      .accessibilityHidden(true);
}

DisplayKind ScreenShapesRow::kind(const DisplayInfo& display, const DisplayKindOf& kindOf) {
  // An empty function and one that answers nothing end alike, in the guess from isBuiltIn.
  if (kindOf)
    if (auto k = kindOf(display)) return *k;
  return display.isBuiltIn ? DisplayKind::builtInNoNotch : DisplayKind::external;
}

void ScreenShapesRow::setShape(SettingsStore& store, ScreenShape shape, const DisplayInfo& display) {
  ScreenShapeBook book = store.screenShapes();
  // No line back from the book means that nothing is saved and nothing logged.
  if (auto line = book.set(shape, display)) {
    store.saveScreenShapes(book);
    store.log()(*line);
  }
}

View ScreenShapesRow::body(Ctx&) const {
  std::vector<View> rows;
  if (!store) return EmptyView();
  const ScreenShapeBook book = store->screenShapes();
  for (const auto& display : connected) {
    const DisplayKind k = kind(display, kindOf);
    const auto [saved, match] = book.shape(display, connected);
    // A notched screen shows Notch even when the book holds Island for it; the saved value stays
    // as it is and the control below is disabled.
    const ScreenShape shown = k == DisplayKind::notched ? ScreenShape::notch : saved;
    const std::string title = display.isBuiltIn ? (isLaptop ? "This MacBook" : "Built-in screen") : display.name;
    auto st = store;
    // A pick comes after this drawing has ended, so the closure holds its own copies of the store
    // pointer and the display.
    Binding<ScreenShape> selection([shown] { return shown; }, [st, display](ScreenShape picked) {
      if (st) setShape(*st, picked, display);
    });
    View control = View(HalvoSegmented<ScreenShape>{{{ScreenShape::notch, "Notch"}, {ScreenShape::island, "Island"}},
                                                     selection, title})
                       .disabled(k == DisplayKind::notched)
                       .help(k == DisplayKind::notched ? "Island is for screens without a visible notch." : "");
    View trailing = HStack(VAlign::center, 10, {View(ScreenShapePreview{shown}), control});
    rows.push_back(View(SettingsRow{title, std::string(ScreenShapeBook::caption(saved, match, k)), std::nullopt,
                                    std::move(trailing)})
                       .id(ViewId(display.id())));
  }
  // The "waiting " prefix keeps these ids apart from those of the connected screens.
  for (const auto& [key, entry] : book.rememberedIslands(connected))
    rows.push_back(View(SettingsRow{entry.name + " (not connected)", std::string("Island comes back with it."), std::nullopt,
                                    View(ScreenShapePreview{ScreenShape::island})})
                       .id(ViewId("waiting " + key)));
  // One row a screen, close together, with no rules between them.
  return VStack(HAlign::center, 0, std::move(rows));
}

}  // namespace halvo
