/*
 * Keeps the list of waiting sign-ins and turns it into JSON and back. Calls that read or change
 * the list start from flows(), which loads it, drops what has run out and saves the shorter list;
 * removeAll() skips that and just saves an empty one. A change is made on a copy and written back
 * whole by save(), to the vault or, when that refuses, to fallback_, which load() then prefers.
 * Position carries the age: the front is the newest, and nothing here sorts by date.
 */
#include "quorvokit/QuorvoSignInStore.hpp"
#include "platform/Result.hpp"
#include "platform/JsonText.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

namespace halvo::quorvo::signin {

namespace {

using Wall = platform::Clock::WallTime;

// Seconds since 2001-01-01T00:00:00Z, the stored documents' epoch.
constexpr std::int64_t kReferenceEpochSeconds = 978307200;

// Unix second 978307260.5 becomes 60.5. A double cannot hold every nanosecond of a present-day
// date, so a time read back may differ from the one written by a fraction of a microsecond.
double toReference(Wall t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  return static_cast<double>(ns) / 1e9 - static_cast<double>(kReferenceEpochSeconds);
}

std::optional<Wall> fromReference(double seconds) {
  double unix = seconds + static_cast<double>(kReferenceEpochSeconds);
  // A 64-bit count of nanoseconds ends near 9.22e9 seconds, and casting a double beyond the
  // target's range is undefined, so the bound is checked before the cast.
  if (!std::isfinite(unix) || std::fabs(unix) > 9.0e9) return std::nullopt;
  return Wall(std::chrono::duration_cast<Wall::duration>(std::chrono::duration<double>(unix)));
}

}  // namespace

std::optional<platform::Bytes> KeychainSignInVault::load() {
  auto read = store_.read(service_, account_);
  if (!read) return std::nullopt;
  return *read;
}

bool KeychainSignInVault::save(const std::optional<platform::Bytes>& bytes) {
  // The old item goes first: a refused write leaves none, so a relaunch never brings back
  // an older list than the one kept in memory.
  auto status = store_.remove(service_, account_);
  // Removing an item that was not there counts as done; when bytes follow, the write's own status
  // decides instead.
  if (!bytes) return status == platform::KeychainStatus::success || status == platform::KeychainStatus::itemNotFound;
  return store_.write(service_, account_, *bytes) == platform::KeychainStatus::success;
}

bool PendingStore::isLive(const StoredFlow& flow, Wall now) {
  // The gap is taken in whichever direction is positive, so a clock set back does not keep a flow
  // alive for long: a start 10 minutes ahead of now is live, one 16 minutes ahead is not. A gap of
  // exactly 900 seconds still counts as live.
  auto gap = flow.startedAt > now ? flow.startedAt - now : now - flow.startedAt;
  return gap <= kPendingLifetime;
}

platform::Bytes PendingStore::encode(const std::vector<StoredFlow>& flows) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& f : flows) {
    nlohmann::json item{{"verifier", f.verifier},
                        {"createdAt", toReference(f.createdAt)},
                        {"startedAt", toReference(f.startedAt)}};
    // The browser door is stored by leaving the key out, which decode() reads back as no provider.
    if (f.provider) item["provider"] = std::string(rawValue(*f.provider));
    list.push_back(std::move(item));
  }
  auto text = platform::jsonText(nlohmann::json{{"v", 2}, {"flows", std::move(list)}});
  return platform::Bytes(text.begin(), text.end());
}

std::string PendingFlowsError::sentence() const {
  switch (kind) {
    case Kind::notAnObject: return "the data is not a JSON object";
    case Kind::noVersion: return "the key \"v\" is missing";
    case Kind::otherVersion: return "layout version " + std::to_string(version) + ", expected 2";
    case Kind::noFlows: return "the key \"flows\" is missing";
    case Kind::flowNotAnObject: return "a flow is not an object";
    case Kind::noVerifierOrCreated: return "a flow misses its verifier or createdAt";
    case Kind::createdOutOfRange: return "a flow's createdAt is out of range";
    case Kind::startedNotANumber: return "a flow's startedAt is not a number";
    case Kind::startedOutOfRange: return "a flow's startedAt is out of range";
    case Kind::providerNotAString: return "a flow's provider is not a string";
    case Kind::unknownProvider: return "a flow names an unknown provider";
  }
  return {};
}

