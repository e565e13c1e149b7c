/*
 * Joins the handle from two spans; only the number gets its own colour and weight, the name keeps
 * defaults.
 */
#include "notch/faces/drop/DropNameTag.hpp"

#include <vector>

namespace halvo {

ui::Text dropNameTagText(const std::string& name, std::int64_t tag, int tagWeight) {
  ui::TextSpan who(name);
  ui::TextSpan number("#");
  number.text += std::to_string(tag);
  number.color = kDropTagGrey;
  number.weight = tagWeight;
  return ui::Text(std::vector<ui::TextSpan>{who, number});
}

}  // namespace halvo
