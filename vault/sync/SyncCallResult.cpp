/*
 * Reduces what the transport hands back to one of four ends: a good answer, a refusal with the
 * server's code, a bad answer, or no usable response. The transport's own rejections and failures
 * pass straight through, and a response is measured against the limit before anything is parsed. A
 * 2xx status needs a JSON object, and other statuses need a text "error" member. The second
 * overload takes a shortcut for good answers that the flat view can read and hands everything else
 * to the first.
 */
#include "vault/sync/SyncCallResult.hpp"

#include <array>
#include <cstring>
#include <ctime>

namespace halvo {

namespace {
// Both conversions cast between position and enum value, so this order must match the enum
// exactly; head_mismatch, for one, is 12 in both. A new code goes at the same place in each, with
// the array size raised.
constexpr std::array<std::string_view, 31> kCodeNames = {
    "op_missing", "unauthorized", "device_unknown", "email_unverified", "device_removed", "limit_items",
    "limit_rows", "limit_devices", "recovery_failed", "not_found", "no_vault", "vault_exists", "head_mismatch",
    "rotation_required", "request_state", "recovery_in_progress", "vault_reset", "request_expired",
    "challenge_expired", "resync_required", "too_large", "invalid", "op_reused", "bulk_unconfirmed",
    "delete_too_soon", "update_required", "rate_limited", "server_error", "auth_unavailable", "state_rebuilding",
    "method_not_allowed"};

std::optional<std::int64_t> integerMember(const VaultJSON& body, const char* key) {
  const VaultJSON* m = body.member(key);
  return m ? m->asInt() : std::nullopt;
}
}  // namespace

std::string_view toString(SyncServerErrorCode code) { return kCodeNames[static_cast<std::size_t>(code)]; }

std::optional<SyncServerErrorCode> syncServerErrorCodeFromString(std::string_view text) {
  for (std::size_t i = 0; i < kCodeNames.size(); ++i)
    if (kCodeNames[i] == text) return static_cast<SyncServerErrorCode>(i);
  return std::nullopt;
}

// The code's text goes both into the raw code and into the body, so readers of either see the same
// as for a refusal that the server sent.
SyncServerError SyncServerError::local(std::int64_t status, SyncServerErrorCode code) {
  std::string raw(toString(code));
  return {{status, raw, {VaultJSON::object({{"error", VaultJSON::text(raw)}})}}};
}

std::optional<std::string> SyncErrorBody::detail() const {
  const VaultJSON* m = body.member("detail");
  const std::string* text = m ? m->asString() : nullptr;
  return text ? std::optional(*text) : std::nullopt;
}
std::optional<std::int64_t> SyncErrorBody::retryAfter() const { return integerMember(body, "retryAfter"); }
std::optional<std::int64_t> SyncErrorBody::until() const { return integerMember(body, "until"); }
std::optional<std::int64_t> SyncErrorBody::rowsFreeAt() const { return integerMember(body, "rowsFreeAt"); }
std::optional<std::int64_t> SyncErrorBody::horizonSeq() const { return integerMember(body, "horizonSeq"); }
std::optional<std::int64_t> SyncErrorBody::attemptsLeftThisHour() const {
  return integerMember(body, "attemptsLeftThisHour");
}

std::optional<std::chrono::system_clock::time_point> parseHTTPDate(std::string_view text) {
  // "EEE, dd MMM yyyy HH:mm:ss zzz" with zzz GMT, in the C locale.
  static constexpr std::array<std::string_view, 7> days = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The fixed length makes each index and substr below valid, and lets the fields be read by
  // position: day at 5, month at 8, year at 12, time from 17.
  if (text.size() != 29) return std::nullopt;
  auto digits = [&](std::size_t at, std::size_t n) -> std::optional<int> {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  bool dayOk = false;
  for (auto d : days) dayOk = dayOk || text.substr(0, 3) == d;
  if (!dayOk || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' || text[19] != ':' ||
      text[22] != ':' || text.substr(25) != " GMT")
    return std::nullopt;
  int month = -1;
  for (std::size_t i = 0; i < months.size(); ++i)
    if (text.substr(8, 3) == months[i]) month = static_cast<int>(i);
  auto day = digits(5, 2), year = digits(12, 4), hour = digits(17, 2), minute = digits(20, 2), second = digits(23, 2);
  if (month < 0 || !day || !year || !hour || !minute || !second) return std::nullopt;
  if (*day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  std::tm tm{};
  // tm counts years from 1900 and months from 0, so Nov 1994 is stored as 94 and 10.
  tm.tm_year = *year - 1900;
  tm.tm_mon = month;
  tm.tm_mday = *day;
  tm.tm_hour = *hour;
  tm.tm_min = *minute;
  tm.tm_sec = *second;
  std::time_t t = timegm(&tm);
  // timegm normalises the fields in place, so 31 Feb 2023 comes back as 3 March and the changed
  // day gives it away.
  if (tm.tm_mday != *day) return std::nullopt;  // 31 Feb rolled over
  return std::chrono::system_clock::from_time_t(t);
}

SyncCallResult interpretSyncTransportResult(const SyncTransportResult& result, std::int64_t limitBytes) {
  switch (result.kind) {
    case SyncTransportResult::Case::rejected: return SyncCallResult::rejected(result.rejection);
    case SyncTransportResult::Case::failed: return SyncCallResult::noAnswer(result.code, result.offline);
    case SyncTransportResult::Case::response: break;
  }
  // A body of exactly the limit passes. The test comes before the status is looked at, so an
  // oversized refusal also ends as rejected and its error code is not read.
  if (static_cast<std::int64_t>(result.body.size()) > limitBytes) {
    SyncTransportRejection tooLarge;
    tooLarge.kind = SyncTransportRejection::Case::responseTooLarge;
    tooLarge.limit = limitBytes;
    tooLarge.received = static_cast<std::int64_t>(result.body.size());
    return SyncCallResult::rejected(tooLarge);
  }
  std::optional<std::chrono::system_clock::time_point> date;
  if (auto it = result.headers.find("date"); it != result.headers.end()) date = parseHTTPDate(it->second);
  std::optional<VaultJSON> parsed;
  if (!result.body.empty()) {
    auto json = VaultJSON::parse(std::string_view(result.body));
    if (json) parsed = std::move(*json);
  }
  if (result.status >= 200 && result.status <= 299) {
    // An empty body or one that is not valid JSON leaves parsed unset and ends here too, even with
    // a 2xx status.
    if (!parsed || !parsed->asObject()) return SyncCallResult::bad(result.status, "not a JSON object");
    auto replay = result.headers.find("halvo-replayed");
    auto r = SyncCallResult::ok(std::move(*parsed), replay != result.headers.end() && replay->second == "1");
    r.serverDate = date;
    return r;
  }
  const VaultJSON* error = parsed && parsed->asObject() ? parsed->member("error") : nullptr;
  const std::string* raw = error ? error->asString() : nullptr;
  if (!raw) return SyncCallResult::bad(result.status, "no error code");
  // The code is passed on as raw text without a lookup here, so a code missing from the table
  // still makes a refusal and not a bad answer.
  return SyncCallResult::refused({{result.status, *raw, {*parsed}}});
}

SyncCallResult interpretSyncTransportResult(SyncTransportResult&& result, std::int64_t limitBytes, bool flatBody) {
  bool good = result.kind == SyncTransportResult::Case::response && result.status >= 200 && result.status <= 299 &&
              !result.body.empty() && static_cast<std::int64_t>(result.body.size()) <= limitBytes;
  // The result is still untouched at this point, so the tree path sees the body and headers as
  // they came.
  if (!flatBody || !good) return interpretSyncTransportResult(result, limitBytes);
  auto flat = std::make_shared<SyncFlatBody>();
  // The text is moved to its final place before the view is made, because the view points into it.
  // Moving a short string afterwards could change its address and leave the view dangling.
  flat->text = std::move(result.body);
  flat->view = VaultJSONView::parse(
      platform::ByteView(reinterpret_cast<const std::uint8_t*>(flat->text.data()), flat->text.size()));
  if (!flat->view || !flat->view->root().asObject()) {
    result.body = std::move(flat->text);  // not of the view's plain part: read as any answer
    return interpretSyncTransportResult(result, limitBytes);
  }
  auto replay = result.headers.find("halvo-replayed");
  // The body stays an empty object here, so callers that asked for a flat body must check flat
  // before reading body.
  auto r = SyncCallResult::ok(VaultJSON::object({}), replay != result.headers.end() && replay->second == "1");
  if (auto it = result.headers.find("date"); it != result.headers.end()) r.serverDate = parseHTTPDate(it->second);
  r.flat = std::move(flat);
  return r;
}

}  // namespace halvo
