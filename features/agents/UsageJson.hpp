#pragma once
// The usage readers' value forms, for their sources only (it brings in nlohmann-json).
#include <nlohmann/json.hpp>
#include <optional>

#include "features/agents/Quota.hpp"

namespace halvo::UsageBridge {
// A JSON number, or a text that reads whole as a C-locale floating-point number.
std::optional<double> number(const nlohmann::json& v);
// Seconds since 1970 (milliseconds above 10^12) in a number form, or an ISO 8601 date-time text.
std::optional<QuotaDate> date(const nlohmann::json& v);
}  // namespace halvo::UsageBridge
