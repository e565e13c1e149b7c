/*
 * Carries out the acts on kept items: move to Recently deleted, put back, delete for good, and
 * show the local copy. The first three share one path: confirm if needed, send, log the outcome,
 * reload, then return a notice for the screen. The work goes through the functions in Calls, and
 * one that is missing ends the act with a log line and a warning or, for log and reload, is passed
 * over. No notice means there was nothing to do or the user cancelled.
 */
#include "cloud/CloudItemActs.hpp"

#include "account/ConfirmKey.hpp"
#include "cloud/CloudStore.hpp"
#include "cloud/CloudText.hpp"

namespace halvo {
namespace {

const std::string kNotStarted = "Halvo Cloud is not started on this Mac";

// Reads on into the ids in the log: "item" and one tag, or "3 items" and three tags.
std::string itemsWord(std::size_t count) { return count == 1 ? std::string("item") : std::to_string(count) + " items"; }

CloudScreenNotice warning(std::string_view sentence) { return CloudScreenNotice{std::string(sentence), std::nullopt, true}; }

// An account on hold gets its own sentence, because trying again would not help there; other
// failures share the general one.
CloudScreenNotice failureNotice(const CloudCallFailure& f) {
  return warning(f.isRefused(CloudServerCode::hold) ? kCloudOnHoldNothingChangedSentence : kCloudNothingChangedSentence);
}

// Starts at 1 because the first item's id is passed on its own: for a, b and c the request gets a,
// and this list is b and c. Including the first would name it twice.
std::vector<std::string> otherIds(const std::vector<CloudShelfItem>& items) {
  std::vector<std::string> ids;
  for (std::size_t i = 1; i < items.size(); ++i) ids.push_back(items[i].id);
  return ids;
}

void logLine(const CloudItemActs::Calls& calls, const std::string& line) {
  if (calls.log) calls.log(line);
}

}  // namespace

// An item without a readable name is shown by its tag, so that two locked items can still be told
// apart.
std::string cloudItemFallbackName(const CloudShelfItem& item) {
  if (item.name) return *item.name;
  return "Name locked (" + cloudItemLogTag(item.id) + ")";
}

std::string CloudItemActs::shortIds(const std::vector<CloudShelfItem>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ", ";
    out += cloudItemLogTag(item.id);
  }
  return out;
}

// Items and calls are taken by value because a coroutine outlives the call that starts it, and
// references could dangle at the first co_await. One item goes without confirmation; two or more
// need a token first.
platform::Task<std::optional<CloudScreenNotice>> CloudItemActs::trash(std::vector<CloudShelfItem> items, std::int64_t nowMs,
                                                                      std::string timeZone, Calls calls) {
  if (items.empty()) co_return std::nullopt;
  // Worked out once from the caller's time, so the log and the notice name the same day even if
  // confirming takes long.
  const std::string until = formatDayFromEpochMs(nowMs + kCloudRecentlyDeletedMilliseconds, timeZone);
  const std::string what = itemsWord(items.size()) + " " + shortIds(items);
  std::optional<ConfirmToken> token;
  if (items.size() >= 2) {
    // No confirm call: Cloud was unwired under the screen, and nothing goes out unconfirmed.
    if (!calls.confirm) {
      logLine(calls, "Halvo Cloud: could not delete " + what + " (" + kNotStarted + ")");
      co_return warning(kCloudNothingChangedSentence);
    }
    Confirmed confirmed = co_await calls.confirm(ConfirmAction::deleteItems, "delete " + std::to_string(items.size()) + " items");
    if (!confirmed) {
      const ConfirmItsYouError& e = confirmed.error();
      // Cancelling is the user's own choice, so it is logged but brings no notice; another error
      // is shown as a warning. Nothing has been sent in either case.
      if (e.kind != ConfirmItsYouError::Kind::cancelled) {
        logLine(calls, "Halvo Cloud: delete of " + std::to_string(items.size()) + " items not confirmed (" + e.describe() +
                           "; nothing deleted)");
        co_return warning(e.message());
      }
      logLine(calls, "Halvo Cloud: delete of " + std::to_string(items.size()) + " items cancelled at Touch ID (nothing deleted)");
      co_return std::nullopt;
    }
    token = *confirmed;
  }
  // A missing function and one that returns no request are treated alike.
  std::optional<SyncStoredRequest> request = calls.trash ? calls.trash(items.front().id, otherIds(items)) : std::nullopt;
  if (!request) {
    logLine(calls, "Halvo Cloud: could not delete " + what + " (" + kNotStarted + ")");
    co_return warning(kCloudNothingChangedSentence);
  }
  // Has three outcomes: empty means nothing was sent, an error inside means the call failed, and a
  // value means the items were moved. The outer check must come first, as reading an empty
  // optional is undefined.
  std::optional<CloudCallResult<CloudWire::Moved>> sent;
  if (calls.send) sent = co_await calls.send(std::move(*request), token);
  if (!sent) {
    logLine(calls, "Halvo Cloud: could not delete " + what + " (" + kNotStarted + ")");
    co_return warning(kCloudNothingChangedSentence);
  }
  if (!*sent) {
    logLine(calls, "Halvo Cloud: could not delete " + what + " (" + sent->error().description() + ")");
    co_return failureNotice(sent->error());
  }
  logLine(calls, "Halvo Cloud: deleted " + what + " (in Recently deleted until " + until + "; still counts toward storage)");
  // Awaited before the notice is returned, so the list has been reloaded by the time the user
  // reads it.
  if (calls.reload) co_await calls.reload();
  std::string subject =
      items.size() == 1 ? cloudItemFallbackName(items.front()) + " is" : std::to_string(items.size()) + " items are";
  // The only notice here that carries items: the ones just moved, in the form putBack takes.
  co_return CloudScreenNotice{subject + " in Recently deleted until " + until + ".", items, false};
}

