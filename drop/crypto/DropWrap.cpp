/*
 * Seals a file key for one receiving Mac and signs the result, then undoes this on the other side.
 * seal and open both parse the header frame for its file id and hash the whole frame, and feed
 * these to info and signedMessage. A change in the header, either device id or the sealed parts
 * therefore makes open fail. parse and bytes handle only the fixed 177-byte layout; the
 * cryptographic checks wait for open.
 */
#include "drop/crypto/DropWrap.hpp"

#include <algorithm>

#include "drop/crypto/DropDeviceList.hpp"
#include "drop/crypto/DropKeys.hpp"
#include "platform/crypto/Hpke.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultEd25519.hpp"
#include "vault/sync/SyncDeviceKeys.hpp"

namespace halvo {

namespace {
using Case = DropCryptoError::Case;
using platform::Bytes;
using platform::ByteView;
}  // namespace

// Context for HPKE. Each part has its own length prefix, so bytes cannot shift from one field to
// the next and give the same context. open must rebuild it identically.
Bytes DropWrap::info(ByteView fileId, ByteView sender, ByteView recipient) {
  Bytes out = lengthPrefixedUTF8("halvo-drop/v1/wrap");
  appendLengthPrefixed(out, fileId);
  appendLengthPrefixed(out, sender);
  appendLengthPrefixed(out, recipient);
  return out;
}

// Its label differs from the one in info, so neither message can stand for the other. It covers
// enc and ct too, so the signature fits only this one sealing.
Bytes DropWrap::signedMessage(ByteView fileId, ByteView sender, ByteView recipient, ByteView enc, ByteView ct,
                              ByteView headerDigest) {
  Bytes out = lengthPrefixedUTF8("halvo-drop/v1/wrap-sig");
  for (ByteView part : {fileId, sender, recipient, enc, ct, headerDigest}) appendLengthPrefixed(out, part);
  return out;
}

// The caller passes a finished header frame: its digest is bound in, so sealing the header again
// afterwards, even with the same metadata and a new nonce, makes this wrap useless.
DropCryptoResult<DropWrap> DropWrap::seal(ByteView fileKey, ByteView header, ByteView senderId, const SyncDeviceKeys& senderKeys,
                                          ByteView recipientId, ByteView recipientKey) {
  if (fileKey.size() != kDropFileKeyBytes)
    return dropFailure(Case::wrapFailed, "key of " + std::to_string(fileKey.size()) + " bytes");
  if (senderId.size() != kDropDeviceIdBytes || recipientId.size() != kDropDeviceIdBytes)
    return dropFailure(Case::wrapFailed, "device id size");
  if (!x25519KeyPassesCheck(recipientKey)) return dropFailure(Case::wrapFailed, "the recipient's key fails the key check");
  auto frame = DropHeaderFrame::parse(header);
  if (!frame) return std::unexpected(frame.error());
  Bytes digest = sha256(header);
  auto publicKey = platform::X25519PublicKey::fromRaw(recipientKey);
  if (!publicKey) return dropFailure(Case::wrapFailed, "seal (" + std::string(platform::toString(publicKey.error())) + ")");
  auto sealed = platform::Hpke::seal(*publicKey, info(frame->fileId, senderId, recipientId), fileKey, digest);
  if (!sealed) return dropFailure(Case::wrapFailed, "seal (" + std::string(platform::toString(sealed.error())) + ")");
  DropWrap wrap;
  wrap.recipient.assign(recipientId.begin(), recipientId.end());
  wrap.sender.assign(senderId.begin(), senderId.end());
  wrap.enc = std::move(sealed->encapsulatedKey);
  wrap.ct = std::move(sealed->ciphertext);
  // Signed last, because the message needs enc and ct. The ciphertext is 48 bytes: the 32-byte key
  // and a 16-byte tag.
  wrap.sig = senderKeys.signing.sign(signedMessage(frame->fileId, wrap.sender, wrap.recipient, wrap.enc, wrap.ct, digest));
  return wrap;
}

// The version is checked before the size, so a wrap of another version is reported as unsupported
// even when its length differs too.
DropCryptoResult<DropWrap> DropWrap::parse(ByteView bytes) {
  if (bytes.empty()) return dropFailure(Case::wrapFailed, "empty wrap");
  if (bytes[0] != 0x01) return dropFailure(Case::unsupportedVersion, "wrap version " + std::to_string(bytes[0]));
  if (bytes.size() != kDropWrapBytes) return dropFailure(Case::wrapFailed, "wrap of " + std::to_string(bytes.size()) + " bytes");
  // Does no bounds check of its own and relies on the exact size test above: the last slice ends
  // at 113 + 64 = 177.
  auto at = [&](std::size_t from, std::size_t size) { return Bytes(bytes.begin() + from, bytes.begin() + from + size); };
  return DropWrap{at(1, 16), at(17, 16), at(33, 32), at(65, 48), at(113, 64)};
}

// The inverse of parse. Field sizes are not checked here; they must add up to 176 for parse to
// accept the result.
Bytes DropWrap::bytes() const {
  Bytes out{0x01};
  for (const Bytes* part : {&recipient, &sender, &enc, &ct, &sig}) out.insert(out.end(), part->begin(), part->end());
  return out;
}

// Cheap refusals come first, then the signature, then decryption, so the private key is used only
// on a wrap signed by a listed Mac. The caller must pass a list that was already verified, since
// it is the source of the signing key.
DropCryptoResult<Bytes> DropWrap::open(ByteView header, ByteView deviceId, const SyncDeviceKeys& keys,
                                       const DropDeviceList& senderList) const {
  if (!std::ranges::equal(recipient, deviceId)) return dropFailure(Case::wrapNotForThisMac);
  const DropDeviceList::Entry* entry = senderList.entryFor(sender);
  if (!entry) return dropFailure(Case::wrapUnknownSender);
  auto frame = DropHeaderFrame::parse(header);
  if (!frame) return std::unexpected(frame.error());
  Bytes digest = sha256(header);
  // check returns a reason on refusal and nothing on success. The key comes from the sender's list
  // entry, because the wrap itself holds only an id.
  if (auto refusal = VaultEd25519::check(sig, signedMessage(frame->fileId, sender, recipient, enc, ct, digest), entry->DS))
    return dropFailure(Case::wrapSignature, std::string(VaultEd25519::toString(*refusal)));
  auto opened = platform::Hpke::open(keys.agreement, enc, ct, info(frame->fileId, sender, recipient), digest);
  if (!opened) return dropFailure(Case::wrapFailed, "HPKE open failed");
  if (opened->size() != kDropFileKeyBytes) {
    platform::wipe(*opened);
    return dropFailure(Case::wrapFailed, "key of " + std::to_string(opened->size()) + " bytes");
  }
  // Derived only for its key check: this proves that the opened key belongs to this header, which
  // the signature alone does not, as a sender could sign a wrap of another key.
  auto derived = DropKeys::derive(*opened, frame->fileId);
  if (!derived) {
    platform::wipe(*opened);
    return std::unexpected(derived.error());
  }
  if (!constantTimeEquals(derived->keyCheck, frame->keyCheck)) {
    platform::wipe(*opened);
    return dropFailure(Case::wrongKey, "key check differs");
  }
  // Moving hands over the buffer itself; a plain return would copy the key and leave a second one
  // in memory.
  return std::move(*opened);
}

}  // namespace halvo
