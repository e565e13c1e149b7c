/*
 * Sends Drop API calls and sorts what comes back into a good answer, a refusal with a server code,
 * a bad answer or no answer. postRequest fixes a JSON body and an operation id in a stored
 * request; sendStored and putChunk build a DropCall and pass it to send. send checks the origin,
 * fetches the token and, where asked, the device id, then gives the transport's result to
 * sortAnswer. A missing token or device id is reported as a refusal in the server's own form,
 * without any request going out.
 */
#include "drop/api/DropHTTP.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <nlohmann/json.hpp>

#include "platform/UnicodeText.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultJSON.hpp"

namespace halvo {

namespace {

using Json = nlohmann::json;

// The position in this table is the numeric value of DropServerCode, and both conversions below
// rely on it. The order must follow the enum, and a new code needs the same place in both and a
// larger array size.
constexpr std::array<std::string_view, 42> kServerCodes = {
    "update_required", "unauthorized", "auth_unavailable", "email_unverified", "capability_off", "device_unknown",
    "no_profile", "name_invalid", "tag_invalid", "invite_invalid", "not_friends", "not_member", "group_full",
    "recipient_outdated", "recipient_no_devices", "devices_changed", "device_list_stale", "device_conflict",
    "too_large", "quota_month", "quota_live", "capacity_paused", "drop_id_reused", "chunk_size", "chunk_index",
    "checksum_mismatch", "chunk_conflict", "chunks_missing", "drop_state", "already_saved", "storage_unavailable",
    "not_found", "gone", "link_busy", "rate_limited", "op_missing", "op_reused", "invalid", "method_not_allowed",
    "server_error", "blocked", "self",
};

// Header names are compared without regard to ASCII case, as HTTP requires. The lengths are
// checked first so that the walk cannot run past b, and the bytes are taken as unsigned because
// tolower is undefined for negative values.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// Each reader: true when absent or null (no value) or of the right type; false otherwise.
bool readText(const Json& object, const char* key, std::optional<std::string>& into) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  into = it->get<std::string>();
  return true;
}

// The library parses a plain 5 as unsigned and -5 as signed, and is_number_integer is true for
// both, hence the two branches. An unsigned value above INT64_MAX, such as 9223372036854775808, is
// refused instead of wrapping to a negative. 5.0 is a float and is refused too.
bool integerOf(const Json& value, std::int64_t& out) {
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    out = value.get<std::int64_t>();
    return true;
  }
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
    out = static_cast<std::int64_t>(value.get<std::uint64_t>());
    return true;
  }
  return false;
}

bool readInteger(const Json& object, const char* key, std::optional<std::int64_t>& into) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  std::int64_t value = 0;
  if (!integerOf(*it, value)) return false;
  into = value;
  return true;
}

// Takes a number or a text and keeps text either way, so 7 and "7" read the same. A fraction or a
// boolean is the wrong type and fails.
bool readLoose(const Json& object, const char* key, std::optional<DropLoose>& into) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  std::int64_t value = 0;
  if (integerOf(*it, value)) {
    into = DropLoose{std::to_string(value)};
    return true;
  }
  if (!it->is_string()) return false;
  into = DropLoose{it->get<std::string>()};
  return true;
}

// Null stands for an absent value only at the key itself; a null inside the array fails. The list
// is built aside, so a bad element leaves into untouched. An empty array gives an empty list,
// which differs from no value.
bool readIntegers(const Json& object, const char* key, std::optional<std::vector<std::int64_t>>& into) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_array()) return false;
  std::vector<std::int64_t> out;
  for (const Json& element : *it) {
    std::int64_t value = 0;
    if (!integerOf(element, value)) return false;
    out.push_back(value);
  }
  into = std::move(out);
  return true;
}

bool readTexts(const Json& object, const char* key, std::optional<std::vector<std::string>>& into) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_array()) return false;
  std::vector<std::string> out;
  for (const Json& element : *it) {
    if (!element.is_string()) return false;
    out.push_back(element.get<std::string>());
  }
  into = std::move(out);
  return true;
}

