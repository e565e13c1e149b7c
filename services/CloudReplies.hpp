#pragma once
// What the Cloud routes' sources share: their JSON answers and refusals, the ids they take,
// and a body read as one JSON object. Only those sources include it.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include "services/CloudRoutes.hpp"
#include "services/ServiceHttp.hpp"

namespace halvo::services::cloudreplies {

inline ServiceReply cloudOk(const nlohmann::json& body) { return ServiceReply{200, body.dump(), "application/json", {}}; }
inline ServiceReply cloudRefuse(int status, const char* code, nlohmann::json extra = nlohmann::json::object()) {
  extra["error"] = code;
  return ServiceReply{status, extra.dump(), "application/json", {}};
}
// Ids the client makes are base64url text; anything else (dots, slashes, escapes) is refused
// before it reaches a statement, and no id ever names a file.
inline bool cloudIdValid(std::string_view id) {
  return !id.empty() && id.size() <= kCloudIdBytes &&
         std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; });
}
inline std::optional<nlohmann::json> cloudBody(const ServiceRequest& r) {
  auto body = nlohmann::json::parse(r.body, nullptr, false);
  if (!body.is_object()) return std::nullopt;
  return body;
}

}  // namespace halvo::services::cloudreplies
