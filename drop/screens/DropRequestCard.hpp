#pragma once
// The card of one friend request: who asks, when they joined, the friends you share, a red
// warning when the name looks like one of your friends', and Accept, Ignore or Block. It
// keeps no copy of the request: every look reads the store, every answer goes to it and
// then home.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drop/model/DropRecords.hpp"
#include "notch/faces/drop/DropBayFaces.hpp"
#include "ui/View.hpp"

namespace halvo {

class DropScreenLive;
class DropStore;

// "today", "in Mar 2026"; none without a date.
std::optional<std::string> dropAccountMadeText(std::optional<DropDate> made, DropDate now, std::string_view locale,
                                               std::string_view timeZone);
// " It's a different account with the same name. It was made … and has 2 friends in common with you."
std::string dropLookalikeDetailText(const std::optional<std::string>& made, std::int64_t count);
// "Joined recently", "Joined today", "Joined Mar 2026".
std::string dropJoinedText(std::optional<DropDate> made, DropDate now, std::string_view locale, std::string_view timeZone);
// "No friends in common", "5 friends in common: ash and birch and 3 more".
std::string dropMutualFriendsText(const std::vector<std::string>& names, std::int64_t count);

// The friends in common as faces: each of the request's handles found among your friends
// (any status), the first five shown, the rest counted once more than four were found.
DropFacePile dropCommonFacePile(const DropRequest& request, const std::vector<DropFriend>& friends);

struct DropRequestCard {
  std::shared_ptr<DropScreenLive> live;
  std::string id;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
