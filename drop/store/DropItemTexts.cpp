/*
 * Words one Recent row by testing which of four kinds of entry the item holds: an arrival, a
 * transfer, a link or a friend's added Mac. Title and line both end with std::get for the Mac, so
 * a fifth kind in the variant would throw there until it had a branch of its own. Zone and locale
 * come from the store, and a friend it no longer lists gets a neutral word instead of a name.
 */
#include "drop/store/DropItemTexts.hpp"

#include <cctype>

#include "drop/model/DropTexts.hpp"
#include "drop/model/DropWording.hpp"
#include "drop/store/DropStore.hpp"

namespace halvo {

namespace {

constexpr std::string_view kDot = " \u00B7 ";

std::string lowerFirst(std::string text) {
  // std::tolower is undefined for negative values, which the bytes of non-ASCII text can be as
  // plain char, hence the cast.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// The clock as the store's locale writes it ("9:05 AM" in en_US); the log keeps its own.
std::string whenText(DropDate date, DropDate now, const std::string& locale, const std::string& zone) {
  // Two days back (-2), a day ahead (1) and no offset at all fall through to the plain day.
  const auto offset = dropDayOffset(date, now, zone);
  if (offset && *offset == 0) return dropTimeText(date, locale, zone) + " today";
  if (offset && *offset == -1) return dropTimeText(date, locale, zone) + " yesterday";
  return dropDayText(date, locale, zone);
}

std::string withoutToday(std::string text) {
  // Six characters with the leading space: "9:05 AM today" becomes "9:05 AM", while "9:05 AM
  // yesterday" does not match and stays whole.
  for (auto at = text.find(" today"); at != std::string::npos; at = text.find(" today")) text.erase(at, 6);
  return text;
}

std::string arrivalLine(const DropArrival& a, const std::string& locale, const std::string& zone) {
  using C = DropArrivalState::Case;
  const std::string n = a.fromHandle.name;
  const std::string from = "from " + n + std::string(kDot);
  switch (a.state.kind) {
    case C::saved:
    case C::autoSaved: return from + "saved to Halvo Shared \u203A " + dropSenderFolderName(n);
    case C::savedOnOtherMac: return from + dropSavedElsewhereText(a, locale, zone);
    case C::failed: return from + (a.state.failure ? dropShortWord(*a.state.failure) : std::string("not saved"));
    case C::deleted: return from + "deleted";
    case C::unsent: return from + n + " took it back";
    // These four are still open, so they leave the switch and get the size and the last day
    // instead of an outcome.
    case C::downloading:
    case C::new_:
    case C::saving:
    case C::asks: break;
  }
  return from + dropByteCountText(a.file.bytes) + std::string(kDot) + "kept until " +
         dropDayText(a.keptUntil, locale, zone);
}

}  // namespace

std::string dropItemTitle(const DropRecentItem& item, const DropStore& store) {
  if (const auto* a = std::get_if<DropArrival>(&item.entry)) return a->file.name;
  if (const auto* t = std::get_if<DropTransfer>(&item.entry)) return t->file.name;
  if (const auto* l = std::get_if<DropLink>(&item.entry)) return l->file.name;
  const auto& mac = std::get<DropRecentItem::FriendAddedMac>(item.entry);
  const auto found = store.friendWith(mac.friend_);
  return (found ? found->handle.name : std::string("A friend")) + " added a Mac: " + mac.macName;
}

std::string dropItemLine(const DropRecentItem& item, const DropStore& store, DropDate now) {
  const std::string& zone = store.timeZone();
  const std::string& locale = store.locale();
  if (const auto* a = std::get_if<DropArrival>(&item.entry)) return arrivalLine(*a, locale, zone);
  if (const auto* t = std::get_if<DropTransfer>(&item.entry)) {
    using S = DropSendPhase::Case;
    const std::string to = "to " + t->toName + std::string(kDot);
    const auto& r = t->phase.receipts;
    // Groups come first: the tests below would name the whole group as having saved at its first
    // receipt, where this gives "saved by 2 of 5".
    if (t->phase.kind == S::uploaded && t->to.kind == DropRecipient::Case::group)
      return to + "saved by " + std::to_string(r.saved) + " of " + std::to_string(r.people);
    const std::string w = withoutToday(whenText(t->startedAt, now, locale, zone));
    // Tested before `delivered`, since a saved drop can carry both counts and the later stage is
    // the one to tell.
    if (t->phase.kind == S::uploaded && r.saved >= 1) return to + "saved by " + t->toName + std::string(kDot) + w;
    if (t->phase.kind == S::uploaded && r.delivered >= 1)
      return to + "delivered to " + t->toName + "'s Mac" + std::string(kDot) + w;
    if (t->phase.kind == S::unsent) return to + "you took it back before " + t->toName + " saved it";
    // What is left, such as an upload without a receipt or a failed send, takes the shared status
    // line, lowered because it continues a sentence.
    return to + lowerFirst(dropStatusLine(*t));
  }
  if (const auto* l = std::get_if<DropLink>(&item.entry)) {
    const std::string life = dropLifeLine(*l, locale, zone, store.limits().linkHours);
    using L = DropLinkPhase::Case;
    if (l->phase.kind == L::ended || l->phase.kind == L::removed) return "Link " + life;
    return dropStatusLine(*l) + std::string(kDot) + life;
  }
  const auto& mac = std::get<DropRecentItem::FriendAddedMac>(item.entry);
  const auto found = store.friendWith(mac.friend_);
  return "Files you send to " + (found ? found->handle.name : std::string("them")) + " now go to it too. " +
         whenText(mac.at, now, locale, zone);
}

std::string dropFriendsCountText(std::size_t friends, std::size_t groups) {
  // Exactly 1 is singular, so 0 friends and 1 group give "0 friends, 1 group".
  std::string text = std::to_string(friends) + " friend" + (friends == 1 ? "" : "s");
  if (groups > 0) text += ", " + std::to_string(groups) + " group" + (groups == 1 ? "" : "s");
  return text;
}

}  // namespace halvo
