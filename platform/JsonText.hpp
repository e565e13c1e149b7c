#pragma once
// JSON text of values that hold outside text (paths, a peer's or a person's words). The JSON
// writer throws on bytes that are not UTF-8; these never do. Included only where JSON is.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace halvo::platform {

// Compact (or indented) text; bytes that are not UTF-8 are written as U+FFFD.
std::string jsonText(const nlohmann::json& value, int indent = -1);
std::string jsonText(const nlohmann::ordered_json& value, int indent = -1);

// For stored files that must give back the same bytes: every text (keys too) that is not
// UTF-8, or that starts with a NUL, becomes a NUL and its bytes in standard Base64; every
// other text is left as it is, so files of UTF-8 text read as before.
nlohmann::json withBytesKept(const nlohmann::json& value);
nlohmann::json withBytesReadBack(const nlohmann::json& value);
// The same for one text.
std::string textKept(const std::string& text);
std::string textReadBack(const std::string& text);

}  // namespace halvo::platform
