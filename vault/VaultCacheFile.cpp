// The cache file's bytes: layout, JSON body and the reader's reasons.
#include "vault/VaultCacheFile.hpp"

#include <nlohmann/json.hpp>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstring>
#include <limits>

#include "platform/EnumText.hpp"
#include "platform/crypto/Base64.hpp"
#include "platform/crypto/Hash.hpp"
#include "vault/VaultCacheJSON.hpp"
#include "platform/Result.hpp"

namespace halvo {

using nlohmann::json;
using platform::Bytes;
using platform::ByteView;

// These names are stored in the cache file and matched again on reading. A changed name would make
// files that hold the old one unreadable at that item's reason.
std::string_view toString(VaultSetAsideItem::Reason reason) {
  switch (reason) {
    case VaultSetAsideItem::Reason::absentAfterResync: return "absent-after-resync";
    case VaultSetAsideItem::Reason::gone: return "gone";
    case VaultSetAsideItem::Reason::createRefused: return "create-refused";
  }
  return "gone";
}

// Compares the text with what toString gives for the entries of allReasons, so a new reason has to
// be added to that array as well or its stored name is refused.
std::optional<VaultSetAsideItem::Reason> setAsideReasonFromString(std::string_view text) {
  return platform::enumFromText(text, VaultSetAsideItem::allReasons,
                                [](VaultSetAsideItem::Reason r) { return toString(r); });
}

VaultCacheContents VaultCacheContents::fresh(Bytes vaultId, std::uint32_t epoch, Bytes keyCheck) {
  VaultCacheContents c;
  c.vaultId = std::move(vaultId);
  c.epoch = epoch;
  c.keyCheck = std::move(keyCheck);
  return c;
}

// The builders fill just the member that belongs to their kind; the other members keep their
// defaults, so a caller looks at kind before reading one.
VaultCacheRead VaultCacheRead::of(VaultCacheContents c) {
  VaultCacheRead r;
  r.kind = Kind::contents;
  r.contents = std::move(c);
  return r;
}
VaultCacheRead VaultCacheRead::newer(std::int64_t format) {
  VaultCacheRead r;
  r.kind = Kind::newerFormat;
  r.format = format;
  return r;
}
VaultCacheRead VaultCacheRead::unreadable(std::string reason) {
  VaultCacheRead r;
  r.kind = Kind::unreadable;
  r.reason = std::move(reason);
  return r;
}

// The text is 18 bytes long, newline included. headerSize and the place where parse looks for the
// digest both count on that length.
const Bytes& VaultCacheFile::magic() {
  static const Bytes bytes = platform::bytesOf("halvo-codes-cache\n");
  return bytes;
}

namespace {

// 18 bytes of magic, then the 32 bytes of the body's SHA-256 digest; the JSON body starts at
// offset 50.
constexpr std::size_t headerSize = 18 + 32;
// 2^53 - 1, up to which a double holds each integer exactly. Either half of the clock above it
// makes parse refuse the file.
constexpr std::int64_t maxClock = 9007199254740991LL;

// ---- Encoding ----

json b64(const Bytes& b) { return platform::base64Encode(b); }

// Used for the row inside a held change, while the row list is written by appendRow. decodeRow
// reads both, so a member added to one writer belongs in the other too.
json rowJson(const VaultRow& r) {
  json o = {{"itemId", b64(r.itemId)}, {"revision", r.revision}, {"epoch", r.epoch},
            {"blob", b64(r.blob)},     {"state", toString(r.state)}};
  // An unset time is left out, not written as null; the readers take either as nothing.
  if (r.writtenAt) o["writtenAt"] = *r.writtenAt;
  return o;
}

// Everything but the rows, the outbox and the seen revisions, which are written by hand.
json smallMembersJson(const VaultCacheContents& c) {
  json held = json::array();
  for (const auto& h : c.heldChanges)
    held.push_back({{"itemId", b64(h.itemId)}, {"field", h.field}, {"row", rowJson(h.row)}, {"heldAt", h.heldAt}});
  json o = {{"format", c.format},
            {"vaultId", b64(c.vaultId)},
            {"epoch", c.epoch},
            {"keyCheck", b64(c.keyCheck)},
            {"cursor", c.cursor},
            {"hlc", {{"wall", c.hlc.wall}, {"logical", c.hlc.logical}}},
            {"heldChanges", std::move(held)},
            {"dismissedDuplicates", c.dismissedDuplicates}};
  // An unset optional part leaves no member behind, while a part that is set but empty is still
  // written: an empty set-aside list becomes [] and reads back as present and empty, not as
  // absent.
  if (c.pendingPush) {
    json ids = json::array();
    for (const auto& id : c.pendingPush->opIds) ids.push_back(b64(id));
    o["pendingPush"] = {{"requestOpId", b64(c.pendingPush->requestOpId)},
                        {"body", b64(c.pendingPush->body)},
                        {"opIds", std::move(ids)},
                        {"madeAt", c.pendingPush->madeAt}};
  }
  if (c.setAside) {
    json items = json::array();
    for (const auto& s : *c.setAside)
      items.push_back({{"itemId", b64(s.itemId)}, {"revision", s.revision}, {"epoch", s.epoch},
                       {"state", toString(s.state)}, {"blob", b64(s.blob)}, {"reason", toString(s.reason)},
                       {"setAsideAt", s.setAsideAt}});
    o["setAside"] = std::move(items);
  }
  if (c.resync) {
    json listed = json::array();
    for (const auto& id : c.resync->listed) listed.push_back(id);
    o["resync"] = {{"cursor", c.resync->cursor},
                   {"listed", std::move(listed)},
                   {"horizon", c.resync->horizon},
                   {"startedAt", c.resync->startedAt}};
  }
  if (c.rotation) {
    const auto& r = *c.rotation;
    json damaged = json::array();
    for (const auto& id : r.damaged) damaged.push_back(b64(id));
    json attempts = json::object();
    for (const auto& [k, v] : r.attempts) attempts[k] = v;
    json rot = {{"targetEpoch", r.targetEpoch}, {"startedAt", r.startedAt}, {"total", r.total},
                {"damaged", std::move(damaged)}, {"attempts", std::move(attempts)}, {"runs", r.runs}};
    // A missing map and an empty one are different values of this field, so the member is written
    // only when the map is there.
    if (r.damagedRevisions) {
      json revs = json::object();
      for (const auto& [k, v] : *r.damagedRevisions) revs[k] = v;
      rot["damagedRevisions"] = std::move(revs);
    }
    o["rotation"] = std::move(rot);
  }
  return o;
}

// The rows, the outbox and the seen revisions, as nlohmann's compact dump writes them
// (sorted keys, no spaces), but made by hand: they are most of the file, and each chunk of
// rows or writes keeps its text while it is unchanged, so a save writes out again only
// what it changed.

void appendNumber(std::string& out, auto value) {
  // The longest 64-bit number takes 20 characters, either 20 digits or a minus sign and 19, so
  // to_chars has room and its error result needs no check.
  char buffer[24];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

// Standard Base64 needs no escaping.
void appendBase64(std::string& out, const Bytes& bytes) {
  out += '"';
  out += platform::base64Encode(bytes);
  out += '"';
}

// A row at epoch 2 and revision 7 without a write time ends up as
// {"blob":"...","epoch":2,"itemId":"...","revision":7,"state":"live"}. The keys are in sorted
// order by hand, so a new one goes in at its sorted place. It also needs an entry in RowKey and
// rowKey(), or the fast path gives up on each file that has it.
void appendRow(std::string& out, const VaultRow& r) {
  out += "{\"blob\":";
  appendBase64(out, r.blob);
  out += ",\"epoch\":";
  appendNumber(out, r.epoch);
  out += ",\"itemId\":";
  appendBase64(out, r.itemId);
  out += ",\"revision\":";
  appendNumber(out, r.revision);
  out += ",\"state\":\"";
  out += toString(r.state);
  out += '"';
  if (r.writtenAt) {
    out += ",\"writtenAt\":";
    appendNumber(out, *r.writtenAt);
  }
  out += '}';
}

// Follows the same scheme as appendRow, with the keys sorted by hand. The matching reader is
// write() in FastBody, whose OpKey has to know each key that is put out here.
void appendOp(std::string& out, const VaultOutboxOp& op) {
  out += "{\"baseRevision\":";
  appendNumber(out, op.baseRevision);
  out += ",\"blob\":";
  appendBase64(out, op.blob);
  out += op.bulkConfirmed ? ",\"bulkConfirmed\":true" : ",\"bulkConfirmed\":false";
  out += ",\"epoch\":";
  appendNumber(out, op.epoch);
  out += ",\"itemId\":";
  appendBase64(out, op.itemId);
  out += ",\"madeAt\":";
  appendNumber(out, op.madeAt);
  out += ",\"opId\":";
  appendBase64(out, op.opId);
  out += op.personConfirmed ? ",\"personConfirmed\":true" : ",\"personConfirmed\":false";
  if (op.sentAt) {
    out += ",\"sentAt\":";
    appendNumber(out, *op.sentAt);
  }
  out += ",\"state\":\"";
  out += toString(op.state);
  out += "\"}";
}

// Writes one chunk after another, taking a chunk's text from the list when it is still kept there.
// The callback that makes the text may depend on nothing but the chunk's elements, since the
// result is used again in later saves.
template <class T, class Key, class Append>
void appendList(std::string& out, const VaultSharedVector<T, 64, Key>& list, Append append) {
  out += '[';
  for (std::size_t i = 0; i < list.chunkCount(); ++i) {
    // The comma between two chunks is written here and stays out of the kept text, which therefore
    // does not depend on where in the list the chunk stands.
    if (i > 0) out += ',';
    list.appendChunkText(i, out, [&](std::span<const T> chunk) {
      std::string text;
      for (std::size_t k = 0; k < chunk.size(); ++k) {
        if (k > 0) text += ',';
        append(text, chunk[k]);
      }
      return text;
    });
  }
  out += ']';
}

// Throws as nlohmann does for a key that is not UTF-8.
void appendSeen(std::string& out, const VaultSharedMap<std::string, std::uint64_t>& seen) {
  out += '{';
  bool first = true;
  for (const auto& [key, revision] : seen) {
    if (!first) out += ',';
    first = false;
    // Hex ids pass this test and are copied as they are. A quote, a backslash, a control
    // character, 0x7f or a byte from 0x80 up sends the key through the JSON writer. Where char is
    // signed, the bytes from 0x80 up are negative and fail the first comparison; where it is
    // unsigned they fail the second.
    bool plain =
        std::all_of(key.begin(), key.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
    if (plain) {
      out += '"';
      out += key;
      out += '"';
    } else {
      out += json(key).dump();
    }
    out += ':';
    appendNumber(out, revision);
  }
  out += '}';
}

// Collects the members as pairs of name and text, sorts them by name and joins them. The rows, the
// outbox and the seen revisions enter the sort with an empty text that only holds their place;
// their real text goes into the body when their turn comes, so it is not built elsewhere and
// copied.
std::string bodyText(const VaultCacheContents& c) {
  // Members in key order; the two large ones are written straight into the body.
  std::vector<std::pair<std::string, std::string>> members;
  // Kept in a named variable because items() merely refers to the object; on a temporary the loop
  // would walk a value already destroyed. The dump() calls in the loop throw type_error for a text
  // that is not UTF-8, which encode() catches.
  const json small = smallMembersJson(c);
  for (const auto& [key, value] : small.items()) members.emplace_back(key, value.dump());
  members.emplace_back("rows", std::string());
  members.emplace_back("outbox", std::string());
  members.emplace_back("highestSeen", std::string());
  // Puts the three placeholders among the rest: highestSeen lands between heldChanges and hlc,
  // outbox after keyCheck, and rows between rotation and setAside where those are present.
  std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string body;
  // An estimate for reserve() alone, so a low figure costs a reallocation and nothing else. For a
  // blob of 289 bytes it counts 289 / 3 * 4 = 384 characters where Base64 needs 388; the flat 128
  // per row takes up that difference along with the keys, the item id and the numbers.
  std::size_t size = c.highestSeen.size() * 48 + 4096;
  for (const auto& row : c.rows) size += row.blob.size() / 3 * 4 + 128;
  for (const auto& op : c.outbox) size += op.blob.size() / 3 * 4 + 256;
  body.reserve(size);
  body += '{';
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) body += ',';
    body += '"';
    body += members[i].first;
    body += "\":";
    if (members[i].first == "rows") {
      appendList(body, c.rows, appendRow);
    } else if (members[i].first == "outbox") {
      appendList(body, c.outbox, appendOp);
    } else if (members[i].first == "highestSeen") {
      appendSeen(body, c.highestSeen);
    } else {
      body += members[i].second;
    }
  }
  body += '}';
  return body;
}

// ---- Decoding, with the path of the value that failed ----

struct DecodeError {
  // The kind decides what text holds: for missing it is the bare key, such as "blob", and for bad
  // it is the whole path, such as "rows.Index 3.epoch".
  enum class Kind { missing, bad } kind;
  std::string text;  // the key, or the path
};

using cachejson::Value;
using VT = Value::Type;

// Keeps the first failure and hands out empty values after it, so that decoding runs to
// its end without throwing; the caller reads failure() once at the end.
class Reader {
 public:
  // The path is the caller's and is held by reference, so it has to be declared before the reader
  // and outlive it.
  explicit Reader(std::vector<std::string>& path) : path_(path) {}

