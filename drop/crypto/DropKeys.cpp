/*
 * Turns a file key and file id into purpose-bound keys, and seals or opens the header frame that
 * carries a file's metadata. Sealing runs from DropMeta::validate through JSON, length prefix and
 * zero padding into sealHeaderFrame. Opening goes back through DropHeaderFrame::parse, the key
 * check, decryption and the padding and spelling checks to DropMeta::fromJSON. Both directions
 * share the byte layout, the padding rule in paddedLength and the associated data, so a change to
 * one side must be made on the other.
 */
#include "drop/crypto/DropKeys.hpp"

#include <string_view>

#include "platform/crypto/Aead.hpp"
#include "platform/crypto/CryptoError.hpp"
#include "platform/crypto/Kdf.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultJSON.hpp"

namespace halvo {

namespace {

using Case = DropCryptoError::Case;
using platform::Aead;
using platform::AeadAlgorithm;

// The label is what separates the outputs: the same key and file id give unrelated bytes for each
// label. Changing a label changes the derived key, and headers sealed before no longer open.
Bytes derivePart(ByteView fileKey, ByteView fileId, std::string_view label, std::size_t length) {
  return platform::hkdfSha256(fileKey, fileId, lengthPrefixedUTF8(label), length);
}

// Rounds up to whole 256-byte blocks, counting the 4-byte length prefix: 256 stays 256, 257
// becomes 512. Both callers pass at least 4.
std::size_t paddedLength(std::size_t lengthWithPrefix) {
  std::size_t blocks = (lengthWithPrefix + kDropHeaderBlockBytes - 1) / kDropHeaderBlockBytes;
  if (blocks == 0) blocks = 1;
  return blocks * kDropHeaderBlockBytes;
}

}  // namespace

// Sizes are checked first because HKDF itself would take input of another length and give keys
// that match nothing.
DropCryptoResult<DropKeys> DropKeys::derive(ByteView fileKey, ByteView fileId) {
  if (fileKey.size() != kDropFileKeyBytes)
    return dropFailure(Case::wrongKey, "key of " + std::to_string(fileKey.size()) + " bytes");
  if (fileId.size() != kDropFileIdBytes)
    return dropFailure(Case::recordMismatch, "file id of " + std::to_string(fileId.size()) + " bytes");
  DropKeys keys;
  keys.fileId.assign(fileId.begin(), fileId.end());
  keys.headerKey = derivePart(fileKey, fileId, "halvo-drop/v1/header", 32);
  keys.chunkKey = derivePart(fileKey, fileId, "halvo-drop/v1/chunk", 32);
  keys.nonceKey = derivePart(fileKey, fileId, "halvo-drop/v1/nonce", 32);
  // Unlike the three keys, this value travels unencrypted in the frame, so openHeader can tell a
  // wrong key from a damaged header before it decrypts.
  keys.keyCheck = derivePart(fileKey, fileId, "halvo-drop/v1/key-check", kDropKeyCheckBytes);
  return keys;
}

// The key check goes last and without a length prefix; nothing follows it, so its end is not
// ambiguous. Sealing and opening must build exactly these bytes or the tag does not verify.
Bytes headerAssociatedData(ByteView fileId, ByteView keyCheck) {
  Bytes aad = lengthPrefixedUTF8("halvo-drop/v1/header");
  aad.push_back(kDropFormatVersion);
  appendLengthPrefixed(aad, fileId);
  aad.insert(aad.end(), keyCheck.begin(), keyCheck.end());
  return aad;
}

// Writes version (1 byte), file id (16), key check (16), nonce (12), ciphertext and tag (16). The
// plaintext must already be padded to whole blocks and the nonce 12 bytes long, or parse refuses
// the frame. AES-GCM also needs a nonce not used before with this header key.
DropCryptoResult<Bytes> sealHeaderFrame(ByteView plaintext, const DropKeys& keys, ByteView nonce) {
  Bytes frame;
  frame.reserve(kDropHeaderFrameOverhead + plaintext.size());
  frame.push_back(kDropFormatVersion);
  frame.insert(frame.end(), keys.fileId.begin(), keys.fileId.end());
  frame.insert(frame.end(), keys.keyCheck.begin(), keys.keyCheck.end());
  frame.insert(frame.end(), nonce.begin(), nonce.end());
  std::size_t at = frame.size();
  // The frame gets its full size before the span is taken, since the span keeps the pointer and
  // length of that moment.
  frame.resize(at + plaintext.size() + kDropTagBytes);
  std::span<std::uint8_t> out(frame);
  auto sealed = Aead::sealInto(AeadAlgorithm::aes256Gcm, keys.headerKey, nonce, plaintext,
                               headerAssociatedData(keys.fileId, keys.keyCheck),
                               out.subspan(at, plaintext.size()), out.subspan(at + plaintext.size()));
  if (!sealed)
    return dropFailure(Case::headerMalformed, "seal failed (" + std::string(platform::toString(sealed.error())) + ")");
  return frame;
}

// A JSON text of 300 bytes makes 304 with its prefix, is padded to 512 and gives a frame of 573
// bytes. The largest JSON that fits is 2812 bytes.
DropCryptoResult<Bytes> sealHeader(const DropMeta& meta, const DropKeys& keys, ByteView nonce) {
  if (auto valid = meta.validate(); !valid) return std::unexpected(valid.error());
  Bytes json = meta.json().encoded();
  std::size_t withPrefix = json.size() + 4;
  if (withPrefix > kDropHeaderPlaintextMaxBytes)
    return dropFailure(Case::headerMalformed,
                       "header of " + std::to_string(withPrefix) + " bytes, over " + std::to_string(kDropHeaderPlaintextMaxBytes));
  Bytes plaintext;
  // Reserving the padded size keeps the buffer from moving as it grows, so the wipe below reaches
  // the one place these bytes were put.
  plaintext.reserve(paddedLength(withPrefix));
  appendBigEndian32(plaintext, static_cast<std::uint32_t>(json.size()));
  plaintext.insert(plaintext.end(), json.begin(), json.end());
  plaintext.resize(paddedLength(withPrefix), 0);
  auto frame = sealHeaderFrame(plaintext, keys, nonce);
  platform::wipe(plaintext);
  return frame;
}

// Splits the frame without any key, so its fields are unauthenticated until openHeader succeeds.
// The version is read before the length, so another version is reported as such whatever its size.
DropCryptoResult<DropHeaderFrame> DropHeaderFrame::parse(ByteView frame) {
  if (frame.empty()) return dropFailure(Case::headerMalformed, "empty header");
  if (frame[0] != kDropFormatVersion)
    return dropFailure(Case::unsupportedVersion, "header version " + std::to_string(frame[0]));
  std::size_t n = frame.size();
  // Accepted lengths run from 317 to 2877 in steps of 256, each leaving 61 as remainder. This
  // check also makes the fixed offsets below valid.
  if (n < kDropHeaderFrameMinBytes || n > kDropHeaderFrameMaxBytes || n % kDropHeaderBlockBytes != kDropHeaderFrameOverhead)
    return dropFailure(Case::headerMalformed, "header of " + std::to_string(n) + " bytes");
  DropHeaderFrame parsed;
  parsed.fileId.assign(frame.begin() + 1, frame.begin() + 17);
  parsed.keyCheck.assign(frame.begin() + 17, frame.begin() + 33);
  parsed.nonce.assign(frame.begin() + 33, frame.begin() + 45);
  parsed.sealed.assign(frame.begin() + 45, frame.end());
  return parsed;
}

DropCryptoResult<DropMeta> openHeader(ByteView frameBytes, const DropKeys& keys) {
  auto frame = DropHeaderFrame::parse(frameBytes);
  if (!frame) return std::unexpected(frame.error());
  if (frame->fileId != keys.fileId) return dropFailure(Case::wrongKey, "keys for another file id");
  if (!constantTimeEquals(frame->keyCheck, keys.keyCheck)) return dropFailure(Case::wrongKey, "key check differs");
  ByteView sealed(frame->sealed);
  // parse leaves at least 272 bytes here, so p is 256 or more; neither this subtraction nor the
  // read of the length prefix can run short.
  std::size_t p = sealed.size() - kDropTagBytes;
  auto opened = Aead::openParts(AeadAlgorithm::aes256Gcm, keys.headerKey, frame->nonce, sealed.first(p),
                                sealed.subspan(p), headerAssociatedData(frame->fileId, frame->keyCheck));
  if (!opened) return dropFailure(Case::headerTampered);
  Bytes& plaintext = *opened;
  // Declared after the opened buffer, so it is destroyed first and clears the plaintext on each
  // return below, refusals included.
  struct Wipe {
    Bytes& bytes;
    ~Wipe() { platform::wipe(bytes); }
  } wipeOnExit{plaintext};
  std::uint64_t length = bigEndianUInt32(plaintext, 0);
  // With p at 256 the JSON may take at most 252 bytes. The bound keeps the padding loop and the
  // subspan inside the plaintext.
  if (length > p - 4)
    return dropFailure(Case::headerMalformed, "json of " + std::to_string(length) + " bytes in " + std::to_string(p));
  for (std::size_t at = 4 + length; at < p; ++at)
    if (plaintext[at] != 0) return dropFailure(Case::headerMalformed, "padding is not zeros");
  // Only the smallest padding is accepted: 100 bytes of JSON in a 512-byte plaintext are refused,
  // since 104 fits in 256.
  if (p != paddedLength(length + 4)) return dropFailure(Case::headerMalformed, "over-padded");
  ByteView json = ByteView(plaintext).subspan(4, length);
  auto parsed = VaultJSON::parse(json);
  if (!parsed) return dropFailure(Case::headerMalformed, "not JSON (" + parsed.error().description() + ")");
  // Encoding the parsed value again and comparing the bytes refuses extra whitespace and other
  // spellings, so one header value has one accepted text.
  Bytes again = parsed->encoded();
  if (!std::ranges::equal(again, json)) return dropFailure(Case::headerMalformed, "not in its one compact spelling");
  return DropMeta::fromJSON(*parsed);
}

std::string dropIdForm(ByteView fileId) { return base64URLEncode(fileId); }

// A 32-byte key gives 43 characters, 46 with the prefix.
DropCryptoResult<std::string> linkKeyFragment(ByteView fileKey) {
  if (fileKey.size() != kDropFileKeyBytes) return dropFailure(Case::badLinkKey, "key size");
  return "#k=" + base64URLEncode(fileKey);
}

}  // namespace halvo
