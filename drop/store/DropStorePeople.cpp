// The store's actions on people, groups, requests and the receiving Mac, and the drop
// bay's targets: one service call each, one line on success, a refresh.
#include <algorithm>
#include <cctype>

#include "drop/engine/DropEngineText.hpp"
#include "drop/model/DropHandles.hpp"
#include "drop/model/DropTexts.hpp"
#include "drop/store/DropStore.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

// Joins name and tag with "#" and no padding, so name "ada" with tag 7 reads "ada#7". copyHandle
// puts this plain form on the pasteboard, while lines passed to say go through quotedHandle.
std::string dropStorePeopleHandleText(const DropHandle& h) { return h.name + "#" + std::to_string(h.tag); }
std::string quotedHandle(const DropHandle& h) { return dropengine::quoted(dropStorePeopleHandleText(h)); }

// The result is wrapped in a std::string of its own, so it stays valid whatever becomes of the
// argument.
std::string trimmed(std::string_view text) { return std::string(platform::trimmed(text)); }

// Adds a bare "s" unless n is exactly 1: 1 gives "1 invite", 0 gives "0 invites", 3 gives "3
// invites". Pass only words that form their plural this way.
std::string plural(std::size_t n, std::string_view word) {
  return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

}  // namespace

// Only tooMany reads count; groupProblem leaves it at 0 for the other two kinds. Each text is a
// whole sentence with its full stop, which makeGroup and addMembers set in brackets inside their
// own line.
std::string DropGroupProblem::sentence() const {
  switch (kind) {
    case Kind::tooMany:
      return "A group holds up to " + std::to_string(kDropGroupMostPeople) + " people, you included. This would be " +
             std::to_string(count) + ".";
    case Kind::noName: return "Give the group a name.";
    case Kind::noFriends: return "Pick at least one friend.";
  }
  // Reached only for a kind the switch does not list, and gives an empty string.
  return {};
}

// The first failed check wins, so a blank name is reported even when no friend is picked. already
// is the number of people in the group before the change: makeGroup passes 1 for its maker,
// addMembers passes the current member count. With already 1 and adding 3, the total tested is 4.
std::optional<DropGroupProblem> DropStore::groupProblem(std::string_view name, std::size_t adding, std::size_t already) {
  if (trimmed(name).empty()) return DropGroupProblem{DropGroupProblem::Kind::noName, 0};
  if (adding < 1) return DropGroupProblem{DropGroupProblem::Kind::noFriends, 0};
  const std::size_t count = already + adding;
  // A total equal to the limit passes. Beyond it, the problem carries the total that would have
  // resulted, for sentence to print.
  if (count <= static_cast<std::size_t>(kDropGroupMostPeople)) return std::nullopt;
  return DropGroupProblem{DropGroupProblem::Kind::tooMany, static_cast<std::int64_t>(count)};
}

// With no log_ set the line is dropped, so callers need no check of their own.
void DropStore::say(const std::string& line) const {
  if (log_) log_(line);
}

// ---- the profile name, blocks, groups and the receiving Mac ----

platform::Task<std::optional<DropPicked>> DropStore::pickName(std::string typed) {
  // Tidied before it is judged: " Ada " becomes "ada", and that form is what the shape check sees,
  // what a refusal quotes and what the service gets.
  std::string name = trimmed(typed);
  name = platform::lowercased(name);
  if (!DropHandles::isValidName(name)) {
    say("Halvo Drop: name not set (\"" + dropengine::quoted(name) + "\" is not 2 to 20 of a to z, 0 to 9 and . _ -)");
    // Callers see three outcomes: a DropPicked holding a problem when the shape is refused before
    // any call, a DropPicked holding the full handle on success, and nullopt when there is no
    // service or the call failed.
    co_return DropPicked{DropHandleProblem::nameShape};
  }
  if (!service_) co_return std::nullopt;
  auto picked = co_await dropCall(service_->pickName(name));
  if (!picked) {
    failed(picked.error());
    co_return std::nullopt;
  }
  say("Halvo Drop: name picked, you are " + quotedHandle(*picked) + " (the server added the tag)");
  refresh();
  co_return DropPicked{*picked};
}