  const std::optional<DecodeError>& failure() const { return failure_; }

  // A required member; a missing one is "missing <key>".
  const Value& required(const Value& object, const char* key) {
    const Value* v = object.find(key);
    if (!v) {
      // The null value handed back soon runs into bad() in field(), but the failure is already set
      // by then, so the report stays "missing".
      if (!failure_) failure_ = DecodeError{DecodeError::Kind::missing, key};
      return none_;
    }
    return *v;
  }
  // An optional member: absent and null both give nothing.
  const Value* optional(const Value& object, const char* key) {
    const Value* v = object.find(key);
    return v && !v->isNull() ? v : nullptr;
  }

  // Joins the path as it stands at this moment, so it has to be called while the at() of the
  // failing value is still running. The entries rows, Index 3 and epoch give "rows.Index 3.epoch".
  // When the body itself is refused the path is empty, and parse words that as malformed JSON.
  void bad() {
    if (failure_) return;
    std::string text;
    for (std::size_t i = 0; i < path_.size(); ++i) text += (i ? "." : "") + path_[i];
    failure_ = DecodeError{DecodeError::Kind::bad, text};
  }

  // Runs f with the key at the end of the path and takes the key off again afterwards, so nested
  // calls spell out the way to the current value. The result is kept in a variable across the pop,
  // which is why f has to return something.
  template <class F>
  auto at(std::string key, F&& f) {
    path_.push_back(std::move(key));
    auto result = f();
    path_.pop_back();
    return result;
  }

