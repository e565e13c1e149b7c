/*
 * Signs, parses and compares an account's list of Macs and their public keys, and derives words
 * from a pair of lists. Signing and reading share one shape check and one body encoding, so both
 * sides compute the signature over the same bytes. The signer must itself be an entry, and its DS
 * key is the one that verifies. A list that was read can then be measured against the pinned one
 * with change().
 */
#include "drop/crypto/DropDeviceList.hpp"

#include <algorithm>

#include "platform/UnicodeText.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultEd25519.hpp"
#include "vault/sync/SyncDeviceKeys.hpp"
#include "vault/sync/SyncFormatError.hpp"

namespace halvo {

namespace {

using Case = DropCryptoError::Case;
using platform::Bytes;
using platform::ByteView;

constexpr std::string_view kListLabel = "halvo-drop/v1/device-list";
// Device id, DK and DS: 80 bytes. read() cuts entries at offsets 16 and 48, so a new size has to
// change there too.
constexpr std::size_t kEntryBytes = 16 + 32 + 32;

std::unexpected<DropCryptoError> malformed(std::string detail) {
  return dropFailure(Case::deviceListMalformed, std::move(detail));
}

bool lessBytes(ByteView a, ByteView b) { return std::ranges::lexicographical_compare(a, b); }

// The label goes in front of the body so that a signature made by the same key for another purpose
// does not pass as one over a device list.
Bytes signedMessage(ByteView body) {
  Bytes message = lengthPrefixedUTF8(kListLabel);
  message.insert(message.end(), body.begin(), body.end());
  return message;
}

// Canonical equivalence, not byte equality: an accented letter matches whether it is stored as one
// code point or as a letter plus a combining mark.
bool samePid(std::string_view a, std::string_view b) { return platform::canonicallyEqual(a, b); }

}  // namespace

// Both sign() and read() dereference entryFor(signer) without a null test; they may because this
// check has already refused a list that lacks its signer.
DropCryptoResult<void> DropDeviceList::checkShape(std::string_view pid, const std::vector<Entry>& entries, ByteView signer) {
  if (pid.empty() || pid.size() > kDropPidMaxBytes) return malformed("pid");
  if (entries.empty() || entries.size() > kDropListMaxMacs) return malformed(std::to_string(entries.size()) + " Macs");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    if (entry.deviceId.size() != kDropDeviceIdBytes || entry.DK.size() != 32 || entry.DS.size() != 32)
      return malformed("entry " + std::to_string(i) + " sizes");
    // The two checks report in opposite senses: the first is true for a good key, the second
    // yields a value when it refuses one.
    if (!x25519KeyPassesCheck(entry.DK) || VaultEd25519::checkPublicKey(entry.DS))
      return malformed("entry " + std::to_string(i) + " key check");
    // Strictly ascending ids give a set of Macs just one order, and an equal neighbour fails the
    // same test, so duplicates need no search of their own.
    if (i > 0 && !lessBytes(entries[i - 1].deviceId, entry.deviceId)) return malformed("entries not sorted, or a Mac twice");
  }
  bool found = std::ranges::any_of(entries, [&](const Entry& e) { return std::ranges::equal(e.deviceId, signer); });
  if (!found) return malformed("signer not in the list");
  return {};
}

// The count is cast to one byte, so the entries must have been bounded by checkShape or have come
// from read(). Entries and signer carry no length prefix because their sizes are fixed.
Bytes DropDeviceList::signedBody(std::string_view pid, std::uint32_t version, const std::vector<Entry>& entries, ByteView signer) {
  Bytes body{0x01};
  appendLengthPrefixed(body, pid);
  appendBigEndian32(body, version);
  body.push_back(static_cast<std::uint8_t>(entries.size()));
  for (const Entry& entry : entries) {
    body.insert(body.end(), entry.deviceId.begin(), entry.deviceId.end());
    body.insert(body.end(), entry.DK.begin(), entry.DK.end());
    body.insert(body.end(), entry.DS.begin(), entry.DS.end());
  }
  body.insert(body.end(), signer.begin(), signer.end());
  return body;
}

// The pointer is into this list's entries and holds only while they are unchanged; null when no
// entry has the id.
const DropDeviceList::Entry* DropDeviceList::entryFor(ByteView deviceId) const {
  auto it = std::ranges::find_if(entries, [&](const Entry& e) { return std::ranges::equal(e.deviceId, deviceId); });
  return it == entries.end() ? nullptr : &*it;
}

DropCryptoResult<DropDeviceList> DropDeviceList::sign(std::string pid, std::uint32_t version, std::vector<Entry> entries,
                                                      ByteView signer, const SyncDeviceKeys& keys) {
  // Callers may pass entries in any order. A repeated id ends up beside its twin, where checkShape
  // refuses it.
  std::ranges::stable_sort(entries, [](const Entry& a, const Entry& b) { return lessBytes(a.deviceId, b.deviceId); });
  if (auto shape = checkShape(pid, entries, signer); !shape) return std::unexpected(shape.error());
  DropDeviceList list;
  list.pid = std::move(pid);
  list.version = version;
  list.entries = std::move(entries);
  list.signer.assign(signer.begin(), signer.end());
  const Entry* own = list.entryFor(signer);
  // With keys that differ from the signer's entry, the list would be signed but fail its own check
  // in read().
  if (!std::ranges::equal(own->DS, keys.signing.publicKey().raw()))
    return dropFailure(Case::deviceListSignature, "signer keys are not the signer's entry");
  Bytes body = signedBody(list.pid, list.version, list.entries, list.signer);
  list.sig = keys.signing.sign(signedMessage(body));
  list.bytes = body;
  list.bytes.insert(list.bytes.end(), list.sig.begin(), list.sig.end());
  return list;
}

