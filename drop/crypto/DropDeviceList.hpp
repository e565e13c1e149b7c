#pragma once
// An account's signed list of receiving Macs: its byte form, signing, reading with every
// check, and the change against the list this Mac accepted before. Also the four words two
// people read to each other for their two lists.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "drop/crypto/DropCryptoError.hpp"
#include "platform/Bytes.hpp"

namespace halvo {

struct SyncDeviceKeys;

inline constexpr std::size_t kDropDeviceIdBytes = 16;
inline constexpr std::size_t kDropPidMaxBytes = 64;
inline constexpr std::size_t kDropListMaxMacs = 10;

struct DropDeviceList {
  struct Entry {
    platform::Bytes deviceId;
    platform::Bytes DK;  // X25519
    platform::Bytes DS;  // Ed25519
    bool operator==(const Entry&) const = default;
  };
  struct Change {
    std::vector<platform::Bytes> added;
    std::vector<platform::Bytes> removed;
    bool signedByNewMac = false;
    bool operator==(const Change&) const = default;
  };

  std::string pid;
  std::uint32_t version = 0;
  std::vector<Entry> entries;
  platform::Bytes signer;
  platform::Bytes sig;
  platform::Bytes bytes;
  bool operator==(const DropDeviceList&) const = default;

  static DropCryptoResult<DropDeviceList> sign(std::string pid, std::uint32_t version, std::vector<Entry> entries,
                                               platform::ByteView signer, const SyncDeviceKeys& keys);
  // A received list, verified, for the account `pid` the caller asked for.
  static DropCryptoResult<DropDeviceList> read(platform::ByteView bytes, std::string_view pid);
  DropCryptoResult<Change> change(const std::optional<DropDeviceList>& pinned) const;

  static DropCryptoResult<void> checkShape(std::string_view pid, const std::vector<Entry>& entries, platform::ByteView signer);
  static platform::Bytes signedBody(std::string_view pid, std::uint32_t version, const std::vector<Entry>& entries,
                                    platform::ByteView signer);
  const Entry* entryFor(platform::ByteView deviceId) const;

  platform::Bytes macWordsDigest() const;
};

// Four words that do not depend on the order of the two lists.
std::vector<std::string> pairWords(const DropDeviceList& a, const DropDeviceList& b);

}  // namespace halvo
