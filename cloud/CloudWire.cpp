/*
 * Converts Cloud records between JSON text and structs, and refusal words to and from
 * CloudServerCode. An answer body goes through parseAndRead to read<T>, where a Reader pulls out
 * the members and remembers a failure until the end, so the caller gets a whole record or none.
 * Nested records and arrays go through read<T> again and pass their failure up to the Reader that
 * holds them. In the other direction the json() methods build VaultJSON objects with the put
 * helpers. The refusal words sit in one table indexed by the enum's numeric value, so the two must
 * keep the same order.
 */
#include "cloud/CloudWire.hpp"

#include <array>
#include <nlohmann/json.hpp>

#include "platform/EnumText.hpp"
#include "vault/VaultJSON.hpp"

namespace halvo {
namespace CloudWire {
namespace {

using Json = nlohmann::json;

// One object being read: every getter notes a failure instead of throwing, so a record
// reads whole or not at all.
class Reader {
 public:
  // Keeps a reference, not a copy: the JSON object must outlive the Reader and the pointers
  // nested() hands out.
  explicit Reader(const Json& object) : object_(object) {}
  bool ok() const { return ok_; }

  std::string text(const char* key) {
    // A missing or wrongly typed member gives an empty string here, but ok_ is then false, so a
    // caller that checks ok() can tell it from a real "".
    auto value = optionalText(key, true);
    return value.value_or(std::string());
  }
  std::optional<std::string> optionalText(const char* key, bool required = false) {
    const Json* v = find(key, required);
    if (!v) return std::nullopt;
    // Even an optional member must have the right type when it is there: a number where text
    // belongs fails the whole record, while null or absence gives none.
    if (!v->is_string()) return fail();
    return v->get<std::string>();
  }
  // The 0 is only a filler for a failed read; a real 0 leaves ok_ true.
  std::int64_t integer(const char* key) { return optionalInteger(key, true).value_or(0); }
  std::optional<std::int64_t> optionalInteger(const char* key, bool required = false) {
    const Json* v = find(key, required);
    if (!v) return std::nullopt;
    if (auto n = int64Of(*v)) return n;
    return fail();
  }
  // A JSON integer that fits a signed 64-bit value; an unsigned one above it does not.
  static std::optional<std::int64_t> int64Of(const Json& v) {
    // The library's is_number_integer is true for unsigned numbers as well, so they are excluded
    // here and get the range check below. Fractions pass neither test, so 3.0 is refused even
    // though its value is whole.
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
    // The parser stores non-negative integers as unsigned. 9223372036854775807 still fits and is
    // returned; 9223372036854775808 is one too many and gives none instead of wrapping to a
    // negative number.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
      return static_cast<std::int64_t>(v.get<std::uint64_t>());
    }
    return std::nullopt;
  }
  bool boolean(const char* key) { return optionalBool(key, true).value_or(false); }
  std::optional<bool> optionalBool(const char* key, bool required = false) {
    const Json* v = find(key, required);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) return fail();
    return v->get<bool>();
  }
  // A nested object or array: none when absent (or failed).
  const Json* nested(const char* key, bool required, Json::value_t type) {
    const Json* v = find(key, required);
    if (!v) return nullptr;
    // The type must match exactly, so an object where an array is wanted fails the record, whether
    // or not the member was required.
    if (v->type() != type) {
      ok_ = false;
      return nullptr;
    }
    return v;
  }
  // Can only turn ok_ off. A later good member never clears an earlier failure, which lets a
  // record's body run to its end and be judged once.
  void failIf(bool bad) {
    if (bad) ok_ = false;
  }

