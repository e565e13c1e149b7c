#include "settings/SettingsWindowChrome.hpp"

#include "settings/SettingsWindowFocus.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

TitleBarDoubleClick titleBarDoubleClick(const std::optional<std::string>& preference) {
  if (preference == "Minimize") return TitleBarDoubleClick::minimize;
  if (preference == "None") return TitleBarDoubleClick::none;
  return TitleBarDoubleClick::zoom;
}

std::optional<std::string> titleBarPreferenceFromDesktop(const std::optional<std::string>& action) {
  if (action == "minimize") return std::string("Minimize");
  if (action == "none") return std::string("None");
  return action;
}

PaletteColor SidebarMaterial::tone(bool windowIsKey) {
  return windowIsKey ? PaletteColor{36 / 255.0, 36 / 255.0, 39 / 255.0, 1} : settingsInk::ground;
}

View SidebarMaterial::body(Ctx& ctx) const {
  // Offscreen, with no window to follow, it draws as in an active window.
  auto focus = ctx.envObjectPtr<SettingsWindowFocus>();
  return View(Shape::rect().fill(tone(!focus || focus->isKey.get())));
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
  return View(Shape::rect().fill(Palette::clear))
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
