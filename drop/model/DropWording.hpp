#pragma once
// The short texts every Drop row, peek and activity shows for a send, a link and an
// arrival: status words and lines, who can open it, the four progress rows, a link's
// life, an arrival's line and the limits sentence.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "drop/model/DropActivity.hpp"

namespace halvo {

std::string dropShortWord(const DropFailure& failure);
double dropFraction(const DropSendPhase& phase);
double dropFraction(const DropLinkPhase& phase);
std::string dropStatusWord(const DropTransfer& transfer);
std::string dropStatusLine(const DropTransfer& transfer);
std::string dropTruthLine(const DropTransfer& transfer);
std::vector<DropStep> dropSteps(const DropTransfer& transfer, std::string_view locale, std::string_view timeZone);
std::string dropStatusLine(const DropLink& link);
std::string dropLifeLine(const DropLink& link, std::string_view locale, std::string_view timeZone, std::int64_t hours);
std::string dropSavedElsewhereText(const DropArrival& arrival, std::string_view locale, std::string_view timeZone);
std::string dropLimitsLine(const DropLimits& limits);

}  // namespace halvo