// Members sorted by key at every level; false when a text is not UTF-8.
bool sortedForWire(const VaultJSON& value, VaultJSON& out) {
  // Texts are checked here, before encoding, so that bad UTF-8 becomes a failure the caller can
  // report.
  if (const std::string* text = value.asString()) {
    if (!platform::isValidUTF8(*text)) return false;
    out = value;
    return true;
  }
  // Elements keep their order, since it carries meaning in an array; only objects nested inside
  // them are sorted.
  if (const VaultJSON::Array* array = value.asArray()) {
    VaultJSON::Array elements;
    for (const VaultJSON& element : *array) {
      VaultJSON sorted;
      if (!sortedForWire(element, sorted)) return false;
      elements.push_back(std::move(sorted));
    }
    out = VaultJSON::array(std::move(elements));
    return true;
  }
  if (const VaultJSON::Object* object = value.asObject()) {
    VaultJSON::Object members;
    for (const auto& [key, member] : *object) {
      if (!platform::isValidUTF8(key)) return false;
      VaultJSON sorted;
      if (!sortedForWire(member, sorted)) return false;
      members.emplace_back(key, std::move(sorted));
    }
    // Keys are ordered by their bytes, so "B" comes before "a". The sort is stable, so members
    // with the same key keep their order, and none is dropped.
    std::ranges::stable_sort(members, [](const auto& a, const auto& b) { return a.first < b.first; });
    out = VaultJSON::object(std::move(members));
    return true;
  }
  // Whatever is neither text, array nor object has nothing to sort or check and is copied as it
  // is.
  out = value;
  return true;
}


// Wraps a value already known in a task, for sources that are awaited. The text is taken by value
// so that it lives in the coroutine's own frame.
platform::Task<std::optional<std::string>> textAtHand(std::optional<std::string> text) { co_return text; }

}  // namespace

DropSessionSource dropSessionAtHand(std::function<std::optional<std::string>()> now) {
  // now runs each time the source is called, not when it is made, so every request sees the
  // current session. It runs before the coroutine is entered, which therefore holds no reference
  // to this lambda. An empty function gives no session.
  return [now = std::move(now)] { return textAtHand(now ? now() : std::nullopt); };
}

DropDeviceSource dropDeviceAtHand(std::function<std::optional<std::string>()> now) {
  return [now = std::move(now)] { return textAtHand(now ? now() : std::nullopt); };
}

// The match is exact, case included. A code the table lacks gives no value, but its text is still
// at hand in the rawCode that sortAnswer fills.
std::optional<DropServerCode> dropServerCodeFromRaw(std::string_view raw) {
  auto it = std::ranges::find(kServerCodes, raw);
  if (it == kServerCodes.end()) return std::nullopt;
  return static_cast<DropServerCode>(it - kServerCodes.begin());
}

// Expects a value within the table. The view points at a string literal, so it stays valid for the
// whole run.
std::string_view toString(DropServerCode code) { return kServerCodes[static_cast<std::size_t>(code)]; }