DropCryptoResult<DropDeviceList> DropDeviceList::read(ByteView bytes, std::string_view askedPid) {
  SyncReader reader(bytes);
  auto format = [](const SyncFormatError& error) { return malformed(error.description()); };
  auto version = reader.readByte("version byte");
  if (!version) return format(version.error());
  // Tested before the rest is parsed, so another format is reported as unsupported and not as
  // malformed.
  if (*version != 0x01) return dropFailure(Case::unsupportedVersion, "device list version " + std::to_string(*version));
  auto pid = reader.readLengthPrefixed("pid", std::nullopt, kDropPidMaxBytes);
  if (!pid) return format(pid.error());
  if (!platform::isValidUTF8(std::string_view(reinterpret_cast<const char*>(pid->data()), pid->size()))) return malformed("pid not UTF-8");
  auto listVersion = reader.readU32("version");
  if (!listVersion) return format(listVersion.error());
  auto count = reader.readByte("count");
  if (!count) return format(count.error());
  DropDeviceList list;
  list.pid = platform::stringOf(*pid);
  list.version = *listVersion;
  for (std::size_t i = 0; i < *count; ++i) {
    auto raw = reader.readExact("entry " + std::to_string(i), kEntryBytes);
    if (!raw) return format(raw.error());
    Entry entry;
    entry.deviceId.assign(raw->begin(), raw->begin() + 16);
    entry.DK.assign(raw->begin() + 16, raw->begin() + 48);
    entry.DS.assign(raw->begin() + 48, raw->end());
    list.entries.push_back(std::move(entry));
  }
  // 16 bytes of signer and 64 of signature.
  auto tail = reader.readExact("signer and sig", 80);
  if (!tail) return format(tail.error());
  if (auto done = reader.finish(); !done) return format(done.error());
  list.signer.assign(tail->begin(), tail->begin() + 16);
  list.sig.assign(tail->begin() + 16, tail->end());
  // Comes before the shape and signature checks, so a list of another account is reported as that
  // even if it is also badly signed.
  if (!samePid(list.pid, askedPid)) return dropFailure(Case::deviceListWrongAccount);
  if (auto shape = checkShape(list.pid, list.entries, list.signer); !shape) return std::unexpected(shape.error());
  Bytes body = signedBody(list.pid, list.version, list.entries, list.signer);
  // The key comes from the list itself, so this shows only that the named signer signed it.
  // Whether that signer was known before is answered by change().
  if (auto refusal = VaultEd25519::check(list.sig, signedMessage(body), list.entryFor(list.signer)->DS))
    return dropFailure(Case::deviceListSignature, std::string(VaultEd25519::toString(*refusal)));
  list.bytes.assign(bytes.begin(), bytes.end());
  return list;
}

DropCryptoResult<DropDeviceList::Change> DropDeviceList::change(const std::optional<DropDeviceList>& pinned) const {
  Change change;
  if (!pinned) {
    // With nothing pinned, every Mac counts as added.
    for (const Entry& entry : entries) change.added.push_back(entry.deviceId);
    return change;
  }
  if (!samePid(pinned->pid, pid)) return dropFailure(Case::deviceListWrongAccount);
  if (version == pinned->version && bytes == pinned->bytes) return change;
  // A repeat of the pinned list has returned above, so an equal version here means different
  // bytes. With 5 pinned, 4 and a different 5 are refused, and 6 goes on.
  if (version <= pinned->version)
    return dropFailure(Case::deviceListRollback,
                       "version " + std::to_string(version) + ", pinned " + std::to_string(pinned->version));
  std::vector<Bytes> kept;
  // Entries are matched whole, not by id, so a Mac whose keys were replaced appears in both added
  // and removed.
  for (const Entry& entry : entries)
    if (std::ranges::find(pinned->entries, entry) != pinned->entries.end()) kept.push_back(entry.deviceId);
  auto isKept = [&](const Bytes& id) { return std::ranges::find(kept, id) != kept.end(); };
  for (const Entry& entry : entries)
    if (!isKept(entry.deviceId)) change.added.push_back(entry.deviceId);
  for (const Entry& entry : pinned->entries)
    if (!isKept(entry.deviceId)) change.removed.push_back(entry.deviceId);
  // A signer whose own entry changed counts as new as well.
  change.signedByNewMac = !isKept(signer);
  return change;
}

// Leaves out version, signer and signature, so signing the same entries again keeps the digest. It
// relies on the sorted order that checkShape enforces.
Bytes DropDeviceList::macWordsDigest() const {
  Bytes message = lengthPrefixedUTF8("halvo-drop/v1/mac-words");
  appendLengthPrefixed(message, pid);
  for (const Entry& entry : entries) {
    message.insert(message.end(), entry.deviceId.begin(), entry.deviceId.end());
    message.insert(message.end(), entry.DK.begin(), entry.DK.end());
    message.insert(message.end(), entry.DS.begin(), entry.DS.end());
  }
  return sha256(message);
}

std::vector<std::string> pairWords(const DropDeviceList& a, const DropDeviceList& b) {
  Bytes da = a.macWordsDigest();
  Bytes db = b.macWordsDigest();
  // The smaller digest goes first, so both Macs get the same words whichever list each passes as
  // a: digests starting 9c and 1f are hashed as 1f, 9c either way.
  if (lessBytes(db, da)) std::swap(da, db);
  Bytes message = lengthPrefixedUTF8("halvo-drop/v1/pair-words");
  message.insert(message.end(), da.begin(), da.end());
  message.insert(message.end(), db.begin(), db.end());
  return fourWordsFromDigest(sha256(message));
}

}  // namespace halvo
