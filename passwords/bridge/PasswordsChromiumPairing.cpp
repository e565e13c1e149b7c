/*
 * Turns an extension's key into a pending request, and an approved request into a stored pair. The
 * key is decoded and hashed first, and from then on only the hash is compared or kept. The pair
 * list is read from the store on first need and then served from memory, while the pending request
 * lives in memory only and is dropped when a lookup finds it too old. Approval writes the store
 * before it changes either of them, so a failed write leaves the request ready for another try.
 * Callbacks are copied under the lock and called after it is released, so they may call back into
 * this object.
 */
#include "passwords/bridge/PasswordsChromiumPairing.hpp"


#include <nlohmann/json.hpp>

#include "passwords/bridge/PasswordsBridgePeer.hpp"
#include "platform/crypto/Base64.hpp"
#include "platform/crypto/Hash.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/sync/SyncDeviceKeys.hpp"
#include "platform/JsonText.hpp"

namespace halvo {

namespace {

// 2001-01-01T00:00:00Z in seconds since 1970: pairs keep their dates from there.
constexpr double referenceEpoch = 978307200;

// A time 978307260 seconds after 1970 becomes 60.
double sinceReference(std::chrono::system_clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count() - referenceEpoch;
}

std::string hashText(const PasswordsChromiumPairing::KeyHash& h) {
  return platform::base64Encode(platform::ByteView(h.data(), h.size()));
}

// Gives none for text that is not base64 or does not decode to exactly 32 bytes, so the copy below
// always fits the array.
std::optional<PasswordsChromiumPairing::KeyHash> hashFromText(std::string_view text) {
  auto bytes = platform::base64Decode(text);
  if (!bytes || bytes->size() != 32) return std::nullopt;
  PasswordsChromiumPairing::KeyHash h{};
  std::copy(bytes->begin(), bytes->end(), h.begin());
  return h;
}

}  // namespace

// ---- stores ----

PasswordsChromiumPairing::KeychainPairs::KeychainPairs(platform::KeychainStore& keychain,
                                                       std::function<void(const std::string&)> log)
    : keychain_(keychain), log_(std::move(log)) {}

// Three outcomes matter to the caller: a missing item is an empty list, a keychain error is none,
// and contents that do not parse are an empty list again. In the last case the next approval
// replaces the stored contents.
std::optional<std::vector<PasswordsChromiumPairing::Pair>> PasswordsChromiumPairing::KeychainPairs::read() {
  auto data = keychain_.read(service, account);
  if (!data) {
    if (data.error() == platform::KeychainStatus::itemNotFound) return std::vector<Pair>{};
    if (log_) log_("Halvo Passwords: Chrome pairings unreadable (keychain " + std::to_string(platform::statusCode(data.error())) + ")");
    return std::nullopt;  // not cached: an approval must not write over pairs it could not read
  }
  // The false argument turns parse exceptions off; broken text gives a discarded value, which is
  // not an array and so fails the check below.
  auto parsed = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
  std::vector<Pair> pairs;
  bool ok = parsed.is_array();
  if (ok)
    for (const auto& p : parsed) {
      // One malformed entry rejects the whole list, including the entries already collected. The
      // type checks come first because get() throws on a value of the wrong type.
      if (!p.is_object() || !p.contains("keyHash") || !p["keyHash"].is_string() || !p.contains("browser") ||
          !p["browser"].is_string() || !p.contains("pairedAt") || !p["pairedAt"].is_number()) {
        ok = false;
        break;
      }
      pairs.push_back({p["keyHash"].get<std::string>(), p["browser"].get<std::string>(), p["pairedAt"].get<double>()});
    }
  if (!ok) {
    if (log_) log_("Halvo Passwords: Chrome pairings unreadable (not the expected JSON; pair again)");
    return std::vector<Pair>{};
  }
  return pairs;
}

// Writes the complete list as one item, so callers must pass every pair they want to keep, not
// only the new one.
bool PasswordsChromiumPairing::KeychainPairs::write(const std::vector<Pair>& pairs) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& p : pairs) list.push_back({{"keyHash", p.keyHash}, {"browser", p.browser}, {"pairedAt", p.pairedAt}});
  const std::string text = platform::jsonText(list);
  const auto status = keychain_.write(service, account, platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (status == platform::KeychainStatus::success) return true;
  if (log_) log_("Halvo Passwords: Chrome pairings not written (keychain " + std::to_string(platform::statusCode(status)) + ")");
  return false;
}

std::optional<std::vector<PasswordsChromiumPairing::Pair>> PasswordsChromiumPairing::MemoryPairs::read() {
  std::lock_guard l(lock);
  if (refuseReads) return std::nullopt;
  return pairs;
}

// A refused write leaves the earlier list as it was.
bool PasswordsChromiumPairing::MemoryPairs::write(const std::vector<Pair>& list) {
  std::lock_guard l(lock);
  if (refuseWrites) return false;
  pairs = list;
  return true;
}

// ---- keys and words ----

