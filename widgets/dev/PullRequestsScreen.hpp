#pragma once
// The screen-style view of the user's pull requests: a header with the count, the CI line
// and a refresh, one row per pull request with its dot and CI word, a failure banner under
// a kept list, and the widget's state cards otherwise. Over the environment's monitor, else
// one of its own, which it watches while shown. No surface mounts it yet.
#include "ui/View.hpp"

namespace halvo {

struct PullRequestsScreen {
  // A list this long or longer scrolls in a frame of kScrollHeight points.
  static constexpr std::size_t kScrollFrom = 9;
  static constexpr double kScrollHeight = 444.8;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
