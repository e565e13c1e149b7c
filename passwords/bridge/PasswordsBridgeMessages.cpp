/*
 * Decodes a request into an Envelope and builds the JSON that goes back. Envelope::of checks only
 * the outer shape; handlers then fetch members through string(), which folds missing, non-text and
 * empty into one "absent" result. Successful and refused outcomes carry a "type", while error()
 * gives an object with only "error".
 */
#include "passwords/bridge/PasswordsBridgeMessages.hpp"

#include <ctime>

#include <nlohmann/json.hpp>

#include "codes/UrlComponents.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

std::string PasswordsBridgeMessages::scheme(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string out;
  for (char c : url.substr(0, colon)) {
    const bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    if (!ok) return {};
    out += c;
  }
  if (!std::isalpha(static_cast<unsigned char>(out[0]))) return {};
  return platform::asciiLowered(out);
}

std::optional<PasswordsBridgeMessages::Envelope> PasswordsBridgeMessages::Envelope::of(const nlohmann::json& object) {
  if (!object.is_object()) return std::nullopt;
  auto type = object.find("type");
  if (type == object.end() || !type->is_string() || type->get_ref<const std::string&>().empty()) return std::nullopt;
  // A missing "v" is accepted. 1 and 1.0 both pass, while "1" as text or 2 rejects the whole
  // request.
  if (auto v = object.find("v"); v != object.end()) {
    const bool one = (v->is_number_unsigned() && v->get<std::uint64_t>() == 1) ||
                     (v->is_number_integer() && v->get<std::int64_t>() == 1) ||
                     (v->is_number_float() && v->get<double>() == 1.0);
    if (!one) return std::nullopt;
  }
  Envelope e;
  e.type = type->get<std::string>();
  // Borrowed, not copied: the JSON object must outlive the envelope and its copies.
  e.raw = &object;
  if (auto url = object.find("url"); url != object.end() && url->is_string()) {
    const auto& text = url->get_ref<const std::string&>();
    // Any address the parse takes, a relative or a long one too: whether a page can be
    // made of it (its scheme, its size) is the page's to judge, so a request that names an
    // address is never read as one that names none.
    if (!text.empty() && UrlComponents::parse(text)) e.url = text;
  }
  return e;
}

std::optional<std::string> PasswordsBridgeMessages::Envelope::string(std::string_view member) const {
  if (!raw) return std::nullopt;
  auto it = raw->find(member);
  if (it == raw->end() || !it->is_string()) return std::nullopt;
  const auto& text = it->get_ref<const std::string&>();
  if (text.empty()) return std::nullopt;
  return text;
}

nlohmann::json PasswordsBridgeMessages::reply(std::string_view type, nlohmann::json fields) {
  // Members cannot be set by name on an array or a string, so anything but an object is replaced
  // by an empty one.
  if (!fields.is_object()) fields = nlohmann::json::object();
  fields["type"] = std::string(type);
  return fields;
}

nlohmann::json PasswordsBridgeMessages::reply(std::string_view type) { return reply(type, nlohmann::json::object()); }

nlohmann::json PasswordsBridgeMessages::error(std::string_view code) {
  return nlohmann::json{{"error", std::string(code)}};
}

std::string PasswordsBridgeMessages::bridgeTime(PasswordsDate date) {
  // Rounds down, so 12:00:59.9 is written as 12:00:59 and an expiry is never shown later than it
  // is.
  const std::time_t t = std::chrono::system_clock::to_time_t(
      std::chrono::floor<std::chrono::seconds>(date));
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buffer;
}

nlohmann::json PasswordsBridgeMessages::loginObject(const PasswordsLoginSummary& s) {
  nlohmann::json o{{"id", s.id},           {"title", s.title},   {"website", s.website},
                   {"username", s.username}, {"hasCode", s.hasCode}, {"pinned", s.pinned}};
  // Left out altogether for a login that was never used, rather than sent as null.
  if (s.lastUsed) o["lastUsed"] = {{"at", bridgeTime(s.lastUsed->at)}, {"browser", std::string(toString(s.lastUsed->browser))}};
  return o;
}

// Matches exactly, case included; "Signin" gives none.
std::optional<PasswordsBridgePage::Kind> PasswordsBridgePage::kindFromString(std::string_view text) {
  if (text == "signin") return Kind::signin;
  if (text == "signup") return Kind::signup;
  if (text == "change") return Kind::change;
  if (text == "code") return Kind::code;
  return std::nullopt;
}

}  // namespace halvo
