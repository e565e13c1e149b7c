#pragma once
// The round check or cross badge that says how something came out: green with a check for
// done, red with a cross for refused or failed.
#include "ui/View.hpp"

namespace halvo {

struct OutcomeBadge {
  bool ok = true;
  double size = 16;  // points
  bool operator==(const OutcomeBadge&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
