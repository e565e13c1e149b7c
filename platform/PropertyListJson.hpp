#pragma once
// nlohmann conversions of property-list values, for code that already works in JSON.
// Kept apart so the widely included PropertyList.hpp stays light.
#include <string>

#include <nlohmann/json.hpp>

#include "platform/PropertyList.hpp"
#include "platform/Result.hpp"

namespace halvo::platform {

nlohmann::ordered_json toJson(const PlistValue& value);

}  // namespace halvo::platform
