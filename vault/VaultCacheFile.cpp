// The cache file's bytes: layout, JSON body and the reader's reasons.
#include "vault/VaultCacheFile.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

#include "platform/crypto/Base64.hpp"
#include "platform/crypto/Hash.hpp"

namespace halvo {

using nlohmann::json;
using platform::Bytes;
using platform::ByteView;

std::string_view toString(VaultSetAsideItem::Reason reason) {
  switch (reason) {
    case VaultSetAsideItem::Reason::absentAfterResync: return "absent-after-resync";
    case VaultSetAsideItem::Reason::gone: return "gone";
    case VaultSetAsideItem::Reason::createRefused: return "create-refused";
  }
  return "gone";
}

std::optional<VaultSetAsideItem::Reason> setAsideReasonFromString(std::string_view text) {
  using R = VaultSetAsideItem::Reason;
  for (auto r : {R::absentAfterResync, R::gone, R::createRefused})
    if (toString(r) == text) return r;
  return std::nullopt;
}

VaultCacheContents VaultCacheContents::fresh(Bytes vaultId, std::uint32_t epoch, Bytes keyCheck) {
  VaultCacheContents c;
  c.vaultId = std::move(vaultId);
  c.epoch = epoch;
  c.keyCheck = std::move(keyCheck);
  return c;
}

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

const Bytes& VaultCacheFile::magic() {
  static const Bytes bytes = platform::bytesOf("halvo-codes-cache\n");
  return bytes;
}

namespace {

constexpr std::size_t headerSize = 18 + 32;
constexpr std::int64_t maxClock = 9007199254740991LL;

// ---- Encoding ----

json b64(const Bytes& b) { return platform::base64Encode(b); }

json rowJson(const VaultRow& r) {
  json o = {{"itemId", b64(r.itemId)}, {"revision", r.revision}, {"epoch", r.epoch},
            {"blob", b64(r.blob)},     {"state", toString(r.state)}};
  if (r.writtenAt) o["writtenAt"] = *r.writtenAt;
  return o;
}

json contentsJson(const VaultCacheContents& c) {
  json rows = json::array();
  for (const auto& r : c.rows) rows.push_back(rowJson(r));
  json outbox = json::array();
  for (const auto& op : c.outbox) {
    json o = {{"opId", b64(op.opId)},       {"itemId", b64(op.itemId)},
              {"baseRevision", op.baseRevision}, {"epoch", op.epoch},
              {"blob", b64(op.blob)},       {"state", toString(op.state)},
              {"personConfirmed", op.personConfirmed}, {"bulkConfirmed", op.bulkConfirmed},
              {"madeAt", op.madeAt}};
    if (op.sentAt) o["sentAt"] = *op.sentAt;
    outbox.push_back(std::move(o));
  }
  json held = json::array();
  for (const auto& h : c.heldChanges)
    held.push_back({{"itemId", b64(h.itemId)}, {"field", h.field}, {"row", rowJson(h.row)}, {"heldAt", h.heldAt}});
  json seen = json::object();
  for (const auto& [k, v] : c.highestSeen) seen[k] = v;

  json o = {{"format", c.format},
            {"vaultId", b64(c.vaultId)},
            {"epoch", c.epoch},
            {"keyCheck", b64(c.keyCheck)},
            {"cursor", c.cursor},
            {"rows", std::move(rows)},
            {"outbox", std::move(outbox)},
            {"hlc", {{"wall", c.hlc.wall}, {"logical", c.hlc.logical}}},
            {"highestSeen", std::move(seen)},
            {"heldChanges", std::move(held)},
            {"dismissedDuplicates", c.dismissedDuplicates}};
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
    if (r.damagedRevisions) {
      json revs = json::object();
      for (const auto& [k, v] : *r.damagedRevisions) revs[k] = v;
      rot["damagedRevisions"] = std::move(revs);
    }
    o["rotation"] = std::move(rot);
  }
  return o;
}

// ---- Decoding, with the path of the value that failed ----

struct DecodeError {
  enum class Kind { missing, bad, malformed } kind;
  std::string text;  // the key, or the path
};

class Reader {
 public:
  explicit Reader(std::vector<std::string>& path) : path_(path) {}

