#pragma once
// The codes widget: one to four live codes as tiles that copy them, a 30-second beat in
// its header, the codes store's states, and an empty face that starts the first code on
// the codes page. It owns no data; everything comes from the codes model.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "codes/CodesModel.hpp"
#include "pager/WidgetKind.hpp"
#include "widgets/kit/WidgetFillList.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct CodesWidgetCell {
  enum class Shape { small, medium, large };
  CodesItem item;
  std::shared_ptr<CodesModel> model;
  bool masked = false, editing = false;
  CodesTime now;
  Shape shape = Shape::medium;
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesWidgetFace {
  struct Look {
    enum class Kind { failure, codes, noVault, opening, setUp, empty };
    Kind kind = Kind::empty;
    std::optional<CodesFailure> failure;
    bool masked = false;
    bool operator==(const Look&) const = default;
  };
  struct Fit {
    long long shown = 0, more = 0;
    bool moreInSlot = false;
    bool operator==(const Fit&) const = default;
  };
  static Look look(const CodesModel::Phase& phase, std::size_t count);
  static long long rows(WidgetSize size);
  static Fit fit(WidgetSize size, long long count);

  WidgetSize size = WidgetSize::small;
  std::shared_ptr<CodesModel> model;
  bool editing = false;
  // Shows the codes page on a notch: true once shown, false when no notch is on a screen,
  // none while no notch has installed its opener yet. Unset counts as none.
  std::function<std::optional<bool>()> openScreen;
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesWidget {
  WidgetSize size = WidgetSize::small;
  std::shared_ptr<CodesModel> model;
  bool editing = false;
  std::function<std::optional<bool>()> openScreen;
  // The widget's frame for its size, in points.
  static ui::Size frameSize(WidgetSize size);
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
