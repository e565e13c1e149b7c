/*
 * Builds the authorised requests that carry feedback to the service and turns its answers into
 * what should happen next. Nothing here sends, stores or waits: the caller sends the request, then
 * hands the result to outcome() with the time and the attempt number. There a success with a
 * readable body counts as delivered, and every other answer becomes a kind of waiting. The body of
 * a list request goes to parseList() instead, which gives all the rows or none.
 */
#include "feedback/FeedbackApi.hpp"

#include <nlohmann/json.hpp>

#include <charconv>

#include "feedback/FeedbackStore.hpp"
#include "platform/JsonText.hpp"

namespace halvo {

namespace {

using nlohmann::json;

// The cap set here goes with the check in objectBody(), which treats an answer over the cap as
// unreadable.
platform::HttpRequest authorised(std::string method, std::string url, const std::string& session) {
  platform::HttpRequest r;
  r.method = std::move(method);
  r.url = std::move(url);
  std::string bearer = "Bearer ";
  bearer += session;
  r.headers.push_back({"Authorization", bearer});
  r.headers.push_back({"Accept", "application/json"});
  r.bodyCapBytes = FeedbackApi::kAnswerCapBytes;
  return r;
}

// An empty body reads as {}, so a bare 204 can count as delivered. Exceptions are off in the
// parse, and broken text yields a discarded value that fails the object check.
std::optional<json> objectBody(const platform::HttpResponse& r) {
  if (r.bodyOverCap) return std::nullopt;
  json j = json::parse(r.body.empty() ? std::string("{}") : r.body, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  return j;
}

// A member of an object entry, as its reader takes it; none when the entry is no object,
// lacks it or holds another type.
const json* memberAt(const json& entry, const char* key) {
  if (!entry.is_object()) return nullptr;
  const auto at = entry.find(key);
  return at == entry.end() ? nullptr : &*at;
}

std::optional<std::string> textAt(const json& entry, const char* key) {
  const json* v = memberAt(entry, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// Any JSON number, cut to a whole one, or true and false as 1 and 0: what get<long long> takes.
std::optional<long long> wholeNumberAt(const json& entry, const char* key) {
  const json* v = memberAt(entry, key);
  if (!v || !(v->is_number() || v->is_boolean())) return std::nullopt;
  if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
  return v->get<long long>();
}

// The attempt is kept beside the time it led to: attempt 2 waits until now + 5 minutes, and from
// the fourth on the wait is 60 minutes.
FeedbackOutcome downAt(FeedbackTime now, int attempt) {
  return {FeedbackWaiting::down(now + FeedbackApi::retryAfter(attempt), attempt)};
}

}  // namespace

platform::HttpRequest FeedbackApi::report(const FeedbackOutboxItem& item, const std::string& session) const {
  auto r = authorised("POST", origins.serviceURL(kReportsPath), session);
  r.headers.push_back({"Content-Type", "application/json"});
  // Absent diagnostics or an absent picture go out as null, so each report has the same members.
  // Just the picture's name is here; its bytes go by picture(), under the same item id.
  json body{{"id", item.id},
            {"kind", std::string(feedbackKindName(item.kind))},
            {"subject", item.subject},
            {"details", item.details},
            {"text", item.text},
            {"email", item.account},
            {"diagnostics", item.diagnostics ? json(*item.diagnostics) : json()},
            {"picture", item.picture ? json(item.picture->name) : json()}};
  r.body = platform::jsonText(body);  // what a person typed may hold any bytes
  return r;
}

platform::HttpRequest FeedbackApi::picture(const FeedbackOutboxItem& item, const std::string& session) const {
  std::string path(kReportsPath);
  path += "/";
  path += item.id;
  path += "/picture";
  auto r = authorised("PUT", origins.serviceURL(path), session);
  const bool jpeg = item.picture && item.picture->type == "jpg";
  r.headers.push_back({"Content-Type", jpeg ? "image/jpeg" : "image/png"});
  if (item.picture) r.body.assign(item.picture->data.begin(), item.picture->data.end());
  r.timeLimit = std::chrono::seconds(60);
  return r;
}

platform::HttpRequest FeedbackApi::list(const std::string& session) const {
  return authorised("GET", origins.serviceURL(kReportsPath), session);
}

platform::HttpRequest FeedbackApi::howFound(const std::string& id, const std::string& answer,
                                            const std::optional<std::string>& detail, const std::string& session) const {
  auto r = authorised("POST", origins.serviceURL(kHowFoundPath), session);
  r.headers.push_back({"Content-Type", "application/json"});
  r.body = platform::jsonText(json{{"id", id}, {"answer", answer}, {"detail", detail ? json(*detail) : json()}});
  return r;
}

std::chrono::minutes FeedbackApi::retryAfter(int attempt) {
  if (attempt <= 1) return std::chrono::minutes(1);
  if (attempt == 2) return std::chrono::minutes(5);
  if (attempt == 3) return std::chrono::minutes(15);
  return std::chrono::minutes(60);
}

FeedbackOutcome FeedbackApi::outcome(const platform::HttpResult& answer, FeedbackTime now, int attempt) {
  using K = FeedbackWaiting::Kind;
  if (!answer) {
    const auto& f = answer.error();
    // Having no connection is given no retry time here, unlike the other failures, which wait by
    // the attempt.
    if (f.kind == platform::HttpFailureKind::transport && f.cause == platform::HttpTransportCause::notConnected)
      return {FeedbackWaiting::of(K::offline)};
    return downAt(now, attempt);
  }
  const auto& r = *answer;
  const auto body = objectBody(r);
  if (r.status >= 200 && r.status < 300) {
    // A success status with an unreadable body, such as an HTML page, isn't taken as delivered;
    // the item gets a retry time.
    if (!body) return downAt(now, attempt);
    return {now};
  }
  if (r.status == 429) {
    auto wait = kRateWaitWhenUnsaid;
    if (const auto* after = r.header("retry-after")) {
      long long seconds = 0;
      // The whole header must be a number of seconds that isn't negative. 120 waits two minutes,
      // if the cap allows it, while a date, 12x or an overflowing number keeps the default wait.
      const auto [end, ec] = std::from_chars(after->data(), after->data() + after->size(), seconds);
      if (ec == std::errc() && end == after->data() + after->size() && seconds >= 0)
        wait = std::min(std::chrono::seconds(seconds), kRateWaitLongest);
    }
    return {FeedbackWaiting::rate(now + wait)};
  }
  if (r.status == 422) {
    if (!body) return downAt(now, attempt);
    const auto field = body->find("field");
    return {FeedbackWaiting::invalid(field != body->end() && field->is_string() ? field->get<std::string>() : "")};
  }
  if (r.status == 401) return {FeedbackWaiting::of(K::signIn)};
  // The error "unconfirmed" is told apart; another 403, or one without a readable body, waits as
  // if the service were down.
  if (r.status == 403 && body) {
    const auto error = body->find("error");
    if (error != body->end() && error->is_string() && error->get<std::string>() == "unconfirmed")
      return {FeedbackWaiting::of(K::unconfirmed)};
  }
  return downAt(now, attempt);
}

std::optional<std::vector<FeedbackReportRow>> FeedbackApi::parseList(std::string_view body) {
  const json j = json::parse(body, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  const auto reports = j.find("reports");
  if (reports == j.end()) return std::nullopt;
  std::vector<FeedbackReportRow> rows;
  // A list's entries or an object's values; null has none, and any other value is itself the
  // one entry, which is no object.
  for (const auto& e : *reports) {
    const auto id = textAt(e, "id");
    const auto kind = textAt(e, "kind");
    const auto subject = textAt(e, "subject");
    const auto date = wholeNumberAt(e, "date");
    const auto status = textAt(e, "status");
    // One entry that lacks a member or has one of the wrong type rejects the whole list, so a
    // partial list can't pass for a complete one. An empty or null reports still gives an empty
    // list.
    if (!id || !kind || !subject || !date || !status) return std::nullopt;
    FeedbackReportRow row;
    row.id = *id;
    if (row.id.empty() || row.id.size() > 64) return std::nullopt;
    row.ref = feedbackRef(row.id);
    // An unknown kind becomes other, and a status that isn't "read" becomes received below, so an
    // unfamiliar word doesn't cost the whole list.
    row.kind = feedbackKindNamed(*kind).value_or(FeedbackKind::other);
    row.subject = *subject;
    row.date = FeedbackTime(std::chrono::milliseconds(*date));
    row.status.kind = *status == "read" ? FeedbackReportRow::Status::Kind::read : FeedbackReportRow::Status::Kind::received;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace halvo