  // Hands the value back even when it has the wrong type: the failure is noted and decoding goes
  // on. A caller that would use the contents regardless, as dictionary() could, has to test the
  // type again.
  const Value& object(const Value& v) {
    if (!v.isObject()) bad();
    return v;
  }
  const Value& array(const Value& v) {
    if (!v.isArray()) bad();
    return v;
  }
  std::string text(const Value& v) {
    if (!v.isString()) {
      bad();
      return {};
    }
    return std::string(v.text);
  }
  bool boolean(const Value& v) {
    if (v.type != VT::boolean) {
      bad();
      return false;
    }
    return v.boolean;
  }
  // Takes only what the parser typed as an unsigned integer, so a negative or fractional number is
  // bad and not converted.
  std::uint64_t u64(const Value& v) {
    if (v.type != VT::unsignedInteger) {
      bad();
      return 0;
    }
    return v.unsignedInteger;
  }
  std::uint32_t u32(const Value& v) {
    std::uint64_t n = u64(v);
    if (n > std::numeric_limits<std::uint32_t>::max()) {
      bad();
      return 0;
    }
    return static_cast<std::uint32_t>(n);
  }
  // A number may arrive under either integer type. An unsigned one above INT64_MAX is refused,
  // since the cast would turn it negative.
  std::int64_t i64(const Value& v) {
    if (v.type == VT::integer) return v.integer;
    if (v.type == VT::unsignedInteger && v.unsignedInteger <= static_cast<std::uint64_t>(INT64_MAX))
      return static_cast<std::int64_t>(v.unsignedInteger);
    bad();
    return 0;
  }
  Bytes bytes(const Value& v) {
    auto decoded = v.isString() ? platform::base64Decode(v.text) : std::nullopt;
    if (!decoded) {
      bad();
      return {};
    }
    return std::move(*decoded);
  }
  VaultRowState state(const Value& v) {
    auto s = v.isString() ? vaultRowStateFromString(v.text) : std::nullopt;
    if (!s) {
      bad();
      return {};
    }
    return *s;
  }

  // Field helpers: decode a required or optional member at its key.
  template <class F>
  auto field(const Value& o, const char* key, F&& decode) {
    // Looked up before the key joins the path, because a missing member is reported by its key
    // alone. A null member is bad here, unlike in optionalField, yet decode still runs so that
    // there is a value of the right type to return.
    const Value& v = required(o, key);
    return at(key, [&] {
      if (v.isNull()) bad();
      return decode(v);
    });
  }
  template <class F>
  auto optionalField(const Value& o, const char* key, F&& decode) -> std::optional<decltype(decode(o))> {
    const Value* v = optional(o, key);
    if (!v) return std::nullopt;
    return at(key, [&] { return decode(*v); });
  }
  // Element paths count from zero, so the third element fails under "Index 2". A value that is not
  // an array gives an empty list once the failure is noted.
  template <class F>
  auto list(const Value& v, F&& decode) {
    std::vector<decltype(decode(v))> out;
    if (!array(v).isArray()) return out;
    out.reserve(v.items.size());
    std::size_t i = 0;
    for (const auto& element : v.items) {
      out.push_back(at("Index " + std::to_string(i), [&] { return decode(element); }));
      ++i;
    }
    return out;
  }
  // Reads an object whose keys are data, such as item ids. Should a key occur twice, the later
  // value replaces the earlier one.
  template <class T, class F>
  std::map<std::string, T> dictionary(const Value& v, F&& decode) {
    std::map<std::string, T> out;
    if (!object(v).isObject()) return out;
    for (std::size_t i = 0; i < v.keys.size(); ++i) {
      std::string key(v.keys[i]);
      out.insert_or_assign(key, at(key, [&] { return decode(v.items[i]); }));
    }
    return out;
  }

