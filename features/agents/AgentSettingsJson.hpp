#pragma once
// The JSON side of AgentSettingsFile, for the installers' sources only.
#include <nlohmann/json.hpp>

#include "features/agents/AgentSettingsFile.hpp"

namespace halvo {

struct JsonObject::Impl {
  nlohmann::json value = nlohmann::json::object();
};

inline nlohmann::json& jsonOf(JsonObject& o) { return o.impl().value; }
inline const nlohmann::json& jsonOf(const JsonObject& o) { return o.impl().value; }

// A list whose every element is an object (an empty list counts).
inline bool isListOfObjects(const nlohmann::json& v) {
  if (!v.is_array()) return false;
  for (const auto& e : v)
    if (!e.is_object()) return false;
  return true;
}

// Any command of the entry's "hooks" list (a list of objects) holds `mark` under `key`.
inline bool entryHasMark(const nlohmann::json& entry, std::string_view mark, const char* key = "command") {
  if (!entry.is_object()) return false;
  auto it = entry.find("hooks");
  if (it == entry.end() || !isListOfObjects(*it)) return false;
  for (const auto& h : *it) {
    auto c = h.find(key);
    if (c != h.end() && c->is_string() && c->get_ref<const std::string&>().find(mark) != std::string::npos)
      return true;
  }
  return false;
}

}  // namespace halvo
