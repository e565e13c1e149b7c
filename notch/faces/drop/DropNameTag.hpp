#pragma once
// A Drop handle as it shows wherever one is named: the name as given, then "#" and its
// number, fainter, in the weight the caller picks.
#include <cstdint>
#include <string>

#include "kit/style/Palette.hpp"
#include "ui/Views.hpp"

namespace halvo {

// The tag's ink.
inline constexpr ui::Color kDropTagGrey = Palette::inkTertiary;

ui::Text dropNameTagText(const std::string& name, std::int64_t tag, int tagWeight);

}  // namespace halvo
