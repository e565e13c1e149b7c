/*
 * Runs one pass over the server's items at a time and publishes the outcome. load() lets in a
 * single pass and parks later callers until it ends; fetchAll() gathers the pages, has
 * shelfItems() open the names and then sets the published fields. A failed pass goes to fail(),
 * which leaves the last answered items in place and starts a timed retry under retry_; the next
 * pass stops that retry first. A missing key does not fail a pass: it shows in nameProblem alone.
 */
#include "cloud/CloudList.hpp"

#include "cloud/CloudKeyCrypto.hpp"
#include "cloud/CloudText.hpp"
#include "platform/RunLoop.hpp"
#include "vault/VaultBytes.hpp"

namespace halvo {

std::vector<CloudShelfItem> CloudList::keptItems() const {
  std::vector<CloudShelfItem> out;
  for (const auto& item : items.get())
    if (item.state == "kept") out.push_back(item);
  return out;
}

platform::Task<void> CloudList::load() {
  // A second caller starts no pass of its own: it returns when the running one ends, answered or
  // failed, and reads the outcome from phase and failure.
  if (loading_) {
    co_await platform::awaitCompletion<void>(
        [this](platform::Completion<void> done, std::stop_token) { waiters_.push_back(std::move(done)); });
    co_return;
  }
  loading_ = true;
  co_await fetchAll();
  loading_ = false;
  while (!waiters_.empty()) {
    platform::Completion<void> next = std::move(waiters_.front());
    waiters_.pop_front();
    next();
  }
}

platform::Task<void> CloudList::refreshIfStale(std::int64_t maxAgeSeconds) {
  if (phase.peek() == Phase::asking) co_return;
  const auto& at = answeredAt.peek();
  // With 60 seconds allowed, an answer 59,999 ms old stays and one 60,000 ms old is fetched again.
  // A standing failure loads again however young the last answer is, since a failed pass leaves
  // answeredAt alone.
  if (!at || deps_.nowMs() - *at >= maxAgeSeconds * 1000 || failure.peek()) co_await load();
}

platform::Task<void> CloudList::fetchAll() {
  phase.set(Phase::asking);
  retry_.request_stop();
  std::vector<CloudWire::Item> collected;
  std::optional<std::string> cursor;
  int followed = 0;
  for (;;) {
    std::optional<CloudCallResult<CloudWire::Items>> page;
    if (deps_.fetch) page = co_await deps_.fetch(cursor);
    // No outer value means there was nobody to ask; an inner error means the call failed. Either
    // way the pages gathered so far are dropped and the old items stay.
    if (!page) {
      fail(CloudFailure::notAnswering("Halvo Cloud: server did not answer (Halvo Cloud is not started on this Mac)"));
      co_return;
    }
    if (!*page) {
      fail(CloudFailure::notAnswering("Halvo Cloud: server did not answer (" + page->error().description() + " from GET /v1/cloud/items)"));
      co_return;
    }
    collected.insert(collected.end(), (*page)->items.begin(), (*page)->items.end());
    if (!(*page)->cursor) break;
    // Counts the pages that name a next one. When the 50th still does, the pass ends there and
    // publishes what it has as an answer, so an endless run of cursors cannot hold it.
    if (++followed == kCloudListMaxPages) {
      if (deps_.log) {
        deps_.log("Halvo Cloud: the list stopped at " + std::to_string(collected.size()) + " items (more than " +
                  std::to_string(kCloudListMaxPages) + " pages)");
      }
      break;
    }
    cursor = (*page)->cursor;
  }
  std::vector<CloudShelfItem> shelf = co_await shelfItems(std::move(collected));
  items.set(std::move(shelf));
  failure.set(std::nullopt);
  retryAt.set(std::nullopt);
  answeredAt.set(deps_.nowMs());
  phase.set(Phase::answered);
}

platform::Task<std::vector<CloudShelfItem>> CloudList::shelfItems(std::vector<CloudWire::Item> wire) {
  nameProblem.set(std::nullopt);
  std::vector<CloudShelfItem> out;
  if (wire.empty()) co_return out;
  std::optional<CloudKeyAnswer> answer;
  if (deps_.key) answer = co_await deps_.key();
  std::optional<CloudKey> key;
  if (!answer || !*answer) {
    CloudKeyProblem problem =
        answer ? answer->error() : CloudKeyProblem::vaultNotReady("Halvo Cloud is not started on this Mac");
    CloudFailure f = CloudFailure::keyMissing(problem);
    nameProblem.set(f);
    if (deps_.log) deps_.log(f.log);
  } else {
    key = **answer;
  }
  int unopened = 0;
  for (const CloudWire::Item& w : wire) {
    CloudShelfItem item;
    item.id = w.itemId;
    item.isFolder = w.kind == "folder";
    item.files = w.files;
    item.bytes = w.realBytes;
    item.state = w.state;
    item.keptAt = w.keptAt;
    item.trashedAt = w.trashedAt;
    item.backUntil = w.backUntil;
    item.freesAt = w.freesAt;
    // An item without a key, or with text that is not base64url, is still listed, just unnamed.
    // Only well-formed names that the key did not open are counted.
    if (key && base64URLDecode(w.nameCt) && base64URLDecode(w.itemId)) {
      item.name = cloudOpenName(*key, w.nameCt, w.itemId);
      if (!item.name) ++unopened;
    }
    out.push_back(std::move(item));
  }
  if (unopened > 0 && deps_.log) {
    deps_.log("Halvo Cloud: " + std::to_string(unopened) + " kept " + (unopened == 1 ? "name" : "names") +
              " did not open on this Mac (wrong key epoch or damaged)");
  }
  co_return out;
}

void CloudList::fail(CloudFailure f) {
  const std::int64_t at = deps_.nowMs() + std::chrono::duration_cast<std::chrono::milliseconds>(kCloudListRetryDelay).count();
  std::string line = f.log;
  // The log's last character, its closing bracket, comes off so that the retry time goes inside:
  // "(no answer)" becomes "(no answer; retry at ...)".
  if (!line.empty()) line.pop_back();
  failure.set(std::move(f));
  phase.set(Phase::failed);
  retryAt.set(at);
  if (deps_.log) deps_.log(line + "; retry at " + cloudTimeText(at, deps_.timeZone) + ")");
  // A stopped source stays stopped, so each retry needs a new one. The task holds the list weakly,
  // which finds it again only if a shared_ptr owns it.
  retry_ = std::stop_source();
  platform::spawn(loop_, retryLater(weak_from_this(), &loop_), {}, retry_);
}

namespace {
// The list lives as long as its pass does.
platform::Task<void> cloudListLoadHeld(std::shared_ptr<CloudList> list) { co_await list->load(); }
}  // namespace

// Static, with the loop handed in, because the list may be gone when the sleep ends.
platform::Task<void> CloudList::retryLater(std::weak_ptr<CloudList> list, platform::RunLoop* loop) {
  bool slept = co_await platform::sleepFor(*loop, kCloudListRetryDelay);
  if (!slept) co_return;
  auto held = list.lock();
  if (!held) co_return;
  // A pass begins by cancelling the pending retry: run inside the retry's own task, it would
  // cancel its own request. It runs as a task of its own, and this one ends.
  platform::spawn(*loop, cloudListLoadHeld(std::move(held)));
}

}  // namespace halvo
