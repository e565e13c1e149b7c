/*
 * Changes items the vault already holds: pins, edits, trash and restore, final deletion, duplicate
 * groups and held changes. keepBoth calls the vault directly; the other changes run through
 * perform, which puts a vault error in problem and returns false, so the method stops before it
 * moves to another screen. Where a change ends in setRoute, the move to a different route also
 * clears an older problem. trash leaves an undo record, which restoring the same item removes.
 */
#include "codes/CodesItemOrder.hpp"
#include "codes/CodesMath.hpp"
#include "codes/CodesModel.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

// With no vault the change is not run and true comes back, so the change itself may use vault
// without checking it.
bool CodesModel::perform(const std::function<CodesVault::Result<>()>& change) {
  if (!vault) return true;
  CodesVault::Result<> done = change();
  if (!done) {
    problem = done.error();
    return false;
  }
  return true;
}

void CodesModel::togglePin(const std::string& id) {
  auto found = item(id);
  if (!found) return;
  perform([&] { return vault->setPinned(id, !found->pinned); });
}

void CodesModel::nextCode(const std::string& id) {
  if (vault) perform([&] { return vault->advanceCounter(id); });
}

void CodesModel::saveEdit(const std::string& id, const std::string& issuer, const std::string& account) {
  std::string name(platform::trimmed(issuer));
  if (name.empty()) {
    problem = CodesFailure::of(CodesFailure::Kind::missingName);
    return;
  }
  std::string who(platform::trimmed(account));
  // A failed edit stays on its screen, where the problem can be read and the fields tried again.
  if (!perform([&] { return vault->edit(id, name, who); })) return;
  setRoute(Route::list());
}

void CodesModel::askDelete(const std::string& id) { setRoute(Route::confirmDelete(id)); }

void CodesModel::trash(const std::string& id) {
  auto found = item(id);
  // Looked up before the item goes to the trash, so that the undo record can name it; an unknown
  // id gives an empty name.
  std::string name = found ? found->issuer : std::string();
  if (!perform([&] { return vault->trash(id); })) return;
  undo = Undo{id, name};
  setRoute(Route::list());
}

void CodesModel::restore(const std::string& id) {
  if (!perform([&] { return vault->restore(id); })) return;
  if (undo.peek() && undo.peek()->id == id) undo = std::nullopt;
  flash(id);
  setRoute(Route::list());
}

void CodesModel::flash(const std::string& id) {
  // The turn goes up with each flash, so flashing one item twice gives two different values: turn
  // 1, then turn 2.
  int previous = flashed.peek() ? flashed.peek()->turn : 0;
  flashed = Flashed{id, previous + 1};
}

bool CodesModel::deleteForGood(const std::string& id) {
  return perform([&] { return vault->deleteNow(id); });
}

void CodesModel::emptyRecentlyDeleted() {
  std::vector<CodesItem> deleted = vault ? vault->trashedItems() : std::vector<CodesItem>{};
  sortCodesItemsByRecentUse(deleted);
  // Stops at the first failure: the items before it stay deleted, the error is in problem, and
  // neither the log line nor the route change below happens.
  for (const auto& it : deleted)
    if (!deleteForGood(it.id)) return;
  const auto n = deleted.size();
  seams.log("Halvo Codes: deleted " + std::to_string(n) + (n == 1 ? " code" : " codes") +
            " for good from Recently deleted");
  setRoute(Route::trash());
}

void CodesModel::openDuplicates(const CodesDuplicateGroup& group) { setRoute(Route::duplicates(group)); }

// Gives the last and the first item of the group that still resolve. For a, b and c that is c and
// a; with one item left both halves are that item, and with none both are empty.
std::pair<std::optional<CodesItem>, std::optional<CodesItem>> CodesModel::duplicatePair(
    const CodesDuplicateGroup& group) const {
  std::vector<CodesItem> found;
  for (const auto& id : group.itemIDs)
    if (auto it = item(id)) found.push_back(std::move(*it));
  if (found.empty()) return {std::nullopt, std::nullopt};
  return {found.back(), found.front()};
}

std::string CodesModel::sameSecretLine(const std::optional<CodesItem>& item) {
  if (!item) return "Same secret as another code here.";
  std::string suffix;
  const std::string& account = item->account;
  if (!account.empty()) {
    const auto at = account.find('@');
    std::string shortAccount;
    // An account like work@home becomes work@…, while @team has nothing before the sign and is
    // shortened by length instead.
    if (at != std::string::npos && at > 0) {
      shortAccount = account.substr(0, at) + "@\u2026";
    } else {
      // Counted in the characters a reader sees, so an accent, a flag or a joined emoji is
      // never cut in two.
      if (platform::characterCount(account) <= 18) {
        shortAccount = account;
      } else {
        // 17 characters and the ellipsis make 18, the same limit: an account of 18 stays whole,
        // one of 19 loses its last two.
        shortAccount = std::string(platform::firstCharacters(account, 17)) + "\u2026";
      }
    }
    suffix = " (" + shortAccount + ")";
  }
  return "Same secret as \u201c" + item->issuer + suffix + "\u201d.";
}

void CodesModel::mergeDuplicates(const CodesDuplicateGroup& group, const std::string& keep) {
  std::int64_t moved = 0;
  // perform takes a change without a value, so the count leaves through moved and only an error is
  // passed back.
  bool merged = perform([&]() -> CodesVault::Result<> {
    auto count = vault->mergeDuplicates(keep, group.itemIDs);
    if (!count) return std::unexpected(count.error());
    moved = *count;
    return {};
  });
  if (!merged) return;
  seams.log("Halvo Codes: merged " + std::to_string(group.itemIDs.size()) + " likely duplicates, kept item " +
            CodesMath::shortHash(keep) + ", " + std::to_string(moved) + " to Recently deleted");
  setRoute(Route::list());
}

void CodesModel::keepBoth(const CodesDuplicateGroup& group) {
  if (vault) vault->keepBoth(group.itemIDs);
  seams.log("Halvo Codes: kept " + std::to_string(group.itemIDs.size()) + " likely duplicates (group " +
            group.id.substr(0, 8) + ")");
  if (route_.peek().kind == Route::Kind::duplicates) setRoute(Route::list());
}

void CodesModel::resolveHeldChange(const CodesNotice& heldNotice, bool useHeld) {
  bool settled = perform([&] {
    // Built from the notice alone. The vault's own conflict with the same id replaces it when
    // there is one; otherwise this bare one goes to resolve.
    CodesClockConflict held{heldNotice.id, heldNotice.itemID.value_or(""), {}, {}};
    for (auto& conflict : vault->clockConflicts())
      if (conflict.id == heldNotice.id) held = std::move(conflict);
    return vault->resolve(held, useHeld);
  });
  if (!settled) return;
  seams.log("Halvo Codes: held change on item " + CodesMath::shortHash(heldNotice.itemID.value_or("")) + " " +
            (useHeld ? "used" : "dismissed"));
}

void CodesModel::startAdding() { setRoute(Route::adding(AddStep::Kind::typeKey)); }

void CodesModel::startScan() { setRoute(scanStart()); }

}  // namespace halvo
