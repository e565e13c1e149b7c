#pragma once
// The open notch's pages: each notch's pager over its panel model and the shared modes
// and widget pages, with the swipe monitor behind it.
#include <functional>
#include <memory>
#include <optional>

#include "notch/NotchViewModel.hpp"
#include "notch/ShellSurface.hpp"
#include "pager/PagerState.hpp"
#include "ui/View.hpp"

namespace halvo {

namespace platform {
class UserDefaults;
}

// What the pager reads and writes of one panel model.
PagerHost pagerHost(const std::shared_ptr<NotchViewModel>& vm, ModeStore& modes, SpacesStore& spaces);

// Where the open notch lands: none while a card or the snap zones show, or a module or
// its screen is open (they keep their own surface); else the current page, the manual
// mode's page or Home.
std::optional<ShellSurface> landingSurface(const NotchViewModel& vm);

// The open view of each notch's page surfaces (none for other surfaces); one pager per
// panel model, kept while the model lives.
std::function<std::optional<ui::View>(const ShellSurface&, const std::shared_ptr<NotchViewModel>&)> pagerOpenView(
    ModeStore& modes, SpacesStore& spaces, platform::RunLoop& loop, platform::UserDefaults& defaults);

}  // namespace halvo