  // A required member; a missing one is "missing <key>".
  const json& required(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) throw DecodeError{DecodeError::Kind::missing, key};
    return *it;
  }
  // An optional member: absent and null both give nothing.
  const json* optional(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
  }

  [[noreturn]] void bad() {
    std::string text;
    for (std::size_t i = 0; i < path_.size(); ++i) text += (i ? "." : "") + path_[i];
    throw DecodeError{DecodeError::Kind::bad, text};
  }

  template <class F>
  auto at(std::string key, F&& f) {
    path_.push_back(std::move(key));
    auto result = f();
    path_.pop_back();
    return result;
  }

  const json& object(const json& v) {
    if (!v.is_object()) bad();
    return v;
  }
  const json& array(const json& v) {
    if (!v.is_array()) bad();
    return v;
  }
  std::string text(const json& v) {
    if (!v.is_string()) bad();
    return v.get<std::string>();
  }
  bool boolean(const json& v) {
    if (!v.is_boolean()) bad();
    return v.get<bool>();
  }
  std::uint64_t u64(const json& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
    bad();
  }
  std::uint32_t u32(const json& v) {
    std::uint64_t n = u64(v);
    if (n > std::numeric_limits<std::uint32_t>::max()) bad();
    return static_cast<std::uint32_t>(n);
  }
  std::int64_t i64(const json& v) {
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
      return static_cast<std::int64_t>(v.get<std::uint64_t>());
    bad();
  }
  Bytes bytes(const json& v) {
    auto decoded = platform::base64Decode(text(v));
    if (!decoded) bad();
    return std::move(*decoded);
  }
  VaultRowState state(const json& v) {
    auto s = vaultRowStateFromString(text(v));
    if (!s) bad();
    return *s;
  }

  // Field helpers: decode a required or optional member at its key.
  template <class F>
  auto field(const json& o, const char* key, F&& decode) {
    const json& v = required(o, key);
    return at(key, [&] {
      if (v.is_null()) bad();
      return decode(v);
    });
  }
  template <class F>
  auto optionalField(const json& o, const char* key, F&& decode) -> std::optional<decltype(decode(o))> {
    const json* v = optional(o, key);
    if (!v) return std::nullopt;
    return at(key, [&] { return decode(*v); });
  }
  template <class F>
  auto list(const json& v, F&& decode) {
    std::vector<decltype(decode(v))> out;
    std::size_t i = 0;
    for (const auto& element : array(v)) {
      out.push_back(at("Index " + std::to_string(i), [&] { return decode(element); }));
      ++i;
    }
    return out;
  }
  template <class T, class F>
  std::map<std::string, T> dictionary(const json& v, F&& decode) {
    std::map<std::string, T> out;
    for (const auto& [k, element] : object(v).items()) {
      out.emplace(k, at(k, [&] { return decode(element); }));
    }
    return out;
  }

 private:
  std::vector<std::string>& path_;
};

VaultRow decodeRow(Reader& r, const json& v) {
  const json& o = r.object(v);
  VaultRow row;
  row.itemId = r.field(o, "itemId", [&](const json& x) { return r.bytes(x); });
  row.revision = r.field(o, "revision", [&](const json& x) { return r.u64(x); });
  row.epoch = r.field(o, "epoch", [&](const json& x) { return r.u32(x); });
  row.blob = r.field(o, "blob", [&](const json& x) { return r.bytes(x); });
  row.state = r.field(o, "state", [&](const json& x) { return r.state(x); });
  row.writtenAt = r.optionalField(o, "writtenAt", [&](const json& x) { return r.i64(x); });
  return row;
}

