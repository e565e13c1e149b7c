/*
 * Writes JSON without throwing on text that is not UTF-8, in two ways. jsonText is lossy and
 * replaces bad bytes; the kept and readBack pair marks such text with a leading NUL and restores
 * it. mapTexts applies either one through a whole value.
 */
#include "platform/JsonText.hpp"

#include "platform/Bytes.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/crypto/Base64.hpp"

namespace halvo::platform {

std::string jsonText(const nlohmann::json& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}
std::string jsonText(const nlohmann::ordered_json& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

// A text that already starts with NUL is encoded too; otherwise readBack would take it for the
// marked form.
bool needsBytesForm(const std::string& text) { return (!text.empty() && text.front() == '\0') || !isValidUTF8(text); }
std::string kept(const std::string& text) {
  if (!needsBytesForm(text)) return text;
  std::string out(1, '\0');
  // The single byte 0xFF is kept as NUL followed by "/w==".
  out += base64Encode(bytesOf(text));
  return out;
}
std::string readBack(const std::string& text) {
  if (text.empty() || text.front() != '\0') return text;
  auto bytes = base64Decode(std::string_view(text).substr(1));
  // Marked text that does not decode is returned unchanged.
  return bytes ? stringOf(*bytes) : text;
}

template <class Each>
nlohmann::json mapTexts(const nlohmann::json& j, const Each& each) {
  if (j.is_string()) return each(j.get_ref<const std::string&>());
  if (j.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& item : j) out.push_back(mapTexts(item, each));
    return out;
  }
  if (j.is_object()) {
    nlohmann::json out = nlohmann::json::object();
    // Keys pass through the same mapping as values.
    for (auto it = j.begin(); it != j.end(); ++it) out[each(it.key())] = mapTexts(it.value(), each);
    return out;
  }
  return j;
}

}  // namespace

nlohmann::json withBytesKept(const nlohmann::json& value) { return mapTexts(value, kept); }
std::string textKept(const std::string& text) { return kept(text); }
std::string textReadBack(const std::string& text) { return readBack(text); }
nlohmann::json withBytesReadBack(const nlohmann::json& value) { return mapTexts(value, readBack); }

}  // namespace halvo::platform
