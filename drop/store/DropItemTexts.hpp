#pragma once
// The two texts of a row of the Drop screen's Recent list: the title names the file or
// the event; the line says who it is from or to, where it stands and when it happened.
#include <cstddef>
#include <string>

#include "drop/model/DropActivity.hpp"

namespace halvo {

class DropStore;

std::string dropItemTitle(const DropRecentItem& item, const DropStore& store);
// `now` places "today" and "yesterday", in the store's time zone.
std::string dropItemLine(const DropRecentItem& item, const DropStore& store, DropDate now);
// "3 friends, 1 group": the count of the Friends and groups section (no groups: no second part).
std::string dropFriendsCountText(std::size_t friends, std::size_t groups);

}  // namespace halvo