VaultCacheContents decodeContents(Reader& r, const json& body) {
  const json& o = r.object(body);
  auto bytesOf = [&](const json& x) { return r.bytes(x); };
  auto u64 = [&](const json& x) { return r.u64(x); };
  auto i64 = [&](const json& x) { return r.i64(x); };
  auto u32 = [&](const json& x) { return r.u32(x); };
  auto text = [&](const json& x) { return r.text(x); };

  VaultCacheContents c;
  c.format = r.field(o, "format", i64);
  c.vaultId = r.field(o, "vaultId", bytesOf);
  c.epoch = r.field(o, "epoch", u32);
  c.keyCheck = r.field(o, "keyCheck", bytesOf);
  c.cursor = r.field(o, "cursor", u64);
  c.rows = r.field(o, "rows", [&](const json& x) { return r.list(x, [&](const json& e) { return decodeRow(r, e); }); });
  c.outbox = r.field(o, "outbox", [&](const json& x) {
    return r.list(x, [&](const json& e) {
      const json& op = r.object(e);
      VaultOutboxOp out;
      out.opId = r.field(op, "opId", bytesOf);
      out.itemId = r.field(op, "itemId", bytesOf);
      out.baseRevision = r.field(op, "baseRevision", u64);
      out.epoch = r.field(op, "epoch", u32);
      out.blob = r.field(op, "blob", bytesOf);
      out.state = r.field(op, "state", [&](const json& s) { return r.state(s); });
      out.personConfirmed = r.field(op, "personConfirmed", [&](const json& b) { return r.boolean(b); });
      out.bulkConfirmed = r.field(op, "bulkConfirmed", [&](const json& b) { return r.boolean(b); });
      out.madeAt = r.field(op, "madeAt", i64);
      out.sentAt = r.optionalField(op, "sentAt", i64);
      return out;
    });
  });
  c.hlc = r.field(o, "hlc", [&](const json& x) {
    const json& h = r.object(x);
    VaultHLC hlc;
    hlc.wall = r.field(h, "wall", i64);
    hlc.logical = r.field(h, "logical", i64);
    return hlc;
  });
  c.highestSeen = r.field(o, "highestSeen", [&](const json& x) { return r.dictionary<std::uint64_t>(x, u64); });
  c.heldChanges = r.field(o, "heldChanges", [&](const json& x) {
    return r.list(x, [&](const json& e) {
      const json& h = r.object(e);
      VaultHeldChange change;
      change.itemId = r.field(h, "itemId", bytesOf);
      change.field = r.field(h, "field", text);
      change.row = r.field(h, "row", [&](const json& row) { return decodeRow(r, row); });
      change.heldAt = r.field(h, "heldAt", i64);
      return change;
    });
  });
  c.dismissedDuplicates = r.field(o, "dismissedDuplicates", [&](const json& x) { return r.list(x, text); });
  c.pendingPush = r.optionalField(o, "pendingPush", [&](const json& x) {
    const json& p = r.object(x);
    VaultPendingPush push;
    push.requestOpId = r.field(p, "requestOpId", bytesOf);
    push.body = r.field(p, "body", bytesOf);
    push.opIds = r.field(p, "opIds", [&](const json& ids) { return r.list(ids, bytesOf); });
    push.madeAt = r.field(p, "madeAt", i64);
    return push;
  });
  c.setAside = r.optionalField(o, "setAside", [&](const json& x) {
    return r.list(x, [&](const json& e) {
      const json& s = r.object(e);
      VaultSetAsideItem item;
      item.itemId = r.field(s, "itemId", bytesOf);
      item.revision = r.field(s, "revision", u64);
      item.epoch = r.field(s, "epoch", u32);
      item.state = r.field(s, "state", [&](const json& v) { return r.state(v); });
      item.blob = r.field(s, "blob", bytesOf);
      item.reason = r.field(s, "reason", [&](const json& v) {
        auto reason = setAsideReasonFromString(r.text(v));
        if (!reason) r.bad();
        return *reason;
      });
      item.setAsideAt = r.field(s, "setAsideAt", i64);
      return item;
    });
  });
  c.resync = r.optionalField(o, "resync", [&](const json& x) {
    const json& s = r.object(x);
    VaultResyncState resync;
    resync.cursor = r.field(s, "cursor", u64);
    auto listed = r.field(s, "listed", [&](const json& l) { return r.list(l, text); });
    resync.listed = std::set<std::string>(listed.begin(), listed.end());
    resync.horizon = r.field(s, "horizon", u64);
    resync.startedAt = r.field(s, "startedAt", i64);
    return resync;
  });
  c.rotation = r.optionalField(o, "rotation", [&](const json& x) {
    const json& s = r.object(x);
    VaultRotationState rot;
    rot.targetEpoch = r.field(s, "targetEpoch", u32);
    rot.startedAt = r.field(s, "startedAt", i64);
    rot.total = r.field(s, "total", i64);
    rot.damaged = r.field(s, "damaged", [&](const json& d) { return r.list(d, bytesOf); });
    rot.damagedRevisions = r.optionalField(s, "damagedRevisions", [&](const json& d) {
      return r.dictionary<std::uint64_t>(d, u64);
    });
    rot.attempts = r.field(s, "attempts", [&](const json& a) { return r.dictionary<std::int64_t>(a, i64); });
    rot.runs = r.field(s, "runs", i64);
    return rot;
  });
  return c;
}

