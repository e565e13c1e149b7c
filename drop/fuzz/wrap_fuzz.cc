// libFuzzer target: key wraps parsed and opened against a fixed sender list and header;
// the input is also laid over a real wrap so the signature and HPKE steps are reached.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "drop/crypto/DropDeviceList.hpp"
#include "drop/crypto/DropKeys.hpp"
#include "drop/crypto/DropWrap.hpp"
#include "vault/sync/SyncDeviceKeys.hpp"

namespace {
struct Fixture {
  halvo::SyncDeviceKeys sender{*halvo::platform::X25519PrivateKey::fromRaw(halvo::Bytes(32, 5)),
                               *halvo::platform::Ed25519PrivateKey::fromSeed(halvo::Bytes(32, 6))};
  halvo::SyncDeviceKeys me{*halvo::platform::X25519PrivateKey::fromRaw(halvo::Bytes(32, 7)),
                           *halvo::platform::Ed25519PrivateKey::fromSeed(halvo::Bytes(32, 8))};
  halvo::Bytes senderId = halvo::Bytes(16, 1), myId = halvo::Bytes(16, 2);
  halvo::Bytes header;
  halvo::DropDeviceList list;
  halvo::Bytes wrap;
  Fixture() {
    halvo::DropMeta meta;
    meta.name = "f";
    meta.from = {"A", 1, std::nullopt};
    halvo::Bytes key(32, 9);
    // The header is sealed under keys derived from the same key that the wrap below carries, and
    // the wrap is sealed against these header bytes, so the header has to be built first.
    header = *halvo::sealHeader(meta, *halvo::DropKeys::derive(key, halvo::Bytes(16, 3)), halvo::Bytes(12, 4));
    auto raw = [](halvo::platform::ByteView v) { return halvo::Bytes(v.begin(), v.end()); };
    // The list names just the sender's device and is signed with that device's own keys.
    list = *halvo::DropDeviceList::sign("pid", 1, {{senderId, raw(sender.agreement.publicKey().raw()), raw(sender.signing.publicKey().raw())}},
                                        senderId, sender);
    wrap = halvo::DropWrap::seal(key, header, senderId, sender, myId, me.agreement.publicKey().raw())->bytes();
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built once, on the first input, and shared by all later ones; it is const, so the overlay
  // works on a copy.
  static const Fixture f;
  halvo::platform::ByteView input(data, size);
  if (auto wrap = halvo::DropWrap::parse(input)) (void)wrap->open(f.header, f.myId, f.me, f.list);
  halvo::Bytes overlaid = f.wrap;
  // Input bytes are read in pairs, a position and then its new value: 3, 255 sets byte 3 to 255.
  // The position is a single byte, so only the first 256 bytes of the wrap can change. An odd last
  // byte is ignored, and an empty input leaves the wrap as sealed.
  for (std::size_t i = 0; i + 1 < size; i += 2) overlaid[data[i] % overlaid.size()] = data[i + 1];
  if (auto wrap = halvo::DropWrap::parse(overlaid)) (void)wrap->open(f.header, f.myId, f.me, f.list);
  return 0;
}
