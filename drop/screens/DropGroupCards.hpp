#pragma once
// Groups on the Drop screen: the picker that makes a group from friends or adds friends to
// one (within 20 people, the maker included), the group card with everyone in it, and the
// card of an invitation into a group. Each reads the store on every look and acts through it.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "drop/model/DropRecords.hpp"
#include "drop/store/DropStore.hpp"
#include "ui/View.hpp"

namespace halvo {

class DropScreenLive;

// "3 of 20, you included".
std::string dropGroupHeadcountText(std::int64_t count);
// "5 people · you made it", "5 people · fennel.v made it".
std::string dropGroupMadeByText(std::int64_t count, const std::optional<std::string>& maker);
// "4 people: ash, birch, cedar and you".
std::string dropGroupPeopleText(const std::vector<std::string>& names, std::int64_t count);

// What the picker shows for the store, the group added to (none: a new group), the typed
// name and the friends ticked.
struct DropGroupPick {
  std::optional<DropGroup> target;
  std::vector<DropFriend> candidates;  // accepted friends not yet in the target, store order
  std::int64_t alreadyIn = 1;
  std::int64_t headCount = 1;
  std::optional<DropGroupProblem> problem;
  // The ids to send: the candidates ticked, in candidate order (a gone one is dropped).
  std::vector<std::string> chosen;
};
DropGroupPick dropGroupPick(const DropStore& store, const std::optional<std::string>& adding, const std::string& name,
                            const std::set<std::string>& picked);

// The small note under the picker and the group card.
struct DropTruth {
  std::string text;
  ui::View body(ui::Ctx& ctx) const;
};

struct DropGroupPicker {
  std::shared_ptr<DropScreenLive> live;
  std::optional<std::string> adding;
  ui::View body(ui::Ctx& ctx) const;
};

// How one member stands to you on a group card.
struct DropMemberRole {
  bool you = false;
  bool isFriend = false;
  bool maker = false;
  bool operator==(const DropMemberRole&) const = default;
};
DropMemberRole dropMemberRole(const DropStore& store, const DropGroup& group, const DropPerson& member);
// The maker's handle name as the card names them; "someone" when they are no longer in it.
std::string dropGroupOwnerName(const DropGroup& group);
// Whether the signed-in user made the group.
bool dropGroupIsMine(const DropStore& store, const DropGroup& group);

struct DropGroupCard {
  std::shared_ptr<DropScreenLive> live;
  std::string id;
  ui::View body(ui::Ctx& ctx) const;
};

// The others in an invitation's group (you left out) and its head count (you counted in).
std::vector<DropPerson> dropInviteOthers(const DropStore& store, const DropGroupInvite& invite);
std::int64_t dropInviteHeadCount(const DropStore& store, const DropGroupInvite& invite);

struct DropGroupInviteCard {
  std::shared_ptr<DropScreenLive> live;
  std::string id;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