std::optional<std::array<std::uint8_t, 32>> PasswordsChromiumPairing::decodeExtensionKey(
    const std::optional<std::string>& text) {
  // 32 bytes are 256 bits, which take 43 base64 characters of 6 bits each when the padding is left
  // off.
  if (!text || text->size() != 43) return std::nullopt;
  std::string b64;
  for (char c : *text) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up are turned away before isalnum, whose answer for them depends on the
    // locale. Plus, slash and padding are refused too, as only the URL-safe alphabet is accepted.
    if (u >= 0x80 || !(std::isalnum(u) || c == '-' || c == '_')) return std::nullopt;
    b64 += c == '-' ? '+' : c == '_' ? '/' : c;
  }
  // The one padding character brings the text to 44, a multiple of four, as standard base64 needs.
  b64 += '=';
  auto bytes = platform::base64Decode(b64);
  if (!bytes || bytes->size() != 32) return std::nullopt;
  std::array<std::uint8_t, 32> key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

// Stored pairs are matched by this value, so changing the label or the order of the input would
// make every saved pair unrecognisable. The label also differs from the one in pairWords(), which
// keeps the two digests apart for the same key.
PasswordsChromiumPairing::KeyHash PasswordsChromiumPairing::keyHash(const std::array<std::uint8_t, 32>& key) {
  auto input = lengthPrefixedUTF8("halvo/v1/chromium-pair-id");
  auto k = lengthPrefixedData(platform::ByteView(key.data(), key.size()));
  input.insert(input.end(), k.begin(), k.end());
  const auto digest = platform::sha256(input);
  KeyHash h{};
  std::copy(digest.begin(), digest.begin() + 32, h.begin());
  return h;
}

// The nonce makes the words belong to one request: the same key asking again later, with a new
// nonce, gets a new digest. Key and nonce are each length-prefixed, so bytes cannot shift from one
// to the other and give the same input.
std::vector<std::string> PasswordsChromiumPairing::pairWords(const std::array<std::uint8_t, 32>& key,
                                                             platform::ByteView nonce) {
  auto input = lengthPrefixedUTF8("halvo/v1/chromium-pair-words");
  auto k = lengthPrefixedData(platform::ByteView(key.data(), key.size()));
  auto n = lengthPrefixedData(nonce);
  input.insert(input.end(), k.begin(), k.end());
  input.insert(input.end(), n.begin(), n.end());
  return fourWordsFromDigest(platform::sha256(input));
}

std::string PasswordsChromiumPairing::browserName(PasswordsBrowser browser) {
  switch (browser) {
    case PasswordsBrowser::safari: return "Safari";
    case PasswordsBrowser::chrome: return "Chrome";
    case PasswordsBrowser::edge: return "Edge";
    case PasswordsBrowser::brave: return "Brave";
    case PasswordsBrowser::arc: return "Arc";
    case PasswordsBrowser::vivaldi: return "Vivaldi";
    case PasswordsBrowser::chromium: return "Chromium";
    case PasswordsBrowser::other: return "an unknown browser";
  }
  return "an unknown browser";
}

bool PasswordsChromiumPairing::sameHash(const KeyHash& a, const KeyHash& b) {
  return platform::constantTimeEquals(a, b);
}

// ---- the pairing ----

PasswordsChromiumPairing::PasswordsChromiumPairing(std::shared_ptr<Store> store, Clock now,
                                                   std::function<platform::Bytes()> nonce,
                                                   std::function<void(const std::string&)> log)
    : store_(std::move(store)), now_(std::move(now)), nonce_(std::move(nonce)), log_(std::move(log)) {}

void PasswordsChromiumPairing::setOnRequest(std::function<void(const Request&)> f) {
  std::lock_guard l(lock_);
  onRequest_ = std::move(f);
}

void PasswordsChromiumPairing::setOnPaired(std::function<void(const KeyHash&)> f) {
  std::lock_guard l(lock_);
  onPaired_ = std::move(f);
}

// The pointer leads into pairs_, so it is good only while the lock is held and until approve()
// replaces the list. A failed read leaves pairs_ unset, and the next call asks the store again.
const std::vector<PasswordsChromiumPairing::Pair>* PasswordsChromiumPairing::loadedPairs() {
  if (!pairs_) pairs_ = store_->read();
  return pairs_ ? &*pairs_ : nullptr;
}

// Expiry is lazy: no timer runs, and an old request is cleared when someone looks for it. An age
// of exactly 300 seconds still counts as live. The result is a copy, so it outlasts a reset of
// pending_.
std::optional<PasswordsChromiumPairing::Request> PasswordsChromiumPairing::liveRequest() {
  if (!pending_) return std::nullopt;
  const double age = std::chrono::duration<double>(now_() - pending_->at).count();
  if (age > requestLifetimeSeconds) {
    pending_.reset();
    return std::nullopt;
  }
  return pending_;
}

// An unreadable store counts as not paired. The loop runs through all pairs even after a match,
// and entries whose hash text does not decode are passed over.
bool PasswordsChromiumPairing::pairedLocked(const KeyHash& hash) {
  const auto* pairs = loadedPairs();
  if (!pairs) return false;
  bool found = false;
  for (const auto& p : *pairs)
    if (auto h = hashFromText(p.keyHash); h && sameHash(*h, hash)) found = true;
  return found;
}

