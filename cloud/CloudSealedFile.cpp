/*
 * Builds the sealed pieces that stand for a kept item: a file's metadata is encoded, padded and
 * sealed as a header, and its file key is wrapped under the Cloud key for the file row.
 * cloudFileRow works through cloudSealer, which works through cloudFileMeta and cloudSealHeader,
 * so a refusal at one step leaves no row. A folder's list of files is sealed on its own, from the
 * whole journal. The calls share nothing but the MIME table, which is read from disk once.
 */
#include "cloud/CloudSealedFile.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

#include "cloud/CloudKeyCrypto.hpp"
#include "cloud/CloudText.hpp"
#include "platform/crypto/Hash.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultJSON.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {
namespace {

// "*.ext" globs of the shared MIME database, highest weight first per extension.
const std::map<std::string, std::string>& extensionTypes() {
  // Filled on the first call and kept for the life of the process, so a later change to the
  // database is not seen. If the file cannot be opened the table stays empty and each lookup gives
  // an empty type.
  static const std::map<std::string, std::string> types = [] {
    std::map<std::string, std::pair<int, std::string>> best;
    std::ifstream in("/usr/share/mime/globs2");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      // A line reads weight, type, glob and perhaps flags, parted by colons. In
      // "50:image/png:*.png", a is 2 and b is 12, which leaves "*.png" as the glob and "png" as
      // the extension.
      auto a = line.find(':');
      auto b = line.find(':', a == std::string::npos ? a : a + 1);
      if (a == std::string::npos || b == std::string::npos) continue;
      std::string glob = line.substr(b + 1);
      auto flags = glob.find(':');
      if (flags != std::string::npos) glob.resize(flags);
      if (glob.size() < 3 || glob.compare(0, 2, "*.") != 0) continue;
      std::string ext = glob.substr(2);
      // The lookup is by exact text, so an extension that still holds a wildcard could not be
      // matched.
      if (ext.find_first_of("*?[") != std::string::npos) continue;
      int weight = std::atoi(line.substr(0, a).c_str());
      std::string lower = ext;
      lower = platform::asciiLowered(lower);
      auto it = best.find(lower);
      // Only a strictly higher weight replaces an entry, so between equal weights the earlier line
      // stays.
      if (it == best.end() || it->second.first < weight) best[lower] = {weight, line.substr(a + 1, b - a - 1)};
    }
    std::map<std::string, std::string> out;
    for (auto& [ext, typed] : best) out[ext] = typed.second;
    return out;
  }();
  return types;
}

