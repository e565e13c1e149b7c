#pragma once
// A Drop handle as it shows wherever one is named: the name as given, then "#" and its
// number, fainter, in the weight the caller picks.
#include <cstdint>
#include <string>

#include "ui/Views.hpp"

namespace halvo {

// (235, 235, 245) at 0.36: the tag's ink.
inline constexpr ui::Color kDropTagGrey{235 / 255.0, 235 / 255.0, 245 / 255.0, 0.36};

ui::Text dropNameTagText(const std::string& name, std::int64_t tag, int tagWeight);

}  // namespace halvo
