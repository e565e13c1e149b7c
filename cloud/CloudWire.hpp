/*
 * Declares plain value structs for what the Cloud service is sent and what it answers, with the
 * functions that convert them. Structs with a json() method can be written; answer bodies are read
 * with decode<T>, or with CloudErrorFields::decode for a refusal. A std::optional member may be
 * missing from an answer, while a plain one must be there or the whole record is refused, so
 * making a member plain or optional here has to go with the getter used for it in the reading
 * code. The defaults only give a fresh struct defined values; they do not stand in for members an
 * answer lacks.
 */
#pragma once
// The JSON records of the Cloud storage API, the error body of a refusal and the
// server's refusal words. Reading is strict about required members and their types and
// ignores members it does not know; writing leaves out optional members that are none.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvo {

// A forward declaration is enough to declare json(); code that calls it needs the full VaultJSON
// type.
class VaultJSON;

namespace CloudWire {

// Both read and written, unlike most records here. The three optional times are independent, and
// none of them is worked out from state.
struct Ent {
  std::int64_t v = 0;
  std::int64_t quotaBytes = 0;
  std::int64_t fileMaxBytes = 0;
  std::int64_t linkDaysMax = 0;
  std::int64_t readBytesMonth = 0;
  std::string state;
  std::string reason;
  std::optional<std::int64_t> workingUntil;
  std::optional<std::int64_t> readOnlyUntil;
  std::optional<std::int64_t> deleteAt;
  bool linksEndNow = false;
  bool operator==(const Ent&) const = default;
  VaultJSON json() const;
};

// Read only as part of Me, which requires it; one missing counter makes the whole Me unreadable.
struct Usage {
  std::int64_t keptBytes = 0;
  std::int64_t trashBytes = 0;
  std::int64_t uploadingBytes = 0;
  std::int64_t pendingFreeBytes = 0;
  std::int64_t reservedBytes = 0;
  std::int64_t files = 0;
  std::int64_t readUsed = 0;
  std::int64_t readAllowance = 0;
  std::int64_t readResetsAt = 0;
  bool operator==(const Usage&) const = default;
};

// Its presence in Me is what carries the information; until may still be none when a reason is
// given.
struct ReadOnly {
  std::string why;
  std::optional<std::int64_t> until;
  bool operator==(const ReadOnly&) const = default;
};

// Both texts can be none while the epoch is known, so test them before use.
struct Key {
  std::int64_t epoch = 0;
  std::optional<std::string> keyCheck;
  std::optional<std::string> recoveryEnv;
  bool operator==(const Key&) const = default;
  VaultJSON json() const;
};

// Needs ent and usage, but reads without readOnly or key, so a none there is a valid answer and
// not a failed read.
struct Me {
  std::optional<std::string> uid;
  Ent ent;
  Usage usage;
  std::optional<ReadOnly> readOnly;
  bool hold = false;
  std::optional<Key> key;
  std::optional<std::int64_t> nextFreeExportAt;
  bool operator==(const Me&) const = default;
};

// The key is required here, whereas in Me it may be absent.
struct KeyAnswer {
  Key key;
  bool stored = false;
  bool operator==(const KeyAnswer&) const = default;
};

// Goes out only: it has json() but no decode. The answer is read as Reserved.
struct Reserve {
  std::string itemId;
  std::string kind;
  std::string nameCt;
  std::int64_t files = 0;
  std::int64_t realBytes = 0;
  std::int64_t storedBytes = 0;
  std::int64_t maxFileBytes = 0;
  std::int64_t keyEpoch = 0;
  bool operator==(const Reserve&) const = default;
  VaultJSON json() const;
};

struct Reserved {
  std::string itemId;
  std::string state;
  std::optional<std::int64_t> uploadExpires;
  bool again = false;
  bool operator==(const Reserved&) const = default;
};

// What is sent for one file. ItemFile, the form read back, has the same members except headerBlob.
struct FileRow {
  std::string fileId;
  std::string wrap;
  std::string headerBlob;
  std::int64_t realBytes = 0;
  std::int64_t storedBytes = 0;
  std::int64_t parts = 0;
  std::string packing;
  bool operator==(const FileRow&) const = default;
  VaultJSON json() const;
};

struct FilesBody {
  std::vector<FileRow> files;
  bool operator==(const FilesBody&) const = default;
  VaultJSON json() const;
};

struct FilesAdded {
  std::int64_t added = 0;
  std::int64_t files = 0;
  std::int64_t realBytes = 0;
  bool operator==(const FilesAdded&) const = default;
};

struct PartStored {
  std::int64_t index = 0;
  std::int64_t partsStored = 0;
  std::int64_t bytesStored = 0;
  // Three states: none when the answer does not say, otherwise the given true or false. Testing
  // the optional alone does not give the flag.
  std::optional<bool> replayed;
  bool operator==(const PartStored&) const = default;
};

struct CommitBody {
  std::optional<std::string> manifestCt;
  bool operator==(const CommitBody&) const = default;
  VaultJSON json() const;
};

// Part of Committed and required there, though its own parts count may be missing.
struct Checked {
  std::int64_t files = 0;
  std::optional<std::int64_t> parts;
  bool operator==(const Checked&) const = default;
};

struct Committed {
  std::string itemId;
  std::optional<std::int64_t> keptAt;
  Checked checked;
  std::optional<bool> checking;
  std::optional<std::int64_t> remaining;
  std::optional<bool> again;
  bool operator==(const Committed&) const = default;
};

// Stands for a request body with no members, so such a request can be built through json() like
// the others.
struct Empty {
  bool operator==(const Empty&) const = default;
  VaultJSON json() const;
};

struct Aborted {
  std::string itemId;
  bool aborted = false;
  std::optional<std::int64_t> files;
  bool operator==(const Aborted&) const = default;
};

// The times are optional one by one; state is plain text and unknown words are accepted as they
// come.
struct Item {
  std::string itemId;
  std::string kind;
  std::string nameCt;
  std::int64_t files = 0;
  std::int64_t realBytes = 0;
  std::string state;
  std::optional<std::int64_t> keptAt;
  std::optional<std::int64_t> trashedAt;
  std::optional<std::int64_t> freesAt;
  std::optional<std::int64_t> uploadExpires;
  std::optional<std::int64_t> backUntil;
  bool operator==(const Item&) const = default;
};

struct Items {
  std::vector<Item> items;
  // None when the member is absent or null. An empty string is kept as a value, so the two are not
  // the same.
  std::optional<std::string> cursor;
  bool operator==(const Items&) const = default;
};

struct ItemFile {
  std::string fileId;
  std::string wrap;
  std::int64_t realBytes = 0;
  std::int64_t storedBytes = 0;
  std::int64_t parts = 0;
  std::string packing;
  bool operator==(const ItemFile&) const = default;
};

struct ItemFiles {
  std::string itemId;
  std::string kind;
  std::string state;
  std::int64_t keyEpoch = 0;
  std::vector<ItemFile> files;
  std::optional<std::string> cursor;
  std::optional<std::string> manifest;
  bool operator==(const ItemFiles&) const = default;
};

// The list is optional in itself: none and an empty vector produce different bodies.
struct ItemIds {
  std::optional<std::vector<std::string>> itemIds;
  bool operator==(const ItemIds&) const = default;
  VaultJSON json() const;
};

// Stands outside Moved, which names it Row, so the reader for one row can be defined before the
// reader for the list.
struct MovedRow {
  std::string itemId;
  std::string state;
  std::optional<std::int64_t> trashedAt;
  std::optional<std::int64_t> backUntil;
  bool operator==(const MovedRow&) const = default;
};

struct Moved {
  using Row = MovedRow;
  std::vector<Row> items;
  bool operator==(const Moved&) const = default;
};

struct Deleted {
  std::string itemId;
  std::string state;
  // Required here, although the same member is optional in Item.
  std::int64_t freesAt = 0;
  bool operator==(const Deleted&) const = default;
};

struct ExportBody {
  std::string exportId;
  bool operator==(const ExportBody&) const = default;
  VaultJSON json() const;
};

struct Export {
  std::string exportId;
  bool free = false;
  std::int64_t nextFreeAt = 0;
  bool operator==(const Export&) const = default;
};

struct LinkBody {
  std::string length;
  bool operator==(const LinkBody&) const = default;
  VaultJSON json() const;
};

// linkId, url and expiresAt may each be missing from a valid answer, so check the one needed
// rather than infer it from state.
struct LinkJob {
  std::string linkJob;
  std::string state;
  std::int64_t copied = 0;
  std::int64_t parts = 0;
  std::optional<std::string> linkId;
  std::optional<std::string> url;
  std::optional<std::int64_t> expiresAt;
  bool operator==(const LinkJob&) const = default;
};

// Reading one record from an answer body; none when it is not that record.
template <class T>
std::optional<T> decode(std::string_view body);
// The short name an "answer is not ..." text carries.
template <class T>
std::string_view recordName();

// Announces the specialisations to code that includes this header, so calls link to the
// definitions in the .cpp. The templates above have no general body, so a type not listed cannot
// be decoded this way.
#define HALVO_CLOUD_RECORD(T)                          \
  template <>                                          \
  std::optional<T> decode<T>(std::string_view body);   \
  template <>                                          \
  std::string_view recordName<T>();
HALVO_CLOUD_RECORD(Me)
HALVO_CLOUD_RECORD(KeyAnswer)
HALVO_CLOUD_RECORD(LinkJob)
HALVO_CLOUD_RECORD(Deleted)
HALVO_CLOUD_RECORD(PartStored)
HALVO_CLOUD_RECORD(Items)
HALVO_CLOUD_RECORD(ItemFiles)
HALVO_CLOUD_RECORD(Export)
HALVO_CLOUD_RECORD(Moved)
HALVO_CLOUD_RECORD(Aborted)
HALVO_CLOUD_RECORD(Committed)
HALVO_CLOUD_RECORD(FilesAdded)
HALVO_CLOUD_RECORD(Reserved)
HALVO_CLOUD_RECORD(Ent)
HALVO_CLOUD_RECORD(Key)
#undef HALVO_CLOUD_RECORD

}  // namespace CloudWire