// The service goes by personID; handle is only for the line. Parameters are taken by value because
// the coroutine can suspend at co_await, and references to a caller's temporaries could dangle by
// the time it resumes.
platform::Task<void> DropStore::block(std::string personID, DropHandle handle) {
  if (!service_) co_return;
  auto blocked = co_await dropCall(service_->block(personID));
  // A failed call goes to failed and stops here, so no success line is said and no refresh is
  // started. The other actions keep the same order.
  if (!blocked) {
    failed(blocked.error());
    co_return;
  }
  say("Halvo Drop: blocked " + quotedHandle(handle) + " (requests and files dropped silently)");
  refresh();
}

platform::Task<void> DropStore::blockRequestSender(std::string requestID) {
  // Turns a request id into the sender's person id, which is what block needs. An id not in
  // requests_ ends it with no call and no line; the check for a service is left to block.
  auto it = std::ranges::find_if(requests_, [&](const DropRequest& r) { return r.id == requestID; });
  if (it == requests_.end()) co_return;
  const DropPerson from = it->from;
  co_await block(from.id, from.handle);
}

platform::Task<void> DropStore::unblock(DropPerson person) {
  if (!service_) co_return;
  auto unblocked = co_await dropCall(service_->unblock(person.id));
  if (!unblocked) {
    failed(unblocked.error());
    co_return;
  }
  say("Halvo Drop: unblocked " + quotedHandle(person.handle) + " (they can send a request again)");
  refresh();
}

platform::Task<std::optional<DropGroup>> DropStore::makeGroup(std::string name, std::vector<std::string> friendIDs) {
  const std::string groupName = trimmed(name);
  // The maker counts as the 1 already in the group, so three friends make a total of 4. This runs
  // before the service_ check, so a refusal is said even with no service.
  if (auto problem = groupProblem(groupName, friendIDs.size(), 1)) {
    say("Halvo Drop: group not made (" + problem->sentence() + ")");
    co_return std::nullopt;
  }
  if (!service_) co_return std::nullopt;
  // Read before friendIDs is moved into the call; afterwards its size no longer tells how many
  // were invited.
  const std::size_t n = friendIDs.size();
  auto made = co_await dropCall(service_->makeGroup(groupName, std::move(friendIDs)));
  if (!made) {
    failed(made.error());
    co_return std::nullopt;
  }
  say("Halvo Drop: group \"" + dropengine::quoted(made->name) + "\" made with " + plural(n, "invite") + " sent");
  refresh();
  co_return *made;
}

platform::Task<std::optional<DropGroup>> DropStore::addMembers(std::vector<std::string> friendIDs, std::string groupID) {
  if (!service_) co_return std::nullopt;
  // The id must belong to a group the store can find, as the limit check needs its member count
  // and the lines need its name.
  const auto group = groupWith(groupID);
  if (!group) co_return std::nullopt;
  const std::size_t n = friendIDs.size();
  // Here already is the whole membership: 4 members and 2 picked friends are judged as 6. An empty
  // pick is refused by the same check, as noFriends.
  if (auto problem = groupProblem(group->name, n, group->members.size())) {
    say("Halvo Drop: nobody added to \"" + dropengine::quoted(group->name) + "\" (" + problem->sentence() + ")");
    co_return std::nullopt;
  }
  auto grown = co_await dropCall(service_->addMembers(std::move(friendIDs), groupID));
  if (!grown) {
    failed(grown.error());
    co_return std::nullopt;
  }
  say("Halvo Drop: " + plural(n, "invite") + " sent to join \"" + dropengine::quoted(group->name) + "\"");
  refresh();
  co_return *grown;
}

