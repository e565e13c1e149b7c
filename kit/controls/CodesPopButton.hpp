#pragma once
// The small rounded button at the trailing end of the codes, sync, Drop, Cloud and
// passwords settings rows: an optional glyph, the title, an optional trailing glyph.
#include <functional>
#include <optional>
#include <string>

#include "kit/Glyph.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct CodesPopButton {
  std::string title;
  std::optional<Glyph> glyph;
  std::optional<Glyph> trailing;
  std::function<void()> action;
  static constexpr double height = 26;  // points
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