 private:
  std::vector<std::string>& path_;
  std::optional<DecodeError> failure_;
  Value none_;  // what a missing member reads as: null
};

// Since the reader keeps the first failure, the order of these calls decides what is reported: a
// row with neither itemId nor blob gives "missing itemId". The same function reads the row list
// and the row inside a held change.
VaultRow decodeRow(Reader& r, const Value& v) {
  const Value& o = r.object(v);
  VaultRow row;
  row.itemId = r.field(o, "itemId", [&](const Value& x) { return r.bytes(x); });
  row.revision = r.field(o, "revision", [&](const Value& x) { return r.u64(x); });
  row.epoch = r.field(o, "epoch", [&](const Value& x) { return r.u32(x); });
  row.blob = r.field(o, "blob", [&](const Value& x) { return r.bytes(x); });
  row.state = r.field(o, "state", [&](const Value& x) { return r.state(x); });
  row.writtenAt = r.optionalField(o, "writtenAt", [&](const Value& x) { return r.i64(x); });
  return row;
}

VaultCacheContents decodeContents(Reader& r, const Value& body) {
  const Value& o = r.object(body);
  auto bytesOf = [&](const Value& x) { return r.bytes(x); };
  auto u64 = [&](const Value& x) { return r.u64(x); };
  auto i64 = [&](const Value& x) { return r.i64(x); };
  auto u32 = [&](const Value& x) { return r.u32(x); };
  auto text = [&](const Value& x) { return r.text(x); };

  VaultCacheContents c;
  c.format = r.field(o, "format", i64);
  c.vaultId = r.field(o, "vaultId", bytesOf);
  c.epoch = r.field(o, "epoch", u32);
  c.keyCheck = r.field(o, "keyCheck", bytesOf);
  c.cursor = r.field(o, "cursor", u64);
  c.rows = VaultRowList(
      r.field(o, "rows", [&](const Value& x) { return r.list(x, [&](const Value& e) { return decodeRow(r, e); }); }));
  c.outbox = VaultSharedVector<VaultOutboxOp>(r.field(o, "outbox", [&](const Value& x) {
    return r.list(x, [&](const Value& e) {
      const Value& op = r.object(e);
      VaultOutboxOp out;
      out.opId = r.field(op, "opId", bytesOf);
      out.itemId = r.field(op, "itemId", bytesOf);
      out.baseRevision = r.field(op, "baseRevision", u64);
      out.epoch = r.field(op, "epoch", u32);
      out.blob = r.field(op, "blob", bytesOf);
      out.state = r.field(op, "state", [&](const Value& s) { return r.state(s); });
      out.personConfirmed = r.field(op, "personConfirmed", [&](const Value& b) { return r.boolean(b); });
      out.bulkConfirmed = r.field(op, "bulkConfirmed", [&](const Value& b) { return r.boolean(b); });
      out.madeAt = r.field(op, "madeAt", i64);
      out.sentAt = r.optionalField(op, "sentAt", i64);
      return out;
    });
  }));
  c.hlc = r.field(o, "hlc", [&](const Value& x) {
    const Value& h = r.object(x);
    VaultHLC hlc;
    hlc.wall = r.field(h, "wall", i64);
    hlc.logical = r.field(h, "logical", i64);
    return hlc;
  });
  // Called for its effect: the lambda puts the entries straight into the map, without a second
  // container in between. The 0 it returns is there because field() and at() need a result to pass
  // on.
  r.field(o, "highestSeen", [&](const Value& x) {
    r.object(x);
    for (std::size_t i = 0; i < x.keys.size(); ++i) {
      std::string key(x.keys[i]);
      auto revision = r.at(key, [&] { return u64(x.items[i]); });
      c.highestSeen.insert_or_assign(std::move(key), revision);
    }
    return 0;
  });
  c.heldChanges = r.field(o, "heldChanges", [&](const Value& x) {
    return r.list(x, [&](const Value& e) {
      const Value& h = r.object(e);
      VaultHeldChange change;
      change.itemId = r.field(h, "itemId", bytesOf);
      change.field = r.field(h, "field", text);
      change.row = r.field(h, "row", [&](const Value& row) { return decodeRow(r, row); });
      change.heldAt = r.field(h, "heldAt", i64);
      return change;
    });
  });
  c.dismissedDuplicates = r.field(o, "dismissedDuplicates", [&](const Value& x) { return r.list(x, text); });
  c.pendingPush = r.optionalField(o, "pendingPush", [&](const Value& x) {
    const Value& p = r.object(x);
    VaultPendingPush push;
    push.requestOpId = r.field(p, "requestOpId", bytesOf);
    push.body = r.field(p, "body", bytesOf);
    push.opIds = r.field(p, "opIds", [&](const Value& ids) { return r.list(ids, bytesOf); });
    push.madeAt = r.field(p, "madeAt", i64);
    return push;
  });
  c.setAside = r.optionalField(o, "setAside", [&](const Value& x) {
    return r.list(x, [&](const Value& e) {
      const Value& s = r.object(e);
      VaultSetAsideItem item;
      item.itemId = r.field(s, "itemId", bytesOf);
      item.revision = r.field(s, "revision", u64);
      item.epoch = r.field(s, "epoch", u32);
      item.state = r.field(s, "state", [&](const Value& v) { return r.state(v); });
      item.blob = r.field(s, "blob", bytesOf);
      // An unknown name is reported by its path, for example "setAside.Index 0.reason". The
      // default reason returned then goes no further, because both callers of decodeContents drop
      // the contents after a failure.
      item.reason = r.field(s, "reason", [&](const Value& v) {
        auto reason = setAsideReasonFromString(r.text(v));
        if (!reason) {
          r.bad();
          return VaultSetAsideItem::Reason{};
        }
        return *reason;
      });
      item.setAsideAt = r.field(s, "setAsideAt", i64);
      return item;
    });
  });
  c.resync = r.optionalField(o, "resync", [&](const Value& x) {
    const Value& s = r.object(x);
    VaultResyncState resync;
    resync.cursor = r.field(s, "cursor", u64);
    auto listed = r.field(s, "listed", [&](const Value& l) { return r.list(l, text); });
    // Read as a list and then turned into a set, so ids that are repeated or out of order in the
    // file do no harm.
    resync.listed = std::set<std::string>(listed.begin(), listed.end());
    resync.horizon = r.field(s, "horizon", u64);
    resync.startedAt = r.field(s, "startedAt", i64);
    return resync;
  });
  c.rotation = r.optionalField(o, "rotation", [&](const Value& x) {
    const Value& s = r.object(x);
    VaultRotationState rot;
    rot.targetEpoch = r.field(s, "targetEpoch", u32);
    rot.startedAt = r.field(s, "startedAt", i64);
    rot.total = r.field(s, "total", i64);
    rot.damaged = r.field(s, "damaged", [&](const Value& d) { return r.list(d, bytesOf); });
    rot.damagedRevisions = r.optionalField(s, "damagedRevisions", [&](const Value& d) {
      return r.dictionary<std::uint64_t>(d, u64);
    });
    rot.attempts = r.field(s, "attempts", [&](const Value& a) { return r.dictionary<std::int64_t>(a, i64); });
    rot.runs = r.field(s, "runs", i64);
    return rot;
  });
  return c;
}

// Finds the format without decoding the rest, so that a file of a newer format is recognised
// before a member it lacks or spells differently can be reported as an error. A missing format,
// one that is not an integer and one above INT64_MAX all give nothing.
std::optional<std::int64_t> formatOnly(const Value& body) {
  const Value* format = body.find("format");
  if (!format) return std::nullopt;
  if (format->type == VT::integer) return format->integer;
  if (format->type == VT::unsignedInteger && format->unsignedInteger <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(format->unsignedInteger);
  return std::nullopt;
}

// ---- The fast path over a body as this program writes it ----
//
// The rows and the seen revisions, most of the file, are read straight from the text; the
// other members go through the general reader. Whatever this path does not expect (an
// escape, an unknown row key, a repeated key, seen revisions out of order, a number it
// would have to think about, any problem at all) leaves the whole body to the general
// reader, which then gives the same contents or the reason.

std::atomic<bool> fastPathEnabled{true};

// Walks the text once from p_ to end_. Each step moves p_ past what it took and returns false at
// the first surprise, and p_ may then stand anywhere, since read() gives up the whole body. Only
// literal() and null() are relied on to leave unmatched text in place, so that another spelling
// can be tried. The keys it collects are views of the text, which has to outlive the call.
class FastBody {
 public:
  explicit FastBody(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  std::optional<VaultCacheContents> read() {
    cachejson::Document doc;
    Value root;
    root.type = VT::object;
    VaultRowList rowList;
    VaultSharedVector<VaultOutboxOp> outboxList;
    VaultSharedMap<std::string, std::uint64_t> seenMap;
    if (!take('{')) return std::nullopt;
    do {
      std::string_view key;
      if (!plainText(key) || !take(':')) return std::nullopt;
      // A plain search is enough, as a body from bodyText has at most fifteen members. A key met
      // twice goes to the general reader, which settles what it means.
      for (const auto& k : root.keys)
        if (k == key) return std::nullopt;
      Value member;
      if (key == "rows") {
        if (!list(rowList, [this](VaultRow& r) { return row(r); })) return std::nullopt;
        // The rows are already in rowList. The empty array is there so that decodeContents finds a
        // member of the right type; without it the body would fail as having no rows.
        member.type = VT::array;
      } else if (key == "outbox") {
        if (!list(outboxList, [this](VaultOutboxOp& op) { return write(op); })) return std::nullopt;
        member.type = VT::array;
      } else if (key == "highestSeen") {
        if (!seen(seenMap)) return std::nullopt;
        member.type = VT::object;
      } else {
        // parseValue gets the rest of the text and gives the number of characters it used, by
        // which p_ then moves on.
        auto n = cachejson::parseValue(std::string_view(p_, static_cast<std::size_t>(end_ - p_)), 1, member, doc);
        if (!n) return std::nullopt;
        p_ += *n;
      }
      root.keys.push_back(key);
      root.items.push_back(std::move(member));
    } while (take(','));
    if (!take('}')) return std::nullopt;
    space();
    if (p_ != end_) return std::nullopt;
    // Any other format is left to parse, which tells newer, retired and unknown ones apart.
    if (formatOnly(root) != VaultCacheContents::currentFormat) return std::nullopt;

    std::vector<std::string> path;
    Reader reader(path);
    VaultCacheContents c = decodeContents(reader, root);  // the rows, the outbox and the seen revisions stand in as empty
    // The reason is dropped on purpose: the general reader decodes the body again and reports the
    // problem with its path.
    if (reader.failure()) return std::nullopt;
    c.rows = std::move(rowList);
    c.outbox = std::move(outboxList);
    c.highestSeen = std::move(seenMap);
    return c;
  }

 private:
  void space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool take(char c) {
    space();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  bool peek(char c) {
    space();
    return p_ < end_ && *p_ == c;
  }

  // A string of printable ASCII without escapes, as its text is.
  bool plainText(std::string_view& out) {
    if (!take('"')) return false;
    const char* start = p_;
#ifdef __SSE2__
    // Sixteen bytes a step (SSE2 is in every x86-64): a quote, a backslash, or a byte below
    // 0x20 or from 0x80 up, which are below 0x20 as signed bytes.
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), space = _mm_set1_epi8(0x20);
    // Loads sixteen bytes only while that many are left, so it does not read past the end. A
    // shorter tail falls through to the loop over single bytes below.
    while (end_ - p_ >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
      const __m128i stop =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), _mm_cmplt_epi8(v, space));
      // Bit i of the mask stands for byte i, so the lowest set bit is the first byte that stops
      // the scan. With p_ at the b of blob": the lowest set bit is 4, and p_ moves four bytes on
      // to the quote. Any other stopping byte there means the string is not plain.
      const int mask = _mm_movemask_epi8(stop);
      if (mask == 0) {
        p_ += 16;
        continue;
      }
      p_ += __builtin_ctz(static_cast<unsigned>(mask));
      if (*p_ != '"') return false;
      // The view is measured before p_ steps over the closing quote, so the quote is taken but is
      // not part of the text.
      out = std::string_view(start, static_cast<std::size_t>(p_++ - start));
      return true;
    }
#endif
    // Stops at the same bytes as the vector loop, so a string gets the same answer whichever loop
    // reaches its end and on builds without SSE2.
    for (; p_ < end_; ++p_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        out = std::string_view(start, static_cast<std::size_t>(p_++ - start));
        return true;
      }
      if (c < 0x20 || c >= 0x80 || c == '\\') return false;
    }
    return false;
  }

