#include "features/calendar/ManualMeetings.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

namespace halvo {

std::optional<std::string> normalizedLink(const std::optional<std::string>& link) {
  if (!link) return std::nullopt;
  const char* blank = " \t\r\n\v\f";
  const auto a = link->find_first_not_of(blank);
  if (a == std::string::npos) return std::nullopt;
  std::string trimmed = link->substr(a, link->find_last_not_of(blank) - a + 1);
  if (trimmed.find("://") != std::string::npos) return trimmed;
  std::string out = "https://";
  out += trimmed;
  return out;
}

std::string encodeManualMeetings(const std::vector<ManualMeeting>& meetings) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& m : meetings) {
    nlohmann::ordered_json o;
    o["id"] = m.id.toString();
    o["title"] = m.title;
    o["start"] = m.start - kSecondsFrom1970To2001;
    o["durationMinutes"] = m.durationMinutes;
    if (m.link) o["link"] = *m.link;
    list.push_back(std::move(o));
  }
  // A slash can only stand inside a string in JSON, so every one is escaped.
  const std::string plain = list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(plain.size() + 16);
  for (char c : plain) {
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

platform::Result<std::vector<ManualMeeting>, std::string> decodeManualMeetings(std::string_view text) {
  const auto doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded()) return std::unexpected(std::string("it is not JSON"));
  if (!doc.is_array()) return std::unexpected(std::string("it is not a list"));
  std::vector<ManualMeeting> out;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    const auto& o = doc[i];
    const std::string where = "meeting " + std::to_string(i + 1);
    if (!o.is_object()) return std::unexpected(where + " is not an object");
    ManualMeeting m;
    const auto id = o.find("id");
    const auto parsed = id != o.end() && id->is_string() ? platform::Uuid::parse(id->get<std::string>()) : std::nullopt;
    if (!parsed) return std::unexpected(where + " has no valid \"id\"");
    m.id = *parsed;
    const auto title = o.find("title");
    if (title == o.end() || !title->is_string()) return std::unexpected(where + " has no \"title\"");
    m.title = title->get<std::string>();
    const auto start = o.find("start");
    if (start == o.end() || !start->is_number() || !std::isfinite(start->get<double>()))
      return std::unexpected(where + " has no \"start\"");
    m.start = start->get<double>() + kSecondsFrom1970To2001;
    const auto length = o.find("durationMinutes");
    if (length == o.end()) return std::unexpected(where + " has no \"durationMinutes\"");
    if (length->is_number_unsigned()) {
      if (length->get<std::uint64_t>() > static_cast<std::uint64_t>(kMaxMeetingMinutes))
        return std::unexpected(where + "'s \"durationMinutes\" is too large");
      m.durationMinutes = static_cast<std::int64_t>(length->get<std::uint64_t>());
    } else if (length->is_number_integer()) {
      m.durationMinutes = length->get<std::int64_t>();
    } else if (length->is_number_float() && std::trunc(length->get<double>()) == length->get<double>() &&
               std::abs(length->get<double>()) < 9.2e18) {
      m.durationMinutes = static_cast<std::int64_t>(length->get<double>());
    } else {
      return std::unexpected(where + "'s \"durationMinutes\" is not a whole number");
    }
    if (m.durationMinutes < 0) return std::unexpected(where + "'s \"durationMinutes\" is negative");
    if (m.durationMinutes > kMaxMeetingMinutes) return std::unexpected(where + "'s \"durationMinutes\" is too large");
    if (const auto link = o.find("link"); link != o.end() && !link->is_null()) {
      if (!link->is_string()) return std::unexpected(where + "'s \"link\" is not text");
      m.link = link->get<std::string>();
    }
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace halvo
