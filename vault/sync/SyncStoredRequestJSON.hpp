#pragma once
// The JSON form of a stored request inside a step record: {"opId", "method", "path",
// "body", "deviceAuth"}, bytes as standard base64. Included by step record sources only.
#include <optional>

#include <nlohmann/json.hpp>

#include "vault/sync/SyncStoredRequest.hpp"

namespace halvo {

nlohmann::json syncStoredRequestJSON(const SyncStoredRequest& request);
std::optional<SyncStoredRequest> syncStoredRequestFromJSON(const nlohmann::json& json);

}  // namespace halvo