  // A string that is standard Base64. No Base64 character needs escaping, and the first
  // quote ends the string unless an escape comes before it, which the decoder refuses.
  bool base64Text(Bytes& out) {
    if (!take('"')) return false;
    const void* quote = std::memchr(p_, '"', static_cast<std::size_t>(end_ - p_));
    if (!quote) return false;
    const char* close = static_cast<const char*>(quote);
    auto decoded = platform::base64Decode(std::string_view(p_, static_cast<std::size_t>(close - p_)));
    if (!decoded) return false;
    out = std::move(*decoded);
    p_ = close + 1;
    return true;
  }

  // A non-negative integer, no fraction or exponent, that fits in 64 bits.
  bool digits(std::uint64_t& out) {
    if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
    auto isDigit = [this] { return p_ < end_ && *p_ >= '0' && *p_ <= '9'; };
    std::uint64_t v = 0;
    // A leading zero has to stand alone. For 07 only the 0 is taken, and the 7 left behind is
    // neither the comma nor the bracket the caller looks for next, so the body goes to the general
    // reader.
    if (*p_ == '0') {
      ++p_;
    } else {
      // Eight digits a step while they come in eights (sixteen always fit), then one at a
      // time up to nineteen, which always fit too; a twentieth may not, and more never do.
      int counted = 0;
      while (counted < 16 && end_ - p_ >= 8) {
        std::uint64_t eight;
        // Copied with memcpy because p_ may have any alignment. On a little-endian machine the
        // first digit lands in the lowest byte, and the steps below depend on that.
        std::memcpy(&eight, p_, 8);
        // Gives 0x33 for a byte exactly when it is a digit. The first term keeps the upper half of
        // the byte and the second the upper half after adding 6: '9' is 0x39 and becomes 0x3F,
        // still a 3, while ':' is 0x3A and becomes 0x40, a 4. A carry into the next byte needs a
        // byte of 0xFA or more, whose own upper half already fails the test.
        const std::uint64_t high = (eight & 0xF0F0F0F0F0F0F0F0) | (((eight + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4);
        if (high != 0x3333333333333333) break;
        // Pairs, then fours, then the eight digits, first digit the most significant.
        eight -= 0x3030303030303030;
        // For 12345678 the lanes hold 12, 34, 56, 78 after this line, then 1234 and 5678, then the
        // whole number. Each mask clears the lanes in between, which hold unwanted mixtures. The
        // largest values, 99, 9999 and 99999999, fit their lanes of 8, 16 and 32 bits, so nothing
        // spills into a neighbour.
        eight = (eight * 10 + (eight >> 8)) & 0x00FF00FF00FF00FF;
        eight = (eight * 100 + (eight >> 16)) & 0x0000FFFF0000FFFF;
        eight = (eight * 10000 + (eight >> 32)) & 0xFFFFFFFF;
        v = v * 100000000 + eight;
        p_ += 8;
        counted += 8;
      }
      const char* safe = p_ + std::min<std::ptrdiff_t>(19 - counted, end_ - p_);
      for (; p_ < safe && *p_ >= '0' && *p_ <= '9'; ++p_) v = v * 10 + static_cast<std::uint64_t>(*p_ - '0');
      if (isDigit()) {
        const auto digit = static_cast<std::uint64_t>(*p_++ - '0');
        // Tests for overflow before it can happen. The largest value is 18446744073709551615: with
        // v at 1844674407370955161 a last digit of 5 passes, because (UINT64_MAX - 5) / 10 equals
        // v, while for 6 the quotient is one less and the number is refused. A further digit after
        // the twentieth is refused as well.
        if (v > (UINT64_MAX - digit) / 10 || isDigit()) return false;
        v = v * 10 + digit;
      }
    }
    // A number such as 12.0 or 1e3 is valid JSON, so the general reader decides whether the field
    // may hold it.
    if (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
    out = v;
    return true;
  }
  bool unsignedNumber(std::uint64_t& out) {
    space();
    return digits(out);
  }
  bool signedNumber(std::int64_t& out) {
    space();
    const bool negative = p_ < end_ && *p_ == '-';
    // digits() skips no white space, so a minus sign followed by a space is refused, as JSON
    // requires.
    if (negative) ++p_;
    std::uint64_t magnitude;
    if (!digits(magnitude)) return false;
    // The negative side reaches one further, to 2^63, which is the magnitude of INT64_MIN.
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + (negative ? 1 : 0)) return false;
    // The subtraction is done unsigned, where wrapping is defined: for 5 it gives 2^64 - 5, which
    // converts to -5. This also works for INT64_MIN, whose magnitude has no positive signed
    // counterpart to negate.
    out = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
  }
  bool null() {
    space();
    if (end_ - p_ < 4 || std::memcmp(p_, "null", 4) != 0) return false;
    p_ += 4;
    return true;
  }

  // Text at p_ that is exactly `text`, taken.
  template <std::size_t N>
  bool literal(const char (&text)[N]) {
    // N counts the terminating zero of the literal, so N - 1 is its length. The length test has to
    // come first, because same() reads that many bytes at p_ without looking at end_.
    if (static_cast<std::size_t>(end_ - p_) < N - 1 || !same(p_, text)) return false;
    p_ += N - 1;
    return true;
  }
  // The text's bytes at p, compared in words (the last one overlapping) rather than by a
  // call to memcmp.
  template <std::size_t N>
  static bool same(const char* p, const char (&text)[N]) {
    constexpr std::size_t n = N - 1;
    auto differ = [&](std::size_t at, auto word) {
      decltype(word) a, b;
      std::memcpy(&a, p + at, sizeof a);
      std::memcpy(&b, text + at, sizeof b);
      return a ^ b;
    };
    if constexpr (n >= 8) {
      // The last word is placed to end exactly at the end of the text and the loop covers what
      // lies before it. The quoted key "revision" has ten characters, so the words cover bytes 2
      // to 9 and 0 to 7. Comparing the overlap twice changes nothing, since the differences are
      // only or-ed together.
      std::uint64_t d = differ(n - 8, std::uint64_t{});
      for (std::size_t i = 0; i + 8 < n; i += 8) d |= differ(i, std::uint64_t{});
      return d == 0;
    } else if constexpr (n >= 4) {
      return (differ(0, std::uint32_t{}) | differ(n - 4, std::uint32_t{})) == 0;
    } else {
      return std::memcmp(p, text, n) == 0;
    }
  }

  // A row's key, matched whole with its quotes, so it cannot be the start of a longer one;
  // any other key (an escaped one too) leaves the body to the general reader.
  enum class RowKey { blob, epoch, itemId, revision, state, writtenAt, other };
  RowKey rowKey() {
    space();
    // Two bytes have to be left before p_[1] may be read. The six row keys start with different
    // letters, so that one byte selects the single name worth comparing.
    if (end_ - p_ < 2 || *p_ != '"') return RowKey::other;
    switch (p_[1]) {
      case 'b': return literal("\"blob\"") ? RowKey::blob : RowKey::other;
      case 'e': return literal("\"epoch\"") ? RowKey::epoch : RowKey::other;
      case 'i': return literal("\"itemId\"") ? RowKey::itemId : RowKey::other;
      case 'r': return literal("\"revision\"") ? RowKey::revision : RowKey::other;
      case 's': return literal("\"state\"") ? RowKey::state : RowKey::other;
      case 'w': return literal("\"writtenAt\"") ? RowKey::writtenAt : RowKey::other;
      default: return RowKey::other;
    }
  }

  // A state's name in quotes, as the writer puts it.
  bool rowState(VaultRowState& out) {
    space();
    if (end_ - p_ < 2 || *p_ != '"') return false;
    // Accepts only the names spelled here, so they have to stay the same as the ones toString
    // gives the writer. Any other name leaves the body to the general reader, which reports it if
    // it is bad.
    switch (p_[1]) {
      case 'l': return literal("\"live\"") && (out = VaultRowState::live, true);
      case 't':
        if (literal("\"trashed\"")) return out = VaultRowState::trashed, true;
        return literal("\"tombstone\"") && (out = VaultRowState::tombstone, true);
      default: return false;
    }
  }

  // An object of the keys `keyOf` knows, each at most once, read by field(key); false at
  // any other key, or when one but `optional` is missing.
  template <class Key, class KeyOf, class Field>
  bool members(KeyOf keyOf, Field field, Key optional) {
    if (!take('{')) return false;
    unsigned have = 0;
    do {
      const Key key = keyOf();
      if (key == Key::other || !take(':')) return false;
      const unsigned bit = 1u << static_cast<unsigned>(key);
      // The repeat is caught before the field is read, so a second value does not overwrite the
      // first.
      if ((have & bit) || !field(key)) return false;
      have |= bit;
    } while (take(','));
    // A bit for each key before other, which is why other has to be the last enumerator. A row has
    // six keys, so all is 63; a row without writtenAt collects 31, and adding the optional bit 32
    // makes it complete. A row without its epoch stops at 61 and is refused.
    const unsigned all = (1u << static_cast<unsigned>(Key::other)) - 1;
    return take('}') && (have | 1u << static_cast<unsigned>(optional)) == all;
  }
  bool epochNumber(std::uint32_t& out) {
    std::uint64_t n;
    if (!unsignedNumber(n) || n > UINT32_MAX) return false;
    out = static_cast<std::uint32_t>(n);
    return true;
  }

  bool row(VaultRow& r) {
    // The element still holds the previous row's time, because moving an optional integer does not
    // empty it. Without the reset a row that has no writtenAt would take over the time of the row
    // before it. The other fields are required, so members() has each of them set anew.
    r.writtenAt.reset();
    auto field = [&](RowKey key) {
      switch (key) {
        case RowKey::blob: return base64Text(r.blob);
        case RowKey::epoch: return epochNumber(r.epoch);
        case RowKey::itemId: return base64Text(r.itemId);
        case RowKey::revision: return unsignedNumber(r.revision);
        case RowKey::state: return rowState(r.state);
        case RowKey::writtenAt: return optionalSigned(r.writtenAt);
        case RowKey::other: break;
      }
      return false;
    };
    return members([this] { return rowKey(); }, field, RowKey::writtenAt);
  }

  bool boolean(bool& out) {
    space();
    if (literal("true")) return out = true, true;
    if (literal("false")) return out = false, true;
    return false;
  }
  // An optional integer: null or absent is nothing.
  bool optionalSigned(std::optional<std::int64_t>& out) {
    // null() leaves the text in place when it does not match, so the same characters can then be
    // read as a number.
    if (null()) return out.reset(), true;
    std::int64_t n;
    if (!signedNumber(n)) return false;
    out = n;
    return true;
  }

  // members() uses the enumerators as bit positions, so a new key goes before other, with a case
  // in both opKey() and write().
  enum class OpKey {
    baseRevision, blob, bulkConfirmed, epoch, itemId, madeAt, opId, personConfirmed, sentAt, state, other
  };
  OpKey opKey() {
    space();
    if (end_ - p_ < 2 || *p_ != '"') return OpKey::other;
    switch (p_[1]) {
      case 'b':
        // Three keys share this first letter. A literal that does not match leaves p_ where it is,
        // so they can be tried one after another.
        return literal("\"blob\"")            ? OpKey::blob
               : literal("\"baseRevision\"")  ? OpKey::baseRevision
               : literal("\"bulkConfirmed\"") ? OpKey::bulkConfirmed
                                               : OpKey::other;
      case 'e': return literal("\"epoch\"") ? OpKey::epoch : OpKey::other;
      case 'i': return literal("\"itemId\"") ? OpKey::itemId : OpKey::other;
      case 'm': return literal("\"madeAt\"") ? OpKey::madeAt : OpKey::other;
      case 'o': return literal("\"opId\"") ? OpKey::opId : OpKey::other;
      case 'p': return literal("\"personConfirmed\"") ? OpKey::personConfirmed : OpKey::other;
      case 's':
        return literal("\"state\"") ? OpKey::state : literal("\"sentAt\"") ? OpKey::sentAt : OpKey::other;
      default: return OpKey::other;
    }
  }

  bool write(VaultOutboxOp& op) {
    // Needed for the same reason as writtenAt in row(): an operation not yet sent would otherwise
    // take the send time of the one before it.
    op.sentAt.reset();
    auto field = [&](OpKey key) {
      switch (key) {
        case OpKey::baseRevision: return unsignedNumber(op.baseRevision);
        case OpKey::blob: return base64Text(op.blob);
        case OpKey::bulkConfirmed: return boolean(op.bulkConfirmed);
        case OpKey::epoch: return epochNumber(op.epoch);
        case OpKey::itemId: return base64Text(op.itemId);
        case OpKey::madeAt: return signedNumber(op.madeAt);
        case OpKey::opId: return base64Text(op.opId);
        case OpKey::personConfirmed: return boolean(op.personConfirmed);
        case OpKey::sentAt: return optionalSigned(op.sentAt);
        case OpKey::state: return rowState(op.state);
        case OpKey::other: break;
      }
      return false;
    };
    return members([this] { return opKey(); }, field, OpKey::sentAt);
  }

  // An array of rows or writes, each read into one element filled again each time: its
  // byte strings are moved out, and every other field is set or, when optional, reset.
  template <class T, class Key, class Read>
  bool list(VaultSharedVector<T, 64, Key>& out, Read read) {
    if (!take('[')) return false;
    // The empty array is handled apart because the loop below expects at least one element. That
    // also makes a comma right before the closing bracket fail, as read() then finds no object.
    if (peek(']')) return ++p_, true;
    T element;
    do {
      if (!read(element)) return false;
      out.push_back(std::move(element));
    } while (take(','));
    return take(']');
  }

  // Keys strictly in order, as written: a repeated key leaves the body to the general reader.
  bool seen(VaultSharedMap<std::string, std::uint64_t>& out) {
    if (!take('{')) return false;
    if (peek('}')) return ++p_, true;
    // Room for as many entries as the object's text holds of the writer's: 32 hex digits,
    // quotes, a colon, a short number and a comma.
    std::vector<std::pair<std::string, std::uint64_t>> entries;
    // With a one-digit revision an entry takes 32 + 2 + 1 + 1 + 1 = 37 characters, so 3700
    // characters reserve room for 101 entries. This is only a guess at the size: longer revisions
    // reserve a little too much, and a key containing a closing brace too little.
    if (const void* close = std::memchr(p_, '}', static_cast<std::size_t>(end_ - p_)))
      entries.reserve(static_cast<std::size_t>(static_cast<const char*>(close) - p_) / 37 + 1);
    std::string_view last;
    bool first = true;
    do {
      std::string_view key;
      std::uint64_t revision;
      // fromSorted relies on this order, so it is checked here for each key after the first. For
      // the first there is nothing to compare with, hence the flag. last is a view of the file's
      // text, not of an entry, and stays valid when the vector grows.
      if (!plainText(key) || (!first && !(last < key)) || !take(':') || !unsignedNumber(revision)) return false;
      first = false;
      last = key;
      entries.emplace_back(key, revision);
    } while (take(','));
    if (!take('}')) return false;
    out = VaultSharedMap<std::string, std::uint64_t>::fromSorted(std::move(entries));
    return true;
  }

  // The next character to read; it does not pass end_, and each read through it is preceded by a
  // check of how much is left.
  const char* p_;
  const char* end_;
};

}  // namespace

// Lays the file out as the magic, the digest of the body and the body itself, in the order parse
// expects. The digest covers the body alone; the magic is compared byte by byte on reading. The
// contents are not checked here, so a clock out of range is written and refused only when the file
// is read.
platform::Result<Bytes, VaultCacheFile::EncodeError> VaultCacheFile::encode(const VaultCacheContents& contents) {
  std::string body;
  try {
    body = bodyText(contents);
  } catch (const json::type_error&) {
    // The JSON writer refuses only texts that are not UTF-8.
    return std::unexpected(EncodeError::textNotUtf8);
  }
  Bytes out;
  out.reserve(headerSize + body.size());
  out = magic();
  Bytes digest = platform::sha256(ByteView(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
  out.insert(out.end(), digest.begin(), digest.end());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Checks from the outside in: the magic, the length, the digest and only then the JSON, so damaged
// bytes are reported as a checksum mismatch and not as some odd field. It does not return the kind
// missing, since it is given bytes that were already read.
VaultCacheRead VaultCacheFile::parse(ByteView bytes) {
  if (bytes.empty()) return VaultCacheRead::unreadable("empty file");
  const Bytes& m = magic();
  // The size is tested first because std::equal reads as many bytes as the magic has and knows no
  // end for the file's side.
  if (bytes.size() < m.size() || !std::equal(m.begin(), m.end(), bytes.begin()))
    return VaultCacheRead::unreadable("not a codes cache file");
  // A file of exactly 50 bytes is truncated too: it has a complete header, but even an empty JSON
  // object would need two bytes more.
  if (bytes.size() <= headerSize) return VaultCacheRead::unreadable("truncated");
  ByteView stored = bytes.subspan(18, 32);
  ByteView body = bytes.subspan(headerSize);
  Bytes digest = platform::sha256(body);
  if (!std::equal(digest.begin(), digest.end(), stored.begin()))
    return VaultCacheRead::unreadable("checksum mismatch (truncated or changed)");

  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  std::optional<VaultCacheContents> fast;
  // Relaxed order is enough, as the flag guards no other data. When the fast path gives nothing,
  // nothing has been reported yet and the whole body is read again below.
  if (fastPathEnabled.load(std::memory_order_relaxed)) fast = FastBody(text).read();
  VaultCacheContents contents;
  if (fast) {
    contents = std::move(*fast);
  } else {
    auto parsed = cachejson::parse(text);
    auto format = parsed ? formatOnly(parsed->root) : std::nullopt;
    if (!format) return VaultCacheRead::unreadable("contents unreadable (no format)");
    // These three tests leave 2, the current format, as the one that is decoded. They have to move
    // together with currentFormat when that is raised. A file of format 5 comes back as newer with
    // the number 5, and its other members are not looked at.
    if (*format >= 3) return VaultCacheRead::newer(*format);
    if (*format == 1) return VaultCacheRead::unreadable("format 1 from a preview build (retired blob version 1)");
    if (*format <= 0) return VaultCacheRead::unreadable("format " + std::to_string(*format) + " is not one Halvo wrote");

    std::vector<std::string> path;
    Reader reader(path);
    contents = decodeContents(reader, parsed->root);
    if (const auto& e = reader.failure()) {
      // The texts come out as "missing blob", "malformed JSON" or "bad outbox.Index 0.madeAt",
      // each inside the brackets of the reason below.
      std::string problem = e->kind == DecodeError::Kind::missing ? "missing " + e->text
                            : e->text.empty()                     ? std::string("malformed JSON")
                                                                  : "bad " + e->text;
      return VaultCacheRead::unreadable("contents unreadable (" + problem + ")");
    }
  }
  // Applied after either path, so the fast one cannot let through a clock that the general one
  // would refuse. Both zero and the maximum itself are accepted.
  auto inRange = [](std::int64_t v) { return v >= 0 && v <= maxClock; };
  if (!inRange(contents.hlc.wall) || !inRange(contents.hlc.logical))
    return VaultCacheRead::unreadable("clock out of range");
  return VaultCacheRead::of(std::move(contents));
}

namespace detail {
// The switch holds for the whole process and is read once at the start of decoding, so a parse
// already past that point is not affected. Switched off, each body goes through the general
// reader.
void setCacheFastPath(bool enabled) { fastPathEnabled.store(enabled, std::memory_order_relaxed); }
}  // namespace detail

}  // namespace halvo