// Decoding and hashing need no shared state, so they happen before the lock is taken.
bool PasswordsChromiumPairing::isPaired(const std::optional<std::string>& key) {
  const auto decoded = decodeExtensionKey(key);
  if (!decoded) return false;
  const auto hash = keyHash(*decoded);
  std::lock_guard l(lock_);
  return pairedLocked(hash);
}

std::vector<PasswordsChromiumPairing::KeyHash> PasswordsChromiumPairing::pairedHashes() {
  std::lock_guard l(lock_);
  std::vector<KeyHash> out;
  if (const auto* pairs = loadedPairs())
    for (const auto& p : *pairs)
      if (auto h = hashFromText(p.keyHash)) out.push_back(*h);
  return out;
}

// A request from a different key replaces the pending one, whose id can then no longer be
// approved.
std::optional<PasswordsChromiumPairing::Request> PasswordsChromiumPairing::request(
    const std::optional<std::string>& key, PasswordsBrowser browser, std::optional<std::string> browserVersion) {
  const auto decoded = decodeExtensionKey(key);
  if (!decoded) return std::nullopt;
  const auto hash = keyHash(*decoded);
  std::function<void(const Request&)> told;
  Request made;
  {
    std::lock_guard l(lock_);
    // The same key asking again gets its live request back with the same words and the original
    // start time. Polling therefore neither extends the 300 seconds nor calls the callback a
    // second time.
    if (auto live = liveRequest(); live && sameHash(live->keyHash, hash)) return live;
    const auto nonce = nonce_();
    if (nonce.size() != 16) return std::nullopt;  // no secure randomness: no request
    made.id = platform::Uuid::random();
    made.keyHash = hash;
    made.words = pairWords(*decoded, nonce);
    made.browser = browser;
    made.browserVersion = std::move(browserVersion);
    made.at = now_();
    pending_ = made;
    told = onRequest_;
  }
  if (told) told(made);
  return made;
}

// Paired is checked first, so a key that is already paired reports that even while a new request
// from it is pending. An undecodable key reports notPaired.
PasswordsChromiumPairing::KeyState PasswordsChromiumPairing::state(const std::optional<std::string>& key) {
  const auto decoded = decodeExtensionKey(key);
  if (!decoded) return {};
  const auto hash = keyHash(*decoded);
  std::lock_guard l(lock_);
  if (pairedLocked(hash)) return {KeyState::Case::paired, {}};
  if (auto live = liveRequest(); live && sameHash(live->keyHash, hash)) return {KeyState::Case::pending, live->words};
  return {};
}

PasswordsChromiumPairing::Approval PasswordsChromiumPairing::approve(const platform::Uuid& requestID) {
  std::function<void(const KeyHash&)> told;
  Request approved;
  {
    std::unique_lock l(lock_);
    auto live = liveRequest();
    // The id must match the live request, so an approval meant for a replaced request cannot
    // approve the newer one.
    if (!live || live->id != requestID) {
      l.unlock();
      if (log_) log_("Halvo Passwords: Chrome pairing not saved (the request expired or was replaced)");
      return Approval::ended;
    }
    const auto* pairs = loadedPairs();
    if (!pairs) {
      // The stored pairs could not be read: writing now would drop them.
      l.unlock();
      if (log_) log_("Halvo Passwords: Chrome pairing not saved (keychain refused the write)");
      return Approval::notSaved;
    }
    // Pairing a known key again replaces its entry: with A and B stored, approving A writes B,
    // then A with the new browser and date.
    const std::string text = hashText(live->keyHash);
    std::vector<Pair> next;
    for (const auto& p : *pairs)
      if (p.keyHash != text) next.push_back(p);
    next.push_back({text, std::string(toString(live->browser)), sinceReference(now_())});
    if (!store_->write(next)) {
      l.unlock();
      if (log_) log_("Halvo Passwords: Chrome pairing not saved (keychain refused the write)");
      return Approval::notSaved;
    }
    // Reached only after the store took the list, so memory never shows a pair that was not saved.
    pairs_ = std::move(next);
    pending_.reset();
    told = onPaired_;
    approved = *live;
  }
  PasswordsBridgePeer peer{PasswordsBridgePeer::Client::chromium, approved.browser, approved.browserVersion};
  if (log_) log_("Halvo Passwords: " + browserName(approved.browser) + " extension paired (" + peer.label() + ")");
  if (told) told(approved.keyHash);
  return Approval::paired;
}

// A stale id changes nothing and logs nothing, so a late refusal cannot drop a newer request.
void PasswordsChromiumPairing::turnDown(const platform::Uuid& requestID) {
  std::optional<Request> found;
  {
    std::lock_guard l(lock_);
    auto live = liveRequest();
    if (live && live->id == requestID) {
      pending_.reset();
      found = live;
    }
  }
  if (!found) return;
  PasswordsBridgePeer peer{PasswordsBridgePeer::Client::chromium, found->browser, found->browserVersion};
  if (log_)
    log_("Halvo Passwords: " + browserName(found->browser) + " extension pairing turned down (" + peer.label() + ")");
}

}  // namespace halvo
