#include "feedback/FeedbackApi.hpp"

#include <nlohmann/json.hpp>

#include <charconv>

#include "feedback/FeedbackStore.hpp"
#include "platform/JsonText.hpp"

namespace halvo {

namespace {

using nlohmann::json;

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

std::optional<json> objectBody(const platform::HttpResponse& r) {
  if (r.bodyOverCap) return std::nullopt;
  try {
    json j = json::parse(r.body.empty() ? std::string("{}") : r.body);
    if (!j.is_object()) return std::nullopt;
    return j;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

FeedbackOutcome downAt(FeedbackTime now, int attempt) {
  return {FeedbackWaiting::down(now + FeedbackApi::retryAfter(attempt), attempt)};
}

}  // namespace

platform::HttpRequest FeedbackApi::report(const FeedbackOutboxItem& item, const std::string& session) const {
  auto r = authorised("POST", origins.serviceURL(kReportsPath), session);
  r.headers.push_back({"Content-Type", "application/json"});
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
    if (f.kind == platform::HttpFailureKind::transport && f.cause == platform::HttpTransportCause::notConnected)
      return {FeedbackWaiting::of(K::offline)};
    return downAt(now, attempt);
  }
  const auto& r = *answer;
  const auto body = objectBody(r);
  if (r.status >= 200 && r.status < 300) {
    if (!body) return downAt(now, attempt);
    return {now};
  }
  if (r.status == 429) {
    auto wait = kRateWaitWhenUnsaid;
    if (const auto* after = r.header("retry-after")) {
      long long seconds = 0;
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
  if (r.status == 403 && body) {
    const auto error = body->find("error");
    if (error != body->end() && error->is_string() && error->get<std::string>() == "unconfirmed")
      return {FeedbackWaiting::of(K::unconfirmed)};
  }
  return downAt(now, attempt);
}

std::optional<std::vector<FeedbackReportRow>> FeedbackApi::parseList(std::string_view body) {
  try {
    const json j = json::parse(body);
    std::vector<FeedbackReportRow> rows;
    for (const auto& e : j.at("reports")) {
      FeedbackReportRow row;
      row.id = e.at("id").get<std::string>();
      if (row.id.empty() || row.id.size() > 64) return std::nullopt;
      row.ref = feedbackRef(row.id);
      const auto kind = feedbackKindNamed(e.at("kind").get<std::string>());
      row.kind = kind.value_or(FeedbackKind::other);
      row.subject = e.at("subject").get<std::string>();
      row.date = FeedbackTime(std::chrono::milliseconds(e.at("date").get<long long>()));
      const auto status = e.at("status").get<std::string>();
      row.status.kind = status == "read" ? FeedbackReportRow::Status::Kind::read : FeedbackReportRow::Status::Kind::received;
      rows.push_back(std::move(row));
    }
    return rows;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace halvo