// Requires both members, and one index that is not a 64-bit integer rejects the error record
// around it.
struct CloudErrorMissing {
  std::string fileId;
  std::vector<std::int64_t> indexes;
  bool operator==(const CloudErrorMissing&) const = default;
};

// Covers refusals of different kinds in one struct, so members are optional and a none says only
// that this answer did not carry it. The error word stays raw text; cloudServerCodeFromRaw turns
// it into a code.
struct CloudErrorFields {
  using Missing = CloudErrorMissing;
  std::optional<std::string> error;
  std::optional<std::string> detail;
  std::optional<std::int64_t> used;
  std::optional<std::int64_t> max;
  std::optional<std::int64_t> need;
  std::optional<std::string> why;
  std::optional<std::int64_t> until;
  std::optional<std::int64_t> epoch;
  std::optional<std::int64_t> retryAfter;
  std::optional<std::int64_t> index;
  std::optional<std::string> fileId;
  std::optional<std::string> state;
  std::optional<std::int64_t> filesMissing;
  std::optional<std::vector<Missing>> files;
  std::optional<std::string> action;
  bool operator==(const CloudErrorFields&) const = default;

  // None when the body is not an object or a member has the wrong type.
  static std::optional<CloudErrorFields> decode(std::string_view body);
};

// The numeric values index the table of words in the .cpp. Keep the enumerators unnumbered and in
// the table's order; inserting one in the middle without its word there shifts the names of those
// after it.
enum class CloudServerCode {
  quota_full, file_too_big, files_max, read_only, hold, no_cloud_key, key_epoch_stale, key_exists,
  parts_missing, part_mismatch, upload_expired, capacity_paused, rate_limited, item_reused, unauthorized,
  auth_unavailable, update_required, not_found, gone, invalid, chunk_size, chunk_index, op_missing, op_reused,
  storage_unavailable, server_error, not_built, confirm_needed, confirm_expired, twostep_required, account_locked,
};
// Returns an optional, so a word without a code has to be handled by the caller.
std::optional<CloudServerCode> cloudServerCodeFromRaw(std::string_view raw);
std::string_view toString(CloudServerCode code);
// In enum order; the reference stays valid, so there is no need to copy the list.
const std::vector<CloudServerCode>& allCloudServerCodes();

}  // namespace halvo
