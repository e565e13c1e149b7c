#pragma once
// The structured names of the vault's key store items and the key store interface that
// the keychain store and the in-memory store implement.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Bytes.hpp"

namespace halvo {

using platform::Bytes;
using platform::ByteView;

struct KeyStoreName {
  enum class Kind {
    binding,
    vaultKey,
    deviceAgreement,
    deviceSigning,
    deviceToken,
    pendingRequest,
    approvalRecords,
    pendingJoin,
  };

  Kind kind = Kind::binding;
  std::string account;
  Bytes vaultId;
  Bytes deviceId;
  std::optional<std::uint32_t> epoch;  // vault keys only
  std::optional<std::string> slot;     // A-Z a-z 0-9 "-"

  // "v1.<account>.<hex vault>.<hex device>[.<epoch>][.s-<slot>]"; never fails.
  std::string accountText() const;
  // Strict: only a text this type itself would write parses, for the kind expected.
  static std::optional<KeyStoreName> parse(std::string_view text, Kind expected);

  bool operator==(const KeyStoreName& other) const = default;
};

std::string_view toString(KeyStoreName::Kind kind);
// The kind whose text is exactly this one, or none.
std::optional<KeyStoreName::Kind> keyStoreKindFromString(std::string_view text);
const std::array<KeyStoreName::Kind, 8>& allKeyStoreKinds();

}  // namespace halvo

template <>
struct std::hash<halvo::KeyStoreName> {
  std::size_t operator()(const halvo::KeyStoreName& name) const noexcept;
};
