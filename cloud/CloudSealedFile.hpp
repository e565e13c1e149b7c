#pragma once
// A kept item in its sealed form: a file's metadata and sealed header, its key wrapped
// under the Cloud key, its file row, and a folder's sealed list of files. The file
// layer (keys, header frame, parts) is Drop's.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/CloudFailure.hpp"
#include "cloud/CloudKeepJournal.hpp"
#include "cloud/CloudWire.hpp"
#include "drop/crypto/DropChunks.hpp"
#include "drop/crypto/DropKeys.hpp"
#include "drop/crypto/DropMeta.hpp"
#include "vault/CloudKey.hpp"

namespace halvo {

inline constexpr std::string_view kCloudHeaderNonceLabel = "halvo-cloud/v1/header-nonce";
inline constexpr std::string_view kCloudSenderName = "Halvo Cloud";

// The preferred MIME type of a file name's extension from the shared MIME database;
// empty when it maps to none.
std::string cloudMimeType(std::string_view fileName);

// The name a header carries: whole when under 256 UTF-8 bytes, else its first 120
// grapheme clusters, then cut further on a cluster boundary until it fits 255 bytes.
std::string cloudHeaderName(std::string_view name);

// One file's metadata: the header's name, the MIME type within its 127 bytes, Halvo Cloud
// as the sender and the file's time as it is. A time before 1970 is kept, so the header's
// own check refuses it and the file gets no sealer and no row.
DropMeta cloudFileMeta(const CloudKeepEntry& entry, const CloudKeepJournal& journal);
// Length, compact JSON, zeros to the next 256-byte block.
DropCryptoResult<platform::Bytes> cloudHeaderPlaintext(const DropMeta& meta);
// The nonce a header is sealed under: derived from the stored nonce and the plaintext,
// so a header rebuilt from other bytes never reuses a nonce.
platform::Bytes cloudHeaderNonce(const DropKeys& keys, platform::ByteView storedNonce, platform::ByteView plaintext);
DropCryptoResult<platform::Bytes> cloudSealHeader(const DropMeta& meta, const DropKeys& keys, platform::ByteView storedNonce);

// The file's keys, meta and sealed header; none when the entry's ids do not decode or
// the header will not seal (a file dated before 1970 among them).
std::optional<DropSealer> cloudSealer(const CloudKeepEntry& entry, const CloudKeepJournal& journal, const CloudKey& key);
std::optional<CloudWire::FileRow> cloudFileRow(const CloudKeepEntry& entry, const CloudKeepJournal& journal,
                                               const CloudKey& key);
// No list for a single file; the sealed list text for a folder.
platform::Result<std::optional<std::string>, CloudFailure> cloudManifest(const CloudKeepJournal& journal, const CloudKey& key,
                                                                         platform::ByteView itemId);

}  // namespace halvo
