#pragma once
// The empty, needs-permission and failed states of a screen, tile or widget: one icon,
// one centred sentence and at most one way out; and the failure a feature tells the
// user and the log at once.
#include <functional>
#include <optional>
#include <string>

#include "kit/Glyph.hpp"
#include "ui/Views.hpp"

namespace halvo {

// The title row of a widget tile.
struct WidgetLabel {
  std::string name;
  std::optional<Glyph> glyph;
  bool operator==(const WidgetLabel&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

struct SurfaceState {
  enum class Kind { empty, needsPermission, failed };
  struct Action {
    std::string title;
    std::function<void()> perform;
  };
  Kind kind = Kind::empty;
  Glyph glyph = Glyph::xmark;
  std::string sentence;
  std::optional<Action> action;
};

namespace kitenv {
// The lines a state's sentence may take outside the tile layout (which takes 3); none: all
// it needs. A card that has little height sets it so a long sentence leaves its way out in.
inline const ui::EnvKey<std::optional<int>> surfaceSentenceLines{"surfaceSentenceLines", std::nullopt};
}  // namespace kitenv

struct SurfaceStateView {
  enum class Layout { tile, compact, regular };
  SurfaceState state;
  Layout layout = Layout::regular;
  std::optional<WidgetLabel> label;
  ui::View body(ui::Ctx& ctx) const;
};

struct SurfaceFailure {
  std::string area, what, why, sentence;
  bool operator==(const SurfaceFailure&) const = default;
  // "Halvo <area>: <what> (<why>)"; the sentence never goes into the log.
  std::string logLine() const { return "Halvo " + area + ": " + what + " (" + why + ")"; }
};

}  // namespace halvo