 private:
  const Json* find(const char* key, bool required) {
    auto it = object_.find(key);
    // A member set to null counts as absent, so an optional one reads as none and a required one
    // fails.
    if (it == object_.end() || it->is_null()) {
      if (required) ok_ = false;
      return nullptr;
    }
    // Points into the parsed document, so it is valid only as long as that document lives and is
    // not changed.
    return &*it;
  }
  // Returning nullopt_t lets a getter of any optional type mark the failure and leave in one
  // statement.
  std::nullopt_t fail() {
    ok_ = false;
    return std::nullopt;
  }
  const Json& object_;
  bool ok_ = true;
};

// Declared without a general body, because readArray and readNested call it before the
// specialisations made by HALVO_READ appear. A record type without its own HALVO_READ has nothing
// to call.
template <class T>
std::optional<T> read(const Json& json);

// An empty array gives an empty vector, while an absent optional one gives none, so callers can
// tell the two apart. One unreadable element rejects the whole array rather than being skipped.
template <class T>
std::optional<std::vector<T>> readArray(Reader& r, const char* key, bool required) {
  const Json* a = r.nested(key, required, Json::value_t::array);
  if (!a) return std::nullopt;
  std::vector<T> out;
  out.reserve(a->size());
  for (const Json& element : *a) {
    auto value = read<T>(element);
    if (!value) {
      // The element was read by a Reader of its own, so its failure has to be carried to the outer
      // one by hand; otherwise an optional array with a bad element would look merely absent.
      r.failIf(true);
      return std::nullopt;
    }
    out.push_back(std::move(*value));
  }
  return out;
}

template <class T>
std::optional<T> readNested(Reader& r, const char* key, bool required) {
  const Json* o = r.nested(key, required, Json::value_t::object);
  // Leaves before failIf: an absent optional record is no failure, and nested() has already noted
  // the cases that are.
  if (!o) return std::nullopt;
  auto value = read<T>(*o);
  // Passes an inner failure outward: a "usage" object without "files" makes read<Usage> give none,
  // which makes the enclosing Me fail too.
  r.failIf(!value);
  return value;
}

// Defines read<T> for one record. BODY always runs to its end, and a failure noted on the way
// discards the partly filled struct. The preprocessor does not treat braces as grouping, so a
// comma in BODY must stand inside parentheses or it splits the macro's argument.
#define HALVO_READ(T, BODY)                          \
  template <>                                        \
  std::optional<T> read<T>(const Json& json) {       \
    if (!json.is_object()) return std::nullopt;      \
    Reader r(json);                                  \
    T out;                                           \
    BODY;                                            \
    if (!r.ok()) return std::nullopt;                \
    return out;                                      \
  }

// A record must come before the ones that nest it, as Ent, Usage, ReadOnly and Key do before Me,
// since a specialisation has to be declared before its first use. Where a required nested record
// is followed by value_or with an empty one, that default never reaches a caller: the Reader has
// failed by then.
HALVO_READ(Ent, {
  out.v = r.integer("v");
  out.quotaBytes = r.integer("quotaBytes");
  out.fileMaxBytes = r.integer("fileMaxBytes");
  out.linkDaysMax = r.integer("linkDaysMax");
  out.readBytesMonth = r.integer("readBytesMonth");
  out.state = r.text("state");
  out.reason = r.text("reason");
  out.workingUntil = r.optionalInteger("workingUntil");
  out.readOnlyUntil = r.optionalInteger("readOnlyUntil");
  out.deleteAt = r.optionalInteger("deleteAt");
  out.linksEndNow = r.boolean("linksEndNow");
})
HALVO_READ(Usage, {
  out.keptBytes = r.integer("keptBytes");
  out.trashBytes = r.integer("trashBytes");
  out.uploadingBytes = r.integer("uploadingBytes");
  out.pendingFreeBytes = r.integer("pendingFreeBytes");
  out.reservedBytes = r.integer("reservedBytes");
  out.files = r.integer("files");
  out.readUsed = r.integer("readUsed");
  out.readAllowance = r.integer("readAllowance");
  out.readResetsAt = r.integer("readResetsAt");
})
HALVO_READ(ReadOnly, {
  out.why = r.text("why");
  out.until = r.optionalInteger("until");
})
HALVO_READ(Key, {
  out.epoch = r.integer("epoch");
  out.keyCheck = r.optionalText("keyCheck");
  out.recoveryEnv = r.optionalText("recoveryEnv");
})
HALVO_READ(Me, {
  out.uid = r.optionalText("uid");
  out.ent = readNested<Ent>(r, "ent", true).value_or(Ent{});
  out.usage = readNested<Usage>(r, "usage", true).value_or(Usage{});
  out.readOnly = readNested<ReadOnly>(r, "readOnly", false);
  out.hold = r.boolean("hold");
  out.key = readNested<Key>(r, "key", false);
  out.nextFreeExportAt = r.optionalInteger("nextFreeExportAt");
})
HALVO_READ(KeyAnswer, {
  out.key = readNested<Key>(r, "key", true).value_or(Key{});
  out.stored = r.boolean("stored");
})
HALVO_READ(Reserved, {
  out.itemId = r.text("itemId");
  out.state = r.text("state");
  out.uploadExpires = r.optionalInteger("uploadExpires");
  out.again = r.boolean("again");
})
HALVO_READ(FilesAdded, {
  out.added = r.integer("added");
  out.files = r.integer("files");
  out.realBytes = r.integer("realBytes");
})
HALVO_READ(PartStored, {
  out.index = r.integer("index");
  out.partsStored = r.integer("partsStored");
  out.bytesStored = r.integer("bytesStored");
  out.replayed = r.optionalBool("replayed");
})
HALVO_READ(Checked, {
  out.files = r.integer("files");
  out.parts = r.optionalInteger("parts");
})
HALVO_READ(Committed, {
  out.itemId = r.text("itemId");
  out.keptAt = r.optionalInteger("keptAt");
  out.checked = readNested<Checked>(r, "checked", true).value_or(Checked{});
  out.checking = r.optionalBool("checking");
  out.remaining = r.optionalInteger("remaining");
  out.again = r.optionalBool("again");
})
HALVO_READ(Aborted, {
  out.itemId = r.text("itemId");
  out.aborted = r.boolean("aborted");
  out.files = r.optionalInteger("files");
})
HALVO_READ(Item, {
  out.itemId = r.text("itemId");
  out.kind = r.text("kind");
  out.nameCt = r.text("nameCt");
  out.files = r.integer("files");
  out.realBytes = r.integer("realBytes");
  out.state = r.text("state");
  out.keptAt = r.optionalInteger("keptAt");
  out.trashedAt = r.optionalInteger("trashedAt");
  out.freesAt = r.optionalInteger("freesAt");
  out.uploadExpires = r.optionalInteger("uploadExpires");
  out.backUntil = r.optionalInteger("backUntil");
})
HALVO_READ(Items, {
  out.items = readArray<Item>(r, "items", true).value_or(std::vector<Item>{});
  out.cursor = r.optionalText("cursor");
})
HALVO_READ(ItemFile, {
  out.fileId = r.text("fileId");
  out.wrap = r.text("wrap");
  out.realBytes = r.integer("realBytes");
  out.storedBytes = r.integer("storedBytes");
  out.parts = r.integer("parts");
  out.packing = r.text("packing");
})
HALVO_READ(ItemFiles, {
  out.itemId = r.text("itemId");
  out.kind = r.text("kind");
  out.state = r.text("state");
  out.keyEpoch = r.integer("keyEpoch");
  out.files = readArray<ItemFile>(r, "files", true).value_or(std::vector<ItemFile>{});
  out.cursor = r.optionalText("cursor");
  out.manifest = r.optionalText("manifest");
})
HALVO_READ(MovedRow, {
  out.itemId = r.text("itemId");
  out.state = r.text("state");
  out.trashedAt = r.optionalInteger("trashedAt");
  out.backUntil = r.optionalInteger("backUntil");
})
HALVO_READ(Moved, { out.items = readArray<MovedRow>(r, "items", true).value_or(std::vector<MovedRow>{}); })
HALVO_READ(Deleted, {
  out.itemId = r.text("itemId");
  out.state = r.text("state");
  out.freesAt = r.integer("freesAt");
})
HALVO_READ(Export, {
  out.exportId = r.text("exportId");
  out.free = r.boolean("free");
  out.nextFreeAt = r.integer("nextFreeAt");
})
HALVO_READ(LinkJob, {
  out.linkJob = r.text("linkJob");
  out.state = r.text("state");
  out.copied = r.integer("copied");
  out.parts = r.integer("parts");
  out.linkId = r.optionalText("linkId");
  out.url = r.optionalText("url");
  out.expiresAt = r.optionalInteger("expiresAt");
})
HALVO_READ(CloudErrorMissing, {
  out.fileId = r.text("fileId");
  const Json* a = r.nested("indexes", true, Json::value_t::array);
  if (a) {
    for (const Json& e : *a) {
      // Array elements have no member name, so the getters cannot be used; calling int64Of
      // directly applies the same integer rule to them.
      auto index = Reader::int64Of(e);
      if (!index) {
        // Stopping early is enough: the failure discards the whole record, including the indexes
        // already pushed.
        r.failIf(true);
        break;
      }
      out.indexes.push_back(*index);
    }
  }
})
HALVO_READ(CloudErrorFields, {
  out.error = r.optionalText("error");
  out.detail = r.optionalText("detail");
  out.used = r.optionalInteger("used");
  out.max = r.optionalInteger("max");
  out.need = r.optionalInteger("need");
  out.why = r.optionalText("why");
  out.until = r.optionalInteger("until");
  out.epoch = r.optionalInteger("epoch");
  out.retryAfter = r.optionalInteger("retryAfter");
  out.index = r.optionalInteger("index");
  out.fileId = r.optionalText("fileId");
  out.state = r.optionalText("state");
  out.filesMissing = r.optionalInteger("filesMissing");
  out.files = readArray<CloudErrorMissing>(r, "files", false);
  out.action = r.optionalText("action");
})
#undef HALVO_READ

template <class T>
std::optional<T> parseAndRead(std::string_view body) {
  // The last argument turns exceptions off, so malformed text comes back as a discarded value,
  // tested next. A well-formed array or bare number is turned away there as well.
  Json json = Json::parse(body.begin(), body.end(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  // The record holds its own copies of strings and numbers, so nothing in it refers to json once
  // this function returns.
  return read<T>(json);
}

// Starts the member list that a json() method fills through the put helpers and then moves into
// VaultJSON::object.
VaultJSON::Object members() { return {}; }
void put(VaultJSON::Object& o, const char* key, VaultJSON value) { addMember(o, key, std::move(value)); }
void putText(VaultJSON::Object& o, const char* key, const std::string& v) { put(o, key, VaultJSON::text(v)); }
void putInt(VaultJSON::Object& o, const char* key, std::int64_t v) { put(o, key, VaultJSON::integer(v)); }

}  // namespace

// Supplies both specialisations the header declares for a record. A type listed there but not here
// still compiles and fails only when a program using it is linked.
#define HALVO_DECODE(T, NAME)                                                   \
  template <>                                                                   \
  std::optional<T> decode<T>(std::string_view body) {                           \
    return parseAndRead<T>(body);                                               \
  }                                                                             \
  template <>                                                                   \
  std::string_view recordName<T>() {                                            \
    return NAME;                                                                \
  }
// Records that arrive only inside others, such as Usage, Checked and Item, have a read<T> but no
// entry here.
HALVO_DECODE(Me, "Me")
HALVO_DECODE(KeyAnswer, "KeyAnswer")
HALVO_DECODE(LinkJob, "LinkJob")
HALVO_DECODE(Deleted, "Deleted")
HALVO_DECODE(PartStored, "PartStored")
HALVO_DECODE(Items, "Items")
HALVO_DECODE(ItemFiles, "ItemFiles")
HALVO_DECODE(Export, "Export")
HALVO_DECODE(Moved, "Moved")
HALVO_DECODE(Aborted, "Aborted")
HALVO_DECODE(Committed, "Committed")
HALVO_DECODE(FilesAdded, "FilesAdded")
HALVO_DECODE(Reserved, "Reserved")
HALVO_DECODE(Ent, "Ent")
HALVO_DECODE(Key, "Key")
#undef HALVO_DECODE

VaultJSON Ent::json() const {
  // The member names are the ones read<Ent> asks for, so a name changed on one side must change on
  // the other.
  auto o = members();
  putInt(o, "v", v);
  putInt(o, "quotaBytes", quotaBytes);
  putInt(o, "fileMaxBytes", fileMaxBytes);
  putInt(o, "linkDaysMax", linkDaysMax);
  putInt(o, "readBytesMonth", readBytesMonth);
  putText(o, "state", state);
  putText(o, "reason", reason);
  // None is left out rather than written as null or 0; read<Ent> takes the missing member as none
  // again.
  if (workingUntil) putInt(o, "workingUntil", *workingUntil);
  if (readOnlyUntil) putInt(o, "readOnlyUntil", *readOnlyUntil);
  if (deleteAt) putInt(o, "deleteAt", *deleteAt);
  put(o, "linksEndNow", VaultJSON::boolean(linksEndNow));
  return VaultJSON::object(std::move(o));
}

VaultJSON Key::json() const {
  auto o = members();
  putInt(o, "epoch", epoch);
  // The epoch is always written, even at 0, since read<Key> requires it; the two texts appear only
  // when set.
  if (keyCheck) putText(o, "keyCheck", *keyCheck);
  if (recoveryEnv) putText(o, "recoveryEnv", *recoveryEnv);
  return VaultJSON::object(std::move(o));
}

// None of these members is optional, so zeros and empty strings are written as they stand.
VaultJSON Reserve::json() const {
  auto o = members();
  putText(o, "itemId", itemId);
  putText(o, "kind", kind);
  putText(o, "nameCt", nameCt);
  putInt(o, "files", files);
  putInt(o, "realBytes", realBytes);
  putInt(o, "storedBytes", storedBytes);
  putInt(o, "maxFileBytes", maxFileBytes);
  putInt(o, "keyEpoch", keyEpoch);
  return VaultJSON::object(std::move(o));
}

VaultJSON FileRow::json() const {
  auto o = members();
  putText(o, "fileId", fileId);
  putText(o, "wrap", wrap);
  putText(o, "headerBlob", headerBlob);
  putInt(o, "realBytes", realBytes);
  putInt(o, "storedBytes", storedBytes);
  putInt(o, "parts", parts);
  putText(o, "packing", packing);
  return VaultJSON::object(std::move(o));
}

VaultJSON FilesBody::json() const {
  VaultJSON::Array rows;
  rows.reserve(files.size());
  // Rows keep the order of files. With no files the body still carries "files" as an empty array.
  for (const FileRow& row : files) rows.push_back(row.json());
  auto o = members();
  put(o, "files", VaultJSON::array(std::move(rows)));
  return VaultJSON::object(std::move(o));
}

VaultJSON CommitBody::json() const {
  auto o = members();
  // Without a manifest the body is an object with no members, not an empty text member.
  if (manifestCt) putText(o, "manifestCt", *manifestCt);
  return VaultJSON::object(std::move(o));
}

// An object with no members, not null.
VaultJSON Empty::json() const { return VaultJSON::object({}); }

VaultJSON ItemIds::json() const {
  auto o = members();
  // None and an empty list differ: none leaves "itemIds" out altogether, an empty vector writes it
  // as an empty array.
  if (itemIds) {
    VaultJSON::Array ids;
    for (const std::string& id : *itemIds) ids.push_back(VaultJSON::text(id));
    put(o, "itemIds", VaultJSON::array(std::move(ids)));
  }
  return VaultJSON::object(std::move(o));
}

VaultJSON ExportBody::json() const {
  auto o = members();
  putText(o, "exportId", exportId);
  return VaultJSON::object(std::move(o));
}

VaultJSON LinkBody::json() const {
  auto o = members();
  putText(o, "length", length);
  return VaultJSON::object(std::move(o));
}

}  // namespace CloudWire

// All members are optional, so "{}" decodes to a record of nones. A present member of the wrong
// type, such as "used" given as text, still makes the whole result none.
std::optional<CloudErrorFields> CloudErrorFields::decode(std::string_view body) {
  return CloudWire::parseAndRead<CloudErrorFields>(body);
}

namespace {
// Position is meaning: entry 4, "hold", belongs to the enumerator with value 4. Too many names do
// not compile, but too few leave empty ones at the end without an error, so change the count, the
// list and the enum together.
constexpr std::array<std::string_view, 31> kCodeNames = {
    "quota_full", "file_too_big", "files_max", "read_only", "hold", "no_cloud_key", "key_epoch_stale", "key_exists",
    "parts_missing", "part_mismatch", "upload_expired", "capacity_paused", "rate_limited", "item_reused",
    "unauthorized", "auth_unavailable", "update_required", "not_found", "gone", "invalid", "chunk_size",
    "chunk_index", "op_missing", "op_reused", "storage_unavailable", "server_error", "not_built", "confirm_needed",
    "confirm_expired", "twostep_required", "account_locked",
};
}  // namespace

std::optional<CloudServerCode> cloudServerCodeFromRaw(std::string_view raw) {
  // Matches against the words toString gives, so the table above serves both directions and a new
  // word is added in one place.
  return platform::enumFromText(raw, allCloudServerCodes(), [](CloudServerCode c) { return toString(c); });
}

// at() throws for a number outside the table, such as a badly cast value. The view refers to a
// string literal and stays valid for the whole run.
std::string_view toString(CloudServerCode code) { return kCodeNames.at(static_cast<std::size_t>(code)); }

// Built once, on first use, then shared by reference. Its values run from 0 to 30, taken from the
// table's size and not from the enum itself.
const std::vector<CloudServerCode>& allCloudServerCodes() {
  static const std::vector<CloudServerCode> all = [] {
    std::vector<CloudServerCode> v;
    for (std::size_t i = 0; i < kCodeNames.size(); ++i) v.push_back(static_cast<CloudServerCode>(i));
    return v;
  }();
  return all;
}

}  // namespace halvo
