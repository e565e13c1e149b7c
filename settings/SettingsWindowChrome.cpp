#include "settings/SettingsWindowChrome.hpp"

#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

TitleBarDoubleClick titleBarDoubleClick(const std::optional<std::string>& preference) {
  if (preference == "Minimize") return TitleBarDoubleClick::minimize;
  if (preference == "None") return TitleBarDoubleClick::none;
  return TitleBarDoubleClick::zoom;
}

View WindowDragArea::body(Ctx& ctx) const {
  auto moves = ctx.envObjectPtr<SettingsWindowMoves>();
  auto dragging = ctx.state("dragging", false);
  DragGesture drag;
  drag.minimumDistance = 2;
  drag.global = true;  // in the window, where the move starts
  drag.onChanged = [moves, dragging](const DragValue& v) {
    if (dragging.get()) return;
    dragging.set(true);
    if (moves && moves->startMove) moves->startMove(v.startLocation);
  };
  drag.onEnded = [dragging](const DragValue&) { dragging.set(false); };
  return View(Shape::rect().fill(Color{0, 0, 0, 0}))
      .contentShape(Shape::rect())
      .onTapGesture(2,
                    [moves] {
                      if (!moves) return;
                      switch (titleBarDoubleClick(moves->doubleClickPreference ? moves->doubleClickPreference()
                                                                               : std::nullopt)) {
                        case TitleBarDoubleClick::zoom:
                          if (moves->zoom) moves->zoom();
                          return;
                        case TitleBarDoubleClick::minimize:
                          if (moves->minimize) moves->minimize();
                          return;
                        case TitleBarDoubleClick::none: return;
                      }
                    })
      .onDrag(drag)
      .accessibilityHidden(true);
}

}  // namespace halvo