platform::Task<void> DropStore::removeMember(DropPerson member, std::string groupID) {
  if (!service_) co_return;
  // Found before the call because the closing line names the group. An unknown group id ends the
  // action silently, without asking the service.
  const auto group = groupWith(groupID);
  if (!group) co_return;
  auto removed = co_await dropCall(service_->removeMember(member.id, groupID));
  if (!removed) {
    failed(removed.error());
    co_return;
  }
  say("Halvo Drop: removed " + quotedHandle(member.handle) + " from \"" + dropengine::quoted(group->name) +
      "\" (files already saved stay)");
  refresh();
}

platform::Task<void> DropStore::joinGroup(std::string inviteID) {
  if (!service_) co_return;
  // Only an invite listed in groupInvites_ can be joined. Nothing from the list is kept, since the
  // closing line takes the name and the number of people from the service's answer.
  if (std::ranges::none_of(groupInvites_, [&](const DropGroupInvite& i) { return i.id == inviteID; })) co_return;
  auto joined = co_await dropCall(service_->join(inviteID));
  if (!joined) {
    failed(joined.error());
    co_return;
  }
  say("Halvo Drop: joined \"" + dropengine::quoted(joined->name) + "\" (" + std::to_string(joined->members.size()) +
      " people)");
  refresh();
}

platform::Task<void> DropStore::notNow(std::string inviteID) {
  if (!service_) co_return;
  auto it = std::ranges::find_if(groupInvites_, [&](const DropGroupInvite& i) { return i.id == inviteID; });
  if (it == groupInvites_.end()) co_return;
  // A copy, because co_await can suspend: if groupInvites_ changed meanwhile, the iterator could
  // dangle before the line below reads the group's name and the sender. accept and ignore copy
  // their request for the same reason.
  const DropGroupInvite invite = *it;
  auto declined = co_await dropCall(service_->decline(inviteID));
  if (!declined) {
    failed(declined.error());
    co_return;
  }
  say("Halvo Drop: not now to \"" + dropengine::quoted(invite.group.name) + "\" (" + quotedHandle(invite.from.handle) +
      " isn't told)");
  refresh();
}

platform::Task<void> DropStore::setReceivingMac(std::string macName) {
  if (!service_) co_return;
  auto set = co_await dropCall(service_->setReceivingMac(macName));
  if (!set) {
    failed(set.error());
    co_return;
  }
  say("Halvo Drop: " + dropengine::quoted(macName) + " is now the Mac that saves files (the others show new files with Save)");
  refresh();
}

// ---- requests, friends, groups left, the setting and the copies ----

platform::Task<void> DropStore::setTellMeWhenSaved(bool on) {
  if (!service_) co_return;
  auto set = co_await dropCall(service_->setTellMeWhenSaved(on));
  if (!set) {
    failed(set.error());
    co_return;
  }
  // Without std::string around the first literal, the + would try to join two char pointers, which
  // does not compile.
  say(std::string("Halvo Drop: tell me when they save ") + (on ? "on" : "off"));
  refresh();
}

// notAHandle means the typed text did not parse, and it is reported even with no service. false
// means there was no service or the call failed; true means the request went out.
platform::Task<platform::Result<bool, DropHandleProblem>> DropStore::addFriend(std::string typed) {
  const auto handle = DropHandles::parse(typed);
  if (!handle) co_return std::unexpected(DropHandleProblem::notAHandle);
  if (!service_) co_return false;
  auto sent = co_await dropCall(service_->addFriend(*handle));
  if (!sent) {
    failed(sent.error());
    co_return false;
  }
  say("Halvo Drop: friend request sent to " + quotedHandle(*handle) +
      " (the server answers the same whether or not the account exists)");
  refresh();
  co_return true;
}