std::optional<DropErrorFields> DropErrorFields::decode(std::string_view body) {
  // With exceptions switched off, text that is not JSON comes back as a discarded value, not as a
  // throw.
  Json json = Json::parse(body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  DropErrorFields f;
  // One field of the wrong type voids the whole decode: {"error":"gone","max":"5"} gives nothing,
  // and sortAnswer then reports a bad answer without a code. Absent fields, nulls and unknown keys
  // do no harm.
  bool ok = readText(json, "error", f.error) && readText(json, "detail", f.detail) && readInteger(json, "max", f.max) &&
            readInteger(json, "used", f.used) && readInteger(json, "resetsAt", f.resetsAt) &&
            readInteger(json, "retryAfter", f.retryAfter) && readText(json, "pid", f.pid) &&
            readText(json, "name", f.name) && readLoose(json, "tag", f.tag) && readLoose(json, "version", f.version) &&
            readText(json, "needs", f.needs) && readText(json, "minimum", f.minimum) &&
            readText(json, "capability", f.capability) && readText(json, "state", f.state) &&
            readInteger(json, "endedAt", f.endedAt) && readInteger(json, "index", f.index) &&
            readInteger(json, "expected", f.expected) && readIntegers(json, "missing", f.missing) &&
            readInteger(json, "count", f.count) && readTexts(json, "pids", f.pids);
  if (!ok) return std::nullopt;
  return f;
}

// Takes the version out of the client header: "App/1.2.3 (x)" splits at the slash into "App" and
// "1.2.3 (x)", and the second piece up to its first blank is "1.2.3". Without a second piece the
// answer is "0.0.0"; if that piece is only blanks, it is empty.
std::string DropAPIConfig::appVersion() const {
  std::vector<std::string_view> pieces;
  std::string_view header = clientHeader;
  for (std::size_t start = 0; start <= header.size();) {
    // When no slash is left, find gives npos and min turns it into the end of the text, so the
    // last piece is taken and start then passes the size, ending the loop. Empty pieces are
    // skipped.
    std::size_t slash = std::min(header.find('/', start), header.size());
    if (slash > start) pieces.push_back(header.substr(start, slash - start));
    start = slash + 1;
  }
  if (pieces.size() < 2) return "0.0.0";
  std::string_view second = pieces[1];
  std::size_t begin = second.find_first_not_of(' ');
  if (begin == std::string_view::npos) return "";
  second.remove_prefix(begin);
  return std::string(second.substr(0, second.find(' ')));
}

void setDropHeader(DropHeaders& headers, std::string name, std::string value) {
  // Erasing before adding makes this a replacement: setting "accept" removes "Accept". It must
  // also come first because the comparison still needs name, which the next line moves away.
  std::erase_if(headers, [&](const auto& header) { return sameName(header.first, name); });
  headers.emplace_back(std::move(name), std::move(value));
}

// Shortens a path for the log so that ids and numbers do not appear in it: "/v1/drops/", a
// 22-character id and "/chunks/3" becomes "/v1/drops/:id/chunks/:n". "v1" stays, because its v is
// not numeric. Doubled and trailing slashes vanish.
std::string dropLogPath(std::string_view path) {
  std::string out;
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t slash = std::min(path.find('/', start), path.size());
    if (slash > start) {
      std::string_view piece = path.substr(start, slash - start);
      // Counted and read as characters: an id of 22, or a number in any script.
      const std::vector<std::string_view> characters = platform::characters(piece);
      out += "/";
      // Length is tested before digits, so a number of 22 digits is logged as an id.
      if (characters.size() == kDropLogIdCharacters)
        out += ":id";
      else if (std::ranges::all_of(characters, [](std::string_view c) {
                 // One character may consist of several code points; the first decides whether it
                 // counts as a number. A character without a readable first code point does not
                 // count, and the piece is then written as it stands.
                 std::size_t at = 0;
                 auto first = platform::nextCodePoint(c, at);
                 return first && platform::hasNumericType(*first);
               }))
        out += ":n";
      else
        out += piece;
    }
    start = slash + 1;
  }
  return out.empty() ? "/" : out;
}

DropReply DropHTTP::sortAnswer(SyncTransportResult result, bool raw) {
  switch (result.kind) {
    // Status 0 marks a bad reply that has no HTTP status behind it; send and postRequest use it
    // the same way.
    case SyncTransportResult::Case::rejected: return DropReply::bad(0, result.rejection.description());
    case SyncTransportResult::Case::failed: return DropReply::noAnswer(result.code, result.offline);
    case SyncTransportResult::Case::response: break;
  }
  if (result.status >= 200 && result.status <= 299) {
    // Raw answers may be of any kind, so they skip the object check, and replayed is reported as
    // false whatever the headers say.
    if (raw) return DropReply::ok(std::move(result.body), false);
    // Looks just at the first character that is not JSON white space. This turns away a web page
    // or an array early; whether the rest parses is not settled here.
    std::size_t first = result.body.find_first_not_of(" \t\n\r");
    if (first == std::string::npos || result.body[first] != '{') return DropReply::bad(result.status, "not a JSON object");
    bool replayed = false;
    for (const auto& [name, value] : result.headers)
      if (sameName(name, "halvo-replayed") && value == "1") replayed = true;
    return DropReply::ok(std::move(result.body), replayed);
  }
  // Every status outside 200 to 299 comes here, redirects included. It counts as a refusal only if
  // the body decodes and names an error; otherwise just the status is passed on.
  std::optional<DropErrorFields> fields = DropErrorFields::decode(result.body);
  if (!fields || !fields->error) return DropReply::bad(result.status, "no error code");
  DropServerError error;
  error.status = result.status;
  // The code is copied out before the fields are moved on the next line; the other way round,
  // fields would already have been emptied.
  error.rawCode = *fields->error;
  error.fields = std::move(*fields);
  error.body = std::move(result.body);
  return DropReply::refused(std::move(error));
}