std::optional<std::int64_t> formatOnly(const json& body) {
  if (!body.is_object()) return std::nullopt;
  auto it = body.find("format");
  if (it == body.end()) return std::nullopt;
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
  if (it->is_number_unsigned() && it->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(it->get<std::uint64_t>());
  return std::nullopt;
}

}  // namespace

std::expected<Bytes, std::string> VaultCacheFile::encode(const VaultCacheContents& contents) {
  std::string body;
  try {
    body = contentsJson(contents).dump();
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  Bytes out = magic();
  Bytes digest = platform::sha256(platform::bytesOf(body));
  out.insert(out.end(), digest.begin(), digest.end());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

VaultCacheRead VaultCacheFile::parse(ByteView bytes) {
  if (bytes.empty()) return VaultCacheRead::unreadable("empty file");
  const Bytes& m = magic();
  if (bytes.size() < m.size() || !std::equal(m.begin(), m.end(), bytes.begin()))
    return VaultCacheRead::unreadable("not a codes cache file");
  if (bytes.size() <= headerSize) return VaultCacheRead::unreadable("truncated");
  ByteView stored = bytes.subspan(18, 32);
  ByteView body = bytes.subspan(headerSize);
  Bytes digest = platform::sha256(body);
  if (!std::equal(digest.begin(), digest.end(), stored.begin()))
    return VaultCacheRead::unreadable("checksum mismatch (truncated or changed)");

  json parsed = json::parse(body.begin(), body.end(), nullptr, false);
  auto format = parsed.is_discarded() ? std::nullopt : formatOnly(parsed);
  if (!format) return VaultCacheRead::unreadable("contents unreadable (no format)");
  if (*format >= 3) return VaultCacheRead::newer(*format);
  if (*format == 1) return VaultCacheRead::unreadable("format 1 from a preview build (retired blob version 1)");
  if (*format <= 0) return VaultCacheRead::unreadable("format " + std::to_string(*format) + " is not one Halvo wrote");

  std::vector<std::string> path;
  Reader reader(path);
  VaultCacheContents contents;
  try {
    contents = decodeContents(reader, parsed);
  } catch (const DecodeError& e) {
    std::string problem = e.kind == DecodeError::Kind::missing ? "missing " + e.text
                          : e.text.empty()                     ? std::string("malformed JSON")
                                                               : "bad " + e.text;
    return VaultCacheRead::unreadable("contents unreadable (" + problem + ")");
  } catch (const std::exception&) {
    return VaultCacheRead::unreadable("contents unreadable (decode failed)");
  }
  auto inRange = [](std::int64_t v) { return v >= 0 && v <= maxClock; };
  if (!inRange(contents.hlc.wall) || !inRange(contents.hlc.logical))
    return VaultCacheRead::unreadable("clock out of range");
  return VaultCacheRead::of(std::move(contents));
}

}  // namespace halvo