platform::Task<void> DropStore::accept(std::string requestID) {
  if (!service_) co_return;
  auto it = std::ranges::find_if(requests_, [&](const DropRequest& r) { return r.id == requestID; });
  if (it == requests_.end()) co_return;
  const DropRequest request = *it;
  // Worked out before the call, against friends_ as it stood when the choice was made. Afterwards
  // the list may have changed, and the answer with it.
  const bool lookalike = dropRequestLookalike(request, friends_).has_value();
  auto accepted = co_await dropCall(service_->accept(requestID));
  if (!accepted) {
    failed(accepted.error());
    co_return;
  }
  say("Halvo Drop: accepted " + quotedHandle(request.from.handle) + (lookalike ? " after the look-alike warning" : "") +
      "; keys exchanged for " + plural(accepted->macs.size(), "Mac"));
  refresh();
}

platform::Task<void> DropStore::ignore(std::string requestID) {
  if (!service_) co_return;
  auto it = std::ranges::find_if(requests_, [&](const DropRequest& r) { return r.id == requestID; });
  if (it == requests_.end()) co_return;
  const DropRequest request = *it;
  auto ignored = co_await dropCall(service_->ignore(requestID));
  if (!ignored) {
    failed(ignored.error());
    co_return;
  }
  say("Halvo Drop: ignored the request from " + quotedHandle(request.from.handle) + " (they are not told)");
  refresh();
}

platform::Task<void> DropStore::removeFriend(std::string friendID) {
  if (!service_) co_return;
  // Looked up before the call, while the friend is still listed: the closing line needs the
  // handle. leaveGroup does the same for the group's name.
  const auto found = friendWith(friendID);
  if (!found) co_return;
  auto removed = co_await dropCall(service_->remove(friendID));
  if (!removed) {
    failed(removed.error());
    co_return;
  }
  say("Halvo Drop: removed " + quotedHandle(found->handle) + " (they are not told)");
  refresh();
}

platform::Task<void> DropStore::leaveGroup(std::string groupID) {
  if (!service_) co_return;
  const auto found = groupWith(groupID);
  if (!found) co_return;
  auto left = co_await dropCall(service_->leave(groupID));
  if (!left) {
    failed(left.error());
    co_return;
  }
  say("Halvo Drop: left the group \"" + dropengine::quoted(found->name) + "\" (files already saved stay)");
  refresh();
}

bool DropStore::copyInviteLink() {
  // The tests run left to right, so me is known to be present before its inviteLink is read. With
  // no copy_ set nothing is copied or said, and the answer is false.
  if (session_.kind != DropSession::Case::signedIn || !session_.me || !session_.me->inviteLink || !copy_) return false;
  if (!copy_(*session_.me->inviteLink)) {
    say("Halvo Drop: the invite link was not copied (the pasteboard refused it)");
    return false;
  }
  // The line tells that a link was copied but leaves out the link itself.
  say("Halvo Drop: invite link copied (one-time token)");
  return true;
}

void DropStore::copyHandle() {
  if (session_.kind != DropSession::Case::signedIn || !session_.me) return;
  if (copy_) copy_(dropStorePeopleHandleText(session_.me->handle));
  say("Halvo Drop: copied " + quotedHandle(session_.me->handle));
}

// ---- recipients and the drop bay ----

std::vector<DropRecipient> DropStore::recentRecipients() const {
  std::vector<DropRecipient> out;
  // Keeps the order of recent_ and passes over entries that no longer hold: a friend must still be
  // found with status friend_, and a group needs the groups capability as well as a match. recent_
  // itself is not changed.
  for (const auto& r : recent_) {
    if (r.kind == DropRecipient::Case::friend_) {
      const auto f = friendWith(r.id);
      if (f && f->status == DropFriend::Status::friend_) out.push_back(r);
    } else if (capabilities_.groups && groupWith(r.id)) {
      out.push_back(r);
    }
  }
  return out;
}

