/*
 * Writes a key store name as dotted account text, reads it back strictly, and hashes names for
 * unordered maps. The kind is not part of the text, so parse has to be told which one to expect.
 * It takes the optional slot and the epoch off the end, then the two ids, and treats what remains
 * after the version as the account, which may itself contain dots.
 */
#include "vault/KeyStoreName.hpp"

#include <charconv>
#include <vector>

#include "platform/EnumText.hpp"
#include "vault/VaultBytes.hpp"

namespace halvo {

namespace {

// Indexed by the enum's value, so the order must follow KeyStoreName::Kind. The texts become part
// of keychain service names; changing one would lose sight of the items stored under it.
constexpr std::array<std::string_view, 8> kindTexts = {
    "binding", "vault-key", "device-dk", "device-ds", "device-token", "pending-request", "approval-records",
    "pending-join"};

// The dot is excluded because it separates the fields.
bool isSlotText(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string_view toString(KeyStoreName::Kind kind) { return kindTexts[static_cast<std::size_t>(kind)]; }

const std::array<KeyStoreName::Kind, 8>& allKeyStoreKinds() {
  using K = KeyStoreName::Kind;
  static const std::array<K, 8> kinds = {K::binding,       K::vaultKey,       K::deviceAgreement, K::deviceSigning,
                                         K::deviceToken,   K::pendingRequest, K::approvalRecords, K::pendingJoin};
  return kinds;
}

std::optional<KeyStoreName::Kind> keyStoreKindFromString(std::string_view text) {
  return platform::enumFromText(text, allKeyStoreKinds(), [](KeyStoreName::Kind k) { return toString(k); });
}

// Account "a.b" with epoch 7 and slot "x" gives "v1.a.b.<vault>.<device>.7.s-x". Nothing is
// validated here: a name with a malformed slot is still written, but parse refuses the text.
std::string KeyStoreName::accountText() const {
  std::string text = "v1.";
  text += account;
  text += '.';
  text += hexString(vaultId);
  text += '.';
  text += hexString(deviceId);
  if (epoch) {
    text += '.';
    text += std::to_string(*epoch);
  }
  if (slot) {
    text += ".s-";
    text += *slot;
  }
  return text;
}

std::optional<KeyStoreName> KeyStoreName::parse(std::string_view text, Kind expected) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      break;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
  if (parts.size() <= 3) return std::nullopt;
  if (parts.front() != "v1") return std::nullopt;

  KeyStoreName name;
  name.kind = expected;
  if (parts.back().starts_with("s-")) {
    std::string_view slot = parts.back().substr(2);
    if (!isSlotText(slot)) return std::nullopt;
    name.slot = std::string(slot);
    parts.pop_back();
  }
  // At least three parts are left after a slot is taken off, so back() is valid here.
  if (expected == Kind::vaultKey) {
    std::string_view digits = parts.back();
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
      if (c < '0' || c > '9') return std::nullopt;
    std::uint32_t epoch = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), epoch);
    // Rejects an epoch beyond 32 bits, such as 4294967296.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    name.epoch = epoch;
    parts.pop_back();
  }
  // Counted again because the slot and the epoch may have been taken off since the first check.
  if (parts.size() < 4) return std::nullopt;
  std::string account;
  // With the parts v1, a, b, vault, device, i runs over 1 and 2 and the account becomes "a.b".
  for (std::size_t i = 1; i + 2 < parts.size(); ++i) {
    if (i > 1) account += '.';
    account += parts[i];
  }
  if (account.empty()) return std::nullopt;
  name.account = std::move(account);
  auto vault = dataFromHex(parts[parts.size() - 2]);
  auto device = dataFromHex(parts[parts.size() - 1]);
  if (!vault || vault->size() != 16 || !device || device->size() != 16) return std::nullopt;
  name.vaultId = std::move(*vault);
  name.deviceId = std::move(*device);
  // Writing the name again catches spellings accepted above that accountText would not produce,
  // such as epoch "007" for 7.
  if (name.accountText() != text) return std::nullopt;
  return name;
}

}  // namespace halvo

// Feeds the same fields that operator== compares, so equal names hash alike. Overflow in the
// multiplication wraps, as unsigned arithmetic does.
std::size_t std::hash<halvo::KeyStoreName>::operator()(const halvo::KeyStoreName& name) const noexcept {
  std::size_t h = 1469598103934665603ull;
  auto feed = [&h](std::string_view bytes) {
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    h = (h ^ 0xFF) * 1099511628211ull;  // field separator
  };
  auto feedBytes = [&feed](const halvo::Bytes& b) {
    feed(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
  };
  feed(halvo::toString(name.kind));
  feed(name.account);
  feedBytes(name.vaultId);
  feedBytes(name.deviceId);
  // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  feed(name.epoch ? "1" + std::to_string(*name.epoch) : "0");
#pragma GCC diagnostic pop
  // The leading digit tells an absent slot, "0", from an empty one, "1".
  feed(name.slot ? "1" + *name.slot : "0");
  return h;
}