// A coroutine that takes the call by value, because it is still needed after each wait. The steps
// run from cheap to costly, and the transport is reached only when every check has passed.
platform::Task<DropReply> DropHTTP::send(DropCall call) const {
  std::string url = resolveAgainst(config_.origin, call.path);
  // Comes before the token is fetched, so a path that resolves to another origin ends here and the
  // bearer token is never attached to it.
  if (!config_.origin.contains(url)) co_return DropReply::bad(0, "request outside the Drop origin");
  std::optional<std::string> token;
  if (session_) token = co_await session_();
  // An empty token counts as none. The refusal carries the status and code of a real 401, so a
  // caller can treat a signed-out state the same way wherever it was noticed.
  if (!token || token->empty()) {
    DropServerError unauthorized;
    unauthorized.status = 401;
    unauthorized.rawCode = "unauthorized";
    co_return DropReply::refused(std::move(unauthorized));
  }
  DropHeaders headers = {{"Authorization", "Bearer " + *token},
                         {"Halvo-Client", config_.clientHeader},
                         {"Accept", "application/json"}};
  // The call's own headers come after the standard ones and replace those of the same name, for
  // example Accept. Halvo-Device is set later still, so with deviceAuth the call cannot override
  // it.
  for (auto& [name, value] : call.headers) setDropHeader(headers, name, value);
  if (call.deviceAuth) {
    std::optional<std::string> device;
    if (deviceId_) device = co_await deviceId_();
    if (!device) {
      DropServerError unknown;
      unknown.status = 409;
      unknown.rawCode = "device_unknown";
      co_return DropReply::refused(std::move(unknown));
    }
    setDropHeader(headers, "Halvo-Device", *device);
  }
  SyncTransportRequest request;
  request.method = call.method;
  request.url = url;
  // setDropHeader has kept one entry for each name whatever its case, so no value overwrites
  // another here.
  for (auto& [name, value] : headers) request.headers[name] = value;
  request.body = std::move(call.body);  // a part is megabytes: moved, not copied
  // A call may bring its own limit, as putChunk does; otherwise the general one from the
  // configuration applies.
  request.timeout = call.timeout.value_or(config_.timeout);
  SyncTransportResult result = co_await transport_->send(std::move(request), call.limitBytes);
  co_return sortAnswer(std::move(result), call.raw);
}

platform::Task<DropReply> DropHTTP::sendStored(SyncStoredRequest stored, DropHeaders headers) const {
  // Set after the caller's headers, so these two win. The operation id comes from the stored
  // request, which means that sending it again repeats the same Halvo-Op with the same body.
  setDropHeader(headers, "Content-Type", "application/json");
  setDropHeader(headers, "Halvo-Op", base64URLEncode(stored.opId));
  DropCall call;
  call.method = "POST";
  call.path = stored.path;
  call.body = platform::stringOf(stored.body);
  call.headers = std::move(headers);
  // The stored request carries a flag, not a device id; send looks the id up anew on each attempt.
  call.deviceAuth = stored.deviceAuth;
  call.limitBytes = kDropJsonAnswerMaxBytes;
  DropReply reply = co_await send(std::move(call));
  co_return reply;
}

// Uploads one part of a drop. The checksum and length are computed from the same bytes that become
// the body, so the three agree. The longer path through send still applies, token and origin check
// included, with the separate chunk timeout.
platform::Task<DropReply> DropHTTP::putChunk(std::string dropId, std::int64_t index, platform::Bytes data) const {
  DropCall call;
  call.method = "PUT";
  call.path = "/v1/drops/" + dropId + "/chunks/" + std::to_string(index);
  call.headers = {{"Content-Type", "application/octet-stream"},
                  {"Halvo-Chunk-SHA256", hexString(sha256(data))},
                  {"Content-Length", std::to_string(data.size())}};
  call.body = platform::stringOf(data);
  call.limitBytes = kDropJsonAnswerMaxBytes;
  call.timeout = config_.chunkTimeout;
  DropReply reply = co_await send(std::move(call));
  co_return reply;
}

// Prepares a request without sending it. The body is encoded once, with sorted keys, so members
// given in another order produce the same bytes and every later attempt sends exactly these. The
// origin of the path is checked in send, not here.
platform::Result<SyncStoredRequest, DropReply> DropHTTP::postRequest(std::string path, const VaultJSON& body, bool deviceAuth,
                                                                const DropOpRandom& random) {
  VaultJSON sorted;
  if (!sortedForWire(body, sorted)) return std::unexpected(DropReply::bad(0, "request body did not encode"));
  SyncStoredRequest request;
  // Drawn once per request and only after the body has passed its check, so a body that fails uses
  // up no id.
  request.opId = random(kDropOpIdBytes);
  request.method = "POST";
  request.path = std::move(path);
  request.body = sorted.encoded();
  request.deviceAuth = deviceAuth;
  return request;
}

}  // namespace halvo