// Gives a friend's name without the tag. An id that is no longer found still gets a word to show,
// "friend" or "group".
std::string DropStore::recipientName(const DropRecipient& recipient) const {
  if (recipient.kind == DropRecipient::Case::group) {
    const auto g = groupWith(recipient.id);
    return g ? g->name : "group";
  }
  const auto f = friendWith(recipient.id);
  return f ? f->handle.name : "friend";
}

// Differs from recipientName only for a friend who is found: "ada#7" here, "ada" there.
std::string DropStore::kindWord(const DropRecipient& recipient) const {
  if (recipient.kind == DropRecipient::Case::group) {
    const auto g = groupWith(recipient.id);
    return g ? g->name : "group";
  }
  const auto f = friendWith(recipient.id);
  return f ? dropStorePeopleHandleText(f->handle) : "friend";
}

std::vector<DropArrival> DropStore::waitingArrivals() const {
  std::vector<DropArrival> out;
  for (const auto& a : arrivals_)
    if (dropArrivalWaits(a.state.kind)) out.push_back(a);
  return out;
}

void DropStore::noteSendOpened() const {
  // Capped like bayRecipients, so the number in the line matches what the bay offers and not the
  // full list of recents.
  const std::size_t n = std::min<std::size_t>(recentRecipients().size(), kDropBayMostRecipients);
  say("Halvo Drop: Send opened in the drop bay (" + std::to_string(n) + " recent friends and groups" +
      (capabilities_.links ? ", and Copy link" : "") + ")");
}

std::vector<DropRecipient> DropStore::bayRecipients() const {
  auto recent = recentRecipients();
  // Cuts from the end, so the first entries stay. The size test matters: resize on a shorter list
  // would pad it with default-made recipients.
  if (recent.size() > kDropBayMostRecipients) recent.resize(kDropBayMostRecipients);
  return recent;
}

std::vector<DropFaceTarget> DropStore::bayTargets() const {
  std::vector<DropFaceTarget> out;
  for (auto& r : bayRecipients()) out.push_back({DropFaceTarget::Case::recipient, r});
  // The link target comes after the recipients and carries none itself, which is why band and drop
  // test for a missing recipient.
  if (capabilities_.links) out.push_back({DropFaceTarget::Case::copyLink, std::nullopt});
  return out;
}

// The parts are, in order, the leading words, the name, a friend's handle and a detail. With no
// target only "Send to" is filled in.
DropStore::Band DropStore::band(const std::optional<DropFaceTarget>& target) const {
  if (!target) return {"Send to", std::nullopt, std::nullopt, std::nullopt};
  if (target->kind == DropFaceTarget::Case::copyLink || !target->recipient)
    return {"Let go to", "copy a link", std::nullopt, "anyone can open it for " + dropHoursText(limits_.linkHours)};
  const DropRecipient& r = *target->recipient;
  if (r.kind == DropRecipient::Case::group) {
    if (const auto g = groupWith(r.id))
      return {"Send to", g->name, std::nullopt, std::to_string(g->members.size()) + " people"};
    // The group is gone, so recipientName falls back to "group" and no number of people is given.
    return {"Send to", recipientName(r), std::nullopt, std::nullopt};
  }
  const auto f = friendWith(r.id);
  return {"Send to", recipientName(r), f ? std::optional(f->handle) : std::nullopt, std::nullopt};
}

platform::Task<bool> DropStore::drop(DropPaths files, DropFaceTarget target, std::string place) {
  // This is the same test as in band, so letting go does what the band announced, even for a
  // target marked as a recipient but holding none. place plays no part in a link.
  if (target.kind == DropFaceTarget::Case::copyLink || !target.recipient) {
    auto link = co_await makeLink(std::move(files));
    co_return link.has_value();
  }
  const DropRecipient to = *target.recipient;
  auto sent = co_await send(std::move(files), to, std::move(place));
  co_return sent.has_value();
}

}  // namespace halvo
