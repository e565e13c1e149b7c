#pragma once
// nlohmann conversions of property-list values, for code that already works in JSON.
// Kept apart so the widely included PropertyList.hpp stays light.
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/PropertyList.hpp"

namespace halvo::platform {

nlohmann::ordered_json toJson(const PlistValue& value);
std::expected<PlistValue, std::string> plistFromJson(const nlohmann::ordered_json& json);

}  // namespace halvo::platform
