/*
 * Makes, stores and reloads the device identity as one keychain text, and works out a Mac family
 * name from a model name. loadOrCreate is the hub: both device() overloads and the off-loop id
 * source go through it. It decodes the stored text, or draws a fresh device, encodes it and writes
 * it by compare-and-swap. A device is returned only after it was read from the keychain or written
 * there.
 */
#include "drop/model/DropDeviceKeys.hpp"

#include <fstream>

#include "platform/Random.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Task.hpp"
#include "platform/crypto/Base64.hpp"
#include "vault/sync/SyncDeviceRecord.hpp"

namespace halvo {

namespace {

// Bytes 0 to 15 are the id, 16 to 47 the agreement key and 48 to 79 the signing key. The size test
// comes first because a subspan past the end is undefined.
std::optional<DropDevice> fromBytes(platform::ByteView bytes) {
  if (bytes.size() != kDropDeviceItemBytes) return std::nullopt;
  auto keys = makeSyncDeviceKeys(bytes.subspan(16, 32), bytes.subspan(48, 32));
  if (!keys) return std::nullopt;
  return DropDevice{platform::Bytes(bytes.begin(), bytes.begin() + kDropDeviceIdBytes), std::move(*keys)};
}

// The draws run in a fixed order, id, agreement, signing, so a source that replays its bytes gives
// the same id and key bytes. If the drawn keys are refused, the id is kept and the platform
// generates both keys.
DropDevice makeDevice(const DropRandom& random) {
  platform::Bytes id = random(kDropDeviceIdBytes);
  platform::Bytes agreement = random(32);
  platform::Bytes signing = random(32);
  if (auto keys = makeSyncDeviceKeys(agreement, signing)) return {std::move(id), std::move(*keys)};
  return {std::move(id), {platform::X25519PrivateKey::generate(), platform::Ed25519PrivateKey::generate()}};
}

}  // namespace

std::string DropDevice::idText() const { return platform::base64URLEncode(id); }

std::string dropDeviceItemText(const DropDevice& device) {
  // The order of the parts must match the offsets in fromBytes.
  platform::Bytes all = device.id;
  platform::ByteView agreement = device.keys.agreement.raw();
  platform::ByteView signing = device.keys.signing.seed();
  all.insert(all.end(), agreement.begin(), agreement.end());
  all.insert(all.end(), signing.begin(), signing.end());
  std::string text = platform::base64Encode(all);
  platform::wipe(all);
  return text;
}

std::optional<DropDevice> dropDeviceFromItem(std::string_view text) {
  auto bytes = platform::base64Decode(text);
  if (!bytes) return std::nullopt;
  auto device = fromBytes(*bytes);
  platform::wipe(*bytes);
  return device;
}

std::optional<DropDevice> DropDeviceKeys::loadOrCreate(platform::KeychainStore& store, std::string_view service,
                                                       const DropRandom& random,
                                                       const std::function<void(const std::string&)>& log) {
  auto read = store.read(service, kDropDeviceAccount);
  std::optional<platform::Bytes> previous;
  if (read) {
    // An item that reads but does not decode falls through with its raw bytes kept, so the swap
    // below replaces exactly that value.
    if (auto device = dropDeviceFromItem(platform::stringOf(*read))) return device;
    previous = *read;
  } else if (read.error() != platform::KeychainStatus::itemNotFound) {
    // The keychain's own line; an item it could not read is never replaced by a new identity.
    if (log)
      log("Halvo: Keychain read failed for " + std::string(kDropDeviceAccount) + ": " +
          platform::describeStatusCode(platform::statusCode(read.error())));
    return std::nullopt;
  }
  DropDevice fresh = makeDevice(random);
  std::string text = dropDeviceItemText(fresh);
  // No expected value stands for a missing item. The view points into previous, which must stay
  // alive through the swap.
  std::optional<platform::ByteView> expected;
  if (previous) expected = platform::ByteView(*previous);
  auto written = store.compareAndSwap(service, kDropDeviceAccount, expected, platform::bytesOf(text));
  if (written == platform::KeychainStatus::success) return fresh;
  if (written == platform::KeychainStatus::mismatch) {
    // Another first load got there first: its identity is the one.
    if (auto winner = store.read(service, kDropDeviceAccount))
      if (auto device = dropDeviceFromItem(platform::stringOf(*winner))) return device;
    return std::nullopt;
  }
  // The fresh device is dropped here: an identity that was not stored would be lost by the next
  // load.
  if (log)
    log("Halvo: Keychain write failed for " + std::string(kDropDeviceAccount) + ": " +
        platform::describeStatusCode(platform::statusCode(written)) + ". The previous value, if any, is kept.");
  return std::nullopt;
}

namespace {

platform::Task<std::optional<std::string>> dropDeviceIdOn(platform::Executor& worker, platform::KeychainStore& store,
                                                          std::string service, DropRandom random,
                                                          std::function<void(const std::string&)> log) {
  // The references point at this coroutine's own parameters, which are taken by value so that they
  // live in its frame until the awaited work is done.
  auto read = [&store, &service, &random, &log]() -> std::optional<std::string> {
    auto device = DropDeviceKeys::loadOrCreate(store, service, random, log);
    if (!device) return std::nullopt;
    return device->idText();
  };
  std::optional<std::string> id = co_await platform::onWorker(worker, std::move(read));
  co_return id;
}

}  // namespace

DropDeviceSource DropDeviceKeys::idTextOffLoop(platform::Executor& worker, platform::KeychainStore& store, std::string service,
                                               DropRandom random, std::function<void(const std::string&)> log) {
  // Each ask copies service, random and log into its own task, so a running task does not need the
  // source object to stay alive.
  return [&worker, &store, service = std::move(service), random = std::move(random), log = std::move(log)] {
    return dropDeviceIdOn(worker, store, service, random, log);
  };
}

std::optional<DropDevice> KeychainDropSecrets::device() {
  return DropDeviceKeys::loadOrCreate(store_, service_, [](std::size_t n) { return platform::randomBytes(n); }, log_);
}

std::optional<DropDevice> KeychainDropSecrets::device(const DropRandom& random) {
  return DropDeviceKeys::loadOrCreate(store_, service_, random, log_);
}

std::string macFamilyName(std::string_view name) {
  // White space by Unicode: a model name may hold a no-break space before its year.
  name = platform::trimmed(name);
  // Longer names stand before their prefixes: with MacBook first, "MacBook Pro (14-inch, 2023)"
  // would match it, find a space next and lose the Pro.
  for (std::string_view family : {"MacBook Air", "MacBook Pro", "MacBook", "Mac mini", "Mac Studio", "Mac Pro", "iMac Pro", "iMac"}) {
    if (!name.starts_with(family)) continue;
    std::string_view rest = name.substr(family.size());
    std::size_t at = 0;
    const std::optional<char32_t> next = platform::nextCodePoint(rest, at);
    // The family must end at a word break, so "MacBookPro18,3" fails on the P after MacBook and
    // ends as "Mac".
    if (rest.empty() || (next && (platform::isUnicodeWhiteSpace(*next) || *next == U'('))) return std::string(family);
  }
  return "Mac";
}

std::string thisMacModelName() {
  // If the file can't be opened, line stays empty, which macFamilyName turns into "Mac".
  std::ifstream in("/sys/class/dmi/id/product_name");
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace halvo