std::string lastComponent(std::string_view path) {
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

std::string cloudMimeType(std::string_view fileName) {
  // Only what follows the last dot counts: "a.tar.gz" is looked up as "gz". A name without a dot,
  // or ending in one, has no type.
  auto dot = fileName.rfind('.');
  if (dot == std::string_view::npos || dot + 1 >= fileName.size()) return {};
  std::string ext(fileName.substr(dot + 1));
  ext = platform::asciiLowered(ext);
  const auto& types = extensionTypes();
  auto it = types.find(ext);
  return it == types.end() ? std::string() : it->second;
}

std::string cloudHeaderName(std::string_view name) {
  std::string text(name);
  if (text.size() < 256) return text;
  std::string cut = cloudGraphemePrefix(text, 120, DropMeta::maxNameBytes);
  return cut;
}

DropMeta cloudFileMeta(const CloudKeepEntry& entry, const CloudKeepJournal& journal) {
  DropMeta meta;
  // An entry without a path takes the journal's name. "photos/a.jpg" becomes "a.jpg": the folders
  // are left out of the header and stand only in the manifest's path.
  std::string name = entry.path.empty() ? journal.name : lastComponent(entry.path);
  meta.name = cloudHeaderName(name);
  meta.size = entry.size;
  std::string type = cloudMimeType(meta.name);
  if (type.size() > 127) type = cloudGraphemePrefix(type, 127, DropMeta::maxTypeBytes);
  meta.type = type;
  meta.from = DropSender{std::string(kCloudSenderName), 0, std::nullopt};
  // A file dated before 1970 is refused by the header's own check: it gets no header.
  meta.modified = entry.modified;
  return meta;
}

DropCryptoResult<platform::Bytes> cloudHeaderPlaintext(const DropMeta& meta) {
  if (auto valid = meta.validate(); !valid) return std::unexpected(valid.error());
  platform::Bytes json = meta.json().encoded();
  // The 4 bytes are the length prefix, which counts towards the limit along with the JSON.
  std::size_t withPrefix = json.size() + 4;
  if (withPrefix > kDropHeaderPlaintextMaxBytes) {
    return std::unexpected(DropCryptoError::make(DropCryptoError::Case::headerMalformed,
                                                 "header of " + std::to_string(withPrefix) + " bytes, over " +
                                                     std::to_string(kDropHeaderPlaintextMaxBytes)));
  }
  // Rounds up to whole blocks. With 256-byte blocks, 300 bytes of JSON make 304 with the prefix
  // and are padded to 512, while 252 make exactly 256 and get no padding.
  std::size_t padded = std::max<std::size_t>(1, (withPrefix + kDropHeaderBlockBytes - 1) / kDropHeaderBlockBytes) *
                       kDropHeaderBlockBytes;
  platform::Bytes plaintext;
  plaintext.reserve(padded);
  // The length goes first because the tail is zeros: it tells a reader where the JSON ends.
  appendBigEndian32(plaintext, static_cast<std::uint32_t>(json.size()));
  plaintext.insert(plaintext.end(), json.begin(), json.end());
  plaintext.resize(padded, 0);
  return plaintext;
}

// An HMAC over the label, the stored nonce and the plaintext's digest, cut to nonce length.
// Sealing an unchanged entry again gives the same nonce; a changed size or time changes the digest
// and with it the nonce.
platform::Bytes cloudHeaderNonce(const DropKeys& keys, platform::ByteView storedNonce, platform::ByteView plaintext) {
  platform::Bytes message = lengthPrefixedUTF8(kCloudHeaderNonceLabel);
  message.insert(message.end(), storedNonce.begin(), storedNonce.end());
  platform::Bytes digest = platform::sha256(plaintext);
  message.insert(message.end(), digest.begin(), digest.end());
  platform::Bytes mac = platform::hmacSha256(keys.nonceKey, message);
  mac.resize(kDropNonceBytes);
  return mac;
}

DropCryptoResult<platform::Bytes> cloudSealHeader(const DropMeta& meta, const DropKeys& keys, platform::ByteView storedNonce) {
  auto plaintext = cloudHeaderPlaintext(meta);
  if (!plaintext) return std::unexpected(plaintext.error());
  auto frame = sealHeaderFrame(*plaintext, keys, cloudHeaderNonce(keys, storedNonce, *plaintext));
  // Wiped only here, since both the nonce and the frame are made from it, and on failure as well
  // as success.
  platform::wipe(*plaintext);
  return frame;
}

std::optional<DropSealer> cloudSealer(const CloudKeepEntry& entry, const CloudKeepJournal& journal, const CloudKey& key) {
  auto fileId = base64URLDecode(entry.fileId);
  auto nonce = base64URLDecode(entry.headerNonce);
  // Text that decodes to the wrong length is refused just like text that does not decode, before
  // any key is derived.
  if (!fileId || !nonce || fileId->size() != kDropFileIdBytes || nonce->size() != kDropNonceBytes) return std::nullopt;
  platform::Bytes fileKey = cloudFileKey(key, *fileId);
  auto keys = DropKeys::derive(fileKey, *fileId);
  // Wiped before the result is looked at, so a failed derivation does not leave the file key in
  // this buffer.
  platform::wipe(fileKey);
  if (!keys) return std::nullopt;
  DropMeta meta = cloudFileMeta(entry, journal);
  auto header = cloudSealHeader(meta, *keys, *nonce);
  if (!header) return std::nullopt;
  return DropSealer{std::move(*keys), std::move(meta), std::move(*header)};
}

std::optional<CloudWire::FileRow> cloudFileRow(const CloudKeepEntry& entry, const CloudKeepJournal& journal,
                                               const CloudKey& key) {
  auto sealer = cloudSealer(entry, journal, key);
  if (!sealer) return std::nullopt;
  // The sealer does not hand back the file key, so it is derived again from the same Cloud key and
  // file id.
  platform::Bytes fileKey = cloudFileKey(key, sealer->keys.fileId);
  auto wrap = cloudSeal(key, fileKey, sealer->keys.fileId, kCloudWrapLabel);
  platform::wipe(fileKey);
  if (!wrap) return std::nullopt;
  CloudWire::FileRow row;
  row.fileId = entry.fileId;
  row.wrap = base64URLEncode(*wrap);
  row.headerBlob = base64URLEncode(sealer->header);
  row.realBytes = entry.size;
  row.storedBytes = cloudStoredBytes(entry.size);
  row.parts = entry.parts();
  row.packing = "none";
  return row;
}

platform::Result<std::optional<std::string>, CloudFailure> cloudManifest(const CloudKeepJournal& journal, const CloudKey& key,
                                                                         platform::ByteView itemId) {
  // A single file is a success that holds no text, which a caller must tell apart from a failure.
  // A folder without entries still gets a sealed list, with an empty array.
  if (!journal.isFolder) return std::optional<std::string>();
  VaultJSON::Array files;
  for (const CloudKeepEntry& e : journal.entries) {
    VaultJSON::Object o;
    addMember(o, "fileId", VaultJSON::text(e.fileId));
    addMember(o, "path", VaultJSON::text(e.path));
    addMember(o, "size", VaultJSON::integer(e.size));
    addMember(o, "modified", VaultJSON::integer(e.modified));
    files.push_back(VaultJSON::object(std::move(o)));
  }
  VaultJSON::Object list;
  addMember(list, "v", VaultJSON::integer(1));
  addMember(list, "files", VaultJSON::array(std::move(files)));
  platform::Bytes plain = VaultJSON::object(std::move(list)).encoded();
  auto sealed = cloudSeal(key, plain, itemId, kCloudManifestLabel);
  if (!sealed) return std::unexpected(CloudFailure::notAnswering("Halvo Cloud: server did not answer (the folder's list would not seal)"));
  return std::optional<std::string>(base64URLEncode(*sealed));
}

}  // namespace halvo