// Needs no confirmation, since nothing is lost by putting items back, and sends no token. defaults
// is a plain pointer and must stay valid until the task ends; null is allowed.
platform::Task<std::optional<CloudScreenNotice>> CloudItemActs::putBack(std::vector<CloudShelfItem> items, Calls calls,
                                                                        const platform::UserDefaults* defaults) {
  if (items.empty()) co_return std::nullopt;
  const std::string what = itemsWord(items.size()) + " " + shortIds(items);
  std::optional<SyncStoredRequest> request = calls.restore ? calls.restore(items.front().id, otherIds(items)) : std::nullopt;
  std::optional<CloudCallResult<CloudWire::Moved>> sent;
  // Sends only with both a request and a send function; if either is missing, sent stays empty and
  // the check below reports it.
  if (request && calls.send) sent = co_await calls.send(std::move(*request), std::nullopt);
  if (!sent) {
    logLine(calls, "Halvo Cloud: could not put back " + what + " (" + kNotStarted + ")");
    co_return warning(kCloudNothingChangedSentence);
  }
  if (!*sent) {
    logLine(calls, "Halvo Cloud: could not put back " + what + " (" + sent->error().description() + ")");
    co_return failureNotice(sent->error());
  }
  logLine(calls, "Halvo Cloud: put back " + what + " (kept again)");
  if (calls.reload) co_await calls.reload();
  if (items.size() == 1) {
    // Looked up only for a single item, whose notice says where it is. Without defaults it counts
    // as only in Cloud.
    bool here = defaults != nullptr && CloudHerePaths::hasCopy(items.front().id, *defaults);
    co_return CloudScreenNotice{cloudItemFallbackName(items.front()) + " is back in Cloud, " +
                                    (here ? "On this Mac too" : "Only in Cloud") + ".",
                                std::nullopt, false};
  }
  co_return CloudScreenNotice{std::to_string(items.size()) + " items are back in Cloud.", std::nullopt, false};
}

// Asks for confirmation even for one item, because this cannot be undone. The token goes straight
// into the delete call, and each way out before a successful answer leaves the record of the local
// copy alone.
platform::Task<std::optional<CloudScreenNotice>> CloudItemActs::deleteNow(CloudShelfItem item, std::int64_t nowMs,
                                                                          std::string timeZone, Calls calls,
                                                                          platform::UserDefaults* defaults) {
  const std::string shortId = cloudItemLogTag(item.id);
  if (!calls.confirm) {
    logLine(calls, "Halvo Cloud: could not delete now item " + shortId + " (" + kNotStarted + ")");
    co_return warning(kCloudNothingChangedSentence);
  }
  Confirmed confirmed = co_await calls.confirm(ConfirmAction::deleteNow, std::nullopt);
  if (!confirmed) {
    const ConfirmItsYouError& e = confirmed.error();
    if (e.kind != ConfirmItsYouError::Kind::cancelled) {
      logLine(calls, "Halvo Cloud: delete now of item " + shortId + " not confirmed (" + e.describe() +
                         "; still in Recently deleted)");
      co_return warning(e.message());
    }
    logLine(calls, "Halvo Cloud: delete now of item " + shortId + " cancelled at Touch ID (still in Recently deleted)");
    co_return std::nullopt;
  }
  std::optional<CloudCallResult<CloudWire::Deleted>> deleted;
  if (calls.deleteNow) deleted = co_await calls.deleteNow(item.id, *confirmed);
  if (!deleted) {
    logLine(calls, "Halvo Cloud: could not delete now item " + shortId + " (" + kNotStarted + ")");
    co_return warning(kCloudNothingChangedSentence);
  }
  if (!*deleted) {
    logLine(calls, "Halvo Cloud: could not delete now item " + shortId + " (" + deleted->error().description() + ")");
    co_return failureNotice(deleted->error());
  }
  const std::int64_t freesAt = (*deleted)->freesAt;
  // The space may be freed later than the item goes: a freesAt in the future gives "frees" and the
  // day, one equal to nowMs or earlier gives "is free now". The log rewords the second form to fit
  // its own sentence.
  const std::string space = nowMs < freesAt ? "frees " + formatDayFromEpochMs(freesAt, timeZone) : std::string("is free now");
  logLine(calls, "Halvo Cloud: deleted item " + shortId + " for good (its space " +
                     (space == "is free now" ? std::string("freed at once") : space) + ")");
  // Done only after the server has deleted the item; forgetting earlier would lose track of the
  // local copy if the call failed.
  if (defaults != nullptr) CloudHerePaths::forget(item.id, *defaults);
  if (calls.reload) co_await calls.reload();
  co_return CloudScreenNotice{cloudItemFallbackName(item) + " is deleted for good. Its " + formatByteCount(item.bytes) + " " + space + ".",
                              std::nullopt, false};
}

// Logs only when no copy is found. With a copy but no reveal function, it returns without doing
// anything.
void CloudItemActs::showInFinder(std::string_view itemId, const platform::UserDefaults& defaults,
                                 const std::function<void(const std::string&)>& reveal,
                                 const std::function<void(const std::string&)>& log) {
  if (auto copy = CloudHerePaths::copyURL(itemId, defaults)) {
    if (reveal) reveal(copy->string());
    return;
  }
  if (log) {
    log("Halvo Cloud: Show in Finder found no copy of item " + cloudItemLogTag(itemId) + " on this Mac (moved or deleted since)");
  }
}

}  // namespace halvo
