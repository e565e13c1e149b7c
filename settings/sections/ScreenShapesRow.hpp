#pragma once
// Settings › Notch and feel › "Shape on each screen": each connected screen hangs its notch
// from the top edge or floats it as an island, with a small picture of the shape; islands
// remembered for screens not connected are listed after them.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "settings/store/SettingsStore.hpp"
#include "kit/ScreenShape.hpp"
#include "notch/NotchGeometry.hpp"
#include "notch/ScreenShapeBook.hpp"
#include "ui/Views.hpp"

namespace halvo {

using DisplayKindOf = std::function<std::optional<DisplayKind>(const DisplayInfo&)>;

struct ScreenShapePreview {
  ScreenShape shape = ScreenShape::notch;
  bool operator==(const ScreenShapePreview&) const = default;
  ui::View body(ui::Ctx& ctx) const;
  static constexpr double width = 84, height = 22;
  // The black outline, its origin at the middle of the top edge, y downwards.
  static ui::Path outline(ScreenShape shape);
};

struct ScreenShapesRow {
  std::shared_ptr<SettingsStore> store;
  std::vector<DisplayInfo> connected;
  bool isLaptop = false;
  DisplayKindOf kindOf;     // none, or no answer: built-in screens without a notch, else external
  std::optional<std::string> storedText;  // "screenShapes" as it was read for this drawing
  bool operator==(const ScreenShapesRow& o) const {
    return store == o.store && connected == o.connected && isLaptop == o.isLaptop && storedText == o.storedText;
  }
  ui::View body(ui::Ctx& ctx) const;

  static DisplayKind kind(const DisplayInfo& display, const DisplayKindOf& kindOf);
  // The chosen shape for one screen, on the book read afresh; a change is saved and logged.
  static void setShape(SettingsStore& store, ScreenShape shape, const DisplayInfo& display);
};

}  // namespace halvo
