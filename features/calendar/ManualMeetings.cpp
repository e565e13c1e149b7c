#include "features/calendar/ManualMeetings.hpp"
#include "platform/UnicodeText.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

namespace halvo {

std::optional<std::string> normalizedLink(const std::optional<std::string>& link) {
  if (!link || platform::isBlank(*link)) return std::nullopt;
  std::string trimmed(platform::trimmed(*link));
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

std::string MeetingsFileError::sentence() const {
  const std::string where = "meeting " + std::to_string(meeting);
  switch (kind) {
    case Kind::notJSON: return "it is not JSON";
    case Kind::notAList: return "it is not a list";
    case Kind::notAnObject: return where + " is not an object";
    case Kind::noId: return where + " has no valid \"id\"";
    case Kind::noTitle: return where + " has no \"title\"";
    case Kind::noStart: return where + " has no \"start\"";
    case Kind::noDuration: return where + " has no \"durationMinutes\"";
    case Kind::durationNotWhole: return where + "'s \"durationMinutes\" is not a whole number";
    case Kind::durationTooSmall: return where + "'s \"durationMinutes\" is too far below zero";
    case Kind::durationTooLarge: return where + "'s \"durationMinutes\" is too large";
    case Kind::linkNotText: return where + "'s \"link\" is not text";
  }
  return {};
}

platform::Result<std::vector<ManualMeeting>, MeetingsFileError> decodeManualMeetings(std::string_view text) {
  using K = MeetingsFileError::Kind;
  const auto doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded()) return std::unexpected(MeetingsFileError{K::notJSON, 0});
  if (!doc.is_array()) return std::unexpected(MeetingsFileError{K::notAList, 0});
  std::vector<ManualMeeting> out;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    const auto& o = doc[i];
    const auto refused = [n = i + 1](K kind) { return std::unexpected(MeetingsFileError{kind, n}); };
    if (!o.is_object()) return refused(K::notAnObject);
    ManualMeeting m;
    const auto id = o.find("id");
    const auto parsed = id != o.end() && id->is_string() ? platform::Uuid::parse(id->get<std::string>()) : std::nullopt;
    if (!parsed) return refused(K::noId);
    m.id = *parsed;
    const auto title = o.find("title");
    if (title == o.end() || !title->is_string()) return refused(K::noTitle);
    m.title = title->get<std::string>();
    const auto start = o.find("start");
    if (start == o.end() || !start->is_number() || !std::isfinite(start->get<double>()))
      return refused(K::noStart);
    m.start = start->get<double>() + kSecondsFrom1970To2001;
    const auto length = o.find("durationMinutes");
    if (length == o.end()) return refused(K::noDuration);
    if (length->is_number_unsigned()) {
      if (length->get<std::uint64_t>() > static_cast<std::uint64_t>(kMaxMeetingMinutes))
        return refused(K::durationTooLarge);
      m.durationMinutes = static_cast<std::int64_t>(length->get<std::uint64_t>());
    } else if (length->is_number_integer()) {
      m.durationMinutes = length->get<std::int64_t>();
    } else if (length->is_number_float() && std::trunc(length->get<double>()) == length->get<double>() &&
               std::abs(length->get<double>()) < 9.2e18) {
      m.durationMinutes = static_cast<std::int64_t>(length->get<double>());
    } else {
      return refused(K::durationNotWhole);
    }
    if (m.durationMinutes < -kMaxMeetingMinutes) return refused(K::durationTooSmall);
    if (m.durationMinutes > kMaxMeetingMinutes) return refused(K::durationTooLarge);
    if (const auto link = o.find("link"); link != o.end() && !link->is_null()) {
      if (!link->is_string()) return refused(K::linkNotText);
      m.link = link->get<std::string>();
    }
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace halvo