// All or nothing: the first bad flow refuses the whole document, so no caller gets a partial list.
platform::Result<std::vector<StoredFlow>, PendingFlowsError> PendingStore::decode(platform::ByteView bytes) {
  using K = PendingFlowsError::Kind;
  const auto refused = [](K kind) { return std::unexpected(PendingFlowsError{kind, 0}); };
  // With exceptions off, broken JSON gives a discarded value, which is not an object and so ends
  // as notAnObject.
  auto doc = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (!doc.is_object()) return refused(K::notAnObject);
  auto v = doc.find("v");
  auto flows = doc.find("flows");
  if (v == doc.end() || !v->is_number_integer()) return refused(K::noVersion);
  if (v->get<std::int64_t>() != 2)
    return std::unexpected(PendingFlowsError{K::otherVersion, v->get<std::int64_t>()});
  if (flows == doc.end() || !flows->is_array()) return refused(K::noFlows);
  std::vector<StoredFlow> out;
  for (const auto& item : *flows) {
    if (!item.is_object()) return refused(K::flowNotAnObject);
    auto verifier = item.find("verifier");
    auto created = item.find("createdAt");
    if (verifier == item.end() || !verifier->is_string() || created == item.end() || !created->is_number())
      return refused(K::noVerifierOrCreated);
    auto createdAt = fromReference(created->get<double>());
    if (!createdAt) return refused(K::createdOutOfRange);
    std::optional<Wall> startedAt;
    // A missing or null startedAt is allowed, and StoredFlow::make then uses createdAt; a present
    // one of the wrong type is refused.
    if (auto s = item.find("startedAt"); s != item.end() && !s->is_null()) {
      if (!s->is_number()) return refused(K::startedNotANumber);
      startedAt = fromReference(s->get<double>());
      if (!startedAt) return refused(K::startedOutOfRange);
    }
    std::optional<Provider> provider;
    if (auto p = item.find("provider"); p != item.end() && !p->is_null()) {
      if (!p->is_string()) return refused(K::providerNotAString);
      provider = providerFromRaw(p->get<std::string>());
      if (!provider) return refused(K::unknownProvider);
    }
    out.push_back(StoredFlow::make(verifier->get<std::string>(), provider, *createdAt, startedAt));
  }
  return out;
}

std::vector<StoredFlow> PendingStore::load() {
  // A set fallback_ means the last save was refused, so the list in memory is newer than whatever
  // the vault may hold.
  if (fallback_) return *fallback_;
  auto bytes = vault_.load();
  if (!bytes || bytes->empty()) return {};
  auto decoded = decode(*bytes);
  if (!decoded) {
    log_("the stored sign-in flows could not be read (" + decoded.error().sentence() + "); starting clean");
    // The unreadable item is left in place; the next save replaces or removes it.
    return {};
  }
  return std::move(*decoded);
}

void PendingStore::save(const std::vector<StoredFlow>& flows) {
  std::optional<platform::Bytes> bytes;
  if (!flows.empty()) bytes = encode(flows);
  if (vault_.save(bytes)) {
    fallback_.reset();
  } else {
    log_("the Keychain refused the sign-in flows; keeping them in memory, so a relaunch will lose them");
    // An empty list is kept here too: after a refused removal, load() must answer with no flows
    // and not read the old item again.
    fallback_ = flows;
  }
}

std::vector<StoredFlow> PendingStore::flows() {
  auto all = load();
  auto now = now_();
  std::vector<StoredFlow> live;
  for (auto& f : all)
    if (isLive(f, now)) live.push_back(std::move(f));
  // Saving only when something was dropped keeps plain reads from writing to the keychain.
  if (live.size() != all.size()) {
    log_("dropped " + std::to_string(all.size() - live.size()) + " sign-in flow(s) that ran out");
    save(live);
  }
  return live;
}

// Starting from flows() means flows that ran out take no place. With C, B, A waiting, pushing D
// leaves D, C, B; pushing B again moves it to the front instead of storing it twice.
void PendingStore::push(StoredFlow flow) {
  auto list = flows();
  std::erase_if(list, [&](const StoredFlow& f) { return f.verifier == flow.verifier; });
  list.insert(list.begin(), std::move(flow));
  if (list.size() > kPendingCapacity) list.resize(kPendingCapacity);
  save(list);
}

void PendingStore::remove(const std::string& verifier) {
  auto list = flows();
  if (std::erase_if(list, [&](const StoredFlow& f) { return f.verifier == verifier; }) > 0) save(list);
}

void PendingStore::removeAll() { save({}); }

std::optional<StoredFlow> PendingStore::newest() {
  auto list = flows();
  if (list.empty()) return std::nullopt;
  return list.front();
}

// Gives a waiting flow a fresh lifetime and makes it the newest, keeping its verifier and
// createdAt: started at 12:00 and restamped at 12:10, it lives until 12:25. None when the verifier
// is unknown or has already run out.
std::optional<StoredFlow> PendingStore::restamp(const std::string& verifier) {
  auto list = flows();
  auto it = std::find_if(list.begin(), list.end(), [&](const StoredFlow& f) { return f.verifier == verifier; });
  if (it == list.end()) return std::nullopt;
  // Built before the erase, which invalidates the iterator.
  StoredFlow copy = StoredFlow::make(it->verifier, it->provider, it->createdAt, now_());
  list.erase(it);
  list.insert(list.begin(), copy);
  save(list);
  return copy;
}

}  // namespace halvo::quorvo::signin
